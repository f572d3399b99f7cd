// The undo manager with the editing system's shell in place (a double): the
// ring of levels, complex events, the Undo, Redo and Repeat commands with
// their texts and states, and "Undo Event Notification"; and the properties
// undo client recording through it.
#include "undo_test_support.h"

#include <corbel/string_manager.h>

#include <string>
#include <vector>

using platform::ComPtr;

namespace {

using dovrik_test::FakeContainer;
using dovrik_test::FakeShell;

// A client whose events are plain headers; it logs what the manager asks.
class LogClient final : public dovrik_test::StackUnknown<IKqUndoClient, IID_IKqUndoClient> {
public:
    // Names are freed here and not in ReleaseEvent, which only logs. The manager can therefore
    // release an event while its header and name stay readable to the test until the client itself
    // ends.
    ~LogClient()
    {
        for (auto& event : m_events)
            KQStringManagerReleaseString(event->pszName);
    }
    // The returned pointer is borrowed; m_events owns the header. Holding it through a unique_ptr
    // keeps its address fixed when the vector grows, which matters because the manager hands the
    // same pointer back on undo, redo and release.
    tagKqUndoEvent* Make(const wchar_t* name, ULONG flags = KQUNDO_NOREPEAT)
    {
        // The size field is 40, a header with no payload behind it. The name comes from the string
        // manager and so has to go back to it in the destructor.
        m_events.push_back(std::make_unique<tagKqUndoEvent>(
            tagKqUndoEvent{40, KQUNDO_PresetEvent, KQStringManagerAllocString(name), nullptr, flags}));
        return m_events.back().get();
    }
    // A failing undo is still logged, because the result is only passed through Log and does not
    // decide whether the call is written down.
    STDMETHODIMP Undo(tagKqUndoEvent* event) override { return Log(L"undo ", event, failUndo ? E_FAIL : S_OK); }
    STDMETHODIMP Redo(tagKqUndoEvent* event) override { return Log(L"redo ", event, S_OK); }
    STDMETHODIMP Repeat(tagKqUndoEvent* event) override { return Log(L"repeat ", event, S_OK); }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override { return Log(L"release ", event, S_OK); }
    // With S_OK the manager stores the event; a test sets S_FALSE to have it released instead of
    // stored.
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return necessary; }

    std::vector<std::wstring> log;
    HRESULT necessary = S_OK;
    bool failUndo = false;

private:
    // Joins verb and name into one string, so "undo " and "a" become "undo a". A null event or a
    // null name is written as "-", giving "undo -".
    HRESULT Log(const wchar_t* what, tagKqUndoEvent* event, HRESULT hr)
    {
        log.push_back(what + std::wstring(event && event->pszName ? event->pszName : L"-"));
        return hr;
    }
    std::vector<std::unique_ptr<tagKqUndoEvent>> m_events;
};

class UndoManager : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        // The order counts: the base supplies the notifier and the current properties, the shell
        // must be in place before the first query initialises the manager, since Init registers
        // its commands there, and recording is switched on last.
        UndoTest::SetUp();
        InstallShell();
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
    }
    void TearDown() override
    {
        // The fixture's own reference to the manager goes first, so that it does not outlast the
        // base's teardown.
        m_manager.reset();
        UndoTest::TearDown();
    }
    // Level 0 is the entry the next Undo would take and higher numbers are older. With b, c and d
    // in the ring, 0 gives "d" and 2 gives "b".
    std::wstring NameBack(int levelsBack)
    {
        ComPtr<IKqUndoManagerInfo> info;
        EXPECT_EQ(m_manager->QueryInterface(IID_IKqUndoManagerInfo, info.put_void()), S_OK);
        BSTR name = nullptr;
        const HRESULT hr = info->GetEventNames(levelsBack, &name, nullptr);
        std::wstring text = FAILED(hr) ? L"<failed>" : name ? name : L"<none>";
        SysFreeString(name);
        return text;
    }
    int Levels()
    {
        ComPtr<IKqUndoManagerInfo> info;
        EXPECT_EQ(m_manager->QueryInterface(IID_IKqUndoManagerInfo, info.put_void()), S_OK);
        // Starting at -1 makes a call that succeeds without writing the count show up as a wrong
        // value.
        int levels = -1;
        EXPECT_EQ(info->GetNumLevels(&levels), S_OK);
        return levels;
    }
    // The shell's command texts and states: "Undo X"+, "Redo "-, ...
    std::wstring Commands()
    {
        // The three parts follow FakeShell::Index: Undo, Redo, Repeat. A "+" marks an enabled
        // command and a "-" a disabled one, so one comparison covers both text and state.
        std::wstring text;
        for (int i = 0; i < 3; ++i)
            text += m_shell.texts[i] + (m_shell.enabled[i] ? L"+|" : L"-|");
        return text;
    }

    ComPtr<IKqUndoManager> m_manager;
    // Held by the manager's entries until the generic objects end.
    LogClient m_client;
    // The three starting values differ, so an undo that gave one container another's old value
    // would be noticed.
    FakeContainer m_a{1.0};
    FakeContainer m_b{2.0};
    FakeContainer m_c{3.0};
};

TEST_F(UndoManager, InitRegistersTheUndoCommandsAndWritesFiftyLevels)
{
    // Initialisation took place in SetUp, through the first query for the manager; the test only
    // looks at what it left in the shell.
    ASSERT_EQ(m_shell.registered.size(), 1u);
    EXPECT_EQ(m_shell.registered[0].first, 25u);
    EXPECT_EQ(m_shell.registered[0].second, KQCMDSET_Undo);
    VARIANT levels;
    VariantInit(&levels);
    // The level count is also published as an ambient value of the current properties, which is
    // where SetLevels changes it.
    ASSERT_EQ(m_cpm->GetAmbientValue(kKQNumberOfUndoLevels, &levels), S_OK);
    EXPECT_EQ(levels.vt, VT_I4);
    EXPECT_EQ(levels.lVal, 50);
    EXPECT_EQ(Levels(), 50);
    EXPECT_EQ(Commands(), L"Undo -|Redo -|Repeat -|");
    // Clear empties the ring and keeps the levels.
    ASSERT_EQ(m_manager->AddEvent(&m_client, m_client.Make(L"a")), S_OK);
    EXPECT_EQ(m_manager->Clear(), S_OK);
    // The event was not undone, only released: emptying the ring runs no client code other than
    // ReleaseEvent.
    EXPECT_EQ(m_client.log, (std::vector<std::wstring>{L"release a"}));
    EXPECT_EQ(Levels(), 50);
    EXPECT_EQ(NameBack(0), L"<none>");
    // A second Init is refused; Term unregisters and empties the ring.
    EXPECT_EQ(m_manager->Init(), E_UNEXPECTED);
    EXPECT_EQ(m_manager->Term(), S_OK);
    ASSERT_EQ(m_shell.unregistered.size(), 1u);
    EXPECT_EQ(m_shell.unregistered[0].first, 25u);
    EXPECT_EQ(Levels(), 0);
    // Read in call order: the recorded event, Clear, then Term. The refused Init adds no code.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0, 3, 4}));
}

TEST_F(UndoManager, ABusyApplicationHasNoUndoCommandsUntilItIsDone)
{
    ASSERT_EQ(m_manager->AddEvent(&m_client, m_client.Make(L"a")), S_OK);
    EXPECT_EQ(Commands(), L"Undo a+|Redo -|Repeat -|");
    VARIANT busy;
    VariantInit(&busy);
    busy.vt = VT_I4;
    busy.lVal = 1;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_EQ(Commands(), L"Undo -|Redo -|Repeat -|");
    EXPECT_EQ(m_manager->AddEvent(&m_client, m_client.Make(L"b")), S_FALSE); // stored; commands stay off
    EXPECT_EQ(Commands(), L"Undo -|Redo -|Repeat -|");
    busy.lVal = 0;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    // The text names b and not a, which proves that the event added while the application was busy
    // went into the ring and that the commands were rebuilt from it.
    EXPECT_EQ(Commands(), L"Undo b+|Redo -|Repeat -|");
    // While a project loads nothing is recorded.
    VARIANT loading;
    VariantInit(&loading);
    loading.vt = VT_I4;
    loading.lVal = 3;
    m_notifier->Notify(L"Project Load State", 1, &loading, nullptr);
    // The refusal is a success code, and the event is still released. AddEvent takes the event
    // over whatever it answers, so the caller must not release it again.
    EXPECT_EQ(m_manager->AddEvent(&m_client, m_client.Make(L"c")), KQ_S_UNDO_DISABLED);
    EXPECT_EQ(m_client.log.back(), L"release c");
    loading.lVal = 0;
    m_notifier->Notify(L"Project Load State", 1, &loading, nullptr);
    EXPECT_EQ(m_manager->AddEvent(&m_client, m_client.Make(L"d")), S_OK);
    EXPECT_EQ(NameBack(0), L"d");
}

TEST_F(UndoManager, PropertiesUndoOnThreeContainersUndoneAndRedoneWithTheCommandTexts)
{
    FakeContainer &a = m_a, &b = m_b, &c = m_c;
    IKQProperties* containers[] = {&a, &b, &c};
    ComPtr<IKQPropertiesUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPropertiesUndo, IID_IKQPropertiesUndo, undo.put_void()), S_OK);
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
    tagKqUndoEvent* second = nullptr;
    // A properties undo client has one open event at a time; a second BeginEvent is refused until
    // the first is closed or cancelled.
    EXPECT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &second), E_UNEXPECTED);
    EXPECT_EQ(undo->SetEventFlags(event, 0), S_OK);
    // Clearing the flags does not clear KQUNDO_NOREPEAT, which the client keeps on its events.
    EXPECT_EQ(event->dwFlags, KQUNDO_NOREPEAT);
    const CKQVariant seven(7.0);
    // CloseEvent both applies and records. A single value goes to all three containers, so 1, 2
    // and 3 become 7, 7 and 7.
    ASSERT_EQ(undo->CloseEvent(event, 1, seven), S_OK);
    EXPECT_EQ(std::vector<double>({a.Value(), b.Value(), c.Value()}), std::vector<double>({7, 7, 7}));
    // Three containers changed, yet there is one notification, because they form one entry in the
    // ring.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0}));
    EXPECT_EQ(Commands(), L"Undo Gain+|Redo -|Repeat -|");
    EXPECT_EQ(NameBack(0), L"Gain");

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(std::vector<double>({a.Value(), b.Value(), c.Value()}), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(Commands(), L"Undo -|Redo Gain+|Repeat -|");
    ASSERT_EQ(m_shell.status.size(), 1u);
    // The command texts use the property's short name, "Gain", while the status line uses the long
    // one, "Audio Gain".
    EXPECT_EQ(m_shell.status[0], L"Audio Gain was undone");

    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(std::vector<double>({a.Value(), b.Value(), c.Value()}), std::vector<double>({7, 7, 7}));
    EXPECT_EQ(m_shell.status.back(), L"Audio Gain was redone");
    EXPECT_EQ(Commands(), L"Undo Gain+|Redo -|Repeat -|");
    // A copy of the recorded event is a whole event of its own.
    ComPtr<IKqUndoClient> asClient;
    ASSERT_EQ(undo->QueryInterface(IID_IKqUndoClient, asClient.put_void()), S_OK);
    tagKqUndoEvent* copy = nullptr;
    // The manager still owns the original, so the copy has to be released by the one who asked for
    // it. The checks below show it has its own size, name and state.
    ASSERT_EQ(asClient->CloneEvent(&copy, event), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->cbSize, 108u);
    EXPECT_EQ(std::wstring(copy->pszName), L"Gain");
    EXPECT_EQ(asClient->IsNecessary(copy), S_OK);
    EXPECT_EQ(asClient->ReleaseEvent(copy), S_OK);
    // Events of this family can never be repeated.
    EXPECT_EQ(Execute(KQCMD_Repeat), E_UNEXPECTED);
    // A command outside the three is answered with S_FALSE, not a failure, while a known command
    // that cannot run gives E_UNEXPECTED.
    EXPECT_EQ(Execute(GUID_NULL), S_FALSE);
    // Only the recording, the undo and the redo were announced; neither the copy nor the refused
    // Repeat sends a code.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0, 1, 2}));
}

TEST_F(UndoManager, ThreeLevelsKeepTheNewestThreeEventsAndFreeTheOldest)
{
    SetLevels(3);
    ASSERT_EQ(Levels(), 3);
    LogClient& client = m_client;
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
        ASSERT_EQ(m_manager->AddEvent(&client, client.Make(name)), S_OK);
    // The fourth event found three levels taken, so the oldest, a, was released to make room,
    // without being undone.
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"release a"}));
    EXPECT_EQ(NameBack(0), L"d");
    EXPECT_EQ(NameBack(2), L"b");
    EXPECT_EQ(NameBack(3), L"<failed>");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Execute(KQCMD_Undo), E_UNEXPECTED);
    // The cursor now stands below the oldest entry. The three entries are still there to be
    // redone, but none of them counts as undoable.
    EXPECT_EQ(NameBack(0), L"<none>");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(Execute(KQCMD_Redo), E_UNEXPECTED);
    // Undo walks from the newest entry to the oldest and redo comes back the other way, so the two
    // halves mirror each other.
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"release a", L"undo d", L"undo c", L"undo b", L"redo b",
                                                     L"redo c", L"redo d"}));
    // Growing keeps every entry; shrinking keeps the newest.
    SetLevels(5);
    EXPECT_EQ(NameBack(2), L"b");
    SetLevels(2);
    EXPECT_EQ(NameBack(0), L"d");
    EXPECT_EQ(NameBack(1), L"c");
    // Going from five levels to two leaves c and d; b is the older surplus entry and is released.
    EXPECT_EQ(client.log.back(), L"release b");
}

TEST_F(UndoManager, RecordingAfterUndoFreesEveryEntryBeyondTheCursor)
{
    LogClient& client = m_client;
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"a")), S_OK);
    // An entry that cannot be redone still goes when a new recording follows.
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"b", KQUNDO_NOREDO | KQUNDO_NOREPEAT)), S_OK);
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"c")), S_OK);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    client.log.clear();
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"e")), S_OK);
    // The two undos left the cursor on a. Recording e discards what lay beyond it from the newest
    // down, so c goes before b.
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"release c", L"release b"}));
    EXPECT_EQ(NameBack(0), L"e");
    EXPECT_EQ(NameBack(1), L"a");
    // An event that changes nothing is not stored.
    client.necessary = S_FALSE;
    client.log.clear();
    // The caller gets S_OK although nothing is stored; the release in the log and the unchanged
    // newest entry are the only signs.
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"same")), S_OK);
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"release same"}));
    EXPECT_EQ(NameBack(0), L"e");
}

TEST_F(UndoManager, NestedComplexEventsAreUndoneAsOneEntryInReverse)
{
    LogClient& client = m_client;
    ASSERT_EQ(m_manager->OpenComplexEvent(L"Outer", nullptr), S_OK);
    EXPECT_EQ(Commands(), L"Undo -|Redo -|Repeat -|");
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"a")), S_OK);
    ASSERT_EQ(m_manager->OpenComplexEvent(L"Inner", nullptr), S_OK);
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"b")), S_OK);
    ASSERT_EQ(m_manager->CloseComplexEvent(), S_OK);
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"c")), S_OK);
    EXPECT_EQ(Execute(KQCMD_Undo), E_UNEXPECTED); // nothing is undoable while one is open
    ASSERT_EQ(m_manager->CloseComplexEvent(), S_OK);
    // Opens and closes must pair up: the second close ended the outer event, so a third has
    // nothing to close.
    EXPECT_EQ(m_manager->CloseComplexEvent(), E_UNEXPECTED);
    // 5 is sent for each open and 6 for each close. The single 0 comes when the outer event enters
    // the ring; events added inside send nothing.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{5, 5, 6, 6, 0}));
    EXPECT_EQ(Commands(), L"Undo Outer+|Redo -|Repeat -|");

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // The inner event's b is undone between c and a, so the nesting keeps its place in the
    // sequence. Reversing the order puts back the latest change first.
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"undo c", L"undo b", L"undo a"}));
    EXPECT_EQ(Execute(KQCMD_Undo), E_UNEXPECTED);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    // Redo runs the events forwards again, a, b, c, which is why c is the last in the log.
    EXPECT_EQ(client.log.back(), L"redo c");
}

TEST_F(UndoManager, ACancelledComplexEventIsDroppedWithItsEvents)
{
    LogClient& client = m_client;
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"kept")), S_OK);
    ASSERT_EQ(m_manager->OpenComplexEvent(L"Drag", nullptr), S_OK);
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"x")), S_OK);
    ASSERT_EQ(m_manager->OpenComplexEvent(L"Nested", nullptr), S_OK);
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"y")), S_OK);
    // Cancelling does not end the event: the matching CloseComplexEvent is still needed, here for
    // the nested one and again below for its parent.
    ASSERT_EQ(m_manager->CancelComplexEvent(), S_OK);
    ASSERT_EQ(m_manager->CloseComplexEvent(), S_OK); // the nested one leaves its parent
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"release y"}));
    ASSERT_EQ(m_manager->CancelComplexEvent(), S_OK);
    ASSERT_EQ(m_manager->CloseComplexEvent(), S_OK);
    // The log holds releases and no undo, so cancelling does not take back what the events
    // describe; it only forgets them.
    EXPECT_EQ(client.log, (std::vector<std::wstring>{L"release y", L"release x"}));
    EXPECT_EQ(NameBack(0), L"kept");
    EXPECT_EQ(NameBack(1), L"<none>");
}

TEST_F(UndoManager, BadInputLeavesTheRingAndTheContainersAsTheyWere)
{
    LogClient& client = m_client;
    ASSERT_EQ(m_manager->AddEvent(&client, client.Make(L"a")), S_OK);
    // A client whose Undo fails: the failure is answered and the entry stays undoable.
    client.failUndo = true;
    // The cursor moves only after the client succeeds, so the same entry can be tried again, as
    // happens below once failUndo is off.
    EXPECT_EQ(Execute(KQCMD_Undo), E_FAIL);
    EXPECT_EQ(NameBack(0), L"a");
    EXPECT_EQ(Commands(), L"Undo a+|Redo -|Repeat -|");
    EXPECT_EQ(Execute(KQCMD_Redo), E_UNEXPECTED);
    client.failUndo = false;
    EXPECT_EQ(Execute(KQCMD_Undo), S_OK);

    // A negative level count is refused, a huge one is held to the ceiling.
    VARIANT levels;
    VariantInit(&levels);
    levels.vt = VT_I4;
    levels.lVal = -1;
    EXPECT_EQ(m_notifier->Notify(kKQNumberOfUndoLevels, 1, &levels, nullptr), E_INVALIDARG);
    EXPECT_EQ(Levels(), 50);
    // 1 << 30 is 1073741824, far over the ceiling of 1000.
    levels.lVal = 1 << 30;
    m_notifier->Notify(kKQNumberOfUndoLevels, 1, &levels, nullptr);
    EXPECT_EQ(Levels(), 1000);
    EXPECT_EQ(m_manager->RemoveClientEvents(nullptr), E_INVALIDARG);

    // Events of another client, type or size.
    FakeContainer &a = m_a, &b = m_b, &c = m_c;
    IKQProperties* containers[] = {&a, &b, &c};
    ComPtr<IKQPropertiesUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPropertiesUndo, IID_IKQPropertiesUndo, undo.put_void()), S_OK);
    ComPtr<IKqUndoClient> asClient;
    ASSERT_EQ(undo->QueryInterface(IID_IKqUndoClient, asClient.put_void()), S_OK);
    // This one has the size and type of the client's events but was not created by it; the next is
    // one byte short of the 40-byte header, and the third has another type.
    tagKqUndoEvent foreign{108, KQUNDO_PropertiesEvent, nullptr, nullptr, 0};
    tagKqUndoEvent small{39, KQUNDO_PropertiesEvent, nullptr, nullptr, 0};
    tagKqUndoEvent* other = client.Make(L"other");
    for (tagKqUndoEvent* event : {&foreign, &small, other}) {
        EXPECT_EQ(asClient->Undo(event), E_UNEXPECTED);
        EXPECT_EQ(asClient->ReleaseEvent(event), E_UNEXPECTED);
    }
    EXPECT_EQ(asClient->Repeat(nullptr), E_UNEXPECTED);

    // A value count other than 1 or N cancels the event and changes nothing.
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
    // Closing an event that is not the open one is refused and leaves the open one as it was, so
    // the next call can still use it.
    EXPECT_EQ(undo->CloseEvent(&foreign, 1, CKQVariant(5.0)), E_INVALIDARG);
    // Copying the raw variants out of temporaries works here because a double is stored inside the
    // variant itself.
    const KQVARIANT two[] = {CKQVariant(5.0).Get(), CKQVariant(6.0).Get()};
    EXPECT_EQ(undo->CloseEvent(event, 2, two), E_INVALIDARG);
    EXPECT_EQ(std::vector<double>({a.Value(), b.Value(), c.Value()}), std::vector<double>({1, 2, 3}));
    // No write was even tried: the count is checked before the first container is touched.
    EXPECT_EQ(a.writes + b.writes + c.writes, 0);
    EXPECT_EQ(undo->CancelEvent(event), E_INVALIDARG); // it is gone
    ASSERT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
    EXPECT_EQ(undo->CancelEvent(event), S_OK);
    // The entry a was undone further up, so an empty answer means that neither the refused nor the
    // cancelled event was recorded.
    EXPECT_EQ(NameBack(0), L"<none>");
}

TEST_F(UndoManager, AFailedApplyGivesTheChangedContainersTheirOldValuesBack)
{
    FakeContainer &a = m_a, &b = m_b, &c = m_c;
    // The failing container comes last, so a and b already hold 9 when the write to c fails and
    // have to be put back to 1 and 2.
    c.failWrites = true;
    IKQProperties* containers[] = {&a, &b, &c};
    ComPtr<IKQPropertiesUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPropertiesUndo, IID_IKQPropertiesUndo, undo.put_void()), S_OK);
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
    EXPECT_EQ(undo->CloseEvent(event, 1, CKQVariant(9.0)), E_FAIL);
    EXPECT_EQ(std::vector<double>({a.Value(), b.Value(), c.Value()}), std::vector<double>({1, 2, 3}));
    EXPECT_TRUE(m_notifications.codes.empty());
    // A failed close ends the event too; otherwise this BeginEvent would answer E_UNEXPECTED.
    EXPECT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
}

TEST_F(UndoManager, PerContainerValuesAndContainersThatAreNotUndoable)
{
    // The names are swapped against the members, so the values are set again to keep locked, the
    // middle container, apart from b.
    FakeContainer &a = m_a, &b = m_c, &locked = m_b;
    b.values[FakeContainer::kProperty] = CKQVariant(2.0);
    locked.values[FakeContainer::kProperty] = CKQVariant(3.0);
    locked.capabilities = 0x200;
    IKQProperties* containers[] = {&a, &locked, &b};
    ComPtr<IKQPropertiesUndo> undo;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQPropertiesUndo, IID_IKQPropertiesUndo, undo.put_void()), S_OK);
    tagKqUndoEvent* event = nullptr;
    ASSERT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
    ASSERT_EQ(undo->SetEventName(event, L"Both"), S_OK);
    // Two values fit although three containers were given: only those that can be undone are
    // counted. 10 goes to a and 20 to b, skipping locked.
    const KQVARIANT values[] = {CKQVariant(10.0).Get(), CKQVariant(20.0).Get()};
    ASSERT_EQ(undo->CloseEvent(event, 2, values), S_OK);
    EXPECT_EQ(std::vector<double>({a.Value(), locked.Value(), b.Value()}), std::vector<double>({10, 3, 20}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(std::vector<double>({a.Value(), locked.Value(), b.Value()}), std::vector<double>({1, 3, 2}));
    EXPECT_EQ(locked.writes, 0);
    // The name set on the event does not reach the status line, which keeps the property's long
    // name.
    EXPECT_EQ(m_shell.status.back(), L"Audio Gain was undone");
    // A change to the values already held is applied but not recorded.
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ASSERT_EQ(undo->BeginEvent(3, containers, FakeContainer::kProperty, nullptr, &event), S_OK);
    ASSERT_EQ(undo->CloseEvent(event, 2, values), S_OK);
    // After the redo the containers hold 10 and 20 already, so the second event closes with S_OK
    // but adds no further 0.
    EXPECT_EQ(m_notifications.codes, (std::vector<LONG>{0, 1, 2}));
    // Flushing drops the client's events.
    ASSERT_EQ(undo->FlushEvents(), S_OK);
    EXPECT_EQ(NameBack(0), L"<none>");
    EXPECT_EQ(Commands(), L"Undo -|Redo -|Repeat -|");
}

} // namespace
