// The busy state and the media events of image operators that it holds back.
#include "generic_objects_env.h"
#include "image_oper_support.h"

#include <pendra/busy.h>
#include <pendra/interactive_cache.h>

#include <corbel/generic_objects.h>
#include <corbel/image_graph_puller.h>
#include <corbel/notifier.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

namespace busy_tests {

using namespace image_oper_tests;

// Records what is announced by name.
class CRecordingNotifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.push_back(name);
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.push_back(name);
        return S_OK;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        names.push_back(name);
        // A notification without values is recorded as -1, which cannot be mistaken for the mask 0
        // that means nothing is busy.
        masks.push_back(count && values ? values[0].lVal : -1);
        return S_OK;
    }
    std::vector<std::wstring> registered;
    std::vector<std::wstring> unregistered;
    std::vector<std::wstring> names;
    std::vector<LONG> masks;
};

// Puts a queueing thread notifier and a recording notifier in place of the process's generic
// objects. Announcements of the busy state wait in the queue until a test calls Deliver, so a test
// can look at both sides of that moment.
class Busy : public GenericObjectsEnv {
protected:
    Busy() : GenericObjectsEnv("pendra_busy") {}
    void SetUp() override
    {
        GenericObjectsEnv::SetUp();
        xthread = new CQueueXThread;
        notifier = new CRecordingNotifier;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(xthread)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        // The busy counts belong to the process and not to the fixture, so they are reset here and
        // again in TearDown to keep one test from leaking into the next.
        KQBusyTerminate();
    }
    void TearDown() override
    {
        KQBusyTerminate();
        // What is still queued must be delivered while both doubles are alive, because the queued
        // calls end in the notifier that is released just below.
        xthread->Deliver();
        xthread->Release();
        notifier->Release();
        GenericObjectsEnv::TearDown();
    }

    CQueueXThread* xthread = nullptr;
    CRecordingNotifier* notifier = nullptr;
};

TEST_F(Busy, NestedStartsStopAtTheMaximumAndAnnounceOnce)
{
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(4, 0, 2), S_OK);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(4, 0, 2), S_OK);
    // The third argument is the highest count allowed for the kind. With two starts already
    // counted, this one is turned down with S_FALSE and the count stays at 2.
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(4, 0, 2), S_FALSE);
    EXPECT_EQ(KQBusyWith(4), 2u);
    EXPECT_EQ(KQBusyWith(), 4u);
    EXPECT_TRUE(notifier->names.empty()); // delivered on the notifier's thread
    xthread->Deliver();
    EXPECT_EQ(notifier->names, std::vector<std::wstring>{L"Busy State Change"});
    EXPECT_EQ(notifier->masks, std::vector<LONG>{4});

    // Only the last end announces, with the mask after it.
    EXPECT_EQ(KQBusyEnd(4), S_OK);
    EXPECT_EQ(KQBusyEnd(4), S_OK);
    // One end more than there were starts still returns S_OK. The count does not go below zero,
    // and no further announcement follows.
    EXPECT_EQ(KQBusyEnd(4), S_OK);
    xthread->Deliver();
    EXPECT_EQ(notifier->masks, (std::vector<LONG>{4, 0}));
}

TEST_F(Busy, KindsAreSingleBitsAndBlockingKindsRefuse)
{
    // The value 3 has two bits set and so names no single kind. It is an error, unlike a start
    // that is merely turned down, which gives S_FALSE.
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(3, 0, 0x7FFFFFFF), E_FAIL);
    EXPECT_EQ(KQBusyEnd(32), E_FAIL);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 0x7FFFFFFF), S_OK);
    // The second argument is a mask of kinds that block the start. Kind 1 is running, so kind 2 is
    // not counted, as the next line confirms.
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(2, 1, 0x7FFFFFFF), S_FALSE);
    EXPECT_EQ(KQBusyWith(2), 0u);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 0x7FFFFFFF), S_OK);
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(8, 0, 0x7FFFFFFF), S_OK);
    // This counts starts, not kinds: kind 1 twice and kind 8 once make 3, while the mask further
    // down is 1 | 8 = 9.
    EXPECT_EQ(KQBusyNum(), 3u);
    EXPECT_EQ(KQBusyWith(3), 2u); // its lowest bit decides
    EXPECT_EQ(KQBusyWith(0), 0u);
    EXPECT_EQ(KQBusyWith(32), 0u);
    EXPECT_EQ(KQBusyWith(), 9u);
}

// An operator whose content A is used twice with source times and B once without.
struct EventRig : CacheRig<CScriptedOper<>> {
    explicit EventRig(CQueueXThread* queue) : xthread(queue)
    {
        // Each row gives an alias as start, stop, source start and content, in seconds. A is thus
        // shown from source 10..12 and again from source 20..22.
        oper->Script({{0, 2, 10, A}, {2, 4, 20, A}, {4, 6, kNoSource, B}});
        EXPECT_EQ(oper->Refresh(), S_OK);
        oper->CreateOutputPort(L"Out", 32, 0, nullptr);
        Connect(oper->GetOutputPort(0), consumer->GetInputPort(0));
    }
    ~EventRig()
    {
        // Both ends of the connection are undone before the consumer is released, so neither port
        // is left pointing at a peer that is gone.
        consumer->GetInputPort(0)->Disconnect(nullptr);
        oper->GetOutputPort(0)->Disconnect(nullptr);
        consumer->Release();
        // Pending property notices hold the operator; they go before its project does.
        xthread->Deliver();
    }
    // Reports a change of some frames of a content to the operator through its listener interface,
    // the way a media service would. The arguments first and count are in frames of the source,
    // not in output seconds.
    HRESULT Event(const GUID& content, LONGLONG first, LONGLONG count)
    {
        tagVUSKDataSource changed{};
        changed.start = first;
        changed.duration = count;
        tagVUSKChannelEvent event{VUSKChannelEventTypeUpdated, {content, KQ_MT_IMAGE}, {1, &changed}, {0, nullptr}};
        IVUSKChannelListener2* listener = nullptr;
        oper->QueryInterface(IID_IVUSKChannelListener2, reinterpret_cast<void**>(&listener));
        const HRESULT hr = listener->ChannelEvents(1, &event);
        listener->Release();
        return hr;
    }
    static CKQSpan SpanOf(const tagKQGRAPHNOTIFICATION& n) { return {n.tsSpan.start.seconds, n.tsSpan.stop.seconds}; }

    const GUID A = Content(1);
    const GUID B = Content(2);
    CQueueXThread* xthread;
    CPeer* consumer = CPeer::Create(true, false);
};

TEST_F(Busy, MediaEventsAffectOnlyTheAliasesThatUseTheChangedFrames)
{
    EventRig rig(xthread);
    // Frames 500..525 at 25 fps are source seconds 20..21: the second use of A.
    ASSERT_EQ(rig.Event(rig.A, 500, 25), S_OK);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.consumer->notifications[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_EQ(rig.consumer->notifications[0].dwFlags & 0x18, 0x18u);
    // The alias is announced as a whole. The changed second corresponds to output 2..3 alone, yet
    // the span runs to the alias's end at 4.
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications[0]), CKQSpan(2, 4));
    // The purge is seen here although the test has not called Deliver, unlike the announcements of
    // the busy state.
    EXPECT_EQ(notifier->names, std::vector<std::wstring>{L"InteractiveCache.PurgeAll"});

    // B has no source times: any change of it affects all its uses.
    ASSERT_EQ(rig.Event(rig.B, 0, 1), S_OK);
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications.back()), CKQSpan(4, 6));

    // A GUID the operator never produced affects nothing and is not remembered.
    const size_t before = rig.consumer->notifications.size();
    ASSERT_EQ(rig.Event(Content(9), 0, 100), S_OK);
    EXPECT_EQ(rig.consumer->notifications.size(), before);
    EXPECT_EQ(rig.oper->m_registry.count(Content(9)), 0u);
}

TEST_F(Busy, ChangesWhileBusyAreAnnouncedWeaklyThenOnceStrongly)
{
    EventRig rig(xthread);
    ASSERT_EQ(KQBusyStartOnCondIfNotStarted(2, 0, 0x7FFFFFFF), S_OK);
    ASSERT_EQ(rig.Event(rig.A, 250, 25), S_OK); // source 10..11: [0, 2]
    ASSERT_EQ(rig.Event(rig.B, 0, 1), S_OK);    // [4, 6]
    // The identifier of the weak notification, sent in place of KQNOTIFY_DIRTY as long as
    // something is busy. It is spelled out so that a change of its value in the operator is
    // noticed.
    const GUID whileBusy = {0xDC408C1A, 0xC9FF, 0x4752, {0xBB, 0xA5, 0x41, 0xF6, 0xF7, 0x1E, 0xCC, 0x82}};
    ASSERT_EQ(rig.consumer->notifications.size(), 2u);
    for (const tagKQGRAPHNOTIFICATION& n : rig.consumer->notifications)
        EXPECT_EQ(n.idNotification, whileBusy);
    // The held-back span grows with each change and is announced as one stretch: [0, 2] joined
    // with [4, 6] gives [0, 6], including the gap that did not change.
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications[1]), CKQSpan(0, 6));
    // Two changes lead to a single registration, since the operator is already waiting for the
    // busy state to end when the second arrives.
    EXPECT_EQ(notifier->registered, std::vector<std::wstring>{L"Busy State Change"});

    rig.consumer->notifications.clear();
    ASSERT_EQ(KQBusyEnd(2), S_OK);
    VARIANT mask;
    mask.vt = VT_I4;
    mask.lVal = 0;
    // The test hands the operator the announcement itself instead of delivering the queue. A mask
    // of 0 says that no kind is busy any more, which releases the held-back span.
    rig.oper->OnPropertyChanged(L"Busy State Change", 1, &mask);
    ASSERT_EQ(rig.consumer->notifications.size(), 1u);
    EXPECT_EQ(rig.consumer->notifications[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_EQ(rig.consumer->notifications[0].dwFlags & 0x18, 0x18u);
    EXPECT_EQ(EventRig::SpanOf(rig.consumer->notifications[0]), CKQSpan(0, 6));
    // Once the strong notification is out, nothing is left to wait for, so the operator withdraws
    // its registration.
    EXPECT_EQ(notifier->unregistered, std::vector<std::wstring>{L"Busy State Change"});
}

} // namespace busy_tests

namespace media_cache_tests {

using namespace image_oper_tests;
using MediaCache = busy_tests::Busy;

// A stand-in for a cached file's clip.
class CClip final : public tovaline_test::FixtureObject<IUnknown> {
public:
    // The clip offers no interface at all, so these tests can pass only while the operator treats
    // it as an opaque pointer. The comma expression clears the result before returning the error.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
};

// Records what it is asked to render; holds the operator while it may write the flag.
class CRenderService final
    : public tovaline_test::GenericObjectDouble<IKQCacheRenderService, IID_IKQCacheRenderService> {
public:
    STDMETHODIMP Render(IUnknown* oper, IUnknown*, REFGUID, BOOL still, LONGLONG first, LONGLONG last, LONG, LONG,
                        std::shared_ptr<std::atomic<LONG>> running) override
    {
        EXPECT_NE(oper, nullptr);
        // The flag is raised before Render returns, so the operator sees a running render as soon
        // as the call is over.
        running->store(1);
        // Keeping a share of the flag lets the test write it after the operator has been
        // destroyed.
        flag = running;
        renders.push_back({first, last, still});
        return S_OK;
    }
    struct Job {
        LONGLONG first;
        LONGLONG last;
        BOOL still;
    };
    std::vector<Job> renders;
    std::shared_ptr<std::atomic<LONG>> flag;
};

// Records the render-start requests that reach the operator's own handling.
class CCacheOper final : public CScriptedOper<> {
public:
    HRESULT OnRequestRender(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The span is noted before the call is passed on, so the record shows what arrived even if
        // the base class were to alter the parameters.
        passed.push_back(CKQSpan(param->tsSpan.start.seconds, param->tsSpan.stop.seconds));
        return CScriptedOper<>::OnRequestRender(param, data);
    }
    std::vector<CKQSpan> passed;
};

// Content A over [0, 4] from source second 100; the cache holds source
// seconds [100, 102) in one file unless the test says otherwise.
struct CacheFixture : CacheRig<CCacheOper> {
    explicit CacheFixture(CQueueXThread* queue) : xthread(queue)
    {
        oper->Script({{0, 4, 100, A}});
        EXPECT_EQ(oper->Refresh(), S_OK);
        // Answers for the cache manager. The lambda reads the fixture's fields at each call, so a
        // test may change them after construction and before its request.
        manager.lookup = [this](double position, pendra::CDataSourceInfo* info, double* at, double* length, GUID*) {
            // The small tolerance makes a position that falls just short of 102 through rounding
            // count as the end of the cached data, rather than as a hit of almost no length.
            if (position >= 102.0 - 1e-9) {
                *length = 2.0;
                return KQ_S_NOCACHEDDATA;
            }
            // A hit returns the place within the file and the length that can be read from there:
            // position 100.5 gives 0.5 and 1.5. A cachedLength of 0 or more replaces that length.
            info->dRate = 25.0;
            tagKQDataSourceFile file;
            file.strPath = path.c_str();
            file.ulFlags = fileFlags;
            file.pClip = &clip;
            file.ulUnusable = unusable;
            info->AddFile(file);
            *at = position - 100.0;
            *length = cachedLength >= 0 ? cachedLength : 102.0 - position;
            return S_OK;
        };
    }
    tagKQGRAPHIMAGEPARAM Request(const GUID& kind, double start, double stop)
    {
        tagKQGRAPHIMAGEPARAM param{};
        // The span is given in frames at 25 fps, so a request for seconds 2 to 4 becomes frames 50
        // to 100.
        KQGraphParamInit(&param, CKQTimeSpan(KQTF_VIDEO_FRAMES, start * 25, stop * 25, 25.0));
        param.cbSize = 184;
        param.idRequest = kind;
        // This flag asks for the cache even while the process-wide bypass is on.
        param.dwFlags = 0x40;
        return param;
    }
    // Pending property notices hold the operator; they go before its project does.
    ~CacheFixture() { xthread->Deliver(); }

    CQueueXThread* xthread;
    const GUID A = Content(1);
    CClip clip;
    std::wstring path = L"/cache/a.mxf";
    ULONG fileFlags = 0;
    ULONG unusable = 0;
    // A negative value means that the lookup works out the length itself. Zero is a real answer, a
    // lookup that found nothing to read.
    double cachedLength = -1.0;
};

TEST_F(MediaCache, AHalfCachedAliasHitsUpToWhereTheDataEnds)
{
    CacheFixture rig(xthread);
    tagKQGRAPHIMAGEPARAM param = rig.Request(KQREQUEST_Image, 0, 4);
    BOOL hit = FALSE;
    CKQTimeSpan span;
    pendra::CDataSourceInfo info;
    // Starts at an impossible value, so the later comparison with 0 proves that HitTest wrote it.
    double position = -1;
    GUID format;
    EXPECT_EQ(rig.oper->HitTest(&param, hit, span, info, position, format), S_OK);
    EXPECT_TRUE(hit);
    // The request runs to 4, but the cached file ends at source second 102, which is output second
    // 2, and the hit is cut there.
    EXPECT_DOUBLE_EQ(span.GetStop().GetSeconds(), 2.0);
    EXPECT_EQ(position, 0.0);
    ASSERT_EQ(rig.manager.lookups.size(), 1u);
    EXPECT_EQ(rig.manager.lookups[0].position, 100.0);
    EXPECT_TRUE(rig.manager.lookups[0].flags & 0x2000); // set only while the manager looks
    EXPECT_FALSE(param.dwFlags & 0x2000);

    // From the uncached half on, the answer is a miss over the rest.
    param = rig.Request(KQREQUEST_Image, 2, 4);
    // Output second 2 maps to source second 102, where the lookup reports a gap of 2 seconds. The
    // miss therefore reaches from 2 to 4.
    EXPECT_EQ(rig.oper->HitTest(&param, hit, span, info, position, format), KQ_S_NOCACHEDDATA);
    EXPECT_FALSE(hit);
    EXPECT_DOUBLE_EQ(span.GetStop().GetSeconds(), 4.0);
}

TEST_F(MediaCache, UnusableFilesAndEmptyLookupsAreMisses)
{
    struct Row {
        const char* name;
        ULONG unusable;
        double length;
    } rows[] = {{"a file marked unusable", 1, -1.0}, {"a lookup of length 0", 0, 0.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CacheFixture rig(xthread);
        rig.unusable = row.unusable;
        rig.cachedLength = row.length;
        tagKQGRAPHIMAGEPARAM param = rig.Request(KQREQUEST_Image, 0, 4);
        // Starts as TRUE, so a HitTest that leaves the value alone on a miss would be caught.
        BOOL hit = TRUE;
        CKQTimeSpan span;
        pendra::CDataSourceInfo info;
        double position = 0;
        GUID format;
        EXPECT_EQ(rig.oper->HitTest(&param, hit, span, info, position, format), KQ_S_NOCACHEDDATA);
        EXPECT_FALSE(hit);
    }
}

TEST_F(MediaCache, OnlyTheMainOutputIsServedFromTheCache)
{
    CacheFixture rig(xthread);
    rig.oper->CreateOutputPort(L"Main", 32, 0, nullptr);
    rig.oper->CreateOutputPort(L"Side", 32, 0, nullptr);
    tagKQGRAPHIMAGEPARAM param = rig.Request(KQREQUEST_Image, 0, 4);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // Port 1 is not the main output, so the request goes straight to the operator's own image
    // handling, counted in images, without a lookup.
    rig.oper->OnRequestCachedData(static_cast<IKQMediaPort*>(rig.oper->GetOutputPort(1)), &param, &data);
    EXPECT_TRUE(rig.manager.lookups.empty());
    EXPECT_EQ(rig.oper->images, 1);
    rig.oper->OnRequestCachedData(static_cast<IKQMediaPort*>(rig.oper->GetOutputPort(0)), &param, &data);
    EXPECT_EQ(rig.manager.lookups.size(), 1u);
}

TEST_F(MediaCache, TheProcessWideBypassKeepsImageRequestsAwayUnlessTheyAskForTheCache)
{
    CacheFixture rig(xthread);
    rig.oper->CreateOutputPort(L"Main", 32, 0, nullptr);
    // This setting belongs to the process. It has to be switched off again further down, or later
    // tests would run with the cache bypassed.
    CInteractiveCacheHelper::SetCacheBypassing(TRUE);
    tagKQGRAPHIMAGEPARAM param = rig.Request(KQREQUEST_Image, 0, 4);
    param.dwFlags = 0;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // A null port is treated like the main output, so here it is the bypass alone that prevents
    // the lookup.
    rig.oper->OnRequestCachedData(nullptr, &param, &data);
    EXPECT_TRUE(rig.manager.lookups.empty());
    EXPECT_EQ(rig.oper->images, 1); // the operator's own handling
    param = rig.Request(KQREQUEST_Image, 0, 4); // flag 0x40: the cache all the same
    rig.oper->OnRequestCachedData(nullptr, &param, &data);
    EXPECT_EQ(rig.manager.lookups.size(), 1u);
    CInteractiveCacheHelper::SetCacheBypassing(FALSE);
    param = rig.Request(KQREQUEST_Image, 0, 4);
    param.dwFlags = 0;
    rig.oper->OnRequestCachedData(nullptr, &param, &data);
    EXPECT_EQ(rig.manager.lookups.size(), 2u);
    if (data.pUnkResult)
        data.pUnkResult->Release();
}

// The host's render registration: it records the port and span of each registration.
class CRecordingRegistration final
    : public tovaline_test::GenericObjectDouble<IKQRenderRegistration, IID_IKQRenderRegistration> {
public:
    STDMETHODIMP RegisterToRender(IUnknown* port, const tagKQTIMESPAN* span) override
    {
        // The port is stored without a reference of its own, so a recorded pointer may be used
        // only while its operator is alive.
        ports.push_back(port);
        spans.push_back(CKQSpan(span->start.seconds, span->stop.seconds));
        return answer;
    }
    std::vector<IUnknown*> ports;
    std::vector<CKQSpan> spans;
    HRESULT answer = S_OK;
};

TEST_F(MediaCache, RenderRegistrationHandsTheMainOutputAndTheSpanToTheHost)
{
    CacheFixture rig(xthread);
    IKqRenderData* render = nullptr;
    ASSERT_EQ(rig.oper->QueryInterface(IID_IKqRenderData, reinterpret_cast<void**>(&render)), S_OK);
    const tagKQTIMESPAN span = CKQTimeSpan(2.0, 5.0);
    EXPECT_TRUE(FAILED(render->RenderData(&span))); // no host service

    auto* host = new CRecordingRegistration;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQGeneric*>(host)), S_OK);
    // A null span is refused before the host is asked, which is why just two registrations are
    // counted below.
    EXPECT_EQ(render->RenderData(nullptr), E_POINTER);
    EXPECT_EQ(render->RenderData(&span), S_OK); // no outputs: a null port
    rig.oper->CreateOutputPort(L"Main", 32, 0, nullptr);
    host->answer = E_ACCESSDENIED;
    // The host's own result comes back unchanged, so a caller can tell a refusal by the host from
    // a missing service.
    EXPECT_EQ(render->RenderData(&span), E_ACCESSDENIED);
    ASSERT_EQ(host->ports.size(), 2u);
    EXPECT_EQ(host->ports[0], nullptr);
    // The two pointers may be different interfaces of one port, so identity is asked for instead
    // of comparing addresses.
    EXPECT_EQ(KQIsSameObject(host->ports[1], static_cast<IKQMediaPort*>(rig.oper->GetOutputPort(0))), S_OK);
    EXPECT_EQ(host->spans[1], CKQSpan(2.0, 5.0));
    render->Release();
    host->Release();
}

TEST_F(MediaCache, FilesWhosePathOnlyBeginsAlikeAreNotJoined)
{
    CacheFixture rig(xthread);
    // Two stretches of one second each, in a/b.mxf and then a/b.mxf.old.
    rig.manager.lookup = [&](double position, pendra::CDataSourceInfo* info, double* at, double* length, GUID*) {
        info->dRate = 25.0;
        tagKQDataSourceFile file;
        // The second path differs in case and by its ending. A comparison that ignored case and
        // stopped at the shorter length would take both for the same file and join the stretches.
        file.strPath = position < 101.0 - 1e-9 ? L"/cache/a/b.mxf" : L"/cache/a/B.mxf.old";
        file.pClip = &rig.clip;
        info->AddFile(file);
        *at = 0.0;
        *length = 1.0;
        return S_OK;
    };
    tagKQGRAPHIMAGEPARAM param = rig.Request(KQREQUEST_Image, 0, 4);
    pendra::CDataSourceInfo info;
    double position = 0;
    GUID format;
    int state = 0;
    EXPECT_EQ(rig.oper->FindLargestSlice(&param, info, position, format, state), S_OK);
    EXPECT_EQ(state, 1);
    // The slice is cut from 4 seconds to the single second that the first file covers.
    EXPECT_DOUBLE_EQ(param.tsSpan.stop.seconds, 1.0);
}

TEST_F(MediaCache, CacheReadsOfStillsStartAtZero)
{
    CacheFixture rig(xthread);
    struct Row {
        ULONG fileFlags;
        ULONG typeFlags;
    } rows[] = {{0x200001, 0x26}, {0x200000, 0x34}, {0x1, 0x23}, {0x100001, 0xA3}, {0x100000, 0x31}};
    // The expected type flags follow from the file flags. All rows have 0x20; bit 0x1 gives 0x02
    // and its absence 0x10; 0x200000 gives 0x04 and its absence 0x01. With 0x100000 and 0x1
    // together 0x80 is added, so 0x100001 gives 0xA3.
    for (const Row& row : rows) {
        pendra::CDataSourceInfo info;
        info.dRate = 25.0;
        tagKQDataSourceFile file;
        file.strPath = L"/cache/still.tif";
        file.ulFlags = row.fileFlags;
        file.pClip = &rig.clip;
        info.AddFile(file);
        IUnknown* made = nullptr;
        ASSERT_EQ(rig.oper->CreateCacheExpression(&info, 3.0, GUID_NULL, 4, &made), S_OK);
        IKQExpression* expression = nullptr;
        made->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression));
        tagKQExprType* type = nullptr;
        expression->GetType(&type);
        EXPECT_EQ(type->ulFlags, row.typeFlags);
        // The offset is counted in frames: 3.0 seconds at 25 fps give 75. Files with the flag
        // 0x200000 are read from 0 whatever the position.
        EXPECT_EQ(type->ulStgOffset, (row.fileFlags & 0x200000) ? 0u : 75u);
        EXPECT_EQ(type->idType, KQEXPR_CacheRead);
        // The query added a reference to the one that CreateCacheExpression handed out, so both
        // pointers are released. The type is read before that.
        expression->Release();
        made->Release();
    }
    // Several files are refused.
    pendra::CDataSourceInfo two;
    two.dRate = 25.0;
    tagKQDataSourceFile file;
    file.pClip = &rig.clip;
    two.AddFile(file);
    two.AddFile(file);
    IUnknown* none = nullptr;
    EXPECT_EQ(rig.oper->CreateCacheExpression(&two, 0.0, GUID_NULL, 4, &none), E_INVALIDARG);
}

TEST_F(MediaCache, ARenderStartSplitsCachedAndUncachedStretches)
{
    auto* service = new CRenderService;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCacheRenderService, FALSE, static_cast<IKQGeneric*>(service)), S_OK);
    {
        // The inner block destroys the operator while the service, and with it the shared flag,
        // lives on.
        CacheFixture rig(xthread);
        tagKQGRAPHIMAGEPARAM param = rig.Request(KQREQUEST_RenderStart, 0, 4);
        param.dwImageFlags = 0x8;
        param.fWorldWidth = 720;
        param.fWorldHeight = 540;
        param.lRasterWidth = 720;
        param.lRasterHeight = 540;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        // The request is split at output second 2: the cached part goes to the render service, the
        // rest to the operator's own handling.
        EXPECT_EQ(rig.oper->OnRequestCachedData(nullptr, &param, &data), S_FALSE);
        ASSERT_EQ(service->renders.size(), 1u);
        EXPECT_EQ(service->renders[0].first, 0);
        // The service receives frames: 2 cached seconds at 25 fps end at frame 50.
        EXPECT_EQ(service->renders[0].last, 50);
        EXPECT_EQ(rig.oper->passed, (std::vector<CKQSpan>{{2, 4}}));
        EXPECT_EQ(rig.oper->IsCacheRenderRunning(), 1);
    }
    // The render finishing after the operator is gone writes only the shared flag.
    service->flag->store(0);
    service->Release();
}

// Produces a leaf expression whose type says it may be read from the cache.
class CReadableOper final : public CScriptedOper<> {
public:
    HRESULT OnRequestExpression(tagKQGRAPHPARAM*, tagKQGRAPHDATA* data) override
    {
        tagKQExprType type{};
        type.ulMode = 4;
        // This flag marks the leaf as readable from the cache. Without it the operator's own
        // expression would not qualify for replacement.
        type.ulFlags = 0x20;
        CKQExpression* leaf = nullptr;
        CKQExpression::CreateInstance(nullptr, type, &leaf);
        // The new expression's reference passes to the result, and whoever made the request has to
        // release it.
        data->pUnkResult = static_cast<IKQExpression*>(leaf);
        return S_OK;
    }
};

TEST_F(MediaCache, ExpressionsOverCachedStretchesAreReadFromTheCache)
{
    CacheRig<CReadableOper> rig;
    rig.oper->Script({{0, 4, 100, Content(1)}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    CClip clip;
    // Behaves like the lookup of CacheFixture, with source seconds 100 to 102 cached, but needs no
    // adjustable fields.
    rig.manager.lookup = [&](double position, pendra::CDataSourceInfo* info, double* at, double* length, GUID*) {
        if (position >= 102.0 - 1e-9) {
            *length = 2.0;
            return KQ_S_NOCACHEDDATA;
        }
        info->dRate = 25.0;
        tagKQDataSourceFile file;
        file.strPath = L"/cache/a.mxf";
        file.pClip = &clip;
        info->AddFile(file);
        *at = position - 100.0;
        *length = 102.0 - position;
        return S_OK;
    };
    struct Row {
        double start;
        bool cached;
    } rows[] = {{0.0, true}, {2.0, false}};
    for (const Row& row : rows) {
        tagKQGRAPHIMAGEPARAM param{};
        // The stop is frame 100, or 4 seconds. The start is 0 in the first row and frame 50 in the
        // second, where the cached data has just ended.
        KQGraphParamInit(&param, CKQTimeSpan(KQTF_VIDEO_FRAMES, row.start * 25, 100, 25.0));
        param.cbSize = 184;
        param.idRequest = KQREQUEST_Expression;
        param.dwFlags = 0;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        ASSERT_EQ(rig.oper->OnRequestCachedData(nullptr, &param, &data), S_OK);
        IKQExpression* expression = nullptr;
        ASSERT_EQ(data.pUnkResult->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression)), S_OK);
        tagKQExprType* type = nullptr;
        expression->GetType(&type);
        // Both requests succeed, and the type tells them apart: a cache read in the first row, the
        // operator's own leaf in the second.
        EXPECT_EQ(type->idType == KQEXPR_CacheRead, row.cached) << row.start;
        if (row.cached) {
            EXPECT_EQ(type->ulStgOffset, 0u);
        }
        expression->Release();
        data.pUnkResult->Release();
    }
}

} // namespace media_cache_tests

namespace consumer_tests {

using namespace image_oper_tests;

TEST(ImageConsumers, AliasesBecomeSnappedConsumersAndOnesWithoutSourceTimeRunTwoDays)
{
    CacheRig<CScriptedOper<>> rig;
    // The first source time is deliberately off the grid: 10.013 * 25 = 250.325 frames, which
    // snaps to frame 250, or 10.0 seconds.
    rig.oper->Script({{0, 2, 10.013, Content(1)}, {2, 4, kNoSource, Content(2)}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    std::vector<tagKQConsumerAlias> consumers;
    ASSERT_EQ(rig.oper->OnGetKQConsumer(0.0, 4.0, consumers), S_OK);
    ASSERT_EQ(consumers.size(), 2u);
    EXPECT_EQ(consumers[0].consumer.source.ulMask, 0x317u);
    EXPECT_EQ(consumers[0].consumer.source.ulType, 3u);
    EXPECT_DOUBLE_EQ(consumers[0].consumer.dStart, 10.0); // onto the 25 fps grid
    EXPECT_DOUBLE_EQ(consumers[0].consumer.dDuration, 2.0);
    EXPECT_STREQ(consumers[0].consumer.bstrChannelText, TextOf(Content(1)).c_str());
    EXPECT_EQ(consumers[1].consumer.dStart, 0.0);
    // Two days in seconds, 2 * 24 * 3600. Without a source time the consumer starts at 0 and gets
    // this length in place of the alias's own 2 seconds.
    EXPECT_EQ(consumers[1].consumer.dDuration, 172800.0);
    EXPECT_EQ(consumers[1].consumer.lChannelKind, 1);
    for (tagKQConsumerAlias& entry : consumers)
        KQReleaseConsumer(&entry.consumer);

    // The vector still holds the two released entries, so an empty result shows that the call
    // clears it first.
    ASSERT_EQ(rig.oper->OnGetKQConsumer(10.0, 20.0, consumers), S_OK);
    EXPECT_TRUE(consumers.empty());
}

} // namespace consumer_tests

namespace consumer_walk_tests {

using namespace image_oper_tests;

// Answers every expression request with a leaf expression.
class CLeafOper final : public CScriptedOper<> {
public:
    HRESULT OnRequestExpression(tagKQGRAPHPARAM*, tagKQGRAPHDATA* data) override
    {
        tagKQExprType type{};
        type.ulMode = 4;
        CKQExpression* leaf = nullptr;
        CKQExpression::CreateInstance(nullptr, type, &leaf);
        data->pUnkResult = static_cast<IKQExpression*>(leaf);
        return S_OK;
    }
};

// A node whose requests fail, used to show that the walk passes on the error of the node it asks.
class CFailingNode final : public tovaline_test::FixtureObject<IKQRequestData> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return E_ACCESSDENIED; }
};

TEST(ConsumerWalk, CollectsTheConsumersOfEverySliceAndReportsAFirstFailure)
{
    CacheRig<CLeafOper> rig;
    rig.oper->Script({{0, 2, 10, Content(1)}, {2, 4, kNoSource, Content(2)}});
    ASSERT_EQ(rig.oper->Refresh(), S_OK);
    std::vector<tagKQConsumerAlias> consumers;
    CKQTimeRegn region(KQTF_SECONDS);
    // The walk asks the node slice by slice, so one call over [0, 4] has to gather the consumers
    // of both aliases.
    ASSERT_EQ(KQRequestConsumerData(rig.oper->GetRequestFace(), CKQTimeSpan(0.0, 4.0), &consumers, &region), S_OK);
    ASSERT_EQ(consumers.size(), 2u);
    EXPECT_EQ(consumers[0].consumer.dStart, 10.0);
    EXPECT_EQ(consumers[1].consumer.dDuration, 172800.0);
    for (tagKQConsumerAlias& entry : consumers)
        KQReleaseConsumer(&entry.consumer);

    CFailingNode failing;
    // The entries were released in the loop above but remain in the vector. They must go, or the
    // check for an empty list after the failure would mean nothing.
    consumers.clear();
    EXPECT_EQ(KQRequestConsumerData(&failing, CKQTimeSpan(0.0, 4.0), &consumers, nullptr), E_ACCESSDENIED);
    EXPECT_TRUE(consumers.empty());
    // A missing node is reported as a bad pointer, distinct from the error that a node itself
    // returns.
    EXPECT_EQ(KQRequestConsumerData(nullptr, CKQTimeSpan(0.0, 4.0), &consumers, nullptr), E_POINTER);
}

} // namespace consumer_walk_tests
