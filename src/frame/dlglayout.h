// Building blocks of the program's dialog layouts: controls that carry their
// ids, titled groups, labels and the closing buttons.
#pragma once

#include "frame/dialog.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>

namespace qv {

// The layout hands its widgets to the window it lays out.
template <typename W> W* AddControl(QLayout& layout, int id)
{
    auto* control = new W;
    SetControlId(*control, id);
    layout.addWidget(control);
    return control;
}

inline QLabel* AddLabel(QLayout& layout, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    layout.addWidget(label);
    return label;
}

// A titled group in the layout, its contents laid out by L.
template <typename L = QVBoxLayout> L* AddGroup(QLayout& layout, const char* title)
{
    auto* group = new QGroupBox(QString::fromUtf8(title));
    layout.addWidget(group);
    return new L(group);
}

// OK (the default) and, when asked, Cancel, ending the dialog the window is.
inline void AddCloseButtons(QWidget& window, QBoxLayout& layout, bool cancel)
{
    auto* buttons = new QDialogButtonBox(cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                : QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok),
                                         &window);
    layout.addWidget(buttons);
    if (auto* dialog = qobject_cast<QDialog*>(&window)) {
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }
}

} // namespace qv
