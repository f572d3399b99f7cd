/*
 * Keeps one process-wide EGL context behind a lock and runs the OpenGL work on it, binding no
 * window surface. Each GpuImage or PerspectiveTransform call that reaches the GPU builds a
 * Current, which takes the lock, makes the context on first use and binds it to the calling thread
 * until the call ends. DrawTarget keeps such a Current for its whole life instead, so a caller's
 * own OpenGL calls can draw into its framebuffer. Image bytes travel from host memory through a
 * mapped buffer into a texture, and PerspectiveTransform goes from texture to texture.
 */
#include <oskelgpu/oskelgpu.h>

// Must stand before the GL headers: glext.h declares functions such as glGenBuffers only when this
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <mutex>

namespace oskelgpu {
namespace {

struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    // Set before the first attempt to make the context, while ready records its outcome, so a
    // failed start is remembered and not repeated.
    bool tried = false;
    bool ready = false;
    std::string vendor;
    std::string renderer;
    uint32_t memory = 0;
};

// Recursive because one thread takes it more than once: Current locks it and then calls
// Initialize, which locks it again, and a GpuImage that fails in Create is destroyed while Create
// still holds it.
std::recursive_mutex g_lock;
Context g_context;

// Tries the surfaceless platform first and falls back to the default display. A display counts
// only once eglInitialize accepts it, so the result is either ready for use or EGL_NO_DISPLAY.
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

// Fills the context's fields and leaves it bound to no thread. False means that the display, the
// context or the renderer's name could not be had; the caller holds the lock.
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
    // With no matching config the context is made without one, which suits this code because it
    // never binds an EGL surface. The null attribute list asks for no particular version or
    // profile; DrawTarget needs the fixed-function matrix calls that a core profile lacks.
    c.context = eglCreateContext(c.display, count ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (c.context == EGL_NO_CONTEXT || !eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context))
        return false;
    // glGetString may return null, from which a std::string must not be built, so null becomes an
    // empty string.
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
        // The driver answers in kilobytes: 8388608 becomes 8192 megabytes.
        c.memory = static_cast<uint32_t>(kilobytes / 1024);
    } else if (extensions.find("GL_ATI_meminfo") != std::string::npos) {
        // This query writes four integers, so the array needs all four places although only the
        // first is used. It tells the free texture memory, not the total.
        GLint values[4] = {};
        glGetIntegerv(0x87FC /* GL_TEXTURE_FREE_MEMORY_ATI */, values);
        c.memory = static_cast<uint32_t>(values[0] / 1024);
    }
    // A context can be current on only one thread at a time, so it is released here for whichever
    // thread builds the next Current.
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
    // The body runs before m_guard is destroyed, so the context is released while the lock is
    // still held. Otherwise another thread could try to bind it while it was still current here.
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
    // The text is written only during the first Initialize, under the lock, so it can be read here
    // after the lock is released.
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
    // The product is taken in 64 bits so that Size(), a 32-bit product, cannot wrap: 65536 by
    // 65536 would give 0 there, but is refused here.
    if (rowBytes == 0 || rows == 0 || static_cast<uint64_t>(rowBytes) * rows > 0x7FFFFFFF)
        return E_INVALIDARG;
    Current current;
    if (!current)
        return E_FAIL;
    std::unique_ptr<GpuImage> image(new GpuImage(rowBytes, rows));
    glGenTextures(1, &image->m_texture);
    glBindTexture(GL_TEXTURE_2D, image->m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Each byte is one texel of a single-channel texture, so the texture's width is the row's
    // bytes: a row of 100 four-byte pixels is 400 texels wide.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(rowBytes), static_cast<GLsizei>(rows), 0, GL_RED,
                 GL_UNSIGNED_BYTE, nullptr);
    // One level only: without mipmaps the default filter leaves the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenBuffers(1, &image->m_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, image->m_buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(image->Size()), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // On an error the local image goes out of scope and its destructor deletes the texture and
    // buffer; out stays empty.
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
    // A second Map without Unmap gives the same pointer and S_FALSE. Maps are not counted, so one
    // Unmap ends them all.
    if (m_mapped) {
        *data = m_mapped;
        return S_FALSE;
    }
    Current current;
    if (!current)
        return E_FAIL;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
    // Without an invalidate flag the buffer keeps its earlier bytes, so a caller may change just a
    // part. They are the buffer's bytes, not the texture's: what PerspectiveTransform draws is
    // seen through ReadBack, and the next Unmap replaces it in the texture.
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
    // The buffer must be unmapped before OpenGL may read from it. False means its contents were
    // lost while mapped; the pointer is dead either way, and the call then returns E_FAIL.
    const GLboolean intact = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    m_mapped = nullptr;
    // The texture takes the object's bytes in GPU memory: no copy through the host.
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // Rows are packed without padding. Under the default alignment of 4, rows of 6 bytes would be
    // read as 8 bytes apart.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With an unpack buffer bound, the last argument is an offset into that buffer, so nullptr
    // means its first byte.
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
    // Without this, row lengths that are not a multiple of 4 would be padded and the copy would
    // run past Size() bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, data);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

namespace {

// Needs no vertex data: vertices 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3), a triangle that
// contains the whole square from -1 to 1.
const char* const kVertexShader = R"(#version 130
void main()
{
    // One triangle that covers the whole target.
    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Works backwards from each target pixel to its source point. gl_FragCoord names pixel centres, so
// under the identity the first pixel gives at = (0.5, 0.5), c = (0, 0) and f = (0, 0), which
// copies source pixel 0 exactly. At at.x = 0.2, c.x is -0.3 and i.x is -1; the clamp turns that
// into pixel 0, which repeats the edge. The channel function gathers a pixel from four
// neighbouring one-byte texels.
const char* const kFragmentShader = R"(#version 130
uniform sampler2D source;
uniform mat3 inverse;
uniform ivec2 size;
uniform vec4 colour;
float channel(ivec2 p, int c)
{
    return texelFetch(source, ivec2(p.x * 4 + c, p.y), 0).r;
}
vec4 pixel(ivec2 p)
{
    p = clamp(p, ivec2(0), size - 1);
    return vec4(channel(p, 0), channel(p, 1), channel(p, 2), channel(p, 3));
}
void main()
{
    vec3 s = inverse * vec3(gl_FragCoord.xy, 1.0);
    vec2 at = s.xy / s.z;
    if (s.z <= 0.0 || at.x < 0.0 || at.y < 0.0 || at.x > float(size.x) || at.y > float(size.y)) {
        gl_FragColor = colour;
        return;
    }
    vec2 c = at - 0.5;
    vec2 f = c - floor(c);
    ivec2 i = ivec2(floor(c));
    vec4 top = mix(pixel(i), pixel(i + ivec2(1, 0)), f.x);
    vec4 bottom = mix(pixel(i + ivec2(0, 1)), pixel(i + ivec2(1, 1)), f.x);
    gl_FragColor = mix(top, bottom, f.y);
}
)";

// Gives 0 when the text does not compile, with the shader object already deleted. A context must
// be current.
GLuint Compile(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The perspective program, made once under the library's lock; 0 when the
// driver cannot build it.
GLuint PerspectiveProgram()
{
    static GLuint program = 0;
    static bool tried = false;
    // One attempt is made per process; after a failure, later calls get 0 at once.
    if (tried)
        return program;
    tried = true;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vertex && fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // A linked program keeps its attached shaders alive, so deleting them here only drops this
    // function's hold on them.
    if (vertex)
        glDeleteShader(vertex);
    if (fragment)
        glDeleteShader(fragment);
    return program;
}

// The inverse of a row-major 3-by-3 matrix, column major for the shader.
bool InvertForShader(const double (&m)[9], float (&out)[9])
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // The inverse is the adjugate divided by this determinant. A value that is near zero or not
    // finite is refused before the division.
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    const double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    // Swaps rows and columns for OpenGL. A shift right by 10 has m[2] = 10, so r[2] = -10, which
    // lands in out[6], the first entry of the third column.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out[col * 3 + row] = static_cast<float>(r[row * 3 + col]);
    return true;
}

} // namespace

HRESULT PerspectiveTransform(const GpuImage& source, GpuImage& target, const double (&transform)[9],
                             const float (&colour)[4])
{
    if (source.RowBytes() % 4 != 0 || target.RowBytes() % 4 != 0)
        return E_INVALIDARG;
    float inverse[9];
    if (!InvertForShader(transform, inverse))
        return E_INVALIDARG;
    Current current;
    if (!current)
        return E_FAIL;
    const GLuint program = PerspectiveProgram();
    // The program can be built only with the context current, so this check follows Current.
    if (!program)
        return E_FAIL;
    const auto width = static_cast<GLsizei>(target.RowBytes() / 4);
    const auto rows = static_cast<GLsizei>(target.Rows());

    // The picture is drawn into a four-channel texture, then its bytes move to
    // the target's texture through a pixel-buffer object, all in GPU memory.
    GLuint drawn = 0, frame = 0, vertices = 0, bytes = 0;
    glGenTextures(1, &drawn);
    glBindTexture(GL_TEXTURE_2D, drawn);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &frame);
    glBindFramebuffer(GL_FRAMEBUFFER, frame);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawn, 0);
    // From here on, failure is carried in hr instead of returned, so that the clean-up at the end
    // always runs.
    HRESULT hr = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? S_OK : E_FAIL;
    if (SUCCEEDED(hr)) {
        glViewport(0, 0, width, rows);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source.Texture());
        glUniform1i(glGetUniformLocation(program, "source"), 0);
        glUniformMatrix3fv(glGetUniformLocation(program, "inverse"), 1, GL_FALSE, inverse);
        glUniform2i(glGetUniformLocation(program, "size"), static_cast<GLint>(source.RowBytes() / 4),
                    static_cast<GLint>(source.Rows()));
        glUniform4f(glGetUniformLocation(program, "colour"), colour[0], colour[1], colour[2], colour[3]);
        glGenVertexArrays(1, &vertices);
        glBindVertexArray(vertices);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);

        glGenBuffers(1, &bytes);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, bytes);
        // The buffer is used twice: glReadPixels packs the drawn picture into it, then the texture
        // upload unpacks it. With 400 row bytes, 100 RGBA pixels fill the same 400 bytes that the
        // target takes as 400 one-channel texels, and the row order stays the same.
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(target.Size()), nullptr, GL_STREAM_COPY);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bytes);
        glBindTexture(GL_TEXTURE_2D, target.Texture());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(target.RowBytes()), rows, GL_RED, GL_UNSIGNED_BYTE,
                        nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    // When drawing was skipped, bytes and vertices are still 0, a name that the delete calls
    // ignore.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteBuffers(1, &bytes);
    glDeleteVertexArrays(1, &vertices);
    glDeleteFramebuffers(1, &frame);
    glDeleteTextures(1, &drawn);
    if (SUCCEEDED(hr) && glGetError() != GL_NO_ERROR)
        hr = E_FAIL;
    return hr;
}

// Keeps the Current out of the public header while tying the lock and the bound context to the
// DrawTarget's life. A mutex must be unlocked by the thread that locked it, so the target must be
// destroyed on the thread that made it.
class DrawTarget::Holder {
public:
    Current current;
};

DrawTarget::DrawTarget(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

HRESULT DrawTarget::Create(uint32_t width, uint32_t height, std::unique_ptr<DrawTarget>* out)
{
    if (!out)
        return E_POINTER;
    out->reset();
    // At the limit the picture takes 16384 × 16384 × 4 = 1073741824 bytes, which still fits the
    // 32-bit size given to ReadPixels.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return E_INVALIDARG;
    std::unique_ptr<DrawTarget> target(new DrawTarget(width, height));
    // Must precede the OpenGL calls below, which need the context current. An early return
    // destroys target, which deletes what was made so far and then lets go of the lock.
    target->m_holder = std::make_unique<Holder>();
    if (!target->m_holder->current)
        return E_FAIL;
    glGenRenderbuffers(1, &target->m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, target->m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glGenFramebuffers(1, &target->m_frame);
    glBindFramebuffer(GL_FRAMEBUFFER, target->m_frame);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->m_colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return E_FAIL;
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with the origin at the bottom left: in a target 200 wide, x = 200 is
    // the right edge.
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    *out = std::move(target);
    return S_OK;
}

DrawTarget::~DrawTarget()
{
    // m_holder is destroyed only after this body, so the context is still current for the
    // deletions. Names still 0 belong to a Create that stopped early.
    if (m_holder && m_holder->current) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (m_frame)
            glDeleteFramebuffers(1, &m_frame);
        if (m_colour)
            glDeleteRenderbuffers(1, &m_colour);
    }
}

HRESULT DrawTarget::ReadPixels(unsigned char* data, uint32_t size) const
{
    if (!data)
        return E_POINTER;
    if (static_cast<uint64_t>(size) < static_cast<uint64_t>(m_width) * m_height * 4)
        return E_INVALIDARG;
    // Takes no Current of its own: it relies on the one in m_holder, so call it on the thread that
    // made the target. It reads whichever framebuffer is bound, so a caller that bound another
    // must bind this one again first.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_RGBA, GL_UNSIGNED_BYTE,
                 data);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

} // namespace oskelgpu
