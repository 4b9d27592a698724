// A guard for readers handed a named pipe. An open that waits for the pipe's
// writer would hang its test for ever; the guard lets such a reader go, by
// opening the writing end once it has waited a few seconds, and says so.
#pragma once

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace qv {

// Runs `read` and answers whether it had to be let go: whether, once the
// guard's patience ran out, it still held the pipe open waiting for a writer.
// A reader that refuses the pipe never holds it open long enough to be seen.
inline bool WaitedOnPipe(const std::string& pipe, const std::function<void()>& read)
{
    std::atomic<bool> done{false}, letGo{false};
    std::thread guard([&] {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < patience)
                continue;
            // Succeeds only while someone has the pipe open for reading.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                letGo.store(true);
                ::close(fd);
            }
        }
    });
    read();
    done.store(true);
    guard.join();
    return letGo.load();
}

} // namespace qv
