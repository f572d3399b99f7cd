/*
 * Drives a media table through its COM interfaces and checks what lookups return, which events
 * listeners hear and how adapters and channels are listed. The small helpers wrap raw calls: they
 * make mutable copies of constants, query for the inspector interface and turn results into plain
 * values that can be compared. A typical test builds a table, registers a listener, adds sources
 * under a runtime id, flushes, and then takes the heard events. The flush matters because changes
 * are queued, not delivered by the call that made them. Taking the events also empties the
 * listener, so the next check sees only later changes.
 */
#include "media_table_doubles.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace vusk_table_test;

namespace {

// The ids of the three channels differ only in their first field, and the type tells image from
// audio. The table methods take non-const pointers, so tests pass copies of these constants or
// cast the const away.
constexpr tagVUSKChannel kVideoA = {{0x1001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}}, KQ_MT_IMAGE};
constexpr tagVUSKChannel kVideoB = {{0x1002, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}}, KQ_MT_IMAGE};
constexpr tagVUSKChannel kAudioA = {{0x2001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}}, KQ_MT_AUDIO};

// The rate of 25 sets the scale for the video tests: lookups are given in seconds, sources in
// samples, so second 6 is sample 150.
tagVUSKQualityDescriptor Video()
{
    return Qualities::Descriptor(KQ_MT_IMAGE, 25);
}

// Takes the channel by value because AddDataSource wants a mutable pointer. The quality is the
// video one even when the channel is an audio channel.
HRESULT Add(IVUSKTable* table, ULONG rtid, tagVUSKChannel channel, Source& source)
{
    tagVUSKQualityDescriptor quality = Video();
    return table->AddDataSource(rtid, &channel, source.get(), &quality);
}

// The name is copied into a local string because AddChannelListener takes a mutable character
// pointer. The listener is identified by channel and name together, so two channels may use the
// same name.
HRESULT Listen(IUnknown* table, tagVUSKChannel channel, const wchar_t* id, Listener* listener, long reset = 0)
{
    platform::ComPtr<IVUSKTableInspector> inspector;
    table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void());
    std::wstring name(id);
    return inspector->AddChannelListener(&channel, reset, name.data(), listener);
}

// Holds copies, so a Found stays valid after the lookup result it came from is released. Names
// compare with case here, unlike in the table, which is how tests see the spelling that was kept.
struct Found {
    std::wstring name;
    int64_t start;
    int64_t duration;
    int64_t offset;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << platform::ToUtf8(f.name) << " [" << f.start << "+" << f.duration << " @" << f.offset << "]";
}

// Copies the sources out first and then releases the result, because the release ends the life of
// the clip names. The caller must not read the sources of the result afterwards.
std::vector<Found> Looked(tagVUSKLookupResult& result)
{
    std::vector<Found> found;
    for (uint32_t i = 0; i < result.adsrc.count; ++i) {
        const auto& ds = result.adsrc.pdsrcs[i];
        found.push_back({ds.clipname, ds.start, ds.duration, ds.offset});
    }
    VUSKReleaseLookupResult(result);
    return found;
}

// The window is in seconds. A caller that expects a refusal passes the expected code and may
// ignore the returned list.
std::vector<Found> LookupOf(IUnknown* table, tagVUSKChannel channel, double start, double stop, HRESULT expected = S_OK)
{
    platform::ComPtr<IVUSKTableInspector> inspector;
    table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void());
    tagVUSKLookupCriteria criteria{start, stop, 0, 1, {}};
    // Starts with a count of zero, so the loop in Looked has nothing to walk if a refused lookup
    // writes nothing.
    tagVUSKLookupResult result{};
    EXPECT_EQ(inspector->Lookup(&channel, &criteria, &result), expected);
    return Looked(result);
}

using Events = std::vector<std::pair<tagVUSKChannelEventType, std::vector<std::wstring>>>;

// Reduces the heard calls to type and names, in the order they arrived, so that tests can compare
// them with a literal list.
Events Summary(const std::vector<Heard>& heard)
{
    Events events;
    for (const auto& h : heard)
        events.emplace_back(h.type, h.names);
    return events;
}

TEST_F(TableTest, ListenersHearAddsUpdatesAndRemovesOnce)
{
    auto table = NewTable();
    ULONG first = 0, second = 0;
    // Runtime ids are handed out from 1 in the order of adding. The tests that pass a literal 1
    // without adding an adapter rely on the table accepting that id.
    FakeAdapter* adapter = AddAdapter(table.get(), &first);
    AddAdapter(table.get(), &second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);

    auto* listener = new Listener;
    auto* everything = new Listener;
    EXPECT_EQ(Listen(table.get(), kVideoA, L"cache", listener), S_OK);
    // A zeroed channel subscribes to the table as a whole, so this listener hears changes on
    // kVideoA too. The adapter sees that request as a null id.
    EXPECT_EQ(Listen(table.get(), tagVUSKChannel{}, L"all", everything), S_OK);
    // The adapters were asked to publish the listened channel and the table itself.
    ASSERT_EQ(adapter->registered.size(), 2u);
    EXPECT_EQ(adapter->registered[0].id, kVideoA.id);
    EXPECT_EQ(adapter->registered[1].id, GUID_NULL);

    Source a(L"c:/media/a.mxf", 0, 100);
    // Three adds are made before one flush. The first becomes the Added event, and the other two
    // fold into a single Updated event that names the clip once.
    EXPECT_EQ(Add(table.get(), first, kVideoA, a), S_OK);
    EXPECT_EQ(Add(table.get(), first, kVideoA, a), S_OK);
    EXPECT_EQ(Add(table.get(), second, kVideoA, a), S_OK);
    EXPECT_EQ(table->FlushNotifications(), S_OK);
    const std::vector<std::wstring> name = {L"c:/media/a.mxf"};
    EXPECT_EQ(Summary(listener->Take()),
              (Events{{VUSKChannelEventTypeAdded, name}, {VUSKChannelEventTypeUpdated, name}}));
    EXPECT_EQ(Summary(everything->Take()).size(), 2u);

    // Registered by both adapters: the first one's removal is an update, the second's a removal.
    BSTR clip = SysAllocString(L"C:/Media/A.mxf");
    // The entry counts its registrations by runtime id, and the clip name matches although its
    // letters differ in case from those added. Events still carry the stored spelling.
    EXPECT_EQ(table->RemoveDataSource(first, KQ_MT_IMAGE, clip, 0), S_OK);
    table->FlushNotifications();
    EXPECT_EQ(Summary(listener->Take()), (Events{{VUSKChannelEventTypeUpdated, name}}));
    EXPECT_EQ(table->RemoveDataSource(second, KQ_MT_IMAGE, clip, 0), S_OK);
    SysFreeString(clip);
    table->FlushNotifications();
    EXPECT_EQ(Summary(listener->Take()), (Events{{VUSKChannelEventTypeRemoved, name}}));
    EXPECT_TRUE(LookupOf(table.get(), kVideoA, 0, 10).empty());

    // The two planes of one picture become one data source named for both.
    Source picture(L"c:/media/p.mxf", 0, 50, VUSK_PLANES_PICTURE), alpha(L"c:/media/q.mxf", 0, 50, VUSK_PLANES_ALPHA);
    // The alpha plane goes in first on purpose: the joined name must list the picture file first
    // whatever the order of adding.
    EXPECT_EQ(Add(table.get(), first, kVideoA, alpha), S_OK);
    EXPECT_EQ(Add(table.get(), first, kVideoA, picture), S_OK);
    EXPECT_EQ(LookupOf(table.get(), kVideoA, 0, 10),
              (std::vector<Found>{{L"c:/media/p.mxf;c:/media/q.mxf", 0, 50, 0}}));
    // The test owns the reference made by new, which keeps the pointer usable for Take up to this
    // point.
    listener->Release();
    everything->Release();
}

// The two planes' files join into one size, in either order; sizes a stored
// table claims past what 64 bits hold stay at the largest size.
TEST_F(TableTest, TheJoinedPlanesSizeIsTheSumOfTheirFilesOrTheLargestSize)
{
    // The second case lands exactly on the limit without passing it. The third adds up to
    // 14180381529842440408, above the limit of 9223372036854775807, so a plain signed addition
    // would overflow where the table must stop at the limit.
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    const struct {
        int64_t picture, alpha, joined;
    } cases[] = {
        {1000, 24, 1024},
        {kLargest - 10, 10, kLargest},
        {6874024073196696435, 7306357456645743973, kLargest},
        {kLargest, kLargest, kLargest},
    };
    for (const auto& c : cases) {
        // Both orders are run because the size is joined when the second plane arrives, and either
        // file may be the one already held.
        for (const bool alphaFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.picture << " + " << c.alpha << (alphaFirst ? ", alpha first" : ""));
            // A fresh table for each run keeps the planes of an earlier case, which use the same
            // two names, out of this one.
            auto table = NewTable();
            ULONG rtid = 0;
            AddAdapter(table.get(), &rtid);
            Source picture(L"c:/media/p.mxf", 0, 50, VUSK_PLANES_PICTURE), alpha(L"c:/media/q.mxf", 0, 50,
                                                                              VUSK_PLANES_ALPHA);
            picture.ds.clipsize = c.picture;
            alpha.ds.clipsize = c.alpha;
            EXPECT_EQ(Add(table.get(), rtid, kVideoA, alphaFirst ? alpha : picture), S_OK);
            EXPECT_EQ(Add(table.get(), rtid, kVideoA, alphaFirst ? picture : alpha), S_OK);
            platform::ComPtr<IVUSKTableInspector> inspector;
            table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void());
            tagVUSKChannel channel = kVideoA;
            tagVUSKLookupCriteria criteria{0, 10, 0, 1, {}};
            tagVUSKLookupResult result{};
            // The asserts stop the test before the first element is read, since pdsrcs may hold
            // nothing when the lookup fails or the count is wrong.
            ASSERT_EQ(inspector->Lookup(&channel, &criteria, &result), S_OK);
            ASSERT_EQ(result.adsrc.count, 1u);
            EXPECT_EQ(result.adsrc.pdsrcs[0].clipsize, c.joined);
            VUSKReleaseLookupResult(result);
        }
    }
}

// A clip name keeps its case, so that a case-sensitive file system still
// finds the file; the table tells names apart without regard to case.
TEST_F(TableTest, ClipNamesKeepTheirCaseAndCompareWithoutIt)
{
    auto table = NewTable();
    ULONG rtid = 0;
    AddAdapter(table.get(), &rtid);
    auto* listener = new Listener;
    ASSERT_EQ(Listen(table.get(), kAudioA, L"cache", listener), S_OK);
    const std::wstring kept = L"/Media/Clips/AudioMN2a.wav";

    // Separators are folded as before; the letters stay as given.
    Source clip(L"/Media//Clips/AudioMN2a.wav", 0, 100), same(L"/media/clips/AUDIOMN2A.WAV", 0, 100, 0, 2);
    // At 48000 samples a second the window of 0.01 s used below covers 480 samples, so the clip of
    // 100 samples lies wholly inside it and comes back uncut.
    tagVUSKQualityDescriptor quality = Qualities::Descriptor(KQ_MT_AUDIO, 48000);
    ASSERT_EQ(table->AddDataSource(rtid, const_cast<tagVUSKChannel*>(&kAudioA), clip.get(), &quality), S_OK);
    EXPECT_EQ(LookupOf(table.get(), kAudioA, 0, 0.01), (std::vector<Found>{{kept, 0, 100, 0}}));
    // The same clip named in other letters is the data source already held, under its first name.
    ASSERT_EQ(table->AddDataSource(rtid, const_cast<tagVUSKChannel*>(&kAudioA), same.get(), &quality), S_OK);
    EXPECT_EQ(LookupOf(table.get(), kAudioA, 0, 0.01), (std::vector<Found>{{kept, 0, 100, 0}}));
    table->FlushNotifications();
    // The update carries the spelling passed to the second add, while the lookup above still shows
    // the first. A listener must therefore compare names without regard to case to match an update
    // to its source.
    EXPECT_EQ(Summary(listener->Take()), (Events{{VUSKChannelEventTypeAdded, {kept}},
                                                 {VUSKChannelEventTypeUpdated, {L"/media/clips/AUDIOMN2A.WAV"}}}));

    // Removing it by a name in lower case finds it.
    BSTR lower = SysAllocString(L"/media/clips/audiomn2a.wav");
    EXPECT_EQ(table->RemoveDataSource(rtid, KQ_MT_AUDIO, lower, 0), S_OK);
    SysFreeString(lower);
    table->FlushNotifications();
    // The removal reports the stored spelling, not the lower-case one passed in.
    EXPECT_EQ(Summary(listener->Take()), (Events{{VUSKChannelEventTypeRemoved, {kept}}}));
    EXPECT_TRUE(LookupOf(table.get(), kAudioA, 0, 0.01).empty());
    listener->Release();
}

TEST_F(TableTest, AClearedAdapterLeavesItsSourcesToTheTableWhenAskedToKeep)
{
    // The argument given here selects the keeping behaviour; the other tests use the default.
    auto table = NewTable(4);
    auto* listener = new Listener;
    Listen(table.get(), kVideoA, L"cache", listener);
    Source a(L"c:/media/a.mxf", 0, 100);
    Add(table.get(), 1, kVideoA, a);
    table->FlushNotifications();
    // Discards the event of the add, so that the empty check below speaks only about the clear.
    listener->Take();
    auto manager = As<IVUSKTableAdapterManager>(table.get(), IID_IVUSKTableAdapterManager);
    tagVUSKChannel channel = kVideoA;
    // The source changes hands from registration 1 to the table itself. Nothing changes for a
    // reader of the channel, so no event is expected and the lookup still finds the clip.
    EXPECT_EQ(manager->ClearChannelOfAdapter(&channel, 1), S_OK);
    table->FlushNotifications();
    EXPECT_TRUE(listener->Take().empty());
    EXPECT_EQ(LookupOf(table.get(), kVideoA, 0, 10).size(), 1u);
    // Now the table's own: a clear from the table's registration removes it.
    EXPECT_EQ(manager->ClearChannelOfAdapter(&channel, vusk::kTableRtid), S_OK);
    table->FlushNotifications();
    EXPECT_EQ(Summary(listener->Take()), (Events{{VUSKChannelEventTypeRemoved, {L"c:/media/a.mxf"}}}));
    listener->Release();
}

TEST_F(TableTest, ABurstOfChangesReachesABatchListenerAsOneCall)
{
    auto table = NewTable();
    // This listener takes its events in batches: ten changes must arrive as ten events in one
    // call.
    auto* listener = new Listener(true);
    Listen(table.get(), kVideoA, L"batch", listener);
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 10; ++i) {
        // The ranges touch but do not overlap: [0, 10), [10, 20) and so on up to [90, 100). The
        // sources are kept in the vector until the test ends.
        sources.push_back(std::make_unique<Source>((L"c:/media/" + std::to_wstring(i) + L".mxf").c_str(), i * 10, 10));
        EXPECT_EQ(Add(table.get(), 1, kVideoA, *sources.back()), S_OK);
    }
    // The notifier delivers on its own once the changes stop.
    EXPECT_EQ(listener->WaitFor(10).size(), 10u);
    EXPECT_EQ(listener->calls, 1);
    listener->Release();
}

TEST_F(TableTest, ResumingOnAWorkerDeliversBeforeItReturnsAndFailingListenersStay)
{
    auto table = NewTable();
    auto* listener = new Listener;
    // Every call to this listener reports failure, yet it still records what it heard. That lets
    // the test tell a failed delivery from one that never came.
    listener->fail = true;
    Listen(table.get(), kVideoA, L"cache", listener);
    // Holding notifications back keeps the add queued, so that its delivery can be tied to the
    // resume below.
    EXPECT_EQ(table->SuspendNotifications(1), S_OK);
    Source a(L"c:/media/a.mxf", 0, 100), b(L"c:/media/b.mxf", 100, 100);
    Add(table.get(), 1, kVideoA, a);
    // The resume runs on another thread and is joined at once. The next line takes the event
    // without a flush, so it must have been delivered before SuspendNotifications returned.
    std::thread([&] { EXPECT_EQ(table->SuspendNotifications(0), S_OK); }).join();
    EXPECT_EQ(listener->Take().size(), 1u);
    // A listener whose call failed is still there for the next change.
    Add(table.get(), 1, kVideoA, b);
    table->FlushNotifications();
    EXPECT_EQ(listener->Take().size(), 1u);
    listener->Release();
}

// Once its removal returns, a listener is neither held by the table for the
// events still queued for it nor called with them; a listener of another
// channel by the same name hears its own events, and only those.
TEST_F(TableTest, ARemovedListenerIsNeitherHeldNorCalledForWhatWasQueued)
{
    auto table = NewTable();
    auto* removed = new Listener;
    auto* kept = new Listener;
    // Both listeners are registered as "cache" on different channels. Removing by name alone would
    // take away both, which the last checks would show.
    ASSERT_EQ(Listen(table.get(), kVideoA, L"cache", removed), S_OK);
    ASSERT_EQ(Listen(table.get(), kAudioA, L"cache", kept), S_OK);
    Source a(L"c:/media/a.mxf", 0, 100), b(L"c:/media/b.wav", 0, 100);
    Source c(L"c:/media/c.mxf", 100, 100), d(L"c:/media/d.wav", 100, 100);
    // The first round shows that both listeners work and leaves them empty, so silence later can
    // only come from the removal.
    EXPECT_EQ(table->SuspendNotifications(1), S_OK);
    Add(table.get(), 1, kVideoA, a);
    Add(table.get(), 1, kAudioA, b);
    EXPECT_EQ(table->SuspendNotifications(0), S_OK);
    table->FlushNotifications();
    EXPECT_EQ(Summary(removed->Take()), (Events{{VUSKChannelEventTypeAdded, {L"c:/media/a.mxf"}}}));
    EXPECT_EQ(Summary(kept->Take()), (Events{{VUSKChannelEventTypeAdded, {L"c:/media/b.wav"}}}));

    // The events for c and d have to be still queued when the listener is removed, hence the
    // suspension around the two adds.
    EXPECT_EQ(table->SuspendNotifications(1), S_OK);
    Add(table.get(), 1, kVideoA, c);
    Add(table.get(), 1, kAudioA, d);
    platform::ComPtr<IVUSKTableInspector> inspector;
    ASSERT_EQ(table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void()), S_OK);
    tagVUSKChannel channel = kVideoA;
    std::wstring id = L"cache";
    EXPECT_EQ(inspector->RemoveChannelListener(&channel, id.data(), removed), S_OK);
    // Only the test's own reference is left.
    removed->AddRef();
    // Release returns the remaining count. A reference kept by the table or by a queued event
    // would make it 2 or more.
    EXPECT_EQ(removed->Release(), 1u);
    // Resuming delivers what is left in the queue: d reaches the kept listener, and c reaches
    // nobody.
    EXPECT_EQ(table->SuspendNotifications(0), S_OK);
    table->FlushNotifications();
    EXPECT_TRUE(removed->Take().empty());
    EXPECT_EQ(Summary(kept->Take()), (Events{{VUSKChannelEventTypeAdded, {L"c:/media/d.wav"}}}));
    removed->Release();
    kept->Release();
}

TEST_F(TableTest, LookupsClipToTheWindowAndAskAdaptersWhenNobodyListens)
{
    auto table = NewTable();
    ULONG rtid = 0;
    FakeAdapter* adapter = AddAdapter(table.get(), &rtid);
    Source a(L"c:/media/a.mxf", 100, 100), b(L"c:/media/b.mxf", 300, 50);
    // A non-zero offset shows that clipping adds to the offset of the source instead of replacing
    // it.
    a.ds.offset = 7;
    Add(table.get(), rtid, kVideoA, a);
    Add(table.get(), rtid, kVideoA, b);
    // Seconds at 25 samples a second: [6 s, 10 s) is [150, 250).
    EXPECT_EQ(LookupOf(table.get(), kVideoA, 6, 10), (std::vector<Found>{{L"c:/media/a.mxf", 150, 50, 57}}));
    // The window is [75, 125). It cuts only the end of a, so the duration drops to 25 while start
    // and offset stay as they were.
    EXPECT_EQ(LookupOf(table.get(), kVideoA, 3, 5), (std::vector<Found>{{L"c:/media/a.mxf", 100, 25, 7}}));
    // [200, 300) touches a's end and b's start and holds neither.
    EXPECT_TRUE(LookupOf(table.get(), kVideoA, 8, 12).empty());

    // The adapter knows a.mxf again and one more: only the new one is added.
    tagVUSKDataSource known{}, extra{};
    // The first answer repeats a part of a.mxf that the table already returns, [150, 200), and
    // must not show up twice. The second covers [150, 160) and is new.
    Source again(L"c:/media/a.mxf", 150, 50), more(L"c:/media/c.mxf", 150, 10);
    VUSKCopyDataSource(known, again.ds);
    VUSKCopyDataSource(extra, more.ds);
    adapter->answers = {known, extra};
    EXPECT_EQ(LookupOf(table.get(), kVideoA, 6, 10),
              (std::vector<Found>{{L"c:/media/a.mxf", 150, 50, 57}, {L"c:/media/c.mxf", 150, 10, 0}}));

    auto inspector = As<IVUSKTableInspector2>(table.get(), IID_IVUSKTableInspector2);
    tagVUSKLookupCriteria criteria{6, 10, 0, 1, {}};
    // Nothing was added on kVideoB, so its two sources are both answers of the adapter. On kVideoA
    // one comes from the table and one from the adapter.
    tagVUSKChannel channels[2] = {kVideoA, kVideoB};
    tagVUSKLookupResult results[2] = {};
    EXPECT_EQ(inspector->Lookup2(&criteria, 2, channels, results), S_OK);
    EXPECT_EQ(Looked(results[0]).size(), 2u);
    EXPECT_EQ(Looked(results[1]).size(), 2u);

    // Someone listens: the table answers alone.
    auto* listener = new Listener;
    Listen(table.get(), kVideoA, L"cache", listener);
    // One source instead of two also shows that the c.mxf answered earlier was not stored in the
    // table.
    EXPECT_EQ(LookupOf(table.get(), kVideoA, 6, 10).size(), 1u);
    listener->Release();
}

TEST_F(TableTest, BadArgumentsChangeNothing)
{
    auto table = NewTable();
    // The id for all channels is refused by the add, the listener registration and the lookup
    // alike. A zeroed channel is refused by the lookup, although a listener may be registered for
    // it.
    tagVUSKChannel all{VUSK_ALL_CHANNELS, KQ_MT_IMAGE};
    Source a(L"c:/media/a.mxf", 0, 100);
    EXPECT_EQ(Add(table.get(), 1, all, a), E_INVALIDARG);
    Source nameless(L"", 0, 100);
    // The string is freed before its pointer is overwritten, since nothing else could free it
    // afterwards.
    SysFreeString(nameless.ds.clipname);
    nameless.ds.clipname = nullptr;
    EXPECT_EQ(Add(table.get(), 1, kVideoA, nameless), static_cast<HRESULT>(0xC004000Cu));
    auto* listener = new Listener;
    EXPECT_EQ(Listen(table.get(), all, L"x", listener), E_INVALIDARG);
    LookupOf(table.get(), all, 0, 1, E_INVALIDARG);
    LookupOf(table.get(), tagVUSKChannel{}, 0, 1, E_INVALIDARG);
    platform::ComPtr<IEnumVUSKChannel> channels;
    ASSERT_EQ(table->GetChannelEnum(KQ_MT_IMAGE | KQ_MT_AUDIO, channels.put()), S_OK);
    tagVUSKChannel out[2];
    // Starts at a value other than zero, so the check below proves that Next wrote the count. An
    // empty enumeration proves that the refused adds created no channel.
    ULONG fetched = 7;
    EXPECT_EQ(channels->Next(2, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(table->Init(0), S_FALSE);
    listener->Release();
}

TEST_F(TableTest, AdaptersAreNumberedMovedAndRemoved)
{
    auto table = NewTable();
    auto manager = As<IVUSKTableAdapterManager>(table.get(), IID_IVUSKTableAdapterManager);
    ULONG one = 0, two = 0, three = 0;
    FakeAdapter* first = AddAdapter(table.get(), &one);
    // Position 99 lies past the end and appends; position 0 puts the third adapter in front. The
    // order is then third, first, second, while the ids stay 1, 2, 3 by time of adding.
    FakeAdapter* second = AddAdapter(table.get(), &two, 99);
    FakeAdapter* third = AddAdapter(table.get(), &three, 0);
    EXPECT_EQ(three, 3u);
    ULONG count = 0;
    EXPECT_EQ(manager->GetAdapterCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    GUID iid = IID_IVUSKTableAdapter;
    void* out = nullptr;
    // With three adapters the valid positions are 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(manager->GetAdapterAt(3, &iid, &out), E_INVALIDARG);
    EXPECT_EQ(manager->GetAdapterAt(0, &iid, nullptr), E_POINTER);
    platform::ComPtr<IVUSKTableAdapter> at;
    EXPECT_EQ(manager->GetAdapterAt(0, &iid, at.put_void()), S_OK);
    EXPECT_EQ(at.get(), static_cast<IVUSKTableAdapter*>(third));
    // Moving keeps the runtime id.
    ULONG moved = one;
    // An existing id with no class or object given means a move. The largest position sends the
    // adapter to the end, giving third, second, first, so it is found at position 2.
    EXPECT_EQ(manager->CreateAdapter(0xFFFFFFFFu, nullptr, nullptr, &moved), S_OK);
    EXPECT_EQ(moved, one);
    EXPECT_EQ(manager->GetAdapterAt(2, &iid, at.put_void()), S_OK);
    EXPECT_EQ(at.get(), static_cast<IVUSKTableAdapter*>(first));

    // One failing adapter among three: the others' storages and S_FALSE.
    second->failStorages = true;
    tagVUSKStorageDescriptorArray storages{};
    EXPECT_EQ(table->GetStorageDescriptors(&storages), S_FALSE);
    EXPECT_EQ(storages.count, 2u);
    VUSKReleaseStorageDescriptorArray(storages);
    tagVUSKStorageDescriptorArray2 storages2{};
    EXPECT_EQ(table->GetStorageDescriptors2(&storages2), S_FALSE);
    EXPECT_EQ(storages2.count, 2u);
    VUSKReleaseStorageDescriptorArray2(storages2);

    // Removing: unknown ids are refused; a failing Term is reported, the adapter and its sources still go.
    auto* listener = new Listener;
    Listen(table.get(), kVideoA, L"cache", listener);
    Source a(L"c:/media/a.mxf", 0, 100);
    Add(table.get(), two, kVideoA, a);
    table->FlushNotifications();
    listener->Take();
    EXPECT_EQ(manager->RemoveAdapter(42), E_INVALIDARG);
    second->failTerm = true;
    // The error comes from the adapter and does not stop the removal: the count falls to 2 and the
    // listener hears that the source registered under this id is gone.
    EXPECT_EQ(manager->RemoveAdapter(two), E_FAIL);
    EXPECT_EQ(manager->GetAdapterCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    table->FlushNotifications();
    EXPECT_EQ(Summary(listener->Take()), (Events{{VUSKChannelEventTypeRemoved, {L"c:/media/a.mxf"}}}));
    listener->Release();
}

TEST_F(TableTest, QualityComesFromTheRegistryOrIsUnknown)
{
    auto table = NewTable();
    auto inspector = As<IVUSKTableInspector>(table.get(), IID_IVUSKTableInspector);
    GUID unknown = {0xDEAD, 0, 0, {}};
    tagVUSKQualityDescriptor quality{};
    // The code is written as an unsigned number because it does not fit a positive HRESULT, hence
    // the cast.
    EXPECT_EQ(inspector->GetQualityDescriptor(KQ_MT_IMAGE, &unknown, &quality), static_cast<HRESULT>(0xC0040004u));
    // Built from the same type and rate as the quality Add passes along, so this id names the
    // quality of the source added next.
    GUID known = Qualities::QidOf(KQ_MT_IMAGE, 25);
    Source a(L"c:/media/a.mxf", 0, 100);
    Add(table.get(), 1, kVideoA, a);
    EXPECT_EQ(inspector->GetQualityDescriptor(KQ_MT_IMAGE, &known, &quality), S_OK);
    EXPECT_EQ(quality.u.video.samplerate, 25);
}

TEST_F(TableTest, TheEnumeratorHandsOutChannelsByType)
{
    auto table = NewTable();
    const tagVUSKChannel channels[] = {
        kVideoA, kVideoB, kAudioA, {{0x2002, 0, 0, {}}, KQ_MT_AUDIO}, {{0x2003, 0, 0, {}}, KQ_MT_AUDIO}};
    std::vector<std::unique_ptr<Source>> sources;
    for (const auto& channel : channels) {
        sources.push_back(std::make_unique<Source>(L"c:/media/x.mxf", 0, 10));
        // The rate is 25 for audio channels too; this test looks at channel types and counts only.
        tagVUSKQualityDescriptor quality = Qualities::Descriptor(channel.type, 25);
        tagVUSKChannel c = channel;
        EXPECT_EQ(table->AddDataSource(1, &c, sources.back()->get(), &quality), S_OK);
    }
    platform::ComPtr<IEnumVUSKChannel> video;
    ASSERT_EQ(table->GetChannelEnum(KQ_MT_IMAGE, video.put()), S_OK);
    tagVUSKChannel out[10];
    ULONG fetched = 0;
    // S_FALSE means fewer channels than asked for: two of ten here, then none.
    EXPECT_EQ(video->Next(10, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(video->Next(10, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The first call left an image channel in this slot, so the second must have cleared the slots
    // it did not fill.
    EXPECT_EQ(out[0].type, KQ_MT_NONE);

    platform::ComPtr<IEnumVUSKChannel> both;
    ASSERT_EQ(table->GetChannelEnum(KQ_MT_IMAGE | KQ_MT_AUDIO, both.put()), S_OK);
    // Five channels match. After two are read the clone starts at the same place; skipping one
    // leaves two for the original, while the clone still has three and, once reset, five.
    EXPECT_EQ(both->Next(2, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    platform::ComPtr<IEnumVUSKChannel> clone;
    ASSERT_EQ(both->Clone(clone.put()), S_OK);
    EXPECT_EQ(both->Skip(1), S_OK);
    EXPECT_EQ(both->Next(10, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(clone->Next(10, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Next(10, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 5u);

    platform::ComPtr<IEnumVUSKChannel> orphan;
    // An enumerator can be created without a table, but reading from it fails. A null output array
    // is reported ahead of the missing table.
    ASSERT_EQ(vusk::CreateChannelEnum(nullptr, 3, nullptr, IID_IEnumVUSKChannel, orphan.put_void()), S_OK);
    EXPECT_EQ(orphan->Next(1, out, &fetched), E_UNEXPECTED);
    EXPECT_EQ(orphan->Next(1, nullptr, &fetched), E_POINTER);
}

} // namespace
