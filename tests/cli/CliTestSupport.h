// Shared by the command line's unit tests.
#pragma once

#include <unistd.h>  // getpid; mingw-w64 has it too

#include <filesystem>
#include <string>

// A folder of this test process's own under the system's temporary folder, for the
// files a test makes: made afresh in SetUp, removed with all it holds in TearDown.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    }

    void makeAfresh() const {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // The owner's permissions come back first, should a test have taken them.
    void remove() const {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(path);
    }

    const std::filesystem::path path;
};
