// Snapshot files ("ssf"): the 128 snapshots of one instrument, apart from
// its ensemble, so that a set of sounds can go from one ensemble to another.
//
// The file holds what the ensemble file keeps of the instrument's snapshots:
// every snapshot's name and word (stored flag and unison settings), the
// tempos of the top-level instrument's snapshots, and for every control of
// the instrument that keeps snapshot positions (nested instruments keep their
// own) its place, type and name with its 128 stored positions (and the XY
// pad's 128 Y positions). A control with an id (faders, XY pads, buttons,
// knobs and switches: their "Id for Snapshot Files") is found again by it,
// wherever it sits now; any other by its place, the child indexes from the
// instrument down through its macros. The edit and compare buffers stay out:
// they belong to the session.
//
// Layout, little-endian: the 8 bytes "QvSnaps" and 0; int32 version (1);
// int32 128, then per snapshot a string (int32 length, UTF-8 bytes) and its
// word; int32 1 and 128 float tempos, or int32 0; int32 control count, then
// per control int32 category, int32 number, int32 id (-1: none), its name as
// a string, int32 depth and that many child indexes, 128 int32 positions (an
// XY pad: then 128 Y positions). Nothing follows.
//
// UI thread.
#pragma once

namespace qv {

class IFileName;
class TEnsemble;
class TInstr;

inline constexpr const char* kSnapshotFileKind = "snapshot";

// Writes the instrument's snapshots through a replacement of the file; a
// save that fails raises, and the file on disk stays as it was.
void WriteSnapshotFile(TEnsemble& ensemble, TInstr& instrument, IFileName& name);
// Reads the whole file before it changes anything: a damaged file (a
// position the control cannot have included), one of a newer version, and
// one of another instrument (the ensemble's in an instrument or the other
// way round, one naming a control the instrument does not have, or one
// naming none of the controls it has) is refused with its message and
// changes nothing. Otherwise the
// file's snapshots replace the instrument's (one undo step; controls the file
// does not name keep theirs), and the current snapshot is recalled from them,
// so that the panel, the Snap Shot modules and the tool box show the loaded
// set. Answers whether the file was loaded.
bool LoadSnapshotFile(TEnsemble& ensemble, TInstr& instrument, IFileName& name);

} // namespace qv
