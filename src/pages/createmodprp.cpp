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
    switch (number) {
    case 26: case 27: case 28: case 29: case 69: case 70: case 71: case 72: case 164: case 201: case 212:
    case 227: case 228: case 229:
        return NewPlainPrp(m, kMonoModPrp);
    case 79: case 166: return NewPlainPrp(m, kStaticDelayPrp);
    case 80: case 81: return NewTapedeckPrp(m);
    case 130: case 131: return NewSamplerAndSamplerFMPrp(m);
    case 135: return NewSamplerLoopPrp(m);
    case 170: return NewBeatWarpPrp(m);
    case 173: return NewGrainLoopPrp(m);
    case 174: return NewWaveTablePrp(m);
    case 215: case 216: return NewArrayModPrp(m);
    case 217: return NewGrainCloudPrp(m);
    case 221: return NewBitmapPrp(m);
    case 224: return NewBitmapStaticPrp(m);
    case 120: case 169: case 223: return NewDelayPrp(m);
    case 136: return NewScrubPrp(m);
    case 151: case 226: return NewPlainPrp(m, kCommentPrp);
    case 152: case 153: case 154: case 155: case 199: return NewPlainPrp(m, kLampPrp);
    case 156: return NewPlainPrp(m, kETMCtrlPrp);
    case 157: return NewPlainPrp(m, kETMPolyATPrp);
    case 158: return NewPlainPrp(m, kETMNotePrp);
    case 159: case 181: case 182: return NewPlainPrp(m, kMidiPitchbendPrp);
    case 165: return NewPlainPrp(m, kScopePrp);
    case 167: case 168: return NewPlainPrp(m, kSmootherPrp);
    case 210: case 219: return NewLadderFiltPrp(m);
    case 222: return NewScannerPrp(m);
    default: return NewPlainPrp(m, kProcessingPrp);
    }
}

IModPrp* CreateSourcePrp(TSModul* m, int number)
{
    switch (number) {
    case 0: return NewPlainPrp(m, kConstantPrp);
    case 1: return NewPlainPrp(m, kFaderPrp);
    case 3: case 11: case 26: return NewPlainPrp(m, kMidiCaStgPrp);
    case 4: case 5: case 6: case 7: case 9: return NewPlainPrp(m, kMidiPolyPrp);
    case 8: return NewPlainPrp(m, kSelNoteGatePrp);
    case 10: return NewPlainPrp(m, kMidiPitchbendPrp);
    case 12: case 13: case 22: case 23: return NewPlainPrp(m, kCtrlSelATPrp);
    case 17: return NewPlainPrp(m, kButtonPrp);
    case 18: case 19: case 20: return NewPlainPrp(m, kMidiClockPrp);
    case 21: return NewPlainPrp(m, kMidiSyncPrp);
    case 29: return NewXYPrp(m);
    case 32: return NewTextViewPrp(m);
    case 24: case 27: case 28: case 30: case 31: case 33: case 34: case 35: case 36:
        return NewPlainPrp(m, kMonoModPrp);
    default: return CreateModulePrp(m, number);
    }
}

} // namespace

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
    default: return nullptr;
    }
}

TModPrpKind TModPrpFactory::KindOf(TSModul& module)
{
    return {module.GetCategory(), module.GetCategory(), module.GetNumber()};
}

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

void InstallPropertyPages()
{
    static TModPrpFactory factory;
    SetModPrpFactory(&factory);
}

} // namespace qv
