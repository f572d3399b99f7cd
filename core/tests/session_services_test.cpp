/*
 * Tests services that a session draws from the desktop host and the current properties: event and
 * timer helpers, the menu bar manager, transported device names and the layout state. It also
 * covers the drop receiver's clipboard bytes and thumbnail scaling. The SessionHost fixture
 * creates a host double for each test but leaves it uninstalled, so a test can check the answer
 * without a host before calling InstallHost. Properties are written through cpm and read back by
 * the KQ functions, and the double records the handles registered with it.
 */
#include "command_doubles.h"
#include <tovaline_testing/desktop_double.h>

#include <corbel/session_services.h>

#include <kestral/pixel_format_ids.h>

#include <platform/sync.h>
#include <platform/variant.h>

#include <QMimeData>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace session_services_test {

using corbel_test::CountedUnknown;
using tovaline_test::DesktopDouble;

class SessionHost : public corbel_test::CurrentPropertiesTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the properties are there for as
        // long as the host is.
        CurrentPropertiesTest::SetUp();
        host = new DesktopDouble();
    }
    void TearDown() override
    {
        // Gives up the fixture's own reference. The host is reference counted, so it is released
        // and not deleted.
        host->Release();
        CurrentPropertiesTest::TearDown();
    }
    // A failed ASSERT leaves this helper but not the test that called it, so the test carries on.
    void InstallHost() { ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, static_cast<IKQGeneric*>(host)), S_OK); }
    void SetText(const wchar_t* name, const wchar_t* text)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text);
        cpm->SetValue(name, &value);
        // Frees the string allocated above, so whatever reads the property later depends on
        // SetValue having taken its own copy.
        VariantClear(&value);
    }
    DesktopDouble* host = nullptr;
};

TEST_F(SessionHost, AnEventIsRegisteredWithTheHostAndUnregisteredBeforeItCloses)
{
    CountedUnknown sink;
    {
        CKQNTEventHelper idle;
        // Clearing a sink that was not set needs no host and succeeds. Setting a real one fails
        // without a host and leaves the helper unregistered.
        EXPECT_EQ(idle.SetNotifySink(nullptr), S_OK);
        EXPECT_EQ(idle.SetNotifySink(&sink), E_UNEXPECTED); // no desktop host
        EXPECT_FALSE(idle.IsRegistered());
    }
    InstallHost();
    // Declared outside the block so that the handle value can still be compared once the helper is
    // gone.
    HANDLE watched = nullptr;
    {
        CKQNTEventHelper helper;
        EXPECT_EQ(helper.SetNotifySink(nullptr), S_OK);
        EXPECT_TRUE(host->handleCalls.empty()); // nothing created, nothing asked
        ASSERT_EQ(helper.SetNotifySink(&sink), S_OK);
        EXPECT_TRUE(helper.IsRegistered());
        // The arguments ask for a manual-reset, signalled event, but SetNotifySink has already
        // created one, so they have no effect. The zero wait below times out, which shows that the
        // event is not signalled.
        watched = helper.GetNTEvent(TRUE, TRUE); // already made: auto reset, not signalled
        ASSERT_NE(watched, nullptr);
        EXPECT_EQ(WaitForSingleObject(watched, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(host->watched.at(watched), &sink);
    }
    // Leaving the block destroyed the helper. That made the second host call, with the same handle
    // and a null sink, which is how a handle is unregistered.
    ASSERT_EQ(host->handleCalls.size(), 2u);
    EXPECT_EQ(host->handleCalls[1], std::make_pair(watched, static_cast<IUnknown*>(nullptr)));
    EXPECT_TRUE(host->watched.empty());

    // A refusal of the host leaves the helper unregistered.
    host->notifyResult = E_ACCESSDENIED;
    CKQNTEventHelper refused(FALSE, FALSE);
    // The host's own error code reaches the caller unchanged.
    EXPECT_EQ(refused.SetNotifySink(&sink), E_ACCESSDENIED);
    EXPECT_FALSE(refused.IsRegistered());
}

TEST(EventHelper, SignalsAreMadeOnFirstUseAndTakenByTheTest)
{
    CKQNTEventHelper fresh;
    EXPECT_EQ(fresh.IsSignaled(), 0); // makes an auto-reset event, not signalled
    HANDLE made = fresh.GetHandle();
    ASSERT_NE(made, nullptr);
    // The helper's methods report success as 1, not as an HRESULT.
    EXPECT_EQ(fresh.SetEvent(), 1);
    EXPECT_EQ(fresh.IsSignaled(), 1);
    EXPECT_EQ(fresh.IsSignaled(), 0);              // the test consumed the signal
    EXPECT_EQ(fresh.GetNTEvent(TRUE, TRUE), made); // never replaced

    // Created as manual reset and already signalled: testing does not consume the signal, so it
    // reads 1 twice and drops to 0 after ResetEvent.
    CKQNTEventHelper manual(TRUE, TRUE);
    EXPECT_EQ(manual.IsSignaled(), 1);
    EXPECT_EQ(manual.IsSignaled(), 1);
    EXPECT_EQ(manual.ResetEvent(), 1);
    EXPECT_EQ(manual.IsSignaled(), 0);
    CKQNTEventHelper lazy;
    // ResetEvent creates the event as well when there is none yet, so it succeeds on a fresh
    // helper.
    EXPECT_EQ(lazy.ResetEvent(), 1);
    EXPECT_NE(lazy.GetHandle(), nullptr);
}

TEST(TimerHelper, ATimerSignalsOnceOrRepeatsUntilCancelled)
{
    CKQNTTimerHelper once;
    EXPECT_EQ(once.IsSignaled(), 0); // makes an auto-reset timer, not armed
    HANDLE timer = once.GetHandle();
    ASSERT_NE(timer, nullptr);
    // A negative due time is relative and counts units of 100 ns, so 10000 of them make 1 ms. The
    // second argument is the period in milliseconds, with 0 for a single shot.
    ASSERT_EQ(once.SetTimer(-10000, 0), 1); // 1 ms from now, once
    ASSERT_EQ(WaitForSingleObject(timer, 5000), WAIT_OBJECT_0);
    // The wait above consumed the signal of the auto-reset timer, so one more within 100 ms would
    // mean that it repeats.
    EXPECT_EQ(WaitForSingleObject(timer, 100), static_cast<DWORD>(WAIT_TIMEOUT));

    CKQNTTimerHelper periodic(FALSE);
    ASSERT_EQ(periodic.SetTimer(-10000, 40), 1);
    // A successful wait takes its tick with it, so three successes need three separate ticks, due
    // at about 1, 41 and 81 ms.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(WaitForSingleObject(periodic.GetHandle(), 5000), WAIT_OBJECT_0) << i;
    ASSERT_EQ(periodic.CancelTimer(), 1);
    // Cancelling does not clear a signal that is already set. Without this call such a tick would
    // end the wait below and fail the test.
    periodic.IsSignaled(); // a tick that came before the cancel
    // 200 ms spans five periods of 40 ms, enough for a timer that still ran to show itself.
    EXPECT_EQ(WaitForSingleObject(periodic.GetHandle(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    // A cancelled timer stays usable.
    ASSERT_EQ(periodic.SetTimer(-10000, 0), 1);
    EXPECT_EQ(WaitForSingleObject(periodic.GetHandle(), 5000), WAIT_OBJECT_0);
}

TEST_F(SessionHost, ATimerIsRegisteredWithTheHostAndUnregisteredBeforeItCloses)
{
    CountedUnknown sink;
    {
        CKQNTTimerHelper idle;
        EXPECT_EQ(idle.SetNotifySink(&sink), E_UNEXPECTED); // no desktop host
        EXPECT_FALSE(idle.IsRegistered());
    }
    InstallHost();
    HANDLE watched = nullptr;
    {
        CKQNTTimerHelper helper;
        ASSERT_EQ(helper.SetNotifySink(&sink), S_OK);
        EXPECT_TRUE(helper.IsRegistered());
        // Registration has already created the timer, so this returns the handle the host was
        // given. It is kept to recognise the unregistering call after the block.
        watched = helper.GetHandle();
        EXPECT_EQ(host->watched.at(watched), &sink);
    }
    ASSERT_EQ(host->handleCalls.size(), 2u);
    EXPECT_EQ(host->handleCalls[1], std::make_pair(watched, static_cast<IUnknown*>(nullptr)));
    EXPECT_TRUE(host->watched.empty());
}

TEST_F(SessionHost, TheMenuBarManagerComesFromTheHost)
{
    // Starts as a non-null pointer so that the failing call below can be seen to reset it to null.
    IKQMenuBarMgr* menus = reinterpret_cast<IKQMenuBarMgr*>(host);
    EXPECT_EQ(KQGetMenubarMgrInterface(nullptr), E_FAIL);
    EXPECT_TRUE(FAILED(KQGetMenubarMgrInterface(&menus)));
    EXPECT_EQ(menus, nullptr);
    InstallHost();
    // A host is installed now but has no menu bar to give, which is a different error from having
    // no host.
    EXPECT_EQ(KQGetMenubarMgrInterface(&menus), E_NOINTERFACE);
    CountedUnknown manager;
    host->menuBar = &manager;
    ASSERT_EQ(KQGetMenubarMgrInterface(&menus), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(menus), static_cast<IUnknown*>(&manager));
    // The returned pointer carries a reference of its own, which the caller has to release, as the
    // last line does.
    EXPECT_EQ(manager.Refs(), 2u);
    menus->Release();
}

TEST_F(SessionHost, DeviceNamesAreCutToTheCallersBuffer)
{
    SetText(L"KQ Current Transported Device", L"Deck Twelve!");
    wchar_t device[8];
    wchar_t port[16];
    // Eight characters hold seven and the terminator, so "Deck Twelve!" comes back as "Deck Tw".
    // S_FALSE still counts as success, so a caller that tests with SUCCEEDED will not notice the
    // cut.
    EXPECT_EQ(KQGetTransportedDeviceNames(device, 8, port, 16), S_FALSE);
    EXPECT_EQ(std::wstring(device), L"Deck Tw");
    EXPECT_EQ(std::wstring(port), L""); // absent
    // Twelve characters and the terminator fit exactly.
    wchar_t whole[13];
    EXPECT_EQ(KQGetTransportedDeviceNames(whole, 13, nullptr, 0), S_OK);
    EXPECT_EQ(std::wstring(whole), L"Deck Twelve!");
    // A buffer and its length have to agree: null with a length and a buffer with length 0 are
    // both refused. Null with 0 means that the name is not wanted.
    EXPECT_EQ(KQGetTransportedDeviceNames(nullptr, 8, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(KQGetTransportedDeviceNames(device, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(KQGetTransportedDeviceNames(nullptr, 0, nullptr, 0), S_OK);
}

// Records the names passed to Notify in order, so a test can check both what was announced and how
// often. The other methods return fixed results.
class Notifier final : public corbel_test::FakeGeneric<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t*, const tagKqDebugNotifySinkInfo*) override { return S_OK; }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo* source) override
    {
        sent.push_back(name);
        // The code under test is expected to pass no debug source information.
        EXPECT_EQ(source, nullptr);
        return S_OK;
    }
    std::vector<std::wstring> sent;
};

TEST_F(SessionHost, OnlyAChangedDeviceOrPortIsStoredAndAnnounced)
{
    Notifier notifier;
    ASSERT_EQ(KQSetTransportedDeviceNames(L"Deck A", L"COM1", nullptr, &notifier), S_OK);
    // Device and port both changed in that call, yet there is a single announcement.
    ASSERT_EQ(notifier.sent, std::vector<std::wstring>{L"KQ Current Transported Device Changed"});
    // The store counter after the first change. The three calls that follow must leave it as it
    // is.
    const int sets = cpm->sets;
    EXPECT_EQ(KQSetTransportedDeviceNames(L"Deck A", L"COM1", nullptr, &notifier), S_OK);
    // Null means "leave this name alone", not "clear it", so this is no change either.
    EXPECT_EQ(KQSetTransportedDeviceNames(L"Deck A", nullptr, nullptr, &notifier), S_OK);
    EXPECT_EQ(KQSetTransportedDeviceNames(nullptr, nullptr, nullptr, &notifier), S_OK);
    EXPECT_EQ(cpm->sets, sets);
    EXPECT_EQ(notifier.sent.size(), 1u);
    // Changing the port alone gives one more announcement, and the device stored earlier is still
    // there when read back below.
    EXPECT_EQ(KQSetTransportedDeviceNames(nullptr, L"COM2", nullptr, &notifier), S_OK);
    EXPECT_EQ(notifier.sent.size(), 2u);
    wchar_t device[16], port[16];
    ASSERT_EQ(KQGetTransportedDeviceNames(device, 16, port, 16), S_OK);
    EXPECT_EQ(std::wstring(device), L"Deck A");
    EXPECT_EQ(std::wstring(port), L"COM2");
}

TEST_F(SessionHost, TheLayoutStateIsALong)
{
    ULONG state = 7;
    EXPECT_EQ(KQGetLayoutState(nullptr), E_POINTER);
    // With the property absent the result is S_FALSE and the output keeps its old value, so
    // callers should set a default beforehand.
    EXPECT_EQ(KQGetLayoutState(&state), S_FALSE);
    EXPECT_EQ(state, 7u);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 3;
    cpm->SetValue(L"KQLAYOUT_STATE_PROPERTY", &value);
    ASSERT_EQ(KQGetLayoutState(&state), S_OK);
    EXPECT_EQ(state, 3u);
    // The type has to match: the text "3" is refused, not converted to a number.
    SetText(L"KQLAYOUT_STATE_PROPERTY", L"3");
    EXPECT_EQ(KQGetLayoutState(&state), E_INVALIDARG);
}

TEST(DropReceiver, TheReceiverTravelsAsSixteenLittleEndianBytes)
{
    constexpr GUID receiver = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    QMimeData data;
    GUID out = GUID_NULL;
    EXPECT_EQ(KQGetDropReceiverClipboardData(&data, &out), E_FAIL);
    ASSERT_EQ(KQAddDropReceiverClipboardData(&data, receiver), S_OK);
    const QByteArray bytes = data.data(QString::fromLatin1(kKQDropReceiverFormat));
    ASSERT_EQ(bytes.size(), 16);
    // The first field, 0x01020304, is stored lowest byte first, so byte 0 is 0x04. The second
    // field starts at offset 4, and 0x0506 puts 0x06 there.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x04);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x06);
    ASSERT_EQ(KQGetDropReceiverClipboardData(&data, &out), S_OK);
    EXPECT_EQ(out, receiver);
    // The format is present but holds 5 bytes instead of 16, which gives the same error as no data
    // at all.
    data.setData(QString::fromLatin1(kKQDropReceiverFormat), QByteArray("short"));
    EXPECT_EQ(KQGetDropReceiverClipboardData(&data, &out), E_FAIL);
    EXPECT_EQ(KQAddDropReceiverClipboardData(nullptr, receiver), E_POINTER);
    EXPECT_EQ(KQGetDropReceiverClipboardData(&data, nullptr), E_POINTER);
}

// An 8-bit RGBA image whose rows are numbered in the red channel.
platform::ComPtr<IKQImage> RowNumberedImage(LONG width, LONG height)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, width, height, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // Rows are taken as tightly packed, width times 4 bytes each, with no padding at the
            // end.
            BYTE* p = pixels + (y * width + x) * 4;
            // Lets a thumbnail row be traced back to its source row. The value fits a byte up to a
            // height of 196; the 108 rows used below reach 167.
            p[0] = static_cast<BYTE>(60 + y);
            p[1] = 200;
            p[2] = 100;
            p[3] = 255;
        }
    return image;
}

TEST(Thumbnails, CroppingAWideImageTo4x3AddsEmptyBandsAboveAndBelow)
{
    // 192 x 108 is 16:9: the 4:3 rectangle is 192 x 144 starting 18 rows
    // above the image, a quarter of a thumbnail row per image row.
    auto image = RowNumberedImage(192, 108);
    platform::ComPtr<IKQImage> thumb;
    ASSERT_EQ(KQCreateThumbnailFromImage(image.get(), thumb.put(), 48, 36, TRUE), S_OK);
    GUID format{};
    LONG w = 0, h = 0;
    thumb->GetFormat(&format);
    thumb->GetSize(&w, &h);
    EXPECT_EQ(format, MFIF_RGBA_RAW_32);
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 36);
    BYTE* pixels = nullptr;
    thumb->GetPixels(reinterpret_cast<void**>(&pixels));
    auto at = [&](LONG x, LONG y, int c) { return static_cast<int>(pixels[(y * 48 + x) * 4 + c]); };
    // The image covers thumbnail rows 4.5 to 31.5. Rows near those edges blend image and band, so
    // the checks keep to rows 0, 3, 32 and 35 here and to 6 through 29 below.
    for (LONG y : {0, 3, 32, 35}) // bands of 18 source rows: 4.5 thumbnail rows
        EXPECT_LE(at(24, y, 3), 8) << y;
    // Row 6, for example, is centred on image row 24 + 1.5 - 18 = 7.5, which gives a red value of
    // 67.5.
    for (LONG y = 6; y <= 29; ++y) {
        EXPECT_NEAR(at(24, y, 1), 200, 4) << y;
        EXPECT_NEAR(at(24, y, 3), 255, 4) << y;
        // Thumbnail row y shows image rows around 4y + 1.5 - 18.
        EXPECT_NEAR(at(24, y, 0), 60 + 4 * y + 1.5 - 18, 3) << y;
    }

    // Without cropping the whole image fills the thumbnail.
    ASSERT_EQ(KQCreateThumbnailFromImage(image.get(), thumb.put(), 48, 27, FALSE), S_OK);
    // The pixels are fetched again because thumb now holds a different image and the old pointer
    // belongs to the previous one.
    thumb->GetPixels(reinterpret_cast<void**>(&pixels));
    // 48 x 27 has the same 16:9 shape as the source, so the first and last rows are opaque and
    // there are no bands.
    EXPECT_NEAR(pixels[(0 * 48 + 24) * 4 + 3], 255, 4);
    EXPECT_NEAR(pixels[(26 * 48 + 24) * 4 + 3], 255, 4);
}

TEST(Thumbnails, CroppingATallImageAddsBandsAtTheSidesAndBadArgumentsAreRefused)
{
    auto image = RowNumberedImage(36, 36);
    platform::ComPtr<IKQImage> thumb;
    ASSERT_EQ(KQCreateThumbnailFromImage(image.get(), thumb.put(), 48, 36, TRUE), S_OK);
    BYTE* pixels = nullptr;
    thumb->GetPixels(reinterpret_cast<void**>(&pixels));
    // 48 x 36 rectangle, 6 columns either side empty.
    EXPECT_LE(pixels[(18 * 48 + 1) * 4 + 3], 8);
    // The square fills 36 of the 48 columns, from 6 to 41. Columns 1 and 46 therefore lie inside
    // the empty sides and column 24 in the middle of the image.
    EXPECT_LE(pixels[(18 * 48 + 46) * 4 + 3], 8);
    EXPECT_NEAR(pixels[(18 * 48 + 24) * 4 + 3], 255, 4);

    // A borrowed marker value without a reference of its own, so it must not be released. It shows
    // which failures touch the output.
    IKQImage* out = reinterpret_cast<IKQImage*>(image.get());
    EXPECT_EQ(KQCreateThumbnailFromImage(nullptr, &out, 8, 6, FALSE), E_POINTER);
    EXPECT_EQ(out, reinterpret_cast<IKQImage*>(image.get())); // untouched on a null image
    EXPECT_EQ(KQCreateThumbnailFromImage(image.get(), nullptr, 8, 6, FALSE), E_POINTER);
    // Unlike the null image, a zero width is reported after the output has been set to null.
    EXPECT_EQ(KQCreateThumbnailFromImage(image.get(), &out, 0, 6, FALSE), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
}

} // namespace session_services_test
