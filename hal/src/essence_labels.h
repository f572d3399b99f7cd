// The MXF labels of an essence and the essence description record that the
// container parsers fill (little-endian, field by field).
#pragma once

#include <platform/guid.h>

#include <cstddef>

namespace zandor {

// What the label choice looks at.
struct MxfEssence {
    DWORD compressionId = 1;
    GUID pixelFormat{};
    LONG standard = 0;
    DWORD width = 0;
    DWORD height = 0;
    LONG fieldDominance = 0;
    double rate = 0;
};

// The essence element key K and the essence container label C (16 bytes
// each) of an essence; E_FAIL for a compression without labels.
HRESULT ChooseMxfLabels(const MxfEssence& essence, BYTE* k, BYTE* c);

constexpr size_t kEssenceDescriptionBytes = 144;

struct EssenceDescription {
    DWORD height = 0; // with the extra lines
    DWORD width = 0;
    DWORD storedBytes = 0;
    ULONGLONG frameCount = 0;
    ULONGLONG totalBytes = 0;
    DWORD compressionId = 0;
    DWORD singleChannel = 0;
    const BYTE* index = nullptr; // 32-byte entries; the byte form cannot carry it
    LONG standard = 0;
    double rate = 0;
    DWORD aspectX = 0, aspectY = 0;
    DWORD sectorSize = 0;
    DWORD prefix = 0;
    GUID pixelFormat{};
    LONG fieldDominance = 0;
    DWORD extraLines = 0;
    ULONGLONG dataStart = 0;
    GUID lutId{};
};

void ReadEssenceDescription(const BYTE* bytes, EssenceDescription* out);

} // namespace zandor
