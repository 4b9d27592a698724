// The envelope curves of the "Grain Cloud" module: a rising and a falling
// curve of 4096 points each, shaped by a power of 1.3. The grain kernels read
// them on the audio thread, so a table lives as long as the module's engine
// memory block and is freed with it through the ensemble's deferred deletion.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

class TCurveTable {
public:
    static constexpr int kPoints = 4096;

    TCurveTable();

    // Shape 0 is a straight line from 0 to 1; any other shape a bends it by
    // 1.3 to the power -a.
    void SetRising(int shape);
    // The rising curve of that shape, reversed: entry 0 is 1.0.
    void SetFalling(int shape);
    void SetOption(int value) { mOption = value; }

    const float* Rising() const { return mRising.data(); }
    const float* Falling() const { return mFalling.data(); }

    int32_t mRiseShape = 0;
    int32_t mFallShape = 0;
    int32_t mCurveLength = 32;
    int32_t mCurveOn = 1;
    int32_t mOption = 0;

private:
    std::vector<float> mRising;
    std::vector<float> mFalling;
};

} // namespace qv
