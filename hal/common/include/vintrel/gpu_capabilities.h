// What the graphics card may do for the HAL: GPU image processing, 10-bit
// output, the SDI video output and a desktop across several screens. Probed
// once per process, with the installation's registry overrides.
#pragma once

#include <platform/hresult.h>

#include <cstdint>
#include <string>

class CNvidiaHelper {
public:
    // The probed instance; null when the probe failed (the next call probes again).
    static CNvidiaHelper* GetInstance();

    bool IsGPU() const { return m_gpu; }
    bool Is8Bit() const { return m_8bit; }
    bool IsSDI() const { return m_sdi; }
    bool IsDualDisplay() const { return m_dualDisplay; }
    const std::string& Vendor() const { return m_vendor; }
    const std::string& Renderer() const { return m_renderer; }
    uint32_t GraphicsMemory() const { return m_memory; }

    // What a probe found, and the overrides (-1 when absent).
    struct Findings {
        bool glProbe = false;
        std::string vendor;
        std::string renderer;
        uint32_t memory = 0;
        long primaryWidth = 0;
        long desktopWidth = 0;
        long forceBits = -1;
        long forceGpu = -1;
    };
    // Applies the card rules and overrides to what a probe found.
    int Initialize(const Findings& findings);
    // The renderer's tokens: a "Quadro" token and a model number of 3700 or more.
    static void ReadRenderer(const std::string& renderer, bool* quadro, bool* highEnd);

private:
    int Initialize();
    // The OpenGL probe: the driver's identity through the GPU image library.
    bool IsGPUCap(Findings* findings);
    // The SDI video output: the card maker's control-panel library is not available here.
    bool IsSDICap() { return false; }

    bool m_initialised = false;
    bool m_sdi = false;
    bool m_gpu = false;
    bool m_dualDisplay = false;
    bool m_8bit = true;
    uint32_t m_memory = 0;
    std::string m_vendor;
    std::string m_renderer;
    bool m_quadro = false;
    bool m_highEnd = false;
    bool m_model4800 = false;
};
