// The UDP layer on 127.0.0.1: ports, errors and their texts, and what a
// socket's thread does with datagrams that do not fit.
#include "loopback.h"

#include "osc/udpsocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace qv;
using namespace qv::test;

namespace {

// Runs the callable and returns the text of the TUDPError it raises. Exceptions of other types
// pass through, and the fixed text for no raise turns a missing error into a readable string
// mismatch.
std::string ReportOf(auto&& raise)
{
    try {
        raise();
    } catch (const TUDPError& error) {
        return error.ReportText().Std();
    }
    return "nothing raised";
}

// Collects what its socket's thread reads, in a buffer of 16 bytes.
struct TCollector : TUDPReceiver, IUDPErrorPost {
    // Reads until Receive returns a negative value, so datagrams waiting together are drained in
    // one call; a length of 0 is stored like the others. The lock is taken for each datagram, not
    // for the whole loop, because the test polls Lengths() meanwhile.
    void OnReceive(TUDPSocket& socket) override
    {
        uint8_t data[16];
        for (int n; (n = socket.Receive(data, sizeof data)) >= 0;) {
            std::lock_guard lock(mutex);
            lengths.push_back(n);
        }
    }
    void PostError(const TStr& text) override
    {
        std::lock_guard lock(mutex);
        errors.push_back(text.Std());
    }
    void PostNotice(const TStr& text) override { PostError(text); }
    // Returns a copy made under the lock, so the caller can compare it while the socket's thread
    // goes on appending.
    std::vector<int> Lengths()
    {
        std::lock_guard lock(mutex);
        return lengths;
    }

    std::mutex mutex;
    std::vector<int> lengths;
    std::vector<std::string> errors;
};

} // namespace

TEST(UDPLayer, PortsOutsideTheRangeAreRefusedWithTheRange)
{
    EXPECT_EQ(CheckPort(0), 0);
    EXPECT_EQ(CheckPort(65535), 65535);
    EXPECT_EQ(ReportOf([] { CheckPort(65536); }), "Network Error: port 65536 not in valid port range 0..65535");
    EXPECT_EQ(ReportOf([] { CheckPort(-1); }), "Network Error: port -1 not in valid port range 0..65535");
    EXPECT_EQ(ReportOf([] { TUDPAddress(MakeStr("127.0.0.1"), 70000); }),
              "Network Error: port 70000 not in valid port range 0..65535");
}

TEST(UDPLayer, ATakenPortAndAnUnknownHostSayWhat)
{
    // Keeps its port bound until the test ends, so Create on the same number has to fail.
    TLoopbackPeer holder;
    TUDPSocket socket;
    EXPECT_EQ(ReportOf([&] { socket.Create(holder.Port(), nullptr, nullptr, 100, nullptr); }),
              "Network Error: port " + std::to_string(holder.Port()) + " already in use");
    EXPECT_EQ(TUDPHostNotFoundError(MakeStr("nowhere")).ReportText().Std(), "Network Error: host \"nowhere\" not found");
    EXPECT_THROW(TUDPAddress(MakeStr("no-such-host.invalid"), 9000), TUDPError);
    const TUDPAddress dotted(MakeStr("127.0.0.1"), 9000);
    EXPECT_EQ(dotted.GetAddress(), 0x7F000001u);
    EXPECT_EQ(dotted.GetName().Std(), "127.0.0.1");
}

TEST(UDPLayer, ADatagramLongerThanTheBufferIsReportedWholeAndTheNextStillArrives)
{
    // Declared before the socket and so destroyed after it, since the socket holds pointers to it.
    TCollector collector;
    TUDPSocket socket;
    socket.Create(0, &collector, nullptr, 1000, &collector);
    TLoopbackPeer peer;
    // 300 bytes exceed the 16-byte buffer, yet the length expected is 300 and not 16.
    peer.SendTo(socket.LocalPort(), TBytes(300, 1));
    peer.SendTo(socket.LocalPort(), TBytes(8, 2));
    // Polls at most 200 times 5 ms, about a second, and stops once both lengths are in.
    for (int i = 0; i < 200 && collector.Lengths().size() < 2; ++i)
        usleep(5000);
    EXPECT_EQ(collector.Lengths(), (std::vector<int>{300, 8}));
    EXPECT_TRUE(socket.IsRunning());
    EXPECT_TRUE(collector.errors.empty());
    EXPECT_EQ(socket.LastSender(), 0x7F000001u);
}

TEST(UDPLayer, ASocketWithoutCallbacksStartsNoThreadAndClosingEndsOneAtOnce)
{
    TUDPSocket idle;
    // Port 0 leaves the choice to the system, so the port read back is above 0.
    idle.Create(0, nullptr, nullptr, 5000, nullptr);
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_GT(idle.LocalPort(), 0);

    TCollector collector;
    TUDPSocket listening;
    listening.Create(0, &collector, nullptr, -1, &collector); // waits without limit: only the stop wakes it
    EXPECT_TRUE(listening.IsRunning());
    listening.Close();
    EXPECT_FALSE(listening.IsRunning());
}
