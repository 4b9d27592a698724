#include "devices/midifile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace qv {
namespace {

constexpr int kMetaEndOfTrack = 0x2F, kMetaTempo = 0x51;
constexpr uint8_t kMeta = 0xFF, kSysEx = 0xF0, kSysExEscape = 0xF7;
constexpr int kHeaderLength = 6;
constexpr int kMaxVarLenBytes = 5;
constexpr int64_t kMaxTime = std::numeric_limits<int32_t>::max();

// A failure inside the reading: the file is damaged, as the text says.
struct TDamaged {
    const char* what;
    int track = 0; // from 1; 0 outside the tracks
    const char* trackWhat = nullptr;
};

// The bytes of one chunk (or the whole file), read front to back.
class TReader {
public:
    // runOut: what reading past the end means here.
    TReader(const uint8_t* bytes, size_t size, const char* runOut) : mBytes(bytes), mSize(size), mRunOut(runOut) {}

    size_t Remaining() const { return mSize - mPosition; }
    uint8_t Byte()
    {
        if (mPosition >= mSize)
            throw TDamaged{mRunOut};
        return mBytes[mPosition++];
    }
    uint32_t BigEndian(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | Byte();
        return value;
    }
    // At most five bytes; the last one without the high bit.
    uint64_t VarLen()
    {
        uint64_t value = 0;
        for (int i = 0; i < kMaxVarLenBytes; ++i) {
            const uint8_t b = Byte();
            value = value * 128 + (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return value;
    }
    void Skip(uint64_t n)
    {
        if (n > Remaining())
            throw TDamaged{mRunOut};
        mPosition += size_t(n);
    }
    // The next n bytes as a reader of their own.
    TReader Chunk(uint64_t n, const char* runOut, const char* pastEnd)
    {
        if (n > Remaining())
            throw TDamaged{pastEnd};
        TReader chunk(mBytes + mPosition, size_t(n), runOut);
        mPosition += size_t(n);
        return chunk;
    }

private:
    const uint8_t* mBytes;
    size_t mSize;
    const char* mRunOut;
    size_t mPosition = 0;
};

void ReadMeta(TReader& track, int64_t time, TMidiFileSong& song, bool& ended)
{
    const int type = track.Byte();
    const uint64_t length = track.VarLen();
    if (type == kMetaEndOfTrack && length == 0) {
        ended = true;
        return;
    }
    if (type == kMetaTempo && length >= 3) {
        const uint32_t microseconds = track.BigEndian(3);
        if (microseconds == 0)
            throw TDamaged{"sets a tempo of zero"};
        // In floating point: whole beats per minute would drift a 90 BPM song
        // (666667 microseconds) to 89.
        song.tempos.push_back({int32_t(time), float(60000000.0 / double(microseconds))});
        track.Skip(length - 3);
        return;
    }
    track.Skip(length);
}

// Reads one track's events; answers its end time.
int64_t ReadTrack(TReader track, TMidiFileSong& song, int& runningStatus)
{
    int64_t time = 0;
    bool ended = false;
    while (!ended) {
        time += int64_t(track.VarLen());
        if (time > kMaxTime)
            throw TDamaged{"has an event later than a song can last"};
        uint8_t first = track.Byte();
        if (first == kSysEx || first == kSysExEscape) {
            track.Skip(track.VarLen());
            continue;
        }
        if (first == kMeta) {
            ReadMeta(track, time, song, ended);
            continue;
        }
        TMidiFileEvent event{int32_t(time), 0, 0, 0};
        if (first & 0x80) {
            runningStatus = first;
            const int length = MidiEventLength(first);
            if (length >= 2)
                event.data1 = track.Byte();
            if (length >= 3)
                event.data2 = track.Byte();
        } else {
            if (runningStatus == 0)
                throw TDamaged{"has data bytes without a status"};
            event.data1 = first;
            if (MidiEventLength(runningStatus) == 3)
                event.data2 = track.Byte();
        }
        event.status = uint8_t(runningStatus);
        song.events.push_back(event);
    }
    return time;
}

} // namespace

int MidiEventLength(int status)
{
    if (status < 0x80)
        return -1;
    if (status < 0xC0)
        return 3;
    if (status < 0xE0)
        return 2;
    if (status <= 0xF0)
        return 3;
    if (status == 0xF2)
        return 3;
    if (status == 0xF1 || status == 0xF3)
        return 2;
    return 1;
}

TMidiFileResult ReadMidiFile(const uint8_t* bytes, size_t size, TMidiFileSong& song, std::string& problem)
{
    song = TMidiFileSong{};
    problem.clear();
    if (size < 4 || std::memcmp(bytes, "MThd", 4) != 0)
        return TMidiFileResult::NotMidi;
    try {
        if (size < 8)
            throw TDamaged{"its header is cut short"};
        TReader file(bytes + 4, size - 4, "is missing");
        TReader header = file.Chunk(file.BigEndian(4), "its header is too short", "its header runs past the end of the file");
        if (header.Remaining() < kHeaderLength)
            throw TDamaged{"its header is too short"};
        header.BigEndian(2);   // the format: every track plays from the start
        const int trackCount = int(header.BigEndian(2));
        song.division = int(header.BigEndian(2));
        if (song.division == 0)
            throw TDamaged{"its header gives no ticks per quarter note"};
        // Each track takes at least its 8-byte chunk head.
        if (uint64_t(trackCount) * 8 > file.Remaining())
            throw TDamaged{"its header names more tracks than the file holds"};
        song.tracks.reserve(size_t(trackCount));
        int runningStatus = 0;
        int64_t length = 0;
        for (int t = 0; t < trackCount; ++t) {
            try {
                file.BigEndian(4); // the chunk's id
                const int first = int(song.events.size());
                TReader track = file.Chunk(file.BigEndian(4), "ends before its end-of-track event",
                                           "runs past the end of the file");
                length = std::max(length, ReadTrack(track, song, runningStatus));
                song.tracks.push_back({first, first, int(song.events.size()) - 1});
            } catch (const TDamaged& damage) {
                throw TDamaged{nullptr, t + 1, damage.what};
            }
        }
        song.length = int(length);
        // Every track may change the tempo; the player steps and seeks
        // through one list in time order, a file's equal times in file order.
        std::stable_sort(song.tempos.begin(), song.tempos.end(),
                         [](const TMidiFileTempo& a, const TMidiFileTempo& b) { return a.time < b.time; });
        return TMidiFileResult::Ok;
    } catch (const TDamaged& damage) {
        song = TMidiFileSong{};
        problem = damage.track > 0 ? "track " + std::to_string(damage.track) + " " + damage.trackWhat : damage.what;
        return TMidiFileResult::Damaged;
    }
}

} // namespace qv
