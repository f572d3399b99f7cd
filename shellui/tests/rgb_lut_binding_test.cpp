// The RGB LUT settings bound to a block of numbered controls.
#include "lut_fixture.h"

#include <tamsk/control_ids.h>
#include <tamsk/rgb_lut_settings.h>

#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QWidget>

#include <memory>

namespace {

// Moves the settings of a LUT into plain Qt controls found by number, and back out of them. The
// fixture builds the widgets under one owner and numbers them upward from kBase; ToUI() then fills
// them and FromUI() reads them. The fixture connects no signals, so the test itself calls
// UIHandleLocking() and UIEnableFromLin() after a change. One settings object and one set of
// widgets serve the whole test, so later steps start from the values that earlier ones left.
constexpr int kBase = 400;

class RGBLUTBinding : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        Start();
        m_owner = std::make_unique<QWidget>();
        // Five rows of three boxes and a lock box, the clamp box and the name.
        for (int row = 0; row < 20; row += 4) {
            for (int c = 0; c < 3; ++c) {
                auto* box = new QDoubleSpinBox(m_owner.get());
                // A QDoubleSpinBox stops at 99.99 and rounds to two decimals by default, so larger
                // code values would be cut on their way through the box.
                box->setRange(-100000, 100000);
                box->setDecimals(3);
                tamsk::SetControlId(box, kBase + row + c);
            }
            tamsk::SetControlId(new QCheckBox(m_owner.get()), kBase + row + 3);
        }
        tamsk::SetControlId(new QCheckBox(m_owner.get()), kBase + kLutClampBox);
        tamsk::SetControlId(new QLabel(m_owner.get()), kBase + kLutNameText);
    }
    void TearDown() override
    {
        // Empty settings replace the used ones before Stop(), so the LUT they held is let go while
        // the environment from Start() still stands.
        m_settings = CRGBLUTSettings{};
        m_owner.reset();
        Stop();
        OffscreenApplicationTest::TearDown();
    }
    // Gives null when no control has the number or when it is of another class, so an offset must
    // match the layout built in SetUp(): in the row at offset 4, 404 to 406 are boxes and 407 is
    // the lock.
    QDoubleSpinBox* Box(int offset) { return qobject_cast<QDoubleSpinBox*>(tamsk::FindControl(*m_owner, kBase + offset)); }
    QCheckBox* Check(int offset) { return qobject_cast<QCheckBox*>(tamsk::FindControl(*m_owner, kBase + offset)); }

    std::unique_ptr<QWidget> m_owner;
    CRGBLUTSettings m_settings;
};

TEST_F(RGBLUTBinding, ShowsReadsEnablesAndLocksRows)
{
    ZMBPtr<ILUT> log;
    m_settings.CreateLut(ZMBToGUID(CID_1DLogLut), log);
    ASSERT_TRUE(log);
    log->SetName(L"film look");
    m_settings.SelectCurrentLut(log);
    m_settings.Gamma(2, 0.8);
    m_settings.Clamp(true);
    m_settings.ToUI(*m_owner, kBase);
    EXPECT_DOUBLE_EQ(Box(kLutGammaRow + 2)->value(), 0.8);
    EXPECT_DOUBLE_EQ(Box(kLutWhitePointRow)->value(), m_settings.WhitePoint(0));
    EXPECT_TRUE(Check(kLutClampBox)->isChecked());
    EXPECT_EQ(qobject_cast<QLabel*>(tamsk::FindControl(*m_owner, kBase + kLutNameText))->text(), "film look");

    Box(kLutFilmGammaRow + 1)->setValue(0.7);
    Check(kLutClampBox)->setChecked(false);
    m_settings.FromUI(*m_owner, kBase);
    EXPECT_DOUBLE_EQ(m_settings.FilmGamma(1), 0.7);
    // FromUI() reads the other boxes too, so a value that was not edited must survive the round
    // trip.
    EXPECT_DOUBLE_EQ(m_settings.Gamma(2), 0.8);
    EXPECT_FALSE(m_settings.Clamp());

    // A locked row copies the changed box to its two others.
    Check(kLutBlackPointRow + kLutRowLock)->setChecked(true);
    // Setting the value moves this box alone; the two others follow in the UIHandleLocking() call,
    // which is told the number of the changed control.
    Box(kLutBlackPointRow + 1)->setValue(64);
    EXPECT_EQ(m_settings.UIHandleLocking(*m_owner, kBase, kBase + kLutBlackPointRow + 1), 0);
    EXPECT_DOUBLE_EQ(Box(kLutBlackPointRow)->value(), 64);
    EXPECT_DOUBLE_EQ(Box(kLutBlackPointRow + 2)->value(), 64);
    Box(kLutGammaRow)->setValue(3);
    EXPECT_EQ(m_settings.UIHandleLocking(*m_owner, kBase, kBase + kLutGammaRow), 0);
    EXPECT_DOUBLE_EQ(Box(kLutGammaRow + 1)->value(), m_settings.Gamma(1)); // unlocked: untouched
    EXPECT_EQ(m_settings.UIHandleLocking(*m_owner, kBase, kBase + kLutClampBox), 1);

    // Rows enabled by kind: a linear LUT has points only, a custom one nothing.
    ZMBPtr<ILUT> linear;
    m_settings.CreateLut(ZMBToGUID(CID_1DLinearLut), linear);
    m_settings.SelectCurrentLut(linear);
    m_settings.UIEnableFromLin(*m_owner, kBase);
    EXPECT_TRUE(Box(kLutWhitePointRow)->isEnabled());
    EXPECT_TRUE(Check(kLutBlackPointRow + kLutRowLock)->isEnabled());
    EXPECT_FALSE(Box(kLutSoftClipRow + 2)->isEnabled());
    ZMBPtr<ILUT> custom;
    m_settings.CreateLut(ZMBToGUID(CID_1DCustomLut), custom);
    m_settings.SelectCurrentLut(custom);
    m_settings.UIEnableFromLin(*m_owner, kBase);
    EXPECT_FALSE(Box(kLutWhitePointRow)->isEnabled());
    // Going back to the log LUT shows that the call also enables rows that an earlier kind had
    // disabled.
    m_settings.SelectCurrentLut(log);
    m_settings.UIEnableFromLin(*m_owner, kBase);
    EXPECT_TRUE(Box(kLutSoftClipRow + 2)->isEnabled());
    EXPECT_TRUE(Box(kLutWhitePointRow)->isEnabled());
}

} // namespace
