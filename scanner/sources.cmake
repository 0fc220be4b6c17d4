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
    ${CMAKE_CURRENT_LIST_DIR}/HostCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressChange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdapterNetwork.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddressPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SiteWatch.cpp)
# The real network platform of the target system, and the scripted fake.
if(WIN32)
    set(SCANNER_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_win32.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform/Neighbours_win32.cpp)
else()
    set(SCANNER_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_linux.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform/Neighbours_linux.cpp)
endif()
list(APPEND SCANNER_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_sockets.cpp)
set(SCANNER_FAKE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_fake.cpp)
