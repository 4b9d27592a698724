#include "devices/jackclient.h"

#include <cstring>
#include <thread>

namespace qv {
namespace {

constexpr const char* kClientName = "Quorvel";
TJackClient* gClient = nullptr;

} // namespace

TJackClient::TJackClient(jack_client_t* client) : mpClient(client)
{
    jack_set_process_callback(mpClient, &TJackClient::OnProcess, this);
}

TJackClient::~TJackClient()
{
    jack_deactivate(mpClient);
    jack_client_close(mpClient);
}

TJackClient* TJackClient::Acquire()
{
    if (!gClient) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
        if (!client)
            return nullptr;
        gClient = new TJackClient(client);
        if (jack_activate(client) != 0) {
            delete gClient;
            gClient = nullptr;
            return nullptr;
        }
    }
    ++gClient->mUsers;
    return gClient;
}

void TJackClient::Release(TJackClient* client)
{
    if (!client || client != gClient || --gClient->mUsers > 0)
        return;
    delete gClient;
    gClient = nullptr;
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
    for (int slot = 0; slot < kSlots; ++slot) {
        client->mRunning[slot].store(1);
        if (IJackPart* part = client->mParts[slot].load())
            part->Process(frames);
        client->mRunning[slot].store(0);
    }
    return 0;
}

std::vector<std::string> TJackClient::OtherPorts(const char* type, unsigned long flags) const
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(mpClient, nullptr, type, flags);
    if (!ports)
        return names;
    const std::string own = Name() + ":";
    for (const char** p = ports; *p; ++p)
        if (std::strncmp(*p, own.c_str(), own.size()) != 0)
            names.emplace_back(*p);
    jack_free(ports);
    return names;
}

std::string TJackClient::Name() const { return jack_get_client_name(mpClient); }

} // namespace qv
