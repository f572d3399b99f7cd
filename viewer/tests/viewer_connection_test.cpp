// The viewer's connection point: sinks connected through it hear of every
// setting its automation changes, and leave by their cookies.
#include <glaver/viewer.h>

#include <kestral/threads.h>
#include <platform/connection_points.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace glaver_connection_test {

// Notes each changed identifier in order. It lives on the test's stack, so its Release only
// counts, and the test reads the count to see who holds it.
class ChangeSink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // With answers off, the sink still is an IUnknown but denies being a property sink, which
        // is what Advise has to refuse.
        if (iid == IID_IUnknown || (answers && iid == IID_IPropertyNotifySink)) {
            *out = static_cast<IPropertyNotifySink*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID id) override
    {
        changed.push_back(id);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    ULONG refs = 1;
    bool answers = true;
    std::vector<DISPID> changed;
};

} // namespace glaver_connection_test

using glaver_connection_test::ChangeSink;

// Follows one sink from Advise to Unadvise, next to a second one that is refused.
TEST(ViewerConnectionPoint, SinksHearOfSettingsUntilTheyLeave)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(viewer->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IUnknown, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    ASSERT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &point), S_OK);
    IID kind{};
    ASSERT_EQ(point->GetConnectionInterface(&kind), S_OK);
    EXPECT_EQ(kind, IID_IPropertyNotifySink);

    ChangeSink sink, mute;
    mute.answers = false;
    // Starts at 7 so that the 0 found later proves that a failed Advise clears the cookie.
    DWORD cookie = 0, none = 7;
    EXPECT_EQ(point->Advise(&mute, &none), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(none, 0u);
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(sink.refs, 2u); // the viewer holds it
    IEnumConnections* connections = nullptr;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA data{};
    ULONG fetched = 0;
    ASSERT_EQ(connections->Next(1, &data, &fetched), S_OK);
    EXPECT_EQ(data.dwCookie, cookie);
    // Next hands out a counted pointer. Without this Release the sink's count could not return to
    // 1 at the end.
    data.pUnk->Release();
    // The list ends after one entry, so the refused sink was not kept.
    EXPECT_EQ(connections->Next(1, &data, &fetched), S_FALSE);
    connections->Release();

    ASSERT_EQ(viewer->SetDrawRed(0), S_OK);
    // Searches for the identifier, so other announcements made by the same call do not matter.
    EXPECT_NE(std::find(sink.changed.begin(), sink.changed.end(), 15502), sink.changed.end());
    const size_t heard = sink.changed.size();
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // A cookie is good for one removal only.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    // Another real change, which the departed sink must not hear.
    viewer->SetDrawRed(-1);
    EXPECT_EQ(sink.changed.size(), heard);
    EXPECT_EQ(sink.refs, 1u);

    IConnectionPointContainer* back = nullptr;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back, container);
    back->Release();
    point->Release();
    container->Release();
    viewer->Release();
}
