#include "app/toolwindow.h"

#include "app/appcore.h"
#include "frame/ctrler.h"

#include <QtCore/QEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QWidget>

namespace qv {

namespace {

// A drop-down list's rectangle reaches down to where its list may open; the
// control itself is one line high.
constexpr int kListHeight = 20;
// The smallest type a list's text shrinks to so that it shows whole.
constexpr qreal kSmallestPoints = 6.0;
constexpr int kSmallestPixels = 8;

// One step smaller; false at the smallest.
bool Shrink(QFont& font)
{
    if (font.pixelSize() > 0) {
        if (font.pixelSize() <= kSmallestPixels)
            return false;
        font.setPixelSize(font.pixelSize() - 1);
        return true;
    }
    if (font.pointSizeF() <= kSmallestPoints)
        return false;
    font.setPointSizeF(font.pointSizeF() - 0.5);
    return true;
}

// The fixed rectangles are narrow for long names ("Empty Instrument"): the
// chosen text takes a smaller type until it fits, so it is read whole.
void FitChosenText(QComboBox& list)
{
    QFont font = list.parentWidget() ? list.parentWidget()->font() : list.font();
    QStyleOptionComboBox option;
    option.initFrom(&list);
    const int room = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list).width();
    const QString text = list.currentText();
    while (QFontMetrics(font).horizontalAdvance(text) > room && Shrink(font)) {
    }
    if (list.font() != font)
        list.setFont(font);
    if (list.toolTip() != text)
        list.setToolTip(text);
}

// The lists are set by code with their signals blocked: the type is fitted
// before each paint, whatever changed the text.
class DFitText : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto* list = qobject_cast<QComboBox*>(watched))
                FitChosenText(*list);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TAppToolWnd::TAppToolWnd(TQuorvel& app, int bitmapId) : TToolWnd(bitmapId), mApp(app) {}

void TAppToolWnd::BuildControls()
{
    for (const TPlaced& placed : mPlaced) {
        placed.control->Create(placed.rect);
        auto* control = dynamic_cast<TCtrlerCtrl*>(placed.control);
        if (auto* list = control ? qobject_cast<QComboBox*>(control->Control()) : nullptr) {
            list->installEventFilter(new DFitText(list));
            FitChosenText(*list);
        }
    }
}

ICtrlerButton* TAppToolWnd::AddButton(int id, int up, int down, TRect rect, THandler handler, int toggle)
{
    ICtrlerButton* button = QueryICtrlerButton(NewCtrlerButton(*this, id, {up, down, 0, 0}, std::move(handler), toggle));
    mPlaced.push_back({button, rect});
    return button;
}

ICtrlerEdit* TAppToolWnd::AddEdit(int id, TRect rect, THandler handler)
{
    ICtrlerEdit* edit = QueryICtrlerEdit(NewCtrlerEdit(*this, id, std::move(handler)));
    mPlaced.push_back({edit, rect});
    return edit;
}

ICtrlerMenu* TAppToolWnd::AddList(int id, TRect rect, THandler handler)
{
    ICtrlerMenu* list = QueryICtrlerMenu(NewCtrlerMenu(*this, id, std::move(handler)));
    mPlaced.push_back({list, {rect.left, rect.top, rect.right, rect.top + kListHeight}});
    return list;
}

ICtrlerBmp* TAppToolWnd::AddStrip(int id, int image, int frames, TRect rect)
{
    ICtrlerBmp* strip = QueryICtrlerBmp(NewCtrlerBmp(*this, id, image, frames, 0));
    mPlaced.push_back({strip, rect});
    return strip;
}

ICtrlerText* TAppToolWnd::AddText(int id, TRect rect)
{
    ICtrlerText* text = QueryICtrlerText(NewCtrlerText(*this, id));
    mPlaced.push_back({text, rect});
    return text;
}

void TAppToolWnd::AddHideButton(TRect rect)
{
    AddButton(3615, 20236, 20237, rect, [this] {
        Hide();
        mApp.UpdateBoxMenus();
    });
}

void TAppToolWnd::SetToolTip(int id, const TStr& text)
{
    for (const TPlaced& placed : mPlaced) {
        auto* control = dynamic_cast<TCtrlerCtrl*>(placed.control);
        if (control && control->Id() == id && control->Control())
            control->Control()->setToolTip(QString::fromUtf8(text.CStr()));
    }
}

} // namespace qv
