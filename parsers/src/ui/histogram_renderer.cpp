/*
 * Draws a histogram in two stages: pixel values are counted into bins whose width and limits
 * depend on the source's format, then the bins are blended as coloured columns into a byte canvas.
 * The bins outlive a draw, so a zoom change redraws from them without reading the picture, while
 * setting a source discards them. A canvas size must be set before the first draw.
 */
#include "ui/histogram_renderer.h"

#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <algorithm>
#include <cmath>

namespace harlen {

namespace {

constexpr float kOpacity = 0.75f;

} // namespace

HistogramRange HistogramRangeOf(const GUID& format)
{
    ULONG channel = vemtGetChannelSizeFromFormat(format);
    if (vemtIsFormatFloat(format))
        return {1.0f / 1023, -0.2f, 1.2f};
    if (vemtIsFormatS2_14(format))
        return {1.0f / 1023, -2.0f, 2.0f};
    if (channel == 1)
        return vemtIsFormatVideoLevels(format) ? HistogramRange{1.0f / 219, -0.0753425f, 1.0936073f}
                                               : HistogramRange{1.0f / 255, 0.0f, 1.0f};
    if (channel == 2 && vemtIsFormatVideoLevels(format))
        return {1.0f / 876, -0.0736301f, 1.0953196f};
    return {1.0f / 1023, 0.0f, 1.0f};
}

CHistogramRenderer::CHistogramRenderer() = default;

CHistogramRenderer::~CHistogramRenderer()
{
    if (m_source)
        m_source->Release();
}

HRESULT CHistogramRenderer::SetSource(IKQImage* source)
{
    // The new reference is taken before the old one is dropped, so setting the same picture again
    // cannot destroy it in between.
    if (source)
        source->AddRef();
    if (m_source)
        m_source->Release();
    m_source = source;
    if (source) {
        GUID format{};
        source->GetFormat(&format);
        m_range = HistogramRangeOf(format);
    }
    for (int c = 0; c < 3; ++c) {
        m_bins[c].clear();
        m_counted[c] = false;
    }
    return S_OK;
}

HRESULT CHistogramRenderer::SetCanvasSize(int width, int height)
{
    // The upper limit caps the canvas at 16384 * 16384 * 4 bytes, or 1 GiB; a refused size leaves
    // the old canvas in place.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return E_INVALIDARG;
    m_width = width;
    m_height = height;
    m_canvas.assign(static_cast<size_t>(width) * height * 4, 0);
    return S_OK;
}

HRESULT CHistogramRenderer::count()
{
    GUID format{};
    m_source->GetFormat(&format);
    IKQImage* floats = nullptr;
    // Both branches leave one reference in floats for the Release at the end to give back.
    HRESULT hr = format == MFIF_RGBA_FLOAT ? (m_source->AddRef(), floats = m_source, S_OK)
                                           : qbILConvertImage(m_source, IID_IKQImage, reinterpret_cast<void**>(&floats),
                                                              MFIF_RGBA_FLOAT, qbILGetAllFlags(), 15);
    if (FAILED(hr) || !floats)
        return FAILED(hr) ? hr : E_FAIL;
    LONG width = 0, height = 0, rowBytes = 0;
    void* pixels = nullptr;
    floats->GetSize(&width, &height);
    floats->GetRowBytes(&rowBytes);
    floats->GetPixels(&pixels);
    auto bins = static_cast<size_t>(std::ceil((m_range.end - m_range.start) / m_range.binWidth));
    for (int c = 0; c < 3; ++c) {
        if (m_counted[c] || !(m_channels & (1u << c)))
            continue;
        m_bins[c].assign(bins, 0.0);
        m_counted[c] = true;
    }
    if (pixels) {
        for (LONG y = 0; y < height; ++y) {
            const float* row = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(pixels) + y * rowBytes);
            for (LONG x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (m_bins[c].empty())
                        continue;
                    // For full-range 8-bit input, 0.5 gives 127.5 and so bin 127.
                    double at = std::floor((row[4 * x + c] - m_range.start) / m_range.binWidth);
                    // Tested before the cast, because a negative or oversized double has no valid
                    // size_t value; NaN fails the test too and is left out.
                    if (at >= 0 && at < static_cast<double>(bins))
                        m_bins[c][static_cast<size_t>(at)] += 1.0;
                }
        }
    }
    floats->Release();
    return S_OK;
}

// Moves the target bytes towards 255: at opacity 0.75 a byte blended twice goes from 0 to 191 to
// 239. Rows are clipped to the canvas and toRow is excluded, but x is not clipped and must be
// below m_width.
void CHistogramRenderer::blendColumn(int x, int fromRow, int toRow, int channel, float opacity)
{
    for (int row = std::max(fromRow, 0); row < std::min(toRow, m_height); ++row) {
        std::uint8_t* p = &m_canvas[(static_cast<size_t>(row) * m_width + x) * 4];
        // B G R A: red is byte 2, green 1, blue 0; -1 blends white into every channel.
        for (int b = 0; b < 4; ++b) {
            bool target = channel < 0 || b == 3 || b == 2 - channel;
            if (target)
                p[b] = static_cast<std::uint8_t>(std::lround(p[b] + (255 - p[b]) * opacity));
        }
    }
}

HRESULT CHistogramRenderer::Render()
{
    if (m_canvas.empty())
        return E_UNEXPECTED;
    std::fill(m_canvas.begin(), m_canvas.end(), 0);
    if (!m_source)
        return S_OK;
    bool missing = false;
    for (int c = 0; c < 3; ++c)
        missing |= (m_channels & (1u << c)) && !m_counted[c];
    if (missing) {
        HRESULT hr = count();
        if (FAILED(hr))
            return hr;
    }
    double peak = 0;
    bool any = false;
    for (int c = 0; c < 3; ++c)
        if (m_channels & (1u << c)) {
            any = true;
            for (double v : m_bins[c])
                peak = std::max(peak, v);
        }
    // With no channel enabled, 1.0 keeps the scale below from being zero.
    if (!any)
        peak = 1.0;
    // The enabled channels share one scale, so their heights compare. With a peak of 1000, zoom 2
    // and 100 rows, the top stands for 500, and a count of 250 fills from row 50 down.
    m_verticalMax = static_cast<float>(peak / m_zoom);
    const double span = m_range.end - m_range.start;
    auto rowOf = [&](double countValue) {
        // The baseline is the bottom row; counts above the range are clipped at the top.
        double h = m_height * countValue / m_verticalMax;
        return m_height - static_cast<int>(std::lround(std::min<double>(h, m_height)));
    };
    for (int c = 0; c < 3; ++c) {
        if (!(m_channels & (1u << c)) || m_bins[c].empty())
            continue;
        for (int x = 0; x < m_width; ++x) {
            // Samples the value at the middle of the column; the clamp keeps the bin index valid
            // at the right edge.
            double v = m_range.start + span * (x + 0.5) / m_width;
            auto bin = static_cast<size_t>(
                std::clamp((v - m_range.start) / m_range.binWidth, 0.0, static_cast<double>(m_bins[c].size() - 1)));
            blendColumn(x, rowOf(m_bins[c][bin]), m_height, c, kOpacity);
        }
    }
    // Drawn last, to lie over the histogram. For a float source on 1400 columns, level 0.0 covers
    // columns 199 and 200.
    for (double level : {0.0, 1.0}) {
        int from = static_cast<int>(std::floor(m_width * (level - m_range.binWidth - m_range.start) / span));
        int to = static_cast<int>(std::ceil(m_width * (level + m_range.binWidth - m_range.start) / span));
        for (int x = std::max(from, 0); x < std::min(to, m_width); ++x)
            blendColumn(x, 0, m_height, -1, kOpacity);
    }
    return S_OK;
}

} // namespace harlen
