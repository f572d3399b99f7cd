/*
 * Exercises the component base class through test components, driving it the way a host does:
 * dispatch calls, connection points, content events, edit braces, time span and key calls, and
 * saved streams. Owned holds the creator's reference to a component, CSink records the changes it
 * announces, and Save and Load move its state through byte vectors. Fields builds streams by hand
 * where a test needs an older version or damaged data. Order matters in many tests: a sink is
 * connected, or its list cleared, after the set-up calls, so that the recorded changes belong to
 * the calls being checked.
 */
#include "component_support.h"
#include "fake_anim_source.h"
#include "test_server.h"

#include <pendra/connection_point_helper.h>
#include <pendra/module.h>

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/anim_undo.h>
#include <corbel/meta_curve.h>
#include <kestral/span.h>
#include <platform/thread.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

using platform::ComPtr;

namespace {

// Builds hand-made streams field by field, little-endian.
class Fields {
public:
    Fields& u16(USHORT v) { return put(&v, 2); }
    Fields& u32(ULONG v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    Fields& i32(LONG v) { return u32(static_cast<ULONG>(v)); }
    Fields& f64(double v)
    {
        unsigned long long bits = 0;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            m_bytes.push_back(static_cast<BYTE>(bits >> (8 * i)));
        return *this;
    }
    // A flag takes one byte in the stream, unlike the two-byte VT_BOOL of a VARIANT; the comma
    // expression lets the push and the chained return share one line.
    Fields& b8(bool v) { return m_bytes.push_back(v ? 1 : 0), *this; }
    // A plain variant record is the two-byte type followed at once by the value, so an R8 takes 10
    // bytes and an I4 takes 6.
    Fields& varR8(double v) { return u16(VT_R8).f64(v); }
    Fields& varI4(LONG v) { return u16(VT_I4).i32(v); }
    // Opens a chunk; close() fills its size.
    Fields& open(ULONG id, ULONG version)
    {
        u32(id).u32(version);
        // Remembers where the size field starts, because the size is unknown until the content has
        // been written; the zero that follows holds its place.
        m_open.push_back(m_bytes.size());
        return u32(0);
    }
    // Closes the innermost open chunk, so calls must pair with open() in reverse order. Without an
    // open chunk, back() on the empty vector is undefined.
    Fields& close()
    {
        const size_t at = m_open.back();
        m_open.pop_back();
        // Counts the bytes after the size field, headers of nested chunks included. A first chunk
        // holding just a terminator has its size field at 8 and 16 bytes in all, giving 16 - 8 - 4
        // = 4.
        const ULONG size = static_cast<ULONG>(m_bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<BYTE>(size >> (8 * i));
        return *this;
    }
    const std::vector<BYTE>& get() const { return m_bytes; }

private:
    // Writes the low byte, then the high byte, whatever the byte order of the machine; the int
    // argument is not used, and two bytes are written in any case.
    Fields& put(const USHORT* v, int)
    {
        m_bytes.push_back(static_cast<BYTE>(*v));
        m_bytes.push_back(static_cast<BYTE>(*v >> 8));
        return *this;
    }
    std::vector<BYTE> m_bytes;
    // Offsets of the size fields of chunks still open, innermost last; empty again once each
    // open() has had its close().
    std::vector<size_t> m_open;
};

// Records every OnChanged; can fail, and can run an action inside the call.
class CSink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is kept for the tests to read and deletes nothing, since sinks live on the stack.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID dispid) override
    {
        // Recorded before the action runs, so the change is in the list even when the action
        // releases the component that is making this call.
        changes.push_back(dispid);
        if (inside)
            inside();
        return result;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    // Starts at 1 for the test itself; whatever lies above that is held by connections or
    // enumerators.
    ULONG refs = 1;
    // Answered from each OnChanged call; a failure code here plays a sink that refuses.
    HRESULT result = S_OK;
    std::vector<DISPID> changes;
    std::function<void()> inside;
};

// Connects a sink the long way, by container and connection point, and returns the cookie that
// Unadvise needs. The two interface pointers are released on return, while the connection stays.
DWORD Advise(COleComponentEx& component, IPropertyNotifySink* sink)
{
    ComPtr<IConnectionPointContainer> container;
    component.QueryInterface(IID_IConnectionPointContainer, container.put_void());
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(IID_IPropertyNotifySink, point.put());
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
}

// Saves with the clear-dirty argument TRUE, so a component that was dirty is clean afterwards;
// tests that check the dirty state have to allow for that.
std::vector<BYTE> Save(COleComponentEx& component)
{
    ComPtr<IStream> stream = NewStream();
    EXPECT_EQ(component.OnSaveState(stream.get(), TRUE), S_OK);
    return StreamBytes(stream.get());
}

// Goes in by IPersistStream instead of calling OnLoadState directly. The result is handed back
// unchecked because several tests expect the load to fail.
HRESULT Load(COleComponentEx& component, const std::vector<BYTE>& bytes)
{
    ComPtr<IPersistStream> persist;
    component.QueryInterface(IID_IPersistStream, persist.put_void());
    ComPtr<IStream> stream = NewStream(bytes);
    return persist->Load(stream.get());
}

// The name is relative to the test data directory. A file that cannot be opened gives an empty
// vector, which then shows up as a failed comparison or load in the calling test.
std::vector<BYTE> ReadFile(const char* name)
{
    std::ifstream in(std::string(TOVALINE_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Components are created with one reference and freed by their last release.
template <class T> struct Owned {
    T* p = new T;
    ~Owned()
    {
        // A test that releases the component itself sets p to null, which prevents a second
        // release here.
        if (p)
            p->Release();
    }
    T* operator->() { return p; }
    T& operator*() { return *p; }
};

} // namespace

// ---------------------------------------------------------------- automation face

TEST(ComponentDispatch, NamesAndPropertiesComeFromTheTablesOfTheChain)
{
    Owned<CTestComponent> c;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"starttime"), const_cast<LPOLESTR>(L"Gain")};
    DISPID ids[2] = {};
    // The names are looked up one per call, since a call with several names would treat the later
    // ones as parameter names of the first.
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, &names[0], 1, 0, &ids[0]), S_OK);
    EXPECT_EQ(ids[0], KQDISPID_STARTTIME);
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, &names[1], 1, 0, &ids[1]), S_OK);
    EXPECT_EQ(ids[1], kGainId);
    LPOLESTR unknown = const_cast<LPOLESTR>(L"NoSuchThing");
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &ids[0]), DISP_E_UNKNOWNNAME);

    // A put converts the argument to the row's type; a member row writes the member.
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 3;
    // By the rules of IDispatch, the new value of a property put is passed as an argument named
    // DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    EXPECT_EQ(c->Invoke(kGainId, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(c->m_dGain, 3.0);
    VARIANT out;
    VariantInit(&out);
    DISPPARAMS none{};
    EXPECT_EQ(c->Invoke(kGainId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr), S_OK);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 3.0);

    // The persistence flags are ORed in, and a text that is no number is refused.
    arg.lVal = 1;
    c->Invoke(KQDISPID_PERSISTENCEFLAGS, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr);
    arg.lVal = 4;
    c->Invoke(KQDISPID_PERSISTENCEFLAGS, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr);
    // 1 and then 4 give 1 | 4 = 5; a put that replaced the old value would leave 4.
    EXPECT_EQ(c->GetPersistenceFlags(), 5u);
    BSTR text = SysAllocString(L"abc");
    arg.vt = VT_BSTR;
    arg.bstrVal = text;
    // Starts at 7 so that the 0 checked below proves that the index of the bad argument was
    // written.
    UINT argError = 7;
    EXPECT_EQ(c->Invoke(kCountId, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    // The caller keeps ownership of the strings it passes in a DISPPARAMS, so the text is freed
    // here after the call that used it.
    SysFreeString(text);
    EXPECT_EQ(c->Invoke(9999, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(ComponentDispatch, AFailingSpanOperationIsADispatchException)
{
    // Overrides the operation behind the property, so the put gets past name and type handling and
    // fails in the component's own code.
    struct CRefusing : CTestComponent {
        HRESULT OnSetStartTime(double) override { return E_ACCESSDENIED; }
    };
    Owned<CRefusing> c;
    VARIANT arg;
    arg.vt = VT_R8;
    arg.dblVal = 1.0;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    EXCEPINFO exception{};
    // E_ACCESSDENIED is not passed through as the result: the caller gets DISP_E_EXCEPTION, and
    // the text in the EXCEPINFO names the operation that failed.
    EXPECT_EQ(c->Invoke(KQDISPID_STARTTIME, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.wCode, 0);
    EXPECT_STREQ(exception.bstrDescription, L"SetStart failed");
    // The strings of a filled EXCEPINFO belong to the caller of Invoke.
    SysFreeString(exception.bstrDescription);
}

TEST(ComponentDispatch, TrimOnResizeAndTrimModes)
{
    Owned<CTestComponent> c;
    EXPECT_EQ(c->GetTrimOnResize(), VARIANT_TRUE);
    VARIANT arg;
    arg.vt = VT_BOOL;
    arg.boolVal = VARIANT_FALSE;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    EXPECT_EQ(c->Invoke(KQDISPID_TRIMONRESIZE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(c->GetTrimOnResize(), VARIANT_FALSE);
    // The values 0 and 3 are refused with E_INVALIDARG before anything is connected, so they play
    // no part in the list checked below.
    for (LONG bad : {0, 3})
        EXPECT_EQ(c->OnSetTrimMode(static_cast<tagKQTRIMMODE>(bad)), E_INVALIDARG);
    // Connected after the put above, which leaves exactly the two OnSetTrimMode calls to be
    // recorded. The second sets the mode already in force and is announced all the same.
    CSink sink;
    Advise(*c, &sink);
    EXPECT_EQ(c->OnSetTrimMode(KQTRIMMODE_NOTRIM), S_OK);
    EXPECT_EQ(c->OnSetTrimMode(KQTRIMMODE_NOTRIM), S_OK);
    // Every accepted mode is announced, changed or not.
    EXPECT_EQ(sink.changes, (std::vector<DISPID>{KQDISPID_TRIMONRESIZE, KQDISPID_TRIMONRESIZE}));
}

TEST(ComponentDispatch, ReplaceChildWritesTheUnknownPropertyThatHoldsIt)
{
    struct CHolder : CTestComponent {
        // A raw pointer that owns one reference, given back by the destructor; whoever writes the
        // member must keep that count right.
        IUnknown* m_pChild = nullptr;
        ~CHolder() override
        {
            if (m_pChild)
                m_pChild->Release();
        }
    };
    // Function-level statics, because a local class cannot have static data members, and the map
    // points at this array for as long as it is used.
    static const KQ_DISPATCH_ENTRY entries[] = {
        KQ_DISP_MEMBER(CHolder, m_pChild, 200, L"Child", VT_UNKNOWN),
        KQ_DISP_END(),
    };
    // The first member returns the map of the base class, which links this table to the ones
    // searched after it.
    static const KQ_PROPERTIES_MAP map{[] { return &CTestComponent::m_KqPropertiesMap; }, entries};
    // A further class is needed for the override: the table names a member of CHolder, so CHolder
    // must be complete before the map can exist.
    struct CHolderWithMap : CHolder {
        const KQ_PROPERTIES_MAP* GetKqPropertiesMap() const override { return &map; }
    };
    Owned<CHolderWithMap> holder;
    Owned<CTestComponent> first;
    Owned<CTestComponent> second;
    // Gives the holder a reference of its own to first, next to the one kept by Owned.
    first->AddRef();
    holder->m_pChild = static_cast<CKQCOMObject*>(first.p);
    // second is not held by any property here, so there is nothing to replace; the member must
    // still point at first afterwards.
    EXPECT_EQ(holder->OnReplaceChild(static_cast<CKQCOMObject*>(second.p), nullptr), E_INVALIDARG);
    EXPECT_EQ(holder->m_pChild, static_cast<CKQCOMObject*>(first.p));
    // The old child is found by its pointer and the new one stored in its place. The holder
    // releases second in its destructor, after Owned has given up its own reference, so the
    // replacement has to leave the holder with a counted reference.
    EXPECT_EQ(holder->OnReplaceChild(static_cast<CKQCOMObject*>(first.p), static_cast<CKQCOMObject*>(second.p)), S_OK);
    EXPECT_EQ(holder->m_pChild, static_cast<CKQCOMObject*>(second.p));
    EXPECT_EQ(holder->OnReplaceChild(nullptr, nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------- sinks and notification

TEST(ComponentSinks, AFailingSinkDoesNotStopTheOthersAndTheFirstFailureIsReturned)
{
    Owned<CTestComponent> c;
    CSink a, b, d;
    b.result = E_ACCESSDENIED;
    d.result = E_FAIL;
    Advise(*c, &a);
    Advise(*c, &b);
    Advise(*c, &d);
    // Called from the last connected to the first.
    EXPECT_EQ(c->OnPropertyChange(kCountId, KQCHANGE_FLAGS), E_FAIL);
    EXPECT_EQ(a.changes, std::vector<DISPID>{kCountId});
    EXPECT_EQ(b.changes, std::vector<DISPID>{kCountId});
    EXPECT_EQ(d.changes, std::vector<DISPID>{kCountId});
    // 1017 is never sent.
    EXPECT_EQ(c->OnPropertyChange(KQDISPID_IGNORED, KQCHANGE_FLAGS), S_OK);
    EXPECT_EQ(a.changes.size(), 1u);
}

TEST(ComponentSinks, TheConnectionPointAndItsConnectionsEnumerate)
{
    Owned<CTestComponent> c;
    ComPtr<IConnectionPointContainer> container;
    c->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    // Asks for two where there is one: Next fills what it has and answers S_FALSE because the
    // request was not met in full.
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    ComPtr<IConnectionPoint> point(listed[0]);
    // Next hands over a reference with each pointer. This one is given back now that the ComPtr
    // holds the connection point.
    listed[0]->Release();
    IID iid{};
    point->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, IID_IPropertyNotifySink);

    CSink a, b;
    const DWORD first = Advise(*c, &a);
    Advise(*c, &b);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    point->Unadvise(first); // the enumeration is a snapshot
    CONNECTDATA data[3] = {};
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    // Both connections are listed although the first was removed before Next ran.
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&a));
    EXPECT_EQ(data[0].dwCookie, first);
    EXPECT_EQ(data[1].pUnk, static_cast<IUnknown*>(&b));
    // Each CONNECTDATA carries a reference that the caller has to release.
    data[0].pUnk->Release();
    data[1].pUnk->Release();
    // The snapshot keeps its sinks referenced, so the enumerator has to go before a's count can
    // fall back to 1.
    connections.reset();
    EXPECT_EQ(a.refs, 1u); // only the test's own
    EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);
}

TEST(ComponentSinks, ALiveComponentKeepsTheModuleLoaded)
{
    // The earlier answer is kept and compared at the end, so the test does not depend on whether
    // something else already holds the module.
    const bool before = AfxOleCanExitApp() == TRUE;
    {
        Owned<CTestComponent> c;
        EXPECT_FALSE(AfxOleCanExitApp());
        Owned<CTestComponent> d;
        d->Release();
        // The component is already gone; without the null, Owned would release it again at the end
        // of the block. c is still alive, so the module must stay loaded.
        d.p = nullptr;
        EXPECT_FALSE(AfxOleCanExitApp());
    }
    EXPECT_EQ(AfxOleCanExitApp() == TRUE, before);
}

TEST(ComponentSinks, ReleasingTheLastReferenceInsideOnChangedDeletesOnce)
{
    // Static because the destructor of a local class cannot use the function's automatic
    // variables; the reset below makes the count right when the test is repeated in one process.
    static int destroyed = 0;
    struct CCounted : CTestComponent {
        CSink* sink = nullptr;
        ~CCounted() override
        {
            ++destroyed;
            // Code run during destruction that counts references must not
            // start a second deletion.
            AddRef();
            Release();
        }
    };
    destroyed = 0;
    // A plain new in place of Owned, since the creator's reference is given up inside the
    // notification and nothing may release it a second time.
    auto* c = new CCounted;
    CSink sink;
    sink.inside = [c] {
        c->AddRef();
        c->Release();
        c->Release(); // the creator's reference: the component goes away here
    };
    Advise(*c, &sink);
    // c may dangle once this returns, so the checks that follow read the static counter and the
    // sink, not the component.
    c->OnXThreadNotify(kCountId, nullptr);
    EXPECT_EQ(destroyed, 1);
    // The connection's reference was given back with the component.
    EXPECT_EQ(sink.refs, 1u);
}

TEST(ComponentSinks, ParentDirtyStateAndRate)
{
    Owned<CTestComponent> c;
    CSink sink;
    Advise(*c, &sink);
    CSink parent;
    EXPECT_EQ(c->OnSetParent(&parent), S_OK);
    EXPECT_EQ(c->OnSetParent(&parent), S_OK);
    // Setting the same parent again is accepted but announced once, so the list has a single entry
    // after two calls.
    EXPECT_EQ(sink.changes, std::vector<DISPID>{KQDISPID_PARENT});
    EXPECT_EQ(c->OnIsDirty(), S_FALSE); // a new parent leaves the component clean
    ComPtr<IUnknown> got;
    EXPECT_EQ(c->OnGetParent(IID_IPropertyNotifySink, got.put()), S_OK);
    EXPECT_EQ(got.get(), &parent);

    sink.changes.clear();
    // Not every announced change is a change of the component's state: 5300 reaches the sink and
    // leaves the component clean, while kCountId below makes it dirty.
    EXPECT_EQ(c->OnPropertyChange(5300, KQCHANGE_FLAGS), S_OK);
    EXPECT_EQ(sink.changes, std::vector<DISPID>{5300});
    EXPECT_EQ(c->OnIsDirty(), S_FALSE);
    c->OnPropertyChange(kCountId, KQCHANGE_FLAGS);
    EXPECT_EQ(c->OnIsDirty(), S_OK);

    c->OnNewSampleRate();
    // Without a content the rate is 30000 / 1001, about 29.97 ticks a second.
    EXPECT_DOUBLE_EQ(c->GetTicksPerSecond(), 29.97002997002997);

    ComPtr<IKQContentAccessor> accessor;
    c->QueryInterface(IID_IKQContentAccessor, accessor.put_void());
    ComPtr<IUnknown> content;
    // Before a content is attached the accessor fails, and it must leave the out pointer null.
    EXPECT_EQ(accessor->GetContent(IID_IUnknown, content.put_void()), E_UNEXPECTED);
    EXPECT_EQ(content.get(), nullptr);
    EXPECT_EQ(c->OnHandleEvent(KQEVENT_ContentDetach, nullptr), S_FALSE);
}

TEST(ComponentSinks, AConnectionHelperHearsTheComponentsChanges)
{
    struct CUpdating : CKQConnectionPointHelper {
        using CKQConnectionPointHelper::CKQConnectionPointHelper;
        void Update(long dispid) override { updates.push_back(dispid); }
        std::vector<long> updates;
    };
    Owned<CTestComponent> c;
    {
        // The helper connects in its constructor and drops the connection in its destructor, hence
        // the inner block that limits its life.
        CUpdating helper(*c->GetControllingUnknown());
        ASSERT_TRUE(helper.IsConnected());
        c->OnSetDuration(3.0);
        EXPECT_EQ(helper.updates, std::vector<long>{KQDISPID_DURATION});
    }
    // Disconnected with the helper: later changes reach nobody.
    CSink sink;
    Advise(*c, &sink);
    // The change still goes through with the helper gone, and the new sink hears it, so the
    // component itself keeps notifying.
    c->OnSetDuration(4.0);
    EXPECT_EQ(sink.changes, std::vector<DISPID>{KQDISPID_DURATION});
}

namespace {

// A project content with a frame rate.
class CComponentFakeContent final : public IKQContent {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQContent)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTopContainer(REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        // A negative format makes the content answer S_FALSE, as one that does not know the
        // property; the name has to match exactly.
        if (format < 0 || std::wstring(name) != L"Project Frame Rate")
            return S_FALSE;
        value->vt = VT_I4;
        value->lVal = format;
        return S_OK;
    }
    STDMETHODIMP GetService(REFCLSID, REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }

    ULONG refs = 1;
    LONG format = KQTF_SMPTE_PAL_25;
};

} // namespace

TEST(ComponentSinks, ContentGivesTheRateAndOwnsTheVariables)
{
    Owned<CTestComponent> c;
    CComponentFakeContent content;
    // The attach event needs the content as its argument and refuses null; the detach event below
    // is sent without one.
    EXPECT_EQ(c->OnHandleEvent(KQEVENT_ContentAttach, nullptr), E_POINTER);
    EXPECT_EQ(c->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IUnknown*>(&content)), S_OK);
    // Attaching the content that is already attached answers S_FALSE and takes no further
    // reference: the test's own plus the component's make 2.
    EXPECT_EQ(c->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IUnknown*>(&content)), S_FALSE);
    EXPECT_EQ(content.refs, 2u); // one reference however often it is attached
    EXPECT_DOUBLE_EQ(c->GetTicksPerSecond(), 25.0);
    // Attaching gives the animated variable an owner, and detaching takes it away again.
    EXPECT_NE(c->opacity.owner, nullptr);

    ComPtr<IKQContentAccessor> accessor;
    c->QueryInterface(IID_IKQContentAccessor, accessor.put_void());
    ComPtr<IKQContent> got;
    EXPECT_EQ(accessor->GetContent(IID_IKQContent, got.put_void()), S_OK);
    EXPECT_EQ(got.get(), &content);
    // Drops the reference that the accessor returned; otherwise the count after the detach would
    // be 2 and not 1.
    got = {};

    CSink sink;
    Advise(*c, &sink);
    EXPECT_EQ(c->OnHandleEvent(KQEVENT_ContentDetach, nullptr), S_OK);
    EXPECT_EQ(content.refs, 1u);
    EXPECT_EQ(c->opacity.owner, nullptr);
    EXPECT_EQ(sink.changes, std::vector<DISPID>{KQDISPID_PARENT});

    // A content without the rate: the default rate.
    content.format = -1;
    c->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IUnknown*>(&content));
    EXPECT_DOUBLE_EQ(c->GetTicksPerSecond(), 29.97002997002997);
    // c was declared before content and so outlives it on the stack; detaching here makes the
    // component let go of the content first.
    c->OnHandleEvent(KQEVENT_ContentDetach, nullptr);
    GUID other = GUID_NULL;
    EXPECT_EQ(c->OnHandleEvent(other, nullptr), S_FALSE);
}

TEST(ComponentSinks, PresetNameNotifiesOnlyWhenItChanges)
{
    Owned<CTestComponent> c;
    CSink sink;
    Advise(*c, &sink);
    c->DispSetPresetName(L"Warm");
    c->DispSetPresetName(L"Warm");
    c->DispSetPresetName(L"warm");
    // Three puts give two notifications: the repeated name is silent, while "warm" differs from
    // "Warm" because the comparison minds the case.
    EXPECT_EQ(sink.changes, (std::vector<DISPID>{KQDISPID_PRESETNAME, KQDISPID_PRESETNAME}));
    BSTR name = c->DispGetPresetName();
    EXPECT_STREQ(name, L"warm");
    // The getter returns a string that the caller has to free.
    SysFreeString(name);
}

TEST(ComponentSinks, UserNameAndPages)
{
    Owned<CTestComponent> c;
    // Filled with x so that the single space expected below can come from the call alone.
    wchar_t buffer[8] = L"xxxxxxx";
    EXPECT_EQ(c->OnGetUserName(buffer, 8), S_OK);
    EXPECT_STREQ(buffer, L" ");
    // A null buffer is accepted when its length is 0 and refused as soon as a length is claimed.
    EXPECT_EQ(c->OnGetUserName(nullptr, 0), S_OK);
    EXPECT_EQ(c->OnGetUserName(nullptr, 4), E_POINTER);
    // Starts with a false count and a non-null pointer to show that both members are cleared when
    // there are no pages.
    CAUUID pages{5, reinterpret_cast<GUID*>(buffer)};
    EXPECT_EQ(c->OnGetPages(&pages), S_OK);
    EXPECT_EQ(pages.cElems, 0u);
    EXPECT_EQ(pages.pElems, nullptr);
}

// ---------------------------------------------------------------- edit braces

TEST(ComponentBraces, CountsAndModesSpanThreads)
{
    struct CInvalidating : CTestComponent {
        std::vector<ULONG> delivered;
        HRESULT OnNotifyInvalidateProperty(ULONG flags) override { return delivered.push_back(flags), S_OK; }
        // Adds pending flags directly; they stay undelivered until a brace closes and no mode-4
        // brace is left on either thread.
        void Raise(ULONG flags) { m_ulPendingInvalidation |= flags; }
    };
    Owned<CInvalidating> c;
    ComPtr<IKQEditBrace> braces;
    c->QueryInterface(IID_IKQEditBrace, braces.put_void());

    // Nested opens OR the modes; closing pops back.
    braces->OpenBrace(1);
    braces->OpenBrace(4);
    // Modes 1 and 4 give 1 | 4 = 5, and closing the inner brace takes the 4 away again.
    EXPECT_EQ(braces->GetBraceModes(), 5u);
    EXPECT_EQ(braces->CloseBrace(), S_OK);
    EXPECT_EQ(braces->GetBraceModes(), 1u);
    // S_FALSE marks the close after which no brace is left on any thread; a close that leaves one
    // open somewhere answers S_OK.
    EXPECT_EQ(braces->CloseBrace(), S_FALSE);

    // Two threads each hold a brace: the count is 2 and the modes are ORed.
    std::mutex step;
    std::condition_variable wake;
    // Orders the two threads: 1 means the other thread holds its brace, 2 that this thread has
    // closed its own, 3 that the other has closed too. Without the steps, which close comes last
    // would be left to chance.
    int stage = 0;
    std::thread other([&] {
        braces->OpenBrace(4);
        {
            std::unique_lock<std::mutex> lock(step);
            stage = 1;
            wake.notify_all();
            // The predicate covers both spurious wake-ups and a notification sent before the wait
            // began.
            wake.wait(lock, [&] { return stage == 2; });
        }
        // This close leaves no mode-4 brace open: the pending flags go now,
        // once, and no brace is left.
        EXPECT_EQ(braces->CloseBrace(), S_FALSE);
        std::unique_lock<std::mutex> lock(step);
        stage = 3;
        wake.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(step);
        wake.wait(lock, [&] { return stage == 1; });
    }
    braces->OpenBrace(4);
    braces->OpenBrace(2);
    ULONG count = 0;
    EXPECT_EQ(braces->GetNumBraces(&count), S_OK);
    // One brace on the other thread and two on this one make three.
    EXPECT_EQ(count, 3u);
    // The open modes are 4, 4 and 2, so the OR is 6.
    EXPECT_EQ(braces->GetBraceModes(), 6u);
    // Raised while both threads hold a mode-4 brace, so neither close on this thread may deliver
    // the flags.
    c->Raise(0x30);
    EXPECT_EQ(braces->CloseBrace(), S_OK); // the inner brace: still mode 4 on this thread
    EXPECT_EQ(braces->CloseBrace(), S_OK); // the other thread's mode-4 brace stays open
    EXPECT_TRUE(c->delivered.empty());
    EXPECT_EQ(braces->CloseBrace(), S_OK); // nothing open here: changes nothing
    {
        std::unique_lock<std::mutex> lock(step);
        stage = 2;
        wake.notify_all();
        wake.wait(lock, [&] { return stage == 3; });
    }
    // The flags are delivered on the other thread, so it must have ended before the vector is read
    // here.
    other.join();
    EXPECT_EQ(c->delivered, std::vector<ULONG>{0x30});
    EXPECT_EQ(braces->GetNumBraces(&count), S_FALSE);
    EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------- time span

TEST(ComponentSpan, TrimsMoveTheSpanTheVariablesAndNotify)
{
    Owned<CTestComponent> c;
    c->OnSetStartTime(10.0);
    c->OnSetDuration(4.0);
    EXPECT_EQ(c->opacity.duration, 4.0);
    CSink sink;
    Advise(*c, &sink);
    // Setting the start it already has succeeds without a notification.
    EXPECT_EQ(c->OnSetStartTime(10.0), S_OK);
    EXPECT_TRUE(sink.changes.empty());

    // The trim asks for 6 but the span is 4 long, so it stops at the end: the start moves from 10
    // to 14 and the duration drops to 0 instead of turning negative.
    EXPECT_EQ(c->OnTrimStart(6.0), S_OK);
    double start = 0, duration = 0;
    c->OnGetStartTime(&start);
    c->OnGetDuration(&duration);
    EXPECT_EQ(start, 14.0);
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(sink.changes, (std::vector<DISPID>{KQDISPID_STARTTIME, KQDISPID_DURATION}));
    ASSERT_EQ(c->opacity.trims.size(), 1u);
    EXPECT_EQ(c->opacity.trims[0].mode, 1); // trim mode 2 scales

    c->OnSetDuration(1.0);
    c->OnSetTrimMode(KQTRIMMODE_NOTRIM);
    // Setting the duration and the trim mode was announced as well; clearing leaves the trim's own
    // notification.
    sink.changes.clear();
    // Taking 2 off a duration of 1 stops at 0. The start does not move, so the duration alone is
    // announced.
    EXPECT_EQ(c->OnTrimEnd(-2.0), S_OK);
    c->OnGetDuration(&duration);
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(sink.changes, std::vector<DISPID>{KQDISPID_DURATION});
    // With trimming off, the variable is still told of the trim, but in mode 0, where the default
    // trim mode gave 1.
    EXPECT_EQ(c->opacity.trims.back().mode, 0);

    double outer = 0;
    EXPECT_EQ(c->OnInnerToOuter(1.0, &outer), S_OK);
    // Inner time counts from the start, which the first trim moved to 14, so 1 becomes 15.
    EXPECT_EQ(outer, 15.0);
    EXPECT_EQ(c->OnInnerToOuter(1.0, nullptr), E_POINTER);
    EXPECT_EQ(c->OnRoll(1.0), E_NOTIMPL);
}

// ---------------------------------------------------------------- animation

TEST(ComponentAnimation, KeysByDispid)
{
    struct CTwo : CTestComponent {
        CFakeVar second;
        // Binds the gain to a variable as well, so that calls with two ids have two sets of keys
        // to work on.
        CTwo() { BindDispidToVariable(kGainId, &second); }
    };
    Owned<CTwo> c;
    ComPtr<IKqAnim> anim;
    c->QueryInterface(IID_IKqAnim, anim.put_void());
    const DISPID withUnknown[] = {kOpacityId, 555};
    const double values[] = {0.5, 0.7};
    // The unknown id 555 does not stop the call: opacity gets its key, and S_FALSE tells that not
    // all ids were served.
    EXPECT_EQ(anim->SetKey(2.0, withUnknown, values, 2, 0), S_FALSE);
    EXPECT_EQ(c->opacity.keys.size(), 1u);
    // Here an unknown id gives an error, yet the key of the known one is removed all the same:
    // FirstKey below answers 4.0, not 2.0.
    EXPECT_EQ(anim->RemoveKey(2.0, withUnknown, 2, 0), E_INVALIDARG);

    const DISPID both[] = {kOpacityId, kGainId};
    anim->SetKey(4.0, both, values, 2, 0);
    // Passes the second id alone with the first value, so the gain gets 0.5 at 6.0 while opacity's
    // last key stays at 4.0. FirstKey and LastKey must then combine both variables.
    anim->SetKey(6.0, &both[1], values, 1, 0);
    double next = 0;
    // A key exactly at the time counts as the next one only with the
    // tolerance of mode bit 1; the answer still moves past the time.
    EXPECT_EQ(anim->NextKey(4.0, both, 2, &next, 2), S_OK);
    EXPECT_EQ(next, 4.0 + 1e-9);
    EXPECT_EQ(anim->NextKey(2.5, both, 2, &next, 0), S_OK);
    EXPECT_EQ(next, 4.0);
    EXPECT_EQ(anim->NextKey(6.0, both, 2, &next, 0), S_FALSE);
    // An empty id list has no next key and answers S_FALSE, while IsAnimated below refuses an
    // empty list as invalid.
    EXPECT_EQ(anim->NextKey(1.0, both, 0, &next, 0), S_FALSE);
    double first = 0, last = 0;
    EXPECT_EQ(anim->FirstKey(both, 2, &first), S_OK);
    EXPECT_EQ(anim->LastKey(both, 2, &last), S_OK);
    EXPECT_EQ(first, 4.0);
    EXPECT_EQ(last, 6.0);

    double evaluated[2] = {};
    // Eval answers the time conversion's result: S_FALSE without a current timeline.
    EXPECT_EQ(anim->Eval(4.0, both, evaluated, 2), S_FALSE);
    EXPECT_EQ(evaluated[0], 0.5);
    EXPECT_EQ(evaluated[1], 0.7);

    const DISPID state[] = {1067};
    ULONG bits = 0;
    c->BindDispidToVariable(1067, &c->second);
    EXPECT_EQ(anim->GetState(1.0, state, 1, &bits, 0), S_OK);
    EXPECT_EQ(bits & 0x18000000u, 0x18000000u);

    // The id -1 asks about the component as a whole: yes while a bound variable has keys, no once
    // both animations are removed.
    const DISPID all[] = {-1};
    EXPECT_EQ(anim->IsAnimated(all, 1), S_OK);
    EXPECT_EQ(anim->RemoveAnimation(both, 2), S_OK);
    EXPECT_EQ(anim->IsAnimated(all, 1), S_FALSE);
    EXPECT_EQ(anim->IsAnimated(all, 0), E_INVALIDARG);
    EXPECT_EQ(anim->SetKeyRecursive(), E_NOTIMPL);
}

TEST(ComponentAnimation, AdjustAnimatedVariableRetimesOnlyWithKeepDuration)
{
    Owned<CTestComponent> c;
    c->OnSetDuration(6.0);
    // Overwrites the 6.0 that OnSetDuration passed on, giving the variable a length that differs
    // from the component's.
    c->opacity.duration = 4.0;
    EXPECT_EQ(c->AdjustAnimatedVariable(KQPERSIST_KEEPSTART), S_OK);
    EXPECT_TRUE(c->opacity.trims.empty());
    EXPECT_EQ(c->AdjustAnimatedVariable(KQPERSIST_KEEPDURATION), S_OK);
    ASSERT_EQ(c->opacity.trims.size(), 1u);
    // The trim makes up the difference between component and variable, 6 - 4 = 2.
    EXPECT_EQ(c->opacity.trims[0].delta, 2.0);
    EXPECT_EQ(c->opacity.duration, 6.0);
}

TEST(ComponentAnimation, EqualComponentsGiveEqualExecutionStates)
{
    Owned<CTestComponent> a;
    Owned<CTestComponent> b;
    a->m_lCount = b->m_lCount = 7;
    a->m_strName = L"one"; // left out of the state
    b->m_strName = L"two";
    a->opacity.keys[1.0] = 3.0; // animated: left out too
    CKQSimpleExecutionState sa, sb;
    EXPECT_EQ(a->OnGenerateExecutionStateBlob(sa), S_OK);
    EXPECT_EQ(b->OnGenerateExecutionStateBlob(sb), S_OK);
    // The states match although the names differ and only a has a key, which shows that neither
    // takes part; the changed gain below does.
    EXPECT_TRUE(sa == sb);
    b->m_dGain = 2.0;
    CKQSimpleExecutionState sc;
    b->OnGenerateExecutionStateBlob(sc);
    EXPECT_FALSE(sa == sc);
}

TEST(ComponentAnimation, StateAliasesNameTheExecutionState)
{
    struct CDynamic : CTestComponent {
        BOOL OnIsIntrinsicallyDynamic() override { return TRUE; }
    };
    Owned<CTestComponent> a;
    Owned<CTestComponent> b;
    Owned<CDynamic> d;
    CKQDataAliasArray sa, sb, sd;
    EXPECT_EQ(a->OnGenerateStateAliases(sa), S_OK);
    EXPECT_EQ(b->OnGenerateStateAliases(sb), S_OK);
    EXPECT_EQ(d->OnGenerateStateAliases(sd), S_OK);
    ASSERT_EQ(sa.GetNumAliases(), 1u);
    EXPECT_TRUE(sa == sb);
    // A component that does not change with time gives an alias without a finite source time, so
    // the same alias holds at any time.
    EXPECT_FALSE(std::isfinite(sa.GetAlias(0).dSource));
    EXPECT_TRUE(std::isfinite(sd.GetAlias(0).dSource)); // dynamic: a source time
    // The animated property's constant value takes part.
    b->opacity.value = 0.5;
    CKQDataAliasArray changed;
    b->OnGenerateStateAliases(changed);
    EXPECT_FALSE(sa == changed);

    CKQEnumDataAliases* combined = nullptr;
    CKQDataAliasArray none;
    // Combining an empty array creates nothing and leaves the null pointer as it was.
    EXPECT_EQ(COleComponentEx::CombineAliases(CKQSpan::Huge, combined, none), S_OK);
    EXPECT_EQ(combined, nullptr);
    // The first array with content creates the enumerator, which then equals that array; the next
    // call adds to it, so it no longer does.
    EXPECT_EQ(COleComponentEx::CombineAliases(CKQSpan::Huge, combined, sa), S_OK);
    ASSERT_NE(combined, nullptr);
    EXPECT_TRUE(static_cast<CKQDataAliasArray&>(*combined) == sa);
    EXPECT_EQ(COleComponentEx::CombineAliases(CKQSpan::Huge, combined, changed), S_OK);
    EXPECT_FALSE(static_cast<CKQDataAliasArray&>(*combined) == sa);
    // The enumerator made by CombineAliases belongs to the caller.
    combined->Release();
}

// ---------------------------------------------------------------- persistence

TEST(ComponentPersistence, SaveAndLoadIntoAFreshInstance)
{
    Owned<CTestComponent> a;
    a->OnSetStartTime(2.5);
    a->OnSetDuration(8.0);
    a->OnSetTrimMode(KQTRIMMODE_NOTRIM);
    a->m_dGain = 0.25;
    a->m_lCount = -12;
    a->m_strName = L"Grade";
    a->m_strLabel = L"not persisted";
    a->opacity.keys = {{0.0, 0.1}, {2.0, 0.9}};
    a->DispSetPresetName(L"Warm");
    const std::vector<BYTE> bytes = Save(*a);
    EXPECT_EQ(a->OnIsDirty(), S_FALSE);
    ULARGE_INTEGER size{};
    EXPECT_EQ(a->OnGetSizeMax(&size), S_OK);
    EXPECT_LT(size.QuadPart, bytes.size()); // headers are not counted
    EXPECT_GT(size.QuadPart, 0u);

    Owned<CTestComponent> b;
    EXPECT_EQ(Load(*b, bytes), S_OK);
    double start = 0, duration = 0;
    b->OnGetStartTime(&start);
    b->OnGetDuration(&duration);
    EXPECT_EQ(start, 2.5);
    EXPECT_EQ(duration, 8.0);
    EXPECT_EQ(b->m_eTrimMode, KQTRIMMODE_NOTRIM);
    EXPECT_EQ(b->m_dGain, 0.25);
    EXPECT_EQ(b->m_lCount, -12);
    EXPECT_EQ(b->m_strName, CString(L"Grade"));
    EXPECT_TRUE(b->m_strLabel.empty());
    EXPECT_EQ(b->opacity.keys, a->opacity.keys);
    BSTR preset = b->DispGetPresetName();
    EXPECT_STREQ(preset, L"Warm");
    SysFreeString(preset);
    EXPECT_EQ(b->OnIsDirty(), S_FALSE);
    EXPECT_FALSE(b->IsLoading());
    // Saving the loaded copy must give the same bytes, which also catches values that the separate
    // checks above do not look at.
    EXPECT_EQ(Save(*b), bytes);
}

TEST(ComponentPersistence, NothingPersistedWritesTheEmptyMapsForm)
{
    Owned<CPlainComponent> c;
    c->OnSetStartTime(1.5);
    c->OnSetDuration(4.0);
    c->OnSetTrimMode(KQTRIMMODE_NOTRIM);
    c->DispSetPresetName(L"not persisted here");
    // Compared with stored bytes and not with a second save, so a change of the written format is
    // noticed even when saving and loading still agree.
    EXPECT_EQ(Save(*c), ReadFile("component_empty_maps.bin"));
    Owned<CPlainComponent> d;
    EXPECT_EQ(Load(*d, ReadFile("component_empty_maps.bin")), S_OK);
    double start = 0;
    d->OnGetStartTime(&start);
    EXPECT_EQ(start, 1.5);
    EXPECT_EQ(d->GetTrimOnResize(), VARIANT_FALSE);
}

TEST(ComponentPersistence, OlderVersionsLoad)
{
    // 0100: no trim flag, no animated flags: every record is a plain variant,
    // and the animated property's constant resets its variable.
    Fields v100;
    // The start and the duration follow the chunk header directly, as two doubles.
    v100.open(KQCHUNK_OCEX, KQVERSION_0100).f64(3.0).f64(5.0);
    v100.open(KQCHUNK_DMAP, KQVERSION_0100).u32(KQDMAP_TERMINATOR).close();
    v100.open(KQCHUNK_DMAP, KQVERSION_0100).u32(KQDMAP_TERMINATOR).close();
    // Version 0100 records are an id and a variant with no flag between. Opacity is stored as the
    // integer 2 and must arrive as 2.0.
    v100.open(KQCHUNK_DMAP, KQVERSION_0100).i32(kGainId).varR8(0.5).i32(kOpacityId).varI4(2);
    v100.i32(kCountId).varI4(9).u32(KQDMAP_TERMINATOR).close();
    // The end chunk sits inside the component's chunk, so the first close() ends it and the second
    // fills the outer size.
    v100.open(KQCHUNK_EOF, KQVERSION_0102).close().close();
    Owned<CTestComponent> c;
    c->OnSetTrimMode(KQTRIMMODE_NOTRIM);
    // A key from before the load, there to show that loading a constant removes the old animation.
    c->opacity.keys[1.0] = 1.0;
    EXPECT_EQ(Load(*c, v100.get()), S_OK);
    EXPECT_EQ(c->m_eTrimMode, KQTRIMMODE_NOTRIM); // kept: the stream has no flag
    EXPECT_EQ(c->m_dGain, 0.5);
    EXPECT_EQ(c->m_lCount, 9);
    EXPECT_TRUE(c->opacity.keys.empty());
    EXPECT_EQ(c->opacity.value, 2.0);
    double start = 0;
    c->OnGetStartTime(&start);
    EXPECT_EQ(start, 3.0);

    // 0101: animated flags, still no trim flag.
    Fields v101;
    v101.open(KQCHUNK_OCEX, KQVERSION_0101).f64(0.0).f64(2.0);
    v101.open(KQCHUNK_DMAP, KQVERSION_0100).u32(KQDMAP_TERMINATOR).close();
    v101.open(KQCHUNK_DMAP, KQVERSION_0100).u32(KQDMAP_TERMINATOR).close();
    // With the flag true, the variable's own chunk follows the id in place of a variant.
    v101.open(KQCHUNK_DMAP, KQVERSION_0100).i32(kOpacityId).b8(true);
    // After two doubles, 0.0 and 2.0, comes the count 1 and a single key, 0.75 at 1.0, which is
    // what the map is compared with below.
    v101.open(CFakeVar::kChunk, KQVERSION_0100).f64(0.0).f64(2.0).u32(1).f64(1.0).f64(0.75).close();
    v101.i32(kGainId).b8(false).varR8(4.0).u32(KQDMAP_TERMINATOR).close();
    v101.open(KQCHUNK_EOF, KQVERSION_0102).close().close();
    Owned<CTestComponent> d;
    CFakeCurve curve;
    d->opacity.curve = &curve;
    d->OnSetTrimMode(KQTRIMMODE_NOTRIM);
    EXPECT_EQ(Load(*d, v101.get()), S_OK);
    EXPECT_EQ(curve.animatedProperty, kOpacityId); // the loaded curve knows its property
    // Whatever references the load took to the curve have been given back.
    EXPECT_EQ(curve.refs, 1u);
    EXPECT_EQ(d->m_eTrimMode, KQTRIMMODE_NOTRIM);
    EXPECT_EQ(d->m_dGain, 4.0);
    EXPECT_EQ(d->opacity.keys, (std::map<double, double>{{1.0, 0.75}}));
}

TEST(ComponentPersistence, TheFuzzSeedsLoadAsWritten)
{
    // Written by hand, field by field: strings, an animated record and the
    // preset name of the base's table.
    Owned<CTestComponent> c;
    EXPECT_EQ(Load(*c, ReadFile("../../fuzz/corpus/component_stream/full_0102.bin")), S_OK);
    EXPECT_EQ(c->m_dGain, 0.25);
    EXPECT_EQ(c->m_lCount, -12);
    EXPECT_EQ(c->m_strName, CString(L"Grade"));
    EXPECT_EQ(c->opacity.keys, (std::map<double, double>{{0.0, 0.1}, {2.0, 0.9}}));
    EXPECT_EQ(c->m_eTrimMode, KQTRIMMODE_NOTRIM);
    BSTR preset = c->DispGetPresetName();
    EXPECT_STREQ(preset, L"Warm");
    SysFreeString(preset);
}

TEST(ComponentPersistence, FlagsKeepTheSpanForOneLoad)
{
    Owned<CTestComponent> a;
    a->OnSetStartTime(7.0);
    a->OnSetDuration(3.0);
    const std::vector<BYTE> bytes = Save(*a);
    Owned<CTestComponent> b;
    b->OnSetStartTime(1.0);
    // The flag makes the next load keep the start of 1.0 and is then reset, so the second load of
    // the same bytes takes the stored 7.0.
    b->DispSetPersistenceFlags(KQPERSIST_KEEPSTART);
    EXPECT_EQ(Load(*b, bytes), S_OK);
    double start = 0;
    b->OnGetStartTime(&start);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(b->GetPersistenceFlags(), 0u);
    EXPECT_EQ(Load(*b, bytes), S_OK);
    b->OnGetStartTime(&start);
    EXPECT_EQ(start, 7.0);
}

TEST(ComponentPersistence, BadInput)
{
    Owned<CTestComponent> a;
    a->m_dGain = 2.0;
    const std::vector<BYTE> good = Save(*a);

    // No top chunk.
    Owned<CTestComponent> b;
    std::vector<BYTE> wrongId = good;
    // Changes the first byte of the top chunk's id, so the load stops at the header.
    wrongId[0] = 'Y';
    EXPECT_EQ(Load(*b, wrongId), STG_E_INVALIDHEADER);
    EXPECT_EQ(b->OnIsDirty(), S_OK);

    // A stored type that differs from the row's: the load fails, keeps what
    // came before and leaves the component dirty.
    Fields wrongType;
    wrongType.open(KQCHUNK_OCEX, KQVERSION_0102).f64(0.0).f64(1.0).b8(true);
    wrongType.open(KQCHUNK_DMAP, KQVERSION_0100).u32(KQDMAP_TERMINATOR).close();
    wrongType.open(KQCHUNK_DMAP, KQVERSION_0100).u32(KQDMAP_TERMINATOR).close();
    wrongType.open(KQCHUNK_DMAP, KQVERSION_0100).i32(4242).b8(false).varR8(1.0); // unknown: skipped
    // The gain is read first and keeps its 6.0. The count is stored as R8 where the row wants I4:
    // a put by Invoke converts its argument, but a load refuses the type.
    wrongType.i32(kGainId).b8(false).varR8(6.0).i32(kCountId).b8(false).varR8(1.0).u32(KQDMAP_TERMINATOR).close();
    wrongType.open(KQCHUNK_EOF, KQVERSION_0102).close().close();
    Owned<CTestComponent> c;
    EXPECT_EQ(Load(*c, wrongType.get()), DISP_E_BADVARTYPE);
    EXPECT_EQ(c->m_dGain, 6.0);
    EXPECT_EQ(c->m_lCount, 0);
    EXPECT_EQ(c->OnIsDirty(), S_OK);
    EXPECT_EQ(c->GetPersistenceFlags(), 0u);

    // A record cut short inside its chunk: the read error is answered and the
    // stream is left at the end of the component's chunk, so what follows it
    // can still be read.
    Fields cut;
    cut.open(KQCHUNK_OCEX, KQVERSION_0102).f64(0.0).f64(1.0).b8(true);
    // The record stops after the id, with neither flag nor value. Both sizes are still right, so
    // the loader can work out where the component's chunk ends.
    cut.open(KQCHUNK_DMAP, KQVERSION_0100).i32(kGainId).close().close();
    // Stands for the data of whoever shares the stream; reading it back shows where the failed
    // load left the position.
    cut.u32(0xABCD1234);
    Owned<CTestComponent> d;
    ComPtr<IPersistStream> persist;
    d->QueryInterface(IID_IPersistStream, persist.put_void());
    // Not done with the Load helper, because the stream is needed again after the call.
    ComPtr<IStream> stream = NewStream(cut.get());
    EXPECT_TRUE(FAILED(persist->Load(stream.get())));
    ULONG tail = 0;
    ULONG read = 0;
    stream->Read(&tail, 4, &read);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(tail, 0xABCD1234u);
    EXPECT_EQ(d->OnIsDirty(), S_OK);

    EXPECT_EQ(d->OnLoadState(nullptr), E_POINTER);
    EXPECT_EQ(d->OnSaveState(nullptr, TRUE), E_POINTER);
}

// ---------------------------------------------------------------- presets

TEST(ComponentPresets, APresetBringsValuesAndKeepsAnExistingSpan)
{
    Owned<CTestComponent> source;
    source->OnSetStartTime(100.0);
    source->OnSetDuration(10.0);
    source->m_dGain = 0.75;
    const std::vector<BYTE> preset = Save(*source);

    Owned<CTestComponent> c;
    c->OnSetStartTime(1.0);
    c->OnSetDuration(2.0);
    // The setters have made the component dirty; clearing that lets the later check show that
    // LoadPreset sets it.
    c->SetDirtyState(FALSE);
    ComPtr<IKQPresetPersistStream> persist;
    c->QueryInterface(IID_IKQPresetPersistStream, persist.put_void());
    ComPtr<IStream> stream = NewStream(preset);
    EXPECT_EQ(persist->LoadPreset(stream.get(), 0), S_OK);
    double start = 0, duration = 0;
    c->OnGetStartTime(&start);
    c->OnGetDuration(&duration);
    // The component already has a span, so the preset's start of 100 and duration of 10 are passed
    // over and its gain is taken.
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(duration, 2.0);
    EXPECT_EQ(c->m_dGain, 0.75);
    EXPECT_EQ(c->OnIsDirty(), S_OK);
    EXPECT_EQ(c->m_eTrimMode, KQTRIMMODE_TRIM);

    // Without a span the preset's span is taken; one that ends after two
    // days no longer trims on resize.
    Owned<CTestComponent> late;
    // Two days are 172800 seconds; 172795 + 10 = 172805 lies past that, so the trim mode changes
    // to no trimming.
    late->OnSetStartTime(172795.0);
    late->OnSetDuration(10.0);
    const std::vector<BYTE> latePreset = Save(*late);
    Owned<CTestComponent> fresh;
    ComPtr<IKQPresetPersistStream> freshPersist;
    fresh->QueryInterface(IID_IKQPresetPersistStream, freshPersist.put_void());
    ComPtr<IStream> lateStream = NewStream(latePreset);
    EXPECT_EQ(freshPersist->LoadPreset(lateStream.get(), 0), S_OK);
    fresh->OnGetStartTime(&start);
    EXPECT_EQ(start, 172795.0);
    EXPECT_EQ(fresh->m_eTrimMode, KQTRIMMODE_NOTRIM);
}

namespace {

// A class whose table reads its own older layout: it answers version 0200
// and reads that form itself.
class CVersioned : public CTestComponent {
public:
    KQ_DECLARE_KQ_PROPERTIES_MAP()
    LONG handled = 0;
    LONG m_lLevel = 0;
};

// Serves two purposes: it answers the version to write or compare, and when the second argument
// holds an object it is being asked to read an older chunk. This one just counts such calls and
// reads nothing.
HRESULT VersionHandler(COleComponentEx& self, const VARIANT* args, UINT, VARIANT& result)
{
    auto& c = static_cast<CVersioned&>(self);
    if (args[1].punkVal)
        ++c.handled;
    result.vt = VT_I4;
    result.lVal = 0x30323030; // "0200"
    return S_OK;
}

// The types of the two handler arguments, in the order in which the handler indexes them.
const VARTYPE kHandlerParams[] = {VT_I4, VT_UNKNOWN};

} // namespace

const KQ_DISPATCH_ENTRY CVersioned::m_aKqPropertyEntries[] = {
    KQ_DISP_MEMBER_DESC(CVersioned, m_lLevel, 300, L"Level", VT_I4, -1, KQPROP_PERSIST),
    KQ_DISP_METHOD(301, KQ_VERSION_HANDLER_NAME, VT_I4, VersionHandler, kHandlerParams, 2),
    KQ_DISP_END(),
};
// Links the table to the base class's map, so the gain is still saved and loaded by the base's
// table.
KQ_IMPLEMENT_PROPERTIES_MAP(CVersioned, CTestComponent::GetThisKqPropertiesMap)

TEST(ComponentPresets, AVersionHandlerMismatchSkipsThatTablesRecords)
{
    Owned<CVersioned> a;
    a->m_lLevel = 5;
    a->m_dGain = 0.5;
    const std::vector<BYTE> bytes = Save(*a);
    // The handler's version is written on the class's chunk.
    const BYTE v0200[] = {'0', '0', '2', '0'};
    // The number 0x30323030 is written low byte first, as 30 30 32 30, so the stream shows the
    // characters 0, 0, 2, 0 and not 0200.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(v0200), std::end(v0200)), bytes.end());

    // Stored as 0200, but a handler that now answers 0200 for a 0100 chunk
    // skips it: rewrite the chunk's version to 0100.
    std::vector<BYTE> older = bytes;
    // The third of the four bytes holds the 2; turning it into 1 makes the stored version 0100
    // while the sizes and records stay as they are.
    auto at = std::search(older.begin(), older.end(), std::begin(v0200), std::end(v0200));
    *(at + 2) = '1';
    Owned<CVersioned> b;
    ComPtr<IKQPresetPersistStream> persist;
    b->QueryInterface(IID_IKQPresetPersistStream, persist.put_void());
    ComPtr<IStream> stream = NewStream(older);
    EXPECT_EQ(persist->LoadPreset(stream.get(), 0), S_OK);
    EXPECT_EQ(b->handled, 1);
    EXPECT_EQ(b->m_lLevel, 0);  // the class's records were left to the handler
    EXPECT_EQ(b->m_dGain, 0.5); // the other tables were read

    Owned<CVersioned> c;
    EXPECT_EQ(Load(*c, bytes), S_OK);
    // With the stored version equal to the handler's answer, the records are read by the table and
    // the level arrives.
    EXPECT_EQ(c->m_lLevel, 5);
}

namespace {

// The animation undo service that meta-curves are made with: it records nothing.
class CUndoService final : public IKQGenericAnimUndo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQGenericAnimUndo)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQGenericAnimUndo*>(this);
        return S_OK;
    }
    // Fixed answers, since the service is a static object that no release may delete;
    // QueryInterface therefore does not count either.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP RegisterComponentCurveUndo(IKQComponentHierarchy*, const tagKQComponent&, RaskBaseFCurve*) override
    {
        return S_OK;
    }
    STDMETHODIMP RegisterCurveUndo(IFCurve*, RaskBaseFCurve*) override { return S_OK; }
};

HRESULT CreateUndoService(REFCLSID clsid, REFIID riid, void** ppv)
{
    // Made on first use and kept until the process ends, so pointers handed to curves stay valid.
    static CUndoService service;
    return clsid == CLSID_KqAnimUndo ? service.QueryInterface(riid, ppv) : REGDB_E_CLASSNOTREG;
}

} // namespace

class ComponentMetaCurves : public pendra_test::ServedClasses {
protected:
    // Runs before each test of the fixture, so the undo service can be created by its class id
    // when a meta-curve asks for it.
    void SetUp() override { Serve("pendra_meta_curves", CreateUndoService, {CLSID_KqAnimUndo}); }
};

TEST_F(ComponentMetaCurves, AnAnimatedPropertyAnswersAMetaCurveOverItsCurve)
{
    Owned<CTestComponent> c;
    auto* curve = new FakeSource;
    curve->SetKey(1.0, 0.25, 0.0, nullptr);
    curve->SetKey(3.0, 0.75, 0.0, nullptr);
    c->opacity.curve = static_cast<IKQMediaNode*>(curve);
    // The fake variable keeps its keys apart from its curve; this one makes the property count as
    // animated, while the two keys found below come from the curve.
    c->opacity.keys[1.0] = 0.25;
    ComPtr<IKqAnim> anim;
    ASSERT_EQ(c->QueryInterface(IID_IKqAnim, anim.put_void()), S_OK);

    ComPtr<IKQMetaCurve> meta;
    ASSERT_EQ(anim->GetSource(kOpacityId, IID_IKQMetaCurve, meta.put_void(), FALSE), S_OK);
    ASSERT_TRUE(meta);
    ULONG keys = 0;
    ASSERT_EQ(meta->GetNumKeys(&keys), S_OK);
    EXPECT_EQ(keys, 2u);
    GUID owner = GUID_NULL;
    ULONG cookie = 0;
    wchar_t name[16] = {};
    ASSERT_EQ(meta->GetIdentifier(&owner, &cookie, name, 16), S_OK);
    EXPECT_EQ(owner, CLSID_TestComponent);
    // The meta-curve identifies itself by the component's class id and by the dispid written as
    // decimal text.
    EXPECT_EQ(std::wstring(name), std::to_wstring(kOpacityId));

    // Any other interface is the variable's curve itself.
    ComPtr<IKQVarDoubleToDouble2> plain;
    ASSERT_EQ(anim->GetSource(kOpacityId, IID_IKQVarDoubleToDouble2, plain.put_void(), FALSE), S_OK);
    EXPECT_EQ(plain.get(), static_cast<IKQVarDoubleToDouble2*>(curve));
    EXPECT_EQ(anim->GetSource(555, IID_IKQMetaCurve, meta.put_void(), FALSE), E_INVALIDARG);
    // Both pointers are dropped and the variable's pointer is cleared before the test gives up its
    // own reference, so nothing is left pointing at a deleted curve.
    meta = {};
    plain = {};
    c->opacity.curve = nullptr;
    curve->Release();
}
