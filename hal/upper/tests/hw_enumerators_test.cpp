/*
 * Checks the enumerators for working resolutions, storage bit depths, colour spaces and DVE
 * filters, and the effect that blends two rasters. Formats built by Format go in through a
 * FormatList, or null stands in for the list, and the records come back through Next. An
 * enumerator keeps its position between calls, so the expectations depend on their order and on
 * the Reset calls between them. The blend test has no stored results: it works out each byte with
 * Mixed and compares it with the effect's output.
 */
#include "lower_hal_fakes.h"

#include <fennix/hw_enumerators.h>

#include <kestral/pixel_format_ids.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hw_enumerators_test {

using namespace fennix;
using lower_hal_fakes::FormatList;

tagKQHwVideoFormat Format(ULONG width, ULONG height, DWORD flags, const GUID& image = MFIF_CbYCrY709_16)
{
    // Size, flags and image format are the parameters; the rest is the same for every format made
    // here. A test that needs another frame rate or videoConfig changes the returned copy, so an
    // entry differs from the reference only where the test says so.
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 3;
    f.videoConfig = 64;
    f.dFrameRate = 29.97;
    f.dwWidth = width;
    f.dwHeight = height;
    f.idImageFormat = image;
    f.fieldDominance = 0;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    f.dwAttributes = flags;
    return f;
}

TEST(HwEnumerators, WorkingResolutionsGiveTheBestMatchFirst)
{
    const tagKQHwVideoFormat reference = Format(1920, 1080, 0);
    tagKQHwVideoFormat otherRate = Format(1280, 720, 0x20);
    otherRate.dFrameRate = 25;
    // Against the 1920x1080 reference at 29.97, three of the five entries qualify: 640x360 lacks
    // flag 0x20 and otherRate runs at 25. The exact size comes first although it stands third in
    // the list, and 960 and 1280 follow in list order.
    auto* formats = new FormatList(
        {Format(640, 360, 0), Format(960, 540, 0x20), Format(1920, 1080, 0x20), otherRate, Format(1280, 720, 0x20)});
    platform::ComPtr<IKQHwEnumWorkingResolutions> e;
    ASSERT_EQ(CreateWorkingResolutions(formats, reference, 1235, e.put()), S_OK);
    tagKQHwVideoFormat items[4]{};
    // Starts at a value no call here should return, so the check for 1 proves that Next wrote the
    // count.
    ULONG fetched = 9;
    ASSERT_EQ(e->Next(1, items, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(items[0].dwWidth, 1920u);
    // Four are asked for and two are left: a short read still delivers its records and reports
    // S_FALSE, so callers must look at fetched and not only at the result.
    EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(items[0].dwWidth, 960u);
    EXPECT_EQ(items[1].dwWidth, 1280u);
    ASSERT_EQ(e->Reset(), S_OK);
    ASSERT_EQ(e->Next(4, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(e->Next(0, items, &fetched), E_INVALIDARG);
    IKQHwEnumWorkingResolutions* clone = nullptr;
    EXPECT_EQ(e->Clone(&clone), E_NOTIMPL);
    formats->Release();

    // No working-resolution flag anywhere: nothing; a custom format is its own working resolution.
    auto* none = new FormatList({Format(1920, 1080, 0)});
    ASSERT_EQ(CreateWorkingResolutions(none, reference, 0, e.put()), S_OK);
    EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    none->Release();
    tagKQHwVideoFormat custom = Format(100, 50, 0);
    // With videoConfig 1 the format counts as custom and needs no list. The one record is the
    // format itself, with 0x20 set in its attributes though it went in with 0.
    custom.videoConfig = 1;
    ASSERT_EQ(CreateWorkingResolutions(nullptr, custom, 0, e.put()), S_OK);
    ASSERT_EQ(e->Next(1, items, &fetched), S_OK);
    EXPECT_EQ(items[0].dwWidth, 100u);
    EXPECT_EQ(items[0].dwAttributes, 0x20u);
    // Without a list a format that is not custom still creates an enumerator; the failure shows
    // only at the first Next.
    ASSERT_EQ(CreateWorkingResolutions(nullptr, reference, 0, e.put()), S_OK);
    EXPECT_EQ(e->Next(1, items, &fetched), E_NOINTERFACE);
}

TEST(HwEnumerators, BitDepthsAndColourSpaces)
{
    tagKQHwVideoFormat custom = Format(100, 50, 0);
    custom.videoConfig = 1;
    platform::ComPtr<IKQHwEnumStorageBitDepths> depths;
    ASSERT_EQ(CreateStorageBitDepths(nullptr, custom, depths.put()), S_OK);
    tagKQHwStorageBitDepth items[10]{};
    ULONG fetched = 0;
    EXPECT_EQ(depths->Next(10, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    // The expected depths for a custom format, in order; bits[i] and formats[i] describe the same
    // record, for example 16 with MFIF_RGBA_S2_14.
    const ULONG bits[] = {8, 10, 16, 32};
    const GUID* formats[] = {&MFIF_RGBA_RAW_32, &MFIF_RGB_10LE, &MFIF_RGBA_S2_14, &MFIF_RGBA_FLOAT};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].bitsPerChannel, bits[i]);
        EXPECT_EQ(items[i].idImageFormat, *formats[i]);
    }
    EXPECT_EQ(depths->Next(10, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // A skip reads records one by one: S_FALSE once the records run out.
    EXPECT_EQ(depths->Reset(), S_OK);
    // Three of the four records are skipped, so the next read finds just the 32-bit one.
    EXPECT_EQ(depths->Skip(3), S_OK);
    EXPECT_EQ(depths->Next(10, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(items[0].bitsPerChannel, 32u);
    EXPECT_EQ(depths->Reset(), S_OK);
    // Five skips over four records run out. Skipping zero afterwards is still S_OK, because no
    // record has to be read for it.
    EXPECT_EQ(depths->Skip(5), S_FALSE);
    EXPECT_EQ(depths->Skip(0), S_OK);

    // Over the mode's formats: the same raster and colour model only.
    const tagKQHwVideoFormat reference = Format(1920, 1080, 0, MFIF_RGBA_RAW_32);
    // Only the first and last entries pass: the second has another raster, the third another
    // colour model. That leaves 8 bits and the float format.
    auto* list = new FormatList({Format(1920, 1080, 0, MFIF_RGBA_RAW_32), Format(1280, 720, 0, MFIF_RGBA_RAW_32),
                                 Format(1920, 1080, 0, MFIF_CbYCrY709_16), Format(1920, 1080, 0, MFIF_RGBA_FLOAT)});
    ASSERT_EQ(CreateStorageBitDepths(list, reference, depths.put()), S_OK);
    ASSERT_EQ(depths->Next(10, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(items[0].bitsPerChannel, 8u);
    EXPECT_EQ(items[1].idImageFormat, MFIF_RGBA_FLOAT);
    // The same list serves the colour-space enumerator next. The depth enumerator has read through
    // it, so its position is put back to the start first.
    list->Reset();

    platform::ComPtr<IKQHwEnumColorSpaces> spaces;
    ASSERT_EQ(CreateColorSpaces(list, reference, spaces.put()), S_OK);
    tagKQHwVideoFormat found[10]{};
    ASSERT_EQ(spaces->Next(10, found, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u); // colour models are not compared
    ASSERT_EQ(CreateColorSpaces(nullptr, custom, spaces.put()), S_OK);
    // A custom format yields one colour-space record, so asking for two gives one with S_FALSE,
    // and asking again gives none.
    EXPECT_EQ(spaces->Next(2, found, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(spaces->Next(2, found, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(spaces->Reset(), S_OK);
    EXPECT_EQ(spaces->Skip(1), S_OK);
    EXPECT_EQ(spaces->Skip(1), S_FALSE);
    EXPECT_EQ(spaces->Reset(), S_OK);
    EXPECT_EQ(spaces->Skip(2), S_FALSE);
    list->Release();

    platform::ComPtr<IKQHwEnumDVEFilters> dve;
    ASSERT_EQ(CreateDVEFilters(dve.put()), S_OK);
    // Raw bytes are enough as a target, since the DVE enumerator has no record to write.
    unsigned char slot[16];
    EXPECT_EQ(dve->Next(1, slot, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(dve->Next(1, slot, nullptr), E_INVALIDARG);
    // Unlike the enumerators above, this empty one accepts a skip past its end with S_OK.
    EXPECT_EQ(dve->Skip(3), S_OK);
    EXPECT_EQ(dve->Clone(nullptr), E_POINTER);
    void* face = nullptr;
    EXPECT_EQ(dve->QueryInterface(IID_IKQHwEnumColorSpaces, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
}

// The effect's arithmetic written out: (B - A) * k + 128 in 16 bits, then
// (d + d / 256) / 256, added to A in 8 bits.
unsigned char Mixed(unsigned char a, unsigned char b, unsigned k)
{
    // A negative difference wraps to 16 bits and the final 8-bit addition undoes the wrap. With a
    // = 200, b = 100 and k = 128, d is -12672, kept as 52864; t becomes 207, and 200 + 207 = 407
    // wraps to 151.
    const unsigned d = ((unsigned(b) - unsigned(a)) * k + 128) & 0xFFFF;
    const unsigned t = ((d + (d >> 8)) & 0xFFFF) >> 8;
    return static_cast<unsigned char>((a + t) & 0xFF);
}

TEST(BlendEffect, MixesEveryPixelInTheEffectsArithmetic)
{
    platform::ComPtr<IKQRealTimeEffects> fx;
    ASSERT_EQ(CreateBlendEffect(fx.put()), S_OK);
    // At two bytes a pixel the rows are 3840 and 3836 bytes. The second is not a multiple of 16,
    // so code that works in 16-byte groups must also get the end of the data right.
    for (ULONG width : {1920u, 1918u}) {
        const ULONG rows = 2;
        std::vector<unsigned char> a(width * 2 * rows), b(a.size()), out(a.size(), 0xCD);
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<unsigned char>(i * 7 + 3);
            b[i] = static_cast<unsigned char>(255 - i * 5);
        }
        const unsigned char* const sources[2] = {a.data(), b.data()};
        for (double factor : {0.0, 0.3, 0.75, 1.0}) {
            ASSERT_EQ(fx->Blend(factor, width, rows, 0, 0, sources, out.data()), 0);
            // The factor is cut down to a whole number, not rounded: 0.3 * 255 = 76.5 gives 76,
            // and 1.0 gives 255.
            const unsigned k = static_cast<unsigned>(factor * 255.0) & 0xFF;
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(out[i], Mixed(a[i], b[i], k)) << width << " byte " << i << " factor " << factor;
            // With k = 0, d is 128 and t is 0, so the first source must come through unchanged.
            if (factor == 0.0) {
                EXPECT_EQ(out, a);
            }
            // Full weight may miss the second source by one. If a is b + 1, d is -127, kept as
            // 65409; adding 255 wraps to 128, t is 0, and the result stays at a.
            if (factor == 1.0) {
                for (size_t i = 0; i < a.size(); ++i)
                    ASSERT_LE(std::abs(int(out[i]) - int(b[i])), 1) << i;
            }
        }
    }
    // The held interface is taken over and let go with the effect.
    auto* held = new lower_hal_fakes::FormatList({});
    EXPECT_EQ(fx->SetSource(held), 0);
    void* same = nullptr;
    EXPECT_EQ(fx->QueryInterface(IID_IKQHwEnumDVEFilters, &same), E_NOINTERFACE);
    EXPECT_EQ(fx->Op3(), E_NOTIMPL);
}

} // namespace hw_enumerators_test
