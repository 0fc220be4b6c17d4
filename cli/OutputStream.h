// Standard output as the commands write it: through the C library's stdout, the
// system's reason kept when a write fails (a full disk, a reader that has gone while
// SIGPIPE is ignored), so that the command can say why and end.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <streambuf>
#include <string>

namespace vcli {

class OutputBuffer : public std::streambuf {
  public:
    explicit OutputBuffer(std::FILE* file) : file_(file) {}
    // Why the first write that failed failed, in the system's words; empty while none
    // has. After a failure nothing more is written.
    const std::string& failure() const { return failure_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void failed();
    std::FILE* file_;
    std::string failure_;
};

// Flushes out; false when something written to it, then or before, did not get out.
// reason: the system's words when out writes through an OutputBuffer, else empty.
bool outputWritten(std::ostream& out, std::string& reason);

}  // namespace vcli
