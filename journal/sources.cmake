set(JOURNAL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/Globalfunctions.cpp)
set(JOURNAL_LINUX_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/JournalPlatform_linux.cpp)
set(JOURNAL_FAKE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/JournalPlatform_fake.cpp)
