// The application with a structure window of its top instrument open, and
// helpers to press, drag and release in it as a user would.
#pragma once

#include "app/appfixture.h"
#include "frame/color.h"
#include "model/modules/port.h"
#include "structure/modview.h"
#include "structure/portview.h"
#include "structure/structwnd.h"
#include "structure/wireview.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace qv::test {

// The Edit menu's commands, as the structure window's menus send them.
inline constexpr int kCmdCut = 1550;
inline constexpr int kCmdCopy = 1551;
inline constexpr int kCmdPaste = 1552;
inline constexpr int kCmdDelete = 1553;

inline constexpr int kInsertSine = 2080;
inline constexpr int kInsertAmp = 1960;
// Audio Out's inputs: tune, level, then the channels.
inline constexpr int kChannel1 = 2;

struct TStructureTest : TAppTest {
    TStructureTest()
    {
        // What the program's shell installs: the update lock and the standard colours.
        SetUiUpdateLock(&DWnd::UpdateLock());
        InitStandardColours();
        ::setenv("XDG_STATE_HOME", std::getenv("XDG_CONFIG_HOME"), 1);
        app->Start(TStr());
        app->Ensemble().SetUndoEnabled(true);
        wnd = dynamic_cast<TStructWnd*>(Top().StructureTitle());
        Pump();
        messages.shown.clear();
    }
    ~TStructureTest() override { ::unsetenv("XDG_STATE_HOME"); }

    QWidget* Viewport() const { return wnd->Window().Viewport(); }
    static QPoint At(TPoint p) { return {p.x, p.y}; }
    void Press(TPoint p) { QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(p)); }
    void Release(TPoint p) { QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(p)); }
    void MoveTo(TPoint p) { wnd->Window().OnMouseMove(p); }
    void Drag(TPoint from, TPoint to)
    {
        Press(from);
        MoveTo({(from.x + to.x) / 2, (from.y + to.y) / 2});
        MoveTo(to);
        Release(to);
    }
    // Runs a command as the menu would.
    void Run(int id) { wnd->Window().OnCommand(id); }
    int Enabled(int id)
    {
        int result = 0;
        wnd->IsCommandEnabled(id, result);
        return result;
    }
    TSModul* Insert(int id)
    {
        const int before = Top().mNumChildren;
        Run(id);
        return Top().mNumChildren > before ? Top().GetChild(Top().mNumChildren - 1) : nullptr;
    }
    static TModView& Box(TSModul* m) { return *dynamic_cast<TModView*>(m->mpModView); }
    // Whether the module's box lies on another box of its structure.
    static bool CoversABox(TSModul* m)
    {
        const TRect own = Box(m).GetBounds();
        TSModul* parent = m->GetParent();
        for (int i = 0; i < parent->mNumChildren; ++i)
            if (TSModul* other = parent->GetChild(i); other != m && other->mpModView && !other->IsVoiceSpreader())
                if (own.Intersects(Box(other).GetBounds()))
                    return true;
        return false;
    }
    static TPortView& InView(TSModul* m, int i) { return *dynamic_cast<TPortView*>(InPortAt(m, i)->mpView); }
    static TPortView& OutView(TSModul* m, int i) { return *dynamic_cast<TPortView*>(OutPortAt(m, i)->mpView); }
    // A point inside a port view, in window coordinates.
    static TPoint Inside(TPortView& port)
    {
        const TPoint anchor = port.GetWindowAnchor();
        return {port.GetInPort() ? anchor.x + 4 : anchor.x - 4, anchor.y};
    }
    TSModul* AudioOut() { return Top().FindInTree(types::kAudioOut); }
    int Steps() { return app->Ensemble().Undo().StepCount(); }

    TStructWnd* wnd = nullptr;
};

} // namespace qv::test
