// Sound files built byte by byte for the readers, and a scratch folder to open
// them from.
#pragma once

#include "base/message.h"
#include "base/scratchfolder.h"
#include "sound/audiofile.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline std::string Le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string Le32(int64_t v) { return Le16(int(v & 0xFFFF)) + Le16(int((v >> 16) & 0xFFFF)); }
inline std::string Be16(int v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
inline std::string Be32(int64_t v) { return Be16(int((v >> 16) & 0xFFFF)) + Be16(int(v & 0xFFFF)); }

// A chunk with its pad byte; `size` overrides the size field.
inline std::string Chunk(const std::string& id, const std::string& body, bool bigEndian = false, int64_t size = -1)
{
    const int64_t field = size >= 0 ? size : int64_t(body.size());
    std::string bytes = id + (bigEndian ? Be32(field) : Le32(field)) + body;
    if (body.size() % 2)
        bytes += '\0';
    return bytes;
}

// A RIFF file; `sizeDelta` is added to the correct size field.
inline std::string Riff(const std::string& chunks, int64_t sizeDelta = 0)
{
    return "RIFF" + Le32(int64_t(chunks.size()) + 4 + sizeDelta) + "WAVE" + chunks;
}

inline std::string Form(const std::string& chunks) { return "FORM" + Be32(int64_t(chunks.size()) + 4) + "AIFF" + chunks; }

inline std::string Fmt(int channels, int rate, int bits, int tag = 1)
{
    const int bytes = (bits + 7) / 8;
    return Chunk("fmt ", Le16(tag) + Le16(channels) + Le32(rate) + Le32(int64_t(rate) * bytes * channels)
                             + Le16(bytes * channels) + Le16(bits));
}

// A "smpl" chunk with one loop record.
inline std::string Smpl(int type, int start, int end, int unityNote = 60)
{
    std::string body = Le32(0) + Le32(0) + Le32(0) + Le32(unityNote) + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Le32(0);
    return Chunk("smpl", body + Le32(0) + Le32(type) + Le32(start) + Le32(end) + Le32(0) + Le32(0));
}

// The 80-bit extended bytes of a whole rate below 2^31.
inline std::string Extended(int rate)
{
    int exponent = 0;
    while ((int64_t(1) << (exponent + 1)) <= rate)
        ++exponent;
    const uint32_t upper = uint32_t(uint64_t(rate) << (31 - exponent));
    return Be16(16383 + exponent) + Be32(upper) + Be32(0);
}

inline std::string Comm(int channels, int frames, int bits, int rate)
{
    return Chunk("COMM", Be16(channels) + Be32(frames) + Be16(bits) + Extended(rate), true);
}

// The frames begin `offset` bytes into the sound data, after bytes that are no sound.
inline std::string Ssnd(const std::string& data, int blockSize = 0, int offset = 0)
{
    return Chunk("SSND", Be32(offset) + Be32(blockSize) + std::string(size_t(offset), '\x55') + data, true);
}

// Interleaved 32-bit float samples: a float WAV's words are little-endian, an AIFF-C's big-endian.
inline std::string FloatWords(const std::vector<float>& samples, bool bigEndian)
{
    std::string words;
    for (float x : samples)
        words += bigEndian ? Be32(std::bit_cast<uint32_t>(x)) : Le32(std::bit_cast<uint32_t>(x));
    return words;
}

inline std::string FloatWav(int channels, int rate, const std::vector<float>& samples)
{
    return Riff(Fmt(channels, rate, 32, 3) + Chunk("data", FloatWords(samples, false)));
}

inline std::string FloatAifc(int channels, int rate, const std::vector<float>& samples)
{
    const int frames = int(samples.size()) / channels;
    std::string bytes = Form(Chunk("COMM", Be16(channels) + Be32(frames) + Be16(32) + Extended(rate) + "fl32" + Be16(0), true)
                             + Ssnd(FloatWords(samples, true)));
    return bytes.replace(8, 4, "AIFC");
}

// Creates the file and saves the whole sound into it.
inline void SaveSound(const std::string& path, const TAudioFileSpec& spec, const IAudioBuf& sound)
{
    EPtr<IFileName> name = NameOf(path);
    EPtr<IAudioFile> file(CreateAudioFile(*name, spec, kCreateSave));
    file->Save(sound, -1);
    file->Close();
}

// Opens files written into a scratch folder; a refused file gives its id.
class TSoundFolder {
public:
    std::string Put(const std::string& leaf, const std::string& bytes)
    {
        const std::string path = folder / leaf;
        TScratchFolder::Put(path, bytes);
        return path;
    }

    EPtr<IAudioFile> Open(const std::string& path)
    {
        EPtr<IFileName> name = NameOf(path);
        return EPtr<IAudioFile>(OpenAudioFile(*name, 1024, 0));
    }

    // The message id the file is refused with; 0 when it opens.
    int RefusalOf(const std::string& leaf, const std::string& bytes)
    {
        const std::string path = Put(leaf, bytes);
        try {
            RaiseError(kGeneralErrorId);
        } catch (const TError&) {
        }
        try {
            Open(path);
        } catch (const TError&) {
            return LastErrorId();
        }
        return 0;
    }

    TScratchFolder folder;
};

} // namespace qv
