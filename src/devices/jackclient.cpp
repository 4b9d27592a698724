#include "devices/jackclient.h"

#include "base/notice.h"
#include "base/ownerwait.h"
#include "base/settings.h"

#include <jack/midiport.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace qv {
namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kClientName = "Quorvel";
TJackClient* gClient = nullptr;
// The client a look for the server opened, holding one use of it for the
// Acquire that follows: start-up asks whether a server runs before it opens
// its driver on it, and the server sees one client, not a probe and then
// the real one.
TJackClient* gProbe = nullptr;
// While the program looks for a server (every second while it waits for
// one), the library's complaints that none answers are no news.
std::atomic<int> gQuiet{0};
// A disconnection or a complaint of the library is judged this long after it
// came: a server that stops takes the connections away one by one, and its
// client's library complains, before the client hears that it went.
constexpr auto kJudgeAfter = std::chrono::milliseconds(300);

// Which client the library's complaints belong to: bumped when a client is
// opened or closed and when the server is lost, so that what a dead or closed
// client's threads said is not told as news of the client held now.
std::atomic<unsigned> gGeneration{0};

void NextGeneration() { gGeneration.fetch_add(1, std::memory_order_acq_rel); }

// The library's last complaint, kept by whichever of its threads makes it
// for the UI thread to judge; others that come meanwhile are the same story.
class TLibraryComplaint {
public:
    void Keep(const char* text)
    {
        int empty = kEmpty;
        if (!mState.compare_exchange_strong(empty, kWriting, std::memory_order_acquire))
            return;
        std::snprintf(mText, sizeof mText, "%s", text);
        mAt = TClock::now();
        mGeneration = gGeneration.load(std::memory_order_acquire);
        mState.store(kReady, std::memory_order_release);
    }
    // The complaint once it is old enough to judge. One of a client since
    // closed or lost is dropped at once, freeing the place for the next.
    bool Take(std::string& text)
    {
        if (mState.load(std::memory_order_acquire) != kReady)
            return false;
        const bool stale = mGeneration != gGeneration.load(std::memory_order_acquire);
        if (!stale && TClock::now() - mAt < kJudgeAfter)
            return false;
        text = mText;
        mState.store(kEmpty, std::memory_order_release);
        return !stale;
    }

private:
    enum { kEmpty, kWriting, kReady };
    std::atomic<int> mState{kEmpty};
    char mText[256] = {};
    TClock::time_point mAt;
    unsigned mGeneration = 0;
};
TLibraryComplaint gComplaint;

// Whether the program holds a client: what the library says without one
// (another client of the process looking for a server) is none of ours.
std::atomic<bool> gHoldsClient{false};

void OnJackError(const char* text)
{
    if (gQuiet.load(std::memory_order_relaxed) == 0 && gHoldsClient.load(std::memory_order_relaxed))
        gComplaint.Keep(text);
}

// A complaint of the client held now, said once in the program's words,
// unless the server went away meanwhile: the program says that itself.
void ReportComplaint(bool serverGone)
{
    static std::string lastShown;
    std::string text;
    if (!gComplaint.Take(text) || serverGone || text == lastShown)
        return;
    lastShown = text;
    ShowNotice(MakeStr(("The JACK server reported a problem: " + text).c_str()));
}

// A client of the default server, opened without a word when none answers.
jack_client_t* OpenQuietly()
{
    if (!JackServerAnswers())
        return nullptr;
    [[maybe_unused]] static const bool installed = [] {
        jack_set_error_function(OnJackError);
        jack_set_info_function([](const char*) {});
        return true;
    }();
    gQuiet.fetch_add(1);
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, nullptr);
    gQuiet.fetch_sub(1);
    return client;
}

// The connections of our ports in this run (jackclient.h): JACK's
// notification thread records them, the UI thread reads and settles them.
struct TDoubt {
    std::string own, peer;
    TClock::time_point at;
};
struct TWiring {
    std::mutex lock;
    // Peers' full names by our port's short name.
    std::map<std::string, std::set<std::string>> peers;
    std::vector<TDoubt> doubts;
    std::atomic<bool> portsAppeared{false};
};
TWiring gWiring;

bool IsDoubted(const std::string& own, const std::string& peer)
{
    return std::any_of(gWiring.doubts.begin(), gWiring.doubts.end(),
                       [&](const TDoubt& d) { return d.own == own && d.peer == peer; });
}

// Our port to the peer in the direction of the port, unless they are connected.
void ConnectPeer(jack_client_t* client, jack_port_t* own, const std::string& peer)
{
    if (!jack_port_by_name(client, peer.c_str()) || jack_port_connected_to(own, peer.c_str()))
        return;
    const bool input = (jack_port_flags(own) & JackPortIsInput) != 0;
    const char* ownName = jack_port_name(own);
    jack_connect(client, input ? peer.c_str() : ownName, input ? ownName : peer.c_str());
}

bool IsMidiInput(const jack_port_t* port)
{
    return (jack_port_flags(port) & JackPortIsInput) && std::strcmp(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) == 0;
}

} // namespace

bool JackServerAnswers()
{
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    std::string path = std::string("/dev/shm/jack_") + (server && *server ? server : "default");
    if (!std::getenv("JACK_PROMISCUOUS_SERVER"))
        path += "_" + std::to_string(geteuid());
    path += "_0";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Without blocking: a server whose backlog is full listens all the same,
    // and the look never waits on it.
    const int link = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (link < 0)
        return false;
    const bool answers =
        connect(link, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(link);
    return answers;
}

bool AutoConnectsPorts() { return RegistryReadInt(MakeStr("JACKAutoConnect"), 1) != 0; }

TJackClient::TJackClient(jack_client_t* client) : mpClient(client)
{
    jack_set_process_callback(mpClient, &TJackClient::OnProcess, this);
    jack_set_buffer_size_callback(mpClient, &TJackClient::OnPeriod, this);
    jack_set_sample_rate_callback(mpClient, &TJackClient::OnRate, this);
    jack_set_xrun_callback(mpClient, &TJackClient::OnXrun, this);
    jack_set_port_connect_callback(mpClient, &TJackClient::OnConnect, this);
    jack_set_port_registration_callback(mpClient, &TJackClient::OnRegistration, this);
    jack_on_shutdown(mpClient, &TJackClient::OnShutdown, this);
    jack_set_latency_callback(mpClient, &TJackClient::OnLatency, this);
}

// The library cleans a dead client up itself when its server goes; closing
// it once more would touch what it freed.
TJackClient::~TJackClient()
{
    if (IsDead())
        return;
    jack_deactivate(mpClient);
    jack_client_close(mpClient);
}

// The use a probe kept that no Acquire took goes: at the next look, Acquire
// (a dead one) or service.
void TJackClient::DropProbe()
{
    TJackClient* probe = std::exchange(gProbe, nullptr);
    Release(probe);
}

TJackClient* TJackClient::Acquire()
{
    if (gProbe && gProbe == gClient && !gProbe->IsDead()) {
        gProbe = nullptr;   // its use passes to the caller
        return gClient;
    }
    DropProbe();
    if (!gClient || gClient->IsDead()) {
        jack_client_t* client = OpenQuietly();
        if (!client)
            return nullptr;
        auto* opened = new TJackClient(client);
        if (jack_activate(client) != 0) {
            delete opened;
            return nullptr;
        }
        NextGeneration();
        gClient = opened;
        gHoldsClient.store(true, std::memory_order_relaxed);
    }
    ++gClient->mUsers;
    return gClient;
}

// A client closed by its last user, not lost with its server, ends what the
// run kept of its connections.
void TJackClient::Release(TJackClient* client)
{
    if (!client || --client->mUsers > 0)
        return;
    if (client == gClient) {
        gClient = nullptr;
        gHoldsClient.store(false, std::memory_order_relaxed);
    }
    if (!client->IsDead()) {
        std::lock_guard<std::mutex> guard(gWiring.lock);
        gWiring.peers.clear();
        gWiring.doubts.clear();
    }
    delete client;
    NextGeneration();
}

bool TJackClient::ServerRunning()
{
    if (gClient && !gClient->IsDead())
        return true;
    DropProbe();
    gProbe = Acquire();
    return gProbe != nullptr;
}

void TJackClient::Attach(TSlot slot, IJackPart* part) { mParts[slot].store(part); }

void TJackClient::Detach(TSlot slot)
{
    mParts[slot].store(nullptr);
    while (mRunning[slot].load())
        std::this_thread::yield();
}

int TJackClient::OnProcess(jack_nframes_t frames, void* self)
{
    auto* client = static_cast<TJackClient*>(self);
    client->mTimedCount = 0;
    // The parts are taken once, so that a detach between the silence and
    // the part's turn cannot leave an output unwritten.
    IJackPart* parts[kSlots];
    for (int slot = 0; slot < kSlots; ++slot) {
        client->mRunning[slot].store(1);
        parts[slot] = client->mParts[slot].load();
    }
    client->SilenceOutputs(frames, parts);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (parts[slot])
            parts[slot]->Process(frames);
        client->mRunning[slot].store(0);
    }
    return 0;
}

void TJackClient::SilenceOutputs(jack_nframes_t frames, IJackPart* const* parts)
{
    mSilencing.store(1);
    for (TOutput& output : mOutputs) {
        jack_port_t* port = output.port.load();
        if (!port)
            continue;
        // A MIDI buffer not cleared in a period still holds its events, which
        // the peer would play again: every one starts the period empty.
        if (output.midi)
            jack_midi_clear_buffer(jack_port_get_buffer(port, frames));
        else if (!parts[output.slot])
            std::memset(jack_port_get_buffer(port, frames), 0, sizeof(jack_default_audio_sample_t) * frames);
    }
    mSilencing.store(0);
}

jack_port_t* TJackClient::RegisterPort(TSlot slot, const std::string& name, const char* type, unsigned long flags)
{
    jack_port_t* port = jack_port_register(mpClient, name.c_str(), type, flags, 0);
    if (!port || !(flags & JackPortIsOutput))
        return port;
    for (TOutput& output : mOutputs)
        if (!output.port.load()) {
            output.slot = slot;
            output.midi = std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) == 0;
            output.port.store(port);
            return port;
        }
    // No room to keep it silent: a port that could replay a block is refused.
    jack_port_unregister(mpClient, port);
    return nullptr;
}

int TJackClient::UnregisterPort(jack_port_t* port)
{
    for (TOutput& output : mOutputs) {
        jack_port_t* expected = port;
        if (output.port.compare_exchange_strong(expected, nullptr))
            AwaitOwnerStep([this] { return mSilencing.load() == 0; });   // the silencing never waits
    }
    return IsDead() ? 0 : jack_port_unregister(mpClient, port);
}

void TJackClient::AddTimedMidi(const TTimedMidi& message)
{
    if (mTimedCount < kTimedCapacity)
        mTimed[mTimedCount++] = message;
}

int TJackClient::OnPeriod(jack_nframes_t frames, void* self)
{
    if (IJackListener* listener = static_cast<TJackClient*>(self)->mpListener.load(std::memory_order_acquire))
        listener->PeriodChanged(frames);
    return 0;
}

int TJackClient::OnRate(jack_nframes_t rate, void* self)
{
    if (IJackListener* listener = static_cast<TJackClient*>(self)->mpListener.load(std::memory_order_acquire))
        listener->RateChanged(rate);
    return 0;
}

int TJackClient::OnXrun(void* self)
{
    static_cast<TJackClient*>(self)->mXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void TJackClient::OnShutdown(void* self)
{
    auto* client = static_cast<TJackClient*>(self);
    NextGeneration();
    client->mDead.store(true, std::memory_order_release);
    if (IJackListener* listener = client->mpListener.load(std::memory_order_acquire))
        listener->ServerGone();
}

// JACK's notification thread, for every connection of the server's ports.
void TJackClient::OnConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* self)
{
    auto* owner = static_cast<TJackClient*>(self);
    jack_client_t* client = owner->mpClient;
    jack_port_t* ports[2] = {jack_port_by_id(client, a), jack_port_by_id(client, b)};
    for (jack_port_t* port : ports)
        if (!connect && port && jack_port_is_mine(client, port) && IsMidiInput(port))
            owner->mMidiSourcesGone.fetch_add(1, std::memory_order_release);
    if (!ports[0] || !ports[1])
        return;
    std::lock_guard<std::mutex> guard(gWiring.lock);
    for (int k = 0; k < 2; ++k) {
        if (!jack_port_is_mine(client, ports[k]))
            continue;
        const std::string own = jack_port_short_name(ports[k]), peer = jack_port_name(ports[1 - k]);
        std::erase_if(gWiring.doubts, [&](const TDoubt& d) { return d.own == own && d.peer == peer; });
        if (connect)
            gWiring.peers[own].insert(peer);
        else
            gWiring.doubts.push_back({own, peer, TClock::now()});
    }
}

// JACK's notification thread. A port that comes may be a peer of ours
// coming back; one that goes took its connections along, which says nothing
// of what the user wants.
void TJackClient::OnRegistration(jack_port_id_t id, int registered, void* self)
{
    if (registered) {
        gWiring.portsAppeared.store(true, std::memory_order_release);
        return;
    }
    jack_client_t* client = static_cast<TJackClient*>(self)->mpClient;
    jack_port_t* port = jack_port_by_id(client, id);
    if (!port)
        return;
    const std::string name = jack_port_name(port), shortName = jack_port_short_name(port);
    const bool mine = name.rfind(std::string(jack_get_client_name(client)) + ":", 0) == 0;
    std::lock_guard<std::mutex> guard(gWiring.lock);
    std::erase_if(gWiring.doubts, [&](const TDoubt& d) { return d.peer == name || (mine && d.own == shortName); });
}

bool TJackClient::RestoreConnections(jack_port_t* port)
{
    std::vector<std::string> peers;
    {
        std::lock_guard<std::mutex> guard(gWiring.lock);
        const auto known = gWiring.peers.find(jack_port_short_name(port));
        if (known == gWiring.peers.end())
            return false;
        peers.assign(known->second.begin(), known->second.end());
    }
    for (const std::string& peer : peers)
        ConnectPeer(mpClient, port, peer);
    return true;
}

void TJackClient::ForgetConnections(const std::string& shortName)
{
    std::lock_guard<std::mutex> guard(gWiring.lock);
    gWiring.peers.erase(shortName);
}

bool TJackClient::KeepsConnection(const std::string& own, const std::string& peer)
{
    std::lock_guard<std::mutex> guard(gWiring.lock);
    const auto known = gWiring.peers.find(own);
    return known != gWiring.peers.end() && known->second.contains(peer);
}

void TJackClient::Service()
{
    DropProbe();
    const bool live = gClient && !gClient->IsDead();
    if (live) {
        gClient->SettleWiring();
        gClient->ConnectAppearedPeers();
    }
    ReportComplaint(!live);
}

// A disconnection old enough to judge is forgotten when both ports are still
// there, apart, on a live server; otherwise the ports went with their client
// or server, and their connection is kept for when they come back.
void TJackClient::SettleWiring()
{
    std::vector<TDoubt> due;
    {
        std::lock_guard<std::mutex> guard(gWiring.lock);
        const TClock::time_point judged = TClock::now() - kJudgeAfter;
        for (const TDoubt& d : gWiring.doubts)
            if (d.at <= judged)
                due.push_back(d);
        std::erase_if(gWiring.doubts, [&](const TDoubt& d) { return d.at <= judged; });
    }
    const std::string prefix = Name() + ":";
    for (const TDoubt& d : due) {
        jack_port_t* own = jack_port_by_name(mpClient, (prefix + d.own).c_str());
        const bool apart = own && jack_port_is_mine(mpClient, own) && jack_port_by_name(mpClient, d.peer.c_str()) &&
                           !jack_port_connected_to(own, d.peer.c_str());
        if (!apart || IsDead())
            continue;
        std::lock_guard<std::mutex> guard(gWiring.lock);
        if (!IsDoubted(d.own, d.peer))
            gWiring.peers[d.own].erase(d.peer);
    }
}

void TJackClient::ConnectAppearedPeers()
{
    if (!gWiring.portsAppeared.exchange(false, std::memory_order_acquire))
        return;
    std::vector<std::pair<std::string, std::string>> wanted;
    {
        std::lock_guard<std::mutex> guard(gWiring.lock);
        for (const auto& [own, peers] : gWiring.peers)
            for (const std::string& peer : peers)
                if (!IsDoubted(own, peer))
                    wanted.emplace_back(own, peer);
    }
    const std::string prefix = Name() + ":";
    for (const auto& [own, peer] : wanted)
        if (jack_port_t* port = jack_port_by_name(mpClient, (prefix + own).c_str()); port && jack_port_is_mine(mpClient, port))
            ConnectPeer(mpClient, port, peer);
}

// JACK's notification thread, whenever the graph's latencies are computed.
// Capture: our outputs carry the widest capture latency of our inputs;
// playback: our inputs carry the widest playback latency of our outputs.
void TJackClient::OnLatency(jack_latency_callback_mode_t mode, void* self)
{
    auto* client = static_cast<TJackClient*>(self);
    const bool capture = mode == JackCaptureLatency;
    jack_latency_range_t range = {0, 0};
    bool first = true;
    for (const std::string& name : client->PortNames(nullptr, capture ? JackPortIsInput : JackPortIsOutput, true)) {
        jack_port_t* port = jack_port_by_name(client->mpClient, name.c_str());
        if (!port)
            continue;
        jack_latency_range_t feed;
        jack_port_get_latency_range(port, mode, &feed);
        range.min = first ? feed.min : std::min(range.min, feed.min);
        range.max = std::max(range.max, feed.max);
        first = false;
    }
    for (const std::string& name : client->PortNames(nullptr, capture ? JackPortIsOutput : JackPortIsInput, true))
        if (jack_port_t* port = jack_port_by_name(client->mpClient, name.c_str()))
            jack_port_set_latency_range(port, mode, &range);
}

std::vector<std::string> TJackClient::OtherPorts(const char* type, unsigned long flags) const
{
    return PortNames(type, flags, false);
}

std::vector<std::string> TJackClient::PortNames(const char* type, unsigned long flags, bool own) const
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(mpClient, nullptr, type, flags);
    if (!ports)
        return names;
    const std::string prefix = Name() + ":";
    for (const char** p = ports; *p; ++p)
        if ((std::strncmp(*p, prefix.c_str(), prefix.size()) == 0) == own)
            names.emplace_back(*p);
    jack_free(ports);
    return names;
}

std::string TJackClient::Name() const { return jack_get_client_name(mpClient); }

} // namespace qv
