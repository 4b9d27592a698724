// The MIDI file player: files written by mido and by hand, played against
// the song position, refused when damaged, and played through the driver
// without audio at the file's tempo.
#include "devices/mfplayer.h"

#include "base/channelbuffer.h"
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/pipeguard.h"
#include "base/scratchfolder.h"
#include "devices/ensembleport.h"
#include "devices/noaudio.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

struct TDispatched {
    int kind, channel, data1, data2;
    float songPosition;
    bool operator==(const TDispatched& o) const
    {
        return kind == o.kind && channel == o.channel && data1 == o.data1 && data2 == o.data2;
    }
};

// Records every message the dispatch asks about; lets them through when
// asked to.
class TRecordingMidi : public TBase, public IMidiInOut {
public:
    void Start() override {}
    void Stop() override {}
    void SendShort(int, uint32_t) override {}
    bool PassesFilter(int kind, int channel, int data1, int data2) override
    {
        const float position = gEnsemble && gEnsemble->GetAudioDriver() ? gEnsemble->GetAudioDriver()->Lists().GetSongPosition() : 0;
        seen.push_back({kind, channel, data1, data2, position});
        return gPass;
    }
    std::vector<TDispatched> seen;
    static inline TEnsemble* gEnsemble = nullptr;
    static inline bool gPass = false;
};

TRecordingMidi* gMidi = nullptr;

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

std::string BigEndian(uint32_t value, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s.push_back(char((value >> (8 * i)) & 0xFF));
    return s;
}

std::string Header(int tracks, int division) { return "MThd" + BigEndian(6, 4) + BigEndian(1, 2) + BigEndian(tracks, 2) + BigEndian(division, 2); }
std::string Track(const std::string& events) { return "MTrk" + BigEndian(uint32_t(events.size()), 4) + events; }
const std::string kEndOfTrack = Bytes({0x00, 0xFF, 0x2F, 0x00});
// 400000 microseconds per quarter note: 150 bpm.
const std::string kTempo150 = Bytes({0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80});

class MidiFilePlayer : public ::testing::Test {
protected:
    MidiFilePlayer()
    {
        InstallSourceRoutines();
        SetAudioPortFactory(NewEnsemblePort);
        SetMFPlayerFactory(NewMFPlayer);
        SetMidiInOutFactory([](TEnsemble&) -> IMidiInOut* { return gMidi = new TRecordingMidi; });
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        TRecordingMidi::gEnsemble = ensemble.get();
        player = dynamic_cast<TMFPlayer*>(ensemble->GetMidiFilePlayer());
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
    }
    ~MidiFilePlayer() override
    {
        TRecordingMidi::gEnsemble = nullptr;
        TRecordingMidi::gPass = false;
        ensemble.reset();
        SetMidiInOutFactory(nullptr);
        SetMFPlayerFactory(nullptr);
        SetAudioPortFactory(nullptr);
        SetInstrEngine(nullptr);
    }

    std::string Write(const std::string& file, const std::string& bytes)
    {
        const std::string path = folder / file;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Writes a file with mido: `tracks` is Python code building the list
    // `tracks` of MidiTrack objects.
    std::string WriteWithMido(const std::string& file, int division, const std::string& tracks)
    {
        const std::string path = folder / file;
        const std::string script = folder / "write.py";
        std::ofstream(script) << "import mido\nfrom mido import Message, MetaMessage, MidiTrack\n" << tracks
                              << "\nm = mido.MidiFile(ticks_per_beat=" << division << ")\nm.tracks.extend(tracks)\nm.save('"
                              << path << "')\n";
        const std::string command = "/usr/bin/python3 " + script;
        EXPECT_EQ(std::system(command.c_str()), 0) << "python3-mido writes the file";
        return path;
    }
    // The seconds of the file's note-ons as mido plays it.
    std::vector<double> MidoNoteOnSeconds(const std::string& path)
    {
        const std::string script = folder / "times.py";
        std::ofstream(script) << "import mido\nt = 0.0\nfor m in mido.MidiFile('" << path
                              << "'):\n    t += m.time\n    if m.type == 'note_on' and m.velocity > 0:\n"
                                 "        print(round(t, 6))\n";
        std::vector<double> seconds;
        if (FILE* out = ::popen(("/usr/bin/python3 " + script).c_str(), "r")) {
            for (double t; std::fscanf(out, "%lf", &t) == 1;)
                seconds.push_back(t);
            EXPECT_EQ(::pclose(out), 0) << "mido reads the file";
        }
        return seconds;
    }
    std::vector<size_t> OnsetsOfFile(const std::string& path, int blocks);
    bool Load(const std::string& path)
    {
        const bool loaded = player->LoadMidiFile(FileName(path).Get()) == 1;
        player->SetPlaying(true);
        player->Locate(0);
        gMidi->seen.clear();
        return loaded;
    }
    EPtr<IFileName> FileName(const std::string& path)
    {
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(path.c_str()));
        return name;
    }
    // The synth of synth.h at 44.1 kHz behind the driver without audio,
    // every MIDI message let through.
    void PrepareSynth(const TSynthOptions& options = {})
    {
        BuildSynth(*ensemble, options);
        ensemble->SetSampleRate(44100.0f);
        ensemble->GetTopModule()->ApplyVoiceSettings();
        port->RebuildLists(ensemble->GetTopModule());
        TRecordingMidi::gPass = true;
    }
    // The first channel of `blocks` blocks of the driver's output.
    std::vector<float> Render(int blocks)
    {
        std::vector<float> samples;
        for (int b = 0; b < blocks; ++b) {
            port->Runner()->ProcessBlock();
            const TChannelBuffer& out = port->Runner()->PortOutput();
            samples.insert(samples.end(), out.Channel(0), out.Channel(0) + TNoAudio::kPortFrames);
        }
        return samples;
    }
    // The frames where a note starts to sound after at least 200 quiet ones.
    static std::vector<size_t> Onsets(const std::vector<float>& samples)
    {
        std::vector<size_t> onsets;
        bool sounding = false;
        size_t quiet = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const bool loud = std::fabs(samples[i]) > 0.05f;
            quiet = loud ? 0 : quiet + 1;
            if (loud && !sounding)
                onsets.push_back(i);
            sounding = loud || (sounding && quiet < 200);
        }
        return onsets;
    }
    // Plays what falls due up to the song position, as the runner would.
    void PlayUntil(float clocks)
    {
        for (int guard = 0; guard < 10000 && player->NextEventPosition() <= clocks; ++guard) {
            const float at = player->NextEventPosition();
            const size_t before = gMidi->seen.size();
            player->PlayDueEvents();
            for (size_t i = before; i < gMidi->seen.size(); ++i)
                gMidi->seen[i].songPosition = at;
        }
    }

    TScratchFolder folder;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TMFPlayer* player = nullptr;
    TEnsemblePort* port = nullptr;
};

TEST_F(MidiFilePlayer, PlaysAMidoFileAtItsTicksInTrackOrderAndTakesItsTempo)
{
    const std::string path = WriteWithMido("song.mid", 96, R"(
a = MidiTrack([MetaMessage('set_tempo', tempo=400000, time=0),
               Message('note_on', note=60, velocity=100, time=0),
               Message('note_off', note=60, velocity=0, time=96)])
b = MidiTrack([Message('note_on', channel=1, note=64, velocity=90, time=0),
               Message('note_on', channel=1, note=64, velocity=0, time=96)])
tracks = [a, b])");
    ASSERT_TRUE(Load(path));
    EXPECT_FLOAT_EQ(player->ClocksPerTick(), 0.25f);
    PlayUntil(100.0f);
    const std::vector<TDispatched> expected = {{1, 0, 60, 100, 0}, {1, 1, 64, 90, 0}, {0, 0, 60, 0, 0}, {1, 1, 64, 0, 0}};
    ASSERT_EQ(gMidi->seen, expected);
    EXPECT_EQ(gMidi->seen[2].songPosition, 24.0f) << "the note off a quarter note later";
    EXPECT_EQ(gMidi->seen[3].songPosition, 24.0f);
    EXPECT_FLOAT_EQ(port->Transport().GetTempo(), 150.0f);
    player->AllNotesOff();
    EXPECT_EQ(gMidi->seen.size(), expected.size()) << "velocity 0 released the second note";
}

TEST_F(MidiFilePlayer, LetsGoOfEveryKeyItHoldsAndLoopsAtTheFilesLength)
{
    std::string events;
    for (int key = 0; key < 40; ++key)
        events += Bytes({0x00, 0x90, key, 100});
    events += Bytes({0x00, 0x90, 0, 90});   // the same key again
    events += Bytes({0x8F, 0x00, 0x80, 0, 0}) + Bytes({0x00, 0xFF, 0x2F, 0x00});   // at 1920
    ASSERT_TRUE(Load(Write("many.mid", Header(1, 96) + Track(events))));
    player->SetLoop(true);
    PlayUntil(0.0f);
    ASSERT_EQ(gMidi->seen.size(), 41u);
    gMidi->seen.clear();
    player->AllNotesOff();
    ASSERT_EQ(gMidi->seen.size(), 40u) << "every key held goes up once";
    for (int key = 0; key < 40; ++key)
        EXPECT_EQ(gMidi->seen[size_t(key)], (TDispatched{0, 0, key, 0, 0}));

    Load(Write("loop.mid", Header(1, 96) + Track(Bytes({0x00, 0x90, 60, 100, 0x8F, 0x00, 0x80, 60, 0}) + kEndOfTrack)));
    player->SetLoop(true);
    PlayUntil(479.0f);
    EXPECT_EQ(gMidi->seen.size(), 1u) << "the note holds until the loop's end";
    EXPECT_FLOAT_EQ(player->NextEventPosition(), 1920 * 0.25f) << "the first event of the second pass";
    PlayUntil(480.0f);
    EXPECT_EQ(gMidi->seen, (std::vector<TDispatched>{{1, 0, 60, 100, 0}, {0, 0, 60, 0, 0}, {1, 0, 60, 100, 0}}));
    EXPECT_EQ(player->GetLoopCount(), 1);
}

// A 40-note chord on 64 voices, and a note the file's own sustain pedal
// holds: stopped while they sound, the synth falls silent.
TEST_F(MidiFilePlayer, AStopMidNoteLeavesNothingSounding)
{
    std::string chord;
    for (int key = 40; key < 80; ++key)
        chord += Bytes({0x00, 0x90, key, 100});
    const std::string pedalled = Bytes({0x00, 0x90, 69, 100, 0x00, 0xB0, 64, 127, 0x18, 0x80, 69, 0});
    const struct {
        const char* name;
        std::string events;
    } files[] = {{"chord", chord}, {"pedalled", pedalled}};
    PrepareSynth({.voices = 64});
    for (const auto& f : files) {
        // The song goes on long after the stop.
        const std::string song = f.events + Bytes({0x8F, 0x00, 0xFF, 0x2F, 0x00});
        ensemble->PlayMidiFile(*FileName(Write(std::string(f.name) + ".mid", Header(1, 96) + Track(song))));
        port->Transport().TransportStart();
        EXPECT_GT(Peak(Render(20), 0), 0.05f) << f.name;
        player->Stop();
        const std::vector<float> after = Render(20);
        EXPECT_LT(Peak(after, after.size() / 2), 1e-4f) << f.name << " is silent after the release";
        port->Transport().TransportStop();
    }
}

// Playing along with a file that holds key 60 and its own sustain pedal:
// its Stop lets go of what the file holds and of nothing the musician holds,
// the same key 60 or a note under the musician's own sustain pedal. Counted
// in voices from the summed envelopes.
TEST_F(MidiFilePlayer, AStopLetsGoOfWhatTheFileHoldsAndNotOfWhatIsPlayedLive)
{
    enum { kNoteOff = 0, kNoteOn = 1, kControl = 3, kSustain = 64 };
    struct TLive {
        int kind, data1, data2;
    };
    const struct {
        const char* name;
        std::vector<TLive> before, after;
    } cases[] = {
        {"live key 60", {{kNoteOn, 60, 100}}, {{kNoteOff, 60, 0}}},
        {"live sustain", {{kControl, kSustain, 127}, {kNoteOn, 62, 100}, {kNoteOff, 62, 0}}, {{kControl, kSustain, 0}}},
    };
    PrepareSynth({.envelopeOnRight = true, .voices = 8, .sustain = 0.1f});
    const auto envelopes = [&] {
        Render(4);
        return port->Runner()->PortOutput().Channel(1)[TNoAudio::kPortFrames - 1];
    };
    ensemble->DispatchMidi(kNoteOn, 0, 72, 100);
    const float oneVoice = envelopes();
    ensemble->DispatchMidi(kNoteOff, 0, 72, 0);
    const auto voices = [&] { return int(std::lround(envelopes() / oneVoice)); };
    ASSERT_EQ(voices(), 0);
    const std::string song = Bytes({0x00, 0x90, 60, 100, 0x00, 0xB0, kSustain, 127, 0x8F, 0x00, 0xFF, 0x2F, 0x00});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TLive& m : c.before)
            ensemble->DispatchMidi(m.kind, 0, m.data1, m.data2);
        ensemble->PlayMidiFile(*FileName(Write("along.mid", Header(1, 96) + Track(song))));
        port->Transport().TransportStart();
        EXPECT_EQ(voices(), 2) << "the live note and the file's";
        player->Stop();
        EXPECT_EQ(voices(), 1) << "the live note sounds on";
        for (const TLive& m : c.after)
            ensemble->DispatchMidi(m.kind, 0, m.data1, m.data2);
        EXPECT_EQ(voices(), 0);
        port->Transport().TransportStop();
    }
}

TEST_F(MidiFilePlayer, RunningStatusContinuesAfterAMetaEvent)
{
    const std::string events = Bytes({0x00, 0x91, 60, 100, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x10, 62, 101}) + kEndOfTrack;
    ASSERT_TRUE(Load(Write("running.mid", Header(1, 24) + Track(events))));
    PlayUntil(50.0f);
    EXPECT_EQ(gMidi->seen, (std::vector<TDispatched>{{1, 1, 60, 100, 0}, {1, 1, 62, 101, 0}, {0, 1, 60, 0, 0},
                                                     {0, 1, 62, 0, 0}}))
        << "the file's end lets go of the keys it holds";
}

// The message says what is wrong: no MIDI file at all, or where it is damaged.
TEST_F(MidiFilePlayer, RefusesDamagedFilesWithAMessageAndKeepsNothing)
{
    const std::string note = Bytes({0x00, 0x90, 60, 100});
    const struct {
        std::string bytes;
        std::string problem; // empty: not a MIDI file
    } cases[] = {
        {"RIFF" + BigEndian(6, 4) + "xxxxxx", ""},
        {"", ""},
        {"MThd" + BigEndian(6, 4) + BigEndian(1, 2), "its header runs past the end of the file"},
        {Header(1, 96) + "MTrk" + BigEndian(100, 4) + note + kEndOfTrack, "track 1 runs past the end of the file"},
        {Header(2, 96) + Track(note + kEndOfTrack) + "MTrk" + BigEndian(100, 4) + note,
         "track 2 runs past the end of the file"},
        {Header(1, 96) + Track(note), "track 1 ends before its end-of-track event"},
        {Header(1, 96) + Track(Bytes({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}) + kEndOfTrack),
         "track 1 ends before its end-of-track event"},
        {Header(1, 96) + Track(Bytes({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) + kEndOfTrack),
         "track 1 ends before its end-of-track event"},
        {"MThd" + BigEndian(6, 4) + BigEndian(1, 2) + BigEndian(65535, 2) + BigEndian(96, 2),
         "its header names more tracks than the file holds"},
        {Header(1, 0) + Track(note + kEndOfTrack), "its header gives no ticks per quarter note"},
        {Header(1, 96) + Track(Bytes({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}) + kEndOfTrack), "track 1 sets a tempo of zero"},
        {Header(1, 96) + Track(Bytes({0x00, 60, 100}) + kEndOfTrack), "track 1 has data bytes without a status"},
        {Header(1, 96) + Track(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1}) + kEndOfTrack),
         "track 1 has an event later than a song can last"},
    };
    ASSERT_TRUE(Load(Write("good.mid", Header(1, 96) + Track(note + kEndOfTrack))));
    for (const auto& c : cases) {
        messages.shown.clear();
        const std::string path = Write("bad.mid", c.bytes);
        const std::string expected = c.problem.empty() ? path + " is not a standard MIDI file!"
                                                       : path + " is a damaged MIDI file: " + c.problem + ".";
        EXPECT_FALSE(Load(path)) << expected;
        EXPECT_FALSE(player->IsLoaded()) << expected;
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{expected});
        PlayUntil(1000.0f);
        EXPECT_TRUE(gMidi->seen.empty()) << expected;
    }
}

// Plays the file through the driver without audio for the given blocks and
// answers the sample positions where a note starts to sound.
std::vector<size_t> MidiFilePlayer::OnsetsOfFile(const std::string& path, int blocks)
{
    PrepareSynth();
    ensemble->PlayMidiFile(*FileName(path));
    port->Transport().TransportStart();
    return Onsets(Render(blocks));
}

TEST_F(MidiFilePlayer, ThroughTheDriverWithoutAudioTheNotesSoundAtTheTemposTimes)
{
    // 150 bpm: a quarter note lasts 0.4 s; notes at 0 and at the third quarter (0.8 s).
    const std::string notes = Bytes({0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0, 0x60, 0x90, 69, 100, 0x60, 0x80, 69, 0});
    const std::vector<size_t> onsets = OnsetsOfFile(Write("tune.mid", Header(1, 96) + Track(kTempo150 + notes + kEndOfTrack)), 200);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_LE(onsets[0], size_t(TNoAudio::kPortFrames));
    EXPECT_NEAR(double(onsets[1]), 0.8 * 44100, TNoAudio::kPortFrames);
}

TEST_F(MidiFilePlayer, TheTransportPlaysTheWholeSongAndAStoppedSongStaysSilent)
{
    PrepareSynth();
    // Four notes a quarter note (0.4 s) apart, the first at tick 0.
    std::string notes;
    for (int n = 0; n < 4; ++n)
        notes += Bytes({n == 0 ? 0x00 : 0x30, 0x90, 69, 100, 0x30, 0x80, 69, 0});
    ensemble->PlayMidiFile(*FileName(Write("four.mid", Header(1, 96) + Track(kTempo150 + notes + kEndOfTrack))));
    EXPECT_TRUE(Onsets(Render(40)).empty()) << "an opened song waits for the start";
    // The Stop button pressed twice: the transport stops, then rewinds.
    port->Transport().TransportStop();
    port->Transport().SetSongPosition(0);
    EXPECT_TRUE(Onsets(Render(40)).empty()) << "rewinding sounds nothing";

    for (const char* pass : {"first play", "play after the end"}) {
        port->Transport().TransportStart();
        const std::vector<size_t> onsets = Onsets(Render(400));
        ASSERT_EQ(onsets.size(), 4u) << pass;
        for (size_t n = 0; n < 4; ++n)
            EXPECT_NEAR(double(onsets[n]), n * 0.4 * 44100, TNoAudio::kPortFrames) << pass << ", note " << n;
        EXPECT_TRUE(player->HasEnded()) << pass;
        // Play after the end starts again from the song's start, as the tool box does.
        port->Transport().TransportStop();
        port->Transport().SetSongPosition(0);
        Render(1);
        EXPECT_FALSE(player->HasEnded()) << pass;
    }
}

// A type-1 file whose second track changes the tempo between two changes of
// the first: the song plays at the tempo mido finds in force at each tick,
// whether it gets there by playing or by a seek.
TEST_F(MidiFilePlayer, TemposOfEveryTrackPlayInTimeOrderAndASeekTakesTheOneInForce)
{
    const std::string path = WriteWithMido("tempos.mid", 96, R"(
a = MidiTrack([MetaMessage('set_tempo', tempo=mido.bpm2tempo(120), time=0),
               MetaMessage('set_tempo', tempo=mido.bpm2tempo(200), time=1920)])
b = MidiTrack([MetaMessage('set_tempo', tempo=mido.bpm2tempo(60), time=960),
               Message('note_on', note=60, velocity=100, time=1920)])
tracks = [a, b]
merged, tick = [], 0
for message in mido.merge_tracks(tracks):
    tick += message.time
    if message.type == 'set_tempo':
        merged.append((tick, round(mido.tempo2bpm(message.tempo))))
assert merged == [(0, 120), (960, 60), (1920, 200)], merged)");
    ASSERT_TRUE(Load(path));
    const float clocksPerTick = player->ClocksPerTick();
    const struct {
        int tick;
        float bpm;
    } inForce[] = {{959, 120}, {960, 60}, {1919, 60}, {1920, 200}, {2880, 200}};
    for (const auto& expected : inForce) {
        for (int guard = 0; guard < 100 && player->NextEventPosition() <= float(expected.tick) * clocksPerTick; ++guard) {
            const float before = player->NextEventPosition();
            player->PlayDueEvents();
            EXPECT_GT(player->NextEventPosition(), before) << "the next event lies ahead";
        }
        EXPECT_FLOAT_EQ(port->Transport().GetTempo(), expected.bpm) << "played to tick " << expected.tick;
    }
    EXPECT_TRUE(player->HasEnded());
    for (auto it = std::rbegin(inForce); it != std::rend(inForce); ++it) {
        const auto& expected = *it;
        player->Locate(int(float(expected.tick) * clocksPerTick));
        PlayUntil(float(expected.tick) * clocksPerTick);
        EXPECT_FLOAT_EQ(port->Transport().GetTempo(), expected.bpm) << "after a seek back to tick " << expected.tick;
    }
}

// A file whose first tempo change comes at tick 960 (120 BPM before it, as
// mido and every standard MIDI file reader assume), then 240 at tick 1920:
// its notes sound at the times mido gives from the start, after a seek into
// the first 960 ticks and on the second pass of the loop, though the
// ensemble's tempo was another and the file ended at 240.
TEST_F(MidiFilePlayer, AFileWhoseFirstTempoComesLatePlaysAtMidosTimesFromTheStartAfterASeekAndOnEachPass)
{
    const std::string path = WriteWithMido("late.mid", 480, R"(
timeline = []
for beat in range(6):
    timeline += [(480 * beat, 1, Message('note_on', note=69, velocity=100)),
                 (480 * beat + 240, 1, Message('note_off', note=69, velocity=0))]
timeline += [(960, 0, MetaMessage('set_tempo', tempo=mido.bpm2tempo(60))),
             (1920, 0, MetaMessage('set_tempo', tempo=mido.bpm2tempo(240))),
             (2880, 2, MetaMessage('end_of_track'))]
events, last = [], 0
for tick, order, message in sorted(timeline, key=lambda e: (e[0], e[1])):
    events.append(message.copy(time=tick - last))
    last = tick
tracks = [MidiTrack(events)])");
    const std::vector<double> mido = MidoNoteOnSeconds(path);
    ASSERT_EQ(mido, (std::vector<double>{0.0, 0.5, 1.0, 2.0, 3.0, 3.25}));
    constexpr double kLength = 3.5, kRate = 44100.0;
    constexpr int kBlocksPerSecond = int(kRate) / TNoAudio::kPortFrames + 1;
    port->Transport().SetTempo(90.0f);
    PrepareSynth();
    ensemble->PlayMidiFile(*FileName(path));
    const struct {
        const char* pass;
        int fromTick;
        bool loop;
        std::vector<double> expected;   // seconds from the first note heard
    } passes[] = {
        {"from the start", 0, false, {0.0, 0.5, 1.0, 2.0, 3.0, 3.25}},
        {"after a seek to tick 240", 240, false, {0.0, 0.5, 1.5, 2.5, 2.75}},
        {"two passes of the loop", 0, true, {0.0, 0.5, 1.0, 2.0, 3.0, 3.25, 3.5, 4.0, 4.5, 5.5, 6.5, 6.75}},
    };
    for (const auto& p : passes) {
        port->Transport().TransportStop();
        player->SetLoop(p.loop);
        port->Transport().SetSongPosition(int(p.fromTick * player->ClocksPerTick()));
        port->Transport().TransportStart();
        // Up to just before a third pass would begin.
        const double seconds = (p.loop ? 2 * kLength : kLength) - 0.05;
        const std::vector<size_t> onsets = Onsets(Render(int(seconds * kBlocksPerSecond)));
        ASSERT_EQ(onsets.size(), p.expected.size()) << p.pass;
        for (size_t n = 1; n < onsets.size(); ++n)
            EXPECT_NEAR(double(onsets[n] - onsets[0]), p.expected[n] * kRate, 64) << p.pass << ", note " << n;
    }
}

// 90 BPM is 666667 microseconds per quarter note, which whole beats per
// minute would play at 89: six beats 45 ms (about 2000 samples) late.
TEST_F(MidiFilePlayer, AMidoFileAt90BpmPlaysItsBeatsOnTime)
{
    const std::string path = WriteWithMido("ninety.mid", 480, R"(
events = [MetaMessage('set_tempo', tempo=mido.bpm2tempo(90), time=0)]
for beat in range(7):
    events += [Message('note_on', note=69, velocity=100, time=0 if beat == 0 else 240),
               Message('note_off', note=69, velocity=0, time=240)]
tracks = [MidiTrack(events)]
assert mido.bpm2tempo(90) == 666667)");
    const std::vector<size_t> onsets = OnsetsOfFile(path, 720);
    ASSERT_EQ(onsets.size(), 7u);
    const double samplesPerBeat = 0.666667 * 44100;
    for (size_t beat = 1; beat < onsets.size(); ++beat)
        EXPECT_NEAR(double(onsets[beat] - onsets[0]), samplesPerBeat * double(beat), 64) << "beat " << beat;
}

TEST_F(MidiFilePlayer, AnEnsembleOpensTheMidiFileOfItsNameBesideIt)
{
    const std::string path = folder / "x.ens";
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(path.c_str()));
    WriteEnsembleFile(*ensemble, *name, false);
    ASSERT_TRUE(OpenEnsembleFile(*ensemble, *name));
    EXPECT_FALSE(player->IsLoaded());
    Write("x.mid", Header(1, 96) + Track(Bytes({0x00, 0x90, 60, 100}) + kEndOfTrack));
    ASSERT_TRUE(OpenEnsembleFile(*ensemble, *name));
    EXPECT_TRUE(player->IsLoaded());
    EXPECT_TRUE(player->IsPlaying());
}

// A named pipe as the song, as its MIDI file beside it or as the file
// opened in the player is refused with a message, never waited on.
TEST_F(MidiFilePlayer, APipeForTheSongOrItsMidiFileIsRefusedWithoutWaiting)
{
    const std::string song = folder / "x.ens";
    WriteEnsembleFile(*ensemble, *FileName(song), false);
    const std::string besideSong = folder / "x.mid";
    const std::string pipeSong = folder / "song.ens";
    for (const std::string& pipe : {besideSong, pipeSong})
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    EXPECT_FALSE(WaitedOnPipe(besideSong, [&] { EXPECT_EQ(player->LoadMidiFile(FileName(besideSong).Get()), 0); }));
    EXPECT_FALSE(messages.shown.empty());
    EXPECT_FALSE(WaitedOnPipe(besideSong, [&] { EXPECT_TRUE(OpenEnsembleFile(*ensemble, *FileName(song))); }));
    EXPECT_FALSE(player->IsLoaded());
    messages.shown.clear();
    EXPECT_FALSE(WaitedOnPipe(pipeSong, [&] { EXPECT_FALSE(OpenEnsembleFile(*ensemble, *FileName(pipeSong))); }));
    EXPECT_FALSE(messages.shown.empty());
}

} // namespace
