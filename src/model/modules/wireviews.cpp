/*
 * Walks the module tree depth first and gives each connected in-port slot without a view a new
 * one, stored at both ends of the wire.
 */
#include "model/modules/wireviews.h"

#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

namespace qv {

void MakeMissingWireViews(TSModul& top)
{
    for (int p = 0; p < top.mNumInPorts; ++p) {
        TInPort* in = top.mpInPorts[p];
        for (int k = 0; in && k < in->mNumConnections; ++k) {
            TOutPort* out = in->mpSources[k];
            if (in->mpWires[k] || !out)
                continue;
            IWireView* view = ViewFactory().NewWireView(in, in->DrawnFrom(out));
            in->mpWires[k] = view;
            // Filling just the first viewless entry keeps parallel wires between the same two
            // ports from sharing one view.
            for (int j = 0; j < out->mNumConnections; ++j)
                if (out->mpTargets[j] == in && !out->mpWires[j]) {
                    out->mpWires[j] = view;
                    break;
                }
        }
    }
    for (int i = 0; i < top.mNumChildren; ++i)
        MakeMissingWireViews(*top.GetChild(i));
}

} // namespace qv
