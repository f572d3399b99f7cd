// The 608-byte source record through which pieces of essence reach a mob-chain
// channel and through which a description exports its sources.
#pragma once

#include "tessel/mobid.h"

#include <platform/wintypes.h>

#include <string>

namespace HJ {

constexpr std::size_t kSourceRecordSize = 608;
// The name field holds 256 UTF-16 code units, the last one the terminator.
constexpr std::size_t kSourceRecordNameUnits = 256;

// Field by field, little-endian; identifiers as 32-byte UMIDs (label, length,
// instance, then the material GUID in its 16-byte form).
struct SourceRecord {
    LONGLONG position = 0;    // offset 0: essence position, edit units
    LONGLONG length = 0;      // offset 8
    tagHJUMID sourceUMID{};   // offset 16
    std::wstring name;        // offset 48: 256 UTF-16 units, zero-terminated
    LONGLONG sourceStart = 0; // offset 560
    tagHJUMID fileUMID{};     // offset 568: the essence file's mob
    ULONG flags = 0;          // offset 600; bit 0 marks a still image
};

// Reads one record of kSourceRecordSize bytes; a name without terminator ends at
// the end of its field.
SourceRecord ReadSourceRecord(const BYTE* bytes);
// Writes one record (the 8 bytes at offset 600 take the flags and zeros).
// E_INVALIDARG when the name does not fit its field with the terminator.
HRESULT WriteSourceRecord(const SourceRecord& record, BYTE* bytes);

void WriteUMIDBytes(const tagHJUMID& id, BYTE out[32]);
tagHJUMID ReadUMIDBytes(const BYTE in[32]);

} // namespace HJ
