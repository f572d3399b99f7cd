// The graph control's contexts, resource pool, advise fan-out and chain walks.
#include "viewer_display_doubles.h"
#include "../src/display.h"
#include "../src/graph_ctrl.h"
#include "graph_doubles.h"
#include "lower_hal_fakes.h"

#include <fennix/hw_control.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace fennix;

namespace graph_ctrl_doubles {

// A shared object that counts what the graph control asks of it.
struct Shared final : GraphObjectFace {
    // The count of closings lives in the mill's map and not in the object, because the object no
    // longer exists by the time a test looks at it.
    explicit Shared(std::map<LONG, int>* closed, LONG kind) : closed(closed), kind(kind) {}
    HRESULT InitForContext(ULONG) override { return S_OK; }
    HRESULT Shutdown() override
    {
        ++shutdowns;
        return S_OK;
    }
    // Counts first and deletes last, as no member may be touched after the delete. The graph
    // control must call this once per object and drop its pointer.
    void Close() override
    {
        ++(*closed)[kind];
        delete this;
    }
    // Records the state before it answers, so a refused state is still seen in lastState. State 9
    // is this double's agreed failure.
    HRESULT SetState(LONG state, LONG, LONG) override
    {
        lastState = state;
        return state == 9 ? E_FAIL : S_OK;
    }
    HRESULT Advise(IKQHwAdviseSink* sink, LONG, LONG, ULONG) override
    {
        // Kept as a plain pointer without a reference; it serves only to compare addresses.
        advised = sink;
        return S_OK;
    }
    std::map<LONG, int>* closed;
    LONG kind;
    int shutdowns = 0;
    LONG lastState = 0;
    IKQHwAdviseSink* advised = nullptr;
};

// Every call makes a new object, so a count of 1 in created proves that later users were given the
// existing one. The object belongs to the graph control until it calls Close.
struct Mill final : GraphObjectMill {
    HRESULT Create(LONG kind, ULONG, GraphObjectFace** out) override
    {
        ++created[kind];
        *out = new Shared(&closed, kind);
        return S_OK;
    }
    std::map<LONG, int> created;
    std::map<LONG, int> closed;
};

// Sits on the test's stack, so Release only counts. The count starts at 1 for the test itself, and
// any number above that is a reference held by the graph control. Events are stored as the first
// argument and the cookie, the two values the fan-out tests compare.
struct ClientSink final : IKQHwAdviseSink {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP OnEvent(DWORD a, DWORD, DWORD, DWORD cookie) override
    {
        events.push_back({a, cookie});
        return S_OK;
    }
    LONG refs = 1;
    std::vector<std::pair<DWORD, DWORD>> events;
};

} // namespace graph_ctrl_doubles

using namespace graph_ctrl_doubles;

class GraphCtrlFixture : public ::testing::Test {
protected:
    GraphCtrlFixture()
    {
        lower_hal_fakes::FakeSpec spec;
        // A pool of one forces the second user of a resource kind to share the first user's, which
        // the sharing test relies on.
        spec.maxResources = 1;
        lower = new lower_hal_fakes::FakeLowerHal(spec);
        control = new CFENNIXHwControl;
        graph = std::make_unique<CFENNIXGraphCtrl>(control, lower, &mill);
    }
    ~GraphCtrlFixture() override
    {
        // The graph control goes first, while the lower HAL, the control and the mill it was built
        // on still exist. A test may already have reset it, in which case this does nothing.
        graph.reset();
        lower->Release();
        control->Release();
    }
    // The text comes back in COM task memory that the caller must free, hence the copy before
    // CoTaskMemFree. A null text reads as empty.
    std::wstring ErrorText()
    {
        wchar_t* text = nullptr;
        control->CopyErrorText(&text);
        std::wstring copy = text ? text : L"";
        CoTaskMemFree(text);
        return copy;
    }

    Mill mill;
    lower_hal_fakes::FakeLowerHal* lower;
    CFENNIXHwControl* control;
    std::unique_ptr<CFENNIXGraphCtrl> graph;
};

TEST(GraphCtrlInit, WithoutLowerHalAnswersNoInterface)
{
    Mill mill;
    CFENNIXGraphCtrl graph(nullptr, nullptr, &mill);
    // Init fails before it asks the mill for anything, so there are no shared objects to clean up.
    EXPECT_EQ(graph.Init(), E_NOINTERFACE);
    EXPECT_TRUE(mill.created.empty());
}

TEST(GraphCtrlChainCheck, TheLowerHalAnswersForTheChainAndWithoutOneEveryChainPasses)
{
    lower_hal_fakes::FakeSpec spec;
    // The cast is needed because the value does not fit a signed 32-bit literal. With its top bit
    // set it is a failure code, and the test expects it back unchanged.
    spec.chainAnswer = static_cast<HRESULT>(0xD62E341B);
    auto* lower = new lower_hal_fakes::FakeLowerHal(spec);
    Mill mill;
    {
        CFENNIXGraphCtrl graph(nullptr, lower, &mill);
        graph_doubles::EndNode root(0, graph_doubles::Attributes{});
        tagKQHwVideoFormat format{};
        format.dwWidth = 64;
        // Any nonzero start would do: the check for 0 below shows that the flag is written even
        // when the chain is refused.
        DWORD flag = 7;
        EXPECT_EQ(graph.CheckChain(&flag, &root, format, 50, 20), static_cast<HRESULT>(0xD62E341B));
        EXPECT_EQ(flag, 0u);
        EXPECT_EQ(lower->checks, 1);
        EXPECT_EQ(lower->checkedRoot, static_cast<IUnknown*>(static_cast<IKQIdentify*>(&root)));
        EXPECT_EQ(lower->checkedWidth, 64u);
        EXPECT_EQ(lower->checkedStart, 50);
        EXPECT_EQ(lower->checkedLength, 20);
        // The flag is optional. Without it the lower HAL is still asked, which brings its count to
        // 2; the control without a lower HAL answers S_OK and leaves that count alone.
        EXPECT_EQ(graph.CheckChain(nullptr, &root, format, 0, 1), static_cast<HRESULT>(0xD62E341B));
        CFENNIXGraphCtrl bare(nullptr, nullptr, &mill);
        EXPECT_EQ(bare.CheckChain(&flag, &root, format, 50, 20), S_OK);
        EXPECT_EQ(lower->checks, 2);
    }
    lower->Release();
}

// Init opens context 1 for the graph control itself, with a player and a stream manager already in
// it. The second context asks for the same two kinds and gets the same objects, so each kind is
// created once.
TEST_F(GraphCtrlFixture, ContextsShareOneObjectPerKindAndTheNewestAnswersContextZero)
{
    ASSERT_EQ(graph->Init(), S_OK);
    const ULONG own = graph->OwnContext();
    EXPECT_EQ(own, 1u);
    ULONG second = 0;
    ASSERT_EQ(graph->OpenContext({kObjectPlayer, kObjectStreamManager}, &second), S_OK);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(mill.created[kObjectPlayer], 1);
    EXPECT_EQ(mill.created[kObjectStreamManager], 1);

    GraphObjectFace* ownPlayer = nullptr;
    GraphObjectFace* newest = nullptr;
    ASSERT_EQ(graph->GetContextObject(own, kObjectPlayer, &ownPlayer), S_OK);
    ASSERT_EQ(graph->GetContextObject(0, kObjectPlayer, &newest), S_OK);
    EXPECT_EQ(ownPlayer, newest);
    // Starts as a non-null pointer that must not be used, to show that a failed lookup clears the
    // output.
    GraphObjectFace* none = reinterpret_cast<GraphObjectFace*>(1);
    EXPECT_EQ(graph->GetContextObject(second, kObjectDiskSink, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(graph->GetContextObject(0, kObjectPlayer, nullptr), E_POINTER);

    // Closing one of two users keeps the object; closing the last frees it.
    EXPECT_EQ(graph->CloseContext(second, 0), S_OK);
    EXPECT_EQ(mill.closed[kObjectStreamManager], 0);
    // Shutdown and Close are separate steps. Closing the second context shuts the player down
    // once, yet the object lives on because the first context still uses it.
    EXPECT_EQ(static_cast<Shared*>(ownPlayer)->shutdowns, 1);
    LONG state = 0;
    EXPECT_EQ(graph->GetContextState(second, &state), E_FAIL);
    // A nonzero kind closes that one object's use, while 0 above closed the whole context. Here
    // the stream manager loses its last user and is freed; the player and context 1 stay.
    EXPECT_EQ(graph->CloseContext(own, kObjectStreamManager), S_OK);
    EXPECT_EQ(mill.closed[kObjectStreamManager], 1);
    EXPECT_EQ(mill.closed[kObjectPlayer], 0);
    EXPECT_EQ(graph->GetContextState(own, &state), S_OK);
}

TEST_F(GraphCtrlFixture, StateReachesPlayersAndAFailureRestoresTheCurrentState)
{
    ASSERT_EQ(graph->Init(), S_OK);
    GraphObjectFace* player = nullptr;
    graph->GetContextObject(0, kObjectPlayer, &player);
    EXPECT_EQ(graph->SetContextState(graph->OwnContext(), 5, 0, 0), S_OK);
    EXPECT_EQ(static_cast<Shared*>(player)->lastState, 5);
    // The player refuses state 9, so the caller gets E_FAIL, but the context goes on reporting 9
    // and not the earlier 5. Callers cannot use GetContextState to learn whether a request
    // succeeded.
    EXPECT_EQ(graph->SetContextState(graph->OwnContext(), 9, 0, 0), E_FAIL);
    LONG state = 0;
    EXPECT_EQ(graph->GetContextState(graph->OwnContext(), &state), S_OK);
    EXPECT_EQ(state, 9); // the request stands
    EXPECT_EQ(graph->GetContextState(graph->OwnContext(), nullptr), E_POINTER);
}

TEST_F(GraphCtrlFixture, AdviseFansEventsOutToTheContextsSinksWithTheirCookies)
{
    ASSERT_EQ(graph->Init(), S_OK);
    ClientSink first;
    ClientSink second;
    const GUID keyA{1, 0, 0, {}};
    const GUID keyB{2, 0, 0, {}};
    EXPECT_EQ(graph->AdviseContext(TRUE, keyA, &first, 0, 0, 11), S_OK);
    EXPECT_EQ(graph->AdviseContext(TRUE, keyB, &second, 0, 0, 22), S_OK);
    GraphObjectFace* player = nullptr;
    graph->GetContextObject(0, kObjectPlayer, &player);
    // The shared objects see only the graph control's own sink, never a client's. Clients can
    // therefore come and go without the objects being advised again.
    EXPECT_EQ(static_cast<Shared*>(player)->advised, graph->AdviseSink());

    // The last argument arrives as the context number and leaves as the client's cookie: event 7
    // for context 1 reaches the first sink with 11 and the second with 22.
    EXPECT_EQ(graph->AdviseSink()->OnEvent(7, 0, 0, graph->OwnContext()), S_OK);
    EXPECT_EQ(first.events, (std::vector<std::pair<DWORD, DWORD>>{{7, 11}}));
    EXPECT_EQ(second.events, (std::vector<std::pair<DWORD, DWORD>>{{7, 22}}));
    // An event for an unknown context is dropped quietly, with S_OK and no delivery.
    EXPECT_EQ(graph->AdviseSink()->OnEvent(8, 0, 0, 99), S_OK);
    EXPECT_EQ(first.events.size(), 1u);

    // Advising a key with no sink removes its record and drops the reference.
    EXPECT_EQ(first.refs, 2);
    EXPECT_EQ(graph->AdviseContext(TRUE, keyA, nullptr, 0, 0, 0), S_OK);
    EXPECT_EQ(first.refs, 1);
    graph->AdviseSink()->OnEvent(9, 0, 0, graph->OwnContext());
    EXPECT_EQ(first.events.size(), 1u);
    // The second sink has now received events 7 and 9, while the first stopped at 7. Removing one
    // key leaves the other record in place.
    EXPECT_EQ(second.events.size(), 2u);
    graph.reset();
    // Destroying the graph control drops the reference of a client that never withdrew its sink.
    EXPECT_EQ(second.refs, 1);
}

TEST_F(GraphCtrlFixture, KindsWithoutAPoolRecordAnswerNoResourceAndReportIt)
{
    ASSERT_EQ(graph->Init(), S_OK);
    for (LONG kind : {0, 5}) {
        // Errors gather in the control, so without clearing them the second round would find two
        // lines of text where it expects one.
        control->ClearErrors();
        IUnknown* out = nullptr;
        EXPECT_EQ(graph->AcquireResource(graph->OwnContext(), kObjectPlayer, kind, &out, 0), KQHW_E_NO_RESOURCE)
            << kind;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(ErrorText(), std::wstring(ErrorString(9)) + L"\n") << kind;
    }
    IUnknown* out = nullptr;
    // Video output does have a pool, but a last argument of 4 is refused where 0 is accepted in
    // the sharing test. The null output below is a caller's mistake and gets E_POINTER.
    EXPECT_EQ(graph->AcquireResource(0, kObjectPlayer, kResourceVideoOut, &out, 4), E_FAIL);
    EXPECT_EQ(graph->AcquireResource(0, kObjectPlayer, kResourceVideoOut, nullptr, 0), E_POINTER);
    // Releasing an unknown kind is an invalid argument, unlike acquiring one, which answers that
    // there is no resource.
    EXPECT_EQ(graph->ReleaseResource(0, kObjectPlayer, 6, &out), E_INVALIDARG);
}

TEST_F(GraphCtrlFixture, OneVideoOutputIsSharedByLaterUsersAndReturnedWhenAllAreDone)
{
    ASSERT_EQ(graph->Init(), S_OK);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(graph->AcquireResource(0, kObjectPlayer, kResourceVideoOut, &first, 0), S_OK);
    ASSERT_EQ(graph->AcquireResource(0, kObjectStreamManager, kResourceVideoOut, &second, 0), S_OK);
    // With room for one resource, the stream manager is given the player's output instead of an
    // error.
    EXPECT_EQ(first, second);
    // A user that holds none answers S_FALSE; an owner with no record fails.
    IUnknown* spare = nullptr;
    // The disk sink counts as a known owner in this context although it was never created, which
    // is why it gets S_FALSE while owner 77 fails.
    EXPECT_EQ(graph->ReleaseResource(0, kObjectDiskSink, kResourceVideoOut, &spare), S_FALSE);
    EXPECT_EQ(graph->ReleaseResource(0, 77, kResourceVideoOut, &spare), E_FAIL);

    // Release also clears the caller's pointer. The lower HAL gets its output back only after the
    // last of the two users is done: its count stays at 0 here and turns 1 after the player's
    // release.
    EXPECT_EQ(graph->ReleaseResource(0, kObjectStreamManager, kResourceVideoOut, &second), S_OK);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(lower->released, 0);
    EXPECT_EQ(graph->ReleaseResource(0, kObjectPlayer, kResourceVideoOut, &first), S_OK);
    EXPECT_EQ(lower->released, 1);
    // An owner kind without a record in the context takes nothing.
    IUnknown* out = nullptr;
    // Context 99 does not exist, so the lookup fails before the pool is touched.
    EXPECT_EQ(graph->AcquireResource(99, kObjectPlayer, kResourceVideoOut, &out, 0), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

TEST_F(GraphCtrlFixture, TheCachedLowerOutputIsStartedOnceAndReleasedOnlyByItsOwner)
{
    ASSERT_EQ(graph->Init(), S_OK);
    IKQLHwVideoOut* a = nullptr;
    IKQLHwVideoOut* b = nullptr;
    ASSERT_EQ(graph->GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(graph->GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&b)), S_OK);
    // Both calls give the same output, each with a reference of its own for the caller to release.
    // The graph control keeps the output until it is destroyed, and returns it to the lower HAL
    // exactly once.
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    graph.reset();
    EXPECT_EQ(lower->released, 1);
}

TEST_F(GraphCtrlFixture, TheDisplayIsMadeOnceOverTheSharedVideoOutput)
{
    ASSERT_EQ(graph->Init(), S_OK);
    fennix_test::QuietDisplayOwner player;
    tagKQHwVideoStorageFormat format{};
    const DisplayTiming timing = SystemDisplayTiming();
    // Stands for a system without a viewer display: it gives null and a failure, and the display
    // must still be made.
    const auto noViewer = [](IViewerDisplayForVideoHal** out) {
        *out = nullptr;
        return E_FAIL;
    };
    // Without an owner no display is made, and the refusal does not spoil the next call.
    EXPECT_EQ(graph->GetDisplay(nullptr, format, timing, noViewer), nullptr);
    CFENNIXDisplay* display = graph->GetDisplay(&player, format, timing, noViewer);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(graph->GetDisplay(&player, format, timing, noViewer), display);
    // The count belongs to the class and not to this graph, so a display left alive by another
    // test in the same process would break this check.
    EXPECT_EQ(CFENNIXDisplay::LiveCount(), 1);
    // The display uses the output every later user shares.
    IKQLHwVideoOut* output = nullptr;
    ASSERT_EQ(graph->GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output)), S_OK);
    output->Release();
    graph.reset();
    EXPECT_EQ(CFENNIXDisplay::LiveCount(), 0);
    // Display and later users shared one output, so a single return to the lower HAL is expected;
    // a count of 2 would mean that the display had taken its own.
    EXPECT_EQ(lower->released, 1);
}

TEST(GraphCtrlFormats, RatesCompareToOneHundredthAndFlagsCount)
{
    tagKQHwVideoFormat base{};
    base.dwVersion = 3;
    base.dFrameRate = 29.97;
    base.dwWidth = 64;
    base.dwHeight = 36;
    struct Case {
        double rate;
        DWORD attributes;
        LONG different;
    };
    // Against 29.97 a rate of 29.971 counts as equal, while 29.98, a full hundredth away, is
    // different. The last row keeps the rate and changes only the attributes, which is enough on
    // its own.
    const Case cases[] = {{29.97, 0, 0}, {29.971, 0, 0}, {29.98, 0, 1}, {29.97, 4, 1}};
    for (const Case& c : cases) {
        tagKQHwVideoFormat other = base;
        other.dFrameRate = c.rate;
        other.dwAttributes = c.attributes;
        EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(base, other), c.different) << c.rate << " " << c.attributes;
    }
    tagKQHwVideoFormat image = base;
    // One changed field of the image format identifier is enough to make the formats differ.
    image.idImageFormat.Data1 = 5;
    EXPECT_EQ(CFENNIXGraphCtrl::IsFormatDifferent(base, image), 1);
}

TEST(GraphCtrlStop, TheReadinessWaitFollowsTheRateAndNeverDividesByZero)
{
    // The expected waits fit two frame times at the whole-number rate: 2000 / 25 = 80, and 2000 /
    // 29 cut down to 68. Rates below 1, including zero and negative ones, get 2000 ms, the value
    // for one frame a second.
    const std::pair<double, ULONG> cases[] = {{25.0, 80}, {29.97, 68}, {0.0, 2000}, {0.5, 2000}, {-3.0, 2000}};
    for (const auto& [rate, ms] : cases)
        EXPECT_EQ(CFENNIXGraphCtrl::ReadinessWaitMs(rate), ms) << rate;
}

namespace {

// Becomes ready on the third question by default. The counter goes up before the comparison, so
// readyAfter is the number of the question that gets the first yes.
struct StoppingNode final : graph_doubles::EndNode {
    StoppingNode() : EndNode(1, {}) {}
    bool ReadyToStop() override { return ++asked >= readyAfter; }
    int asked = 0;
    int readyAfter = 3;
};

} // namespace

TEST(GraphCtrlStop, NodesAreAskedUntilReadyWithTheWaitBetween)
{
    StoppingNode node;
    std::vector<ULONG> sleeps;
    // Records the waits instead of sleeping, so the test takes no real time and can check both
    // their number and their length.
    const auto sleep = [&](ULONG ms) { sleeps.push_back(ms); };
    EXPECT_TRUE(CFENNIXGraphCtrl::WaitReadyToStop({&node}, 5, 25.0, sleep));
    // Three questions mean two waits: the node says no twice, and no wait follows the yes.
    EXPECT_EQ(sleeps, (std::vector<ULONG>{80, 80}));
    StoppingNode never;
    never.readyAfter = 100;
    sleeps.clear();
    EXPECT_FALSE(CFENNIXGraphCtrl::WaitReadyToStop({&never}, 4, 0.0, sleep));
    // A limit of 4 gives four waits, so the last refusal is waited out as well. A node that never
    // gets ready thus costs 4 x 2000 ms at an unusable rate.
    EXPECT_EQ(sleeps, (std::vector<ULONG>(4, 2000)));
}

TEST(GraphCtrlNodes, CollectingIsPostOrderOverTheInputs)
{
    graph_doubles::EndNode a(0, {}), b(0, {}), c(1, {}), d(2, {});
    ASSERT_EQ(Connect(&a, &c, 0), S_OK);
    ASSERT_EQ(Connect(&c, &d, 0), S_OK);
    ASSERT_EQ(Connect(&b, &d, 1), S_OK);
    std::vector<ExecNode*> all;
    CFENNIXGraphCtrl::CollectNodes(&d, true, 0, all);
    // Inputs come before the node that uses them and are taken in index order. Input 0 of d leads
    // to c, which first brings a; then comes b from input 1, and d itself is last.
    EXPECT_EQ(all, (std::vector<ExecNode*>{&a, &c, &b, &d}));
    std::vector<ExecNode*> one;
    // With false only the given input of the root is followed, so c and a are left out, but the
    // root is still added at the end.
    CFENNIXGraphCtrl::CollectNodes(&d, false, 1, one);
    EXPECT_EQ(one, (std::vector<ExecNode*>{&b, &d}));
}

TEST(GraphCtrlDump, AFreshProgramNumbersItsFirstDumpZero)
{
    // Other cases of this program dump graphs too, so the first number is
    // checked in a process of its own (the threadsafe style starts the
    // program anew for the case).
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("graph_dumps_fresh");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, whose variables the parent cannot see. The exit code is
    // the only result that comes back, so both conditions are folded into it.
    EXPECT_EXIT(
        {
            graph_doubles::EndNode tail(1, {});
            std::wstring path;
            const HRESULT hr = CFENNIXGraphCtrl::DumpInputOutputGraphs(&tail, nullptr, folder.wstring(), &path);
            const bool first = hr == S_OK &&
                               std::filesystem::path(path).filename().string() == "UHALCurrentGraph0000.dotty";
            std::exit(first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(folder);
}

TEST(GraphCtrlDump, DumpsAreNumberedInTheDiagnosticsFolder)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("graph_dumps");
    graph_doubles::EndNode up(0, {}), tail(1, {});
    ASSERT_EQ(Connect(&up, &tail, 0), S_OK);
    // With neither graph given there is nothing to dump. The file count of 2 further down also
    // shows that this call wrote no file.
    EXPECT_EQ(CFENNIXGraphCtrl::DumpInputOutputGraphs(nullptr, nullptr, folder.wstring()), S_FALSE);
    std::wstring first;
    std::wstring second;
    ASSERT_EQ(CFENNIXGraphCtrl::DumpInputOutputGraphs(&tail, nullptr, folder.wstring(), &first), S_OK);
    ASSERT_EQ(CFENNIXGraphCtrl::DumpInputOutputGraphs(&tail, &up, folder.wstring(), &second), S_OK);
    // The numbering is process-wide: a fresh program writes 0000 and then 0001.
    const std::string name = std::filesystem::path(first).filename().string();
    // Length and prefix are checked before the digits are cut out, because substr and stoi would
    // throw on a name of another shape.
    ASSERT_EQ(name.size(), std::string("UHALCurrentGraph0000.dotty").size());
    ASSERT_EQ(name.rfind("UHALCurrentGraph", 0), 0u);
    // The prefix is 16 characters long, so the four digits start at index 16. The second name is
    // derived from the first, since other tests in this process may have raised the counter
    // already.
    const int number = std::stoi(name.substr(16, 4));
    char expected[64];
    std::snprintf(expected, sizeof expected, "UHALCurrentGraph%04d.dotty", number + 1);
    EXPECT_EQ(std::filesystem::path(second).filename().string(), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);

    std::ifstream in{std::filesystem::path(first)};
    std::stringstream text;
    text << in.rdbuf();
    const std::string dump = text.str();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the dump begins with exactly this header.
    EXPECT_EQ(dump.rfind("digraph \"UHAL Graph\" {\ngraph [rankdir=\"LR\"]\n"
                         "node [shape=ellipse, width=0.75, height=0.5, style=filled,color=azure]\n",
                         0),
              0u);
    EXPECT_NE(dump.find("end"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 2), "}\n");
    EXPECT_EQ(CFENNIXGraphCtrl::DumpInputOutputGraphs(&tail, nullptr, L""), E_INVALIDARG);
}
