// The time control: its value and range through the control interface, the
// format slots, and what its parent hears of changes and scrubs.
#include <ctrl/smpte_ctrl.h>

#include <corbel/time_manager.h>
#include <tovaline_testing/offscreen_app.h>
#include <wickel/edit.h>
#include <wickel/notify.h>

#include <platform/variant.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace smpte_ctrl_test {

// Runs the time control inside a parent widget and checks what it hands to its edit field and what
// it passes on to the parent. Values and ranges travel as VARIANTs, and the type a caller leaves
// in an output VARIANT selects the conversion. The parent's procedure records notification codes
// and edit change commands in one list, so their relative order can be compared. Scrubs enter at
// the edit field's window and come out at the parent as codes, with the style deciding when
// changes are reported.
constexpr int kId = 1234;
// One frame at 30/1.001 frames per second, about 0.03337 seconds.
constexpr double kFrame = 1001.0 / 30000.0;

class SmpteCtrlTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        CKQTimeManagerHelper helper;
        // The display format is state outside the control. It is set before the control is built,
        // so that time codes and the fallback format do not depend on what an earlier test left
        // behind.
        helper.SetDisplayFormat(0);
        helper.SetTimeFormat(KQTIMEFORMATTYPE_DISPLAY, KQTF_SMPTE_NTSC_NDF, 1.0);
        parent = std::make_unique<QWidget>();
        KQCtlSetWindowProc(KQCtlWindowFromWidget(parent.get()), [this](HWND, UINT message, WPARAM wParam,
                                                                       LPARAM lParam) -> LRESULT {
            if (message == KQCtlNotifyMessage() && wParam == kId)
                heard.push_back(static_cast<int>(lParam));
            else if (message == KQ_WM_COMMAND && HIWORD(wParam) == KQ_EN_CHANGE && LOWORD(wParam) == kId)
                heard.push_back(-1);
            return 0;
        });
        // The control is created as a child of parent and not deleted by the tests, so ctrl must
        // not be used once TearDown has reset parent.
        ctrl = new CKqSMPTECtrl(parent.get(), kId);
        ctrl->resize(80, 20);
    }
    void TearDown() override
    {
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    // Sends one scrub message to the edit field's window, not to the control's, so the
    // notifications take the whole way from the field through the control to the parent. An answer
    // of 1 means that the message was handled.
    void Scrub(BOOL begin, BOOL end, LONG step)
    {
        KQCTLSCRUBINFO info{};
        info.cbSize = sizeof info;
        info.begin = begin;
        info.end = end;
        info.step = step;
        HWND edit = nullptr;
        ASSERT_EQ(ctrl->GetWindow(&edit), S_OK);
        EXPECT_EQ(KQCtlSendMessage(edit, KQCtlScrubMessage(), 0, reinterpret_cast<LPARAM>(&info)), 1);
    }
    // Leaves the type at VT_EMPTY, which lets GetValue answer in its own type, VT_R8. It suits
    // only a control that holds a value, since an empty one answers VT_EMPTY and fails the type
    // check.
    double Value()
    {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(ctrl->GetValue(&v), S_OK);
        EXPECT_EQ(v.vt, VT_R8);
        return v.dblVal;
    }

    std::unique_ptr<QWidget> parent;
    CKqSMPTECtrl* ctrl = nullptr;
    // Notification codes, and -1 for each EN_CHANGE.
    std::vector<int> heard;
};

TEST_F(SmpteCtrlTest, AnswersBothInterfacesAndTheFieldsOnes)
{
    void* face = nullptr;
    EXPECT_EQ(ctrl->QueryInterface(IID_IKQControl, &face), S_OK);
    // The pointers are compared as raw addresses, so QueryInterface has to return exactly this
    // base of the object, not just some pointer into it.
    EXPECT_EQ(face, static_cast<IKQTimeControl2*>(ctrl));
    EXPECT_EQ(ctrl->QueryInterface(IID_IKQTimeControl2, &face), S_OK);
    EXPECT_EQ(ctrl->QueryInterface(IID_IKQEditInput, &face), S_OK);
    // This interface is answered by the edit field, so the pointer lies in another object than the
    // control.
    EXPECT_EQ(face, static_cast<IKQEditInput*>(ctrl->Edit()));
    EXPECT_EQ(KQCtlGetProp(ctrl->Window(), L"KQCTLIFACE"), static_cast<IUnknown*>(static_cast<IKQTimeControl2*>(ctrl)));
    EXPECT_EQ(ctrl->Reserved(0), E_NOTIMPL);
    // The field fills the control and follows its size and enabled state.
    parent->show();
    // Qt holds back resize events of hidden widgets, which is why the parent is shown before the
    // field's size is checked.
    ctrl->resize(90, 24);
    EXPECT_EQ(ctrl->Edit()->geometry(), QRect(0, 0, 90, 24));
    ctrl->setEnabled(false);
    EXPECT_FALSE(ctrl->Edit()->isEnabled());
}

TEST_F(SmpteCtrlTest, FloatValueKeepsItsPrintedDecimals)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = 0.1f;
    ASSERT_EQ(ctrl->SetValue(&v), S_OK);
    // Plain widening of 0.1f to double gives about 0.1000000015, which this comparison would
    // reject. The control must go by the decimals that the float prints.
    EXPECT_DOUBLE_EQ(Value(), 0.1);
}

TEST_F(SmpteCtrlTest, LargestValuesReadAsUndefined)
{
    struct Case {
        VARTYPE vt;
        double value;
    };
    // The largest magnitude of each type, with either sign, stands for "no value". The float
    // limits must be recognised as floats, because FLT_MAX is an ordinary number in a double.
    for (const Case& c : {Case{VT_R4, FLT_MAX}, Case{VT_R4, -FLT_MAX}, Case{VT_R8, DBL_MAX}, Case{VT_R8, -DBL_MAX}}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = c.vt;
        if (c.vt == VT_R4)
            v.fltVal = static_cast<float>(c.value);
        else
            v.dblVal = c.value;
        ASSERT_EQ(ctrl->SetValue(&v), S_OK);
        // NaN compares unequal even to itself, so an equality check could not be used here.
        EXPECT_TRUE(std::isnan(Value())) << c.value;
    }
}

TEST_F(SmpteCtrlTest, EmptyValueReadsAsEmptyAndConversionFollowsTheCallersType)
{
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(ctrl->SetValue(&v), S_OK);
    // The caller asks for VT_R8 and leaves a stale 3 in place, but emptiness wins over the
    // requested type and the VARIANT comes back as VT_EMPTY.
    v.vt = VT_R8;
    v.dblVal = 3;
    EXPECT_EQ(ctrl->GetValue(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_I4;
    v.lVal = 2;
    ASSERT_EQ(ctrl->SetValue(&v), S_OK);
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_I4;
    EXPECT_EQ(ctrl->GetValue(&out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 2);
}

TEST_F(SmpteCtrlTest, RangeFromSecondsOrTimeCodeText)
{
    VARIANT lo;
    VARIANT hi;
    VariantInit(&lo);
    VariantInit(&hi);
    lo.vt = VT_R8;
    lo.dblVal = 1;
    hi.vt = VT_I4;
    hi.lVal = 5;
    ASSERT_EQ(ctrl->SetRange(&lo, &hi), S_OK);
    VARIANT a;
    VARIANT b;
    VariantInit(&a);
    VariantInit(&b);
    // Each end is converted by itself: a is left empty and comes back as VT_R8, while b asks for
    // VT_I4 and gets the whole number 5.
    b.vt = VT_I4;
    ASSERT_EQ(ctrl->GetRange(&a, &b), S_OK);
    EXPECT_EQ(a.vt, VT_R8);
    EXPECT_DOUBLE_EQ(a.dblVal, 1.0);
    EXPECT_EQ(b.vt, VT_I4);
    EXPECT_EQ(b.lVal, 5);

    lo.vt = VT_BSTR;
    lo.bstrVal = SysAllocString(L"00:00:00:10");
    hi.vt = VT_BSTR;
    hi.bstrVal = SysAllocString(L"00:00:00:20");
    ASSERT_EQ(ctrl->SetRange(&lo, &hi), S_OK);
    // The text is read as a time code in the display format, so 00:00:00:10 is ten frames, about
    // 0.334 seconds.
    EXPECT_NEAR(ctrl->Edit()->GetMinimum(), 10 * kFrame, 1e-9);
    EXPECT_NEAR(ctrl->Edit()->GetMaximum(), 20 * kFrame, 1e-9);
    // The strings were allocated by the test and still belong to it, so VariantClear frees them
    // here.
    VariantClear(&lo);
    VariantClear(&hi);
}

TEST_F(SmpteCtrlTest, StyleSetsScrubReportingAndAlwaysNotify)
{
    EXPECT_EQ(ctrl->SetStyle(0xFFFFFFFF, KQSMPTES_ALWAYSNOTIFY | 1), S_FALSE);
    DWORD style = 0;
    EXPECT_EQ(ctrl->GetStyle(&style), S_FALSE);
    EXPECT_EQ(style, KQSMPTES_ALWAYSNOTIFY | 1);
    EXPECT_TRUE(ctrl->Edit()->GetAlwaysNotify());
    // The first argument is a mask: only bit 0 may change, so the other style bit stays set in the
    // field.
    ctrl->SetStyle(1, 0);
    EXPECT_EQ(ctrl->Edit()->GetStyle(), KQSMPTES_ALWAYSNOTIFY);
    EXPECT_FALSE(ctrl->Edit()->GetAlwaysNotify());
}

TEST_F(SmpteCtrlTest, FormatSlots)
{
    EXPECT_EQ(ctrl->SetTimeFormat(KQTF_SMPTE_PAL_25), S_OK);
    // Starts with a different format, so the check passes only if GetTimeFormat really writes its
    // result.
    tagKQTIMEFORMAT format = KQTF_COMMON_TICKS;
    EXPECT_EQ(ctrl->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, KQTF_SMPTE_PAL_25);
    // Seconds is not accepted as a format. S_FALSE reports this, and the control goes back to the
    // display format set in SetUp instead of keeping the PAL one.
    EXPECT_EQ(ctrl->SetTimeFormat(KQTF_SECONDS), S_FALSE);
    ctrl->GetTimeFormat(&format);
    EXPECT_EQ(format, KQTF_SMPTE_NTSC_NDF);
    EXPECT_EQ(ctrl->SetExplicitRateFormat(TRUE), S_OK);
    EXPECT_TRUE(ctrl->Edit()->GetExplicitRateFormat());
}

TEST_F(SmpteCtrlTest, ScrubReportsOneChangeAtItsEnd)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 0;
    ctrl->SetValue(&v);
    Scrub(TRUE, FALSE, 0);
    Scrub(FALSE, FALSE, 1);
    Scrub(FALSE, FALSE, 1);
    Scrub(FALSE, TRUE, 0);
    // The two steps are silent. The end of the scrub is reported first, then one change for both
    // steps together, and the edit change command follows its notification.
    EXPECT_EQ(heard, (std::vector<int>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB, KQCTLN_CHANGED, -1}));
    EXPECT_NEAR(Value(), 2 * kFrame, 1e-9);
}

TEST_F(SmpteCtrlTest, ScrubWithTheStyleBitReportsEveryStep)
{
    ctrl->SetStyle(KQSMPTES_NOTIFYDURINGSCRUB, KQSMPTES_NOTIFYDURINGSCRUB);
    Scrub(TRUE, FALSE, 0);
    Scrub(FALSE, FALSE, 1);
    Scrub(FALSE, FALSE, 1);
    Scrub(FALSE, TRUE, 0);
    // Each step now brings its own pair of change reports, and nothing is left to report after the
    // end of the scrub.
    EXPECT_EQ(heard, (std::vector<int>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, -1, KQCTLN_CHANGED, -1, KQCTLN_ENDSCRUB}));
}

TEST_F(SmpteCtrlTest, NotificationOfAnotherIdIsIgnored)
{
    // Calls the handler directly with a foreign id. Neither code may reach the parent, and the
    // begin code must not put the control into its scrubbing state.
    EXPECT_EQ(ctrl->OnKqNotify(kId + 1, KQCTLN_CHANGED), 0);
    EXPECT_EQ(ctrl->OnKqNotify(kId + 1, KQCTLN_BEGINSCRUB), 0);
    EXPECT_FALSE(ctrl->IsScrubbing());
    EXPECT_TRUE(heard.empty());
}

} // namespace smpte_ctrl_test
