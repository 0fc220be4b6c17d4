/*
 * Looks a hook program up and runs it in a job of its own under a time limit. A run fills the
 * input pipe, builds one command line and one environment block, and creates the process suspended
 * so that it joins the job before it can start anything. A single thread then alternates between
 * draining the output pipe and short waits on the process. This process must close its copies of
 * the child's pipe ends after the start, or the end of the output would never show.
 */
#include <windows.h>

#include <algorithm>

#include "HookProcess.h"
#include "WinText_win32.h"

namespace vcli {

namespace {

// A handle, closed when it goes.
class Handle {
  public:
    Handle() = default;
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    // For calls that write a handle through a pointer: the one held is closed first, so it does
    // not leak when overwritten.
    HANDLE* out() {
        reset();
        return &h_;
    }
    void reset(HANDLE h = nullptr) {
        // Both values count as none, because Windows functions differ in which of them they return
        // on failure.
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

std::string systemText(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = wintext::toUtf8(text);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which LocalFree must
    // release.
    if (text != nullptr) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "system error " + std::to_string(code) : out;
}

// One argument as the C run-time's parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only before a quote, so they are counted until the
        // next character is known. One backslash and a quote become three backslashes and a quote,
        // while the one in C:\my dir stays single.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment block with the run's variables added or replacing.
std::wstring environmentOf(const HookRun& run) {
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    // The block is a run of null-ended strings closed by an empty one, so each step skips a string
    // and its null.
    for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
        const std::wstring entry = e;
        const size_t equals = entry.find(L'=', 1);  // "=C:=C:\..." entries start with "="
        const std::string name = wintext::toUtf8(entry.substr(0, equals));
        bool replaced = false;
        for (const auto& [key, value] : run.environment) {
            // Names of variables ignore case on Windows: a run that sets PATH replaces an
            // inherited "Path".
            replaced = replaced || ::lstrcmpiA(key.c_str(), name.c_str()) == 0;
        }
        if (!replaced) block += entry + L'\0';
    }
    if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
    for (const auto& [key, value] : run.environment) {
        block += wintext::toWide(key + "=" + value) + L'\0';
    }
    // The extra null after the last string's own marks the end of the block.
    return block + L'\0';
}

// Takes all that is in the pipe now and returns without waiting. Peeking first is what makes this
// work, since ReadFile on an empty pipe would block and hold up the time-out check.
void readAvailable(HANDLE pipe, HookOutcome& outcome, bool& open) {
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            open = false;  // the writers have all gone
            return;
        }
        if (available == 0) return;
        char buffer[8192];
        DWORD n = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) ||
            n == 0) {
            open = false;
            return;
        }
        // What goes past the limit is still read and counted, so that a talkative program does not
        // stall on a full pipe.
        const size_t room =
            HookOutcome::kKeptOutput - std::min(outcome.output.size(), HookOutcome::kKeptOutput);
        const size_t kept = std::min<size_t>(room, n);
        outcome.output.append(buffer, kept);
        outcome.droppedOutput += n - kept;
    }
}

}  // namespace

bool findHookProgram(const std::string& program, std::string& error) {
    if (program.empty()) {
        error = "no program named";
        return false;
    }
    const std::wstring wide = wintext::toWide(program);
    wchar_t found[MAX_PATH];
    // The extension is added only to a name that has none. Just the result counts: zero is
    // failure, and a path too long for the buffer gives the size needed, which still means found.
    if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) > 0) return true;
    error = program + ": " + systemText(::GetLastError());
    return false;
}

HookOutcome runHookProcess(const HookRun& run) {
    HookOutcome outcome;
    auto notStarted = [&outcome](const std::string& why) {
        outcome.ended = HookOutcome::Ended::NotStarted;
        outcome.error = why;
        return outcome;
    };
    if (run.argv.empty()) return notStarted("no program named");

    // Makes both ends of each pipe inheritable; the ends this process keeps are taken out again
    // below. A child that inherited the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle inputRead, inputWrite, outputRead, outputWrite;
    if (!::CreatePipe(inputRead.out(), inputWrite.out(), &inherit, 65536) ||
        !::CreatePipe(outputRead.out(), outputWrite.out(), &inherit, 0)) {
        return notStarted(systemText(::GetLastError()));
    }
    ::SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);
    // The input goes into the pipe before the program starts (it fits: one line).
    DWORD written = 0;
    ::WriteFile(inputWrite.get(), run.input.data(), static_cast<DWORD>(run.input.size()), &written,
                nullptr);
    // Closing the last write end lets the program meet the end of its input.
    inputWrite.reset();

    std::wstring commandLine;
    for (const auto& a : run.argv) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += quoted(wintext::toWide(a));
    }
    std::wstring environment = environmentOf(run);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead.get();
    startup.hStdOutput = outputWrite.get();
    startup.hStdError = outputWrite.get();
    // A job of its own, so that a time-out ends what it started too.
    Handle job;
    // No limit is set on the job, so closing its handle after a normal end leaves background
    // processes running. If it cannot be made, a time-out ends the program alone.
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The
    // environment flag is needed because the block is wide text.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                          environment.data(), nullptr, &startup, &process)) {
        return notStarted(systemText(::GetLastError()));
    }
    Handle processHandle, threadHandle;
    processHandle.reset(process.hProcess);
    threadHandle.reset(process.hThread);
    if (job.get() != nullptr) ::AssignProcessToJobObject(job.get(), processHandle.get());
    ::ResumeThread(threadHandle.get());
    inputRead.reset();
    // From here on only the program and what it started hold the write end, so a failing peek
    // means that they have gone.
    outputWrite.reset();

    const ULONGLONG start = ::GetTickCount64();
    // A negative time-out becomes 0; cast as it is, it would turn into a huge unsigned number.
    const ULONGLONG timeout = static_cast<ULONGLONG>(std::max<int64_t>(0, run.timeout.count()));
    bool open = true;
    for (;;) {
        readAvailable(outputRead.get(), outcome, open);
        const ULONGLONG spent = ::GetTickCount64() - start;
        // Tested before the process is looked at, so a program that ends just at the deadline
        // counts as timed out, and a time-out of 0 always does.
        if (spent >= timeout) {
            if (job.get() != nullptr) ::TerminateJobObject(job.get(), 1);
            ::TerminateProcess(processHandle.get(), 1);
            ::WaitForSingleObject(processHandle.get(), INFINITE);
            outcome.ended = HookOutcome::Ended::TimedOut;
            return outcome;
        }
        // At most 20 ms, so that the pipe is drained often; with a time-out of 1000 and 990 spent,
        // it is 10.
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(timeout - spent, 20));
        if (::WaitForSingleObject(processHandle.get(), slice) == WAIT_OBJECT_0) break;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(processHandle.get(), &code);
    outcome.ended = HookOutcome::Ended::Exited;
    // A crash also arrives as an exit code: 0xC0000005, an access violation, becomes -1073741819
    // here.
    outcome.exitStatus = static_cast<int>(code);
    // What it wrote before it ended, for a moment while something it started holds on.
    const ULONGLONG ended = ::GetTickCount64();
    // Stops as soon as the writers have gone, else after about 200 ms.
    while (open && ::GetTickCount64() - ended < 200) {
        readAvailable(outputRead.get(), outcome, open);
        if (open) ::Sleep(10);
    }
    return outcome;
}

}  // namespace vcli
