#include <tolm/tolm.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Bands shorter than this cost more in thread start-up than they save.
constexpr LONG kMinBandRows = 32;

} // namespace

unsigned CTolmMultiThreadingService::ThreadCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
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
    const LONG bands = std::clamp<LONG>(rows / kMinBandRows, 1, static_cast<LONG>(ThreadCount()));
    if (bands <= 1)
        return qbILConvertImage(source, target, format, flags, box, offset, mask);

    GUID targetFormat{};
    dst->GetFormat(&targetFormat);
    if (format != VEMTUID_NULL && format != targetFormat) {
        // Re-format the target once, on this thread, with an empty region.
        const qbILBox none{0, 0, 0, 0};
        const HRESULT hr = qbILConvertImage(source, target, format, flags, &none, nullptr, mask);
        if (FAILED(hr))
            return hr;
    }
    std::vector<HRESULT> results(static_cast<std::size_t>(bands), S_OK);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands));
    for (LONG b = 0; b < bands; ++b) {
        const LONG first = whole.top + rows * b / bands;
        const LONG last = whole.top + rows * (b + 1) / bands;
        workers.emplace_back([&, b, first, last] {
            const qbILBox band{whole.left, first, whole.right, last};
            const qbILPoint bandAt{at.x, at.y + (first - whole.top)};
            results[static_cast<std::size_t>(b)] =
                qbILConvertImage(source, target, VEMTUID_NULL, flags, &band, &bandAt, mask);
        });
    }
    for (std::thread& t : workers)
        t.join();
    HRESULT combined = S_FALSE; // nothing converted in any band
    for (HRESULT hr : results) {
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            combined = S_OK;
    }
    return combined;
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
    double x = 0, y = 0, ww = 0, wh = 0;
    src->GetPosition(&x, &y);
    src->GetAspect(&ww, &wh);
    created->SetPosition(x, y);
    created->SetAspect(ww, wh);
    hr = qbILConvertImageTolm(source, created.get(), VEMTUID_NULL, flags, nullptr, nullptr, mask);
    if (FAILED(hr))
        return hr;
    return created->QueryInterface(iid, image);
}
