// The export settings of the image-file parser: chosen in the still-image
// export dialog or given as a block, described, and honoured by the writer.
#include "still_test_support.h"

#include "qt_test_app.h"
#include "ui/parser_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSlider>

#include <cstring>
#include <harlen/parser_classes.h>

using namespace harlen_test;

namespace {

const GUID kSettingsSgiClass = CLSID_KQSGIFileParser;
const GUID kSettingsJpegClass = CLSID_KQJPEGFileParser;
const GUID kSettingsBmpClass = CLSID_KQBMPFileParser;

// Fixture for tests that open real dialogs, so it stands on an offscreen application. Each test
// gets its own folder, removed before the application is torn down.
class ImageFileSettings : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        m_folder = tovaline_test::MakeTempFolder("harlen_ImageFileSettings");
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        OffscreenApplicationTest::TearDown();
    }
    // Writes a 64 x 36 picture through `parser` to `name`; the file's bytes.
    Bytes WriteFrame(IKQMediaFileParser* parser, const std::string& name)
    {
        const auto path = m_folder / name;
        tagKQImageStreamFormat format{};
        format.size = 56;
        format.frames = 1;
        format.width = 64;
        format.height = 36;
        format.pixelAspect = 1.0;
        // The format is set before the file is opened, and mode 2 opens for writing. The size and
        // frame count here must match the picture written below.
        EXPECT_EQ(parser->SetStreamFormat(1, 1, &format), S_OK);
        EXPECT_EQ(parser->OpenFile(platform::FromUtf8(path.string()).c_str(), 2), S_OK);
        // Red and green are ramps from 0 to 1 and blue is a short repeating pattern: at (1, 2) it
        // is (7 + 6) % 11 = 2, so 0.2. The picture is the same on every call, so two files from
        // one parser differ only through its settings.
        auto picture = FloatImage(64, 36, [](LONG x, LONG y, float* p) {
            p[0] = x / 63.0f, p[1] = y / 35.0f, p[2] = ((x * 7 + y * 3) % 11) / 10.0f, p[3] = 1;
        });
        EXPECT_EQ(Write(parser, picture.get(), 0), S_OK);
        // Closing comes before reading back, since the bytes on disk are complete only then.
        EXPECT_EQ(parser->Close(), S_OK);
        return ReadAll(path);
    }
    static std::wstring NameOf(IKQMediaFileParser* parser)
    {
        // The compression name follows the parser's current settings, so the tests use it to look
        // at them without writing a file.
        wchar_t text[64] = {};
        EXPECT_EQ(parser->GetCompressionName(text, 64), S_OK);
        return text;
    }
    std::filesystem::path m_folder;
};

Bytes BlockBytes(const void* block, ULONG size)
{
    // The bytes are copied into a vector, which compares by value and does not depend on the block
    // staying allocated.
    return Bytes(static_cast<const std::uint8_t*>(block), static_cast<const std::uint8_t*>(block) + size);
}

TEST_F(ImageFileSettings, TheDialogOffersTheFormatsCompressionsAndTheWriterFollowsTheChoice)
{
    // SGI offers raw and run-length storage; the choice reaches the header's storage byte.
    auto sgi = CreateParser(kSettingsSgiClass);
    EXPECT_EQ(NameOf(sgi.get()), L"8-Bit RGB(A) RLE-compressed");
    EXPECT_EQ(WriteFrame(sgi.get(), "rle.sgi")[2], 1);
    bool shown = false;
    // The handler has to be in place before EditSettings is called, because that call returns only
    // after the dialog has been answered.
    whenShown<harlen::CDialogGeneric>([&](harlen::CDialogGeneric& d) {
        shown = true;
        QStringList items;
        for (int i = 0; i < d.compressions->count(); ++i)
            items << d.compressions->itemText(i);
        EXPECT_EQ(items, (QStringList{QStringLiteral("None"), QStringLiteral("RLE")}));
        EXPECT_EQ(d.compressions->currentText(), QStringLiteral("RLE"));
        d.compressions->setCurrentIndex(0);
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(sgi->EditSettings(0, &block, &size), S_OK);
    // Without this check a dialog that never appeared would skip the expectations inside the
    // handler unnoticed.
    EXPECT_TRUE(shown);
    ASSERT_EQ(size, 11u);
    // The first byte is the version and the last the quality, as the refusal cases for SetSettings
    // show. The quality byte is filled in even for a format that does not ask for it.
    EXPECT_EQ(BlockBytes(block, size), (Bytes{4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 80}));
    EXPECT_EQ(NameOf(sgi.get()), L"8-Bit RGB(A) Uncompressed");
    EXPECT_EQ(WriteFrame(sgi.get(), "raw.sgi")[2], 0);

    // Cancel keeps the caller's block and the parser's settings.
    whenShown<harlen::CDialogGeneric>([](harlen::CDialogGeneric& d) {
        // RLE is picked before Cancel, so a parser that applied the choice early would show it in
        // its name afterwards.
        d.compressions->setCurrentIndex(1);
        d.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    void* kept = block;
    EXPECT_EQ(sgi->EditSettings(0, &block, &size), S_FALSE);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(BlockBytes(block, size), (Bytes{4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 80}));
    EXPECT_EQ(NameOf(sgi.get()), L"8-Bit RGB(A) Uncompressed");
    // The block made by a successful EditSettings belongs to the caller. The cancelled call left
    // the pointer alone, so there is one block to free.
    CoTaskMemFree(block);

    // JPEG asks for the quality; a higher one writes a larger file.
    auto jpeg = CreateParser(kSettingsJpegClass);
    EXPECT_EQ(NameOf(jpeg.get()), L"JPEG Quality:75%");
    const std::size_t at75 = WriteFrame(jpeg.get(), "q75.jpg").size();
    whenShown<harlen::CDialogGeneric>([](harlen::CDialogGeneric& d) {
        EXPECT_EQ(d.quality->value(), 75);
        d.quality->setValue(95);
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    // The pointer must be cleared after the free: a block passed in is read as the starting
    // settings, and the old one no longer exists.
    block = nullptr;
    ASSERT_EQ(jpeg->EditSettings(0, &block, &size), S_OK);
    EXPECT_EQ(BlockBytes(block, size), (Bytes{4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 95}));
    CoTaskMemFree(block);
    EXPECT_EQ(NameOf(jpeg.get()), L"JPEG Quality:95%");
    EXPECT_GT(WriteFrame(jpeg.get(), "q95.jpg").size(), at75);
}

TEST_F(ImageFileSettings, WithoutAUserOnlyAChoiceThatNeedsNoAnswerIsMade)
{
    // The mode is set by a free function and not on a parser, so it is put back at the end. The
    // checks in between are all EXPECT, which do not return early and skip that.
    KQSetRunningMode(KQRUNMODE_NOUI);
    // BMP has one depth and one compression: the block comes without a dialog.
    auto bmp = CreateParser(kSettingsBmpClass);
    void* block = nullptr;
    ULONG size = 0;
    EXPECT_EQ(bmp->EditSettings(0, &block, &size), S_OK);
    EXPECT_EQ(BlockBytes(block, size), (Bytes{4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 80}));
    // SGI needs an answer: nothing is chosen and no block is made.
    auto sgi = CreateParser(kSettingsSgiClass);
    void* none = nullptr;
    EXPECT_EQ(sgi->EditSettings(0, &none, &size), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(NameOf(sgi.get()), L"8-Bit RGB(A) RLE-compressed");
    // A block given is still taken in as the settings to start from; the caller keeps it.
    void* kept = block;
    // The block came from BMP but carries the uncompressed choice, so the SGI parser moves from
    // RLE to uncompressed although the call returns E_NOTIMPL. A failure code here does not mean
    // that the settings are unchanged.
    EXPECT_EQ(sgi->EditSettings(0, &block, &size), E_NOTIMPL);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(NameOf(sgi.get()), L"8-Bit RGB(A) Uncompressed");
    CoTaskMemFree(block);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

TEST_F(ImageFileSettings, SetSettingsTakesAWholeBlockAndRefusesOthersKeepingTheSettings)
{
    auto jpeg = CreateParser(kSettingsJpegClass);
    const std::uint8_t q40[11] = {4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 40};
    EXPECT_EQ(jpeg->SetSettings(nullptr, 11), E_POINTER);
    ASSERT_EQ(jpeg->SetSettings(q40, 11), S_OK);
    EXPECT_EQ(NameOf(jpeg.get()), L"JPEG Quality:40%");
    const std::size_t at40 = WriteFrame(jpeg.get(), "q40.jpg").size();

    std::uint8_t bad[11];
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        ULONG size;
    } cases[] = {
        {"short block", 0, 4, 10}, {"version 0", 0, 0, 11},      {"version 5", 0, 5, 11},
        {"quality 0", 10, 0, 11},  {"quality 101", 10, 101, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(bad, q40, 11);
        // The quality becomes 99 before the case's own byte is written, so a refused block that
        // was partly applied would show 99% in the name. The order matters: the quality cases
        // overwrite this same byte 10. The short block keeps version 4 and differs in its size
        // alone.
        bad[10] = 99;
        bad[c.at] = c.value;
        EXPECT_EQ(jpeg->SetSettings(bad, c.size), E_FAIL);
        EXPECT_EQ(NameOf(jpeg.get()), L"JPEG Quality:40%");
    }
    // An equal file size shows that the writer, and not just the name, still works at quality 40.
    EXPECT_EQ(WriteFrame(jpeg.get(), "again.jpg").size(), at40);
}

} // namespace
