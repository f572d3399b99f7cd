// The DPX import and export dialogs on the offscreen platform, over the
// build's LUT manager, the parser module and the served graph image data.
#include "ui/dpx_dialogs.h"

#include "preview_support.h"
#include "ui/curve_plot.h"
#include "ui/dialog_text_view.h"
#include "ui/graph_preview.h"
#include "viewer_component_double.h"

#include <tamsk/control_ids.h>

#include <corbel/file_sequence.h>
#include <corbel/image_files.h>
#include <corbel/running_mode.h>

#include <tovaline_testing/offscreen_app.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <fstream>

namespace {

using namespace harlen_test;
using harlen::CDialogDPXExport;
using harlen::CDialogDPXImport;
using harlen::dpx::DpxSettings;

// Once a modal dialog of type T is up, lets `answer` work it.
template <class T> void WhenShown(std::function<void(T&)> answer)
{
    // The handler has to be registered before the call that opens the dialog, because a modal
    // dialog blocks that call until the handler closes it.
    tovaline_test::WhenModalShown<T>(std::move(answer));
}

// Gives each test its own QApplication around the preview fixture, plus helpers that write frames,
// open parsers and decode the settings blocks they return.
class DpxDialogs : public PreviewFixture {
protected:
    void SetUp() override
    {
        // Qt reads this variable while the application object is constructed, so it must be set
        // before m_app is made.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and the argv pointers for as long as it lives, so
        // they are static and outlast this method.
        static int argc = 1;
        static char name[] = "harlen_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        PreviewFixture::SetUp();
    }
    void TearDown() override
    {
        // The order is the reverse of SetUp: the base fixture releases what it holds while the
        // application still exists, and the application goes last.
        PreviewFixture::TearDown();
        m_app.reset();
    }
    // Frames 1 and 2 of "shot_[1..2;4].dpx", time codes 01:00:00:00 and :01.
    std::wstring TwoFrames()
    {
        // The time code is written with two hex digits per field, hours first, so 0x01000000 reads
        // 01:00:00:00 and 0x01000001 on the next file is one frame later.
        WriteAll(Path("shot_0001.dpx"), GreyRamp(64, 36, 0x01000000, "TAPE7"));
        WriteAll(Path("shot_0002.dpx"), GreyRamp(64, 36, 0x01000001, "TAPE7"));
        return Wide(Path("shot_[1..2;4].dpx"));
    }
    static DpxSettings Decode(const void* block, ULONG size)
    {
        DpxSettings record;
        std::size_t used = 0;
        // An ASSERT macro cannot be used in a function that returns a value, so a failed decode is
        // recorded and the test goes on with whatever the record holds. The block is only read;
        // the caller still has to free it.
        EXPECT_TRUE(record.FromBlock(static_cast<const std::uint8_t*>(block), size, &used));
        return record;
    }
    static Com<IKQFileList> ListOf(const std::wstring& path)
    {
        return Com<IKQFileList>(KQGetFileList(path.c_str()), false);
    }
    // A reader whose dialog the user may edit (parsers start read-only).
    static Com<IKQMediaFileParser> Reader(const std::wstring& path)
    {
        Com<IKQMediaFileParser> parser = CreateParser(kDpxClass);
        EXPECT_EQ(parser->OpenFile(path.c_str(), 1), S_OK);
        // Flag 0 makes the dialog editable; the read-only test passes 1 and therefore creates its
        // parser without this helper.
        Query<IKQColorManagedParser>(parser.get(), IID_IKQColorManagedParser)->SetUIFlags(0);
        return parser;
    }
    static QComboBox* LutChoice(QWidget& dialog)
    {
        // The cast gives null when the control is missing or is no combo box, so callers check the
        // result before using it.
        return qobject_cast<QComboBox*>(tamsk::FindControl(dialog, IDC_LUT_SELECT));
    }

    // Qt allows one application object at a time, so TearDown must destroy this one before the
    // next test's SetUp makes another.
    std::unique_ptr<QApplication> m_app;
};

// Runs EditSettings twice on one parser: the first call turns a null block into an edited one, the
// second is handed that block and must return it unchanged on Cancel.
TEST_F(DpxDialogs, ImportOkGivesTheEditedBlockAndCancelLeavesTheCallersBlock)
{
    Com<IKQMediaFileParser> parser = Reader(TwoFrames());
    void* block = nullptr;
    ULONG size = 0;
    WhenShown<CDialogDPXImport>([](CDialogDPXImport& dialog) {
        // For a sequence the title names the first file, not the pattern that was opened.
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DPX Import - shot_0001.dpx"));
        EXPECT_EQ(dialog.timecode->text(), QStringLiteral("01:00:00:00"));
        EXPECT_EQ(dialog.sourceName->text(), QStringLiteral("TAPE7"));
        EXPECT_EQ(dialog.imageInfo->text(), QStringLiteral("64x36, 8 bit RGB"));
        EXPECT_TRUE(dialog.frame->isVisibleTo(&dialog));
        // Moving to frame 2 must read the second file's header, which shows as a time code one
        // frame on.
        dialog.frame->setValue(2);
        EXPECT_EQ(dialog.timecode->text(), QStringLiteral("01:00:00:01"));
        EXPECT_TRUE(dialog.alternateLinePadding->isEnabled()); // 8-bit files
        // The click toggles a box that starts unchecked in fresh settings, so the decoded record
        // below must hold true.
        dialog.alternateLinePadding->click();
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    DpxSettings record = Decode(block, size);
    EXPECT_TRUE(record.importAlternateLinePadding);
    EXPECT_TRUE(record.importTimecode);

    // Cancel: S_FALSE, and the caller's block is the one it gave.
    const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
    // Address and bytes are both compared: a new block with equal content would pass the byte
    // check alone, and an edit in place would pass the pointer check alone.
    void* const given = block;
    WhenShown<CDialogDPXImport>([](CDialogDPXImport& dialog) {
        // A change is made before Cancel so that there is something to discard; without it,
        // unchanged bytes would prove nothing.
        dialog.alternateLinePadding->click();
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    EXPECT_EQ(block, given);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size),
              before);
    // The block comes from the COM task allocator and belongs to the caller, so each test that
    // receives one frees it this way.
    CoTaskMemFree(block);
}

TEST_F(DpxDialogs, ReadOnlyHidesOkAndKeepSettingsSkipsTheNextDialog)
{
    Com<IKQMediaFileParser> readOnly = CreateParser(kDpxClass);
    ASSERT_EQ(readOnly->OpenFile(TwoFrames().c_str(), 1), S_OK);
    Query<IKQColorManagedParser>(readOnly.get(), IID_IKQColorManagedParser)->SetUIFlags(1);
    void* block = nullptr;
    ULONG size = 0;
    WhenShown<CDialogDPXImport>([](CDialogDPXImport& dialog) {
        EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isVisible());
        EXPECT_TRUE(dialog.readOnlyText->isVisible());
        EXPECT_FALSE(dialog.keepSettings->isVisible());
        dialog.accept(); // does nothing in read-only mode
        // Still being visible shows that accept() did not close the dialog; reject() does, and
        // EditSettings then reports S_FALSE.
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    });
    EXPECT_EQ(readOnly->EditSettings(0, &block, &size), S_FALSE);

    Com<IKQMediaFileParser> first = Reader(Wide(Path("shot_0001.dpx")));
    WhenShown<CDialogDPXImport>([](CDialogDPXImport& dialog) {
        dialog.alternateLinePadding->click();
        // This box makes the accepted settings outlive this parser; the second half of the test
        // depends on it.
        dialog.keepSettings->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(first->EditSettings(0, &block, &size), S_OK);
    // Freed before the next parser runs, so the kept settings cannot rest on this memory.
    CoTaskMemFree(block);

    // The next parser of the process takes the kept block without a dialog.
    bool shown = false;
    // This handler is there to catch a dialog that should not appear: it would set the flag and
    // close the dialog, so the test fails on the flag instead of hanging.
    WhenShown<CDialogDPXImport>([&shown](CDialogDPXImport& dialog) {
        shown = true;
        dialog.reject();
    });
    Com<IKQMediaFileParser> next = Reader(Wide(Path("shot_0002.dpx")));
    // EditSettings takes the caller's block as input, and the old pointer was just freed, so both
    // values are cleared before the call.
    block = nullptr;
    size = 0;
    ASSERT_EQ(next->EditSettings(0, &block, &size), S_OK);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(Decode(block, size).importAlternateLinePadding);
    CoTaskMemFree(block);
}

// Runs the same checks on a two-frame sequence and on one of its files; only the sequence may show
// the frame control and keep time code import on.
TEST_F(DpxDialogs, ASingleFileHidesTheFrameControlAndSwitchesTheImportTimecodeOff)
{
    struct Case {
        std::wstring path;
        bool frames;
    };
    const std::wstring two = TwoFrames();
    for (const Case& c : {Case{two, true}, Case{Wide(Path("shot_0001.dpx")), false}}) {
        CDialogDPXImport dialog(ListOf(c.path).get(), true, 0);
        dialog.SetSettings(DpxSettings(), CRGBLUTSettings());
        // The dialog is never executed here, so its initialisation is called by hand, after
        // SetSettings has supplied the values it shows.
        dialog.OnInitDialog();
        // isVisible() would be false for a dialog that is not on screen; isVisibleTo() tells
        // whether the control would show once the dialog does.
        EXPECT_EQ(dialog.frame->isVisibleTo(&dialog), c.frames);
        EXPECT_EQ(dialog.importTimecode->isVisibleTo(&dialog), c.frames);
        EXPECT_EQ(dialog.importTimecode->isChecked(), c.frames);
        // The record is checked besides the box, because the record is what ends up in the
        // settings block.
        EXPECT_EQ(dialog.Record().importTimecode, c.frames);
        // The histogram of the ramp and the three LUT curves.
        EXPECT_EQ(dialog.histogram->Curve(0).size(), 256u);
        // The tallest bin is expected at 1.5 for both paths. max_element is dereferenced directly,
        // so the histogram must not be empty.
        EXPECT_FLOAT_EQ(*std::max_element(dialog.Histogram().begin(), dialog.Histogram().end()), 1.5f);
        EXPECT_EQ(dialog.histogram->Curve(3).size(), 256u);
        EXPECT_EQ(dialog.histogram->CurveColor(0), QColor(176, 0, 0));
        EXPECT_EQ(dialog.histogram->CurveColor(5), QColor(0, 0, 255));
    }
}

TEST_F(DpxDialogs, FileInfoShowsTheHeaderOfTheFrameShown)
{
    CDialogDPXImport dialog(ListOf(TwoFrames()).get(), true, 0);
    dialog.SetSettings(DpxSettings(), CRGBLUTSettings());
    dialog.OnInitDialog();
    // The frame is changed before the button is clicked, so the name in the text tells the frame
    // shown from the first one of the sequence.
    dialog.frame->setValue(2);
    ASSERT_TRUE(dialog.fileInfo->isEnabled());
    QString shown;
    // The click below opens a second modal dialog and returns once it is closed, so the text is
    // copied out here and checked afterwards.
    WhenShown<CDialogTextView>([&shown](CDialogTextView& view) {
        shown = view.Edit()->toPlainText();
        view.accept();
    });
    dialog.fileInfo->click();
    EXPECT_TRUE(shown.contains(QStringLiteral("shot_0002.dpx"))) << shown.left(200).toStdString();
}

TEST_F(DpxDialogs, ChangingTheLutChangesThePreviewsPixels)
{
    CDialogDPXImport dialog(ListOf(TwoFrames()).get(), true, 0);
    dialog.SetSettings(DpxSettings(), CRGBLUTSettings());
    dialog.OnInitDialog();
    QComboBox* choice = LutChoice(dialog);
    ASSERT_NE(choice, nullptr);
    auto previewAfterChoosing = [&](const QString& name) {
        // findText returns -1 for an unknown name; the check reports that by name, since choosing
        // index -1 would merely clear the selection.
        const int index = choice->findText(name);
        EXPECT_GE(index, 0) << name.toStdString();
        choice->setCurrentIndex(index);
        // No event loop runs in this test, so posted events wait until this call; without it the
        // frame returned would still show the earlier LUT.
        QCoreApplication::processEvents(); // the panel posts its change
        return dialog.preview->Frame();
    };
    const QImage linear = previewAfterChoosing(QStringLiteral("Linear"));
    const QImage density = previewAfterChoosing(QStringLiteral("Printing Density"));
    // The sizes are asserted first because the pixel reads below are valid only inside a 64x36
    // image.
    ASSERT_EQ(linear.size(), QSize(64, 36));
    ASSERT_EQ(density.size(), QSize(64, 36));
    // Mid-grey reads differently through the two curves.
    EXPECT_GT(std::abs(qRed(linear.pixel(32, 18)) - qRed(density.pixel(32, 18))), 8);
    // The top right pixel is the white end of the ramp, and the linear curve must leave it at full
    // value.
    EXPECT_EQ(qRed(linear.pixel(63, 0)), 255);
}

TEST_F(DpxDialogs, AFrameThatCannotBeOpenedLeavesThePreviewEmptyAndTheDialogUsable)
{
    // A hundred equal bytes hold neither a DPX magic number nor a whole 2048-byte header, so
    // opening the frame has to fail.
    WriteAll(Path("bad.dpx"), Bytes(100, 0x55));
    Com<IKQFileList> list = ListOf(Wide(Path("bad.dpx")));
    CDialogDPXImport dialog(list.get(), true, 0);
    dialog.SetSettings(DpxSettings(), CRGBLUTSettings());
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.preview->Frame().isNull());
    EXPECT_EQ(dialog.imageInfo->text(), QStringLiteral("Unavailable"));
    EXPECT_FALSE(dialog.fileInfo->isEnabled());
    // accept() sets the result without the dialog being executed, so it can be checked at once.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DpxDialogs, ExportChoicesFollowTheVariantAndTheDepth)
{
    // The Cineon variant offers a single packing and channel layout, and its byte order is checked
    // but locked.
    CDialogDPXExport cineon(false, false);
    EXPECT_EQ(cineon.bitDepth->count(), 2);
    EXPECT_EQ(cineon.packing->count(), 1);
    EXPECT_EQ(cineon.channels->count(), 1);
    EXPECT_TRUE(cineon.bigEndian->isChecked());
    EXPECT_FALSE(cineon.bigEndian->isEnabled());
    EXPECT_FALSE(cineon.exportTimecode->isEnabled());

    CDialogDPXExport dpx(true, true);
    EXPECT_EQ(dpx.bitDepth->count(), 5);
    EXPECT_EQ(dpx.channels->count(), 5);
    EXPECT_EQ(dpx.packing->currentIndex(), 1); // filled method A at 10 bits
    EXPECT_TRUE(dpx.packing->isEnabled());
    // With 16-bit samples there is no packing to choose, so the control is disabled and its index
    // falls from 1 back to 0.
    dpx.bitDepth->setCurrentIndex(3); // 16 bit
    EXPECT_FALSE(dpx.packing->isEnabled());
    EXPECT_EQ(dpx.packing->currentIndex(), 0);
    EXPECT_TRUE(dpx.alternateByteSwap->isEnabled());
    // Alternate byte swapping is offered for big-endian output, so clearing that box must disable
    // it.
    dpx.bigEndian->setChecked(false);
    EXPECT_FALSE(dpx.alternateByteSwap->isEnabled());
    EXPECT_FALSE(dpx.browse->isEnabled());
    dpx.applyPost3DLut->setChecked(true);
    EXPECT_TRUE(dpx.browse->isEnabled());

    // Loaded values outside the record's bounds are brought into them.
    DpxSettings wild;
    // Each value lies outside what the dialog accepts: depth 11 becomes 10, packing 7 becomes 1,
    // transfer 9 ends at 4 or less, and the 40-character name is cut to 32.
    wild.exportBitDepth = 11;
    wild.exportPacking = 7;
    wild.transferSetting = 9;
    wild.exportSourceName = std::string(40, 'S');
    CDialogDPXExport loaded(false, true);
    loaded.SetSettings(wild, CRGBLUTSettings());
    EXPECT_EQ(loaded.bitDepth->currentText(), QStringLiteral("10 bit"));
    EXPECT_EQ(loaded.packing->currentIndex(), 1);
    loaded.accept();
    EXPECT_EQ(loaded.Record().exportBitDepth, 10u);
    EXPECT_EQ(loaded.Record().exportPacking, 1u);
    EXPECT_LE(loaded.Record().transferSetting, 4u);
    EXPECT_EQ(loaded.Record().exportSourceName, std::string(32, 'S'));
}

TEST_F(DpxDialogs, ExportOkGivesTheChosenLayoutAndRefusesAnUnsupported3DLut)
{
    WriteAll(Path("ramp.dpx"), GreyRamp());
    Com<IKQMediaFileParser> writer = CreateParser(kDpxClass);
    // Mode 2 opens the parser for writing, so EditSettings brings up the export dialog; the
    // readers in these tests pass 1.
    ASSERT_EQ(writer->OpenFile(Wide(Path("out.dpx")).c_str(), 2), S_OK);
    WriteAll(Path("junk.cube"), Bytes(40, 'x'));
    {
        // The inner scope closes the stream, so the whole file is on disk before the dialog reads
        // it.
        std::ofstream cube(Path("same.cube"));
        cube << "LUT_3D_SIZE 2\n";
        // The low bit of i is red, which varies fastest: i = 5 writes "1 0 1". Each of the eight
        // grid corners maps to itself, so this is an identity LUT.
        for (int i = 0; i < 8; ++i)
            cube << (i & 1) << " " << ((i >> 1) & 1) << " " << ((i >> 2) & 1) << "\n";
    }
    void* block = nullptr;
    ULONG size = 0;
    const QString junk = QString::fromStdString(Path("junk.cube").string());
    const QString good = QString::fromStdString(Path("same.cube").string());
    // Tries the junk LUT first and the valid one second within the same dialog, so the refusal
    // must leave the other choices intact for the final record.
    WhenShown<CDialogDPXExport>([&](CDialogDPXExport& dialog) {
        dialog.bitDepth->setCurrentIndex(2); // 12 bit
        dialog.packing->setCurrentIndex(2);  // filled method B
        dialog.channels->setCurrentIndex(2); // packed BGR
        dialog.sourceName->setText(QStringLiteral("TAPE9"));
        dialog.userTimecode->setChecked(true);
        dialog.startTimecode->setText(QStringLiteral("01:00:00:00"));
        dialog.applyPost3DLut->setChecked(true);
        dialog.lutPath->setText(junk);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
        // Refused in the dialog: it stays open with the reason.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.message->text(), QStringLiteral("The provide 3D LUT file is not supported"));
        // The refused path must not reach the record; it takes the new path once the file is
        // accepted.
        EXPECT_TRUE(dialog.Record().post3DLutPath.empty());
        dialog.lutPath->setText(good);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(writer->EditSettings(0, &block, &size), S_OK);
    // The alpha depth follows the bit depth chosen, and channel index 2 must come out as BGR set
    // and planar clear.
    const DpxSettings record = Decode(block, size);
    EXPECT_EQ(record.exportBitDepth, 12u);
    EXPECT_EQ(record.exportAlphaBitDepth, 12u);
    EXPECT_EQ(record.exportPacking, 2u);
    EXPECT_TRUE(record.exportBgr);
    EXPECT_FALSE(record.exportPlanar);
    EXPECT_EQ(record.exportSourceName, "TAPE9");
    EXPECT_TRUE(record.userTimecode);
    // One hour is 3600 * 30 = 108000 frames, each lasting 1001/30000 s, which makes 3603.6 s and
    // not 3600.
    EXPECT_NEAR(record.startTimecode.GetSeconds(), 108000 * 1001 / 30000.0,
                1e-6); // one hour of 30-frame time code at 29.97
    EXPECT_TRUE(record.applyPost3DLut);
    EXPECT_EQ(record.post3DLutPath, Path("same.cube").string());

    // Cancel leaves the caller's block as it was.
    void* const given = block;
    WhenShown<CDialogDPXExport>([](CDialogDPXExport& dialog) { dialog.reject(); });
    EXPECT_EQ(writer->EditSettings(0, &block, &size), S_FALSE);
    EXPECT_EQ(block, given);
    CoTaskMemFree(block);
}

// With the project's viewer component in the process, the dialog shows its
// preview through it: made over the dialog's placeholder, shown the
// operator's "Out" port on the "DPXSyncPort" clock, closed with the dialog.
class DpxDialogsWithViewer : public DpxDialogs {
protected:
    void SetUp() override
    {
        // The log is shared between tests, so it is emptied first; the exact counts checked later
        // would otherwise include an earlier dialog.
        ViewerLog() = ViewerComponentLog{};
        DpxDialogs::SetUp();
        ASSERT_TRUE(ServeTestClasses(Creator(), {CLSID_KQViewerHandler}));
    }
    ObjectCreator Creator() override { return &CreateWithViewerComponent<&CreateFakeGraphImageData>; }
};

TEST_F(DpxDialogsWithViewer, TheImportDialogHostsTheViewerComponentOverItsPlaceholder)
{
    Com<IKQMediaFileParser> parser = Reader(TwoFrames());
    void* block = nullptr;
    ULONG size = 0;
    WhenShown<CDialogDPXImport>([](CDialogDPXImport& dialog) {
        ASSERT_NE(dialog.viewerHost, nullptr);
        EXPECT_EQ(ViewerLog().parent.data(), dialog.viewerHost);
        EXPECT_TRUE(dialog.viewerHost->isVisible());
        EXPECT_EQ(dialog.viewerHost->size(), QSize(360, 243));
        EXPECT_FALSE(dialog.preview->isVisible()); // the dialog's own preview stays out
        EXPECT_TRUE(dialog.preview->Frame().isNull());
        EXPECT_EQ(ViewerLog().portName, L"Out");
        EXPECT_EQ(ViewerLog().syncPortName, L"DPXSyncPort");
        // Comparing the whole list shows that the viewer was shown exactly once and not yet hidden
        // while the dialog is up.
        EXPECT_EQ(ViewerLog().states, std::vector<ULONG>{KQVIEW_SHOWN});
        EXPECT_EQ(ViewerLog().destroyed, 0);
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    // These counts are read after the dialog has closed and must balance: one viewer made, one
    // context removed, one viewer destroyed, with hidden as its last state.
    EXPECT_EQ(ViewerLog().made, 1);
    EXPECT_EQ(ViewerLog().removedContexts, 1);
    EXPECT_EQ(ViewerLog().states.back(), KQVIEW_HIDDEN);
    EXPECT_EQ(ViewerLog().destroyed, 1);
    EXPECT_TRUE(ViewerLog().window.isNull());
    CoTaskMemFree(block);
}

// The counterpart of the viewer test: the plain fixture does not register the viewer class, so no
// host is made and the built-in preview must hold a frame.
TEST_F(DpxDialogs, WithoutTheViewerComponentTheDialogsOwnPreviewShows)
{
    Com<IKQMediaFileParser> parser = Reader(TwoFrames());
    void* block = nullptr;
    ULONG size = 0;
    WhenShown<CDialogDPXImport>([](CDialogDPXImport& dialog) {
        EXPECT_EQ(dialog.viewerHost, nullptr);
        EXPECT_FALSE(dialog.viewer.IsCreated());
        EXPECT_TRUE(dialog.preview->isVisible());
        EXPECT_FALSE(dialog.preview->Frame().isNull());
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    CoTaskMemFree(block);
}

} // namespace
