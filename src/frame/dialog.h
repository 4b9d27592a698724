// Controllers and dialogs. A controller (TCtrler) is the plain side of a
// dialog, property page, tool window or sheet: a parentless view whose
// children are control wrappers (ctrler.h) and which holds their command
// bindings. Its window side (DCtrler) turns the notifications of the
// window's controls into commands whose id is the control's id, delivered to
// the controller inside the update lock.
//
// Dialogs are Qt widgets of our own, built from dialog templates registered
// by id; every control carries its id (SetControlId), and the ids are
// numbered by kind so that the notification forwarded follows from the id:
//   3580-3619 push buttons, 3660-3699 check boxes, 3700-3729 radio buttons:
//     clicked; 3620-3639 edits: focus lost; 3640-3659 edits: nothing;
//   3740-3772 combo boxes, 3780-3799 list boxes: selection changed by the
//     user; 3820-3829 sliders: every user move while the slider has focus;
//   a real-number edit's Return, for every id but 3621.
// A dialog's window exists from DoModal or Create until the dialog ends; the
// wrappers attach to their controls every time it is built, so a controller
// can show its dialog again and again. Modal runs and the colour chooser go
// through the dialog service (IDialogService), which tests replace by a
// scripted fake. UI thread only.
#pragma once

#include "base/str.h"
#include "frame/view.h"

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QFont;
class QWidget;

namespace qv {

class TCtrler;
class TCtrlerCtrl;

// ---- control ids and dialog templates

void SetControlId(QWidget& control, int id);
// The id a control carries; 0 for none.
int ControlId(const QWidget& control);
// The control of that id inside window; null when there is none.
QWidget* FindControl(QWidget& window, int id);

// Builds a dialog's controls (each with its id) into the window.
using TDialogTemplate = std::function<void(QWidget& window)>;
void RegisterDialogTemplate(int id, TStr caption, TDialogTemplate build);
// False when no template has that id.
bool BuildDialogTemplate(int id, QWidget& window);
// The caption of a template (a dialog's title, a page's tab); empty for none.
TStr DialogCaption(int id);

// ---- the dialog service

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // Runs the dialog modally; answers what it ended with.
    virtual int RunModal(QDialog& dialog) = 0;
    // The colour chooser: true with the chosen colour (0x00BBGGRR).
    virtual bool AskColor(uint32_t& colorRef) = 0;
};

class DDialogService : public IDialogService {
public:
    int RunModal(QDialog& dialog) override;
    bool AskColor(uint32_t& colorRef) override;
};

// The installed service (a DDialogService until another is installed);
// answers the one replaced.
IDialogService& DialogService();
IDialogService* SetDialogService(IDialogService* service);

// ---- controllers

enum class TEditMessage { RealReturn, TextChanged };

struct TDropInfo {
    std::vector<TStr> files;
    TPoint point;
};

// The window side of a controller; the windows that host controls mix it in.
class DCtrler {
public:
    explicit DCtrler(TCtrler& controller);
    virtual ~DCtrler();

    TCtrler& Controller() const { return mController; }
    // The window while it exists.
    virtual QWidget* Widget() const = 0;
    virtual bool IsDialog() const { return false; }
    // The font the wrappers give the controls they create.
    const QFont& LabelFont() const { return *mLabelFont; }
    // Runs the controller's command id inside the update lock.
    void ForwardCommand(int id);
    // Connects the window's controls so that their notifications arrive as
    // commands by the id ranges above; pages also forward the text edits'
    // message.
    void ConnectControls(bool forwardTextEdits);
    // A number or text edit's message: forwarded as the edit's command for
    // every id but 3621 (text edits only on pages).
    virtual void OnEditMessage(TEditMessage message, int id);
    // Attaches every wrapper of the controller to its control and shows it;
    // the first control that is missing ends the pass. Then refreshes every
    // attached wrapper when refresh is set.
    void AttachWrappers();
    void RefreshWrappers();
    // Commits every wrapper whose control is enabled (or, with onlyModified,
    // was changed).
    void CommitWrappers(bool onlyModified);
    void DetachWrappers();
    // The window goes: its controls forward nothing any more.
    void ReleaseWindow();

private:
    void ForEachWrapper(const std::function<bool(TCtrlerCtrl&)>& f);

    TCtrler& mController;
    std::unique_ptr<QFont> mLabelFont;
    bool mForwardTextEdits = false;
};

// The window side that hosts a control; null outside any.
DCtrler* CtrlerOf(QWidget& control);

class TCtrler : public TTView {
public:
    TCtrler() = default;
    DCtrler* Window() const { return mWindow; }
    // Sets the window's caption; nothing without a window.
    virtual void SetWindowText(const TStr& text);
    virtual void OnDropFiles(const TDropInfo& /*drop*/) {}

protected:
    void SetWindow(DCtrler* window) { mWindow = window; }

private:
    DCtrler* mWindow = nullptr;
};

// Binds handler to id on view (nothing for id 0 or no handler).
void RegisterCommand(int id, TTView& view, TTView::THandler handler);

// ---- dialogs

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

class IDlg : public virtual IView {
public:
    virtual int DoModal() = 0;
    // Opens modeless; closes itself with result 2 after milliseconds unless
    // that is -1. Answers -1 when the window cannot be made.
    virtual int Create(int milliseconds) = 0;
    virtual void EndDialog(int result) = 0;
    virtual int OnInitDialog() = 0;
    virtual void OnOK() = 0;
    virtual void OnCancel() = 0;
};

class DDlg;

class TDlg : public TCtrler, public IDlg {
public:
    explicit TDlg(int dialogId);
    ~TDlg() override;

    int DoModal() override;
    int Create(int milliseconds) override;
    void EndDialog(int result) override;
    int OnInitDialog() override { return 1; }
    void OnOK() override {}
    void OnCancel() override {}

    // The window while the dialog is open; null otherwise.
    QDialog* DialogWindow() const;
    // What the dialog ended with last; 0 while none ended.
    int Result() const;

private:
    std::unique_ptr<DDlg> mDlg;
};

// Whether a controller's window is a dialog of this framework.
bool IsDialogWindow(const DCtrler* window);

} // namespace qv
