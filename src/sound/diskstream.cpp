/*
 * Holds the one stream factory of the program and words the message for a recording that a disk
 * error ended.
 */
#include "sound/diskstream.h"

#include "base/message.h"

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

// Not owned: nothing here deletes it, so it must outlive its use.
IDiskStreamFactory* gFactory = nullptr;

} // namespace

void InstallDiskStreams(IDiskStreamFactory* factory) { gFactory = factory; }

IDiskStreamFactory* DiskStreams() { return gFactory; }

void ShowRecordingStopped(int diskError, const TStr& path)
{
    // A used-up quota counts as a full disk; other errors show the system's text as $2.
    const bool full = diskError == ENOSPC || diskError == EDQUOT;
    TMessage message(MakeStr(full ? "The disk is full. Recording has been stopped; $1 keeps what was recorded until then."
                                  : "The disk could not write $1 ($2). Recording has been stopped; the file keeps what "
                                    "was recorded until then."));
    message.SetArg(1, path);
    message.SetArg(2, MakeStr(std::strerror(diskError)));
    ShowMessage(message, kBoxOk);
}

} // namespace qv
