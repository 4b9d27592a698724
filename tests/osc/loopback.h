// Test peers on 127.0.0.1: a plain POSIX UDP socket that receives what the
// system sends and sends what a test writes, and the Python sender script.
#pragma once

#include "datagrams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qv::test {

class TLoopbackPeer {
public:
    TLoopbackPeer()
    {
        mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = Loopback(0);
        bind(mFd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        socklen_t length = sizeof any;
        getsockname(mFd, reinterpret_cast<sockaddr*>(&any), &length);
        mPort = ntohs(any.sin_port);
    }
    ~TLoopbackPeer() { close(mFd); }
    TLoopbackPeer(const TLoopbackPeer&) = delete;
    TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

    int Port() const { return mPort; }

    // The next datagram, or nothing within the time.
    std::optional<TBytes> Receive(int timeoutMs = 2000)
    {
        pollfd p{mFd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return std::nullopt;
        TBytes bytes(2048);
        const ssize_t n = recv(mFd, bytes.data(), bytes.size(), 0);
        bytes.resize(size_t(std::max<ssize_t>(n, 0)));
        return bytes;
    }

    void SendTo(int port, const TBytes& bytes)
    {
        const sockaddr_in to = Loopback(port);
        sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // A port that was free a moment ago.
    static int FreePort()
    {
        TLoopbackPeer probe;
        return probe.Port();
    }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    int mFd = -1;
    int mPort = 0;
};

// Runs tests/osc/data/send_datagrams.py with the port and the datagrams'
// descriptions; answers its exit status.
inline int RunPythonSender(int port, const std::vector<std::string>& datagrams)
{
    const char* data = std::getenv("QV_TEST_DATA");
    std::vector<std::string> args = {"/usr/bin/python3", std::string(data ? data : ".") + "/send_datagrams.py",
                                     std::to_string(port)};
    args.insert(args.end(), datagrams.begin(), datagrams.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace qv::test
