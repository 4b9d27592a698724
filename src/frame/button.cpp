/*
 * Mouse events set the pressed and checked flags, and painting chooses its image from them; each
 * change asks for a repaint through update(), which Qt delivers later. Presses and releases also
 * go on to QAbstractButton, which emits the click.
 */
#include "frame/button.h"

#include "frame/drawcontext.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace qv {

namespace {

void Load(TBmp& image, int id)
{
    // Id 0 leaves the image as it was, so a second load keeps the earlier one.
    if (id != 0)
        image.LoadResource(id);
}

} // namespace

void DButton::LoadImages(int up, int down, int focus, int disabled)
{
    Load(mUp, up);
    Load(mDown, down);
    Load(mFocus, focus);
    Load(mDisabled, disabled);
    if (mUp.Pixels())
        setFixedSize(mUp.GetWidth(), mUp.GetHeight());
}

int DButton::SetChecked(int checked)
{
    const int previous = mChecked;
    mChecked = checked;
    update();
    return previous;
}

QSize DButton::sizeHint() const { return mUp.Pixels() ? QSize(mUp.GetWidth(), mUp.GetHeight()) : QSize(16, 16); }

void DButton::paintEvent(QPaintEvent*)
{
    TBmp& image = mChecked || mPressed ? mDown : mUp;
    if (!image.Pixels())
        return;
    QPainter painter(this);
    TDrawContext dc(painter);
    dc.DrawBitmap(image, ZeroPoint, {0, 0, width(), height()});
}

void DButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        mPressed = 1;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void DButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Flipped before the base class emits the click, so a click handler already reads the new
        // state.
        if (mToggle)
            mChecked = 1 - mChecked;
        mPressed = 0;
        update();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

} // namespace qv
