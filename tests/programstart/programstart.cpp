// Every test program but the base library's stands for the program: before its first test the SIMD
// state is detected and the kernel library loaded from the build, as the program's start-up does,
// so that poly voices run at the width and on the kernels the program would choose. QV_SIMD=off in
// the environment runs the program's tests as on a machine without SSE instead: width 1, no library.
//
// A test program that crashes prints where its threads were: the crashing thread's stack at once,
// then every thread's from gdb attached to the process (where gdb is installed), before the signal
// ends it as it would have.
//
// JACK keeps its machine-wide state in /dev/shm: the sockets of servers and clients (a client's
// named after the client alone, whatever its server), the registry of at most eight servers, and
// the metadata database that a server which ends deletes. Test programs run at once on one machine
// (the program's client is always "Quorvel") would share all of it, so where it may (as root) each
// test program gives itself, and the servers and programs it starts, a /dev/shm of their own,
// before any thread starts.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>

#include "base/simd.h"
#include "devices/kernellibrary.h"

namespace {

// Kept to the process's end: drivers that tests keep in statics may still hold its kernels.
std::unique_ptr<qv::TKernelLibraryFile> gKernels;

bool SimdSwitchedOff()
{
    const char* simd = std::getenv("QV_SIMD");
    return simd && std::string_view(simd) == "off";
}

class TProgramStart : public testing::Environment {
public:
    void SetUp() override
    {
        if (!SimdSwitchedOff()) {
            gKernels = qv::StartKernelLibrary(qv::MakeStr(QV_KESTRIX_DIR));
            return;
        }
        qv::TProcessorProbe withoutSse = qv::MachineProbe();
        withoutSse.runSseInstruction = [] { return qv::TProbeOutcome::IllegalInstruction; };
        std::ostringstream console;
        qv::SimdDetect(withoutSse, console);
    }
};

// A mount namespace of the process's own with an empty /dev/shm, and SysV IPC of its own; nothing
// changes where the process may not make them. A temporary folder the environment names in
// /dev/shm (CI keeps the tests' scratch folders on that RAM disk) is made again inside it, empty.
void IsolateSharedMemoryFolder()
{
    // JACK locks its server registry with a SysV semaphore of one fixed key:
    // another program's server that hangs holding it would hold this one's.
    if (unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0 && unshare(CLONE_NEWNS) != 0)
        return;
    // The new mount must not reach the machine's namespace through a shared root.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return;
    const char* temporary = std::getenv("TMPDIR");
    std::error_code ignored;
    if (temporary && std::string_view(temporary).starts_with("/dev/shm/"))
        std::filesystem::create_directories(temporary, ignored);
}

[[maybe_unused]] const bool gSharedMemoryOfItsOwn = (IsolateSharedMemoryFolder(), true);

// ---- crash report: only async-signal-safe calls from the handler on ----

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const char kGdb[] = "/usr/bin/gdb";
const char kTimeout[] = "/usr/bin/timeout";

void Say(const char* text) { [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text)); }

// The decimal digits of a process id, into `text`.
void FormatPid(pid_t pid, char (&text)[16])
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = char('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && n < 15);
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
}

// gdb attached to this process prints every thread's stack, within a minute; the crashing thread
// waits for it.
void PrintAllThreads()
{
    if (access(kGdb, X_OK) != 0 || access(kTimeout, X_OK) != 0)
        return;
    char pid[16];
    FormatPid(getpid(), pid);
    const pid_t child = fork();
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const char* const argv[] = {kTimeout, "-s", "KILL", "60", kGdb, "-nx", "-batch", "-p", pid,
                                    "-ex", "set pagination off", "-ex", "thread apply all bt", nullptr};
        execv(kTimeout, const_cast<char* const*>(argv));
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void OnFatalSignal(int signal)
{
    Say("\n*** the test program got a fatal signal; the crashing thread's stack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    Say("*** every thread's stack:\n");
    PrintAllThreads();
    Say("*** end of the stacks\n");
    // The handler was reset as it ran: the signal now ends the program as it would have.
    raise(signal);
}

// Installed where nothing else handles the signal (a sanitizer reports on its own), on a stack of
// its own, so that a stack overflow is reported too.
void InstallCrashReport()
{
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
    // gdb may attach to this process wherever ptrace is limited to ancestors.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // backtrace loads its unwinder on first use, which a signal handler must not do.
    void* warm[1];
    backtrace(warm, 1);
    for (const int signal : kFatalSignals) {
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction report{};
        report.sa_handler = &OnFatalSignal;
        report.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
        sigemptyset(&report.sa_mask);
        sigaction(signal, &report, nullptr);
    }
}

[[maybe_unused]] const bool gCrashReport = (InstallCrashReport(), true);

[[maybe_unused]] testing::Environment* const gProgramStart = testing::AddGlobalTestEnvironment(new TProgramStart);

} // namespace
