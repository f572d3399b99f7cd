// The "Level Meters" preference page: the values it shows and checks, its
// preview meters, and the notifications it sends after an apply.
#include "views/vu_page.h"

#include "mixer_test_support.h"
#include "views/mixer_controls.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <memory>

// The module's exported entry point, declared here so that the page is made through its class
// factory, as a COM client would make it.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

using platform::ComPtr;
using sonvar::CKQVuUserPrefPPG;

class LevelMetersPage : public sonvar_test::MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        host = std::make_unique<QWidget>();
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_KQVuUserPrefPPG, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
        // A plain pointer to the same object, for the calls that IPropertyPage does not offer; it
        // adds no reference.
        ppg = dynamic_cast<CKQVuUserPrefPPG*>(page.get());
        ASSERT_NE(ppg, nullptr);
    }
    void TearDown() override
    {
        // The borrowed pointer is cleared first, then the page is let go, and only then the host
        // widget in which it was activated.
        ppg = nullptr;
        page = nullptr;
        host.reset();
        MixerTest::TearDown();
    }
    void Store(const wchar_t* name, double value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        // Written straight to the preferences, past the page's own checks, so a test can plant a
        // value out of bounds. This has to happen before Open(), which reads them.
        m_ambient->SetRuntimeValue(name, &v);
    }
    // Kept out of SetUp() so that a test can store preferences before the page reads them.
    HRESULT Open()
    {
        const RECT rect{0, 0, 606, 316};
        return page->Activate(static_cast<HWND>(host.get()), &rect, FALSE);
    }
    QString Text(int id) { return qobject_cast<QLineEdit*>(ppg->Item(id))->text(); }
    void Type(int id, const char* text)
    {
        auto* field = qobject_cast<QLineEdit*>(ppg->Item(id));
        field->setText(QString::fromLatin1(text));
        // setText() does not emit editingFinished, so without this line the page would not learn
        // of the entry.
        Q_EMIT field->editingFinished(); // as when the user leaves the field
    }
    double Stored(const wchar_t* name)
    {
        VARIANT v;
        VariantInit(&v);
        // The value is converted in place, so a preference of any type that converts to a number
        // can be read. A missing or unconvertible one gives 999.0, which no test expects as a
        // stored value.
        if (m_ambient->GetAmbientValue(name, &v) != S_OK || FAILED(VariantChangeType(&v, &v, 0, VT_R8)))
            return 999.0;
        return v.dblVal;
    }
    int Sent(const wchar_t* name)
    {
        int count = 0;
        // The whole name is compared: "Monitor VU Configuration Change" ends with the mixer's
        // notification name and must not be counted for it.
        for (const std::wstring& sent : m_notifier->sent)
            count += sent == name ? 1 : 0;
        return count;
    }

    std::unique_ptr<QWidget> host;
    ComPtr<IPropertyPage> page;
    CKQVuUserPrefPPG* ppg = nullptr; // held by `page`
};

TEST_F(LevelMetersPage, ItShowsTheDefaultsAndPreviewsThem)
{
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(Text(sonvar::IDC_VU_PEAK), QStringLiteral("-12"));
    EXPECT_EQ(Text(sonvar::IDC_VU_MINIMUM), QStringLiteral("-54"));
    EXPECT_EQ(Text(sonvar::IDC_MONVU_HEADROOM), QStringLiteral("8"));
    EXPECT_FALSE(ppg->MixerChanged()) << "the defaults are within bounds";
    sonvar::VuSettings shown;
    // Preview 0 belongs to the mixer's meters and preview 1 to the monitor's.
    ASSERT_EQ(sonvar::KQPreviewMeterSettings(ppg->Preview(0), &shown), S_OK);
    EXPECT_EQ(shown.peak, -12.0);
    EXPECT_EQ(shown.scale, -54.0);
    EXPECT_EQ(shown.headroom, 8.0);
    EXPECT_TRUE(shown.peakHold);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Level Meters");
    // The caller of GetPageInfo() owns the title string and frees it with the COM allocator.
    CoTaskMemFree(info.pszTitle);
}

TEST_F(LevelMetersPage, ValuesOutsideTheirBoundsAreResetAndCountAsChanges)
{
    Store(L"VU Scale", -144.2);
    Store(L"Monitor VU Scale", -150.0);
    Store(L"Monitor VU Peak Level", -40.0);
    Store(L"Monitor VU Graduations", 30.0);
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(Text(sonvar::IDC_VU_MINIMUM), QStringLiteral("-144.2")) << "within what the field accepts";
    EXPECT_FALSE(ppg->MixerChanged());
    // The stored -150, -40 and 30 come up as -60, -30 and 4, while the mixer's -144.2 is shown as
    // it was stored: the check works value by value.
    EXPECT_EQ(Text(sonvar::IDC_MONVU_MINIMUM), QStringLiteral("-60"));
    EXPECT_EQ(Text(sonvar::IDC_MONVU_PEAK), QStringLiteral("-30"));
    EXPECT_EQ(Text(sonvar::IDC_MONVU_GRADUATIONS), QStringLiteral("4"));
    // The correction alone raises the flag; no one has typed anything.
    EXPECT_TRUE(ppg->MonitorChanged());
    sonvar::VuSettings shown;
    ASSERT_EQ(sonvar::KQPreviewMeterSettings(ppg->Preview(1), &shown), S_OK);
    EXPECT_EQ(shown.scale, -60.0);
}

TEST_F(LevelMetersPage, ApplyingMonitorEditsFiresOnlyTheMonitorNotification)
{
    ASSERT_EQ(Open(), S_OK);
    Type(sonvar::IDC_MONVU_PEAK, "-6");
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(Stored(L"Monitor VU Peak Level"), -6.0);
    // The notifications are counted after the page is closed, so the count holds for the whole
    // course from apply to close.
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(Sent(L"Monitor VU Configuration Change"), 1);
    EXPECT_EQ(Sent(L"VU Configuration Change"), 0);
}

TEST_F(LevelMetersPage, NothingIsFiredWithoutAnApply)
{
    ASSERT_EQ(Open(), S_OK);
    Type(sonvar::IDC_VU_PEAK, "-3");
    // One edit in each half of the page, a field on the mixer side and a button on the monitor
    // side, so both change flags are tried.
    qobject_cast<QAbstractButton*>(ppg->Item(sonvar::IDC_MONVU_MAX_HOLD))->click();
    EXPECT_TRUE(ppg->MixerChanged());
    EXPECT_TRUE(ppg->MonitorChanged());
    ASSERT_EQ(page->Deactivate(), S_OK);
    // The edits did set the flags, so silence here shows that a change without Apply() is not
    // enough.
    EXPECT_EQ(Sent(L"VU Configuration Change"), 0);
    EXPECT_EQ(Sent(L"Monitor VU Configuration Change"), 0);
}

TEST_F(LevelMetersPage, TheWaveformScaleSwitchAloneIsStoredWithoutANotification)
{
    ASSERT_EQ(Open(), S_OK);
    qobject_cast<QAbstractButton*>(ppg->Item(sonvar::IDC_VU_SCALE_DISPLAY))->click();
    ASSERT_EQ(page->Apply(), S_OK);
    VARIANT stored;
    VariantInit(&stored);
    // Read directly and not through Stored(), which would turn the value into a number and hide
    // its type.
    ASSERT_EQ(m_ambient->GetAmbientValue(L"Scale Display to Peak Level", &stored), S_OK);
    EXPECT_EQ(stored.vt, VT_BOOL);
    // VARIANT_TRUE is -1 and not 1, so the check is against VARIANT_FALSE.
    EXPECT_NE(stored.boolVal, VARIANT_FALSE);
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_TRUE(m_notifier->sent.empty());
}

TEST_F(LevelMetersPage, EntriesAreNumbersHeldWithinTheFieldsBounds)
{
    ASSERT_EQ(Open(), S_OK);
    // Only the text is set, without editingFinished, so the word stays in the field until the page
    // is notified by hand in the next step.
    qobject_cast<QLineEdit*>(ppg->Item(sonvar::IDC_VU_HEADROOM))->setText(QStringLiteral("loud"));
    EXPECT_NE(ppg->OnFieldNotify(sonvar::IDC_VU_HEADROOM, 0), 0);
    Type(sonvar::IDC_VU_ALIGNMENT, "99");
    // Taken before the apply for comparison. If no value is stored, both readings give 999.0 and
    // the comparison still holds.
    const double headroom = Stored(L"VU HeadRoom");
    // The field holding no number cannot be read: its preference is left as
    // it was and Apply says that not everything was stored.
    ASSERT_EQ(page->Apply(), S_FALSE);
    // The typed 99 was cut to 24. One unreadable field does not keep the others from being stored.
    EXPECT_EQ(Stored(L"VU Alignment"), 24.0) << "held within the field's bounds";
    EXPECT_EQ(Stored(L"VU HeadRoom"), headroom);
}

} // namespace
