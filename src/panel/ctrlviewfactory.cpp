// Which view shows a module on a panel.
#include "panel/ctrlviewfactory.h"

#include "base/message.h"
#include "model/modules/smodul.h"
#include "panel/bitmaptextviews.h"
#include "panel/buttonviews.h"
#include "panel/faderview.h"
#include "panel/fileview.h"
#include "panel/meterviews.h"
#include "panel/subpanelviews.h"
#include "panel/tableview.h"
#include "panel/waveformview.h"
#include "panel/xyview.h"

namespace qv {

namespace {

// The first three display types are looked at only when the control kind is File, the last only
// for kinds without a case of their own in ChooseCtrlView.
constexpr int kWaveformDisplay = 700;
constexpr int kTableDisplay = 900;
constexpr int kBitmapDisplay = 901;
constexpr int kTextDisplay = 902;

// The display type decides first and the module type second, so a look that does not fit the
// module falls back to the plain file view. Display type 900 on a module that is neither an event
// table nor an audio table gives File, for example.
TCtrlViewClass FileViewClass(const TSModul& m)
{
    switch (m.GetDisplayType()) {
    case kTableDisplay:
        if (m.IsType(types::kEventTable))
            return TCtrlViewClass::EventTable;
        if (m.IsType(types::kAudioTable))
            return TCtrlViewClass::AudioTable;
        return TCtrlViewClass::File;
    case kBitmapDisplay: return TCtrlViewClass::Bitmap;
    case kWaveformDisplay:
        // Tested before the group, so a module that answers to both tests gets the tapedeck view.
        if (m.IsTapedeck())
            return TCtrlViewClass::Tapedeck;
        if (m.IsInGroup(types::kSampleMapTypes))
            return TCtrlViewClass::Sampler;
        return TCtrlViewClass::File;
    default: return TCtrlViewClass::File;
    }
}

// Fits view classes constructed from parent and module; the placeholder takes the module alone and
// is made without this helper.
template <class V> ICtrlView* Make(IView* parent, TSModul* module) { return NewObject<V>(parent, module); }

} // namespace

// Decides without creating anything, so the choice can be made with no parent view at hand.
TCtrlViewClass ChooseCtrlView(const TSModul& module, int controlKind)
{
    switch (controlKind) {
    case CtrlKind::Fader: return TCtrlViewClass::Fader;
    case CtrlKind::Button: return TCtrlViewClass::Button;
    case CtrlKind::Switch: return TCtrlViewClass::Switch;
    case CtrlKind::Lamp: return TCtrlViewClass::Lamp;
    case CtrlKind::Meter: return TCtrlViewClass::Meter;
    case CtrlKind::Graph: return TCtrlViewClass::Graph;
    case CtrlKind::XY: return TCtrlViewClass::XY;
    case CtrlKind::File: return FileViewClass(module);
    case CtrlKind::Macro: return TCtrlViewClass::Macro;
    case CtrlKind::Instrument: return TCtrlViewClass::Instrument;
    case CtrlKind::Text: return TCtrlViewClass::Text;
    // Takes Deco and any number that is not a known kind. Kind 11 with display type 902 becomes
    // Text, with another display type Placeholder.
    default:
        return module.GetDisplayType() == kTextDisplay ? TCtrlViewClass::Text : TCtrlViewClass::Placeholder;
    }
}

ICtrlView* CreateCtrlView(IView* parent, TSModul* module, int controlKind)
{
    // Has to come first, because ChooseCtrlView takes the module by reference.
    if (!module)
        return nullptr;
    switch (ChooseCtrlView(*module, controlKind)) {
    case TCtrlViewClass::Fader: return Make<TFaderView>(parent, module);
    case TCtrlViewClass::Button: return Make<TButtonView>(parent, module);
    case TCtrlViewClass::Switch: return Make<TSwitchView>(parent, module);
    case TCtrlViewClass::Lamp: return Make<TLampView>(parent, module);
    case TCtrlViewClass::Meter: return Make<TMeterView>(parent, module);
    case TCtrlViewClass::Graph: return Make<TGraphView>(parent, module);
    case TCtrlViewClass::XY: return Make<TXYView>(parent, module);
    case TCtrlViewClass::File: return Make<TFileView>(parent, module);
    case TCtrlViewClass::Bitmap: return Make<TBitmapCtrlView>(parent, module);
    case TCtrlViewClass::Macro: return Make<TMacroView>(parent, module);
    case TCtrlViewClass::Instrument: return Make<TInstrView>(parent, module);
    case TCtrlViewClass::Text: return Make<TTextCtrlView>(parent, module);
    case TCtrlViewClass::Sampler: return Make<TSamplerView>(parent, module);
    case TCtrlViewClass::Tapedeck: return Make<TTapedeckView>(parent, module);
    case TCtrlViewClass::EventTable: return Make<TEventArrayView>(parent, module);
    case TCtrlViewClass::AudioTable: return Make<TAudioArrayView>(parent, module);
    // Placeholder ends here and gets no parent. A class added to the enum without a case above
    // would also turn into the do-nothing view, without any error.
    default: return NewObject<TDummyCtrlView>(module);
    }
}

} // namespace qv
