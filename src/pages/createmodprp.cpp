// Which page edits which module.
#include "base/message.h"
#include "model/modules/smodul.h"
#include "pages/appearancepages.h"
#include "pages/instrpages.h"
#include "pages/modpages.h"
#include "pages/pages.h"
#include "pages/picturepages.h"
#include "pages/samplepages.h"
#include "pages/tablepages.h"
#include "pages/tapedeckpage.h"

namespace qv {

namespace {

// Category 0, and the category-1 types that take the page of the category-0
// type of the same number.
IModPrp* CreateModulePrp(TSModul* m, int number)
{
    // Case labels in one switch must differ, so a number stands for one type here. A category-1
    // type that needs another page than the category-0 type of its number has to be caught in
    // CreateSourcePrp, before it gets this far.
    switch (number) {
    case types::kSequencer6.number:
    case types::kSequencer8.number:
    case types::kSequencer12.number:
    case types::kSequencer16.number:
    case types::kAudioCombiner.number:
    case types::kEventCombiner.number:
    case types::kSelectMax.number:
    case types::kSelectMin.number:
    case types::kClockOsc.number:
    case types::kToVoiceEvent.number:
    case types::kFromVoiceEvent.number:
    case types::kSnapShot.number:
    case types::kFromVoice.number:
    case types::kToVoice.number:
        return NewPlainPrp(m, kMonoModPrp);
    case types::kStaticDelay.number:
    case types::kDiffuserDelay.number:
        return NewPlainPrp(m, kStaticDelayPrp);
    case types::kTapedeck1.number:
    case types::kTapedeck2.number:
        return NewTapedeckPrp(m);
    case types::kSampler.number:
    case types::kSamplerFm.number:
        return NewSamplerAndSamplerFMPrp(m);
    case types::kSamplerLoop.number: return NewSamplerLoopPrp(m);
    case types::kBeatLoop.number: return NewBeatLoopPrp(m);
    case types::kResynth.number: return NewResynthPrp(m);
    case types::kPitchFormer.number: return NewPitchFormerPrp(m);
    case types::kEventTable.number:
    case types::kAudioTable.number:
        return NewArrayModPrp(m);
    case types::kGrainCloud.number: return NewGrainCloudPrp(m);
    case types::kRecordlessModule.number: return NewBitmapPrp(m);
    case types::kBitmap.number: return NewBitmapStaticPrp(m);
    case types::kModDelay.number:
    case types::kGrainDelay.number:
    case types::kMultiTapDelay.number:
        return NewDelayPrp(m);
    case types::kLookup.number: return NewLookupPrp(m);
    case types::kOldComment.number:
    case types::kComment.number:
        return NewPlainPrp(m, kCommentPrp);
    case types::kLamp.number:
    case types::kLampAlias.number:
    case types::kLevelMeter.number:
    case types::kMeter.number:
    case types::kLevelLamp.number:
        return NewPlainPrp(m, kLampPrp);
    case types::kControllerOut.number: return NewPlainPrp(m, kETMCtrlPrp);
    case types::kPolyAftertouchOut.number: return NewPlainPrp(m, kETMPolyATPrp);
    case types::kNoteOut.number: return NewPlainPrp(m, kETMNotePrp);
    // Three outputs borrow the form of the pitch bend source, as they need just a label and an
    // output range.
    case types::kPitchBendOut.number:
    case types::kProgramOut.number:
    case types::kChannelAftertouchOut.number:
        return NewPlainPrp(m, kMidiPitchbendPrp);
    case types::kScope.number: return NewPlainPrp(m, kScopePrp);
    case types::kRampSmoother.number:
    case types::kSmoother.number:
        return NewPlainPrp(m, kSmootherPrp);
    case types::kLadder.number:
    case types::kLadderF.number:
        return NewLadderFiltPrp(m);
    case types::kScanner.number: return NewScannerPrp(m);
    // A number without a case still gets a page, so a new type needs an entry only if
    // kProcessingPrp doesn't suit it. This also holds for numbers handed on by CreateSourcePrp.
    default: return NewPlainPrp(m, kProcessingPrp);
    }
}

// Asked first for category 1, because the same number can stand for another type in category 0. If
// a type that needs its own page is left out here, it silently gets the page of that other type.
IModPrp* CreateSourcePrp(TSModul* m, int number)
{
    switch (number) {
    case types::kConstant.number: return NewPlainPrp(m, kConstantPrp);
    case types::kFader.number: return NewPlainPrp(m, kFaderPrp);
    case types::kSTGate.number:
    case types::kChannelAftertouch.number:
    case types::kProgramChange.number:
        return NewPlainPrp(m, kMidiCaStgPrp);
    case types::kOnVelocity.number:
    case types::kOffVelocity.number:
    case types::kGate.number:
    case types::kNotePitch.number:
    case types::kPolyAftertouch.number:
        return NewPlainPrp(m, kMidiPolyPrp);
    // Kept apart from the gate types above, because its form adds the row for one note number.
    case types::kSelGate.number: return NewPlainPrp(m, kSelNoteGatePrp);
    case types::kPitchBend.number: return NewPlainPrp(m, kMidiPitchbendPrp);
    case types::kController.number:
    case types::kSelPolyAftertouch.number:
    case types::kRpn.number:
    case types::kNrpn.number:
        return NewPlainPrp(m, kCtrlSelATPrp);
    case types::kButton.number: return NewPlainPrp(m, kButtonPrp);
    case types::kClock96.number:
    case types::kStart.number:
    case types::kStartAlias.number:
        return NewPlainPrp(m, kMidiClockPrp);
    case types::kSync.number: return NewPlainPrp(m, kMidiSyncPrp);
    case types::kXY.number: return NewXYPrp(m);
    case types::kTextView.number: return NewTextViewPrp(m);
    case types::kSpread.number:
    case types::kSongPos.number:
    case types::kTempoInfo.number:
    case types::kVoiceInfo.number:
    case types::kSystemInfo.number:
    case types::kParameter.number:
    case types::kNoteRange.number:
    case types::kMidiChannel.number:
    case types::kTuningInfo.number:
        return NewPlainPrp(m, kMonoModPrp);
    // The number is passed on unchanged and looked up among the category-0 types; if it has no
    // case there either, the page is kProcessingPrp.
    default: return CreateModulePrp(m, number);
    }
}

} // namespace

// Chooses by category first, and by number only for modules and sources. Macros, terminals and
// switches get one form per category, whatever their type, and both terminal categories share
// kMonoModPrp.
IModPrp* CreateModPrp(TSModul* module)
{
    if (!module)
        return nullptr;
    const int number = module->GetNumber();
    switch (module->GetCategory()) {
    case kCategoryModule: return CreateModulePrp(module, number);
    case kCategorySource: return CreateSourcePrp(module, number);
    case kCategoryMacro: return NewPlainPrp(module, kMacroPrp);
    case kCategoryInTerminal:
    case kCategoryOutTerminal: return NewPlainPrp(module, kMonoModPrp);
    case kCategorySwitch: return NewPlainPrp(module, kSwitchPrp);
    // Other categories have no main page. An instrument is served by the Instr pages of NewPage
    // instead, so callers must be ready for null.
    default: return nullptr;
    }
}

// Both choices run in order and the first match wins: macro before instrument, and table before
// XY. A node that is neither macro nor instrument counts as a module, and a look that is neither
// table nor XY as common.
TModPrpKind TModPrpFactory::KindOf(TSModul& module)
{
    using K = TModPrpKind;
    const K::TNode node = module.IsCategory(kCategoryMacro)        ? K::TNode::Macro
                          : module.IsCategory(kCategoryInstrument) ? K::TNode::Instrument
                                                                   : K::TNode::Module;
    const K::TLook look = module.IsTable() ? K::TLook::Table
                          : module.IsType(types::kXY)                             ? K::TLook::XY
                                                                                  : K::TLook::Common;
    // The middle field is false for kComment, whose main page is already kCommentPrp, the form
    // that the separate comment page shows. An XY pad, for example, gives Module, true and XY.
    return {node, !module.IsType(types::kComment), look};
}

// The module comes as a reference, so the null check in CreateModPrp never applies on this path.
// The result can still be null: for a page without a case, or for Main when the category has no
// main page. Nothing here compares the page with KindOf, so the caller has to ask for one that
// suits the module.
IModPrp* TModPrpFactory::NewPage(TModPrpPage page, TSModul& module)
{
    switch (page) {
    case TModPrpPage::Main: return CreateModPrp(&module);
    case TModPrpPage::Comment: return NewPlainPrp(&module, kCommentPrp);
    case TModPrpPage::Appearance: return NewApperancePrp(&module);
    case TModPrpPage::XYAppearance: return NewXYApperancePrp(&module);
    case TModPrpPage::ArrayAppearance: return NewArrayAppearancePrp(&module);
    case TModPrpPage::Array: return NewArrayPrp(&module);
    case TModPrpPage::GridParams: return NewGridParamsPrp(&module);
    case TModPrpPage::Instr: return NewInstrPrp(&module);
    case TModPrpPage::InstrMidi: return NewInstrMidi(&module);
    case TModPrpPage::InstrInfo: return NewInstrInfo(&module);
    case TModPrpPage::InstrAppearance: return NewInstrAppearance(&module);
    default: return nullptr;
    }
}

// Has to run before the factory is first needed. The factory is built on the first call and lives
// until the program ends, so the pointer handed over stays valid; a second call installs the same
// object again.
void InstallPropertyPages()
{
    static TModPrpFactory factory;
    SetModPrpFactory(&factory);
}

} // namespace qv
