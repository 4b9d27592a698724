/*
 * Implements DMenu over either a QMenu it created or a menu widget owned elsewhere, and turns flat
 * entry tables into nested Qt menus. The Qt menu is the only record of the items: a command item
 * is a QAction whose data holds its id, and lookups read the live action list. Insertions go
 * through Place, which refuses a target that does not sit directly in this menu. Submenus handed
 * in by a caller are held in mSubmenus, while popups from a table belong to their parent widget,
 * so DeleteItem has to tell the two apart.
 */
#include "frame/menu.h"

#include "base/message.h"
#include "frame/qtconvert.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QFont>
#include <QtWidgets/QMenu>

namespace qv {

// The QPointer turns null when Qt deletes the widget first, for example along with its parent, so
// methods test Widget() before using it.
struct DMenu::TWidget {
    QPointer<QWidget> widget;
    bool owned;
};

namespace {

// The action becomes a child of parent but is in no menu until it is added or inserted; a caller
// that fails to place it must delete it.
QAction* NewCommandAction(QWidget& parent, int id, const QString& text)
{
    auto* action = new QAction(text, &parent);
    action->setData(id);
    return action;
}

// Depth first in display order, so with a duplicated id the first item wins. Separators are passed
// over because they carry ids too, 0 when they come from a table.
QAction* FindByCommand(const QWidget& menu, int id)
{
    for (QAction* action : menu.actions()) {
        if (ActionCommand(*action) == id && !action->isSeparator())
            return action;
        if (QMenu* sub = action->menu())
            if (QAction* found = FindByCommand(*sub, id))
                return found;
    }
    return nullptr;
}

// Positions count separators and popups: in the File popup of the main menu, position 4 is the
// separator after "Save Ensemble As...".
QAction* AtPosition(const QWidget& menu, int position)
{
    const QList<QAction*> actions = menu.actions();
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

} // namespace

int ActionCommand(const QAction& action)
{
    bool ok = false;
    const int id = action.data().toInt(&ok);
    // A popup's own action has no data, so the conversion fails; without ok it would read as
    // command 0.
    return ok ? id : -1;
}

DMenu::DMenu(int resourceId) : mWidget(std::make_unique<TWidget>(TWidget{new QMenu, true}))
{
    // Compared before masking, since the low 16 bits of kMenuEmpty (0xFFFE) would be looked up as
    // a table id.
    if (resourceId != kMenuEmpty)
        FillMenu(*mWidget->widget, FindMenuTable(resourceId & 0xFFFF));
}

DMenu::DMenu(QWidget* menu) : mWidget(std::make_unique<TWidget>(TWidget{menu, false})) {}

DMenu::~DMenu()
{
    mSubmenus.clear(); // their menu actions leave this menu with them
    // If Qt has already deleted the menu, the pointer is null and the delete does nothing.
    if (mWidget->owned)
        delete mWidget->widget.data();
}

QWidget* DMenu::Widget() const { return mWidget->widget.data(); }

QAction* DMenu::Find(int item, int byCommand)
{
    QWidget* menu = Widget();
    if (!menu)
        return nullptr;
    return byCommand ? FindByCommand(*menu, item) : AtPosition(*menu, item);
}

bool DMenu::Place(QAction* action, int position, int byCommand)
{
    QWidget* menu = Widget();
    if (!menu)
        return false;
    if (position == kMenuAppend) {
        menu->addAction(action);
        return true;
    }
    QAction* before = Find(position, byCommand);
    // A search by command can return an item of a nested popup. QWidget::insertAction would append
    // when given an action the widget does not hold, so that case is refused here.
    if (!before || !menu->actions().contains(before))
        return false;
    menu->insertAction(before, action);
    return true;
}

int DMenu::GetItemCount() { return Widget() ? int(Widget()->actions().size()) : 0; }

void DMenu::SetDefaultItem(int item, int byCommand)
{
    QAction* action = Find(item, byCommand);
    if (!action)
        return;
    QFont font = action->font();
    font.setBold(true);
    action->setFont(font);
    // The parent is the menu the item was created in, which can be a submenu of this one. In a
    // menu bar the cast fails and the item only turns bold.
    if (auto* owner = qobject_cast<QMenu*>(action->parent()))
        owner->setDefaultAction(action);
}

void DMenu::InsertItem(int position, int id, const TStr& text, int byCommand)
{
    if (!Widget())
        return;
    QAction* action = NewCommandAction(*Widget(), id, ToQString(text));
    if (!Place(action, position, byCommand))
        delete action;
}

// Ownership passes even when the insertion fails: a submenu without a live QMenu is deleted at
// once, and one that cannot be placed is dropped from mSubmenus again.
void DMenu::InsertSubMenu(int position, IMenu* submenu, const TStr& text, int byCommand)
{
    auto* sub = dynamic_cast<DMenu*>(submenu);
    auto* popup = sub ? qobject_cast<QMenu*>(sub->Widget()) : nullptr;
    if (!popup) {
        IBase::Delete(submenu);
        return;
    }
    mSubmenus.emplace_back(submenu);
    popup->setTitle(ToQString(text));
    if (!Place(popup->menuAction(), position, byCommand))
        mSubmenus.pop_back();
}

void DMenu::InsertSeparator(int position, int id, int byCommand)
{
    if (!Widget())
        return;
    QAction* separator = NewCommandAction(*Widget(), id, QString());
    separator->setSeparator(true);
    if (!Place(separator, position, byCommand))
        delete separator;
}

void DMenu::DeleteItem(int item, int byCommand)
{
    QAction* action = nullptr;
    if (byCommand)
        action = Find(item, 1);
    else if (QMenu* popup = GetPopup())
        action = AtPosition(*popup, item);
    if (!action)
        return;
    if (QMenu* sub = action->menu()) {
        // A popup goes with its item: a kept submenu through its owner.
        for (auto it = mSubmenus.begin(); it != mSubmenus.end(); ++it)
            if (auto* kept = dynamic_cast<DMenu*>(it->Get()); kept && kept->Widget() == sub) {
                // Erasing ends the loop's iterator, hence the immediate return.
                mSubmenus.erase(it);
                return;
            }
        // A popup built by FillMenu has no DMenu holding it; deleting it also removes its menu
        // action.
        delete sub;
        return;
    }
    delete action; // leaves every menu it was in
}

TStr DMenu::GetItemText(int item, int byCommand)
{
    QAction* action = Find(item, byCommand);
    if (!action)
        return TStr();
    const QString text = action->menu() ? action->menu()->title() : action->text();
    // The cut is made on UTF-16 units before conversion, so the UTF-8 result can exceed 99 bytes.
    // Mnemonic marks and the shortcut text after a tab count as well.
    return MakeStr(text.left(kMenuTextLimit).toUtf8().constData());
}

void DMenu::SetItemText(int item, const TStr& text, int byCommand)
{
    if (QAction* action = Find(item, byCommand))
        action->setText(ToQString(text));
}

void DMenu::CheckItem(int item, int checked, int byCommand)
{
    if (QAction* action = Find(item, byCommand)) {
        // Items start out uncheckable and would show no tick. Unchecking leaves the item
        // checkable.
        action->setCheckable(true);
        action->setChecked(checked != 0);
    }
}

int DMenu::IsItemChecked(int item, int byCommand)
{
    QAction* action = Find(item, byCommand);
    return action && action->isChecked() ? 1 : 0;
}

QMenu* DMenu::GetPopup()
{
    if (!Widget())
        return nullptr;
    for (QAction* action : Widget()->actions())
        if (action->menu())
            return action->menu();
    return nullptr;
}

IBase* NewMenu(int resourceId) { return NewObject<DMenu>(resourceId); }

IMenu* QueryIMenu(IBase* object) { return Query<IMenu>(object); }

// Keeps a stack of open menus whose top receives the next entry. In the main menu, "File" and then
// "Load" are pushed, Load's End pops back to File, and the separator after it lands in File.
void FillMenu(QWidget& menu, std::span<const TMenuEntry> entries)
{
    std::vector<QWidget*> open{&menu};
    for (const TMenuEntry& e : entries) {
        QWidget& into = *open.back();
        switch (e.kind) {
        case TMenuEntryKind::Item:
            into.addAction(NewCommandAction(into, e.id, QString::fromUtf8(e.text)));
            break;
        case TMenuEntryKind::Separator: {
            QAction* separator = NewCommandAction(into, e.id, QString());
            separator->setSeparator(true);
            into.addAction(separator);
            break;
        }
        case TMenuEntryKind::Popup: {
            // Owned by the menu it sits in, deleted with it.
            auto* popup = new QMenu(QString::fromUtf8(e.text), &into);
            into.addAction(popup->menuAction());
            open.push_back(popup);
            break;
        }
        case TMenuEntryKind::End:
            // The caller's menu stays at the bottom of the stack, so a surplus End is ignored.
            if (open.size() > 1)
                open.pop_back();
            break;
        }
    }
}

} // namespace qv
