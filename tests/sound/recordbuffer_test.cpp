/*
 * Checks a tape's record buffer through its file name, lengths, rates and streaming state. The
 * base fixture sets the ensemble to 44100 Hz and inserts a tape deck module, for which the tests
 * create their buffers, with files kept in a scratch folder. Loading and saving are checked by
 * frame counts and peaks, and switching to and from streaming by return values and lengths. The
 * last fixture installs hooks that write the deck calls into a shared log, so the order of those
 * calls can be compared as text.
 */
#include "soundmaps.h"

#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/smodul.h"
#include "sound/recordbuffer.h"

#include <cmath>

using namespace qv;

namespace {

class RecordBufferTest : public SoundMapTest {
protected:
    RecordBufferTest()
    {
        // The rate is set both on the port and on the ensemble, before a buffer is made, because
        // the expected lengths below are counted at 44100 Hz.
        fixture.ensemble->PortSampleRate().Set(44100.0, nullptr);
        fixture.ensemble->SetSampleRate(44100.0f);
        tape = instr->InsertModule(types::kTapedeck1, 1, false);
    }

    EPtr<IRecordBuffer> Make(int channels = 1) { return EPtr<IRecordBuffer>(NewRecordBuffer(tape, channels, 0)); }

    // A file of a sine at the rate.
    std::string WriteSine(const std::string& leaf, int frames, int rate)
    {
        EPtr<IAudioBuf> sine(NewAudioBuf(1, 0, 32, 1, rate, frames, 0));
        // The step is 0.05 radians a frame whatever the rate, so the pitch depends on the rate but
        // the peak stays near 0.5, which the peak checks rely on.
        for (int i = 0; i < frames; ++i)
            sine->SetValue(i, 0.5f * std::sin(0.05f * float(i)), 0);
        TAudioFileSpec spec;
        spec.channels = 1;
        spec.rate = rate;
        spec.frameCount = frames;
        SaveSound(scratch / leaf, spec, *sine);
        return scratch / leaf;
    }

    TEnsembleFixture fixture;
    // Initialized from fixture, so it must stay declared after it. The tape module is inserted
    // into this instrument later, in the constructor body.
    TSModul* instr = fixture.ensemble->GetTopModule()->InsertModule(types::kInstrument, 1, false);
    TSModul* tape = nullptr;
};

TEST_F(RecordBufferTest, UntitledNamesTakeTheFirstFreeNumber)
{
    EPtr<IRecordBuffer> buffer = Make();
    buffer->GetFileName()->SetFolder(MakeStr(scratch.path.c_str()));
    // With the bare name and number 2 taken, 1 is the gap to be found. Once 1 is taken as well,
    // the search has to pass 2 and give 3.
    TScratchFolder::Put(scratch / "untitled.wav", "x");
    TScratchFolder::Put(scratch / "untitled2.wav", "x");
    buffer->MakeUntitledName();
    EXPECT_EQ(buffer->GetFileName()->GetName(1).Std(), "untitled1.wav");
    TScratchFolder::Put(scratch / "untitled1.wav", "x");
    buffer->MakeUntitledName();
    EXPECT_EQ(buffer->GetFileName()->GetName(1).Std(), "untitled3.wav");
}

TEST_F(RecordBufferTest, LoadingConvertsToTheEngineRate)
{
    const std::string path = WriteSine("half.wav", 22050, 22050);
    EPtr<IRecordBuffer> buffer = Make();
    buffer->LoadAudioBuffer(*NameOf(path));
    // One second at 22050 Hz becomes 44100 frames at the engine rate. The content length is one
    // less, and the audio buffer holds ten frames more than the content.
    EXPECT_EQ(buffer->GetContentLength(), 44099);
    EXPECT_EQ(buffer->GetAudioBuf()->GetLength(), 44109);
    EXPECT_EQ(buffer->GetAudioBuf()->GetRate(), 44100);
    EXPECT_EQ(buffer->GetFileName()->GetPath().Std(), path);

    ASSERT_EQ(buffer->SetStreaming(1), 1);
    buffer->LoadAudioBuffer(*NameOf(path));
    // While streaming, the content stays counted in the file's own frames and the buffer is a
    // short block at the file's rate. Only the play length is in engine frames: 22050 * 44100 /
    // 22050 = 44100.
    EXPECT_EQ(buffer->GetContentLength(), 22050);
    EXPECT_EQ(buffer->GetAudioBuf()->GetLength(), 96);
    EXPECT_EQ(buffer->GetAudioBuf()->GetRate(), 22050);
    EXPECT_EQ(buffer->GetPlayLength(), 44100);
}

TEST_F(RecordBufferTest, ARateChangeConvertsTheTapeAndSavingWritesAt44100)
{
    EPtr<IRecordBuffer> buffer = Make();
    buffer->LoadAudioBuffer(*NameOf(WriteSine("full.wav", 44100, 44100)));
    ASSERT_EQ(buffer->GetContentLength(), 44099);
    // Loading gave 44099; a full second makes the converted length exact: 44100 * 48000 / 44100 =
    // 48000.
    buffer->SetContentLength(44100);
    fixture.ensemble->PortSampleRate().Set(48000.0, nullptr);
    fixture.ensemble->SetSampleRate(48000.0f);
    // The call takes no rate, so the ensemble must already be at 48000 when it runs.
    buffer->ConvertBufferSampleRate();
    EXPECT_EQ(buffer->GetContentLength(), 48000);
    EXPECT_EQ(buffer->GetAudioBuf()->GetLength(), 48010);
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
        peak = std::max(peak, std::fabs(buffer->GetAudioBuf()->GetValue(i, 0)));
    // The source peaks near 0.5, so 0.45 leaves a little room for the filter yet fails on silence
    // or a clear loss of level.
    EXPECT_GT(peak, 0.45f) << "the converted tape is not silent";
    EXPECT_EQ(buffer->GetFileName()->GetName(1).Std(), "full.wav") << "the tape keeps its name";

    buffer->SaveAudioBuffer(*NameOf(scratch / "saved.wav"));
    EPtr<IAudioFile> saved(OpenAudioFile(*NameOf(scratch / "saved.wav"), 1024, 0));
    // The ensemble is still at 48000 here, so the save has to convert back: 48000 frames become
    // 44100, again one second.
    EXPECT_EQ(saved->GetRate(), 44100);
    EXPECT_EQ(saved->GetFrameCount(), 44100);
    EPtr<IAudioBuf> frames(NewAudioBuf(1, 0, 32, 1, 44100, 44100, 0));
    saved->Load(*frames);
    float savedPeak = 0.0f;
    for (int i = 0; i < 44100; ++i)
        savedPeak = std::max(savedPeak, std::fabs(frames->GetValue(i, 0)));
    EXPECT_GT(savedPeak, 0.45f);
}

TEST_F(RecordBufferTest, StreamingAsksBeforeDroppingUnsavedFrames)
{
    EPtr<IRecordBuffer> buffer = Make();
    buffer->GetFileName()->SetFolder(MakeStr(scratch.path.c_str()));
    buffer->SetContentLength(1000);
    buffer->MarkModified();
    // The answer is queued beforehand because the question is put and answered inside
    // SetStreaming. No makes it return 0 and leaves the tape as it was.
    messages.answers = {TButton::No};
    EXPECT_EQ(buffer->SetStreaming(1), 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                    "Changing the buffer will delete the audio data in the buffer!\nWould you like to continue?"});
    EXPECT_FALSE(buffer->IsStreaming());
    // Here 1 means that nothing was renamed; a rename that is carried out gives 0, as the deck
    // hooks test shows.
    EXPECT_EQ(buffer->RenameStreamFile(MakeStr("other")), 1) << "only a streaming tape renames its file";
}

// Back from streaming, the tape has the recording size it had before, or
// the stream file's length when that is longer: a take is not cut at the end
// of a file that is still short.
TEST_F(RecordBufferTest, BackFromStreamingTheTapeKeepsItsRecordingSize)
{
    struct TCase {
        const char* what;
        int sizeMs;
        int fileFrames; // the stream file's take at 44100 Hz; 0: the new file, one silent block
        int lengthMs;   // the tape's length after
        int content;    // the frames it holds
    };
    // A take of 66150 frames at 44100 Hz lasts 1500 ms. That is below a size of 10000 ms, which
    // therefore stays, but above 1000 ms, so the tape grows to 1500.
    const TCase cases[] = {
        {"a new stream file", 10000, 0, 10000, 1024},
        {"a take shorter than the size", 10000, 66150, 10000, 66149},
        {"a take longer than the size", 1000, 66150, 1500, 66149},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EPtr<IRecordBuffer> buffer(NewRecordBuffer(tape, 1, c.sizeMs));
        buffer->GetFileName()->SetFolder(MakeStr(scratch.path.c_str()));
        // The case's text becomes the file name, so each case streams from a file of its own and
        // none finds the take of the one before.
        buffer->GetFileName()->SetName(MakeStr(c.what));
        // The take must be on disk before streaming is switched on, since the test wants the
        // existing file picked up; without one, streaming begins with a new file.
        if (c.fileFrames)
            WriteSine(buffer->GetFileName()->GetName(1).Std(), c.fileFrames, 44100);
        ASSERT_EQ(buffer->SetStreaming(1), 1);
        ASSERT_EQ(buffer->SetStreaming(0), 1);
        EXPECT_FALSE(buffer->IsStreaming());
        EXPECT_EQ(buffer->GetLengthMs(), c.lengthMs);
        EXPECT_EQ(buffer->GetContentLength(), c.content);
        EXPECT_EQ(buffer->GetAudioBuf()->GetRate(), 44100);
    }
}

// What the tape's deck was told, in order.
std::string gDeckLog;

class TapeDeckHooks : public RecordBufferTest {
protected:
    // The base constructor has already inserted the tape deck when the hooks go in, so its
    // insertion is not logged. The log outlives a single fixture and is therefore cleared first.
    TapeDeckHooks()
    {
        gDeckLog.clear();
        TTapeDeckHooks hooks;
        hooks.stop = [](TSModul&) { gDeckLog += "stop "; };
        hooks.start = [](TSModul&) { gDeckLog += "start "; };
        hooks.attach = [](TSModul&) { gDeckLog += "attach "; };
        hooks.closeStream = [](TSModul&) { gDeckLog += "close "; };
        SetTapeDeckHooks(hooks);
    }
    // The hooks are set through a free function and not on the buffer, so they are emptied here to
    // keep later tests from writing to the log.
    ~TapeDeckHooks() override { SetTapeDeckHooks({}); }
};

TEST_F(TapeDeckHooks, TheDeckLetsGoOfTheTapeAroundEveryChange)
{
    EPtr<IRecordBuffer> buffer = Make();
    buffer->GetFileName()->SetFolder(MakeStr(scratch.path.c_str()));
    // Drops whatever making the buffer and setting its folder may have logged, so the comparison
    // covers the load alone. The later steps clear the log for the same reason.
    gDeckLog.clear();
    buffer->LoadAudioBuffer(*NameOf(WriteSine("in.wav", 500, 44100)));
    EXPECT_EQ(gDeckLog, "stop attach ");

    gDeckLog.clear();
    // The error must reach the caller, but only after the deck is attached again; otherwise a
    // missing file would leave the deck without its tape.
    EXPECT_THROW(buffer->LoadAudioBuffer(*NameOf(scratch / "missing.wav")), TError);
    EXPECT_EQ(gDeckLog, "stop attach ") << "a failed load attaches the deck again";

    gDeckLog.clear();
    buffer->SaveAudioBuffer(*NameOf(scratch / "out.wav"));
    EXPECT_EQ(gDeckLog, "stop attach ");

    gDeckLog.clear();
    ASSERT_EQ(buffer->SetStreaming(1), 1);
    // Going over to streaming ends with a start where loading and saving end with an attach.
    EXPECT_EQ(gDeckLog, "stop start ");

    gDeckLog.clear();
    // Depends on the buffer still streaming from the step above; on a tape that is not streaming
    // the call returns 1.
    EXPECT_EQ(buffer->RenameStreamFile(MakeStr("renamed")), 0);
    EXPECT_EQ(gDeckLog, "stop close attach ") << "the stream is closed before its file is renamed";
    // The name was given without an extension; the file is expected in the buffer's folder with
    // .wav added.
    EXPECT_TRUE(NameOf(scratch / "renamed.wav")->Exists());
}

} // namespace
