// A folder of a test's own under the system's temporary folder, for the files the
// test makes: made when the object is, open to its owner only, and removed with all
// it holds when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class ScratchFolder {
  public:
    // <temporary folder>/<prefix>-<process id>-<random>, new and empty.
    explicit ScratchFolder(const std::string& prefix);

    // <temporary folder>/<name> exactly, made if it is not there and kept as found if
    // it is: for a process started afresh (a death test's child on Windows) that finds
    // its parent's folder by name.
    struct ExactName {
        std::string name;
    };
    explicit ScratchFolder(const ExactName& exact);

    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Whether the folder is there; a fixture asserts it in SetUp.
    bool made() const { return made_; }
    // Removes all the folder holds, for a test that starts afresh within itself
    // (SetUp again between the cases of a table); whether it is empty now.
    bool clear();
    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return path_.string(); }

  private:
    std::filesystem::path path_;
    bool made_ = false;
};

}  // namespace testsupport
