// The GPU image library: one offscreen OpenGL context per process, the
// driver's identity, and images held in GPU memory with pixel-buffer objects
// that map into host memory. Results are 32-bit codes, negative on failure.
#pragma once

#include <platform/hresult.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oskelgpu {

// Makes the context on first use; E_FAIL when no OpenGL driver answers.
HRESULT Initialize();
std::string Vendor();
std::string Renderer();
// Megabytes of graphics memory the driver reports; 0 when it does not tell.
uint32_t VideoMemoryMegabytes();

// A picture of rows of bytes in GPU memory, with a pixel-buffer object for
// host access: Map gives the object's memory, Unmap sends it to the texture.
class GpuImage {
public:
    // E_FAIL without a context, E_INVALIDARG for an empty size.
    static HRESULT Create(uint32_t rowBytes, uint32_t rows, std::unique_ptr<GpuImage>* out);
    ~GpuImage();
    GpuImage(const GpuImage&) = delete;
    GpuImage& operator=(const GpuImage&) = delete;

    uint32_t RowBytes() const { return m_rowBytes; }
    uint32_t Rows() const { return m_rows; }
    uint32_t Size() const { return m_rowBytes * m_rows; }
    bool IsMapped() const { return m_mapped != nullptr; }

    HRESULT Map(unsigned char** data);
    HRESULT Unmap();
    // The texture's bytes, read back from GPU memory.
    HRESULT ReadBack(unsigned char* data, uint32_t size);
    unsigned int Texture() const { return m_texture; }

private:
    GpuImage(uint32_t rowBytes, uint32_t rows) : m_rowBytes(rowBytes), m_rows(rows) {}

    uint32_t m_rowBytes;
    uint32_t m_rows;
    unsigned int m_texture = 0;
    unsigned int m_buffer = 0;
    unsigned char* m_mapped = nullptr;
};

// Draws the source picture into the target's texture through the 3-by-3
// transform (row major: a source point (x, y, 1) lands on M * (x, y, 1) of the
// target, in pixels from the left of the first row), sampling bilinearly with
// the edge pixels repeated; target pixels whose source point lies outside the
// source take the colour (channels 0 to 1). Pixels are four bytes, so each
// image's row bytes are four times its width. E_INVALIDARG for other row
// bytes or a transform without inverse, E_FAIL without a context.
HRESULT PerspectiveTransform(const GpuImage& source, GpuImage& target, const double (&transform)[9],
                             const float (&colour)[4]);

// A picture of four-byte pixels that OpenGL draws into. While it lives, the
// context is current on the thread that made it (the library's lock is held)
// with the picture as the framebuffer, the viewport its size and the
// projection one unit a pixel from its bottom-left corner, so that a
// caller's own OpenGL calls land in it.
class DrawTarget {
public:
    // E_INVALIDARG for an empty size, E_FAIL without a context.
    static HRESULT Create(uint32_t width, uint32_t height, std::unique_ptr<DrawTarget>* out);
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // The pixels as RGBA rows, the bottom row first (OpenGL's order);
    // E_INVALIDARG when size is smaller than width × height × 4.
    HRESULT ReadPixels(unsigned char* data, uint32_t size) const;

private:
    DrawTarget(uint32_t width, uint32_t height);
    class Holder;

    uint32_t m_width;
    uint32_t m_height;
    unsigned int m_frame = 0;
    unsigned int m_colour = 0;
    std::unique_ptr<Holder> m_holder;
};

// The picture of a window drawn on the GPU: the input image magnified by the
// zoom and placed at the pan (pixels from the window's bottom-left corner,
// image rows counted from the bottom), the rest of the window in the
// background colour. Nothing reaches a screen here: Execute keeps the drawn
// picture for the window's owner to present. The display and interpolation
// modes are kept for their callers; the drawing samples bilinearly.
class GpuWindow {
public:
    GpuWindow() = default;
    virtual ~GpuWindow() = default;
    GpuWindow(const GpuWindow&) = delete;
    GpuWindow& operator=(const GpuWindow&) = delete;

    void SetSize(uint32_t width, uint32_t height);
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    void SetWindow(void* window) { m_window = window; }
    void* Window() const { return m_window; }
    void SetDisplayMode(int mode) { m_displayMode = mode; }
    void SetInterpolationMode(int mode) { m_interpolation = mode; }
    void SetBackgroundColour(const float (&colour)[4]);
    void SetZoom(double panX, double panY, double zoomX, double zoomY);
    // Not owned; it must live until Execute has drawn it.
    void SetInputImage(const GpuImage* image) { m_input = image; }
    // S_FALSE without an input or with an empty size; E_INVALIDARG for a
    // zoom of 0; E_FAIL without a context.
    HRESULT Execute();
    // The last picture drawn: RGBA rows of Width() pixels, the bottom row
    // first; empty before the first Execute of the current size.
    const std::vector<unsigned char>& Pixels() const { return m_pixels; }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    void* m_window = nullptr;
    int m_displayMode = 0;
    int m_interpolation = 0;
    float m_background[4] = {0, 0, 0, 1};
    double m_pan[2] = {0, 0};
    double m_zoom[2] = {1, 1};
    const GpuImage* m_input = nullptr;
    std::unique_ptr<GpuImage> m_target;
    std::vector<unsigned char> m_pixels;
};

} // namespace oskelgpu

// The names under which the media core's callers know the GPU window and a GPU image.
using qbOSKELGPUWnd = oskelgpu::GpuWindow;
using IKQGPUImage = oskelgpu::GpuImage;
