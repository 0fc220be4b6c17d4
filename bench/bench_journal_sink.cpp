// A system journal of the bench's own, so that a watch with --journald can be measured
// without writing into the machine's journal:
//
//   bench_journal_sink -- CMD [ARG...]
//
// In a mount namespace of its own (root only) it mounts a fresh /run, listens where
// the journal's socket is (/run/systemd/journal/socket), runs CMD there, reads every
// entry until CMD has ended, says on standard error how many it read, and exits with
// CMD's status.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: bench_journal_sink -- CMD [ARG...]\n");
        return 2;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        std::perror("bench_journal_sink: a mount namespace with a /run of its own");
        return 1;
    }
    ::mkdir("/run/systemd", 0755);
    ::mkdir("/run/systemd/journal", 0755);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/run/systemd/journal/socket");
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0666) != 0) {
        std::perror("bench_journal_sink: the journal's socket");
        return 1;
    }
    const int room = 16 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror("bench_journal_sink: CMD");
        ::_exit(127);
    }
    std::vector<char> buffer(1 << 20);
    unsigned long long entries = 0, bytes = 0;
    int status = 0;
    bool ended = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                ++entries;
                bytes += static_cast<unsigned long long>(n);
            }
            continue;
        }
        if (ended) break;  // nothing more after its end
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    std::fprintf(stderr, "bench_journal_sink: %llu entries, %llu bytes\n", entries, bytes);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
