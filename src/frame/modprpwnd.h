// The properties window: one bar at the edge of the main frame where the
// properties of the module, macro or instrument the user picked last are
// edited. On ShowModule it deletes the pages of the object before, asks the
// page factory (installed by the property-page library) for the pages that
// fit the new object's kind, puts them into its tabs in a fixed order and
// lets each read the object. The application keeps one for the whole run,
// decides what it shows and titles it; Esc or Close only hides it. Its
// docking record works as the tool windows' do (toolwnd.h). UI thread only.
#pragma once

#include "frame/prpsheet.h"
#include "frame/toolwnd.h"

#include <memory>
#include <vector>

class QTabWidget;

namespace qv {

class TSModul; // the model's module: only handed on to the page factory

// A page of the properties window; its controller is a TPrpPage. Every
// control change acts at once (there is no OK step), so the window only
// refreshes its pages and makes them forget their object before they go.
class IModPrp : public virtual IBase {
public:
    // Reads the object's current values into the page's controls; 0 when
    // the page has no object any more.
    virtual int Refresh() = 0;
    // Writes the changed controls back into the object.
    virtual void Apply() = 0;
    // Forgets the object: later notifications of the controls do nothing.
    virtual void Detach() = 0;
};

// The pages a properties window can show.
enum class TModPrpPage {
    Main,
    Comment,
    Appearance,
    XYAppearance,
    ArrayAppearance,
    Array,
    GridParams,
    Instr,
    InstrMidi,
    InstrInfo,
    InstrAppearance,
};

// What decides the pages: whether the node is a macro, an instrument or a
// module, and which pages a module's type takes beside its own page. The
// factory reads them off the module; the window knows no module types.
struct TModPrpKind {
    enum class TNode { Module, Macro, Instrument };
    // The look pages: the common one, the table modules' or the XY source's.
    enum class TLook { Common, Table, XY };
    TNode node = TNode::Module;
    bool comment = true; // every module but the Comment itself
    TLook look = TLook::Common;
};


// The pages of a kind, in their order.
std::vector<TModPrpPage> ModPrpPagesFor(const TModPrpKind& kind);

class IModPrpFactory {
public:
    virtual ~IModPrpFactory() = default;
    virtual TModPrpKind KindOf(TSModul& module) = 0;
    // The page for the module; null when it makes none.
    virtual IModPrp* NewPage(TModPrpPage page, TSModul& module) = 0;
};

// Installs the factory (not owned) and answers the one before; without one
// the window shows no pages.
IModPrpFactory* SetModPrpFactory(IModPrpFactory* factory);

class IModPrpWnd : public virtual IBase {
public:
    virtual void ShowModule(TSModul* module) = 0;
    virtual void Close() = 0;
    virtual int IsVisible() const = 0;
    virtual void SetVisible(int visible) = 0;
    virtual void SaveState(TToolWndProperty* target) = 0;
    virtual void AttachProperty(TToolWndProperty* record) = 0;
    virtual void RestoreState(TToolWndProperty* source) = 0;
    virtual void SetTracking(int on) = 0;
    // An empty title leaves the one shown.
    virtual void SetTitle(const TStr& title) = 0;
};

inline constexpr int kPropertiesBarId = 0xE801;

class DModPrpWnd;

class TModPrpWnd : public TCtrler, public virtual IModPrpWnd {
public:
    TModPrpWnd();
    ~TModPrpWnd() override;

    // Makes the bar in the main frame: 0, or -1 when it cannot.
    int Create();

    void ShowModule(TSModul* module) override;
    void Close() override;
    int IsVisible() const override;
    void SetVisible(int visible) override;
    void SaveState(TToolWndProperty* target) override;
    void AttachProperty(TToolWndProperty* record) override;
    void RestoreState(TToolWndProperty* source) override;
    void SetTracking(int on) override;
    void SetTitle(const TStr& title) override;
    void SetWindowText(const TStr& text) override { SetTitle(text); }
    // Every page reads its object again.
    void InvalidateAll() override { RefreshPages(); }
    void RefreshPages();
    // The page of that tab reads its object again (a tab brought to the front).
    void RefreshPage(int index);

    const std::vector<IModPrp*>& Pages() const { return mPages; }
    DModPrpWnd* Bar() const { return mBar.get(); }

private:
    void RemovePages();
    void BuildPages(TSModul& module);

    std::unique_ptr<DModPrpWnd> mBar;
    std::vector<IModPrp*> mPages;
};

IBase* NewModPrpWnd();
IModPrpWnd* QueryIModPrpWnd(IBase* object);

// The bar: a header strip over the tabs of the pages.
class DModPrpWnd : public QDockWidget, public DCtrler {
public:
    explicit DModPrpWnd(TModPrpWnd& controller);
    ~DModPrpWnd() override;

    int Create();
    QWidget* Widget() const override;
    QTabWidget* Sheet() const;
    DToolWndProperty& Property() { return mProperty; }
    void AddPage(TPrpPage& page);
    void RemoveAllPages();
    // Keeps the present width while no page is shown (true), or lets the
    // pages decide it again.
    void HoldWidth(bool hold);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class DContent;
    class DPageTab;
    QPointer<DContent> mContent;
    DToolWndProperty mProperty;
    std::vector<TPrpPage*> mShown;
};

} // namespace qv
