// The RGB LUT part of the DPX and Cineon parser's settings: the current LUT of
// the parser, applied on reading, and the settings blob of the shell UI
// library's RGB LUT settings that follows the 432-byte settings record.
#pragma once

#include <tamsk/rgb_lut_settings.h>

#include <cstdint>
#include <vector>

namespace harlen::dpx {

class DpxLutSettings {
public:
    // The current LUT, without a reference for the caller; null when none.
    ILUT* CurrentLut() const;
    // Makes the LUT (a reference is taken) the current one.
    void SelectCurrentLut(ILUT* lut);
    // The blob that follows the settings record; empty when it cannot be made.
    std::vector<std::uint8_t> ToBuffer() const;
    // A blob whose first 16-bit value is above 5.
    HRESULT FromBuffer(const std::uint8_t* blob, std::size_t size);
    // An older LUT buffer (first value 5 or below): its LUT is made, marked
    // as one the LUT manager took from old settings, handed to the manager and
    // made current. E_FAIL when no LUT can be made of it.
    HRESULT FromOldBuffer(const std::uint8_t* blob, std::size_t size, bool readMode);

    // The shell UI library's settings that the dialogs edit.
    CRGBLUTSettings& Settings() { return m_settings; }
    const CRGBLUTSettings& Settings() const { return m_settings; }

private:
    CRGBLUTSettings m_settings;
};

} // namespace harlen::dpx
