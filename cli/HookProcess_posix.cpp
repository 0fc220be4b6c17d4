/*
 * Looks a hook program up and runs it as a child process under a time limit. A run fills the input
 * pipe, spawns the child in its own process group, then alternates between waitpid and a short
 * poll until the child has ended and its output is over, or the time is up. The helpers add to one
 * outcome object passed by reference. The parent must close its copies of the child's pipe ends
 * after the spawn, or the end of the output would never show.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX's sigset_t, sigemptyset
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "HookProcess.h"

extern char** environ;

namespace vcli {

namespace {

// A file descriptor, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the old descriptor before taking the new one, so the descriptor already held must not
    // be passed in. Zero is a valid descriptor; only negative values mean none.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // Close-on-exec keeps these pipe ends out of spawned programs; the copies that dup2 makes at
    // 0, 1 and 2 do not carry the flag. On failure neither argument changes and errno is left for
    // the caller.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// The spawn's attributes and file actions, destroyed when they go.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// This process's environment with the run's variables added or replacing.
std::vector<std::string> environmentOf(const HookRun& run) {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        // Whole names are compared: a run that sets PATH drops the inherited "PATH=/bin" but keeps
        // "PATH_INFO=x". An entry without "=" counts as all name, since substr then takes the
        // whole string.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : run.environment) replaced = replaced || key == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [key, value] : run.environment) out.push_back(key + "=" + value);
    return out;
}

int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    // The steady clock keeps time-outs right when the wall clock is set; parts of a millisecond
    // are cut off.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

void keep(HookOutcome& outcome, const char* data, size_t n) {
    // The min keeps the unsigned subtraction from wrapping. Were the limit 100 with 90 bytes held,
    // a chunk of 30 would have room 10: 10 bytes are appended and droppedOutput grows by 20.
    const size_t room =
        HookOutcome::kKeptOutput - std::min(outcome.output.size(), HookOutcome::kKeptOutput);
    const size_t kept = std::min(room, n);
    outcome.output.append(data, kept);
    outcome.droppedOutput += n - kept;
}

// Reads what is there; false at the end of the output (or on a failure).
bool readSome(int fd, HookOutcome& outcome) {
    char buffer[8192];
    // One read per call, made after poll has reported something, so it does not hold up the
    // time-out check. Zero means that every writer has closed the pipe.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        keep(outcome, buffer, static_cast<size_t>(n));
        return true;
    }
    // An interrupted or empty read says nothing about the end, so the caller tries again; any
    // other error is taken as the end.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void settle(HookOutcome& outcome, int status) {
    if (WIFEXITED(status)) {
        outcome.ended = HookOutcome::Ended::Exited;
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.ended = HookOutcome::Ended::Signalled;
        outcome.signal = WTERMSIG(status);
    }
}

}  // namespace

bool findHookProgram(const std::string& program, std::string& error) {
    auto executable = [](const std::string& path) {
        struct stat st {};
        // The regular-file test matters because a directory can pass X_OK too, where it means
        // permission to search.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty()) {
        error = "no program named";
        return false;
    }
    // A name with a slash is a path as it stands, relative to the current directory if need be,
    // and PATH is not consulted.
    if (program.find('/') != std::string::npos) {
        if (executable(program)) return true;
        struct stat st {};
        // Asked again only to tell a file that cannot be reached, with the system's reason, from
        // one that is there but cannot be run.
        if (::stat(program.c_str(), &st) != 0) {
            error = program + ": " + std::strerror(errno);
        } else {
            error = program + ": not an executable file";
        }
        return false;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    // The "<=" lets a last empty entry count. "/bin:" has size 5: the first pass takes "/bin" and
    // sets at to 5, the second finds an empty entry and looks in ".", then at is 6 and the loop
    // ends.
    for (size_t at = 0; at <= dirs.size();) {
        const size_t colon = std::min(dirs.find(':', at), dirs.size());
        std::string dir = dirs.substr(at, colon - at);
        if (dir.empty()) dir = ".";
        if (executable(dir + "/" + program)) return true;
        at = colon + 1;
    }
    error = program + ": no such program on PATH";
    return false;
}

HookOutcome runHookProcess(const HookRun& run) {
    HookOutcome outcome;
    if (run.argv.empty()) {
        outcome.ended = HookOutcome::Ended::NotStarted;
        outcome.error = "no program named";
        return outcome;
    }
    Fd inputRead, inputWrite, outputRead, outputWrite;
    if (!makePipe(inputRead, inputWrite) || !makePipe(outputRead, outputWrite)) {
        outcome.ended = HookOutcome::Ended::NotStarted;
        outcome.error = std::strerror(errno);
        return outcome;
    }
    // The input goes into the pipe before the program starts, so that writing it can
    // neither block nor meet a reader that has gone; what does not fit is left out.
    ::fcntl(inputWrite.get(), F_SETFL, O_NONBLOCK);
    // A write may take only part of the data, so the loop goes on from what was taken. A full pipe
    // gives an error at once because of O_NONBLOCK, and that ends the loop.
    for (size_t written = 0; written < run.input.size();) {
        const ssize_t n =
            ::write(inputWrite.get(), run.input.data() + written, run.input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // With the only write end closed, the program meets the end of its input after these bytes
    // instead of waiting for more.
    inputWrite.reset();

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, inputRead.get(), 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outputWrite.get(), 1);
    // Standard output and standard error share one pipe, so the kept text holds both in the order
    // they were written.
    posix_spawn_file_actions_adddup2(&setup.actions, outputWrite.get(), 2);
    // Its own process group, so that a time-out ends what it started too; the signal
    // mask and dispositions of an ordinary program, whatever the watch holds back.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, s);
    }
    // Group 0 asks for a new group whose number is the child's pid; the kill of -pid below depends
    // on it.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // The attributes set above take effect only through these flags.
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(run.argv.size() + 1);
    // Only pointers are stored, so run.argv, and the environment vector below, must stay alive and
    // unchanged until the spawn has returned.
    for (const auto& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = environmentOf(run);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The error comes back as the result, not in errno.
    const int spawned =
        posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    inputRead.reset();
    // While this copy was open, reading the output could never reach its end, even with the child
    // gone.
    outputWrite.reset();
    if (spawned != 0) {
        outcome.ended = HookOutcome::Ended::NotStarted;
        outcome.error = std::strerror(spawned);
        return outcome;
    }

    // Its output is read as it comes, so that it never blocks on a full pipe, until it
    // has ended and its output is over (or, when something it started keeps the pipe
    // open, a moment after).
    const auto start = std::chrono::steady_clock::now();
    const int64_t timeout = run.timeout.count();
    // Counted from the exit, not from the start: a program that ends at 1000 ms and leaves a
    // background process holding the pipe is given up at about 1200 ms, whatever the time-out.
    constexpr int64_t kAfterExit = 200;
    bool exited = false;
    int64_t exitedAt = 0;
    bool outputOpen = true;
    for (;;) {
        // Once waitpid has returned the child, its pid may be given to another process, so it is
        // neither waited for nor killed again.
        if (!exited) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                settle(outcome, status);
                exited = true;
                exitedAt = millisecondsSince(start);
            }
        }
        const int64_t now = millisecondsSince(start);
        // Tested before the time-out, and after waitpid, so a program found ended in the pass that
        // reaches the deadline counts as ended, not timed out.
        if (exited && (!outputOpen || now - exitedAt >= kAfterExit)) break;
        if (!exited && now >= timeout) {
            ::kill(-pid, SIGKILL);
            int status = 0;
            // Waits for the killed child so that no zombie stays behind, trying again when a
            // signal interrupts.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            outcome.ended = HookOutcome::Ended::TimedOut;
            break;
        }
        // A short poll: an end without output is seen by waitpid.
        const int64_t until = exited ? exitedAt + kAfterExit : timeout;
        // With a time-out of 1000 ms, 100 ms in gives a wait of 50 and 980 ms in gives 20. The
        // lower bound of 0 matters because poll takes a negative wait as endless.
        const int wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(until - now, 50)));
        if (outputOpen) {
            pollfd p{outputRead.get(), POLLIN, 0};
            // A hang-up also makes poll return more than 0; the read then gives 0 and outputOpen
            // goes false, after which the loop only sleeps between looks.
            if (::poll(&p, 1, wait) > 0) outputOpen = readSome(outputRead.get(), outcome);
        } else {
            ::poll(nullptr, 0, wait);
        }
    }
    return outcome;
}

}  // namespace vcli
