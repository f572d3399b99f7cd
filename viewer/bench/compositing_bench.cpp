// A 1920 x 1080 RGBA frame composited into a 32-bit memory surface at zoom 1
// and 2, beside a plain copy of the same bytes: frames per second of each,
// and their ratio is what counts.
#include <glaver/blits.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times a frame blit through a stub surface backed by ordinary memory, against a memcpy of as many
// bytes as that surface holds. Each benchmark takes the zoom as its argument and does its setup
// before the timed loop, so allocation and pattern filling stay out of the figures. Both report
// iterations as a rate, which makes the results directly comparable at equal zoom.
constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;

// A direct 32-bit surface over memory of its own, showing the frame's user box.
class MemorySurface : public IViewerSurface {
public:
    // The cast comes first so the whole product is computed in size_t: 8,294,400 bytes at zoom 1,
    // 33,177,600 at zoom 2.
    explicit MemorySurface(int zoom) : m_bits(static_cast<size_t>(kWidth) * zoom * kHeight * zoom * 4)
    {
        m_viewport.size = VW_SIZE_VIEWPORT;
        m_viewport.kind = VWKIND_VIEWPORT;
        m_viewport.cxPixels = kWidth * zoom;
        m_viewport.cyPixels = kHeight * zoom;
        // The user box stays 1920 x 1080 while the pixel size grows, so the zoom lies in their
        // ratio: 3840 / 1920 = 2.
        m_viewport.userBox = {{0, 0}, {static_cast<double>(kWidth), static_cast<double>(kHeight)}};
        m_viewport.channels = VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE;
    }
    virtual ~MemorySurface() = default;
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is constant because the surface lives on Composite's stack; Release must never
    // delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetViewport(tagVWVIEWPORT* out) override
    {
        *out = m_viewport;
        return S_OK;
    }
    STDMETHODIMP GetRegion(IEnumVWBOX2D** out) override
    {
        HRESULT hr = VWCreateEnumVWBOX2D(CLSID_CListVWBOX2D, out);
        (*out)->AddBox(&m_viewport.userBox);
        return hr;
    }
    STDMETHODIMP BeginRender(tagVWSURFACEREQUEST* request, DWORD) override
    {
        // The kind must be checked before the downcast below, which is valid only for a direct
        // surface request.
        if (request->kind != VWKIND_DIRECTSURFACE)
            return E_FAIL;
        auto* d = static_cast<tagVWDIRECTSURFACE*>(request);
        d->viewport = m_viewport;
        d->bits = m_bits.data();
        // Rows are packed without padding: 7680 bytes at zoom 1, 15360 at zoom 2.
        d->scanlineSize = m_viewport.cxPixels * 4;
        d->bytesPerPixel = 4;
        d->depth = 32;
        return S_OK;
    }
    STDMETHODIMP EndRender(tagVWSURFACEREQUEST*) override { return S_OK; }
    STDMETHODIMP_(DWORD) GetSurfaceValue() override { return 0; }
    STDMETHODIMP_(int) GetSurfaceFlag() override { return 0; }
    STDMETHODIMP_(int) GetSurfaceType() override { return VW_SURFACE_DIB; }

private:
    tagVWVIEWPORT m_viewport{};
    std::vector<BYTE> m_bits;
};

platform::ComPtr<IKQImage> Frame()
{
    platform::ComPtr<IKQImage> image;
    qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, MFIF_RGBA_RAW_32, 0, image.put_void());
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* p = static_cast<BYTE*>(pixels);
    // The cast keeps the low byte, so index 37 gives 259 - 256 = 3. Neighbouring pixels differ in
    // every channel, and the pattern repeats every 64 pixels.
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight * 4; ++i)
        p[i] = static_cast<BYTE>(i * 7);
    image->SetAspect(kWidth, kHeight);
    return image;
}

void Composite(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    auto image = Frame();
    MemorySurface surface(zoom);
    for (auto _ : state)
        vwImageFieldBlitToSurface(&surface, image.get(), 0);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Composite)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void MemcpyOfTheSameBytes(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(kWidth) * zoom * kHeight * zoom * 4;
    // Filling both buffers here touches their memory before timing starts.
    std::vector<BYTE> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Keeps the compiler from dropping a copy whose result is never read.
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MemcpyOfTheSameBytes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
