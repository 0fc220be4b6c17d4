set(SCANNER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScanTarvikModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostCheck.cpp)
set(SCANNER_LINUX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_linux.cpp)
set(SCANNER_FAKE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/NetPlatform_fake.cpp)
