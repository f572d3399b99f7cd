/*
 * Drives CAudioCache with a fake reader in place of the embedded one and checks its state, its
 * status and what it asks of the reader. The fixture registers the fake's class before it makes
 * the cache, and each reader created is published in g_reader. A test usually sets the cached
 * span, chooses the reader's answer and supplies input aliases, which lead the cache to evaluate
 * its media. Requests are then clipped to the span, passed to the reader, refused, or turned into
 * a render job for the audio control's double.
 */
#include "audio_cache.h"
#include "audio_graph_support.h"
#include "audio_reader.h"
#include "served_classes.h"

#include <sonvar/audio_classes.h>

#include <corbel/alias_enumerator.h>
#include <corbel/generic_objects.h>
#include <corbel/hal_records.h>
#include <corbel/node_queries.h>
#include <corbel/stream_helper.h>
#include <pendra/mf_nodes.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <tovaline_testing/com_doubles.h>

#include <atomic>
#include <cstring>
#include <semaphore>
#include <string>
#include <vector>

using namespace sonvar;
using platform::ComPtr;

namespace audio_cache_test {

// {8F3B1C20-6A4D-4E71-9C25-3D0E7A9B5F11}: the stand-in for the embedded reader
constexpr GUID kCacheReaderFake = {0x8F3B1C20, 0x6A4D, 0x4E71, {0x9C, 0x25, 0x3D, 0x0E, 0x7A, 0x9B, 0x5F, 0x11}};

// A reader that answers availability as told and counts what the cache asks.
class CacheReaderFake final : public IKQAudioSource,
                              public IOvtConsumer,
                              public IKQSourceWindow,
                              public IKQRequestData,
                              public IKQGenericEvent {
public:
    // Several bases derive from IUnknown, so that interface is always answered through the
    // IKQAudioSource base. COM compares objects by their IUnknown pointer, which must therefore be
    // the same on each query.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQAudioSource)
            *ppv = static_cast<IKQAudioSource*>(this);
        else if (riid == IID_IOvtConsumer)
            *ppv = static_cast<IOvtConsumer*>(this);
        else if (riid == IID_IKQSourceWindow)
            *ppv = static_cast<IKQSourceWindow*>(this);
        else if (riid == IID_IKQRequestData)
            *ppv = static_cast<IKQRequestData*>(this);
        else if (riid == IID_IKQGenericEvent)
            *ppv = static_cast<IKQGenericEvent*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the member no longer exists after the delete.
        const LONG left = --refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP GetFormat(CAudioChannelConfig* layout) override
    {
        *layout = format;
        return S_OK;
    }
    STDMETHODIMP SetFormat(const CAudioChannelConfig* layout) override
    {
        format = *layout;
        return S_OK;
    }
    // The rate is ignored, so when a test gets different answers for different rates, the cache
    // itself has told them apart. The counter shows whether the reader was asked at all.
    STDMETHODIMP IsAvailableAtRate(double) override
    {
        ++availabilityAsked;
        return available;
    }
    STDMETHODIMP ConvertToRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP IsWaveformAvailable() override { return S_OK; }
    STDMETHODIMP GenerateWaveform() override { return S_OK; }
    STDMETHODIMP ReadAudio(double, const tagKQTIME*, IKQAudio**) override { return S_OK; }
    STDMETHODIMP GetSpan(tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAliases(IKQEnumGraphDataAliases**) override { return E_NOTIMPL; }
    STDMETHODIMP SetConsumer(const OVT_CONSUMER* consumer) override
    {
        // The `length` field is recorded as a stop position: for a cached span of 0 to 4 s the
        // tests expect 4.0. The name is copied because the structure belongs to the caller, with
        // null stored as an empty string.
        consumerStop = consumer->length;
        consumerName = consumer->sourceName ? consumer->sourceName : L"";
        return S_OK;
    }
    STDMETHODIMP GetConsumer(OVT_CONSUMER*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaSource(IOvtTCMediaSource**) override { return E_NOTIMPL; }
    STDMETHODIMP GetWindowSpan(tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP SetWindowSpan(const tagKQTIMESPAN* span) override
    {
        window = CKQTimeSpan(*span);
        ++windowsSet;
        return S_OK;
    }
    STDMETHODIMP GetRenderingSpan(tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA*) override
    {
        // Only the requested span is recorded. The data structure is left alone, so its result
        // pointer stays as the caller set it.
        requested.push_back(CKQTimeSpan(param->tsSpan));
        return S_OK;
    }
    STDMETHODIMP HandleEvent(REFGUID event, void*) override
    {
        events.push_back(event);
        return S_OK;
    }

    std::atomic<LONG> refs{1};
    // By default the reader reports that it lacks media for the whole span; a test sets S_OK to
    // make the media complete.
    HRESULT available = S_FALSE;
    int availabilityAsked = 0;
    int windowsSet = 0;
    double consumerStop = -1.0;
    std::wstring consumerName;
    CKQTimeSpan window;
    CAudioChannelConfig format;
    std::vector<CKQTimeSpan> requested;
    std::vector<GUID> events;
    // Tells the readers apart: a new one may take the place of one freed before it.
    const int serial = ++s_made;

private:
    // Counts on through the whole process, so no two readers share a serial, even across tests.
    inline static int s_made = 0;
};

// The reader made last, held without a reference. It is valid only while its cache keeps that
// reader, and a test that expects a new one sets this to null first.
CacheReaderFake* g_reader = nullptr;

// The result holds a reference. In a call such as SaveState(UnknownOf(cache).get()) the temporary
// lives to the end of the full expression, which covers the call.
ComPtr<IUnknown> UnknownOf(CAudioCache* cache)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(cache->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    return unknown;
}

HRESULT MakeCacheReader(REFCLSID, REFIID riid, void** out)
{
    auto* reader = new CacheReaderFake();
    // The reader starts with one reference and the query adds a second. The Release below gives up
    // the first, so the caller is left as the only owner.
    const HRESULT hr = reader->QueryInterface(riid, out);
    g_reader = reader;
    reader->Release();
    return hr;
}

} // namespace audio_cache_test

using namespace audio_cache_test;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

class AudioCache : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_cache");
        ServeByCreator(kCacheReaderFake, &MakeCacheReader);
        StartObjects();
        // Must come before the cache is made, since the cache looks up this class when it creates
        // its reader.
        KQSetCacheReaderClass(&kCacheReaderFake);
        cache = new CAudioCache(FALSE);
        ASSERT_EQ(cache->ConstructionResult(), S_OK);
        ASSERT_EQ(cache->Attach(), S_OK);
        ASSERT_TRUE(g_reader);
        // Borrowed from the cache: the pointer goes stale once the cache is released or replaces
        // its reader.
        reader = g_reader;
        EXPECT_EQ(cache->State(), KQCACHE_DETACHED) << "until the project opens";
        ASSERT_EQ(cache->OnHandleEvent(KQEVENT_ProjectOpen, nullptr), S_OK);
    }
    void TearDown() override
    {
        // The cache is null if SetUp stopped early. It is released before the reader class and the
        // objects it was built on go away.
        if (cache)
            cache->Release();
        // The reader class is a process-wide setting, so it is reset to keep the fake out of later
        // tests.
        KQSetCacheReaderClass(nullptr);
        g_reader = nullptr;
        ServedClasses::TearDown();
    }
    // Input aliases over [0, 10 s] give the cache a content identity.
    void GiveIdentity()
    {
        auto* input = new CKQEnumDataAliases;
        ASSERT_EQ(input->FillWithNewAlias(CKQSpan(0.0, 10.0), 0), S_OK);
        EXPECT_EQ(cache->OnSetInputAliases(nullptr, CKQSpan(0.0, 10.0), input), S_OK);
        input->Release();
    }
    void SetSpan(double start, double stop)
    {
        const tagKQTIMESPAN span = CKQTimeSpan(start, stop);
        cache->SetSpan(&span);
    }
    // The caller initialises `data` and keeps it, so a test can look at the result after the call.
    HRESULT Request(REFGUID kind, double start, double stop, tagKQGRAPHDATA* data)
    {
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, CKQTimeSpan(start, stop));
        param.idRequest = kind;
        return cache->OnRequestData(nullptr, &param, data);
    }
    CAudioCache* cache = nullptr;
    CacheReaderFake* reader = nullptr;
};

TEST_F(AudioCache, ACacheStartsAttachedWithNoMediaAndTheReaderStarted)
{
    EXPECT_EQ(cache->State(), KQCACHE_NOMEDIA);
    // Calling back() on an empty vector is undefined, so this has to stop the test before the
    // events are read.
    ASSERT_FALSE(reader->events.empty());
    ASSERT_GE(reader->events.size(), 2u) << "started on attach, then activated";
    EXPECT_EQ(reader->events.back(), KQEVENT_ProjectOpen) << "the reader is activated through the cache";
    EXPECT_EQ(cache->GetStatus(), 1) << "an empty cached span";
    tagKQTIMESPAN span{};
    EXPECT_EQ(cache->GetSpan(nullptr), E_POINTER);
    EXPECT_EQ(cache->SetSpan(nullptr), E_POINTER);
    ASSERT_EQ(cache->GetSpan(&span), S_OK);
    EXPECT_TRUE(CKQTimeSpan(span).IsEmpty());
}

TEST_F(AudioCache, AnEmptySpanEvaluatesCompleteWithoutTheReader)
{
    GiveIdentity();
    // The aliases cover 0 to 10 s, but none of that lies inside an empty span, so the identity
    // remains the zero GUID.
    EXPECT_EQ(cache->ContentIdentity(), GUID{}) << "no aliases within an empty cached span";
    EXPECT_EQ(cache->GetStatus(), 1);
    EXPECT_EQ(cache->Evaluate(), KQCACHE_NOMEDIA) << "nothing to name the channel after";
    // The two zero counts show that the verdict was reached without giving the reader a window or
    // asking it for media.
    EXPECT_EQ(reader->windowsSet, 0);
    EXPECT_EQ(reader->availabilityAsked, 0);
}

TEST_F(AudioCache, TheSameSpanAgainAnswersOneAndKeepsTheState)
{
    const tagKQTIMESPAN span = CKQTimeSpan(0.0, 4.0);
    EXPECT_EQ(cache->SetSpan(&span), S_OK);
    // Set before the identity is given, because that is what leads the cache to evaluate and to
    // ask the reader.
    reader->available = S_OK;
    GiveIdentity();
    EXPECT_NE(cache->ContentIdentity(), GUID{});
    EXPECT_EQ(cache->GetStatus(), 2);
    EXPECT_EQ(cache->SetSpan(&span), S_FALSE);
    EXPECT_EQ(cache->State(), KQCACHE_COMPLETE);
    // The aliases reach to 10 s, yet the reader's window is 0 to 4 s: it follows the cached span
    // and not the input.
    EXPECT_EQ(reader->window, CKQTimeSpan(0.0, 4.0));
    EXPECT_DOUBLE_EQ(reader->consumerStop, 4.0) << "the consumer ends where the cached span stops";
    EXPECT_EQ(reader->consumerName, L"{55FC360A-4ABB-499E-8949-173E26B24D3B}") << "the cache model's identifier";
}

TEST_F(AudioCache, WithoutMediaForTheWholeSpanASoftwareCacheAnswersNothing)
{
    SetSpan(0.0, 4.0);
    GiveIdentity();
    reader->available = S_FALSE; // part of the span only
    EXPECT_EQ(cache->GetStatus(), 4);
    EXPECT_EQ(cache->IsAvailableAtRate(0.0), S_FALSE);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 1.0, 2.0, &data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
    // With incomplete media the request ends in the cache; the reader is not even asked.
    EXPECT_TRUE(reader->requested.empty());

    // Complete media: the request goes to the reader over the covered span.
    reader->available = S_OK;
    // The reader's answer was changed without the cache knowing, so the cache must be told to drop
    // its earlier verdict and ask again.
    cache->Invalidate(false);
    EXPECT_EQ(cache->IsAvailableAtRate(0.0), S_OK);
    // The fake would accept this rate too, so the refusal comes from the cache's own comparison.
    EXPECT_EQ(cache->IsAvailableAtRate(22050.0), S_FALSE) << "another rate";
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 3.0, 6.0, &data), S_OK);
    ASSERT_EQ(reader->requested.size(), 1u);
    // The request for 3 to 6 s is cut to its overlap with the cached 0 to 4 s, which leaves 3 to 4
    // s.
    EXPECT_EQ(reader->requested[0], CKQTimeSpan(3.0, 4.0));
    // A request outside the cached span answers 1 at once.
    EXPECT_EQ(Request(KQGRAPHREQ_OBJECT, 5.0, 6.0, &data), S_FALSE);
    // The span 5 to 6 s has no overlap with 0 to 4 s, so the count stays at one.
    EXPECT_EQ(reader->requested.size(), 1u);
}

TEST_F(AudioCache, ANewContentIdentityMakesTheCacheLookAgain)
{
    SetSpan(0.0, 4.0);
    reader->available = S_OK;
    GiveIdentity();
    EXPECT_EQ(cache->GetStatus(), 2);
    const GUID first = cache->ContentIdentity();
    auto* input = new CKQEnumDataAliases;
    // The span and the arguments equal those in GiveIdentity. Only the alias itself is new, and
    // that alone must change the identity.
    ASSERT_EQ(input->FillWithNewAlias(CKQSpan(0.0, 10.0), 0), S_OK);
    reader->available = S_FALSE;
    EXPECT_EQ(cache->OnSetInputAliases(nullptr, CKQSpan(0.0, 10.0), input), S_OK);
    input->Release();
    EXPECT_NE(cache->ContentIdentity(), first);
    // GetStatus is not called in between, so the state shows that setting the aliases was enough
    // to replace the earlier complete verdict.
    EXPECT_EQ(cache->State(), KQCACHE_INCOMPLETE) << "evaluated again with the new identity";
    EXPECT_EQ(cache->OnSetInputAliases(nullptr, CKQSpan(0.0, 1.0), nullptr), E_POINTER);
}

TEST_F(AudioCache, AQueuedConversionHoldsTheChangePollBack)
{
    SetSpan(0.0, 4.0);
    GiveIdentity();
    reader->available = S_OK;
    CATBGRenderer renderer;
    // Starts at zero, so the job blocks until the test releases it and the conversion is certain
    // to be outstanding during the poll. The job refers to this local, so the renderer must be
    // stopped before the test returns.
    std::binary_semaphore gate(0);
    renderer.SetJobRunner([&gate](CATBGRenderer&, tagATBGRequest&) {
        gate.acquire();
        return S_OK;
    });
    ASSERT_EQ(renderer.Start(), S_OK);
    cache->SetRenderer(&renderer);
    tagATBGRequest conversion;
    ATBGRequestInit(conversion);
    conversion.kind = 2;
    conversion.duration = 1.0;
    ASSERT_EQ(renderer.AddRequest(nullptr, &conversion), S_OK);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 4.0, &data), KQ_E_NO_DATA_NOW);
    // The job is let go before Stop, which might otherwise wait for a job that cannot end.
    gate.release();
    renderer.Stop();
    ATBGRequestDestroy(conversion);
    // The cache outlives this local renderer, so its pointer is withdrawn before the renderer is
    // destroyed.
    cache->SetRenderer(nullptr);
}

TEST_F(AudioCache, LeavingTheSuspendedStateAttachesTheReaderAgain)
{
    // Read now because the reader may be freed when the cache detaches; the `reader` pointer must
    // not be used after that.
    const int first = reader->serial;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 2;
    EXPECT_EQ(cache->OnPropertyChanged(kAppStateName, 1, &value), S_OK);
    EXPECT_EQ(cache->State(), KQCACHE_DETACHED);
    EXPECT_EQ(cache->GetStatus(), 1);
    // Cleared so that a non-null value below can only come from a newly created reader.
    g_reader = nullptr;
    value.lVal = 4;
    EXPECT_EQ(cache->OnPropertyChanged(kAppStateName, 1, &value), S_OK);
    ASSERT_TRUE(g_reader) << "a new reader";
    EXPECT_NE(g_reader->serial, first);
    // No second ProjectOpen was sent, so the cache has remembered that the project is open and
    // activates the new reader by itself.
    EXPECT_EQ(cache->State(), KQCACHE_NOMEDIA);
}

TEST_F(AudioCache, TheOlderEnclosingChunkLoadsAndTheSpanStartsEmpty)
{
    // The state is saved from a cache with a span of 0 to 4 s, so the empty span after loading
    // shows that the old span is not taken over.
    SetSpan(0.0, 4.0);
    const std::vector<BYTE> plain = sonvar_test::SaveState(UnknownOf(cache).get());
    ASSERT_FALSE(plain.empty());
    ComPtr<IUnknown> other;
    ASSERT_EQ(KQCreateAudioCache(IID_IUnknown, other.put_void()), S_OK);
    EXPECT_EQ(sonvar_test::LoadState(other.get(), plain), S_OK);

    // The same state inside an "ACHO" chunk of an early version.
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(nullptr, 0, stream.put());
    {
        // The helper's scope ends before the stream is read back, so the chunk is closed and
        // complete by then.
        CKQStreamHelper helper(stream.get());
        ASSERT_EQ(helper.ChunkWriteOpen(KQCHUNK_ACHO, 0x30303130), S_OK);
        ULONG written = 0;
        ASSERT_EQ(stream->Write(plain.data(), static_cast<ULONG>(plain.size()), &written), S_OK);
        ASSERT_EQ(helper.ChunkWriteClose(), S_OK);
    }
    std::vector<BYTE> legacy;
    platform::ReadWholeStream(stream.get(), legacy);
    ASSERT_GT(legacy.size(), plain.size());
    // The four-character code is stored low byte first, so "ACHO" appears in the stream as O, H,
    // C, A.
    EXPECT_EQ(legacy[0], 'O');
    EXPECT_EQ(legacy[3], 'A');
    auto* loaded = new CAudioCache(FALSE);
    ASSERT_EQ(loaded->Attach(), S_OK);
    EXPECT_EQ(sonvar_test::LoadState(UnknownOf(loaded).get(), legacy), S_OK);
    tagKQTIMESPAN span{};
    ASSERT_EQ(loaded->GetSpan(&span), S_OK);
    EXPECT_TRUE(CKQTimeSpan(span).IsEmpty());
    // Negative start values make it visible if either call fails to write its result.
    double start = -1.0, duration = -1.0;
    loaded->OnGetStartTime(&start);
    loaded->OnGetDuration(&duration);
    // With an empty span the cache reports the full range of CKQSpan::Days instead of a zero
    // length.
    EXPECT_DOUBLE_EQ(start, CKQSpan::Days.GetStart());
    EXPECT_DOUBLE_EQ(duration, CKQSpan::Days.GetStop() - CKQSpan::Days.GetStart());
    // A cut chunk fails.
    std::vector<BYTE> cut(legacy.begin(), legacy.begin() + 10);
    auto* broken = new CAudioCache(FALSE);
    EXPECT_TRUE(FAILED(sonvar_test::LoadState(UnknownOf(broken).get(), cut)));
    broken->Release();
    loaded->Release();
}

TEST_F(AudioCache, TheModuleServesTheCacheClass)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_AudioCache, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQAudioSource> source;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQAudioSource, source.put_void()), S_OK);
    EXPECT_EQ(source->ConvertToRate(48000.0), E_NOTIMPL);
    CAudioChannelConfig layout(2, 3);
    EXPECT_EQ(source->SetFormat(&layout), S_OK);
    ASSERT_TRUE(g_reader);
    // g_reader now refers to the reader of the cache made through the factory, while `reader`
    // still belongs to the fixture's cache.
    EXPECT_EQ(g_reader->format, layout) << "the format goes on to the reader";
    CAudioChannelConfig back;
    EXPECT_EQ(source->GetFormat(&back), S_OK);
    EXPECT_EQ(back, layout);
    ComPtr<IKQAudioCachePlug> plug;
    ASSERT_EQ(source->QueryInterface(IID_IKQAudioCachePlug, plug.put_void()), S_OK);
    EXPECT_EQ(plug->GetStatus(), 1);
    EXPECT_EQ(plug->Reserved1(), E_NOTIMPL);
}

namespace audio_cache_test {

// The audio control's render manager: accepts or refuses as told and keeps what it was given.
class CacheRenderControl final
    : public tovaline_test::GenericObjectDouble<sonvar::IKQAudioRenderManager, sonvar::IID_IKQAudioRenderManager> {
public:
    STDMETHODIMP GetRenderState() override { return E_NOTIMPL; }
    STDMETHODIMP AddRenderJob(IUnknown* port, IUnknown* sink, const tagKQTIMESPAN* span,
                              const sonvar::tagKQRenderChannels* channels, const sonvar::tagKQRenderOutputRef* output,
                              IUnknown* descriptor) override
    {
        // Counted before the answer is given, so refused jobs are included in the number.
        ++calls;
        gotPort = port != nullptr;
        // The arguments are only borrowed for the call, so their values are copied for the test to
        // compare later.
        renderedSpan = CKQTimeSpan(*span);
        renderedFormat = CAudioChannelConfig(channels->count, channels->speakerMask);
        identityGuid = output->output;
        outputTime = output->time;
        gotDescriptor = descriptor != nullptr;
        // The reference kept here lets the test report the end of the render later, in the place
        // of the real audio control.
        sinkHasNotify = sink && SUCCEEDED(sink->QueryInterface(IID_IKQRenderNotify, notify.put_void()));
        return answer;
    }
    STDMETHODIMP StartRendering() override { return E_NOTIMPL; }
    STDMETHODIMP CancelRendering() override
    {
        ++cancels;
        return S_OK;
    }
    STDMETHODIMP SetCompletionCallback(void*, sonvar::KQRenderCompletion) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveCompletionCallback(void*) override { return E_NOTIMPL; }
    HRESULT answer = S_OK;
    int calls = 0;
    int cancels = 0;
    bool gotPort = false;
    CKQTimeSpan renderedSpan;
    CAudioChannelConfig renderedFormat;
    GUID identityGuid{};
    // This and the next default are the opposite of what the test expects (0.0 and false), so a
    // check passes only if the job really set them.
    double outputTime = 99.0;
    bool gotDescriptor = true;
    bool sinkHasNotify = false;
    ComPtr<IKQRenderNotify> notify;
};

} // namespace audio_cache_test

// Follows one render from a refusal, through an accepted job and an invalidation that must not
// disturb it, to the finish that lets the cache look at its media again.
TEST_F(AudioCache, AnIncompleteChannelAsksTheAudioControlToRenderAndOnlyTheFinishEndsIt)
{
    auto* control = new CacheRenderControl();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQHwAudioControl, FALSE, static_cast<IKQGeneric*>(control)), S_OK);
    CAudioChannelConfig stereo(2, 3);
    // The format is given to the cache alone, so finding it in the render job shows that the cache
    // passes it on.
    ASSERT_EQ(cache->SetFormat(&stereo), S_OK);
    SetSpan(0.0, 4.0);
    reader->available = S_FALSE;
    GiveIdentity();
    ASSERT_EQ(cache->State(), KQCACHE_INCOMPLETE);

    // A refusal is returned and changes nothing.
    control->answer = E_FAIL;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 4.0, &data), E_FAIL);
    // The state moves on only when the control accepts the job, so a later poll can try again.
    EXPECT_EQ(cache->State(), KQCACHE_INCOMPLETE);

    control->answer = S_OK;
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 4.0, &data), S_OK);
    // One refused and one accepted job make two calls.
    EXPECT_EQ(control->calls, 2);
    EXPECT_EQ(cache->State(), KQCACHE_RENDERING);
    EXPECT_EQ(control->renderedSpan, CKQTimeSpan(0.0, 4.0));
    EXPECT_EQ(control->renderedFormat, stereo);
    EXPECT_EQ(control->identityGuid, cache->ContentIdentity());
    EXPECT_EQ(control->outputTime, 0.0);
    EXPECT_FALSE(control->gotDescriptor);
    EXPECT_EQ(control->cancels, 0) << "the request adds a job, it never cancels";
    ASSERT_TRUE(control->sinkHasNotify);

    // A plain invalidation keeps the render; its finish ends it.
    cache->Invalidate(false);
    // Forgetting the running job here would let the next poll start a second render of the same
    // channel.
    EXPECT_EQ(cache->State(), KQCACHE_RENDERING);
    EXPECT_EQ(cache->GetStatus(), 4) << "a software cache still renders";
    EXPECT_EQ(Request(KQGRAPHREQ_CHANGEPOLL, 0.0, 4.0, &data), S_FALSE) << "the unconnected input's answer stands";
    EXPECT_EQ(control->calls, 2) << "no second render while one runs";
    // Begins as a non-zero GUID, so the zero found afterwards must have been written by the call.
    GUID result{1};
    EXPECT_EQ(control->notify->Third(&result), S_OK);
    EXPECT_EQ(result, GUID{});
    EXPECT_EQ(control->notify->Third(nullptr), E_POINTER);
    EXPECT_EQ(control->notify->First(0), S_FALSE);
    // Set before the finish is reported, as the finished render is what makes the media complete
    // when the cache next asks.
    reader->available = S_OK;
    EXPECT_EQ(control->notify->ClipRendered(S_OK, nullptr, 0, 0, nullptr, nullptr), S_OK);
    // The finish ends the rendering state without judging the media. The GetStatus call after it
    // evaluates again and finds the channel complete.
    EXPECT_EQ(cache->State(), KQCACHE_NOMEDIA);
    EXPECT_EQ(cache->GetStatus(), 2) << "the rendered channel is complete";
    // The control lives on in the registry after this test body, so it must give up its reference
    // to the cache's sink now and not hold it into TearDown.
    control->notify = {};
    control->Release(); // the registry keeps its own reference
}
