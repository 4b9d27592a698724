// A dummy JACK server of the test's own: started under a name no running
// server has, made this process's default server, and stopped by its
// process id. It dies with the test process, so a crashed test leaves no
// server behind. The names come from a small pool: JACK keeps a few server
// slots per machine, and the slot of a killed server is only reclaimed by a
// server of the same name. Test programs run at once on one machine, so a
// name is held through a lock file while it is in use: two programs on one
// name would let one's probe answer from the other's server, which then
// vanishes under it when the other test ends. The tests that start one run
// alone all the same: a server that ends deletes the metadata database every
// JACK client of the user opens, under the feet of other test programs.
// Where a test program may have a /dev/shm of its own (programstart.cpp),
// where JACK keeps all of that, test programs run at once share none of it;
// the pool and its locks guard the machines where it may not.
//
// Whether a server answers is asked of its socket, never by opening and
// closing clients in a loop: each open starts threads in the library that a
// loaded machine can leave waiting for good. A client is opened once the
// socket answers. The server's output goes to a log of its own, printed on
// the error output when the test that ran it failed.
#pragma once

#include "devices/jackclient.h"
#include "waitfor.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

inline bool JackdInstalled() { return access("/usr/bin/jackd", X_OK) == 0; }

// A client of the test's own on the running server (null when it does not
// answer). A loaded server may not answer an open in time: it is asked
// again, within a bound, while its socket answers.
inline jack_client_t* OpenTestClient(const char* name)
{
    jack_client_t* client = nullptr;
    WaitFor([&] { return JackServerAnswers() && (client = jack_client_open(name, JackNoStartServer, nullptr)) != nullptr; },
            std::chrono::milliseconds(10000));
    return client;
}

// Whether the test under way (or, between tests, the suite or the program)
// has failed.
inline bool TestFailed()
{
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (const auto* test = unit->current_test_info())
        return test->result()->Failed();
    if (const auto* suite = unit->current_test_suite())
        return suite->Failed();
    return unit->Failed();
}

class TDummyJackServer {
public:
    static constexpr int kNames = 8;
    static constexpr int kStarts = 5;

    // Without start, the name is taken (and made the default) and the server
    // starts at the first Restart. Waits while every name is held by others.
    explicit TDummyJackServer(int periodFrames = 256, bool start = true)
    {
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const auto begun = std::chrono::steady_clock::now();
        const auto end = begun + std::chrono::seconds(120);
        while (!mReady && std::chrono::steady_clock::now() < end) {
            for (int n = 0; n < kNames && !mReady; ++n) {
                if (!TakeName((getpid() + n) % kNames))
                    continue;
                if (!start)
                    return;
                Start(periodFrames);
                mReady = Answers();
                if (!mReady) {
                    ReleaseName();
                    std::remove(mLogPath.c_str());
                }
            }
            if (!mReady)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        if (took > std::chrono::seconds(5))
            std::fprintf(stderr, "test JACK server %s after %lld ms\n", mReady ? "ready" : "not ready",
                         static_cast<long long>(took.count()));
    }
    ~TDummyJackServer()
    {
        ReleaseName();
        if (TestFailed())
            PrintLog();
        std::remove(mLogPath.c_str());
    }

    // Whether the server answers clients.
    bool Ready() const { return mReady; }
    // Ends the server the way a crash or a user would: SIGKILL by process id.
    void Kill()
    {
        if (mPid > 0)
            kill(mPid, SIGKILL);
        Reap();
    }
    // The server again under its name, after it was killed or stopped, once
    // the one before has let its socket go. A start the server gave up (a
    // loaded machine can keep its threads from starting in time) is made
    // again after a longer pause each time, as its user would.
    bool Restart(int periodFrames = 256)
    {
        mReady = false;
        for (int start = 0; start < kStarts && !mReady; ++start) {
            Stop();
            if (start > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(500 * start));
            if (!WaitFor([] { return !JackServerAnswers(); }, std::chrono::milliseconds(10000)))
                Tell("test JACK server " + mName + ": another answers under its name");
            Start(periodFrames);
            mReady = Answers();
        }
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
    // Takes the name when no other test program holds it and no server of
    // another (a stray one) answers under it.
    bool TakeName(int index)
    {
        const std::string lockPath = "/tmp/quorvel-test-jack-" + std::to_string(index) + ".lock";
        mLock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (mLock >= 0 && flock(mLock, LOCK_EX | LOCK_NB) == 0) {
            mName = "quorvel-test-" + std::to_string(index);
            mLogPath = "/tmp/" + mName + "-" + std::to_string(getpid()) + ".log";
            setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
            if (!JackServerAnswers())
                return true;
        }
        ReleaseName();
        return false;
    }
    void ReleaseName()
    {
        Stop();
        if (mLock >= 0)
            close(mLock);
        mLock = -1;
    }
    // Said on the error output and in the server's log, which a test that
    // captures its error output still prints when it fails.
    void Tell(const std::string& text) const
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::ofstream(mLogPath, std::ios::app) << text << "\n";
    }
    // The server's output, for a test that failed.
    void PrintLog() const
    {
        std::ifstream log(mLogPath);
        if (!log)
            return;
        std::ostringstream text;
        text << log.rdbuf();
        std::cerr << "---- test JACK server " << mName << " said:\n" << text.str() << "---- end of its output\n";
    }
    enum class TProbe { kNoAnswer, kRuns, kStalled };
    // Whether the server runs its periods for a client of its own. The
    // server answers clients before its start is through, and gives up and
    // goes when a loaded machine keeps its driver thread from starting
    // within a second: an answer without periods is such a start. The name
    // is the process's own: a client's socket is named after the client
    // alone, whatever its server, and test programs run at once.
    static TProbe ProbePeriods()
    {
        const std::string name = "probe-" + std::to_string(getpid());
        jack_client_t* probe = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!probe)
            return TProbe::kNoAnswer;
        std::atomic<bool> ran{false};
        jack_set_process_callback(
            probe,
            [](jack_nframes_t, void* flag) {
                static_cast<std::atomic<bool>*>(flag)->store(true);
                return 0;
            },
            &ran);
        // Long enough for a server a loaded machine starts slowly: one given
        // up on is started again, slowly too.
        const bool runs =
            jack_activate(probe) == 0 && WaitFor([&] { return ran.load(); }, std::chrono::milliseconds(10000));
        jack_client_close(probe);
        return runs ? TProbe::kRuns : TProbe::kStalled;
    }
    // Whether this server runs; a loaded machine may take a while to start it.
    // A start that fails is said on the error output, which ctest keeps with
    // the test's: a JACK test that takes long shows whether its servers did.
    bool Answers()
    {
        const auto started = std::chrono::steady_clock::now();
        TProbe probe = TProbe::kNoAnswer;
        WaitFor(
            [&] {
                if (Exited())
                    return true;
                if (!JackServerAnswers())
                    return false;
                probe = ProbePeriods();
                return probe != TProbe::kNoAnswer;
            },
            std::chrono::milliseconds(20000));
        const bool runs = probe == TProbe::kRuns && !Exited();
        if (!runs) {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            const char* how = Exited() ? "ended" : probe == TProbe::kStalled ? "answered but ran no period" : "did not answer";
            Tell("test JACK server " + mName + " " + how + " during its start, after " + std::to_string(took.count()) +
                 " ms");
            PrintLog();
        }
        return runs;
    }
    void Start(int periodFrames)
    {
        const std::string period = std::to_string(periodFrames);
        // A long client timeout: on a busy machine a cycle that comes late must not throw the program
        // or the test's peer out of the server (no test here is about being thrown out).
        // Line by line into its log, so that a server killed while it hangs has said how far it came.
        std::vector<const char*> argv = {"/usr/bin/stdbuf", "-oL", "-eL", "/usr/bin/jackd", "-n", mName.c_str(),
                                         "-t", "20000", "-d", "dummy", "-r", "44100", "-p", period.c_str(), nullptr};
        const pid_t parent = getpid();
        // Every start of this server adds to one log.
        std::ofstream(mLogPath, std::ios::app) << "---- a start of the server\n";
        const int log = open(mLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        mPid = fork();
        if (mPid == 0) {
            // Only async-signal-safe calls from here on.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            const int out = log >= 0 ? log : open("/dev/null", O_WRONLY);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        if (log >= 0)
            close(log);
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
    std::string mLogPath;
    int mLock = -1;
    pid_t mPid = -1;
    bool mReady = false;
};

} // namespace qv::test
