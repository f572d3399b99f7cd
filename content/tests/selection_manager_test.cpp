// The selection manager against fake providers and consumers: registration,
// activation and hand-over to an accepting ancestor, relays with their
// "BeginSelectionChanged"/"EndSelectionChanged" bracket, consumers by kind,
// suspension by the application state, and the owner-thread rule.
#include "content_test_support.h"

#include <corbel/desktop_accessors.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>
#include <tovaline_testing/selection_doubles.h>

#include <corbel/notifier.h>

#include <platform/debug_output.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using Manager = ::IKQSelectionManager;

namespace {

// {9F0C4C01-6A51-4E0B-9A3E-1B2C3D4E5F01} and ...02: two selection kinds.
constexpr GUID kKindA = {0x9F0C4C01, 0x6A51, 0x4E0B, {0x9A, 0x3E, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x01}};
// The two values differ only in their last byte, 01 against 02, so a comparison of anything less
// than the whole GUID would hand kind B's changes to kind A's consumers.
constexpr GUID kKindB = {0x9F0C4C01, 0x6A51, 0x4E0B, {0x9A, 0x3E, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x02}};

using Log = std::vector<std::string>;

// Providers are locals of a test, so the reference count is a plain counter and never destroys the
// object. It starts at 1 for the test itself: 2 means that the manager holds one reference, and
// back to 1 means that it has let go.
class FakeProvider final : public ::IKQSelectionProvider, public tovaline_test::SelectionHierarchyDefaults {
public:
    // The log is taken by reference. Providers, consumers and the bracket sink of one test write
    // to the same vector, which is what lets a test check the order of calls across them.
    FakeProvider(std::string name, GUID kind, Log& log) : name(std::move(name)), kind(kind), m_log(log) {}
    ::IKQSelectionProvider* P() { return reinterpret_cast<::IKQSelectionProvider*>(Face()); }
    ::IKQSelectionProvider* Face() { return static_cast<::IKQSelectionProvider*>(this); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Provider and hierarchy are separate base classes, so each answer needs its own cast.
        // IUnknown goes out through the provider base, and a successful answer carries a reference
        // that the caller must give back.
        if (riid == IID_IUnknown || riid == IID_IKQSelectionProvider)
            *ppv = Face();
        else if (riid == IID_IKQSelectionHierarchy && hierarchy)
            *ppv = static_cast<IKQSelectionHierarchy*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP GetSelectionKind(GUID* out) override
    {
        *out = kind;
        return S_OK;
    }
    // The default of S_FALSE refuses the role. A test sets accept to S_OK on the ancestor that
    // should take over.
    STDMETHODIMP AcceptActivation(::IKQSelectionProvider*) override { return accept; }
    STDMETHODIMP OnActivated(::IKQSelectionProvider* previous) override
    {
        // The entry is written before the result is returned, so an activation that this provider
        // refuses still shows up in the log.
        m_log.push_back(name + ".activated(" + Name(previous) + ")");
        return activated;
    }
    STDMETHODIMP OnDeactivated(::IKQSelectionProvider* next) override
    {
        m_log.push_back(name + ".deactivated(" + Name(next) + ")");
        return S_OK;
    }
    STDMETHODIMP GetHierarchy(void**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEnabled() override { return S_OK; }
    // The pointer is kept without a reference. Tests call through it to play the provider's part
    // and report changes to the manager, so it must be checked or known to be set before use.
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer* c) override
    {
        consumer = c;
        return S_OK;
    }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer* c) override
    {
        if (consumer == c)
            consumer = nullptr;
        return S_OK;
    }
    STDMETHODIMP HasSelection() override { return S_FALSE; }
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFIID, ULONG*, void**) override { return E_NOTIMPL; }

    // A parent goes out with a reference added, as its hierarchy interface. Null with S_FALSE
    // marks the top, which is where a walk over the ancestors ends.
    STDMETHODIMP GetParent(IUnknown** out, ULONG*) override
    {
        *out = parent ? static_cast<IKQSelectionHierarchy*>(parent) : nullptr;
        if (!parent)
            return S_FALSE;
        parent->AddRef();
        return S_OK;
    }

    // The downcast holds because the providers in these tests are all FakeProvider objects. Null
    // becomes "none", so entries such as a.activated(none) can be compared as text.
    static std::string Name(::IKQSelectionProvider* p)
    {
        return p ? static_cast<FakeProvider*>(reinterpret_cast<::IKQSelectionProvider*>(p))->name : "none";
    }

    std::string name;
    GUID kind;
    FakeProvider* parent = nullptr;
    bool hierarchy = true;
    HRESULT accept = S_FALSE;
    HRESULT activated = S_OK;
    IKQSelectionConsumer* consumer = nullptr; // the manager, while it follows this provider
    std::atomic<ULONG> refs{1};

private:
    Log& m_log;
};

class FakeConsumer final : public dovrik_test::StackUnknown<IKQSelectionConsumer, IID_IKQSelectionConsumer> {
public:
    FakeConsumer(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}
    STDMETHODIMP OnSelectionChanged(::IKQSelectionProvider* p, ULONG count, IKQSelectionIdentifier**) override
    {
        // The entry comes before the callback, so whatever the callback changes in the manager
        // happens after this consumer was heard and before the next one gets its turn.
        m_log.push_back(m_name + ".changed(" + FakeProvider::Name(p) + "," + std::to_string(count) + ")");
        if (onChanged)
            onChanged();
        return E_FAIL; // ignored by the relay
    }
    STDMETHODIMP OnAddedToSelection(::IKQSelectionProvider* p, ULONG, IKQSelectionIdentifier**) override
    {
        m_log.push_back(m_name + ".added(" + FakeProvider::Name(p) + ")");
        return S_OK;
    }
    STDMETHODIMP OnRemovedFromSelection(::IKQSelectionProvider* p, ULONG, IKQSelectionIdentifier**) override
    {
        m_log.push_back(m_name + ".removed(" + FakeProvider::Name(p) + ")");
        return S_OK;
    }
    STDMETHODIMP OnCurrentProviderChanged(::IKQSelectionProvider* o, ::IKQSelectionProvider* n) override
    {
        m_log.push_back(m_name + ".current(" + FakeProvider::Name(o) + "->" + FakeProvider::Name(n) + ")");
        return S_OK;
    }
    STDMETHODIMP OnProviderDetached(::IKQSelectionProvider*) override { return S_OK; }

    // Runs in the middle of a relay. It lets a test change the list of consumers while the manager
    // is still going through it.
    std::function<void()> onChanged;

private:
    std::string m_name;
    Log& m_log;
};

// Writes the notification names into the log that the consumers use, so a test can see that the
// consumer calls fall between the begin and the end.
class Brackets final : public dovrik_test::StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    explicit Brackets(Log& log) : m_log(log) {}
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*) override
    {
        m_log.push_back(platform::ToUtf8(name));
        return S_OK;
    }

private:
    Log& m_log;
};

class SelectionManager : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQSelectionManager, IID_IKQSelectionManager, reinterpret_cast<void**>(&m)),
                  S_OK);
        // The number 2 tells the variadic call how many names follow. TearDown must pass the same
        // sink and names, because the sink is a member of the fixture and goes away with it.
        CKQNotifierHelper().Register(&m_brackets, nullptr, 2, L"BeginSelectionChanged", L"EndSelectionChanged");
    }
    void TearDown() override
    {
        CKQNotifierHelper().Unregister(&m_brackets, 2, L"BeginSelectionChanged", L"EndSelectionChanged");
        m->Release();
        ContentModuleTest::TearDown();
    }
    // The list's storage lives until the end of the full call expression, so passing its bare
    // pointer and size is enough for this one call.
    HRESULT Advise(FakeConsumer& c, std::initializer_list<GUID> kinds)
    {
        return m->AdviseConsumer(&c, static_cast<ULONG>(kinds.size()), std::data(kinds));
    }
    // Takes no manager: the state goes out through the notifier as a 16-bit integer, and the
    // manager under test hears it there.
    static HRESULT SendAppState(SHORT state)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I2;
        v.iVal = state;
        return CKQNotifierHelper().PropertyChanged(L"KQAPP_STATE_CHANGE", v);
    }
    // Ends the manager's work through its generic interface, which drops its references to
    // providers. Tests with registered providers need this or an explicit unregister, since their
    // locals are destroyed before TearDown releases the manager.
    HRESULT Terminate()
    {
        IKQGeneric* generic = nullptr;
        m->QueryInterface(IID_IKQGeneric, reinterpret_cast<void**>(&generic));
        const HRESULT hr = generic->Term();
        generic->Release();
        return hr;
    }
    ::IKQSelectionProvider* Current()
    {
        ::IKQSelectionProvider* p = nullptr;
        m->GetCurrentProvider(&p);
        // The reference is given back at once so that the checks on refs are not disturbed. The
        // result is therefore good for comparing, not for keeping.
        if (p)
            p->Release();
        return p;
    }

    Manager* m = nullptr;
    // Stands before m_brackets, whose initializer binds to it. Members are built in this order and
    // destroyed in reverse, so the sink never outlives its log.
    Log log;
    Brackets m_brackets{log};
};

TEST_F(SelectionManager, RelaysTheCurrentProvidersSelectionToItsKindAndToEveryKindInsideTheBracket)
{
    FakeProvider a("a", kKindA, log);
    // The consumers are advised in the order ofA, ofAll, ofB, yet the expected logs below put
    // ofAll first: those who listen to every kind are told before those of one kind.
    FakeConsumer ofA("ofA", log), ofAll("ofAll", log), ofB("ofB", log);
    ASSERT_EQ(Advise(ofA, {kKindA}), S_OK);
    ASSERT_EQ(Advise(ofAll, {KQSELECTION_KIND_ANY}), S_OK);
    ASSERT_EQ(Advise(ofB, {kKindB}), S_OK);

    // Activating a provider that was never registered registers it with one reference.
    ASSERT_EQ(m->ActivateProvider(a.P()), S_OK);
    // One reference belongs to the test and one to the manager.
    EXPECT_EQ(a.refs, 2u);
    // With no old provider only the new kind's consumers hear the change.
    EXPECT_EQ(log, (Log{"a.activated(none)", "ofA.current(none->a)"}));
    ASSERT_NE(a.consumer, nullptr);

    log.clear();
    // The consumers return E_FAIL here, and the provider still gets S_OK.
    ASSERT_EQ(a.consumer->OnSelectionChanged(a.P(), 3, nullptr), S_OK);
    EXPECT_EQ(log, (Log{"BeginSelectionChanged", "ofAll.changed(a,3)", "ofA.changed(a,3)", "EndSelectionChanged"}));
    log.clear();
    a.consumer->OnAddedToSelection(a.P(), 1, nullptr);
    a.consumer->OnRemovedFromSelection(a.P(), 1, nullptr);
    // Additions and removals are relayed in the same order as a change, but without the begin and
    // end notifications around them.
    EXPECT_EQ(log, (Log{"ofAll.added(a)", "ofA.added(a)", "ofAll.removed(a)", "ofA.removed(a)"}));
    // This event comes from the manager itself, so a provider that tries to send it is turned
    // away.
    EXPECT_EQ(a.consumer->OnCurrentProviderChanged(nullptr, nullptr), E_UNEXPECTED);

    // The current one again: S_FALSE and nothing sent.
    log.clear();
    EXPECT_EQ(m->ActivateProvider(a.P()), S_FALSE);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a.refs, 2u);

    // Deactivating a parentless provider leaves nobody current.
    ASSERT_EQ(m->DeactivateProvider(a.P()), S_OK);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(a.consumer, nullptr);
    // The provider gets no OnDeactivated call here, unlike in a hand-over to an ancestor.
    // Consumers of every kind do hear this change, although they were not told when the first
    // provider became current.
    EXPECT_EQ(log, (Log{"ofAll.current(a->none)", "ofA.current(a->none)"}));
    // Deactivation left the provider registered, so the first call has something to remove and
    // takes refs from 2 to 1. The second finds nothing and says S_FALSE.
    EXPECT_EQ(m->UnregisterProvider(a.P()), S_OK);
    EXPECT_EQ(m->UnregisterProvider(a.P()), S_FALSE);
    EXPECT_EQ(a.refs, 1u);
    for (FakeConsumer* c : {&ofA, &ofAll, &ofB})
        EXPECT_EQ(m->UnadviseConsumer(c), S_OK);
}

TEST_F(SelectionManager, DeactivationHandsTheRoleToTheFirstAcceptingAncestor)
{
    FakeProvider root("root", kKindA, log), middle("middle", kKindA, log), child("child", kKindB, log);
    // The chain is child, middle, root. The child has another kind than its ancestors, so the
    // hand-over also crosses from kind B to kind A.
    child.parent = &middle;
    middle.parent = &root;
    root.accept = S_OK; // the middle one refuses, the walk goes on
    FakeConsumer both("both", log), ofAll("ofAll", log);
    ASSERT_EQ(Advise(both, {kKindA, kKindB}), S_OK);
    ASSERT_EQ(Advise(ofAll, {KQSELECTION_KIND_ANY}), S_OK);
    ASSERT_EQ(m->ActivateProvider(child.P()), S_OK);

    EXPECT_EQ(m->DeactivateProvider(root.P()), E_INVALIDARG); // not the current one
    log.clear();
    ASSERT_EQ(m->DeactivateProvider(child.P()), S_OK);
    EXPECT_EQ(Current(), root.P());
    // Both providers are told before any consumer. The consumer called both hears the change
    // twice, once for the old kind B and once for the new kind A, while ofAll hears it once.
    EXPECT_EQ(log, (Log{"child.deactivated(root)", "root.activated(child)", "ofAll.current(child->root)",
                        "both.current(child->root)", "both.current(child->root)"}));
    EXPECT_NE(root.consumer, nullptr);
    EXPECT_EQ(child.consumer, nullptr);
    EXPECT_EQ(child.refs, 2u); // still registered: deactivation does not unregister
    EXPECT_EQ(Terminate(), S_OK);
    EXPECT_EQ(child.refs, 1u);
    // Root was never registered by the test: the hand-over did that, and Term undoes it.
    EXPECT_EQ(root.refs, 1u);
    EXPECT_EQ(Current(), nullptr);
    m->UnadviseConsumer(&both);
    m->UnadviseConsumer(&ofAll);
}

TEST_F(SelectionManager, WithoutAnAcceptingAncestorDeactivationFailsUnlessSuspendedAndUnregisteringClearsTheRole)
{
    FakeProvider parent("parent", kKindA, log), child("child", kKindA, log);
    // The parent keeps the default accept of S_FALSE, so the walk finds an ancestor but no taker.
    child.parent = &parent;
    FakeConsumer ofA("ofA", log);
    ASSERT_EQ(Advise(ofA, {kKindA}), S_OK);
    ASSERT_EQ(m->ActivateProvider(child.P()), S_OK);

    // A provider without a parent can be deactivated and leaves nobody current. One whose
    // ancestors all refuse cannot, and it stays current.
    EXPECT_EQ(m->DeactivateProvider(child.P()), E_UNEXPECTED);
    EXPECT_EQ(Current(), child.P());

    // Unregistering the current provider clears the role, tells the consumers, then lets it go.
    log.clear();
    EXPECT_EQ(m->UnregisterProvider(child.P()), S_OK);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(child.consumer, nullptr);
    EXPECT_EQ(log, (Log{"ofA.current(child->none)"}));
    EXPECT_EQ(child.refs, 1u);

    // Application state 2 suspends: the current provider goes without a successor and
    // every provider is released; state 4 resumes.
    ASSERT_EQ(m->ActivateProvider(child.P()), S_OK);
    // The parent is registered but never active, which shows that suspension lets go of more than
    // the current provider.
    ASSERT_EQ(m->RegisterProvider(parent.P()), S_OK);
    log.clear();
    SendAppState(2);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(child.refs, 1u);
    EXPECT_EQ(parent.refs, 1u);
    EXPECT_EQ(log, (Log{"ofA.current(child->none)"}));
    SendAppState(4);
    // Suspension released the child, so this registers it anew. The consumer was not advised again
    // and needs unadvising only once, at the end.
    ASSERT_EQ(m->ActivateProvider(child.P()), S_OK);
    // The same refusal as before the suspension shows that the normal rule is back in force.
    EXPECT_EQ(m->DeactivateProvider(child.P()), E_UNEXPECTED);
    m->UnregisterProvider(child.P());
    m->UnadviseConsumer(&ofA);
}

TEST_F(SelectionManager, AProviderThatRefusesLeavesThePreviousOneCurrent)
{
    FakeProvider first("first", kKindA, log), second("second", kKindA, log);
    second.activated = E_FAIL;
    ASSERT_EQ(m->ActivateProvider(first.P()), S_OK);
    log.clear();
    EXPECT_EQ(m->ActivateProvider(second.P()), E_UNEXPECTED);
    EXPECT_EQ(Current(), first.P());
    // The first provider is told to go before the second is asked. When the second fails, the
    // first is activated again with none as its predecessor, and the second's E_FAIL reaches the
    // caller as E_UNEXPECTED.
    EXPECT_EQ(log, (Log{"first.deactivated(second)", "second.activated(first)", "first.activated(none)"}));
    // The manager's link as consumer follows the role back to the first provider.
    EXPECT_NE(first.consumer, nullptr);
    EXPECT_EQ(second.consumer, nullptr);
    Terminate();
}

TEST_F(SelectionManager, ProvidersAreListedByKind)
{
    FakeProvider a1("a1", kKindA, log), a2("a2", kKindA, log), b("b", kKindB, log);
    for (FakeProvider* p : {&a1, &a2, &b})
        ASSERT_EQ(m->RegisterProvider(p->P()), S_OK);
    EXPECT_EQ(m->RegisterProvider(a1.P()), S_FALSE);
    // A second registration adds no reference, so one unregister is enough to balance it.
    EXPECT_EQ(a1.refs, 2u);

    // Results follow the order of the kinds asked for, then the order of registration: B before A
    // gives b, a1, a2. A kind without providers is an empty success, while every kind mixed with a
    // single one is refused.
    struct Case {
        std::vector<GUID> kinds;
        HRESULT result;
        std::vector<std::string> names;
    } cases[] = {
        {{kKindA}, S_OK, {"a1", "a2"}},
        {{kKindB, kKindA}, S_OK, {"b", "a1", "a2"}},
        {{KQSELECTION_KIND_ANY}, S_OK, {"a1", "a2", "b"}},
        {{KQSELECTION_KIND_HIERARCHY}, S_FALSE, {}},
        {{kKindA, KQSELECTION_KIND_ANY}, E_UNEXPECTED, {}},
    };
    for (const Case& c : cases) {
        // Both outputs start with junk, 99 and a pointer of 1, so the checks on an empty result
        // prove that the manager wrote them.
        ULONG found = 99;
        ::IKQSelectionProvider** list = reinterpret_cast<::IKQSelectionProvider**>(1);
        EXPECT_EQ(m->GetProviders(static_cast<ULONG>(c.kinds.size()), c.kinds.data(), &found, &list), c.result);
        // After a failure the list may still hold the junk pointer, which must not reach
        // CoTaskMemFree.
        if (FAILED(c.result))
            continue;
        std::vector<std::string> names;
        for (ULONG i = 0; i < found; ++i) {
            names.push_back(FakeProvider::Name(list[i]));
            // Each listed provider comes with a reference of its own. The provider a1 is listed by
            // three cases, so without this call its count would end at 4 instead of 1.
            list[i]->Release();
        }
        EXPECT_EQ(names, c.names);
        if (c.result == S_FALSE) {
            EXPECT_EQ(found, 0u);
            EXPECT_EQ(list, nullptr);
        }
        // The array belongs to the caller, apart from the references in it. For the empty result
        // this frees null, which does nothing.
        CoTaskMemFree(list);
    }
    ULONG found = 0;
    ::IKQSelectionProvider** list = nullptr;
    EXPECT_EQ(m->GetProviders(0, &kKindA, &found, &list), E_INVALIDARG);
    EXPECT_EQ(m->GetProviders(1, &kKindA, nullptr, &list), E_POINTER);
    Terminate();
    EXPECT_EQ(a1.refs, 1u);
}

TEST_F(SelectionManager, ConsumersFollowTheirKindsAndRelaysSkipThoseUnadvisedOnTheWay)
{
    FakeProvider a("a", kKindA, log), b("b", kKindB, log);
    FakeConsumer widened("widened", log), mixed("mixed", log), first("first", log), second("second", log);
    // Advised for two kinds and then for every kind, this consumer must still be called once per
    // change, as the logs below show.
    ASSERT_EQ(Advise(widened, {kKindA, kKindB}), S_OK);
    ASSERT_EQ(Advise(widened, {KQSELECTION_KIND_ANY}), S_OK);
    EXPECT_EQ(Advise(widened, {kKindA}), S_OK); // already hears everything
    // Every kind mixed with one kind is refused whole.
    EXPECT_EQ(Advise(mixed, {kKindA, KQSELECTION_KIND_ANY}), E_UNEXPECTED);
    ASSERT_EQ(Advise(first, {kKindA}), S_OK);
    ASSERT_EQ(Advise(second, {kKindA}), S_OK);
    // Second is still waiting for its turn when first is called, so the relay must notice that it
    // has gone and skip it.
    first.onChanged = [&] { m->UnadviseConsumer(&second); };

    ASSERT_EQ(m->ActivateProvider(a.P()), S_OK);
    log.clear();
    a.consumer->OnSelectionChanged(a.P(), 1, nullptr);
    EXPECT_EQ(log, (Log{"BeginSelectionChanged", "widened.changed(a,1)", "first.changed(a,1)", "EndSelectionChanged"}));

    ASSERT_EQ(m->ActivateProvider(b.P()), S_OK);
    log.clear();
    b.consumer->OnSelectionChanged(b.P(), 2, nullptr);
    // First follows kind A alone and stays silent. Widened hears kind B through its wider
    // registration.
    EXPECT_EQ(log, (Log{"BeginSelectionChanged", "widened.changed(b,2)", "EndSelectionChanged"}));

    EXPECT_EQ(m->AdviseConsumer(nullptr, 1, &kKindA), E_INVALIDARG);
    EXPECT_EQ(m->AdviseConsumer(&first, 0, &kKindA), E_INVALIDARG);
    EXPECT_EQ(m->UnadviseConsumer(nullptr), E_INVALIDARG);
    EXPECT_EQ(m->RegisterProvider(nullptr), E_INVALIDARG);
    EXPECT_EQ(m->ActivateProvider(nullptr), E_INVALIDARG);
    EXPECT_EQ(m->GetCurrentProvider(nullptr), E_POINTER);
    // Mixed was never accepted and second was unadvised by the callback, so these two are what is
    // left.
    for (FakeConsumer* c : {&widened, &first})
        m->UnadviseConsumer(c);
    Terminate();
}

// Stands at namespace scope because the handler lambda captures nothing and could not reach a
// local.
std::string g_debugText;

TEST_F(SelectionManager, CallsFromAnotherThreadAreRefusedAndNamed)
{
    FakeProvider a("a", kKindA, log);
    FakeConsumer c("c", log);
    ASSERT_EQ(m->ActivateProvider(a.P()), S_OK);
    std::vector<HRESULT> results;
    g_debugText.clear();
    auto previous = platform::SetDebugOutputHandler([](const char* text) { g_debugText += text; });
    // The thread only collects results. Joining it before they are read makes a lock unnecessary
    // and keeps the checks on the test's own thread.
    std::thread([&] {
        ::IKQSelectionProvider* current = nullptr;
        ULONG found = 0;
        ::IKQSelectionProvider** list = nullptr;
        // Braced lists are evaluated from left to right. The last two calls go through a.consumer,
        // which is still set because the unregister and deactivate calls before them were refused.
        results = {m->RegisterProvider(a.P()),
                   m->UnregisterProvider(a.P()),
                   m->ActivateProvider(a.P()),
                   m->DeactivateProvider(a.P()),
                   m->GetCurrentProvider(&current),
                   m->GetProviders(1, &kKindA, &found, &list),
                   m->AdviseConsumer(&c, 1, &kKindA),
                   m->UnadviseConsumer(&c),
                   a.consumer->OnSelectionChanged(a.P(), 0, nullptr),
                   a.consumer->OnProviderDetached(a.P())};
    }).join();
    platform::SetDebugOutputHandler(previous);
    EXPECT_EQ(results, std::vector<HRESULT>(10, E_UNEXPECTED));
    EXPECT_NE(g_debugText.find("DeactivateProvider"), std::string::npos);
    EXPECT_EQ(Current(), a.P());
    // Still 2: the refused register and unregister calls left the count alone.
    EXPECT_EQ(a.refs, 2u);
    EXPECT_TRUE(log.size() == 1); // only the activation
    Terminate();
}

} // namespace
