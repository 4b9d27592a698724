/*
 * Answers the flat AL calls from one process-wide AkaiDisc, which holds the current partition and
 * volume between calls. Calls that touch the disc run as a lambda inside Guarded, which settles
 * the reader, pending-error and drive checks first. The lambda then selects or loads what its
 * arguments name, so a caller may move between volumes without selecting them itself. Results are
 * copied into the caller's records, which carry the partition, volume and name that later calls
 * use to find the item again.
 */
#include "sound/akaireader.h"

#include "sound/akaidisc.h"
#include "sound/scsidrives.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Null before AkaiOpenReader and after AkaiCloseReader; Guarded and the calls outside it test for
// that before using it.
std::unique_ptr<AkaiDisc> gDisc;

// Runs a call after the pending-error check and, with needsDevice, the check
// for a selected drive.
template <typename F> int Guarded(bool needsDevice, F&& call)
{
    if (!gDisc)
        return kAkaiNoDevice;
    // Comes before the drive check, so an earlier failure is reported even when no drive is
    // selected now. The call itself does not run in that case; the caller has to repeat it.
    if (const int pending = gDisc->Reader().TakePendingError())
        return pending;
    if (needsDevice && !gDisc->Reader().HasSelectedDevice())
        return kAkaiNoDevice;
    return call(*gDisc);
}

template <size_t N> void CopyText(char (&to)[N], const std::string& from)
{
    // Keeps room for the terminator: with N = 32, a 40-character text is cut to 31 characters, and
    // a 5-character one is followed by 27 zeros.
    const size_t length = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), length);
    std::fill(to + length, to + N, '\0');
}

// The n-th entry of the kind in directory order; null when the directory
// ends before it.
const AkaiFileEntry* NthFile(const AkaiDisc& disc, int n, bool sample)
{
    for (const AkaiFileEntry& file : disc.Files())
        if ((sample ? IsAkaiSampleKind(file.kind) : IsAkaiProgramKind(file.kind)) && n-- == 0)
            return &file;
    return nullptr;
}

// Checks n against the bank's count, selects the volume and hands the n-th
// entry of the kind to use.
template <typename F> int WithNthFile(const AkaiBankInfo& bank, int n, bool sample, F&& use)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        // Checked against the caller's bank record before the volume is selected, so a bad index
        // leaves the current volume alone.
        if (n < 0 || n >= (sample ? bank.sampleCount : bank.programCount))
            return int(kAkaiBadIndex);
        if (!disc.SelectVolume(bank.partition, bank.volume))
            return int(kAkaiNoVolume);
        const AkaiFileEntry* file = NthFile(disc, n, sample);
        // The count came from the caller's record and the entries come from the disc, so the two
        // can disagree, for instance when the record was filled from another disc.
        if (!file)
            return kAkaiListFailure;
        use(*file);
        return int(kAkaiOk);
    });
}

int IndexOf(const AkaiBankInfo& bank, const char* name, bool sample, int& n)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        if (!disc.SelectVolume(bank.partition, bank.volume))
            return int(kAkaiNoVolume);
        // Counts entries of the wanted kind only, which makes the result the same n that NthFile
        // takes. For program P, sample A, sample B, the sample index of B is 1. Of two equal names
        // the first wins, and n stays untouched when none matches.
        int index = 0;
        for (const AkaiFileEntry& file : disc.Files()) {
            if (sample ? !IsAkaiSampleKind(file.kind) : !IsAkaiProgramKind(file.kind))
                continue;
            if (std::strcmp(file.name, name) == 0) {
                n = index;
                return int(kAkaiOk);
            }
            ++index;
        }
        return int(kAkaiNoSuchFile);
    });
}

// Turns LoadSample's own result codes into the entry points' codes; any result without a case of
// its own becomes kAkaiNoSample.
int SampleError(int result)
{
    switch (result) {
    case kAkaiSampleLoaded:
        return kAkaiOk;
    case kAkaiSampleNoMemory:
        return kAkaiNoMemory;
    case kAkaiSampleNotFound:
        return kAkaiNoSuchFile;
    default:
        return kAkaiNoSample;
    }
}

void FillSampleInfo(const AkaiSampleHeader& header, int partition, int volume, AkaiSampleInfo& info)
{
    info = AkaiSampleInfo {};
    info.partition = partition;
    info.volume = volume;
    info.rootKey = header.rootKey;
    std::memcpy(info.name, header.name, sizeof info.name);
    info.length = header.length;
    info.start = header.start;
    info.end = header.end;
    // The record has room for a single loop, so the header's loops are reduced to one here.
    const AkaiLoopChoice loop = AkaiChooseLoop(header);
    info.loopStart = loop.start;
    info.loopLength = loop.length;
    info.sampleRate = header.rate;
    // Kept beside the header's own rate because ALGetTuning needs both to work out the pitch.
    info.nominalRate = header.rateFlag ? 44100 : 22050;
    info.fineTune = header.fineTune;
    info.coarseTune = header.coarseTune;
}

} // namespace

void AkaiOpenReader(std::unique_ptr<IDiscDrives> drives)
{
    // The new disc is built before the assignment destroys the old one, so if building it throws,
    // the open reader stays in place.
    gDisc = std::make_unique<AkaiDisc>(drives ? std::move(drives) : std::make_unique<TScsiDrives>());
}

void AkaiCloseReader() { gDisc.reset(); }

int ALGetNumDevices(int& count)
{
    // Set before the checks, so a failed call leaves 0 devices rather than the caller's old value.
    count = 0;
    return Guarded(false, [&](AkaiDisc& disc) {
        count = int(disc.Reader().Devices().size());
        return int(kAkaiOk);
    });
}

int ALGetDeviceInfo(int index, AkaiDeviceInfo& info)
{
    return Guarded(false, [&](AkaiDisc& disc) {
        const std::vector<TDriveInfo>& devices = disc.Reader().Devices();
        if (index < 0 || size_t(index) >= devices.size())
            return int(kAkaiBadIndex);
        const TDriveInfo& drive = devices[size_t(index)];
        CopyText(info.vendor, drive.vendor);
        CopyText(info.product, drive.product);
        CopyText(info.revision, drive.revision);
        info.hostAdapter = drive.hostAdapter;
        info.target = drive.target;
        info.lun = drive.lun;
        return int(kAkaiOk);
    });
}

int ALSetDevice(int index)
{
    return Guarded(false, [&](AkaiDisc& disc) {
        const int result = disc.Reader().SelectDevice(index);
        // A failed selection keeps the current partition and volume; only a successful one makes
        // them meaningless.
        if (result == kAkaiOk)
            disc.ForgetCurrent();
        return result;
    });
}

int ALGetNumPartitions(int& count)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        if (!disc.ReadPartitionTable())
            return int(kAkaiNoPartitionTable);
        count = disc.PartitionCount();
        return int(kAkaiOk);
    });
}

int ALGetNumBanks(int partition, int& count)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        // Reads the table only when no partitions are known yet, unlike ALGetNumPartitions, which
        // reads it each time.
        if (disc.PartitionCount() == 0 && !disc.ReadPartitionTable())
            return int(kAkaiNoPartitionTable);
        if (partition < 0 || partition >= disc.PartitionCount())
            return int(kAkaiBadIndex);
        if (!disc.SelectPartition(partition))
            return int(kAkaiNoPartition);
        count = int(disc.Volumes().size());
        return int(kAkaiOk);
    });
}

int ALGetBank(int partition, int volume, AkaiBankInfo& info)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        if (!disc.SelectVolume(partition, volume))
            return int(kAkaiNoVolume);
        // The counts and the byte total below are added up in place, so a record used before must
        // start from zero.
        info = AkaiBankInfo {};
        info.partition = partition;
        info.volume = volume;
        // The volume number is used as an index only after SelectVolume has accepted it.
        std::memcpy(info.name, disc.Volumes()[size_t(volume)].name, kAkaiNameChars + 1);
        for (const AkaiFileEntry& file : disc.Files()) {
            (IsAkaiSampleKind(file.kind) ? info.sampleCount : info.programCount)++;
            info.totalBytes += int32_t(file.size);
        }
        return int(kAkaiOk);
    });
}

int ALGetSampleName(const AkaiBankInfo& bank, int n, char (&name)[kAkaiNameChars + 1])
{
    // name is a reference to an array, so sizeof gives the whole array, terminator included, not
    // the size of a pointer.
    return WithNthFile(bank, n, true, [&](const AkaiFileEntry& file) { std::memcpy(name, file.name, sizeof name); });
}

int ALGetSampleSize(const AkaiBankInfo& bank, int n, int& size)
{
    return WithNthFile(bank, n, true, [&](const AkaiFileEntry& file) { size = int(file.size); });
}

int ALGetSampleIndex(const AkaiBankInfo& bank, const char* name, int& n) { return IndexOf(bank, name, true, n); }

int ALGetSample(const AkaiBankInfo& bank, const char* name, AkaiSampleInfo& info)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        const int result = SampleError(disc.LoadSample(bank.partition, bank.volume, name, false));
        if (result == kAkaiOk)
            FillSampleInfo(disc.Sample(), bank.partition, bank.volume, info);
        return result;
    });
}

int ALGetSampleData(const AkaiSampleInfo& sample, std::vector<int16_t>& words)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        // Finds the sample again by partition, volume and name; the markers, loop and rates in the
        // caller's record play no part. On failure words is left as it was.
        const int result = SampleError(disc.LoadSample(sample.partition, sample.volume, sample.name, true));
        if (result == kAkaiOk)
            words = disc.TakeSampleWords();
        return result;
    });
}

int ALGetProgramName(const AkaiBankInfo& bank, int n, char (&name)[kAkaiNameChars + 1])
{
    return WithNthFile(bank, n, false, [&](const AkaiFileEntry& file) { std::memcpy(name, file.name, sizeof name); });
}

int ALGetProgramSize(const AkaiBankInfo& bank, int n, int& size)
{
    return WithNthFile(bank, n, false, [&](const AkaiFileEntry& file) { size = int(file.size); });
}

int ALGetProgramIndex(const AkaiBankInfo& bank, const char* name, int& n) { return IndexOf(bank, name, false, n); }

int ALGetProgram(const AkaiBankInfo& bank, const char* name, AkaiProgramInfo& info)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        if (!disc.LoadProgram(bank.partition, bank.volume, name))
            return int(kAkaiNoProgram);
        info.partition = bank.partition;
        info.volume = bank.volume;
        info.header = disc.Program().header;
        return int(kAkaiOk);
    });
}

int ALGetKeyGroup(const AkaiProgramInfo& program, int n, AkaiKeyGroupInfo& keyGroup)
{
    return Guarded(true, [&](AkaiDisc& disc) {
        // Loads the program again by the name in its header, so n is checked against the key
        // groups just decoded, not against a count held by the caller.
        if (!disc.LoadProgram(program.partition, program.volume, program.header.name))
            return int(kAkaiNoProgram);
        const std::vector<AkaiKeyGroupInfo>& groups = disc.Program().keyGroups;
        if (n < 0 || size_t(n) >= groups.size())
            return int(kAkaiBadIndex);
        // Copied out, because the disc's decoded program is replaced by later loads.
        keyGroup = groups[size_t(n)];
        return int(kAkaiOk);
    });
}

int ALGetTuning(const AkaiKeyGroupInfo& keyGroup, const AkaiSampleInfo& sample, const AkaiZoneInfo& zone,
                int16_t& semitones, int16_t& cents)
{
    // Works from the three records alone, without Guarded, so it needs no open reader and leaves a
    // pending error in place.
    AkaiTuningInputs inputs;
    inputs.zone = {zone.coarseTune, zone.fineTune};
    inputs.keyGroup = {keyGroup.CoarseTune(), keyGroup.FineTune()};
    inputs.sample = {sample.coarseTune, sample.fineTune};
    inputs.nominalRate = uint32_t(sample.nominalRate);
    inputs.headerRate = uint32_t(sample.sampleRate);
    const AkaiTuning tuning = AkaiComputeTuning(inputs);
    semitones = tuning.semitones;
    cents = tuning.cents;
    return kAkaiOk;
}

// The order matters: the disc is asked only once a reader and a selected drive are known to exist.
// A pending error is not taken here.
bool ALIsAkaiCD() { return gDisc && gDisc->Reader().HasSelectedDevice() && gDisc->Reader().IsAkaiDisc(); }

void ALForgetPendingError()
{
    // The returned code is dropped on purpose. Left pending, it would make the next guarded call,
    // perhaps for another sample, answer this old failure without running.
    if (gDisc)
        gDisc->Reader().TakePendingError();
}

} // namespace qv
