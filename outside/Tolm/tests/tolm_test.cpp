/*
 * Checks the banded, multi-threaded image helpers against their single-threaded counterparts or
 * against values worked out by hand. The image tests build repeatable noise, run both forms on
 * equal inputs and compare whole buffers byte for byte, so a wrong row at a band edge shows up as
 * a difference. The pan and zoom test instead checks pixels against a computed rectangle. The last
 * two tests drive the band callback directly and count how often it visits a row, first from one
 * caller, then from several threads with nested calls.
 */
#include <tolm/tolm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The generator starts from the same state on each call, so two images of one size hold identical
// bytes. The copy test relies on this to begin with two equal targets.
platform::ComPtr<IKQImage> Noise(LONG w, LONG h)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, VEMTUID_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* p = nullptr;
    image->GetPixels(&p);
    auto* b = static_cast<BYTE*>(p);
    std::uint32_t state = 12345;
    for (LONG i = 0; i < w * h * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        b[i] = static_cast<BYTE>(state >> 24);
    }
    return image;
}

// The sizes are compared before the bytes, so memcmp never runs past the shorter buffer. Two empty
// buffers count as different, which keeps a conversion that produced nothing from passing.
bool SameBytes(IKQImage* a, IKQImage* b)
{
    ULONG na = 0, nb = 0;
    a->GetBufferSize(&na);
    b->GetBufferSize(&nb);
    void *pa = nullptr, *pb = nullptr;
    a->GetPixels(&pa);
    b->GetPixels(&pb);
    return na == nb && na > 0 && std::memcmp(pa, pb, na) == 0;
}

TEST(TolmConvert, BandsGiveTheSingleThreadedResult)
{
    // 257 is prime, so any split into 2 to 256 bands must leave bands of unequal height, which
    // exercises the handling of the remainder.
    platform::ComPtr<IKQImage> source = Noise(130, 257);
    for (const GUID* format : {&VEMTUID_CbYCrY_V210, &VEMTUID_CbYCrY_16_SF_TFF, &VEMTUID_RGBA_FLOAT}) {
        platform::ComPtr<IKQImage> one, many;
        ASSERT_EQ(qbILConvertImage(source.get(), IID_IKQImage, one.put_void(), *format, qbILGetAllFlags(), 15), S_OK);
        ASSERT_EQ(qbILConvertImageMT(source.get(), IID_IKQImage, many.put_void(), *format, qbILGetAllFlags(), 15),
                  S_OK);
        EXPECT_TRUE(SameBytes(one.get(), many.get()));
    }
}

TEST(TolmConvert, RegionFormReformatsTheTargetOnceAndHonoursTheOffset)
{
    platform::ComPtr<IKQImage> source = Noise(64, 200);
    platform::ComPtr<IKQImage> a, b;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 80, 240, VEMTUID_RGBA_RAW_32, 0, a.put_void()), S_OK);
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 80, 240, VEMTUID_RGBA_RAW_32, 0, b.put_void()), S_OK);
    // The placed region does not fill the 80 x 240 target. The comparison covers the full buffers,
    // so the margins around the region have to agree as well as the converted pixels.
    const qbILBox box{4, 10, 60, 190};
    const qbILPoint at{8, 20};
    ASSERT_EQ(qbILConvertImage(source.get(), a.get(), VEMTUID_CbYCrY709_16, 0, &box, &at, 15), S_OK);
    ASSERT_EQ(
        CTolmMultiThreadingService::qbILConvertImageTolm(source.get(), b.get(), VEMTUID_CbYCrY709_16, 0, &box, &at, 15),
        S_OK);
    EXPECT_TRUE(SameBytes(a.get(), b.get()));
}

TEST(TolmConvert, BadArgumentsAreRefused)
{
    platform::ComPtr<IKQImage> out;
    EXPECT_EQ(qbILConvertImageMT(nullptr, IID_IKQImage, out.put_void(), VEMTUID_RGBA_RAW_32, 0, 15), E_POINTER);
    platform::ComPtr<IKQImage> source = Noise(4, 4);
    EXPECT_EQ(qbILConvertImageMT(source.get(), IID_IKQImage, out.put_void(), MFIF_GENERIC, 0, 15), E_INVALIDARG);
    // Both refused calls were given the same pointer, so this one check shows that neither left an
    // image behind.
    EXPECT_FALSE(out);
}

TEST(TolmHelpers, CopyAndFillGiveTheSingleThreadedResult)
{
    platform::ComPtr<IKQImage> source = Noise(90, 300);
    // The targets must start out equal, because pixels outside the copied region keep their noise
    // and are compared too.
    platform::ComPtr<IKQImage> one = Noise(100, 310), many = Noise(100, 310);
    const qbILBox box{3, 7, 85, 290};
    const qbILPoint at{5, 9};
    ASSERT_EQ(qbILConvertImage(source.get(), one.get(), VEMTUID_NULL, qbILGetAllFlags(), &box, &at, 7), S_OK);
    ASSERT_EQ(CTolmMultiThreadingService::qbILCopyImageTolm(source.get(), many.get(), &box, &at, 7), S_OK);
    EXPECT_TRUE(SameBytes(one.get(), many.get()));

    const qbILColor colour(0.2, 0.4, 0.6, 0.8);
    const qbILBox area{10, 20, 70, 280};
    // The fill runs on the two images that have just been found equal, so a difference after it
    // comes from the fill and not from the copy.
    ASSERT_EQ(qbILFillImageWithColor(one.get(), colour, 15, &area, nullptr), S_OK);
    ASSERT_EQ(CTolmMultiThreadingService::qbILFillImageWithColorTolm(many.get(), colour, 15, &area, nullptr), S_OK);
    EXPECT_TRUE(SameBytes(one.get(), many.get()));
    EXPECT_EQ(CTolmMultiThreadingService::qbILFillImageWithColorTolm(nullptr, colour, 15, nullptr, nullptr), E_POINTER);
}

TEST(TolmHelpers, PanZoomScalesAboutTheCentreOverTheBackground)
{
    // A 10 x 10 grey source doubled into a 64 x 64 target centred at (32, 40).
    platform::ComPtr<IKQImage> source, target;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 10, 10, VEMTUID_RGBA_RAW_32, 0, source.put_void()), S_OK);
    ASSERT_EQ(qbILFillImageWithColor(source.get(), qbILColor(0.5, 0.5, 0.5, 1.0), 15, nullptr, nullptr), S_OK);
    target = Noise(64, 64);
    ASSERT_EQ(CTolmMultiThreadingService::qbILPanZoomHelperTolm(source.get(), target.get(), 2.0, 2.0, 32.0, 40.0, 0,
                                                                0.0, nullptr, nullptr, 15, qbILColor(0, 0, 1, 1)),
              S_OK);
    void* p = nullptr;
    target->GetPixels(&p);
    const auto* b = static_cast<const BYTE*>(p);
    // Buffer rows count from the bottom; the centre is given from the top-left.
    auto pixel = [&](LONG x, LONG y) { return b + ((63 - y) * 64 + x) * 4; };
    for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 64; ++x) {
            // Doubling 10 gives a side of 20, so 10 pixels lie on either side of the centre: x
            // runs from 32 - 10 = 22 up to but not including 42, and y from 40 - 10 = 30 up to but
            // not including 50.
            const bool inside = x >= 22 && x < 42 && y >= 30 && y < 50;
            const BYTE* px = pixel(x, y);
            if (inside) {
                // Half of 255 is 127.5, so a tolerance of 1 accepts either rounding. The
                // background bytes, 0 and 255, are exact and need none.
                ASSERT_NEAR(px[0], 128, 1) << x << "," << y;
                ASSERT_NEAR(px[2], 128, 1) << x << "," << y;
            } else {
                ASSERT_EQ(px[0], 0) << x << "," << y;
                ASSERT_EQ(px[2], 255) << x << "," << y;
            }
        }
    EXPECT_EQ(CTolmMultiThreadingService::qbILPanZoomHelperTolm(source.get(), target.get(), 2.0, 2.0, 32.0, 40.0, 0,
                                                                90.0, nullptr, nullptr, 15, qbILColor()),
              E_NOTIMPL);
    EXPECT_EQ(CTolmMultiThreadingService::qbILPanZoomHelperTolm(source.get(), target.get(), 0.0, 2.0, 32.0, 40.0, 0,
                                                                0.0, nullptr, nullptr, 15, qbILColor()),
              E_INVALIDARG);
}

TEST(TolmHelpers, TheBandCallbackCoversEveryRowOnceAndPassesOnTheFirstFailure)
{
    struct Rows {
        // Counters rather than flags, so a row handled twice is caught as well as one missed. They
        // are atomic because bands may run on different threads.
        std::vector<std::atomic<int>> seen;
        explicit Rows(std::size_t n) : seen(n) {}
    } rows(1000);
    // The lambda captures nothing, so that it can convert to a plain function pointer; its state
    // arrives through the argument instead.
    auto mark = [](LONG first, LONG count, void* argument) -> HRESULT {
        auto& r = *static_cast<Rows*>(argument);
        for (LONG i = first; i < first + count; ++i)
            ++r.seen[static_cast<std::size_t>(i)];
        return S_OK;
    };
    ASSERT_EQ(CTolmMultiThreadingService::Tolm(mark, 1000, &rows), S_OK);
    for (const auto& n : rows.seen)
        ASSERT_EQ(n.load(), 1);
    // The band that starts at row 0 succeeds and later ones fail, so the failure can only be seen
    // when the rows are cut into more than one band. That is why the check depends on the thread
    // count.
    auto fail = [](LONG first, LONG, void*) -> HRESULT { return first > 0 ? E_FAIL : S_OK; };
    if (CTolmMultiThreadingService::ThreadCount() > 1) {
        EXPECT_EQ(CTolmMultiThreadingService::Tolm(fail, 1000, nullptr), E_FAIL);
    }
    // Zero rows is not an error: S_FALSE is a success code, so a caller testing with FAILED
    // carries on.
    EXPECT_EQ(CTolmMultiThreadingService::Tolm(mark, 0, &rows), S_FALSE);
    EXPECT_EQ(CTolmMultiThreadingService::Tolm(nullptr, 10, nullptr), E_POINTER);
}

TEST(TolmHelpers, CallsFromManyThreadsAndFromInsideABandEachCoverTheirOwnRows)
{
    // Band helpers are shared by the whole process: calls made at once, and a band
    // that cuts its own rows into bands again, must each see every row of their
    // own once and must not wait on one another for ever.
    constexpr LONG kOuter = 256;
    constexpr LONG kInner = 128;
    struct Grid {
        std::vector<std::atomic<int>> seen;
        Grid() : seen(static_cast<std::size_t>(kOuter * kInner)) {}
    };
    struct Row {
        Grid* grid;
        LONG row;
    };
    // Being static, it can be used inside the outer lambda without a capture, which leaves that
    // lambda convertible to a function pointer too.
    static const CTolmMultiThreadingService::BandCallback inner = [](LONG first, LONG count,
                                                                     void* argument) -> HRESULT {
        const auto& r = *static_cast<Row*>(argument);
        // Cells are numbered row by row: row 3, column 5 is 3 * 128 + 5 = 389. Two outer rows
        // therefore never share a counter.
        for (LONG i = first; i < first + count; ++i)
            ++r.grid->seen[static_cast<std::size_t>(r.row * kInner + i)];
        return S_OK;
    };
    auto outer = [](LONG first, LONG count, void* argument) -> HRESULT {
        auto* grid = static_cast<Grid*>(argument);
        for (LONG row = first; row < first + count; ++row) {
            // This lives on the stack of the outer band, so the nested call must have finished its
            // bands before it returns.
            Row r{grid, row};
            if (FAILED(CTolmMultiThreadingService::Tolm(inner, kInner, &r)))
                return E_FAIL;
        }
        return S_OK;
    };
    std::vector<Grid> grids(4);
    // Starting from E_FAIL makes a result that was never stored show up as a failure. Each thread
    // writes only its own element, so no lock is needed.
    std::vector<HRESULT> results(grids.size(), E_FAIL);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < grids.size(); ++i)
        callers.emplace_back([&, i] { results[i] = CTolmMultiThreadingService::Tolm(outer, kOuter, &grids[i]); });
    // Joining comes before the results and counters are read, so the writes of the callers are
    // complete and visible here.
    for (std::thread& caller : callers)
        caller.join();
    for (std::size_t i = 0; i < grids.size(); ++i) {
        EXPECT_EQ(results[i], S_OK);
        for (const auto& n : grids[i].seen)
            ASSERT_EQ(n.load(), 1);
    }
}

} // namespace
