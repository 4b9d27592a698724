// A dummy JACK server of the test's own: started under a name no running
// server has, made this process's default server, and stopped by its
// process id. It dies with the test process, so a crashed test leaves no
// server behind. The names come from a small pool: JACK keeps a few server
// slots per machine, and the slot of a killed server is only reclaimed by a
// server of the same name.
#pragma once

#include "waitfor.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

inline bool JackdInstalled() { return access("/usr/bin/jackd", X_OK) == 0; }

class TDummyJackServer {
public:
    static constexpr int kNames = 8;

    // Without start, the name is taken (and made the default) and the server
    // starts at the first Restart.
    explicit TDummyJackServer(int periodFrames = 256, bool start = true)
    {
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (!start) {
            mName = "quorvel-test-" + std::to_string(getpid() % kNames);
            setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
            return;
        }
        for (int n = 0; n < kNames && !mReady; ++n) {
            mName = "quorvel-test-" + std::to_string((getpid() + n) % kNames);
            setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
            Start(periodFrames);
            mReady = Answers();
        }
    }
    ~TDummyJackServer() { Stop(); }

    // Whether the server answers clients.
    bool Ready() const { return mReady; }
    // Ends the server the way a crash or a user would: SIGKILL by process id.
    void Kill()
    {
        if (mPid > 0)
            kill(mPid, SIGKILL);
        Reap();
    }
    // The server again under its name, after it was killed or stopped.
    bool Restart(int periodFrames = 256)
    {
        Stop();
        Start(periodFrames);
        mReady = Answers();
        return mReady;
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
    // Whether this server answers a client within a few seconds (one of
    // another process under the same name does not count: ours then ends).
    bool Answers()
    {
        bool answered = false;
        WaitFor([&] {
            if (Exited())
                return true;
            jack_client_t* probe = jack_client_open("probe", JackNoStartServer, nullptr);
            if (probe)
                jack_client_close(probe);
            answered = probe != nullptr;
            return answered;
        });
        return answered && !Exited();
    }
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
    bool mReady = false;
};

} // namespace qv::test
