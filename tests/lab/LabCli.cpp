/*
 * Gives a test its own home folder and runs programs against it inside a lab's PC namespace. SetUp
 * names the folder after the test and the process, runInPc passes it as HOME under root or another
 * user, and TearDown deletes it.
 */
#include "LabCli.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lab {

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
    // GoogleTest calls TearDown even when SetUp skipped the test; home_ is then still empty and
    // there is nothing to remove.
    if (!home_.empty()) std::filesystem::remove_all(home_);
}

CliRun HomeFolderTest::runInPc(const LabFixture& lab, const std::vector<std::string>& argv,
                               RunAs as) const {
    std::vector<std::string> full;
    if (as.user != 0) {
        const std::string id = std::to_string(as.user);
        full = {"setpriv",
                "--reuid=" + id,
                "--regid=" + id,
                "--clear-groups",
                "env",
                "-i",
                "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    } else {
        // Root keeps the inherited environment, with HOME replaced; the other branch starts from
        // an empty one.
        full = {"env"};
    }
    full.push_back("HOME=" + home_.string());
    full.insert(full.end(), argv.begin(), argv.end());
    CliRun r;
    r.code = lab.runInPc(full, &r.out, 60000, as.errorsInOut ? nullptr : &r.err);
    return r;
}

std::string HomeFolderTest::slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lab
