// The sampler CD reader's entry points: flat calls over one process-wide
// reader (a CDReader and its AkaiDisc) that answer an error code (TAkaiError,
// cdreader.h) and fill plain records. A session opens the reader, lists and
// selects a drive, and then walks partitions, volumes ("banks"), programs,
// key groups and samples in any order; the current partition and volume are
// kept between calls, programs and sample headers are decoded again by every
// call.
//
// Every call except AkaiOpenReader, AkaiCloseReader, ALGetTuning and
// ALIsAkaiCD first answers a pending error (a drive failure of an earlier
// call, or SCSI not being reachable) and clears it. The calls from
// ALGetNumPartitions on need a selected drive and answer kAkaiNoDevice
// without one (or without an open reader). UI thread; nothing here locks.
#pragma once

#include "sound/akaiformat.h"
#include "sound/cdreader.h"

namespace qv {

// A walk that met the end of a directory before the count it was given.
constexpr int kAkaiListFailure = 7;

struct AkaiDeviceInfo {
    char vendor[32] = {};
    char product[32] = {};
    char revision[32] = {};
    int32_t hostAdapter = 0;
    int32_t target = 0;
    int32_t lun = 0;
};

struct AkaiBankInfo {
    int32_t partition = 0;
    int32_t volume = 0;
    char name[16] = {};
    int32_t sampleCount = 0;
    int32_t programCount = 0;
    // The sizes of the volume's programs and samples.
    int32_t totalBytes = 0;
};

struct AkaiSampleInfo {
    int32_t partition = 0;
    int32_t volume = 0;
    uint8_t rootKey = 0;
    char name[kAkaiNameChars + 1] = {};
    // In words; the loop start counts from the start marker.
    int32_t length = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    int32_t sampleRate = 0;
    int32_t nominalRate = 0; // 44100 or 22050
    uint8_t fineTune = 0;
    uint8_t coarseTune = 0;
};

struct AkaiProgramInfo {
    int32_t partition = 0;
    int32_t volume = 0;
    AkaiProgramHeader header;
};

// Opens the reader on the drives (null: the SCSI drives of /dev), replacing
// one that is open.
void AkaiOpenReader(std::unique_ptr<IDiscDrives> drives = nullptr);
void AkaiCloseReader();

int ALGetNumDevices(int& count);
int ALGetDeviceInfo(int index, AkaiDeviceInfo& info);
// Selects a drive and forgets the current partition and volume.
int ALSetDevice(int index);
// Reads the partition table again.
int ALGetNumPartitions(int& count);
int ALGetNumBanks(int partition, int& count);
int ALGetBank(int partition, int volume, AkaiBankInfo& info);
// The n-th sample of the bank, in directory order.
int ALGetSampleName(const AkaiBankInfo& bank, int n, char (&name)[kAkaiNameChars + 1]);
int ALGetSampleSize(const AkaiBankInfo& bank, int n, int& size);
// Names compare exactly, case included.
int ALGetSampleIndex(const AkaiBankInfo& bank, const char* name, int& n);
// The header only.
int ALGetSample(const AkaiBankInfo& bank, const char* name, AkaiSampleInfo& info);
// The words from the start to the end marker, now the caller's.
int ALGetSampleData(const AkaiSampleInfo& sample, std::vector<int16_t>& words);
int ALGetProgramName(const AkaiBankInfo& bank, int n, char (&name)[kAkaiNameChars + 1]);
int ALGetProgramSize(const AkaiBankInfo& bank, int n, int& size);
int ALGetProgramIndex(const AkaiBankInfo& bank, const char* name, int& n);
int ALGetProgram(const AkaiBankInfo& bank, const char* name, AkaiProgramInfo& info);
int ALGetKeyGroup(const AkaiProgramInfo& program, int n, AkaiKeyGroupInfo& keyGroup);
// The pitch of a zone's sample: zone, key group and sample tuning and the
// sample's rate against its nominal rate. Always 0.
int ALGetTuning(const AkaiKeyGroupInfo& keyGroup, const AkaiSampleInfo& sample, const AkaiZoneInfo& zone,
                int16_t& semitones, int16_t& cents);
bool ALIsAkaiCD();
// Clears a pending error: its caller already failed for the read that left it.
void ALForgetPendingError();

} // namespace qv
