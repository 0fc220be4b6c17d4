#include "JournalTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "JournalPlatform.h"

namespace journaltest {

const std::string BOM = "\xEF\xBB\xBF";
const std::string BANNER = "Velmora diagnostics journal";

namespace {

// Every test process takes its own lock, so that parallel runs do not contend,
// in a runtime folder of its own, so that nothing is left in the user's runtime
// folder or in /dev/shm; both are removed at the end.
class LockEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::setlocale(LC_ALL, "C");
        char pattern[] = "/tmp/velmora-runtime-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        name_ = "LOG_FILE_test_" + std::to_string(::getpid());
        journalplat::setLockName(name_);
    }
    void TearDown() override {
        journalplat::removeLock(name_);
        std::error_code ec;
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
    }

  private:
    std::string runtime_;
    std::string name_;
};

const auto* const lockEnvironment = ::testing::AddGlobalTestEnvironment(new LockEnvironment);

}  // namespace

std::string header(bool isError, const std::string& applicationName) {
    return std::string(isError ? "Error Log File\t\t" : "Log File\t\t") + applicationName + "\t\t" +
           BANNER + "\r\n\r\nDate Hour File Function Line Error description\r\n\r\n";
}

std::string stampAt(const std::string& dateAndTime, const std::string& millis) {
    return dateAndTime + ":" + millis + " unit.cpp 12 A::b\r\n";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void JournalTest::SetUp() {
    char pattern[] = "/tmp/velmora-journal-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    journalSettings() = JournalSettings{};
    journalfake::reset();
    journalSetTap(nullptr);
    journalSetMessageBoxHook(
        [this](const std::string& caption, const std::string& text, unsigned type) {
            boxes.push_back({caption, text, type});
        });
}

void JournalTest::TearDown() {
    journalSetMessageBoxHook(nullptr);
    journalSetTap(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

void JournalTest::startUp() {
    journalSetFolder(1, folder, "Velmora");
    journalSetOptions(0, 255, false, false, "Velmora");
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
