// W2, the standard patch, played on a dummy JACK server of its own for a
// minute (128 frames at 44100 Hz unless told otherwise), its notes coming
// through JACK MIDI from a second client as a keyboard's would. Every
// process callback of the program's driver is timed, and each record says
// what the thread went through meanwhile, so that a long callback shows
// whether the program worked (CPU time, page faults) or the machine took the
// core away (wall time far above CPU time, involuntary switches):
//   wall     the driver's buffer switch, start to end;
//   cpu      the audio thread's CPU time in it;
//   faults   minor and major page faults in it;
//   switches voluntary (the thread waited) and involuntary (preempted).
// Reported: a histogram of wall times in shares of the period, the maximum,
// the server's xruns, the driver's blocks that waited for the UI thread or
// were dropped, and every callback above half a period (or the share
// --list-above names) with its record.
//
// Pin it as the figures are meant: `taskset -c 2,3 build/bench/bench_jackperiods`
// (the server inherits the CPU set). Options: --seconds=N (60), --frames=N (128),
// --list-above=S (0.5).
#include "start/programstart.h"
#include "renderedensemble.h"
#include "workloadpatch.h"

#include "model/allocationcount.h"

#include "devices/asio.h"
#include "devices/asiohost.h"
#include "devices/ensembleport.h"
#include "devices/jackclient.h"
#include "devices/multimediamidi.h"
#include "devices/jackserver.h"
#include "devices/scratchsettings.h"

#include <jack/midiport.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>


#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace qv::workloads;

namespace {

// A keyboard on JACK MIDI: W2's notes, each of the 64 voices' note on at
// the start of every 0.5 s and off 0.4 s later, at their frames.
class TNotePlayer {
public:
    TNotePlayer()
    {
        mClient = jack_client_open("notes", JackNoStartServer, nullptr);
        if (!mClient)
            return;
        mOut = jack_port_register(mClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(mClient, &TNotePlayer::Process, this);
        jack_activate(mClient);
    }
    ~TNotePlayer()
    {
        if (mClient)
            jack_client_close(mClient);
    }
    TNotePlayer(const TNotePlayer&) = delete;
    TNotePlayer& operator=(const TNotePlayer&) = delete;

    bool IsOpen() const { return mClient && mOut; }
    // The notes start at the next period.
    void Start() { mPlaying.store(true); }

private:
    // JACK's thread.
    static int Process(jack_nframes_t frames, void* self)
    {
        auto* player = static_cast<TNotePlayer*>(self);
        void* buffer = jack_port_get_buffer(player->mOut, frames);
        jack_midi_clear_buffer(buffer);
        if (!player->mPlaying.load())
            return 0;
        for (jack_nframes_t i = 0; i < frames; ++i, ++player->mFrame) {
            const int64_t inCycle = player->mFrame % kNoteCycleFrames;
            if (inCycle == 0 || inCycle == kHeldFrames)
                for (int v = 0; v < kVoices; ++v) {
                    const uint8_t message[3] = {uint8_t(inCycle == 0 ? 0x90 : 0x80), uint8_t(kFirstNote + v),
                                                uint8_t(inCycle == 0 ? 100 : 0)};
                    jack_midi_event_write(buffer, i, message, 3);
                }
        }
        return 0;
    }

    jack_client_t* mClient = nullptr;
    jack_port_t* mOut = nullptr;
    std::atomic<bool> mPlaying{false};
    int64_t mFrame = 0;
};

struct TPeriodRecord {
    int64_t start, end;   // CLOCK_MONOTONIC, ns
    float cpuUs;
    int startCore, endCore;
    int midi, allocations;   // MIDI events delivered, operator new and delete calls
    long minorFaults, majorFaults, voluntary, involuntary;
};

int64_t Nanoseconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The records of the periods, made before the stream starts: the process
// thread writes into memory touched already and never allocates.
class TPeriodLog {
public:
    explicit TPeriodLog(size_t capacity) : mRecords(capacity) {}

    // The process thread, around the driver's buffer switch.
    struct TStart {
        int64_t wall, cpu;
        int core;
        rusage usage;
    };
    TStart Begin()
    {
        TStart start{Nanoseconds(CLOCK_MONOTONIC), Nanoseconds(CLOCK_THREAD_CPUTIME_ID), sched_getcpu(), {}};
        getrusage(RUSAGE_THREAD, &start.usage);
        if (mPolicy.load() < 0) {
            sched_param param{};
            sched_getparam(0, &param);
            mPriority.store(param.sched_priority);
            mPolicy.store(sched_getscheduler(0));
        }
        return start;
    }
    // The process thread: the MIDI events of the period being timed.
    void NoteMidi(int events) { mMidi = events; }
    void End(const TStart& start, int allocations)
    {
        rusage usage;
        getrusage(RUSAGE_THREAD, &usage);
        const int64_t wall = Nanoseconds(CLOCK_MONOTONIC), cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        const size_t index = mCount.load(std::memory_order_relaxed);
        if (!mRecording.load() || index >= mRecords.size())
            return;
        mRecords[index] = {start.wall,
                           wall,
                           float(cpu - start.cpu) * 1e-3f,
                           start.core,
                           sched_getcpu(),
                           std::exchange(mMidi, 0),
                           allocations,
                           usage.ru_minflt - start.usage.ru_minflt,
                           usage.ru_majflt - start.usage.ru_majflt,
                           usage.ru_nvcsw - start.usage.ru_nvcsw,
                           usage.ru_nivcsw - start.usage.ru_nivcsw};
        mCount.store(index + 1, std::memory_order_release);
    }

    void Record(bool on) { mRecording.store(on); }
    size_t Count() const { return mCount.load(std::memory_order_acquire); }
    const TPeriodRecord& operator[](size_t i) const { return mRecords[i]; }
    int Policy() const { return mPolicy.load(); }
    int Priority() const { return mPriority.load(); }

private:
    std::vector<TPeriodRecord> mRecords;
    std::atomic<size_t> mCount{0};
    std::atomic<bool> mRecording{false};
    int mMidi = 0;
    std::atomic<int> mPolicy{-1}, mPriority{0};
};

// The time each core of the process's CPU set was away: on a shared or
// virtual machine the host may stop a core, and a callback it stops looks
// as if it worked (its CPU time runs on). A thread per core, of the highest
// real-time priority, wakes every millisecond; a wake-up later than 300 us means
// that core ran nothing of this machine's meanwhile (the host took it or
// the kernel held off). Its cost: a few microseconds per wake-up.
class TCoreWatch {
public:
    struct TGap {
        int64_t from, to;   // CLOCK_MONOTONIC, ns
    };

    TCoreWatch()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &set))
                mCores.push_back(std::make_unique<TCore>(core));
        for (auto& core : mCores)
            core->thread = std::thread([this, c = core.get()] { Watch(*c); });
    }
    ~TCoreWatch()
    {
        mStop.store(true);
        for (auto& core : mCores)
            core->thread.join();
    }
    TCoreWatch(const TCoreWatch&) = delete;
    TCoreWatch& operator=(const TCoreWatch&) = delete;

    // Whether the watch threads run at real-time priority (else they see nothing).
    bool RealTime() const { return mRealTime.load(); }
    // The longest time a core of the set was away between the two times: a
    // thread that another thread preempts may be pushed to another core of
    // the set and wait there, so the core it started and ended on does not
    // tell.
    int64_t AwayNs(int64_t from, int64_t to) const
    {
        int64_t longest = 0;
        for (const auto& c : mCores) {
            int64_t away = 0;
            for (size_t i = 0; i < c->count.load(std::memory_order_acquire); ++i)
                away += std::max<int64_t>(0, std::min(to, c->gaps[i].to) - std::max(from, c->gaps[i].from));
            longest = std::max(longest, away);
        }
        return longest;
    }

private:
    static constexpr int64_t kIntervalNs = 1000000, kLateNs = 300000;
    struct TCore {
        explicit TCore(int c) : core(c), gaps(1 << 16) {}
        int core;
        std::vector<TGap> gaps;
        std::atomic<size_t> count{0};
        std::thread thread;
    };

    void Watch(TCore& c)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c.core, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
            mRealTime.store(false);
        int64_t due = Nanoseconds(CLOCK_MONOTONIC);
        while (!mStop.load(std::memory_order_relaxed)) {
            due += kIntervalNs;
            const timespec at{time_t(due / 1000000000), long(due % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const int64_t now = Nanoseconds(CLOCK_MONOTONIC);
            const size_t n = c.count.load(std::memory_order_relaxed);
            if (now - due > kLateNs && n < c.gaps.size()) {
                c.gaps[n] = {due, now};
                c.count.store(n + 1, std::memory_order_release);
            }
            due = std::max(due, now - kIntervalNs);
        }
    }

    std::vector<std::unique_ptr<TCore>> mCores;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mRealTime{true};
};

// The driver's side of the stream with every buffer switch timed.
class TTimedCallbacks final : public IAsioCallbacks {
public:
    TTimedCallbacks(IAsioCallbacks& inner, TPeriodLog& log) : mInner(inner), mLog(log) {}
    void BufferSwitch(int half) override
    {
        const TPeriodLog::TStart start = mLog.Begin();
        int allocations = 0;
        {
            const TCountAllocations count;
            mInner.BufferSwitch(half);
            allocations = count.Allocations() + count.Frees();
        }
        mLog.End(start, allocations);
    }
    void SampleRateChanged(double rate) override { mInner.SampleRateChanged(rate); }
    long Message(int selector, int value) override { return mInner.Message(selector, value); }

private:
    IAsioCallbacks& mInner;
    TPeriodLog& mLog;
};

// The program's JACK host layer with the driver's callbacks timed.
class TTimedJackHost final : public IAsioHost {
public:
    explicit TTimedJackHost(TPeriodLog& log) : mLog(log) {}

    int ListDrivers(std::vector<std::string>& names) override { return mInner->ListDrivers(names); }
    int LoadDriver(const std::string& name, TAsioChannelInfo* infos, TASIODriverInfo& info) override
    {
        return mInner->LoadDriver(name, infos, info);
    }
    void UnloadDriver() override { mInner->UnloadDriver(); }
    int CreateBuffers(TAsioBufferInfo* records, int count, int frames, IAsioCallbacks* callbacks,
                      TASIODriverInfo& info) override
    {
        mTimed = std::make_unique<TTimedCallbacks>(*callbacks, mLog);
        return mInner->CreateBuffers(records, count, frames, mTimed.get(), info);
    }
    void DisposeBuffers() override { mInner->DisposeBuffers(); }
    int Start() override { return mInner->Start(); }
    void Stop() override { mInner->Stop(); }
    void OutputReady() override { mInner->OutputReady(); }
    int SelectClock(TASIODriverInfo& info, int index) override { return mInner->SelectClock(info, index); }
    void ShowControlPanel() override { mInner->ShowControlPanel(); }
    void Service() override { mInner->Service(); }
    const TTimedMidi* PeriodMidi(int& count) override
    {
        const TTimedMidi* midi = mInner->PeriodMidi(count);
        mLog.NoteMidi(count);
        return midi;
    }

private:
    TPeriodLog& mLog;
    std::unique_ptr<IAsioHost> mInner = NewJackAsioHost();
    std::unique_ptr<TTimedCallbacks> mTimed;
};

TPeriodLog* gLog = nullptr;

IAudioPort* NewTimedJackPort(int kind, TEnsemble& ensemble)
{
    return new TEnsemblePort(ensemble, kind, [](int, IAudioHost* host) -> IAudioInOut* {
        auto* driver = new TASIO(host, std::make_unique<TTimedJackHost>(*gLog));
        driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
        return driver;
    });
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

const char* PolicyName(int policy)
{
    return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : policy == SCHED_OTHER ? "SCHED_OTHER" : "other";
}

void Report(const TPeriodLog& log, const TCoreWatch& watch, const TEngineRunner& runner, double periodUs,
            uint32_t xruns, double listAbove)
{
    const size_t count = log.Count();
    // Upper edges in shares of the period.
    const double edges[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 1e9};
    const char* names[] = {"< 1/8", "1/8 - 1/4", "1/4 - 1/2", "1/2 - 1", "1 - 2", "2 - 4", ">= 4"};
    size_t bins[std::size(edges)] = {};
    size_t longOnes = 0, longOwn = 0;
    std::vector<size_t> listed;
    double maxWall = 0.0, cpuSum = 0.0;
    long faults = 0, waits = 0, allocations = 0;
    // The callbacks that delivered notes and those that did not: CPU time summed and at most.
    double cpuSums[2] = {}, cpuMaxima[2] = {};
    size_t counts[2] = {};
    const auto wallUs = [&](const TPeriodRecord& r) { return double(r.end - r.start) * 1e-3; };
    const auto awayUs = [&](const TPeriodRecord& r) { return double(watch.AwayNs(r.start, r.end)) * 1e-3; };
    for (size_t i = 0; i < count; ++i) {
        const TPeriodRecord& r = log[i];
        const double share = wallUs(r) / periodUs;
        size_t bin = 0;
        while (share >= edges[bin])
            ++bin;
        ++bins[bin];
        maxWall = std::max(maxWall, wallUs(r));
        cpuSum += r.cpuUs;
        faults += r.minorFaults + r.majorFaults;
        waits += r.voluntary;
        allocations += r.allocations;
        const int withMidi = r.midi > 0;
        cpuSums[withMidi] += r.cpuUs;
        cpuMaxima[withMidi] = std::max(cpuMaxima[withMidi], double(r.cpuUs));
        ++counts[withMidi];
        longOnes += share >= 0.5;
        // Ours unless the core was away long enough to make it long.
        longOwn += share >= 0.5 && wallUs(r) - awayUs(r) >= 0.5 * periodUs;
        if (share >= listAbove)
            listed.push_back(i);
    }
    std::printf("periods %zu of %.0f us; process thread %s priority %d; core watch %s; load average (1, 5 min) %s\n",
                count, periodUs, PolicyName(log.Policy()), log.Priority(), watch.RealTime() ? "real-time" : "NOT real-time",
                LoadAverage().c_str());
    std::printf("buffer switch wall time in shares of the period:\n");
    for (size_t b = 0; b < std::size(edges); ++b)
        std::printf("  %-10s %8zu\n", names[b], bins[b]);
    std::printf("max %.0f us (%.2f periods), mean cpu %.1f us; in all callbacks: page faults %ld, waits %ld, "
                "allocations and frees %ld\n",
                maxWall, maxWall / periodUs, count ? cpuSum / double(count) : 0.0, faults, waits, allocations);
    for (int withMidi = 1; withMidi >= 0; --withMidi)
        std::printf("%zu callbacks %s notes: mean cpu %.1f us, max %.0f us\n", counts[withMidi],
                    withMidi ? "with" : "without", counts[withMidi] ? cpuSums[withMidi] / double(counts[withMidi]) : 0.0,
                    cpuMaxima[withMidi]);
    std::printf("above half a period: %zu, of which still above it without the time its core was away: %zu; server "
                "xruns %" PRIu32 "; blocks that waited for the UI thread %d, dropped %d\n",
                longOnes, longOwn, xruns, runner.BlocksThatWaited(), runner.BlocksDropped());
    // The times are from the first period, which started at this CLOCK_MONOTONIC time: a profile taken with
    // `perf record -k CLOCK_MONOTONIC` shows what ran then.
    std::printf("first period at monotonic %.6f s\n", count ? double(log[0].start) * 1e-9 : 0.0);
    std::printf("%10s %8s %8s %8s %5s %5s %6s %6s %6s %6s\n", "at s", "wall us", "cpu us", "away us", "cores", "midi",
                "minflt", "majflt", "vol", "invol");
    for (size_t i : listed) {
        const TPeriodRecord& r = log[i];
        std::printf("%10.3f %8.0f %8.0f %8.0f %2d>%-2d %5d %6ld %6ld %6ld %6ld\n", double(r.start - log[0].start) * 1e-9,
                    wallUs(r), r.cpuUs, awayUs(r), r.startCore, r.endCore, r.midi, r.minorFaults, r.majorFaults, r.voluntary,
                    r.involuntary);
    }
}

int Run(double seconds, int frames, double listAbove)
{
    if (!JackdInstalled()) {
        std::fprintf(stderr, "jackd is not installed (package jackd2)\n");
        return 1;
    }
    TScratchSettings settings;
    TQuietNoAudio quiet;
    TDummyJackServer server(frames);
    if (!server.Ready()) {
        std::fprintf(stderr, "the dummy JACK server did not start\n");
        return 1;
    }
    TNotePlayer player;
    if (!player.IsOpen()) {
        std::fprintf(stderr, "the note player's JACK client did not open\n");
        return 1;
    }
    const double periodUs = 1e6 * frames / 44100.0;
    TPeriodLog log(size_t(seconds * 1e6 / periodUs) + 1024);
    gLog = &log;
    TScratchSettings::Write(kSettingAudioPort, "ASIO");
    TScratchSettings::Write(kSettingAudioRunning, "No");
    SetAudioPortFactory(NewTimedJackPort);
    SetMidiInOutFactory(CreateSystemMidiInOut);
    int result = 0;
    {
        TPumpedScheduler scheduler;
        TRecordingHost host;
        TEnsemble ensemble(&host, scheduler);
        auto& port = dynamic_cast<TEnsemblePort&>(*ensemble.GetAudioDriver());
        auto* midi = dynamic_cast<TMultiMediaMidi*>(ensemble.GetMidiInOut());
        TPatch patch(ensemble);
        BuildW2(patch);
        ensemble.SetSampleRate(44100.0f);
        ensemble.RebuildLists(patch.Top());
        ensemble.OpenAudioPort();
        auto* driver = dynamic_cast<TASIO*>(port.Driver());
        if (!patch.Wired() || !midi || !driver || !driver->IsRunning() ||
            midi->OpenInput(midi->InDeviceId(MakeStr("JACK: notes:midi_out"))) != TMultiMediaMidi::kOpened) {
            std::fprintf(stderr, "W2 did not start on the JACK server\n");
            result = 1;
        } else {
            const TCoreWatch watch;
            log.Record(true);
            player.Start();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < end) {
                scheduler.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            log.Record(false);
            TJackClient* client = TJackClient::Acquire();
            Report(log, watch, *port.Runner(), periodUs, client ? client->XrunCount() : 0, listAbove);
            TJackClient::Release(client);
        }
        ensemble.GetAudioDriver()->ClosePort();
    }
    SetMidiInOutFactory(nullptr);
    SetAudioPortFactory(nullptr);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    qv::bench::StartAsTheProgram();
    // The server's probes until it answers are no news.
    jack_set_error_function([](const char*) {});
    double seconds = 60.0;
    int frames = 128;
    double listAbove = 0.5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::atoi(argv[i] + 9);
        else if (std::strncmp(argv[i], "--list-above=", 13) == 0)
            listAbove = std::atof(argv[i] + 13);
        else {
            std::fprintf(stderr, "usage: %s [--seconds=N] [--frames=N] [--list-above=share of a period]\n", argv[0]);
            return 2;
        }
    }
    return Run(seconds, frames, listAbove);
}
