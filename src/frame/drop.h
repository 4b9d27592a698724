// Files dropped on a window: the local files of a drop, in the order the
// desktop gives them. UI thread only.
#pragma once

#include "frame/dialog.h"

class QDragEnterEvent;
class QDropEvent;
class QMimeData;

namespace qv {

// Whether a drag carries files a window can take.
bool CarriesFiles(const QMimeData& data);
// The drop's files and point (widget coordinates); false when it has none.
bool ReadDrop(const QDropEvent& event, TDropInfo& drop);
// A drag-enter handler's work: a drag that carries files is taken.
void AcceptFileDrag(QDragEnterEvent& event);
// A drop handler's work for the controller of a tool window or a page: its
// files, under the update lock.
void DropFilesOn(QDropEvent& event, TCtrler& controller);

} // namespace qv
