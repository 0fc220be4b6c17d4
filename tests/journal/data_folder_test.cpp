// The data folder of the journal: the profile's "/Tarvik_Data", or the
// executable's folder when the profile is unset, empty or too long.
#include <gtest/gtest.h>

#include <string>

#include "DataFolder.h"

namespace {

// Checks how the journal's folder is chosen from a profile path and the executable's path, and how
// a path is cut to its folder. A profile of up to 249 UTF-16 units gets "/Tarvik_Data" appended
// and the create flag set; a longer, empty or null one gives the executable's folder with the flag
// clear. The cases sit on both sides of that limit.
TEST(DataFolder, ProfileFolderWhenItFitsTheBufferElseTheExecutablesFolder) {
    const std::string exe = "/opt/velmora/bin/velmora";
    const std::string longest(249, 'h');  // with its terminator: 250
    const std::string tooLong(250, 'h');
    // Two UTF-16 units each for U+1F600 (four bytes), one for U+00E9 (two bytes).
    std::string wide;
    for (int i = 0; i < 124; ++i) wide += "\xF0\x9F\x98\x80";  // 248 units
    struct Case {
        const char* home;
        DataFolderChoice expected;
    };
    // One 'h' gives way to the slash, so the lengths stay 249 and 250.
    const std::string longestHome = "/" + longest.substr(1);
    const std::string tooLongHome = "/" + tooLong.substr(1);
    // These 249 units take 498 bytes, so a limit counted in bytes would wrongly reject this
    // profile.
    const std::string wideFits = wide + "\xC3\xA9";    // 249 units
    const std::string wideTooLong = wide + "ab" + "";  // 250 units
    const Case cases[] = {
        {"/home/ana", {"/home/ana/Tarvik_Data", true}},
        {"/home/ana lima", {"/home/ana lima/Tarvik_Data", true}},
        {longestHome.c_str(), {longestHome + "/Tarvik_Data", true}},
        {tooLongHome.c_str(), {"/opt/velmora/bin", false}},
        {wideFits.c_str(), {wideFits + "/Tarvik_Data", true}},
        {wideTooLong.c_str(), {"/opt/velmora/bin", false}},
        {nullptr, {"/opt/velmora/bin", false}},
        {"", {"/opt/velmora/bin", false}},
    };
    for (const auto& c : cases) {
        const DataFolderChoice choice = chooseDataFolder(c.home, exe);
        // A std::string must not be built from a null pointer, so the unset case gets its own
        // label.
        SCOPED_TRACE(c.home != nullptr ? std::string(c.home).substr(0, 40) : "(unset)");
        EXPECT_EQ(choice.folder, c.expected.folder);
        EXPECT_EQ(choice.create, c.expected.create);
    }
}

TEST(DataFolder, FolderOfAPath) {
    EXPECT_EQ(extractFileDir("/opt/velmora/bin/velmora"), "/opt/velmora/bin");
    EXPECT_EQ(extractFileDir("/velmora"), "/");
    EXPECT_EQ(extractFileDir("velmora"), ".");
    EXPECT_EQ(extractFileDir(""), ".");
}

TEST(DataFolder, TheCommandLinesProgramFolderAndATrailingSlash) {
    const std::string exe = "/opt/velmora/bin/velmora-cli";
    DataFolderChoice normal = chooseDataFolder("/home/ann", exe);
    EXPECT_EQ(normal.folder, "/home/ann/Tarvik_Data");
    EXPECT_TRUE(normal.create);
    // A profile that already ends in a slash gets no second one.
    EXPECT_EQ(chooseDataFolder("/", exe).folder, "/Tarvik_Data");

    std::string longest = "/" + std::string(248, 'h');  // 249 characters and the terminator
    EXPECT_EQ(chooseDataFolder(longest.c_str(), exe).folder, longest + "/Tarvik_Data");
    std::string tooLong = longest + "h";
    // The cast is needed because a bare nullptr would keep the braced list from deducing one
    // element type.
    for (const char* home : {tooLong.c_str(), "", static_cast<const char*>(nullptr)}) {
        DataFolderChoice fallback = chooseDataFolder(home, exe);
        EXPECT_EQ(fallback.folder, "/opt/velmora/bin");
        EXPECT_FALSE(fallback.create);
    }
}

}  // namespace
