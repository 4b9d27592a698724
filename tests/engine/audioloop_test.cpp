#include "engine/audioloop.h"

#include "base/messagerecorder.h"
#include "kernelquery.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace qv;
using qv::test::QueryOf;

// Two routines written in assembly, because only they control registers and
// the stack exactly: a caller that loads sentinels into every callee-saved
// register, calls a routine and records what the registers hold afterwards,
// and a kernel that records the stack pointer it was called with.
extern "C" void qv_test_call_with_sentinels(void (*routine)(), uint64_t* after);
extern "C" void qv_test_record_stack(TMem* mem);

asm(R"(
    .text
    .p2align 4
    .type qv_test_call_with_sentinels, @function
qv_test_call_with_sentinels:
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    push %rsi
    movabs $0x1111111111111111, %rbx
    movabs $0x2222222222222222, %rbp
    movabs $0x3333333333333333, %r12
    movabs $0x4444444444444444, %r13
    movabs $0x5555555555555555, %r14
    movabs $0x6666666666666666, %r15
    call *%rdi
    mov (%rsp), %rax
    mov %rbx, 0(%rax)
    mov %rbp, 8(%rax)
    mov %r12, 16(%rax)
    mov %r13, 24(%rax)
    mov %r14, 32(%rax)
    mov %r15, 40(%rax)
    pop %rsi
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .size qv_test_call_with_sentinels, .-qv_test_call_with_sentinels

    .p2align 4
    .type qv_test_record_stack, @function
qv_test_record_stack:
    mov %rsp, 136(%rdi)
    ret
    .size qv_test_record_stack, .-qv_test_record_stack
)");

namespace {

// A block with room behind it for what the assembly kernel records.
struct TProbeBlock {
    TMem mem{};
    uint64_t stackAtEntry = 0;
};
static_assert(offsetof(TProbeBlock, stackAtEntry) == 136);

std::vector<TMem*> gCalls;
void RecordCall(TMem* mem) { gCalls.push_back(mem); }
// A kernel of no family, so without a linked form: its first input plus one.
void AddOne(TMem* mem) { mem->mpValues[0] = *mem->mppInputs[0] + 1.0f; }

struct TKernelList {
    std::vector<TAudioFkt> fkts;
    std::vector<TMem*> mems;
    void Add(TAudioFkt fkt, TMem* mem)
    {
        fkts.push_back(fkt);
        mems.push_back(mem);
    }
    AudioLoop Build(AudioLoop::TForm form = AudioLoop::TForm::Auto) const
    {
        return AudioLoop(kInPlace, int(fkts.size()), fkts.data(), mems.data(), form);
    }
};

} // namespace

TEST(AudioLoop, EmptyListIsASingleReturn)
{
    AudioLoop loop(kInPlace, 0, nullptr, nullptr);
    ASSERT_TRUE(loop.IsGenerated());
    EXPECT_EQ(loop.CodeBytes(), 1u);
    loop.Run();
    RunAudioLoop(nullptr);   // a missing loop is silence, not a crash
}

TEST(AudioLoop, ABuildWithoutMemoryRunsAsSilenceAndIsReportedOnce)
{
    TMessageRecorder messages;
    TMem block{};
    TKernelList list;
    list.Add(RecordCall, &block);
    gCalls.clear();

    FailNextAudioLoopAllocation();
    AudioLoop incomplete = list.Build();
    EXPECT_FALSE(incomplete.IsComplete());
    incomplete.Run();
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(messages.shown.empty()) << "the runner reports, not the loop";

    FailNextAudioLoopAllocation();
    std::unique_ptr<AudioLoop> loop = NewAudioLoop(kInPlace, 1, list.fkts.data(), list.mems.data());
    EXPECT_EQ(loop, nullptr);
    RunAudioLoop(loop.get());
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});

    // The next rebuild finds memory again and has nothing to report.
    loop = NewAudioLoop(kInPlace, 1, list.fkts.data(), list.mems.data());
    ASSERT_NE(loop, nullptr);
    RunAudioLoop(loop.get());
    EXPECT_EQ(gCalls, list.mems);
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(AudioLoop, CallsEveryKernelOnceInListOrderWithItsOwnBlock)
{
    std::vector<TMem> blocks(5);
    TKernelList list;
    for (TMem& b : blocks)
        list.Add(RecordCall, &b);
    for (AudioLoop::TForm form : {AudioLoop::TForm::Auto, AudioLoop::TForm::Plain}) {
        AudioLoop loop = list.Build(form);
        EXPECT_EQ(loop.IsGenerated(), form == AudioLoop::TForm::Auto);
        if (loop.IsGenerated()) {   // kernels near the code get direct calls
            EXPECT_EQ(loop.CodeBytes(), 4u + 15u * 5 + 5u);
        }
        gCalls.clear();
        loop.Run();
        EXPECT_EQ(gCalls, list.mems);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
constexpr bool kSanitizedAllocator = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizedAllocator = false;
#endif

// A live edit builds a loop per rebuild while the audio thread runs the
// last: page-table edits for each would stall the audio thread. Loops built
// in turn run the code just written, never an older loop's from the same
// block, and once some were built a new one touches no new page.
TEST(AudioLoop, LoopsBuiltInTurnRunTheirOwnCodeAndTouchNoNewPage)
{
    std::vector<TMem> blocks(300);
    TKernelList recorded, counted;
    for (size_t i = 0; i < blocks.size(); ++i) {
        recorded.Add(RecordCall, &blocks[i]);
        if (i % 3 == 0)
            counted.Add(RecordCall, &blocks[i]);
    }
    auto runOnce = [&](const TKernelList& list) {
        AudioLoop loop = list.Build();
        ASSERT_TRUE(loop.IsGenerated());
        gCalls.clear();
        loop.Run();
        EXPECT_EQ(gCalls, list.mems);
    };
    runOnce(recorded);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int i = 0; i < 40; ++i)
        runOnce(i % 2 ? recorded : counted);
    getrusage(RUSAGE_SELF, &after);
    // A sanitizer's allocator holds freed memory back and maps shadow pages,
    // so every build's lists land on new pages there: only an ordinary build
    // shows what the code blocks cost.
    if (!kSanitizedAllocator) {
        EXPECT_LT(after.ru_minflt - before.ru_minflt, 10) << "pages touched anew for 40 loops";
    }
}

TEST(AudioLoop, KeepsCalleeSavedRegistersAndAlignsTheStackAtEveryCall)
{
    std::vector<TProbeBlock> probes(3);
    TKernelList list;
    for (TProbeBlock& p : probes)
        list.Add(qv_test_record_stack, &p.mem);
    AudioLoop loop = list.Build();
    ASSERT_TRUE(loop.IsGenerated());
    uint64_t after[6] = {};
    qv_test_call_with_sentinels(loop.Routine(), after);
    const uint64_t expected[6] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                  0x4444444444444444, 0x5555555555555555, 0x6666666666666666};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after[i], expected[i]) << "register " << i;
    for (const TProbeBlock& p : probes) {
        ASSERT_NE(p.stackAtEntry, 0u);
        EXPECT_EQ((p.stackAtEntry + 8) % 16, 0u) << "stack not 16-byte aligned at the call";
    }
}

TEST(AudioLoop, ReachesKernelsBeyondDirectCallRange)
{
    // A kernel placed far from any code: mov dword [rdi + 100], 7; ret.
    const uint8_t body[] = {0xC7, 0x47, 0x64, 0x07, 0x00, 0x00, 0x00, 0xC3};
    void* hint = reinterpret_cast<void*>(uintptr_t(0x200000000000));
    void* page = mmap(hint, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::memcpy(page, body, sizeof body);
    if (page != hint || mprotect(page, 4096, PROT_READ | PROT_EXEC) != 0) {
        munmap(page, 4096);
        GTEST_SKIP() << "no executable page far from the code";
    }
    TMem block{};
    TKernelList list;
    list.Add(reinterpret_cast<TAudioFkt>(page), &block);
    {
        AudioLoop loop = list.Build();
        ASSERT_TRUE(loop.IsGenerated());
        EXPECT_EQ(loop.CodeBytes(), 4u + 10u + 12u + 5u);   // call through rax
        loop.Run();
    }
    EXPECT_EQ(block.mPosition, 7);
    munmap(page, 4096);
}

TEST(AudioLoop, LinkedKernelsInARowTakeOneCallPerRun)
{
    // Arithmetic kernels come in linked form, the test's own do not.
    std::vector<TMem> blocks(200);
    TKernelList list;
    auto add = [&](TAudioFkt fkt) {
        TMem& b = blocks[list.mems.size()];
        if (!b.mpValues) {
            b.Init(nullptr, 1, 1, 0, 1);
            b.AllocateVoiceData();
        }
        list.Add(fkt, &b);
    };
    TMem probe{};
    probe.Init(nullptr, 1, 1, 0, 1);
    probe.AllocateVoiceData();
    const TAudioFkt negation = GetMonoAudioFkt(QueryOf(types::kInvert, &probe));
    struct Case {
        int linkedBefore, others, linkedAfter, calls;
    } cases[] = {
        {3, 1, 1, 3},      // a run, the other kernel, a lone linked kernel
        {1, 0, 0, 1},      // a lone linked kernel is called as it is
        {130, 0, 0, 3},    // runs of at most 64 links
        {2, 2, 64, 4},
    };
    for (const Case& c : cases) {
        list = {};
        for (int i = 0; i < c.linkedBefore; ++i)
            add(negation);
        for (int i = 0; i < c.others; ++i)
            add(AddOne);
        for (int i = 0; i < c.linkedAfter; ++i)
            add(negation);
        AudioLoop loop = list.Build();
        ASSERT_TRUE(loop.IsGenerated());
        EXPECT_EQ(loop.CodeBytes(), 4u + 15u * size_t(c.calls) + 5u) << c.linkedBefore << "," << c.others;
    }
    for (TMem& b : blocks)
        b.FreeAll();
    probe.FreeAll();
}

TEST(AudioLoop, GeneratedRoutineMatchesThePlainLoop)
{
    // A random graph of arithmetic modules, linked in runs, with kernels of no
    // family between them, wired forwards and backwards, so that the results
    // depend on the order of the calls across ticks.
    // Kinds come in rows of one to six, so that rows of four blocks of one
    // vector kernel take one step, unless one of them reads another.
    const TModuleType kinds[] = {types::kAdd2,  types::kAdd3,  types::kAdd4,       types::kInvert,
                                 types::kMult2, types::kMult3, types::kReciprocal, types::kDivide};
    const int inputsOf[] = {2, 3, 4, 1, 2, 3, 1, 2};
    constexpr int kModules = 400;   // more code than one page
    auto run = [&](AudioLoop::TForm form) {
        std::mt19937 random(7);
        std::vector<TMem> blocks(kModules);
        TKernelList list;
        int k = 0, row = 0;
        for (int i = 0; i < kModules; ++i) {
            if (row-- == 0) {
                k = int(random() % std::size(kinds));
                row = int(random() % 6);
            }
            TMem& b = blocks[size_t(i)];
            b.Init(nullptr, inputsOf[k], 1, 0, 1);
            b.AllocateVoiceData();
            b.mpValues[0] = float(int(random() % 7) - 3) * 0.5f;
            list.Add(random() % 10 == 0 ? AddOne : GetMonoAudioFkt(QueryOf(kinds[k], &b)), &b);
        }
        for (int i = 0; i < kModules; ++i)   // a third of the inputs read a block nearby
            for (int in = 0; in < blocks[size_t(i)].mNumInputs; ++in) {
                const int near = std::clamp(i + int(random() % 7) - 3, 0, kModules - 1);
                blocks[size_t(i)].mppInputs[in] = blocks[random() % 3 == 0 ? near : random() % kModules].mpValues;
            }
        AudioLoop loop = list.Build(form);
        std::vector<float> values;   // every block's output after every tick
        for (int tick = 0; tick < 20; ++tick) {
            loop.Run();
            for (const TMem& b : blocks)
                values.push_back(b.mpValues[0]);
        }
        for (TMem& b : blocks)
            b.FreeAll();
        return values;
    };
    // The dividers and multipliers drive much of the graph to NaN within the
    // twenty ticks, and which NaN an operation keeps depends on how the
    // compiler ordered its operands: any NaN matches any, every other value
    // bit for bit.
    const std::vector<float> generated = run(AudioLoop::TForm::Auto), plain = run(AudioLoop::TForm::Plain);
    ASSERT_EQ(generated.size(), plain.size());
    size_t finite = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (std::isnan(plain[i]) && std::isnan(generated[i]))
            continue;
        ++finite;
        ASSERT_EQ(std::bit_cast<uint32_t>(generated[i]), std::bit_cast<uint32_t>(plain[i]))
            << "block " << i % kModules << " after tick " << i / kModules;
    }
    EXPECT_GT(finite, plain.size() / 4) << "the graph stays finite long enough to show the order of the calls";
}

TEST(AudioLoop, SelectorsFollowTheTypeTable)
{
    TMem withValues{};
    withValues.Init(nullptr, 2, 1, 0, 1);
    withValues.AllocateVoiceData();
    TMem withoutValues{};

    for (TModuleType type : {types::kAdd2, types::kAdd3, types::kAdd4, types::kAdd6, types::kAdd8, types::kInvert,
                             types::kMult2, types::kMult3, types::kMult4, types::kMult6, types::kReciprocal,
                             types::kDivide, types::kAdd16}) {
        TKernelQuery q = QueryOf(type, &withValues);
        EXPECT_NE(GetMonoAudioFkt(q), nullptr) << type.number;
        EXPECT_NE(GetPolyAudioFkt(q), nullptr) << type.number;
        EXPECT_NE(GetMonoAudioFkt(q), GetPolyAudioFkt(q)) << type.number;
        q.mem = &withoutValues;
        EXPECT_EQ(GetMonoAudioFkt(q), nullptr) << type.number;
    }
    const TModuleType pastTheLast{kCategoryModule, HighestTypeNumber(kCategoryModule) + 1};
    const TModuleType negative{kCategoryModule, -1};
    for (TModuleType type : {types::kEventAdd3, types::kEventAdd2, types::kEventInvert, types::kEventMult3,
                             types::kEventMult2, types::kEventReciprocal, pastTheLast, negative}) {
        const TKernelQuery q = QueryOf(type, &withValues);
        EXPECT_EQ(GetMonoAudioFkt(q), nullptr) << type.number;
        EXPECT_EQ(GetPolyAudioFkt(q), nullptr) << type.number;
    }
    // Other basic families answer through the same selector.
    EXPECT_NE(GetMonoAudioFkt(QueryOf(types::kMixer2, &withValues)), nullptr);
    EXPECT_EQ(GetMonoAudioFkt({.category = 2, .type = 0, .mem = &withValues}), nullptr);
    withValues.FreeAll();
}

TEST(AudioLoop, OnlyAnXYSourceInModeSevenWithAConnectedOutputMayHaveAKernel)
{
    TMem block{};
    block.Init(nullptr, 0, 2, 2, 1);
    block.AllocateVoiceData();
    const TModuleType pastTheLast{kCategoryModule, HighestTypeNumber(kCategoryModule) + 1};
    struct Case {
        TModuleType type;
        int mode;
        bool connected, expected;
    } cases[] = {
        {types::kXY, 7, true, true},         {types::kXY, 6, true, false},        {types::kXY, 7, false, false},
        {types::kTempoInfo, 7, true, false}, {types::kToVoice, 0, false, true},   {pastTheLast, 0, false, false},
        {types::kAudioSwitch1, 7, true, false},
    };
    for (const Case& c : cases) {
        TKernelQuery q = QueryOf(c.type, &block);
        q.xyMode = c.mode;
        q.xyOutputConnected = c.connected;
        EXPECT_EQ(MayHaveAudioKernel(q), c.expected) << c.type.category << "," << c.type.number << " mode " << c.mode;
    }
    block.FreeAll();
}
