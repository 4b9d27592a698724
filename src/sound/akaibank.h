// TAkaiBank, one volume of a sampler disc: its programs and samples, made on
// first use. A sample object is shared by everything in the bank that names
// it, so its sound file is written once; a stereo pair sits in the slots of
// both its halves. UI thread.
#pragma once

#include "base/progress.h"
#include "sound/akaidevice.h"

namespace qv {

class TAkaiProgram;
class TSampleFilter;
class TAkaiSample;
class TAkaiStereoSample;

class TAkaiBank : public TProgressWorker {
public:
    explicit TAkaiBank(const AkaiBankInfo& info);
    ~TAkaiBank() override;

    const AkaiBankInfo& GetInfo() const { return mInfo; }

    // Null outside the samples, or when the sample cannot be read.
    TAkaiSample* GetSample(int index);
    TAkaiSample* FindSample(const char* name);
    // The pair of which sample index (or name) is one half; null when the
    // sample is no stereo half or its partner cannot be read.
    TAkaiStereoSample* GetStereoSample(int index);
    TAkaiStereoSample* FindStereoSample(const char* name);
    TAkaiProgram* GetProgram(int index);
    // A row per sample (program) with its index, loading each; one that
    // cannot be read says so.
    void ListSampleNames(TAkaiList& names);
    void ListProgramNames(TAkaiList& names);
    // Every program to a map file in the folder (TAkaiProgram::ConvertToMap):
    // what could not be converted, each "PROG: key group 3: <why>" or
    // "program 3: <why>"; empty when every map is whole.
    std::vector<TStr> ConvertAllPrograms(const TStr& folder, const TSampleFilter& filter);
    // The maps the last ConvertAllPrograms kept for want of a record
    // (TAkaiProgram::PassedOver), of every program.
    const std::vector<TStr>& PassedOver() const { return mPassedOver; }

private:
    int LoadSample(std::unique_ptr<TAkaiSample>& sample, int index);
    int LoadStereoPair(int index);
    int LoadProgram(std::unique_ptr<TAkaiProgram>& program, int index);

    AkaiBankInfo mInfo;
    std::vector<std::unique_ptr<TAkaiSample>> mSamples;
    std::vector<std::unique_ptr<TAkaiStereoSample>> mStereoPairs;
    // Per sample index, the pair it belongs to (owned by mStereoPairs).
    std::vector<TAkaiStereoSample*> mStereoSlots;
    std::vector<std::unique_ptr<TAkaiProgram>> mPrograms;
    std::vector<TStr> mPassedOver;
};

} // namespace qv
