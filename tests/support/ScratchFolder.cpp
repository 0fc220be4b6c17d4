#include "ScratchFolder.h"

#include <unistd.h>  // getpid; mingw-w64 has it too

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
    if (path_.empty()) return;
    std::error_code ec;
    // A test may have taken its own permissions away; they come back first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

}  // namespace testsupport
