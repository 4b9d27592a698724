// The program's menus and accelerator keys, keyed by resource id. Each menu
// is a bar of popups; a context menu is its bar's first popup. Items that
// change at run time (recent files, the library menus, the insert tree) are
// added by their owners.
#include "frame/menu.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

// These four builders let a table read like the menu it describes. In the text, & marks the
// mnemonic, and whatever follows a tab is only displayed in the shortcut column; it binds no key.
constexpr TMenuEntry I(int id, const char* text) { return {TMenuEntryKind::Item, id, text}; }
// Separators share id 0, which does no harm because the search by command skips them.
constexpr TMenuEntry S() { return {TMenuEntryKind::Separator, 0, ""}; }
// Opens a popup that takes the entries up to its matching E. FillMenu does not put this id on the
// popup's action, so a popup cannot be found by command.
constexpr TMenuEntry P(const char* text) { return {TMenuEntryKind::Popup, 0, text}; }
// Closes the innermost open popup. Every P needs its own E: if one were left out, the popups after
// it would end up nested inside the unclosed one.
constexpr TMenuEntry E() { return {TMenuEntryKind::End, 0, ""}; }

// The commands every window takes from its frame (window arrangement, exit).
constexpr int kCmdExit = 57665;
// The window command ids are repeated from frame/mainframe.h, where this one is called
// kCmdArrangeIcons. Change both places together, or the items send ids the frame does not run.
constexpr int kCmdArrange = 57649;
constexpr int kCmdCascade = 57650;
constexpr int kCmdTileHorizontally = 57651;
constexpr int kCmdTileVertically = 57652;

// An item's id, not its place, decides who runs it: File holds 1000 for the application's view,
// 1500 for the active editor window and 57665 for the frame. The key texts after the tabs are kept
// in step with kMainAccelerators by hand.
constexpr TMenuEntry kMainMenuEntries[] = {
    P("&File"),
    I(1000, "&New Ensemble\tCtrl+N"), I(1001, "&Open...\tCtrl+O"), I(1002, "&Save Ensemble\tCtrl+S"),
    I(1003, "Sav&e Ensemble As..."), S(),
    I(1500, "Save &Window As...\tCtrl+E"),
    P("Lo&ad"), I(3101, "Macro..."), I(3102, "Instrument..."), E(), S(),
    I(1004, "&Load Snapshots..."), I(1005, "Save Sna&pshots..."), S(),
    I(1007, "&Import MIDI File..."), I(1006, "&Batch Analyses"), S(),
    I(kCmdExit, "E&xit"),
    E(),
    P("&Edit"),
    I(1050, "&Undo\tCtrl+Z"), I(1051, "&Redo\tCtrl+Y"), S(),
    I(1550, "Cu&t\tCtrl+X"), I(1551, "&Copy\tCtrl+C"), I(1552, "&Paste\tCtrl+V"), I(1553, "&Delete\tDel"),
    I(1554, "Select &All\tCtrl+A"), S(),
    I(1555, "&Mute\tCtrl+M"), I(1556, "Mo&no"), S(),
    I(1501, "&Load Audio..."), I(1502, "Reload Aud&io"), I(1503, "&Export Audio..."), I(1504, "Over&write Audio"), S(),
    I(3003, "Pr&operties\tAlt+Enter"),
    E(),
    // Filled by the structure editor (SetInsertMenuFiller), shown while an editor window is active.
    P(kInsertMenuTitle), E(),
    P("I&nstrument"),
    I(1226, "S&tore Snapshot\tCtrl+T"), I(1227, "Compa&re\tCtrl+R"), S(),
    I(1231, "So&lo"), I(1232, "&Mute"), I(1234, "Panel Lock\tCtrl+L"), I(1228, "MIDI Learn\tCtrl+I"), S(),
    I(3020, "&Panel"), I(3021, "&Structure"), I(3022, "Par&ent\tCtrl+P"), S(),
    I(1304, "Pr&operties"), I(1230, "&Hide Properties\tEsc"), I(1233, "Save &As..."),
    E(),
    P("&System"),
    I(1200, "Stop &Audio\tNum 0"), I(1201, "Measure CPU &Usage\tCtrl+U"), S(),
    P("Audio &Port"),
    I(1214, "&JACK"), I(1212, "&ALSA"),
    I(1219, "&No Audio"),
    E(),
    I(1203, "Audio &Settings..."), I(1204, "Audio &Routing..."), S(),
    P("Sa&mple Rate"),
    I(1160, "Factor 1/2"), I(1161, "Factor 3/4"), I(1162, "Factor 1/1"), I(1163, "Factor 3/2"),
    I(1164, "Factor 2/1"), I(1165, "Factor 3/1"),
    E(),
    P("&Control Rate"),
    I(1170, "25 Hz"), I(1171, "50 Hz"), I(1172, "100 Hz"), I(1173, "200 Hz"), I(1174, "400 Hz"), I(1175, "800 Hz"),
    I(1176, "1600 Hz"),
    E(), S(),
    I(1206, "Pre&ferences..."),
    E(),
    P("&MIDI"),
    I(1205, "&MIDI Settings..."), S(),
    I(1152, "E&xternal Sync"), I(1153, "Clock &Start"), I(1154, "Clock St&op"), S(),
    I(1155, "&Play MIDI File"), I(1156, "&Loop MIDI File"), I(1157, "&Ignore Tempo Change"), S(),
    I(1306, "&Enable OSC"), I(1305, "OSC Se&ttings..."), I(1307, "&Network Settings..."),
    E(),
    P("&Window"),
    I(1303, "Hide &Toolbox"), I(1258, "Hide Player"), I(1259, "Hide Recorder"), I(1253, "Show &Hints\tCtrl+H"),
    I(1308, "Reset all Controlboxes"), S(),
    I(1255, "Close All &Panels"), I(1256, "Close All &Structures"), I(1257, "All Panels to &Front"), S(),
    I(kCmdCascade, "&Cascade"), I(kCmdTileHorizontally, "Tile Hori&zontally"), I(kCmdTileVertically, "Tile &Vertically"),
    I(kCmdArrange, "Arrange &Icons"),
    E(),
    P("&Help"),
    I(1302, "&About"),
    E(),
};

// Joins runs of entries into one table.
template <size_t... N> constexpr auto Join(const std::array<TMenuEntry, N>&... parts)
{
    // The size is the sum of the parts, fixed at compile time. For kCtrlMacro that is 1 + 31 + 5 =
    // 37 entries.
    std::array<TMenuEntry, (N + ...)> joined{};
    // Offset at which the next part is copied. The comma fold runs left to right, so the parts
    // keep their argument order; for kCtrlMacro it steps through 0, 1, 32 and 37.
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), joined.begin() + at), at += N), ...);
    return joined;
}

// The panel controls a panel inserts (its window handles the commands).
constexpr std::array kPanelInserts{
    P("Insert"), I(1600, "Fader"), I(1601, "Knob"), I(1602, "Button"), I(1603, "XY"), S(),
    I(1620, "Audio Switch 1"), I(1621, "Audio Switch 2"), I(1622, "Audio Switch 2x2"), I(1623, "Audio Switch 3"),
    I(1624, "Audio Switch 4"), I(1625, "Audio Switch 5"), I(1626, "Audio Switch 6"), I(1627, "Audio Switch 8"), S(),
    I(1640, "Event Switch 1"), I(1641, "Event Switch 2"), I(1642, "Event Switch 3"), I(1643, "Event Switch 4"),
    I(1644, "Event Switch 5"), I(1645, "Event Switch 6"), I(1646, "Event Switch 8"), S(),
    I(1660, "Comment"), I(1661, "Lamp"), I(1662, "Level Lamp"), I(1663, "Meter"), I(1664, "Level Meter"),
    I(2840, "Scope"), I(3110, "Bitmap"), E()};

// GetPopup hands out this single popup as the context menu. Ids 4000-4499 go to the view whose
// menu is open, so their meaning belongs to that view: 4000 is Properties here but Delete in
// kWire.
constexpr TMenuEntry kCtrl[] = {P("Ctrl"), I(4165, "Cu&t"), I(4167, "&Delete"), S(), I(4000, "Pr&operties"), E()};
constexpr TMenuEntry kCtrlTapedeck[] = {
    P("Ctrl Tapedeck"), I(4001, "&Load Audio..."), I(4002, "&Reload Audio"), I(4003, "&Export Audio..."),
    I(4004, "Over&write Audio"), S(), I(4000, "Pr&operties"), E()};
// Shares 4001 and 4002 with the tapedeck menu, but has no export or overwrite item.
constexpr TMenuEntry kCtrlSampler[] = {
    P("Ctrl Sampler"), I(4001, "&Load Audio..."), I(4002, "&Reload Audio"), I(4200, "&AKAI Import"), S(),
    I(4000, "Pr&operties"), E()};
// kPanelInserts brings its own P and E, so it drops in as one complete submenu and the last E here
// closes the outer popup. It has to stay balanced for all three tables that join it.
constexpr auto kCtrlMacro = Join(std::array{P("Ctrl Macro")}, kPanelInserts,
                                 std::array{S(), I(4007, "&Structure"), S(), I(4000, "Pr&operties"), E()});
constexpr auto kCtrlInstrument =
    Join(std::array{P("Ctrl Instrument")}, kPanelInserts,
         std::array{S(), I(4008, "Panel"), I(4007, "Structure"), S(), I(4000, "Properties"), E()});

// Cut, copy and delete use the Edit menu's ids (1550, 1551, 1553) and so reach the editor window,
// whereas kCtrl sends 4165 and 4167 to the view.
constexpr TMenuEntry kModControl[] = {
    P("Control"), I(4017, "&MIDI Learn"), S(), I(1550, "Cu&t"), I(1551, "&Copy"), I(1553, "&Delete"), S(),
    I(4000, "Pr&operties"), E()};
constexpr TMenuEntry kModProcessing[] = {
    P("Processing Module"), I(4014, "&Mute"), I(4015, "Mo&no"), S(), I(1550, "Cu&t"), I(1551, "&Copy"),
    I(1553, "&Delete"), S(), I(4000, "Pr&operties"), E()};
// The processing menu without the Mono item 4015.
constexpr TMenuEntry kModMono[] = {
    P("Mono Module"), I(4014, "&Mute"), S(), I(1550, "Cu&t"), I(1551, "&Copy"), I(1553, "&Delete"), S(),
    I(4000, "Pr&operties"), E()};
// The audio items carry the same ids as in kCtrlTapedeck, so the module's view and the control's
// view are sent the same numbers for the same labels.
constexpr TMenuEntry kModTapedeck[] = {
    P("Tapedeck Module"), I(4014, "&Mute"), I(4015, "Mo&no"), S(), I(1550, "Cu&t"), I(1551, "&Copy"),
    I(1553, "&Delete"), S(), I(4001, "&Load Audio..."), I(4002, "&Reload Audio"), I(4003, "&Export Audio..."),
    I(4004, "Over&write Audio"), S(), I(4000, "Pr&operties"), E()};
constexpr TMenuEntry kModSampler[] = {
    P("Sampler Module"), I(4014, "&Mute"), I(4015, "Mo&no"), S(), I(1550, "Cu&t"), I(1551, "&Copy"),
    I(1553, "&Delete"), S(), I(4001, "&Load Audio..."), I(4002, "&Reload Audio"), I(4200, "&AKAI Import"), S(),
    I(4000, "Pr&operties"), E()};
// This menu offers no cut, copy or delete.
constexpr TMenuEntry kModInOut[] = {P("InOut Module"), I(4014, "&Mute"), S(), I(4000, "Pr&operties"), E()};
constexpr TMenuEntry kModMacros[] = {
    P("Macros"), I(4014, "&Mute"), I(4015, "Mo&no"), S(), I(1550, "Cu&t"), I(1551, "&Copy"), I(1553, "&Delete"),
    S(), I(4011, "Sav&e As..."), S(), I(4012, "&Structure"), S(), I(4000, "Pr&operties"), E()};
// Beyond the macro menu's commands this has Solo (4016) and Panel (4013), but no Mono.
constexpr TMenuEntry kModInstrument[] = {
    P("Instrument"), I(4016, "Solo"), I(4014, "&Mute"), S(), I(1550, "Cu&t"), I(1551, "&Copy"), I(1553, "&Delete"),
    S(), I(4011, "Sav&e As..."), S(), I(4013, "&Panel"), I(4012, "&Structure"), S(), I(4000, "Pr&operties"), E()};

// The port views give the low ids other meanings: 4001 is Wire/Unwire here and Load Audio in the
// sampler and tapedeck menus. Properties is 4003, not 4000.
constexpr TMenuEntry kInPort[] = {
    P("Input"), I(4000, "&Create Control"), I(4001, "&Wire/Unwire"), I(4002, "&Mute"), S(),
    I(4003, "Pr&operties"), E()};
// The input menu without Create Control; the remaining ids are unchanged, so both port kinds can
// be handled by the same numbers.
constexpr TMenuEntry kOutPort[] = {
    P("Output"), I(4001, "&Wire/Unwire"), I(4002, "&Mute"), S(), I(4003, "Pr&operties"), E()};
constexpr TMenuEntry kWire[] = {P("Wire"), I(4000, "&Delete"), E()};

// Paste, Select All and Save As carry the main menu's ids, so they take the same route to the
// editor window from either menu.
constexpr auto kPanel = Join(std::array{P("Panel")}, kPanelInserts,
                             std::array{I(1552, "Paste"), S(), I(1554, "Select &All"), I(1500, "Sav&e As..."), S(),
                                        I(3021, "&Structure"), I(3022, "Pa&rent"), S(), I(3003, "Pr&operties"), E()});
// "Modules" is closed as soon as it is opened, which makes it an empty submenu, to be filled at
// run time. GetPopup still returns the outer "Structure" popup, because it looks only at the bar's
// direct items.
constexpr TMenuEntry kStructure[] = {
    P("Structure"), P("Modules"), E(), I(1552, "Paste"), S(), I(1554, "Select &All"), I(1500, "Sav&e As..."), S(),
    I(3020, "&Panel"), I(3022, "Pa&rent"), S(), I(3003, "Pr&operties"), E()};
// The keys in parentheses are labels. kMainAccelerators binds Ctrl+C to 1551, not to 3200, while
// Page Down and Page Up are bound to the ids shown here, 3226 and 3227.
constexpr TMenuEntry kTable[] = {
    P("Table"),
    I(3200, "&Copy\t(Ctrl+C)"), I(3201, "Cu&t\t(Ctrl+X)"), I(3202, "Paste\t(Ctrl+V)"), S(),
    I(3219, "Select All\t(Ctrl+A)"), I(3220, "Select X All"), I(3221, "Select Y All"),
    I(3210, "Snap Selection To Grid"), S(),
    I(3214, "Show All"), I(3215, "Show Selection"), I(3226, "Next Y\t(Page Down)"), I(3227, "Prev Y\t(Page Up)"),
    I(3112, "Show Read Position"), I(3113, "Show Write Position"), S(),
    I(3222, "Pixel Graph"), I(3223, "Line Graph"), I(3224, "Bar Graph"), I(3225, "2D Graph"), S(),
    I(3212, "Draw Mode"), I(3213, "Select Mode"), I(3211, "Quantize Draw Values To Step Size"),
    I(3232, "Set 2D Draw Value..."), S(),
    I(3203, "Mirror X"), I(3204, "Mirror Y"), I(3205, "Rotate Cells..."), I(3207, "Add To Values..."),
    I(3208, "Scale Value..."), S(),
    I(3228, "Load Data..."), I(3229, "Save Data"), I(3230, "Reload Data"), I(3231, "Save Data As..."), S(),
    I(4000, "Pr&operties"),
    E()};
// Leaves out the insert submenu, Paste and Select All. Store Snapshot and Compare are 3000 and
// 3004 here, while the keys shown beside them are bound to the application's 1226 and 1227, so
// item and key arrive as different commands.
constexpr TMenuEntry kPanelLocked[] = {
    P("Panel"), I(3000, "S&tore Snapshot\tCtrl+T"), I(3004, "Compa&re\tCtrl+R"), S(), I(4010, "Solo"),
    I(4009, "Mute"), S(), I(1500, "Sav&e As..."), S(), I(3021, "&Structure"), I(3022, "&Parent"), S(),
    I(3003, "Pr&operties"), E()};
constexpr TMenuEntry kCtrlInstrumentLocked[] = {
    P("Ctrl Instrument"), I(3000, "S&tore Snapshot\tCtrl+T"), I(3004, "Compa&re\tCtrl+R"), S(), I(4010, "Solo"),
    I(4009, "Mute"), S(), I(4008, "Panel"), I(4007, "Structure"), S(), I(4000, "Properties"), E()};
// What remains of kCtrlMacro without the insert submenu.
constexpr TMenuEntry kCtrlMacroLocked[] = {
    P("Ctrl Macro"), I(4007, "&Structure"), S(), I(4000, "Pr&operties"), E()};
// MIDI Learn is 4011 here and 4017 in kModControl; in the macro and instrument module menus 4011
// is Save As.
constexpr TMenuEntry kCtrlLocked[] = {P("Ctrl"), I(4011, "&MIDI Learn"), S(), I(4000, "Pr&operties"), E()};

// The span does not own its entries. It must point at an array with static storage, such as the
// constexpr tables above; a temporary Join result would leave it dangling.
struct TMenuTable {
    int id;
    std::span<const TMenuEntry> entries;
};

// Sorted by id.
constexpr TMenuTable kMenus[] = {
    {kMainMenu, kMainMenuEntries},
    {7550, kCtrl},
    {7551, kCtrlTapedeck},
    {7552, kCtrlSampler},
    {7553, kCtrlMacro},
    {7554, kCtrlInstrument},
    {7650, kModControl},
    {7651, kModProcessing},
    {7652, kModMono},
    {7653, kModTapedeck},
    {7654, kModSampler},
    {7655, kModInOut},
    {7656, kModMacros},
    {7657, kModInstrument},
    {7750, kInPort},
    {7751, kOutPort},
    {7800, kWire},
    {7870, kPanel},
    {7910, kStructure},
    {7911, kTable},
    {20226, kPanelLocked},
    {20227, kCtrlInstrumentLocked},
    {20228, kCtrlMacroLocked},
    {20229, kCtrlLocked},
};

// A command may have several keys: 1553 has Del and Backspace, 3100 has Ctrl+B and Return. A key
// sequence should appear only once, since Qt treats a shortcut bound twice as ambiguous and
// triggers neither action. "Num+0" is the keypad's zero, distinct from the one in the digit row. A
// command needs no menu item to have a key: 3100 is in none of the tables above.
constexpr TAccelerator kMainAccelerators[] = {
    {1000, "Ctrl+N"},     {1001, "Ctrl+O"},     {1002, "Ctrl+S"}, {1050, "Ctrl+Z"},     {1051, "Ctrl+Y"},
    {1153, "Space"},      {1154, "Ctrl+Space"}, {1200, "Num+0"},  {1201, "Ctrl+U"},     {1226, "Ctrl+T"},
    {1227, "Ctrl+R"},     {1228, "Ctrl+I"},     {1230, "Esc"},    {1234, "Ctrl+L"},     {1253, "Ctrl+H"},
    {1500, "Ctrl+E"},     {1550, "Ctrl+X"},     {1551, "Ctrl+C"}, {1552, "Ctrl+V"},     {1553, "Del"},
    {1553, "Backspace"},  {1554, "Ctrl+A"},     {1555, "Ctrl+M"}, {3003, "Alt+Return"}, {3022, "Ctrl+P"},
    {3100, "Ctrl+B"},     {3100, "Return"},     {3226, "PgDown"}, {3227, "PgUp"},
};

// Binary search, so tables must ascend by id. T needs the members id and entries.
template <typename T> auto FindById(std::span<const T> tables, int id)
{
    // Yields the first table whose id is not below the one sought. For 7555 that is 7650, so the
    // comparison below fails and the result is empty.
    const auto it = std::lower_bound(tables.begin(), tables.end(), id, [](const T& t, int v) { return t.id < v; });
    // The end test comes first because an id above 20229 leaves nothing to dereference. The empty
    // value is spelled with decltype so that both branches have the same type.
    return it != tables.end() && it->id == id ? it->entries : decltype(it->entries){};
}

// Equal neighbours count as unsorted too: the search would only ever reach the first of two tables
// with the same id.
constexpr bool MenusSorted()
{
    for (size_t i = 1; i < std::size(kMenus); ++i)
        if (kMenus[i - 1].id >= kMenus[i].id)
            return false;
    return true;
}
// Checked while compiling, so a table added in the wrong place stops the build instead of making
// menus come up empty at run time.
static_assert(MenusSorted(), "menu tables must stay sorted by id");

} // namespace

// T is named explicitly because it cannot be deduced through the conversion from array to span.
// The id must match exactly; DMenu's constructor does the masking to 16 bits. The span refers to
// static data and stays valid for the whole run.
std::span<const TMenuEntry> FindMenuTable(int resourceId) { return FindById<TMenuTable>(kMenus, resourceId); }

// Nothing is sorted here: the ascending order comes from kMenus.
std::vector<int> MenuTableIds()
{
    std::vector<int> ids;
    for (const TMenuTable& t : kMenus)
        ids.push_back(t.id);
    return ids;
}

// Only the main menu has keys. A context menu's id gives an empty span, so the shortcut texts in
// those menus bind nothing by themselves.
std::span<const TAccelerator> FindAcceleratorTable(int resourceId)
{
    return resourceId == kMainMenu ? std::span<const TAccelerator>(kMainAccelerators) : std::span<const TAccelerator>();
}

} // namespace qv
