// The binding of the AAF library: loading it with the interchange library,
// the plug-in registration of the effect library, the AAF file test, and the
// two process-wide tables that map picture-coding labels to the editing
// system's resolution and compression identifiers.
#pragma once

#include <platform/hresult.h>

#include <array>
#include <cstdint>
#include <string>

namespace KA {

// A 16-byte SMPTE label or AUID, held byte for byte.
using Label = std::array<std::uint8_t, 16>;

// The value of a coding-label row: the identifier and two fields every row leaves at 0.
// An identifier of -1 marks a known label whose identifier comes from the
// descriptor's frame height and rate.
struct CodingLabelValue {
    std::int32_t id = 0;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
};

// Loads the AAF library, registers "ZRK.dll" as its plug-in and fills the two
// tables. 0 on success, else the first failure; a failed plug-in registration
// is returned after the tables are filled.
HRESULT InitializeAAF();
// Lets the plug-in manager and the library go; the tables stay filled. Returns 0.
HRESULT TerminateAAF();
// True when the file exists and the AAF library takes it for an AAF or MXF file.
bool IsAAFFile(std::wstring path);

// Lookups in the process-wide tables; false when the label is absent. Keys
// compare all 16 bytes.
bool LookupResolutionIDByCodingLabel(const Label& label, CodingLabelValue* out);
bool LookupCompressionIDByCodingLabel(const Label& label, CodingLabelValue* out);
// Rows held by each table (0 before start-up).
std::size_t ResolutionIDTableSize();
std::size_t CompressionIDTableSize();

} // namespace KA
