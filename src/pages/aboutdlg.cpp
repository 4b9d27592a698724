/*
 * Builds the about box from widgets made in code. BuildAboutTemplate lays out the Qt widgets and
 * gives the picture and the version label control ids, by which the constructor then attaches its
 * own button and text controllers. The label starts with a placeholder, which OnInitDialog
 * replaces with the real version text. An id changed in one place must change in the other.
 */
#include "pages/aboutdlg.h"

#include "base/shellopen.h"
#include "frame/button.h"
#include "frame/ctrler.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace qv {

namespace {

constexpr int kAboutDialog = 20228;
constexpr int kPictureButton = 3580;
constexpr int kVersionText = 3500;
constexpr int kAboutPicture = 7402;
void BuildAboutTemplate(QWidget& window)
{
    auto* column = new QVBoxLayout(&window);
    auto* picture = new DButton(&window);
    SetControlId(*picture, kPictureButton);
    picture->setCursor(Qt::PointingHandCursor);
    picture->setToolTip(QStringLiteral("Visit the maker's web page"));
    column->addWidget(picture, 0, Qt::AlignCenter);
    auto* name = new QLabel(QStringLiteral("Quorvel 3.0 - a modular software synthesizer and sampler"), &window);
    column->addWidget(name, 0, Qt::AlignCenter);
    auto* version = new QLabel(QStringLiteral("Version X.X.X"), &window);
    version->setAlignment(Qt::AlignCenter);
    SetControlId(*version, kVersionText);
    column->addWidget(version, 0, Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &window);
    // The window arrives as a plain QWidget, so OK is connected only when it really is a QDialog.
    if (auto* dialog = qobject_cast<QDialog*>(&window))
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    column->addWidget(buttons);
}

} // namespace

TStr AboutVersionText() { return MakeStr("Version ") + VersionToText(kFileVersion); }

TAboutDlg::TAboutDlg() : TDlg(kAboutDialog)
{
    // The static's initialiser runs once per process, so opening the box again does not register
    // the template a second time.
    static const bool registered = [] {
        RegisterDialogTemplate(kAboutDialog, MakeStr("About Quorvel"), BuildAboutTemplate);
        return true;
    }();
    (void)registered;
    new TCtrlerButton(*this, kPictureButton, {kAboutPicture, kAboutPicture, 0, 0}, [this] { OnPicture(); }, 0);
    mpVersionText = new TCtrlerText(*this, kVersionText, nullptr);
}

int TAboutDlg::OnInitDialog()
{
    if (mpVersionText->HasWindow())
        mpVersionText->SetText(AboutVersionText());
    return 1;
}

void TAboutDlg::OnPicture() { ShellOpenId(kMakerWebPageId); }

} // namespace qv
