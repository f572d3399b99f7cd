/*
 * Checks the ambient property wrapper, the in/out mark calls, the stored status values and the
 * connection point helper against in-memory fakes. Mark tests pass a property store and a notifier
 * to the calls, then compare the HRESULT, the stored values and the recorded announcements. The
 * fakes live on the stack and their Release deletes nothing, so a leftover reference shows up as a
 * wrong count. Status values outlive the call that sets them, so those statements depend on their
 * order. The helper tests follow a sink from Advise through OnChanged to Unadvise.
 */
#include <pendra/connection_point_helper.h>
#include <pendra/current_properties.h>
#include <pendra/marks.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ambient values by name; a write answers S_OK when it changed the value.
class CFakeManager final : public IKqCurrentProperties {
public:
    ~CFakeManager()
    {
        // VariantCopy gave each slot its own string or interface reference, so each one is given
        // back here. An object stored as VT_UNKNOWN must still exist at this point.
        for (auto& [name, value] : values)
            VariantClear(&value);
    }
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override
    {
        // The refusal comes before the map is touched, so a refused write neither changes a value
        // nor creates an entry.
        if (failing == name)
            return E_ACCESSDENIED;
        // A new name gets a slot of type VT_EMPTY. The comparison below then fails, and the first
        // write of any value answers S_OK.
        VARIANT& slot = values[name];
        // Equality is checked for doubles alone; writing an equal value of another type still
        // counts as a change.
        if (slot.vt == value->vt && slot.vt == VT_R8 && slot.dblVal == value->dblVal)
            return S_FALSE;
        VariantClear(&slot);
        VariantCopy(&slot, value);
        return S_OK;
    }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        auto it = values.find(name);
        // A missing name is a success code with the output untouched, so a caller must compare
        // with S_OK and not use SUCCEEDED.
        if (it == values.end())
            return S_FALSE;
        return VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override { return SetValue(name, value); }

    // Fills the store without the refusal and equality checks of SetValue. The value is copied, so
    // the caller still owns and clears its own.
    void Put(const wchar_t* name, const VARIANT& value) { VariantCopy(&values[name], &value); }

    ULONG refs = 1;
    std::wstring failing;
    std::map<std::wstring, VARIANT> values;
};

// Records each announcement as its name and first value. The reference counts are constants
// because the object belongs to the test's stack.
class CFakeNotifier final : public IKQNotifier {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t*, const tagKqDebugNotifySinkInfo*) override { return S_OK; }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_OK; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        // The count is checked before the first value is read; an announcement without values is
        // recorded as 0.
        sent.push_back({name, count ? values[0].ulVal : 0});
        return S_OK;
    }
    std::vector<std::pair<std::wstring, ULONG>> sent;
};

VARIANT DoubleVariant(double v)
{
    VARIANT x;
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}

// An object with the one interface its pointer is.
class CObject final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Refusing everything but IUnknown lets this object also stand for a source that has no
        // connection point container.
        if (riid != IID_IUnknown)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

} // namespace

// ---------------------------------------------------------------- current properties

TEST(CurrentProperties, TypedReads)
{
    CFakeManager manager;
    manager.Put(L"Depth", DoubleVariant(2.5));
    VARIANT i4;
    i4.vt = VT_I4;
    i4.lVal = 7;
    manager.Put(L"Levels", i4);
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"Dark");
    manager.Put(L"Theme", text);
    // Put stored its own copy of the string, so this frees the local one alone.
    VariantClear(&text);

    CKqCurrentProperties properties(&manager);
    double d = -1;
    EXPECT_EQ(properties.GetAmbientValue(L"Depth", d), S_OK);
    EXPECT_EQ(d, 2.5);
    // The stored VT_I4 is not converted to a double: the read is refused and d keeps the 2.5 from
    // the read before.
    EXPECT_EQ(properties.GetAmbientValue(L"Levels", d), E_INVALIDARG);
    EXPECT_EQ(d, 2.5);
    LONG l = 0;
    EXPECT_EQ(properties.GetAmbientValue(L"Levels", l), S_OK);
    EXPECT_EQ(l, 7);
    // S_FALSE is a success code, yet l still holds the 7 from the last read.
    EXPECT_EQ(properties.GetAmbientValue(L"Missing", l), S_FALSE);
    EXPECT_EQ(l, 7);
    CString copied;
    EXPECT_EQ(properties.GetAmbientValue(L"Theme", copied), S_OK);
    EXPECT_EQ(copied, CString(L"Dark"));
    wchar_t* owned = nullptr;
    EXPECT_EQ(properties.GetAmbientValue(L"Theme", owned), S_OK);
    EXPECT_STREQ(owned, L"Dark");
    // This overload hands out a BSTR that the caller has to free, while the CString overload above
    // keeps its own copy.
    SysFreeString(owned);

    // Without a manager every read is E_UNEXPECTED and leaves the value.
    CKqCurrentProperties none;
    d = 9;
    ASSERT_EQ(none.GetReference(), nullptr);
    EXPECT_EQ(none.GetAmbientValue(L"Depth", d), E_UNEXPECTED);
    EXPECT_EQ(d, 9);
}

// ---------------------------------------------------------------- marks

TEST(Marks, ReadsWritesAndOneAnnouncementPerPair)
{
    CFakeManager manager;
    CFakeNotifier notifier;
    // The store is empty, so both writes change it; the two flags are joined into one
    // announcement.
    EXPECT_EQ(KQSetSelectionInOut(1.0, 2.0, &manager, &notifier), S_OK);
    ASSERT_EQ(notifier.sent.size(), 1u);
    EXPECT_EQ(notifier.sent[0].first, L"KQ Selection In/Out Changed");
    EXPECT_EQ(notifier.sent[0].second, KQMARK_SELECTION_IN | KQMARK_SELECTION_OUT);

    // Only the out mark changes: one announcement with 0x80.
    EXPECT_EQ(KQSetSelectionInOut(1.0, 3.0, &manager, &notifier), S_OK);
    ASSERT_EQ(notifier.sent.size(), 2u);
    EXPECT_EQ(notifier.sent[1].second, KQMARK_SELECTION_OUT);
    // Nothing changes: nothing is sent and the write's answer comes back.
    EXPECT_EQ(KQSetSelectionOut(3.0, &manager, &notifier), S_FALSE);
    EXPECT_EQ(notifier.sent.size(), 2u);

    double in = 0, out = 0;
    EXPECT_EQ(KQGetSelectionInOut(&in, &out, &manager), S_OK);
    EXPECT_EQ(in, 1.0);
    EXPECT_EQ(out, 3.0);
    // The device marks are not set: both outs stay.
    in = out = -1;
    // The store answers S_FALSE for a missing name, and the call turns that into a failure code.
    EXPECT_EQ(KQGetDeviceInOut(&in, &out, &manager), E_FAIL);
    EXPECT_EQ(in, -1);
    EXPECT_EQ(KQGetDeviceIn(nullptr, &manager), E_POINTER);

    EXPECT_EQ(KQSetDeviceIn(5.0, &manager, &notifier), S_OK);
    EXPECT_EQ(notifier.sent.back(), (std::pair<std::wstring, ULONG>{L"KQ Device In/Out Changed", KQMARK_DEVICE_IN}));

    // A failing in write stops the call: the out mark is not written.
    manager.failing = L"KQ Selection In Time";
    EXPECT_EQ(KQSetSelectionInOut(8.0, 9.0, &manager, &notifier), E_ACCESSDENIED);
    EXPECT_EQ(KQGetSelectionOut(&out, &manager), S_OK);
    // 3.0 comes from the earlier call with 1.0 and 3.0; the 9.0 never reached the store.
    EXPECT_EQ(out, 3.0);

    // The fake refuses writes with E_ACCESSDENIED and answers missing names with S_FALSE, so these
    // two codes are chosen by the mark calls themselves.
    EXPECT_EQ(KQGetLoopIn(&in, &manager), E_NOTIMPL);
    EXPECT_EQ(KQSetMainStart(1.0, &manager, &notifier), E_FAIL);
}

TEST(Marks, TheCompositorSoloTrackWins)
{
    // The manager holds references to these objects, so they must outlive it.
    CObject compositor, nle;
    CFakeManager manager;
    VARIANT v;
    v.vt = VT_UNKNOWN;
    // v borrows the pointer without a reference, so it can be overwritten below and is never
    // cleared. Put takes the manager's own reference through VariantCopy.
    v.punkVal = &nle;
    manager.Put(L"NLE Solo Track", v);
    v.punkVal = &compositor;
    manager.Put(L"Compositor Solo Track", v);
    IUnknown* solo = nullptr;
    KQGetSoloObject(&solo, &manager);
    EXPECT_EQ(solo, &compositor);
    // The object comes back with a reference added for the caller.
    if (solo)
        solo->Release();
    CFakeManager empty;
    // solo still holds the compositor's address from the first call, so the null below shows that
    // the call resets it when neither name is set.
    KQGetSoloObject(&solo, &empty);
    EXPECT_EQ(solo, nullptr);
}

// ---------------------------------------------------------------- status values

TEST(StatusValues, SlotsThrottleAndConsumerManager)
{
    // Both outputs start with values that are neither 0 nor null, so the checks below show that
    // even a refused read resets them.
    ULONG status = 5;
    wchar_t* text = reinterpret_cast<wchar_t*>(&status);
    EXPECT_EQ(KQGetHwSyncStatus(4, &status, &text), E_INVALIDARG);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(KQSetHwSyncStatus(4, 1, L"x"), E_INVALIDARG);

    // Without a notifier the announcement fails, but the value is stored.
    KQSetHwSyncStatus(2, 9, L"locked");
    // The same number and text again change nothing. S_FALSE therefore proves that the first call
    // stored them, whatever it returned.
    EXPECT_EQ(KQSetHwSyncStatus(2, 9, L"locked"), S_FALSE);
    EXPECT_EQ(KQGetHwSyncStatus(2, &status, &text), S_OK);
    EXPECT_EQ(status, 9u);
    EXPECT_STREQ(text, L"locked");
    // Each read allocates its own copy of the text, which the caller frees.
    CoTaskMemFree(text);
    KQSetHwSyncStatus(1, 0, nullptr);
    EXPECT_EQ(KQSetHwSyncStatus(1, 0, L""), S_FALSE); // a null text is empty

    // These arguments equal the state before the first write, hence S_FALSE. The line has to run
    // before the TRUE write below.
    EXPECT_EQ(KQSetHwThrottleStatus(FALSE, 0xFFFFFFFFu, CString(), CString()), S_FALSE);
    KQSetHwThrottleStatus(TRUE, 12, CString(L"a"), CString(L"b"));
    BOOL state = FALSE;
    ULONG value = 0;
    CString t1, t2;
    EXPECT_EQ(KQGetHwThrottleStatus(&state, &value, &t1, &t2), S_OK);
    EXPECT_TRUE(state);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(t2, CString(L"b"));
    EXPECT_EQ(KQSetConsumerMgrStatus(FALSE, CString()), S_FALSE);
}

TEST(StatusValues, WritersOnTwoThreadsKeepEachSlotWhole)
{
    // Each writer stores a text that belongs to its status; a reader never
    // sees one writer's status with the other's text.
    auto writer = [](ULONG status, const wchar_t* text) {
        // The result is ignored: with no notifier the announcement can fail although the value is
        // stored.
        for (int i = 0; i < 500; ++i)
            KQSetHwSyncStatus(3, status, text);
    };
    // The texts differ in length and content, so a status paired with the wrong text, or a
    // half-copied text, fails the comparison.
    std::thread a(writer, 1, L"first writer's rather long text");
    std::thread b(writer, 2, L"second");
    for (int i = 0; i < 500; ++i) {
        ULONG status = 0;
        wchar_t* text = nullptr;
        KQGetHwSyncStatus(3, &status, &text);
        // Until a writer has run, the status is neither 1 nor 2 and there is nothing to compare.
        if (status == 1) {
            EXPECT_STREQ(text, L"first writer's rather long text");
        } else if (status == 2) {
            EXPECT_STREQ(text, L"second");
        }
        CoTaskMemFree(text);
    }
    // Both threads must be joined before they are destroyed, or std::terminate ends the process.
    // The loop uses EXPECT rather than ASSERT, so it cannot return before this.
    a.join();
    b.join();
}

// ---------------------------------------------------------------- connection helper

namespace {

// A source whose connection point can refuse connections.
class CSource final : public IConnectionPointContainer, public IConnectionPoint {
public:
    // Both bases derive from IUnknown, so a plain conversion would be ambiguous. The container
    // side is the one QueryInterface also hands out.
    IUnknown& Unknown() { return *static_cast<IConnectionPointContainer*>(this); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
            *ppv = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        return *ppv = nullptr, E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID, IConnectionPoint** point) override
    {
        *point = this;
        // Point and container are one object with one count, so refs adds up the references taken
        // through either face.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetConnectionInterface(IID* iid) override { return *iid = IID_IPropertyNotifySink, S_OK; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** c) override
    {
        return QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(c));
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (refuse)
            return CONNECT_E_ADVISELIMIT;
        // QueryInterface adds the reference that Unadvise later releases.
        sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&connected));
        *cookie = 77;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        unadvised.push_back(cookie);
        if (connected)
            connected->Release();
        connected = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections** out) override { return *out = nullptr, E_NOTIMPL; }

    ULONG refs = 1;
    bool refuse = false;
    IPropertyNotifySink* connected = nullptr;
    std::vector<DWORD> unadvised;
};

// Keeps every dispid that arrives through the Update override, so a test can see what the helper
// passed on.
class CUpdating final : public CKQConnectionPointHelper {
public:
    using CKQConnectionPointHelper::CKQConnectionPointHelper;
    void Update(long dispid) override { updates.push_back(dispid); }
    std::vector<long> updates;
};

} // namespace

TEST(ConnectionPointHelper, ItsOwnSinkCallsUpdate)
{
    CSource source;
    {
        CUpdating helper(source.Unknown());
        EXPECT_TRUE(helper.IsConnected());
        // One count is the source's own and one is still held by the helper; whatever else it took
        // while connecting has been given back.
        EXPECT_EQ(source.refs, 2u);
        ASSERT_NE(source.connected, nullptr);
        source.connected->OnChanged(1003);
        EXPECT_EQ(helper.updates, std::vector<long>{1003});
    }
    EXPECT_EQ(source.unadvised, std::vector<DWORD>{77});
    EXPECT_EQ(source.refs, 1u);

    {
        // With false the helper holds no reference, so the source must be kept alive by other
        // means while the helper exists.
        CUpdating unheld(source.Unknown(), false);
        EXPECT_EQ(source.refs, 1u);
    }
    EXPECT_EQ(source.refs, 1u);
}

TEST(ConnectionPointHelper, ARefusedAdviseLeavesItUnconnected)
{
    CSource source;
    source.refuse = true;
    {
        CUpdating helper(source.Unknown());
        EXPECT_FALSE(helper.IsConnected());
        // The code from the refused Advise is kept and can be read afterwards.
        EXPECT_EQ(helper.GetAdviseResult(), CONNECT_E_ADVISELIMIT);
    }
    // There was no connection to end, so the destructor must not call Unadvise.
    EXPECT_TRUE(source.unadvised.empty());
    DWORD cookie = 5;
    // refuse is still set, so S_OK for a null sink cannot be the answer of Advise.
    EXPECT_EQ(CKQConnectionPointHelper::AdviseConnection(source.Unknown(), nullptr, cookie), S_OK);

    // A source without a container.
    CObject plain;
    {
        CUpdating helper(plain);
        EXPECT_FALSE(helper.IsConnected());
    }
    // Every reference taken while looking for a container has been released again.
    EXPECT_EQ(plain.refs, 1u);
}
