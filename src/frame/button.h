// The bitmap push button: shows its down image while pressed or checked
// (nothing at all when it has none) and its up image otherwise; as a toggle
// every release of the left button flips its checked state. The focus and
// disabled images are kept but not drawn. UI thread only.
#pragma once

#include "frame/picture.h"

#include <QtWidgets/QAbstractButton>

namespace qv {

class DButton : public QAbstractButton {
public:
    explicit DButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}

    void SetToggle(bool toggle) { mToggle = toggle; }
    // Loads the four images by id (0: none) and fits the button to the up one.
    void LoadImages(int up, int down, int focus, int disabled);
    int IsChecked() const { return mChecked; }
    // Answers the previous state; redraws.
    int SetChecked(int checked);
    int IsPressed() const { return mPressed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TBmp mUp, mDown, mFocus, mDisabled;
    int mChecked = 0;
    int mPressed = 0;
    bool mToggle = false;
};

} // namespace qv
