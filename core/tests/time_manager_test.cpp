#include "generic_objects_fixture.h"

#include <corbel/notifier.h>
#include <corbel/time_manager.h>

#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using corbel_test::FakeGeneric;

// Counts the notifications sent by name.
class CountingNotifier final : public FakeGeneric<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.emplace_back(name);
        lastSink = sink;
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.emplace_back(name);
        return S_OK;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        sent.emplace_back(name);
        return S_OK;
    }
    int Changes() const
    {
        int n = 0;
        for (const auto& name : sent)
            n += name == KQTIMEFORMAT_CHANGE;
        return n;
    }

    std::vector<std::wstring> registered, unregistered, sent;
    IKqNotifySink* lastSink = nullptr;
};

// A fresh, initialised time manager over a project whose audio rate is 48000,
// with a notifier that counts what it sends.
class TimeManagerTest : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        notifier = new CountingNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(notifier)), S_OK);
        content = new tovaline_test::StandInContent();
        KQContentSetContent(content);
        content->SetLong(L"Project Audio Sample Rate", 48000);
        content->SetLong(L"Project Frame Rate", 8);
        ASSERT_EQ(KQGetTimeManager(&tm), S_OK);
        tm->Term(); // start from the state before any initialisation
        ASSERT_EQ(tm->SetCustomUserFormats(FALSE, 0, nullptr, nullptr), E_FAIL);
        tm->Init(); // no current-properties manager: the project slot keeps its value
        tm->SetDisplayFormat(0);
        tm->SetTimeFormat(0, KQTF_SMPTE_NTSC_NDF, 1.0);
        tm->SetOffsetToRoot(0);
        tm->SetOffsetToParent(0);
        tm->SetSourceTimeAvailable(FALSE);
        tm->SetUseSourceTime(FALSE);
        notifier->sent.clear();
    }
    void TearDown() override
    {
        tm->Term();
        tm->Release();
        KQContentSetContent(nullptr);
        content->Release();
        GenericObjectsTest::TearDown();
        notifier->Release();
    }

    CountingNotifier* notifier = nullptr;
    tovaline_test::StandInContent* content = nullptr;
    IKQTimeManager* tm = nullptr;
};

TEST_F(TimeManagerTest, BeforeInitOnlyTheUserFormatCountAnswers)
{
    ASSERT_EQ(tm->Term(), S_OK);
    EXPECT_EQ(tm->Term(), S_FALSE);
    ULONG count = 0;
    EXPECT_EQ(tm->GetNumUserFormats(&count), S_OK);
    EXPECT_EQ(count, 34u);
    tagKQTIMEFORMAT format{};
    double rate = 0;
    EXPECT_EQ(tm->GetTimeFormatW(0, &format, &rate), E_FAIL);
    EXPECT_EQ(tm->SetDisplayFormat(1), E_FAIL);
    EXPECT_EQ(tm->OpenChangeBrace(), E_FAIL);
    ULONG cookie = 0;
    EXPECT_EQ(tm->LockTimeManager(&cookie), E_FAIL);
    EXPECT_TRUE(notifier->sent.empty());
    EXPECT_EQ(tm->Init(), E_UNEXPECTED); // initialised, without the ambient frame rate
    EXPECT_EQ(tm->Init(), S_FALSE);
    EXPECT_EQ(notifier->registered.back(), L"Project Frame Rate");
}

TEST_F(TimeManagerTest, SlotsAndTheDisplaySelector)
{
    tagKQTIMEFORMAT format{};
    double rate = 0;
    EXPECT_EQ(tm->GetTimeFormatW(4, &format, &rate), E_INVALIDARG);
    EXPECT_EQ(format, KQTF_SMPTE_NTSC_NDF);
    EXPECT_EQ(rate, 1.0);
    EXPECT_EQ(tm->SetTimeFormat(4, KQTF_SMPTE_PAL_25, 25.0), E_INVALIDARG);
    EXPECT_EQ(tm->GetTimeFormatW(0, nullptr, &rate), E_POINTER);

    ASSERT_EQ(tm->SetTimeFormat(1, KQTF_SMPTE_PAL_25, 25.0), S_OK);
    ASSERT_EQ(tm->SetTimeFormat(2, KQTF_HD_50_P, 50.0), S_OK);
    struct Case {
        KQTIMEDISPLAYFORMAT display;
        tagKQTIMEFORMAT format;
    };
    for (const Case& c : {Case{0x301, KQTF_SMPTE_NTSC_NDF}, Case{0x100, KQTF_SMPTE_PAL_25}, Case{0x10200, KQTF_HD_50_P},
                          Case{0x300, KQTF_SMPTE_NTSC_NDF}}) {
        ASSERT_EQ(tm->SetDisplayFormat(c.display), S_OK);
        KQTIMEDISPLAYFORMAT display = 0;
        ASSERT_EQ(tm->GetDisplayFormat(&display, &format, &rate), S_OK);
        EXPECT_EQ(display, c.display);
        EXPECT_EQ(format, c.format) << std::hex << c.display;
    }
}

TEST_F(TimeManagerTest, WhatNotifiesAndBracesHoldingChangesBack)
{
    ASSERT_EQ(tm->SetTimeFormat(0, KQTF_SMPTE_NTSC_NDF, 1.0), S_OK); // unchanged: silent
    EXPECT_EQ(notifier->Changes(), 0);
    tm->SetDisplayFormat(0);           // unchanged, but it notifies
    tm->SetOffsetFlags(7);             // never notifies
    tm->SetSourceTimeAvailable(FALSE); // unchanged: silent
    EXPECT_EQ(notifier->Changes(), 1);

    ASSERT_EQ(tm->OpenChangeBrace(), S_OK);
    tm->SetOffsetToRoot(10.0);
    tm->SetUseSourceTime(TRUE);
    EXPECT_EQ(notifier->Changes(), 1);
    ASSERT_EQ(tm->CloseChangeBrace(), S_OK);
    EXPECT_EQ(notifier->Changes(), 2);

    // An unmatched close is refused and the count stays at zero, so a later
    // change is still heard at once.
    EXPECT_EQ(tm->CloseChangeBrace(), E_UNEXPECTED);
    tm->SetOffsetToParent(1.0);
    EXPECT_EQ(notifier->Changes(), 3);
}

TEST_F(TimeManagerTest, LockCookies)
{
    ULONG a = 99, b = 99, c = 99, count = 9;
    EXPECT_EQ(tm->IsTimeManagerLocked(&count), S_FALSE);
    EXPECT_EQ(count, 0u);
    // The cookies go on from where the previous test left them; count from the first.
    ASSERT_EQ(tm->LockTimeManager(&a), S_OK);
    ASSERT_EQ(tm->LockTimeManager(&b), S_OK);
    EXPECT_EQ(b, a + 1);
    ASSERT_EQ(tm->UnlockTimeManager(a), S_OK);
    ASSERT_EQ(tm->LockTimeManager(&c), S_OK);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(tm->UnlockTimeManager(a), E_FAIL);
    EXPECT_EQ(tm->IsTimeManagerLocked(nullptr), S_OK);
    EXPECT_EQ(tm->IsTimeManagerLocked(&count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(tm->LockTimeManager(nullptr), E_POINTER);
    tm->UnlockTimeManager(b);
    tm->UnlockTimeManager(c);
}

TEST_F(TimeManagerTest, UserFormatsAndTheirNames)
{
    ULONG count = 0;
    ASSERT_EQ(tm->GetNumUserFormats(&count), S_OK);
    ASSERT_EQ(count, 34u);
    KQTIMEFORMATANDNAME records[34];
    ASSERT_EQ(tm->GetUserFormats(records), S_OK);
    EXPECT_EQ(records[11].ticksPerSecond, 48000.0);
    EXPECT_EQ(records[12].ticksPerSecond, 48000.0);
    EXPECT_STREQ(records[12].name, L"Audio samples (48000 samples per second)");
    EXPECT_EQ(records[31].ticksPerSecond, 25.0); // the project's frame rate, format 8
    EXPECT_STREQ(records[8].name, L"SMPTE Pal (25 fps)");
    EXPECT_STREQ(records[10].name, L"SMPTE NTSC (non-drop frame)");
    EXPECT_NEAR(records[10].ticksPerSecond, 30000.0 / 1001.0, 1e-9);

    const tagKQTIMEFORMAT formats[] = {KQTF_SMPTE_PAL_25, KQTF_AUDIO_SAMPLES};
    const double rates[] = {25.0, 44100.0};
    EXPECT_EQ(tm->SetCustomUserFormats(TRUE, 2, nullptr, rates), E_POINTER);
    ASSERT_EQ(tm->SetCustomUserFormats(TRUE, 2, formats, rates), S_OK);
    ASSERT_EQ(tm->GetNumUserFormats(&count), S_OK);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(tm->GetUserFormats(records), S_OK);
    EXPECT_STREQ(records[1].name, L"Audio samples (44100 samples per second)");
    ASSERT_EQ(tm->SetCustomUserFormats(FALSE, 0, nullptr, nullptr), S_OK);
    ASSERT_EQ(tm->GetNumUserFormats(&count), S_OK);
    EXPECT_EQ(count, 34u);
    ASSERT_EQ(tm->GetUserFormats(records), S_OK);
    for (ULONG i = 0; i < 34; ++i)
        EXPECT_EQ(records[i].format, static_cast<tagKQTIMEFORMAT>(i));
}

TEST_F(TimeManagerTest, FriendlyNamesAreCutToTheBuffer)
{
    wchar_t text[64];
    EXPECT_EQ(tm->GetFormatFriendlyName(KQTF_USER_UNITS, 12.5, text, 64), S_OK);
    EXPECT_STREQ(text, L"12.50 units per second (user)");
    EXPECT_EQ(tm->GetFormatFriendlyName(KQTF_HD_2997_P_NDF, 1.0, text, 64), S_OK);
    EXPECT_STREQ(text, L"HDTV 29.97 fps progressive (non-drop frame)");
    text[6] = L'X';
    EXPECT_EQ(tm->GetFormatFriendlyName(KQTF_HD_2997_P_NDF, 1.0, text, 6), S_FALSE);
    EXPECT_STREQ(text, L"HDTV ");
    EXPECT_EQ(text[6], L'X'); // nothing written past the capacity
    EXPECT_EQ(tm->GetFormatFriendlyName(static_cast<tagKQTIMEFORMAT>(34), 1.0, text, 64), E_INVALIDARG);
    EXPECT_EQ(tm->GetFormatFriendlyName(static_cast<tagKQTIMEFORMAT>(-1), 1.0, text, 64), E_INVALIDARG);
    EXPECT_EQ(tm->GetFormatFriendlyName(KQTF_SECONDS, 1.0, text, 0), E_INVALIDARG);
    EXPECT_EQ(tm->GetFormatFriendlyName(KQTF_SECONDS, 1.0, nullptr, 10), E_POINTER);
}

TEST_F(TimeManagerTest, TheProjectFrameRateNotificationSetsTheProjectSlot)
{
    IKqNotifySink* sink = nullptr;
    ASSERT_EQ(tm->QueryInterface(IID_IKqNotifySink, reinterpret_cast<void**>(&sink)), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = KQTF_HD_50_P;
    EXPECT_EQ(sink->Notify(L"Project Frame Rate", 0, &value), E_INVALIDARG);
    EXPECT_EQ(sink->Notify(L"Project Frame Rate", 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(sink->Notify(L"Something else", 1, &value), S_OK);
    ASSERT_EQ(sink->Notify(L"Project Frame Rate", 1, &value), S_OK);
    tagKQTIMEFORMAT format{};
    double rate = 0;
    ASSERT_EQ(tm->GetTimeFormatW(1, &format, &rate), S_OK);
    EXPECT_EQ(format, KQTF_HD_50_P);
    EXPECT_EQ(rate, 50.0);
    sink->Release();
}

// ---- Formatting by the display settings ----------------------------------------------

TEST_F(TimeManagerTest, FormattingFollowsTheDisplaySettings)
{
    CKQTimeManagerHelper helper;
    wchar_t text[40];
    ASSERT_EQ(helper.SetDisplayFormat(KQTIMEDISPLAY_UNITS), S_OK);
    EXPECT_EQ(helper.FormatTime(1.0, text, 40, false), 1);
    EXPECT_STREQ(text, L"30");

    helper.SetTimeFormat(0, KQTF_SMPTE_PAL_25, 25.0);
    helper.SetDisplayFormat(KQTIMEDISPLAY_OFFSET_TO_ROOT);
    helper.SetOffsetToRoot(3600.0);
    EXPECT_EQ(helper.FormatTime(0.0, false), L"01:00:00:00");
    helper.SetDisplayFormat(KQTIMEDISPLAY_OFFSET_TO_PARENT);
    helper.SetOffsetToParent(1.0);
    EXPECT_EQ(helper.FormatTime(0.6, false), L"00:00:01:15");

    // Source time, available and wanted, takes slot 3 with no offset and no units.
    helper.SetTimeFormat(3, KQTF_SMPTE_FILM_24, 24.0);
    helper.SetDisplayFormat(KQTIMEDISPLAY_UNITS | KQTIMEDISPLAY_OFFSET_TO_ROOT);
    EXPECT_EQ(helper.FormatTime(1.5, true), L"90038"); // not yet available: units and offset
    helper.SetSourceTimeAvailable(TRUE);
    helper.SetUseSourceTime(TRUE);
    EXPECT_EQ(helper.FormatTime(1.5, true), L"00:00:01:12");
    EXPECT_EQ(helper.FormatTime(1.5, false), L"90038");

    EXPECT_EQ(helper.FormatTime(1.0, nullptr, 40, false), 0);
    text[0] = L'X';
    EXPECT_EQ(helper.FormatTime(1.0, text, 0, false), 0);
    EXPECT_EQ(text[0], L'X');
    CKQTimeFormatHelper* own = helper.GetFormatHelper(true);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->FormatTime(2.0), L"00:00:02:00");
    delete own;
}

TEST(TimeFormatHelper, UnitsModeAndTimesThatAreNotFinite)
{
    const CKQTimeFormatHelper units(KQTF_SMPTE_PAL_25, 25.0, 0.0, TRUE);
    wchar_t text[8];
    for (double t : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        ASSERT_EQ(units.FormatTime(t, text, 8), 1);
        EXPECT_STREQ(text, L"--");
    }
    ASSERT_EQ(units.FormatTime(1e9, text, 4), 1); // cut to the buffer
    EXPECT_STREQ(text, L"250");
    const CKQTimeFormatHelper code(KQTF_SMPTE_NTSC_DF, 1.0, 0.0, FALSE);
    EXPECT_EQ(code.FormatTime(std::nan("")), L"--:--:--;--");
}

// ---- The span enumerator -----------------------------------------------------------

TEST(EnumKQTimeSpans, NextSkipResetAndClone)
{
    CKQTimeSpans spans;
    spans.AddTimeSpan(CKQTimeSpan(0.0, 1.0));
    spans.AddTimeSpan(CKQTimeSpan(2.0, 3.0));
    spans.AddTimeSpan(CKQTimeSpan(4.0, 5.0));
    CEnumKQTimeSpans* e = nullptr;
    ASSERT_EQ(CEnumKQTimeSpans::CreateInstance(spans, &e), S_OK);
    EXPECT_EQ(CEnumKQTimeSpans::CreateInstance(spans, nullptr), E_POINTER);

    tagKQTIMESPAN out[3] = {};
    ULONG fetched = 9;
    EXPECT_EQ(e->Next(2, out, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->Next(0, out, &fetched), E_INVALIDARG);
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_INVALIDARG);
    ASSERT_EQ(e->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0].stop.seconds, 1.0);

    IEnumKQTimeSpans* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(e->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[1].start.seconds, 4.0);

    ASSERT_EQ(clone->Next(1, out, nullptr), S_OK); // the clone kept its own position
    EXPECT_EQ(out[0].start.seconds, 2.0);
    EXPECT_EQ(clone->Skip(5), S_FALSE);
    EXPECT_EQ(clone->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Skip(0), E_INVALIDARG);
    clone->Reset();
    EXPECT_EQ(clone->Skip(3), S_OK);
    EXPECT_EQ(clone->QueryInterface(IID_IEnumKQTimeSpans, nullptr), E_INVALIDARG);
    void* self = nullptr;
    EXPECT_EQ(clone->QueryInterface(IID_IKQTimeManager, &self), E_NOINTERFACE);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(e->Release(), 0u);
}

} // namespace
