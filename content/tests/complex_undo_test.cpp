// Compound undo events: the order children are undone, redone and repeated
// in, necessity, names, removal at any depth, cancelling, enumeration, and
// the selection-braced form.
#include "content_test_support.h"

#include "undo/complex_undo.h"

#include <corbel/generic_objects.h>
#include <corbel/selection_helpers.h>

#include <tovaline_testing/selection_doubles.h>

#include <platform/com.h>

#include <memory>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// Events are plain headers named by their client; every call lands in a log
// shared by all clients of a test.
class Client final : public dovrik_test::StackUnknown<IKqUndoClient, IID_IKqUndoClient> {
public:
    // Keeps a reference to the log, so the log must outlive the client. The tests declare the log
    // first, and it is therefore destroyed last.
    Client(std::vector<std::wstring>& log, std::wstring name) : m_log(log), m_name(std::move(name)) {}

    // The client owns its events until it is destroyed. Each sits in its own allocation, so the
    // returned pointer stays valid when the vector grows, and tests can compare events by address.
    tagKqUndoEvent* Make(const wchar_t* name = nullptr, const wchar_t* altName = nullptr, ULONG flags = 0,
                         const GUID& type = KQUNDO_PresetEvent)
    {
        m_events.push_back(std::make_unique<tagKqUndoEvent>(tagKqUndoEvent{40, type, name, altName, flags}));
        return m_events.back().get();
    }
    // The result is read at the time of the call, so a test can make a client fail between two
    // calls. Redo and repeat can't be made to fail.
    STDMETHODIMP Undo(tagKqUndoEvent*) override { return Log(L"undo", fail); }
    STDMETHODIMP Redo(tagKqUndoEvent*) override { return Log(L"redo", S_OK); }
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return Log(L"repeat", S_OK); }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return E_NOTIMPL; }
    // Only logs; the event's memory stays with m_events. A test can therefore count how often an
    // event was given back without a dangling pointer.
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent*) override { return Log(L"release", S_OK); }
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return Log(L"necessary?", necessary); }

    HRESULT fail = S_OK;
    // By default a client says its event is not needed, so a test has to opt in to a positive
    // answer.
    HRESULT necessary = S_FALSE;

private:
    // Writes the entry before returning the result, so a call that fails still appears in the log.
    HRESULT Log(const wchar_t* what, HRESULT hr)
    {
        m_log.push_back(std::wstring(what) + L" " + m_name);
        return hr;
    }
    std::vector<std::wstring>& m_log;
    std::wstring m_name;
    std::vector<std::unique_ptr<tagKqUndoEvent>> m_events;
};

ComPtr<IKQUndoClientComplex> MakeComplex()
{
    ComPtr<IKQUndoClientComplex> complex;
    EXPECT_EQ(KQCreateComplexUndo(complex.put()), S_OK);
    return complex;
}

// The returned pointer holds a reference of its own. A test that wants to see the compound
// destroyed has to drop this one as well as the original.
ComPtr<IKqUndoClient> AsClient(IKQUndoClientComplex* complex)
{
    ComPtr<IKqUndoClient> client;
    EXPECT_EQ(complex->QueryInterface(IID_IKqUndoClient, client.put_void()), S_OK);
    return client;
}

using Log = std::vector<std::wstring>;

TEST(ComplexUndo, UndoesNewestFirstAndRedoesOldestFirstStoppingAtAFailure)
{
    Log log;
    Client a(log, L"A"), b(log, L"B"), c(log, L"C");
    auto complex = MakeComplex();
    // Added as A, B, C, so A is the oldest event and C the newest.
    for (Client* client : {&a, &b, &c})
        ASSERT_EQ(complex->AddTailChild(client, client->Make()), S_OK);
    auto undo = AsClient(complex.get());

    EXPECT_EQ(undo->Undo(nullptr), S_OK);
    EXPECT_EQ(undo->Redo(nullptr), S_OK);
    EXPECT_EQ(undo->Repeat(nullptr), S_OK);
    EXPECT_EQ(log, (Log{L"undo C", L"undo B", L"undo A", L"redo A", L"redo B", L"redo C", L"repeat A", L"repeat B",
                        L"repeat C"}));

    log.clear();
    b.fail = E_ACCESSDENIED;
    EXPECT_EQ(undo->Undo(nullptr), E_ACCESSDENIED);
    // A is missing: the failure of B ends the walk, and its error code is what the caller gets.
    EXPECT_EQ(log, (Log{L"undo C", L"undo B"}));

    // Every event goes back to its client when the compound goes.
    log.clear();
    // Both pointers refer to the same compound, so the events go back only after the second reset.
    undo.reset();
    complex.reset();
    // Release runs from the oldest child to the newest, unlike undo, and covers A although the
    // failed undo never reached it.
    EXPECT_EQ(log, (Log{L"release A", L"release B", L"release C"}));
    // The one reference left is the client's own, so the compound has returned what it took.
    EXPECT_EQ(a.Refs(), 1u);
}

TEST(ComplexUndo, IsNecessaryAsksChildrenUntilOneIsNeeded)
{
    Log log;
    Client a(log, L"A"), b(log, L"B"), c(log, L"C");
    auto complex = MakeComplex();
    auto undo = AsClient(complex.get());
    // An empty compound has nothing worth keeping and answers S_FALSE.
    EXPECT_EQ(undo->IsNecessary(nullptr), S_FALSE);

    // An always-necessary event answers without its client.
    ASSERT_EQ(complex->AddTailChild(&a, a.Make(nullptr, nullptr, KQUNDO_ALWAYSNECESSARY)), S_OK);
    EXPECT_EQ(undo->IsNecessary(nullptr), S_OK);
    EXPECT_TRUE(log.empty());

    // A second compound is needed because the first one now answers S_OK whatever is added to it.
    auto second = MakeComplex();
    auto secondUndo = AsClient(second.get());
    ASSERT_EQ(second->AddTailChild(&b, b.Make()), S_OK);
    ASSERT_EQ(second->AddTailChild(&c, c.Make()), S_OK);
    // With both clients at their default S_FALSE, the walk runs to the end and finds nothing
    // needed.
    EXPECT_EQ(secondUndo->IsNecessary(nullptr), S_FALSE);
    b.necessary = S_OK;
    log.clear();
    EXPECT_EQ(secondUndo->IsNecessary(nullptr), S_OK);
    // C does not appear, since the first positive answer ends the walk.
    EXPECT_EQ(log, (Log{L"necessary? B"}));
    b.necessary = E_FAIL; // a failure is an answer too
    // E_FAIL is not S_FALSE, so it stops the walk like a positive answer and is passed on
    // unchanged.
    EXPECT_EQ(secondUndo->IsNecessary(nullptr), E_FAIL);
}

TEST(ComplexUndo, NamesComeFromTheCompoundOrItsFirstNamedChild)
{
    Log log;
    Client a(log, L"A"), b(log, L"B");
    auto complex = MakeComplex();
    wchar_t buffer[16];
    // The dummy character makes the next check meaningful: the buffer must be emptied even when
    // there is no name to give.
    buffer[0] = L'x';
    EXPECT_EQ(complex->GetName(0, buffer, 16), S_FALSE);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(complex->GetName(0, nullptr, 16), E_POINTER);

    // A child without the asked name is passed over; a nested compound answers
    // for its own children.
    auto nested = MakeComplex();
    ASSERT_EQ(nested->AddTailChild(&b, b.Make(L"Move", L"Move keys")), S_OK);
    ASSERT_EQ(complex->AddTailChild(&a, a.Make(nullptr, L"Alternate")), S_OK);
    // A nested compound is added as a client with a null event, as it carries its own children.
    ASSERT_EQ(complex->AddTailChild(AsClient(nested.get()).get(), nullptr), S_OK);
    // Index 0 asks for the name. The first child has only an alternate one, so the search moves on
    // into the nested compound and finds "Move".
    EXPECT_EQ(complex->GetName(0, buffer, 16), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"Move");
    // Index 1 asks for the alternate name, and the first child has it, so "Move keys" in the
    // nested compound is not reached.
    EXPECT_EQ(complex->GetName(1, buffer, 16), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"Alternate");
    // The length counts the terminator: 3 leaves room for two characters, and the shortened name
    // still gives S_OK.
    EXPECT_EQ(complex->GetName(0, buffer, 3), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"Mo");

    ASSERT_EQ(complex->SetName(L"Paste animation"), S_OK);
    // The compound's own name answers for both indexes and takes precedence over the children's.
    EXPECT_EQ(complex->GetName(1, buffer, 16), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"Paste animation");
    // A length meant as negative is refused instead of copying without bound.
    buffer[0] = L'x';
    // The cast gives 0xFFFFFFFF, which is -1 when read as signed. The refusal leaves the buffer as
    // it was, whereas a missing name empties it.
    EXPECT_EQ(complex->GetName(0, buffer, static_cast<ULONG>(-1)), E_INVALIDARG);
    EXPECT_EQ(buffer[0], L'x');
    // A null name removes the compound's own, and the children answer again.
    ASSERT_EQ(complex->SetName(nullptr), S_OK);
    EXPECT_EQ(complex->GetName(0, buffer, 16), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"Move");
}

TEST(ComplexUndo, RemovalsReachNestedCompoundsAndGiveEventsBack)
{
    Log log;
    Client a(log, L"A"), b(log, L"B");
    auto outer = MakeComplex();
    auto inner = MakeComplex();
    tagKqUndoEvent* a1 = a.Make();
    tagKqUndoEvent* a2 = a.Make(nullptr, nullptr, 0, KQUNDO_UDVEvent);
    tagKqUndoEvent* b1 = b.Make(nullptr, nullptr, KQUNDO_NOREDO);
    ASSERT_EQ(outer->AddTailChild(&a, a1), S_OK);
    // The same event is added twice on purpose; each addition counts as a child of its own.
    ASSERT_EQ(outer->AddTailChild(&a, a1), S_OK);
    ASSERT_EQ(inner->AddTailChild(&b, b1), S_OK);
    ASSERT_EQ(inner->AddTailChild(&a, a2), S_OK);
    auto innerClient = AsClient(inner.get());
    ASSERT_EQ(outer->AddTailChild(innerClient.get(), nullptr), S_OK);
    EXPECT_EQ(outer->AddTailChild(nullptr, a1), E_POINTER);

    // Only direct children count: a1 twice and the inner compound. The two events inside it are
    // not included, and the call refused for its null client added nothing.
    EXPECT_EQ(outer->NumChildren(), 3u);
    // Only a2 has this type and it sits in the inner compound, so the search has to go down a
    // level.
    EXPECT_TRUE(outer->Contains(&KQUNDO_UDVEvent));
    EXPECT_FALSE(outer->Contains(&KQUNDO_ComponentEvent));
    EXPECT_TRUE(outer->Contains(&b));
    EXPECT_TRUE(outer->Contains(&b, b1));
    // Client and event must match as a pair. Both are present here, but a1 belongs to the other
    // client.
    EXPECT_FALSE(outer->Contains(&b, a1));
    EXPECT_TRUE(outer->AnyHasCapability(KQUNDO_NOREDO));
    EXPECT_FALSE(outer->AnyHasCapability(KQUNDO_NOREPEAT));

    // Only the first match goes.
    EXPECT_EQ(outer->RemoveChild(&a, a1), S_OK);
    EXPECT_EQ(outer->NumChildren(), 2u);
    EXPECT_EQ(log, (Log{L"release A"}));
    // b1 is a child of the inner compound, so the outer one has to pass the request down.
    EXPECT_EQ(outer->RemoveChild(&b, b1), S_OK);
    EXPECT_EQ(inner->NumChildren(), 1u);
    // Nothing left to remove is reported as S_FALSE, not as an error.
    EXPECT_EQ(outer->RemoveChild(&b, b1), S_FALSE);

    log.clear();
    EXPECT_EQ(outer->RemoveChildren(&a), S_OK);
    // One release is for the remaining a1 in the outer compound, the other for a2 in the inner
    // one.
    EXPECT_EQ(log, (Log{L"release A", L"release A"}));
    // The inner compound stays a child even though it is now empty.
    EXPECT_EQ(outer->NumChildren(), 1u);
    EXPECT_EQ(inner->NumChildren(), 0u);
    EXPECT_EQ(outer->RemoveChildren(&a), S_FALSE);

    ASSERT_EQ(inner->AddTailChild(&b, b.Make(nullptr, nullptr, 0, KQUNDO_UDVEvent)), S_OK);
    // The argument's type selects the overload: a GUID removes by event type, a client pointer by
    // client.
    EXPECT_EQ(outer->RemoveChildren(&KQUNDO_UDVEvent), S_OK);
    EXPECT_FALSE(outer->Contains(&KQUNDO_UDVEvent));
    EXPECT_EQ(outer->RemoveAll(), S_OK);
    EXPECT_EQ(outer->NumChildren(), 0u);
    innerClient.reset();
    // The outer compound is empty by now, which gives S_FALSE like any other removal without a
    // match.
    EXPECT_EQ(outer->RemoveChildren(&b), S_FALSE);
}

TEST(ComplexUndo, CancellingReachesNestedCompoundsOnceAndLaterArrivals)
{
    Log log;
    Client a(log, L"A");
    auto outer = MakeComplex();
    auto first = MakeComplex();
    auto late = MakeComplex();
    ASSERT_EQ(outer->AddTailChild(AsClient(first.get()).get(), nullptr), S_OK);
    ASSERT_EQ(outer->AddTailChild(&a, a.Make()), S_OK);
    EXPECT_EQ(outer->Cancel(), S_OK);
    EXPECT_TRUE(outer->IsCancelled());
    // Cancelling the outer compound reaches the one nested in it, although nobody called Cancel on
    // that directly.
    EXPECT_TRUE(first->IsCancelled());
    EXPECT_FALSE(outer->IsCommited());

    ASSERT_EQ(outer->AddTailChild(AsClient(late.get()).get(), nullptr), S_OK);
    // A compound that joins after the cancel is cancelled as it is added, so the nested state
    // can't lag behind.
    EXPECT_TRUE(late->IsCancelled());
    // Cancelling again is harmless and still gives S_OK.
    EXPECT_EQ(outer->Cancel(), S_OK);
    // Cancelled and committed are separate states: a commit is accepted after a cancel.
    EXPECT_EQ(outer->Commit(), S_OK);
    EXPECT_TRUE(outer->IsCommited());
}

TEST(ComplexUndo, EnumerationNeedsAResetAfterEveryChange)
{
    Log log;
    Client a(log, L"A"), b(log, L"B");
    auto complex = MakeComplex();
    tagKqUndoEvent* eventA = a.Make();
    ASSERT_EQ(complex->AddTailChild(&a, eventA), S_OK);

    ComPtr<IKqUndoClient> client;
    const tagKqUndoEvent* event = nullptr;
    // A child is present, so the error is about the missing Reset and not about an empty list.
    EXPECT_EQ(complex->Next(client.put(), &event), E_UNEXPECTED);
    // The enumeration has still not been reset, so E_POINTER shows that the argument is checked
    // before the state.
    EXPECT_EQ(complex->Next(nullptr, &event), E_POINTER);
    ASSERT_EQ(complex->Reset(), S_OK);
    ASSERT_EQ(complex->Next(client.put(), &event), S_OK);
    EXPECT_EQ(client.get(), static_cast<IKqUndoClient*>(&a));
    EXPECT_EQ(event, eventA);
    EXPECT_EQ(a.Refs(), 3u); // the child's and ours
    // Gives back the reference that Next handed out before the pointer is used again.
    client.reset();
    // Running past the last child gives S_FALSE, distinct from the E_UNEXPECTED of an enumeration
    // that needs a reset.
    EXPECT_EQ(complex->Next(client.put(), &event), S_FALSE);

    ASSERT_EQ(complex->AddTailChild(&b, b.Make()), S_OK);
    // B would be next in line, but adding it made the running enumeration invalid.
    EXPECT_EQ(complex->Next(client.put(), &event), E_UNEXPECTED);
}

TEST(ComplexUndo, QueryInterfaceAndCreation)
{
    EXPECT_EQ(KQCreateComplexUndo(nullptr), E_POINTER);
    auto complex = MakeComplex();
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(complex->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    // COM identifies an object by its IUnknown pointer. The test pins this down: the pointer given
    // for IUnknown is the one reached through the client interface.
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(AsClient(complex.get()).get()));
    // A non-null dummy again, so the check below proves that a refused query clears the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(complex->QueryInterface(IID_IKqUndoManager, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(complex->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    tagKqUndoEvent* cloned = nullptr;
    EXPECT_EQ(AsClient(complex.get())->CloneEvent(&cloned, nullptr), E_NOTIMPL);
}

// A selection provider whose change sink records the bracket.
class Provider final : public tovaline_test::SelectionProviderDefaults, public IKQSelectionChangeSink {
public:
    explicit Provider(Log& log) : m_log(log) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Both bases derive from IUnknown, so the cast has to name one of them. Using the same one
        // each time keeps the object's identity stable.
        if (riid == IID_IUnknown)
            *ppv = static_cast<IKQSelectionProvider*>(this);
        else if (riid == IID_IKQSelectionChangeSink)
            *ppv = static_cast<IKQSelectionChangeSink*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts but never deletes, because the provider lives on the test's stack.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFGUID, ULONG*, void**) override { return E_NOTIMPL; }
    // Writes to the same log as the clients, which makes the order of bracket and undo calls
    // visible.
    STDMETHODIMP BeginChange() override
    {
        m_log.push_back(L"begin selection");
        return S_OK;
    }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP EndChange() override
    {
        m_log.push_back(L"end selection");
        return S_OK;
    }
    // Starts at 1 for the test's own hold, so a final value of 1 means each reference taken was
    // returned.
    ULONG refs = 1;

private:
    Log& m_log;
};

using SelectionBracedComplexUndo = dovrik_test::ContentModuleTest;

TEST_F(SelectionBracedComplexUndo, BracketsUndoAndRedoWhenAProviderTakesPart)
{
    Log log;
    Client a(log, L"A"), b(log, L"B");
    ComPtr<IKQUndoClientComplex> complex;
    ASSERT_EQ(KQCreateSelectionBracedComplexUndo(complex.put()), S_OK);
    ASSERT_EQ(complex->AddTailChild(&a, a.Make()), S_OK);
    ASSERT_EQ(complex->AddTailChild(&b, b.Make()), S_OK);
    auto undo = AsClient(complex.get());

    // No selection manager or provider: the plain undo.
    EXPECT_EQ(undo->Undo(nullptr), S_OK);
    EXPECT_EQ(log, (Log{L"undo B", L"undo A"}));

    Provider provider(log);
    auto* manager = new tovaline_test::SelectionManagerDouble(&provider);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQSelectionManager*>(manager)), S_OK);
    // Drops the test's own reference once the manager is registered.
    manager->Release();
    log.clear();
    // B is undone first, so the undo fails right after the selection change has begun.
    b.fail = E_FAIL;
    EXPECT_EQ(undo->Undo(nullptr), E_FAIL);
    EXPECT_EQ(undo->Redo(nullptr), S_OK);
    EXPECT_EQ(undo->Repeat(nullptr), S_OK);
    // The failed undo still ends the selection change, and A is not undone. Redo is bracketed in
    // the same way, while repeat runs without a bracket.
    EXPECT_EQ(log, (Log{L"begin selection", L"undo B", L"end selection", L"begin selection", L"redo A", L"redo B",
                        L"end selection", L"repeat A", L"repeat B"}));
    EXPECT_EQ(provider.refs, 1u);
    // Unregisters the manager before the provider it points to goes out of scope.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, nullptr), S_OK);
}

} // namespace
