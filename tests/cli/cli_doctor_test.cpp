// velmora-cli doctor on the command line, over the scripted platform: the doctor's
// lines on standard output, the exit code, and what -v adds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CliApp.h"
#include "DoctorFixture.h"
#include "NftRulesets.h"

using namespace vcli;
using namespace testsupport;
using doctor::RulesetRead;

namespace {

// The drop-policy input chain whose single rule accepts kEstablished is reported as a problem, and
// a problem found gives exit code 1, yet standard error stays empty because the finding belongs to
// standard output.
TEST_F(Doctor, RunsFromTheCommandLine) {
    std::vector<const char*> argv = {"velmora-cli", "doctor"};
    std::ostringstream out, err;
    CliEnvironment environment;
    // FAIL() returns from the enclosing function, so it needs a callback that returns nothing, as
    // this one does.
    environment.setUpJournal = [] { FAIL() << "doctor sets up no journal"; };
    environment.readFirewall = [] {
        return RulesetRead{true, false,
                           ruleset({{"input", "drop", {{kEstablished, verdict("accept")}}}}), ""};
    };
    setProfile(home_);
    EXPECT_EQ(runCli(2, argv.data(), out, err, environment), 1);
    EXPECT_NE(out.str().find("firewall: problem"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
}

// A ruleset that could not be read is "cannot tell", not a problem, so the exit code is 0 here.
TEST_F(Doctor, TakesVerboseLikeEveryCommandAndThenSaysWhatTheFirewallReaderSaid) {
    CliEnvironment environment;
    environment.setUpJournal = [] { FAIL() << "doctor sets up no journal"; };
    environment.readFirewall = [] {
        return RulesetRead{false, true, "",
                           "Operation not permitted (you must be root); netlink: Error: cache "
                           "initialization failed: Operation not permitted"};
    };
    setProfile(home_);
    // The empty string stands for a run without the flag; it is not pushed, since the command
    // would otherwise receive an empty third argument.
    for (const char* verbose : {"", "-v", "--verbose"}) {
        std::vector<const char*> argv = {"velmora-cli", "doctor"};
        if (*verbose != '\0') argv.push_back(verbose);
        // Fresh streams for each pass keep one run's note out of the next run's exact comparison.
        std::ostringstream out, err;
        EXPECT_EQ(runCli(static_cast<int>(argv.size()), argv.data(), out, err, environment), 0)
            << verbose << err.str();
        EXPECT_NE(out.str().find("firewall: cannot tell (run as root to check the firewall)\n"),
                  std::string::npos);
        if (*verbose == '\0') {
            EXPECT_EQ(err.str(), "");
        } else {
            // The reader's words appear once, behind the note prefix, and both spellings of the
            // flag must give identical text.
            EXPECT_EQ(err.str(),
                      "velmora-cli: note: firewall: Operation not permitted (you must be root); "
                      "netlink: Error: cache initialization failed: Operation not permitted\n");
        }
    }
}

}  // namespace
