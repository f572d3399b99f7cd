// The modal RGB LUT dialog over the real LUT manager, answered offscreen.
#include "lut_fixture.h"

#include <tamsk/control_ids.h>
#include <tamsk/histogram_control.h>
#include <tamsk/rgb_lut_controls.h>
#include <tamsk/rgb_lut_dialog.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>

#include <tovaline_testing/offscreen_app.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QTest>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Flattens a LUT to the bytes its Save writes, so that two states can be compared with ==. A null
// LUT, a failed Save or a null buffer gives an empty string.
std::string Block(ILUT* lut)
{
    std::uint8_t* raw = nullptr;
    if (!lut || ZMBFailed(lut->Save(&raw)) || !raw)
        return {};
    // The first four bytes hold the length, low byte first: 0x10, 0x01, 0, 0 is 16 + 256 = 272.
    // The string starts at raw itself, so the length counts these four bytes too. The top byte is
    // cast before the shift because a value of 0x80 or more would not fit a signed int.
    const std::uint32_t length = raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
    std::string bytes(reinterpret_cast<const char*>(raw), length);
    // Save leaves the buffer to its caller; the string has its own copy by now.
    delete[] raw;
    return bytes;
}

// Joins a Qt application and the LUT environment. Each test starts with one linear LUT, "mine",
// listed and current in m_settings, and with a properties object registered for the dialog code to
// find.
class RGBLUTDialog : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    void SetUp() override
    {
        // The application comes up before the LUT environment; TearDown goes the opposite way.
        OffscreenApplicationTest::SetUp();
        Start();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        // Registers the same instance that m_cpm holds, so ParserUIMode reads what the code under
        // test wrote through the registered object.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        m_settings.CreateLut(ZMBToGUID(CID_1DLinearLut), m_linear);
        ASSERT_TRUE(m_linear);
        m_linear->SetName(L"mine");
        m_settings.SelectCurrentLut(m_linear);
    }
    void TearDown() override
    {
        // The test's own LUT references go before Stop, so none of them outlives the LUT
        // environment. The properties object is likewise unregistered before m_cpm lets go of it.
        m_linear = nullptr;
        m_settings = CRGBLUTSettings{};
        KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, nullptr);
        m_cpm.reset();
        Stop();
        OffscreenApplicationTest::TearDown();
    }
    // Reads the stored choice as a number. A value that cannot be read gives -1, which differs
    // from both the 0 and the 1 the tests expect.
    LONG ParserUIMode()
    {
        VARIANT value;
        VariantInit(&value);
        if (m_cpm->GetAmbientValue(L"Show File Parsers UI", &value) != S_OK)
            return -1;
        // Converted in place, because lVal is meaningful only once the variant is a VT_I4.
        VariantChangeType(&value, &value, 0, VT_I4);
        return value.lVal;
    }
    // Runs the dialog, letting `answer` work it once it is up.
    int Run(CRGBLUTDialog& dialog, std::function<void(CRGBLUTDialog&)> answer)
    {
        // Must be set up before MyDoModal, which does not return until the dialog has closed; the
        // answer runs inside that call.
        whenShown<CRGBLUTDialog>([answer](CRGBLUTDialog& shown) {
            // An ASSERT that fails inside the answer returns from the answer alone, so the timer
            // below is still started.
            answer(shown);
            // A failed expectation must not leave the dialog waiting for a user.
            QTimer::singleShot(50, &shown, [&shown] {
                // After a click on OK or Cancel the dialog is already hidden and nothing happens
                // here. Otherwise the test is marked failed and reject() lets MyDoModal return.
                if (shown.isVisible()) {
                    ADD_FAILURE() << "the dialog stayed open";
                    shown.reject();
                }
            });
        });
        return dialog.MyDoModal();
    }
    // Gives null both when no control has the id and when it is of another type than T.
    template <class T> static T* Control(QWidget& dialog, int id)
    {
        return qobject_cast<T*>(tamsk::FindControl(dialog, id));
    }

    platform::ComPtr<IKqCurrentProperties> m_cpm;
    CRGBLUTSettings m_settings;
    // The fixture's own reference to the LUT in m_settings, used to check object identity and
    // bytes after the dialog has closed.
    ZMBPtr<ILUT> m_linear;
};

TEST_F(RGBLUTDialog, ShowsTheForwardTablesAndOkStoresTheKeepSettingsChoice)
{
    // Starts from 1, so that the 0 found at the end can only have been written by OK.
    ASSERT_TRUE(SUCCEEDED(KQSetShowParserUI(1)));
    CRGBLUTDialog dialog;
    dialog.SetSettings(m_settings);
    // Set near the end of the answer; it stays false if an ASSERT in there returned early.
    bool checked = false;
    const int result = Run(dialog, [&checked](CRGBLUTDialog& shown) {
        CKQHistogramControl* histogram = shown.Histogram();
        ASSERT_NE(histogram, nullptr);
        EXPECT_EQ(tamsk::FindControl(shown, IDC_RGBLUT_HISTOGRAM), histogram);
        // Curves 3 to 5 carry the forward tables of the three channels, and 0 to 2 stay empty: for
        // c = 2, curve 5 has 1024 entries and curve 2 none.
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(histogram->CurveData(c + 3).size(), 1024u) << c;
            EXPECT_TRUE(histogram->CurveData(c).empty());
        }
        EXPECT_EQ(histogram->CurveColor(3), QColor(255, 0, 0));
        EXPECT_EQ(histogram->CurveColor(0), QColor(176, 0, 0));
        auto* keep = Control<QCheckBox>(shown, IDC_RGBLUT_KEEP_SETTINGS);
        ASSERT_NE(keep, nullptr);
        EXPECT_TRUE(keep->isVisible());
        keep->setChecked(true);
        checked = true;
        Control<QAbstractButton>(shown, CRGBLUTDialog::kIdOk)->click();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, CRGBLUTDialog::kIdOk);
    EXPECT_EQ(ParserUIMode(), 0);

    // Hidden box: OK asks the parsers to go on asking.
    CRGBLUTDialog second;
    second.SetSettings(m_settings);
    second.HideKeepSettings(true);
    EXPECT_EQ(Run(second,
                  [](CRGBLUTDialog& shown) {
                      auto* keep = Control<QCheckBox>(shown, IDC_RGBLUT_KEEP_SETTINGS);
                      EXPECT_FALSE(keep->isVisible());
                      EXPECT_FALSE(keep->isEnabled());
                      Control<QAbstractButton>(shown, CRGBLUTDialog::kIdOk)->click();
                  }),
              CRGBLUTDialog::kIdOk);
    // The first run left 0 behind, so this 1 was written by the second OK.
    EXPECT_EQ(ParserUIMode(), 1);
}

TEST_F(RGBLUTDialog, EnterInANumberBoxCommitsItAndOkThenTakesTheEditsToTheCallersLut)
{
    const std::string before = Block(m_linear.get());
    CRGBLUTDialog dialog;
    dialog.SetSettings(m_settings);
    int stillOpen = 0;
    const int result = Run(dialog, [&stillOpen](CRGBLUTDialog& shown) {
        // The number boxes are searched from Controls(), the inner widget, while the buttons and
        // the check box are searched from the dialog.
        auto* white = Control<QDoubleSpinBox>(*shown.Controls(), IDC_LUT_WHITE);
        ASSERT_NE(white, nullptr);
        ASSERT_TRUE(white->isEnabled());
        const std::vector<float> curve = shown.Histogram()->CurveData(3);
        // Key events need a focused widget, and focus settles only once the window is active and
        // the pending events have run.
        shown.activateWindow();
        white->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), white);
        // With the old number selected, typing replaces it; otherwise the digits would be added to
        // it.
        white->selectAll();
        QTest::keyClicks(white, QStringLiteral("700"));
        QTest::keyClick(white, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Noted now and checked after the run: the first Return must commit the number without
        // also pressing OK.
        stillOpen = shown.isVisible() ? 1 : 0;
        EXPECT_NE(shown.Histogram()->CurveData(3), curve); // the curve follows the edit
        // Committing hands the focus back to the dialog, which is why the next Return goes there
        // and acts as OK.
        EXPECT_EQ(QApplication::focusWidget(), &shown);
        QTest::keyClick(&shown, Qt::Key_Return);
    });
    EXPECT_EQ(stillOpen, 1);
    EXPECT_EQ(result, CRGBLUTDialog::kIdOk);
    CRGBLUTSettings out;
    dialog.GetSettings(out);
    ZMBPtr<ILUT> current;
    out.GetCurrentILUT(current);
    EXPECT_EQ(current.get(), m_linear.get()); // the caller's own object...
    EXPECT_NE(Block(m_linear.get()), before); // ...holding the edit
    // The edit went into the existing LUT; no second one joined the list.
    EXPECT_EQ(out.GetLUTCount(), 1);
}

TEST_F(RGBLUTDialog, CancelLeavesTheCallersLutsByteIdentical)
{
    ASSERT_TRUE(SUCCEEDED(KQSetShowParserUI(1)));
    const std::string before = Block(m_linear.get());
    CRGBLUTDialog dialog;
    dialog.SetSettings(m_settings);
    const int result = Run(dialog, [](CRGBLUTDialog& shown) {
        auto* white = Control<QDoubleSpinBox>(*shown.Controls(), IDC_LUT_WHITE);
        white->setValue(650);
        // Together with OK this tick would store 0, so the 1 read after the run shows that Cancel
        // skipped the store.
        Control<QCheckBox>(shown, IDC_RGBLUT_KEEP_SETTINGS)->setChecked(true);
        QCoreApplication::processEvents();
        Control<QAbstractButton>(shown, CRGBLUTDialog::kIdCancel)->click();
    });
    EXPECT_EQ(result, CRGBLUTDialog::kIdCancel);
    EXPECT_EQ(Block(m_linear.get()), before);
    EXPECT_EQ(ParserUIMode(), 1); // Cancel does not touch the parsers' choice
    CRGBLUTSettings out;
    dialog.GetSettings(out);
    ZMBPtr<ILUT> current;
    out.GetCurrentILUT(current);
    EXPECT_EQ(current.get(), m_linear.get());
}

TEST_F(RGBLUTDialog, WithoutAUserNothingIsShownAndTheAnswerIsCancel)
{
    // No answer is set up here: in this mode MyDoModal has to return by itself.
    KQSetRunningMode(KQRUNMODE_NOUI);
    CRGBLUTDialog dialog;
    dialog.SetSettings(m_settings);
    EXPECT_EQ(dialog.MyDoModal(), CRGBLUTDialog::kIdCancel);
    EXPECT_FALSE(dialog.isVisible());
    // Put back so that later tests in the same process can show their dialogs.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

} // namespace
