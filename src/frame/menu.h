// Menus. IMenu is the one interface for the main menu bar and the context
// menus; DMenu implements it over a Qt menu (a QMenu it owns, or a menu bar
// it wraps). Items are addressed either by command id (searching submenus)
// or by position; commands chosen travel as ids. The program's menus and
// accelerator keys are C++ tables (menutables.cpp) keyed by resource id:
// each is a bar of popups, and a context menu is its first popup.
// UI thread only.
#pragma once

#include "base/object.h"
#include "base/str.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace qv {

inline constexpr int kMenuAppend = 0x3FFFFFFD;
inline constexpr int kMenuEmpty = 0x3FFFFFFE;
// Texts longer than this many characters read back cut.
inline constexpr int kMenuTextLimit = 99;

class IMenu : public virtual IBase {
public:
    virtual int GetItemCount() = 0;
    virtual void SetDefaultItem(int item, int byCommand) = 0;
    virtual void InsertItem(int position, int id, const TStr& text, int byCommand) = 0;
    // Takes the submenu over; it is deleted with this menu.
    virtual void InsertSubMenu(int position, IMenu* submenu, const TStr& text, int byCommand) = 0;
    virtual void InsertSeparator(int position, int id, int byCommand) = 0;
    // By position this deletes from the first popup.
    virtual void DeleteItem(int item, int byCommand) = 0;
    virtual TStr GetItemText(int item, int byCommand) = 0;
    virtual void SetItemText(int item, const TStr& text, int byCommand) = 0;
    virtual void CheckItem(int item, int checked, int byCommand) = 0;
    virtual int IsItemChecked(int item, int byCommand) = 0;
};

class DMenu : public TBase, public IMenu {
public:
    // kMenuEmpty makes an empty menu; any other id loads that menu table
    // (low 16 bits), empty when there is none.
    explicit DMenu(int resourceId);
    // Wraps a menu or menu bar someone else owns.
    explicit DMenu(QWidget* menu);
    ~DMenu() override;

    int GetItemCount() override;
    void SetDefaultItem(int item, int byCommand) override;
    void InsertItem(int position, int id, const TStr& text, int byCommand) override;
    void InsertSubMenu(int position, IMenu* submenu, const TStr& text, int byCommand) override;
    void InsertSeparator(int position, int id, int byCommand) override;
    void DeleteItem(int item, int byCommand) override;
    TStr GetItemText(int item, int byCommand) override;
    void SetItemText(int item, const TStr& text, int byCommand) override;
    void CheckItem(int item, int checked, int byCommand) override;
    int IsItemChecked(int item, int byCommand) override;

    // The first popup, opened as the context menu; null when there is none.
    QMenu* GetPopup();
    // The Qt menu itself (null once a wrapped menu is gone).
    QWidget* Widget() const;

private:
    struct TWidget;
    QAction* Find(int item, int byCommand);
    // Inserts action before item, or appends it for kMenuAppend; false when
    // the item does not exist.
    bool Place(QAction* action, int position, int byCommand);

    std::unique_ptr<TWidget> mWidget;
    std::vector<EPtr<IMenu>> mSubmenus;
};

IBase* NewMenu(int resourceId);
IMenu* QueryIMenu(IBase* object);

// ---- the tables

enum class TMenuEntryKind { Item, Separator, Popup, End };

struct TMenuEntry {
    TMenuEntryKind kind;
    int id;
    const char* text;
};

// The entries of a menu table (popups closed by End); empty when unknown.
std::span<const TMenuEntry> FindMenuTable(int resourceId);
// Every menu table id, ascending.
std::vector<int> MenuTableIds();
// Fills menu (a QMenu or QMenuBar) from a table.
void FillMenu(QWidget& menu, std::span<const TMenuEntry> entries);
// The command id an action stands for; -1 for none.
int ActionCommand(const QAction& action);

struct TAccelerator {
    int id;
    const char* keys; // in Qt's portable key-sequence text
};

inline constexpr int kMainMenu = 7000;
// The main menu's popup of the module types an editor window inserts.
inline constexpr const char* kInsertMenuTitle = "&Insert";

std::span<const TAccelerator> FindAcceleratorTable(int resourceId);

} // namespace qv
