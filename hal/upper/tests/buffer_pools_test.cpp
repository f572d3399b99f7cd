/*
 * Checks how the buffer pools size, share out and hand over their buffers, using only the public
 * calls of CFENNIXBufferPools. Format builds the video formats, and the two doubles play a
 * hardware control that offers working resolutions through an enumerator. Tests set a format,
 * register clients and requirements, and then read back counts or allotments; where real buffers
 * are needed, AllocateBuffers has to come before GetHwBuffer. Pools are built afresh for each
 * test, and for each case of the read-ahead table, so no registration carries over.
 */
#include <fennix/buffer_pools.h>

#include <kestral/pixel_format_ids.h>
#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <vector>

namespace buffer_pools_test {

// Fields not set here stay zero. The real structure size in dwSize matters, because the pools
// treat a 1 there as a mark, which the first test uses.
tagKQHwVideoFormat Format(LONG kind, DWORD width, DWORD height, const GUID& image)
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.videoConfig = kind;
    f.dFrameRate = 25.0;
    f.dwWidth = width;
    f.dwHeight = height;
    f.idImageFormat = image;
    f.fieldDominance = 2;
    return f;
}

// A YUV codec whose samples unpack to 10 bits.
constexpr ULONG kPacked10Bit = 2000;

// The records a working-resolution list hands out, one by one.
class ResolutionList final : public tovaline_test::OwnedDouble<IEnumKQHwVideoFormat> {
public:
    explicit ResolutionList(std::vector<tagKQHwVideoFormat> records) : m_records(std::move(records)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
        if (*out)
            AddRef();
        return *out ? S_OK : E_NOINTERFACE;
    }
    // Follows the COM enumerator convention: S_OK only when the full count was delivered. With two
    // records, asking for three yields two and S_FALSE, and the next call yields none and S_FALSE.
    // An empty list therefore answers S_FALSE at once to a request for one.
    STDMETHODIMP Next(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched) override
    {
        ULONG n = 0;
        for (; n < count && m_next < m_records.size(); ++n)
            records[n] = m_records[m_next++];
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

private:
    std::vector<tagKQHwVideoFormat> m_records;
    size_t m_next = 0;
};

// A hardware control's working resolutions: the same offers for every format.
class OfferedResolutions final
    : public tovaline_test::FaceDouble<IKQHwWorkingResolutions, IID_IKQHwWorkingResolutions> {
public:
    // Each call hands out a new list over a copy of the offers, so a change to them shows only in
    // later calls. The question and the number of calls are kept for the tests to inspect.
    STDMETHODIMP EnumWorkingResolutions(const tagKQHwVideoStorageFormat* format, IEnumKQHwVideoFormat** out) override
    {
        asked = *format;
        ++calls;
        *out = new ResolutionList(offers);
        return S_OK;
    }
    std::vector<tagKQHwVideoFormat> offers;
    tagKQHwVideoStorageFormat asked{};
    int calls = 0;
};

// Measures a working buffer by allocating the pools anew and drawing one for the effect client,
// which the test must have added with AddClient. If none comes the result is 0, which fails the
// callers' lower bounds. The buffer is released so that the next measurement finds the pool full.
ULONG WorkingBufferSize(CFENNIXBufferPools& pools)
{
    EXPECT_EQ(pools.AllocateBuffers(1), S_OK);
    IKQLHwBuffer* buffer = nullptr;
    EXPECT_EQ(pools.GetHwBuffer(kPoolClientEffect, 0, &buffer), S_OK);
    ULONG size = 0;
    if (buffer) {
        buffer->GetBufferSize(&size);
        buffer->Release();
    }
    return size;
}

} // namespace buffer_pools_test

using namespace buffer_pools_test;

TEST(BufferPools, FloatWorkingPoolsTakeTheWorkingResolutionTheControlOffers)
{
    CFENNIXBufferPools pools;
    const tagKQHwVideoFormat format = Format(8, 64, 36, MFIF_RGBA_S2_14);
    ASSERT_EQ(pools.SetFormat(&format, 1), S_OK);
    tagKQHwVideoFormat got{};
    EXPECT_EQ(pools.GetWorkingResolutionFormat(format, &got), S_FALSE) << "no control yet";
    EXPECT_EQ(pools.GetWorkingResolutionFormat(format, nullptr), E_POINTER);

    OfferedResolutions control;
    control.offers = {Format(8, 32, 18, MFIF_RGBA_S2_14), Format(8, 16, 9, MFIF_RGBA_S2_14)};
    pools.SetWorkingResolutions(&control);
    // Two sizes are on offer and the first, 32 by 18, is taken. The control is asked with the full
    // 64 by 36 format and the codec id given to SetFormat.
    ASSERT_EQ(pools.GetWorkingResolutionFormat(format, &got), S_OK);
    EXPECT_EQ(got.dwWidth, 32u);
    EXPECT_EQ(got.dwHeight, 18u);
    EXPECT_EQ(control.asked.format.dwWidth, 64u);
    EXPECT_EQ(control.asked.vcid, 1u);
    EXPECT_EQ(control.asked.dRatio, 1.0);
    EXPECT_EQ(control.References(), 1u) << "the pools keep no reference";
    // A format whose first field is 1 is its own working resolution.
    tagKQHwVideoFormat marked = format;
    marked.dwSize = 1;
    // The unchanged call count below shows that the marked format is answered without asking the
    // control.
    const int calls = control.calls;
    ASSERT_EQ(pools.GetWorkingResolutionFormat(marked, &got), S_OK);
    EXPECT_EQ(got.dwWidth, 64u);
    EXPECT_EQ(control.calls, calls);

    // With a float user the working pool holds float pictures of the offered size.
    pools.AddClient(kPoolClientEffect, 0);
    pools.RequireSequenceBuffers(1, 0);
    // This is 36864 bytes. A quarter of it, 9216, is the lower bound for the format's own pixels,
    // which take 64 x 36 x 8 = 18432.
    const ULONG wholeFloat = 64 * 36 * 16;
    EXPECT_GE(WorkingBufferSize(pools), wholeFloat / 4) << "no float user: the format's own 8-byte pixels";
    pools.AddFloatUser(true);
    const ULONG offered = WorkingBufferSize(pools);
    // The offered size needs 32 x 18 x 16 = 9216 bytes, while the full size would need 36864, so
    // the upper bound shows that the offer was used.
    EXPECT_GE(offered, 32u * 18 * 16);
    EXPECT_LT(offered, wholeFloat);
    // Offers of none leave the format's own size; so does a control that went.
    control.offers.clear();
    EXPECT_EQ(pools.GetWorkingResolutionFormat(format, &got), S_FALSE);
    EXPECT_GE(WorkingBufferSize(pools), wholeFloat);
    // The control is declared after the pools and is destroyed before them. As they hold no
    // reference to it, it has to be taken away while it still exists.
    pools.SetWorkingResolutions(nullptr);
    EXPECT_GE(WorkingBufferSize(pools), wholeFloat);
    pools.AddFloatUser(false);
    pools.Reset(0);
}

TEST(BufferPools, StreamReaderReadAheadFollowsTheFormat)
{
    // In the 720 by 576 rows the registered number is count times multiplier, 3 x 2 = 6 and 0 x 5
    // = 0. In the other rows the format decides: the same 3 and 2 give 8 for the packed 1920 by
    // 1080 picture but 2 for the 4096 by 2160 one.
    const struct {
        tagKQHwVideoFormat format;
        ULONG vcid;
        ULONG count;
        ULONG multiplier;
        ULONG registered;
    } cases[] = {
        {Format(1, 1920, 1080, MFIF_CbYCrY_16), kPacked10Bit, 3, 2, 8},
        {Format(1, 4096, 2160, MFIF_CbYCrY_16), kPacked10Bit, 3, 2, 2},
        // A 16-bit picture that no codec packs reads two at a time too.
        {Format(1, 1920, 1080, MFIF_RGBA_S2_14), 1, 3, 2, 2},
        {Format(4, 720, 576, MFIF_CbYCrY_16), 1, 3, 2, 6},
        {Format(4, 720, 576, MFIF_CbYCrY_16), 1, 0, 5, 0},
    };
    for (const auto& c : cases) {
        CFENNIXBufferPools pools;
        ASSERT_EQ(pools.SetFormat(&c.format, c.vcid), S_OK);
        // A requirement the reader shares with nobody gives it what it wants.
        pools.AddRequirement({1, 2, 0, 100, FALSE});
        EXPECT_EQ(pools.RequireClient(kPoolClientStreamReader, 4, c.count, c.multiplier), S_OK);
        EXPECT_EQ(pools.RegisteredCount(kPoolClientStreamReader, 4), c.registered) << c.format.dwWidth;
        // The requirement of 100 exceeds every registered number in the table, so it never limits
        // the allotment.
        EXPECT_EQ(pools.GetAllotment(kPoolClientStreamReader, 4, 2, 1, 0), c.registered);
    }
}

TEST(BufferPools, FairShareAllotments)
{
    CFENNIXBufferPools pools;
    const tagKQHwVideoFormat sd = Format(4, 720, 576, MFIF_CbYCrY_16);
    // With this format a stream reader wants count times multiplier, which gives the 6 and 4 noted
    // below.
    pools.SetFormat(&sd, 1);
    pools.RequireClient(kPoolClientStreamReader, 0, 2, 3);          // minimum 2, wants 6
    pools.RequireClient(kPoolClientStreamReader, 1, 1, 4);          // minimum 1, wants 4
    pools.RequireClient(kPoolClientStreamReader, 2, 1, 0xFFFFFFFF); // whatever is left
    pools.RequireClient(kPoolClientDecoder, 0, 0, 0);               // fixed 8
    pools.RequireClient(kPoolClientImageSource, 0, 0, 0);           // fixed 1
    pools.RequireClient(kPoolClientDisplay, 0, 0, 0);               // fixed 1, takes no part
    pools.AddRequirement({2, 2, 0x4, 30, FALSE});                   // one each, fixed, then shares
    pools.AddRequirement({3, 2, 0x8, 5, FALSE});                    // too few for the fixed: minimums
    pools.AddRequirement({1, 7, 0, 50, FALSE});                     // encoder buffers: nothing
    pools.AddRequirement({4, 3, 0, 7, FALSE});                      // no per-client bits: shares only
    pools.AddRequirement({5, 3, 0, 0, FALSE});                      // empty: not stored
    pools.RequireClient(kPoolClientEncoder, 0, 0, 0);               // fixed 4; the distribution runs again

    // The columns are named after the requirement they test. For r2, the fixed clients take 8 + 1
    // + 4 = 13 of the 30, and the three readers get 5 each from the remaining 17. For r3 there are
    // only 5 buffers, yet the fixed clients still show their full numbers.
    const struct {
        ULONG kind, index;
        int64_t r2, r3, r7, r4;
    } expected[] = {
        {kPoolClientStreamReader, 0, 5, 2, 0, 3}, {kPoolClientStreamReader, 1, 5, 1, 0, 3},
        {kPoolClientStreamReader, 2, 5, 3, 0, 0}, {kPoolClientDecoder, 0, 8, 8, 0, 8},
        {kPoolClientImageSource, 0, 1, 1, 0, 1},  {kPoolClientEncoder, 0, 4, 4, 0, 4},
        {kPoolClientDisplay, 0, 0, 0, 0, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(testing::Message() << e.kind << "/" << e.index);
        // The third argument is the requirement's second field and the fourth is its first, so 2,
        // 3 here finds the requirement written as {3, 2, ...} above.
        EXPECT_EQ(pools.GetAllotment(e.kind, e.index, 2, 2, 0), e.r2);
        EXPECT_EQ(pools.GetAllotment(e.kind, e.index, 2, 3, 0), e.r3);
        EXPECT_EQ(pools.GetAllotment(e.kind, e.index, 7, 1, 0), e.r7);
        EXPECT_EQ(pools.GetAllotment(e.kind, e.index, 3, 4, 0), e.r4);
        // Zeros in place of a requirement ask for the client's largest allotment over all of them,
        // for example 5 for the first reader out of 5, 2, 0 and 3.
        EXPECT_EQ(pools.GetAllotment(e.kind, e.index, 0, 0, 0), std::max({e.r2, e.r3, e.r7, e.r4}));
    }
    EXPECT_TRUE(pools.HasRequirements());
    // Clearing drops the allotments along with the requirements: even the decoder's fixed 8 reads
    // 0 afterwards.
    pools.ClearAllocations();
    EXPECT_FALSE(pools.HasRequirements());
    EXPECT_EQ(pools.GetAllotment(kPoolClientDecoder, 0, 2, 2, 0), 0);
}

TEST(BufferPools, BuffersComeFromTheClientsPool)
{
    CFENNIXBufferPools pools;
    const tagKQHwVideoFormat small = Format(8, 64, 36, MFIF_RGBA_S2_14);
    ASSERT_EQ(pools.SetFormat(&small, 1), S_OK);
    EXPECT_EQ(pools.SetFormat(&small, 1), S_FALSE);
    // Between two unpacked codecs nothing changes; a packed one resizes the reader's pool.
    EXPECT_EQ(pools.SetFormat(&small, 77), S_FALSE);
    EXPECT_EQ(pools.SetFormat(&small, kPacked10Bit), S_OK);

    // Unregistered clients get nothing.
    IKQLHwBuffer* buffer = reinterpret_cast<IKQLHwBuffer*>(1);
    // The pointer starts out non-null, so the next check proves that a failing call clears it.
    EXPECT_EQ(pools.GetHwBuffer(kPoolClientLut, 0, &buffer), E_FAIL);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(pools.GetHwBuffer(kPoolClientLut, 0, nullptr), E_POINTER);
    EXPECT_EQ(pools.NbrFreeBuffers(kPoolClientLut, 0), 0u);
    tagKQBufferPoolCallbackInfo info{};
    EXPECT_EQ(pools.RegisterCallback(kPoolClientLut, 0, &info), E_FAIL);
    EXPECT_EQ(pools.RemoveClient(kPoolClientLut, 0, 0), S_FALSE);

    // A client both required and working draws from the working pool.
    pools.RequireClient(kPoolClientImageSource, 0, 0, 0);
    pools.AddClient(kPoolClientImageSource, 0);
    pools.RequireSequenceBuffers(3, 0);
    pools.RequireSequenceBuffers(2, 0); // smaller without force: kept
    ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
    // The one sequence buffer comes from the image source's fixed requirement of 1, and the three
    // working buffers from the larger request above. Drawing one lowers only the working count,
    // and releasing it brings that count back to 3.
    EXPECT_EQ(pools.NbrFreeSequenceBuffers(), 1u);
    EXPECT_EQ(pools.NbrFreeBuffers(kPoolClientImageSource, 0), 3u);
    ASSERT_EQ(pools.GetHwBuffer(kPoolClientImageSource, 0, &buffer), S_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(pools.NbrFreeBuffers(kPoolClientImageSource, 0), 2u);
    EXPECT_EQ(pools.NbrFreeSequenceBuffers(), 1u);
    buffer->Release();
    EXPECT_EQ(pools.NbrFreeBuffers(kPoolClientImageSource, 0), 3u);
    // Three working buffers and one sequence buffer hold 4 x 18432 = 73728 bytes of pixels, and
    // the peak has to lie above that.
    EXPECT_GT(pools.PeakMemory(), 4u * 64 * 36 * 8);

    // Once no longer a working client it draws from the sequence pool.
    EXPECT_EQ(pools.RemoveClient(kPoolClientImageSource, 0, 0), S_OK);
    EXPECT_EQ(pools.NbrFreeBuffers(kPoolClientImageSource, 0), 1u);
    pools.Reset(0);
    EXPECT_EQ(pools.NbrFreeBuffers(kPoolClientImageSource, 0), 0u);
}
