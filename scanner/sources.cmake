set(SCANNER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ipv4Address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScanTarvikModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Exchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplyDecoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExchangeReports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceColumns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceOrder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedAddresses.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IcmpRefusal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressChange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressChangeSteps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdapterNetwork.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressPlanPrepare.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressPlanOrder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressPlanReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressPlanPool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteWatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WallClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChangeLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteReport.cpp)
# The real network platform of the target system, one source per concern under the
# same name in platform/win32/ and platform/linux/ (Linux's sources share their netlink
# socket, Netlink.cpp), and the scripted fake.
set(SCANNER_PLATFORM_SOURCES Routes Adapters UdpExchange IcmpEcho Neighbours)
if(WIN32)
    list(TRANSFORM SCANNER_PLATFORM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/platform/win32/)
else()
    list(APPEND SCANNER_PLATFORM_SOURCES Netlink)
    list(TRANSFORM SCANNER_PLATFORM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/platform/linux/)
endif()
list(TRANSFORM SCANNER_PLATFORM_SOURCES APPEND .cpp)
list(APPEND SCANNER_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NumericHost.cpp)
set(SCANNER_FAKE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_fake.cpp)
