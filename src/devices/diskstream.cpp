/*
 * Keeps one factory pointer for the whole program, null until installed, never deleted here.
 */
#include "devices/diskstream.h"

namespace qv {
namespace {

IDiskStreamFactory* gFactory = nullptr;

} // namespace

void InstallDiskStreams(IDiskStreamFactory* factory) { gFactory = factory; }

IDiskStreamFactory* DiskStreams() { return gFactory; }

} // namespace qv
