/*
 * Carries the window size between settings, host and engine. The size kept in the settings becomes
 * the editor rectangle; opening copies that rectangle into the window record the engine receives,
 * and an engine resize returns through the frame pointer to update record, rectangle, frame, host
 * and settings in turn. The editor owns the frame, which lives from open to close.
 */
#include "plugin/ovvstxeditor.h"

#include "plugin/ovvstx.h"

#include <cstdint>

namespace qv::plugin {

COvVstXFrame::COvVstXFrame(int32_t width, int32_t height, void* parent, COvVstXEditor* editor)
    : mWidth(width), mHeight(height), mParent(parent), mEditor(editor)
{
}

void COvVstXFrame::SetSize(int32_t width, int32_t height)
{
    mWidth = width;
    mHeight = height;
}

COvVstXEditor::COvVstXEditor(COvVstX* effect) : TEffectEditor(effect), mPlugin(effect)
{
    {
        const TOpenSettings settings;
        Load(mSize, TPoint{kStartWidth, kStartHeight});
    }
    const TPoint size = mSize.Get();
    // The host's rectangle holds 16-bit edges, so both saved sides must lie in 1 to 32767 or
    // neither is used: 40000 x 600 opens at 900 x 700.
    const bool usable = size.x > 0 && size.y > 0 && size.x <= INT16_MAX && size.y <= INT16_MAX;
    mWindow.width = usable ? size.x : kStartWidth;
    mWindow.height = usable ? size.y : kStartHeight;
    setEditorSize(mWindow.width, mWindow.height);
    mWindow.resize = OnEngineWindowResize;
}

void COvVstXEditor::KeepSize(int32_t width, int32_t height)
{
    mSize.Set(TPoint{width, height}, nullptr);
    const TOpenSettings settings;
    Save(mSize);
}

COvVstXEditor::~COvVstXEditor() { DeleteFrame(); }

void COvVstXEditor::setEditorSize(int32_t width, int32_t height)
{
    mRect = {0, 0, int16_t(height), int16_t(width)};
}

int32_t COvVstXEditor::open(void* parent)
{
    TDllFunction::EndHandedOverEngines();
    if (!parent)
        return 0;
    if (!mPlugin->Engine().IsCreated())
        mPlugin->open();
    const int32_t width = mRect.right - mRect.left;
    const int32_t height = mRect.bottom - mRect.top;
    // A host may open twice without closing; the earlier frame and message go first, so neither is
    // leaked or left showing.
    DeleteFrame();
    mMessage.reset();
    mFrame = new COvVstXFrame(width, height, parent, this);
    mWindow.width = width;
    mWindow.height = height;
    mWindow.frame = mFrame;
    mWindow.parent = parent;
    mEffect->sizeWindow(width, height);
    // No exception may cross into the host: a failed engine window still answers 1. The message
    // needs both a missing engine and a failure text.
    try {
        mPlugin->Engine().OpenWindow(&mWindow);
        mFrame->SetVisible(false);
        const TStr& failure = mPlugin->Engine().Failure();
        if (!mPlugin->Engine().IsCreated() && !failure.IsEmpty())
            mMessage = std::make_unique<TMessageWindow>(reinterpret_cast<uintptr_t>(parent), width, height, failure.Std());
    } catch (...) {
    }
    mEffect->needIdle();
    return 1;
}

void COvVstXEditor::close()
{
    TDllFunction::EndHandedOverEngines();
    try {
        mMessage.reset();
        DeleteFrame();
        mPlugin->Engine().CloseWindow();
    } catch (...) {
    }
}

void COvVstXEditor::DeleteFrame()
{
    delete mFrame;
    mFrame = nullptr;
    // An engine that calls back after closing finds no frame rather than a freed one.
    mWindow.frame = nullptr;
}

void COvVstXEditor::idle()
{
    TDllFunction::EndHandedOverEngines();
    if (mMessage)
        mMessage->Idle();
    mPlugin->Engine().Idle();
}

void COvVstXEditor::OnEngineWindowResize(void* frame, int32_t width, int32_t height, int32_t relative)
{
    auto* resized = static_cast<COvVstXFrame*>(frame);
    if (!resized)
        return;
    COvVstXEditor& editor = *resized->Editor();
    TWindowRecord& window = editor.mWindow;
    // Nonzero relative makes the arguments differences: 900 x 700 with 100 and -50 becomes 1000 x
    // 650. Otherwise they replace the size.
    window.width = relative ? window.width + width : width;
    window.height = relative ? window.height + height : height;
    editor.setEditorSize(window.width, window.height);
    resized->SetSize(window.width, window.height);
    resized->Redraw();
    editor.mEffect->sizeWindow(window.width, window.height);
    editor.KeepSize(window.width, window.height);
}

} // namespace qv::plugin
