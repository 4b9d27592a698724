/*
 * Shows a module as a box in a structure window, from its layout and painting to its mouse clicks
 * and menu commands. The constructor picks a context menu, sizes the box from the module's type,
 * ports and port names, then creates the picture and the port views, in that order because the
 * later steps read the layout. A port name change comes back through Invalidate, which fits the
 * box again and moves port views and wires after it. Selection, mute, solo and position live in
 * the module, so the view reads them afresh on painting and writes user changes back to it.
 */
#include "structure/modview.h"

#include "base/message.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "panel/audiofilecommands.h"
#include "panel/modulefiles.h"
#include "structure/portview.h"
#include "structure/shared.h"
#include "structure/structwnd.h"
#include "structure/wireview.h"

#include <algorithm>
#include <cstdio>

namespace qv {

namespace {

// DoCommand accepts these ids besides the audio file commands; DefaultItem also picks a menu's
// default entry from among them.
constexpr int kModuleCmdProperties = 4000;
constexpr int kModuleCmdSaveAs = 4011;
constexpr int kModuleCmdStructure = 4012;
constexpr int kModuleCmdPanel = 4013;
constexpr int kModuleCmdMute = 4014;
constexpr int kModuleCmdMono = 4015;
constexpr int kModuleCmdSolo = 4016;
constexpr int kModuleCmdMidiLearn = 4017;

constexpr int kUndoSolo = 22;
constexpr int kUndoEndSolo = 23;

constexpr int kMenuControl = 7650;
constexpr int kMenuProcessing = 7651;
constexpr int kMenuMono = 7652;
constexpr int kMenuTapedeck = 7653;
constexpr int kMenuSampler = 7654;
constexpr int kMenuInOut = 7655;
constexpr int kMenuMacros = 7656;
constexpr int kMenuInstrument = 7657;

constexpr int kIconMuted = 7600;
constexpr int kIconNormal = 7601;
constexpr int kIconMono = 7602;
constexpr int kIconInactive = 7603;
constexpr int kPictureSide = 32;

// Picks the menu for modules of the plain category only. The tests run top down and the first
// match wins, so a type in the first list never reaches the later ones; whatever matches nothing
// gets the processing menu.
int ModuleMenu(const TSModul& m)
{
    using namespace types;
    if (m.IsAnyOf({kAudioCombiner, kEventCombiner, kSelectMax, kSelectMin, kPitchBendOut, kProgramOut,
                   kChannelAftertouchOut, kLevelLamp, kToVoiceEvent, kFromVoiceEvent, kSequencer6, kSequencer8,
                   kSequencer12, kSequencer16, kLamp, kLampAlias, kLevelMeter, kMeter, kControllerOut,
                   kPolyAftertouchOut, kClockOsc, kScope, kDiffuserDelay, kRampSmoother, kSmoother}))
        return kMenuMono;
    if (m.IsTapedeck())
        return kMenuTapedeck;
    if (m.IsAnyOf({kAudioIn, kAudioOut}))
        return kMenuInOut;
    if (m.IsInGroup(kSampleMapTypes))
        return kMenuSampler;
    if (m.IsAnyOf({kOldComment, kComment}))
        return kMenuControl;
    return kMenuProcessing;
}

// The category decides first. Only plain modules and sources are split further by type; sources
// named in neither list fall back to the processing menu, as do unknown categories.
int ContextMenuId(const TSModul& m)
{
    using namespace types;
    switch (m.GetCategory()) {
    case kCategoryModule: return ModuleMenu(m);
    case kCategorySource:
        if (m.IsAnyOf({kConstant, kFader, kButton, kXY}))
            return kMenuControl;
        if (m.IsAnyOf({kSTGate, kSelGate, kSongPos, kTempoInfo, kPitchBend, kChannelAftertouch, kController,
                       kSelPolyAftertouch, kClock96, kStart, kStartAlias, kSync, kRpn, kNrpn}))
            return kMenuMono;
        return kMenuProcessing;
    case kCategoryMacro: return kMenuMacros;
    case kCategoryInTerminal:
    case kCategoryOutTerminal:
    case kCategorySwitch: return kMenuMono;
    case kCategoryInstrument: return kMenuInstrument;
    default: return kMenuProcessing;
    }
}

// The default entry matches what a double click does: the panel for an instrument, the structure
// for a macro, properties for the rest.
int DefaultItem(int menu)
{
    return menu == kMenuInstrument ? kModuleCmdPanel : menu == kMenuMacros ? kModuleCmdStructure : kModuleCmdProperties;
}

// Precedence matters here: a shown processor load hides the selection colour, and selection hides
// the category colour. The result refers to the shared pair itself, not to a copy.
TColourPair& PairOf(TSModul& m, bool showsLoad)
{
    TStructShared& shared = StructShared();
    if (showsLoad)
        return shared.loadPair;
    if (m.IsSelected())
        return shared.selectedPair;
    switch (m.GetCategory()) {
    case kCategoryMacro: return shared.macroPair;
    case kCategoryInTerminal:
    case kCategoryOutTerminal:
        // A terminal wears the colour of the module it belongs to. Without a parent it falls back
        // to the macro pair, and the parent test must come first to keep the null from being used.
        return m.GetParent() && m.GetParent()->IsCategory(kCategoryInstrument) ? shared.instrumentPair
                                                                                 : shared.macroPair;
    case kCategoryInstrument: return shared.instrumentPair;
    default: return shared.modulePair;
    }
}

// One icon stands for several states, so the strongest wins: a muted module that is also inactive
// shows the muted icon, and mono shows only when neither holds.
int StateIcon(const TSModul& m)
{
    if (m.IsMuted())
        return kIconMuted;
    if (m.IsInactive())
        return kIconInactive;
    return m.IsMonoSwitch() ? kIconMono : kIconNormal;
}

int PictureId(TSModul& m)
{
    // A module without a descriptor yields picture id 0, which BoxIcon receives like any other id.
    const TModuleDescriptor* d = m.GetDescriptor();
    return d ? d->iconId : 0;
}

// The widest view among the inputs' (or outputs') of the module's box.
int WidestPortView(TSModul& m, bool inputs)
{
    // Stays 0 when the side has no ports; missing ports are skipped. With port views of 12, 40 and
    // 25 the result is 40.
    int widest = 0;
    for (int i = 0; i < (inputs ? m.mNumInPorts : m.mNumOutPorts); ++i) {
        const TPort* port = inputs ? static_cast<TPort*>(InPortAt(&m, i)) : OutPortAt(&m, i);
        if (port)
            widest = std::max(widest, PortViewWidth(m, port->mName));
    }
    return widest;
}

// The wires at the ports follow the box.
void UpdateWiresOf(TPort* port)
{
    // The null test sits in the loop condition, so callers may pass a missing port. Entries that
    // are not wire views are passed over.
    for (int k = 0; port && k < port->mNumConnections; ++k)
        if (auto* wire = dynamic_cast<TWireView*>(port->mpWires[k]))
            wire->UpdateGeometry();
}

} // namespace

// The order is fixed: CreateIcon reads the layout's height and picture shift, and output port
// views read its width to find the right edge, so FitLayout has to run before both. A voice
// spreader gets a complete view too, but a hidden one.
TModView::TModView(TStructWnd& parent, TSModul& module)
    : EDoCommand<TQuorvelView>(&parent, 1, EnsembleOf(&module)), mModule(module)
{
    ChooseContextMenu();
    FitLayout(module.mPos);
    CreateIcon();
    CreatePortViews();
    if (module.IsVoiceSpreader())
        SetVisible(0);
}

TModView::~TModView()
{
    // The position is handed back to the module, so a view created later starts from the same
    // place through the constructor's FitLayout.
    mModule.mPos = GetPosition();
    // The port views go with this view's children: the ports forget them first.
    for (int i = 0; i < mModule.mNumInPorts; ++i)
        if (TInPort* in = InPortAt(&mModule, i))
            in->mpView = nullptr;
    for (int i = 0; i < mModule.mNumOutPorts; ++i)
        if (TOutPort* out = OutPortAt(&mModule, i))
            out->mpView = nullptr;
    // The module forgets its view only if that is still this one; a different view registered in
    // the meantime stays registered.
    if (mModule.mpModView == this)
        mModule.ForgetModView();
}

void TModView::ChooseContextMenu()
{
    const int menu = ContextMenuId(mModule);
    SetContextMenu(StructShared().ContextMenu(menu, DefaultItem(menu)));
}

void TModView::FitLayout(TPoint at)
{
    // Two steps: BoxLayout works from the type and port counts alone, then FitPortViews adapts
    // that to the widest input and output names. Only the size depends on them; the top-left
    // corner stays at the given point.
    mLayout = FitPortViews(BoxLayout(mModule.GetType(), mModule.mNumInPorts, mModule.mNumOutPorts),
                           mModule.GetCategory(), WidestPortView(mModule, true), WidestPortView(mModule, false));
    SetRect({at.x, at.y, at.x + mLayout.width, at.y + mLayout.height});
}

// Setting the box's rectangle repaints the old box and the new one; each port
// view takes the width its own name needs, whether the box changed or not.
void TModView::Invalidate()
{
    // The old layout is kept for comparison because FitLayout overwrites mLayout. The picture is
    // made again only if the width or its shift changed.
    const TBoxLayout before = mLayout;
    FitLayout(GetPosition());
    if (mLayout.width != before.width || mLayout.pictureShift != before.pictureShift)
        CreateIcon();
    PlacePortViews();
}

void TModView::CreateIcon()
{
    // BoxIcon gives a fresh place on each call, so the shift below is added once to an unshifted
    // position and does not build up over repeated calls. An empty result means the box has no
    // picture.
    mIcon = BoxIcon(mModule.GetType(), mLayout.height, mModule.GetDisplayType(), PictureId(mModule));
    if (mIcon)
        mIcon->at.x += mLayout.pictureShift;
    InvalidateAll();
}

void TModView::CreatePortViews()
{
    // Wires are updated after their port's view exists, port by port. A wire may be updated before
    // the view at its other end is made; it is updated again when that port's turn comes, if that
    // port is on this box.
    for (int i = 0; i < mModule.mNumInPorts; ++i)
        if (TInPort* in = InPortAt(&mModule, i)) {
            in->CreateView(this);
            UpdateWiresOf(in);
        }
    for (int i = 0; i < mModule.mNumOutPorts; ++i)
        if (TOutPort* out = OutPortAt(&mModule, i)) {
            out->CreateView(this);
            UpdateWiresOf(out);
        }
}

void TModView::PlacePortViews()
{
    // The port view moves first and its wires second, since the wires follow the port. Ports
    // without a TPortView are skipped along with their wires.
    auto place = [](TPort* port) {
        if (auto* view = port ? dynamic_cast<TPortView*>(port->mpView) : nullptr) {
            view->Place();
            UpdateWiresOf(port);
        }
    };
    for (int i = 0; i < mModule.mNumInPorts; ++i)
        place(InPortAt(&mModule, i));
    for (int i = 0; i < mModule.mNumOutPorts; ++i)
        place(OutPortAt(&mModule, i));
}

TStructWnd* TModView::GetStructWnd() const { return dynamic_cast<TStructWnd*>(GetParent()); }

int TModView::GetSelected() { return mModule.IsSelected(); }

void TModView::SetSelected(int select, int exclusive)
{
    // Clearing has to come before selecting, or it would undo the selection just made. With
    // exclusive set and select zero, this module ends up deselected.
    if (exclusive)
        mModule.GetTopModule()->DeselectAll();
    if (select)
        mModule.Select();
    else
        mModule.Deselect();
    InvalidateAll();
}

int TModView::IsRelatedView(TQuorvelView* other)
{
    // Another box counts as related when it shows the same module, even if it is a different view
    // object.
    auto* box = dynamic_cast<TModView*>(other);
    return other == this || (box && &box->mModule == &mModule);
}

void TModView::SetPosition(int32_t x, int32_t y)
{
    // Module and view are changed together, so the stored position is current during a drag and
    // not just when the view is destroyed.
    mModule.mPos = {x, y};
    MoveTo({x, y});
}

int TModView::GetHintText(TStr& text, int first)
{
    if (!first)
        return 0;
    text = mModule.mInfo;
    return 1;
}

void TModView::ShowProperties(int force)
{
    // Does nothing when the module has no ensemble or the ensemble has no host. A plain click
    // passes force 0, the menu command passes 1.
    TEnsemble* ensemble = EnsembleOf(&mModule);
    if (IQuorvel* host = ensemble ? ensemble->GetHost() : nullptr)
        host->ShowProperties(&mModule, force);
}

void TModView::OpenPanel()
{
    // For any other module the panel of the enclosing instrument opens; outside an instrument
    // nothing happens.
    TSModul* instrument = mModule.IsCategory(kCategoryInstrument) ? &mModule : mModule.GetInstrumentModule();
    if (instrument)
        instrument->PanelTitle(true);
}

void TModView::OnLButtonDown(int32_t x, int32_t y)
{
    TQuorvelView::OnLButtonDown(x, y);
    ShowProperties(0);
}

void TModView::OnLButtonDblClk(int32_t, int32_t)
{
    if (mModule.IsCategory(kCategoryInstrument)) {
        OpenPanel();
    } else if (mModule.IsCategory(kCategoryMacro)) {
        mModule.StructureTitle();
    } else {
        int result = 0;
        // Going through DoCommand rather than ShowProperties gives audio inputs and outputs their
        // own settings dialog here as well. The result is not needed.
        DoCommand(kModuleCmdProperties, 0, result);
    }
}

void TModView::ToggleSolo()
{
    // The edit is reported before the solo state changes, with a separate undo kind for each
    // direction. The rebuild then starts from the top module rather than from this one.
    if (mModule.IsSolo()) {
        ReportEdit(&mModule, kUndoEndSolo);
        mModule.Unsolo();
    } else {
        ReportEdit(&mModule, kUndoSolo);
        mModule.Solo();
    }
    RebuildFrom(mModule.GetTopModule());
    if (TEnsemble* ensemble = EnsembleOf(&mModule))
        ensemble->RefreshControlBox();
}

int TModView::DoCommand(int id, int kind, int& result)
{
    // One entry point serves three questions: kind 1 asks whether the command is available, kind 2
    // whether it is checked, and other kinds run it. A return of 0 means the id is not handled
    // here.
    TEnsemble* ensemble = EnsembleOf(&mModule);
    TStructWnd* wnd = GetStructWnd();
    // Audio file commands are tried first; an id recognised there never reaches the switch below.
    if (TAudioFileCommand audio; ContextMenuAudioCommand(id, audio))
        return DoAudioFileCommand(&mModule, audio, kind, result);
    // Unknown ids are turned away before kind is looked at, so the branches below deal only with
    // the listed commands.
    switch (id) {
    case kModuleCmdProperties:
    case kModuleCmdSaveAs:
    case kModuleCmdStructure:
    case kModuleCmdPanel:
    case kModuleCmdMute:
    case kModuleCmdMono:
    case kModuleCmdSolo:
    case kModuleCmdMidiLearn: break;
    default: return 0;
    }
    if (kind == 1) {
        result = 1;
        return 1;
    }
    if (kind == 2) {
        // Check marks reflect this module's own flags, except MIDI learn, which belongs to the
        // ensemble and reads as unchecked without one. Commands that are not toggles report 0.
        result = id == kModuleCmdMute   ? mModule.IsMuted()
                 : id == kModuleCmdMono ? mModule.IsMonoSwitch()
                 : id == kModuleCmdSolo ? mModule.IsSolo()
                 : id == kModuleCmdMidiLearn && ensemble ? ensemble->IsMidiLearn()
                                                   : 0;
        return 1;
    }
    switch (id) {
    case kModuleCmdProperties:
        if (mModule.IsAnyOf({types::kAudioOut, types::kAudioIn})) {
            if (ensemble)
                ensemble->OpenAudioPortSettings(mModule.IsType(types::kAudioOut));
        } else {
            ShowProperties(1);
        }
        break;
    case kModuleCmdSaveAs: SaveModuleAs(mModule); break;
    case kModuleCmdStructure: mModule.StructureTitle(); break;
    case kModuleCmdPanel: OpenPanel(); break;
    case kModuleCmdMute:
        // Mute and mono act on the window's whole selection, while their check marks come from
        // this module. Without a structure window they do nothing.
        if (wnd)
            wnd->MuteSelection();
        break;
    case kModuleCmdMono:
        if (wnd)
            wnd->MonoSelection();
        break;
    case kModuleCmdSolo: ToggleSolo(); break;
    case kModuleCmdMidiLearn:
        if (ensemble)
            ensemble->SetMidiLearn(!ensemble->IsMidiLearn());
        break;
    }
    return 1;
}

void TModView::Paint(IDrawContext& dc, TRect clip)
{
    TStructShared& shared = StructShared();
    const TRect bounds = GetBounds();
    const int w = bounds.Width();
    const int h = bounds.Height();
    const bool showsLoad = mModule.GetCpuLoad() > 0.0f;
    TStr text = mModule.mName;
    if (showsLoad) {
        char load[32];
        // One decimal is kept, so 12.34 shows as "12.3". A load of 0.04 shows as "0.0" and still
        // replaces the name, because the test above is against zero.
        std::snprintf(load, sizeof load, "%.1f", double(mModule.GetCpuLoad()));
        text = MakeStr(load);
    }
    TColourPair& pair = PairOf(mModule, showsLoad);

    // The face goes down first, then shadow on the bottom and right edges and highlight on the
    // left and top, which makes the box look raised. The left highlight begins at h - 15, where
    // the band layout starts its name strip: row 25 of a box 40 high.
    dc.FillRect({0, 0, w, h}, shared.face);
    dc.MoveTo(0, h - 1);
    dc.LineTo(w - 1, h - 1, shared.shadow);
    dc.LineTo(w - 1, 0, shared.shadow);
    dc.MoveTo(0, h - 15);
    dc.LineTo(0, 0, shared.highlight);
    dc.LineTo(w, 0, shared.highlight);
    const TRect& label = mLayout.label;
    if (mLayout.band) {
        dc.MoveTo(0, h - 15);
        dc.LineTo(w - 1, h - 15, shared.shadow);
        dc.MoveTo(w - 2, h - 14);
        dc.LineTo(0, h - 14, pair.light);
        dc.LineTo(0, h - 1, pair.light);
    } else {
        dc.MoveTo(label.right - 1, 0);
        dc.LineTo(label.left - 1, 0, pair.light);
    }
    dc.FillRect(label, pair.dark);
    // A name that fits the room keeps its margin; a longer one takes the
    // smaller face and gives up the margin before it is cut.
    const TRect room = NameRoom(mLayout);
    // The font chosen depends on the text and the room, so it must be selected before GetTextWidth
    // measures; the previous font is put back right after the text is drawn.
    IFnt* before = shared.SelectLabelFont(dc, text, room.Width());
    // In a room of 50, a text 20 wide gets the full margin of 5, one 48 wide gets 2, and one 60
    // wide gets 1, since the clamp also catches the negative remainder.
    const int inset = std::clamp(room.Width() - dc.GetTextWidth(text), 1, 5);
    dc.DrawText({room.left + inset, room.top + (mLayout.band ? 1 : 3)}, room, *StdTransparent, *StdWhite, text);
    dc.SelectFont(before);
    if (mLayout.stateIcon)
        dc.DrawBitmapAt(shared.Image(StateIcon(mModule)), *mLayout.stateIcon);
    if (mIcon) {
        IBmp& picture = shared.Image(mIcon->id);
        // The target is limited to 32 by 32; a smaller picture keeps its own size instead of being
        // given the full square.
        dc.DrawBitmap(picture, {0, 0},
                      {mIcon->at.x, mIcon->at.y, mIcon->at.x + std::min(kPictureSide, picture.GetWidth()),
                       mIcon->at.y + std::min(kPictureSide, picture.GetHeight())});
    }
    // The base class paints last, so what it draws lies over the box.
    TQuorvelView::Paint(dc, clip);
}

IModView* NewModView(IStructWnd* parent, TSModul* module)
{
    // Returns null when the parent is not a TStructWnd or there is no module; the view holds a
    // reference to the module and could not exist without one.
    auto* wnd = dynamic_cast<TStructWnd*>(parent);
    if (!wnd || !module)
        return nullptr;
    return NewObject<TModView>(*wnd, *module);
}

} // namespace qv
