#include "ScratchFolder.h"

#include <unistd.h>  // getpid; mingw-w64 has it too

#include <cstdint>
#include <random>
#include <system_error>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// Owner-only, as mkdtemp makes it: some callers (the journal's lock) trust a folder
// only when no one else may write in it.
void keepToOwner(const fs::path& path) {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

// The owner's permissions back on the folder and every folder in it, should a test
// have taken them.
void giveBackPermissions(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
    static std::mt19937_64 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec) return;
    for (int attempt = 0; attempt < 100 && !made_; ++attempt) {
        path_ = temporary /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        made_ = fs::create_directory(path_, ec) && !ec;
    }
    if (made_) keepToOwner(path_);
}

ScratchFolder::ScratchFolder(const ExactName& exact) {
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec) return;
    path_ = temporary / exact.name;
    fs::create_directories(path_, ec);
    made_ = !ec && fs::is_directory(path_, ec);
}

ScratchFolder::~ScratchFolder() {
    if (!made_) return;  // nothing of ours to remove
    std::error_code ec;
    // A test may have taken its own permissions away; they come back first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    giveBackPermissions(path_);
    fs::remove_all(path_, ec);
}

bool ScratchFolder::clear() {
    if (!made_) return false;
    giveBackPermissions(path_);
    std::error_code ec;
    for (auto it = fs::directory_iterator(path_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
    return fs::is_empty(path_, ec) && !ec;
}

}  // namespace testsupport
