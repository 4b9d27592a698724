/*
 * Tests an instrument as the engine sees it: which MIDI lists its source modules enter, in what
 * order they are called, and how voices, channel, tune and colours reach the blocks, the host and
 * nested instruments. A module is inserted into the tree and then registered, which puts its block
 * into one or more lists, each serving one kind of message. The host and engine of the fixture
 * record what the instrument tells them, and the tests read those records back. Settings changed
 * on the audio thread are split: the tune works at once, while the rest waits in notices for the
 * UI thread.
 */
#include "instrfixture.h"

#include "base/messagerecorder.h"
#include "base/stream.h"
#include "base/memorystream.h"
#include "model/modules/engineside.h"

#include <cmath>
#include <utility>

namespace qv {
namespace {

class Instr : public InstrTest {
protected:
    // Inserts straight under the top, so the module belongs to instr(). The tests register it
    // themselves where they need it in the source lists.
    TSModul* Add(TModuleType type)
    {
        TSModul* m = tree.Insert(tree.top, type);
        EXPECT_TRUE(m && m->mpMem) << type.category << "/" << type.number;
        return m;
    }
    // Copies the blocks in list order, so a comparison checks their order and not just which
    // blocks are there.
    std::vector<TMem*> List(TInstr::TListId list)
    {
        std::vector<TMem*> blocks;
        for (int i = 0; i < instr().SourceCount(list); ++i)
            blocks.push_back(instr().SourceBlock(list, i));
        return blocks;
    }
    TInstr& instr() { return *tree.TopInstr(); }

    TInstrTree tree{host, owned};
};

TEST_F(Instr, PitchSourcesStandBeforeGatesInTheNoteOnList)
{
    TSModul* gate = Add(types::kGate);
    TSModul* velocity = Add(types::kOnVelocity);
    TSModul* pitch = Add(types::kNotePitch);
    // The pitch source is registered last on purpose: its first place in the list must come from
    // its type and not from the order of the calls.
    for (TSModul* m : {gate, velocity, pitch})
        instr().RegisterSourceModule(kInPlace, m);
    EXPECT_EQ((std::vector<TMem*>{pitch->mpMem, gate->mpMem, velocity->mpMem}), List(TInstr::kNoteOnList));
    EXPECT_EQ((std::vector<TMem*>{gate->mpMem}), List(TInstr::kNoteOffList));
    instr().NoteOn(0, 60, 100);
    // One call for each block in the note-on list.
    ASSERT_EQ(3u, gRoutineCalls.size());
    EXPECT_EQ(types::kNotePitch.number, gRoutineCalls[0].source) << "the pitch is set before the gate opens";
    EXPECT_EQ(types::kGate.number, gRoutineCalls[1].source);
}

TEST_F(Instr, SourcesEnterTheListsOfTheirMessages)
{
    using L = TInstr::TListId;
    struct TCase {
        TModuleType type;
        std::vector<L> lists;
    } cases[] = {
        {types::kSTGate, {TInstr::kNoteOnList, TInstr::kNoteOffList}},
        {types::kSelGate, {TInstr::kNoteOnList, TInstr::kNoteOffList}},
        {types::kOffVelocity, {TInstr::kNoteOffList}},
        {types::kSpread, {TInstr::kNoteOnList}},
        {types::kPolyAftertouch, {TInstr::kPolyATList}},
        {types::kPitchBend, {TInstr::kPitchBendList}},
        {types::kChannelAftertouch, {TInstr::kChannelATList}},
        {types::kController, {TInstr::kControllerList, TInstr::kSnapshotList}},
        {types::kSelPolyAftertouch, {TInstr::kPolyATList, TInstr::kSnapshotList}},
        {types::kProgramChange, {TInstr::kProgramChangeList}},
    };
    for (const TCase& c : cases) {
        TSModul* m = Add(c.type);
        instr().RegisterSourceModule(kInPlace, m);
        // Goes through every list and not just the wanted ones, so a block that also lands in a
        // wrong list fails the test.
        for (int l = 0; l < TInstr::kListCount; ++l) {
            const std::vector<TMem*> blocks = List(L(l));
            const bool listed = std::find(blocks.begin(), blocks.end(), m->mpMem) != blocks.end();
            const bool wanted = std::find(c.lists.begin(), c.lists.end(), L(l)) != c.lists.end();
            EXPECT_EQ(wanted, listed) << "source " << c.type.number << " list " << l;
        }
        // One call has to take the block out of all its lists. A block left in one would still be
        // called after its module is gone.
        instr().RemoveSourceBlock(kInPlace, m->mpMem);
        for (int l = 0; l < TInstr::kListCount; ++l)
            EXPECT_EQ(0, instr().SourceCount(L(l))) << "source " << c.type.number << " list " << l;
    }
}

TEST_F(Instr, SettingSourcesAndStartSourcesAreKeptApart)
{
    TSModul* voiceInfo = Add(types::kVoiceInfo);
    TSModul* start = Add(types::kStart);
    TSModul* isolated = Add(types::kController);
    // Set before registering, because that is when the lists are chosen. The controller source in
    // the table above shows that without it the block would enter the snapshot list.
    isolated->mSnapIsolate = 1;
    for (TSModul* m : {voiceInfo, start, isolated})
        instr().RegisterSourceModule(kInPlace, m);
    EXPECT_EQ((std::vector<TMem*>{voiceInfo->mpMem}), instr().NodeList(TInstr::kVoiceInfo));
    // Start sources are kept by the host, not in a list of the instrument, so removing the block
    // has to reach the host as well.
    EXPECT_EQ((std::vector<TMem*>{start->mpMem}), host.startSources);
    EXPECT_EQ(0, instr().SourceCount(TInstr::kSnapshotList)) << "Snap Isolate keeps it out of snapshots";

    instr().SetVoices(-1, 1, -1);
    EXPECT_EQ((std::vector<TSModul*>{voiceInfo}), engine.sentCurrent) << "a voice setting refreshes Voice Info";
    instr().RemoveSourceBlock(kInPlace, voiceInfo->mpMem);
    instr().RemoveSourceBlock(kInPlace, start->mpMem);
    EXPECT_TRUE(instr().NodeList(TInstr::kVoiceInfo).empty());
    EXPECT_TRUE(host.startSources.empty());
}

TEST_F(Instr, PanelControlsEnterByTheirMidiKind)
{
    TSModul* fader = Add(types::kFader);
    // The two flags do separate things: Remote puts the fader into the controller list, and
    // PanelToMidi makes it send its position.
    fader->mFlags |= ModFlag::Remote | ModFlag::PanelToMidi;
    fader->mpMem->mPosition = 42;
    instr().RegisterSourceModule(kInPlace, fader);
    EXPECT_EQ((std::vector<TMem*>{fader->mpMem}), List(TInstr::kControllerList));
    EXPECT_EQ((std::vector<TMem*>{fader->mpMem}), List(TInstr::kSnapshotList));
    // A fader is called through the routine for SwitchStyle, not through one picked by its own
    // module number.
    EXPECT_EQ(TMidiSourceFkt(LoggingRoutine<SourceNo::SwitchStyle>), instr().SourceRoutineAt(TInstr::kControllerList, 0));
    ASSERT_EQ(1u, engine.midiOut.size());
    EXPECT_EQ(42, engine.midiOut[0].second) << "its position goes out at once";

    TSModul* button = Add(types::kButton);
    button->mFlags |= ModFlag::Remote;
    // No RegisterSourceModule follows: changing the kind enters the button by itself, here into
    // both note lists, as a gate would be.
    button->SetMidiKind(2);
    EXPECT_EQ((std::vector<TMem*>{button->mpMem}), List(TInstr::kNoteOnList));
    EXPECT_EQ((std::vector<TMem*>{button->mpMem}), List(TInstr::kNoteOffList));
}

TEST_F(Instr, AFullListShowsItsMessageOnceUntilABlockLeaves)
{
    TMessageRecorder messages;
    // Blocks 0 to 129 go in first, two more than the 128 places. Block 130 is kept for the last
    // overflow.
    std::vector<TMem> blocks(131);
    for (int i = 0; i < 130; ++i)
        instr().AddControllerSource(kInPlace, &blocks[i], types::kController.number);
    EXPECT_EQ(128, instr().SourceCount(TInstr::kControllerList));
    ASSERT_EQ(1u, messages.shown.size()) << "the 129th shows it, the 130th is silent";
    EXPECT_EQ("There are more then 128 MIDI-In modules in this instrument active.\n"
              "Please reduce the number of MIDI-Ins and restart the audio-engine !",
              messages.Texts()[0]);

    // Frees one place and also lets the message appear again.
    instr().RemoveSourceBlock(kInPlace, &blocks[0]);
    instr().AddControllerSource(kInPlace, &blocks[129], types::kController.number);
    // Block 129 has just taken the free place, so this one is over the limit again and shows the
    // second message.
    instr().AddControllerSource(kInPlace, &blocks[130], types::kController.number);
    EXPECT_EQ(2u, messages.shown.size());
    EXPECT_EQ(&blocks[129], instr().SourceBlock(TInstr::kControllerList, 127));
}

TEST_F(Instr, AFullControllerListSwitchesRemoteOffEachTime)
{
    TMessageRecorder messages;
    // Fills the list exactly, so that the fader is the first one too many.
    std::vector<TMem> blocks(128);
    for (TMem& b : blocks)
        instr().AddControllerSource(kInPlace, &b, types::kController.number);
    TSModul* fader = Add(types::kFader);
    fader->mName = MakeStr("Cutoff");
    for (int i = 0; i < 2; ++i) {
        // Each refusal clears the flag, so it is set again for the second round. Unlike the
        // overflow of plain sources, a panel control gets its message every time, because each
        // refusal changes a module.
        fader->mFlags |= ModFlag::Remote;
        instr().AddControllerSource(kInPlace, fader->mpMem, SourceNo::SwitchStyle);
        EXPECT_FALSE(fader->IsRemote());
    }
    ASSERT_EQ(2u, messages.shown.size());
    EXPECT_EQ("There are already 128 controls using MIDI controller messages as remote source.\n"
              "So for the module Cutoff remote is de-activated.\"",
              messages.Texts()[1]);
}

TEST_F(Instr, SnapshotListTakesOnlyBlocksWithSnapshotValues)
{
    // Cleared to zero, so the block has no snapshot values and must not be listed.
    TMem plain{};
    instr().AddMidiInModule(kInPlace, &plain);
    EXPECT_EQ(0, instr().SourceCount(TInstr::kSnapshotList));
    TSModul* snapShot = Add(types::kSnapShot);
    instr().RegisterSourceModule(kInPlace, snapShot);
    TSModul* knob = Add(types::kAudioSwitch1);
    ASSERT_NE(nullptr, knob->mpMem->mpSnapValues);
    instr().RegisterSourceModule(kInPlace, knob);
    EXPECT_EQ((std::vector<TMem*>{snapShot->mpMem, knob->mpMem}), List(TInstr::kSnapshotList));
}

TEST_F(Instr, ReceiveChannelIsClampedAndMovesBetweenDispatchLists)
{
    TInstr& i = instr();
    // Channels count from 1 but the host's lists from 0, so channel n is found at n - 1.
    EXPECT_EQ((std::vector<TInstr*>{&i}), host.channels[0]);
    // Held to 16, so the instrument moves from list 0 to list 15. Staying in both would let it
    // answer on two channels.
    i.SetReceiveChannel(17);
    EXPECT_EQ(16, i.GetReceiveChannel());
    EXPECT_TRUE(host.channels[0].empty());
    EXPECT_EQ((std::vector<TInstr*>{&i}), host.channels[15]);
    i.SetReceiveChannel(0);
    EXPECT_EQ(1, i.GetReceiveChannel());
    EXPECT_EQ((std::vector<TInstr*>{&i}), host.channels[0]);
    // One refresh for each of the two calls that set the receive channel.
    EXPECT_EQ(2, host.controlBoxRefreshes);
    i.SetSendChannel(40);
    EXPECT_EQ(16, i.GetSendChannel());
}

TEST_F(Instr, DestructionLeavesTheChannelList)
{
    TInstr& bare = Bare(1);
    bare.SetReceiveChannel(5);
    // Destroys the instrument, so `bare` must not be used from here on. Only the host's records
    // are read.
    owned.pop_back();
    EXPECT_TRUE(host.channels[4].empty());
    EXPECT_EQ(1u, host.gone.size());
}

TEST_F(Instr, NestedInstrumentsFollowTheirParentsTune)
{
    TSModul* macro = tree.Insert(tree.top, types::kMacro);
    ASSERT_NE(nullptr, macro);
    // Placed inside a macro, so the tune has to be passed down through structures that are not
    // instruments.
    TSModul* nested = tree.Insert(macro, types::kInstrument);
    ASSERT_NE(nullptr, nested);
    TInstr* inner = nested->mpInstr->EngineInstr();
    inner->SetTune(1.0f, false);
    instr().SetTune(2.0f, false);
    // The effective tune is the nested instrument's own plus that of its parent: 1 + 2 = 3, and
    // later 1 - 5 = -4. Its own tune stays 1 throughout.
    EXPECT_FLOAT_EQ(3.0f, inner->GetEffectiveTune());
    instr().SetTune(-5.0f, false);
    EXPECT_FLOAT_EQ(-4.0f, inner->GetEffectiveTune());
    EXPECT_FLOAT_EQ(1.0f, inner->GetTune());
}

// A tune event on the audio thread reaches the nested instruments the last
// rebuild installed, never the tree; what is the UI thread's (the setting
// sources' lists, the dispatch's channel lists) waits for its next tick.
TEST_F(Instr, SettingEventsOnTheAudioThreadReadNoTreeAndLeaveTheUiPartToTheUi)
{
    TSModul* macro = tree.Insert(tree.top, types::kMacro);
    ASSERT_NE(nullptr, macro);
    TInstr* installed = tree.Insert(macro, types::kInstrument)->mpInstr->EngineInstr();
    installed->SetTune(1.0f, false);
    TSModul* tuning = Add(types::kTuningInfo);
    instr().RegisterSourceModule(kInPlace, tuning);
    // Installs the nested instruments found up to now. `coming` is inserted afterwards and so is
    // not among those the audio thread knows.
    instr().PublishNested(kInPlace);
    TInstr* coming = tree.Insert(tree.top, types::kInstrument)->mpInstr->EngineInstr();
    // Keeps the notices in a queue, so the state between the audio thread's part and the UI's part
    // can be checked.
    host.holdNotices = true;
    engine.sentCurrent.clear();
    {
        // Makes this thread count as the audio thread until the end of the block.
        TAudioThreadMark audio;
        instr().SetTune(2.0f, false);
        instr().SetTune(2.5f, false);
        instr().SetReceiveChannel(3);
    }
    // The last tune counts: 2.5 from the parent and 1 of its own.
    EXPECT_FLOAT_EQ(3.5f, installed->GetEffectiveTune());
    EXPECT_FLOAT_EQ(0.0f, coming->GetEffectiveTune()) << "not installed yet";
    EXPECT_TRUE(engine.sentCurrent.empty());
    EXPECT_EQ(1, instr().GetReceiveChannel());
    // One refresh for both tunes, the nested instrument's own, and the channel.
    ASSERT_EQ(3u, host.notices.size());
    // Stands in for the UI thread's tick: each notice goes to the instrument that posted it, and
    // only now do the refresh and the change of channel happen.
    for (const auto& [to, notice] : host.notices)
        to->ShowNotice(notice);
    EXPECT_EQ((std::vector<TSModul*>{tuning}), engine.sentCurrent);
    EXPECT_EQ(3, instr().GetReceiveChannel());
    EXPECT_EQ((std::vector<TInstr*>{&instr()}), host.channels[2]);
    // A rebuild that installs a nested instrument passes the tune on to it.
    instr().PublishNested(kInPlace);
    EXPECT_FLOAT_EQ(2.5f, coming->GetEffectiveTune());
}

// A tune from a file or an event is held to a finite range, so that every
// pitch it moves stays a number.
TEST_F(Instr, ATuneThatIsNoNumberOrOutOfRangeIsHeld)
{
    // A NaN compares false with both limits, so clamping alone would let it pass. It becomes 0,
    // while infinity is held to the limit on its side.
    const std::pair<float, float> cases[] = {{std::nanf(""), 0.0f}, {1e9f, 127.0f}, {-HUGE_VALF, -127.0f}, {-12.5f, -12.5f}};
    for (const auto& [given, held] : cases) {
        instr().SetTune(given, false);
        EXPECT_EQ(instr().GetTune(), held) << given;
    }
}

TEST_F(Instr, VoiceCountReachesTheEngineBlocksOfItsModules)
{
    TSModul* gate = Add(types::kGate);
    instr().SetVoices(6, -1, -1);
    // The gate was not registered as a source, so its block gets the count as a module of the
    // instrument and not through a source list.
    EXPECT_EQ(6, gate->mpMem->mNumVoices);
    EXPECT_EQ(1, host.rebuilds);
}

TEST_F(Instr, ControlNumbersStayUnique)
{
    TInstr& i = instr();
    EXPECT_EQ(10000, i.TakeControlNumber());
    // A number read from a file is kept and moves the counter past it, so the next one handed out
    // is 10006.
    EXPECT_EQ(10005, i.ControlNumberRead(10005));
    EXPECT_EQ(10006, i.TakeControlNumber()) << "never a number already read";
    // A number below 10000 is no control number, so the next free one, 10007, replaces it.
    EXPECT_EQ(10007, i.ControlNumberRead(3));
    // A lower valid number is kept, but it must not set the counter back. The next one taken is
    // therefore 10008.
    EXPECT_EQ(10002, i.ControlNumberRead(10002));
    EXPECT_EQ(10008, i.TakeControlNumber());
}

TEST_F(Instr, ColoursAreDerivedFromTheFourBaseColours)
{
    host.baseColours[0] = 0x00649678; // panel (120, 150, 100) as 0x00BBGGRR
    host.baseColours[1] = 0x00F3C929; // indicator (41, 201, 243)
    host.baseColours[2] = 0x00030201;
    host.baseColours[3] = 0x00060504;
    TInstr& i = Bare(1);
    const TRgb* c = i.GetColours();
    // Entries 0, 6, 24 and 25 are the base colours themselves, and others are mixed from them.
    // Colour 7 is the indicator at 0.7 with the fraction cut off: 41 gives 28.7 and so 28.
    const TRgb want[TInstr::kColours] = {
        {120, 150, 100}, {201, 213, 193}, {74, 93, 62},    {114, 123, 108}, {79, 86, 75},    {45, 49, 43},
        {41, 201, 243},  {28, 140, 170},  {16, 80, 97},    {37, 46, 31},    {215, 20, 40},   {151, 68, 68},
        {213, 180, 180}, {93, 42, 42},    {91, 112, 138},  {189, 197, 208}, {56, 69, 85},    {111, 135, 141},
        {197, 207, 209}, {68, 83, 87},    {57, 72, 48},    {50, 50, 50},    {28, 28, 28},    {255, 255, 255},
        {1, 2, 3},       {4, 5, 6},
    };
    for (int k = 0; k < TInstr::kColours; ++k)
        EXPECT_EQ(want[k], c[k]) << "colour " << k << ": " << c[k].r << " " << c[k].g << " " << c[k].b;

    const uint32_t* picture = i.GetPanelPicture();
    const uint32_t ground = 0xFF789664;
    // The fraction is cut off here too: 150 x 0.75 = 112.5 becomes 112, or 0x70. The picture holds
    // red above green above blue, the reverse of the order in the base colours.
    const uint32_t dot = 0xFF5A704B; // colour 0 x 0.75
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ((x % 4 == 0 && y % 4 == 0) ? dot : ground, picture[y * 64 + x]) << x << "," << y;
}

TEST_F(Instr, ColoursReadFromAStreamReplaceTheBaseColours)
{
    TMemoryStream stream;
    // Red is the lowest byte of each word. The four words fill the base colours in order, which
    // appear below as colours 0, 6, 24 and 25.
    for (int32_t word : {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00102030})
        stream.WriteInt32(word);
    TInstr& i = Bare(1);
    i.ReadColours(stream);
    // Derives the other colours anew from the base colours just read.
    i.UpdateColours();
    EXPECT_EQ((TRgb{255, 0, 0}), i.GetColours()[0]);
    EXPECT_EQ((TRgb{0, 255, 0}), i.GetColours()[6]);
    EXPECT_EQ((TRgb{0, 0, 255}), i.GetColours()[24]);
    EXPECT_EQ((TRgb{0x30, 0x20, 0x10}), i.GetColours()[25]);
    // Shows that mixed colours follow as well: colour 1 is 0.4 of the panel colour plus 153, so
    // 255 stays 255 and 0 becomes 153.
    EXPECT_EQ((TRgb{255, 153, 153}), i.GetColours()[1]);
}

} // namespace
} // namespace qv
