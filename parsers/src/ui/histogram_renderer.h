// The histogram renderer of the import dialogs' histogram viewer: counts a
// picture's red, green and blue values into bins and draws each enabled
// channel's histogram as a filled outline in its colour over a black 8-bit
// BGRA canvas, with white markers at the black and white levels.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <vector>

struct IKQImage;

namespace harlen {

struct HistogramRange {
    float binWidth;
    float start;
    float end;
};

// The bins that suit a source pixel format.
HistogramRange HistogramRangeOf(const GUID& format);

class CHistogramRenderer {
public:
    static constexpr DWORD kRed = 1, kGreen = 2, kBlue = 4;

    CHistogramRenderer();
    ~CHistogramRenderer();
    CHistogramRenderer(const CHistogramRenderer&) = delete;
    CHistogramRenderer& operator=(const CHistogramRenderer&) = delete;

    // A new source drops the histograms of the old one; null clears it.
    HRESULT SetSource(IKQImage* source);
    void SetChannels(DWORD flags) { m_channels = flags & 7; }
    // A zoom not above 0 keeps the previous one.
    void SetZoom(float zoom)
    {
        if (zoom > 0)
            m_zoom = zoom;
    }
    DWORD Channels() const { return m_channels; }
    float Zoom() const { return m_zoom; }
    HRESULT SetCanvasSize(int width, int height);
    HRESULT Render();

    // The canvas, top row first, four bytes B G R A per pixel.
    const std::vector<std::uint8_t>& Canvas() const { return m_canvas; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    float VerticalMax() const { return m_verticalMax; }
    const std::vector<double>& Bins(int channel) const { return m_bins[channel]; }

private:
    HRESULT count();
    void blendColumn(int x, int fromRow, int toRow, int channel, float opacity);

    IKQImage* m_source = nullptr;
    DWORD m_channels = 7;
    float m_zoom = 1.0f;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_canvas;
    HistogramRange m_range{1.0f / 876, -0.0736301f, 1.0953196f};
    std::vector<double> m_bins[3];
    bool m_counted[3] = {false, false, false};
    float m_verticalMax = 1.0f;
};

} // namespace harlen
