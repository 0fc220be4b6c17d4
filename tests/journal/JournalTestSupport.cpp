#include "JournalTestSupport.h"

#include <stdlib.h>  // setenv, _putenv_s
#include <unistd.h>  // getpid; mingw-w64 has it too

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "JournalPlatform.h"
#include "ScratchFolder.h"

namespace journaltest {

namespace {

// Every test process takes its own lock, so that parallel runs do not contend,
// in a folder of its own in place of the user's runtime folder, so that nothing is
// left there or in /dev/shm; both are removed at the end.
class LockEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
#ifndef _WIN32  // the Windows lock is a named mutex, with no folder
        runtime_.emplace("velmora-runtime");
        ASSERT_TRUE(runtime_->made());
        journalplat::setRuntimeFolder(runtime_->text());
#endif
        name_ = "LOG_FILE_test_" + std::to_string(::getpid());
        journalplat::setLockName(name_);
    }
    void TearDown() override {
        journalplat::removeLock(name_);
        runtime_.reset();
    }

  private:
    std::optional<testsupport::ScratchFolder> runtime_;
    std::string name_;
};

const auto* const lockEnvironment = ::testing::AddGlobalTestEnvironment(new LockEnvironment);

}  // namespace

std::string stampAt(const std::string& dateAndTime, const std::string& millis) {
    return dateAndTime + ":" + millis + " unit.cpp 12 A::b\r\n";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// One token per test run, handed on in the environment: a death test's child
// that starts the program afresh (as on Windows) finds the test's folder by it.
std::string runToken() {
    static const char* const VARIABLE = "VELMORA_JOURNAL_TEST_RUN";
    if (const char* token = std::getenv(VARIABLE); token != nullptr && *token != '\0') return token;
    std::mt19937_64 random(std::chrono::steady_clock::now().time_since_epoch().count() ^
                           ::getpid());
    const std::string token = std::to_string(random());
#ifdef _WIN32
    ::_putenv_s(VARIABLE, token.c_str());
#else
    ::setenv(VARIABLE, token.c_str(), 1);
#endif
    return token;
}

void JournalTest::SetUp() {
    // A folder of its own under the system's temporary folder, named by the run
    // and the test.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_.emplace(testsupport::ScratchFolder::ExactName{
        "velmora-journal-" + runToken() + "-" + test->test_suite_name() + "." + test->name()});
    ASSERT_TRUE(scratch_->made()) << scratch_->path();
    folder = scratch_->text();
    journalSettings() = JournalSettings{};
    journalfake::reset();
    journalSetTap(nullptr);
    journalSetMessageBoxHook(
        [this](const std::string& caption, const std::string& text, unsigned type) {
            boxes.push_back({caption, text, type});
        });
}

void JournalTest::TearDown() {
    if (!ownLock_.empty()) {
        journalplat::removeLock(ownLock_);
        journalplat::setLockName(previousLock_);
        ownLock_.clear();
    }
    journalSetMessageBoxHook(nullptr);
    journalSetTap(nullptr);
    scratch_.reset();
}

void JournalTest::startUp() {
    journalSetFolder(1, folder, "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
}

void JournalTest::useOwnLock(const std::string& prefix) {
    static int serial = 0;
    previousLock_ = journalplat::lockName();
    ownLock_ = prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    journalplat::removeLock(ownLock_);
    journalplat::setLockName(ownLock_);
}

std::vector<std::string> JournalTest::files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace journaltest
