/*
 * Answers a numeric id with its fixed text, taken from one constant array by binary search.
 * FindResString is the way in; the array and its check stay inside the unnamed namespace. The
 * search is only right on strictly rising ids, so a compile-time check guards that order and a row
 * put in the wrong place stops the build. The data is constant and ready before the program
 * starts, so no order of calls has to be kept, and a lookup works from any thread, even while
 * static objects elsewhere are still being constructed.
 */
#include "base/stringtable.h"

#include <algorithm>
#include <array>

namespace qv {
namespace {

// One row of the table. It is a plain aggregate of a number and a pointer, so the rows can be
// written as brace lists and the whole array can be a compile-time constant, which the order check
// relies on.
struct TResString {
    // The search key. Ids must rise from row to row but may leave gaps: 20001 is followed by
    // 20003, and asking for 20002 finds no entry. A new row goes where its number belongs, even
    // when its subject fits better beside other rows.
    int id;
    // Points to a string literal, which lives as long as the program, so nobody owns or frees it.
    // The text is handed out as it stands: markers such as $1, the & and tab in menu texts and the
    // line breaks are left to the caller. A long text may be split over several literals, as in
    // 20062; the compiler joins them without adding a blank, so a piece has to carry its own.
    const char* text;
};

// Keep sorted by id: lookups are a binary search, checked at compile time below.
constexpr TResString kStrings[] = {
    // Status-bar prompts of main-menu commands, under the commands' ids.
    {1001, "Open a file ..."},
    {1002, "Save the file ..."},
    {1254, "Show the main ensemble window ..."},
    {1255, "Closes all panel windows ..."},
    {1256, "Close all structur windows ..."},
    {1257, "Put all panel window up to front ..."},
    // Menu item texts set at run time.
    {3857, "Run &Audio\tNum 0"},
    {3858, "Show &Hints\tCtrl+H"},
    {3859, "Hide &Hints\tCtrl+H"},
    {3860, "Stop &Audio\tNum 0"},
    {20000, "Quorvel"},
    {20001, "Not enough memory !"},
    {20003, "Not a valid $1 file !"},
    {20004, "This file was created by a newer version ($1). Please get a software update !"},
    {20005, "The application did not terminate correctly last time.\nDo you want to restore the last ensemble ?"},
    {20007, "Processor Overload!  Audio processing has been stopped ! The program cannot reduce the number of voices further and your\ncomputer cannot generate this number of voices at the given\nsample rate. Please reduce the sample rate or the complexity\nof the ensemble and restart audio processing."},
    {20009, "Too many wires connected to one input !"},
    {20011, "Sorry - too many control modules in this instrument"},
    {20012, "There are already $1 controls using $2 as remote source.\nSo for the module $3 remote is de-activated.\""},
    {20013, "There are more then $1 MIDI-In modules in this instrument active.\nPlease reduce the number of MIDI-Ins and restart the audio-engine !"},
    {20014, "Sorry, this is an unknown file format !"},
    {20015, "Too many wires connnected to one output !"},
    {20025, "You have changed the Id of the control for reading and writing snapshot files.\nThis may cause problems, if you try to read snapshot files which were stored earlier.\n\nDo you want keep the changed Id?"},
    {20026, "You have changed the Id of the control for reading and writing snapshot files to an Id that already exists."},
    {20028, "Snapshot number must be between 1 and 128."},
    {20029, "You cannot use Cut, Copy, Delete or Save As\nwith an Audio In or Out."},
    {20030, "Invalid paths for the macro library and the instrument library. Please enter valid paths in System ->Preferences -> Directories."},
    {20031, "Invalid path for the instrument library.\nPlease enter a valid path in\nSystem - Preferences -> Directories -> Directory for Instruments."},
    {20032, "Invalid path for the macro library.\nPlease enter a valid path in System -> Preferences -> Directories - Directory for Macros."},
    {20033, "The value of '$1' must be between $2 and $3."},
    {20037, "No more In-Terminals in this module allowed."},
    {20038, "Too many ports."},
    {20044, "No structure will be shown for this instrument."},
    {20046, "The initialisation of JACK failt the last time. Do you want to try it again?"},
    {20048, "Audio processing was running when Quorvel ended last time. Open the last used audio port again?"},
    {20051, "Error while reading file $1:"},
    {20052, "Save changes to $1 ?"},
    {20060, "No timer available !"},
    {20062, "Advanced re-synthesis methods require all samples to be analysed. Analysis usually occurs when samples "
            "are imported from soundfiles. Analysis is a computation-intensive task and may be time-consuming. To avoid "
            "waiting times during the work process, you may want to analyse entire sound-libraries in one go, maybe "
            "while you have dinner, or are sleeping.\nIf you choose to proceed, you will be asked to select a soundfile "
            "with which to start the batch process. All soundfiles in the same directory and in any subordinate "
            "directories will be analysed. Keep in mind that the analysis data can only be saved with the soundfiles "
            "if your medium is not write-protected !\nBatch analysis will overwrite every soundfile that it finds. Any "
            "information contained within the file that cannot be used by the application will be discarded. Other "
            "programs may rely on this information. Therefore, do not proceed unless you have made backups of your "
            "sounds! Would you like to proceed now?"},
    {20070, "Cannot open $1 !"},
    {20071, "Cannot close $1 !"},
    {20072, "Sorry ! Error while accessing $1 !"},
    {20073, "Error while reading $1 !"},
    {20074, "Error while writing $1 !"},
    {20080, "Sorry, a fatal error ocurred!"},
    {20083, "Changing the buffer will delete the audio data in the buffer!\nWould you like to continue?"},
    {20087, "Memory is low. Cannot finish the current operation!"},
    {20088, "The format of $1 is currently not supported."},
    {20090, "The file $1 seems to be corrupt !"},
    {20091, "The file $1 contains no data."},
    {20092, "The format of $1 is not supported !\nOnly 1-channel or 2-channel files can be read."},
    {20094, "Unable to read file $1 \nOnly 8-bit or 16-bit files can be read."},
    {20095, "Not enough space to write file $1 !"},
    {20096, "Cannot write $1 !\nThis name and every numbered name beside it are taken."},
    {20098, "General Error !"},
    // The maker's web page, opened from the about box.
    {20099, "https://orvant.example/quorvel"},
    {20104, "InstrDir"},
    {20105, "MacroDir"},
    {20106, "EnsWorkDir"},
    {20107, "InstrWorkDir"},
    {20108, "MacroWorkDir"},
    {20109, "AudioWorkDir"},
    {20110, "TmpDir"},
    {20111, "LastEnsPath"},
    {20112, "EditorPath"},
    {20115, "File"},
    {20117, "Ensemble"},
    {20118, "Module"},
    {20119, "Midi"},
    {20120, "MidiOut"},
    {20121, "MidiThrough"},
    {20122, "MidiFilter"},
    {20124, "AudioPort"},
    {20125, "AudioRunning"},
    {20128, "MmeInPort"},
    {20129, "MmeOutPort"},
    {20130, "MmeInDelay"},
    {20131, "MmeOutDelay"},
    {20134, "MainWindowPlacement"},
    {20152, "BgStruct"},
    {20153, "CreateBackups"},
    {20154, "ReloadLastEns"},
    {20155, "UndoEnabled"},
    {20156, "UndoMax"},
    {20157, "UndoNo"},
    {20158, "MaxUsage"},
    {20162, "MidiInputChannels"},
    {20168, "$1 is not a valid wavefile !"},
    {20169, "Please select destination folder ..."},
    {20175, "Sorry - cannot read Data ! File Version is more recent than the application version."},
    {20176, "Sorry - map cannot hold more than 128 samples"},
    {20177, "ShowHints"},
    {20179, "Can't find the File $1, which is necessary for PIII optimized program-execution. Do you want to locate "
            "it now?"},
    {20180, "Please locate the File $1."},
    {20181, "The attempt to load the shared library $1 failed! Proceeding without it!"},
    {20182, "Note: We have to proceed without PIII optimization!"},
    {20183, "DllDir"},
    {20184, "The plug-in looked for $1 in: $2."},
    {20185, "Cannot access Akai-CD!"},
    {20186, "An error occurred during akai conversion to map!"},
    {20187, "Current Akai Import Directory $1 doesn't exist. Do you want to locate a directory now (otherwise $2 "
            "will be used for saving imported akai data)?"},
    {20188, "Converting the whole AKAI CD to map files will take some time.  If you want to proceed, please specify a "
            "folder to save the maps to. Each partition will be presented in a separate sub-folder of the directory "
            "you specify. The Subfolders will use the name of the Akai CD which you can enter in the dialog. Do you "
            "want to start the cd-conversion now?"},
    {20190, "The settings file '$1' is damaged. Quorvel keeps every setting it can read and, before it first saves a setting, keeps the damaged file as '$2'."},
    {20191, "Install the engine libraries QvExtFx1.engine to QvExtFx4.engine in the folder $1 beside the plug-in, or name "
            "their folder in the setting \"DllDir\"."},
    // The plug-in's failure to load its engine library.
    {20192, "Sorry, but loading this VST-Plugin failed!"},
};

// Looks for a neighbouring pair that breaks the order and is true when there is none. Comparing
// neighbours is enough: if each id is smaller than the next, the whole table is in order and no id
// can occur twice.
constexpr bool SortedAndUnique()
{
    // The test is >= and not >, so that equal ids count as a break too. The pair 1002, 1254 passes
    // because 1002 >= 1254 is false; a second row with 1254 would give 1254 >= 1254, and the
    // search would stop there instead of reaching the end.
    return std::adjacent_find(std::begin(kStrings), std::end(kStrings),
                              [](const TResString& a, const TResString& b) { return a.id >= b.id; })
        == std::end(kStrings);
}
// Without this, a misplaced row would still compile, and the binary search could miss it or its
// neighbours at run time. Of two rows with the same id, only the first would ever be found.
static_assert(SortedAndUnique(), "the string table must stay sorted by id, each id once");

} // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. Callers have to expect null for an id without a row; zero and negative ids end there as
// well, since they sort before the first row and match nothing.
const char* FindResString(int id)
{
    // Finds the first row whose id is not below the wanted one, which is the match or the place
    // where it would stand. The comparison takes a row on the left and a bare number on the right,
    // so no dummy row has to be built for the key.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const TResString& s, int key) { return s.id < key; });
    // The end test must come first: for an id above the last row, such as 20193, there is no row
    // to look at. The id test then rejects near misses, as when 20002 lands on the row of 20003.
    return (it != std::end(kStrings) && it->id == id) ? it->text : nullptr;
}

} // namespace qv
