#include <oskelgpu/oskelgpu.h>

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <mutex>

namespace oskelgpu {
namespace {

struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool tried = false;
    bool ready = false;
    std::string vendor;
    std::string renderer;
    uint32_t memory = 0;
};

std::recursive_mutex g_lock;
Context g_context;

EGLDisplay OpenDisplay()
{
    // Without a window system the surfaceless platform needs no screen.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
            return d;
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
        return d;
    return EGL_NO_DISPLAY;
}

bool Make(Context& c)
{
    c.display = OpenDisplay();
    if (c.display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(c.display, attributes, &config, 1, &count))
        count = 0;
    c.context = eglCreateContext(c.display, count ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (c.context == EGL_NO_CONTEXT || !eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context))
        return false;
    auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "");
    };
    c.vendor = text(GL_VENDOR);
    c.renderer = text(GL_RENDERER);
    const std::string extensions = text(GL_EXTENSIONS);
    if (extensions.find("GL_NVX_gpu_memory_info") != std::string::npos) {
        GLint kilobytes = 0;
        glGetIntegerv(0x9047 /* GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kilobytes);
        c.memory = static_cast<uint32_t>(kilobytes / 1024);
    } else if (extensions.find("GL_ATI_meminfo") != std::string::npos) {
        GLint values[4] = {};
        glGetIntegerv(0x87FC /* GL_TEXTURE_FREE_MEMORY_ATI */, values);
        c.memory = static_cast<uint32_t>(values[0] / 1024);
    }
    eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return !c.renderer.empty();
}

} // namespace

// Holds the library's lock with the context current on this thread.
class Current {
public:
    Current() : m_guard(g_lock)
    {
        m_ok = Initialize() == S_OK &&
               eglMakeCurrent(g_context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g_context.context);
    }
    ~Current() { eglMakeCurrent(g_context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    explicit operator bool() const { return m_ok; }

private:
    std::lock_guard<std::recursive_mutex> m_guard;
    bool m_ok = false;
};

HRESULT Initialize()
{
    std::lock_guard guard(g_lock);
    if (!g_context.tried) {
        g_context.tried = true;
        g_context.ready = Make(g_context);
    }
    return g_context.ready ? S_OK : E_FAIL;
}

std::string Vendor()
{
    return Initialize() == S_OK ? g_context.vendor : std::string();
}

std::string Renderer()
{
    return Initialize() == S_OK ? g_context.renderer : std::string();
}

uint32_t VideoMemoryMegabytes()
{
    return Initialize() == S_OK ? g_context.memory : 0;
}

HRESULT GpuImage::Create(uint32_t rowBytes, uint32_t rows, std::unique_ptr<GpuImage>* out)
{
    if (!out)
        return E_POINTER;
    out->reset();
    if (rowBytes == 0 || rows == 0 || static_cast<uint64_t>(rowBytes) * rows > 0x7FFFFFFF)
        return E_INVALIDARG;
    Current current;
    if (!current)
        return E_FAIL;
    std::unique_ptr<GpuImage> image(new GpuImage(rowBytes, rows));
    glGenTextures(1, &image->m_texture);
    glBindTexture(GL_TEXTURE_2D, image->m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(rowBytes), static_cast<GLsizei>(rows), 0, GL_RED,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenBuffers(1, &image->m_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, image->m_buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(image->Size()), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
        return E_OUTOFMEMORY;
    *out = std::move(image);
    return S_OK;
}

GpuImage::~GpuImage()
{
    Current current;
    if (!current)
        return;
    if (m_mapped) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    glDeleteBuffers(1, &m_buffer);
    glDeleteTextures(1, &m_texture);
}

HRESULT GpuImage::Map(unsigned char** data)
{
    if (!data)
        return E_POINTER;
    if (m_mapped) {
        *data = m_mapped;
        return S_FALSE;
    }
    Current current;
    if (!current)
        return E_FAIL;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
    void* p = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(Size()),
                               GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!p)
        return E_FAIL;
    m_mapped = static_cast<unsigned char*>(p);
    *data = m_mapped;
    return S_OK;
}

HRESULT GpuImage::Unmap()
{
    if (!m_mapped)
        return S_FALSE;
    Current current;
    if (!current)
        return E_FAIL;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
    const GLboolean intact = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    m_mapped = nullptr;
    // The texture takes the object's bytes in GPU memory: no copy through the host.
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(m_rowBytes), static_cast<GLsizei>(m_rows), GL_RED,
                    GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return intact && glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

HRESULT GpuImage::ReadBack(unsigned char* data, uint32_t size)
{
    if (!data)
        return E_POINTER;
    if (size < Size())
        return E_INVALIDARG;
    Current current;
    if (!current)
        return E_FAIL;
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, data);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

} // namespace oskelgpu
