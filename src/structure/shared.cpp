/*
 * Holds the one set of fonts, images and menus that the structure views share, and carries their
 * edits to the module's ensemble. StructShared makes the set on first use, and a call after
 * ReleaseStructShared would make a new one. The rebuild, undo and report functions look up the
 * ensemble first and do nothing without one.
 */
#include "structure/shared.h"

#include "base/shortagemessage.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>

namespace qv {

namespace {

std::unique_ptr<TStructShared> gShared;

} // namespace

TStructShared::TStructShared()
    : mFont(QueryIFnt(NewFnt(MakeStr("qrvl7cd"), 8))), mNarrowFont(QueryIFnt(NewFnt(MakeStr("qrvl7cd"), 7)))
{
}

IFnt* TStructShared::SelectLabelFont(IDrawContext& dc, const TStr& text, int room)
{
    IFnt* before = dc.SelectFont(mFont.Get());
    // Measured with the label font just selected; a text exactly as wide as room keeps it.
    if (dc.GetTextWidth(text) > room)
        dc.SelectFont(mNarrowFont.Get());
    return before;
}

int TStructShared::LabelTextWidth(const TStr& text) const
{
    // A font that is not a TFnt gives width 0.
    const auto* font = dynamic_cast<const TFnt*>(mFont.Get());
    // Measured for an image, as the windows draw into one.
    static const QImage device(1, 1, QImage::Format_RGB32);
    return font ? QFontMetrics(*font->Font(), &device).horizontalAdvance(QString::fromUtf8(text.CStr())) : 0;
}

IBmp& TStructShared::Image(int id)
{
    // The first request for an id adds an empty entry, filled below; references stay valid as the
    // map grows.
    EPtr<IBmp>& image = mImages[id];
    if (!image) {
        image = EPtr<IBmp>(QueryIBmp(NewBmp()));
        image->LoadResource(id);
    }
    return *image;
}

IMenu* TStructShared::ContextMenu(int resourceId, int defaultItem)
{
    EPtr<IMenu>& menu = mMenus[resourceId];
    if (!menu) {
        menu = EPtr<IMenu>(QueryIMenu(NewMenu(resourceId)));
        // A defaultItem of 0 sets none; a menu that came back null is tried again on the next
        // call.
        if (menu && defaultItem)
            menu->SetDefaultItem(defaultItem, 1);
    }
    return menu.Get();
}

TStructShared& StructShared()
{
    if (!gShared)
        gShared = std::make_unique<TStructShared>();
    return *gShared;
}

void ReleaseStructShared() { gShared.reset(); }

void RebuildFrom(TSModul* root)
{
    if (TEnsemble* ensemble = EnsembleOf(root))
        ensemble->RebuildLists(root);
}

void RebuildAfterRemoval(TSModul* root)
{
    TEnsemble* ensemble = EnsembleOf(root);
    if (ensemble && !RunUserEdit([&] { ensemble->RebuildLists(root); }, TShortageTold::Never))
        ensemble->SetRebuildPending(true);
}

void RenameModule(TSModul& module, const TStr& name)
{
    module.mName = name;
    // Clears this one flag and leaves the others as they are.
    module.mFlags &= ~ModFlag::DefaultName;
    module.RedrawModView();
}

TUndoHistory* UndoHistoryOf(TSModul* module)
{
    TEnsemble* ensemble = EnsembleOf(module);
    return ensemble ? &ensemble->Undo() : nullptr;
}

void ReportEdit(TSModul* module, int undoKind)
{
    if (module && module->mpEnsemble)
        module->mpEnsemble->EditDone(undoKind);
}

} // namespace qv
