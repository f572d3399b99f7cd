// The control base: window-text options, values and their conversions,
// ranges and clamping, property maps by GUID and by index, and the faces
// reached through "KQCTLIFACE".
#include "wickel_test_support.h"

#include <wickel/dual_colour_chip.h>
#include <wickel/values.h>

#include <cfloat>

using namespace wickel_test;

namespace {

// {7C0E4B10-5D6A-4E2B-9F31-0A1B2C3D4E51}
DEFINE_GUID(kGainProperty, 0x7C0E4B10, 0x5D6A, 0x4E2B, 0x9F, 0x31, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);
// {7C0E4B11-5D6A-4E2B-9F31-0A1B2C3D4E51}
DEFINE_GUID(kStopsProperty, 0x7C0E4B11, 0x5D6A, 0x4E2B, 0x9F, 0x31, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);
// {7C0E4B12-5D6A-4E2B-9F31-0A1B2C3D4E51}
DEFINE_GUID(kLabelsProperty, 0x7C0E4B12, 0x5D6A, 0x4E2B, 0x9F, 0x31, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);
// {7C0E4B13-5D6A-4E2B-9F31-0A1B2C3D4E51}
DEFINE_GUID(kUnknownProperty, 0x7C0E4B13, 0x5D6A, 0x4E2B, 0x9F, 0x31, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51);

// A control class of the tests' own with a map of its own: a double, an
// array of integers, an array of texts, and a "tip" that hides the base's.
class CGainCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    double m_gain = 0;
    std::vector<LONG> m_stops;
    std::vector<CString> m_labels;
    CString m_ownTip;
    std::vector<std::wstring> changed;
    void OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index) override
    {
        changed.push_back(std::wstring(name) + L"#" + std::to_wstring(index));
        CKqBase::OnCtlPropertyChanged(name, id, index);
    }
};

KQ_BEGIN_CTLPROPMAP(CGainCtrl, CKqBase)
KQ_CTLPROP(CGainCtrl, L"gain", VT_R8, &kGainProperty, m_gain)
KQ_CTLPROP(CGainCtrl, L"stops", VT_ARRAY | VT_I4, &kStopsProperty, m_stops)
KQ_CTLPROP(CGainCtrl, L"labels", VT_ARRAY | VT_BSTR, &kLabelsProperty, m_labels)
KQ_CTLPROP(CGainCtrl, L"Tip", VT_BSTR, &KQCTLPROP_Tip, m_ownTip)
KQ_END_CTLPROPMAP()

class ControlBase : public ControlTest {
protected:
    IKQControlUIEx* UI(HWND window)
    {
        void* face = nullptr;
        auto* unknown = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"));
        EXPECT_NE(unknown, nullptr);
        if (unknown)
            unknown->QueryInterface(IID_IKQControlUIEx, &face);
        m_faces.emplace_back(static_cast<IUnknown*>(face));
        return static_cast<IKQControlUIEx*>(face);
    }
    void TearDown() override
    {
        for (IUnknown* face : m_faces)
            if (face)
                face->Release();
        ControlTest::TearDown();
    }
    std::vector<IUnknown*> m_faces;
};

TEST(WindowOptions, TheParserSplitsTrimsAndUpperCasesKeys)
{
    struct Case {
        const wchar_t* text;
        std::map<CString, CString> options;
    } cases[] = {
        {L";tip=Hue", {{L"TIP", L"Hue"}}},
        {L"Caption;tip=x", {{L"TIP", L"x"}}},
        {L"Caption", {}},
        {L" TIP = a b ;;tip=c", {{L"TIP", L"c"}}}, // blanks trimmed, the later key wins
        {L";=5;flag", {{L"", L"5"}, {L"FLAG", L""}}},
        {L";slidervisible=1;modebuttonsvisibles=0", {{L"SLIDERVISIBLE", L"1"}, {L"MODEBUTTONSVISIBLES", L"0"}}},
        {L";a=b=c", {{L"A", L"b=c"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KQCtlParseOptions(c.text), c.options) << std::wstring(c.text).size();
    CString display;
    CString options;
    KQCtlSplitWindowText(L"Hue;tip=Hue", display, options);
    EXPECT_EQ(display, L"Hue");
    EXPECT_EQ(options, L";tip=Hue");
}

TEST_F(ControlBase, AControlByClassNameShowsItsDisplayTextAndReadsItsOptionsBack)
{
    HWND window = Make(L"Hue;tip=Hue;notifytime=100;syncscrub=1");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(KQCtlGetWindowText(window), L"Hue");
    CKqBase* control = Control(window);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetTip(), L"Hue");
    EXPECT_EQ(control->m_nNotifyTime, 100);
    EXPECT_EQ(control->GetCtlStyle() & KQCTLS_SYNCSCRUB, KQCTLS_SYNCSCRUB);
    EXPECT_EQ(control->GetCtlId(), 7);

    // The same properties by GUID, through the face found on the window.
    IKQControlUIEx* ui = UI(window);
    ASSERT_NE(ui, nullptr);
    VARIANT tip;
    VariantInit(&tip);
    EXPECT_EQ(ui->GetProperty(&KQCTLPROP_Tip, &tip), S_OK);
    ASSERT_EQ(tip.vt, VT_BSTR);
    EXPECT_STREQ(tip.bstrVal, L"Hue");
    VariantClear(&tip);
    VARIANT time = VarI4(0);
    EXPECT_EQ(ui->GetProperty(&KQCTLPROP_NotifyTime, &time), S_OK);
    EXPECT_EQ(time.lVal, 100);

    // And by name, ignoring case.
    VARIANT named = VarI4(0);
    EXPECT_EQ(control->GetCtlProperty(L"NotifyTime", -1, &named), S_OK);
    EXPECT_EQ(named.lVal, 100);
    TextVar saturation(L"Saturation");
    EXPECT_EQ(control->SetCtlProperty(L"TIP", -1, &saturation.v), S_FALSE);
    EXPECT_EQ(control->GetTip(), L"Saturation");
    EXPECT_EQ(control->SetCtlProperty(L"nosuch", -1, &saturation.v), E_FAIL);
    EXPECT_EQ(control->GetCtlProperty(L"nosuch", -1, &named), S_FALSE);

    // Text options that no map knows keep the whole text; "=5" sets both colours.
    HWND plain = Make(L"Caption;nothing=1");
    EXPECT_EQ(KQCtlGetWindowText(plain), L"Caption;nothing=1");
    HWND coloured = Make(L";=5");
    EXPECT_EQ(KQCtlGetWindowText(coloured), L"");
    EXPECT_EQ(Control(coloured)->m_textColor, 5);
    EXPECT_EQ(Control(coloured)->m_disabledTextColor, 5);

    // "class=" picks another of the library's classes; an unknown class or one not built makes nothing.
    HWND chosen = KQCtlCreateWindow(L"kqneweditctrl", L"X;class=KqEmptyWnd", 0, 3, m_dialog.get());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(KQCtlGetClassName(chosen), L"KqEmptyWnd");
    {
        const ClassWithoutMaker unbuilt(L"CKQDualColorChipCtrl", []() -> CKqBase* { return new CKQDualColorChipCtrl; });
        EXPECT_EQ(KQCtlCreateWindow(L"kqnewdualcolorchipctrl", L"X", 0, 3, m_dialog.get()), nullptr);
    }
    EXPECT_EQ(KQCtlCreateWindow(L"nosuchclass", L"X", 0, 3, m_dialog.get()), nullptr);
}

TEST_F(ControlBase, ValuesConvertToTheValueTypeAndAValueThatDoesNotConvertIsRefused)
{
    HWND window = Make(L"");
    CKqBase* control = Control(window);
    control->SetValueType(VT_I4);
    // ±DBL_MAX does not convert: the range becomes 0..0.
    VARIANT low = Var(1), high = Var(1);
    control->GetRange(&low, &high);
    EXPECT_EQ(low.dblVal, 0.0);
    EXPECT_EQ(high.dblVal, 0.0);

    struct Case {
        double in;
        LONG out;
    } rounding[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {7.0, 7}};
    for (const Case& c : rounding) {
        VARIANT v = Var(c.in);
        EXPECT_TRUE(control->SetValue(&v));
        VARIANT out = VarI4(0);
        control->GetValue(&out);
        EXPECT_EQ(out.lVal, c.out) << c.in;
    }
    // An equal value reports no change.
    VARIANT same = VarI4(7);
    EXPECT_FALSE(control->SetValue(&same));
    // Too large for VT_I4: refused, the old value stays and no change is reported.
    for (double huge : {DBL_MAX, -DBL_MAX}) {
        VARIANT v = Var(huge);
        EXPECT_FALSE(control->SetValue(&v));
        VARIANT out = VarI4(0);
        control->GetValue(&out);
        EXPECT_EQ(out.lVal, 7);
    }
    TextVar word(L"seven");
    EXPECT_FALSE(control->SetValue(&word.v));
    EXPECT_FALSE(control->IsValueUndefined());

    // VT_EMPTY makes the value undefined: reads give VT_EMPTY, the next set is a change.
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_TRUE(control->SetValue(&empty));
    VARIANT out = VarI4(3);
    control->GetValue(&out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_TRUE(control->SetValue(&same));

    // Booleans read as -1; a value read as VT_EMPTY comes in the stored type.
    VARIANT flag;
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    control->GetValue(&flag);
    EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
    VARIANT stored;
    VariantInit(&stored);
    control->GetValue(&stored);
    EXPECT_EQ(stored.vt, VT_I4);
}

TEST_F(ControlBase, ClampingReadsEachBoundByItsType)
{
    CKqBase* control = Control(Make(L""));
    const VARIANT none = Var(-DBL_MAX), top = Var(DBL_MAX);
    struct Case {
        VARIANT min, max;
        double in, out;
        BOOL clamped;
    } cases[] = {
        {Var(0), Var(10), -1, 0, TRUE},     {Var(0), Var(10), 11, 10, TRUE},  {Var(0), Var(10), 5, 5, FALSE},
        {none, Var(10), -1e9, -1e9, FALSE}, {none, Var(10), 12, 10, TRUE},    {Var(10), Var(0), 50, 50, FALSE},
        {VarI4(2), VarI4(4), 9, 4, TRUE},   {none, top, 1e300, 1e300, FALSE},
    };
    for (const Case& c : cases) {
        BOOL clamped = 7;
        EXPECT_EQ(control->ClampToRange(c.in, &c.min, &c.max, &clamped), c.out);
        EXPECT_EQ(clamped, c.clamped);
    }
    // Equal bounds: the input as it is and the flag untouched.
    BOOL untouched = 7;
    const VARIANT five = Var(5);
    EXPECT_EQ(control->ClampToRange(9, &five, &five, &untouched), 9);
    EXPECT_EQ(untouched, 7);
    // A bound that is no number bounds nothing.
    TextVar word(L"low");
    EXPECT_EQ(control->ClampToRange(-3, &word.v, &five, nullptr), -3);
}

TEST_F(ControlBase, PropertiesByGuidAndIndexFollowTheMapsFromTheMostDerived)
{
    // Attached to a widget of the dialog, as a control class's procedure does.
    auto* widget = new QWidget(m_dialog.get());
    HWND window = KQCtlWindowFromWidget(widget);
    auto* gain = new CGainCtrl;
    ASSERT_TRUE(gain->AttachCtlWindow(window));
    gain->Release();
    const KQCTLCREATESTRUCT create{
        L";gain=2.5;stops=1,,3;labels=a,b;tip=own", L"gain", KQ_WS_CHILD, 0, m_dialogWindow, 9};
    ASSERT_EQ(gain->CreateCtl(create), 0);
    EXPECT_EQ(CKqBase::FromHandle(window), gain);
    EXPECT_EQ(gain->m_gain, 2.5); // the text converts as US English
    EXPECT_EQ(gain->m_stops, (std::vector<LONG>{1, 3}));
    EXPECT_EQ(gain->m_labels, (std::vector<CString>{L"a", L"b"}));
    // An option reaches every level's entry of that name.
    EXPECT_EQ(gain->m_ownTip, L"own");
    EXPECT_EQ(gain->GetTip(), L"own");

    IKQControlUIEx* ui = UI(window);
    TextVar half(L"0.5");
    EXPECT_EQ(ui->SetProperty(&kGainProperty, &half.v), S_FALSE); // a store answers S_FALSE
    EXPECT_EQ(gain->m_gain, 0.5);
    TextVar word(L"loud");
    EXPECT_EQ(ui->SetProperty(&kGainProperty, &word.v), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(gain->m_gain, 0.5);
    EXPECT_EQ(ui->SetProperty(&kUnknownProperty, &half.v), E_FAIL);
    VARIANT kept = VarI4(42);
    EXPECT_EQ(ui->GetProperty(&kUnknownProperty, &kept), S_FALSE);
    EXPECT_EQ(kept.lVal, 42);

    // The derived "Tip" hides the base's by GUID.
    TextVar other(L"other");
    EXPECT_EQ(ui->SetProperty(&KQCTLPROP_Tip, &other.v), S_FALSE);
    EXPECT_EQ(gain->m_ownTip, L"other");
    EXPECT_EQ(gain->GetTip(), L"own");

    // Elements: index 3 of an emptied array gives four, index 0 empties first.
    gain->changed.clear();
    VARIANT nine = VarI4(9);
    EXPECT_EQ(ui->SetPropertyAt(&kStopsProperty, 3, &nine), S_FALSE);
    EXPECT_EQ(gain->m_stops, (std::vector<LONG>{1, 3, 0, 9}));
    EXPECT_EQ(ui->SetPropertyAt(&kStopsProperty, 0, &nine), S_FALSE);
    EXPECT_EQ(gain->m_stops, (std::vector<LONG>{9}));
    EXPECT_EQ(gain->changed, (std::vector<std::wstring>{L"stops#3", L"stops#0"}));
    VARIANT array = VarI4(0);
    EXPECT_EQ(ui->GetPropertyAt(&kStopsProperty, 0, &array), DISP_E_TYPEMISMATCH);

    // A list option longer than the option buffer is refused whole.
    std::wstring longList = L";stops=";
    while (longList.size() < 7 + 300)
        longList += L"1,";
    EXPECT_FALSE(gain->ApplyOptions(longList.c_str()));
    EXPECT_EQ(gain->m_stops, (std::vector<LONG>{9}));

    // An equal store is no change.
    gain->changed.clear();
    EXPECT_EQ(ui->SetProperty(&kGainProperty, &half.v), S_FALSE);
    EXPECT_TRUE(gain->changed.empty());
}

TEST_F(ControlBase, TheFacesAndTheValueFunctionsReachTheControlByHandle)
{
    HWND window = Make(L"");
    Control(window)->SetValueType(VT_R8);
    EXPECT_EQ(KQCtlSetValue(window, 2.5), S_OK);
    double d = 0;
    EXPECT_EQ(KQCtlGetValue(window, &d), S_OK);
    EXPECT_EQ(d, 2.5);
    int i = 0;
    EXPECT_EQ(KQCtlGetValue(window, &i), S_OK);
    EXPECT_EQ(i, 2);
    // Unsigned values keep their bit pattern.
    EXPECT_EQ(KQCtlSetValue(window, 3u), S_OK);
    EXPECT_EQ(KQCtlGetValue(window, &i), S_OK);
    EXPECT_EQ(i, 3);
    int flag = 0;
    EXPECT_EQ(KQCtlGetBool(window, &flag), S_OK);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(KQCtlSetStyle(window, 0xF, 0x5), S_OK);
    EXPECT_EQ(KQCtlSetStyle(window, 0x1, 0x0), S_OK);
    DWORD style = 0;
    EXPECT_EQ(KQCtlGetStyle(window, &style), S_OK);
    EXPECT_EQ(style, 0x4u);
    VARIANT low = Var(-1), high = Var(1);
    EXPECT_EQ(KQCtlSetRange(window, &low, &high), S_OK);
    VARIANT lowOut = VarI4(0), highOut = VarI4(0);
    EXPECT_EQ(KQCtlGetRange(window, &lowOut, &highOut), S_OK);
    EXPECT_EQ(lowOut.lVal, -1);
    EXPECT_EQ(highOut.lVal, 1);

    // Text: terminated, a short buffer says so; undefined is S_FALSE and empty.
    EXPECT_EQ(KQCtlSetValue(window, 123.25), S_OK);
    wchar_t text[16];
    EXPECT_EQ(KQCtlGetString(window, text, 16), S_OK);
    EXPECT_STREQ(text, L"123.25");
    wchar_t shortText[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(KQCtlGetString(window, shortText, 4), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(shortText, L"123");
    EXPECT_EQ(KQCtlGetString(window, nullptr, 4), E_POINTER);
    EXPECT_EQ(KQCtlSetValue(window, static_cast<LPCWSTR>(nullptr)), E_POINTER);
    VARIANT empty;
    VariantInit(&empty);
    EXPECT_EQ(KQCtlSetValue(window, &empty), S_OK);
    EXPECT_EQ(KQCtlGetString(window, text, 16), S_FALSE);
    EXPECT_STREQ(text, L"");
    i = 77;
    EXPECT_EQ(KQCtlGetValue(window, &i), S_FALSE);
    EXPECT_EQ(i, 77);

    // A window that is no control.
    QWidget bare;
    HWND plain = KQCtlWindowFromWidget(&bare);
    EXPECT_EQ(KQCtlSetValue(plain, 1), E_FAIL);
    EXPECT_EQ(KQCtlGetValue(plain, &i), E_FAIL);
    EXPECT_EQ(KQCtlGetString(plain, text, 16), E_FAIL);
    EXPECT_EQ(i, 77);

    // The module's lookup answers the face without a reference.
    EXPECT_NE(KQCtlQueryControl(window, IID_IKQControlUI), nullptr);
    EXPECT_EQ(KQCtlQueryControl(window, IID_IKQCtlNotify), nullptr);
    EXPECT_EQ(KQCtlQueryControl(plain, IID_IKQControl), nullptr);

    // GetWindow answers the handle; the control lives while a face is held.
    void* face = nullptr;
    static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"))->QueryInterface(IID_IKQControl, &face);
    auto* control = static_cast<IKQControl*>(face);
    HWND answered = nullptr;
    EXPECT_EQ(control->GetWindow(&answered), S_OK);
    EXPECT_EQ(answered, window);
    delete KQCtlWidgetFromWindow(window);
    EXPECT_FALSE(KQCtlIsWindow(window));
    EXPECT_EQ(control->GetWindow(&answered), S_OK);
    EXPECT_EQ(answered, nullptr);
    EXPECT_EQ(control->SetValue(&low), S_OK);
    control->Release();
}

} // namespace
