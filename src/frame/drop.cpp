/*
 * Takes file drags and hands their paths to a controller: entering and dropping both look for
 * local-file URLs, so a drag of web links alone is not accepted here and starts no user step.
 */
#include "frame/drop.h"

#include "frame/timer.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>

namespace qv {

bool CarriesFiles(const QMimeData& data)
{
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            return true;
    return false;
}

bool ReadDrop(const QDropEvent& event, TDropInfo& drop)
{
    // Emptied first, so a reused drop cannot make the result true with files of an earlier event.
    drop.files.clear();
    if (const QMimeData* data = event.mimeData())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                drop.files.push_back(MakeStr(url.toLocalFile().toUtf8().constData()));
    // Qt gives a fractional position; toPoint rounds it, so 10.6 becomes 11.
    const QPoint p = event.position().toPoint();
    drop.point = {p.x(), p.y()};
    return !drop.files.empty();
}

void AcceptFileDrag(QDragEnterEvent& event)
{
    if (event.mimeData() && CarriesFiles(*event.mimeData()))
        event.acceptProposedAction();
}

void DropFilesOn(QDropEvent& event, TCtrler& controller)
{
    TDropInfo drop;
    if (!ReadDrop(event, drop))
        return;
    event.acceptProposedAction();
    RunUserStep([&] { controller.OnDropFiles(drop); });
}

} // namespace qv
