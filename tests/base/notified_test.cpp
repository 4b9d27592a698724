/*
 * Checks how shared values tell their subscribers about a change. A watcher subscribes with a
 * member function, setting the value calls that function back unless the watcher is named as the
 * changer, and each call adds the watcher's name to a log that the test compares. While a call
 * runs, the shared value exposes the slot being served. The last tests cover the range of a real
 * value and the message that names it.
 */
#include "base/message.h"
#include "base/notified.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {

// A subscriber that logs each call with the slot that reached it.
class TWatcher : public TNotified {
public:
    TWatcher(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void Changed(TShared& shared)
    {
        log.push_back(name);
        // A slot is current only while a notification runs, so the answer is taken here and kept
        // for the test to read afterwards.
        currentSlotWasMine = shared.CurrentSlot() && shared.CurrentSlot()->Subscriber() == this;
    }
    std::string name;
    std::vector<std::string>& log;
    bool currentSlotWasMine = false;
};

struct ThreeWatchers : public ::testing::Test {
    void SetUp() override
    {
        for (TWatcher* w : {&a, &b, &c})
            ASSERT_NE(w->Subscribe(gain, &TWatcher::Changed, TStr(), false), nullptr);
    }
    // The watchers keep a reference to the log, so it must be declared ahead of them. The shared
    // value comes last and is therefore destroyed first, while its subscribers still exist.
    std::vector<std::string> log;
    TWatcher a{"A", log}, b{"B", log}, c{"C", log};
    TSharedReal gain{0, 10, MakeStr("Gain")};
};

} // namespace

TEST_F(ThreeWatchers, SetNotifiesEverybodyButTheChangerInOrder)
{
    gain.Set(2.5f, &b);
    EXPECT_EQ(gain.Get(), 2.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(a.currentSlotWasMine);
    EXPECT_EQ(gain.CurrentSlot(), nullptr);

    log.clear();
    gain.Set(3, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ThreeWatchers, UnsubscribedWatcherIsNoLongerCalled)
{
    b.Unsubscribe(gain);
    b.Unsubscribe(gain); // not subscribed any more: nothing happens
    gain.Set(1, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(gain.FindSlot(&b), nullptr);
}

TEST(Notified, CallNowCallsTheNewSubscriberOnceWithItsSlotCurrent)
{
    std::vector<std::string> log;
    TWatcher a("A", log);
    TSharedBoolean flag(MakeStr("Flag"));
    TNotified::TSlot* slot = a.Subscribe(flag, &TWatcher::Changed, MakeStr("my flag"), true);
    EXPECT_EQ(log, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(a.currentSlotWasMine);
    EXPECT_STREQ(slot->Name().CStr(), "my flag");
    flag.Set(1, &a);
    EXPECT_EQ(flag.Get(), 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST(Notified, ToggleFlipsTheFlagAndTellsEverybodyButTheChanger)
{
    std::vector<std::string> log;
    TWatcher a("A", log), b("B", log);
    TSharedBoolean flag(MakeStr("Flag"));
    a.Subscribe(flag, &TWatcher::Changed, TStr(), false);
    b.Subscribe(flag, &TWatcher::Changed, TStr(), false);
    flag.Toggle(&a);
    EXPECT_EQ(flag.Get(), 1);
    flag.Toggle(nullptr);
    EXPECT_EQ(flag.Get(), 0);
    flag.Set(5, &b); // any value but 0 counts as on
    flag.Toggle(&b);
    EXPECT_EQ(flag.Get(), 0);
    // Toggle(&a) reaches B, Toggle(nullptr) reaches A and then B, and the two changes made by b
    // reach A alone: B, A, B, A, A.
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A", "B", "A", "A"}));
}

TEST(Notified, DestroyingTheSharedObjectCallsNobody)
{
    std::vector<std::string> log;
    TWatcher a("A", log);
    {
        // The inner scope ends the value while a is still subscribed to it, so a call made from
        // its destructor would show up in the log.
        TSharedReal value(0, 1, MakeStr("v"));
        a.Subscribe(value, &TWatcher::Changed, TStr(), false);
    }
    EXPECT_TRUE(log.empty());
}

TEST(SharedReal, RangeIncludesBothEnds)
{
    TSharedReal gain(2, 10, MakeStr("Gain"));
    EXPECT_EQ(gain.Get(), 0.f); // starts at 0 whatever the range
    EXPECT_TRUE(gain.InRange(2));
    EXPECT_TRUE(gain.InRange(10));
    EXPECT_FALSE(gain.InRange(1.999f));
    EXPECT_FALSE(gain.InRange(10.001f));
}

TEST(SharedReal, RangeMessageUsesTheSubscribersNameElseTheOwnName)
{
    std::vector<std::string> log;
    TWatcher unnamed("A", log), named("B", log), stranger("C", log);
    TSharedReal gain(0, 10, MakeStr("Gain"));
    unnamed.Subscribe(gain, &TWatcher::Changed, TStr(), false);
    named.Subscribe(gain, &TWatcher::Changed, MakeStr("Volume"), false);

    TMessage message{TStr()};
    gain.RangeMessage(&unnamed, message);
    EXPECT_STREQ(message.Text().CStr(), "The value of 'Gain' must be between 0 and 10.");
    // The stranger has no slot on this value, so the message falls back on the value's own name,
    // as it does for a subscriber that gave an empty name.
    gain.RangeMessage(&stranger, message);
    EXPECT_STREQ(message.Text().CStr(), "The value of 'Gain' must be between 0 and 10.");
    gain.RangeMessage(&named, message);
    EXPECT_STREQ(message.Text().CStr(), "The value of 'Volume' must be between 0 and 10.");

    // Seven digits must come out in full here, not rounded or in exponent form.
    TSharedReal fine(-0.5f, 1234567.f, MakeStr("Fine"));
    fine.RangeMessage(nullptr, message);
    EXPECT_STREQ(message.Text().CStr(), "The value of 'Fine' must be between -0.5 and 1234567.");
}
