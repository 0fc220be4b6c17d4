// The Windows runner of the watch's hooks for real, under Wine: this program is its
// own hook (started again with a word that says what to do), so that nothing but the
// runner itself is tried: the arguments as given, the variables, the input, the exit
// code, the output read, and the time-out that ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "HookProcess.h"

namespace {

std::string self;  // this program's path

TEST(Win32HookProcess, RunsTheProgramWithItsArgumentsVariablesAndInput) {
    vcli::HookRun run;
    run.argv = {self, "--as-hook", "two words", "a \"quoted\" \\ word"};
    run.environment = {{"VELMORA_EVENT", "vanished"}};
    run.input = "{\"event\": \"vanished\"}\n";
    const vcli::HookOutcome outcome = vcli::runHookProcess(run);
    EXPECT_EQ(outcome.ended, vcli::HookOutcome::Ended::Exited) << outcome.error;
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.output,
              "vanished|two words|a \"quoted\" \\ word|{\"event\": \"vanished\"}\n");
}

TEST(Win32HookProcess, AHangingHookIsEndedAtItsTimeOut) {
    vcli::HookRun run;
    run.argv = {self, "--hang"};
    run.timeout = std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now();
    const vcli::HookOutcome outcome = vcli::runHookProcess(run);
    EXPECT_EQ(outcome.ended, vcli::HookOutcome::Ended::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Win32HookProcess, AMissingProgramIsNotStarted) {
    vcli::HookRun run;
    run.argv = {"C:\\no-such-folder\\velmora-hook.exe"};
    EXPECT_EQ(vcli::runHookProcess(run).ended, vcli::HookOutcome::Ended::NotStarted);
    std::string error;
    EXPECT_FALSE(vcli::findHookProgram("C:\\no-such-folder\\velmora-hook.exe", error));
    EXPECT_TRUE(vcli::findHookProgram(self, error)) << error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--as-hook") == 0) {
        // (Bytes as they are, both ways.)
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        const char* event = std::getenv("VELMORA_EVENT");
        std::string text = std::string(event != nullptr ? event : "") + "|";
        for (int i = 2; i < argc; ++i) text += std::string(argv[i]) + "|";
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
            text.append(buffer, n);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 3;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--hang") == 0) {
        ::Sleep(60000);
        return 0;
    }
    self = argv[0];
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
