/*
 * Carries out the edits of two dialogs on the driver and can undo them. The settings half passes a
 * choice straight to the driver and keeps three numbers for Restore. The routing half edits its
 * own copy of the driver-state block: Route changes the copy, and Apply hands the whole block over
 * once the edit is complete. Restore refills that copy from the one saved at construction.
 */
#include "devices/asioedit.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qv {
namespace {

// The driver-state block's arrays the routes live in (audioinout.h).
constexpr int kActive[2] = {2, 0};   // by input
// Indexed by the bool: input true picks row 5, with its active flags in row 2; outputs use rows 4
// and 0.
constexpr int kRoutes[2] = {5, 4};

// A name the host filled, which need not end in a zero.
template <size_t N> TStr FixedName(const char (&name)[N])
{
    // strnlen stops at N when the array holds no zero, and c_str then supplies one.
    return MakeStr(std::string(name, strnlen(name, N)).c_str());
}

} // namespace

// ---- settings

TASIOSettingsEdit::TASIOSettingsEdit(IASIO& driver)
    : mDriver(driver), mSavedDriver(driver.GetDriverIndex()), mSavedClock(driver.GetClockIndex()),
      mSavedSize(driver.GetBufferSize())
{
}

// A preferred size under kSizeStep, such as 0, yields kSizeStep, so the largest size is never
// below the smallest.
int TASIOSettingsEdit::LargestSize() const { return std::max(kSizeStep, mDriver.GetPreferredBufferSize()); }

std::vector<TStr> TASIOSettingsEdit::ClockNames() const
{
    const TASIODriverInfo& info = mDriver.GetDriverInfo();
    std::vector<TStr> names;
    for (int c = 0; c < std::clamp(info.clockCount, 0, TASIODriverInfo::kMaxClocks); ++c)
        names.push_back(FixedName(info.clockNames[c]));
    return names;
}

bool TASIOSettingsEdit::ChooseBufferSize(int frames)
{
    if (frames == mDriver.GetBufferSize())
        return false;
    mDriver.SetBufferSize(frames);
    return true;
}

void TASIOSettingsEdit::Restore()
{
    mDriver.SetDriverIndex(mSavedDriver);
    mDriver.SetClockIndex(mSavedClock);
    mDriver.SetBufferSize(mSavedSize);
}

float ParseClockRate(const TStr& text)
{
    float rate = 0;
    text.ParseFloat(rate);
    return rate;
}

// ---- routing

TASIORouting::TASIORouting(TASIO& driver) : mDriver(driver)
{
    driver.Runner().CopyState(mSaved);
    driver.Runner().CopyState(mWorking);
}

int TASIORouting::DriverChannels(bool input) const
{
    const TASIODriverInfo& info = mDriver.GetDriverInfo();
    return std::max(0, input ? info.inputChannels : info.outputChannels);
}

int TASIORouting::RoutableCount(bool input) const { return std::min(DriverChannels(input), kEngineChannels); }

std::vector<TStr> TASIORouting::ChannelNames(bool input) const
{
    const TAsioChannelInfo* infos = mDriver.GetChannelInfos();
    // Outputs follow the inputs in the shared array: with 10 inputs, output 0 is at index 10.
    const int first = input ? 0 : DriverChannels(true);
    const int count = std::min(DriverChannels(input), IAsioHost::kMaxChannelInfos - first);
    std::vector<TStr> names;
    for (int c = 0; c < count; ++c)
        names.push_back(FixedName(infos[first + c].name));
    return names;
}

int TASIORouting::OffEntry(bool input) const { return DriverChannels(input); }

int TASIORouting::Entry(bool input, int engineChannel) const
{
    // A stored route may lie outside this driver's channels; it is then shown as off.
    const int route = mWorking[kRoutes[input]][engineChannel];
    return route >= 0 && route < DriverChannels(input) ? route : OffEntry(input);
}

void TASIORouting::Route(bool input, int engineChannel, int driverChannel)
{
    mWorking[kRoutes[input]][engineChannel] = driverChannel;
    mWorking[kActive[input]][engineChannel] = driverChannel >= 0 ? 1 : 0;
}

bool TASIORouting::Choose(bool input, int engineChannel, int entry)
{
    if (engineChannel < 0 || engineChannel >= RoutableCount(input) || entry == Entry(input, engineChannel))
        return false;
    const bool off = entry < 0 || entry >= OffEntry(input);
    // Turning off takes no channel from another. Otherwise, with engine channels 0 and 1 on driver
    // channels 0 and 1, choosing entry 1 for engine channel 0 sets engine channel 1 to -1; driver
    // channel 0 is left free, not swapped.
    if (!off)
        for (int other = 0; other < RoutableCount(input); ++other)
            if (other != engineChannel && mWorking[kRoutes[input]][other] == entry)
                Route(input, other, -1);
    Route(input, engineChannel, off ? -1 : entry);
    Apply();
    return true;
}

void TASIORouting::RouteDefault(bool input)
{
    // Engine channels from RoutableCount up keep what the block held.
    for (int n = 0; n < RoutableCount(input); ++n)
        Route(input, n, n);
    Apply();
}

void TASIORouting::RouteNone(bool input)
{
    for (int n = 0; n < RoutableCount(input); ++n)
        Route(input, n, -1);
    Apply();
}

void TASIORouting::Restore()
{
    std::memcpy(mWorking, mSaved, sizeof mWorking);
    Apply();
}

void TASIORouting::Apply() { mDriver.RestoreState(mWorking); }

} // namespace qv
