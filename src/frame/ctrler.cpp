/*
 * Wraps Qt widgets as views in a controller's view tree. A wrapper carries a control number and
 * either finds the widget of that number in the dialog (Attach) or builds one (Create); in the
 * base class both end in OnAttached, where a wrapper adds filters, images, limits or connections.
 * From then on its methods reach the widget through a typed cast and do nothing, or answer a
 * default, when that gives null. Sliders and counters also keep their value in the wrapper: Commit
 * reads it from the widget and Refresh writes it back, so it outlasts the widget.
 */
#include "frame/ctrler.h"

#include "frame/button.h"
#include "frame/color.h"
#include "frame/edits.h"
#include "frame/picture.h"
#include "frame/qtconvert.h"
#include "frame/timer.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QKeyEvent>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>

namespace qv {

namespace {

TStr FromQString(const QString& text) { return MakeStr(text.toUtf8().constData()); }

// The cast also accepts derived classes: a DButton passes as a QAbstractButton.
template <typename W> bool Is(QWidget& control) { return dynamic_cast<W*>(&control) != nullptr; }

// The caller gets a plain IBase and reaches the wrapper's interface through the matching
// QueryICtrler function at the end.
template <typename T, typename... Args> IBase* NewWrapper(Args&&... args)
{
    return NewObject<T>(std::forward<Args>(args)...);
}

// Reads the text the way the counter does: leading blanks, an optional minus
// sign, then the digits up to the first that is none; no digits give 0.
int ReadLeadingInt(const QString& text)
{
    // "12abc" gives 12, "  -7" gives -7 and "abc" gives 0.
    const std::string s = text.toStdString();
    return int(std::strtol(s.c_str(), nullptr, 10));
}

// A limit on what the user types into an edit: a key that would add a
// character beyond it is swallowed, while a text the program sets shows
// whole (a tempo of "120.0" in an edit that takes three typed digits).
class DTypingLimit : public QObject {
public:
    // The edit is the parent, so Qt deletes the filter together with the edit and mEdit stays
    // valid as long as the filter lives.
    DTypingLimit(QLineEdit& edit, int characters) : QObject(&edit), mEdit(edit), mLimit(characters)
    {
        edit.installEventFilter(this);
    }
    void SetLimit(int characters) { mLimit = characters; }
    // Found by its type: the class has no meta object of its own.
    static DTypingLimit* Of(QLineEdit& edit)
    {
        for (QObject* child : edit.children())
            if (auto* limit = dynamic_cast<DTypingLimit*>(child))
                return limit;
        return nullptr;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Keys without printable text, such as the arrows, Backspace or a Ctrl combination, go
        // through even when the field is full.
        if (typed.isEmpty() || !typed.at(0).isPrint())
            return false;
        // Typing replaces the selection, so selected characters count as already gone. With a
        // limit of 3 and the text "120", another digit makes 4 and is swallowed; with "20"
        // selected it makes 3 - 2 + 1 = 2 and passes.
        return mEdit.text().size() - mEdit.selectedText().size() + typed.size() > mLimit;
    }

private:
    QLineEdit& mEdit;
    int mLimit;
};

// Qt lays a field's text out while it sets it: an allocation failing on the
// way leaves the field without a layout, which its next paint, click, key or
// cursor blink reads (and crashes on). Such a field takes none of those
// until its text is laid out whole: each of them first sets the text the
// field holds once more, with the cursor and selection it had. Made before
// the first text is set, so that marking a half-set text needs no memory.
class DWholeText : public QObject {
public:
    explicit DWholeText(QLineEdit& edit) : QObject(&edit), mEdit(edit) { edit.installEventFilter(this); }
    // One per field: the first call makes it, owned by the edit, and later calls find the same
    // one, so the half-set mark is kept between calls.
    static DWholeText& Of(QLineEdit& edit)
    {
        for (QObject* child : edit.children())
            if (auto* whole = dynamic_cast<DWholeText*>(child))
                return *whole;
        return *new DWholeText(edit);
    }

    // Shows text from its start. A shortage on the way goes on to the caller.
    void Set(const QString& text)
    {
        // Declared ahead of setText, so that an exception from it runs the destructor and leaves
        // the field marked half set.
        const TSetting setting(*this);
        mEdit.setText(text);
        mEdit.setCursorPosition(0);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Events that arrive while a text is being set pass through; handling them here would
        // start LayOutAgain inside itself.
        if (!mHalfSet || mSetting || !ReadsLayout(event->type()))
            return false;
        try {
            LayOutAgain();
        } catch (const std::bad_alloc&) {
            // Still short: the event waits with the field.
        }
        // Once the text is whole this is false and the event goes on to the field; otherwise it is
        // true and the event is swallowed.
        return mHalfSet;
    }

private:
    // Half set from its start until it ends without an exception.
    struct TSetting {
        // The field is marked half set up front and the mark is lifted only on a normal end, so
        // the failing path has nothing to do.
        explicit TSetting(DWholeText& whole) : mWhole(whole)
        {
            mWhole.mSetting = true;
            mWhole.mHalfSet = true;
            // The count is compared with the one at the end instead of being tested for zero, so a
            // text set while another exception is already unwinding still counts as whole when it
            // succeeds.
            mExceptions = std::uncaught_exceptions();
        }
        ~TSetting()
        {
            mWhole.mSetting = false;
            if (std::uncaught_exceptions() == mExceptions)
                mWhole.mHalfSet = false;
        }
        DWholeText& mWhole;
        int mExceptions;
    };

    // The event types held back while the field is half set; others, such as a resize, pass at
    // once.
    static bool ReadsLayout(QEvent::Type type)
    {
        switch (type) {
        case QEvent::Paint:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
        case QEvent::ContextMenu:
        case QEvent::Timer:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: return true;
        default: return false;
        }
    }
    // The cursor and selection are read without the layout.
    void LayOutAgain()
    {
        // Read before the text is touched, since setText moves the cursor and drops the selection.
        const int cursor = mEdit.cursorPosition();
        const int selected = mEdit.selectionStart();
        const int length = mEdit.selectionLength();
        const QString text = mEdit.text();
        const TSetting setting(*this);
        // The same text again would not be laid out.
        mEdit.setText(QString());
        mEdit.setText(text);
        // selectionStart answers -1 when nothing is selected. The saved cursor is put back only
        // then, because setSelection places the cursor itself.
        if (selected >= 0)
            mEdit.setSelection(selected, length);
        else
            mEdit.setCursorPosition(cursor);
    }

    QLineEdit& mEdit;
    // Stays true after a failed set, until a later one ends whole.
    bool mHalfSet = false;
    // True only while a TSetting exists.
    bool mSetting = false;
};

} // namespace

// ---------------------------------------------------------------- base

TCtrlerCtrl::TCtrlerCtrl(TTView& parent, int id, THandler handler) : TTView(&parent, 0), mId(id)
{
    // Qualified on purpose: this class's own SetVisible only forwards to the control, which does
    // not exist yet, so the call must go to the base view.
    TTView::SetVisible(0);
    RegisterCommand(id, parent, std::move(handler));
}

// Asked anew at each use. It is null while the root of the view tree is no TCtrler, and then
// neither Attach nor Create can bind a control.
DCtrler* TCtrlerCtrl::Window()
{
    auto* controller = dynamic_cast<TCtrler*>(GetRoot());
    return controller ? controller->Window() : nullptr;
}

// Binds to a widget the dialog already has. A second call changes nothing and answers true; a
// failed one leaves the wrapper unbound, so it can be tried again. Accepts turns down a widget
// that has the right number but the wrong class, which the typed casts could not use.
bool TCtrlerCtrl::Attach()
{
    if (mControl)
        return true;
    DCtrler* window = Window();
    QWidget* host = window ? window->Widget() : nullptr;
    if (!host)
        return false;
    QWidget* control = FindControl(*host, mId);
    if (!control || !Accepts(*control))
        return false;
    mControl = control;
    // Comes after mControl is set, because the overrides reach the widget through it.
    OnAttached();
    return true;
}

// The counterpart of Attach for a control the dialog lacks. Answers 0 without a window, when a
// control is already bound, or when MakeControl declines, as the bitmap button does without its
// images.
int TCtrlerCtrl::Create(TRect r)
{
    DCtrler* window = Window();
    QWidget* host = window ? window->Widget() : nullptr;
    if (!host || mControl)
        return 0;
    QWidget* control = MakeControl(*host);
    if (!control)
        return 0;
    // Gives the new widget the wrapper's number, the one by which Attach looks controls up.
    SetControlId(*control, mId);
    control->setGeometry(r.left, r.top, r.Width(), r.Height());
    // A child added to a window that is already on screen stays hidden until it is shown
    // explicitly.
    control->show();
    mControl = control;
    OnAttached();
    return 1;
}

// Answers 1 when a control was deleted and 0 when there was none.
int TCtrlerCtrl::Destroy()
{
    if (!mControl)
        return 0;
    delete mControl.data();
    return 1;
}

void TCtrlerCtrl::Enable(int enable)
{
    if (mControl)
        mControl->setEnabled(enable != 0);
}

// A missing control counts as disabled.
int TCtrlerCtrl::IsEnabled() { return mControl && mControl->isEnabled() ? 1 : 0; }

void TCtrlerCtrl::SetFocus()
{
    if (mControl)
        mControl->setFocus();
}

// Schedules a repaint for later; the argument is not used.
void TCtrlerCtrl::Invalidate(int)
{
    if (mControl)
        mControl->update();
}

// isHidden looks at the control's own state only, so a control in a window that is not on screen
// still counts as visible unless it was hidden itself.
int TCtrlerCtrl::IsVisible() const { return mControl && !mControl->isHidden() ? 1 : 0; }

void TCtrlerCtrl::SetVisible(int visible)
{
    if (mControl)
        mControl->setVisible(visible != 0);
}

// ---------------------------------------------------------------- static text

bool TCtrlerText::Accepts(QWidget& control) const { return Is<QLabel>(control); }

QWidget* TCtrlerText::MakeControl(QWidget& parent)
{
    auto* label = new QLabel(&parent);
    label->setAlignment(Qt::AlignCenter);
    if (DCtrler* window = Window())
        label->setFont(window->LabelFont());
    return label;
}

void TCtrlerText::SetText(const TStr& text)
{
    if (auto* label = As<QLabel>())
        label->setText(ToQString(text));
}

void TCtrlerText::SetNumber(float value) { SetText(FormatStr("%.2f", double(value))); }

void TCtrlerText::SetNumberDigits(float value, int digits)
{
    // Formats in two passes, the first building the format for the second: digits = 3 gives
    // "%.3f", which turns 1.5 into "1.500". digits must not be negative.
    const TStr format = FormatStr("%%.%df", digits);
    SetText(FormatStr(format.CStr(), double(value)));
}

// ---------------------------------------------------------------- picture

TCtrlerBmp::TCtrlerBmp(TTView& parent, int id, int imageId, int frames, int frame, THandler handler)
    : TCtrlerCtrl(parent, id, std::move(handler)), mImage(std::make_unique<TBmp>()), mFrames(std::max(frames, 1)),
      mFrame(frame)
{
    mImage->LoadResource(imageId);
}

TCtrlerBmp::~TCtrlerBmp() = default;

bool TCtrlerBmp::Accepts(QWidget& control) const { return Is<QLabel>(control); }

QWidget* TCtrlerBmp::MakeControl(QWidget& parent) { return new QLabel(&parent); }

// A negative number or the current one is ignored. A number past the last frame is stored, but
// ShowFrame then leaves the old picture in place.
void TCtrlerBmp::SetFrame(int frame)
{
    if (frame < 0 || frame == mFrame)
        return;
    // Stored even without a label, so a ShowFrame after attaching draws the frame chosen earlier.
    mFrame = frame;
    ShowFrame();
}

void TCtrlerBmp::ShowFrame()
{
    auto* label = As<QLabel>();
    if (!label || !mImage->Pixels())
        return;
    // The frames lie one below the other. A picture 40 rows high with 4 frames has frames of 10
    // rows, and frame 2 starts at row 20; rows left over by the division are not shown. The
    // constructor keeps mFrames at 1 or more, so this cannot divide by zero.
    const int frameHeight = mImage->GetHeight() / mFrames;
    if (mFrame >= mFrames || frameHeight == 0)
        return;
    // This QImage only borrows the rows of mImage, at 4 bytes a pixel; the copy below gives the
    // pixmap source pixels of its own.
    const QImage frame(reinterpret_cast<const uchar*>(mImage->Row(mFrame * frameHeight)), mImage->GetWidth(),
                       frameHeight, qsizetype(mImage->GetWidth()) * 4, QImage::Format_ARGB32);
    label->setPixmap(QPixmap::fromImage(frame.copy()));
}

// ---------------------------------------------------------------- bitmap button

TCtrlerButton::TCtrlerButton(TTView& parent, int id, TButtonImages images, THandler handler, int toggle)
    : TCtrlerCtrl(parent, id, std::move(handler)), mImages(images), mToggle(toggle)
{
}

// Other kinds of button can be attached too, but the state calls below work on a DButton only and
// answer 0 for the rest.
bool TCtrlerButton::Accepts(QWidget& control) const { return Is<QAbstractButton>(control); }

QWidget* TCtrlerButton::MakeControl(QWidget& parent)
{
    // A button can be created only with both an up and a down image; otherwise Create answers 0.
    if (mImages.up == 0 || mImages.down == 0)
        return nullptr;
    auto* button = new DButton(&parent);
    if (DCtrler* window = Window())
        button->setFont(window->LabelFont());
    return button;
}

// Runs for found and created buttons alike. Loading the images also fixes the button to the size
// of its up image, so a created button does not keep the size given to Create.
void TCtrlerButton::OnAttached()
{
    if (auto* button = As<DButton>()) {
        button->SetToggle(mToggle != 0);
        if (mImages.up != 0)
            button->LoadImages(mImages.up, mImages.down, mImages.focus, mImages.disabled);
    }
}

// Answers the previous state, or 0 without a DButton.
int TCtrlerButton::SetChecked(int checked)
{
    auto* button = As<DButton>();
    return button ? button->SetChecked(checked) : 0;
}

int TCtrlerButton::IsChecked()
{
    auto* button = As<DButton>();
    return button ? button->IsChecked() : 0;
}

int TCtrlerButton::IsPressed()
{
    auto* button = As<DButton>();
    return button ? button->IsPressed() : 0;
}

// ---------------------------------------------------------------- colour button

TCtrlerColor::TCtrlerColor(TTView& parent, int id, const IColor& colour, THandler handler)
    : TCtrlerCtrl(parent, id, nullptr), mColour(std::make_unique<DColor>(colour.GetRGB()))
{
    // The click reaches this wrapper's button binding: the chooser, then the
    // controller's handler, confirmed or not.
    new TCtrlerButton(*this, id, {}, [this, handler = std::move(handler)] {
        // The chooser works on a copy, so a cancelled choice leaves the colour as it was.
        uint32_t rgb = mColour->GetRGB();
        if (DialogService().AskColor(rgb))
            mColour->SetRGB(rgb);
        if (handler)
            handler();
    }, 0);
}

// Shut down here, while mColour still exists: the handler of the button made in the constructor
// uses it.
TCtrlerColor::~TCtrlerColor() { Shutdown(); }

bool TCtrlerColor::Accepts(QWidget& control) const { return Is<QAbstractButton>(control); }

// Copies the RGB value only; the two colour objects stay separate.
void TCtrlerColor::SetColor(const IColor& colour) { mColour->SetRGB(colour.GetRGB()); }

// Gives out the wrapper's own colour, so a change through this reference changes what the next
// click starts from.
IColor& TCtrlerColor::GetColor() { return *mColour; }

// ---------------------------------------------------------------- text edit

// A text of several lines (a comment) is a plain-text edit; the
// operations below that name no such case speak to one-line edits only.
bool TCtrlerEdit::Accepts(QWidget& control) const { return Is<QLineEdit>(control) || Is<QPlainTextEdit>(control); }

// A created edit is one line; an edit of several lines comes in through Attach only.
QWidget* TCtrlerEdit::MakeControl(QWidget& parent)
{
    auto* edit = new QLineEdit(&parent);
    edit->setAlignment(Qt::AlignCenter);
    if (DCtrler* window = Window())
        edit->setFont(window->LabelFont());
    return edit;
}

// The check for an existing DTextEdit keeps a field that is attached again from getting a second
// one. A typing callback set before there was a widget is connected now.
void TCtrlerEdit::OnAttached()
{
    if (auto* edit = As<QLineEdit>(); edit && !DTextEdit::Of(*edit))
        new DTextEdit(*edit);
    ConnectTyping();
}

// The connection belongs to the edit and its lambda holds this wrapper. The edit can outlive the
// wrapper, so the connection must be cut here.
TCtrlerEdit::~TCtrlerEdit() { QObject::disconnect(mTyping); }

// May be called before or after attaching, since OnAttached connects again. An empty function ends
// the notification.
void TCtrlerEdit::OnTyping(std::function<void()> typed)
{
    mTyped = std::move(typed);
    ConnectTyping();
}

void TCtrlerEdit::ConnectTyping()
{
    // Cut first, so that a repeated call does not make one keystroke report twice.
    QObject::disconnect(mTyping);
    auto* edit = As<QLineEdit>();
    // textEdited comes from the user's edits only, so SetText does not call back.
    if (edit && mTyped)
        mTyping = QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { RunUserStep(mTyped); });
}

TStr TCtrlerEdit::GetText()
{
    if (auto* lines = As<QPlainTextEdit>())
        return FromQString(lines->toPlainText());
    auto* edit = As<QLineEdit>();
    return edit ? FromQString(edit->text()) : TStr();
}

void TCtrlerEdit::SetText(const TStr& text)
{
    if (auto* lines = As<QPlainTextEdit>()) {
        lines->setPlainText(ToQString(text));
        // A text set by the program does not count as a change by the user; IsModified answers 0
        // afterwards.
        lines->document()->setModified(false);
    }
    // Shown from its start, also where the field is too narrow for all of it.
    if (auto* edit = As<QLineEdit>())
        DWholeText::Of(*edit).Set(ToQString(text));
}

void TCtrlerEdit::Undo()
{
    if (auto* edit = As<QLineEdit>())
        edit->undo();
}

// Deletes the selected text or, with no selection, the one character after the cursor; the rest of
// the text stays.
void TCtrlerEdit::Clear()
{
    if (auto* edit = As<QLineEdit>())
        edit->del();
}

void TCtrlerEdit::EmptyUndoBuffer()
{
    if (auto* edit = As<QLineEdit>()) {
        // setText puts the cursor at the end and clears the modified flag, so both are saved here
        // and restored afterwards.
        const int cursor = edit->cursorPosition();
        const bool modified = edit->isModified();
        edit->setText(edit->text()); // setting the text forgets the undo history
        edit->setCursorPosition(cursor);
        edit->setModified(modified);
    }
}

void TCtrlerEdit::SetReadOnly(int readOnly)
{
    if (auto* lines = As<QPlainTextEdit>())
        lines->setReadOnly(readOnly != 0);
    if (auto* edit = As<QLineEdit>())
        edit->setReadOnly(readOnly != 0);
}

void TCtrlerEdit::SetInt(int value) { SetText(FormatStr("%d", value)); }

// Reads the leading number of the text, so "12 ms" gives 12.
int TCtrlerEdit::GetInt() { return int(std::atol(GetText().CStr())); }

void TCtrlerEdit::LimitText(int characters)
{
    auto* edit = As<QLineEdit>();
    if (!edit)
        return;
    // Zero or less lifts the limit to 32767, which is also Qt's own default length for a line
    // edit.
    const int limit = characters > 0 ? characters : 32767;
    // The existing filter is changed rather than joined by a second one, because with two the
    // stricter would keep swallowing keys.
    if (DTypingLimit* typing = DTypingLimit::Of(*edit))
        typing->SetLimit(limit);
    else
        new DTypingLimit(*edit, limit);
}

// Tells only whether a one-line edit is bound; an edit of several lines answers 0 as well.
int TCtrlerEdit::GetLineCount() { return As<QLineEdit>() ? 1 : 0; }

// Replaces the selection or, without one, inserts at the cursor. The second argument is not used.
void TCtrlerEdit::ReplaceSel(const TStr& text, int)
{
    if (auto* edit = As<QLineEdit>())
        edit->insert(ToQString(text));
}

int TCtrlerEdit::IsModified()
{
    if (auto* lines = As<QPlainTextEdit>())
        return lines->document()->isModified() ? 1 : 0;
    auto* edit = As<QLineEdit>();
    return edit && edit->isModified() ? 1 : 0;
}

void TCtrlerEdit::SetModified(int modified)
{
    if (auto* lines = As<QPlainTextEdit>())
        lines->document()->setModified(modified != 0);
    if (auto* edit = As<QLineEdit>())
        edit->setModified(modified != 0);
}

// ---------------------------------------------------------------- check box

TCtrlerBoolean::TCtrlerBoolean(TTView& parent, int id, int checked, THandler handler)
    : TCtrlerCtrl(parent, id, std::move(handler)), mInitial(checked)
{
}

bool TCtrlerBoolean::Accepts(QWidget& control) const { return Is<QCheckBox>(control); }

void TCtrlerBoolean::SetCheck(int checked)
{
    if (auto* box = As<QCheckBox>())
        box->setChecked(checked != 0);
}

int TCtrlerBoolean::GetCheck()
{
    auto* box = As<QCheckBox>();
    return box && box->isChecked() ? 1 : 0;
}

// ---------------------------------------------------------------- radio group

TCtrlerSwitch::TCtrlerSwitch(TTView& parent, int firstId, int count, THandler handler)
    : TCtrlerCtrl(parent, firstId, handler), mCount(std::max(count, 1))
{
    // The base constructor takes the first number, so this starts at the next: firstId 10 with
    // count 3 adds 11 and 12. The handler is copied, not moved, because each button needs one.
    for (int id = firstId + 1; id < firstId + mCount; ++id)
        RegisterCommand(id, parent, handler);
}

bool TCtrlerSwitch::Accepts(QWidget& control) const { return Is<QRadioButton>(control); }

// Needs a radio button for every number from Id() to Id() + mCount - 1; one missing or of another
// class fails the call. Unlike the base's Attach, a repeated call looks the buttons up again and
// returns the selection to the first.
bool TCtrlerSwitch::Attach()
{
    DCtrler* window = Window();
    QWidget* host = window ? window->Widget() : nullptr;
    if (!host)
        return false;
    for (int id = Id(); id < Id() + mCount; ++id) {
        QWidget* button = FindControl(*host, id);
        if (!button || !Accepts(*button))
            return false;
        mButtons[id] = button;
    }
    // The first button stands for the whole group as the base class's control.
    SetControl(mButtons.begin()->second);
    SelectFirst();
    return true;
}

void TCtrlerSwitch::Detach()
{
    mButtons.clear();
    TCtrlerCtrl::Detach();
}

int TCtrlerSwitch::Create(TRect r)
{
    DCtrler* window = Window();
    QWidget* host = window ? window->Widget() : nullptr;
    // Refused while any button is still recorded.
    if (!host || !mButtons.empty())
        return 0;
    for (int id = Id(); id < Id() + mCount; ++id) {
        auto* button = new QRadioButton(host);
        SetControlId(*button, id);
        button->setGeometry(r.left, r.top, r.Width(), r.Height());
        button->show();
        mButtons[id] = button;
    }
    SetControl(mButtons.begin()->second);
    SelectFirst();
    return 1;
}

int TCtrlerSwitch::Destroy()
{
    if (mButtons.empty())
        return 0;
    for (auto& [id, button] : mButtons)
        delete button.data();
    // Empties the map of the deleted buttons, without which a later Create would be refused.
    Detach();
    return 1;
}

void TCtrlerSwitch::SelectFirst() { SetSelection(0); }

// An index past the end selects the last button: with 3 buttons, 7 becomes 2, and so does a -1
// converted to unsigned.
void TCtrlerSwitch::SetSelection(unsigned index)
{
    // Must come before the clamp, where size() - 1 would wrap around for an empty group.
    if (mButtons.empty())
        return;
    index = std::min<unsigned>(index, unsigned(mButtons.size()) - 1);
    unsigned position = 0;
    for (auto& [id, button] : mButtons) {
        if (auto* radio = qobject_cast<QRadioButton*>(button.data())) {
            // One at a time: the group's exclusivity is this wrapper's.
            radio->setAutoExclusive(false);
            // Qt refuses to uncheck the checked button of an exclusive group, so this works only
            // while exclusivity is off.
            radio->setChecked(position == index);
            radio->setAutoExclusive(true);
            radio->update();
        }
        ++position;
    }
}

// Answers the position within the group, not the control number; 0 also when no button is checked.
unsigned TCtrlerSwitch::GetSelection()
{
    unsigned position = 0;
    for (auto& [id, button] : mButtons) {
        if (auto* radio = qobject_cast<QRadioButton*>(button.data()); radio && radio->isChecked())
            return position;
        ++position;
    }
    return 0;
}

void TCtrlerSwitch::Enable(int enable)
{
    for (auto& [id, button] : mButtons)
        if (button)
            button->setEnabled(enable != 0);
}

// The last button speaks for the group, which Enable switches as a whole.
int TCtrlerSwitch::IsEnabled()
{
    if (mButtons.empty() || !mButtons.rbegin()->second)
        return 0;
    return mButtons.rbegin()->second->isEnabled() ? 1 : 0;
}

void TCtrlerSwitch::Invalidate(int)
{
    for (auto& [id, button] : mButtons)
        if (button)
            button->update();
}

int TCtrlerSwitch::HasWindow()
{
    // Tested separately because all_of is true for an empty range, and a group without buttons
    // would then count as present.
    if (mButtons.empty())
        return 0;
    return std::all_of(mButtons.begin(), mButtons.end(), [](const auto& b) { return !b.second.isNull(); }) ? 1 : 0;
}

void TCtrlerSwitch::SetVisible(int visible)
{
    for (auto& [id, button] : mButtons)
        if (button)
            button->setVisible(visible != 0);
}

// ---------------------------------------------------------------- combo box

bool TCtrlerMenu::Accepts(QWidget& control) const { return Is<QComboBox>(control); }

QWidget* TCtrlerMenu::MakeControl(QWidget& parent)
{
    auto* combo = new QComboBox(&parent);
    if (DCtrler* window = Window())
        combo->setFont(window->LabelFont());
    return combo;
}

// Answers the index of the new entry, or -1 without a combo box.
int TCtrlerMenu::AddString(const TStr& text)
{
    auto* combo = As<QComboBox>();
    if (!combo)
        return -1;
    // The first entry added to an empty combo box becomes current, which Qt would otherwise report
    // as a change of selection.
    const QSignalBlocker quiet(combo);
    combo->addItem(ToQString(text));
    return combo->count() - 1;
}

int TCtrlerMenu::InsertString(int index, const TStr& text)
{
    auto* combo = As<QComboBox>();
    if (!combo)
        return -1;
    const QSignalBlocker quiet(combo);
    // An index outside the list appends: with 3 entries, both -1 and 9 become 3. The caller gets
    // the index really used.
    const int at = index < 0 || index > combo->count() ? combo->count() : index;
    combo->insertItem(at, ToQString(text));
    return at;
}

void TCtrlerMenu::ResetContent()
{
    if (auto* combo = As<QComboBox>()) {
        const QSignalBlocker quiet(combo);
        combo->clear();
    }
}

// Empties the typed text of an editable combo box; the entries stay.
void TCtrlerMenu::Clear()
{
    if (auto* combo = As<QComboBox>(); combo && combo->isEditable())
        combo->clearEditText();
}

void TCtrlerMenu::SetCurSel(int index)
{
    // Marked as modified even when no combo box is bound.
    SetModified(1);
    if (auto* combo = As<QComboBox>()) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

// -1 stands both for no selection and for no control.
int TCtrlerMenu::GetCurSel()
{
    auto* combo = As<QComboBox>();
    return combo ? combo->currentIndex() : -1;
}

// Only an editable combo box has a line edit. Qt's maximum length also cuts texts the program
// sets, unlike the typing limit of TCtrlerEdit.
void TCtrlerMenu::LimitText(int characters)
{
    if (auto* combo = As<QComboBox>(); combo && combo->lineEdit())
        combo->lineEdit()->setMaxLength(characters > 0 ? characters : 32767);
}

// ---------------------------------------------------------------- list box

bool TCtrlerList::Accepts(QWidget& control) const { return Is<QListWidget>(control); }

QWidget* TCtrlerList::MakeControl(QWidget& parent)
{
    auto* list = new QListWidget(&parent);
    if (DCtrler* window = Window())
        list->setFont(window->LabelFont());
    return list;
}

void TCtrlerList::ResetContent()
{
    if (auto* list = As<QListWidget>()) {
        const QSignalBlocker quiet(list);
        list->clear();
    }
}

void TCtrlerList::AddString(const TStr& text)
{
    if (auto* list = As<QListWidget>())
        list->addItem(ToQString(text));
}

void TCtrlerList::InsertString(int index, const TStr& text)
{
    // Qt would put a negative row at the front, so appending needs its own case.
    if (auto* list = As<QListWidget>())
        list->insertItem(index < 0 ? list->count() : index, ToQString(text));
}

void TCtrlerList::DeleteString(int index)
{
    if (auto* list = As<QListWidget>()) {
        const QSignalBlocker quiet(list);
        // takeItem hands the item over to the caller, who must delete it. An index outside the
        // list gives null, and deleting null does nothing.
        delete list->takeItem(index);
    }
}

int TCtrlerList::GetCount()
{
    auto* list = As<QListWidget>();
    return list ? list->count() : 0;
}

// A list with no current row answers -1, while a missing control answers 0.
int TCtrlerList::GetCurSel()
{
    auto* list = As<QListWidget>();
    return list ? list->currentRow() : 0;
}

// An index outside the list gives an empty text.
TStr TCtrlerList::GetText(int index)
{
    auto* list = As<QListWidget>();
    const QListWidgetItem* item = list ? list->item(index) : nullptr;
    return item ? FromQString(item->text()) : TStr();
}

int TCtrlerList::GetSel(int index)
{
    auto* list = As<QListWidget>();
    const QListWidgetItem* item = list ? list->item(index) : nullptr;
    return item && item->isSelected() ? 1 : 0;
}

// A negative index is ignored, so the selection cannot be cleared this way.
void TCtrlerList::SetCurSel(int index)
{
    auto* list = As<QListWidget>();
    if (!list || index < 0)
        return;
    const QSignalBlocker quiet(list);
    list->setCurrentRow(index);
}

// ---------------------------------------------------------------- slider

bool TCtrlerSlider::Accepts(QWidget& control) const { return Is<QSlider>(control); }

QWidget* TCtrlerSlider::MakeControl(QWidget& parent) { return new QSlider(Qt::Horizontal, &parent); }

// Usable before there is a slider, since the numbers are kept for a later Refresh. The stored
// value is not placed again here.
void TCtrlerSlider::SetRange(int minimum, int maximum, int step, int tickFrequency)
{
    mMinimum = minimum;
    mMaximum = maximum;
    // Positions are worked out by dividing by the step, so it must not be 0.
    mStep = step != 0 ? step : 1;
    mTickFrequency = tickFrequency;
    ApplyRange();
}

void TCtrlerSlider::ApplyRange()
{
    auto* slider = As<QSlider>();
    if (!slider)
        return;
    // The slider counts steps from 0, not values: 100 to 200 in steps of 10 gives positions 0 to
    // 10. A range that is no multiple of the step ends early: 0 to 25 in steps of 10 gives 0 to 2,
    // so 20 is the highest value.
    const int positions = (mMaximum - mMinimum) / mStep;
    const QSignalBlocker quiet(slider);
    slider->setRange(0, positions);
    slider->setTickPosition(QSlider::TicksBelow);
    // kNoLimit spaces the ticks by the whole range. Other frequencies are lowered by one but not
    // below 1: 5 gives 4, and 1 stays 1.
    slider->setTickInterval(mTickFrequency == kNoLimit ? positions : std::max(mTickFrequency - 1, 1));
}

void TCtrlerSlider::ApplyValue()
{
    if (auto* slider = As<QSlider>()) {
        const QSignalBlocker quiet(slider);
        // With a minimum of 100 and a step of 10, the value 130 goes to position 3. So does 135,
        // which Commit then reads back as 130.
        slider->setValue((mValue - mMinimum) / mStep);
    }
}

// Stored as given, without a range check, though the slider itself stops at its ends.
void TCtrlerSlider::SetValue(int value)
{
    mValue = value;
    ApplyValue();
}

// The position, not the value: a user's move is forwarded while the slider
// has moved but not yet passed its new value on.
void TCtrlerSlider::Commit()
{
    if (auto* slider = As<QSlider>())
        mValue = slider->sliderPosition() * mStep + mMinimum;
}

// With a slider, the answer is its position turned back into a value, and the stored one is
// overwritten; without one, the stored value is returned.
int TCtrlerSlider::GetValue()
{
    if (HasWindow())
        Commit();
    return mValue;
}

void TCtrlerSlider::Refresh()
{
    // The range goes first, because Qt limits a value to the range in force and an old range could
    // cut it.
    ApplyRange();
    ApplyValue();
}

// ---------------------------------------------------------------- counter

TCtrlerCnt::TCtrlerCnt(TTView& parent, int id, int value, TStr name, int minimum, int maximum, THandler handler)
    : TCtrlerEdit(parent, id, std::move(handler)), mName(std::move(name)), mValue(value), mMinimum(minimum),
      mMaximum(maximum)
{
}

// kNoLimit leaves its side open. In a range of 1 to 10, 15 becomes 10 and -3 becomes 1. The
// minimum is applied last and so wins if the two cross.
int TCtrlerCnt::Clamped(int v) const
{
    if (mMaximum != kNoLimit && v > mMaximum)
        v = mMaximum;
    if (mMinimum != kNoLimit && v < mMinimum)
        v = mMinimum;
    return v;
}

// Takes the typed number without clamping it, so that IsValid can still tell that it is out of
// range.
void TCtrlerCnt::Commit()
{
    if (auto* edit = As<QLineEdit>())
        mValue = ReadLeadingInt(edit->text());
}

void TCtrlerCnt::Refresh() { SetInt(mValue); }

// Reads, clamps and writes back, so the field shows the number the caller gets: 500 typed against
// a maximum of 127 is replaced by 127.
int TCtrlerCnt::GetValue()
{
    if (HasWindow())
        Commit();
    mValue = Clamped(mValue);
    Refresh();
    return mValue;
}

// Stores and shows the clamped number too, so asking for the value can change the text in the
// field.
int TCtrlerCnt::GetInt()
{
    mValue = Clamped(TCtrlerEdit::GetInt());
    Refresh();
    return mValue;
}

// Not clamped here; a value out of range stays until GetValue or GetInt is called.
void TCtrlerCnt::SetValue(int value)
{
    mValue = value;
    if (HasWindow())
        Refresh();
}

// Judges the stored value, not the text in the field, so Commit has to run first for what the user
// typed.
int TCtrlerCnt::IsValid()
{
    return (mMinimum == kNoLimit || mValue >= mMinimum) && (mMaximum == kNoLimit || mValue <= mMaximum) ? 1 : 0;
}

void TCtrlerCnt::GetRangeMessage(TMessage& message)
{
    message = TMessage(TStr(20033));
    message.SetArg(1, mName);
    // The limits are passed as floats, which hold whole numbers exactly up to 16777216.
    message.SetArgNumber(2, float(mMinimum));
    message.SetArgNumber(3, float(mMaximum));
}

// ---------------------------------------------------------------- number edit

bool TCtrlerReal::Accepts(QWidget& control) const { return Is<QLineEdit>(control); }

QWidget* TCtrlerReal::MakeControl(QWidget& parent)
{
    auto* edit = new QLineEdit(&parent);
    edit->setAlignment(Qt::AlignCenter);
    if (DCtrler* window = Window())
        edit->setFont(window->LabelFont());
    return edit;
}

// Hands over the limits set so far, which is why SetMin and SetMax may be called before attaching.
// A DRealEdit already on the field is reused and gets this wrapper's limits.
void TCtrlerReal::OnAttached()
{
    auto* edit = As<QLineEdit>();
    DRealEdit* real = edit ? DRealEdit::Of(*edit) : nullptr;
    if (edit && !real)
        real = new DRealEdit(*edit);
    if (real) {
        real->SetMin(mMin);
        real->SetMax(mMax);
    }
}

// Only looks the DRealEdit up and never makes one; null until OnAttached has run on a line edit.
DRealEdit* TCtrlerReal::Edit() const
{
    auto* edit = As<QLineEdit>();
    return edit ? DRealEdit::Of(*edit) : nullptr;
}

void TCtrlerReal::SetMin(float min)
{
    mMin = min;
    if (DRealEdit* real = Edit())
        real->SetMin(min);
}

void TCtrlerReal::SetMax(float max)
{
    mMax = max;
    if (DRealEdit* real = Edit())
        real->SetMax(max);
}

float TCtrlerReal::GetValue()
{
    DRealEdit* real = Edit();
    return real ? real->GetValue() : 0.0f;
}

// Without a field the value is lost, because the wrapper stores only the limits.
void TCtrlerReal::SetValue(float value)
{
    if (DRealEdit* real = Edit())
        real->SetValue(value);
}

TStr TCtrlerReal::GetText()
{
    auto* edit = As<QLineEdit>();
    return edit ? FromQString(edit->text()) : TStr();
}

void TCtrlerReal::SetReadOnly(int readOnly)
{
    if (auto* edit = As<QLineEdit>())
        edit->setReadOnly(readOnly != 0);
}

// Deletes the selection or the character after the cursor, as TCtrlerEdit::Clear does.
void TCtrlerReal::Clear()
{
    if (auto* edit = As<QLineEdit>())
        edit->del();
}

// A hard limit: Qt also shortens the text already in the field and any text set later.
void TCtrlerReal::LimitText(int characters)
{
    if (auto* edit = As<QLineEdit>())
        edit->setMaxLength(characters > 0 ? characters : 32767);
}

int TCtrlerReal::IsModified()
{
    auto* edit = As<QLineEdit>();
    return edit && edit->isModified() ? 1 : 0;
}

void TCtrlerReal::SetModified(int modified)
{
    if (auto* edit = As<QLineEdit>())
        edit->setModified(modified != 0);
}

// ---------------------------------------------------------------- factories

IBase* NewCtrlerText(TTView& parent, int id, TTView::THandler handler)
{
    return NewWrapper<TCtrlerText>(parent, id, std::move(handler));
}
IBase* NewCtrlerBmp(TTView& parent, int id, int imageId, int frames, int frame, TTView::THandler handler)
{
    return NewWrapper<TCtrlerBmp>(parent, id, imageId, frames, frame, std::move(handler));
}
IBase* NewCtrlerButton(TTView& parent, int id, TButtonImages images, TTView::THandler handler, int toggle)
{
    return NewWrapper<TCtrlerButton>(parent, id, images, std::move(handler), toggle);
}
IBase* NewCtrlerColor(TTView& parent, int id, const IColor& colour, TTView::THandler handler)
{
    // The constructor copies the RGB value, so the colour passed in need not outlive the call.
    return NewWrapper<TCtrlerColor>(parent, id, colour, std::move(handler));
}
IBase* NewCtrlerEdit(TTView& parent, int id, TTView::THandler handler)
{
    return NewWrapper<TCtrlerEdit>(parent, id, std::move(handler));
}
IBase* NewCtrlerBoolean(TTView& parent, int id, int checked, TTView::THandler handler)
{
    return NewWrapper<TCtrlerBoolean>(parent, id, checked, std::move(handler));
}
IBase* NewCtrlerSwitch(TTView& parent, int firstId, int count, TTView::THandler handler)
{
    return NewWrapper<TCtrlerSwitch>(parent, firstId, count, std::move(handler));
}
IBase* NewCtrlerMenu(TTView& parent, int id, TTView::THandler handler)
{
    return NewWrapper<TCtrlerMenu>(parent, id, std::move(handler));
}
IBase* NewCtrlerList(TTView& parent, int id, TTView::THandler handler)
{
    return NewWrapper<TCtrlerList>(parent, id, std::move(handler));
}
IBase* NewCtrlerSlider(TTView& parent, int id, TTView::THandler handler)
{
    return NewWrapper<TCtrlerSlider>(parent, id, std::move(handler));
}
IBase* NewCtrlerCnt(TTView& parent, int id, int value, TStr name, int minimum, int maximum, TTView::THandler handler)
{
    return NewWrapper<TCtrlerCnt>(parent, id, value, std::move(name), minimum, maximum, std::move(handler));
}
IBase* NewCtrlerReal(TTView& parent, int id, TTView::THandler handler)
{
    // Takes no limits or value: the limits can be set at once, the value only after the field is
    // attached.
    return NewWrapper<TCtrlerReal>(parent, id, std::move(handler));
}

ICtrlerText* QueryICtrlerText(IBase* object) { return Query<ICtrlerText>(object); }
ICtrlerBmp* QueryICtrlerBmp(IBase* object) { return Query<ICtrlerBmp>(object); }
ICtrlerButton* QueryICtrlerButton(IBase* object) { return Query<ICtrlerButton>(object); }
ICtrlerColor* QueryICtrlerColor(IBase* object) { return Query<ICtrlerColor>(object); }
ICtrlerEdit* QueryICtrlerEdit(IBase* object) { return Query<ICtrlerEdit>(object); }
ICtrlerBoolean* QueryICtrlerBoolean(IBase* object) { return Query<ICtrlerBoolean>(object); }
ICtrlerSwitch* QueryICtrlerSwitch(IBase* object) { return Query<ICtrlerSwitch>(object); }
ICtrlerMenu* QueryICtrlerMenu(IBase* object) { return Query<ICtrlerMenu>(object); }
ICtrlerList* QueryICtrlerList(IBase* object) { return Query<ICtrlerList>(object); }
ICtrlerSlider* QueryICtrlerSlider(IBase* object) { return Query<ICtrlerSlider>(object); }
ICtrlerCnt* QueryICtrlerCnt(IBase* object) { return Query<ICtrlerCnt>(object); }
ICtrlerReal* QueryICtrlerReal(IBase* object) { return Query<ICtrlerReal>(object); }

} // namespace qv
