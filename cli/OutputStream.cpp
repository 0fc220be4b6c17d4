/*
 * Passes stream output straight to a C FILE and remembers the first failure, after which further
 * writes and flushes are refused. The final check flushes the stream and can so report a failure
 * from an earlier write as well.
 */
#include "OutputStream.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace vcli {

void OutputBuffer::failed() {
    // errno is the failed call's: nothing has run since.
    if (failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "write error";
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    // The eof value carries no character to write, so this reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!failure_.empty()) return traits_type::eof();
    // Cleared so that a failure which sets no errno gives "write error", not an older call's
    // reason.
    errno = 0;
    if (std::fputc(traits_type::to_char_type(c), file_) == EOF) {
        failed();
        return traits_type::eof();
    }
    return c;
}

std::streamsize OutputBuffer::xsputn(const char* s, std::streamsize n) {
    if (!failure_.empty()) return 0;
    errno = 0;
    const std::size_t written = std::fwrite(s, 1, static_cast<std::size_t>(n), file_);
    // A short count is a failure too; returning it makes the stream go bad.
    if (written < static_cast<std::size_t>(n)) failed();
    return static_cast<std::streamsize>(written);
}

int OutputBuffer::sync() {
    if (!failure_.empty()) return -1;
    errno = 0;
    if (std::fflush(file_) != 0) {
        failed();
        return -1;
    }
    return 0;
}

bool outputWritten(std::ostream& out, std::string& reason) {
    out.flush();
    if (out.good()) return true;
    if (const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf())) {
        reason = buffer->failure();
    }
    return false;
}

}  // namespace vcli
