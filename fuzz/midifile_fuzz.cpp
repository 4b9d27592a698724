// Standard MIDI Files from any bytes: a file is read whole or refused, and a
// song that was read keeps its indexes inside its events, and a damaged file
// says what is wrong.
#include "devices/midifile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::TMidiFileSong song;
    std::string problem;
    const qv::TMidiFileResult result = qv::ReadMidiFile(data, size, song, problem);
    if ((result == qv::TMidiFileResult::Damaged) == problem.empty())
        std::abort();
    if (result != qv::TMidiFileResult::Ok)
        return 0;
    for (const qv::TMidiFileTrack& track : song.tracks)
        if (track.first < 0 || track.last >= int(song.events.size()) || track.last < track.first - 1)
            std::abort();
    return 0;
}
