#include <vintrel/buffer_pool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

tagKQHwVideoFormat Format(ULONG width, ULONG height, const GUID& image, ULONG ancillary = 0)
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwWidth = width;
    f.dwHeight = height;
    f.idImageFormat = image;
    f.dwAncillaryLines = ancillary;
    return f;
}

int g_calls = 0;
ULONG g_first = 0;
void CountCall(ULONG first, ULONG)
{
    ++g_calls;
    g_first = first;
}

} // namespace

TEST(BufferPool, SizeIsTheNextPagePastThePictureAndAHeadRoom)
{
    struct Case {
        ULONG width, height, expected;
    };
    // 64 x 128 mono is exactly 8192 bytes, 128 x 128 16384; 720 x 486 CbYCrY with alpha (24 bits per pixel).
    for (const Case& c : {Case{128, 128, 16384 + 8192 + 8192}, Case{64, 128, 8192 + 8192 + 8192}}) {
        CHwBufferPool pool;
        const tagKQHwVideoFormat f = Format(c.width, c.height, MFIF_MONO_RAW_8_TD);
        ASSERT_EQ(pool.SetBufferSize(&f, 0, 0), S_OK);
        EXPECT_EQ(pool.GetBufferSize(), c.expected) << c.width;
    }
}

TEST(BufferPool, ClientsAddUpAndBuffersCycle)
{
    CHwBufferPool pool;
    pool.SetName(L"Sequence Pool");
    const tagKQHwVideoFormat f = Format(720, 486, MFIF_CbYCrY_16, 10);
    ASSERT_EQ(pool.SetBufferSize(&f, 0, 0), S_OK);
    const ULONG size = pool.GetBufferSize();
    // 720 x 496 lines of 16-bit CbYCrY, to the next page past it, and the head room.
    EXPECT_EQ(size, (720u * 496 * 2 / 8192 + 1) * 8192 + 8192);
    pool.RegisterClient(9, 0, 15);
    pool.RegisterClient(9, 0, 20);
    pool.RegisterClient(3, 2, 1);
    EXPECT_EQ(pool.GetClientCount(9, 0), 20u);
    EXPECT_EQ(pool.NbrStreams(), 3u);
    ASSERT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    EXPECT_EQ(pool.NbrAllocatedBuffers(), 21u);
    EXPECT_EQ(pool.NbrFreeBuffers(), 21u);

    std::vector<IKQLHwBuffer*> out;
    for (int i = 0; i < 21; ++i) {
        IKQLHwBuffer* b = nullptr;
        ASSERT_EQ(pool.GetHwBuffer(&b), S_OK);
        ULONG head = 0;
        b->GetHeadroomSize(&head);
        EXPECT_EQ(head, 8192u);
        EXPECT_EQ(b->GetStatus(), KQHW_E_EMPTY);
        out.push_back(b);
    }
    IKQLHwBuffer* none = reinterpret_cast<IKQLHwBuffer*>(1);
    EXPECT_EQ(pool.GetHwBuffer(&none), KQHW_E_NO_FREE_BUFFER);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(pool.NbrInUseBuffers(), 21u);

    // A returned buffer goes to the end of the free list.
    out[4]->Release();
    out[2]->Release();
    EXPECT_EQ(pool.NbrFreeBuffers(), 2u);
    EXPECT_EQ(pool.NbrInUseBuffers(), 19u);
    IKQLHwBuffer* again = nullptr;
    ASSERT_EQ(pool.GetHwBuffer(&again), S_OK);
    EXPECT_EQ(again, out[4]);
    out[4] = again;
    out.erase(out.begin() + 2);
    for (IKQLHwBuffer* b : out)
        b->Release();
    EXPECT_EQ(pool.NbrFreeBuffers(), 21u);
    EXPECT_EQ(pool.NbrInUseBuffers(), 0u);

    // The same size keeps the buffers.
    ASSERT_EQ(pool.SetBufferSize(&f, 0, 0), S_OK);
    EXPECT_EQ(pool.NbrAllocatedBuffers(), 21u);
    EXPECT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    EXPECT_EQ(pool.NbrAllocatedBuffers(), 21u);
}

TEST(BufferPool, ReallocationKeepsMemoryOfBuffersStillOut)
{
    CHwBufferPool pool;
    const tagKQHwVideoFormat f = Format(64, 36, MFIF_CbYCrY_16);
    pool.SetBufferSize(&f, 0, 0);
    pool.RegisterClient(1, 0, 2);
    ASSERT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    IKQLHwBuffer* held = nullptr;
    ASSERT_EQ(pool.GetHwBuffer(&held), S_OK);
    pool.RegisterClient(1, 0, 3);
    ASSERT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    EXPECT_EQ(pool.NbrFreeBuffers(), 3u);
    EXPECT_EQ(pool.NbrInUseBuffers(), 0u); // the old buffer is no longer the pool's
    // The buffer still out can be written; ASan would report a write into freed memory.
    held->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36);
    unsigned char* p = nullptr;
    ULONG n = 0;
    ASSERT_EQ(held->GetCompositeData(&p, &n), S_OK);
    std::fill(p, p + n, 0x80);
    held->Release();
    EXPECT_EQ(pool.NbrFreeBuffers(), 3u);
    ASSERT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    EXPECT_EQ(pool.NbrAllocatedBuffers(), 3u);
}

TEST(BufferPool, DeallocationCallbacksRunOnce)
{
    CHwBufferPool pool;
    tagKQBufferPoolCallbackInfo info{&CountCall, 0, 7, 8};
    EXPECT_EQ(pool.RegisterCallback(nullptr), E_INVALIDARG);
    tagKQBufferPoolCallbackInfo empty{};
    EXPECT_EQ(pool.RegisterCallback(&empty), E_INVALIDARG);
    EXPECT_EQ(pool.RegisterCallback(&info), S_OK);
    EXPECT_EQ(pool.RegisterCallback(&info), S_FALSE);
    g_calls = 0;
    pool.DeallocateBuffers(1);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_first, 7u);
    pool.DeallocateBuffers(1);
    EXPECT_EQ(g_calls, 1);
    pool.RegisterCallback(&info);
    pool.UnregisterCallback(&info);
    pool.DeallocateBuffers(1);
    EXPECT_EQ(g_calls, 1);
}

namespace {
std::vector<ULONG> g_remaining;
void Record(ULONG remaining, int64_t, int64_t, int64_t)
{
    g_remaining.push_back(remaining);
}
} // namespace

TEST(BufferPool, ReleaseCallbackSeesEveryRelease)
{
    std::vector<unsigned char> memory(64);
    g_remaining.clear();
    auto* b = new CKQHALHwBuffer(memory.data(), 64, 0, static_cast<lhBufferFormat>(1), static_cast<HW_Domain>(1),
                                 GUID_NULL, &Record, 0, 0, 0);
    b->AddRef();  // the client's reference
    b->Release(); // the client lets go: the owner's reference is left
    b->Release(); // the owner lets go
    EXPECT_EQ(g_remaining, (std::vector<ULONG>{1, 0}));
}

// A user giving buffers back while the pool lets its buffers go takes the two
// locks in one order only: a release calls back into the pool under the
// buffer's lock, so the pool never releases a buffer under its own lock.
TEST(BufferPool, ReleasesRacingADeallocationTakeTheLocksInOneOrder)
{
    CHwBufferPool pool;
    const tagKQHwVideoFormat f = Format(64, 36, MFIF_CbYCrY_16);
    pool.SetBufferSize(&f, 0, 0);
    pool.RegisterClient(1, 0, 4);
    ASSERT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread user([&] {
        while (!done) {
            IKQLHwBuffer* buffer = nullptr;
            if (pool.GetHwBuffer(&buffer) == S_OK && buffer) {
                ++taken;
                buffer->Release();
            }
        }
    });
    for (int round = 0; round < 200 || (taken < 20 && round < 100000); ++round) {
        pool.DeallocateBuffers(1);
        pool.ReadyBuffers(0, 0);
    }
    done = true;
    user.join();
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(pool.NbrInUseBuffers(), 0u);
}
