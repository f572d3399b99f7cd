// The audio timeline's own state: set-up from the project, the table of
// tracks with their routing, the mixer configuration, the outputs and their
// hardware parameters, saved output settings (also the older layout-code
// form), and its nucleus.
#include "audio_clip.h"
#include "audio_timeline.h"
#include "audio_track.h"
#include "level_ops.h"
#include "routed_track.h"
#include "served_classes.h"
#include "track_doubles.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_graph.h>

#include <corbel/alias_enumerator.h>
#include <corbel/kq_anim.h>
#include <corbel/kq_audio.h>
#include <corbel/selection_consumer.h>
#include <corbel/stream_helper.h>
#include <pendra/expression.h>
#include <pendra/graph_codes.h>
#include <pendra/mf_nodes.h>
#include <pendra/prop_tree.h>
#include <platform/storage.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/sync_doubles.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace sonvar;
using platform::ComPtr;

namespace audio_timeline_test {

// Counts the changes the timeline passes on.
class CountingSink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
            *ppv = static_cast<IPropertyNotifySink*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count is kept for bookkeeping and never deletes the object, because the sink is a member
    // of the fixture and ends with it.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID dispid) override
    {
        // Each call is appended, so a test can compare the exact sequence. The tests expect -1,
        // which in COM is DISPID_UNKNOWN: the sink is told that something changed, not which
        // property.
        changes.push_back(dispid);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    ULONG refs = 1;
    std::vector<DISPID> changes;
};

// A selected object that answers the property-notify face with `answer`.
class SelectedObject final : public IPropertyNotifySink {
public:
    // With S_OK the object behaves normally. E_NOINTERFACE makes it an object that lacks the face,
    // and another failure such as E_FAIL makes the conversion itself break.
    explicit SelectedObject(HRESULT a = S_OK) : answer(a) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is answered whatever the configured result is, so even a failing object can be
        // collected first; it fails only when it is converted to the requested face.
        if (riid == IID_IUnknown || (riid == IID_IPropertyNotifySink && answer == S_OK)) {
            *ppv = static_cast<IPropertyNotifySink*>(this);
            AddRef();
            return S_OK;
        }
        return riid == IID_IPropertyNotifySink ? answer : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID) override { return S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    HRESULT answer;
    // The count starts at 1 for the test's own stack object, so a value of 1 at the end of a test
    // means that each reference taken on the way was given back.
    ULONG refs = 1;
};

class AudioTimelineTest : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_timeline");
        // The classes are served before StartObjects and before the first timeline is made, since
        // the timeline and the clips create helper objects such as the nucleus and the caches by
        // class id.
        Serve(CLSID_MEContainerDefault, sonvar_test::BuiltModule("libpendra.so"));
        Serve(CLSID_TLAudioNucleusOper, sonvar_test::BuiltModule("libsonvar.so"));
        Serve(CLSID_AudioAnimUpdate, sonvar_test::BuiltModule("libsonvar.so"));
        Serve(CLSID_KQAudioData, sonvar_test::BuiltModule("libsonvar.so"));
        // The caches of a clip on a nested timeline read through readers of their own.
        Serve(CLSID_AudioReader, sonvar_test::BuiltModule("libsonvar.so"));
        StartObjects();
        notifier = new sonvar_test::NotifierDouble();
        // The notifier has to be in place before the timeline is initialised, because the timeline
        // registers for the project's sample rate then and the double must see that registration.
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        content = tovaline_test::InstallHDContent();
        // The rate is written before MakeTimeline because a new timeline takes its rate from the
        // project; with the order reversed it would not start at 44100 from this setting.
        content->SetLong(KQPROP_ProjectAudioSampleRate, 44100);
        timeline = MakeTimeline();
    }
    // Works backwards through the set-up. The sink is taken off while the timeline still exists,
    // then the tracks and the timeline go, and only after them the project content, the served
    // classes and the notifier that they may still use.
    void TearDown() override
    {
        // The cookie is nonzero only after Listen. Point() queries the timeline, so this must run
        // before the timeline's release below.
        if (cookie)
            Point()->Unadvise(cookie);
        for (RoutedTrack* track : tracks)
            track->Release();
        // A test may release the timeline itself and set the pointer to null, as the meter test
        // with the sync manager does.
        if (timeline)
            timeline->Release();
        KQContentSetContent(nullptr);
        ServedClasses::TearDown();
        notifier->Release();
    }
    // The caller gets the creation reference and must release it. Initialising reads the project
    // settings, so the content has to be filled in before the call. The check is an EXPECT because
    // a fatal assertion cannot be used in a function that returns a value.
    static CAudioTimeline* MakeTimeline()
    {
        auto* made = new CAudioTimeline();
        EXPECT_EQ(made->OnInitialize(nullptr), S_OK);
        return made;
    }
    // Looks the connection point up afresh on each call instead of storing it, so the fixture
    // holds no extra reference on the timeline between calls.
    ComPtr<IConnectionPoint> Point()
    {
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(timeline->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put()), S_OK);
        return point;
    }
    // Call it once per test: the cookie is a single field, and a second call would overwrite the
    // one that TearDown needs. Changes made before the call are not recorded, so tests choose the
    // moment from which they count.
    void Listen() { ASSERT_EQ(Point()->Advise(&sink, &cookie), S_OK); }
    // Tests insert and remove tracks through this interface, the way a client of the timeline
    // would, and use the class itself to inspect the resulting table.
    ComPtr<IMFTimeline> Tracks()
    {
        ComPtr<IMFTimeline> face;
        EXPECT_EQ(timeline->QueryInterface(IID_IMFTimeline, face.put_void()), S_OK);
        return face;
    }
    // The returned pointer is borrowed: the fixture keeps the creation reference in its list and
    // releases it in TearDown, so a test must not release the track.
    RoutedTrack* NewTrack()
    {
        auto* track = new RoutedTrack();
        EXPECT_EQ(track->OnInitialize(nullptr), S_OK);
        tracks.push_back(track);
        return track;
    }
    // The value travels as an untyped pointer, so the type must match the variable behind it.
    // These tests pass 3 with 32-bit variables (LONG, ULONG or float) and 2 with a SHORT; a
    // mismatch would read or write the wrong number of bytes.
    HRESULT SetParam(ULONG id, USHORT type, void* value)
    {
        KQHWPARAM param{};
        param.id = id;
        param.type = type;
        param.value = value;
        return timeline->SetHwParameter(&param);
    }
    HRESULT GetParam(ULONG id, USHORT type, void* value)
    {
        KQHWPARAM param{};
        param.id = id;
        param.type = type;
        param.value = value;
        return timeline->GetHwParameter(&param);
    }
    // With the default clearDirty the save also makes the current settings the saved ones: the
    // timeline is no longer dirty and its change flags are zero. Tests use that as a reset as well
    // as to get the bytes.
    std::vector<BYTE> Saved(CAudioTimeline* from, BOOL clearDirty = TRUE)
    {
        ComPtr<IStream> stream;
        platform::CreateMemoryStream(nullptr, 0, stream.put());
        EXPECT_EQ(from->OnSave(stream.get(), clearDirty), S_OK);
        std::vector<BYTE> bytes;
        platform::ReadWholeStream(stream.get(), bytes);
        return bytes;
    }
    // Returns the result unchecked, because some tests load damaged or refused streams on purpose.
    HRESULT Load(CAudioTimeline* into, const std::vector<BYTE>& bytes)
    {
        ComPtr<IStream> stream;
        platform::CreateMemoryStream(bytes.data(), static_cast<ULONG>(bytes.size()), stream.put());
        return into->OnLoad(stream.get());
    }
    // An older chunk: the base timeline state, then `count` and the eight
    // output pairs, and the mask only when given.
    std::vector<BYTE> OlderStream(ULONG version, ULONG count, const ULONG* mask)
    {
        ComPtr<IStream> stream;
        platform::CreateMemoryStream(nullptr, 0, stream.put());
        CKQStreamHelper helper(stream.get());
        EXPECT_EQ(helper.ChunkWriteOpen(KQCHUNK_ATLO, version), S_OK);
        CAudioTimeline* base = MakeTimeline();
        // The qualified call goes past the timeline's own override and writes only the base class
        // state. A virtual call would put a complete current chunk inside the older one. The
        // throwaway timeline exists only to supply that state.
        EXPECT_EQ(base->CTLOper::OnSave(stream.get(), FALSE), S_OK);
        base->Release();
        EXPECT_EQ(helper.PutUInt32(count), S_OK);
        // The pairs have recognisable values: only output 1 is muted, and the level of output i is
        // -1.5 * i, so output 2 carries -3.0. All eight pairs are written whatever the count says.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(helper.PutBool(i == 1 ? TRUE : FALSE), S_OK);
            EXPECT_EQ(helper.PutFloat(-1.5f * static_cast<float>(i)), S_OK);
        }
        if (mask) {
            EXPECT_EQ(helper.PutUInt32(*mask), S_OK);
        }
        // The chunk is closed before the stream is read back, so the returned bytes hold a
        // finished chunk.
        EXPECT_EQ(helper.ChunkWriteClose(), S_OK);
        std::vector<BYTE> bytes;
        platform::ReadWholeStream(stream.get(), bytes);
        return bytes;
    }

    // Borrowed from InstallHDContent; TearDown only takes the content out of use and does not
    // release this pointer.
    tovaline_test::StandInContent* content = nullptr;
    sonvar_test::NotifierDouble* notifier = nullptr;
    CAudioTimeline* timeline = nullptr;
    std::vector<RoutedTrack*> tracks;
    // Being a member, the sink outlives its connection, which TearDown ends before the fixture is
    // destroyed.
    CountingSink sink;
    DWORD cookie = 0;
};

} // namespace audio_timeline_test

using namespace audio_timeline_test;
using TimelineSetUp = AudioTimelineTest;

TEST_F(TimelineSetUp, TakesTheProjectRateAndTheStereoMixWithoutAConfiguration)
{
    EXPECT_EQ(timeline->SampleRate(), 44100.0);
    EXPECT_EQ(timeline->OutputFormat(), CAudioChannelConfig(2));
    EXPECT_EQ(notifier->registered, std::vector<std::wstring>{L"Project Audio Sample Rate"});
    EXPECT_STREQ(timeline->DisplayName(), L"Audio Mixer");
    // The eight strips are numbered downwards from 0x0FFFFFFF, so output 1 has 0x0FFFFFFE and
    // output 7 has 0x0FFFFFF8. All eight have an id although only two outputs are live in stereo.
    for (ULONG i = 0; i < 8; ++i)
        EXPECT_EQ(timeline->Output(i).stripId, 0x0FFFFFFFu - i);
    EXPECT_EQ(timeline->OnIsDirty(), S_FALSE);

    // The layout is read when a timeline is initialised, so this value is meant for the second
    // timeline made on the next line.
    content->SetLong(L"Project Audio Mixer Configuration", 6);
    CAudioTimeline* surround = MakeTimeline();
    EXPECT_EQ(surround->OutputFormat(), CAudioChannelConfig(6));
    EXPECT_EQ(surround->OnIsDirty(), S_FALSE) << "the project's layout is also the saved one";
    GUID nucleus{};
    EXPECT_EQ(surround->OnGetNucleusCLSID(&nucleus), S_OK);
    EXPECT_EQ(nucleus, CLSID_TLAudioNucleusOper);
    tagKQTIMESPAN rendering{};
    EXPECT_EQ(surround->OnGetRenderingTime(&rendering), S_OK);
    // 172800 seconds are two days of 86400, the same length that the nucleus reports as its
    // window.
    EXPECT_EQ(CKQTimeSpan(rendering).GetStop().GetSeconds(), 172800.0);
    surround->Release();
}

TEST_F(TimelineSetUp, AProjectRateChangeRetunesTheTimeline)
{
    ComPtr<IKqNotifySink> notify;
    ASSERT_EQ(timeline->QueryInterface(IID_IKqNotifySink, notify.put_void()), S_OK);
    VARIANT rate;
    VariantInit(&rate);
    rate.vt = VT_I4;
    rate.lVal = 96000;
    EXPECT_EQ(notify->Notify(L"Project Audio Sample Rate", 1, &rate), S_OK);
    EXPECT_EQ(timeline->SampleRate(), 96000.0);
    // The second value differs from the first on purpose: if the name were not compared, the rate
    // would drop to 8000 and the last check would catch it.
    rate.lVal = 8000;
    EXPECT_EQ(notify->Notify(L"Some Other Property", 1, &rate), S_OK);
    EXPECT_EQ(timeline->SampleRate(), 96000.0);
}

using TimelineTracks = AudioTimelineTest;

TEST_F(TimelineTracks, ATrackEntersTheTableWithItsLayoutAndRouting)
{
    Listen();
    RoutedTrack* track = NewTrack();
    // A mask has one bit per output, so 3 sends the track's channel 0 to outputs 0 and 1. It must
    // be set before the insertion, which is when the table reads the routing that is checked
    // below.
    track->masks[0] = 3;
    ASSERT_EQ(Tracks()->InsertTrack(0, track->unknown()), S_OK);
    ASSERT_EQ(timeline->TrackCount(), 1u);
    const TimelineTrack& entry = timeline->Track(0);
    EXPECT_EQ(entry.identity, track->identity());
    // The table entry also holds the track's request interface, so the timeline can ask the track
    // for data without querying it each time.
    EXPECT_NE(entry.request, nullptr);
    EXPECT_EQ(entry.format, CAudioChannelConfig(2, 3));
    EXPECT_EQ(entry.routing[0], 3u);
    EXPECT_EQ(entry.routing[1], 2u);
    ASSERT_FALSE(track->outputs.empty());
    EXPECT_EQ(track->outputs.back(), CAudioChannelConfig(2)) << "the track mixes into the timeline's layout";
    // One insertion reaches the sink as one change, although the layout, the routing and the table
    // entry are all set up during it.
    EXPECT_EQ(sink.changes, std::vector<DISPID>{-1});
    EXPECT_EQ(notifier->Fired(L"Audio Timeline Track Added"), 1);

    // The timeline's outputs change: every track is given the new layout.
    sink.changes.clear();
    // Announcing works on three sides at once: the tracks get the new layout to mix into, the
    // property sinks hear one change, and the notifier gets its named event. The repeated call
    // further down must do none of this.
    EXPECT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6)), S_OK);
    EXPECT_EQ(track->outputs.back(), CAudioChannelConfig(6));
    EXPECT_EQ(sink.changes, std::vector<DISPID>{-1});
    EXPECT_EQ(notifier->Fired(L"Audio Mixer input configuration change"), 1);
    sink.changes.clear();
    EXPECT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6)), S_FALSE);
    EXPECT_TRUE(sink.changes.empty()) << "the same layout sends nothing";
    EXPECT_EQ(notifier->Fired(L"Audio Mixer input configuration change"), 1);

    sink.changes.clear();
    EXPECT_EQ(Tracks()->RemoveTrack(track->unknown()), S_OK);
    EXPECT_EQ(timeline->TrackCount(), 0u);
    EXPECT_EQ(sink.changes, std::vector<DISPID>{-1});
    EXPECT_EQ(notifier->Fired(L"Audio Timeline Track Removed"), 1);
}

TEST_F(TimelineTracks, LaterTracksMoveDownWhenOneIsRemoved)
{
    RoutedTrack* first = NewTrack();
    RoutedTrack* second = NewTrack();
    ASSERT_EQ(Tracks()->InsertTrack(0, first->unknown()), S_OK);
    ASSERT_EQ(Tracks()->InsertTrack(1, second->unknown()), S_OK);
    ASSERT_EQ(Tracks()->RemoveTrack(first->unknown()), S_OK);
    ASSERT_EQ(timeline->TrackCount(), 1u);
    EXPECT_EQ(timeline->Track(0).identity, second->identity());
    // Reading one past the end is allowed and gives an entry with a null identity, which shows
    // that the slot left behind by the move was cleared.
    EXPECT_EQ(timeline->Track(1).identity, nullptr);

    // A track that is not in the table still reaches the base and the sinks.
    Listen();
    // Removal does not stop when the table has no such track: the call is still passed to the
    // base, whose S_FALSE is returned, and the sinks are still told. Only the table stays as it
    // was.
    EXPECT_EQ(Tracks()->RemoveTrack(first->unknown()), S_FALSE) << "the base's answer";
    EXPECT_EQ(sink.changes, std::vector<DISPID>{-1});
    EXPECT_EQ(timeline->TrackCount(), 1u);
}

TEST_F(TimelineTracks, ASixtyFifthTrackIsRefused)
{
    // Each pass makes a fresh track, and together they fill the table's 64 entries.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(Tracks()->InsertTrack(static_cast<ULONG>(i), NewTrack()->unknown()), S_OK) << i;
    RoutedTrack* extra = NewTrack();
    // The limit has to be checked before the base class inserts the track. Otherwise the nucleus
    // would count 65 tracks while the table knew only 64, and the two would no longer agree.
    EXPECT_EQ(Tracks()->InsertTrack(64, extra->unknown()), E_OUTOFMEMORY);
    EXPECT_EQ(timeline->TrackCount(), 64u);
    ULONG count = 0;
    EXPECT_EQ(Tracks()->GetNumTracks(&count), S_OK);
    EXPECT_EQ(count, 64u) << "nothing reached the nucleus";
}

using TimelineOutputs = AudioTimelineTest;

TEST_F(TimelineOutputs, LevelsAndMutesExistOnlyForLiveOutputs)
{
    EXPECT_EQ(timeline->SetOutputLevel(1, -6.0f, FALSE), S_OK);
    EXPECT_EQ(timeline->SetOutputMute(0, 1, FALSE), S_OK);
    EXPECT_EQ(timeline->GetOutputLevel(1), -6.0f);
    EXPECT_EQ(timeline->GetOutputMute(0), 1);
    // The timeline is stereo here, so only the indexes 0 and 1 are live. Index 2 is the first one
    // outside, and 7 is the last of the eight stored outputs; storage alone does not make an
    // output settable.
    EXPECT_EQ(timeline->SetOutputLevel(2, -6.0f, FALSE), E_INVALIDARG);
    EXPECT_EQ(timeline->SetOutputMute(7, 1, FALSE), E_INVALIDARG);
    // Reading is more lenient than writing: an output that is not live gives 0.0 instead of an
    // error, and the refused write above has left no trace.
    EXPECT_EQ(timeline->GetOutputLevel(2), 0.0f);
    // Bit 0 of the change flags says that something waits to be announced. It is a state apart
    // from being dirty, which compares with the saved settings, yet a save resets both.
    EXPECT_EQ(timeline->ChangeFlags() & 1, 1u);
    EXPECT_EQ(timeline->OnIsDirty(), S_OK);
    Saved(timeline);
    EXPECT_EQ(timeline->OnIsDirty(), S_FALSE);
    EXPECT_EQ(timeline->ChangeFlags(), 0u);
}

TEST_F(TimelineOutputs, ALevelSetInsideAnEditBraceIsNotAnnounced)
{
    ASSERT_EQ(timeline->OpenBrace(1), S_OK);
    EXPECT_EQ(timeline->SetOutputLevel(0, -3.0f, FALSE), S_OK);
    // The flags stay zero during the brace, so nothing is queued for announcement. The dirty state
    // is still right afterwards because it comes from comparing the level with the saved one and
    // not from the flags.
    EXPECT_EQ(timeline->ChangeFlags(), 0u);
    ASSERT_TRUE(SUCCEEDED(timeline->CloseBrace()));
    EXPECT_EQ(timeline->OnIsDirty(), S_OK) << "the level still differs from the saved one";
}

TEST_F(TimelineOutputs, HardwareParametersReadAndSetTheMix)
{
    LONG code = 0;
    // The same stereo layout is read in two forms: as a layout code in a 32-bit variable and as a
    // channel count in a 16-bit one.
    EXPECT_EQ(GetParam(KQHWPARAM_FORMAT, 3, &code), S_OK);
    EXPECT_EQ(code, 2);
    SHORT shortCount = 0;
    EXPECT_EQ(GetParam(KQHWPARAM_CHANNELS, 2, &shortCount), S_OK);
    EXPECT_EQ(shortCount, 2);

    struct Count {
        ULONG count;
        CAudioChannelConfig format;
    };
    // A channel count is not a layout code. Four channels select code 5 and eight select code 9,
    // while three and five have no standard layout here and get a configuration with an empty
    // mask. The row for two comes last so that the loop ends in stereo, after each row has changed
    // the layout.
    const Count counts[] = {{1, CAudioChannelConfig(1)},    {4, CAudioChannelConfig(5)}, {6, CAudioChannelConfig(6)},
                            {7, CAudioChannelConfig(7)},    {8, CAudioChannelConfig(9)}, {3, CAudioChannelConfig(3, 0)},
                            {5, CAudioChannelConfig(5, 0)}, {2, CAudioChannelConfig(2)}};
    for (const Count& c : counts) {
        ULONG value = c.count;
        EXPECT_EQ(SetParam(KQHWPARAM_CHANNELS, 3, &value), S_OK) << c.count;
        EXPECT_EQ(timeline->OutputFormat(), c.format) << c.count;
    }
    // The accepted counts run from 1 to 8, so 0 and 9 are the nearest values outside on either
    // side.
    for (ULONG bad : {0u, 9u}) {
        ULONG value = bad;
        EXPECT_EQ(SetParam(KQHWPARAM_CHANNELS, 3, &value), E_INVALIDARG) << bad;
    }
    LONG badCode = 19;
    EXPECT_EQ(SetParam(KQHWPARAM_FORMAT, 3, &badCode), E_INVALIDARG);
    LONG goodCode = 6;
    EXPECT_EQ(SetParam(KQHWPARAM_FORMAT, 3, &goodCode), S_OK);
    EXPECT_EQ(timeline->OutputFormat(), CAudioChannelConfig(6));
    // Clears the change flags left by the layout changes above, so that the zero checked below
    // speaks for the level and mute parameters alone.
    Saved(timeline);

    // Levels and mutes set as parameters bypass the change flags.
    float level = -12.0f;
    // The output's index is added to the base id. With six outputs, + 5 addresses the last one and
    // + 6 is the first id outside.
    EXPECT_EQ(SetParam(KQHWPARAM_LEVEL + 5, 3, &level), S_OK);
    LONG mute = 1;
    EXPECT_EQ(SetParam(KQHWPARAM_MUTE + 4, 3, &mute), S_OK);
    EXPECT_EQ(timeline->GetOutputLevel(5), -12.0f);
    EXPECT_EQ(timeline->GetOutputMute(4), 1);
    EXPECT_EQ(timeline->ChangeFlags(), 0u);
    float read = 0.0f;
    EXPECT_EQ(GetParam(KQHWPARAM_LEVEL + 5, 3, &read), S_OK);
    EXPECT_EQ(read, -12.0f);
    // Setting and reading an output that is not live fail with different codes: E_NOINTERFACE when
    // setting, E_INVALIDARG when reading. Callers may tell them apart, so the two should not be
    // merged.
    EXPECT_EQ(SetParam(KQHWPARAM_LEVEL + 6, 3, &level), E_NOINTERFACE);
    EXPECT_EQ(GetParam(KQHWPARAM_MUTE + 6, 3, &mute), E_INVALIDARG);
    EXPECT_EQ(GetParam(0x50000, 3, &mute), E_INVALIDARG);
    EXPECT_EQ(timeline->GetHwParameter(nullptr), E_INVALIDARG);
}

TEST_F(TimelineOutputs, TheAnnouncingEventSendsChangedOutputsOnce)
{
    EXPECT_EQ(timeline->SetOutputLevel(0, -2.0f, FALSE), S_OK);
    // The event carries the pending changes out. Afterwards the level counts as notified and the
    // flags are zero, so a second event would find nothing left to send.
    EXPECT_EQ(timeline->OnHandleEvent(KQEVENT_AudioOutputsChanged, nullptr), S_OK);
    EXPECT_EQ(timeline->Output(0).notifiedLevel, -2.0f);
    EXPECT_EQ(timeline->ChangeFlags(), 0u);
    EXPECT_EQ(timeline->OnHandleEvent(KQEVENT_AudioPlay, nullptr), S_OK);
    EXPECT_TRUE(timeline->Playing());
    EXPECT_EQ(timeline->OnHandleEvent(KQEVENT_AudioStop, nullptr), S_OK);
    EXPECT_FALSE(timeline->Playing());
}

using TimelinePersistence = AudioTimelineTest;

TEST_F(TimelinePersistence, OutputSettingsAndLayoutComeBack)
{
    // The layout comes first, because outputs 3 and 5 can be set only once the timeline has six
    // outputs.
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6)), S_OK);
    EXPECT_EQ(timeline->SetOutputLevel(3, -9.5f, FALSE), S_OK);
    EXPECT_EQ(timeline->SetOutputMute(5, 1, FALSE), S_OK);
    const std::vector<BYTE> bytes = Saved(timeline);
    ASSERT_GE(bytes.size(), 8u);
    // The chunk id is stored low byte first, so ATLO appears as OLTA in memory.
    EXPECT_EQ(std::memcmp(bytes.data(), "OLTA", 4), 0);

    CAudioTimeline* loaded = MakeTimeline();
    ASSERT_EQ(Load(loaded, bytes), S_OK);
    EXPECT_EQ(loaded->OutputFormat(), CAudioChannelConfig(6));
    EXPECT_EQ(loaded->GetOutputLevel(3), -9.5f);
    EXPECT_EQ(loaded->GetOutputMute(5), 1);
    EXPECT_EQ(loaded->OnIsDirty(), S_FALSE);
    // Saving the loaded timeline must give the same bytes again. This covers the whole chunk,
    // including fields that the checks above do not look at.
    EXPECT_EQ(Saved(loaded), bytes);
    loaded->Release();
}

TEST_F(TimelinePersistence, OlderStreamsKeepTheirLayoutCodes)
{
    struct Case {
        ULONG code;
        CAudioChannelConfig format;
    };
    // In this form the stream holds a code and no mask. Most codes cannot be used as they stand: 3
    // becomes configuration 11, 4 becomes 5, 8 becomes 9, and 5 becomes five channels with an
    // empty mask.
    const Case cases[] = {{1, CAudioChannelConfig(1)}, {2, CAudioChannelConfig(2)},    {3, CAudioChannelConfig(11)},
                          {4, CAudioChannelConfig(5)}, {5, CAudioChannelConfig(5, 0)}, {6, CAudioChannelConfig(6)},
                          {7, CAudioChannelConfig(7)}, {8, CAudioChannelConfig(9)}};
    for (const Case& c : cases) {
        CAudioTimeline* loaded = MakeTimeline();
        ASSERT_EQ(Load(loaded, OlderStream(KQVERSION_TIMELINE_CODE, c.code, nullptr)), S_OK) << c.code;
        EXPECT_EQ(loaded->OutputFormat(), c.format) << c.code;
        EXPECT_EQ(loaded->Output(1).mute, 1);
        // The loaded mute is stored as the saved value too; otherwise a timeline would count as
        // changed right after loading.
        EXPECT_EQ(loaded->Output(1).savedMute, 1);
        // OlderStream writes -1.5 * i, which is -3.0 for output 2.
        EXPECT_EQ(loaded->Output(2).level, -3.0f);
        loaded->Release();
    }
    // 0x3F has the six lowest bits set, one for each of the six channels in the count.
    const ULONG mask = 0x3F;
    CAudioTimeline* current = MakeTimeline();
    ASSERT_EQ(Load(current, OlderStream(KQVERSION_TIMELINE_MASK, 6, &mask)), S_OK);
    EXPECT_EQ(current->OutputFormat(), CAudioChannelConfig(6, 0x3F));
    current->Release();
}

TEST_F(TimelinePersistence, AnOutputCountAboveEightIsRefused)
{
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6)), S_OK);
    // The layout and this level differ from those of a new timeline, so a partly applied stream
    // would show in the checks inside the loop.
    EXPECT_EQ(timeline->SetOutputLevel(0, -4.0f, FALSE), S_OK);
    const ULONG mask = 0x3F;
    for (ULONG version : {KQVERSION_TIMELINE_CODE, KQVERSION_TIMELINE_MASK}) {
        // The count is judged before the timeline takes over anything. Nine is one more than the
        // eight outputs the timeline can store, and both stream versions must refuse it.
        EXPECT_EQ(Load(timeline, OlderStream(version, 9, &mask)), E_INVALIDARG) << std::hex << version;
        EXPECT_EQ(timeline->OutputFormat(), CAudioChannelConfig(6)) << "nothing of the stream is taken";
        EXPECT_EQ(timeline->GetOutputLevel(0), -4.0f);
    }
}

TEST_F(TimelinePersistence, ATruncatedOutputBlockKeepsWhatWasRead)
{
    std::vector<BYTE> bytes = Saved(timeline);
    CAudioTimeline* loaded = MakeTimeline();
    // Taking 20 bytes off the end cuts the output block while the base state at the front stays
    // whole. The load has to report the failure and still leave a timeline that can be used and
    // released.
    bytes.resize(bytes.size() - 20);
    EXPECT_TRUE(FAILED(Load(loaded, bytes)));
    EXPECT_EQ(loaded->OutputFormat(), CAudioChannelConfig(2));
    loaded->Release();
}

using TimelineNucleus = AudioTimelineTest;

TEST_F(TimelineNucleus, TheNucleusNamesItsClassAndSpansTwoDays)
{
    ComPtr<IPersistStream> persist;
    // The nucleus is created on its own here, without a timeline around it, so its class id and
    // window are its own answers.
    ASSERT_EQ(KQCreateOperator<CTLAudioNucleusOper>(IID_IPersistStream, persist.put_void()), S_OK);
    CLSID id{};
    EXPECT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_TLAudioNucleusOper);
    ComPtr<IMFTimeWindow> window;
    ASSERT_EQ(persist->QueryInterface(IID_IMFTimeWindow, window.put_void()), S_OK);
    tagKQTIMESPAN span{};
    EXPECT_EQ(window->GetWindowSpan(&span), S_OK);
    EXPECT_EQ(CKQTimeSpan(span).GetStop().GetSeconds(), 172800.0);
    ComPtr<IMFClone> clone;
    ASSERT_EQ(persist->QueryInterface(IID_IMFClone, clone.put_void()), S_OK);
    ComPtr<IPersistStream> copy;
    // Clone hands the object out through IUnknown** whatever interface was asked for, hence the
    // cast. The pointer really is the IPersistStream that was requested.
    ASSERT_EQ(clone->Clone(IID_IPersistStream, reinterpret_cast<IUnknown**>(copy.put())), S_OK);
    EXPECT_EQ(copy->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_TLAudioNucleusOper);
}

TEST_F(TimelineNucleus, AClonedTimelineKeepsLayoutAndNameButNoTracks)
{
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6)), S_OK);
    ASSERT_EQ(Tracks()->InsertTrack(0, NewTrack()->unknown()), S_OK);
    ComPtr<IUnknown> copy;
    ASSERT_EQ(timeline->OnClone(IID_IUnknown, copy.put()), S_OK);
    // The copy is examined only through interfaces, as a client would see it, because OnClone
    // returns no class pointer.
    ComPtr<IKQAudioSource> source;
    ASSERT_EQ(copy->QueryInterface(IID_IKQAudioSource, source.put_void()), S_OK);
    CAudioChannelConfig format;
    EXPECT_EQ(source->GetFormat(&format), S_OK);
    EXPECT_EQ(format, CAudioChannelConfig(6));
    // The project runs at 44100, yet 48000 is accepted too, so availability is not tied to the
    // timeline's current rate.
    EXPECT_EQ(source->IsAvailableAtRate(48000.0), S_OK);
    // Audio is not pulled directly from a timeline; the mix tests get it with object requests
    // instead.
    EXPECT_EQ(source->ReadAudio(1.0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(source->SetFormat(nullptr), E_POINTER);
}

namespace audio_timeline_test {

// The ramp inside a block moves in steps of eight samples; silence is the
// audio block's own dither, far below any signal.
constexpr float kRampStep = 8.0f / 440.0f;
constexpr float kSilence = 1e-15f;

// Three tracks: a stereo one straight through, a mono one into both sides
// and a stereo one whose left channel feeds the right output.
class TimelineMixTest : public AudioTimelineTest {
protected:
    // The sums that the mix tests expect come from these values. Track a gives 0.1 and 0.2
    // straight through, b gives 0.25 to both sides, and c sends its left 0.05 to output 1 while
    // its right 0.4 has mask 0 and goes nowhere. Output 0 is 0.1 + 0.25 = 0.35 and output 1 is 0.2
    // + 0.25 + 0.05 = 0.5.
    void SetUp() override
    {
        AudioTimelineTest::SetUp();
        a = NewTrack();
        b = NewTrack();
        b->postPan = CAudioChannelConfig(1);
        b->values[0] = 0.25f;
        b->masks[0] = 3;
        c = NewTrack();
        c->values[0] = 0.05f;
        c->values[1] = 0.4f;
        c->masks[0] = 2;
        c->masks[1] = 0;
    }
    // Inserts whatever a, b and c point to at that moment, at the indexes 0, 1 and 2. One test
    // uses this by swapping other tracks into the members for a while.
    void InsertAll(CAudioTimeline* into)
    {
        ComPtr<IMFTimeline> face;
        ASSERT_EQ(into->QueryInterface(IID_IMFTimeline, face.put_void()), S_OK);
        ULONG i = 0;
        for (RoutedTrack* track : {a, b, c})
            ASSERT_EQ(face->InsertTrack(i++, track->unknown()), S_OK);
    }
    // KQGRAPHREQ_EXECMODE prepares the timeline for streaming and KQGRAPHREQ_RESET ends it. The
    // answer may carry an object, which belongs to the caller and is released here because no test
    // needs it.
    static void Stream(CAudioTimeline* on, REFGUID kind)
    {
        tagKQGRAPHPARAM param{};
        param.cbSize = sizeof param;
        param.idRequest = kind;
        param.tsSpan = CKQTimeSpan(0.0, 1.0);
        tagKQGRAPHDATA data{};
        data.cbSize = sizeof data;
        EXPECT_TRUE(SUCCEEDED(on->OnRequest(&param, &data)));
        if (data.pUnkResult)
            data.pUnkResult->Release();
    }
    // The mix over [start, start + length) samples, one vector per output.
    static HRESULT Mix(CAudioTimeline* from, LONGLONG start, LONGLONG length, std::vector<std::vector<float>>* out)
    {
        tagKQGRAPHPARAM param{};
        param.cbSize = sizeof param;
        param.idDataType = KQDATATYPE_AudioFloat;
        param.idRequest = KQREQUEST_Object;
        // The request is made in seconds, so sample positions are divided by the rate. The checks
        // on the block's start and count below show that the way back lands on the same samples.
        param.tsSpan = CKQTimeSpan(start / 44100.0, (start + length) / 44100.0);
        tagKQGRAPHDATA data{};
        data.cbSize = sizeof data;
        const HRESULT hr = from->OnRequestObject(&param, &data);
        // Clearing before the result is looked at means that a failed request leaves an empty
        // vector and not the samples of the call before.
        if (out)
            out->clear();
        if (!data.pUnkResult)
            return hr;
        ComPtr<IKQAudio> block;
        EXPECT_EQ(data.pUnkResult->QueryInterface(IID_IKQAudio, block.put_void()), S_OK);
        // The query has given block its own reference, so the one from the request can go at once.
        data.pUnkResult->Release();
        EXPECT_EQ(block->GetStart(), start);
        EXPECT_EQ(block->GetCount(), static_cast<ULONG>(length));
        for (ULONG k = 0; out && k < block->GetChannelCount(); ++k) {
            const auto* samples = static_cast<const float*>(block->GetChannelBuffer(k));
            // The samples are copied because the block is released when this function returns.
            out->emplace_back(samples, samples + length);
        }
        return hr;
    }
    RoutedTrack* a = nullptr;
    RoutedTrack* b = nullptr;
    RoutedTrack* c = nullptr;
};

} // namespace audio_timeline_test

using TimelineMix = TimelineMixTest;

TEST_F(TimelineMix, RoutedTracksSumIntoTwoAndSixOutputs)
{
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    ASSERT_TRUE(timeline->StreamingPrepared());
    std::vector<std::vector<float>> out;
    // The outputs start at gain zero and need 440 samples to reach full level. A test that wants
    // steady values therefore requests one block and throws it away. Here the ramp itself is
    // checked: less than one step at the start, within one step of 0.35 at the end.
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK) << "warm-up: the outputs ramp up from silence";
    EXPECT_LT(out[0][0], kRampStep * 0.35f + 1e-6f);
    EXPECT_NEAR(out[0][439], 0.35f, kRampStep * 0.35f);
    ASSERT_EQ(Mix(timeline, 440, 880, &out), S_OK);
    ASSERT_EQ(out.size(), 2u);
    // The request covers two blocks of 440. The indexes are its first sample, the last of the
    // first block and the last of the second, where a leftover ramp or a wrong block edge would
    // show.
    for (std::size_t i : {0u, 439u, 879u}) {
        EXPECT_FLOAT_EQ(out[0][i], 0.1f + 0.25f) << i;
        EXPECT_FLOAT_EQ(out[1][i], 0.2f + 0.25f + 0.05f) << i;
    }

    // Six outputs: the mono track also feeds the fifth.
    Stream(timeline, KQGRAPHREQ_RESET);
    // 16 is bit 4, the fifth output; together with 3 the track now feeds outputs 0, 1 and 4.
    b->masks[0] = 3 | 16;
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6)), S_OK);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK);
    ASSERT_EQ(Mix(timeline, 440, 440, &out), S_OK);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_FLOAT_EQ(out[0][100], 0.35f);
    EXPECT_FLOAT_EQ(out[1][100], 0.5f);
    EXPECT_FLOAT_EQ(out[4][100], 0.25f);
    // No track is routed to output 2, so it holds only the block's dither. The check allows for
    // that, because an exact zero is not promised.
    EXPECT_NEAR(out[2][100], 0.0f, kSilence);
}

TEST_F(TimelineMix, ASoloedTrackIsTheOnlyOneHeard)
{
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    // The flag is set after streaming was prepared, so the mix has to ask the tracks for it while
    // running. The other two tracks drop out, and 0.25 remains on both sides.
    b->solo = 1;
    std::vector<std::vector<float>> out;
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK);
    ASSERT_EQ(Mix(timeline, 440, 440, &out), S_OK);
    EXPECT_FLOAT_EQ(out[0][200], 0.25f);
    EXPECT_FLOAT_EQ(out[1][200], 0.25f);
}

TEST_F(TimelineMix, AMuteRampsDownAcrossTheFirstBlock)
{
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK);
    // The mute falls between two blocks and takes effect as a ramp over the next 440 samples. Half
    // way, at 220, the gain is 0.5 and the output about 0.175; from 440 on it is silent. An
    // immediate cut would be heard as a click.
    ASSERT_EQ(timeline->SetOutputMute(0, 1, FALSE), S_OK);
    ASSERT_EQ(Mix(timeline, 440, 880, &out), S_OK);
    EXPECT_NEAR(out[0][0], 0.35f, kRampStep * 0.35f);
    EXPECT_NEAR(out[0][220], 0.35f * 0.5f, kRampStep * 0.35f);
    EXPECT_LT(out[0][439], kRampStep * 0.35f);
    EXPECT_NEAR(out[0][440], 0.0f, kSilence);
    EXPECT_NEAR(out[0][879], 0.0f, kSilence);
    EXPECT_FLOAT_EQ(out[1][500], 0.5f) << "the other output is untouched";
}

TEST_F(TimelineMix, LevelsAtOrBelowTheFloorAreSilent)
{
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    std::vector<std::vector<float>> out;
    // -144.5 dB is treated as silence, while -144.0 dB further down still lets signal through.
    // That level is a factor of about 6e-8, so 0.35 becomes about 2e-8, far above the dither limit
    // of 1e-15.
    ASSERT_EQ(timeline->SetOutputLevel(0, -144.5f, FALSE), S_OK);
    ASSERT_EQ(timeline->SetOutputLevel(1, -6.0f, FALSE), S_OK);
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK);
    ASSERT_EQ(Mix(timeline, 440, 440, &out), S_OK);
    EXPECT_NEAR(out[0][10], 0.0f, kSilence);
    // -6 dB is a factor of about 0.501, so the 0.5 on this output becomes about 0.2506.
    EXPECT_NEAR(out[1][10], 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-6);
    ASSERT_EQ(timeline->SetOutputLevel(0, -144.0f, FALSE), S_OK);
    // The level was raised just before this block, so the gain is still ramping; the last sample
    // is the one checked because it is nearest the new level.
    ASSERT_EQ(Mix(timeline, 880, 440, &out), S_OK);
    EXPECT_GT(out[0][439], kSilence);
}

TEST_F(TimelineMix, ARequestLongerThanTheGridEqualsItsPartsInTurn)
{
    for (RoutedTrack* track : {a, b, c})
        track->varying = true;
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    CAudioTimeline* reference = MakeTimeline();
    // The same three tracks once more: a track belongs to one timeline.
    RoutedTrack* mine[] = {a, b, c};
    // The loop variable is a reference to the array slot, so mine ends up holding the three twins
    // while a, b and c still name the originals. Each twin copies layout, values and masks,
    // because any difference would spoil the exact comparison below.
    for (RoutedTrack*& track : mine) {
        RoutedTrack* twin = NewTrack();
        twin->postPan = track->postPan;
        std::copy(std::begin(track->values), std::end(track->values), twin->values);
        std::copy(std::begin(track->masks), std::end(track->masks), twin->masks);
        twin->varying = true;
        track = twin;
    }
    // InsertAll works on the members, so the twins are swapped in for that one call and the
    // originals are swapped back right after it.
    std::swap(a, mine[0]);
    std::swap(b, mine[1]);
    std::swap(c, mine[2]);
    InsertAll(reference);
    std::swap(a, mine[0]);
    std::swap(b, mine[1]);
    std::swap(c, mine[2]);
    Stream(reference, KQGRAPHREQ_EXECMODE);
    // The same level is set on both timelines, so that the gain ramp is part of the comparison as
    // well.
    ASSERT_EQ(timeline->SetOutputLevel(1, -3.0f, FALSE), S_OK);
    ASSERT_EQ(reference->SetOutputLevel(1, -3.0f, FALSE), S_OK);

    std::vector<std::vector<float>> whole;
    // The request starts at sample 1000, which is no multiple of 440, and is 100 blocks long. The
    // reference gets the same range as 63 and 37 blocks in turn, so the state must carry over
    // between its two calls exactly as it does inside the single one.
    ASSERT_EQ(Mix(timeline, 1000, 100 * 440, &whole), S_OK);
    std::vector<std::vector<float>> first, second;
    ASSERT_EQ(Mix(reference, 1000, 63 * 440, &first), S_OK);
    ASSERT_EQ(Mix(reference, 1000 + 63 * 440, 37 * 440, &second), S_OK);
    for (std::size_t k = 0; k < 2; ++k) {
        std::vector<float> joined = first[k];
        joined.insert(joined.end(), second[k].begin(), second[k].end());
        ASSERT_EQ(whole[k].size(), joined.size());
        // The samples are compared for equality and not within a tolerance: splitting a request
        // may not change even the rounding.
        EXPECT_EQ(whole[k], joined) << k;
    }
    // Guards against a comparison of two silent mixes, which would be equal too.
    EXPECT_GT(whole[1][30000], 0.0f);
    reference->Release();
}

TEST_F(TimelineMix, ATrackWithoutAudioIsSilentOnlyWhenItsLayoutIsKnown)
{
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    // The track still reports a mono layout, so the mix can treat it as silence and go on: output
    // 0 keeps only the 0.1 of track a.
    b->giveAudio = false;
    std::vector<std::vector<float>> out;
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK);
    ASSERT_EQ(Mix(timeline, 440, 440, &out), S_OK);
    EXPECT_FLOAT_EQ(out[0][5], 0.1f);

    RoutedTrack* unknown = NewTrack();
    unknown->giveAudio = false;
    // A default configuration names no layout. Without audio and without a layout the timeline
    // cannot tell what the track should have contributed, so the whole request fails.
    unknown->postPan = CAudioChannelConfig();
    ASSERT_EQ(Tracks()->InsertTrack(3, unknown->unknown()), S_OK);
    EXPECT_EQ(Mix(timeline, 880, 440, &out), E_UNEXPECTED);
    EXPECT_TRUE(out.empty()) << "the output is released";
}

TEST_F(TimelineMix, ARequestOfNoSamplesAnswersNothing)
{
    InsertAll(timeline);
    std::vector<std::vector<float>> out;
    tagKQGRAPHPARAM param{};
    param.cbSize = sizeof param;
    param.idRequest = KQREQUEST_Object;
    // The span is a tenth of a sample long at 44100, so no whole sample falls into it. The request
    // is made directly because Mix expects a block of the length it asked for.
    param.tsSpan = CKQTimeSpan(1.0, 1.0 + 0.1 / 44100.0);
    tagKQGRAPHDATA data{};
    data.cbSize = sizeof data;
    EXPECT_EQ(timeline->OnRequestObject(&param, &data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
}

namespace audio_timeline_test {

constexpr const GUID& kObjectFlavour = KQSELECTION_KIND_HIERARCHY;

// Puts two tracks in a known order, 0 and 1, on the timeline. Tests then fill the tracks' lists of
// selected objects and read the combined selection through the provider.
class TimelineSelectionTest : public AudioTimelineTest {
protected:
    void SetUp() override
    {
        AudioTimelineTest::SetUp();
        first = NewTrack();
        second = NewTrack();
        ASSERT_EQ(Tracks()->InsertTrack(0, first->unknown()), S_OK);
        ASSERT_EQ(Tracks()->InsertTrack(1, second->unknown()), S_OK);
        ASSERT_EQ(timeline->QueryInterface(IID_IKQSelectionProvider, provider.put_void()), S_OK);
    }
    // Asks for IPropertyNotifySink because that is the face whose answer SelectedObject can
    // configure. The returned pointers are of that interface and are only viewed as IUnknown.
    HRESULT Get(ULONG* count, IUnknown*** array, const GUID& flavour = kObjectFlavour)
    {
        return provider->GetSelectedObjects(flavour, 0, IID_IPropertyNotifySink, count,
                                            reinterpret_cast<void**>(array));
    }
    // The caller owns two things: a reference on each object and the array itself, which comes
    // from the COM task allocator. The references have to go first, while the array can still be
    // read.
    static void Free(IUnknown** array, ULONG count)
    {
        for (ULONG i = 0; i < count; ++i)
            array[i]->Release();
        CoTaskMemFree(array);
    }
    RoutedTrack* first = nullptr;
    RoutedTrack* second = nullptr;
    ComPtr<IKQSelectionProvider> provider;
};

} // namespace audio_timeline_test

using TimelineSelection = TimelineSelectionTest;

TEST_F(TimelineSelection, EverySelectedObjectIsHandedOutInTrackOrder)
{
    SelectedObject x, y, z;
    first->selected = {&x, &y};
    second->selected = {&z};
    EXPECT_EQ(provider->HasSelection(), S_OK) << "something is selected";
    ULONG count = 0;
    IUnknown** array = nullptr;
    ASSERT_EQ(Get(&count, &array), S_OK);
    ASSERT_EQ(count, 3u);
    // The order follows the tracks and, within a track, its own list, so y of the first track
    // comes before z of the second.
    EXPECT_EQ(array[0], static_cast<IUnknown*>(&x));
    EXPECT_EQ(array[1], static_cast<IUnknown*>(&y));
    EXPECT_EQ(array[2], static_cast<IUnknown*>(&z));
    Free(array, count);
    EXPECT_EQ(x.refs + y.refs + z.refs, 3u) << "the collected references are all returned";
}

TEST_F(TimelineSelection, AnObjectWithoutTheFaceIsLeftOut)
{
    SelectedObject x, without(E_NOINTERFACE);
    first->selected = {&x};
    second->selected = {&without};
    ULONG count = 0;
    IUnknown** array = nullptr;
    // A missing face is no failure: the call succeeds with a code of its own that tells the caller
    // the array holds less than the selection.
    ASSERT_EQ(Get(&count, &array), KQ_S_SELECTION_PARTIAL);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(array[0], static_cast<IUnknown*>(&x));
    Free(array, count);
    EXPECT_EQ(without.refs, 1u);
}

TEST_F(TimelineSelection, AFailedConversionReleasesWhatItConverted)
{
    SelectedObject x, broken(E_FAIL), y;
    first->selected = {&x, &broken};
    second->selected = {&y};
    // Both outputs start with values other than zero and null, so the checks below prove that the
    // failing call reset them.
    ULONG count = 7;
    IUnknown** array = reinterpret_cast<IUnknown**>(&count);
    // x is converted before broken fails with E_FAIL. The caller sees E_UNEXPECTED and gets no
    // partial array, so it has nothing to free; the reference already taken on x must be given
    // back inside the call.
    EXPECT_EQ(Get(&count, &array), E_UNEXPECTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(x.refs, 1u) << "the converted object is not kept";
    EXPECT_EQ(y.refs, 1u);
    EXPECT_EQ(broken.refs, 1u);
}

TEST_F(TimelineSelection, NoSelectionAndUnknownFlavours)
{
    ULONG count = 5;
    IUnknown** array = reinterpret_cast<IUnknown**>(&count);
    EXPECT_EQ(provider->HasSelection(), S_FALSE);
    // An empty selection is answered with S_FALSE, a success code, and the outputs are set to zero
    // and null.
    EXPECT_EQ(Get(&count, &array), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(array, nullptr);

    count = 5;
    array = reinterpret_cast<IUnknown**>(&count);
    const GUID unknownFlavour = {0x57020D0F, 0xBBD1, 0x11D4, {0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8}};
    // The flavour is judged before the outputs are touched. This differs from the failed
    // conversion and the empty selection, which both reset them.
    EXPECT_EQ(Get(&count, &array, unknownFlavour), static_cast<HRESULT>(0xD62E000B));
    EXPECT_EQ(count, 5u) << "the outputs are left alone";
    EXPECT_EQ(array, reinterpret_cast<IUnknown**>(&count));
    EXPECT_EQ(provider->GetSelectedObjects(kObjectFlavour, 0, IID_IUnknown, nullptr, nullptr), E_POINTER);
}

// A consumer advised with the timeline's provider.
class SelectionConsumer final : public tovaline_test::OwnedDouble<IKQSelectionConsumer> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQSelectionConsumer)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQSelectionConsumer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP OnSelectionChanged(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override { return S_OK; }
    STDMETHODIMP OnAddedToSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override { return S_OK; }
    STDMETHODIMP OnRemovedFromSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override
    {
        return S_OK;
    }
    STDMETHODIMP OnCurrentProviderChanged(IKQSelectionProvider*, IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP OnProviderDetached(IKQSelectionProvider*) override { return S_OK; }
    // Release returns the count after it has undone the AddRef, so the result is the number of
    // references held at the moment of the call.
    ULONG Refs()
    {
        AddRef();
        return Release();
    }
};

TEST_F(TimelineSelection, TheProviderNamesItsKindAndTakesOneConsumerAtATime)
{
    GUID kind{};
    EXPECT_EQ(provider->GetSelectionKind(nullptr), E_INVALIDARG);
    ASSERT_EQ(provider->GetSelectionKind(&kind), S_OK);
    EXPECT_EQ(kind, (GUID{0x479F0440, 0xAD03, 0x11D5, {0xB7, 0x9D, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8}}));

    auto* sinkA = new SelectionConsumer();
    auto* sinkB = new SelectionConsumer();
    EXPECT_EQ(provider->AdviseConsumer(sinkA), S_OK);
    // The place is taken, so a second consumer is refused and not swapped in; the first has to be
    // unadvised before another can enter.
    EXPECT_EQ(provider->AdviseConsumer(sinkB), E_UNEXPECTED);
    EXPECT_EQ(provider->UnadviseConsumer(sinkB), S_OK);
    // One reference is the test's own and one is the provider's. Unadvising sinkB succeeded
    // although it was never accepted, so the caller cannot tell from the result whether a consumer
    // was removed.
    EXPECT_EQ(sinkA->Refs(), 2u) << "removing another consumer changes nothing";
    EXPECT_EQ(provider->UnadviseConsumer(sinkA), S_OK);
    EXPECT_EQ(sinkA->Refs(), 1u);
    EXPECT_EQ(provider->AdviseConsumer(nullptr), E_INVALIDARG);
    sinkA->Release();
    sinkB->Release();

    // Enabled is not a setting of its own: it follows the activation calls and is off until the
    // first one.
    EXPECT_EQ(provider->IsEnabled(), S_FALSE);
    EXPECT_EQ(provider->OnActivated(nullptr), S_OK);
    EXPECT_EQ(provider->IsEnabled(), S_OK);
    EXPECT_EQ(provider->OnDeactivated(nullptr), S_OK);
    EXPECT_EQ(provider->IsEnabled(), S_FALSE);
    EXPECT_EQ(provider->AcceptActivation(nullptr), S_FALSE) << "a stopped timeline gives the role away";
}

namespace audio_timeline_test {

// The output view as a window would be: it notes the thread it was called on.
class RecordingLevelView final : public TimelineLevelView {
public:
    void ShowLevels(ULONG channels, const float* db) override
    {
        // Eight levels are copied whatever the channel count is, so the caller must pass a full
        // array of eight. The copy is needed because the pointer is good only during the call.
        calls.push_back({channels, std::vector<float>(db, db + 8), QThread::currentThread()});
    }
    struct Call {
        ULONG channels;
        std::vector<float> levels;
        QThread* thread;
    };
    std::vector<Call> calls;
};

// Adds what delivery to a view needs: a Qt application with an event queue, and a context object
// whose thread decides where the view is called. The order in both directions matters, because the
// view must be taken off before its context goes.
class TimelineMetersTest : public TimelineMixTest {
protected:
    void SetUp() override
    {
        // Qt allows one application object per process, so one is made only when none exists. Its
        // argc and argv are static because Qt keeps referring to them for as long as the
        // application lives.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "sonvar_tests";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        TimelineMixTest::SetUp();
        // The object is created on the test's thread and therefore belongs to it, which makes this
        // the view's own thread.
        context = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        // The timeline has to forget the view before the context is destroyed. The pointer may be
        // null when a test has already released the timeline.
        if (timeline)
            timeline->SetLevelView(nullptr, nullptr);
        context.reset();
        TimelineMixTest::TearDown();
        // The application goes last, after each object that could still use its event queue. When
        // it was not created here, the pointer is empty and nothing happens.
        app.reset();
    }
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QObject> context;
    RecordingLevelView view;
};

} // namespace audio_timeline_test

using TimelineMeters = TimelineMetersTest;

TEST_F(TimelineMeters, WithoutStreamingEveryOutputReadsNoSignal)
{
    timeline->SetLevelView(&view, context.get());
    // Streaming was never prepared, so there is no mix to measure. The view is still called, with
    // two channels and the no-signal value of -145 in all eight places.
    EXPECT_EQ(timeline->UpdateMeters(0x14, 0.0), S_OK);
    ASSERT_EQ(view.calls.size(), 1u) << "called at once on the view's own thread";
    EXPECT_EQ(view.calls[0].channels, 2u);
    EXPECT_EQ(view.calls[0].levels, std::vector<float>(8, -145.0f));
    ComPtr<IKQAnimUpdateSink> sink;
    ASSERT_EQ(timeline->QueryInterface(IID_IKQAnimUpdateSink, sink.put_void()), S_OK);
    // Through the interface the time comes as a pointer and is checked for null; UpdateMeters
    // takes it by value.
    EXPECT_EQ(sink->UpdateAnimation(0x14, nullptr), E_POINTER);
}

TEST_F(TimelineMeters, UpdatesFromAnotherThreadReachTheViewOnItsOwn)
{
    InsertAll(timeline);
    Stream(timeline, KQGRAPHREQ_EXECMODE);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(Mix(timeline, 0, 440, &out), S_OK);
    // The first block is the warm-up; this one holds the steady levels from sample 440 to 879. The
    // meter time of 600 samples used below falls inside it.
    ASSERT_EQ(Mix(timeline, 440, 440, &out), S_OK);
    timeline->SetLevelView(&view, context.get());
    ComPtr<IKQAnimUpdateSink> sink;
    ASSERT_EQ(timeline->QueryInterface(IID_IKQAnimUpdateSink, sink.put_void()), S_OK);
    std::thread meterServer([&] {
        double time = 600.0 / 44100.0;
        EXPECT_EQ(sink->UpdateAnimation(0x14, &time), S_OK);
    });
    // Joining first makes the next check meaningful: the update has finished, so a call made
    // directly from that thread would already be recorded.
    meterServer.join();
    EXPECT_TRUE(view.calls.empty()) << "nothing is shown from the meter server's thread";
    // The update waits in the event queue of the context's thread, and processing the events there
    // delivers it to the view.
    QCoreApplication::processEvents();
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].thread, QThread::currentThread());
    // The outputs carry 0.35 and 0.5 in the block measured.
    EXPECT_GT(view.calls[0].levels[0], -12.0f);
    EXPECT_LT(view.calls[0].levels[0], 0.0f);
    EXPECT_GT(view.calls[0].levels[1], view.calls[0].levels[0]);
    EXPECT_EQ(view.calls[0].levels[2], -145.0f);
}

TEST_F(TimelineMeters, UpdatesQueuedForAViewThatIsGoneAreDropped)
{
    timeline->SetLevelView(&view, context.get());
    std::thread meterServer([&] { EXPECT_EQ(timeline->UpdateMeters(0x14, 0.0), S_OK); });
    meterServer.join();
    // Qt drops queued calls whose context object has been destroyed. The view itself still exists
    // in this test, so a call that slipped through would be recorded and not crash.
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.calls.empty());
}

using TimelinePropertyTree = AudioTimelineTest;

TEST_F(TimelinePropertyTree, TheContainerHasOneChildPerTrackNamedByItsIndex)
{
    RoutedTrack* first = NewTrack();
    RoutedTrack* second = NewTrack();
    ASSERT_EQ(Tracks()->InsertTrack(0, first->unknown()), S_OK);
    ASSERT_EQ(Tracks()->InsertTrack(1, second->unknown()), S_OK);
    ComPtr<IKqPropertyTree> tree;
    ASSERT_EQ(timeline->QueryInterface(IID_IKqPropertyTree, tree.put_void()), S_OK);
    tagKQPropTreeNode* root = nullptr;
    // The same flag bits reach the tracks unchanged, as the check on the second track's treeFlags
    // shows, so a track decides for itself how much of its own tree it builds.
    ASSERT_EQ(tree->GetTreeData(&root, 0x1 | 0x2 | 0x4 | 0x40), S_OK);
    CKqPropertyTreeNode node(&root);
    EXPECT_STREQ(node.GetPropertyName(), L"Container");
    EXPECT_STREQ(node.GetUserNameW(), L"Audio Mixer");
    EXPECT_EQ(node.GetDISPID(), 2035);
    ASSERT_EQ(node.GetNbChildren(), 2);
    tagKQPropTreeNode* child0 = node.GetChild(static_cast<USHORT>(0));
    tagKQPropTreeNode* child1 = node.GetChild(static_cast<USHORT>(1));
    // The container gives each child a property name made from its index, so that the paths are
    // distinct, while the user name stays the one the track supplied.
    EXPECT_STREQ(CKqPropertyTreeNode(&child0).GetPropertyName(), L"Audio Track 0");
    EXPECT_STREQ(CKqPropertyTreeNode(&child1).GetPropertyName(), L"Audio Track 1");
    EXPECT_STREQ(CKqPropertyTreeNode(&child1).GetUserNameW(), L"A1") << "the track's own names stay";
    EXPECT_EQ(second->treeFlags, 0x1u | 0x2u | 0x4u | 0x40u);
    // Only the root is released; the child pointers were borrowed from it and may not be used
    // after this.
    KqReleasePropTreeNode(root);

    // Without the children flags the tree is the container alone.
    root = nullptr;
    ASSERT_EQ(tree->GetTreeData(&root, 0x1), S_OK);
    EXPECT_EQ(CKqPropertyTreeNode(&root).GetNbChildren(), 0);
    KqReleasePropTreeNode(root);

    // Six characters are exactly enough for the five letters of the name and the terminator.
    wchar_t name[6] = {};
    EXPECT_EQ(tree->GetUserName(name, 6), S_OK);
    EXPECT_STREQ(name, L"Audio");
    // A null buffer is accepted together with the length 0 and is an error with any room claimed,
    // as in the next line.
    EXPECT_EQ(tree->GetUserName(nullptr, 0), S_OK);
    EXPECT_EQ(tree->GetUserName(nullptr, 4), E_POINTER);
}

namespace audio_timeline_test {

// Hears what a selection provider tells its sink.
class ConsumerDouble final : public tovaline_test::FixtureObject<IKQSelectionConsumer> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQSelectionConsumer)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQSelectionConsumer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP OnSelectionChanged(IKQSelectionProvider* provider, ULONG count, IKQSelectionIdentifier**) override
    {
        // The provider is kept as a plain pointer without a reference. It serves only for
        // comparison, so recording does not change any object's lifetime.
        changed.push_back({provider, count});
        return S_OK;
    }
    STDMETHODIMP OnAddedToSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override { return S_OK; }
    STDMETHODIMP OnRemovedFromSelection(IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override
    {
        return S_OK;
    }
    STDMETHODIMP OnCurrentProviderChanged(IKQSelectionProvider*, IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP OnProviderDetached(IKQSelectionProvider* provider) override
    {
        detached.push_back(provider);
        return S_OK;
    }
    std::vector<std::pair<IKQSelectionProvider*, ULONG>> changed;
    std::vector<IKQSelectionProvider*> detached;
};

// Adds helpers for requests other than audio. Both pick up the answer, drop the request's own
// reference and return the result unchecked, since several tests expect a refusal.
class TimelineRequestsTest : public TimelineMixTest {
protected:
    // The parameter block works in both directions: the timeline may shorten its span to the part
    // for which the expression holds, so the caller reads the span back after the call. The
    // expression is left empty when the timeline gives none.
    HRESULT Expression(double from, double to, tagKQGRAPHPARAM* param, ComPtr<IKQExpression>& out)
    {
        *param = tagKQGRAPHPARAM{};
        param->cbSize = sizeof *param;
        param->idRequest = KQGRAPHREQ_EXPRESSION;
        param->tsSpan = CKQTimeSpan(from, to);
        tagKQGRAPHDATA data{};
        data.cbSize = sizeof data;
        const HRESULT hr = timeline->OnRequestExpr(param, &data);
        out = {};
        if (data.pUnkResult) {
            data.pUnkResult->QueryInterface(IID_IKQExpression, out.put_void());
            data.pUnkResult->Release();
        }
        return hr;
    }
    HRESULT Aliases(GUID* content)
    {
        ComPtr<IKQEnumGraphDataAliases> aliases;
        const HRESULT hr = timeline->OnGetOutputAliases(nullptr, CKQSpan(0.0, 1.0), aliases.put());
        if (FAILED(hr))
            return hr;
        // There is room for four entries although one is expected, so that a second content would
        // be noticed and not cut off.
        std::vector<tagKQGRAPHDATAALIAS> all(4);
        ULONG fetched = 0;
        aliases->Next(4, all.data(), &fetched);
        EXPECT_EQ(fetched, 1u) << "one content over the mix";
        if (fetched)
            *content = all[0].idContent;
        return hr;
    }
};

} // namespace audio_timeline_test

using TimelineExpression = TimelineRequestsTest;
using TimelineRender = TimelineRequestsTest;
using TimelineAliases = TimelineRequestsTest;
using TimelineHierarchy = TimelineRequestsTest;

TEST_F(TimelineExpression, TracksGiveTheirLayoutsAndTheShortestAnswerBoundsTheSpan)
{
    InsertAll(timeline);
    a->exprCode = 6;
    b->exprCode = 1;
    // Track b answers only up to 0.5, which limits the whole mix: its expression can hold no
    // longer than the shortest of its parts.
    b->exprStop = 0.5;
    tagKQGRAPHPARAM param;
    ComPtr<IKQExpression> expression;
    ASSERT_EQ(Expression(0.0, 1.0, &param, expression), S_OK);
    ASSERT_TRUE(expression);
    tagKQExprType* type = nullptr;
    ASSERT_EQ(expression->GetType(&type), S_OK);
    EXPECT_EQ(type->ulMode, 1u);
    EXPECT_EQ(type->ulClass, 3u) << "a mix";
    EXPECT_EQ(type->ulProducer, 2u) << "the output channel count";
    EXPECT_EQ(type->ulFlags, static_cast<ULONG>(CAudioChannelConfig(2).GetTrackFormat()));
    EXPECT_EQ(type->idType, CLSID_AudioTimeline);
    EXPECT_DOUBLE_EQ(CKQTimeSpan(param.tsSpan).GetStop().GetSeconds(), 0.5);
    // The layout in each track's answer is written into the table, so entry 0 now has six channels
    // although the track was inserted as stereo.
    EXPECT_EQ(timeline->Track(0).format, CAudioChannelConfig(6));
    EXPECT_EQ(timeline->Track(1).format, CAudioChannelConfig(1));
    ASSERT_EQ(c->exprAsked.size(), 1u);
    // The tracks are asked in order with a span that shrinks on the way. Track c comes after b and
    // is therefore asked only up to 0.5.
    EXPECT_DOUBLE_EQ(c->exprAsked[0].GetStop().GetSeconds(), 0.5) << "later tracks are asked for what is left";
}

TEST_F(TimelineExpression, AnEmptySpanOrAnOpenEditBraceGivesNoExpression)
{
    InsertAll(timeline);
    a->exprCode = 6;
    tagKQGRAPHPARAM param;
    ComPtr<IKQExpression> expression;
    // 1e-7 seconds are about 0.004 samples at 44100, so the span counts as empty.
    EXPECT_EQ(Expression(1.0, 1.0 + 1e-7, &param, expression), S_FALSE);
    EXPECT_FALSE(expression);
    // While a brace is open the set-up may be half changed, so the request is turned away as busy
    // before a track is asked. The check on exprAsked covers both refused calls.
    timeline->OnOpenEditBrace(1);
    EXPECT_EQ(Expression(0.0, 1.0, &param, expression), KQ_E_GRAPH_BUSY);
    EXPECT_FALSE(expression);
    timeline->OnCloseEditBrace();
    EXPECT_TRUE(a->exprAsked.empty());
}

TEST_F(TimelineRender, EachTrackRendersThePartOfTheSpanItCovers)
{
    InsertAll(timeline);
    a->placed = CKQTimeSpan(0.0, 2.0);
    b->placed = CKQTimeSpan(3.0, 4.0);
    c->placed = CKQTimeSpan(10.0, 11.0);
    // The span is cut to each track's own. Track a covers 0 to 2 and renders 1 to 2, b covers 3 to
    // 4 and renders 3 to 3.5, and c at 10 to 11 has no share and is not called.
    ASSERT_EQ(timeline->OnRenderData(CKQTimeSpan(1.0, 3.5)), S_OK);
    ASSERT_EQ(a->rendered.size(), 1u);
    EXPECT_DOUBLE_EQ(a->rendered[0].GetStart().GetSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(a->rendered[0].GetStop().GetSeconds(), 2.0);
    ASSERT_EQ(b->rendered.size(), 1u);
    EXPECT_DOUBLE_EQ(b->rendered[0].GetStart().GetSeconds(), 3.0);
    EXPECT_DOUBLE_EQ(b->rendered[0].GetStop().GetSeconds(), 3.5);
    EXPECT_TRUE(c->rendered.empty());

    a->renderAnswer = E_FAIL;
    EXPECT_EQ(timeline->OnRenderData(CKQTimeSpan(1.0, 3.5)), E_FAIL);
    // The one entry is from the first call: a fails before b gets its turn.
    EXPECT_EQ(b->rendered.size(), 1u) << "the first failure stops";
}

TEST_F(TimelineAliases, TheMixIsOneContentThatFollowsItsSettingsAndItsTracks)
{
    InsertAll(timeline);
    GUID first{}, again{}, louder{}, other{};
    ASSERT_EQ(Aliases(&first), S_OK);
    ASSERT_EQ(Aliases(&again), S_OK);
    EXPECT_EQ(first, again);
    // The content id stands for what the mix sounds like, so a new output level has to give a new
    // id. Otherwise a cache could answer with audio made at the old level.
    ASSERT_EQ(timeline->SetOutputLevel(0, -6.0f, FALSE), S_OK);
    ASSERT_EQ(Aliases(&louder), S_OK);
    EXPECT_NE(louder, first);
    ASSERT_EQ(timeline->SetOutputLevel(0, 0.0f, FALSE), S_OK);
    // A track's content takes part in the id as well. The level was put back first, so this is the
    // only difference from the first collection.
    b->content.Data1 = 0x22222222;
    ASSERT_EQ(Aliases(&other), S_OK);
    EXPECT_NE(other, first);
    b->content.Data1 = 0x11111111;
    ASSERT_EQ(Aliases(&again), S_OK);
    // Coming back to the first id shows that it is computed from the current settings. An id drawn
    // from a running counter would differ here.
    EXPECT_EQ(again, first) << "the same settings and tracks name the same content";

    // A rebuild while the tracks are asked ends the collection.
    b->onAliases = [this] { timeline->SetRebuildStampForTest(timeline->RebuildStampValue() + 1); };
    EXPECT_EQ(Aliases(&other), KQ_E_GRAPH_INTERRUPTED);
}

TEST_F(TimelineHierarchy, AnIdentifierNamesTheObjectAndItsStrip)
{
    InsertAll(timeline);
    SelectedObject x, y, outsider;
    a->selected = {&x};
    b->selected = {&y};
    b->stripName = L"A2";
    ComPtr<IKQSelectionHierarchy> hierarchy;
    ASSERT_EQ(timeline->QueryInterface(IID_IKQSelectionHierarchy, hierarchy.put_void()), S_OK);
    ComPtr<IUnknown> entry;
    GUID kind{};
    ASSERT_EQ(hierarchy->FindEntry(&y, entry.put(), &kind), S_OK);
    ASSERT_TRUE(entry);
    CAudioSelectionIdentifier* id = nullptr;
    // The timeline's identifier id also serves as an interface id that gives the class itself.
    // That is how the timeline tells its own identifiers from other objects, such as the plain
    // selected object refused further down.
    ASSERT_EQ(entry->QueryInterface(KQSELID_AudioTimeline, reinterpret_cast<void**>(&id)), S_OK);
    EXPECT_EQ(id->TrackIndex(), 1u);
    EXPECT_EQ(id->IsKindOf(KQSELID_AudioTimeline), S_OK);
    EXPECT_EQ(id->IsSame(entry.get()), S_OK);
    EXPECT_EQ(id->IsSame(&x), S_FALSE);
    ComPtr<IPropertyNotifySink> held;
    EXPECT_EQ(id->GetObject(IID_IPropertyNotifySink, held.put_void()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IPropertyNotifySink*>(&y));
    // The query above counted a reference like any other, so it has to be released.
    static_cast<IKQSelectionIdentifier*>(id)->Release();

    BSTR text = nullptr;
    ASSERT_EQ(hierarchy->GetEntryText(entry.get(), 0, nullptr, &text), S_OK);
    // The text is made of the object's name, a separator and the strip's name. The name part is
    // empty here, and the strip name comes from the track that holds the object.
    EXPECT_STREQ(text, L"|| on strip A2") << "an object that is no node has no name";
    SysFreeString(text);

    ComPtr<IUnknown> none;
    EXPECT_EQ(hierarchy->FindEntry(&outsider, none.put(), &kind), E_INVALIDARG);
    EXPECT_EQ(hierarchy->FindEntry(nullptr, none.put(), &kind), E_INVALIDARG);
    EXPECT_EQ(hierarchy->GetEntryText(&x, 0, nullptr, &text), E_INVALIDARG) << "not an identifier of the timeline";
    EXPECT_EQ(hierarchy->GetEntryText(entry.get(), 0, nullptr, nullptr), E_INVALIDARG);
    // The held interface and the identifier each keep y alive, so both are dropped before the
    // count is read.
    held = {};
    entry = {};
    EXPECT_EQ(y.refs, 1u) << "the identifier let go of its object";
}

TEST_F(TimelineHierarchy, OneParentAtATimeAndTheSinkHearsChanges)
{
    ConsumerDouble consumer;
    ASSERT_EQ(timeline->SetSelectionSink(&consumer), S_OK);
    ComPtr<IAudioSelectionProvider> announcer;
    ASSERT_EQ(timeline->QueryInterface(IID_IAudioSelectionProvider, announcer.put_void()), S_OK);
    ASSERT_EQ(announcer->SelectionChanged(), S_OK);
    ASSERT_EQ(consumer.changed.size(), 1u);
    // No object is selected, yet the sink still hears the change, with a count of zero. That is
    // how it learns that a selection was emptied.
    EXPECT_EQ(consumer.changed[0].second, 0u);
    ComPtr<IKQSelectionProvider> provider;
    ASSERT_EQ(timeline->QueryInterface(IID_IKQSelectionProvider, provider.put_void()), S_OK);
    EXPECT_EQ(consumer.changed[0].first, provider.get());

    tovaline_test::CountedUnknown parent, another;
    ComPtr<IKQSelectionHierarchy> place;
    ASSERT_EQ(timeline->QueryInterface(IID_IKQSelectionHierarchy, place.put_void()), S_OK);
    ASSERT_EQ(place->SetParent(&parent), S_OK);
    EXPECT_EQ(place->SetParent(&parent), S_FALSE);
    // A parent cannot be replaced directly. The old one has to be cleared with null first, which
    // also gives the sink its chance to hear of the detachment.
    EXPECT_EQ(place->SetParent(&another), E_UNEXPECTED);
    IUnknown* got = nullptr;
    // The second output starts at a real object so that the null checked below must have been
    // written by the call.
    IUnknown* second = &another;
    ASSERT_EQ(timeline->GetSelectionParent(&got, &second), S_OK);
    EXPECT_EQ(got, &parent);
    EXPECT_EQ(second, nullptr);
    got->Release();
    ULONG flags = 7;
    ASSERT_EQ(place->GetParent(&got, &flags), S_OK) << "the selection manager's parent walk";
    EXPECT_EQ(got, &parent);
    EXPECT_EQ(flags, 0u);
    got->Release();
    EXPECT_TRUE(consumer.detached.empty());
    ASSERT_EQ(place->SetParent(nullptr), S_OK);
    ASSERT_EQ(consumer.detached.size(), 1u) << "clearing the parent detaches the provider";
    EXPECT_EQ(place->GetParent(&got, nullptr), S_FALSE);
    EXPECT_EQ(timeline->GetSelectionParent(nullptr, nullptr), E_POINTER);
    // The consumer lives on the stack, so the timeline has to let go of it before this test
    // returns.
    EXPECT_EQ(timeline->RemoveSelectionSink(&consumer), S_OK);
}

TEST_F(TimelineHierarchy, TheTimelineHasNoAnimationAndKeepsItsPropertyRoot)
{
    ComPtr<IKqAnim> anim;
    ASSERT_EQ(timeline->QueryInterface(IID_IKqAnim, anim.put_void()), S_OK);
    const DISPID id = 1;
    // Removing animation succeeds because there is none left to remove, whereas setting a key
    // cannot be honoured and says so.
    EXPECT_EQ(anim->RemoveAnimation(&id, 1), S_OK);
    EXPECT_EQ(anim->IsAnimated(&id, 1), S_FALSE);
    const double value = 1.0;
    EXPECT_EQ(anim->SetKey(0.0, &id, &value, 1, 0), E_NOTIMPL);

    // A pointer that is not null before the call shows that the empty answer really clears the
    // output.
    DISPID placeholder = 0;
    void* root = &placeholder;
    EXPECT_EQ(timeline->GetPropertyRoot(IID_IUnknown, &root), S_FALSE);
    EXPECT_EQ(root, nullptr);
    tovaline_test::CountedUnknown given;
    ASSERT_EQ(timeline->SetPropertyRoot(&given), S_OK);
    ASSERT_EQ(timeline->GetPropertyRoot(IID_IUnknown, &root), S_OK);
    EXPECT_EQ(root, static_cast<IUnknown*>(&given));
    static_cast<IUnknown*>(root)->Release();
    // The timeline holds a reference on the stack object, so it is told to drop it before the
    // object goes out of scope.
    ASSERT_EQ(timeline->SetPropertyRoot(nullptr), S_OK);
}

using TimelineNesting = AudioTimelineTest;

TEST_F(TimelineNesting, ANestedTimelineGetsCacheAThenItsWarpAndCacheBBeforeTheUsersEffects)
{
    auto* clip = new CAudioClip;
    ASSERT_EQ(clip->OnInitialize(nullptr), S_OK);
    // The class reaches IUnknown by more than one base, so the cast names the branch to use.
    IUnknown* nested = static_cast<IUnknown*>(static_cast<IKQMediaNode*>(timeline));
    ComPtr<IMFClip> face;
    ASSERT_EQ(clip->QueryInterface(IID_IMFClip, face.put_void()), S_OK);

    // Without a warp only cache A stands between the timeline and the effects.
    ASSERT_EQ(face->SetSource(nested), S_OK);
    EXPECT_EQ(clip->InternalNodeCount(), 1u);
    ComPtr<IUnknown> plug;
    // Asking the clip's source for the cache interface finds the cache in front of it, although
    // the timeline itself is the source that was set.
    ASSERT_EQ(clip->OnGetSource(IID_IKQAudioCachePlug, plug.put()), S_OK);
    ASSERT_TRUE(plug);
    ASSERT_EQ(face->SetSource(nullptr), S_OK);
    EXPECT_EQ(clip->InternalNodeCount(), 0u);
    EXPECT_EQ(clip->GetCacheStatus(), 2) << "no caches left";

    // With the timeline's warp: A, the warp, B, then what the user inserts.
    ComPtr<IUnknown> warp, effect;
    ASSERT_EQ(KQCreateOperator<CATGainOp>(IID_IUnknown, warp.put_void()), S_OK);
    ASSERT_EQ(KQCreateOperator<CATGainOp>(IID_IUnknown, effect.put_void()), S_OK);
    ComPtr<IMFTimeWarp> warpFace;
    ASSERT_EQ(timeline->QueryInterface(IID_IMFTimeWarp, warpFace.put_void()), S_OK);
    // The warp is placed on the timeline before the clip takes it as its source, since the clip
    // builds its own nodes when the source is set. Three nodes are the result instead of one.
    ASSERT_EQ(warpFace->SetTimeWarp(warp.get()), S_OK);
    ASSERT_EQ(face->SetSource(nested), S_OK);
    EXPECT_EQ(clip->InternalNodeCount(), 3u);
    // The index counts only the user's filters. Insertion at 0 therefore puts the effect at
    // position 3 of the full list, behind the clip's three own nodes.
    ASSERT_EQ(clip->OnInsertFilter(0, effect.get()), S_OK);
    ASSERT_EQ(clip->OnGetNumFilters(), 4u);
    std::vector<ComPtr<IUnknown>> filters(4);
    for (ULONG i = 0; i < 4; ++i)
        ASSERT_EQ(clip->OnGetFilter(i, IID_IUnknown, filters[i].put()), S_OK);
    ComPtr<IUnknown> cacheA, cacheB;
    EXPECT_EQ(filters[0]->QueryInterface(IID_IKQAudioCachePlug, cacheA.put_void()), S_OK);
    EXPECT_EQ(filters[1].get(), warp.get());
    EXPECT_EQ(filters[2]->QueryInterface(IID_IKQAudioCachePlug, cacheB.put_void()), S_OK);
    EXPECT_EQ(filters[3].get(), effect.get()) << "the user's effect follows the clip's own nodes";
    ComPtr<IUnknown> first, firstB;
    ASSERT_EQ(clip->OnGetSource(IID_IKQAudioCachePlug, first.put()), S_OK);
    filters[2]->QueryInterface(IID_IKQAudioCachePlug, firstB.put_void());
    // Both sides were asked for the same interface, so equal pointers mean the same object. Cache
    // B holds the warped audio, which is nearer to what the clip plays than the unwarped content
    // of A.
    EXPECT_EQ(first.get(), firstB.get()) << "cache B answers before cache A";

    // Another kind of source takes the clip's own nodes away again.
    ASSERT_EQ(face->SetSource(nullptr), S_OK);
    EXPECT_EQ(clip->InternalNodeCount(), 0u);
    // Only the clip's own nodes went with the source; the user's effect stays in place for the
    // next one.
    EXPECT_EQ(clip->OnGetNumFilters(), 1u);
    filters.clear();
    face = {};
    clip->Release();
}

TEST_F(TimelineNesting, ATrackPlayingInsideAClipAsksItsCacheAtTheClipsStart)
{
    auto* clip = new CAudioClip;
    ASSERT_EQ(clip->OnInitialize(nullptr), S_OK);
    ASSERT_EQ(clip->OnSetStart(0.25), S_OK);
    // 0.25 seconds at 44100 samples per second are 11025 samples.
    EXPECT_EQ(clip->OffsetSamples(), 11025) << "whole samples at the clip's rate";
    ComPtr<IMFClip> face;
    ASSERT_EQ(clip->QueryInterface(IID_IMFClip, face.put_void()), S_OK);
    ASSERT_EQ(face->SetSource(static_cast<IUnknown*>(static_cast<IKQMediaNode*>(timeline))), S_OK);
    ComPtr<IUnknown> plug;
    ASSERT_EQ(clip->OnGetSource(IID_IKQAudioCachePlug, plug.put()), S_OK);
    ComPtr<IKQRequestData> cacheRequests;
    ASSERT_EQ(plug->QueryInterface(IID_IKQRequestData, cacheRequests.put_void()), S_OK);

    // A track inside the clip takes the cache's requests and the clip's start.
    auto* sync = new tovaline_test::SyncManagerDouble();
    // The sync double is installed before the track is constructed and released after the track
    // has gone.
    ASSERT_EQ(sync->Install(), S_OK);
    auto* track = new CAudioTrack();
    // A constructor cannot return an error, so the track keeps its result and the test has to ask
    // for it before using the object.
    ASSERT_EQ(track->ConstructionResult(), S_OK);
    ComPtr<IAudioStripMixInfo> info;
    ASSERT_EQ(track->QueryInterface(IID_IAudioStripMixInfo, info.put_void()), S_OK);
    // Attaching gives the track two things: the object its requests are passed on to, and the
    // clip's start as the offset to add. Both are taken from the container, so a track outside a
    // clip has neither.
    ASSERT_EQ(info->AttachToContainer(static_cast<IMFClip*>(face.get())), S_OK);
    EXPECT_TRUE(track->HasRequestDelegate());
    EXPECT_DOUBLE_EQ(track->ContainerOffset().GetSeconds(), 0.25);
    // Detaching comes before the track and the clip are released, so that neither is left pointing
    // at the other.
    ASSERT_EQ(info->AttachToContainer(nullptr), S_OK);
    info = {};
    track->Release();
    sync->Release();
    ASSERT_EQ(face->SetSource(nullptr), S_OK);
    face = {};
    clip->Release();
}

namespace audio_timeline_test {

// Hears the timeline's output levels.
class VuSinkDouble final : public tovaline_test::FixtureObject<IKQAtVuNotifySink> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQAtVuNotifySink)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQAtVuNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP LevelsChanged(ULONG count, const float* levels) override
    {
        // Eight levels are copied as in the level view, while the channel count is noted
        // separately to tell how many of them are live.
        heard.emplace_back(levels, levels + 8);
        channels = count;
        return S_OK;
    }
    std::vector<std::vector<float>> heard;
    ULONG channels = 0;
};

} // namespace audio_timeline_test

TEST_F(TimelineMeters, VuSinksAreKeptOnceAndHearTheMixLevels)
{
    InsertAll(timeline);
    // The meter server ticks with the transport.
    auto* sync = new tovaline_test::SyncManagerDouble();
    ASSERT_EQ(sync->Install(), S_OK);
    VuSinkDouble sink;
    ComPtr<IKQAtVu> vu;
    ASSERT_EQ(timeline->QueryInterface(IID_IKQAtVu, vu.put_void()), S_OK);
    // Advising the same sink twice succeeds both times, but it is stored once. One Unadvise at the
    // end is therefore enough, and a tick reaches the sink a single time.
    ASSERT_EQ(vu->Advise(&sink), S_OK);
    ASSERT_EQ(vu->Advise(&sink), S_OK);
    EXPECT_EQ(timeline->VuSinkCount(), 1u) << "the same sink is kept once";
    EXPECT_EQ(vu->Advise(nullptr), E_POINTER);

    EXPECT_EQ(timeline->UpdateMeters(0x14, 0.0), S_OK);
    ASSERT_EQ(sink.heard.size(), 1u) << "a sink hears without a view";
    EXPECT_EQ(sink.heard[0], std::vector<float>(8, -145.0f));

    Stream(timeline, KQGRAPHREQ_EXECMODE);
    // 4410 samples are 0.1 seconds. The meter time of 0.05 lies at sample 2205, well past the 440
    // samples of the opening ramp, so full levels are measured.
    ASSERT_EQ(Mix(timeline, 0, 4410, nullptr), S_OK);
    EXPECT_EQ(timeline->UpdateMeters(0x14, 0.05), S_OK);
    ASSERT_EQ(sink.heard.size(), 2u);
    EXPECT_EQ(sink.channels, 2u);
    // Output 0 carries 0.1 + 0.25 and output 1 carries 0.2 + 0.25 + 0.05; the
    // meter reads a level as a sine's of that RMS, floored to 0.1 dB.
    EXPECT_NEAR(sink.heard[1][0], 20.0 * std::log10(0.35 * std::sqrt(2.0)), 0.11);
    EXPECT_NEAR(sink.heard[1][1], 20.0 * std::log10(0.5 * std::sqrt(2.0)), 0.11);
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(sink.heard[1][k], -145.0f);

    ASSERT_EQ(vu->Unadvise(&sink), S_OK);
    EXPECT_EQ(timeline->VuSinkCount(), 0u);
    // Streaming ends and the timeline is released here, while the sync double is still installed.
    // The pointer is then set to null so that TearDown does not release it again.
    Stream(timeline, KQGRAPHREQ_RESET);
    vu = {};
    timeline->Release();
    timeline = nullptr;
    sync->Release();
}

TEST_F(TimelineNesting, AClonedClipIsAnAudioClipAndChangesReachAllTime)
{
    auto* clip = new CAudioClip;
    ASSERT_EQ(clip->OnInitialize(nullptr), S_OK);
    ComPtr<IUnknown> copy;
    ASSERT_EQ(clip->OnClone(IID_IUnknown, copy.put()), S_OK);
    ComPtr<IKQAudioSource> audio;
    EXPECT_EQ(copy->QueryInterface(IID_IKQAudioSource, audio.put_void()), S_OK) << "the copy is an audio clip";
    audio = {};
    copy = {};

    // A change of a part of the nested audio reaches the caches over all time.
    tagKQTIMESPAN window = CKQTimeSpan::Days;
    ASSERT_EQ(clip->OnSetWindowTime(&window), S_OK);
    tagKQGRAPHNOTIFICATION notification{};
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan(1.0, 2.0), 0);
    // The notification is changed in place: the span from 1 to 2 seconds grows to the clip's whole
    // window. With a warp in between, a part of the nested audio cannot simply be taken as the
    // same part of the clip.
    clip->OnNotify(nullptr, &notification);
    EXPECT_DOUBLE_EQ(CKQTimeSpan(notification.tsSpan).GetStop().GetSeconds(), CKQTimeSpan::Days.GetStop().GetSeconds());
    // An empty span reports no change at all, so widening it would throw away cached audio for
    // nothing.
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan(1.0, 1.0), 0);
    clip->OnNotify(nullptr, &notification);
    EXPECT_TRUE(CKQTimeSpan(notification.tsSpan).IsEmpty()) << "an empty change stays empty";
    EXPECT_EQ(clip->OnNotify(nullptr, nullptr), E_POINTER);
    clip->Release();
}

TEST_F(TimelineNesting, ARebuildGivesTheCachesTheNestedTimelinesSpanInWholeSamples)
{
    RoutedTrack* inner = NewTrack();
    ASSERT_EQ(Tracks()->InsertTrack(0, inner->unknown()), S_OK);
    // Two clips take part: this one lies on the inner track from 0.5 to 1.5 and gives the nested
    // timeline its length, while the one made further down uses that timeline as its source.
    auto* placed = new CAudioClip;
    ASSERT_EQ(placed->OnInitialize(nullptr), S_OK);
    IUnknown* placedNode = static_cast<IUnknown*>(static_cast<IKQMediaNode*>(placed));
    ComPtr<IMFTrack> track;
    ASSERT_EQ(inner->QueryInterface(IID_IMFTrack, track.put_void()), S_OK);
    ASSERT_EQ(track->InsertClip(0, placedNode), S_OK);
    tagKQTIMESPAN where = CKQTimeSpan(0.5, 1.5);
    ASSERT_EQ(track->SetClipSpan(placedNode, &where), S_OK);

    auto* clip = new CAudioClip;
    ASSERT_EQ(clip->OnInitialize(nullptr), S_OK);
    ComPtr<IMFClip> face;
    ASSERT_EQ(clip->QueryInterface(IID_IMFClip, face.put_void()), S_OK);
    ASSERT_EQ(face->SetSource(static_cast<IUnknown*>(static_cast<IKQMediaNode*>(timeline))), S_OK);
    // The rebuild is what hands the nested span to the caches, so it has to run after the source
    // was set and before the cache is asked.
    ASSERT_TRUE(SUCCEEDED(clip->OnRebuild()));
    ComPtr<IUnknown> first;
    ASSERT_EQ(clip->OnGetFilter(0, IID_IUnknown, first.put()), S_OK);
    ComPtr<IKQAudioSource> cacheA;
    ASSERT_EQ(first->QueryInterface(IID_IKQAudioSource, cacheA.put_void()), S_OK);
    tagKQTIMESPAN cached{};
    ASSERT_EQ(cacheA->GetSpan(&cached), S_OK);
    // At 44100 the ends fall on the samples 22050 and 66150. Rounding to whole samples therefore
    // moves nothing, and the exact seconds come back.
    EXPECT_DOUBLE_EQ(CKQTimeSpan(cached).GetStart().GetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(CKQTimeSpan(cached).GetStop().GetSeconds(), 1.5);

    cacheA = {};
    first = {};
    ASSERT_EQ(face->SetSource(nullptr), S_OK);
    face = {};
    clip->Release();
    // The inner clip is taken off its track first, so the track does not keep a clip whose
    // creation reference is about to be given back.
    ASSERT_EQ(track->RemoveClip(placedNode), S_OK);
    track = {};
    placed->Release();
}

TEST_F(TimelineNesting, TheHardwareCacheTakesALayerOfItsOwnAndAnswersFirst)
{
    // {0905DE8F-87BB-11D1-B640-00A0C906817C} and {0905DE8E-...}
    const GUID make = {0x0905DE8F, 0x87BB, 0x11D1, {0xB6, 0x40, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C}};
    const GUID remove = {0x0905DE8E, 0x87BB, 0x11D1, {0xB6, 0x40, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C}};
    auto* clip = new CAudioClip;
    ASSERT_EQ(clip->OnInitialize(nullptr), S_OK);
    ComPtr<IMFClip> face;
    ASSERT_EQ(clip->QueryInterface(IID_IMFClip, face.put_void()), S_OK);
    ASSERT_EQ(face->SetSource(static_cast<IUnknown*>(static_cast<IKQMediaNode*>(timeline))), S_OK);
    ULONG before = 0;
    ASSERT_EQ(clip->OnGetNumLayers(&before), S_OK);
    ComPtr<IUnknown> cacheA;
    // Before the event cache A is the one that answers. The pointer is kept to show that it is
    // displaced and later returns.
    ASSERT_EQ(clip->OnGetSource(IID_IKQAudioCachePlug, cacheA.put()), S_OK);

    ASSERT_EQ(clip->OnHandleEvent(make, nullptr), S_OK);
    ULONG after = 0;
    ASSERT_EQ(clip->OnGetNumLayers(&after), S_OK);
    EXPECT_EQ(after, before + 1);
    ComPtr<IUnknown> top, answering;
    // The new layer is the last one, so its index is the count minus one, and the cache is its
    // first node.
    ASSERT_EQ(clip->OnGetNode(after - 1, 0, IID_IKQAudioCachePlug, top.put()), S_OK);
    ASSERT_EQ(clip->OnGetSource(IID_IKQAudioCachePlug, answering.put()), S_OK);
    EXPECT_EQ(answering.get(), top.get()) << "the hardware cache answers before A";
    EXPECT_NE(answering.get(), cacheA.get());
    // A repeated event succeeds without adding anything, so a sender need not know whether the
    // cache already exists.
    ASSERT_EQ(clip->OnHandleEvent(make, nullptr), S_OK) << "one hardware cache at most";
    ASSERT_EQ(clip->OnGetNumLayers(&after), S_OK);
    EXPECT_EQ(after, before + 1);

    ASSERT_EQ(clip->OnHandleEvent(remove, nullptr), S_OK);
    ASSERT_EQ(clip->OnGetNumLayers(&after), S_OK);
    EXPECT_EQ(after, before);
    answering = {};
    // With the layer gone the same question must lead to cache A again: it stayed in the clip and
    // was only passed over.
    ASSERT_EQ(clip->OnGetSource(IID_IKQAudioCachePlug, answering.put()), S_OK);
    EXPECT_EQ(answering.get(), cacheA.get());
    top = {};
    answering = {};
    cacheA = {};
    ASSERT_EQ(face->SetSource(nullptr), S_OK);
    face = {};
    clip->Release();
}

TEST_F(TimelineNesting, CrossFadeNodesShareOneLayerAboveTheEffectsThatGoesWithTheLast)
{
    auto* clip = new CAudioClip;
    ASSERT_EQ(clip->OnInitialize(nullptr), S_OK);
    ComPtr<IMFClip> face;
    ASSERT_EQ(clip->QueryInterface(IID_IMFClip, face.put_void()), S_OK);
    ASSERT_EQ(face->SetSource(static_cast<IUnknown*>(static_cast<IKQMediaNode*>(timeline))), S_OK);
    ComPtr<IUnknown> effect, first, second;
    ASSERT_EQ(KQCreateOperator<CATGainOp>(IID_IUnknown, effect.put_void()), S_OK);
    ASSERT_EQ(KQCreateOperator<CATGainOp>(IID_IUnknown, first.put_void()), S_OK);
    ASSERT_EQ(KQCreateOperator<CATGainOp>(IID_IUnknown, second.put_void()), S_OK);
    // The effect is inserted before the layers are counted, so the number compared below already
    // includes the user's part and any growth comes from the cross-fades.
    ASSERT_EQ(clip->OnInsertFilter(0, effect.get()), S_OK);
    ULONG before = 0;
    ASSERT_EQ(clip->OnGetNumLayers(&before), S_OK);

    // The first node creates the shared layer and the second joins it. The clip counts the users,
    // because the layer may go only when that count is back to zero.
    ASSERT_EQ(clip->InsertCrossFadeNode(first.get()), S_OK);
    ASSERT_EQ(clip->InsertCrossFadeNode(second.get()), S_OK);
    ULONG layers = 0, nodes = 0;
    ASSERT_EQ(clip->OnGetNumLayers(&layers), S_OK);
    EXPECT_EQ(layers, before + 1) << "one layer for both";
    ASSERT_EQ(clip->OnGetNumNodes(layers - 1, &nodes), S_OK);
    EXPECT_EQ(nodes, 2u);
    EXPECT_EQ(clip->CrossFadeUsers(), 2u);

    ASSERT_EQ(clip->RemoveCrossFadeNode(first.get()), S_OK);
    ASSERT_EQ(clip->OnGetNumLayers(&layers), S_OK);
    EXPECT_EQ(layers, before + 1) << "the layer stays while a node uses it";
    ASSERT_EQ(clip->RemoveCrossFadeNode(second.get()), S_OK);
    ASSERT_EQ(clip->OnGetNumLayers(&layers), S_OK);
    EXPECT_EQ(layers, before);
    // The node left the clip with the call above, so removing it again is an error and cannot push
    // the count of users below zero.
    EXPECT_EQ(clip->RemoveCrossFadeNode(second.get()), E_INVALIDARG) << "no longer in the clip";
    EXPECT_EQ(clip->InsertCrossFadeNode(nullptr), E_POINTER);

    ASSERT_EQ(face->SetSource(nullptr), S_OK);
    face = {};
    clip->Release();
}
