/*
 * Splits image operations into bands of rows that the caller and a fixed set of helper threads run
 * together. Tolm is the core: it picks the number of bands, hands a BandJob to BandWorkers, waits
 * for all bands and folds their answers into one. Conversion and fill wrap the library's calls in
 * such bands, and the pan-zoom builds on both: fill the background, scale into a temporary image,
 * convert the visible part into place. Band arguments live on the caller's stack, which works
 * because Tolm returns only after the last band.
 */
#include <tolm/tolm.h>

#include <platform/processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Bands shorter than this cost more in handing over than they save.
constexpr LONG kMinBandRows = 32;

// One call's bands, taken one at a time by whichever thread is free.
struct BandJob {
    // callback and argument belong to the caller and hold only until Run returns. A late helper
    // may keep the job itself longer through its shared pointer, but by then every band is taken
    // and it does no more than raise next.
    CTolmMultiThreadingService::BandCallback callback = nullptr;
    void* argument = nullptr;
    LONG rows = 0;
    LONG bands = 0;
    std::vector<HRESULT> results;
    std::atomic<LONG> next{0};
    std::atomic<LONG> unfinished{0};
    std::mutex lock;
    std::condition_variable finished;

    // Runs the next band not yet taken; false when every band was taken.
    bool RunOne()
    {
        const LONG b = next.fetch_add(1);
        if (b >= bands)
            return false;
        // Each band ends where the next begins, and the remainder is spread: 100 rows in 3 bands
        // give 0-33, 33-66 and 66-100. Each band writes its own slot of results, so the slots need
        // no lock.
        const LONG first = rows * b / bands;
        const LONG last = rows * (b + 1) / bands;
        results[static_cast<std::size_t>(b)] = callback(first, last - first, argument);
        if (unfinished.fetch_sub(1) == 1) {
            // The lock keeps the notification from falling between the waiter's test of unfinished
            // and its going to sleep, where it would be lost.
            std::lock_guard hold(lock);
            finished.notify_all();
        }
        return true;
    }
};

// The threads that help with bands, started on first use and kept for the life of
// the process, so that a frame's conversion does not start and end threads (each
// with a stack to map and unmap). The calling thread runs bands of its own call
// too and waits only for bands already running, so a band that converts in bands
// itself never waits on a helper that waits on it.
class BandWorkers {
public:
    static BandWorkers& Instance()
    {
        // Never destroyed: its threads may still wait for work while the process ends.
        static BandWorkers* workers = new BandWorkers(CTolmMultiThreadingService::ThreadCount() - 1);
        return *workers;
    }

    // Queues the job, takes bands on the calling thread until none is left, then waits for those
    // that helpers still run. The call completes even if no helper ever wakes.
    void Run(const std::shared_ptr<BandJob>& job)
    {
        {
            std::lock_guard hold(m_lock);
            m_jobs.push_back(job);
        }
        m_wake.notify_all();
        while (job->RunOne()) {
        }
        {
            std::lock_guard hold(m_lock);
            const auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
            if (it != m_jobs.end())
                m_jobs.erase(it);
        }
        std::unique_lock hold(job->lock);
        job->finished.wait(hold, [&] { return job->unfinished.load() == 0; });
    }

private:
    // The count is one less than ThreadCount because the calling thread takes bands too.
    explicit BandWorkers(unsigned count)
    {
        try {
            for (unsigned i = 0; i < count; ++i)
                std::thread([this] { Work(); }).detach();
        } catch (const std::system_error&) {
            // Fewer helpers: the calling threads run the bands that are left.
        }
    }

    void Work()
    {
        for (;;) {
            std::shared_ptr<BandJob> job;
            {
                std::unique_lock hold(m_lock);
                m_wake.wait(hold, [&] { return !m_jobs.empty(); });
                // The job stays in the queue while it has bands, so that several helpers can join
                // it.
                job = m_jobs.front();
            }
            if (!job->RunOne()) {
                std::lock_guard hold(m_lock);
                // The caller or another helper may have removed the job meanwhile, so it is popped
                // only if it is still the one in front.
                if (!m_jobs.empty() && m_jobs.front() == job)
                    m_jobs.pop_front();
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<BandJob>> m_jobs;
};

} // namespace

unsigned CTolmMultiThreadingService::ThreadCount()
{
    // Counted once, as the helpers are started once: bands beyond the processors
    // only take turns on the same cores, and every band more is a thread woken a call.
    static const unsigned count = platform::ProcessorsWeMayRunOn();
    return count;
}

HRESULT CTolmMultiThreadingService::qbILConvertImageTolm(IUnknown* source, IUnknown* target, const GUID& format,
                                                         DWORD flags, const qbILBox* box, const qbILPoint* offset,
                                                         DWORD mask)
{
    platform::ComPtr<IKQImage> src;
    platform::ComPtr<IKQImage> dst;
    if (!source || !target || FAILED(source->QueryInterface(IID_IKQImage, src.put_void())) ||
        FAILED(target->QueryInterface(IID_IKQImage, dst.put_void())))
        return E_POINTER;
    // The first band runs alone when the target changes format, so the
    // re-allocation happens once before the other bands write.
    LONG sw = 0, sh = 0, tw = 0, th = 0;
    src->GetSize(&sw, &sh);
    dst->GetSize(&tw, &th);
    qbILBox whole = box ? *box : qbILBox{0, 0, sw, sh};
    whole.top = std::max<LONG>(whole.top, 0);
    whole.bottom = std::min<LONG>(whole.bottom, sh);
    const qbILPoint at = offset ? *offset : qbILPoint{0, 0};
    const LONG rows = whole.bottom - whole.top;
    // The same sum as in Tolm: 63 rows give 1 band, 64 give 2, and 1080 give 33 or ThreadCount,
    // whichever is less. With one band the library gets the call unchanged, format included.
    const LONG bands = std::clamp<LONG>(rows / kMinBandRows, 1, static_cast<LONG>(ThreadCount()));
    if (bands <= 1)
        return qbILConvertImage(source, target, format, flags, box, offset, mask);

    GUID targetFormat{};
    dst->GetFormat(&targetFormat);
    // Bands running side by side must not each change the target's format, so it is settled here
    // and they pass VEMTUID_NULL to keep it.
    if (format != VEMTUID_NULL && format != targetFormat) {
        // Re-format the target once, on this thread, with an empty region.
        const qbILBox none{0, 0, 0, 0};
        const HRESULT hr = qbILConvertImage(source, target, format, flags, &none, nullptr, mask);
        if (FAILED(hr))
            return hr;
    }
    struct Bands {
        IUnknown* source;
        IUnknown* target;
        DWORD flags;
        DWORD mask;
        qbILBox whole;
        qbILPoint at;
    } bandsOf{source, target, flags, mask, whole, at};
    // Without captures the lambda converts to the plain BandCallback pointer, so its values travel
    // through the argument.
    auto convertBand = [](LONG first, LONG count, void* argument) -> HRESULT {
        const auto& c = *static_cast<const Bands*>(argument);
        // With a box from row 100 and an offset y of 20, the band of 135 rows that starts at 270
        // reads rows 370 to 505 and writes from row 290.
        const qbILBox band{c.whole.left, c.whole.top + first, c.whole.right, c.whole.top + first + count};
        const qbILPoint bandAt{c.at.x, c.at.y + first};
        return qbILConvertImage(c.source, c.target, VEMTUID_NULL, c.flags, &band, &bandAt, c.mask);
    };
    return Tolm(convertBand, rows, &bandsOf);
}

HRESULT CTolmMultiThreadingService::qbILConvertImageTolm(IUnknown* source, REFIID iid, void** image, const GUID& format,
                                                         DWORD flags, DWORD mask)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    platform::ComPtr<IKQImage> src;
    if (!source || FAILED(source->QueryInterface(IID_IKQImage, src.put_void())))
        return E_POINTER;
    GUID wanted{};
    src->GetFormat(&wanted);
    // VEMTUID_NULL leaves the source's own format as the wanted one.
    if (format != VEMTUID_NULL)
        wanted = format;
    if (!qbILIsFormatConvertible(wanted))
        return E_INVALIDARG;
    LONG w = 0, h = 0;
    src->GetSize(&w, &h);
    platform::ComPtr<IKQImage> created;
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, w, h, wanted, 0, created.put_void());
    if (FAILED(hr))
        return hr;
    // The new image is created from size and format alone, so position and aspect are carried over
    // separately.
    double x = 0, y = 0, ww = 0, wh = 0;
    src->GetPosition(&x, &y);
    src->GetAspect(&ww, &wh);
    created->SetPosition(x, y);
    created->SetAspect(ww, wh);
    // The new image already has the wanted format, so the conversion keeps it. On failure the
    // caller's pointer stays null and the ComPtr releases the image.
    hr = qbILConvertImageTolm(source, created.get(), VEMTUID_NULL, flags, nullptr, nullptr, mask);
    if (FAILED(hr))
        return hr;
    return created->QueryInterface(iid, image);
}

HRESULT CTolmMultiThreadingService::Tolm(BandCallback callback, LONG rows, void* argument)
{
    if (!callback)
        return E_POINTER;
    if (rows <= 0)
        return S_FALSE;
    const LONG bands = std::clamp<LONG>(rows / kMinBandRows, 1, static_cast<LONG>(ThreadCount()));
    std::vector<HRESULT> results;
    if (bands == 1) {
        results.push_back(callback(0, rows, argument));
    } else {
        auto job = std::make_shared<BandJob>();
        job->callback = callback;
        job->argument = argument;
        job->rows = rows;
        job->bands = bands;
        job->results.assign(static_cast<std::size_t>(bands), S_OK);
        job->unfinished = bands;
        BandWorkers::Instance().Run(job);
        // Run has returned, so every slot is written and no thread touches the results any more.
        results = std::move(job->results);
    }
    HRESULT combined = S_FALSE;
    for (HRESULT hr : results) {
        // Every band has run by now; of several failures the one from the topmost band is
        // returned, whichever came first in time.
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            combined = S_OK;
    }
    return combined;
}

HRESULT CTolmMultiThreadingService::qbILCopyImageTolm(IUnknown* source, IUnknown* target, const qbILBox* box,
                                                      const qbILPoint* offset, DWORD mask)
{
    return qbILConvertImageTolm(source, target, VEMTUID_NULL, qbILGetAllFlags(), box, offset, mask);
}

namespace {

struct FillBands {
    IUnknown* image;
    const qbILColor* colour;
    DWORD mask;
    qbILBox area;
    const qbILBox* box2;
};

HRESULT FillBand(LONG first, LONG count, void* argument)
{
    const auto& fill = *static_cast<const FillBands*>(argument);
    const qbILBox band{fill.area.left, fill.area.top + first, fill.area.right, fill.area.top + first + count};
    return qbILFillImageWithColor(fill.image, *fill.colour, fill.mask, &band, fill.box2);
}

} // namespace

HRESULT CTolmMultiThreadingService::qbILFillImageWithColorTolm(IUnknown* image, const qbILColor& colour, DWORD mask,
                                                               const qbILBox* box, const qbILBox* box2)
{
    platform::ComPtr<IKQImage> face;
    if (!image || FAILED(image->QueryInterface(IID_IKQImage, face.put_void())))
        return E_POINTER;
    LONG w = 0, h = 0;
    face->GetSize(&w, &h);
    qbILBox area = box ? *box : qbILBox{0, 0, w, h};
    // Only the rows are clipped here, as the bands are cut from them; left and right go to the
    // library as given.
    area.top = std::max<LONG>(area.top, 0);
    area.bottom = std::min<LONG>(area.bottom, h);
    if (area.bottom <= area.top)
        return qbILFillImageWithColor(image, colour, mask, &area, box2);
    FillBands fill{image, &colour, mask, area, box2};
    const HRESULT hr = Tolm(&FillBand, area.bottom - area.top, &fill);
    // There were rows to fill, so S_FALSE means that no band failed and none answered S_OK; the
    // caller gets S_OK for that too.
    return hr == S_FALSE ? S_OK : hr;
}

HRESULT CTolmMultiThreadingService::qbILPanZoomHelperTolm(IUnknown* source, IUnknown* target, double scaleX,
                                                          double scaleY, double centreX, double centreY,
                                                          LONG interpolation, double rotation, const qbILBox* box,
                                                          const qbILPoint* offset, DWORD mask,
                                                          const qbILColor& background)
{
    (void)interpolation;
    platform::ComPtr<IKQImage> src, dst;
    if (!source || !target || FAILED(source->QueryInterface(IID_IKQImage, src.put_void())) ||
        FAILED(target->QueryInterface(IID_IKQImage, dst.put_void())))
        return E_POINTER;
    if (rotation != 0.0)
        return E_NOTIMPL;
    // The negated comparison also catches NaN, which compares false with everything; infinities
    // need isfinite.
    if (!(scaleX > 0.0) || !(scaleY > 0.0) || !std::isfinite(scaleX) || !std::isfinite(scaleY) ||
        !std::isfinite(centreX) || !std::isfinite(centreY))
        return E_INVALIDARG;
    LONG sw = 0, sh = 0, tw = 0, th = 0;
    src->GetSize(&sw, &sh);
    dst->GetSize(&tw, &th);
    const qbILPoint at = offset ? *offset : qbILPoint{0, 0};
    qbILBox area = box ? *box : qbILBox{0, 0, tw, th};
    // Moved first, then clipped to the target: {0, 0, 960, 540} moved by (1500, 100) in a 1920 by
    // 1080 target leaves {1500, 100, 1920, 640}.
    area = {std::max<LONG>(area.left + at.x, 0), std::max<LONG>(area.top + at.y, 0),
            std::min<LONG>(area.right + at.x, tw), std::min<LONG>(area.bottom + at.y, th)};
    if (area.right <= area.left || area.bottom <= area.top)
        return S_FALSE;
    HRESULT hr = qbILFillImageWithColorTolm(target, background, mask | QBIL_CHANNEL_SINGLE, &area, nullptr);
    if (FAILED(hr))
        return hr;
    const double placedW = std::round(sw * scaleX), placedH = std::round(sh * scaleY);
    // A source 100 wide scaled by 0.004 rounds to 0 and is refused; the upper limit keeps the
    // casts to LONG in range.
    if (placedW < 1 || placedH < 1 || placedW > (1 << 24) || placedH > (1 << 24))
        return E_INVALIDARG;
    GUID format{};
    dst->GetFormat(&format);
    // The whole source is scaled, in the target's format, even where little of it will show, so a
    // large zoom takes memory for the full scaled size.
    platform::ComPtr<IKQImage> scaled;
    if (FAILED(hr = qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(placedW), static_cast<LONG>(placedH),
                                            format, 0, scaled.put_void())) ||
        FAILED(hr = qbILScaleRegion(source, nullptr, scaled.get(), nullptr)))
        return hr;
    // The scaled picture's top-left in target pixels, then what of it falls inside the area.
    const LONG left = static_cast<LONG>(std::lround(centreX - placedW / 2));
    const LONG top = static_cast<LONG>(std::lround(centreY - placedH / 2));
    // At scale 2, a 1920 by 1080 source centred in a target of the same size becomes 3840 by 2160
    // with left -960 and top -540; from is then {960, 540, 2880, 1620} and to is (0, 0).
    const qbILBox from{std::max<LONG>(area.left - left, 0), std::max<LONG>(area.top - top, 0),
                       std::min<LONG>(area.right - left, static_cast<LONG>(placedW)),
                       std::min<LONG>(area.bottom - top, static_cast<LONG>(placedH))};
    // The scaled image lies wholly outside the area; the background is already painted, so nothing
    // is left to do.
    if (from.right <= from.left || from.bottom <= from.top)
        return S_OK;
    const qbILPoint to{left + from.left, top + from.top};
    return qbILConvertImageTolm(scaled.get(), target, VEMTUID_NULL, qbILGetAllFlags(), &from, &to, mask);
}
