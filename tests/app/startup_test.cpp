// Start-up: the data folder, the journal settings, the message box's icon and
// the guard around the window.
#include "Startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Globalfunctions.h"
#include "JournalSettingsCheck.h"
#include "ScratchFolder.h"

namespace {

// Checks the start-up pieces without opening a window. The fixture gives its tests a scratch
// folder in which velmoraStartup picks the data folder, sets up the journal and returns the path;
// they compare that path, the journal settings and what is on disk. The remaining tests need no
// folder and call the icon mapping and the guard directly.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch_.made()); }
    const testsupport::ScratchFolder scratch_{"velmora_startup_test"};
    const std::filesystem::path& root_ = scratch_.path();
};

TEST_F(StartupTest, ConfiguresTheJournalAndCreatesTheDataFolder) {
    const std::string home = (root_ / "home").string();
    std::filesystem::create_directory(home);
    const std::string folder = velmoraStartup(home.c_str(), "/opt/velmora/bin/velmora");

    EXPECT_EQ(folder, home + "/Tarvik_Data");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    journaltest::expectSettings(journalSettings(), journaltest::startUpSettings(folder));

    // A failure now lands in the data folder's error file; a progress note nowhere.
    journalReport("StartupTest", __LINE__, "StartupTest::body", 255, -1, 0, "a failure");
    // The 0 in place of the -1 above is what makes this a note and not a failure, and under the
    // start-up settings a note creates no log file.
    journalReport("StartupTest", __LINE__, "StartupTest::body", 255, 0, 0, "a note");
    EXPECT_TRUE(std::filesystem::exists(folder + "/Error_Velmora.log"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Log_Velmora.log"));

    // A second start with the folder present goes on alike.
    EXPECT_EQ(velmoraStartup(home.c_str(), "/opt/velmora/bin/velmora"), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(StartupTest, WithoutAProfileTheExecutablesFolderIsUsedAndNothingIsCreated) {
    const std::string exeFolder = (root_ / "bin").string();
    std::filesystem::create_directory(exeFolder);
    // With a null home the folder is the executable's path without its last part: bin/velmora
    // gives bin.
    const std::string folder = velmoraStartup(nullptr, exeFolder + "/velmora");

    EXPECT_EQ(folder, exeFolder);
    EXPECT_EQ(journalSettings().folder, exeFolder);
    // Counts the folder's entries; 0 rules out a data folder and journal files alike.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(exeFolder),
                            std::filesystem::directory_iterator()),
              0);
}

TEST(JournalBox, IconByType) {
    EXPECT_EQ(journalBoxIcon(JOURNAL_BOX_WARNING), QMessageBox::Warning);
    EXPECT_EQ(journalBoxIcon(JOURNAL_BOX_OK), QMessageBox::NoIcon);
    EXPECT_EQ(journalBoxIcon(0x10), QMessageBox::Critical);
    EXPECT_EQ(journalBoxIcon(0x34), QMessageBox::Warning);
}

TEST(Guard, ShowsWhatReachesTheEntryAndGivesZero) {
    std::vector<QString> shown;
    auto show = [&](const QString& message) { shown.push_back(message); };

    EXPECT_EQ(runGuarded([] {}, show), 0);
    EXPECT_TRUE(shown.empty());

    EXPECT_EQ(runGuarded([] { throw std::runtime_error("no window"); }, show), 0);
    // A thrown value that is not a std::exception carries no text, so the message is empty, yet it
    // is still shown.
    EXPECT_EQ(runGuarded([] { throw 42; }, show), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "no window");
    EXPECT_TRUE(shown[1].isEmpty());
}

}  // namespace
