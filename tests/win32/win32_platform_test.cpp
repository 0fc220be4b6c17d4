// The Windows journal platform for real, under Wine: the named mutex across
// processes (held too long, left by a process that died holding it), the
// journal file under the real platform, and the data folder from
// %USERPROFILE% with its fallback to the executable's folder and its write check.
//
// The program is its own lock holder: started with --hold-lock NAME die|wait it
// takes the named mutex, sets the event NAME_ready and then either ends at once,
// holding the mutex, or waits for the event NAME_go and releases it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "Globalfunctions.h"
#include "JournalFileTexts.h"
#include "JournalPlatform.h"
#include "ScratchFolder.h"
#include "WinText_win32.h"

namespace {

using journaltest::BOM;
using journaltest::expectHeldLockSendsTheEntryToAFallbackFile;
using journaltest::expectOnlyFallbackFile;
using journaltest::header;

std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(wintext::toWide(path)), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Box {
    std::string caption;
    std::string text;
};

// A fresh journal over the real platform, its own lock name and a temporary folder.
class Win32Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.made());
        folder = scratch_.text();
        journalSettings() = JournalSettings{};
        journalplat::setLockName("LOG_FILE_win32_test_" + std::to_string(::GetCurrentProcessId()));
        journalSetMessageBoxHook(
            [this](const std::string& caption, const std::string& text, unsigned) {
                boxes.push_back({caption, text});
            });
    }
    void TearDown() override { journalSetMessageBoxHook(nullptr); }
    void startUp() {
        journalSetFolder(1, folder, "Velmora");
        journalSetOptions(0, 255, false, false, "Velmora");
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(wintext::toWide(folder))))
            names.push_back(wintext::toUtf8(entry.path().filename().wstring()));
        std::sort(names.begin(), names.end());
        return names;
    }

    const testsupport::ScratchFolder scratch_{"velmora-win32"};
    std::string folder;
    std::vector<Box> boxes;
};

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE value = nullptr) : h(value) {}
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

int holdLock(const std::string& name, bool die) {
    journalplat::setLockName(name);
    int error = 0;
    auto lock = journalplat::FileLock::open(name, error);
    if (!lock || lock->wait(1000) != journalplat::LockWait::Owned) return 1;
    Handle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, wintext::toWide(name + "_ready").c_str()));
    Handle go(::OpenEventW(SYNCHRONIZE, FALSE, wintext::toWide(name + "_go").c_str()));
    if (ready.h == nullptr || go.h == nullptr) return 1;
    ::SetEvent(ready.h);
    if (die) ::ExitProcess(0);  // the mutex is left abandoned
    ::WaitForSingleObject(go.h, 60000);
    return lock->release() ? 0 : 1;
}

// Another process of this program that holds the journal's lock.
class LockHolder {
  public:
    explicit LockHolder(bool dieHolding) : ready_(make("_ready")), go_(make("_go")) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --hold-lock " +
                               wintext::toWide(journalplat::lockName()) +
                               (dieHolding ? L" die" : L" wait");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info) == 0)
            return;
        ::CloseHandle(info.hThread);
        process_.h = info.hProcess;
        HANDLE both[2] = {ready_.h, process_.h};
        holding_ = ::WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
    }
    ~LockHolder() { finish(); }
    bool holding() const { return holding_; }
    // Lets the holder release the lock and end; true when it ended with 0.
    bool finish() {
        if (process_.h == nullptr) return false;
        ::SetEvent(go_.h);
        DWORD code = 1;
        const bool ended = ::WaitForSingleObject(process_.h, 20000) == WAIT_OBJECT_0 &&
                           ::GetExitCodeProcess(process_.h, &code) != 0;
        ::CloseHandle(process_.h);
        process_.h = nullptr;
        return ended && code == 0;
    }

  private:
    static HANDLE make(const char* suffix) {
        return ::CreateEventW(nullptr, TRUE, FALSE,
                              wintext::toWide(journalplat::lockName() + suffix).c_str());
    }
    Handle ready_;
    Handle go_;
    Handle process_;
    bool holding_ = false;
};

TEST_F(Win32Journal, AnEntryGoesToTheErrorFileWithBackslashNames) {
    startUp();
    journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "first");
    journalReport("unit.cpp", 13, "A::b", 255, -1, 0, "second");
    ASSERT_EQ(files(), std::vector<std::string>{"Error_Velmora.log"});
    const std::string text = readFile(folder + "\\Error_Velmora.log");
    ASSERT_EQ(text.rfind(BOM + header(true), 0), 0u);
    // Stamp: the regional short date and long time, ":" and three digits of milliseconds.
    static const std::regex entry(
        "[^\\r\\n]+:[0-9]{3} unit\\.cpp 12 A::b\\r\\nfirst\\r\\n\\r\\n"
        "[^\\r\\n]+:[0-9]{3} unit\\.cpp 13 A::b\\r\\nsecond\\r\\n\\r\\n");
    EXPECT_TRUE(std::regex_match(text.substr(BOM.size() + header(true).size()), entry)) << text;
}

TEST_F(Win32Journal, AFolderWithNonAsciiLettersTakesTheFile) {
    const std::string named = folder + "\\J\xC3\xB6rg \xE6\x97\xA5\xE6\x9C\xAC";
    ASSERT_NE(::CreateDirectoryW(wintext::toWide(named).c_str(), nullptr), 0);
    journalSetFolder(1, named, "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
    EXPECT_TRUE(journalWriteFile("x", true));
    const std::wstring wide = wintext::toWide(named + "\\Error_Velmora.log");
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A real wait of five seconds for the mutex's time-out.
TEST_F(Win32Journal, MutexHeldElsewhereSendsTheEntryToAFallbackFile) {
    startUp();
    LockHolder holder(false);
    ASSERT_TRUE(holder.holding());
    expectHeldLockSendsTheEntryToAFallbackFile(
        holder, [&] { return files(); }, folder + "\\", readFile, boxes,
        folder + "\\Error_Velmora.log");
}

TEST_F(Win32Journal, MutexLeftByADeadHolderIsTakenOverOnce) {
    startUp();
    {
        LockHolder holder(true);
        ASSERT_TRUE(holder.holding());
        ASSERT_TRUE(holder.finish());
    }
    EXPECT_FALSE(journalWriteFile("after the crash\r\n\r\n", true));
    ASSERT_NO_FATAL_FAILURE(expectOnlyFallbackFile(files(), folder + "\\", readFile, "Abandoned",
                                                   "after the crash\r\n\r\n"));

    // Released: this process writes regularly, and so does another.
    EXPECT_TRUE(journalWriteFile("next", true));
    LockHolder other(false);
    EXPECT_TRUE(other.holding());
    EXPECT_TRUE(other.finish());
    EXPECT_EQ(readFile(folder + "\\Error_Velmora.log"), BOM + header(true) + "next");
}

TEST_F(Win32Journal, ALockNameTakenByAnotherKindOfObjectIsRefusedAndAPrivateMutexUsed) {
    startUp();
    journalplat::setLockName(journalplat::lockName() + "_squatted");
    // An event squats on the lock's name.
    Handle squatter(
        ::CreateEventW(nullptr, TRUE, FALSE, wintext::toWide(journalplat::lockName()).c_str()));
    ASSERT_NE(squatter.h, nullptr);
    int error = 0;
    std::string rejected;
    EXPECT_EQ(journalplat::FileLock::open(journalplat::lockName(), error, &rejected), nullptr);
    EXPECT_EQ(rejected, journalplat::lockName() + " is an object of another kind");

    EXPECT_TRUE(journalWriteFile("kept", true));
    EXPECT_EQ(readFile(folder + "\\Error_Velmora.log"), BOM + header(true) + "kept");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Unsafe Mutex for Log File writing ignored, a private one is used: " + rejected);
}

// %USERPROFILE% for the length of one test.
class Profile {
  public:
    explicit Profile(const std::wstring* value) {
        wchar_t buffer[32768];
        const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buffer, 32768);
        had_ = n > 0 && n < 32768;
        if (had_) old_.assign(buffer, n);
        ::SetEnvironmentVariableW(L"USERPROFILE", value != nullptr ? value->c_str() : nullptr);
    }
    ~Profile() { ::SetEnvironmentVariableW(L"USERPROFILE", had_ ? old_.c_str() : nullptr); }

  private:
    bool had_ = false;
    std::wstring old_;
};

TEST_F(Win32Journal, DataFolderUnderTheProfileElseTheExecutablesFolder) {
    const std::string exeFolder = extractFileDir(executablePath());
    ASSERT_FALSE(exeFolder.empty());
    ASSERT_NE(exeFolder, ".");
    {
        const std::wstring profile = wintext::toWide(folder);
        Profile set(&profile);
        EXPECT_EQ(userProfile(), folder);
        EXPECT_EQ(journalStartup(userProfile().c_str(), executablePath(), "Velmora"),
                  folder + "\\Tarvik_Data");
        EXPECT_EQ(files(), std::vector<std::string>{"Tarvik_Data"});
        journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "in the profile");
        EXPECT_TRUE(std::filesystem::exists(folder + "\\Tarvik_Data\\Error_Velmora.log"));
    }
    {
        // 249 characters fit the buffer of 250 with the terminator; 250 do not.
        const std::wstring fits = wintext::toWide(folder) + L"\\" +
                                  std::wstring(248 - wintext::toWide(folder).size(), L'p');
        const std::wstring tooLong = fits + L"p";
        ASSERT_EQ(fits.size(), 249u);
        {
            Profile set(&fits);
            EXPECT_EQ(userProfile(), wintext::toUtf8(fits));
        }
        Profile set(&tooLong);
        EXPECT_EQ(userProfile(), "");
        EXPECT_EQ(journalStartup(userProfile().c_str(), executablePath(), "Velmora"), exeFolder);
    }
    {
        Profile unset(nullptr);
        EXPECT_EQ(userProfile(), "");
        EXPECT_EQ(chooseDataFolder(userProfile().c_str(), executablePath()).folder, exeFolder);
    }
    EXPECT_EQ(extractFileDir("C:\\velmora-cli.exe"), "C:\\");
    EXPECT_EQ(extractFileDir("C:\\Program Files\\Velmora\\velmora-cli.exe"),
              "C:\\Program Files\\Velmora");
}

// The error file at its bound, on the Windows file system: renamed while the journal
// holds it open (the older ".1" replaced) and begun afresh; and the folder's room as
// the system says it.
TEST_F(Win32Journal, AFileAtItsBoundIsRenamedAndBegunAfresh) {
    startUp();
    const std::filesystem::path file = wintext::toWide(folder + "\\Error_Velmora.log");
    std::ofstream(file, std::ios::binary) << "old";
    std::filesystem::resize_file(file, JOURNAL_FILE_LIMIT);
    std::ofstream(std::filesystem::path(wintext::toWide(folder + "\\Error_Velmora.log.1")))
        << "older";
    journalReport("unit.cpp", 12, "A::b", 255, -1, 0, "after the bound");
    EXPECT_EQ(files(), (std::vector<std::string>{"Error_Velmora.log", "Error_Velmora.log.1"}));
    EXPECT_EQ(std::filesystem::file_size(wintext::toWide(folder + "\\Error_Velmora.log.1")),
              JOURNAL_FILE_LIMIT);
    const std::string fresh = readFile(folder + "\\Error_Velmora.log");
    EXPECT_EQ(fresh.rfind(BOM + header(true), 0), 0u);
    EXPECT_NE(fresh.find("after the bound\r\n\r\n"), std::string::npos);

    uint64_t room = 0;
    std::string why;
    EXPECT_TRUE(dataFolderRoom(folder, room, why)) << why;
    EXPECT_GT(room, 0u);
}

TEST_F(Win32Journal, TheWriteCheckMakesTheProfilesFolderAndLeavesNothingInIt) {
    // The profile's folder is created, also with non-ASCII letters, and checked again
    // once it exists; the trial file goes with its handle.
    const std::string created = folder + "\\D\xC3\xA4t\xC3\xA4";
    for (int round = 0; round < 2; ++round) {
        std::string why;
        EXPECT_TRUE(dataFolderWritable({created, true}, why)) << why;
        EXPECT_TRUE(std::filesystem::is_directory(wintext::toWide(created)));
        EXPECT_TRUE(std::filesystem::is_empty(wintext::toWide(created)));
    }
    // What cannot be written says why in the system's words.
    std::ofstream(std::filesystem::path(wintext::toWide(folder + "\\file"))) << "not a folder";
    const DataFolderChoice refused[] = {
        {folder + "\\missing", false},          // the executable's folder is never created
        {folder + "\\no\\such\\parent", true},  // one folder is made, not a path
        {folder + "\\file", true},              // a file in the folder's place
    };
    for (const auto& choice : refused) {
        std::string why;
        EXPECT_FALSE(dataFolderWritable(choice, why)) << choice.folder;
        EXPECT_FALSE(why.empty()) << choice.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(wintext::toWide(folder + "\\missing")));
}

TEST(Win32Clock, TheRegionalTextsOfATime) {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 14;
    time.tm_min = 7;
    time.tm_sec = 9;
    const std::string date = journalplat::shortDateText(time);
    const std::string clock = journalplat::longTimeText(time);
    EXPECT_NE(date.find('5'), std::string::npos) << date;
    EXPECT_NE(date.find("24"), std::string::npos) << date;
    EXPECT_NE(clock.find("07"), std::string::npos) << clock;
    EXPECT_NE(clock.find("09"), std::string::npos) << clock;
    const journalplat::LocalTime now = journalplat::localNow();
    EXPECT_GE(now.time.tm_year, 124);
    EXPECT_LT(now.milliseconds, 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argv[2], std::strcmp(argv[3], "die") == 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
