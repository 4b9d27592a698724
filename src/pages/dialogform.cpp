/*
 * Builds columns of Qt controls for dialogs and property pages and gives each control its id. Rows
 * go through Row into a form layout that Form creates on demand. Group drops that layout and
 * returns a second form for the inside of the box, so the two can be filled independently. Widgets
 * and layouts are handed to Qt parents, which delete them with the window.
 */
#include "pages/dialogform.h"

#include "frame/dialog.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace qv {

namespace {

QString ToQ(const char* text) { return QString::fromUtf8(text); }

template <typename W> W& WithId(W& control, int id)
{
    SetControlId(control, id);
    return control;
}

} // namespace

TDialogForm::TDialogForm(QWidget& window) : TDialogForm(window, *new QVBoxLayout(&window)) {}

TDialogForm::TDialogForm(QWidget& window, QBoxLayout& column) : mWindow(window), mColumn(column) {}

QFormLayout& TDialogForm::Form()
{
    if (!mForm) {
        mForm = new QFormLayout;
        mColumn.addLayout(mForm);
    }
    return *mForm;
}

template <typename W> W& TDialogForm::Row(int id, const char* label, W* control)
{
    // Without a label the control spans both columns of the form. Check boxes and radio buttons
    // take this path, as they carry their own text.
    if (label && *label)
        Form().addRow(ToQ(label), control);
    else
        Form().addRow(control);
    return WithId(*control, id);
}

TDialogForm TDialogForm::Group(const char* title)
{
    auto* box = new QGroupBox(ToQ(title), &mWindow);
    mColumn.addWidget(box);
    mForm = nullptr; // rows after the group start below it
    return TDialogForm(mWindow, *new QVBoxLayout(box));
}

QLineEdit& TDialogForm::Edit(int id, const char* label) { return Row(id, label, new QLineEdit(&mWindow)); }

QCheckBox& TDialogForm::Check(int id, const char* text)
{
    return Row(id, nullptr, new QCheckBox(ToQ(text), &mWindow));
}

void TDialogForm::Radios(int firstId, std::initializer_list<const char*> texts)
{
    int id = firstId;
    for (const char* text : texts)
        Row(id++, nullptr, new QRadioButton(ToQ(text), &mWindow));
}

void TDialogForm::OkCancel(bool withCancel)
{
    auto* box = new QDialogButtonBox(&mWindow);
    WithId(*box->addButton(QDialogButtonBox::Ok), kDialogOk);
    if (withCancel)
        WithId(*box->addButton(QDialogButtonBox::Cancel), kDialogCancel);
    // A window that is no QDialog still gets its buttons, but they are connected to nothing here.
    if (auto* dialog = qobject_cast<QDialog*>(&mWindow)) {
        QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }
    mColumn.addWidget(box);
}

} // namespace qv
