// A host's audio thread held inside a process call, for as long as a test needs it held.
#pragma once

#include "enginefixture.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <utility>

namespace qv::plugin::test {

// Input frames on a page no thread has touched yet: the first thread that reads them is held in
// that read until the test lets it go (the kernel hands the page's first fault to the test).
class THeldInput {
public:
    THeldInput() : mFd(int(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY)))
    {
        mPage = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        uffdio_api api{};
        api.api = UFFD_API;
        uffdio_register range{};
        range.range = {uint64_t(uintptr_t(mPage)), kBytes};
        range.mode = UFFDIO_REGISTER_MODE_MISSING;
        ready = mFd >= 0 && mPage != MAP_FAILED && ::ioctl(mFd, UFFDIO_API, &api) == 0 &&
                ::ioctl(mFd, UFFDIO_REGISTER, &range) == 0;
    }
    ~THeldInput()
    {
        Release();
        if (mPage != MAP_FAILED)
            ::munmap(mPage, kBytes);
        if (mFd >= 0)
            ::close(mFd);
    }
    THeldInput(const THeldInput&) = delete;
    THeldInput& operator=(const THeldInput&) = delete;

    float* Frames() const { return static_cast<float*>(mPage); }
    // Returns once a thread is held reading the frames.
    void AwaitHeld() const
    {
        pollfd fault{mFd, POLLIN, 0};
        uffd_msg message{};
        while (::poll(&fault, 1, -1) != 1 || ::read(mFd, &message, sizeof message) != sizeof message)
            ;
    }
    // The frames read as silence from here on.
    void Release()
    {
        if (!ready || std::exchange(mReleased, true))
            return;
        uffdio_zeropage zero{};
        zero.range = {uint64_t(uintptr_t(mPage)), kBytes};
        ::ioctl(mFd, UFFDIO_ZEROPAGE, &zero);
    }

    bool ready = false;

private:
    static constexpr uint64_t kBytes = 4096;
    int mFd;
    void* mPage = MAP_FAILED;
    bool mReleased = false;
};

// A process call of the plug-in on a thread of its own, held reading its input until Release (or
// the end of the object). The plug-in should have run whole engine blocks before: the held host
// block then ends without running the engine.
class THeldProcessCall {
public:
    explicit THeldProcessCall(TEngineEffect& plugin)
    {
        if (!mInput.ready)
            return;
        mThread = std::thread([this, effect = plugin.effect] {
            float left[100], right[100];
            float* inputs[2] = {mInput.Frames(), mInput.Frames()};
            float* outputs[2] = {left, right};
            effect->processReplacing(effect, inputs, outputs, 100);
        });
        mInput.AwaitHeld();
    }
    ~THeldProcessCall() { Release(); }
    THeldProcessCall(const THeldProcessCall&) = delete;
    THeldProcessCall& operator=(const THeldProcessCall&) = delete;

    // False where the kernel holds no thread for a test (no userfaultfd).
    bool Held() const { return mInput.ready; }
    void Release()
    {
        mInput.Release();
        if (mThread.joinable())
            mThread.join();
    }

private:
    THeldInput mInput;
    std::thread mThread;
};

} // namespace qv::plugin::test
