#include "still/dpx_lut_settings.h"

#include <zephal/lut.h>

namespace harlen::dpx {
namespace {
// The blob version this side writes: above every older LUT buffer's version.
constexpr std::uint16_t kLutBlobVersion = 6;
} // namespace

DpxLutSettingsSeam::~DpxLutSettingsSeam()
{
    SelectCurrentLut(nullptr);
}

void DpxLutSettingsSeam::SelectCurrentLut(ILUT* lut)
{
    if (lut == m_lut)
        return;
    if (lut)
        lut->AddRef();
    if (m_lut)
        m_lut->Release();
    m_lut = lut;
}

std::vector<std::uint8_t> DpxLutSettingsSeam::ToBuffer() const
{
    return {static_cast<std::uint8_t>(kLutBlobVersion & 0xFF), static_cast<std::uint8_t>(kLutBlobVersion >> 8)};
}

HRESULT DpxLutSettingsSeam::FromBuffer(const std::uint8_t* blob, std::size_t size)
{
    if (!blob || size < 2)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT DpxLutSettingsSeam::FromOldBuffer(const std::uint8_t*, std::size_t, bool)
{
    return E_FAIL;
}

} // namespace harlen::dpx
