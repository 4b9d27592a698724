/*
 * Checks how a category and number are looked up as a module descriptor, and what the descriptors
 * hold. The first tests pin the look-up rules: which pairs fall back to another record, which
 * share one and which answer null. Later ones compare chosen records value by value, and the last
 * sweeps the whole catalogue for rules that hold between the fields of a record. Most look-up
 * tests compare pointers, so equal means the very same record, not merely one with the same
 * contents.
 */
#include "model/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

using namespace qv;

namespace {

// Serves as the yardstick for a failed look-up: a number without a record answers this same
// pointer in several categories.
const TModuleDescriptor* Macro() { return GetModuleDescriptor(kCategoryMacro, 0); }

std::string Where(const TCatalogueEntry& e)
{
    // Labels a failure in the form (0, 15) "Saw FM".
    return "(" + std::to_string(e.category) + ", " + std::to_string(e.number) + ") \"" + e.descriptor->name + "\"";
}

// Handler ids that no engine table serves: an event pin naming one would be
// bound to nothing.
bool IsUnservedHandlerId(int32_t id)
{
    return id == 1 || id == 2 || (id >= 154 && id <= 157) || id == 164 || id == 165 || (id >= 168 && id <= 205);
}

// Handler ids that only the one-voice table serves: their modules must be
// mono-only, or a poly block would bind nothing.
bool IsMonoOnlyHandlerId(int32_t id)
{
    // Includes every id that IsUnservedHandlerId lists, so a change to one list may need the same
    // in the other. The last range is open upwards; the sweep below bounds ids by
    // kMaxEventHandlerId.
    return id == 1 || id == 2 || id == 41 || id == 42 || id == 104 || id == 118 || id == 123 || id == 124 ||
           (id >= 126 && id <= 128) || (id >= 153 && id <= 157) || (id >= 159 && id <= 165) ||
           (id >= 168 && id <= 205) || id == 221 || (id >= 235 && id <= 237) || id >= 240;
}

bool OwnsNoEngineSlots(int32_t category)
{
    return category == kCategoryInTerminal || category == kCategoryOutTerminal || category == kCategorySwitch;
}

} // namespace

TEST(Catalogue, SourceNumbersWithoutRecordFallToOrdinaryModules)
{
    EXPECT_EQ(GetModuleDescriptor(1, 2), GetModuleDescriptor(0, 2));
    EXPECT_STREQ(GetModuleDescriptor(1, 2)->name, "+");
    EXPECT_EQ(GetModuleDescriptor(1, 2)->inputs.size(), 4u);
    EXPECT_EQ(GetModuleDescriptor(1, 99), GetModuleDescriptor(0, 99));
    EXPECT_STREQ(GetModuleDescriptor(1, 99)->name, "A to E Trig");
    for (int n : {14, 15, 16, 25})
        EXPECT_EQ(GetModuleDescriptor(1, n), GetModuleDescriptor(0, n)) << n;
    // The counter-case: a source number that has a record keeps it and does not fall through.
    EXPECT_STREQ(GetModuleDescriptor(1, 1)->name, "Fader");
}

// Numbers without a record: the gaps among the ordinary modules, those past the type table's
// last one, and any the table could never list.
TEST(Catalogue, NumbersWithoutARecordYieldTheMacro)
{
    ASSERT_NE(Macro(), nullptr);
    EXPECT_STREQ(Macro()->name, "Macro");
    // Taken from the type table, so the test follows when ordinary modules are added at the end.
    const int32_t pastTheLast = HighestTypeNumber(kCategoryModule) + 1;
    // The first element spells out std::pair because the list's type is deduced from it. {1, 400}
    // falls twice: no source record, then no ordinary one, so the macro answers.
    for (auto [category, number] : {std::pair{0, 23}, {0, 195}, {0, 221}, {0, 225}, {0, pastTheLast},
                                    {0, pastTheLast + 1}, {0, -1}, {7, 15}, {1, 400}})
        EXPECT_EQ(GetModuleDescriptor(category, number), Macro()) << category << "/" << number;
}

// A listed type that the look-up answered with the macro's record, or with another type's, would
// be built as that module without a word.
TEST(Catalogue, EveryListedTypeAnswersWithItsOwnRecord)
{
    // The look-up must lead back to the entry it started from.
    for (const TCatalogueEntry& e : AllCatalogueEntries())
        EXPECT_EQ(GetModuleDescriptor(e.Type()), e.descriptor) << Where(e);

    // Types that fall on to another record by design.
    const TModuleType fallingOn[] = {types::kOldSawtooth, types::kOldGate, types::kRecordlessModule};
    // Goes the other way, from the type table to the catalogue. This finds a listed type that has
    // no entry, which the loop above cannot notice.
    for (const TModuleTypeRow& row : kModuleTypes) {
        // The macro is left out because it would rightly equal Macro() and fail the check.
        if (row.type == types::kMacro || IsInGroup(row.type, fallingOn))
            continue;
        const TModuleDescriptor* d = GetModuleDescriptor(row.type);
        EXPECT_TRUE(d && d != Macro()) << row.name << " (" << row.type.category << ", " << row.type.number
                                       << ") has no record of its own";
    }
}

TEST(Catalogue, EveryNumberedTypeHasItsOwnRecord)
{
    const std::set<int> moduleGaps{23, 195, 221, 225};
    // Comparing two truths checks both directions: a number that loses its record fails, and so
    // does a gap that gains one without leaving the set.
    for (int n = 0; n <= HighestTypeNumber(kCategoryModule); ++n)
        EXPECT_EQ(GetModuleDescriptor(0, n) == Macro(), moduleGaps.count(n) == 1) << "0/" << n;

    // A source gap shows as the ordinary module's record of the same number, not as the macro.
    const std::set<int> sourceGaps{2, 14, 15, 16, 25};
    for (int n = 0; n <= HighestTypeNumber(kCategorySource); ++n)
        EXPECT_EQ(GetModuleDescriptor(1, n) == GetModuleDescriptor(0, n), sourceGaps.count(n) == 1) << "1/" << n;

    for (int n = 0; n <= HighestTypeNumber(kCategorySwitch); ++n)
        EXPECT_EQ(GetModuleDescriptor(7, n)->controlKind, kControlSwitch) << "7/" << n;

    // Neighbours that share a record are not gaps: 152 and 153 have one that is not the macro's,
    // 19 and 20 one that is not an ordinary module's.
    EXPECT_EQ(GetModuleDescriptor(0, 152), GetModuleDescriptor(0, 153));
    EXPECT_EQ(GetModuleDescriptor(1, 19), GetModuleDescriptor(1, 20));
}

TEST(Catalogue, CategoriesWithoutRecordsAndUnknownTerminalsYieldNone)
{
    // Unlike an unknown module, source or switch number, these pairs answer null, so a caller has
    // to check before using the result. For terminals, 4 and -1 lie outside the known numbers.
    for (auto [category, number] : {std::pair{5, 4}, {6, 4}, {5, -1}, {2, 0}, {3, 0}, {8, 0}, {11, 0}, {-1, 0}})
        EXPECT_EQ(GetModuleDescriptor(category, number), nullptr) << category << "/" << number;
}

TEST(Catalogue, MacroInstrumentAndDecoIgnoreTheNumber)
{
    for (int category : {4, 9, 10}) {
        const TModuleDescriptor* first = GetModuleDescriptor(category, 0);
        ASSERT_NE(first, nullptr) << category;
        // The large and the negative number show that no range is applied in these categories.
        for (int n : {1, 7, 229, 100000, -5})
            EXPECT_EQ(GetModuleDescriptor(category, n), first) << category << "/" << n;
    }
    EXPECT_EQ(GetModuleDescriptor(9, 3)->controlKind, kControlInstrument);
    EXPECT_EQ(GetModuleDescriptor(9, 3)->monoSwitchable, 0);
    EXPECT_EQ(GetModuleDescriptor(10, 3)->controlKind, kControlDeco);
    EXPECT_EQ(Macro()->iconId, 8042);
    EXPECT_TRUE(Macro()->inputs.empty() && Macro()->outputs.empty());
}

TEST(Catalogue, TerminalsShareOneRecordPerSignalKind)
{
    EXPECT_EQ(GetModuleDescriptor(5, 0), GetModuleDescriptor(5, 1));
    EXPECT_EQ(GetModuleDescriptor(5, 2), GetModuleDescriptor(5, 3));
    // The border between the kinds lies between 1 and 2: number 0 has an audio pin and number 2 an
    // event pin, as checked below.
    EXPECT_NE(GetModuleDescriptor(6, 1), GetModuleDescriptor(6, 2));
    EXPECT_STREQ(GetModuleDescriptor(6, 0)->description, "Audio out terminal.");

    const TInPinDescriptor& audio = GetModuleDescriptor(6, 0)->inputs[0];
    EXPECT_EQ(audio.kind, kPinPolyAudio);
    // Must agree with kNoEngineSlot, which the last test demands of terminal pins.
    EXPECT_EQ(audio.id, -1);
    EXPECT_FLOAT_EQ(audio.rangeMin, -1);
    EXPECT_FLOAT_EQ(audio.step, 0.02f);
    EXPECT_EQ(GetModuleDescriptor(6, 2)->inputs[0].kind, kPinPolyEvent);
}

TEST(Catalogue, AudioPortNumbersAnswerThePortRecords)
{
    for (int n : {82, 83, 85, 114})
        EXPECT_EQ(GetModuleDescriptor(0, n), &AudioOutDescriptor()) << n;
    EXPECT_EQ(GetModuleDescriptor(0, 113), &AudioInDescriptor());
    // Inputs 0 and 1 are "Tun" and "Lvl"; channel input k names signal slot k - 2.
    const TModuleDescriptor& out = AudioOutDescriptor();
    // Stops the test on a wrong size, since the lines below index up to 5. The 18 are the two
    // leading inputs and 16 channels, as many as the audio input record has outputs.
    ASSERT_EQ(out.inputs.size(), 18u);
    EXPECT_STREQ(out.inputs[1].label, "Lvl");
    EXPECT_EQ(out.inputs[5].id, 3);
    EXPECT_EQ(AudioInDescriptor().outputs.size(), 16u);
}

TEST(Catalogue, FullRecordsOfTheTellingRows)
{
    const TModuleDescriptor* saw = GetModuleDescriptor(0, 15);
    ASSERT_NE(saw, nullptr);
    EXPECT_STREQ(saw->name, "Saw FM");
    EXPECT_EQ(saw->iconId, 8060);
    EXPECT_EQ(saw->signalSlots, 2);
    EXPECT_EQ(saw->stateWords, 3);
    ASSERT_EQ(saw->inputs.size(), 3u);
    EXPECT_EQ(saw->inputs[0].kind, kPinPolyEvent);
    // On an event pin the id names a handler; on an audio pin it names a signal slot, as for input
    // 2 below.
    EXPECT_EQ(saw->inputs[0].id, 34);
    EXPECT_FLOAT_EQ(saw->inputs[0].defaultValue, 60);
    // The last of the two signal slots, 0 and 1.
    EXPECT_EQ(saw->inputs[2].id, 1);
    // The last of the three state words, 0 to 2: with stateWords at 2 this output would lie
    // outside the block.
    EXPECT_EQ(saw->outputs[0].stateIndex, 2);

    const TModuleDescriptor* fader = GetModuleDescriptor(1, 1);
    EXPECT_EQ(fader->monoOnly, 1);
    EXPECT_EQ(fader->keepsDescription, 1);
    // A mono-only record may not carry poly pins, so this kind goes with the monoOnly flag above.
    EXPECT_EQ(fader->outputs[0].kind, kPinMonoEvent);
    EXPECT_STREQ(fader->outputs[0].help, "Output for the control value.");

    const TModuleDescriptor* combiner = GetModuleDescriptor(0, 69);
    EXPECT_EQ(combiner->keepsName, 0);
    EXPECT_EQ(combiner->inputs[0].kind, kPinPolyAudio);
    // Poly in and mono out on one module, so the pin kinds have to be read pin by pin.
    EXPECT_EQ(combiner->outputs[0].kind, kPinMonoAudio);
    EXPECT_EQ(GetModuleDescriptor(0, 213)->inputs[0].kind, kPinMonoAudio);
}

// Every record must size the engine memory block for what its pins address,
// and every pair must have only one record.
TEST(Catalogue, EveryRecordIsConsistent)
{
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const TCatalogueEntry& e : AllCatalogueEntries()) {
        SCOPED_TRACE(Where(e));
        const TModuleDescriptor& d = *e.descriptor;
        // The second member of insert's result is false when the pair was already there.
        EXPECT_TRUE(pairs.insert({e.category, e.number}).second) << "pair filed twice";
        EXPECT_STRNE(d.name, "");
        EXPECT_EQ(d.hasPins, 1);
        EXPECT_GE(d.controlKind, 0);
        EXPECT_LE(d.controlKind, 12);
        EXPECT_LE(d.inputs.size(), size_t(kMaxPinsPerDirection));
        EXPECT_LE(d.outputs.size(), size_t(kMaxPinsPerDirection));
        // A module that can only be mono has nothing to switch, so the two flags exclude each
        // other.
        if (d.monoOnly) {
            EXPECT_EQ(d.monoSwitchable, 0);
        }

        // Starts empty for each record, as slots are numbered within one module and repeat across
        // modules.
        std::set<int32_t> signalSlots;
        for (const TInPinDescriptor& pin : d.inputs) {
            SCOPED_TRACE(pin.name);
            EXPECT_GE(pin.kind, 0);
            EXPECT_LE(pin.kind, 3);
            EXPECT_STRNE(pin.help, "");
            if (d.monoOnly) {
                EXPECT_FALSE(IsPolyPin(pin.kind));
            }
            if (OwnsNoEngineSlots(e.category)) {
                EXPECT_EQ(pin.id, kNoEngineSlot);
            } else if (IsEventPin(pin.kind)) {
                EXPECT_GE(pin.id, 0);
                EXPECT_LE(pin.id, kMaxEventHandlerId);
                EXPECT_FALSE(IsUnservedHandlerId(pin.id)) << pin.id;
                if (IsMonoOnlyHandlerId(pin.id)) {
                    EXPECT_EQ(d.monoOnly, 1) << pin.id;
                }
            } else {
                // With signalSlots at 2, ids 0 and 1 pass, while 2 would address memory past the
                // slots. Two inputs on one slot would share a single signal.
                EXPECT_GE(pin.id, 0);
                EXPECT_LT(pin.id, d.signalSlots);
                EXPECT_TRUE(signalSlots.insert(pin.id).second) << "signal slot used twice";
            }
        }
        for (const TOutPinDescriptor& pin : d.outputs) {
            SCOPED_TRACE(pin.help);
            EXPECT_GE(pin.kind, 0);
            EXPECT_LE(pin.kind, 3);
            EXPECT_STRNE(pin.help, "");
            if (d.monoOnly) {
                EXPECT_FALSE(IsPolyPin(pin.kind));
            }
            if (OwnsNoEngineSlots(e.category)) {
                EXPECT_EQ(pin.stateIndex, kNoEngineSlot);
                // The range checks below would reject kNoEngineSlot, so these pins end here.
                continue;
            }
            EXPECT_GE(pin.stateIndex, 0);
            EXPECT_LT(pin.stateIndex, d.stateWords);
            // An event output's fan-out list is the one numbered by its value slot.
            if (IsEventPin(pin.kind)) {
                // An event output has to keep both limits. With 5 state words and 2 event output
                // slots, index 1 passes, while 3 is a valid state word but has no fan-out list.
                EXPECT_LT(pin.stateIndex, d.eventOutputSlots);
            }
        }
    }
}
