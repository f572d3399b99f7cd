// The image cache: conversions made on the shared worker, waiters woken by
// their events, sources replaced, failures kept, and the worker's life.
#include <glaver/image_cache.h>

#include <corbel/node_queries.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/sync.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using platform::ComPtr;

namespace {

// Fills a 64 by 36 picture of four bytes per pixel with a repeating ramp: base 10 gives bytes 10
// to 209, base 50 gives 50 to 249. Two bases therefore make pictures that differ in every byte,
// which shows which source a conversion came from. A base above 56 would wrap past 255.
ComPtr<IKQImage> MakePicture(BYTE base = 10)
{
    ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    for (int i = 0; i < 64 * 36 * 4; ++i)
        pixels[i] = static_cast<BYTE>(base + i % 200);
    return image;
}

// Answers GUID_NULL for a null object or one that is no image, so a comparison with a real format
// fails without a crash.
GUID FormatOf(IUnknown* object)
{
    ComPtr<IKQImage> image;
    GUID format = GUID_NULL;
    if (object && SUCCEEDED(object->QueryInterface(IID_IKQImage, image.put_void())))
        image->GetFormat(&format);
    return format;
}

// Compares whole buffers byte for byte, after the sizes match. Two empty buffers count as
// different, so a conversion that produced nothing cannot pass. A null first object gives false,
// but the second must not be null.
bool SamePixels(IUnknown* a, IKQImage* b)
{
    ComPtr<IKQImage> image;
    if (!a || FAILED(a->QueryInterface(IID_IKQImage, image.put_void())))
        return false;
    ULONG aBytes = 0, bBytes = 0;
    image->GetBufferSize(&aBytes);
    b->GetBufferSize(&bBytes);
    void* aPixels = nullptr;
    void* bPixels = nullptr;
    image->GetPixels(&aPixels);
    b->GetPixels(&bPixels);
    return aBytes == bBytes && aBytes > 0 && std::memcmp(aPixels, bPixels, aBytes) == 0;
}

// Real-time data that gives its picture only when the test lets it, counting
// how often it was asked.
class HeldData final : public IKQRTData, public IKQRenderController {
public:
    // An answer that is a failure makes GetData return it instead of the picture, once the gate is
    // open.
    explicit HeldData(ComPtr<IKQImage> picture, HRESULT answer = S_OK) : m_picture(picture), m_answer(answer) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // Both bases derive from IUnknown, so one of them has to stand for the object's identity.
        // It is the IKQRTData base here and in Unknown(), which keeps the pointers comparable.
        if (riid == IID_IUnknown || riid == IID_IKQRTData)
            *out = static_cast<IKQRTData*>(this);
        else if (riid == IID_IKQRenderController)
            *out = static_cast<IKQRenderController*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // The object deletes itself at zero. It starts with one reference, the test's own, which each
    // test gives back with a final Release; the private destructor rules out a stack object or an
    // outside delete.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP GetData(IUnknown*, REFIID riid, void** out) override
    {
        // Counted before the wait, so a call still blocked at the gate is already included.
        ++asked;
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition is checked under the lock, so an Open that came before this call lets it
        // through at once and no wake-up is lost.
        m_changed.wait(hold, [&] { return m_open; });
        if (FAILED(m_answer))
            return m_answer;
        return m_picture->QueryInterface(riid, out);
    }
    // The gate opens once and stays open: later GetData calls no longer block, including those
    // after a forced SetSource.
    void Open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    STDMETHODIMP GetFilledAlpha(LONG* filled) override { return *filled = 1, S_OK; }
    // Matches the format MakePicture uses and answers without waiting for Open, so the format can
    // be known while the picture is still held back.
    STDMETHODIMP GetFormat(GUID* format) override { return *format = MFIF_RGBA_RAW_32, S_OK; }
    STDMETHODIMP SetFormat(REFGUID) override { return S_OK; }
#define HELD_UNUSED(name)                                                                                              \
    STDMETHODIMP name() override                                                                                       \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }
    HELD_UNUSED(Reserved2)
    HELD_UNUSED(Reserved3)
    HELD_UNUSED(Reserved4)
    HELD_UNUSED(Reserved6)
    HELD_UNUSED(Reserved7)
    HELD_UNUSED(Reserved8)
    HELD_UNUSED(Reserved10)
    HELD_UNUSED(Reserved11)
    HELD_UNUSED(Reserved12)
    HELD_UNUSED(Reserved24)
    HELD_UNUSED(Reserved25)
    HELD_UNUSED(Reserved26)
#undef HELD_UNUSED
    STDMETHODIMP SetExpression(IUnknown*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetImage(IUnknown*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetOffset(LONG, LONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetFrame(LONGLONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetFilledAlpha(LONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPremultAlpha(LONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPremultAlpha(LONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetRes(LONG*, LONG*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetRes(LONG, LONG) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPos(float*, float*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPos(float, float) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetSize(float*, float*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetSize(float, float) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetFieldDominance(LONG) override
    {
        return E_NOTIMPL;
    }

    // The pointer to hand to SetSource. It adds no reference, so the caller must still hold its
    // own.
    IUnknown* Unknown()
    {
        return static_cast<IKQRTData*>(this);
    }
    // Atomic because GetData can run on another thread than the test that reads the count.
    std::atomic<int> asked{0};

private:
    ~HeldData() = default;
    std::atomic<ULONG> m_refs{1};
    ComPtr<IKQImage> m_picture;
    HRESULT m_answer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A manual-reset event, unsignalled at first. Once set it stays set, so a Wait after the signal
// returns at once. The ten-second limit turns a missed wake-up into a failed expectation instead
// of a hung test.
struct Event {
    Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    bool Wait() const { return WaitForSingleObject(handle, 10000) == WAIT_OBJECT_0; }
    HANDLE handle;
};

// Gives back the reference that came with the new object instead of deleting it, since the worker
// may still hold the cache when the test lets go.
struct CacheDeleter {
    void operator()(CKQImageCache* cache) const { cache->Release(); }
};
using CachePtr = std::unique_ptr<CKQImageCache, CacheDeleter>;

CachePtr NewCache()
{
    return CachePtr(new CKQImageCache);
}

} // namespace

// Two waiters share one format and a third asks for another; each must be woken by its own event.
TEST(ImageCacheConversions, OneSourceIntoTwoFormatsWakesEveryWaiter)
{
    ComPtr<IKQImage> picture = MakePicture();
    CachePtr cache = NewCache();
    cache->SetSource(picture.get(), FALSE);
    Event first, second, third;
    ComPtr<IUnknown> out;
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), first.handle, 0), KQ_S_IMAGE_PENDING);
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), second.handle, 0), KQ_S_IMAGE_PENDING);
    EXPECT_EQ(cache->GetImage(MFIF_BGRA_RAW_32, IID_IKQImage, out.put_void(), third.handle, 0), KQ_S_IMAGE_PENDING);
    EXPECT_TRUE(first.Wait());
    EXPECT_TRUE(second.Wait());
    EXPECT_TRUE(third.Wait());

    // Passing an event does not force a pending answer: once the picture is made, the same call
    // returns it directly.
    ASSERT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), first.handle, 0), S_OK);
    EXPECT_EQ(FormatOf(out.get()), MFIF_RGBA_FLOAT);
    EXPECT_TRUE(cache->IsCurrent(MFIF_RGBA_FLOAT, 0));
    // The float picture holds the source's samples (the image library's own conversion as the reference).
    ComPtr<IKQImage> expected;
    ASSERT_EQ(
        qbILConvertImage(picture.get(), IID_IKQImage, expected.put_void(), MFIF_RGBA_FLOAT, qbILGetAllFlags(), 15),
        S_OK);
    EXPECT_TRUE(SamePixels(out.get(), expected.get()));

    ComPtr<IUnknown> bgra;
    ASSERT_EQ(cache->GetImage(MFIF_BGRA_RAW_32, IID_IKQImage, bgra.put_void(), nullptr, 0), S_OK);
    EXPECT_EQ(FormatOf(bgra.get()), MFIF_BGRA_RAW_32);
    // GUID_NULL answers the source itself.
    ComPtr<IUnknown> own;
    ASSERT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, own.put_void(), nullptr, 0), S_OK);
    // Compares addresses, not pixels: the source must come back as the same object, not as a copy.
    EXPECT_EQ(static_cast<IUnknown*>(own.get()), static_cast<IUnknown*>(picture.get()));
}

TEST(ImageCacheConversions, TwoAsksWhilePendingMakeOneRequest)
{
    HeldData* data = new HeldData(MakePicture());
    CachePtr cache = NewCache();
    cache->SetSource(data->Unknown(), FALSE);
    Event first, second;
    ComPtr<IUnknown> out;
    EXPECT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), first.handle, 0), KQ_S_IMAGE_PENDING);
    EXPECT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), second.handle, 0), KQ_S_IMAGE_PENDING);
    // No race here: the gate is still closed, so the picture cannot have arrived.
    EXPECT_FALSE(cache->IsCurrent(MFIF_RGBA_RAW_32, 0));
    data->Open();
    EXPECT_TRUE(first.Wait());
    EXPECT_TRUE(second.Wait());
    ASSERT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), first.handle, 0), S_OK);
    EXPECT_EQ(FormatOf(out.get()), MFIF_RGBA_RAW_32);
    EXPECT_EQ(data->asked.load(), 1); // the source's extraction ran once for both waiters
    // The asks named GUID_NULL, yet the entry also counts as current under the format the picture
    // turned out to have.
    EXPECT_TRUE(cache->IsCurrent(MFIF_RGBA_RAW_32, 0));
    data->Release();
}

// The last argument is part of an entry's key: variant 0 being ready says nothing about variant 1
// of the same format.
TEST(ImageCacheConversions, VariantsAreSeparateEntries)
{
    ComPtr<IKQImage> picture = MakePicture();
    CachePtr cache = NewCache();
    cache->SetSource(picture.get(), FALSE);
    ComPtr<IUnknown> plain, dithered;
    ASSERT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, plain.put_void(), nullptr, 0), S_OK);
    EXPECT_FALSE(cache->IsCurrent(MFIF_RGBA_FLOAT, 1));
    ASSERT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, dithered.put_void(), nullptr, 1), S_OK);
    // Both pictures are still held here, so different addresses mean two separate objects and not
    // one address used twice.
    EXPECT_NE(plain.get(), dithered.get());
    EXPECT_TRUE(cache->IsCurrent(MFIF_RGBA_FLOAT, 1));
}

TEST(ImageCacheSources, ANewSourceDropsWhatWasMadeForTheOld)
{
    HeldData* old = new HeldData(MakePicture(10));
    CachePtr cache = NewCache();
    cache->SetSource(old->Unknown(), FALSE);
    Event waiting;
    ComPtr<IUnknown> out;
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), waiting.handle, 0), KQ_S_IMAGE_PENDING);
    ComPtr<IKQImage> next = MakePicture(50);
    // The source is replaced before the old one opens, so the old picture can only arrive late.
    // Opening first could let the old conversion finish, and the test would no longer cover a
    // stale result.
    cache->SetSource(next.get(), FALSE);
    old->Open();
    EXPECT_TRUE(waiting.Wait()); // the old request's waiter is woken and asks again
    ComPtr<IUnknown> own;
    ASSERT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, own.put_void(), nullptr, 0), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(own.get()), static_cast<IUnknown*>(next.get()));
    ComPtr<IUnknown> converted;
    ASSERT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, converted.put_void(), nullptr, 0), S_OK);
    ComPtr<IKQImage> expected;
    ASSERT_EQ(qbILConvertImage(next.get(), IID_IKQImage, expected.put_void(), MFIF_RGBA_FLOAT, qbILGetAllFlags(), 15),
              S_OK);
    // The old picture's bytes start at 10 and the new one's at 50, so a conversion left over from
    // the old source would fail this comparison.
    EXPECT_TRUE(SamePixels(converted.get(), expected.get())); // made from the new source
    old->Release();
}

TEST(ImageCacheSources, TheCurrentSourceAgainChangesNothing)
{
    HeldData* data = new HeldData(MakePicture());
    CachePtr cache = NewCache();
    cache->SetSource(data->Unknown(), FALSE);
    cache->SetSource(data->Unknown(), FALSE);
    // Opened before the ask below, which passes no event and so blocks inside GetImage until the
    // picture is there.
    data->Open();
    ComPtr<IUnknown> out;
    ASSERT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), nullptr, 0), S_OK);
    EXPECT_EQ(data->asked.load(), 1);
    // Forced, it starts again.
    cache->SetSource(data->Unknown(), TRUE);
    ASSERT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), nullptr, 0), S_OK);
    EXPECT_EQ(data->asked.load(), 2);
    data->Release();
}

TEST(ImageCacheFailures, ExtractionFailureStaysUntilTheSourceChanges)
{
    // E_OUTOFMEMORY differs from the E_FAIL and E_ABORT the cache gives in other tests, so seeing
    // it shows that the source's own error is passed through.
    HeldData* data = new HeldData(MakePicture(), E_OUTOFMEMORY);
    data->Open();
    CachePtr cache = NewCache();
    cache->SetSource(data->Unknown(), FALSE);
    ComPtr<IUnknown> out;
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), E_OUTOFMEMORY);
    const int asked = data->asked.load(); // the source's own request and this format's
    // The second ask must be answered from the kept failure: the count of calls to the source may
    // not grow.
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), E_OUTOFMEMORY);
    EXPECT_EQ(data->asked.load(), asked);
    // The source set again by force starts again.
    cache->SetSource(data->Unknown(), TRUE);
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), E_OUTOFMEMORY);
    // Only growth is checked, since the exact number depends on how many requests the cache makes
    // for one ask.
    EXPECT_GT(data->asked.load(), asked);
    EXPECT_EQ(out.get(), nullptr);
    data->Release();
}

TEST(ImageCacheFailures, BadCalls)
{
    CachePtr cache = NewCache();
    ComPtr<IUnknown> out;
    Event event;
    EXPECT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, nullptr, event.handle, 0), E_POINTER);
    // Without a source there is nothing to wait for, so the answer is S_FALSE with or without an
    // event. S_FALSE passes SUCCEEDED, so a caller must also look at the returned pointer.
    EXPECT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), event.handle, 0), S_FALSE);
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), S_FALSE);
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_FALSE(cache->IsCurrent(GUID_NULL, 0));
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(cache->QueryInterface(IID_IKQImage, unknown.put_void()), E_NOINTERFACE);
    EXPECT_EQ(cache->QueryInterface(IID_IKQImageCache, nullptr), E_POINTER);
}

TEST(ImageCacheFailures, AWaitWithoutEventGivesUpAfterItsLimit)
{
    HeldData* data = new HeldData(MakePicture());
    CachePtr cache = NewCache();
    cache->SetWaitLimit(30);
    cache->SetSource(data->Unknown(), FALSE);
    ComPtr<IUnknown> out;
    // The gate stays closed during this call, so only the wait limit can end it.
    EXPECT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), nullptr, 0), E_ABORT);
    // Must come before the wait below: a worker still blocked in GetData could not let go of the
    // cache.
    data->Open();
    data->Release();
    cache.reset();
    EXPECT_TRUE(glaver::detail::WaitUntilNoImageCaches(10000)); // the worker lets go of the cache
}

TEST(ImageCacheWorker, TheLastCacheEndsTheWorkerAndANewOneStartsIt)
{
    // The worker is shared by all caches, and a cache from an earlier test may still be held by
    // it. Starting from none makes the checks on running and starts meaningful.
    ASSERT_TRUE(glaver::detail::WaitUntilNoImageCaches(10000));
    {
        CachePtr a = NewCache();
        CachePtr b = NewCache();
        EXPECT_TRUE(CKQImageCache::IsWorkerRunning());
        const unsigned starts = CKQImageCache::WorkerStarts();
        a.reset();
        EXPECT_TRUE(CKQImageCache::IsWorkerRunning());
        EXPECT_EQ(CKQImageCache::WorkerStarts(), starts);
    }
    // Checked without a wait: the worker has to be gone by the time the last cache's release
    // returns.
    EXPECT_FALSE(CKQImageCache::IsWorkerRunning());
    const unsigned before = CKQImageCache::WorkerStarts();
    CachePtr again = NewCache();
    EXPECT_TRUE(CKQImageCache::IsWorkerRunning());
    // The count runs on across tests, so only the difference is compared.
    EXPECT_EQ(CKQImageCache::WorkerStarts(), before + 1);
    ComPtr<IKQImage> picture = MakePicture();
    again->SetSource(picture.get(), FALSE);
    ComPtr<IUnknown> out;
    EXPECT_EQ(again->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), S_OK);
}

TEST(ImageCacheWorker, WithoutAWorkerAWaitFailsAtOnce)
{
    ASSERT_TRUE(glaver::detail::WaitUntilNoImageCaches(10000));
    // The failure is switched on only around the constructor, where a worker would be started, and
    // off again at once so that the later cache can start one.
    glaver::detail::SetImageCacheWorkerStartFails(true);
    CachePtr cache = NewCache();
    glaver::detail::SetImageCacheWorkerStartFails(false);
    EXPECT_FALSE(CKQImageCache::IsWorkerRunning());
    ComPtr<IKQImage> picture = MakePicture();
    cache->SetSource(picture.get(), FALSE);
    ComPtr<IUnknown> out;
    // The start would succeed by now, but asking for an image does not try it again; only a new
    // cache does.
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), E_FAIL);
    Event event;
    // With an event the answer must also be a failure. A pending answer would leave the caller
    // waiting for a signal that no worker is there to give.
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), event.handle, 0), E_FAIL);
    // What needs no conversion is still answered.
    EXPECT_EQ(cache->GetImage(GUID_NULL, IID_IKQImage, out.put_void(), nullptr, 0), S_OK);
    // The next cache starts a worker, and the first one's conversions are made.
    CachePtr next = NewCache();
    EXPECT_TRUE(CKQImageCache::IsWorkerRunning());
    // Same cache, same source, no forced reset: a failure for want of a worker is not kept, unlike
    // a failed extraction.
    EXPECT_EQ(cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), S_OK);
}

// Three threads make 15 caches each, 45 in all, so that creation, release and conversion overlap
// and the worker may end and start again in between.
TEST(ImageCacheWorker, CachesComeAndGoWhileTheWorkerConverts)
{
    ComPtr<IKQImage> picture = MakePicture();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&picture] {
            for (int i = 0; i < 15; ++i) {
                CKQImageCache* cache = new CKQImageCache;
                cache->SetSource(picture.get(), FALSE);
                Event event;
                ComPtr<IUnknown> out;
                // The result is not checked, because the loop is after overlap, not pictures. The
                // variant alternates between 0 and 1 with i.
                cache->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), event.handle, i & 1);
                // Waits for i = 0, 3, 6, 9 and 12, so some caches are released after their
                // conversion and the others possibly before it.
                if (i % 3 == 0)
                    event.Wait();
                // For i = 0, 5 and 10 the source is taken away first; at 5 and 10 that can happen
                // with the request still pending.
                if (i % 5 == 0)
                    cache->SetSource(nullptr, FALSE);
                cache->Release(); // often while its request is still queued: the worker ends it
            }
        });
    // All threads are joined before the last check, as they use the picture by reference.
    for (std::thread& thread : threads)
        thread.join();
    // After all the coming and going, a new cache must still find or start a worker that converts.
    CachePtr last = NewCache();
    last->SetSource(picture.get(), FALSE);
    ComPtr<IUnknown> out;
    EXPECT_EQ(last->GetImage(MFIF_RGBA_FLOAT, IID_IKQImage, out.put_void(), nullptr, 0), S_OK);
}
