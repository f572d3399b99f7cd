/*
 * Checks the lookups between image formats and attributes in both directions, and the layout that
 * ends a picture on a page boundary. The reverse lookup is compared with what
 * vemtConvertFormatBasedOnChannelType makes of a base format, so the table names only the base and
 * not the final format. The layout test works on plain host memory and reads the result back
 * through the buffer's getters.
 */
#include <vintrel/attributes.h>
#include <vintrel/hal_buffer.h>

#include <kestral/pixel_format_association.h>

#include <gtest/gtest.h>

#include <vector>

TEST(Attributes, ColourModelAndPixelFormatOfImageFormats)
{
    struct Case {
        const GUID* format;
        AttrColorModel model;
        AttrPixelFormat pixel;
    };
    // The last case fixes the fallback: GUID_NULL gives Unknown for both attributes.
    for (const Case& c :
         {Case{&MFIF_CbYCrY_16, AttrCM_YCC, AttrPF_YCC422}, Case{&MFIF_CbYCrYA_24, AttrCM_YCC, AttrPF_YCC422Alpha},
          Case{&MFIF_CbYCrA_8_4444, AttrCM_YCC, AttrPF_FourWithAlpha}, Case{&MFIF_RGB_RAW_24, AttrCM_RGB, AttrPF_RGB},
          Case{&MFIF_RGBA_RAW_32, AttrCM_RGB, AttrPF_FourWithAlpha},
          Case{&MFIF_MONO_RAW_8_TD, AttrCM_Mono, AttrPF_Mono}, Case{&GUID_NULL, AttrCM_Unknown, AttrPF_Unknown}}) {
        EXPECT_EQ(GetAttrColorModel(*c.format), c.model);
        EXPECT_EQ(GetAttrPixelFormat(*c.format), c.pixel);
    }
}

TEST(Attributes, ImageFormatFromAttributes)
{
    struct Case {
        AttrColorModel model;
        AttrPixelFormat pixel;
        int component;
        int is709;
        const GUID* base; // null: refused
    };
    // Several rows differ from another in one input to show what that input decides. The first two
    // differ only in is709 and expect different bases; the first and third differ only in the
    // component, where 512 turns an accepted combination into a refused one.
    const std::vector<Case> cases = {
        {AttrCM_YCC, AttrPF_FourWithAlpha, 2, 0, &MFIF_CbYCrA_8_4444},
        {AttrCM_YCC, AttrPF_FourWithAlpha, 2, 1, &MFIF_CbYCr709A_8_4444},
        {AttrCM_YCC, AttrPF_FourWithAlpha, 512, 0, nullptr},
        {AttrCM_YCC, AttrPF_YCC422Alpha, 2, 1, &MFIF_CbYCrY709A_24},
        {AttrCM_YCC, AttrPF_YCC422, 2, 0, &MFIF_CbYCrY_16},
        {AttrCM_YCC, AttrPF_YCC422, 512, 0, &MFIF_CbYCrY_16},
        {AttrCM_YCC, AttrPF_RGB, 2, 0, nullptr},
        {AttrCM_RGB, AttrPF_FourWithAlpha, 8, 0, nullptr},
        {AttrCM_RGB, AttrPF_FourWithAlpha, 2, 0, &MFIF_RGBA_RAW_32},
        {AttrCM_RGB, AttrPF_RGB, 512, 0, nullptr},
        {AttrCM_RGB, AttrPF_YCC422, 2, 0, nullptr},
        {AttrCM_Mono, AttrPF_Unknown, 2, 0, &MFIF_MONO_RAW_8_TD},
        {AttrCM_Unknown, AttrPF_YCC422, 2, 0, nullptr},
    };
    for (const Case& c : cases) {
        GUID out{};
        const HRESULT hr =
            FindImageGuidFromAttributes(c.model, c.pixel, static_cast<AttrComponentFormat>(c.component), c.is709, &out);
        if (!c.base) {
            EXPECT_EQ(hr, E_FAIL) << c.model << " " << c.pixel << " " << c.component;
            // A refused row has no format to compare, so only its return code counts.
            continue;
        }
        GUID expected{};
        const HRESULT conversion =
            vemtConvertFormatBasedOnChannelType(*c.base, static_cast<vemtChannelType>(c.component), &expected);
        // The codes must be equal, not merely both failures: if the conversion rejects the channel
        // type, its own code has to come through.
        EXPECT_EQ(hr, conversion);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(out, expected);
        }
    }
    // The attributes are ones the table accepts, so the null output pointer alone causes the
    // error.
    EXPECT_EQ(FindImageGuidFromAttributes(AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U8, 0, nullptr), E_POINTER);
}

TEST(Attributes, AlignedLayoutEndsTheCompositeOnAPage)
{
    // The 64 by 36 picture takes 4608 bytes at two bytes per pixel. Wherever the vector starts, a
    // page boundary lies within 4608 + 8191 = 12799 bytes, well inside these 24640. The 640 by 360
    // picture tried later needs 460800 and cannot fit.
    std::vector<unsigned char> memory(3 * 8192 + 64);
    auto* b = new CKQHALHwBuffer(memory.data(), static_cast<ULONG>(memory.size()), 0, static_cast<lhBufferFormat>(1),
                                 static_cast<HW_Domain>(1), GUID_NULL, nullptr, 0, 0, 0);
    ASSERT_EQ(SetAlignedUncImageParameters(MFIF_CbYCrY_16, KQFD_None, 64, 36, b), S_OK);
    unsigned char* p = nullptr;
    ULONG n = 0;
    ASSERT_EQ(b->GetCompositeData(&p, &n), S_OK);
    // The end of the composite, p + n, must fall on the boundary; its start may lie anywhere.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p + n) % 8192, 0u);
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    b->GetImageFormat(nullptr, &content, &topness, nullptr, nullptr);
    EXPECT_EQ(content, KQBC_Frame);
    EXPECT_EQ(topness, KQFT_Progressive);
    // A picture that does not fit reports the failure.
    EXPECT_EQ(SetAlignedUncImageParameters(MFIF_CbYCrY_16, KQFD_None, 640, 360, b), E_FAIL);
    // Dominance the helper cannot read leaves no content and topness: the description is refused.
    EXPECT_EQ(SetAlignedUncImageParameters(MFIF_CbYCrY_16, static_cast<KQVideoFieldDominance>(9), 32, 36, b),
              E_INVALIDARG);
    b->Release();

    // This address is used for arithmetic only and is never read. Adding 0x1F00 gives 0x10002000,
    // a multiple of 8192 that must stay as it is; the bare address must move up to that same
    // boundary.
    unsigned char* aligned = reinterpret_cast<unsigned char*>(0x10000100);
    EXPECT_EQ(RoundUp(aligned + 0x1F00, 8192), aligned + 0x1F00);
    EXPECT_EQ(RoundUp(aligned, 8192), reinterpret_cast<unsigned char*>(0x10002000));
}
