/*
 * Provides the program's message boxes, file and folder dialogs and screen measures through Qt.
 * Helpers turn the program's box kinds, filters and text into Qt's terms, and the answers are
 * turned back before they are returned. DShell installs the boxes, dialogs, scheduler, update lock
 * and progress maker for as long as it lives, then restores what was installed before.
 */
#include "frame/shell.h"

#include "base/errorbox.h"
#include "frame/color.h"
#include "frame/progressdlg.h"
#include "frame/qtconvert.h"
#include "frame/view.h"
#include "frame/wnd.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QMessageBox>

namespace qv {

namespace {

QMessageBox::StandardButtons ButtonsOf(int kind)
{
    switch (kind) {
    case kBoxOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case kBoxYesNo: return QMessageBox::Yes | QMessageBox::No;
    case kBoxYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case kBoxRetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    // Kinds not listed, kBoxError among them, get a single Ok button, which AnswerOf maps back
    // through its own default.
    default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon BoxIconOf(int kind)
{
    switch (kind) {
    case kBoxOkCancel:
    case kBoxYesNo:
    case kBoxYesNoCancel:
    case kBoxRetryCancel: return QMessageBox::Question;
    case kBoxError: return QMessageBox::Warning;
    default: return QMessageBox::Information;
    }
}

TButton AnswerOf(int button)
{
    switch (button) {
    case QMessageBox::Cancel: return TButton::Cancel;
    case QMessageBox::Yes: return TButton::Yes;
    case QMessageBox::No: return TButton::No;
    case QMessageBox::Retry: return TButton::Retry;
    default: return TButton::Ok;
    }
}

// The description without the patterns it carries at its end ("Structure
// Files (*.ens)(*.ism)(*.mdl)" is "Structure Files"): the dialog shows the
// patterns once, from the filter's own list.
QString WithoutPatterns(QString description)
{
    // Each pass trims and cuts one group from the end: "Structure Files (*.ens)(*.ism)" loses
    // "(*.ism)", then "(*.ens)", then the trailing space. A last group that does not start with a
    // star stays, so "Sounds (old)" is returned as it is.
    for (;;) {
        description = description.trimmed();
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open < 0 || !description.endsWith(QLatin1Char(')')) || !description.mid(open + 1).startsWith(QLatin1Char('*')))
            return description;
        description.truncate(open);
    }
}

// "Ensembles (*.ens)" with "*.ens" as Qt's "Ensembles (*.ens)"; patterns
// "*.ens;*.ism" become "(*.ens *.ism)".
QStringList NameFilters(std::span<const TFileFilter> filters)
{
    QStringList list;
    // The two-argument form of arg fills both places in one pass, so a percent sign and digit
    // inside a description are not taken for a place marker.
    for (const TFileFilter& f : filters)
        list << QStringLiteral("%1 (%2)").arg(WithoutPatterns(QString::fromUtf8(f.description)),
                                              QString::fromUtf8(f.patterns).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return list;
}

// The program's files by the names of their kinds, with a plain file's
// icon: the system's type guesses know none of them and may take one for
// another format's image or data.
class DFileKinds : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        return KindOf(info) ? QFileIconProvider::icon(QAbstractFileIconProvider::File)
                            : QFileIconProvider::icon(info);
    }
    QString type(const QFileInfo& info) const override
    {
        const char* kind = KindOf(info);
        return kind ? QString::fromUtf8(kind) : QFileIconProvider::type(info);
    }

private:
    static const char* KindOf(const QFileInfo& info)
    {
        static constexpr struct {
            int type;
            const char* kind;
        } kKinds[] = {
            {kFileEnsemble, "Ensemble"}, {kFileInstrument, "Instrument"}, {kFileMacro, "Macro"},
            {kFileWav, "Sound (WAV)"},   {kFileAiff, "Sound (AIFF)"},     {kFileSd2, "Sound (Sound Designer II)"},
            {kFileMap, "Sample Map"},    {kFileSnapshot, "Snapshots"},    {kFileTable, "Table"},
        };
        // Folders and names that do not exist yet have no kind here, so a folder called "x.wav"
        // keeps the system's icon and type.
        if (!info.isFile())
            return nullptr;
        // suffix() is the part after the last dot: "take.2.wav" is looked up as "wav".
        const TStr suffix = MakeStr(info.suffix().toUtf8().constData());
        for (const auto& k : kKinds)
            if (IsExtensionOf(k.type, suffix))
                return k.kind;
        return nullptr;
    }
};

// A name typed without an extension takes the first one of the kind chosen
// in the dialog ("Table Files (*.ovt)": ".ovt"); "*.*" adds none.
QString WithExtensionOfFilter(const QString& path, const QString& filter)
{
    // A name with any suffix is kept, so "take.2" gets nothing added.
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    const qsizetype star = filter.indexOf(QStringLiteral("(*."));
    if (star < 0)
        return path;
    const qsizetype from = star + 3;
    qsizetype to = from;
    // For "Table Files (*.ovt *.txt)" the scan stops at the space and "song" becomes "song.ovt".
    // For "(*.*)" it stops at once, to equals from, and the path is returned unchanged.
    while (to < filter.size() && filter[to].isLetterOrNumber())
        ++to;
    return to > from ? path + QLatin1Char('.') + filter.mid(from, to - from) : path;
}

} // namespace

TButton DMessageBoxes::Show(const TStr& text, const TStr& caption, int kind)
{
    QMessageBox box(BoxIconOf(kind), ToQString(caption), ToQString(text), ButtonsOf(kind), QApplication::activeWindow());
    // exec blocks in its own event loop until the user answers.
    return AnswerOf(box.exec());
}

bool DFileDialogs::AskFile(const TFileDialogRequest& request, TStr& path)
{
    DFileKinds kinds; // outlives the dialog that asks it
    QFileDialog dialog(QApplication::activeWindow(), ToQString(request.title), ToQString(request.folder));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open dialog insists on an existing file only when the request carries
    // kDialogFileMustExist; saving accepts a new name.
    dialog.setFileMode(request.save || !(request.flags & kDialogFileMustExist) ? QFileDialog::AnyFile
                                                                                 : QFileDialog::ExistingFile);
    // Qt asks before overwriting by default, so the option is set when the request does not want
    // the prompt.
    if (request.save && !(request.flags & kDialogOverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setIconProvider(&kinds);
    dialog.setNameFilters(NameFilters(request.filters));
    dialog.setDefaultSuffix(ToQString(request.defaultExtension));
    if (!request.fileText.IsEmpty())
        dialog.selectFile(ToQString(request.fileText));
    // On cancel the caller's path is left untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    QString chosen = dialog.selectedFiles().first();
    // The filter chosen in the dialog decides the extension, and only for saving, where the name
    // may be newly typed.
    if (request.save)
        chosen = WithExtensionOfFilter(chosen, dialog.selectedNameFilter());
    path = MakeStr(chosen.toUtf8().constData());
    return true;
}

bool DFileDialogs::AskFolder(const TStr& title, bool includeFiles, TStr& path)
{
    // Files can be made visible for orientation, but the result is a folder either way.
    const QFileDialog::Options options = includeFiles ? QFileDialog::Options() : QFileDialog::ShowDirsOnly;
    // path is both input and output: the dialog starts there, and it is replaced only when a
    // folder was chosen.
    const QString folder =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), ToQString(title), ToQString(path), options);
    if (folder.isEmpty())
        return false;
    path = MakeStr(folder.toUtf8().constData());
    return true;
}

TRect DScreenMetrics::WorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return EmptyRect;
    const QRect r = screen->availableGeometry();
    // QRect::right() is left + width - 1, so the edges are computed from the size. An area 1920
    // wide from 0 gets right = 1920, which keeps TRect's width at 1920.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

double DScreenMetrics::DevicePixelRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the ratio is 1, so callers can still scale by it.
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Three setters return what they replace, so installing and remembering are one step. The
// scheduler and the lock are read here first and replaced in the body; setting them earlier would
// lose the previous values.
DShell::DShell()
    : mPreviousSink(SetMessageSink(&mBoxes)), mPreviousDialogs(SetFileDialogs(&mDialogs)),
      mPreviousScheduler(GetAppScheduler()), mPreviousLock(GetUiUpdateLock()),
      mPreviousProgress(SetProgressMaker(MakeProgressDialog))
{
    SetAppScheduler(&mScheduler);
    SetUiUpdateLock(&DWnd::UpdateLock());
    InitStandardColours();
}

// Restores in the reverse order of installation. This body runs before the members are destroyed,
// so the globals stop pointing at mBoxes, mDialogs and mScheduler while those still exist. Nested
// shells must end in reverse order, or an outer one's services would be put back after it is gone.
DShell::~DShell()
{
    DestroyStandardColours();
    SetProgressMaker(std::move(mPreviousProgress));
    SetUiUpdateLock(mPreviousLock);
    SetAppScheduler(mPreviousScheduler);
    SetFileDialogs(mPreviousDialogs);
    SetMessageSink(mPreviousSink);
}

} // namespace qv
