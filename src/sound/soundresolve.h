// Work over many sounds at once: finding the sounds a file named but that
// could not be loaded, and analysing whole folders of sound files.
//
// Readers of map and module records leave every sound they could not finish
// marked "check pending" (audiofilebuf.h). ResolveMissingSoundFiles, run
// after every map, ensemble or default ensemble is read, reports the sounds
// that failed for lack of memory or as corrupt, and looks for the missing
// ones: first in the locate folder (where the user last found one, or the
// folder of the map file last loaded), then by asking the user. A located
// sound keeps its place in every map that uses it. UI thread.
//
// The batch analysis walks a folder tree and saves the analysis into every
// sound file there that lacks one.
#pragma once

#include "base/str.h"

namespace qv {
class TEnsemble;
class IFileName;
}

namespace qv {

// The folder tried first for every missing sound; empty at start-up.
TStr GetLocateFolder();
void SetLocateFolder(const TStr& folder);

// A missing sound is looked for by its name in the folder of the file that
// named it (fileFolder, when given: sounds moved together with their
// ensemble are found), then in the locate folder, then the user is asked.
// With messages 0 nothing is shown or asked: only the folders are tried and
// what is found there is analysed when its reader asked for it.
void ResolveMissingSoundFiles(int messages, const TStr& fileFolder = TStr());

// The menu command: after the user agrees (20062) and chooses a sound file,
// analyses every AIFF and WAV file of that folder and the folders below it,
// with the ensemble's processing stopped (null: no ensemble to stop), and
// reports the counts.
void BatchAnalyseAudioFiles(TEnsemble* ensemble = nullptr);
// Loads every AIFF, then every WAV file of the chosen file's folder tree;
// each one without an analysis that can be written is analysed and saved
// with it. Unreadable and write-protected files are passed over silently.
void BatchAnalyseFolder(IFileName& chosen, long& investigated, long& analysed);

} // namespace qv
