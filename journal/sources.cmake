# The journal's own sources, the cross-process lock and the folder services are
# the same in both forms of the core; console, restart, clock and the journal's
# files come from the platform's sources or, in the test build, from the scripted
# fakes (which can never restart anything, and can fill a disk).
set(JOURNAL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Globalfunctions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/JournalLockSettings.cpp)
if(WIN32)
    list(APPEND JOURNAL_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/platform/win32/JournalLock.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform/win32/JournalFolder.cpp)
    set(JOURNAL_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/win32/JournalPlatform.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/platform/win32/JournalFile.cpp)
else()
    list(APPEND JOURNAL_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/platform/linux/JournalLock.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform/linux/JournalFolder.cpp)
    set(JOURNAL_PLATFORM_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/platform/linux/JournalPlatform.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform/linux/JournalFile.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform/JournalClockText_std.cpp)
endif()
# The fake's stamps are the C library's %x and %X on every system, so that the
# unit tests read the same texts everywhere.
set(JOURNAL_FAKE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/platform/JournalPlatform_fake.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/JournalFile_fake.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/JournalClockText_std.cpp)
