// What every structure window, box, port and wire draws and offers alike:
// colours, the label font, the program's small images and the context menus.
// Made by the first view that asks and kept until program exit
// (ReleaseStructWndShared, structwnd.h) (the menus are Qt objects and must go before the
// application object). UI thread only.
#pragma once

#include "frame/color.h"
#include "frame/drawcontext.h"
#include "frame/menu.h"
#include "frame/picture.h"

#include <map>
#include <memory>

namespace qv {

class TSModul;
class TUndoHistory;

struct TColourPair {
    DColor dark;
    DColor light;
};

class TStructShared {
public:
    TStructShared();

    DColor background{MakeColorRef(75, 75, 75)};
    DColor wire{MakeColorRef(240, 240, 240)};
    DColor selectedWire{MakeColorRef(40, 248, 248)};
    DColor face{MakeColorRef(204, 204, 204)};
    DColor highlight{MakeColorRef(240, 240, 240)};
    DColor shadow{MakeColorRef(40, 40, 40)};
    TColourPair modulePair{DColor{MakeColorRef(96, 123, 121)}, DColor{MakeColorRef(141, 174, 172)}};
    TColourPair macroPair{DColor{MakeColorRef(133, 130, 127)}, DColor{MakeColorRef(179, 176, 174)}};
    TColourPair instrumentPair{DColor{MakeColorRef(91, 112, 138)}, DColor{MakeColorRef(143, 159, 182)}};
    TColourPair selectedPair{DColor{MakeColorRef(151, 68, 68)}, DColor{MakeColorRef(193, 120, 120)}};
    TColourPair loadPair{DColor{MakeColorRef(0, 0, 0)}, DColor{MakeColorRef(128, 128, 128)}};

    // Selects the label font, or a smaller size of the same face when text
    // is wider than room in it: a name gives up size before it is cut.
    // Answers the font selected before.
    IFnt* SelectLabelFont(IDrawContext& dc, const TStr& text, int room);
    // The width of text in the label font.
    int LabelTextWidth(const TStr& text) const;
    // One of the program's images, loaded once.
    IBmp& Image(int id);
    // A context menu of the table of that id, made once, with its default item.
    IMenu* ContextMenu(int resourceId, int defaultItem);

private:
    EPtr<IFnt> mFont;
    EPtr<IFnt> mNarrowFont;
    std::map<int, EPtr<IBmp>> mImages;
    std::map<int, EPtr<IMenu>> mMenus;
};

TStructShared& StructShared();
void ReleaseStructShared();

// Rebuilds the engine's lists from root after an edit of the wiring or states.
void RebuildFrom(TSModul* root);
// Rebuilds from root after an edit that has gone through already (modules
// taken out of the tree): a rebuild that runs short tells nobody and is owed,
// the ensemble's rebuild timer tries it again.
void RebuildAfterRemoval(TSModul* root);
// Gives the module a name of the user's (no longer its default one).
void RenameModule(TSModul& module, const TStr& name);
// The undo history of the module's ensemble (for RunUndoableEdit); null
// without an ensemble.
TUndoHistory* UndoHistoryOf(TSModul* module);
// Reports an edit of that undo kind to the module's ensemble.
void ReportEdit(TSModul* module, int undoKind);
// The undo kind of a wire taken away, from its port or from itself.
inline constexpr int kUndoDisconnect = 25;

} // namespace qv
