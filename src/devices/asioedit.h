// What the low-latency driver's dialogs do, apart from drawing: the settings
// (driver, clock, buffer size) and the routes of the engine's 16 inputs and
// outputs to the driver's channels. Every choice acts on the driver at once;
// cancelling hands back what was in force when the dialog opened. UI thread.
#pragma once

#include "devices/asio.h"

#include <vector>

namespace qv {

class TASIOSettingsEdit {
public:
    static constexpr int kSizeStep = 32;

    // Remembers the driver, clock and buffer size in force.
    explicit TASIOSettingsEdit(IASIO& driver);

    IASIO& Driver() const { return mDriver; }
    // The sizes the dialog offers: kSizeStep to the driver's preferred size,
    // in steps of kSizeStep.
    int SmallestSize() const { return kSizeStep; }
    int LargestSize() const;
    std::vector<TStr> ClockNames() const;

    void ChooseDriver(int index) { mDriver.SetDriverIndex(index); }
    void ChooseClock(int index) { mDriver.SetClockIndex(index); }
    // False when the driver has that size already.
    bool ChooseBufferSize(int frames);
    // Driver first, then clock and size.
    void Restore();

private:
    IASIO& mDriver;
    int mSavedDriver;
    int mSavedClock;
    int mSavedSize;
};

// The rate typed for an external clock: the number the text starts with, 0
// when it starts with none.
float ParseClockRate(const TStr& text);

class TASIORouting {
public:
    static constexpr int kEngineChannels = TASIO::kChannels;

    // Takes the state in force twice: to restore and to work on.
    explicit TASIORouting(TASIO& driver);

    // Engine channels the driver can route (the rest are disabled).
    int RoutableCount(bool input) const;
    // The driver's channels of a direction, by name, in channel order.
    std::vector<TStr> ChannelNames(bool input) const;
    // The entry an engine channel's list shows: its driver channel, or the
    // "Off" entry after the driver's channels.
    int Entry(bool input, int engineChannel) const;
    int OffEntry(bool input) const;

    // Routes the engine channel to the entry's driver channel (or off); a
    // driver channel serves one engine channel, so another that had it goes
    // off. False when the entry was in force already (nothing applied).
    bool Choose(bool input, int engineChannel, int entry);
    // Each routable engine channel to the driver channel of its number.
    void RouteDefault(bool input);
    void RouteNone(bool input);
    // Hands back the routes of the moment the routing began.
    void Restore();

private:
    int DriverChannels(bool input) const;
    void Route(bool input, int engineChannel, int driverChannel);
    void Apply();

    TASIO& mDriver;
    TAudioInOut::TDriverState mSaved;
    TAudioInOut::TDriverState mWorking;
};

} // namespace qv
