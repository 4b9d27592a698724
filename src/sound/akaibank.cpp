/*
 * Loads the samples, stereo pairs and programs of one bank through the reader's AL calls and
 * converts its programs to map files. A lookup by name is first turned into an index, so both ways
 * end at the same slot. Single samples and programs fill their slots through AkaiGetSlot, which
 * keeps an object only when its loader answers 0; a failed one is tried again at the next request.
 * Stereo pairs keep their own table, since one pair fills two slots.
 */
#include "sound/akaibank.h"

#include "sound/akaiprogram.h"
#include "sound/akaisample.h"

#include <string>

namespace qv {

// A negative count becomes zero here, as its cast to size_t would ask for a huge vector.
// mStereoSlots takes its size from mSamples, so mSamples has to stay declared before it in the
// class.
TAkaiBank::TAkaiBank(const AkaiBankInfo& info)
    : mInfo(info), mSamples(size_t(std::max(info.sampleCount, 0))), mStereoSlots(mSamples.size()),
      mPrograms(size_t(std::max(info.programCount, 0)))
{
}

// Defined here because the header only forward-declares the sample and program classes, and
// unique_ptr needs the complete types to delete them.
TAkaiBank::~TAkaiBank() = default;

TAkaiSample* TAkaiBank::GetSample(int index)
{
    return AkaiGetSlot(mSamples, index, [&](std::unique_ptr<TAkaiSample>& sample) { return LoadSample(sample, index); });
}

TAkaiSample* TAkaiBank::FindSample(const char* name)
{
    int index = 0;
    if (ALGetSampleIndex(mInfo, name, index) != kAkaiOk) {
        AkaiFail("\nCould not find sample %s!", name);
        return nullptr;
    }
    return GetSample(index);
}

TAkaiStereoSample* TAkaiBank::GetStereoSample(int index)
{
    return LoadStereoPair(index) == kAkaiOk ? mStereoSlots[size_t(index)] : nullptr;
}

TAkaiStereoSample* TAkaiBank::FindStereoSample(const char* name)
{
    int index = 0;
    if (ALGetSampleIndex(mInfo, name, index) != kAkaiOk) {
        AkaiFail("\nCould not find sample %s!", name);
        return nullptr;
    }
    return GetStereoSample(index);
}

TAkaiProgram* TAkaiBank::GetProgram(int index)
{
    return AkaiGetSlot(mPrograms, index,
                       [&](std::unique_ptr<TAkaiProgram>& program) { return LoadProgram(program, index); });
}

void TAkaiBank::ListSampleNames(TAkaiList& names)
{
    names.clear();
    for (int i = 0; i < int(mSamples.size()); ++i) {
        TAkaiSample* sample = GetSample(i);
        names.push_back(AkaiRow(sample ? &sample->GetName() : nullptr, i));
    }
}

void TAkaiBank::ListProgramNames(TAkaiList& names)
{
    names.clear();
    for (int i = 0; i < int(mPrograms.size()); ++i) {
        TAkaiProgram* program = GetProgram(i);
        // Null, not an empty name, tells AkaiRow that the program could not be loaded.
        const TStr name = program ? MakeStr(program->GetInfo().header.name) : TStr();
        names.push_back(AkaiRow(program ? &name : nullptr, i));
    }
}

std::vector<TStr> TAkaiBank::ConvertAllPrograms(const TStr& folder, const TSampleFilter& filter)
{
    std::vector<TStr> missed;
    mPassedOver.clear();
    const int count = int(mPrograms.size());
    for (int i = 0; i < count; ++i) {
        // Integer division: with 8 programs the fourth one (i = 3) shows 300 / 8 = 37, and the
        // last shows 87.
        SetPercent(float(100 * i / count));
        TAkaiProgram* program = GetProgram(i);
        if (!program) {
            missed.push_back(MakeStr(("program " + std::to_string(i + 1) + ": it could not be read from the disc").c_str()));
            continue;
        }
        const TStr name = MakeStr(program->GetInfo().header.name);
        // Goes in as the folder; after a nonzero result, whatever it holds becomes the text behind
        // the program's name.
        TStr path = folder;
        if (program->ConvertToMap(name, path, filter) != 0)
            missed.push_back(name + MakeStr(": ") + path);
        // Gathered whatever the conversion answered, so one program can add several lines.
        for (const TStr& part : program->LeftOut())
            missed.push_back(name + MakeStr(": ") + part);
        mPassedOver.insert(mPassedOver.end(), program->PassedOver().begin(), program->PassedOver().end());
    }
    return missed;
}

int TAkaiBank::LoadSample(std::unique_ptr<TAkaiSample>& sample, int index)
{
    char name[kAkaiNameChars + 1];
    if (const int result = ALGetSampleName(mInfo, index, name)) {
        AkaiFail("\nALGetSampleName error = %d", result);
        return result;
    }
    AkaiSampleInfo info;
    if (const int result = ALGetSample(mInfo, name, info)) {
        AkaiFail("\nALGetSample error = %d", result);
        return result;
    }
    // The object is made before Init; if that fails, it stays in the temporary of AkaiLoadSlot and
    // is dropped there.
    sample = std::make_unique<TAkaiSample>();
    if (const int result = sample->Init(info)) {
        AkaiFail("\nAkaiSample init error = %d", result);
        return result;
    }
    AkaiPrint("\nSample info #%d loaded in...", index);
    return kAkaiOk;
}

int TAkaiBank::LoadStereoPair(int index)
{
    if (index < 0 || size_t(index) >= mStereoSlots.size())
        return 1;
    // A pair loaded through one half is found here through the other: after index 4 with partner
    // 5, a request for 5 returns at once.
    if (mStereoSlots[size_t(index)])
        return kAkaiOk;
    char name[kAkaiNameChars + 1];
    if (const int result = ALGetSampleName(mInfo, index, name)) {
        AkaiFail("\nALGetSampleName error = %d", result);
        return result;
    }
    // Tested on the name alone, before any sample is read.
    if (AkaiStereoSide(name) == 0) {
        AkaiFail("\nNot a stereo sample!");
        return 1;
    }
    AkaiSampleInfo first;
    if (const int result = ALGetSample(mInfo, name, first)) {
        AkaiFail("\nALGetSample error = %d", result);
        return result;
    }
    char partnerName[kAkaiNameChars + 1];
    AkaiPartnerName(name, partnerName);
    AkaiSampleInfo second;
    if (const int result = ALGetSample(mInfo, partnerName, second)) {
        AkaiFail("\nALGetSample error = %d", result);
        AkaiFail("\nCould not find pair for the sample!");
        return result;
    }
    int partner = 0;
    if (const int result = ALGetSampleIndex(mInfo, partnerName, partner)) {
        AkaiFail("\nCould not find index for other sample!");
        return result;
    }
    auto pair = std::make_unique<TAkaiStereoSample>();
    if (const int result = pair->Init(first, second))
        return result;
    // The slots are set only after Init has succeeded, so a pair destroyed by the early return is
    // never pointed at.
    mStereoSlots[size_t(index)] = pair.get();
    mStereoSlots[size_t(partner)] = pair.get();
    // Moving the unique_ptr leaves the pair at its address, so the two raw pointers stay valid,
    // also when mStereoPairs grows.
    mStereoPairs.push_back(std::move(pair));
    return kAkaiOk;
}

int TAkaiBank::LoadProgram(std::unique_ptr<TAkaiProgram>& program, int index)
{
    char name[kAkaiNameChars + 1];
    if (const int result = ALGetProgramName(mInfo, index, name)) {
        AkaiFail("\nALGetProgramName error = %d", result);
        return result;
    }
    AkaiProgramInfo info;
    if (const int result = ALGetProgram(mInfo, name, info)) {
        AkaiFail("\nALGetProgram error = %d", result);
        return result;
    }
    program = std::make_unique<TAkaiProgram>(*this, info);
    if (const int result = program->Init()) {
        AkaiFail("\nProgram init error = %d", result);
        return result;
    }
    AkaiPrint("\nProgram #%d loaded in...", index);
    return kAkaiOk;
}

} // namespace qv
