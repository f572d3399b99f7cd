#include "still/dpx_lut_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace harlen::dpx {

ILUT* DpxLutSettings::CurrentLut() const
{
    ZMBPtr<ILUT> lut;
    m_settings.GetCurrentILUT(lut);
    // The settings keep their own reference, so the pointer outlives this one.
    return lut.get();
}

void DpxLutSettings::SelectCurrentLut(ILUT* lut)
{
    m_settings.SelectCurrentLut(ZMBPtr<ILUT>(lut));
}

std::vector<std::uint8_t> DpxLutSettings::ToBuffer() const
{
    void* blob = nullptr;
    LONG size = 0;
    std::vector<std::uint8_t> out;
    if (SUCCEEDED(m_settings.ToBuffer(blob, size)) && blob && size > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(blob);
        out.assign(bytes, bytes + size);
    }
    CoTaskMemFree(blob);
    return out;
}

HRESULT DpxLutSettings::FromBuffer(const std::uint8_t* blob, std::size_t size)
{
    if (!blob || size < 2)
        return E_INVALIDARG;
    return m_settings.FromBuffer(blob, static_cast<ULONG>(size));
}

HRESULT DpxLutSettings::FromOldBuffer(const std::uint8_t*, std::size_t, bool)
{
    return E_FAIL;
}

bool DpxLutSettings::ApplyForward(float* rgba, std::size_t pixels) const
{
    if (!CurrentLut())
        return false;
    float* tables[3] = {};
    for (int c = 0; c < 3; ++c) {
        m_settings.GetCurrentLutForwardDataChannel(c, &tables[c]);
        if (!tables[c])
            return false;
    }
    constexpr float last = static_cast<float>(kLutForwardSamples - 1);
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            float v = rgba[4 * i + c];
            v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * last : 0.0f;
            const std::size_t lo = static_cast<std::size_t>(v);
            const std::size_t hi = std::min<std::size_t>(lo + 1, kLutForwardSamples - 1);
            const float t = v - static_cast<float>(lo);
            rgba[4 * i + c] = tables[c][lo] + (tables[c][hi] - tables[c][lo]) * t;
        }
    return true;
}

} // namespace harlen::dpx
