// The Debian package installed with dpkg into a scratch root (its own dpkg
// database; the machine's own system is not touched), its programs run from
// there by an ordinary user: --version, and in a lab's PC namespace the scan,
// the probe over a ping socket, the address change and the completion of
// adapter names. Then the package is purged and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "LabFixture.h"

#ifndef VELMORA_PACKAGE_FILE
#error "VELMORA_PACKAGE_FILE must name the package scripts/package makes"
#endif

namespace {

constexpr uid_t kUser = 1500;  // an unused uid and gid for the ordinary user

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PackageLab : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ =
            fs::temp_directory_path() / ("velmora-package-lab-" + std::to_string(::getpid()));
        fs::remove_all(scratch_);
        root_ = scratch_ / "root";
        home_ = scratch_ / "home";
        for (const char* dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
            fs::create_directories(root_ / dir);
        for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
            std::ofstream(root_ / file);
        fs::create_directories(home_);
        fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        ASSERT_EQ(::chown(home_.c_str(), kUser, kUser), 0);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // A command as the ordinary user, in the machine's namespace (nothing that
    // sends) or, given a lab, in its PC namespace.
    int asUser(const std::vector<std::string>& command, std::string* output,
               const lab::LabFixture* lab = nullptr) {
        std::vector<std::string> argv = {"setpriv",
                                         "--reuid=" + std::to_string(kUser),
                                         "--regid=" + std::to_string(kUser),
                                         "--clear-groups",
                                         "env",
                                         "HOME=" + home_.string(),
                                         "PATH=" + (root_ / "usr/bin").string() + ":/usr/bin:/bin"};
        argv.insert(argv.end(), command.begin(), command.end());
        if (lab != nullptr) return lab->runInPc(argv, output);
        return runHere(argv, output);
    }

    // Here, in the machine's namespace; stdout and stderr together.
    static int runHere(const std::vector<std::string>& argv, std::string* output) {
        return lab::runProgram(argv, output, 300000);
    }

    int dpkg(const std::vector<std::string>& args, std::string* output) {
        std::vector<std::string> argv = {"dpkg", "--root=" + root_.string(), "--force-depends"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runHere(argv, output);
    }

    fs::path scratch_, root_, home_;
};

TEST_F(PackageLab, InstallsRunsAsAnOrdinaryUserAndPurgesClean) {
    LAB_SKIP_UNLESS_ROOT();
    ASSERT_TRUE(fs::exists(VELMORA_PACKAGE_FILE)) << VELMORA_PACKAGE_FILE;

    std::string output;
    ASSERT_EQ(dpkg({"-i", VELMORA_PACKAGE_FILE}, &output), 0) << output;
    ASSERT_EQ(dpkg({"-s", "velmora"}, &output), 0) << output;
    EXPECT_TRUE(has(output, "Status: install ok installed")) << output;
    const fs::path cli = root_ / "usr/bin/velmora-cli";
    ASSERT_TRUE(fs::exists(cli));
    // Neither setuid nor setgid.
    EXPECT_EQ(fs::status(cli).permissions() & (fs::perms::set_uid | fs::perms::set_gid),
              fs::perms::none);

    ASSERT_EQ(asUser({cli.string(), "--version"}, &output), 0) << output;
    EXPECT_EQ(output, "velmora-cli " VELMORA_VERSION "\n");
    ASSERT_EQ(asUser({(root_ / "usr/bin/velmora").string(), "--version"}, &output), 0) << output;
    EXPECT_EQ(output, "velmora " VELMORA_VERSION "\n");

    // The installed program does its work as the ordinary user, in a lab.
    lab::LabFixture lab([] {
        lab::LabOptions o;
        o.segments = 1;
        o.devicesPerSegment = 2;
        return o;
    }());
    ASSERT_TRUE(lab.ok()) << lab.error();
    ASSERT_EQ(
        lab.runInPc({"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"}, &output), 0)
        << output;
    const std::string mac = lab::generatedMac(0, 0);
    const std::string device = lab::addressPlus(lab.pcAddress(0), 1);
    const std::string moved = lab::addressPlus(lab.pcAddress(0), 50);

    ASSERT_EQ(asUser({"velmora-cli", "scan"}, &output, &lab), 0) << output;
    EXPECT_TRUE(has(output, mac + "  " + device)) << output;
    ASSERT_EQ(asUser({"velmora-cli", "probe", device}, &output, &lab), 0) << output;
    EXPECT_EQ(output, "in use\n");
    ASSERT_EQ(asUser({"velmora-cli", "set-ip", mac, moved}, &output, &lab), 0) << output;
    EXPECT_TRUE(has(output, "probe     free")) << output;
    EXPECT_TRUE(has(output, "verified  yes")) << output;

    // Adapter names for --adapter, as bash completes them.
    const std::string completion =
        (root_ / "usr/share/bash-completion/completions/velmora-cli").string();
    ASSERT_EQ(asUser({"bash", "-c",
                      ". /usr/share/bash-completion/bash_completion; . \"$0\"; "
                      "COMP_WORDS=(velmora-cli set-ip --adapter ''); COMP_CWORD=3; _velmora_cli; "
                      "echo \"${COMPREPLY[*]}\"",
                      completion},
                     &output, &lab),
              0)
        << output;
    EXPECT_EQ(output, lab.pcInterface(0) + "\n");

    ASSERT_EQ(dpkg({"-P", "velmora"}, &output), 0) << output;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        const std::string path = entry.path().string();
        EXPECT_TRUE(entry.is_directory() || has(path, "/var/lib/dpkg/")) << "left behind: " << path;
    }
    EXPECT_FALSE(fs::exists(root_ / "usr/bin"));
}

}  // namespace
