// The sample-rate dialog on the offscreen platform, over a fake audio control.
#include "project_test_support.h"

#include "ui/sample_rate_dialog.h"

#include <corbel/hal.h>
#include <corbel/hal_records.h>

#include <tovaline_testing/offscreen_app.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

// Every test gets its own application object, built after the base set-up and dropped before the
// base tear-down.
class SampleRateDialog : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // Qt reads this variable while QApplication is constructed, so it has to be set before the
        // application is made.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        ContentModuleTest::TearDown();
    }
    static void InstallAudio(DWORD rates) { dovrik_test::FakeAudioControl::Install(rates); }

    std::unique_ptr<QApplication> m_app;
};

TEST_F(SampleRateDialog, OffersTheHardwareRatesWithTheHighestSelected)
{
    // Three bits go in but only two rows come out, because the table behind the dialog has no
    // entry for 0x80000.
    InstallAudio(0x20000 | 0x40000 | 0x80000 /* 96 kHz has no entry */);
    dovrik::CAtSrSel dialog;
    dialog.m_sequenceRate = 44056;
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Rates()->count(), 2);
    EXPECT_EQ(dialog.Rates()->itemText(0), QStringLiteral("44.1 kHz"));
    EXPECT_EQ(dialog.Rates()->itemText(1), QStringLiteral("48 kHz"));
    EXPECT_EQ(dialog.Rates()->currentIndex(), 1);
    EXPECT_EQ(dialog.Message()->text(),
              QStringLiteral("Your audio hardware does not support the sequence sample rate 44.056 kHz"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());

    // The user picks 44.1 kHz and confirms, in the modal loop.
    tovaline_test::WhenModalShown<dovrik::CAtSrSel>([](dovrik::CAtSrSel& shown) {
        // Row 0 replaces the preselected row 1, so the 44100 checked below can only come from this
        // choice and not from the default of 48 kHz.
        shown.Rates()->setCurrentIndex(0);
        shown.OkButton()->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_chosenRate, 44100);
}

TEST_F(SampleRateDialog, EveryCapabilityBitHasItsRate)
{
    // The mask is gathered from the dialog's own table, so an entry added there makes the count of
    // 11 below fail until the list of rates is extended.
    DWORD all = 0;
    for (const dovrik::SampleRateEntry& entry : dovrik::kSampleRateEntries)
        all |= entry.bit;
    InstallAudio(all);
    dovrik::CAtSrSel dialog;
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Rates()->count(), 11);
    const int rates[] = {8000, 11025, 12000, 14700, 16000, 22050, 24000, 29400, 32000, 44100, 48000};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(dialog.Rates()->itemData(i).toInt(), rates[i]) << i;
}

TEST_F(SampleRateDialog, WithoutAnyRateNothingCanBeChosen)
{
    // The pass without a control has to come first, since nothing in the loop takes an installed
    // control away again.
    for (bool withControl : {false, true}) {
        if (withControl)
            InstallAudio(0x80000); // a rate the dialog does not list
        dovrik::CAtSrSel dialog;
        // A value other than 0 is set beforehand, so the 0 after reject shows that the dialog
        // cleared it.
        dialog.m_chosenRate = 32000;
        dialog.m_sequenceRate = 44100;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Rates()->count(), 0);
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        dialog.reject();
        EXPECT_EQ(dialog.m_chosenRate, 0) << withControl;
    }
}

} // namespace
