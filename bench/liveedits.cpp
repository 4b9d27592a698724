// Edits while the engine plays through JACK, heard from outside: a dummy JACK
// server of its own at 64-frame periods (44100 Hz), an ensemble of about 920
// modules in a poly instrument, the program's threads (the UI thread and
// JACK's process thread) on two processors. A JACK client of the benchmark's
// own listens to the program's right output and counts the periods that
// were silent and those that repeated the period before sample for sample;
// what it hears (the first macro's saws) is never silent and never repeats
// a period on its own, so what it counts beyond the phase without edits is
// the edits' doing (a period JACK found the program late for is silent).
// It also hears the left output, the whole load's sum, for its level.
// Each phase makes one kind of edit, and the table gives per phase the
// blocks that waited for the UI thread, the blocks dropped (a whole period
// waited, nothing computed), JACK's xruns, the silent and repeated periods
// among those heard, the longest and mean edit on the UI thread, and the
// peak of each channel in dBFS. Both channels are gain staged below full
// scale; the program exits non-zero when one reaches it in any phase.
// One phase makes its edits while the recorder deck records the output to a
// WAV file; afterwards python3's wave module reads the take (takecheck.py),
// and the program exits non-zero unless the take is as long as the time
// JACK ran while it recorded, holds no silence the listener did not hear and
// carries both channels audible and below full scale.
// Last come storms of 1,000 wire edits with no pause, each followed by as
// long without edits; the program exits non-zero when the storms are heard
// silent more often than the quiet phases by more than a margin a loaded
// machine stays within.
//
//   build/bench/bench_liveedits [cores [storms]]   (default 2; 0: no pinning)
//
// The cores are the first of those the benchmark may run on (see taskset);
// `storms` runs only the phase without edits and the storms.
#include "start/programstart.h"
#include "devices/asio.h"
#include "devices/ensembleport.h"
#include "devices/jackclient.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "sampling/selection.h"
#include "sound/audiofilemap.h"
#include "sound/deckcommands.h"
#include "sound/hdstreaming.h"
#include "sound/modulesounds.h"

#include "base/filename.h"
#include "base/scratchfolder.h"
#include "devices/jackserver.h"
#include "devices/scratchsettings.h"

#include <jack/jack.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kMacros = 48, kInverters = 8, kPeriodFrames = 64;
constexpr int kEditsPerPhase = 20;
constexpr int kStormEdits = 1000, kStormRounds = 3;
// A storm may be heard silent up to twice as often as as long without edits,
// and 5 more per 1,000 periods: on two cores that other programs share,
// quiet phases alone range from 2 to 20 per 1,000 from run to run.
constexpr double kStormFactor = 2.0, kStormMargin = 5.0;

TSModul* Add(TSModul* parent, TModuleType type) { return parent->InsertModule(type, 0, false); }

bool Wire(TSModul* from, TSModul* to, int input, int output = 0)
{
    return OutPortAt(from, output)->Connect(InPortAt(to, input)) == 0;
}

// A fader at a position from 0 to 1 of its range [0, top].
TSModul* Fader(TSModul* parent, float position, float top = 1.0f)
{
    TSModul* fader = Add(parent, types::kFader);
    fader->mpMem->mMax = top;
    fader->mpMem->mPosition = int32_t(position * float(fader->mpMem->mResolution));
    return fader;
}

// A level in dBFS (-200 for silence).
double Dbfs(float peak) { return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -200.0; }

// A peak at or above this clips (as the workload benchmark judges its renders).
constexpr float kFullScale = 0.999f;

// The program's outputs as a JACK client of the benchmark's own hears them:
// the heard channel per period, silent (nothing above -120 dB) or the same
// samples as the period before; both channels' peaks.
class TListener {
public:
    TListener()
    {
        mClient = jack_client_open("listener", JackNoStartServer, nullptr);
        if (!mClient)
            return;
        mIn = jack_port_register(mClient, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        mLoad = jack_port_register(mClient, "load", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(mClient, &TListener::Process, this);
        jack_activate(mClient);
    }
    ~TListener()
    {
        if (mClient)
            jack_client_close(mClient);
    }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    // Hears `heard` for silence and repeats, `load` for its level only.
    bool Listen(const char* heard, const char* load)
    {
        return mClient && jack_connect(mClient, heard, jack_port_name(mIn)) == 0 &&
               jack_connect(mClient, load, jack_port_name(mLoad)) == 0;
    }
    // JACK's frame clock now: every period the server ran, heard or not.
    uint32_t FrameTime() const { return jack_frame_time(mClient); }

    struct TCounts {
        int periods = 0;
        int silent = 0;
        int repeated = 0;
    };
    TCounts Counts() const { return {mPeriods.load(), mSilent.load(), mRepeated.load()}; }
    // The longest run of silent periods since the last call.
    int TakeLongestSilence() { return mLongestSilence.exchange(0); }
    // The peaks of the load's and the heard channel since the last call.
    std::array<float, 2> TakePeaks() { return {mLoadPeak.exchange(0.0f), mHeardPeak.exchange(0.0f)}; }

private:
    static constexpr size_t kMaxFrames = 8192;

    static float PeakOf(const float* samples, size_t n)
    {
        float peak = 0.0f;
        for (size_t i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    }

    // JACK's thread: raises the stored peak without a lock.
    static void Raise(std::atomic<float>& stored, float peak)
    {
        float was = stored.load(std::memory_order_relaxed);
        while (peak > was && !stored.compare_exchange_weak(was, peak, std::memory_order_relaxed)) {
        }
    }

    static int Process(jack_nframes_t frames, void* self)
    {
        auto& listener = *static_cast<TListener*>(self);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(listener.mIn, frames));
        const size_t n = std::min<size_t>(frames, kMaxFrames);
        const float peak = PeakOf(in, n);
        Raise(listener.mHeardPeak, peak);
        Raise(listener.mLoadPeak, PeakOf(static_cast<const float*>(jack_port_get_buffer(listener.mLoad, frames)), n));
        const int silence = peak < 1e-6f ? listener.mSilence + 1 : 0;
        listener.mSilence = silence;
        if (silence > listener.mLongestSilence.load(std::memory_order_relaxed))
            listener.mLongestSilence.store(silence, std::memory_order_relaxed);
        if (silence > 0)
            listener.mSilent.fetch_add(1, std::memory_order_relaxed);
        else if (std::memcmp(in, listener.mLast.data(), n * sizeof(float)) == 0)
            listener.mRepeated.fetch_add(1, std::memory_order_relaxed);
        std::memcpy(listener.mLast.data(), in, n * sizeof(float));
        listener.mPeriods.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* mClient = nullptr;
    jack_port_t* mIn = nullptr;
    jack_port_t* mLoad = nullptr;
    std::array<float, kMaxFrames> mLast = {};
    int mSilence = 0;   // JACK's thread: the silent periods up to this one
    std::atomic<int> mPeriods{0}, mSilent{0}, mRepeated{0}, mLongestSilence{0};
    std::atomic<float> mLoadPeak{0.0f}, mHeardPeak{0.0f};
};

struct TMacro {
    TSModul* macro = nullptr;
    TSModul* lastSaw = nullptr;
    TSModul* mixer = nullptr;
    TSModul* tail = nullptr;     // a Mixer 4 before the Out terminal; its inputs 2 and up are free
    TSModul* added = nullptr;    // what a phase inserted, until the next deletes it
};

struct TPatch {
    TMacro macros[kMacros];
    bool wired = true;
};

// 48 macros of a pitch and a level fader, four saws, their mixer, a chain of
// eight inverters and a Mixer 4 into an Out terminal, summed by Mixer 8s
// into the left channel, the first macro alone into the right one (a saw
// the listener hears). The Audio Out's level (+1 dB) serves both. The
// left's worst case is 8 voices (the most a voice change sets) of all 192
// saws of amplitude 2/127 at their peaks at once: 24.2, and with the +1 dB
// 27.1 (+28.7 dBFS), so the sum's mixer takes its groups at -30 dB: -1.3
// dBFS at worst. (Inserts come at 4 voices, where 20 delays doubling 20
// macros reach 19.2 with the +1 dB.) The right's worst case is the first
// macro's 4 saws in 8 voices: -5.0 dBFS.
TPatch Build(TEnsemble& ensemble)
{
    TPatch p;
    TSModul* top = ensemble.GetTopModule();
    top->mpInstr->SetVoices(4, -1, -1);
    TSModul* sum = Add(top, types::kMixer8);
    TSModul* sumLevel = Fader(top, 1.0f, -30.0f);
    TSModul* groups[kMacros / 8] = {};
    for (int g = 0; g < kMacros / 8; ++g) {
        groups[g] = Add(top, types::kMixer8);
        p.wired &= Wire(groups[g], sum, 2 * g) && Wire(sumLevel, sum, 2 * g + 1);
    }
    for (int m = 0; m < kMacros; ++m) {
        TMacro& mac = p.macros[m];
        mac.macro = Add(top, types::kMacro);
        TSModul* pitch = Fader(mac.macro, 0.3f + 0.01f * float(m));
        TSModul* level = Fader(mac.macro, 0.02f);
        mac.mixer = Add(mac.macro, types::kMixer4);
        for (int i = 0; i < 4; ++i) {
            TSModul* saw = Add(mac.macro, types::kSawtooth);
            p.wired &= Wire(pitch, saw, 0) && Wire(level, saw, 1) && Wire(saw, mac.mixer, 2 * i);
            mac.lastSaw = saw;
        }
        TSModul* last = mac.mixer;
        for (int i = 0; i < kInverters; ++i) {
            TSModul* invert = Add(mac.macro, types::kInvert);
            p.wired &= Wire(last, invert, 0);
            last = invert;
        }
        mac.tail = Add(mac.macro, types::kMixer4);
        p.wired &= Wire(last, mac.tail, 0);
        p.wired &= Wire(mac.tail, Add(mac.macro, types::kOutTerminalPolyAudio), 0);
        p.wired &= Wire(mac.macro, groups[m / 8], 2 * (m % 8));
    }
    TSModul* voices = Add(top, types::kAudioCombiner);
    TSModul* first = Add(top, types::kAudioCombiner);
    TSModul* out = Add(top, types::kAudioOut);
    p.wired &= Wire(sum, voices, 0) && Wire(voices, out, 2) && Wire(Fader(top, 1.0f), out, 1);
    p.wired &= Wire(p.macros[0].macro, first, 0) && Wire(first, out, 3);
    return p;
}

int CountModules(const TSModul* m)
{
    int count = m->mNumChildren == 0 ? 1 : 0;
    for (int i = 0; i < m->mNumChildren; ++i)
        count += CountModules(m->mpChildren[i]);
    return count;
}

// The first `cores` processors of those the process may run on.
void PinToCores(int cores)
{
    cpu_set_t allowed, set;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof set, &set);
}

// The module's sample map (the sound layer's) takes the sound.
void GiveSound(TSModul* module, const std::string& sound)
{
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(sound.c_str()));
    if (IAudioFileMap* map = module->GetSampleMap())
        map->AddSample(*name);
}

class TBench {
public:
    TBench(TEnsemble& ensemble, TPumpedScheduler& scheduler, TEnsemblePort& port, TListener& listener, TPatch& patch,
           std::string sound)
        : mEnsemble(ensemble), mScheduler(scheduler), mPort(port), mListener(listener), mPatch(patch),
          mTop(ensemble.GetTopModule()), mSound(std::move(sound)), mClient(TJackClient::Acquire())
    {
    }
    ~TBench() { TJackClient::Release(mClient); }
    TBench(const TBench&) = delete;
    TBench& operator=(const TBench&) = delete;

    // What the listener heard in a phase.
    struct THeard {
        int periods = 0;
        int silent = 0;
        int longestSilence = 0;
        uint32_t xruns = 0;
        int dropped = 0;
        std::array<float, 2> peaks = {};   // the load's channel, the heard one
    };

    // Runs the edit `count` times with a pause after each (none in a storm)
    // and prints the phase's line.
    THeard Phase(const char* name, int count, const std::function<void(int)>& edit, bool storm = false)
    {
        return Measure(name, count, [&] {
            TEditTimes times;
            for (int i = 0; i < count; ++i) {
                const auto start = std::chrono::steady_clock::now();
                if (edit)
                    edit(i);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                times.longest = std::max(times.longest, ms);
                times.total += ms;
                mScheduler.Tick();
                if (!storm)
                    std::this_thread::sleep_for(std::chrono::microseconds(10000 + i * 1571 % 10000));
            }
            return times;
        });
    }

    // No edits until the listener heard `periods` periods (a storm's length),
    // and the phase's line.
    THeard Quiet(const char* name, int periods)
    {
        return Measure(name, 0, [&] {
            const int until = mListener.Counts().periods + periods;
            while (mListener.Counts().periods < until) {
                mScheduler.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return TEditTimes{};
        });
    }

    // The loudest peak of each channel over the phases (the load's, the heard one).
    const std::array<float, 2>& Loudest() const { return mLoudest; }

    void Rebuild() { mEnsemble.RebuildLists(mTop); }

    void WireEdit(int i)
    {
        TMacro& m = mPatch.macros[i / 2 % kMacros];
        if (i % 2 == 0)
            OutPortAt(m.lastSaw, 0)->Disconnect(InPortAt(m.mixer, 6));
        else
            Wire(m.lastSaw, m.mixer, 6);
        Rebuild();
    }

    // A module of the family into macro i's tail (a fader onto a saw's level).
    void Insert(int i, TModuleType type)
    {
        TMacro& m = mPatch.macros[i % kMacros];
        m.added = type.category == kCategorySource ? Fader(m.macro, 0.03f) : Add(m.macro, type);
        if (type.category == kCategorySource) {
            Wire(m.added, m.lastSaw, 1);
        } else {
            if (type == types::kSampler)
                GiveSound(m.added, mSound);
            else if (type != types::kAudioTable)
                Wire(m.mixer, m.added, 0);
            Wire(m.added, m.tail, 2);
        }
        Rebuild();
    }

    void Delete(int i)
    {
        TMacro& m = mPatch.macros[i % kMacros];
        if (!m.added)
            return;
        m.macro->DeleteModule(m.added, true);
        m.added = nullptr;
        Rebuild();
    }

    void Voices(int i)
    {
        constexpr int kVoiceCounts[] = {2, 8, 3, 4};
        mTop->mpInstr->SetVoices(kVoiceCounts[i % 4], -1, -1);
    }

    // A Sampler in the top instrument, its sound into the voices' sum.
    void AddTopSampler()
    {
        mTopSampler = Add(mTop, types::kSampler);
        GiveSound(mTopSampler, mSound);
        Wire(mTopSampler, mPatch.macros[0].tail, 4);
        Rebuild();
    }

    // The Sampler's map takes the sound again, and lets go of its oldest entry.
    void LoadSample(int)
    {
        IAudioFileMap* map = mTopSampler ? mTopSampler->GetSampleMap() : nullptr;
        if (!map)
            return;
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(mSound.c_str()));
        map->AddSample(*name);
        if (map->GetEntryCount() > 1)
            map->RemoveEntry(map->EntryAt(0));
        Rebuild();
    }

    // Wire edits, an Invert inserted and deleted again, and a voice change
    // every eighth edit.
    void MixedEdit(int i)
    {
        const int round = i / 4;
        switch (i % 4) {
        case 0:
        case 1: WireEdit(2 * round + i % 4); break;   // one macro's saw off, then on again
        case 2: Insert(round, types::kInvert); break;
        default: Delete(round); break;
        }
        if (i % 8 == 7)
            Voices(i / 8);
    }

    // A take of the recorder deck and what the listener heard meanwhile: the
    // periods JACK ran between starting and stopping it lie in [fewest, most].
    struct TTake {
        bool recorded = false;
        THeard heard;
        int fewest = 0, most = 0;
    };

    // Records the mixed edits into the folder's file as the recorder deck
    // does: armed (which opens the file), started, stopped.
    TTake RecordEdits(const std::string& folder, const char* name, int count)
    {
        TRecordDeckCommand command;
        command.folder = MakeStr(folder.c_str());
        command.name = MakeStr(name);
        command.type = kFileWav;
        const auto deck = [&](int code) {
            command.code = code;
            mPort.Runner()->RecordDeckCommand(command);
        };
        deck(0);
        const uint32_t beforeStart = mListener.FrameTime();
        deck(1);
        const uint32_t afterStart = mListener.FrameTime();
        TTake take;
        deck(7);
        take.recorded = command.recordLamp != 0 && command.armed == 0;
        take.heard = Phase("edits while recording", count, [&](int i) { MixedEdit(i); });
        const uint32_t beforeStop = mListener.FrameTime();
        deck(2);
        const uint32_t afterStop = mListener.FrameTime();
        take.fewest = int((beforeStop - afterStart) / kPeriodFrames);
        take.most = int((afterStop - beforeStart + kPeriodFrames - 1) / kPeriodFrames);
        return take;
    }

private:
    // The longest edit and all of them on the UI thread, in milliseconds.
    struct TEditTimes {
        double longest = 0.0, total = 0.0;
    };

    // What the listener heard while `run` made `edits` edits, and the phase's line.
    THeard Measure(const char* name, int edits, const std::function<TEditTimes()>& run)
    {
        const TListener::TCounts heard = mListener.Counts();
        mListener.TakeLongestSilence();
        const uint32_t xruns = mClient->XrunCount();
        const int waited = mPort.Runner()->BlocksThatWaited(), dropped = mPort.Runner()->BlocksDropped();
        const TEditTimes times = run();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const TListener::TCounts now = mListener.Counts();
        const std::array<float, 2> peaks = mListener.TakePeaks();
        std::printf("%-34s %5d %6d %7d %5u %6d %8d %7d %8.2f %6.2f %6.1f %6.1f\n", name, edits,
                    mPort.Runner()->BlocksThatWaited() - waited, mPort.Runner()->BlocksDropped() - dropped,
                    mClient->XrunCount() - xruns, now.silent - heard.silent, now.repeated - heard.repeated,
                    now.periods - heard.periods, times.longest, edits > 0 ? times.total / edits : 0.0,
                    Dbfs(peaks[0]), Dbfs(peaks[1]));
        std::fflush(stdout);
        for (int c = 0; c < 2; ++c)
            mLoudest[c] = std::max(mLoudest[c], peaks[c]);
        return {now.periods - heard.periods, now.silent - heard.silent, mListener.TakeLongestSilence(),
                mClient->XrunCount() - xruns, mPort.Runner()->BlocksDropped() - dropped, peaks};
    }

    TEnsemble& mEnsemble;
    TPumpedScheduler& mScheduler;
    TEnsemblePort& mPort;
    TListener& mListener;
    TPatch& mPatch;
    TSModul* mTop;
    std::string mSound;
    TJackClient* mClient;
    TSModul* mTopSampler = nullptr;
    std::array<float, 2> mLoudest = {};
};

// The take as python3's wave module reads it (takecheck.py).
struct TTakeFile {
    long frames = -1;
    int silent = 0, longestSilence = 0;
    double peakDb[2] = {};
    long fullScale[2] = {};
};

TTakeFile ReadTake(const std::string& path)
{
    TTakeFile file;
    // The paths reach the shell as variables it expands inside quotes, never as its words.
    setenv("QV_TAKECHECK", QV_BENCH_DIR "/takecheck.py", 1);
    setenv("QV_TAKE", path.c_str(), 1);
    const std::string command = "/usr/bin/python3 \"$QV_TAKECHECK\" \"$QV_TAKE\" " + std::to_string(kPeriodFrames);
    if (FILE* out = popen(command.c_str(), "r")) {
        if (std::fscanf(out, "%ld %d %d %lf %lf %ld %ld", &file.frames, &file.silent, &file.longestSilence,
                        &file.peakDb[0], &file.peakDb[1], &file.fullScale[0], &file.fullScale[1]) != 7)
            file.frames = -1;
        pclose(out);
    }
    return file;
}

// The take must be as long as the time it recorded: the periods JACK's
// clock ran between starting and stopping it, within one at each end. An
// xrun blurs that clock (it runs on past periods no client ran, and under a
// heavy load the listener runs more periods than it shows), so after xruns
// the take must lie between the periods heard, less those heard silent
// because JACK found the program late, and the most periods either counted.
// A dropped block is heard silent but never written: the take falls out of
// time and fails the check. The take must also sound as the listener heard
// it (no silent period or run of them it did not hear), carry the first
// macro's saws on the right between -20 dBFS and full scale at every voice
// count it goes through, and the load's sum on the left audible (above -40
// dBFS) and below full scale.
// Prints the check; false when it failed.
bool CheckTake(const TBench::TTake& take, const std::string& path)
{
    const TTakeFile file = ReadTake(path);
    if (!take.recorded || file.frames < 0) {
        std::printf("take: %s\n", take.recorded ? "the file could not be read" : "the recorder did not start");
        return false;
    }
    const long period = kPeriodFrames;
    const TBench::THeard& heard = take.heard;
    const int late = std::max(0, heard.silent - heard.dropped);
    const long fewest = heard.xruns > 0 ? std::min(take.fewest, heard.periods - late) : take.fewest;
    const long most = std::max(take.most, heard.periods);
    const bool length = file.frames >= (fewest - 1) * period && file.frames <= (most + 1) * period;
    const bool silence = file.silent <= heard.silent && file.longestSilence <= heard.longestSilence;
    const bool level = file.peakDb[1] > -20.0 && file.peakDb[0] > -40.0 && file.peakDb[0] < -0.1 &&
                       file.peakDb[1] < -0.1 && file.fullScale[0] == 0 && file.fullScale[1] == 0;
    std::printf("take: %ld frames (%.2f periods); while recording JACK's clock ran %d to %d periods, %d heard (%d "
                "silent), %u xruns, %d blocks dropped: %s\n",
                file.frames, double(file.frames) / double(period), take.fewest, take.most, heard.periods,
                heard.silent, heard.xruns, heard.dropped, length ? "matches" : "DOES NOT MATCH");
    std::printf("take: %d silent periods (longest run %d), heard %d (longest run %d): %s\n", file.silent,
                file.longestSilence, heard.silent, heard.longestSilence,
                silence ? "no silence beyond what was heard" : "SILENCE THE LISTENER DID NOT HEAR");
    std::printf("take: peaks %.1f dBFS left, %.1f dBFS right; samples at full scale %ld left, %ld right: %s\n",
                file.peakDb[0], file.peakDb[1], file.fullScale[0], file.fullScale[1],
                level ? "both channels are staged" : "A CHANNEL IS SILENT OR CLIPS");
    return length && silence && level;
}

// Neither channel may reach full scale in any phase, and the load's sum must
// be heard (above -40 dBFS). Prints the check; false when it failed.
bool CheckHeardLevels(const std::array<float, 2>& loudest)
{
    const bool staged = loudest[0] < kFullScale && loudest[1] < kFullScale && Dbfs(loudest[0]) > -40.0;
    std::printf("heard: loudest peaks %.1f dBFS left (the load), %.1f dBFS right: %s\n", Dbfs(loudest[0]),
                Dbfs(loudest[1]), staged ? "both channels are staged" : "A CHANNEL IS SILENT OR CLIPS");
    return staged;
}

// Storms of wire edits with no pause, each followed by as long without
// edits, in turn, so that a load that comes and goes on the machine falls on
// both alike. Prints the silent periods per 1,000 heard in each; false when
// the storms' exceed the quiet phases' by more than the margin.
bool Storms(TBench& b)
{
    TBench::THeard storms, quiet;
    for (int round = 0; round < kStormRounds; ++round) {
        const TBench::THeard storm =
            b.Phase("storm (1,000 wire edits)", kStormEdits, [&](int i) { b.WireEdit(i); }, true);
        const TBench::THeard after = b.Quiet("no edits, as long as the storm", storm.periods);
        storms.periods += storm.periods;
        storms.silent += storm.silent;
        quiet.periods += after.periods;
        quiet.silent += after.silent;
    }
    const double stormRate = 1000.0 * storms.silent / std::max(1, storms.periods);
    const double quietRate = 1000.0 * quiet.silent / std::max(1, quiet.periods);
    const bool calm = stormRate <= kStormFactor * quietRate + kStormMargin;
    std::printf("storms: %.1f silent periods per 1,000 (%d of %d), without edits %.1f (%d of %d): %s\n", stormRate,
                storms.silent, storms.periods, quietRate, quiet.silent, quiet.periods,
                calm ? "within the margin" : "THE STORMS STARVE THE AUDIO THREAD");
    return calm;
}

bool RunPhases(TBench& b, const std::string& folder, bool stormsOnly)
{
    std::printf("%-34s %5s %6s %7s %5s %6s %8s %7s %8s %6s %6s %6s\n", "phase", "edits", "waited", "dropped", "xruns",
                "silent", "repeated", "periods", "longest", "mean", "left", "right");
    b.Phase("no edits", kEditsPerPhase, nullptr);
    if (stormsOnly)
        return Storms(b);
    b.Phase("wire edits", 5 * kEditsPerPhase, [&](int i) { b.WireEdit(i); });
    const struct {
        const char* insert;
        const char* remove;
        TModuleType type;
    } families[] = {
        {"insert computing (Invert)", "delete computing", types::kInvert},
        {"insert source (Fader)", "delete source", types::kFader},
        {"insert sample (Sampler + sound)", "delete sample", types::kSampler},
        {"insert delay (Static Delay)", "delete delay", types::kStaticDelay},
        {"insert table (Audio Table)", "delete table", types::kAudioTable},
    };
    for (const auto& f : families) {
        b.Phase(f.insert, kEditsPerPhase, [&](int i) { b.Insert(i, f.type); });
        b.Phase(f.remove, kEditsPerPhase, [&](int i) { b.Delete(i); });
    }
    b.Phase("voice changes, no sampler", kEditsPerPhase, [&](int i) { b.Voices(i); });
    b.AddTopSampler();
    b.Phase("voice changes with a sampler", kEditsPerPhase, [&](int i) { b.Voices(i); });
    b.Phase("sample loads", kEditsPerPhase, [&](int i) { b.LoadSample(i); });
    const TBench::TTake take = b.RecordEdits(folder, "take.wav", 4 * kEditsPerPhase);
    const bool calm = Storms(b);
    const bool staged = CheckHeardLevels(b.Loudest());
    return CheckTake(take, folder + "/take.wav") && staged && calm;
}

} // namespace

int main(int argc, char** argv)
{
    qv::bench::StartAsTheProgram();
    const int cores = argc > 1 ? std::atoi(argv[1]) : 2;
    const bool stormsOnly = argc > 2 && std::strcmp(argv[2], "storms") == 0;
    if (!JackdInstalled()) {
        std::fprintf(stderr, "jackd is not installed (package jackd2)\n");
        return 1;
    }
    TScratchFolder folder;
    const std::string sound = folder / "tone.wav";
    if (std::system(("sox -n -r 44100 -b 16 " + sound + " synth 0.2 sine 440 vol 0.5").c_str()) != 0) {
        std::fprintf(stderr, "sox did not write the sound (package sox)\n");
        return 1;
    }
    TDummyJackServer server(kPeriodFrames);
    if (!server.Ready()) {
        std::fprintf(stderr, "the dummy JACK server did not start\n");
        return 1;
    }
    TScratchSettings settings;
    TScratchSettings::Write(kSettingAudioPort, "ASIO");
    TScratchSettings::Write(kSettingAudioRunning, "No");
    InstallSourceRoutines();
    sampling::InstallSampleModules();
    InstallSoundLayer();
    InstallHDStreaming(nullptr);   // before the driver, which makes its decks' streams
    SetAudioPortFactory(NewEnsemblePort);
    TPumpedScheduler scheduler;
    TRecordingHost host;
    bool taken = false;
    {
        TEnsemble ensemble(&host, scheduler);
        auto* port = dynamic_cast<TEnsemblePort*>(ensemble.GetAudioDriver());
        auto* driver = port ? dynamic_cast<TASIO*>(port->Driver()) : nullptr;
        if (!driver) {
            std::fprintf(stderr, "the JACK driver was not chosen\n");
            return 1;
        }
        TPatch patch = Build(ensemble);
        TSModul* top = ensemble.GetTopModule();
        ensemble.SetSampleRate(44100.0f);
        ensemble.RebuildLists(top);
        if (cores > 0)
            PinToCores(cores);   // JACK's process thread starts on them too
        ensemble.OpenAudioPort();
        TListener listener;
        if (!patch.wired || !driver->IsRunning() || !listener.Listen("Quorvel:out_2", "Quorvel:out_1")) {
            std::fprintf(stderr, "the ensemble did not start playing, or nobody listens\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("modules %d (computed %d), %d-frame periods at 44100 Hz, %d cores\n", CountModules(top),
                    port->Lists().GetModuleCount(), kPeriodFrames, cores);
        {
            TBench bench(ensemble, scheduler, *port, listener, patch, sound);
            taken = RunPhases(bench, folder.path, stormsOnly);
        }
        ensemble.GetAudioDriver()->ClosePort();
    }
    SetAudioPortFactory(nullptr);
    SetInstrEngine(nullptr);
    InstallDiskStreams(nullptr);
    return taken ? 0 : 1;
}
