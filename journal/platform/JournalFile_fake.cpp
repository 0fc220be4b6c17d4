// The journal's files in the test build: real files, written through the standard
// library, on a disk whose room the script sets (JournalPlatformFake.h).
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "JournalPlatformFake.h"

namespace journalplat {

namespace {

// The char8_t string makes the path constructor read the bytes as UTF-8 on every system; a plain
// std::string would be taken in the native narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path filePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// errno after a failed stream operation, or EIO when the library left none.
int streamError() { return errno != 0 ? errno : EIO; }

}  // namespace

JournalFile::~JournalFile() = default;

std::unique_ptr<JournalFile> JournalFile::open(const std::string& path, bool& created, int& error) {
    std::error_code ec;
    created = !std::filesystem::exists(filePath(path), ec);
    // Cleared first, so that streamError() cannot report an error left by an earlier call.
    errno = 0;
    std::ofstream file(filePath(path), std::ios::binary | std::ios::app);
    if (!file.is_open()) {
        error = streamError();
        created = false;
        return nullptr;
    }
    std::unique_ptr<JournalFile> opened(new JournalFile);
    // The stream above closes on return; append, length and cut each go back to the file by this
    // path, and handle_ only marks the object as open.
    opened->path_ = path;
    opened->handle_ = 0;
    error = 0;
    return opened;
}

bool JournalFile::length(uint64_t& bytes, int& error) {
    std::error_code ec;
    const auto target = filePath(path_);
    if (!std::filesystem::is_regular_file(target, ec)) {
        bytes = 0;  // a device: nothing is in it
        return true;
    }
    bytes = std::filesystem::file_size(target, ec);
    if (ec) {
        error = ec.value();
        return false;
    }
    return true;
}

int64_t JournalFile::append(std::string_view bytes, int& error) {
    ++journalfake::log().fileAppends;
    auto& room = journalfake::script().fileRoom;
    size_t count = bytes.size();
    // With room for 10 bytes, an append of 25 stores 10 and returns 10; the next one finds no room
    // and fails with ENOSPC. Without a set room nothing is limited.
    if (room && *room < count) count = static_cast<size_t>(*room);
    if (count == 0 && !bytes.empty()) {
        error = ENOSPC;
        return -1;
    }
    errno = 0;
    std::ofstream file(filePath(path_), std::ios::binary | std::ios::app);
    file.write(bytes.data(), static_cast<std::streamsize>(count));
    // Closing flushes the stream's buffer, so a failed write may show only now; the check has to
    // come after it.
    file.close();
    if (file.fail()) {
        error = streamError();
        return -1;
    }
    if (room) *room -= count;
    return static_cast<int64_t>(count);
}

bool JournalFile::cut(uint64_t bytes, int& error) {
    ++journalfake::log().fileCuts;
    if (journalfake::script().cutError != 0) {
        error = journalfake::script().cutError;
        return false;
    }
    // Taken before the resize, which loses the old length needed to work out the room given back.
    uint64_t before = 0;
    if (!length(before, error)) return false;
    std::error_code ec;
    std::filesystem::resize_file(filePath(path_), bytes, ec);
    if (ec) {
        error = ec.value();
        return false;
    }
    // What is cut away is room again.
    auto& room = journalfake::script().fileRoom;
    // Cutting 120 bytes to 100 gives back 20. The comparison also keeps the unsigned difference
    // from wrapping when the file grows.
    if (room && before > bytes) *room += before - bytes;
    return true;
}

bool JournalFile::close(int& /*error*/) {
    handle_ = -1;
    return true;
}

void removeJournalFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(filePath(path), ec);
}

bool replaceJournalFile(const std::string& from, const std::string& to, int& error) {
    ++journalfake::log().fileRenames;
    // A scripted failure returns before the removal below, so both files stay as they were.
    if (journalfake::script().renameError != 0) {
        error = journalfake::script().renameError;
        return false;
    }
    std::error_code ec;
    // Windows does not replace by renaming: the old file goes first.
    std::filesystem::remove(filePath(to), ec);
    // This call overwrites ec, so a missing target in the removal above is no failure.
    std::filesystem::rename(filePath(from), filePath(to), ec);
    if (ec) {
        error = ec.value();
        return false;
    }
    return true;
}

std::string journalErrorText(int error) { return std::generic_category().message(error); }

}  // namespace journalplat
