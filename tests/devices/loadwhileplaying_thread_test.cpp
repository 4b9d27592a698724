// Opening ensemble files while the blocks run: the tree is read aside beside
// them, so a file refused among its modules never stops processing and the
// open ensemble plays on as it was, and a file read whole stops the blocks
// only for the swap. Run under ThreadSanitizer this shows that the read
// touches nothing the audio thread reads or writes beside it, not even a
// table it shares by path with the playing ensemble.
#include "clockedensemble.h"
#include "synth.h"

#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/allocationcount.h"
#include "model/files/ensfile.h"
#include "model/modules/table.h"
#include "sound/audiofilemap.h"
#include "sound/soundfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// The least and the greatest sample of a block's left channel, in one word
// that an atomic holds without a lock.
struct alignas(8) TLevels {
    float least = 0.0f;
    float greatest = 0.0f;
    bool operator==(const TLevels&) const = default;
};

struct LoadsWhilePlaying : TClockedEnsembleTest {
    explicit LoadsWhilePlaying(TModules modules = TModules::kEngine) : TClockedEnsembleTest(modules) {}

    // Blocks back to back, each one's left channel (its least and its
    // greatest sample) checked against the block expected while a refused
    // file is read.
    void Play()
    {
        TClockedEnsembleTest::Play(TPace::kBackToBack, [this](const TChannelBuffer& out) {
            const auto [least, greatest] = std::minmax_element(out.Channel(0), out.Channel(0) + out.Length());
            const TLevels levels{*least, *greatest};
            if (watching.load() && !(levels == expected.load()))
                ++strays;
            lastBlock.store(levels);
        });
    }

    // Counts written blocks, not periods: those the hook has seen, so that
    // the levels read afterwards are theirs.
    void AwaitWritten(int blocks)
    {
        const int until = driver->computed.load() + blocks;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (driver->computed.load() < until && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    // What the blocks play once it stays the same for a few of them; without
    // ticks, what they play before the scheduler makes a rebuild owed.
    TLevels SteadyLevels(bool ticks = true)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        TLevels levels = lastBlock.load();
        for (int same = 0; same < 4 && std::chrono::steady_clock::now() < end;) {
            if (ticks)
                scheduler.Tick();
            AwaitWritten(1);
            const TLevels now = lastBlock.load();
            same = now == levels ? same + 1 : 0;
            levels = now;
        }
        return levels;
    }

    std::string Saved(const std::string& leaf)
    {
        WriteEnsembleFile(*ensemble, *NameOf(folder / leaf), false);
        std::ifstream in(folder / leaf, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void Save(const std::string& leaf, const std::string& bytes)
    {
        std::ofstream(folder / leaf, std::ios::binary) << bytes;
    }

    bool Load(const std::string& leaf) { return LoadEnsembleFile(*ensemble, *NameOf(folder / leaf)); }

    // An Audio Table module whose table has a path, its output played.
    TSModul* PlayTableIntoOutput()
    {
        constexpr int kTableOut = 2;
        TSModul* reader = PlayIntoOutput(*ensemble, types::kAudioTable, kTableOut);
        auto* table = new TRealArray;
        table->SetFileName(MakeStr("/nowhere/played.ovt"));
        table->AttachTo(reader);
        table->AddUser(reader);
        return reader;
    }

    std::atomic<bool> watching{false};
    std::atomic<TLevels> expected{TLevels{}};
    std::atomic<TLevels> lastBlock{TLevels{}};
    std::atomic<int> strays{0};
};

TEST_F(LoadsWhilePlaying, AFileRefusedAmongItsModulesStopsNoBlockAndAWholeOneStopsThemForTheSwap)
{
    constexpr int kRounds = 6;
    // A fader's value: the output is that value, block after block.
    TSModul* value = PlayIntoOutput(*ensemble, types::kFader);
    value->mpMem->mPosition = value->mpMem->mResolution / 2;
    const std::string quiet = Saved("quiet.ens");
    SetFaderToTop(value);
    const std::string loud = Saved("loud.ens");
    // Damaged well after the head: cut short inside the tree, and a later
    // module record's tag broken.
    std::string broken = loud;
    broken[broken.rfind("KSModul") + 2] ^= 0x20;
    Save("cut.ens", loud.substr(0, loud.size() * 3 / 5));
    Save("broken.ens", broken);
    ensemble->RebuildLists();
    Play();

    TLevels played[2];
    for (int round = 0; round < kRounds; ++round) {
        for (int which : {0, 1}) {
            SCOPED_TRACE("round " + std::to_string(round) + (which ? ", quiet" : ", loud"));
            const int pausesBefore = driver->pauses.load();
            ASSERT_TRUE(Load(which ? "quiet.ens" : "loud.ens"));
            EXPECT_EQ(driver->pauses.load() - pausesBefore, 1) << "the swap alone stops the blocks";
            const TLevels levels = SteadyLevels();
            EXPECT_GT(levels.least, 0.1f);
            if (round > 0) {
                EXPECT_EQ(levels, played[which]) << "a file read whole plays as it did before";
            }
            played[which] = levels;
            for (const char* damaged : {"cut.ens", "broken.ens"}) {
                SCOPED_TRACE(damaged);
                const int pauses = driver->pauses.load();
                const int idled = driver->idled.load();
                expected.store(levels);
                watching.store(true);
                EXPECT_FALSE(Load(damaged));
                scheduler.Tick();
                AwaitWritten(2);
                watching.store(false);
                EXPECT_EQ(driver->pauses.load(), pauses) << "a refused file stops no block";
                EXPECT_EQ(driver->idled.load(), idled);
                EXPECT_EQ(strays.exchange(0), 0) << "the open ensemble plays on as it was";
            }
        }
    }
    EXPECT_NE(played[0], played[1]) << "each file read whole is the one that plays";
    EXPECT_EQ(messages.shown.size(), size_t(2 * 2 * kRounds)) << "each refusal is told once";
}

// Each file holds a table of the path the playing table has, of another
// size (so its users' position scales change with its cells) and value: the
// playing table takes the file's cells and scales while no block reads them.
TEST_F(LoadsWhilePlaying, AFileSharingThePlayingTablesPathChangesItOnlyAtTheSwap)
{
    constexpr int kRounds = 30;
    TSModul* reader = PlayTableIntoOutput();
    TRealArray* table = reader->mpTable.load();
    struct TContent {
        const char* leaf;
        int width;
        float value;
    };
    const TContent contents[] = {{"narrow.ens", 4, 0.25f}, {"wide.ens", 64, 0.75f}};
    for (const TContent& c : contents) {
        ASSERT_TRUE(table->Resize(c.width, 1));
        table->FillRegion(c.value, 0, c.width, 0, 1);
        ApplyTable(reader);
        Saved(c.leaf);
    }
    ensemble->RebuildLists();
    Play();

    for (int round = 0; round < kRounds; ++round)
        for (const TContent& c : contents) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + c.leaf);
            ASSERT_TRUE(Load(c.leaf));
            const TLevels levels = SteadyLevels();
            EXPECT_NEAR(levels.least, c.value, 1e-4);
            EXPECT_NEAR(levels.greatest, c.value, 1e-4);
        }
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

// Whichever allocation of a load fails, in the read, the swap, the rebuild
// or the restart, the old ensemble plays on or the new one plays whole, at
// once rather than after a rebuild the scheduler makes later, and the user
// reads one "Out of Memory !!!"; nothing the blocks still run is freed and
// nothing leaks (the address sanitizer's build shows that).
TEST_F(LoadsWhilePlaying, ALoadShortOfMemoryLeavesTheOldEnsemblePlayingOrTheNewOneWhole)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    TSModul* value = PlayIntoOutput(*ensemble, types::kFader);
    value->mpMem->mPosition = value->mpMem->mResolution / 2;
    Saved("quiet.ens");
    SetFaderToTop(value);
    Saved("loud.ens");
    ensemble->RebuildLists();
    Play();
    const TLevels loud = SteadyLevels();
    ASSERT_TRUE(Load("quiet.ens"));
    const TLevels quiet = SteadyLevels();
    ASSERT_NE(quiet, loud);
    const auto loudName = NameOf(folder / "loud.ens");

    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        messages.shown.clear();
        bool loaded = false;
        bool failed = false;
        {
            const TFailAllocation failing(n);
            loaded = LoadEnsembleFile(*ensemble, *loudName);
            failed = failing.Failed();
        }
        IAudioPort& port = *ensemble->GetAudioDriver();
        EXPECT_TRUE(port.IsProcessing());
        if (driver->refusedStarts.exchange(0) > 0) {
            port.StopProcessing();
            port.StartProcessing();
        }
        EXPECT_EQ(SteadyLevels(false), loaded ? loud : quiet) << "what plays before any rebuild the load may owe";
        // A step that recovered on its own leaves the load whole and untold.
        if (!loaded || !messages.shown.empty()) {
            ASSERT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});
        }
        if (!failed) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
            return;
        }
        ASSERT_TRUE(Load("quiet.ens"));
        ASSERT_EQ(SteadyLevels(), quiet);
    }
}

// Blocks at the port's pace that a test holds stuck from inside, as a
// driver whose thread the system stalls does.
struct LoadsBehindAStuckBlock : LoadsWhilePlaying {
    LoadsBehindAStuckBlock() : LoadsWhilePlaying(TModules::kWithSamples) {}
    void TearDown() override
    {
        stick = false;
        if (staller.joinable())
            staller.join();
        LoadsWhilePlaying::TearDown();
    }

    void Play()
    {
        TClockedEnsembleTest::Play(TPace::kPortPace, [this](const TChannelBuffer&) {
            if (!stick.load())
                return;
            stuckBlocks.fetch_add(1);
            while (stick.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    // Returns once a block is stuck; a thread of the test lets it go `stall`
    // after that.
    void StickFor(std::chrono::milliseconds stall)
    {
        const int before = stuckBlocks.load();
        stick = true;
        while (stuckBlocks.load() == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        staller = std::thread([this, stall] {
            std::this_thread::sleep_for(stall);
            stick = false;
        });
    }

    void AwaitLetGo()
    {
        staller.join();
        AwaitBlocks(2);
    }

    std::atomic<bool> stick{false};
    std::atomic<int> stuckBlocks{0};
    std::thread staller;
};

// What a file read aside builds (a sampler's map and its sound, a delay's
// lines, a table) no block reads before the swap, so the read waits for none:
// behind a block stuck for a second a good file is refused at the swap
// alone, said so, and a file damaged after those modules' records is told as
// damaged. Nothing of either is a shortage, and the open ensemble plays on.
TEST_F(LoadsBehindAStuckBlock, AFileWithASampleMapIsRefusedOnlyAtTheSwapAndADamagedOneAsDamaged)
{
    std::string data;
    for (int f = 0; f < 400; ++f)
        data += Le16(f * 50);
    TScratchFolder::Put(folder / "sound.wav", Riff(Fmt(1, 44100, 16) + Chunk("data", data)));
    TSModul* sampler = PlayIntoOutput(*ensemble, types::kSampler);
    sampler->GetSampleMap()->AddSample(*NameOf(folder / "sound.wav"));
    InsertInto(Top(), types::kStaticDelay);
    // Their records before the table's level fader's, the last one.
    PlayTableIntoOutput();
    const std::string sampled = Saved("sampled.ens");
    std::string broken = sampled;
    broken[broken.rfind("KSModul") + 2] ^= 0x20;
    Save("broken.ens", broken);
    ensemble->RebuildLists();
    Play();

    struct TCase {
        const char* leaf;
        const char* told;
    };
    const TCase cases[] = {
        {"sampled.ens", "The audio engine does not answer, so the file was not opened. Try again once it plays."},
        {"broken.ens", "Not a valid ensemble file !"},
    };
    TSModul* open = Top();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.leaf);
        messages.shown.clear();
        StickFor(std::chrono::milliseconds(1000));
        EXPECT_FALSE(Load(c.leaf));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.told});
        EXPECT_EQ(Top(), open);
        AwaitLetGo();
    }
    messages.shown.clear();
    ASSERT_TRUE(Load("sampled.ens")) << "the file is good";
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
}

} // namespace
