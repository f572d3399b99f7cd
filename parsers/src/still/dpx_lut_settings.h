// The RGB LUT part of the DPX and Cineon parser's settings: the current LUT
// of the parser and the blob that follows the 432-byte settings record.
//
// This is the one place that stands between the parser and the shell UI
// library's RGB LUT settings; until that library is linked here it keeps the
// current LUT itself and writes the smallest blob a current reader accepts.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <vector>

struct ILUT;

namespace harlen::dpx {

class DpxLutSettingsSeam {
public:
    DpxLutSettingsSeam() = default;
    ~DpxLutSettingsSeam();
    DpxLutSettingsSeam(const DpxLutSettingsSeam&) = delete;
    DpxLutSettingsSeam& operator=(const DpxLutSettingsSeam&) = delete;

    // The current LUT, without a reference for the caller; null when none.
    ILUT* CurrentLut() const { return m_lut; }
    // Holds the LUT (a reference is taken) as the current one; null clears it.
    void SelectCurrentLut(ILUT* lut);
    // The blob that follows the settings record.
    std::vector<std::uint8_t> ToBuffer() const;
    // A blob whose first 16-bit value is above 5; E_INVALIDARG when it is short.
    HRESULT FromBuffer(const std::uint8_t* blob, std::size_t size);
    // An older LUT buffer (first value 5 or below): E_FAIL, there is no
    // converter for older LUT buffers on this side of the seam.
    HRESULT FromOldBuffer(const std::uint8_t* blob, std::size_t size, bool readMode);

private:
    ILUT* m_lut = nullptr;
};

} // namespace harlen::dpx
