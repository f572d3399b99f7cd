#include <vintrel/gpu_capabilities.h>

#include <corbel/message_box.h>
#include <oskelgpu/oskelgpu.h>
#include <platform/registry.h>
#include <platform/winuser.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <mutex>

namespace {

long ReadOverride(HKEY key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != 4)
        return -1;
    return static_cast<long>(value);
}

std::mutex g_lock;

} // namespace

void CNvidiaHelper::ReadRenderer(const std::string& renderer, bool* quadro, bool* highEnd)
{
    *quadro = false;
    *highEnd = false;
    const std::string text = renderer.substr(0, 512);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of(" /", start);
        const std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (token == "Quadro")
            *quadro = true;
        if (std::atol(token.c_str()) >= 3700)
            *highEnd = true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

int CNvidiaHelper::Initialize(const Findings& f)
{
    if (m_initialised)
        return 1;
    m_vendor = f.vendor;
    m_renderer = f.renderer;
    ReadRenderer(f.renderer, &m_quadro, &m_highEnd);
    m_model4800 = false;
    m_gpu = f.glProbe;
    m_memory = f.glProbe ? f.memory : 0;
    if (m_memory < 400 || !m_quadro || !m_highEnd)
        m_gpu = false;
    m_8bit = true;
    if (f.forceGpu == 0) {
        if (!m_gpu)
            KQMessageBox(L"The registry force the use of the GPU but the graphic card do not support it",
                         L"Warning Registry Force GPU", MB_OK);
        m_gpu = true;
    } else if (f.forceGpu == 1) {
        m_gpu = false;
    }
    if (f.forceBits == 8)
        m_8bit = true;
    else if (f.forceBits == 10)
        m_8bit = false;
    if (f.primaryWidth < f.desktopWidth) {
        m_sdi = false;
        m_dualDisplay = true;
    } else {
        m_sdi = IsSDICap();
    }
    m_initialised = true;
    return 0;
}

bool CNvidiaHelper::IsGPUCap(Findings* f)
{
    if (oskelgpu::Initialize() != S_OK)
        return false;
    f->vendor = oskelgpu::Vendor();
    f->renderer = oskelgpu::Renderer();
    f->memory = oskelgpu::VideoMemoryMegabytes();
    return true;
}

int CNvidiaHelper::Initialize()
{
    Findings f;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Ostrand\\LowerHAL Display Config", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        f.forceBits = ReadOverride(key, L"Force Bits Depth");
        f.forceGpu = ReadOverride(key, L"Force GPU(0)/CPU(1)");
        RegCloseKey(key);
    }
    if (QGuiApplication::instance()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            f.primaryWidth = screen->geometry().width();
            f.desktopWidth = screen->virtualGeometry().width();
        }
    }
    f.glProbe = IsGPUCap(&f);
    return Initialize(f);
}

CNvidiaHelper* CNvidiaHelper::GetInstance()
{
    static CNvidiaHelper instance;
    std::lock_guard guard(g_lock);
    if (!instance.m_initialised)
        instance.Initialize();
    return &instance;
}
