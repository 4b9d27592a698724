#include "structure/structwnd.h"

#include "base/dirsearch.h"
#include "base/filename.h"
#include "base/list.h"
#include "base/message.h"
#include "base/settings.h"
#include "base/shortagemessage.h"
#include "base/stringtable.h"
#include "frame/color.h"
#include "frame/menu.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "panel/audiofilecommands.h"
#include "panel/modulefiles.h"
#include "structure/insertmenu.h"
#include "structure/modview.h"
#include "structure/shared.h"
#include "structure/wireview.h"

#include <QtWidgets/QMenu>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace qv {

namespace {

constexpr int kCmdSaveAs = 1500;
constexpr int kCmdCut = 1550;
constexpr int kCmdCopy = 1551;
constexpr int kCmdPaste = 1552;
constexpr int kCmdDelete = 1553;
constexpr int kCmdSelectAll = 1554;
constexpr int kCmdMute = 1555;
constexpr int kCmdMono = 1556;
constexpr int kCmdProperties = 3003;
constexpr int kCmdPanel = 3020;
constexpr int kCmdParent = 3022;
constexpr int kCmdPanelKey = 3100;
constexpr int kFirstInsert = 1600;
constexpr int kLastInsert = 3122;
constexpr int kFirstMacroEntry = 8000;
constexpr int kFirstInstrumentEntry = 10000;
constexpr int kLibraryRange = 2000;

constexpr int kUndoPaste = 15;
constexpr int kUndoCut = 16;
constexpr int kUndoDelete = 17;
constexpr int kUndoMute = 18;
constexpr int kUndoMono = 20;

constexpr int kMsgAudioPortModules = 20029;
constexpr int kMsgBothLibraries = 20030;
constexpr int kMsgInstrumentLibrary = 20031;
constexpr int kMsgMacroLibrary = 20032;
constexpr int kSettingBackground = 20152;
constexpr int kStructureMenu = 7910;
constexpr int kKnobDisplayType = 10;
constexpr TPoint kFirstInsertPosition{8, 8};
constexpr int kPasteStep = 16;

TPoint Stepped(TPoint p) { return {p.x + kPasteStep, p.y + kPasteStep}; }

// One entry of a library menu: the file its command loads.
struct TCommand : public TLink {
    int32_t id;
    EPtr<IFileName> file;
};

// The library menus, their entries, and the context menu they hang in.
struct TLibraries {
    EPtr<IMenu> context;
    // The context menu's "Modules" pop-up, filled with the Insert tree.
    EPtr<IMenu> modules;
    EPtr<IMenu> macros;
    EPtr<IMenu> instruments;
    TList macroCommands; // 8000..9999
    TList otherCommands; // 10000..11999
    bool built = false;

    ~TLibraries() { DeleteCommands(); }
    void DeleteCommands()
    {
        macroCommands.DeleteAll();
        otherCommands.DeleteAll();
    }
};

std::unique_ptr<TLibraries> gLibraries;

TLibraries& Libraries()
{
    if (!gLibraries)
        gLibraries = std::make_unique<TLibraries>();
    return *gLibraries;
}

QMenu* Popup(IMenu* menu)
{
    auto* d = dynamic_cast<DMenu*>(menu);
    return d ? qobject_cast<QMenu*>(d->Widget()) : nullptr;
}

// The context menu's pop-up ("Structure").
QMenu* ContextPopup()
{
    auto* d = gLibraries ? dynamic_cast<DMenu*>(gLibraries->context.Get()) : nullptr;
    return d ? d->GetPopup() : nullptr;
}

void InsertLibraryMenus();

void MakeContextMenu(TLibraries& libs)
{
    libs.context = EPtr<IMenu>(QueryIMenu(NewMenu(kStructureMenu)));
    libs.context->SetDefaultItem(kCmdPanel, 1);
    QMenu* popup = ContextPopup();
    // The library menus list the folders as they are when the menu opens:
    // a file saved, added or removed there since shows at once.
    if (popup)
        QObject::connect(popup, &QMenu::aboutToShow, popup, [] {
            RunUserEdit(
                [] {
                    RebuildLibraryMenus(false);
                    InsertLibraryMenus();
                },
                TShortageTold::Never);
        });
    QMenu* modules = popup && !popup->actions().isEmpty() ? popup->actions().first()->menu() : nullptr;
    if (!modules)
        return;
    libs.modules = EPtr<IMenu>(NewObject<DMenu>(static_cast<QWidget*>(modules)));
    FillInsertMenu(*libs.modules, false);
}

TStr FolderSetting(int settingId, IFileName* fallback)
{
    return RegistryReadStrId(settingId, fallback ? fallback->GetFolder() : TStr());
}

bool IsWritableFolder(const TStr& folder) { return !folder.IsEmpty() && ::access(folder.CStr(), W_OK | X_OK) == 0; }

// The entry goes before the first item from `start` whose text sorts after
// name (byte order), or at the end.
int SortedPosition(IMenu& menu, int start, const TStr& name)
{
    const int count = menu.GetItemCount();
    for (int i = start; i < count; ++i)
        if (menu.GetItemText(i, 0).Std() > name.Std())
            return i;
    return kMenuAppend;
}

void AddLibraryMenuEntry(IMenu& menu, IMenu* submenu, int id, IFileName* file, const TStr& name, int start)
{
    const int position = SortedPosition(menu, start, name);
    if (submenu) {
        menu.InsertSubMenu(position, submenu, name, 0);
        return;
    }
    auto* command = new TCommand;
    command->id = id;
    command->file = EPtr<IFileName>(NewFileName());
    command->file->CopyFrom(*file);
    TLibraries& libs = Libraries();
    (id < kFirstInstrumentEntry ? libs.macroCommands : libs.otherCommands).AddTail(command);
    menu.InsertItem(position, id, name, 0);
}

// The folder's sub-folders first, then its files, each sorted by name;
// "&Open..." at the end of the top menu only. The search stops at link
// cycles and at its depth bound; files beyond the library's id range are
// left out rather than given another library's ids.
IMenu* BuildLibraryMenu(IFileName& folder)
{
    const bool macros = folder.GetType() == kFileMacro;
    auto* top = NewObject<DMenu>(kMenuEmpty);
    int nextId = macros ? kFirstMacroEntry : kFirstInstrumentEntry;
    const int endId = nextId + kLibraryRange;
    struct TLevel {
        IMenu* menu;
        int subMenus;
    };
    std::vector<TLevel> levels{{top, 0}};
    EPtr<IFileSearch> search(NewFileSearch(folder));
    EPtr<IFileName> entry(NewFileName());
    int isFolder = 0;
    while (search && !levels.empty()) {
        if (!search->Next(*entry, isFolder)) {
            levels.pop_back();
            continue;
        }
        TLevel& level = levels.back();
        const TStr name = entry->GetName(0);
        if (isFolder) {
            auto* sub = NewObject<DMenu>(kMenuEmpty);
            AddLibraryMenuEntry(*level.menu, sub, 0, nullptr, name, 0);
            ++level.subMenus;
            levels.push_back({sub, 0});
        } else if (nextId < endId) {
            AddLibraryMenuEntry(*level.menu, nullptr, nextId++, entry.Get(), name, level.subMenus);
        }
    }
    top->InsertItem(kMenuAppend, macros ? kLoadMacro : kLoadInstrument, MakeStr("&Open..."), 0);
    return top;
}

const TCommand* FindLibraryCommand(int id)
{
    if (!gLibraries)
        return nullptr;
    TList& list = id < kFirstInstrumentEntry ? gLibraries->macroCommands : gLibraries->otherCommands;
    for (TLink* l = list.Head(); l; l = l->Next())
        if (static_cast<TCommand*>(l)->id == id)
            return static_cast<TCommand*>(l);
    return nullptr;
}

TInstr* InstrumentOf(TSModul& m)
{
    TSModul* owner = m.GetInstrumentModule();
    return owner && owner->IsCategory(kCategoryInstrument) && owner->mpInstr ? owner->mpInstr->EngineInstr()
                                                                              : nullptr;
}

} // namespace

// ---------------------------------------------------------------- shared

void RebuildLibraryMenus(bool showMessages)
{
    EPtr<IFileName> instruments(NewFileName());
    instruments->SetFolder(FolderSetting(kSettingInstrDir, LibraryInstrumentsFolder()));
    instruments->SetType(kFileInstrument);
    EPtr<IFileName> macros(NewFileName());
    macros->SetFolder(FolderSetting(kSettingMacroDir, LibraryMacrosFolder()));
    macros->SetType(kFileMacro);
    if (showMessages) {
        const bool instrumentsOk = IsWritableFolder(instruments->GetFolder());
        const bool macrosOk = IsWritableFolder(macros->GetFolder());
        if (!instrumentsOk)
            ShowMessageId(macrosOk ? kMsgInstrumentLibrary : kMsgBothLibraries);
        else if (!macrosOk)
            ShowMessageId(kMsgMacroLibrary);
    }
    TLibraries& libs = Libraries();
    if (QMenu* popup = ContextPopup())
        for (IMenu* old : {libs.macros.Get(), libs.instruments.Get()})
            if (QMenu* menu = Popup(old))
                popup->removeAction(menu->menuAction());
    libs.DeleteCommands();
    libs.macros = EPtr<IMenu>(BuildLibraryMenu(*macros));
    libs.instruments = EPtr<IMenu>(BuildLibraryMenu(*instruments));
    libs.built = true;
}

IMenu* MacroLibraryMenu() { return gLibraries ? gLibraries->macros.Get() : nullptr; }
IMenu* InstrumentLibraryMenu() { return gLibraries ? gLibraries->instruments.Get() : nullptr; }
IMenu* StructureContextMenu() { return gLibraries ? gLibraries->context.Get() : nullptr; }

void ReleaseStructWndShared()
{
    gLibraries.reset();
    ReleaseStructShared();
}

// ---------------------------------------------------------------- window

TStructWnd::TStructWnd(TSModul& module) : mModule(module)
{
    SetBackgroundColor(StructShared().background);
    TLibraries& libs = Libraries();
    if (!libs.context)
        MakeContextMenu(libs);
    SetContextMenu(libs.context.Get());
    if (!libs.built) {
        RebuildLibraryMenus(true);
        BuildLibraryMenus();
    }
    SetPlacement(module.GetStructWndState(), module.GetStructWndPoint(), module.GetStructWndRect());
    CreateModuleViews();
}

TStructWnd::~TStructWnd()
{
    // A window goes whatever memory is left: a colour it cannot store is lost.
    RunUserEdit(
        [] { RegistryWriteInt(MakeStr(FindResString(kSettingBackground)), int(StructShared().background.GetRGB())); },
        TShortageTold::Never);
    StorePlacement();
    for (int i = 0; i < mModule.mNumChildren; ++i) {
        TSModul* child = mModule.GetChild(i);
        IBase::Delete(child->mpModView); // boxes store their positions as they go
        child->mpModView = nullptr;
    }
    // The wires belong to their inputs: they only leave the window.
    for (TTView* child = GetFirstChild(); child;) {
        TTView* next = static_cast<TTView*>(child->Next());
        if (dynamic_cast<TWireView*>(child))
            child->RemoveFromParent();
        child = next;
    }
    if (mModule.mpStructWnd == this)
        mModule.ForgetStructWnd();
    mModule.mNextChildPos = kFirstInsertPosition;
}

// A wire lies behind the boxes, so that a click on a box takes the box; it
// is drawn once more over them, so that it shows whole, from the pin it
// leaves to the pin it enters, also where it crosses a box.
void TStructWnd::Paint(IDrawContext& dc, TRect clip)
{
    EDoCommand<TQuorvelWnd>::Paint(dc, clip);
    for (TTView* child = GetFirstChild(); child; child = static_cast<TTView*>(child->Next()))
        if (auto* wire = dynamic_cast<TWireView*>(child))
            PaintChild(dc, clip, *wire);
}

TRect TStructWnd::GetPlacementRect()
{
    int state = 0;
    TPoint position;
    TRect view;
    GetPlacement(&state, &position, &view);
    return view;
}

void TStructWnd::StorePlacement()
{
    int state = 0;
    TPoint position;
    TRect view;
    GetPlacement(&state, &position, &view);
    mModule.SetStructWndState(state);
    mModule.SetStructWndPoint(position);
    mModule.SetStructWndRect(view);
}

void TStructWnd::UpdateMenu()
{
    // Every open window is told; the shared menu changes only once.
    QMenu* popup = ContextPopup();
    if (!popup || !gLibraries)
        return;
    for (IMenu* library : {gLibraries->macros.Get(), gLibraries->instruments.Get()})
        if (QMenu* menu = Popup(library))
            popup->removeAction(menu->menuAction());
}

void TStructWnd::BuildLibraryMenus() { InsertLibraryMenus(); }

namespace {

void InsertLibraryMenus()
{
    QMenu* popup = ContextPopup();
    if (!popup || !gLibraries)
        return;
    QMenu* macros = Popup(gLibraries->macros.Get());
    QMenu* instruments = Popup(gLibraries->instruments.Get());
    if (!macros || !instruments || popup->actions().contains(macros->menuAction()))
        return;
    macros->setTitle(QStringLiteral("Macros"));
    instruments->setTitle(QStringLiteral("Instruments"));
    const QList<QAction*> actions = popup->actions();
    QAction* before = actions.size() > 1 ? actions[1] : nullptr;
    popup->insertMenu(before, macros);
    popup->insertMenu(before, instruments);
}

} // namespace

void TStructWnd::CreateModuleViews()
{
    for (int i = 0; i < mModule.mNumChildren; ++i)
        mModule.GetChild(i)->CreateStructureView(this);
    CreateWireViews();
}

void TStructWnd::CreateWireViews()
{
    for (int i = 0; i < mModule.mNumChildren; ++i) {
        TSModul* child = mModule.GetChild(i);
        for (int k = 0; k < child->mNumInPorts; ++k)
            if (TInPort* in = InPortAt(child, k))
                for (int w = 0; w < in->mNumConnections; ++w)
                    if (auto* wire = dynamic_cast<TWireView*>(in->mpWires[w]))
                        wire->Connect(this);
    }
}

bool TStructWnd::IsTop() const { return mModule.GetParent() == nullptr; }

void TStructWnd::MakeCurrent()
{
    TEnsemble* ensemble = EnsembleOf(&mModule);
    IQuorvel* host = ensemble ? ensemble->GetHost() : nullptr;
    if (TInstr* instr = InstrumentOf(mModule); instr && host)
        host->SetCurrentInstrument(instr);
}

void TStructWnd::ShowProperties(TSModul* module, int force)
{
    TEnsemble* ensemble = EnsembleOf(&mModule);
    if (IQuorvel* host = ensemble ? ensemble->GetHost() : nullptr)
        host->ShowProperties(module, force);
}

void TStructWnd::OnLButtonDown(int32_t x, int32_t y)
{
    TQuorvelWnd::OnLButtonDown(x, y);
    mModule.mNextChildPos = SnapToGrid({x, y});
    ShowProperties(&mModule, 0);
}

void TStructWnd::OnRButtonDown(int32_t x, int32_t y)
{
    TQuorvelWnd::OnRButtonDown(x, y);
    mModule.mNextChildPos = SnapToGrid({x, y});
}

void TStructWnd::OnLButtonDblClk(int32_t, int32_t)
{
    OpenPanel();
    ShowProperties(&mModule, 0);
}

void TStructWnd::OpenPanel()
{
    TSModul* instrument = mModule.GetInstrumentModule();
    if (instrument)
        instrument->PanelTitle(true);
}

// Files dropped are one edit, as a command's insertion is: one that runs
// short goes whole, its undo steps with it.
void TStructWnd::OnDropFiles(const TDropInfo& drop)
{
    const TPoint origin = Window().GetScrollOrigin();
    mModule.mNextChildPos = {drop.point.x + origin.x, drop.point.y + origin.y};
    RunUndoableEdit(UndoHistoryOf(&mModule), [&] {
        for (const TStr& path : drop.files) {
            EPtr<IFileName> name(NewFileName());
            if (!name)
                break; // memory ran out, and the user was told
            name->SetPath(path);
            if (name->GetType() == kFileInstrument || name->GetType() == kFileMacro)
                LoadFile(*name);
        }
    });
    MakeCurrent();
}

bool TStructWnd::LoadFile(IFileName& name)
{
    return mModule.InsertModuleFromFile(name, 1, true) != nullptr;
}

void TStructWnd::LoadLibraryEntry(int id)
{
    const TCommand* command = FindLibraryCommand(id);
    if (!command)
        return;
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return; // memory ran out, and the user was told
    name->CopyFrom(*command->file);
    LoadFile(*name);
    MakeCurrent();
}

void TStructWnd::AskAndLoad(int id)
{
    const bool macro = id == kLoadMacro;
    EPtr<IFileName> name(NewFileName());
    if (!name)
        return; // memory ran out, and the user was told
    name->SetFolder(FolderSetting(macro ? kSettingMacroDir : kSettingInstrDir,
                                  macro ? LibraryMacrosFolder() : LibraryInstrumentsFolder()));
    name->SetType(macro ? kFileMacro : kFileInstrument);
    if (!name->AskOpen(MakeStr(macro ? "Open Macro" : "Open Instrument"), nullptr, name->GetType()))
        return;
    LoadFile(*name);
    MakeCurrent();
}

void TStructWnd::InsertRow(int id)
{
    const std::optional<TInsertRow> row = FindInsertRow(id);
    if (!row)
        return;
    TSModul* m = mModule.InsertModule(row->type, 1, true);
    if (!m)
        return; // the structure is full: the model said so
    if (id == kInsertKnob) {
        RenameModule(*m, MakeStr("Knob"));
        m->SetDisplayType(kKnobDisplayType);
        if (auto* box = dynamic_cast<TModView*>(m->mpModView))
            box->CreateIcon();
    }
    // The module joins the engine's lists now, not at the next wire edit: a panel control is played
    // unwired (see InsertPanelControl).
    if (RebuildTakingNew(mModule, {&m, 1}))
        ShowProperties(m, 0);
}

TSModul* TStructWnd::SingleSelected() { return mModule.GetSelectedModule(); }

bool TStructWnd::SelectionHoldsAudioPort()
{
    for (int i = 0; i < mModule.mNumChildren; ++i) {
        TSModul* child = mModule.GetChild(i);
        if (child->IsSelected() && child->IsAnyOf({types::kAudioIn, types::kAudioOut})) {
            ShowMessageId(kMsgAudioPortModules);
            return true;
        }
    }
    return false;
}

void TStructWnd::DeleteSelection()
{
    if (IsLButtonDown() || SelectionHoldsAudioPort())
        return;
    ReportEdit(&mModule, kUndoDelete);
    RemoveChildren([](TSModul* child) { return child->IsSelected(); });
}

// Removes the children that go and the selected wires among the others.
void TStructWnd::RemoveChildren(const std::function<bool(TSModul*)>& goes)
{
    // The engine plays on: the rebuild takes what goes out of it beside the
    // running engine, and the blocks are freed once it has.
    for (int i = 0; i < mModule.mNumChildren;) {
        TSModul* child = mModule.GetChild(i);
        if (goes(child)) {
            mModule.DeleteModule(child, false);
            i = 0;
            continue;
        }
        for (int k = 0; k < child->mNumInPorts; ++k) {
            TInPort* in = InPortAt(child, k);
            for (int w = 0; in && w < in->mNumConnections;) {
                auto* wire = dynamic_cast<TWireView*>(in->mpWires[w]);
                if (wire && wire->GetSelected())
                    in->Disconnect(in->mpSources[w]);
                else
                    ++w;
            }
        }
        ++i;
    }
    RebuildAfterRemoval(&mModule);
    ShowProperties(&mModule, 0);
    MakeCurrent();
}

// What Cut and Copy take: the selected children but the In and Out
// terminals (they stand for the module's own ports), and the automatic voice
// spreaders that a module taken feeds, so that its wires through them stay.
std::vector<TSModul*> TStructWnd::CopiedSelection()
{
    auto taken = [](const std::vector<TSModul*>& set, TSModul* child) {
        if (child->IsVoiceSpreader()) {
            for (int k = 0; k < child->mNumInPorts; ++k)
                if (TInPort* in = InPortAt(child, k))
                    for (int w = 0; w < in->mNumConnections; ++w)
                        if (in->mpSources[w] && std::find(set.begin(), set.end(), in->mpSources[w]->mpMod) != set.end())
                            return true;
            return false;
        }
        return child->IsSelected() && !child->IsCategory(kCategoryInTerminal) &&
               !child->IsCategory(kCategoryOutTerminal);
    };
    std::vector<TSModul*> set;
    // A spreader may feed another: the walk goes on until nothing joins.
    for (size_t before = SIZE_MAX; before != set.size();) {
        before = set.size();
        std::vector<TSModul*> next;
        for (int i = 0; i < mModule.mNumChildren; ++i)
            if (TSModul* child = mModule.GetChild(i); taken(set, child))
                next.push_back(child);
        set = std::move(next);
    }
    return set;
}

bool TStructWnd::CopySelection()
{
    if (SelectionHoldsAudioPort())
        return false;
    return CopyModules(mModule, CopiedSelection());
}

void TStructWnd::CutSelection()
{
    if (IsLButtonDown())
        return;
    const std::vector<TSModul*> copied = CopiedSelection();
    if (!CopySelection())
        return;
    ReportEdit(&mModule, kUndoCut);
    RemoveChildren([&copied](TSModul* child) { return std::find(copied.begin(), copied.end(), child) != copied.end(); });
}

// The pasted boxes keep their layout, its top-left corner at the next insert
// position, which moves on so that a second paste lands beside the first;
// their controls go where the instrument's next control would, on both panels.
void TStructWnd::Paste()
{
    const TPoint at = mModule.mNextChildPos;
    TSModul* owner = mModule.GetInstrumentModule();
    const std::vector<TSModul*> pasted = PasteModules(mModule, kUndoPaste, [&](TSModul& group) {
        PlaceGroup(group, &TSModul::mPos, at, false);
        if (owner) {
            PlaceGroup(group, &TSModul::mPanelPos, owner->mNextPanelPos, true);
            PlaceGroup(group, &TSModul::mEnsPanelPos, owner->mNextEnsPanelPos, true);
        }
    });
    if (pasted.empty())
        return;
    // The boxes stand where the paste put them when there is no memory to
    // move them into free room: the modules are pasted all the same.
    RunUserEdit([&] { ViewFactory().PlaceNewModules(pasted); }, TShortageTold::Never);
    mModule.mNextChildPos = Stepped(at);
    if (owner) {
        owner->mNextPanelPos = Stepped(owner->mNextPanelPos);
        owner->mNextEnsPanelPos = Stepped(owner->mNextEnsPanelPos);
    }
    ShowProperties(&mModule, 0);
    MakeCurrent();
}

void TStructWnd::SelectAll()
{
    for (int i = 0; i < mModule.mNumChildren; ++i)
        mModule.GetChild(i)->Select();
}

void TStructWnd::MuteSelection()
{
    ReportEdit(&mModule, kUndoMute);
    for (int i = 0; i < mModule.mNumChildren; ++i) {
        TSModul* child = mModule.GetChild(i);
        if (!child->IsSelected())
            continue;
        if (child->IsMuted())
            child->Unmute();
        else
            child->Mute();
    }
    if (TEnsemble* ensemble = EnsembleOf(&mModule))
        ensemble->RefreshControlBox();
    RebuildFrom(&mModule);
}

void TStructWnd::MonoSelection()
{
    ReportEdit(&mModule, kUndoMono);
    for (int i = 0; i < mModule.mNumChildren; ++i) {
        TSModul* child = mModule.GetChild(i);
        if (!child->IsSelected() || child->IsCategory(kCategoryInstrument))
            continue;
        if (child->IsMonoSwitch())
            child->SetPoly();
        else
            child->SetMono();
    }
    RebuildFrom(&mModule);
}

int TStructWnd::DoCommand(int id, int kind, int& result)
{
    if (TAudioFileCommand audio; EditMenuAudioCommand(id, audio)) {
        int handled = 1;
        RunUndoableEdit(UndoHistoryOf(&mModule), [&] { handled = DoAudioFileCommand(SingleSelected(), audio, kind, result); });
        return handled;
    }
    const bool library = id >= kFirstMacroEntry && id < kFirstInstrumentEntry + kLibraryRange;
    const bool insert = id >= kFirstInsert && id <= kLastInsert && (FindInsertRow(id) || id == kInsertSnapShot);
    const bool own = id == kCmdSaveAs || id == kCmdCut || id == kCmdCopy || id == kCmdPaste || id == kCmdDelete ||
                     id == kCmdSelectAll || id == kCmdMute ||
                     id == kCmdMono || id == kCmdProperties || id == kCmdPanel || id == kCmdPanelKey ||
                     id == kCmdParent || id == kLoadMacro || id == kLoadInstrument;
    if (!library && !insert && !own)
        return 0;
    if (kind == 2) {
        result = 0;
        return 1;
    }
    if (kind == 1) {
        const bool terminal = id >= kFirstTerminal && id <= kLastTerminal;
        if (id == kCmdCut || id == kCmdCopy)
            result = !CopiedSelection().empty();
        else if (id == kCmdPaste)
            result = CanPasteModules(mModule);
        else
            result = id == kInsertSnapShot ? 0 : (terminal || id == kCmdParent) ? !IsTop() : 1;
        return 1;
    }
    RunUndoableEdit(UndoHistoryOf(&mModule), [&] { RunCommand(id, library, insert); });
    return 1;
}

// An edit from the window's menus; DoCommand tells the user once when
// memory runs out in it.
void TStructWnd::RunCommand(int id, bool library, bool insert)
{
    if (library) {
        LoadLibraryEntry(id);
    } else if (insert) {
        if (!(id >= kFirstTerminal && id <= kLastTerminal && IsTop()))
            InsertRow(id);
    } else {
        switch (id) {
        case kCmdSaveAs: SaveWindowModuleAs(mModule); break;
        case kCmdCut: CutSelection(); break;
        case kCmdCopy: CopySelection(); break;
        case kCmdPaste: Paste(); break;
        case kCmdDelete: DeleteSelection(); break;
        case kCmdSelectAll: SelectAll(); break;
        case kCmdMute: MuteSelection(); break;
        case kCmdMono: MonoSelection(); break;
        case kCmdProperties: {
            TSModul* selected = SingleSelected();
            ShowProperties(selected ? selected : &mModule, 1);
            break;
        }
        case kCmdPanel:
        case kCmdPanelKey: OpenPanel(); break;
        case kCmdParent:
            if (!IsTop())
                mModule.GetParent()->StructureTitle();
            break;
        case kLoadMacro:
        case kLoadInstrument: AskAndLoad(id); break;
        }
    }
}

IStructWnd* NewStructWnd(TSModul* module) { return module ? NewObject<TStructWnd>(*module) : nullptr; }

} // namespace qv
