// The R3D import and properties dialogs on the offscreen platform, over the
// fake R3D kit (whose clips the preview cannot decode: it stays empty).
#include "red/r3d_dialogs.h"

#include "fake_r3d_kit.h"
#include "parser_objects.h"
#include "served_classes.h"
#include "test_files.h"
#include "ui/color_wheel.h"
#include "ui/curve_editor.h"
#include "ui/graph_preview.h"
#include "viewer_component_double.h"

#include <harlen/parser_classes.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>

#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <filesystem>

namespace {

using namespace harlen_test;
using harlen::CDialogR3DImport;
using harlen::CDialogShowSettingR3d;

// The name matters as well as the path: the sidecar tests look for A001_C002_0815XY.rmd, which is
// this name without its last underscore part, _001.
const wchar_t* const kClip = L"/media/A001_C002_0815XY_001.R3D";

// Fixture for the dialog tests. Each test gets its own QApplication, scratch folder, LUT manager
// and current-properties object, and the shared fake clip is reset. TearDown undoes the first
// three in reverse order, so the application goes last.
class R3dDialogs : public ScratchTest {
protected:
    void SetUp() override
    {
        // Qt picks its platform plugin while QApplication is constructed, so the variable has to
        // be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life. Statics outlive it,
        // where locals would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "harlen_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        ScratchTest::SetUp();
        // The manager starts in the scratch folder, so this has to follow ScratchTest::SetUp. A
        // fatal failure here makes the test framework skip the test body, but TearDown still runs.
        ASSERT_TRUE(m_luts.Start(m_folder));
        // The content module's current properties keep the parser-dialog switches.
        Com<IUnknown> properties;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKQGeneric, properties.put_void()), S_OK);
        // A new object replaces whatever an earlier test left registered, so its switches do not
        // carry over.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, properties.get()), S_OK);
        // FakeClip() hands out one shared description. It is reset before the fields are set
        // because a test may change others, as the one that sets frames to 1 does.
        FakeClip() = FakeClipDescription{};
        FakeClip().width = 64;
        FakeClip().height = 32;
        FakeClip().minimumColorVersion = 1;
        // The dialogs are expected to start from these values, for example ISO 800 and 3200 K.
        // They differ from the defaults the tests check (5600 K, exposure 0), so a control shows
        // which source it took.
        FakeClip().metadata = {{"iso", std::uint32_t{800}},
                               {"white_balance_kelvin", 3200.0f},
                               {"exposure_compensation", 0.5f},
                               {"user_timecode_preference", std::uint32_t{1}}};
    }
    void TearDown() override
    {
        // The LUT manager was started on the scratch folder, so it stops before ScratchTest tears
        // down.
        m_luts.Stop();
        ScratchTest::TearDown();
        m_app.reset();
    }
    // Opens a new parser on the fake clip and gives it the UI flags that its EditSettings dialog
    // will follow. The checks are EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    Com<IKQMediaFileParser> Clip(LONG uiFlags = 0, const wchar_t* path = kClip)
    {
        Com<IKQMediaFileParser> parser = CreateParser(CLSID_KQMediaFileParserR3D);
        EXPECT_EQ(parser->OpenFile(path, 0x30000001), S_OK);
        Query<IKQColorManagedParser>(parser.get(), IID_IKQColorManagedParser)->SetUIFlags(uiFlags);
        return parser;
    }
    // Reads the settings the parser has in force, which is how the tests see what a dialog or a
    // loaded block changed. The struct starts zeroed, so a failed call does not return stray
    // memory.
    static tagKQRedDecodeSettings DecodeSettings(IKQMediaFileParser* parser)
    {
        tagKQRedDecodeSettings settings{};
        EXPECT_EQ(Query<IKQRedParser>(parser, IID_IKQRedParser)->GetDecodeSettings(&settings), S_OK);
        return settings;
    }
    // Tests pass the raw pointer of this temporary to a dialog. They declare the parser before the
    // dialog, so the dialog is destroyed first.
    static Com<IKQMetaDataParser> Metadata(IKQMediaFileParser* parser)
    {
        return Query<IKQMetaDataParser>(parser, IID_IKQMetaDataParser);
    }

    std::unique_ptr<QApplication> m_app;
    // Being a member, the fake kit is in place before SetUp runs and stays until after TearDown.
    FakeKitScope m_kit;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(R3dDialogs, OkGivesTheGradeAndTheLiftWheelCancelLeavesTheBlock)
{
    Com<IKQMediaFileParser> parser = Clip();
    void* block = nullptr;
    ULONG size = 0;
    // EditSettings blocks while its modal dialog is open, so the answer has to be registered
    // before the call.
    tovaline_test::WhenModalShown<CDialogR3DImport>([](CDialogR3DImport& dialog) {
        EXPECT_TRUE(dialog.preview->Frame().isNull()); // nothing decodes here
        // No stored settings: the controls start from the clip's metadata.
        EXPECT_DOUBLE_EQ(dialog.numbers[CDialogR3DImport::kKelvin]->value(), 3200.0);
        // The letter in brackets names the source of the value: M for the clip's metadata, D for
        // the default. It becomes D when the default button is pressed.
        EXPECT_EQ(dialog.numberLabels[CDialogR3DImport::kKelvin]->text(), QStringLiteral("Kelvin (M) :"));
        EXPECT_EQ(dialog.iso->currentText(), QStringLiteral("800"));
        dialog.wheels[CDialogR3DImport::kLift]->SetColor(255, 0, 128);
        // Setting the colour from code is followed by an explicit change notification, in place of
        // a user turning the wheel.
        dialog.wheels[CDialogR3DImport::kLift]->onColorChanged();
        dialog.numbers[CDialogR3DImport::kExposure]->setValue(1.5);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(parser->EditSettings(0, &block, &size), S_OK);
    const tagKQRedDecodeSettings chosen = DecodeSettings(parser.get());
    // The first index is the colour channel and the second the wheel, lift being 0. Each channel
    // maps as (c / 255 - 0.5) * 1.25: 255 gives 0.625, 0 gives -0.625, and 128 gives about
    // 0.00245, hence the tolerance on the third check.
    EXPECT_FLOAT_EQ(chosen.values.liftGammaGain[0][0], 0.625f);
    EXPECT_FLOAT_EQ(chosen.values.liftGammaGain[1][0], -0.625f);
    EXPECT_NEAR(chosen.values.liftGammaGain[2][0], 0.0025f, 1e-4);
    EXPECT_FLOAT_EQ(chosen.values.exposure, 1.5f);
    EXPECT_EQ(chosen.values.iso, 800);
    // The block carries them: another parser loads the same grade.
    Com<IKQMediaFileParser> other = Clip();
    ASSERT_EQ(other->SetSettings(block, size), S_OK);
    EXPECT_FLOAT_EQ(DecodeSettings(other.get()).values.liftGammaGain[0][0], 0.625f);

    void* const given = block;
    // The bytes are copied because comparing pointers alone would miss a block rewritten in place.
    const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size);
    tovaline_test::WhenModalShown<CDialogR3DImport>([](CDialogR3DImport& dialog) {
        dialog.numbers[CDialogR3DImport::kExposure]->setValue(-2);
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    // Cancel is reported as S_FALSE, a success code, so callers must compare with S_OK to know
    // that the settings changed.
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    EXPECT_EQ(block, given);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + size),
              before);
    // The caller owns the block from EditSettings. Cancel left the same pointer in place, so there
    // is one block to free.
    CoTaskMemFree(block);
}

TEST_F(R3dDialogs, ReadOnlyHidesOkAndKeepSettingsSkipsTheNextDialog)
{
    Com<IKQMediaFileParser> readOnly = Clip(harlen::kRedUiReadOnly);
    void* block = nullptr;
    ULONG size = 0;
    tovaline_test::WhenModalShown<CDialogR3DImport>([](CDialogR3DImport& dialog) {
        EXPECT_FALSE(dialog.buttons->button(QDialogButtonBox::Ok)->isVisible());
        EXPECT_TRUE(dialog.readOnlyText->isVisible());
        EXPECT_FALSE(dialog.keepSettings->isVisible());
        // With OK hidden, the dialog can only be left without accepting, and EditSettings then
        // returns S_FALSE.
        dialog.reject();
    });
    EXPECT_EQ(readOnly->EditSettings(0, &block, &size), S_FALSE);

    Com<IKQMediaFileParser> first = Clip();
    tovaline_test::WhenModalShown<CDialogR3DImport>([](CDialogR3DImport& dialog) {
        dialog.numbers[CDialogR3DImport::kSaturation]->setValue(1.75);
        dialog.keepSettings->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(first->EditSettings(0, &block, &size), S_OK);
    CoTaskMemFree(block);

    // The answer is registered although no dialog is expected. It records an appearance and
    // rejects, so a dialog that did open would fail the test and not wait for input.
    bool shown = false;
    tovaline_test::WhenModalShown<CDialogR3DImport>([&shown](CDialogR3DImport& dialog) {
        shown = true;
        dialog.reject();
    });
    Com<IKQMediaFileParser> next = Clip();
    // The previous block has been freed, and EditSettings also reads these arguments as input, so
    // the stale pointer must not be passed in again.
    block = nullptr;
    size = 0;
    ASSERT_EQ(next->EditSettings(0, &block, &size), S_OK);
    EXPECT_FALSE(shown);
    // The 1.75 was set in another parser's dialog, so the kept settings reach a parser created
    // afterwards.
    EXPECT_FLOAT_EQ(DecodeSettings(next.get()).values.saturation, 1.75f);
    CoTaskMemFree(block);
}

TEST_F(R3dDialogs, DefaultsColourVersionsAndWhatAClipHasDecideTheControls)
{
    Com<IKQMediaFileParser> parser = Clip();
    {
        // The dialog is built directly and never run modally, so the test itself makes the calls
        // in order: SetSettings first, then OnInitDialog to fill the controls.
        CDialogR3DImport dialog(kClip, 0, Metadata(parser.get()).get(), 1);
        dialog.SetSettings(DecodeSettings(parser.get()), CRGBLUTSettings(), false);
        dialog.OnInitDialog();
        // isVisible would be false for every child of a dialog that is not shown. isVisibleTo asks
        // whether the child would appear if the dialog were.
        EXPECT_TRUE(dialog.frame->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.sidecarButton->isEnabled()); // no A001_C002_0815XY.rmd or .rsx

        dialog.defaultButtons[CDialogR3DImport::kKelvin]->click();
        EXPECT_DOUBLE_EQ(dialog.numbers[CDialogR3DImport::kKelvin]->value(), 5600.0);
        EXPECT_EQ(dialog.numberLabels[CDialogR3DImport::kKelvin]->text(), QStringLiteral("Kelvin (D) :"));

        // The entry is found by the version number stored with it, not by its row. findData
        // returns -1 for a version that is not listed, which would clear the combo.
        dialog.colorVersion->setCurrentIndex(dialog.colorVersion->findData(1));
        // Colour version 1 has no FLUT, shadow or lift/gamma/gain controls, while exposure works
        // in both versions. The casts give the braced list a single element type, which the loop
        // needs.
        for (QWidget* w : {static_cast<QWidget*>(dialog.numbers[CDialogR3DImport::kFlut]),
                           static_cast<QWidget*>(dialog.numbers[CDialogR3DImport::kShadow]),
                           static_cast<QWidget*>(dialog.wheels[CDialogR3DImport::kGain]),
                           static_cast<QWidget*>(dialog.wheelDefaults[CDialogR3DImport::kLift]),
                           static_cast<QWidget*>(dialog.wheelLabels[CDialogR3DImport::kGamma])})
            EXPECT_FALSE(w->isEnabled());
        EXPECT_TRUE(dialog.numbers[CDialogR3DImport::kExposure]->isEnabled());
        dialog.colorVersion->setCurrentIndex(dialog.colorVersion->findData(2));
        EXPECT_TRUE(dialog.numbers[CDialogR3DImport::kFlut]->isEnabled());
        EXPECT_TRUE(dialog.wheels[CDialogR3DImport::kGain]->isEnabled());

        // A loaded value beyond the bounds comes back inside them.
        tagKQRedDecodeSettings wild = DecodeSettings(parser.get());
        tagKQRedSettingValues maximum{};
        // The bounds come from the clip's parser, so the test holds whatever the maximum is:
        // maximum + 100 goes in and exactly the maximum comes out.
        Metadata(parser.get())->GetDecodeSettingsMaximum(&maximum);
        wild.values.exposure = maximum.exposure + 100;
        CDialogR3DImport loaded(kClip, 0, Metadata(parser.get()).get(), 1);
        loaded.SetSettings(wild, CRGBLUTSettings(), false);
        loaded.OnInitDialog();
        EXPECT_FLOAT_EQ(loaded.Settings().values.exposure, maximum.exposure);
    }
    // Only the metadata: the grading is hidden, the combos stay, the time code
    // comes from the clip; and a clip of one frame has no frame control.
    FakeClip().frames = 1;
    Com<IKQMediaFileParser> single = Clip(harlen::kRedUiMetadataOnly, L"/media/clip.R3D");
    CDialogR3DImport dialog(L"/media/clip.R3D", harlen::kRedUiMetadataOnly, Metadata(single.get()).get(), 1);
    dialog.SetSettings(DecodeSettings(single.get()), CRGBLUTSettings(), false);
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.frame->isVisibleTo(&dialog));
    for (QWidget* w :
         {static_cast<QWidget*>(dialog.iso), static_cast<QWidget*>(dialog.numbers[CDialogR3DImport::kKelvin]),
          static_cast<QWidget*>(dialog.curve[0]), static_cast<QWidget*>(dialog.curveEditor),
          static_cast<QWidget*>(dialog.wheels[0]), static_cast<QWidget*>(dialog.metadataButton),
          static_cast<QWidget*>(dialog.saveButton)})
        EXPECT_FALSE(w->isVisibleTo(&dialog));
    for (QWidget* w : {dialog.colorVersion, dialog.denoise, dialog.debayer, dialog.olpf, dialog.colorMatrix,
                       dialog.gammaCurve, dialog.resolution, dialog.timecodeSource})
        EXPECT_TRUE(w->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.timecodeSource->currentText(), QStringLiteral("Use Meta Data"));
    // Here the keep-settings box is disabled, whereas in the read-only dialog it is hidden.
    EXPECT_FALSE(dialog.keepSettings->isEnabled());
    EXPECT_FALSE(dialog.sidecarButton->isEnabled()); // no '_' after the first character
}

TEST_F(R3dDialogs, ASidecarBesideTheClipLoadsItsLook)
{
    std::filesystem::copy_file(TOVALINE_TEST_DATA "/red/look.rmd", Path("A001_C002_0815XY.rmd"));
    // Only the sidecar is copied to the scratch folder. The clip is just a name beside it, which
    // the fake kit opens without a file.
    const std::wstring clip = Wide(Path("A001_C002_0815XY_001.R3D"));
    Com<IKQMediaFileParser> parser = Clip(0, clip.c_str());
    CDialogR3DImport dialog(clip, 0, Metadata(parser.get()).get(), 1);
    dialog.SetSettings(DecodeSettings(parser.get()), CRGBLUTSettings(), false);
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.sidecarButton->isEnabled());
    dialog.sidecarButton->click();
    const tagKQRedDecodeSettings look = dialog.Settings();
    EXPECT_FLOAT_EQ(look.values.exposure, -0.5f);
    // The curve is stored as x, y pairs, so index 9 is the y of the fifth point (2 * 4 + 1).
    EXPECT_FLOAT_EQ(look.values.lumaCurve[9], 0.95f);
    EXPECT_FLOAT_EQ(look.values.liftGammaGain[0][0], 0.15f);
    // The sidecar's 1280 replaces the 800 from the clip's metadata.
    EXPECT_EQ(dialog.iso->currentText(), QStringLiteral("1280"));
    EXPECT_EQ(dialog.curveLabel->text(), QStringLiteral("Curve (rmd) :"));
}

TEST_F(R3dDialogs, DraggingACurvePointEditsItsFieldsAndTheSettingsAndDefaultBringsEveryControlBack)
{
    Com<IKQMediaFileParser> parser = Clip();
    CDialogR3DImport dialog(kClip, 0, Metadata(parser.get()).get(), 1);
    dialog.SetSettings(DecodeSettings(parser.get()), CRGBLUTSettings(), false);
    dialog.OnInitDialog();
    // The dialog is really shown here, because the mouse steps need a visible editor with its
    // final size.
    dialog.show();
    harlen::CCurveEditor& editor = *dialog.curveEditor;
    ASSERT_TRUE(editor.isVisible());
    EXPECT_EQ(dialog.curveLabel->text(), QStringLiteral("Curve (D) :"));
    // Point i uses curve fields 2i and 2i + 1, so point 3 is fields 6 and 7, and point 2 is fields
    // 4 and 5.
    EXPECT_EQ(editor.Point(3), QPointF(0.75, 0.75));
    // The square's corners, from the black and white points of the default diagonal.
    const QPoint black = editor.PointPosition(0), white = editor.PointPosition(4);
    // Turns curve coordinates into widget pixels by interpolating between black (0, 0) and white
    // (1, 1). As white lies above black on screen, the y difference is negative and no separate
    // flip is needed.
    const auto at = [&](double x, double y) {
        return QPoint(static_cast<int>(std::lround(black.x() + x * (white.x() - black.x()))),
                      static_cast<int>(std::lround(black.y() + y * (white.y() - black.y()))));
    };
    const QPoint knee = editor.PointPosition(3);
    QTest::mousePress(&editor, Qt::LeftButton, {}, knee);
    QTest::mouseMove(&editor, at(0.8, 0.5));
    QTest::mouseMove(&editor, at(0.85, 0.6));
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, at(0.85, 0.6));
    // Mouse positions are whole pixels, so the point lands near 0.85 and 0.6, not exactly on them.
    EXPECT_NEAR(dialog.curve[6]->value(), 0.85, 0.01);
    EXPECT_NEAR(dialog.curve[7]->value(), 0.6, 0.01);
    const tagKQRedDecodeSettings dragged = dialog.Settings();
    // The settings must match what the fields show, whatever pixel rounding put there, so they are
    // compared with the fields and not with 0.85.
    EXPECT_FLOAT_EQ(dragged.values.lumaCurve[6], static_cast<float>(dialog.curve[6]->value()));
    EXPECT_FLOAT_EQ(dragged.values.lumaCurve[7], static_cast<float>(dialog.curve[7]->value()));
    EXPECT_FLOAT_EQ(dragged.values.lumaCurve[4], 0.5f); // the mid point did not move
    EXPECT_EQ(dialog.curveLabel->text(), QStringLiteral("Curve :"));
    // The knee cannot be dragged past white.
    QTest::mousePress(&editor, Qt::LeftButton, {}, editor.PointPosition(3));
    // The target lies outside the square in both directions, and each coordinate is held at 1.0.
    QTest::mouseMove(&editor, at(1.4, 1.3));
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, at(1.4, 1.3));
    EXPECT_DOUBLE_EQ(dialog.curve[6]->value(), 1.0);
    EXPECT_DOUBLE_EQ(dialog.curve[7]->value(), 1.0);
    EXPECT_FLOAT_EQ(dialog.Settings().values.lumaCurve[7], 1.0f);
    // A typed field moves its point; "Default" brings the whole curve back.
    dialog.curve[4]->setValue(0.4);
    EXPECT_DOUBLE_EQ(editor.Point(2).x(), 0.4);
    EXPECT_FLOAT_EQ(dialog.Settings().values.lumaCurve[4], 0.4f);
    dialog.numbers[CDialogR3DImport::kExposure]->setValue(1.5);
    dialog.defaultButton->click();
    // Default means the built-in 0.0, not the exposure_compensation of 0.5 in the clip's metadata.
    EXPECT_DOUBLE_EQ(dialog.numbers[CDialogR3DImport::kExposure]->value(), 0.0);
    EXPECT_FLOAT_EQ(dialog.Settings().values.lumaCurve[4], 0.5f);
    EXPECT_EQ(editor.Point(2), QPointF(0.5, 0.5));
    EXPECT_EQ(editor.Point(3), QPointF(0.75, 0.75));
    EXPECT_EQ(dialog.curveLabel->text(), QStringLiteral("Curve (D) :"));
}

TEST_F(R3dDialogs, ThePropertiesListShowsTheSettingsInForce)
{
    Com<IKQMediaFileParser> parser = Clip();
    tagKQRedDecodeSettings settings = DecodeSettings(parser.get());
    settings.values.denoise = 0;
    settings.values.colorSpace = 9;
    settings.timecodeSource = 1;
    // The list is filled by the constructor, so its values can be read without showing the dialog.
    CDialogShowSettingR3d dialog(kClip, settings, CRGBLUTSettings());
    EXPECT_EQ(dialog.ValueOf(QStringLiteral("Chroma :")), QStringLiteral("Denoise Off"));
    EXPECT_EQ(dialog.ValueOf(QStringLiteral("Color Matrix :")), QStringLiteral("Not Specified"));
    EXPECT_EQ(dialog.ValueOf(QStringLiteral("Time Code :")), QStringLiteral("Absolute"));
    // %f writes six decimals, so a kelvin of 3200 reads 3200.000000.
    EXPECT_EQ(dialog.ValueOf(QStringLiteral("Kelvin :")), QString::asprintf("%f", settings.values.kelvin));
}

// Fallback for class requests the viewer component factory does not answer itself. It clears the
// out pointer before failing, as COM expects.
HRESULT NoOtherClass(REFCLSID, REFIID, void** out)
{
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// With the project's viewer component in the process, the import dialog
// places it over its viewer placeholder and closes it with the dialog; a clip
// the kit cannot decode leaves it showing nothing.
class R3dDialogsWithViewer : public R3dDialogs {
protected:
    void SetUp() override
    {
        // The log is shared between tests, so it is cleared before anything can create a viewer.
        // Otherwise the made and destroyed counts would include earlier ones.
        ViewerLog() = ViewerComponentLog{};
        R3dDialogs::SetUp();
        ASSERT_TRUE(ServeTestClasses(&CreateWithViewerComponent<&NoOtherClass>, {CLSID_KQViewerHandler}));
    }
    void TearDown() override
    {
        // The test classes are withdrawn before the base fixture takes down the application.
        ServeTestClasses(nullptr);
        R3dDialogs::TearDown();
    }
};

TEST_F(R3dDialogsWithViewer, TheImportDialogHostsTheViewerComponentOverItsPlaceholder)
{
    Com<IKQMediaFileParser> parser = Clip();
    void* block = nullptr;
    ULONG size = 0;
    tovaline_test::WhenModalShown<CDialogR3DImport>([](CDialogR3DImport& dialog) {
        ASSERT_NE(dialog.viewerHost, nullptr);
        EXPECT_EQ(ViewerLog().parent.data(), dialog.viewerHost);
        EXPECT_TRUE(dialog.viewerHost->isVisible());
        // The hosted viewer takes the place of the built-in preview, which stays hidden.
        EXPECT_FALSE(dialog.preview->isVisible());
        // The stand-in kit decodes nothing: no preview parser, so no port is shown.
        EXPECT_TRUE(ViewerLog().portName.empty());
        EXPECT_TRUE(ViewerLog().states.empty());
        dialog.numbers[CDialogR3DImport::kExposure]->setValue(1.5);
        // With no preview parser there is nothing to refresh, so changing the exposure sends the
        // viewer no context change.
        EXPECT_EQ(ViewerLog().changedContexts, 0);
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(parser->EditSettings(0, &block, &size), S_FALSE);
    // Checked after EditSettings has returned, when the dialog is gone: one viewer was made, and
    // that one was destroyed with it.
    EXPECT_EQ(ViewerLog().made, 1);
    EXPECT_EQ(ViewerLog().destroyed, 1);
    EXPECT_TRUE(ViewerLog().window.isNull());
    // Freeing a null pointer does nothing, so this also holds when the cancelled call left block
    // null.
    CoTaskMemFree(block);
}

} // namespace
