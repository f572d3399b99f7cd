// Fakes for the property inspector's tests: inspected objects with page
// sets, automation values, a family and page keys; pages that record what the
// inspector asks of them, one of which nests a second inspector; and an
// inspector whose pages, undo manager and cross-thread notifier are these.
#pragma once

#include "content_test_support.h"
#include "inspector/property_inspector.h"

#include <corbel/component_id.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <corbel/specify_pages.h>
#include <corbel/udv_hierarchy.h>
#include <corbel/undo.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/hierarchy_double.h>

#include <QApplication>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace inspector_test {

using platform::ComPtr;

// Keep n from 0 to 255: the other fields equal those of kFamily, and 256 would give 0x7A0F1F00,
// the family's own GUID.
inline GUID PageClass(int n)
{
    return GUID{
        0x7A0F1E00u + static_cast<unsigned>(n), 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
}
// {7A0F1F00-1111-4222-8333-444455556666}
constexpr GUID kFamily = {0x7A0F1F00, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Maps only need a consistent order, and comparing the 16 bytes gives one. It need not follow the
// numeric order of the fields.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

inline VARIANT Bool(bool on)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // True is stored as 1 and not as VARIANT_TRUE (-1), so code that reads these values must test
    // for non-zero.
    v.boolVal = on ? 1 : 0;
    return v;
}

class FakeObject;
class FakePage;

// Which pages hold which objects, to catch a page left holding a destroyed one.
struct Registry {
    // Pages enter in their constructor and leave in their destructor, so the object destructor
    // that walks this set meets living pages only.
    std::set<FakePage*> pages;
    int objectsDestroyedWhileHeld = 0;
};
inline Registry& Pages()
{
    // A static inside an inline function is one instance for the whole program, so objects and
    // pages share it across source files. It also carries over from test to test, which is why
    // SetUp resets the counter.
    static Registry registry;
    return registry;
}

// The family of the inspected objects.
class FakeFamily final : public tovaline_test::OwnedDouble<IKQFamilyObject> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQFamilyObject)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQFamilyObject*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    // The GUID does not depend on the object passed in, so all inspected objects belong to one
    // family.
    STDMETHODIMP GetFamily(IUnknown*, GUID* family) override
    {
        *family = kFamily;
        return S_OK;
    }
};

// The page keys of one object: a state per page class.
class FakePageKeys final : public tovaline_test::OwnedDouble<IKQUIUDV> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQUIUDV)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQUIUDV*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetUDVState(REFGUID id, ULONG index, USHORT* state) override
    {
        // The page's state must be asked for with index -1, which is 0xFFFFFFFF as a ULONG. A
        // different index fails the test but does not stop the call.
        EXPECT_EQ(index, static_cast<ULONG>(-1));
        // Looking up with find keeps a read from adding an entry, and a page class without one has
        // state 0.
        auto found = states.find(id);
        *state = found == states.end() ? 0 : found->second;
        return S_OK;
    }
    // The change is recorded but the advised sink is not told. A test that needs a notification
    // calls the sink itself.
    STDMETHODIMP SetUDVState(REFGUID id, ULONG index, USHORT state, BOOL undo) override
    {
        EXPECT_EQ(index, static_cast<ULONG>(-1));
        EXPECT_EQ(undo, 1);
        states[id] = state;
        // The page class is not kept here, so commands for different pages would end up mixed in
        // one list in call order.
        sets.push_back(state);
        return S_OK;
    }
    STDMETHODIMP InvalidateCachedUDVState(REFGUID, ULONG) override { return S_OK; }
    STDMETHODIMP ResetToDefault(REFGUID id, ULONG, BOOL) override
    {
        // A reset leaves state 1, whatever was there before, and is counted apart from the states
        // set through SetUDVState.
        states[id] = 1;
        ++resets;
        return S_OK;
    }
    STDMETHODIMP ResetToDefaultAtTime(REFGUID id, ULONG, double time, BOOL) override
    {
        states[id] = 1;
        resetTimes.push_back(time);
        return S_OK;
    }
    STDMETHODIMP Advise(IKqNotifySink* s) override
    {
        // There is room for one sink, held without a reference; a later Advise replaces the
        // earlier one.
        sink = s;
        return S_OK;
    }
    STDMETHODIMP Unadvise(IKqNotifySink* s) override
    {
        // A sink that is no longer the current one is ignored, so a late Unadvise from an old
        // inspector cannot disconnect its successor.
        if (sink == s)
            sink = nullptr;
        return S_OK;
    }

    std::map<GUID, USHORT, GuidLess> states;
    std::vector<USHORT> sets;
    int resets = 0;
    std::vector<double> resetTimes;
    IKqNotifySink* sink = nullptr;
};

// An inspected object: its pages, its automation values by name, its family
// (through its parent face) and, when given, its page keys.
class FakeObject final : public tovaline_test::OwnedDouble<ISpecifyPropertyPages, IDispatch, IKQChild>,
                         public tovaline_test::HierarchyStub {
public:
    explicit FakeObject(std::vector<GUID> offered) : pages(std::move(offered)) {}
    ~FakeObject() override;

    // Two faces depend on the test's settings: withFamily opens the parent face, and keys opens
    // the hierarchy face. IUnknown is always the ISpecifyPropertyPages face, the same pointer that
    // U() passes and that the destructor looks for in the pages.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ISpecifyPropertyPages)
            *ppv = static_cast<ISpecifyPropertyPages*>(this);
        else if (riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IKQChild && withFamily)
            *ppv = static_cast<IKQChild*>(this);
        else if (riid == IID_IKQComponentHierarchy && keys)
            *ppv = static_cast<IKQComponentHierarchy*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The forwarding pair gives every face one shared count, that of OwnedDouble, whichever base a
    // reference is taken through.
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }

    STDMETHODIMP GetPages(CAUUID* out) override
    {
        out->cElems = static_cast<ULONG>(pages.size());
        // One element more than needed is allocated, so an object without pages still asks for a
        // non-empty block. With two pages that is 3 * 16 = 48 bytes while cElems stays 2. The
        // caller frees the block with CoTaskMemFree.
        out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * (pages.size() + 1)));
        std::copy(pages.begin(), pages.end(), out->pElems);
        return S_OK;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override
    {
        static const wchar_t* const kNames[] = {L"Solo", L"Bypass", L"Render"};
        for (DISPID id = 0; id < 3; ++id) {
            // Only the first name is looked at, with its exact case. A name must also still be in
            // known: erasing it there is how a test makes an object that lacks the control.
            if (std::wstring(names[0]) == kNames[id] && known.count(kNames[id])) {
                *ids = id + 1;
                return S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        // Id 3 is Render. It is answered before the flags are looked at, and the outcome travels
        // in the result variant while the call itself succeeds, so the caller has to read lVal to
        // learn it.
        if (id == 3) {
            ++renders;
            result->vt = VT_I4;
            result->lVal = renderResult;
            return S_OK;
        }
        // The flags must match exactly: a get combined with another flag falls through to
        // E_INVALIDARG. An id never set before reads as false, and the lookup adds it to the map.
        if (flags == DISPATCH_PROPERTYGET) {
            *result = Bool(values[id]);
            return S_OK;
        }
        // A put has to follow the automation rule in full: one argument, named DISPID_PROPERTYPUT,
        // and of type VT_BOOL.
        if (flags != DISPATCH_PROPERTYPUT || params->cArgs != 1 || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT || params->rgvarg[0].vt != VT_BOOL)
            return E_INVALIDARG;
        // The refusal comes before the recording, so neither puts nor values shows a refused
        // change.
        if (refusePut)
            return E_ACCESSDENIED;
        // The raw number is kept beside the boolean, so a test can tell 1 from -1 where values
        // would show true for both.
        puts.push_back(params->rgvarg[0].boolVal);
        values[id] = params->rgvarg[0].boolVal != 0;
        return S_OK;
    }

    STDMETHODIMP SetParent(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        if (riid != IID_IKQFamilyObject)
            return *parent = nullptr, E_NOINTERFACE;
        // Each call makes a new family. It starts with one reference, QueryInterface adds the
        // caller's, and the Release below drops the first, so the caller holds the only one left.
        auto* family = new FakeFamily;
        const HRESULT hr = family->QueryInterface(riid, reinterpret_cast<void**>(parent));
        family->Release();
        return hr;
    }

    STDMETHODIMP GetRootComponent(tagKQComponent* root) override
    {
        *root = tagKQComponent{};
        return S_OK;
    }
    STDMETHODIMP GetComponentAttribute(const tagKQComponent&, REFGUID attribute, KQVARIANT* value) override
    {
        // The variant goes both ways: on entry it names the wanted hierarchy by GUID, on return it
        // holds the keys with a reference for the caller. It is therefore checked before being
        // overwritten.
        if (attribute != KQATTR_UDVHierarchy || value->vt != VT_KQGUID || value->guid != CLSID_KQSmallUDVHierarchy)
            return E_INVALIDARG;
        value->vt = VT_UNKNOWN;
        value->punkVal = static_cast<IKQUIUDV*>(keys);
        // No null check is needed on the usual way here, as QueryInterface gives out the hierarchy
        // face only when keys is set.
        keys->AddRef();
        return S_OK;
    }

    std::vector<GUID> pages;
    std::set<std::wstring> known{L"Solo", L"Bypass", L"Render"};
    // Tests read and write this directly by id to set up a starting value or check the outcome,
    // without going through Invoke.
    std::map<DISPID, bool> values;
    std::vector<VARIANT_BOOL> puts;
    bool refusePut = false;
    bool withFamily = true;
    LONG renderResult = 0;
    int renders = 0;
    FakePageKeys* keys = nullptr; // owned when set
};

// A page: it records what it is asked and holds its objects without references.
class FakePage : public tovaline_test::OwnedDouble<IPropertyPage, IKqPropertyPage> {
public:
    explicit FakePage(std::wstring name) : title(std::move(name)) { Pages().pages.insert(this); }
    ~FakePage() override { Pages().pages.erase(this); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Clearing withMode makes the page look like a plain IPropertyPage that knows no page
        // modes.
        if (riid == IID_IUnknown || riid == IID_IPropertyPage)
            *ppv = static_cast<IPropertyPage*>(this);
        else if (riid == IID_IKqPropertyPage && withMode)
            *ppv = static_cast<IKqPropertyPage*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* s) override
    {
        site = s;
        return S_OK;
    }
    STDMETHODIMP Activate(HWND parent, const RECT*, BOOL) override
    {
        ++activations;
        // Window handles in these tests are widget pointers, as InspectorTest::Activate passes its
        // parent widget, so the handle can be kept as a QWidget.
        window = static_cast<QWidget*>(parent);
        return S_OK;
    }
    STDMETHODIMP Deactivate() override
    {
        ++deactivations;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override
    {
        // The strings come from CoTaskMemAlloc because the caller frees them; the extra character
        // is for the terminator. A title of "A" takes two wchar_t. The help file field is written
        // only when helpFile is not empty and otherwise keeps what the caller put there.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(wchar_t)));
        std::wcscpy(info->pszTitle, title.c_str());
        info->size = SIZE{120, 80};
        if (!helpFile.empty()) {
            info->pszHelpFile = static_cast<LPOLESTR>(CoTaskMemAlloc((helpFile.size() + 1) * sizeof(wchar_t)));
            std::wcscpy(info->pszHelpFile, helpFile.c_str());
        }
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** list) override
    {
        ++setObjectsCalls;
        // The new list replaces the old one, and a count of 0 empties it. No references are taken,
        // so an object can die while listed here; its destructor then counts that.
        objects.assign(list, list + count);
        return S_OK;
    }
    STDMETHODIMP Show(UINT command) override
    {
        // Whatever the command, only SW_HIDE counts as hidden.
        shown = command != SW_HIDE;
        return S_OK;
    }
    STDMETHODIMP Move(const RECT*) override { return S_OK; }
    STDMETHODIMP IsPageDirty() override { return dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Apply() override
    {
        // Attempts are counted, including those that fail. A failing applyResult leaves the page
        // dirty, as with a page that could not store its values.
        ++applies;
        if (FAILED(applyResult))
            return applyResult;
        dirty = false;
        return S_OK;
    }
    STDMETHODIMP Help(LPCOLESTR) override { return helpResult; }
    STDMETHODIMP TranslateAcceleratorW(MSG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE m) override
    {
        mode = m;
        return S_OK;
    }

    std::wstring title;
    IPropertyPageSite* site = nullptr;
    QWidget* window = nullptr;
    std::vector<IUnknown*> objects;
    int setObjectsCalls = 0;
    int activations = 0;
    int deactivations = 0;
    int applies = 0;
    bool shown = false;
    bool dirty = false;
    bool withMode = true;
    HRESULT applyResult = S_OK;
    HRESULT helpResult = E_NOTIMPL;
    std::wstring helpFile;
    KQPROPERTYPAGEMODE mode = KQPROPERTYPAGEMODE_TRANSACTED;
};

// The body stands here because it needs the complete FakePage. Held pointers are compared with the
// ISpecifyPropertyPages face, which is what Inspect passes on; a page holding the object twice
// counts twice.
inline FakeObject::~FakeObject()
{
    for (FakePage* page : Pages().pages)
        for (IUnknown* held : page->objects)
            if (held == static_cast<ISpecifyPropertyPages*>(this))
                ++Pages().objectsDestroyedWhileHeld;
    if (keys)
        keys->Release();
}

// A page is made by the function stored for its class, called from TestInspector::CreatePage. The
// list of made pages keeps every one in order, so a test can still examine a page after the
// inspector has dropped it.
class TestInspector;

// Pages by class: each class makes a new page through its maker; the pages
// made are kept (with a reference) until the test ends.
struct PageMakers {
    std::map<GUID, std::function<IPropertyPage*()>, GuidLess> makers;
    std::map<GUID, std::vector<FakePage*>, GuidLess> made;
    void Clear();
};
inline PageMakers& Makers()
{
    static PageMakers makers;
    return makers;
}

class FakeUndoManager : public tovaline_test::OwnedDouble<IKqUndoManager> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKqUndoManager)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKqUndoManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Clear() override { return S_OK; }
    STDMETHODIMP AddEvent(IKqUndoClient*, tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP RemoveClientEvents(IKqUndoClient*) override { return S_OK; }
    STDMETHODIMP RemoveEventsOfType(const GUID*) override { return S_OK; }
    // The inspector is expected to open its group without a name and without a client. Opens,
    // closes and cancels are counted separately, so the counts show how many steps were made but
    // not the order of the calls.
    STDMETHODIMP OpenComplexEvent(const wchar_t* name, IKQUndoClientComplex* complex) override
    {
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(complex, nullptr);
        ++opens;
        return S_OK;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        ++closes;
        return S_OK;
    }
    STDMETHODIMP_(BOOL) IsBusy() override { return FALSE; }
    STDMETHODIMP DiscardRedo() override { return S_OK; }
    STDMETHODIMP CancelComplexEvent() override
    {
        ++cancels;
        return S_OK;
    }
    int opens = 0;
    int closes = 0;
    int cancels = 0;
};

class FakeXThreadNotifier : public tovaline_test::OwnedDouble<IKQXThreadNotifier> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQXThreadNotifier)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQXThreadNotifier*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // Only the latest post is remembered, and nothing is delivered. A test calls Notify on the
    // recorded sink to play the part of the window's thread.
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* s, ULONG c, void*, ULONG f) override
    {
        sink = s;
        code = c;
        flags = f;
        ++posts;
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return S_OK; }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override
    {
        // Counts the calls that cancel all of a sink's notifications; cancelling a single one is
        // not counted.
        ++cancels;
        return S_OK;
    }
    STDMETHODIMP FlushNotifications() override { return S_OK; }
    IKQXThreadNotifySink* sink = nullptr;
    ULONG code = 0;
    ULONG flags = 0;
    int posts = 0;
    int cancels = 0;
};

// The overrides replace what the inspector would otherwise get from outside: its pages, undo
// manager, notifier and transport time. With the defaults below, it finds no manager, no notifier
// and no time.
class TestInspector : public dovrik::CKqPropertyInspector {
public:
    FakeUndoManager* undo = nullptr;        // not owned
    FakeXThreadNotifier* xthread = nullptr; // not owned
    // A negative value means there is no transport. Zero is already a valid time.
    double transportTime = -1.0;

    using CKqPropertyInspector::GetPageAreaRect;

protected:
    HRESULT CreatePage(REFCLSID clsid, IPropertyPage** page) override
    {
        auto found = Makers().makers.find(clsid);
        // A class that no test registered is reported as one missing from the registry, which lets
        // a test offer a page that cannot be made.
        if (found == Makers().makers.end())
            return REGDB_E_CLASSNOTREG;
        *page = found->second();
        return *page ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT QueryUndoManager(IKqUndoManager** manager) override
    {
        if (!undo)
            return E_FAIL;
        // The caller receives a reference of its own and releases it, while the test keeps
        // ownership of the fake.
        undo->AddRef();
        *manager = undo;
        return S_OK;
    }
    HRESULT QueryXThreadNotifier(IKQXThreadNotifier** notifier) override
    {
        if (!xthread)
            return E_FAIL;
        xthread->AddRef();
        *notifier = xthread;
        return S_OK;
    }
    HRESULT GetTransportTime(double* time) override
    {
        if (transportTime < 0)
            return S_FALSE;
        *time = transportTime;
        return S_OK;
    }
};

// A page that is itself a frame: it hosts a second inspector, as a nested
// page does.
class FramePage final : public FakePage, public IPropertyFrame, public IKQChild {
public:
    // The nested inspector starts with one reference, owned by this page and released in the
    // destructor. Its undo and xthread stay null unless a test sets them.
    explicit FramePage(std::wstring name) : FakePage(std::move(name)), inner(new TestInspector) {}
    ~FramePage() override { inner->Release(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPropertyFrame) {
            *ppv = static_cast<IPropertyFrame*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IKQChild) {
            *ppv = static_cast<IKQChild*>(this);
            AddRef();
            return S_OK;
        }
        return FakePage::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return FakePage::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FakePage::Release(); }

    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override
    {
        // The call is recorded first, then the nested inspector is activated in the same parent
        // window, and its result is the page's answer.
        FakePage::Activate(parent, rect, modal);
        return inner->Activate(parent, 0, 0, 0x800, FALSE);
    }
    STDMETHODIMP Deactivate() override
    {
        FakePage::Deactivate();
        return inner->Deactivate();
    }
    STDMETHODIMP Activate(HWND, UINT, UINT, ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Show(UINT command) override { return FakePage::Show(command); }
    STDMETHODIMP Move(UINT, UINT) override { return S_OK; }
    STDMETHODIMP Move(const RECT*) override { return S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return FakePage::Apply(); }
    STDMETHODIMP SetCaption(const wchar_t*) override { return E_NOTIMPL; }
    // Objects that arrive through the frame face go to the nested inspector. Those set through the
    // page face, in the shorter overload below, are only recorded and do not reach it.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                            IKQPropPageNode** nodes) override
    {
        return inner->SetObjects(count, objects, pageCount, pages, nodes);
    }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** list) override { return FakePage::SetObjects(count, list); }
    STDMETHODIMP GetTabSelectionPath(wchar_t* buffer, UINT size) override
    {
        return inner->GetTabSelectionPath(buffer, size);
    }
    STDMETHODIMP SetParent(IUnknown* parent) override { return inner->SetParent(parent); }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override { return inner->GetParent(riid, parent); }

    TestInspector* inner;
};

// Registers a page class whose pages are FakePages (or FramePages) titled `name`.
template <class Page = FakePage> void AddPageClass(const GUID& clsid, const std::wstring& name)
{
    // The class and name are captured by value because the function outlives this call.
    // Registering a class again replaces its maker but keeps the pages already made.
    Makers().makers[clsid] = [clsid, name]() -> IPropertyPage* {
        auto* page = new Page(name);
        // The page now has two references: the one from its creation goes to the inspector that
        // asked for it, and this one belongs to the list of made pages.
        page->AddRef();
        Makers().made[clsid].push_back(page);
        return static_cast<IPropertyPage*>(page);
    };
}

inline void PageMakers::Clear()
{
    makers.clear();
    // The lists are moved out before anything is released, so whatever a page's destructor sets
    // off finds the shared map already empty and cannot disturb this loop.
    auto pages = std::move(made);
    made.clear();
    for (auto& [clsid, list] : pages)
        for (FakePage* page : list)
            static_cast<IPropertyPage*>(page)->Release();
}

// The newest page of the class, or null when none was made. An older page of the same class may
// still exist if the inspector has made several.
inline FakePage* LastPage(const GUID& clsid)
{
    auto& made = Makers().made[clsid];
    return made.empty() ? nullptr : made.back();
}

class InspectorTest : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // The platform is read when the QApplication is created, so it has to be chosen before
        // that. Offscreen lets the tests run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv for as long as it lives, so they must
        // outlast this function.
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        // Makers and pages live in program-wide statics. A derived SetUp must register its page
        // classes after this call, or they are wiped here.
        Makers().Clear();
        Pages().objectsDestroyedWhileHeld = 0;
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(640, 480);
        m_inspector = new TestInspector;
    }
    void TearDown() override
    {
        // The order matters. The inspector goes first, while its window exists. The objects go
        // before the pages, so that an object's destructor can still find a page that holds it.
        // The application goes after every widget.
        Replace(nullptr);
        m_parent.reset();
        for (FakeObject* object : m_objects)
            object->Release();
        m_objects.clear();
        Makers().Clear();
        m_cpm.reset();
        m_app.reset();
        ContentModuleTest::TearDown();
    }

    // Ends the inspector as its clients do, and takes the next one.
    void Replace(TestInspector* next)
    {
        // Takes over the reference to next, which may be null, as in TearDown. The old inspector
        // is deactivated before its release. Its undo and xthread settings are not carried over,
        // but the fixture's objects stay and can be inspected again.
        if (m_inspector) {
            m_inspector->Deactivate();
            m_inspector->Release();
        }
        m_inspector = next;
    }
    // An object offering the pages (held by the fixture).
    FakeObject* Object(std::vector<GUID> pages)
    {
        // The fixture keeps the first reference until TearDown, so a test may use the returned
        // pointer throughout, even after the inspector has let the object go.
        auto* object = new FakeObject(std::move(pages));
        m_objects.push_back(object);
        return object;
    }
    static IUnknown* U(FakeObject* object) { return static_cast<ISpecifyPropertyPages*>(object); }
    HRESULT Inspect(std::vector<FakeObject*> objects)
    {
        // The list lives only for the length of the call. No page classes are named, so the count
        // is 0 and the list null.
        std::vector<IUnknown*> list;
        for (FakeObject* object : objects)
            list.push_back(U(object));
        return m_inspector->SetObjects(static_cast<ULONG>(list.size()), list.data(), 0, nullptr, nullptr);
    }
    HRESULT Activate() { return m_inspector->Activate(static_cast<HWND>(m_parent.get()), 0, 0, 0x409, FALSE); }
    std::vector<std::wstring> Tabs() const
    {
        std::vector<std::wstring> tabs;
        // Before there is a tab control the answer is an empty list, not a failure.
        if (auto* tabCtrl = m_inspector->TabCtrl())
            for (int i = 0; i < tabCtrl->count(); ++i)
                tabs.push_back(tabCtrl->tabText(i).toStdWString());
        return tabs;
    }
    std::wstring Remembered(const std::wstring& key)
    {
        VARIANT value;
        VariantInit(&value);
        // A missing key and a value that is not a string give the same "(none)", so a test cannot
        // tell the two apart by this answer.
        if (FAILED(m_cpm->GetValue(key.c_str(), &value)) || value.vt != VT_BSTR)
            return L"(none)";
        // The text is copied before VariantClear frees the string it came from.
        std::wstring text = value.bstrVal;
        VariantClear(&value);
        return text;
    }

    std::unique_ptr<QApplication> m_app;
    ComPtr<IKqCurrentProperties> m_cpm;
    std::unique_ptr<QWidget> m_parent;
    TestInspector* m_inspector = nullptr;
    std::vector<FakeObject*> m_objects;
};

} // namespace inspector_test
