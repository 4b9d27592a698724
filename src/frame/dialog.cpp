#include "frame/dialog.h"

#include "frame/ctrler.h"
#include "frame/drawcontext.h"
#include "frame/edits.h"
#include "frame/qtconvert.h"
#include "frame/timer.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSlider>

#include <map>
#include <optional>

namespace qv {

namespace {

constexpr const char* kControlIdProperty = "qvControlId";
constexpr const char* kCtrlerProperty = "qvCtrler";
constexpr int kSilentReturnId = 3621;

struct TTemplate {
    TStr caption;
    TDialogTemplate build;
};

std::map<int, TTemplate>& Templates()
{
    static std::map<int, TTemplate> templates;
    return templates;
}

DDialogService gDefaultService;
IDialogService* gService = &gDefaultService;

// Forwards control's notification as its command, while its window still
// belongs to a controller.
void Forward(QWidget& control, int id)
{
    if (DCtrler* window = CtrlerOf(control))
        window->ForwardCommand(id);
}

// Forwards a field's loss of focus as its command; in a one-line field
// Return does the same at once, and is no window's shortcut nor key (the main
// frame binds Return to a command of its own). A field left right after
// Return does not repeat the command.
class DFocusLossForwarder : public QObject {
public:
    DFocusLossForwarder(QWidget& field, int id) : QObject(&field), mField(field), mId(id)
    {
        field.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (!IsReturnInLine(*event))
                return false;
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (!IsReturnInLine(*event))
                return false;
            mCommitted = LineText();
            Forward(mField, mId);
            // In a dialog Return goes on to its default button; elsewhere
            // the windows around the field have no business with it.
            if (qobject_cast<QDialog*>(mField.window()))
                return false;
            event->accept();
            return true;
        case QEvent::FocusOut:
            if (!mCommitted || *mCommitted != LineText())
                Forward(mField, mId);
            mCommitted.reset();
            return false;
        default:
            return false;
        }
    }

private:
    QLineEdit* Line() const
    {
        // A number field commits on Return by itself.
        auto* line = qobject_cast<QLineEdit*>(&mField);
        return line && !DRealEdit::Of(*line) ? line : nullptr;
    }
    QString LineText() const { return Line() ? Line()->text() : QString(); }
    bool IsReturnInLine(QEvent& event) const
    {
        const int key = static_cast<QKeyEvent&>(event).key();
        return (key == Qt::Key_Return || key == Qt::Key_Enter) && Line();
    }

    QWidget& mField;
    int mId;
    std::optional<QString> mCommitted; // the text Return committed, until the field is left
};

// Return on a closed drop-down list outside a dialog opens it, as a click
// does, and Return in the open list chooses the entry highlighted, as a
// click there does: neither is a window's shortcut (the main frame binds
// Return to a command of its own). In a dialog Return goes on to its
// default button.
class DListReturn : public QObject {
public:
    explicit DListReturn(QComboBox& list) : QObject(&list), mList(list)
    {
        list.installEventFilter(this);
        list.view()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) || !IsPlainReturn(*event) ||
            qobject_cast<QDialog*>(mList.window()))
            return false;
        event->accept();
        // The open list chooses on the override, which it leaves unaccepted.
        if (watched != &mList)
            return false;
        if (event->type() == QEvent::KeyPress)
            mList.showPopup();
        return true;
    }

private:
    static bool IsPlainReturn(QEvent& event)
    {
        const auto& key = static_cast<QKeyEvent&>(event);
        const Qt::KeyboardModifiers others = key.modifiers() & ~Qt::KeypadModifier;
        return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && others == Qt::NoModifier;
    }

    QComboBox& mList;
};

QColor ToQColor(uint32_t colorRef) { return QColor(colorRef & 0xFF, colorRef >> 8 & 0xFF, colorRef >> 16 & 0xFF); }

} // namespace

// ---------------------------------------------------------------- ids and templates

void SetControlId(QWidget& control, int id) { control.setProperty(kControlIdProperty, id); }

int ControlId(const QWidget& control) { return control.property(kControlIdProperty).toInt(); }

QWidget* FindControl(QWidget& window, int id)
{
    for (QWidget* child : window.findChildren<QWidget*>())
        if (ControlId(*child) == id)
            return child;
    return nullptr;
}

void RegisterDialogTemplate(int id, TStr caption, TDialogTemplate build)
{
    Templates()[id] = {std::move(caption), std::move(build)};
}

bool BuildDialogTemplate(int id, QWidget& window)
{
    const auto it = Templates().find(id);
    if (it == Templates().end())
        return false;
    it->second.build(window);
    return true;
}

TStr DialogCaption(int id)
{
    const auto it = Templates().find(id);
    return it == Templates().end() ? TStr() : it->second.caption;
}

// ---------------------------------------------------------------- the dialog service

int DDialogService::RunModal(QDialog& dialog) { return dialog.exec(); }

bool DDialogService::AskColor(uint32_t& colorRef)
{
    const QColor chosen = QColorDialog::getColor(ToQColor(colorRef), QApplication::activeWindow());
    if (!chosen.isValid())
        return false;
    colorRef = uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16;
    return true;
}

IDialogService& DialogService() { return *gService; }

IDialogService* SetDialogService(IDialogService* service)
{
    IDialogService* previous = gService;
    gService = service ? service : &gDefaultService;
    return previous;
}

// ---------------------------------------------------------------- controllers

DCtrler::DCtrler(TCtrler& controller) : mController(controller)
{
    EPtr<IBase> font(NewFnt(MakeStr("qrvl7cd"), 8));
    const auto* fnt = dynamic_cast<TFnt*>(font.Get());
    mLabelFont = std::make_unique<QFont>(fnt ? *fnt->Font() : QFont());
}

DCtrler::~DCtrler() = default;

void DCtrler::ReleaseWindow()
{
    if (QWidget* window = Widget())
        window->setProperty(kCtrlerProperty, QVariant());
}

DCtrler* CtrlerOf(QWidget& control)
{
    for (QWidget* w = &control; w; w = w->parentWidget())
        if (const QVariant v = w->property(kCtrlerProperty); v.isValid())
            return reinterpret_cast<DCtrler*>(v.value<quintptr>());
    return nullptr;
}

void DCtrler::ForwardCommand(int id)
{
    // A field left or a button pressed may make an edit: memory running out
    // in it tells the user once and leaves the program running, as in a
    // window's command.
    RunUserStep([&] { mController.OnCommand(id); });
}

void DCtrler::OnEditMessage(TEditMessage message, int id)
{
    if (id != kSilentReturnId && (message == TEditMessage::RealReturn || mForwardTextEdits))
        ForwardCommand(id);
}

void DCtrler::ConnectControls(bool forwardTextEdits)
{
    QWidget* window = Widget();
    if (!window)
        return;
    mForwardTextEdits = forwardTextEdits;
    window->setProperty(kCtrlerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        const int id = ControlId(*control);
        if (id == 0)
            continue;
        const auto forward = [control, id] { Forward(*control, id); };
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (InRange(id, 3580, 3619) || InRange(id, 3660, 3699) || InRange(id, 3700, 3729))
                QObject::connect(button, &QAbstractButton::clicked, window, forward);
        } else if ((qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control)) &&
                   InRange(id, 3620, 3639)) {
            new DFocusLossForwarder(*control, id);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            if (InRange(id, 3740, 3772)) {
                QObject::connect(combo, &QComboBox::currentIndexChanged, window, forward);
                new DListReturn(*combo);
            }
        } else if (auto* list = qobject_cast<QListWidget*>(control)) {
            if (InRange(id, 3780, 3799))
                QObject::connect(list, &QListWidget::currentRowChanged, window, forward);
        } else if (auto* slider = qobject_cast<QSlider*>(control)) {
            if (InRange(id, 3820, 3829))
                QObject::connect(slider, &QSlider::actionTriggered, window, [slider, id] {
                    if (slider->hasFocus())
                        Forward(*slider, id);
                });
        }
    }
}

void DCtrler::ForEachWrapper(const std::function<bool(TCtrlerCtrl&)>& f)
{
    mController.ForEachView([&](TTView* view) {
        auto* wrapper = dynamic_cast<TCtrlerCtrl*>(view);
        return !wrapper || f(*wrapper) ? 1 : 0;
    });
}

void DCtrler::AttachWrappers()
{
    ForEachWrapper([](TCtrlerCtrl& w) {
        if (!w.Attach())
            return false; // a control the window does not have ends the pass
        w.SetVisible(1);
        return true;
    });
}

void DCtrler::RefreshWrappers()
{
    ForEachWrapper([](TCtrlerCtrl& w) {
        if (w.HasWindow())
            w.Refresh();
        return true;
    });
}

void DCtrler::CommitWrappers(bool onlyModified)
{
    ForEachWrapper([onlyModified](TCtrlerCtrl& w) {
        if (w.HasWindow() && w.IsEnabled() && (!onlyModified || w.IsModified()))
            w.Commit();
        return true;
    });
}

void DCtrler::DetachWrappers()
{
    ForEachWrapper([](TCtrlerCtrl& w) {
        w.Detach();
        return true;
    });
}

void TCtrler::SetWindowText(const TStr& text)
{
    if (mWindow && mWindow->Widget())
        mWindow->Widget()->setWindowTitle(QString::fromUtf8(text.CStr()));
}

void RegisterCommand(int id, TTView& view, TTView::THandler handler)
{
    if (id != 0 && handler)
        view.AddCommand(id, std::move(handler));
}

// ---------------------------------------------------------------- dialogs

// The dialog's window side: the Qt dialog while it is open.
class DDlg : public DCtrler {
public:
    DDlg(TDlg& dialog, int templateId) : DCtrler(dialog), mDialog(dialog), mTemplateId(templateId) {}
    ~DDlg() override { Close(); }

    QWidget* Widget() const override { return mWindow.data(); }
    bool IsDialog() const override { return true; }
    QDialog* Window() const { return mWindow.data(); }
    int Result() const { return mResult; }

    // Builds the window, attaches the wrappers and runs the dialog's start.
    bool Open();
    void End(int result);
    // Detaches the wrappers and lets the window go.
    void Close();
    void StartCloseTimer(int milliseconds);

private:
    class DWindow;
    static int CloseTimer(void* data);

    TDlg& mDialog;
    int mTemplateId;
    QPointer<QDialog> mWindow;
    int mResult = 0;
    bool mTimerRunning = false;
};

class DDlg::DWindow : public QDialog {
public:
    DWindow(DDlg& owner, QWidget* parent) : QDialog(parent), mOwner(owner) {}

    void accept() override
    {
        RunUserStep([this] {
            mOwner.CommitWrappers(false);
            mOwner.mDialog.OnOK();
        });
        done(kDialogOk);
    }
    void reject() override
    {
        RunUserStep([this] { mOwner.mDialog.OnCancel(); });
        done(kDialogCancel);
    }
    void done(int result) override
    {
        mOwner.mResult = result;
        QDialog::done(result);
    }

private:
    DDlg& mOwner;
};

bool DDlg::Open()
{
    if (mWindow)
        return false;
    auto* window = new DWindow(*this, QApplication::activeWindow());
    if (!BuildDialogTemplate(mTemplateId, *window)) {
        delete window;
        return false;
    }
    window->setWindowTitle(QString::fromUtf8(DialogCaption(mTemplateId).CStr()));
    mWindow = window;
    mResult = 0;
    // Connected before the wrappers attach, so that an edit's own message
    // reaches the dialog before the edit's loss of focus does.
    ConnectControls(false);
    AttachWrappers();
    mDialog.OnInitDialog();
    RefreshWrappers();
    // A modeless dialog goes when it ends; DoModal closes a modal one.
    QObject::connect(window, &QDialog::finished, window, [this, window] {
        if (!window->isModal())
            Close();
    });
    return true;
}

void DDlg::End(int result)
{
    if (mWindow)
        mWindow->done(result);
}

void DDlg::Close()
{
    if (mTimerRunning && GetAppScheduler())
        GetAppScheduler()->KillTimer(CloseTimer, this);
    mTimerRunning = false;
    if (!mWindow)
        return;
    DetachWrappers();
    ReleaseWindow();
    QDialog* window = mWindow.data();
    mWindow.clear();
    window->hide();
    window->deleteLater();
}

void DDlg::StartCloseTimer(int milliseconds)
{
    if (!GetAppScheduler())
        return;
    GetAppScheduler()->AddTimer(milliseconds, CloseTimer, this);
    mTimerRunning = true;
}

int DDlg::CloseTimer(void* data)
{
    auto* dlg = static_cast<DDlg*>(data);
    dlg->mTimerRunning = false;
    dlg->mDialog.EndDialog(kDialogCancel);
    return 0;
}

TDlg::TDlg(int dialogId) : mDlg(std::make_unique<DDlg>(*this, dialogId)) { SetWindow(mDlg.get()); }

TDlg::~TDlg()
{
    mDlg.reset();
    SetWindow(nullptr);
    Shutdown(); // the wrappers go while the controller is still whole
}

int TDlg::DoModal()
{
    if (!mDlg->Open())
        return -1;
    QDialog* window = mDlg->Window();
    window->setModal(true);
    const int result = DialogService().RunModal(*window);
    mDlg->Close();
    return result;
}

int TDlg::Create(int milliseconds)
{
    if (!mDlg->Open())
        return -1;
    if (milliseconds != -1)
        mDlg->StartCloseTimer(milliseconds);
    mDlg->Window()->show();
    return 0;
}

void TDlg::EndDialog(int result) { mDlg->End(result); }

QDialog* TDlg::DialogWindow() const { return mDlg->Window(); }

int TDlg::Result() const { return mDlg->Result(); }

bool IsDialogWindow(const DCtrler* window) { return window && window->IsDialog(); }

} // namespace qv
