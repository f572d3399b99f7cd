#include "still/dpx_lut_settings.h"

#include <corbel/lut_helpers.h>

namespace harlen::dpx {

namespace {
constexpr std::int32_t kOldSettingsLutMark = 4;
}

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

HRESULT DpxLutSettings::FromOldBuffer(const std::uint8_t* blob, std::size_t size, bool readMode)
{
    if (!blob || size > 0xFFFFFFFFu)
        return E_FAIL;
    ZMBPtr<ILUT> lut;
    if (FAILED(KQLutHelperGenerateLutObjectFromOldBuffer(blob, static_cast<ULONG>(size), readMode, 14, lut)) || !lut)
        return E_FAIL;
    // The mark tells the LUT manager that this LUT came from older settings.
    lut->SetTag(kOldSettingsLutMark);
    const HRESULT hr = KQLutHelperAddToLutManager(lut);
    if (FAILED(hr))
        return hr;
    m_settings.SelectCurrentLut(lut);
    return S_OK;
}

} // namespace harlen::dpx
