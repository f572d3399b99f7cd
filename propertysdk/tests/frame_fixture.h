// Doubles for the SDK's frames: a child frame made by class identifier
// through a registry of the test's own, its inspector page, inspected
// objects with a class, properties, a component hierarchy, a preset state
// and an animation, a families manager, and a cross-thread notifier that
// delivers only when the test pumps it.
#pragma once

#include <nornik/base_property_frame.h>
#include <nornik/toolbar_property_frame.h>

#include <tamsk/control_ids.h>

#include <corbel/anim_object.h>
#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>

#include <platform/module.h>
#include <platform/persist.h>
#include <platform/property_pages.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/families_double.h>
#include <tovaline_testing/hierarchy_double.h>
#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/property_frame_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nornik_test {

// {7A1E52C0-3B64-4D0E-9E21-5C4F1D2A6B01} and neighbours: the test's own classes and families.
inline constexpr GUID kChildFrameClass = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x01}};
inline constexpr GUID kEffectFamily = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x02}};
inline constexpr GUID kOtherFamily = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x03}};
inline constexpr GUID kBlurClass = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x04}};
inline constexpr GUID kGlowClass = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x05}};
inline constexpr GUID kClipClass = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x06}};
// SetUp writes no registry entry for this class, and MakeTestClass has no branch of its own for
// it: without a hook in g_otherClasses it ends in CLASS_E_CLASSNOTAVAILABLE.
inline constexpr GUID kMissingChildClass = {0x7A1E52C0, 0x3B64, 0x4D0E, {0x9E, 0x21, 0x5C, 0x4F, 0x1D, 0x2A, 0x6B, 0x07}};

// The child frame's active page: what it is told of keywords and sizes, and its property sets.
class PageDouble final : public IKQEditor, public IKQPropertyPageLayout, public IKQRequestViewSize {
public:
    // The three bases each carry an IUnknown, so the identity is fixed to the IKQEditor one.
    // FakeChildFrame::GetCurrentPage hands out that same pointer, which keeps identity comparisons
    // valid.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQEditor)
            *out = static_cast<IKQEditor*>(this);
        else if (iid == IID_IKQPropertyPageLayout)
            *out = static_cast<IKQPropertyPageLayout*>(this);
        else if (iid == IID_IKQRequestViewSize)
            *out = static_cast<IKQRequestViewSize*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the page is a plain member of FakeChildFrame. The
    // count exists for the balance check in TearDown.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetFilterKeywords(wchar_t** keywords) override { return *keywords = nullptr, S_FALSE; }
    // A null pointer is logged as "(null)", so a test can tell it from an empty string, which is
    // logged as empty.
    STDMETHODIMP SetFilterKeywords(const wchar_t* keywords) override
    {
        filters.emplace_back(keywords ? keywords : L"(null)");
        return S_OK;
    }
    // Without withSets the call fails and leaves both outputs untouched. Otherwise the caller must
    // free the array with CoTaskMemAlloc's counterpart and release each entry. The array has room
    // for at least one pointer, so an empty list still asks for a non-zero block and reports a
    // count of 0.
    STDMETHODIMP GetPropertySets(IUnknown*** out, ULONG* count) override
    {
        if (!withSets)
            return E_NOTIMPL;
        *count = static_cast<ULONG>(sets.size());
        *out = static_cast<IUnknown**>(CoTaskMemAlloc(sizeof(IUnknown*) * std::max<size_t>(1, sets.size())));
        for (size_t i = 0; i < sets.size(); ++i) {
            (*out)[i] = sets[i];
            // The reference belongs to the caller; the entries in sets stay uncounted by the page
            // itself.
            sets[i]->AddRef();
        }
        return S_OK;
    }
    STDMETHODIMP GetHelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetHelpContext(DWORD*) override { return E_NOTIMPL; }
    // The four numbers all differ, so a mix-up of width with height, or of minimum with maximum,
    // shows in a test.
    STDMETHODIMP GetMinMaxSize(SIZE* minimum, SIZE* maximum) override
    {
        *minimum = SIZE{10, 20};
        *maximum = SIZE{300, 400};
        return S_OK;
    }

    // Starts at zero, unlike the count of InspectedObject: the page itself holds no reference, so
    // a balanced test ends at zero again.
    std::atomic<ULONG> refs{0};
    std::vector<std::wstring> filters;
    bool withSets = false;
    std::vector<IUnknown*> sets; // borrowed
};

// The hosted child frame: it records what the frame passes on and shows its page.
class FakeChildFrame final : public tovaline_test::ChildFrameDouble<IKqPropertyFrame>, public IKQPropertyPageInfo {
public:
    // With withPage off, the page info request goes to the base class like other identifiers,
    // which lets a test present a child frame that does not offer it here. A null out also goes to
    // the base.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IID_IKQPropertyPageInfo && withPage) {
            *out = static_cast<IKQPropertyPageInfo*>(this);
            AddRef();
            return S_OK;
        }
        return ChildFrameDouble::QueryInterface(iid, out);
    }
    // Both bases declare AddRef and Release. These overrides serve both and send them to the one
    // count in ChildFrameDouble, so a reference taken through either interface is seen by the
    // check in TearDown.
    STDMETHODIMP_(ULONG) AddRef() override { return ChildFrameDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return ChildFrameDouble::Release(); }
    STDMETHODIMP GetCurrentPage(IUnknown** out) override
    {
        *out = static_cast<IKQEditor*>(&page);
        // Counted for the caller, as for any COM out pointer; a frame that forgets to release it
        // fails the page.refs check in TearDown.
        page.AddRef();
        return S_OK;
    }

    bool withPage = true;
    PageDouble page;
};

using FamiliesDouble = tovaline_test::FrameFamiliesDouble;
using tovaline_test::PumpedNotifier;

// An inspected object: a class, properties, a component hierarchy that
// records who is advised on its root, a preset state, a description, an
// animation with keys, and the property sink of a key change.
class InspectedObject final : public IPersistStream,
                              public IKQProperties,
                              public tovaline_test::HierarchyStub,
                              public tovaline_test::AnimKeysDouble,
                              public IKQPropertyNotifySink,
                              public IDispatch {
public:
    explicit InspectedObject(const GUID& clsid) : clsid(clsid) {}
    // A direct conversion to IUnknown would be ambiguous with this many interface bases. Going
    // through IPersistStream gives the same pointer that QueryInterface returns for IID_IUnknown,
    // so the two compare equal.
    IUnknown* Unk() { return static_cast<IPersistStream*>(this); }
    // The flags are read at each request, so set withProperties, withHierarchy, animated and
    // description before a frame sees the object. Clearing one later refuses new requests but does
    // not take back an interface already handed out. IDispatch is present only while description
    // is not empty.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else if (iid == IID_IKQProperties && withProperties)
            *out = static_cast<IKQProperties*>(this);
        else if (iid == IID_IKQComponentHierarchy && withHierarchy)
            *out = static_cast<IKQComponentHierarchy*>(this);
        else if (iid == IID_IKQAnimObject && animated)
            *out = static_cast<IKQAnimObject*>(this);
        else if (iid == IID_IKQPropertyNotifySink)
            *out = static_cast<IKQPropertyNotifySink*>(this);
        else if (iid == IID_IDispatch && !description.empty())
            *out = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes: the fixture's unique_ptr owns the object. Its share is the initial count of
    // 1, and TearDown expects exactly that value once the frames are gone.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = clsid, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // IKQProperties
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT*, const KQPARAMS*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(REFGUID, const KQVARIANT*, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }
    // IKQComponentHierarchy: the root and the sinks advised on it.
    STDMETHODIMP GetRootComponent(tagKQComponent* root) override
    {
        *root = tagKQComponent{};
        // A marker value that Advise checks, so a sink advised on a component other than this root
        // is refused with E_INVALIDARG. Change both places together.
        root->kind = 7;
        return S_OK;
    }
    STDMETHODIMP Advise(const tagKQComponent& component, WORD, WORD, REFIID iid, IUnknown* sink) override
    {
        if (component.kind != 7 || iid != IID_IKQComponentHierarchyNotifySink)
            return E_INVALIDARG;
        // The sink is stored without a reference, and duplicates are kept: advising one sink twice
        // and unadvising it once leaves one entry, so an unbalanced frame shows in advised.
        advised.push_back(sink);
        return S_OK;
    }
    // The match is by raw pointer, so the frame must pass the same interface pointer it gave to
    // Advise. The component is ignored, and an unknown sink yields S_FALSE with the list
    // unchanged.
    STDMETHODIMP Unadvise(const tagKQComponent&, IUnknown* sink) override
    {
        const auto it = std::find(advised.begin(), advised.end(), sink);
        if (it == advised.end())
            return S_FALSE;
        advised.erase(it);
        return S_OK;
    }
    // IKQAnimObject
    STDMETHODIMP GetStateEx(double t, ULONG* state) override
    {
        *state = stateBits | (KeyAt(t) ? KQANIMSTATE_KEY : 0);
        return S_OK;
    }
    // Logged after the base has run and whether or not it succeeded. Together with BeginChanges
    // and EndChanges this shows the order of a key change: one that is properly bracketed reads
    // begin, key, end.
    STDMETHODIMP SetKeyEx(double t, tagKQAnim_SetKeyType type) override
    {
        const HRESULT hr = AnimKeysDouble::SetKeyEx(t, type);
        changeLog.push_back(L"key");
        return hr;
    }
    STDMETHODIMP GetEffectCLSID(GUID* out) override { return *out = clsid, S_OK; }
    STDMETHODIMP IsCutCopyEnabled(double, int* enabled) override { return *enabled = 1, S_OK; }
    // IKQPropertyNotifySink
    STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return changeLog.push_back(L"begin"), S_OK; }
    // Accepted but not logged, as are the two notices below, so this class adds nothing but begin,
    // key and end to changeLog.
    STDMETHODIMP PropertyChanged(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return S_OK;
    }
    STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override { return S_OK; }
    STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return S_OK;
    }
    STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return changeLog.push_back(L"end"), S_OK; }
    // IDispatch: property 11000 is the description.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // The flags are tested as a bit mask, so a call that combines DISPATCH_PROPERTYGET with
        // DISPATCH_METHOD is still answered. A null result is refused here because the lines below
        // write through it.
        if (id != 11000 || !(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_BSTR;
        // A fresh string for each call, which the caller frees, usually with VariantClear.
        result->bstrVal = SysAllocString(description.c_str());
        return S_OK;
    }

    // Reported both by GetClassID and by GetEffectCLSID, so the persistence and animation
    // interfaces agree on the class.
    GUID clsid;
    std::atomic<ULONG> refs{1};
    bool withProperties = true;
    bool withHierarchy = true;
    bool animated = false;
    // GetStateEx adds KQANIMSTATE_KEY to these bits when there is a key at the asked time, so a
    // test need not set that bit here.
    ULONG stateBits = KQANIMSTATE_VALID;
    std::wstring description;
    std::vector<IUnknown*> advised; // borrowed
    std::vector<std::wstring> changeLog;
};

// The parts every test frame shares: an identity with its own count, and
// the named notifications handed to PropertyChanged.
template <class Base> class FrameOf : public Base {
public:
    using Base::Base;
    IKqPropertyFrame* Face() { return static_cast<IKqPropertyFrame*>(this); }
    // The same pointer as Face, typed as IUnknown. Naming one base fixes the path, so TestFrame's
    // QueryInterface and the fixture's list of frames use one identity.
    IUnknown* Identity() { return static_cast<IKqPropertyFrame*>(this); }
    STDMETHODIMP GetTabSelectionPath(wchar_t*, UINT) override { return S_FALSE; }
    STDMETHODIMP SetSelectionProvider(IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP SetLargeInspector(BOOL) override { return S_OK; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        // The count is not passed on: the receiver gets the pointer to the first value, or null
        // when count is 0 even if values is not null. The explicit this-> is needed because Base
        // is a template parameter, and an unqualified name would not be looked up in it.
        return this->PropertyChanged(name, 0, count ? values : nullptr, 0);
    }
    using Base::Notify;
    std::vector<std::wstring> messages;

protected:
    // Records the message instead of showing a box, which would wait for a user. Caption "Preset"
    // with text "Not found" is stored as "Preset: Not found". Neither pointer may be null, since
    // both go straight into string operations.
    void ShowMessage(const wchar_t* text, const wchar_t* caption) override
    {
        messages.push_back(std::wstring(caption) + L": " + text);
    }
};

// A base frame with the three buttons, a thumbnail and the child frame's place.
class TestFrame : public FrameOf<CKQBasePropertyFrame> {
public:
    explicit TestFrame(const GUID& child = kChildFrameClass) : FrameOf(200, kEffectFamily, child)
    {
        resize(320, 200);
        // The buttons are told apart by control id alone; they have no text and no geometry. As
        // children of the frame they are deleted by Qt together with it.
        for (int id : {nornik::frame_ids::SavePreset, nornik::frame_ids::LoadPreset, nornik::frame_ids::Help}) {
            auto* button = new QPushButton(this);
            tamsk::SetControlId(button, id);
        }
        m_place = new QLabel(this);
        m_place->setGeometry(10, 20, 180, 150);
        m_thumbnail = new QLabel(this);
        m_thumbnail->setGeometry(250, 10, 44, 44);
        // Must equal what GetThumbnailID returns.
        tamsk::SetControlId(m_thumbnail, 5000);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // The identity is answered here so that it matches Identity(); other interfaces, and a
        // null out, are left to the base frame.
        if (out && iid == IID_IUnknown) {
            *out = Identity();
            AddRef();
            return S_OK;
        }
        return CKQBasePropertyFrame::QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_refs no longer exists after the delete.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    QWidget* GetChildFrameWnd() override { return m_place; }
    int GetThumbnailID() override { return 5000; }
    QWidget* GetThumbnailWnd() override { return m_thumbnail; }
    HRESULT OnComponentChanged(const tagKQComponent& component, IUnknown* object, USHORT word1, USHORT word2,
                               const KQPARAMS* params) override
    {
        // The object pointer is kept without a reference, so use it for comparison only. A null
        // params is recorded as a count of 0, just like an empty one. The thread id lets a test
        // check on which thread the notice arrived.
        changes.push_back({component.kind, object, word1, word2, params ? params->ulCount : 0,
                           std::this_thread::get_id()});
        return S_OK;
    }
    // This and the post notification go into one list, so events shows their order as well as
    // their number.
    HRESULT FSendPreLoadPresetNotification() override { return events.push_back(L"pre"), S_OK; }
    HRESULT FSendPostLoadPresetNotification() override { return events.push_back(L"post"), S_OK; }
    // The arguments are recorded first, whichever way the call ends. Then realBrowser runs the
    // base implementation, no offered preset gives E_FAIL with preset untouched, and otherwise the
    // offered preset is returned at once without any window.
    HRESULT BrowseLoadPreset(const GUID& family, const GUID& objectClass, const wchar_t* filter,
                             IKQPreset** preset) override
    {
        browsedFamily = family;
        browsedClass = objectClass;
        browsedFilter = filter ? filter : L"";
        if (realBrowser)
            return CKQBasePropertyFrame::BrowseLoadPreset(family, objectClass, filter, preset);
        if (!offered)
            return E_FAIL;
        *preset = offered;
        // The caller receives its own reference to release, while the test keeps the one it had.
        offered->AddRef();
        return S_OK;
    }
    // Nothing is created. The call is recorded even when saveResult is a failure, so a test can
    // check both the arguments and how the frame handles the error. The four texts become
    // std::wstring and must not be null; a null bitmap pointer is stored as a null handle.
    HRESULT CreateNewPreset(IUnknown* object, const wchar_t* folder, const wchar_t* name, const wchar_t* text,
                            const wchar_t* description, const GUID& family, HBITMAP* bitmap) override
    {
        saved.push_back({object, folder, name, text, description, family, bitmap ? *bitmap : nullptr});
        return saveResult;
    }
    HRESULT GetBrowserCheckInfo(int* show, CString* text, int* value, HBITMAP* bitmap) override
    {
        // The base runs first so that the values below replace its answers instead of being
        // overwritten by them. With withCheckBox on, all four pointers must be valid. The base's
        // result is returned in either case.
        const HRESULT hr = CKQBasePropertyFrame::GetBrowserCheckInfo(show, text, value, bitmap);
        if (withCheckBox) {
            *show = 1;
            *text = L"Use the picture";
            *value = 1;
            *bitmap = checkBitmap;
        }
        return hr;
    }
    int RunModalFrame(UINT x, UINT y, ULONG flags, QWidget* parent) override
    {
        // Counted before the base call, so the number already includes a run that has not returned
        // yet.
        ++modalRuns;
        return CKQBasePropertyFrame::RunModalFrame(x, y, flags, parent);
    }

    struct Change {
        BYTE kind;
        IUnknown* object;
        USHORT word1;
        USHORT word2;
        ULONG params;
        std::thread::id thread;
    };
    // The strings are copies and outlive the call; object and bitmap are the caller's raw values
    // and are not kept alive.
    struct Saved {
        IUnknown* object;
        std::wstring folder, name, text, description;
        GUID family;
        HBITMAP bitmap;
    };
    std::vector<Change> changes;
    std::vector<std::wstring> events;
    IKQPreset* offered = nullptr; // borrowed
    bool realBrowser = false;
    GUID browsedFamily = GUID_NULL;
    GUID browsedClass = GUID_NULL;
    std::wstring browsedFilter;
    std::vector<Saved> saved;
    HRESULT saveResult = S_OK;
    bool withCheckBox = false;
    HBITMAP checkBitmap = nullptr;
    int modalRuns = 0;

private:
    // The initial 1 is the creator's reference, which Make hands to the fixture's list.
    std::atomic<ULONG> m_refs{1};
    QLabel* m_place;
    QLabel* m_thumbnail;
};

// The creator given to the test library is a plain function pointer with no room for state, so
// MakeTestClass finds the current test's child through this global. It is valid only between SetUp
// and TearDown.
inline FakeChildFrame* g_childFrame = nullptr;
using ClassCreator = HRESULT (*)(REFCLSID, REFIID, void**);
// A test that serves further classes puts its own creator here; MakeTestClass asks it for whatever
// it does not make itself. TearDown clears it, so it does not leak into the next test.
inline ClassCreator g_otherClasses = nullptr;

inline HRESULT MakeTestClass(REFCLSID clsid, REFIID iid, void** out)
{
    // Nothing new is made: creating the child class twice gives two references to the same fixture
    // member. The test can therefore inspect child directly, but what it recorded is shared by all
    // frames of that test.
    if (clsid == kChildFrameClass && g_childFrame)
        return g_childFrame->QueryInterface(iid, out);
    if (g_otherClasses)
        return g_otherClasses(clsid, iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The frames' world: a registry of the test's own in which the child frame
// (and the classes a test adds) are made by the test, the families, and the
// pumped notifier.
class FrameTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name go into the folder name, so the registry files of different tests
        // can be told apart.
        m_folder = tovaline_test::MakeTempFolder(std::string("nornik_") + info->test_suite_name() + "_" + info->name());
        // Must come before Serve, which writes the class entry into the registry that is current
        // at that moment.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        g_childFrame = &child;
        Serve(kChildFrameClass);
        // The registry of the test holds no install record: the table counts as initialised all the same.
        KQInitGenericObjects();
        families = new FamiliesDouble();
        // Two classes share kEffectFamily, the family TestFrame is built with, and one lies
        // outside it. A test can thus inspect two objects of the frame's family, or mix in
        // kClipClass as a stranger.
        families->members = {{kBlurClass, kEffectFamily}, {kGlowClass, kEffectFamily}, {kClipClass, kOtherFamily}};
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
        notifier = new PumpedNotifier();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    }
    void TearDown() override
    {
        // Frames go before the host window: a frame parented to the host would be deleted by Qt
        // along with it, and this Release would then touch a dead object. They also go while the
        // families and the notifier are still registered, so a frame can reach them as it shuts
        // down.
        for (IUnknown* frame : m_frames)
            frame->Release();
        m_frames.clear();
        m_host.reset();
        KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, nullptr);
        KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, nullptr);
        KQTermGenericObjects();
        // This gives up the fixture's own reference, separate from the table entry cleared above.
        // The pointer is still null if an assertion ended SetUp early.
        if (families)
            families->Release();
        if (notifier)
            notifier->Release();
        // These checks stand after the frames and the generic objects are gone, when no one should
        // hold a reference. A count left over points to a missing Release, and a huge one to a
        // Release too many, since the counts are unsigned.
        EXPECT_EQ(child.refs, 0u);
        EXPECT_EQ(child.page.refs, 0u);
        for (auto& object : m_objects)
            EXPECT_EQ(object->refs, 1u);
        g_childFrame = nullptr;
        g_otherClasses = nullptr;
        if (m_server) {
            // The creator is withdrawn before the library is let go, so no pointer to
            // MakeTestClass stays behind if the library remains loaded through another reference.
            platform::ProcAs<void (*)(ClassCreator)>(m_server, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(m_server);
        }
        std::filesystem::remove_all(m_folder);
        OffscreenApplicationTest::TearDown();
    }
    // Class `clsid` is made by the test's creator.
    void Serve(const GUID& clsid)
    {
        const std::wstring module = platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
        // Loaded on the first call and kept, so serving several classes adds one library
        // reference, matching the single FreeLibrary in TearDown.
        if (!m_server) {
            m_server = LoadLibraryW(module.c_str());
            ASSERT_TRUE(m_server);
        }
        platform::ProcAs<void (*)(ClassCreator)>(m_server, "pendra_test_set_effect_creator")(&MakeTestClass);
        // A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough; a
        // smaller buffer would make StringFromGUID2 return 0 and leave no usable text.
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        // For kChildFrameClass the key is
        // CLSID\{7A1E52C0-3B64-4D0E-9E21-5C4F1D2A6B01}\InprocServer32, holding the path of the
        // test library. Creation by class identifier is thereby led to that library and from there
        // to MakeTestClass.
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, module);
    }
    // A frame released by the fixture.
    template <class Frame = TestFrame, class... Args> Frame* Make(Args&&... args)
    {
        auto* frame = new Frame(std::forward<Args>(args)...);
        // The list takes over the frame's initial reference. A test must release only references
        // it took itself, or the Release in TearDown hits a deleted frame.
        m_frames.push_back(frame->Identity());
        return frame;
    }
    InspectedObject& Object(const GUID& clsid)
    {
        // Each object is allocated on its own, so references returned earlier stay valid when the
        // vector grows.
        m_objects.push_back(std::make_unique<InspectedObject>(clsid));
        return *m_objects.back();
    }
    QWidget& Host()
    {
        // Made on first use, so a test that never asks for a host opens no extra window; later
        // calls return the same one.
        if (!m_host) {
            m_host = std::make_unique<QWidget>();
            m_host->resize(800, 600);
            m_host->show();
        }
        return *m_host;
    }

    FakeChildFrame child;
    // This and notifier each stand for one reference, taken by new in SetUp and given back in
    // TearDown.
    FamiliesDouble* families = nullptr;
    PumpedNotifier* notifier = nullptr;

private:
    std::filesystem::path m_folder;
    HMODULE m_server = nullptr;
    std::vector<IUnknown*> m_frames;
    std::unique_ptr<QWidget> m_host;
    std::vector<std::unique_ptr<InspectedObject>> m_objects;
};

} // namespace nornik_test
