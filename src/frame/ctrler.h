// Control wrappers: a controller's typed hold on one control of its window
// (static text, picture, bitmap button, colour button, text edit, check box,
// radio group, combo box, list box, slider, integer counter, number edit).
// A wrapper is a child view of its controller, binds the controller's handler
// to its control id at construction, attaches to the control of that id each
// time the window is built (or creates the control itself, for tool windows)
// and lets it go when the window goes. Counters and sliders keep their value
// while no window exists; the others keep it in the control. Operations that
// need a control do nothing (answer 0, or -1 where said) without one.
// UI thread only.
#pragma once

#include "base/message.h"
#include "frame/dialog.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace qv {

class DButton;
class DColor;
class IColor;
class TBmp;

class ICtrlerCtrl : public virtual IView {
public:
    virtual void Enable(int enable) = 0;
    virtual int IsEnabled() = 0;
    // Makes the control in the rectangle of the controller's window.
    virtual int Create(TRect r) = 0;
    virtual int Destroy() = 0;
    // The value from the control (confirmation) and into it (after attaching).
    virtual void Commit() = 0;
    virtual void Refresh() = 0;
    virtual int IsValid() = 0;
    virtual void GetRangeMessage(TMessage& message) = 0;
    virtual void SetFocus() = 0;
    virtual void Invalidate(int erase) = 0;
    virtual int IsModified() = 0;
    virtual void SetModified(int modified) = 0;
    virtual int HasWindow() = 0;
};

class TCtrlerCtrl : public TTView, public virtual ICtrlerCtrl {
public:
    // Last child of parent, whose tree's root is a controller; handler is
    // bound to id on parent.
    TCtrlerCtrl(TTView& parent, int id, THandler handler);

    void Enable(int enable) override;
    int IsEnabled() override;
    int Create(TRect r) override;
    int Destroy() override;
    void Commit() override {}
    void Refresh() override {}
    int IsValid() override { return 1; }
    void GetRangeMessage(TMessage&) override {}
    void SetFocus() override;
    void Invalidate(int erase) override;
    int IsModified() override { return mModified; }
    void SetModified(int modified) override { mModified = modified; }
    int HasWindow() override { return mControl ? 1 : 0; }
    int IsVisible() const override;
    void SetVisible(int visible) override;

    // Finds the control of the wrapper's id in the window; false when the
    // window has none of the kind the wrapper needs.
    virtual bool Attach();
    virtual void Detach() { mControl.clear(); }

    int Id() const { return mId; }
    QWidget* Control() const { return mControl.data(); }
    // The window side of the controller at the root; null while it has none.
    DCtrler* Window();

protected:
    template <typename W> W* As() const { return dynamic_cast<W*>(mControl.data()); }
    // Whether a control found by id is of the kind this wrapper speaks to.
    virtual bool Accepts(QWidget& control) const = 0;
    // A control of the wrapper's kind for Create; null when it makes none.
    virtual QWidget* MakeControl(QWidget& /*parent*/) { return nullptr; }
    // Called once the control is attached or created.
    virtual void OnAttached() {}
    void SetControl(QWidget* control) { mControl = control; }

private:
    int mId;
    int mModified = 1;
    QPointer<QWidget> mControl;
};

// ---- static text

class ICtrlerText : public virtual ICtrlerCtrl {
public:
    virtual void SetText(const TStr& text) = 0;
    // "%.2f"
    virtual void SetNumber(float value) = 0;
    virtual void SetNumberDigits(float value, int digits) = 0;
};

class TCtrlerText : public TCtrlerCtrl, public ICtrlerText {
public:
    using TCtrlerCtrl::TCtrlerCtrl;
    void SetText(const TStr& text) override;
    void SetNumber(float value) override;
    void SetNumberDigits(float value, int digits) override;

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
};

// ---- picture of several frames stacked vertically

class ICtrlerBmp : public virtual ICtrlerCtrl {
public:
    virtual void SetFrame(int frame) = 0;
    virtual int GetFrame() = 0;
};

class TCtrlerBmp : public TCtrlerCtrl, public ICtrlerBmp {
public:
    TCtrlerBmp(TTView& parent, int id, int imageId, int frames, int frame, THandler handler);
    ~TCtrlerBmp() override;
    void SetFrame(int frame) override;
    int GetFrame() override { return mFrame; }

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
    void OnAttached() override { ShowFrame(); }

private:
    void ShowFrame();
    std::unique_ptr<TBmp> mImage;
    int mFrames;
    int mFrame;
};

// ---- bitmap button

class ICtrlerButton : public virtual ICtrlerCtrl {
public:
    // Answers the previous state.
    virtual int SetChecked(int checked) = 0;
    virtual int IsChecked() = 0;
    virtual int IsPressed() = 0;
};

struct TButtonImages {
    int up = 0;
    int down = 0;
    int focus = 0;
    int disabled = 0;
};

class TCtrlerButton : public TCtrlerCtrl, public ICtrlerButton {
public:
    TCtrlerButton(TTView& parent, int id, TButtonImages images, THandler handler, int toggle);
    int SetChecked(int checked) override;
    int IsChecked() override;
    int IsPressed() override;

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
    void OnAttached() override;

private:
    TButtonImages mImages;
    int mToggle;
};

// ---- colour button

class ICtrlerColor : public virtual ICtrlerCtrl {
public:
    virtual void SetColor(const IColor& colour) = 0;
    virtual IColor& GetColor() = 0;
};

class TCtrlerColor : public TCtrlerCtrl, public ICtrlerColor {
public:
    // The button's click opens the colour chooser, then calls handler
    // whether the user confirmed or not.
    TCtrlerColor(TTView& parent, int id, const IColor& colour, THandler handler);
    ~TCtrlerColor() override;
    void SetColor(const IColor& colour) override;
    IColor& GetColor() override;
    int Create(TRect) override { return 0; }

protected:
    bool Accepts(QWidget& control) const override;

private:
    std::unique_ptr<DColor> mColour;
};

// ---- text edit

class ICtrlerEdit : public virtual ICtrlerCtrl {
public:
    virtual TStr GetText() = 0;
    virtual void SetText(const TStr& text) = 0;
    virtual void Undo() = 0;
    virtual void Clear() = 0;
    virtual void EmptyUndoBuffer() = 0;
    virtual void SetReadOnly(int readOnly) = 0;
    virtual void SetInt(int value) = 0;
    virtual int GetInt() = 0;
    virtual void LimitText(int characters) = 0;
    virtual int GetLineCount() = 0;
    virtual void ReplaceSel(const TStr& text, int canUndo) = 0;
};

class TCtrlerEdit : public TCtrlerCtrl, public virtual ICtrlerEdit {
public:
    using TCtrlerCtrl::TCtrlerCtrl;
    TStr GetText() override;
    void SetText(const TStr& text) override;
    void Undo() override;
    void Clear() override;
    void EmptyUndoBuffer() override;
    void SetReadOnly(int readOnly) override;
    void SetInt(int value) override;
    int GetInt() override;
    void LimitText(int characters) override;
    int GetLineCount() override;
    void ReplaceSel(const TStr& text, int canUndo) override;
    int IsModified() override;
    void SetModified(int modified) override;
    ~TCtrlerEdit() override;
    // Calls typed on every change the user types into the one-line field,
    // beside the handler that runs when the field is left (a button that
    // depends on the text enables before the first click on it).
    void OnTyping(std::function<void()> typed);

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
    void OnAttached() override;

private:
    void ConnectTyping();

    std::function<void()> mTyped;
    QMetaObject::Connection mTyping;
};

// ---- check box

class ICtrlerBoolean : public virtual ICtrlerCtrl {
public:
    virtual void SetCheck(int checked) = 0;
    virtual int GetCheck() = 0;
};

class TCtrlerBoolean : public TCtrlerCtrl, public ICtrlerBoolean {
public:
    TCtrlerBoolean(TTView& parent, int id, int checked, THandler handler);
    void SetCheck(int checked) override;
    int GetCheck() override;
    int Create(TRect) override { return 0; }

protected:
    bool Accepts(QWidget& control) const override;
    void OnAttached() override { SetCheck(mInitial); }

private:
    int mInitial;
};

// ---- radio group

class ICtrlerSwitch : public virtual ICtrlerCtrl {
public:
    // An index beyond the last button selects the last one.
    virtual void SetSelection(unsigned index) = 0;
    // The first checked button's index; 0 when none is.
    virtual unsigned GetSelection() = 0;
};

class TCtrlerSwitch : public TCtrlerCtrl, public ICtrlerSwitch {
public:
    // Buttons firstId .. firstId + count - 1, handler bound to each.
    TCtrlerSwitch(TTView& parent, int firstId, int count, THandler handler);
    void SetSelection(unsigned index) override;
    unsigned GetSelection() override;
    bool Attach() override;
    void Detach() override;
    int Create(TRect r) override;
    int Destroy() override;
    void Enable(int enable) override;
    int IsEnabled() override;
    void Invalidate(int erase) override;
    int HasWindow() override;
    void SetVisible(int visible) override;

protected:
    bool Accepts(QWidget& control) const override;

private:
    void SelectFirst();
    int mCount;
    std::map<int, QPointer<QWidget>> mButtons;
};

// ---- combo box

class ICtrlerMenu : public virtual ICtrlerCtrl {
public:
    virtual int AddString(const TStr& text) = 0;
    virtual int InsertString(int index, const TStr& text) = 0;
    virtual void ResetContent() = 0;
    virtual void Clear() = 0;
    virtual void SetCurSel(int index) = 0;
    virtual int GetCurSel() = 0;
    virtual void LimitText(int characters) = 0;
};

class TCtrlerMenu : public TCtrlerCtrl, public ICtrlerMenu {
public:
    using TCtrlerCtrl::TCtrlerCtrl;
    int AddString(const TStr& text) override;
    int InsertString(int index, const TStr& text) override;
    void ResetContent() override;
    void Clear() override;
    void SetCurSel(int index) override;
    int GetCurSel() override;
    void LimitText(int characters) override;
    int Destroy() override { return 0; }

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
};

// ---- list box

class ICtrlerList : public virtual ICtrlerCtrl {
public:
    virtual void ResetContent() = 0;
    virtual void AddString(const TStr& text) = 0;
    virtual void InsertString(int index, const TStr& text) = 0;
    virtual void DeleteString(int index) = 0;
    virtual int GetCount() = 0;
    virtual int GetCurSel() = 0;
    virtual TStr GetText(int index) = 0;
    virtual int GetSel(int index) = 0;
    virtual void SetCurSel(int index) = 0;
};

class TCtrlerList : public TCtrlerCtrl, public ICtrlerList {
public:
    using TCtrlerCtrl::TCtrlerCtrl;
    void ResetContent() override;
    void AddString(const TStr& text) override;
    void InsertString(int index, const TStr& text) override;
    void DeleteString(int index) override;
    int GetCount() override;
    int GetCurSel() override;
    TStr GetText(int index) override;
    int GetSel(int index) override;
    void SetCurSel(int index) override;

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
};

// ---- slider

class ICtrlerSlider : public virtual ICtrlerCtrl {
public:
    // Positions count steps from the minimum; a tick frequency of INT32_MIN
    // puts a tick at every end only.
    virtual void SetRange(int minimum, int maximum, int step, int tickFrequency) = 0;
    virtual void SetValue(int value) = 0;
    virtual int GetValue() = 0;
};

class TCtrlerSlider : public TCtrlerCtrl, public ICtrlerSlider {
public:
    using TCtrlerCtrl::TCtrlerCtrl;
    void SetRange(int minimum, int maximum, int step, int tickFrequency) override;
    void SetValue(int value) override;
    int GetValue() override;
    void Commit() override;
    void Refresh() override;

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;

private:
    void ApplyRange();
    void ApplyValue();
    int mMinimum = 0;
    int mMaximum = 1;
    int mStep = 1;
    int mTickFrequency = 1;
    int mValue = 0;
};

// ---- integer counter over a text edit

class ICtrlerCnt : public virtual ICtrlerEdit {
public:
    virtual int GetValue() = 0;
    virtual void SetValue(int value) = 0;
};

// INT32_MIN as a limit means that side has none.
inline constexpr int32_t kNoLimit = INT32_MIN;

class TCtrlerCnt : public TCtrlerEdit, public ICtrlerCnt {
public:
    TCtrlerCnt(TTView& parent, int id, int value, TStr name, int minimum, int maximum, THandler handler);
    int GetValue() override;
    void SetValue(int value) override;
    int GetInt() override;
    void Commit() override;
    void Refresh() override;
    int IsValid() override;
    void GetRangeMessage(TMessage& message) override;

private:
    int Clamped(int v) const;
    TStr mName;
    int mValue;
    int mMinimum;
    int mMaximum;
};

// ---- number edit

class ICtrlerReal : public virtual ICtrlerCtrl {
public:
    virtual void SetMin(float min) = 0;
    virtual void SetMax(float max) = 0;
    virtual float GetValue() = 0;
    virtual void SetValue(float value) = 0;
    virtual TStr GetText() = 0;
    virtual void SetReadOnly(int readOnly) = 0;
};

class DRealEdit;

class TCtrlerReal : public TCtrlerCtrl, public ICtrlerReal {
public:
    using TCtrlerCtrl::TCtrlerCtrl;
    void SetMin(float min) override;
    void SetMax(float max) override;
    float GetValue() override;
    void SetValue(float value) override;
    TStr GetText() override;
    void SetReadOnly(int readOnly) override;
    void Clear();
    void LimitText(int characters);
    int IsModified() override;
    void SetModified(int modified) override;

protected:
    bool Accepts(QWidget& control) const override;
    QWidget* MakeControl(QWidget& parent) override;
    void OnAttached() override;

private:
    DRealEdit* Edit() const;
    // The range to hand over when the edit is attached.
    float mMin = -3.4028235e+37f;
    float mMax = 3.4028235e+38f;
};

// ---- factories: each answers the wrapper as IBase, null without memory.

IBase* NewCtrlerText(TTView& parent, int id, TTView::THandler handler = nullptr);
IBase* NewCtrlerBmp(TTView& parent, int id, int imageId, int frames, int frame, TTView::THandler handler = nullptr);
IBase* NewCtrlerButton(TTView& parent, int id, TButtonImages images, TTView::THandler handler, int toggle);
IBase* NewCtrlerColor(TTView& parent, int id, const IColor& colour, TTView::THandler handler);
IBase* NewCtrlerEdit(TTView& parent, int id, TTView::THandler handler = nullptr);
IBase* NewCtrlerBoolean(TTView& parent, int id, int checked, TTView::THandler handler = nullptr);
IBase* NewCtrlerSwitch(TTView& parent, int firstId, int count, TTView::THandler handler = nullptr);
IBase* NewCtrlerMenu(TTView& parent, int id, TTView::THandler handler = nullptr);
IBase* NewCtrlerList(TTView& parent, int id, TTView::THandler handler = nullptr);
IBase* NewCtrlerSlider(TTView& parent, int id, TTView::THandler handler = nullptr);
IBase* NewCtrlerCnt(TTView& parent, int id, int value, TStr name, int minimum, int maximum,
                    TTView::THandler handler = nullptr);
IBase* NewCtrlerReal(TTView& parent, int id, TTView::THandler handler = nullptr);

ICtrlerText* QueryICtrlerText(IBase* object);
ICtrlerBmp* QueryICtrlerBmp(IBase* object);
ICtrlerButton* QueryICtrlerButton(IBase* object);
ICtrlerColor* QueryICtrlerColor(IBase* object);
ICtrlerEdit* QueryICtrlerEdit(IBase* object);
ICtrlerBoolean* QueryICtrlerBoolean(IBase* object);
ICtrlerSwitch* QueryICtrlerSwitch(IBase* object);
ICtrlerMenu* QueryICtrlerMenu(IBase* object);
ICtrlerList* QueryICtrlerList(IBase* object);
ICtrlerSlider* QueryICtrlerSlider(IBase* object);
ICtrlerCnt* QueryICtrlerCnt(IBase* object);
ICtrlerReal* QueryICtrlerReal(IBase* object);

} // namespace qv
