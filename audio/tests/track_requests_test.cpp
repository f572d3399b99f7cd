// The audio track's answers in the graph: audio from the container it was
// attached to (moved by the container's start and metered in the source
// layout), its expression, the aliases of its mix, the undo events of effect
// edits, and the meta-curve editors see a parameter through.
#include "audio_cache.h"
#include "audio_track.h"
#include "level_ops.h"
#include "operator_factory.h"
#include "served_classes.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_graph.h>

#include <corbel/alias_enumerator.h>
#include <corbel/anim_undo.h>
#include <corbel/animation_curves.h>
#include <corbel/kq_audio.h>
#include <corbel/meta_curve.h>
#include <corbel/node_time.h>
#include <corbel/undo.h>
#include <pendra/expression.h>
#include <pendra/mf_nodes.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;

// The track leaves playback.
const GUID& kDetachedFromPlayback = KQEVENT_AudioStop;

// A clip the track plays inside: its cache answers requests with a ramp of
// samples over what was asked, in the clip's own sample positions; its start
// is `start` seconds on the outer timeline.
class ContainerDouble final : public tovaline_test::FixtureObject<IMFClip>,
                              public IKQTimeTranslate,
                              public IKQRequestData {
public:
    // The casts matter: the interfaces are separate bases with their own pointers. IUnknown is
    // answered with the IMFClip one, which gives the object a single identity. The cache plug id
    // is answered with the IKQRequestData face, so whoever asks for the cache sends its requests
    // to RequestData.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IMFClip)
            *out = static_cast<IMFClip*>(this);
        else if (iid == IID_IKQTimeTranslate)
            *out = static_cast<IKQTimeTranslate*>(this);
        else if (iid == IID_IKQRequestData || iid == sonvar::IID_IKQAudioCachePlug)
            *out = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The interfaces each bring their own AddRef and Release; these overrides lead them all to the
    // one count in FixtureObject.
    STDMETHODIMP_(ULONG) AddRef() override { return FixtureObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FixtureObject::Release(); }
    // With withCache off, a request for the cache gets S_FALSE and a null pointer, while other
    // interfaces are still handed out. That lets a test drive the track to the container's source
    // instead of its cache.
    STDMETHODIMP GetSource(REFIID iid, IUnknown** source) override
    {
        *source = nullptr;
        if (iid == sonvar::IID_IKQAudioCachePlug && !withCache)
            return S_FALSE;
        return QueryInterface(iid, reinterpret_cast<void**>(source));
    }
    STDMETHODIMP SetSource(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP InvalidateClip(tagKQTIMESPAN*) override { return E_NOTIMPL; }
    // With start at 0.5, inner 0.5 is outer 1.0. OuterToInner is the exact inverse, and the two
    // are the way a track learns where the clip starts.
    STDMETHODIMP InnerToOuter(double inner, double* outer) override
    {
        *outer = inner + start;
        return S_OK;
    }
    STDMETHODIMP OuterToInner(double outer, double* inner) override
    {
        *inner = outer - start;
        return S_OK;
    }
    // Notes the span and layout it was asked for, then builds a mono float block at 48000 samples
    // a second covering that span. A request for 0.5 to 0.51 gives positions 24000 to 24480, which
    // is 480 samples.
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        asked = CKQTimeSpan(param->tsSpan);
        KQAudioRequestLayout(param, askedChannels, askedMask);
        // Rounded, not truncated: a product such as 0.51 * 48000 can land just below the whole
        // number, and cutting it off would lose a sample.
        const LONGLONG from = std::llround(asked.GetStart().GetSeconds() * 48000.0);
        const LONGLONG to = std::llround(asked.GetStop().GetSeconds() * 48000.0);
        IKQAudio* block = nullptr;
        HRESULT hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&block));
        if (FAILED(hr))
            return hr;
        block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
        // The second argument is a number of samples, not an end position.
        block->ExtendTo(from, static_cast<DWORD>(to - from));
        auto* samples = static_cast<float*>(block->GetChannelBuffer(0));
        // Each sample encodes its own position, 24000 becoming 0.24, so a test can tell from the
        // values alone which samples reached it.
        for (LONGLONG i = 0; i < to - from; ++i)
            samples[i] = static_cast<float>(from + i) / 100000.0f;
        // The reference from the creation passes to the caller with the result, so it is not
        // released here.
        data->pUnkResult = block;
        return S_OK;
    }
    double start = 0.5;
    bool withCache = true;
    CKQTimeSpan asked;
    DWORD askedChannels = 0, askedMask = 0;
};

// Records the events it is given and plays them back through their client.
class UndoRecorder final : public tovaline_test::OwnedDouble<IKqUndoManager> {
public:
    // One pointer serves all three ids because IKqUndoManager derives from IKQGeneric, the face
    // under which the fixture registers the recorder.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQGeneric && iid != IID_IKqUndoManager)
            return E_NOINTERFACE;
        *out = static_cast<IKqUndoManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Clear() override { return S_OK; }
    // The client is referenced so that it outlives the test's use of the event. The event itself
    // is stored as the pointer given, without a copy, and stays the recorder's until Drop.
    STDMETHODIMP AddEvent(IKqUndoClient* client, tagKqUndoEvent* event) override
    {
        client->AddRef();
        events.push_back({client, event});
        return S_OK;
    }
    STDMETHODIMP RemoveClientEvents(IKqUndoClient*) override { return S_OK; }
    STDMETHODIMP RemoveEventsOfType(const GUID*) override { return S_OK; }
    STDMETHODIMP OpenComplexEvent(const wchar_t*, IKQUndoClientComplex*) override { return S_OK; }
    STDMETHODIMP CloseComplexEvent() override { return S_OK; }
    // Answers FALSE even while a test is replaying an event, so a track that records nothing
    // during a replay cannot owe that to this answer.
    STDMETHODIMP_(BOOL) IsBusy() override { return FALSE; }
    STDMETHODIMP DiscardRedo() override { return S_OK; }
    STDMETHODIMP CancelComplexEvent() override { return S_OK; }
    // An event is handed back to the client that made it, so ReleaseEvent has to come before the
    // client's own reference is given up.
    void Drop()
    {
        for (auto& [client, event] : events) {
            client->ReleaseEvent(event);
            client->Release();
        }
        events.clear();
    }
    std::vector<std::pair<IKqUndoClient*, tagKqUndoEvent*>> events;
};

class TrackRequestsTest : public sonvar_test::ServedClasses {
protected:
    // The undo recorder is registered before the track is made. The source is set to mono, which
    // the container test later sees as the channel count it is asked for.
    void SetUp() override
    {
        OpenRegistry("sonvar_trackreq");
        Serve(CLSID_MEContainerDefault, sonvar_test::BuiltModule("libpendra.so"));
        Serve(CLSID_KQAudioData, sonvar_test::BuiltModule("libsonvar.so"));
        // Animated parameters keep their keys in the content module's curves.
        Serve(CLSID_KQVarDoubleToDouble, sonvar_test::BuiltModule("libdovrik.so"));
        // Meta-curves record their edits through the content module's animation undo.
        Serve(CLSID_KqAnimUndo, sonvar_test::BuiltModule("libdovrik.so"));
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        undo = new UndoRecorder();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqUndoManager, FALSE, static_cast<IKQGeneric*>(undo)), S_OK);
        track = new CAudioTrack();
        ASSERT_EQ(track->ConstructionResult(), S_OK);
        ASSERT_EQ(track->OnInitialize(nullptr), S_OK);
        const CAudioChannelConfig mono(1, 0);
        ASSERT_EQ(track->SetSourceChannelConfig(&mono), S_OK);
    }
    // Recorded events go first, since they hold references to their clients. The track follows,
    // then the undo registration is taken back while the object system still runs, and the doubles
    // are released after the base class has finished.
    void TearDown() override
    {
        undo->Drop();
        track->Release();
        KQSetGenericObject(CLSID_KqUndoManager, FALSE, nullptr);
        ServedClasses::TearDown();
        undo->Release();
        sync->Release();
    }
    // Calls the track's handler directly, without a graph around it. `block` is emptied before the
    // result is looked at, so a request without a result leaves it null even if the caller passed
    // a filled one.
    HRESULT Ask(double from, double to, DWORD flags, ComPtr<IKQAudio>& block)
    {
        tagKQGRAPHPARAM param{};
        param.cbSize = sizeof param;
        param.idRequest = KQGRAPHREQ_OBJECT;
        param.idDataType = KQDATATYPE_AudioFloat;
        param.dwFlags = flags;
        param.tsSpan = CKQTimeSpan(from, to);
        tagKQGRAPHDATA data{};
        data.cbSize = sizeof data;
        const HRESULT hr = track->OnRequestObject(&param, &data);
        block = {};
        if (data.pUnkResult) {
            // The query takes a reference for `block` and the one that came with the result is
            // then released, which leaves `block` as the holder.
            data.pUnkResult->QueryInterface(IID_IKQAudio, block.put_void());
            data.pUnkResult->Release();
        }
        return hr;
    }
    // The identifier of the mix over the first second.
    GUID MixAlias()
    {
        // A new enumerator is fetched on each call, so the identifier reflects the track's state
        // at that moment.
        ComPtr<IKQEnumGraphDataAliases> aliases;
        EXPECT_EQ(track->OnGetOutputAliases(nullptr, CKQSpan(0.0, 1.0), aliases.put()), S_OK);
        tagKQGRAPHDATAALIAS first{};
        ULONG fetched = 0;
        if (aliases)
            aliases->Next(1, &first, &fetched);
        // This is also what reports a missing enumerator: the guard above skips the fetch, the
        // count stays 0 and the returned identifier is all zeros.
        EXPECT_EQ(fetched, 1u);
        return first.idContent;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    UndoRecorder* undo = nullptr;
    CAudioTrack* track = nullptr;
    ContainerDouble container;
};

using TrackContainer = TrackRequestsTest;
using TrackExpression = TrackRequestsTest;
using TrackAliases = TrackRequestsTest;
using TrackEffectUndo = TrackRequestsTest;

// TrackContainer and its sibling names are aliases of one fixture class, so the suites are
// reported separately but share their setup.
TEST_F(TrackContainer, TheContainersCacheAnswersAtItsStartInTheSourceLayout)
{
    ComPtr<IAudioStripMixInfo> info;
    ASSERT_EQ(track->QueryInterface(IID_IAudioStripMixInfo, info.put_void()), S_OK);
    // The cast chooses one of several IUnknown bases; the bare address would be ambiguous.
    ASSERT_EQ(info->AttachToContainer(static_cast<IMFClip*>(&container)), S_OK);
    EXPECT_TRUE(track->HasRequestDelegate());
    // The clip's start, available to the track through the container's time translation: inner 0
    // is outer 0.5.
    EXPECT_EQ(track->ContainerOffset().GetSeconds(), 0.5);

    ComPtr<IKQAudio> block;
    ASSERT_EQ(Ask(1.0, 1.01, 0, block), S_OK);
    ASSERT_TRUE(block);
    // The container was asked in its own time, for the track's source layout.
    EXPECT_DOUBLE_EQ(container.asked.GetStart().GetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(container.asked.GetStop().GetSeconds(), 0.51);
    EXPECT_EQ(container.askedChannels, 1u);
    // The audio comes back at the track's positions, its samples unchanged.
    EXPECT_EQ(block->GetStart(), 48000);
    // Ten milliseconds at 48000 samples a second. The block now starts at 1.0 * 48000, having been
    // moved by the 24000 samples of the container's offset.
    ASSERT_EQ(block->GetCount(), 480u);
    const auto* samples = static_cast<const float*>(block->GetChannelBuffer(0));
    // The values still name the container's positions, 24000 for the first and 24000 + 479 for the
    // last, so only the block's position was moved and not its content.
    EXPECT_FLOAT_EQ(samples[0], 24000 / 100000.0f);
    EXPECT_FLOAT_EQ(samples[479], 24479 / 100000.0f);
    // Metered at the track's positions; handed on in the post-pan layout.
    EXPECT_GE(track->Levels().FindBlock(48000), 0);
    int channels = 0;
    EXPECT_EQ(block->GetChannelMask(&channels), track->PannedLayout().m_mask);
    EXPECT_EQ(static_cast<ULONG>(channels), track->PannedLayout().m_channels);
}

TEST_F(TrackContainer, AHardwareRequestIsNotMeteredAndDetachingLetsGo)
{
    ComPtr<IAudioStripMixInfo> info;
    ASSERT_EQ(track->QueryInterface(IID_IAudioStripMixInfo, info.put_void()), S_OK);
    container.withCache = false; // the container's source answers
    ASSERT_EQ(info->AttachToContainer(static_cast<IMFClip*>(&container)), S_OK);
    ComPtr<IKQAudio> block;
    // KQGRAPHPARAM_EXECMODE is what makes this a hardware request. The audio still arrives, but no
    // level block is stored for it, and FindBlock says so with -1.
    ASSERT_EQ(Ask(1.0, 1.01, KQGRAPHPARAM_EXECMODE, block), S_OK);
    ASSERT_TRUE(block);
    EXPECT_EQ(track->Levels().FindBlock(48000), -1);

    ASSERT_EQ(track->OnHandleEvent(kDetachedFromPlayback, nullptr), S_OK);
    EXPECT_FALSE(track->HasRequestDelegate());
    // Attached again so that the null attach which follows has something to let go of.
    ASSERT_EQ(info->AttachToContainer(static_cast<IMFClip*>(&container)), S_OK);
    EXPECT_EQ(info->AttachToContainer(nullptr), S_OK);
    EXPECT_FALSE(track->HasRequestDelegate());
    // A container that is no clip is refused and leaves the track detached.
    tovaline_test::CountedUnknown stranger;
    EXPECT_EQ(info->AttachToContainer(&stranger), E_NOINTERFACE);
    EXPECT_FALSE(track->HasRequestDelegate());
}

TEST_F(TrackExpression, TheTracksExpressionNamesItsPostPanLayout)
{
    const CAudioChannelConfig stereo(2, 0x3);
    // Replaces the mono source from SetUp, so the channel count and the format checked below must
    // come from this layout.
    ASSERT_EQ(track->SetSourceChannelConfig(&stereo), S_OK);
    tagKQGRAPHPARAM param{};
    param.cbSize = sizeof param;
    param.idRequest = KQGRAPHREQ_EXPRESSION;
    param.tsSpan = CKQTimeSpan(0.0, 1.0);
    tagKQGRAPHDATA data{};
    data.cbSize = sizeof data;
    ASSERT_EQ(track->OnRequestExpr(&param, &data), S_OK);
    ASSERT_TRUE(data.pUnkResult);
    ComPtr<IKQExpression> expression;
    ASSERT_EQ(data.pUnkResult->QueryInterface(IID_IKQExpression, expression.put_void()), S_OK);
    // The expression pointer holds its own reference by now, so the one that came with the result
    // can go.
    data.pUnkResult->Release();
    tagKQExprType* type = nullptr;
    ASSERT_EQ(expression->GetType(&type), S_OK);
    EXPECT_EQ(type->ulProducer, 2u) << "the post-pan channel count";
    EXPECT_EQ(type->ulMode, 1u);
    EXPECT_EQ(type->ulClass, 2u) << "a track";
    EXPECT_EQ(type->ulFlags, static_cast<ULONG>(stereo.GetTrackFormat()));
    // Starts at a value that cannot be right, so the 0 below proves the call wrote it.
    ULONG subs = 99;
    ASSERT_EQ(expression->GetNum(&subs), S_OK);
    EXPECT_EQ(subs, 0u) << "no clip answered below";
    EXPECT_EQ(track->OnRequestExpr(nullptr, &data), E_POINTER);
}

TEST_F(TrackAliases, AGainChangeRenamesTheMixAndAnAnimatedValueDoesNot)
{
    const GUID before = MixAlias();
    EXPECT_EQ(MixAlias(), before) << "the same mix names the same content";
    // The gain is changed and applied inside an edit brace, and the identifier is read only after
    // the brace has closed.
    track->OnOpenEditBrace(1);
    ASSERT_EQ(track->SetGain(-6.0f, 18), S_OK);
    track->ApplyMixChanges();
    track->OnCloseEditBrace();
    const GUID louder = MixAlias();
    EXPECT_NE(louder, before);

    // With the gain animated, a new constant value names nothing new.
    const DISPID gain = sonvar::KQTRACK_GAIN;
    const double value = -3.0;
    // One key at 1.0 for one parameter is enough to make the gain animated.
    ASSERT_EQ(track->AnimSetKey(1.0, &gain, &value, 1, 0), S_OK);
    track->ApplyMixChanges();
    // The baseline is taken after the key is set, since the test makes no claim about whether
    // animating the gain itself renames the mix. What counts is that the later constant of -12
    // changes nothing.
    const GUID animated = MixAlias();
    ASSERT_EQ(track->SetGain(-12.0f, 18), S_OK);
    track->ApplyMixChanges();
    EXPECT_EQ(MixAlias(), animated);
}

TEST_F(TrackEffectUndo, UndoAndRedoOfAnInsertionMoveTheEffect)
{
    ComPtr<IUnknown> gain;
    ASSERT_EQ(sonvar::KQCreateOperator<sonvar::CATGainOp>(IID_IUnknown, gain.put_void()), S_OK);
    ASSERT_EQ(track->InsertEffect(0, gain.get(), 0), S_OK);
    EXPECT_TRUE(undo->events.empty()) << "flags 0: as when loading";
    // Removed with flags 0 as well, so the list is still empty when the recorded insertion begins.
    ASSERT_EQ(track->RemoveEffect(0, gain.get(), 0), S_OK);

    // Flags 3 here and flags 2 in the removal test both record an event, while 0 records none.
    ASSERT_EQ(track->InsertEffect(0, gain.get(), 3), S_OK);
    ASSERT_EQ(undo->events.size(), 1u);
    // Copies two bare pointers; the references stay with the recorder, which releases them in
    // TearDown.
    auto [client, event] = undo->events[0];
    EXPECT_EQ(event->cbSize, 44u);
    EXPECT_STREQ(event->pszName, L"Insert Effect");
    // A search that may only match at position 0, so this tests the beginning of the text and
    // leaves the rest of the name open.
    EXPECT_EQ(std::wstring(event->pszAltName).rfind(L"Insert Effect ", 0), 0u);
    EXPECT_EQ(event->dwFlags, 2u);

    ULONG count = 0;
    // The test plays the manager's part and calls the client itself, because the recorder only
    // stores events.
    ASSERT_EQ(client->Undo(event), S_OK);
    track->GetNumEffects(&count);
    EXPECT_EQ(count, 0u) << "undoing the insertion removed it";
    ASSERT_EQ(client->Redo(event), S_OK);
    track->GetNumEffects(&count);
    ASSERT_EQ(count, 1u);
    ComPtr<IUnknown> back;
    ASSERT_EQ(track->GetEffect(0, IID_IUnknown, back.put()), S_OK);
    // Both pointers were obtained as IUnknown, so being equal means the very same object came back
    // and not a new effect of the same class.
    EXPECT_EQ(back.get(), gain.get());
    EXPECT_EQ(undo->events.size(), 1u) << "replays record nothing";
    EXPECT_EQ(client->Undo(nullptr), E_INVALIDARG);
    EXPECT_EQ(client->Repeat(event), E_NOTIMPL);
}

TEST_F(TrackEffectUndo, UndoOfARemovalPutsTheEffectBackAtItsPlace)
{
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(sonvar::KQCreateOperator<sonvar::CATGainOp>(IID_IUnknown, first.put_void()), S_OK);
    ASSERT_EQ(sonvar::KQCreateOperator<sonvar::CATGainOp>(IID_IUnknown, second.put_void()), S_OK);
    ASSERT_EQ(track->InsertEffect(0, first.get(), 0), S_OK);
    ASSERT_EQ(track->InsertEffect(1, second.get(), 0), S_OK);
    // Removing the first effect moves the second one down to index 0.
    ASSERT_EQ(track->RemoveEffect(0, first.get(), 2), S_OK);
    ASSERT_EQ(undo->events.size(), 1u);
    auto [client, event] = undo->events[0];
    EXPECT_STREQ(event->pszName, L"Delete Effect");
    // An undo that merely appended would leave `second` at 0 and put `first` at 1, so finding
    // `first` at 0 proves the old index was kept.
    ASSERT_EQ(client->Undo(event), S_OK);
    ComPtr<IUnknown> at0;
    ASSERT_EQ(track->GetEffect(0, IID_IUnknown, at0.put()), S_OK);
    EXPECT_EQ(at0.get(), first.get());
}

TEST_F(TrackAliases, EditorsSeeAParameterThroughAMetaCurve)
{
    const DISPID gain = sonvar::KQTRACK_GAIN;
    const double value = -3.0;
    // A single key, which the meta-curve must report as its key count below.
    ASSERT_EQ(track->AnimSetKey(2.0, &gain, &value, 1, 0), S_OK);
    ComPtr<IKqAnim> anim;
    ASSERT_EQ(track->QueryInterface(IID_IKqAnim, anim.put_void()), S_OK);
    ComPtr<IKQMetaCurve> curve;
    ASSERT_EQ(anim->GetSource(sonvar::KQTRACK_GAIN, IID_IKQMetaCurve, curve.put_void(), FALSE), S_OK);
    ASSERT_TRUE(curve);
    ULONG keys = 0;
    ASSERT_EQ(curve->GetNumKeys(&keys), S_OK);
    EXPECT_EQ(keys, 1u);
    void* none = nullptr;
    // 4242 names no parameter of the track, and the call refuses it instead of returning an empty
    // curve.
    EXPECT_EQ(anim->GetSource(4242, IID_IKQMetaCurve, &none, FALSE), E_INVALIDARG);
}

} // namespace
