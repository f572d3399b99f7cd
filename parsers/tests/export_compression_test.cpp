/*
 * Checks how an export compression setting is chosen, stored as an 11-byte block, read back and
 * put into words. ChooseExportCompression takes a table of choices and either settles the matter
 * itself or hands the settings object to a callback, then returns a block from the COM task
 * allocator that the caller frees. ReadBlock goes the other way, and one test sends a picked
 * quality through both.
 */
#include "ui/export_compression.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace harlen;

TEST(ExportCompression, ASingleSimplePairIsTakenWithoutAsking)
{
    CExportCompression settings;
    const ExportChoice table[] = {{kExport8Bit, kExportNone}};
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(settings.ChooseExportCompression(table, 1, &block, &size, nullptr), S_OK);
    ASSERT_EQ(size, 11u);
    // Byte 0 is the version and the last byte the quality: 0x50 is 80, which a new object already
    // holds.
    const std::vector<BYTE> expected = {0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x50};
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + 11), expected);
    CoTaskMemFree(block);
}

TEST(ExportCompression, ChoicesThatNeedTheUserGoToTheDialog)
{
    CExportCompression settings;
    const ExportChoice jpeg[] = {{kExport8Bit, kExportJPEG}};
    void* block = nullptr;
    ULONG size = 0;
    EXPECT_EQ(settings.ChooseExportCompression(jpeg, 1, &block, &size, nullptr), E_NOTIMPL);
    auto cancel = [](const ExportChoice*, ULONG, CExportCompression*) -> HRESULT { return S_FALSE; };
    EXPECT_EQ(settings.ChooseExportCompression(jpeg, 1, &block, &size, cancel), S_FALSE);
    EXPECT_EQ(block, nullptr);
    // Plays the dialog: it writes the pick into the settings object itself, and S_OK lets the
    // block be made from it, so 55 must come back from ReadBlock.
    auto pick = [](const ExportChoice* t, ULONG, CExportCompression* s) -> HRESULT {
        s->pixelFormat = t[0].pixelFormat;
        s->compression = kExportJPEG;
        s->quality = 55;
        return S_OK;
    };
    ASSERT_EQ(settings.ChooseExportCompression(jpeg, 1, &block, &size, pick), S_OK);
    CExportCompression back;
    ASSERT_EQ(back.ReadBlock(block, size), S_OK);
    EXPECT_EQ(back.quality, 55);
    EXPECT_EQ(back.compression, kExportJPEG);
    CoTaskMemFree(block);
    EXPECT_EQ(settings.ChooseExportCompression(nullptr, 1, &block, &size, pick), E_POINTER);
}

TEST(ExportCompression, BlocksOfUnknownVersionsOrBadQualityAreRefused)
{
    struct Case {
        BYTE version;
        BYTE quality;
        ULONG size;
        HRESULT result;
    };
    // The cases sit on the edges: versions 1 and 4 pass while 0 and 5 fail, quality 100 passes
    // while 0 and 101 fail, and 10 bytes is one too few.
    const Case cases[] = {{1, 80, 11, S_OK},  {4, 100, 11, S_OK},   {0, 80, 11, E_FAIL}, {5, 80, 11, E_FAIL},
                          {4, 0, 11, E_FAIL}, {4, 101, 11, E_FAIL}, {4, 80, 10, E_FAIL}};
    for (const Case& c : cases) {
        BYTE block[11] = {c.version, 0, 2, 0, 0, 0, 16, 0, 0, 0, c.quality};
        CExportCompression s;
        EXPECT_EQ(s.ReadBlock(block, c.size), c.result) << int(c.version) << " " << int(c.quality) << " " << c.size;
        // A refused block must leave the object as it was: after {4, 101, 11} the quality is still
        // 80, not 101.
        EXPECT_EQ(s.quality, c.result == S_OK ? c.quality : 80);
    }
}

TEST(ExportCompression, Descriptions)
{
    CExportCompression s;
    wchar_t text[64];
    s.pixelFormat = kExport16Bit;
    s.compression = kExportPackBits;
    ASSERT_EQ(s.Describe(text, 64), S_OK);
    EXPECT_STREQ(text, L"16-Bit RGB(A) PackBits-compressed");
    s.pixelFormat = kExport8Bit;
    s.compression = kExportJPEG;
    s.quality = 80;
    s.Describe(text, 64);
    EXPECT_STREQ(text, L"JPEG Quality:80%");
    // Five characters hold the four letters of JPEG and the terminator, so the text is cut, not
    // refused.
    s.Describe(text, 5);
    EXPECT_STREQ(text, L"JPEG");
    EXPECT_EQ(s.Describe(nullptr, 5), E_POINTER);
}

} // namespace
