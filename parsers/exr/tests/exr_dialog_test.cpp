// The "EXR Import" dialog on the offscreen platform, run by the parser's
// EditSettings with the build's content module keeping the dialog switches.
#include "exr_file_parser.h"
#include "exr_files.h"
#include "exr_import_dialog.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>
#include <corbel/running_mode.h>
#include <oskel/oskel.h>
#include <platform/text.h>

#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/temp_folder.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include <gtest/gtest.h>

// Declared by hand so the tests can call the server's entry point directly, with no registration
// needed.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

template <typename T> using Com = platform::ComPtr<T>;

// Each test gets its own folder with two EXR files, a running LUT manager and a current-properties
// object. The parsers under test run the real dialog, which a callback set beforehand operates.
class ExrImportDialog : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        // The test's name goes into the folder's name, which keeps the tests' files apart.
        m_folder = tovaline_test::MakeTempFolder(std::string("olvaris_dialog_") +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(m_luts.Start(m_folder));
        // The content module's current properties keep the parser-dialog switches.
        Com<IUnknown> properties;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKQGeneric, properties.put_void()), S_OK);
        // Registered as the shared object, the properties outlive the parser that changes them;
        // the kept-settings test relies on this to carry values from one parser to the next.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, properties.get()), S_OK);
        // Three rows come from these eleven channels: the unnamed R, G, B and A as Default,
        // diffuse without an alpha, and specular with one. The layers hold different values, so a
        // pixel read back tells which layer it came from.
        WriteExrFile(m_folder / "layers.exr", {{"R", Imf::HALF, 0.5f},
                                               {"G", Imf::HALF, 0.25f},
                                               {"B", Imf::HALF, 0.125f},
                                               {"A", Imf::HALF, 1.0f},
                                               {"diffuse.R", Imf::HALF, 0.1f},
                                               {"diffuse.G", Imf::HALF, 0.2f},
                                               {"diffuse.B", Imf::HALF, 0.3f},
                                               {"specular.R", Imf::FLOAT, 0.4f},
                                               {"specular.G", Imf::FLOAT, 0.5f},
                                               {"specular.B", Imf::FLOAT, 0.625f},
                                               {"specular.A", Imf::FLOAT, 0.75f}});
        // Only unnamed channels, so this file gives the Default row alone.
        WriteExrFile(m_folder / "plain.exr",
                     {{"R", Imf::HALF, 0.5f}, {"G", Imf::HALF, 0.5f}, {"B", Imf::HALF, 0.5f}, {"A", Imf::HALF, 1.0f}});
    }
    void TearDown() override
    {
        // The manager was started on this folder, so it stops before the folder is removed.
        m_luts.Stop();
        std::filesystem::remove_all(m_folder);
        OffscreenApplicationTest::TearDown();
    }
    // Makes a new parser through the class factory, as a client would, and opens a file of the
    // test folder. The expectations record a failure without stopping, so a parser that failed to
    // open is still returned.
    Com<IKQMediaFileParser> Open(const char* name)
    {
        Com<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_KQEXRFileParser, IID_IClassFactory, factory.put_void()), S_OK);
        Com<IKQMediaFileParser> parser;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaFileParser, parser.put_void()), S_OK);
        EXPECT_EQ(parser->OpenFile(platform::FromUtf8((m_folder / name).string()).c_str(), 1), S_OK);
        return parser;
    }
    // Turns a settings block back into fields. A refused block fails the test, but the settings
    // are returned all the same.
    static olvaris::ExrSettings Decode(const void* block, ULONG size)
    {
        olvaris::ExrSettings settings;
        EXPECT_TRUE(settings.FromBlock(static_cast<const std::uint8_t*>(block), size));
        return settings;
    }
    static QStringList Rows(const QComboBox& box)
    {
        QStringList rows;
        for (int i = 0; i < box.count(); ++i)
            rows << box.itemText(i);
        return rows;
    }

    std::filesystem::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(ExrImportDialog, ChoosingSpecularMakesStreamZeroReadItsChannels)
{
    Com<IKQMediaFileParser> parser = Open("layers.exr");
    void* block = nullptr;
    ULONG size = 0;
    // Set before EditSettings is called, because that call runs the dialog and returns only once
    // it is closed.
    whenShown<CDialogEXRImport>([](CDialogEXRImport& dialog) {
        EXPECT_EQ(Rows(*dialog.layers), (QStringList{"Default", "diffuse(RGB)", "specular(RGBA)"}));
        EXPECT_EQ(Rows(*dialog.toneMapping), (QStringList{"EXR", "Exposure"}));
        EXPECT_FALSE(dialog.keepSettings->isChecked());
        // Row 2 is specular(RGBA), counted from Default at 0.
        dialog.layers->setCurrentIndex(2);
        // Exposure, with its value left at 0, multiplies by one; together with the linear preset
        // below it leaves the samples unchanged.
        dialog.toneMapping->setCurrentIndex(1);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    ASSERT_EQ(size, olvaris::kSettingsBytes);
    const olvaris::ExrSettings settings = Decode(block, size);
    EXPECT_EQ(settings.selectedIndex, 2);
    EXPECT_EQ(settings.selected.displayName, "specular(RGBA)");
    // EditSettings hands over a block from the COM task allocator, and the caller frees it.
    CoTaskMemFree(block);

    // The linear preset lets the values through as the file holds them.
    Com<IKQColorManagedParser> colour;
    ASSERT_EQ(parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void()), S_OK);
    colour->SetLUTPreset(3);
    Com<IKQImageStreamParser> stream;
    // Stream 0 follows the selected layer, so it now reads specular and not the file's unnamed
    // channels.
    ASSERT_EQ(parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, stream.put_void()), S_OK);
    Com<IKQImage> image;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, image.put_void()), S_OK);
    ASSERT_EQ(stream->ReadImage(image.get(), 0), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    const auto* rgba = static_cast<const float*>(pixels);
    // Specular red is 0.4 where the default layer holds 0.5, and blue below is 0.625 against
    // 0.125, so reading the wrong layer would fail here.
    EXPECT_NEAR(rgba[0], 0.4f, 1e-3);
    EXPECT_NEAR(rgba[2], 0.625f, 1e-3);
    EXPECT_NEAR(rgba[3], 0.75f, 1e-3);
}

TEST_F(ExrImportDialog, OkKeepsTheValuesCancelLeavesTheBlockAndReadOnlyOnlyCancels)
{
    Com<IKQMediaFileParser> parser = Open("layers.exr");
    olvaris::ExrSettings given;
    given.entryCount = 3;
    given.exposure = 2.5;
    given.toneMapping = 1;
    std::vector<std::uint8_t> bytes = given.ToBlock();
    // The block passes in and out through the same pointer, so it must come from the allocator
    // that EditSettings itself uses.
    void* block = CoTaskMemAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    ULONG size = static_cast<ULONG>(bytes.size());
    whenShown<CDialogEXRImport>([](CDialogEXRImport& dialog) {
        EXPECT_DOUBLE_EQ(dialog.exposure->value(), 2.5);
        EXPECT_EQ(dialog.toneMapping->currentText(), QStringLiteral("Exposure"));
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    EXPECT_DOUBLE_EQ(Decode(block, size).exposure, 2.5);
    EXPECT_EQ(Decode(block, size).toneMapping, 1);

    // The address and a copy of the bytes are both kept: a cancelled dialog must neither replace
    // the block nor write into it.
    void* const kept = block;
    const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
    whenShown<CDialogEXRImport>([](CDialogEXRImport& dialog) {
        dialog.exposure->setValue(-3);
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    // S_FALSE tells a cancel from an Ok; the -3 typed into the dialog is dropped.
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size),
              before);

    Com<IKQColorManagedParser> colour;
    ASSERT_EQ(parser->QueryInterface(IID_IKQColorManagedParser, colour.put_void()), S_OK);
    // This flag makes the dialog read-only: its fields are disabled, Ok is hidden and Cancel still
    // works.
    colour->SetUIFlags(1);
    whenShown<CDialogEXRImport>([](CDialogEXRImport& dialog) {
        EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isVisible());
        EXPECT_FALSE(dialog.exposure->isEnabled());
        EXPECT_FALSE(dialog.layers->isEnabled());
        EXPECT_FALSE(dialog.toneMapping->isEnabled());
        EXPECT_TRUE(dialog.buttons->button(QDialogButtonBox::Cancel)->isEnabled());
        dialog.accept(); // does nothing read-only
        // This is what ends the dialog, as the call before it left it open. Had that call been
        // taken as Ok, EditSettings would not return S_FALSE below.
        dialog.reject();
    });
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    CoTaskMemFree(block);
}

TEST_F(ExrImportDialog, KeptSettingsReachTheNextFileWithoutADialogAndItsRowsStopAtItsScan)
{
    Com<IKQMediaFileParser> first = Open("layers.exr");
    void* block = nullptr;
    ULONG size = 0;
    whenShown<CDialogEXRImport>([](CDialogEXRImport& dialog) {
        dialog.layers->setCurrentIndex(2);
        dialog.exposure->setValue(1.25);
        // With this box ticked, Ok also stores the choices for files opened later, beyond the
        // block returned here.
        dialog.keepSettings->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(first->EditSettings(0, &block, &size), S_OK);
    CoTaskMemFree(block);

    bool shown = false;
    // Should a dialog appear against expectation, it is noted and closed at once, so the test
    // fails instead of waiting for input.
    whenShown<CDialogEXRImport>([&shown](CDialogEXRImport& dialog) {
        shown = true;
        dialog.reject();
    });
    Com<IKQMediaFileParser> next = Open("plain.exr");
    // The earlier block has been freed, so the pointer and size are cleared before they are passed
    // in again.
    block = nullptr;
    size = 0;
    ASSERT_EQ(next->EditSettings(0, &block, &size), S_OK);
    EXPECT_FALSE(shown);
    const olvaris::ExrSettings kept = Decode(block, size);
    EXPECT_DOUBLE_EQ(kept.exposure, 1.25);
    CoTaskMemFree(block);

    // The kept block claims three entries; the plain file's scan filled one.
    const auto* parser = static_cast<CKQEXRFileParser*>(next.get());
    // The next steps build the dialog directly, without showing it, from settings that claim more
    // layers than the table holds.
    olvaris::ExrSettings claimed = parser->Settings();
    claimed.entryCount = 3;
    claimed.selectedIndex = 2;
    olvaris::LayerEntry table[olvaris::kLayerTableSize];
    table[0].displayName = "Default";
    // The last argument is the number of rows the scan filled. It limits the list to one row,
    // although the settings claim three entries and the table has room for more.
    CDialogEXRImport dialog(next.get(), 0, claimed, table, 1);
    EXPECT_EQ(Rows(*dialog.layers), QStringList{"Default"});
    // Selected index 2 has no row in a list of one, so nothing is selected.
    EXPECT_EQ(dialog.layers->currentIndex(), -1);
    // Values outside the bounds are brought into them.
    claimed.exposure = 40;
    // Exposure 40 comes back as the upper bound 12, and curve 7 as 1, the last of the two rows.
    claimed.toneMapping = 7;
    CDialogEXRImport wild(next.get(), 0, claimed, table, 1);
    // Accepting is what copies the fields into the settings read below.
    wild.accept();
    EXPECT_DOUBLE_EQ(wild.Settings().exposure, 12.0);
    EXPECT_EQ(wild.Settings().toneMapping, 1);
}

} // namespace
