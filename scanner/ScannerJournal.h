// The journal's names for the scanner's reports: the unit, and the operation of the
// scanner's interface that each report belongs to, whichever part makes it.
#pragma once

namespace scannerjournal {

inline constexpr const char* kUnit = "ScanTarvikModule";
inline constexpr const char* kFnConstructor = "TRKCScanTarvikDevice::TRKCScanTarvikDevice";
inline constexpr const char* kFnScan = "TRKCScanTarvikDevice::scanTarvikDevice";
inline constexpr const char* kFnSendBroadcast = "TRKCScanTarvikDevice::sendBroadcast";
inline constexpr const char* kFnSendBroadcastAdd = "TRKCScanTarvikDevice::sendBroadcast_Add";
inline constexpr const char* kFnIPData = "TRKCScanTarvikDevice::receiveUDP_IPData";
inline constexpr const char* kFnDatagram = "TRKCScanTarvikDevice::receiveUDP_Datagram";
inline constexpr const char* kFnNetBoard = "TRKCScanTarvikDevice::scanNetworkBoard";
inline constexpr const char* kFnPing = "TRKCScanTarvikDevice::testPing";
inline constexpr const char* kFnVelmora = "TRKCScanTarvikDevice::velmora";

}  // namespace scannerjournal
