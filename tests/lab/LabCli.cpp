/*
 * Runs a program inside a lab's PC namespace with a private home folder and collects its exit
 * code, output and errors. SetUp names and empties the folder, the write helpers fill it with
 * plans and device files, and TearDown removes it. The run helpers build one command line in
 * layers, with user switch and environment in front of the program, and hand it to the lab
 * fixture. Changing the folder's owner is a separate step for runs under another user.
 */
#include "LabCli.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace lab {

std::string numberedMac(const std::string& prefix, int i) {
    char text[4];
    // The mask keeps the number to two digits and so within the buffer: 256 comes out as 00 again.
    std::snprintf(text, sizeof text, "%02X", i & 0xFF);
    return prefix + text;
}

std::vector<std::string> addressChangesTaken(const LabFixture& lab) {
    std::vector<std::string> taken;
    for (const auto& line : lab.recordLines(0, "event")) {
        const auto at = line.find("set-address");
        if (at != std::string::npos) taken.push_back(line.substr(at));
    }
    return taken;
}

void HomeFolderTest::SetUp() {
    LAB_SKIP_UNLESS_ROOT();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = std::filesystem::temp_directory_path() /
            ("velmora-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) +
             "-" + test->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
}

void HomeFolderTest::TearDown() {
    // home_ is still empty when SetUp ended before it named a folder.
    if (!home_.empty()) std::filesystem::remove_all(home_);
}

CliRun HomeFolderTest::runInPc(const LabFixture& lab, const std::vector<std::string>& argv,
                               RunAs as) const {
    std::vector<std::string> full;
    if (as.user != 0) {
        const std::string id = std::to_string(as.user);
        // setpriv drops the rights only once the command is already in the namespace, because
        // entering it takes root.
        full = {"setpriv",
                "--reuid=" + id,
                "--regid=" + id,
                "--clear-groups",
                "env",
                "-i",
                "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    } else {
        full = {"env"};
    }
    // Both beginnings end with env, which takes HOME=... as an assignment and what follows as the
    // command.
    full.push_back("HOME=" + home_.string());
    full.insert(full.end(), argv.begin(), argv.end());
    CliRun r;
    // Without a place for errors, runProgram joins stderr to the stdout pipe.
    r.code = lab.runInPc(full, &r.out, 60000, as.errorsInOut ? nullptr : &r.err);
    return r;
}

CliRun HomeFolderTest::runProgramInPc(const LabFixture& lab, const std::string& program,
                                      const std::vector<std::string>& args, RunAs as) const {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return runInPc(lab, argv, as);
}

bool HomeFolderTest::giveHomeAndJournalTo(uid_t user) const {
    std::filesystem::create_directories(home_ / "Tarvik_Data");
    // Not recursive: files already in the folders keep their owner.
    for (const auto& folder : {home_, home_ / "Tarvik_Data"}) {
        if (::chown(folder.c_str(), user, user) != 0) return false;
    }
    return true;
}

std::string HomeFolderTest::writeHomeFile(const std::string& name, const std::string& text) const {
    const auto path = home_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

LabOptions HomeFolderTest::oneSegmentOf(const std::vector<SimDeviceEntry>& devices) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& device : devices) {
        // The JSON library makes an object of pairs that each start with a string; {5, 2} starts
        // with a number and stays an array.
        list.push_back({{"mac", device.mac},
                        {"address", device.address},
                        {"type", {5, 2}},
                        {"versions", {1, 0, 2, 3}},
                        {"name", device.name}});
    }
    const auto path = home_ / "devices.json";
    std::ofstream(path) << nlohmann::json{{"devices", list}}.dump(2);
    return {.segments = 1, .deviceFiles = {path.string()}};
}

std::string HomeFolderTest::slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lab
