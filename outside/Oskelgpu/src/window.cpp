/*
 * Keeps a picture's size, background, pan and zoom, and draws the input with them on request. The
 * setters only store values; Execute does the drawing, creating its target on first use and
 * keeping it until the size changes.
 */
#include <oskelgpu/oskelgpu.h>

namespace oskelgpu {

void GpuWindow::SetSize(uint32_t width, uint32_t height)
{
    // An unchanged size keeps the target and last pixels; a new one drops both.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    m_target.reset();
    m_pixels.clear();
}

void GpuWindow::SetBackgroundColour(const float (&colour)[4])
{
    for (int i = 0; i < 4; ++i)
        m_background[i] = colour[i];
}

void GpuWindow::SetZoom(double panX, double panY, double zoomX, double zoomY)
{
    m_pan[0] = panX;
    m_pan[1] = panY;
    m_zoom[0] = zoomX;
    m_zoom[1] = zoomY;
}

HRESULT GpuWindow::Execute()
{
    if (!m_input || m_width == 0 || m_height == 0)
        return S_FALSE;
    if (m_zoom[0] == 0 || m_zoom[1] == 0)
        return E_INVALIDARG;
    if (!m_target) {
        const HRESULT hr = GpuImage::Create(m_width * 4, m_height, &m_target);
        if (FAILED(hr))
            return hr;
    }
    // The window's picture is one quad of the input: scaled, then moved.
    const double transform[9] = {m_zoom[0], 0, m_pan[0], 0, m_zoom[1], m_pan[1], 0, 0, 1};
    HRESULT hr = PerspectiveTransform(*m_input, *m_target, transform, m_background);
    if (FAILED(hr))
        return hr;
    // Reading into a local first leaves m_pixels holding the previous picture when the read fails.
    std::vector<unsigned char> drawn(m_target->Size());
    hr = m_target->ReadBack(drawn.data(), static_cast<uint32_t>(drawn.size()));
    if (FAILED(hr))
        return hr;
    m_pixels = std::move(drawn);
    return S_OK;
}

} // namespace oskelgpu
