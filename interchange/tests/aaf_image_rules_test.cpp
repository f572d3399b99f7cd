// Raster corrections and compression AUIDs of the digital image descriptors.
#include "tessel/aaf/image_rules.h"
#include "tessel/aaf/mxf_labels.h"

#include <kestral/video_compression_id.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using Tail = std::array<std::uint8_t, 12>;

// The conversion yields a 16-byte label, of which the first four bytes are dropped: they are 06 0E
// 2B 34 in SMPTE labels. Index i of the result is therefore byte 4 + i of the label, and the
// tables below start at byte 4.
Tail LabelTail(const aafUID_t& auid)
{
    std::uint8_t ul[16] = {};
    AafMxfAUIDToUL(&auid, ul);
    Tail tail{};
    for (int i = 0; i < 12; ++i)
        tail[i] = ul[4 + i];
    return tail;
}

TEST(ImageRules, WidthCorrections)
{
    struct Case {
        LONG width, id, stored, fullRaster;
    };
    // Stored width depends on both the width and the identifier: 1920 with 2401 is stored as 1280,
    // but 720 with 2401 stays 720. The rows that start from a narrowed width, such as 1280 with
    // 2401, pin that a second correction leaves the stored width alone while the full raster still
    // widens to 1920.
    const Case cases[] = {
        {1920, 2401, 1280, 1920}, {1920, 2400, 1440, 1920}, {1920, 4045, 1440, 1920}, {1280, 2402, 960, 1280},
        {1280, 2401, 1280, 1920}, {1440, 2400, 1440, 1920}, {960, 2402, 960, 1280},   {1440, 4003, 1440, 1920},
        {1920, 170, 1920, 1920},  {720, 2401, 720, 720},    {1280, 4002, 1280, 1280},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KA::CorrectStoredWidth(c.width, c.id), c.stored) << c.width << " " << c.id;
        EXPECT_EQ(KA::CorrectFullRasterWidth(c.width, c.id), c.fullRaster) << c.width << " " << c.id;
    }
}

TEST(ImageRules, CompressionOfResolutionIDs)
{
    struct Case {
        ULONG id;
        bool second;
        Tail tail;
    };
    // The flag matters for some identifiers: 75 ends in 04 without it and in 03 with it.
    const Case cases[] = {
        {75, false, {0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x01, 0x01, 0x04}},
        {75, true, {0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x01, 0x01, 0x03}},
        {141, true, {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00}},
        {2401, true, {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00}},
        {3413, false, {0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x08}},
        {2003, false, {0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x01, 0x03, 0x02, 0x00}},
        // Not in the table: the uncompressed coding label.
        {2529, false, {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelTail(KA::CompressionFromVideoCompressionID(2, c.id, c.second)), c.tail) << c.id;
    // The table compares only 12 bytes, so this line pins the whole AUID of the fallback.
    EXPECT_EQ(KA::CompressionFromVideoCompressionID(2, 2529, false), KA::UncompressedCodingAUID());
}

TEST(ImageRules, CompressionOfVideoCompressionFamilies)
{
    const aafUID_t uncompressed = {0x191DCBDF, 0xF9FF, 0x4160, {0xBB, 0x0D, 0x0D, 0x6D, 0x49, 0xFE, 0xA0, 0x19}};
    EXPECT_EQ(KA::CompressionFromVideoCompressionID(0, 170, false), uncompressed);
    EXPECT_EQ(KA::CompressionFromVideoCompressionID(0, 2001, false), uncompressed);
    // The first identifier of each family, as the base library sorts them, answers the family's AUID.
    auto firstOf = [](int (*test)(ULONG)) {
        // Zero is not probed, so it can stand for "none found", which the ASSERT_NE lines below
        // turn into a stop. Packed identifiers are skipped even when they belong to the family.
        for (ULONG id = 1; id < 10000; ++id)
            if (test(id) && !KSIsVcIDPacked(id))
                return id;
        return ULONG{0};
    };
    const ULONG dv = firstOf(KSIsVcIDDV);
    const ULONG imx = firstOf(KSIsVcIDMPEGIMX);
    ASSERT_NE(dv, 0u);
    ASSERT_NE(imx, 0u);
    // The identifier found depends on the base library, so the test relies on the family alone,
    // and on Data1 as the field that tells the two families apart.
    EXPECT_EQ(KA::CompressionFromVideoCompressionID(1, dv, false).Data1, 0xEDB35390u);
    EXPECT_EQ(KA::CompressionFromVideoCompressionID(1, imx, false).Data1, 0xEDB35388u);
}

} // namespace
