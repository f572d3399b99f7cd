// Resolution identifiers of CDCI and RGBA pictures.
#include "tessel/aaf/resolution_ids.h"

#include <gtest/gtest.h>

namespace {

// Checks how picture facts are turned into numeric resolution ids, with one table for CDCI and one
// for RGBA pictures. Small builders fill a PictureFacts, a table pairs it with the HRESULT and id
// expected, and a loop runs the table. This builder completes a 16-byte label: seven leading bytes
// are fixed, and b7 to b15 are named after their index in it.
KA::Label Smpte(std::uint8_t b7, std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11, std::uint8_t b12,
                std::uint8_t b13, std::uint8_t b14, std::uint8_t b15)
{
    return {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, b7, b8, b9, b10, b11, b12, b13, b14, b15};
}

// The rate defaults to 25/1, so cases that depend on another rate must pass it.
KA::PictureFacts Picture(LONG width, LONG height, LONG layout, LONG depth, HJ::Rational rate = {25, 1})
{
    KA::PictureFacts p;
    p.storedWidth = width;
    p.storedHeight = height;
    p.frameLayout = layout;
    p.componentWidth = depth;
    p.sampleRate = rate;
    return p;
}

// Uses frame layout 1 and 8-bit components, so compressed cases differ by label, size and rate.
KA::PictureFacts Compressed(KA::Label label, LONG width, LONG height, HJ::Rational rate)
{
    KA::PictureFacts p = Picture(width, height, 1, 8, rate);
    p.compression = label;
    return p;
}

TEST(ResolutionIDs, CDCIPictures)
{
    const KA::Label dv100 = Smpte(0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00);
    // Same facts as the "720x486" case, which gives 170. With a recorded id the answer is 1235, so
    // the recorded id wins over the one derived from the size.
    KA::PictureFacts recorded = Picture(720, 486, 2, 8);
    recorded.recordedID = 1235;
    KA::PictureFacts byContainer =
        Compressed(Smpte(0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00), 1920, 1080, {25, 1});
    byContainer.containerFormat = Smpte(0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x02);
    struct Case {
        const char* what;
        KA::PictureFacts picture;
        HRESULT result;
        LONG id;
    };
    // Failures come in two forms. The 12-bit picture returns E_NOTIMPL and still writes 170, while
    // the failing compressed cases leave the caller's value alone, so callers must check the
    // result before using the id. For DV100 the rate picks the id: 30000/1001 gives 2401, 25/1
    // gives 2400, 24/1 has no id, and a zero denominator is E_FAIL.
    const Case cases[] = {
        {"1080 10-bit fields", Picture(1920, 1080, 2, 10), S_OK, 2000},
        {"1080 10-bit progressive", Picture(1920, 1080, 1, 10), S_OK, 2003},
        {"1080 8-bit fields", Picture(1920, 1080, 2, 8), S_OK, 2125},
        {"720p 10-bit", Picture(1280, 720, 1, 10), S_OK, 2004},
        {"1080 12-bit", Picture(1920, 1080, 1, 12), E_NOTIMPL, 170},
        {"720x486", Picture(720, 486, 2, 8), S_OK, 170},
        {"recorded", recorded, S_OK, 1235},
        {"DV100 at 29.97", Compressed(dv100, 1280, 720, {30000, 1001}), S_OK, 2401},
        {"DV100 at 25", Compressed(dv100, 1280, 720, {25, 1}), S_OK, 2400},
        {"DV100 at 24", Compressed(dv100, 1280, 720, {24, 1}), E_UNEXPECTED, -7},
        {"DV100 rate unknown", Compressed(dv100, 1280, 720, {25, 0}), E_FAIL, -7},
        {"D-10 50", Compressed(Smpte(0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01), 720, 512, {25, 1}), S_OK,
         160},
        {"DV height 304", Compressed(Smpte(0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x00), 720, 304, {25, 1}),
         S_OK, 141},
        {"MPEG-2 long GOP 720 wide",
         Compressed(Smpte(0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11, 0x00), 720, 576, {25, 1}), E_NOTIMPL, -7},
        {"AVC-Intra 100 1080p 24",
         Compressed(Smpte(0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x08), 1920, 1080, {24000, 1001}), S_OK,
         3413},
        {"no rule", Compressed(Smpte(0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00), 1920, 1080, {25, 1}),
         E_UNEXPECTED, -7},
        {"container decides", byContainer, S_OK, 1242},
        {"unknown label", Compressed(Smpte(0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x09, 0x00), 1920, 1080, {25, 1}),
         E_FAIL, -7},
    };
    for (const Case& c : cases) {
        // -7 is not an expected id of a successful case, so finding it afterwards proves that the
        // call wrote nothing.
        LONG id = -7;
        EXPECT_EQ(KA::CDCIResolutionID(c.picture, &id), c.result) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
    EXPECT_EQ(KA::CDCIResolutionID(Picture(1, 1, 1, 8), nullptr), E_POINTER);
}

TEST(ResolutionIDs, RGBAPictures)
{
    // Component width stays 0 here because the depth is carried by the R, G and B entries of the
    // pixel layout.
    auto rgba = [](LONG height, LONG layout, LONG depth, std::vector<LONG> lines = {}) {
        KA::PictureFacts p = Picture(1920, height, layout, 0);
        p.pixelLayout = {{'R', depth}, {'G', depth}, {'B', depth}};
        p.videoLineMap = std::move(lines);
        return p;
    };
    // For RGBA a recorded id is not passed through as it is for CDCI: 171 becomes 173 and 170
    // becomes 172.
    KA::PictureFacts recorded171 = rgba(486, 2, 8);
    recorded171.recordedID = 171;
    KA::PictureFacts recorded170 = rgba(486, 2, 8);
    recorded170.recordedID = 170;
    struct Case {
        const char* what;
        KA::PictureFacts picture;
        HRESULT result;
        LONG id;
    };
    // At 486 lines the line map decides: one entry gives 2151, two give 2150. The unsupported
    // 12-bit depth returns E_NOTIMPL but still writes 172.
    const Case cases[] = {
        {"recorded 171", recorded171, S_OK, 173},
        {"recorded 170", recorded170, S_OK, 172},
        {"10-bit RGB 1080p", rgba(1080, 1, 10), S_OK, 2503},
        {"10-bit RGB 1080 segmented", rgba(1080, 4, 10), S_OK, 2500},
        {"8-bit 720p", rgba(720, 1, 8), S_OK, 2130},
        {"16-bit 1080 fields", rgba(1080, 2, 16), S_OK, 2163},
        {"12-bit 1080 fields", rgba(1080, 2, 12), E_NOTIMPL, 172},
        {"8-bit 486 one field", rgba(486, 2, 8, {21}), S_OK, 2151},
        {"8-bit 486 two fields", rgba(486, 2, 8, {21, 283}), S_OK, 2150},
        {"other layout 1080", rgba(1080, 3, 8), S_OK, 2128},
    };
    for (const Case& c : cases) {
        LONG id = -7;
        EXPECT_EQ(KA::RGBAResolutionID(c.picture, &id), c.result) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
}

} // namespace
