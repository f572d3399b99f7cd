/*
 * Puts recording plug-ins into a host operator and checks what the host did to them: the parent it
 * set, the sinks it advised, the trims and expansions it asked for and the references it left
 * behind. The plug-ins and hosts live on the stack and their counts never delete anything, so a
 * test that sets an effect calls Trash before they leave scope. The expansion tests run in a
 * fixture that puts a current-properties manager among the generic objects, through which hosts
 * learn which effect is current. The last test also serves a context manager through the test
 * server module and resets it for each case.
 */
#include <pendra/effect_host.h>

#include <corbel/base_child.h>
#include <corbel/contexts.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/hierarchy_double.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include "test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// An effect plug-in that records what its host does to it.
class PlugIn final : public IKQProperties,
                     public IKQChild,
                     public tovaline_test::HierarchyStub,
                     public IKQTimeSpan,
                     public IKQTimeWindow,
                     public IKQOperatorExpansion,
                     public IKQSpecifyPropertyPages,
                     public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Several bases derive from IUnknown, so the identity pointer has to be one fixed base.
        // IKQProperties is that base here and in Unknown(), which lets tests compare plain
        // pointers.
        if (riid == IID_IUnknown || riid == IID_IKQProperties)
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKQChild)
            *ppv = static_cast<IKQChild*>(this);
        else if (riid == IID_IKQComponentHierarchy)
            *ppv = static_cast<IKQComponentHierarchy*>(this);
        else if (riid == IID_IKQTimeSpan)
            *ppv = static_cast<IKQTimeSpan*>(this);
        else if (riid == IID_IKQTimeWindow)
            *ppv = static_cast<IKQTimeWindow*>(this);
        else if (riid == IID_IKQOperatorExpansion)
            *ppv = static_cast<IKQOperatorExpansion*>(this);
        else if (riid == IID_IKQSpecifyPropertyPages)
            *ppv = static_cast<IKQSpecifyPropertyPages*>(this);
        else if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else
            return E_NOINTERFACE;
        // The reference belongs to the caller; an unsupported interface returns earlier with a
        // null pointer and an unchanged count.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the object is a local variable of the test. A count
    // of 1 therefore means that only the test's own starting reference is left.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    IUnknown* Unknown() { return static_cast<IKQProperties*>(this); }

    // IKQProperties
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    // The comma form, used throughout these doubles, first carries out the assignment or count and
    // then yields the last operand as the result.
    STDMETHODIMP GetThumbnail(HBITMAP* out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT*, const KQPARAMS* params) override
    {
        // Counts attempts, not successes: the call goes on to fail. A test can thus tell a change
        // that was ignored (0 reads) from one that was read back (1 read).
        ++reads;
        lastParamCount = params ? params->ulCount : 0;
        // The plug-in knows no property at all, so a host that reads one back has to accept this
        // result without turning it into its own failure.
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP SetValue(REFGUID, const KQVARIANT*, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override
    {
        // The list owns one reference for each entry, which Unadvise gives back. A sink advised
        // twice is listed twice.
        sink->AddRef();
        sinks.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink* sink) override
    {
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (*it == sink) {
                // Only the first match goes, so each Advise needs its own Unadvise. The erase
                // invalidates the iterator, which is why the function returns at once instead of
                // continuing the loop.
                sinks.erase(it);
                sink->Release();
                return S_OK;
            }
        return E_FAIL;
    }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    // IKQChild: the parent is held without a reference.
    STDMETHODIMP SetParent(IUnknown* p) override { return parent = p, S_OK; }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** out) override
    {
        *out = nullptr;
        // Without a parent the answer is E_FAIL and a null pointer; otherwise the parent itself
        // decides whether it has the wanted interface and counts the reference.
        return parent ? parent->QueryInterface(riid, reinterpret_cast<void**>(out)) : E_FAIL;
    }

    // IKQComponentHierarchy: only the advise pair is kept; the root answers a marker.
    STDMETHODIMP GetRootComponent(tagKQComponent* root) override { return root->kind = 7, S_OK; }
    // Overloads the Advise of IKQProperties and is told apart by its parameters. Only the balance
    // is kept, so after a matching Unadvise the count is back at 0.
    STDMETHODIMP Advise(const tagKQComponent&, WORD, WORD, REFIID, IUnknown*) override
    {
        return ++hierarchySinks, S_OK;
    }
    STDMETHODIMP Unadvise(const tagKQComponent&, IUnknown*) override { return --hierarchySinks, S_OK; }

    // IKQTimeSpan and IKQTimeWindow
    STDMETHODIMP GetStart(double* s) override { return *s = 0.0, S_OK; }
    STDMETHODIMP SetStart(double) override { return S_OK; }
    STDMETHODIMP GetDuration(double* d) override { return *d = duration, S_OK; }
    // Sets the length without adding to trims, so a recorded trim shows that the change came
    // through TrimEnd.
    STDMETHODIMP SetDuration(double d) override { return duration = d, S_OK; }
    STDMETHODIMP TrimStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP TrimEnd(double delta) override
    {
        trims.push_back(delta);
        // The delta is signed and added to the length: from 8.0, a trim of 2.0 gives 10.0.
        duration += delta;
        return S_OK;
    }
    STDMETHODIMP GetTrimMode(tagKQTRIMMODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTrimMode(tagKQTRIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP Roll(double) override { return E_NOTIMPL; }
    STDMETHODIMP CutAtTime(double, BOOL) override { return E_NOTIMPL; }

    // IKQOperatorExpansion and pages
    STDMETHODIMP ExpandOperator(ULONG) override { return ++expands, expanded = TRUE, S_OK; }
    // The counters only grow while the flag follows the latest call, so a test can check how often
    // the host called even after the state has changed back.
    STDMETHODIMP CollapseOperator() override { return ++collapses, expanded = FALSE, S_OK; }
    STDMETHODIMP IsOperatorExpanded(BOOL* out) override { return *out = expanded, S_OK; }
    STDMETHODIMP IsOperatorExpandable(BOOL* out) override { return *out = TRUE, S_OK; }
    STDMETHODIMP GetLargePageTreeRoot(IKQPropPageNode** root) override { return *root = nullptr, E_NOTIMPL; }
    STDMETHODIMP GetSmallPageTreeRoot(IKQPropPageNode** root) override { return *root = nullptr, E_NOTIMPL; }
    STDMETHODIMP HasSmallPages() override { return S_FALSE; }
    // Both results are success codes, so a caller has to compare with S_OK; SUCCEEDED would take
    // S_FALSE for a yes.
    STDMETHODIMP HasLargePages() override { return largePages ? S_OK : S_FALSE; }

    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return ++terms, S_OK; }

    // Starts at 1 for the test that declares the object, so whatever a host adds shows as a higher
    // number.
    ULONG refs = 1;
    IUnknown* parent = nullptr;
    std::vector<IKQPropertyNotifySink*> sinks;
    int hierarchySinks = 0;
    // The starting length from which the duration test works out its expected trim.
    double duration = 8.0;
    std::vector<double> trims;
    BOOL expanded = FALSE;
    int expands = 0;
    int collapses = 0;
    bool largePages = false;
    int terms = 0;
    int reads = 0;
    ULONG lastParamCount = 0;
};

// A host operator of the test: the reference count and the lookup of the faces.
class Host final : public CBaseHost {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The faces are member objects of the host, so each branch returns the address of a member
        // and not of the host. IUnknown shares the manage face, which makes that address the
        // host's identity.
        if (riid == IID_IUnknown || riid == IID_IKqManagePlugin)
            *ppv = static_cast<IKqManagePlugin*>(&m_xManagePlugin);
        else if (riid == IID_IKQPropertyNotifySink)
            *ppv = static_cast<IKQPropertyNotifySink*>(&m_xPropertyNotifySink);
        else if (riid == IID_IKQComponentHierarchy)
            *ppv = static_cast<IKQComponentHierarchy*>(&m_xComponentHierarchy);
        else if (riid == IID_IKQOperatorExpansion)
            *ppv = static_cast<IKQOperatorExpansion*>(&m_xKQOperatorExpansion);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // As with the plug-in, zero deletes nothing, since hosts are local variables too.
    ULONG Release() override { return --refs; }
    IUnknown* Unknown() { return static_cast<IKqManagePlugin*>(&m_xManagePlugin); }
    ULONG refs = 1;
};

// Walks one host through its whole life: empty, first plug-in, the same one again, a second one,
// then trashed. Each stage relies on the state left by the one before, so the order of the blocks
// matters.
TEST(EffectHost, HostsReplacesAndTrashesAPlugIn)
{
    PlugIn first, second;
    Host host;
    IKqManagePlugin* manage = &host.m_xManagePlugin;
    tagKQComponent root{};
    // With no plug-in there is nobody to forward to, and the two calls report that differently:
    // E_UNEXPECTED for the root and E_FAIL for the item.
    EXPECT_EQ(host.OnGetRootComponent(&root), E_UNEXPECTED);
    EXPECT_EQ(host.OnItemInit(root, nullptr), E_FAIL);
    double d = 3.0;
    EXPECT_EQ(host.OnGetDuration(&d), S_OK); // nothing hosted: nothing done
    EXPECT_EQ(d, 3.0);

    ASSERT_EQ(manage->SetEffect(first.Unknown()), S_OK);
    EXPECT_EQ(first.parent, host.Unknown());
    EXPECT_EQ(first.sinks.size(), 1u);
    EXPECT_EQ(first.hierarchySinks, 1);
    ComPtr<IKQComponentHierarchy> forwarded;
    ASSERT_EQ(host.QueryInterface(IID_IKQComponentHierarchy, forwarded.put_void()), S_OK);
    // The call goes to the host's face, but the 7 is written by the plug-in, so seeing it proves
    // that the host passed the call on.
    ASSERT_EQ(forwarded->GetRootComponent(&root), S_OK);
    EXPECT_EQ(root.kind, 7);
    ComPtr<IKQTimeSpan> effect;
    ASSERT_EQ(manage->GetEffect(IID_IKQTimeSpan, effect.put_void()), S_OK);
    EXPECT_EQ(effect.get(), static_cast<IKQTimeSpan*>(&first));
    // Drops the test's own reference before the count is stored in held; otherwise the later
    // comparison would depend on it.
    effect.reset();

    // The same plug-in again: unadvised, advised again, one reference kept.
    const ULONG held = first.refs;
    ASSERT_EQ(manage->SetEffect(first.Unknown()), S_OK);
    EXPECT_EQ(first.refs, held);
    EXPECT_EQ(first.sinks.size(), 1u);
    EXPECT_EQ(first.hierarchySinks, 1);

    // Replacing must undo all that hosting did to the first plug-in: parent, both kinds of sink
    // and the reference, which brings its count back to 1.
    ASSERT_EQ(manage->SetEffect(second.Unknown()), S_OK);
    EXPECT_EQ(first.parent, nullptr);
    EXPECT_TRUE(first.sinks.empty());
    EXPECT_EQ(first.hierarchySinks, 0);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.parent, host.Unknown());

    forwarded.reset();
    host.Trash();
    // Trash ends the hosted plug-in with a single Term as well as detaching it.
    EXPECT_EQ(second.terms, 1);
    EXPECT_EQ(second.parent, nullptr);
    EXPECT_TRUE(second.sinks.empty());
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(host.GetPlugIn(), nullptr);
    host.Trash(); // only once
    EXPECT_EQ(second.terms, 1);
    EXPECT_EQ(manage->SetEffect(nullptr), E_POINTER);
}

TEST(EffectHost, ThePlugInFollowsTheHostsDuration)
{
    PlugIn plugIn;
    Host host;
    ASSERT_EQ(host.OnSetEffect(plugIn.Unknown()), S_OK);
    double duration = 10.0;
    // The plug-in starts at 8.0 and the host asks for 10.0, so the host trims the end by 10.0 -
    // 8.0 = 2.0.
    ASSERT_EQ(host.SyncHostAndPlugInTimeSpan(0.0, &duration), S_OK);
    ASSERT_EQ(plugIn.trims.size(), 1u);
    EXPECT_DOUBLE_EQ(plugIn.trims[0], 2.0);
    EXPECT_DOUBLE_EQ(plugIn.duration, 10.0);

    // A zero duration reverses the direction: the plug-in's 10.0 is written back into the
    // variable, and the list still holds just the earlier trim.
    duration = 0.0;
    ASSERT_EQ(host.SyncHostAndPlugInTimeSpan(0.0, &duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 10.0);
    EXPECT_EQ(plugIn.trims.size(), 1u);
    EXPECT_EQ(host.SyncHostAndPlugInTimeSpan(0.0, nullptr), E_POINTER);
    // The plug-in ignores SetStart, so of the start 5.0 and the length 4.0 only the length can be
    // checked.
    ASSERT_EQ(host.SetPlugInTimeSpan(5.0, 4.0), S_OK);
    EXPECT_DOUBLE_EQ(plugIn.duration, 4.0);
    host.Trash();
}

TEST(EffectHost, ACloneNotificationAboutThePlugInItselfIsIgnored)
{
    PlugIn plugIn, clone;
    Host host;
    ASSERT_EQ(host.OnSetEffect(plugIn.Unknown()), S_OK);
    // The sender is the hosted plug-in, so the host answers S_FALSE and reads nothing from it.
    EXPECT_EQ(host.ManageNotificationFromClone(GUID_NULL, plugIn.Unknown(), nullptr), S_FALSE);
    EXPECT_EQ(plugIn.reads, 0);
    // Another sender's change is read back at time -1; a missing member is no failure.
    EXPECT_EQ(host.ManageNotificationFromClone(GUID_NULL, clone.Unknown(), nullptr), S_OK);
    EXPECT_EQ(plugIn.reads, 1);
    EXPECT_EQ(plugIn.lastParamCount, 1u);
    host.Trash();
}

// The lambda handed to KQSetControlKeyQuery captures nothing and reads this global instead.
// TearDown sets it back so that a held key does not carry over into the next test.
bool g_controlDown = false;

// The current-properties manager holding runtime values.
class AmbientDouble final : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    // VARIANT has no destructor, so strings and interface references in the map must be cleared by
    // hand. Values that TearDown has already cleared are VT_EMPTY, and clearing them again does
    // nothing.
    ~AmbientDouble() override
    {
        for (auto& [name, value] : values)
            VariantClear(&value);
    }
    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override { return SetRuntimeValue(name, value); }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        const auto it = values.find(name);
        // A missing name, an empty value and a null interface pointer all count as not set and
        // give S_FALSE, with the caller's variant untouched.
        if (it == values.end() || it->second.vt == VT_EMPTY || (it->second.vt == VT_UNKNOWN && !it->second.punkVal))
            return S_FALSE;
        // VariantCopy duplicates a string or adds a reference to an interface, so the caller has
        // to clear its copy.
        return VariantCopy(value, &it->second);
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        // A new map entry is zeroed, which is VT_EMPTY, so the clear on the next line is valid for
        // a name used for the first time.
        VARIANT& slot = values[name];
        VariantClear(&slot);
        // A null value leaves the slot empty but keeps the name in the map: QueryProperty then
        // still answers S_OK while GetAmbientValue answers S_FALSE.
        return value ? VariantCopy(&slot, value) : S_OK;
    }
    std::map<std::wstring, VARIANT> values;
};

class EffectHostExpansion : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_effect_host");
        // The registry is moved into the temporary folder before the build record is installed and
        // the generic objects start, so that those steps work on this test's own file.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        // The fixture keeps a reference of its own, so the tests can look into the values
        // directly; TearDown gives it up.
        m_ambient = new AmbientDouble;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(m_ambient)), S_OK);
        // Replaces the real state of the Control key, so the result does not depend on the
        // keyboard while the tests run.
        KQSetControlKeyQuery([] { return g_controlDown; });
    }
    void TearDown() override
    {
        KQSetControlKeyQuery(nullptr);
        g_controlDown = false;
        // The map is emptied through m_ambient while the fixture's reference still keeps it alive;
        // after the Release below the pointer must not be used.
        for (auto& [name, value] : m_ambient->values)
            VariantClear(&value);
        KQTermGenericObjects();
        m_ambient->Release();
        std::filesystem::remove_all(m_folder);
    }
    bool CurrentIs(PlugIn& plugIn)
    {
        // Uses find because the index operator would add the name, and a test checks that the map
        // is still empty. The comparison is with the plug-in's IKQOperatorExpansion face, so a
        // value holding another of its faces would not match.
        const auto it = m_ambient->values.find(L"Current Generic Effect Operator");
        return it != m_ambient->values.end() && it->second.vt == VT_UNKNOWN &&
               it->second.punkVal == static_cast<IKQOperatorExpansion*>(&plugIn);
    }

    std::filesystem::path m_folder;
    AmbientDouble* m_ambient = nullptr;
};

TEST_F(EffectHostExpansion, WithoutLargePagesOrWithControlThePlugInExpandsItself)
{
    PlugIn plugIn;
    Host host;
    ASSERT_EQ(host.OnSetEffect(plugIn.Unknown()), S_OK);
    // The plug-in has no large pages, so the host expands it directly and does not publish it as
    // the current effect.
    ASSERT_EQ(host.m_xKQOperatorExpansion.ExpandOperator(0), S_OK);
    EXPECT_EQ(plugIn.expands, 1);
    EXPECT_TRUE(m_ambient->values.empty());

    plugIn.largePages = true;
    // Large pages alone would send the host the other way; with Control down it again expands the
    // plug-in itself, giving the second expand and still no current value.
    g_controlDown = true;
    ASSERT_EQ(host.OnExpandOperator(0), S_OK);
    EXPECT_EQ(plugIn.expands, 2);
    EXPECT_TRUE(m_ambient->values.empty());
    host.Trash();
}

TEST_F(EffectHostExpansion, ExpandingASecondEffectCollapsesTheFirst)
{
    PlugIn a, b;
    a.largePages = b.largePages = true;
    Host first, second;
    ASSERT_EQ(first.OnSetEffect(a.Unknown()), S_OK);
    ASSERT_EQ(second.OnSetEffect(b.Unknown()), S_OK);
    ASSERT_EQ(first.OnExpandOperator(0), S_OK);
    EXPECT_TRUE(CurrentIs(a));
    EXPECT_EQ(a.collapses, 0);
    // The second host knows nothing of the first directly; it finds plug-in a through the shared
    // current value, collapses it and puts b in its place.
    ASSERT_EQ(second.OnExpandOperator(0), S_OK);
    EXPECT_EQ(a.collapses, 1);
    EXPECT_TRUE(CurrentIs(b));
    // Sets the flag by hand, so the collapse below starts from an expanded plug-in whatever the
    // earlier steps left there.
    b.expanded = TRUE;
    ASSERT_EQ(first.OnCollapseOperator(), S_OK); // whichever is current
    EXPECT_EQ(b.collapses, 1);
    EXPECT_FALSE(CurrentIs(b));
    first.Trash();
    second.Trash();
}

// The context manager as the content module serves it, answering the expansion
// context with a result the test sets; every other operation is counted as a
// call the host should not make.
class ContextManagerDouble final : public tovaline_test::FaceDouble<IKQContextManager, IID_IKQContextManager> {
public:
    STDMETHODIMP InitializeContexts() override { return Other(); }
    STDMETHODIMP TerminateContexts() override { return Other(); }
    STDMETHODIMP ReleaseContexts() override { return Other(); }
    STDMETHODIMP GetDefaultContext(GUID*) override { return Other(); }
    STDMETHODIMP SetDefaultContext(const GUID*) override { return Other(); }
    STDMETHODIMP LookupRegisteredContext(const GUID*, GUID*) override { return Other(); }
    STDMETHODIMP GetContext(const GUID* id, REFIID riid, void** ppv) override
    {
        // Recorded before the answer is chosen, so a request that is then refused is still in the
        // list.
        asked.push_back(*id);
        *ppv = nullptr;
        if (answer != S_OK)
            return answer;
        // The context counts its references, which lets the test check that the host gave back the
        // one it gets here.
        return context.QueryInterface(riid, ppv);
    }
    STDMETHODIMP CanSetCurrentContext(const GUID*, const GUID*, LONG, IUnknown*, BOOL*) override { return Other(); }
    STDMETHODIMP SetCurrentContext(const GUID*, const GUID*, LONG, IUnknown*) override { return Other(); }
    STDMETHODIMP PushContext(const GUID*, const GUID*, LONG, IUnknown*) override { return Other(); }
    STDMETHODIMP PopContext(const GUID*, LONG, IUnknown*) override { return Other(); }
    STDMETHODIMP GetCurrentContext(REFIID, void**) override { return Other(); }
    STDMETHODIMP GetCurrentContextId(GUID*) override { return Other(); }
    STDMETHODIMP GetCurrentContextKind(GUID*) override { return Other(); }
    STDMETHODIMP EnumContexts(ULONG, REFIID, IKQContextEnum**) override { return Other(); }
    STDMETHODIMP FindContextForClass(const GUID*, GUID*) override { return Other(); }
    STDMETHODIMP FindContextForCommand(const GUID*, IUnknown**, GUID*, GUID*) override { return Other(); }

    HRESULT answer = S_OK;
    std::vector<GUID> asked;
    int others = 0;
    tovaline_test::CountedUnknown context;

private:
    HRESULT Other() { return ++others, E_UNEXPECTED; }
};

// A plain pointer without a reference. It must be set before the host activates the class and
// cleared before the manager it points to leaves scope.
ContextManagerDouble* g_manager = nullptr;

// Called by the test module for any class registered with it; the class identifier can be ignored
// because this test registers just one.
HRESULT MakeContextManager(REFCLSID, REFIID riid, void** ppv)
{
    return g_manager ? g_manager->QueryInterface(riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

// With bit 0x1 the host asks the content module's context manager for the
// expansion context through the manager's own face: the plug-in expands when
// the context is there, and otherwise the expansion is collapsed and the
// manager's answer returned (E_ABORT as S_FALSE).
TEST_F(EffectHostExpansion, TheExpansionContextComesFromTheContextManagersOwnFace)
{
    const GUID expansionContext{0x06C11336, 0x5818, 0x4C93, {0xB7, 0x08, 0x49, 0xC6, 0x9C, 0x5C, 0x68, 0xD9}};
    ASSERT_TRUE(pendra_test::InstallTestCreator(&MakeContextManager));
    pendra_test::RegisterTestClass(CLSID_KQContextManager);
    // Each row gives the manager's answer, then the host's result, the number of expansions and
    // whether the plug-in ends up current. E_ABORT, for example, must come out as S_FALSE with no
    // expansion.
    const struct {
        HRESULT answer;
        HRESULT result;
        int expands;
        bool current;
    } cases[] = {
        {S_OK, S_OK, 1, true},
        {E_ABORT, S_FALSE, 0, false},
        {E_FAIL, E_FAIL, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "the manager answers 0x" << static_cast<ULONG>(c.answer));
        // Manager, plug-in and host are made anew for each row, so every count starts from its
        // initial value.
        ContextManagerDouble manager;
        manager.answer = c.answer;
        g_manager = &manager;
        PlugIn plugIn;
        plugIn.largePages = true;
        Host host;
        ASSERT_EQ(host.OnSetEffect(plugIn.Unknown()), S_OK);
        EXPECT_EQ(host.OnExpandOperator(0x1), c.result);
        // Comparing the whole list checks two things at once: the host asked for this context, and
        // it asked exactly once.
        EXPECT_EQ(manager.asked, std::vector<GUID>{expansionContext});
        EXPECT_EQ(manager.others, 0);
        EXPECT_EQ(plugIn.expands, c.expands);
        EXPECT_EQ(CurrentIs(plugIn), c.current);
        host.Trash();
        g_manager = nullptr;
        // Checked after Trash, when the host must have let go of both the manager and the context
        // it was given.
        EXPECT_EQ(manager.References(), 1u);
        EXPECT_EQ(manager.context.refs, 1u);
    }
    // Takes the creator out again, so the module no longer calls into this test's function.
    pendra_test::InstallTestCreator(nullptr);
}

} // namespace
