#include "devices/jackclient.h"

#include "base/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qv {
namespace {

constexpr const char* kClientName = "Quorvel";
TJackClient* gClient = nullptr;
// While the program looks for a server (every second while it waits for
// one), the library's complaints that none answers are no news.
std::atomic<int> gQuiet{0};

void OnJackError(const char* text)
{
    if (gQuiet.load(std::memory_order_relaxed) == 0)
        std::fprintf(stderr, "JACK: %s\n", text);
}

// A client of the default server, opened without a word when none answers.
jack_client_t* OpenQuietly()
{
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

} // namespace

bool AutoConnectsPorts() { return RegistryReadInt(MakeStr("JACKAutoConnect"), 1) != 0; }

TJackClient::TJackClient(jack_client_t* client) : mpClient(client)
{
    jack_set_process_callback(mpClient, &TJackClient::OnProcess, this);
    jack_set_buffer_size_callback(mpClient, &TJackClient::OnPeriod, this);
    jack_set_sample_rate_callback(mpClient, &TJackClient::OnRate, this);
    jack_set_xrun_callback(mpClient, &TJackClient::OnXrun, this);
    jack_set_port_connect_callback(mpClient, &TJackClient::OnConnect, this);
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

TJackClient* TJackClient::Acquire()
{
    if (!gClient || gClient->IsDead()) {
        jack_client_t* client = OpenQuietly();
        if (!client)
            return nullptr;
        auto* opened = new TJackClient(client);
        if (jack_activate(client) != 0) {
            delete opened;
            return nullptr;
        }
        gClient = opened;
    }
    ++gClient->mUsers;
    return gClient;
}

void TJackClient::Release(TJackClient* client)
{
    if (!client || --client->mUsers > 0)
        return;
    if (client == gClient)
        gClient = nullptr;
    delete client;
}

bool TJackClient::ServerRunning()
{
    if (gClient && !gClient->IsDead())
        return true;
    jack_client_t* probe = OpenQuietly();
    if (probe)
        jack_client_close(probe);
    return probe != nullptr;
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
    for (int slot = 0; slot < kSlots; ++slot) {
        client->mRunning[slot].store(1);
        if (IJackPart* part = client->mParts[slot].load())
            part->Process(frames);
        client->mRunning[slot].store(0);
    }
    return 0;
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
    client->mDead.store(true, std::memory_order_release);
    if (IJackListener* listener = client->mpListener.load(std::memory_order_acquire))
        listener->ServerGone();
}

void TJackClient::OnConnect(jack_port_id_t, jack_port_id_t, int connect, void* self)
{
    if (!connect)
        return;
    if (IJackListener* listener = static_cast<TJackClient*>(self)->mpListener.load(std::memory_order_acquire))
        listener->PortsConnected();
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
