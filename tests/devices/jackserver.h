// A dummy JACK server of the test's own: started under a unique name, made
// this process's default server, and stopped by its process id. It dies
// with the test process, so a crashed test leaves no server behind.
#pragma once

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

inline bool JackdInstalled() { return access("/usr/bin/jackd", X_OK) == 0; }

// Waits for a condition, at most `limit`.
template <class F> bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TDummyJackServer {
public:
    explicit TDummyJackServer(int periodFrames = 256)
    {
        static std::atomic<int> serial{0};
        mName = "quorvel-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
        Start(periodFrames);
    }
    ~TDummyJackServer() { Stop(); }

    // Whether the server answers a client within a few seconds.
    bool Ready()
    {
        if (mPid <= 0)
            return false;
        const bool answered = WaitFor([&] {
            if (Exited())
                return true;
            jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr);
            if (probe)
                jack_client_close(probe);
            return probe != nullptr;
        });
        return answered && mPid > 0;
    }
    // Ends the server the way a crash or a user would: SIGKILL by process id.
    void Kill()
    {
        if (mPid > 0)
            kill(mPid, SIGKILL);
        Reap();
    }
    void Stop()
    {
        if (mPid <= 0)
            return;
        kill(mPid, SIGTERM);
        if (!WaitFor([&] { return Exited(); }, std::chrono::milliseconds(3000)))
            Kill();
    }

private:
    void Start(int periodFrames)
    {
        const std::string period = std::to_string(periodFrames);
        std::vector<const char*> argv = {"/usr/bin/jackd", "-n", mName.c_str(), "-d", "dummy", "-r", "44100", "-p",
                                         period.c_str(), nullptr};
        const pid_t parent = getpid();
        mPid = fork();
        if (mPid == 0) {
            // Only async-signal-safe calls from here on.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
    }
    bool Exited()
    {
        int status = 0;
        if (mPid > 0 && waitpid(mPid, &status, WNOHANG) == mPid)
            mPid = -1;
        return mPid <= 0;
    }
    void Reap()
    {
        int status = 0;
        if (mPid > 0)
            waitpid(mPid, &status, 0);
        mPid = -1;
    }

    std::string mName;
    pid_t mPid = -1;
};

} // namespace qv::test
