/*
 * Drives the parsers' settings dialogs without a person: the still export choice, the HDR exposure
 * and the YUV colour space. Where the code under test opens the dialog itself, a handler is
 * registered first and clicks the button that ends it; elsewhere the test builds the dialog and
 * works its widgets directly. Each result is then checked through what the caller gets back: a
 * settings block, a settings object or the dialog's getters.
 */
#include "ui/parser_dialogs.h"

#include "qt_test_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cstring>
#include <vector>

namespace {

using namespace harlen;

std::vector<BYTE> bytesOf(void* block, ULONG size)
{
    return std::vector<BYTE>(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + size);
}

QStringList itemsOf(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

using StillExport = WithUser;

TEST_F(StillExport, AJpegOnlyChoiceAsksForTheQuality)
{
    const ExportChoice table[] = {{kExport8Bit, kExportJPEG}};
    CExportCompression settings;
    bool shown = false;
    // This must be registered before ChooseExportCompression, because the dialog opens inside that
    // call and the call returns only once the handler has clicked a button.
    whenShown<CDialogGeneric>([&](CDialogGeneric& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Still Image Export"));
        EXPECT_FALSE(d.pixelFormats->isEnabled());
        EXPECT_EQ(itemsOf(*d.pixelFormats), QStringList{QStringLiteral("8-Bit RGB(A)")});
        EXPECT_EQ(itemsOf(*d.compressions), QStringList{QStringLiteral("JPEG")});
        EXPECT_FALSE(d.compressions->isEnabled());
        EXPECT_TRUE(d.quality->isVisibleTo(&d));
        EXPECT_TRUE(d.quality->isEnabled());
        EXPECT_EQ(d.quality->minimum(), 1);
        EXPECT_EQ(d.quality->maximum(), 100);
        EXPECT_EQ(d.qualityText->text(), QStringLiteral("80%"));
        d.quality->setValue(55);
        EXPECT_EQ(d.qualityText->text(), QStringLiteral("55%"));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    void* block = nullptr;
    ULONG size = 0;
    ASSERT_EQ(settings.ChooseExportCompression(table, 1, &block, &size), S_OK);
    EXPECT_TRUE(shown);
    ASSERT_EQ(size, 11u);
    // The block is packed and little-endian: a 16-bit version 4, the 32-bit pixel format 1, the
    // 32-bit compression 8 and one byte of quality, 2 + 4 + 4 + 1 = 11 bytes. The 55 is the value
    // the handler set, not the 80 the dialog opened with.
    const std::vector<BYTE> expected = {4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 55};
    EXPECT_EQ(bytesOf(block, size), expected);
    // The call allocated the block and the caller owns it.
    CoTaskMemFree(block);
}

TEST_F(StillExport, CancelLeavesTheBlock)
{
    const ExportChoice table[] = {{kExport8Bit, kExportNone | kExportRLE}};
    CExportCompression settings;
    whenShown<CDialogGeneric>([](CDialogGeneric& d) { d.buttons->button(QDialogButtonBox::Cancel)->click(); });
    void* block = nullptr;
    ULONG size = 0;
    // S_FALSE counts as success to SUCCEEDED, so a caller has to compare with S_OK before using
    // the block; after a cancel the pointer is still null.
    EXPECT_EQ(settings.ChooseExportCompression(table, 1, &block, &size), S_FALSE);
    EXPECT_EQ(block, nullptr);
}

TEST_F(StillExport, AnUnreadableBlockStartsTheDialogFromTheCurrentSettings)
{
    const ExportChoice table[] = {{kExport8Bit, kExportNone | kExportPackBits},
                                  {kExport16Bit, kExportNone | kExportPackBits}};
    CExportCompression settings;
    settings.pixelFormat = kExport16Bit;
    settings.compression = kExportPackBits;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(11));
    // The leading 5 is not the version 4 the dialog writes. The rest would read as 8-bit with
    // compression 1, so seeing 16-bit and PackBits in the dialog proves that nothing was taken
    // from it.
    const BYTE version5[11] = {5, 0, 1, 0, 0, 0, 1, 0, 0, 0, 80};
    std::memcpy(block, version5, 11);
    whenShown<CDialogGeneric>([](CDialogGeneric& d) {
        EXPECT_EQ(d.pixelFormats->currentText(), QStringLiteral("16-Bit RGB(A)"));
        EXPECT_EQ(d.compressions->currentText(), QStringLiteral("PackBits"));
        // The quality is hidden when the selected pixel format's row offers no JPEG.
        EXPECT_FALSE(d.quality->isVisibleTo(&d));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    // The call takes the pointer by address and can put another block there, so afterwards only io
    // is read and freed, not block.
    void* io = block;
    ULONG size = 11;
    ASSERT_EQ(settings.ChooseExportCompression(table, 2, &io, &size), S_OK);
    const std::vector<BYTE> expected = {4, 0, 2, 0, 0, 0, 16, 0, 0, 0, 80};
    EXPECT_EQ(bytesOf(io, size), expected);
    CoTaskMemFree(io);
}

TEST_F(StillExport, SwitchingThePixelFormatKeepsAnAllowedCompressionElseTakesTheFirst)
{
    const ExportChoice table[] = {{3, kExportNone}, // an unknown code is not offered
                                  {kExport8Bit, kExportNone | kExportLZW | kExportJPEG},
                                  {kExportFloat, kExportNone | kExportZIP}};
    CExportCompression settings;
    settings.compression = kExportLZW;
    CDialogGeneric d(table, 3, &settings);
    // The combo leaves out the unknown row, so its indexes are not those of the table: Float is
    // row 2 there but item 1 here.
    EXPECT_EQ(itemsOf(*d.pixelFormats), (QStringList{QStringLiteral("8-Bit RGB(A)"), QStringLiteral("Float RGB(A)")}));
    EXPECT_EQ(d.pixelFormats->currentText(), QStringLiteral("8-Bit RGB(A)"));
    EXPECT_TRUE(d.pixelFormats->isEnabled());
    EXPECT_EQ(itemsOf(*d.compressions),
              (QStringList{QStringLiteral("None"), QStringLiteral("LZW"), QStringLiteral("JPEG")}));
    EXPECT_EQ(d.compressions->currentText(), QStringLiteral("LZW"));
    // This dialog is never shown, so isVisible would be false for every widget; isVisibleTo tells
    // whether the widget would appear with its dialog.
    EXPECT_TRUE(d.quality->isVisibleTo(&d));
    EXPECT_FALSE(d.quality->isEnabled()); // only JPEG uses the quality

    // Float does not offer LZW, so the selection falls to the first entry of the new list.
    d.pixelFormats->setCurrentIndex(1);
    EXPECT_EQ(itemsOf(*d.compressions), (QStringList{QStringLiteral("None"), QStringLiteral("ZIP")}));
    EXPECT_EQ(d.compressions->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(d.quality->isVisibleTo(&d));

    // None is allowed for 8-bit too and therefore stays; the LZW chosen before the first switch is
    // not remembered.
    d.pixelFormats->setCurrentIndex(0);
    EXPECT_EQ(d.compressions->currentText(), QStringLiteral("None"));
    d.compressions->setCurrentIndex(2);
    EXPECT_TRUE(d.quality->isEnabled());
    d.quality->setValue(30);
    // Accepting copies the widgets' state into the settings object passed to the constructor.
    d.accept();
    EXPECT_EQ(settings.pixelFormat, kExport8Bit);
    EXPECT_EQ(settings.compression, kExportJPEG);
    EXPECT_EQ(settings.quality, 30);
}

TEST_F(StillExport, WithoutAUserNoDialogIsShown)
{
    const ExportChoice table[] = {{kExport8Bit, kExportJPEG}};
    CExportCompression settings;
    void* block = nullptr;
    ULONG size = 0;
    // The running mode is set by a free function and outlives this test, so it has to be put back
    // for the tests that need dialogs. The check between the two calls is an EXPECT, which lets
    // the restoring call run even when it fails.
    KQSetRunningMode(KQRUNMODE_NOUI);
    EXPECT_EQ(settings.ChooseExportCompression(table, 1, &block, &size), E_NOTIMPL);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_EQ(block, nullptr);
}

// Counts the references the dialog holds.
struct Counted : IUnknown {
    // The one reference counted from the start is the test's own.
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Release does not delete at zero, because the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// Stores the double's bits in the last two words, low half first, and leaves the first two alone.
// For 1.5, whose bits are 0x3FF8000000000000, settings[2] becomes 0 and settings[3] becomes
// 0x3FF80000.
void exposureInto(double value, DWORD settings[4])
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    settings[2] = static_cast<DWORD>(bits);
    settings[3] = static_cast<DWORD>(bits >> 32);
}

using HdrImport = WithUser;

TEST_F(HdrImport, OkReadsTheExposureBack)
{
    Counted object;
    // 7 and 9 are markers: the dialog must hand the first two words back unchanged.
    DWORD settings[4] = {7, 9, 0, 0};
    exposureInto(1.5, settings);
    {
        // The inner scope destroys the dialog before the last count is read: two references while
        // it lives, one after.
        CDialogHDRImport d(&object, 0, settings);
        EXPECT_EQ(object.refs, 2u);
        EXPECT_DOUBLE_EQ(d.exposure->value(), 1.5);
        EXPECT_DOUBLE_EQ(d.exposure->minimum(), -12.0);
        EXPECT_DOUBLE_EQ(d.exposure->maximum(), 12.0);
        d.exposure->setValue(-2.25);
        d.keepSettings->setChecked(true);
        d.buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        DWORD out[4] = {};
        d.GetSettings(out);
        EXPECT_EQ(out[0], 7u);
        EXPECT_EQ(out[1], 9u);
        DWORD expected[4] = {};
        exposureInto(-2.25, expected);
        EXPECT_EQ(out[2], expected[2]);
        EXPECT_EQ(out[3], expected[3]);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(HdrImport, ReadOnlyCanOnlyBeCancelled)
{
    DWORD settings[4] = {};
    exposureInto(3.0, settings);
    CDialogHDRImport d(nullptr, 1, settings);
    EXPECT_FALSE(d.buttons->button(QDialogButtonBox::Ok)->isVisibleTo(&d));
    EXPECT_FALSE(d.exposure->isEnabled());
    // A disabled spin box still takes a value set from code. The read-only dialog must ignore it,
    // refuse to be accepted and go on reporting the 3.0 it was given.
    d.exposure->setValue(0.5);
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(d.Exposure(), 3.0);
    d.buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

using YuvSettings = WithUser;

TEST_F(YuvSettings, TheComboShowsAndReturnsTheColourSpace)
{
    // Each row gives the model passed in, the index the combo must show for it, the index then
    // picked and the model returned after Ok.
    const struct {
        LONG given;
        int shown;
        int chosen;
        KQColorModel result;
    } cases[] = {
        {KQCM_YCC601, 0, 1, KQCM_YCC709},
        {KQCM_YCC709, 1, 0, KQCM_YCC601},
        {KQCM_None, 1, 1, KQCM_YCC709}, // anything but ITU 601 shows as ITU 709
    };
    for (const auto& c : cases) {
        CDialogYUVSettings d(c.given);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("YUV Raw Settings"));
        EXPECT_EQ(itemsOf(*d.colorSpace), (QStringList{QStringLiteral("ITU 601"), QStringLiteral("ITU 709")}));
        EXPECT_EQ(d.colorSpace->currentIndex(), c.shown);
        d.colorSpace->setCurrentIndex(c.chosen);
        d.buttons->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.ColorModel(), c.result);
    }
    CDialogYUVSettings cancelled(KQCM_YCC601);
    cancelled.colorSpace->setCurrentIndex(1);
    cancelled.buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    // The combo stands at ITU 709 here, but a cancelled dialog returns the model it was built
    // with.
    EXPECT_EQ(cancelled.ColorModel(), KQCM_YCC601);
}

} // namespace
