#pragma once
// The plug-in's editor: a window area in the host into which the engine library draws its own
// interface. Opening it makes a frame in the host's parent window, sizes the parent to it through
// the host and hands the engine a window record with the size, the frame, the parent and a resize
// callback; the frame itself stays hidden, the engine's interface covering the area. The size the
// engine last set survives closing, so the next open uses it, and is kept in the settings
// ("VstEditorSize"), so the next instance opens at it too; the host is asked to follow each resize.
// Without an engine library the area shows which library was looked for where.
// The host's editor thread throughout (which need not be the thread that makes and deletes the
// effect), except the resize callback, which comes on the thread on which the engine runs its
// interface. Each call first ends the engines of deleted instances whose windows live on this
// thread (TDllFunction::EndHandedOverEngines).
#include "plugin/audioeffect.h"
#include "plugin/engineabi.h"
#include "plugin/messagewindow.h"
#include "plugin/sharedsettings.h"

#include <memory>

namespace qv::plugin {

class COvVstX;
class COvVstXEditor;

// The editor's frame in the host's parent window.
class COvVstXFrame {
public:
    COvVstXFrame(int32_t width, int32_t height, void* parent, COvVstXEditor* editor);

    void SetSize(int32_t width, int32_t height);
    void SetVisible(bool visible) { mVisible = visible; }
    // Asks for a redraw of the whole frame.
    void Redraw() { ++mRedraws; }

    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    bool IsVisible() const { return mVisible; }
    int Redraws() const { return mRedraws; }
    void* Parent() const { return mParent; }
    COvVstXEditor* Editor() const { return mEditor; }

private:
    int32_t mWidth;
    int32_t mHeight;
    void* mParent;
    COvVstXEditor* mEditor;
    bool mVisible = true;
    int mRedraws = 0;
};

class COvVstXEditor : public TEffectEditor {
public:
    static constexpr int32_t kStartWidth = 900;
    static constexpr int32_t kStartHeight = 700;

    explicit COvVstXEditor(COvVstX* effect);
    ~COvVstXEditor() override;

    // 0 for a null parent; else creates the engine if need be, opens and answers 1.
    int32_t open(void* parent) override;
    void close() override;
    void idle() override;
    void setEditorSize(int32_t width, int32_t height);

    COvVstXFrame* Frame() const { return mFrame; }
    // The missing engine's message while it shows, else null.
    const TMessageWindow* Message() const { return mMessage.get(); }
    const TWindowRecord& WindowRecord() const { return mWindow; }

private:
    static void OnEngineWindowResize(void* frame, int32_t width, int32_t height, int32_t relative);
    void DeleteFrame();
    void KeepSize(int32_t width, int32_t height);

    COvVstX* mPlugin;
    TSharedPnt mSize{MakeStr("VstEditorSize")};
    COvVstXFrame* mFrame = nullptr;
    TWindowRecord mWindow{};
    std::unique_ptr<TMessageWindow> mMessage;
};

} // namespace qv::plugin
