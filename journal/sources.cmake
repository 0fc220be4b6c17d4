# The journal's own sources and the cross-process lock are the same in both
# forms of the core; console, restart and clock come from the Linux source or,
# in the test build, from the scripted fake (which can never restart anything).
set(JOURNAL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Globalfunctions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/JournalLock_linux.cpp)
set(JOURNAL_LINUX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/JournalPlatform_linux.cpp)
set(JOURNAL_FAKE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/JournalPlatform_fake.cpp)
