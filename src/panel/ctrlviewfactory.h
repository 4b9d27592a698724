// The choice of a control view by control kind and display type.
#pragma once

#include "panel/ctrlview.h"

namespace qv {

enum class TCtrlViewClass {
    Fader,
    Button,
    Switch,
    Lamp,
    Meter,
    Graph,
    XY,
    EventTable,
    AudioTable,
    Bitmap,
    Tapedeck,
    Sampler,
    File,
    Macro,
    Instrument,
    Text,
    Placeholder,
};

// The view class a module gets for its control kind (and, for kinds 8 and
// 11, its display type and module type).
TCtrlViewClass ChooseCtrlView(const TSModul& module, int controlKind);

} // namespace qv
