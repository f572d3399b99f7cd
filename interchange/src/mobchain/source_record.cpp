/*
 * Converts a source record to and from a fixed-offset byte layout with little-endian numbers and a
 * zero-terminated UTF-16 name. ReadSourceRecord and WriteSourceRecord use the same offsets, so a
 * field moved in one must move in the other. Neither checks the buffer, so the caller must supply
 * a full record's worth of bytes.
 */
#include "tessel/source_record.h"

#include <platform/guid.h>
#include <platform/hresult.h>
#include <platform/text.h>

#include <cstring>

namespace HJ {

namespace {

// Takes the high byte first, so p[0] ends up lowest: bytes 01 02 followed by six zeros give
// 0x0201, or 513.
LONGLONG readLE64(const BYTE* p)
{
    ULONGLONG v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<LONGLONG>(v);
}

void writeLE64(BYTE* p, LONGLONG value)
{
    auto v = static_cast<ULONGLONG>(value);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

} // namespace

void WriteUMIDBytes(const tagHJUMID& id, BYTE out[32])
{
    std::memcpy(out, id.SMPTELabel, 12);
    out[12] = id.length;
    out[13] = id.instanceHigh;
    out[14] = id.instanceMid;
    out[15] = id.instanceLow;
    platform::GuidToBytes(id.material, out + 16);
}

tagHJUMID ReadUMIDBytes(const BYTE in[32])
{
    tagHJUMID id{};
    std::memcpy(id.SMPTELabel, in, 12);
    id.length = in[12];
    id.instanceHigh = in[13];
    id.instanceMid = in[14];
    id.instanceLow = in[15];
    id.material = platform::GuidFromBytes(in + 16);
    return id;
}

SourceRecord ReadSourceRecord(const BYTE* bytes)
{
    SourceRecord r;
    r.position = readLE64(bytes);
    r.length = readLE64(bytes + 8);
    r.sourceUMID = ReadUMIDBytes(bytes + 16);
    std::size_t units = 0;
    // Both bytes must be zero to end the name, so a unit such as 0x0100, stored as 00 01, does not
    // cut it short.
    while (units < kSourceRecordNameUnits && (bytes[48 + 2 * units] | bytes[49 + 2 * units]))
        ++units;
    r.name = platform::FromUtf16LE(bytes + 48, units * 2);
    r.sourceStart = readLE64(bytes + 560);
    r.fileUMID = ReadUMIDBytes(bytes + 568);
    r.flags = static_cast<ULONG>(bytes[600]) | (static_cast<ULONG>(bytes[601]) << 8) |
              (static_cast<ULONG>(bytes[602]) << 16) | (static_cast<ULONG>(bytes[603]) << 24);
    return r;
}

HRESULT WriteSourceRecord(const SourceRecord& record, BYTE* bytes)
{
    std::vector<BYTE> name = platform::ToUtf16LE(record.name);
    // Refusing a name that fills the field exactly keeps room for the ending zero, and returning
    // here leaves the caller's buffer untouched.
    if (name.size() / 2 >= kSourceRecordNameUnits)
        return E_INVALIDARG;
    std::memset(bytes, 0, kSourceRecordSize);
    writeLE64(bytes, record.position);
    writeLE64(bytes + 8, record.length);
    WriteUMIDBytes(record.sourceUMID, bytes + 16);
    std::memcpy(bytes + 48, name.data(), name.size());
    writeLE64(bytes + 560, record.sourceStart);
    WriteUMIDBytes(record.fileUMID, bytes + 568);
    writeLE64(bytes + 600, record.flags);
    return S_OK;
}

} // namespace HJ
