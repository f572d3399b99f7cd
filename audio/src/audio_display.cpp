// The waveform of an audio block: one lane per channel with a centre line,
// drawn from a {minimum, maximum} summary of one column per pixel, or from
// the samples themselves when there are fewer of them than pixels. The
// lines are painted with QPainter on the pixels of the context's bitmap.
#include "audio_data.h"

#include <kestral/time_span.h>

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sonvar {

namespace {

// How far the display may zoom past a summary's elements.
constexpr double kZoomTolerance = 1.0 / (1 << 23);

// The bitmap selected into a memory context, which keeps it selected.
HBITMAP SelectedBitmap(HDC dc)
{
    // SelectObject hands back the object it displaces, so selecting a throwaway bitmap reveals the
    // current one. Bitmaps can be selected only into memory contexts; for another kind of context
    // the call yields null, and so does this function.
    HBITMAP probe = CreateBitmap(1, 1, 1, 32, nullptr);
    if (!probe)
        return nullptr;
    HGDIOBJ current = SelectObject(dc, probe);
    // The original goes back first, because a bitmap still selected into a context cannot be
    // deleted.
    if (current)
        SelectObject(dc, current);
    DeleteObject(probe);
    return static_cast<HBITMAP>(current);
}

// The negative height asks GDI for rows from the top down, the order in which QImage stores them.
// At 32 bits a pixel the rows need no padding, so both sides agree on width * 4 bytes a row.
BITMAPINFO TopDownRows(LONG width, LONG height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The context's pixels as an image to paint on, and back into the context.
class ContextCanvas {
public:
    // Reads the whole bitmap, not just the clipped part, so painting can use the context's pixel
    // positions unchanged. Every failure leaves m_image null, which IsValid() reports.
    explicit ContextCanvas(HDC dc) : m_dc(dc)
    {
        m_bitmap = SelectedBitmap(dc);
        BITMAP description{};
        if (!m_bitmap || GetObjectW(m_bitmap, sizeof description, &description) == 0 || description.bmWidth <= 0 ||
            description.bmHeight <= 0)
            return;
        m_image = QImage(description.bmWidth, description.bmHeight, QImage::Format_RGB32);
        BITMAPINFO info = TopDownRows(description.bmWidth, description.bmHeight);
        if (GetDIBits(dc, m_bitmap, 0, static_cast<UINT>(description.bmHeight), m_image.bits(), &info,
                      DIB_RGB_COLORS) != description.bmHeight)
            m_image = QImage();
    }
    bool IsValid() const { return !m_image.isNull(); }
    QImage& Image() { return m_image; }
    // Copies the painted area back; FALSE when the context refuses it.
    BOOL WriteBack(const RECT& area)
    {
        // The image becomes a device bitmap first and is then blitted, so only `area` changes and
        // the context's own clipping still applies.
        BITMAPINFO info = TopDownRows(m_image.width(), m_image.height());
        HBITMAP painted = CreateDIBitmap(m_dc, &info.bmiHeader, CBM_INIT, m_image.constBits(), &info, DIB_RGB_COLORS);
        if (!painted)
            return FALSE;
        HDC source = CreateCompatibleDC(m_dc);
        BOOL done = FALSE;
        if (source) {
            HGDIOBJ old = SelectObject(source, painted);
            done = BitBlt(m_dc, area.left, area.top, area.right - area.left, area.bottom - area.top, source, area.left,
                          area.top, SRCCOPY);
            // Deselects the bitmap so that DeleteObject below can free it.
            SelectObject(source, old);
            DeleteDC(source);
        }
        DeleteObject(painted);
        return done;
    }

private:
    // Both handles are borrowed: the canvas neither deletes the context nor its bitmap.
    HDC m_dc;
    HBITMAP m_bitmap = nullptr;
    QImage m_image;
};

} // namespace

// Stores what Draw needs: the rectangle, the span in samples and the width the whole block would
// have at this zoom. For 48000 samples at 48000 Hz, with half a second shown in 100 pixels, that
// is 200 pixels a second and a block width of 200. A refused span changes nothing, while the later
// returns come after the rectangle and span are stored.
STDMETHODIMP CKQAudioData::SetDisplayArea(const RECT* rect, const tagKQTIMESPAN* span)
{
    if (!rect)
        return E_POINTER;
    const double rate = m_rate;
    const double dataStart = static_cast<double>(m_start);
    const double dataLength = static_cast<double>(GetEnd() - m_start);
    double start = dataStart;
    double length = dataLength;
    if (span) {
        start = span->start.seconds * rate;
        length = (span->stop.seconds - span->start.seconds) * rate;
        // The span must lie within the block's own.
        const double tolerance = 1e-6;
        if (length < 0 || start < dataStart - tolerance || start + length > dataStart + dataLength + tolerance)
            return KQ_E_AUDIO_SPAN_OUTSIDE;
    }
    m_displayRect = *rect;
    m_displayStart = start;
    m_displayLength = length;
    const LONG width = rect->right - rect->left;
    // Written as !(length > 0) so that a NaN length also ends here, before it is used as a
    // divisor.
    if (width < 1 || !(length > 0) || rate <= 0)
        return S_FALSE;
    const double pixelsPerSecond = width / (length / rate);
    const double elementsPerSecond = rate / m_samplesPerElement;
    // A summary has no detail finer than its elements. With 480 samples per element at 48000 Hz
    // there are 100 elements a second, so 100 pixels a second pass and 200 are refused. Blocks of
    // single samples may be zoomed further.
    if (pixelsPerSecond - elementsPerSecond > kZoomTolerance && m_samplesPerElement != 1.0)
        return KQ_E_AUDIO_SUMMARY_ZOOM;
    const double dataWidth = dataLength / rate * pixelsPerSecond;
    // The clamp keeps the conversion to DWORD within range at extreme zooms.
    const auto displayWidth = static_cast<DWORD>(std::clamp(dataWidth, 0.0, 4294967295.0));
    // The summary has one column per pixel of the whole block, so a new width makes it stale,
    // while scrolling at the same zoom keeps it.
    if (displayWidth != m_displayWidth)
        m_dirty = true;
    m_displayWidth = displayWidth;
    return S_OK;
}

bool CKQAudioData::EnsureSummary(DWORD width)
{
    if (!m_summary.empty() && !m_dirty)
        return true;
    if (m_count >= width) {
        // Only float samples and summaries can be reduced.
        if (m_type == WAVE_FORMAT_PCM || width == 0 || FAILED(BuildSummary(width, m_summary))) {
            // Cleared so that a half-built summary is neither drawn nor taken for a valid one by
            // the next call.
            m_summary.clear();
            return false;
        }
        m_dirty = false;
        return true;
    }
    // Fewer elements than pixels, and each stands for several samples: there are no single samples
    // to draw instead.
    if (m_samplesPerElement > 1.0)
        return false;
    m_summary.clear();
    return true;
}

// Returns S_FALSE when there is nothing to paint. That includes a call before SetDisplayArea,
// because the rectangle is then still empty.
STDMETHODIMP CKQAudioData::Draw(HDC dc)
{
    RECT clip{};
    const int kind = GetClipBox(dc, &clip);
    if (kind == RGN_ERROR)
        return E_UNEXPECTED;
    if (kind == NULLREGION)
        return S_FALSE;
    const RECT& display = m_displayRect;
    RECT drawn = {std::max(clip.left, display.left), std::max(clip.top, display.top),
                  std::min(clip.right, display.right), std::min(clip.bottom, display.bottom)};
    if (drawn.left >= drawn.right || drawn.top >= drawn.bottom)
        return S_FALSE;
    // No channels or no elements: there is no lane to draw.
    if (m_channels.empty() || m_count == 0)
        return S_FALSE;
    const DWORD width = m_displayWidth;
    if (!EnsureSummary(width))
        return E_FAIL;
    const bool summary = !m_summary.empty();
    if (!summary && m_samplesPerElement != 1.0)
        return E_UNEXPECTED;

    ContextCanvas canvas(dc);
    if (!canvas.IsValid())
        return E_FAIL;
    QPainter painter(&canvas.Image());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setClipRect(QRect(drawn.left, drawn.top, drawn.right - drawn.left, drawn.bottom - drawn.top));

    const double pixelsPerElement = static_cast<double>(width) / m_count;
    // Half a lane's height. Two channels in 200 pixels give 50: centres at 50 and 150 below the
    // top, with the separator at 100.
    const double half = static_cast<double>(display.bottom - display.top) / (2.0 * m_channels.size());
    // Elements of the block that lie to the left of the display.
    const double offset = std::max(0.0, (m_displayStart - static_cast<double>(m_start)) / m_samplesPerElement);
    for (std::size_t lane = 0; lane < m_channels.size(); ++lane) {
        // Lanes are placed within the display rectangle.
        const int centre = display.top + static_cast<int>((2.0 * lane + 1.0) * half);
        if (lane > 0) {
            const int separator = centre - static_cast<int>(half);
            painter.drawLine(drawn.left, separator, drawn.right - 1, separator);
        }
        painter.drawLine(drawn.left, centre, drawn.right - 1, centre);

        if (summary) {
            // The summary column at the display's left edge. An offset of 24000 in 48000 elements
            // drawn 200 pixels wide gives column 100; a clip that begins 10 pixels further in
            // starts at 110.
            const auto o = static_cast<LONG>(offset * pixelsPerElement);
            const LONG first = std::min<LONG>(o + drawn.left - display.left, static_cast<LONG>(width));
            // One column more than the clip needs, so the polyline runs on to its edge. The limit
            // to `width` keeps the index inside the summary.
            const LONG end = std::min<LONG>(o + drawn.right + 1 - display.left, static_cast<LONG>(width));
            if (first < 0 || end <= first)
                continue;
            const auto* pairs = reinterpret_cast<const float*>(m_summary[lane].data());
            QPolygon maxima;
            QPolygon minima;
            for (LONG column = first; column < end; ++column) {
                const int x = drawn.left + (column - first);
                // Each pair holds the minimum, then the maximum. Values are subtracted because y
                // grows downwards.
                maxima << QPoint(x, centre - static_cast<int>(pairs[2 * column + 1] * half));
                minima << QPoint(x, centre - static_cast<int>(pairs[2 * column] * half));
            }
            painter.drawPolyline(maxima);
            painter.drawPolyline(minima);
            continue;
        }

        const auto base = static_cast<LONGLONG>(offset);
        // `index` counts elements from the display's left edge and `base` those scrolled past, so
        // base + index addresses the sample.
        LONGLONG first = static_cast<LONGLONG>(std::floor((drawn.left - display.left) / pixelsPerElement));
        // One neighbour on each side, where the block has one, lets the line enter and leave the
        // clip at the right slope.
        if (base >= 1)
            --first;
        LONGLONG end = static_cast<LONGLONG>(std::ceil((drawn.right - display.left) / pixelsPerElement));
        if (base + end < static_cast<LONGLONG>(m_count))
            ++end;
        end = std::min<LONGLONG>(end, static_cast<LONGLONG>(m_count) - base);
        if (base + first > static_cast<LONGLONG>(m_count))
            continue;
        const std::uint8_t* samples = m_channels[lane].data();
        QPolygon line;
        for (LONGLONG index = first; index < end; ++index) {
            const LONGLONG element = base + index;
            if (element < 0)
                continue;
            double value;
            if (m_type == WAVE_FORMAT_PCM)
                value = reinterpret_cast<const std::int16_t*>(samples)[element] / 32768.0;
            else if (m_type == KQ_WAVE_FORMAT_PEAKS)
                value = reinterpret_cast<const float*>(samples)[2 * element + 1];
            else
                value = reinterpret_cast<const float*>(samples)[element];
            // Holds louder samples at the lane's edge, as value * half then stays within half a
            // lane.
            value = std::clamp(value, -1.0, 1.0);
            line << QPoint(display.left + static_cast<int>(index * pixelsPerElement),
                           centre - static_cast<int>(value * half));
        }
        painter.drawPolyline(line);
    }
    // The painter would otherwise stay active on the image while WriteBack reads its pixels.
    painter.end();
    return canvas.WriteBack(drawn) ? S_OK : E_FAIL;
}

} // namespace sonvar
