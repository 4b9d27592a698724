// Window layouts: the ensemble keeps where the main window and the docked
// windows were, in nine layouts of which 0 is the live one. The docked
// windows stay bound to their layout-0 records, which they refresh on every
// move while tracking is on; applying layout n copies it into layout 0 and
// arranges the windows by it, with tracking off so that the arranging does
// not record itself.
#include "app/appcore.h"

#include "app/playerbox.h"
#include "app/recorderbox.h"
#include "app/toolbox.h"

#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

constexpr int kPlayerBarId = 0xE802;
constexpr int kRecorderBarId = 0xE803;

} // namespace

template <typename F> void TQuorvel::ForEachDockedWindow(F f)
{
    if (mpCtrlBox)
        f(*mpCtrlBox, TEnsemble::kToolBox);
    if (mpRecorderBox)
        f(*mpRecorderBox, TEnsemble::kRecorderBox);
    if (mpPlayerBox)
        f(*mpPlayerBox, TEnsemble::kPlayerBox);
    if (mpPrpWnd)
        f(*mpPrpWnd, TEnsemble::kPropertiesWnd);
}

// The tool box docks at the top; the player and recorder boxes take dropped
// sound files.
void TQuorvel::CreateToolWindows()
{
    mpCtrlBox = std::make_unique<TCtrlBox>(*this);
    mpRecorderBox = std::make_unique<TRecorderBox>(*this);
    mpPlayerBox = std::make_unique<TPlayerBox>(*this);
    mpCtrlBox->CreateToolbox();
    mpRecorderBox->Create(MakeStr("Recorder"), kRecorderBarId, 1);
    mpPlayerBox->Create(MakeStr("Player"), kPlayerBarId, 1);
    mpCtrlBox->SetInstrument(mpCurrentInstrument);
    // Until an ensemble is opened the windows stand as its live layout says.
    TEnsemble& ens = Ensemble();
    ForEachDockedWindow([&ens](auto& window, int record) {
        window.AttachProperty(&ens.ToolWindowState(0, record));
        window.RestoreState(&ens.ToolWindowState(0, record));
    });
}

void TQuorvel::SetLayoutTracking(int on)
{
    ForEachDockedWindow([on](auto& window, int) { window.SetTracking(on); });
}

void TQuorvel::SelectLayout(int layout)
{
    SuspendLayoutTracking();
    ApplyMainWindowLayout(layout);
    ApplyToolWindowLayout(layout);
    ResumeLayoutTracking();
    Ensemble().GetTopModule()->ReopenWindows();
    UpdateBoxMenus();
}

void TQuorvel::ApplyMainWindowLayout(int layout)
{
    TWndProperty& live = Ensemble().MainWindowPlacement(0);
    const TWndProperty& chosen = Ensemble().MainWindowPlacement(layout);
    if (layout != 0) {
        live.SetPosition(chosen.GetPosition());
        live.SetMinPosition(chosen.GetMinPosition());
        live.SetMaxPosition(chosen.GetMaxPosition());
        live.SetRect(chosen.GetRect());
        live.SetVisible(chosen.GetMaximized());
    }
    TWindowPlacement placement = mpFrame->CurrentPlacement();
    placement.showCommand = live.GetMaximized() == 1 ? kShowMaximized : kShowNormal;
    placement.minPosition = live.GetMinPosition();
    placement.maxPosition = live.GetMaxPosition();
    placement.normal = {live.GetPosition().x, live.GetPosition().y, live.GetRect().right, live.GetRect().bottom};
    mpFrame->ApplyPlacement(placement);
}

void TQuorvel::ApplyToolWindowLayout(int layout)
{
    TEnsemble& ens = Ensemble();
    // The properties window shows something before its record decides
    // whether it stays visible.
    if (mpPrpWnd) {
        if (mpShownModule)
            ShowProperties(mpShownModule, 0);
        else
            ShowProperties(ens.GetTopModule(), 1);
    }
    ForEachDockedWindow([&ens, layout](auto& window, int record) {
        window.AttachProperty(&ens.ToolWindowState(0, record));
        window.RestoreState(&ens.ToolWindowState(layout, record));
    });
}

void TQuorvel::StoreWindowLayout(int layout, int overwrite)
{
    TWindowPlacement placement = mpFrame->CurrentPlacement();
    TWndProperty& main = Ensemble().MainWindowPlacement(layout);
    main.SetVisible(placement.showCommand == kShowMaximized ? 1 : 0);
    main.SetMinPosition(placement.minPosition);
    main.SetMaxPosition(placement.maxPosition);
    main.SetPosition({placement.normal.left, placement.normal.top});
    main.SetRect({0, 0, placement.normal.right, placement.normal.bottom});
    TEnsemble& ens = Ensemble();
    ForEachDockedWindow([&ens, layout, overwrite](auto& window, int record) {
        window.AttachProperty(&ens.ToolWindowState(0, record));
        TToolWndProperty& target = ens.ToolWindowState(layout, record);
        if (!target.IsModified() || overwrite)
            window.SaveState(&target);
    });
    UpdateBoxMenus();
}

bool TQuorvel::IsFirstStart()
{
    const TToolWndProperty& toolBox = Ensemble().ToolWindowState(0, TEnsemble::kToolBox);
    return toolBox.GetFlags() == 0 && !toolBox.IsModified();
}

void TQuorvel::SaveLayout(int layout, int overwrite)
{
    Ensemble().GetTopModule()->StoreWindowStates();
    StoreWindowLayout(layout, overwrite);
}

void TQuorvel::ResetToolWindows()
{
    TEnsemble& ens = Ensemble();
    SuspendLayoutTracking();
    ens.SetDefaultWindowRects(0);
    for (int layout = 0; layout < TEnsemble::kLayouts; ++layout)
        for (int window = 0; window < TEnsemble::kToolWindows; ++window)
            ens.ToolWindowState(layout, window).MarkModified();
    ApplyToolWindowLayout(0);
    ResumeLayoutTracking();
}

} // namespace qv
