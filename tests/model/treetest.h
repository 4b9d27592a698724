// The fixture of the module-tree tests: an ensemble's tree with recording
// views and a message recorder.
#pragma once

#include "fakeviews.h"
#include "modeltree.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

namespace qv {

struct TTreeTest : ::testing::Test {
    // "Saw FM": inputs P (poly event), F and A (poly audio); one poly audio output.
    TSModul* Saw(TSModul* parent) { return ens.Insert(parent, types::kSawFm); }
    // "Fader": one mono event output.
    TSModul* Fader(TSModul* parent) { return ens.Insert(parent, types::kFader); }
    TFakeInstr* Instr(TSModul* m) { return dynamic_cast<TFakeInstr*>(m->mpInstr); }

    TFakeViewFactory views;
    TFakeEnsemble ens;
    TMessageRecorder messages;
};

} // namespace qv
