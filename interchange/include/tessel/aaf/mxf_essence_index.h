// The index of an essence in an MXF file opened through the AAF library: how
// many edit units it covers, their size when constant, their index entries and
// stream offsets. The index is a stream property of an object (normally the
// sample index of the essence data) holding SMPTE 377M index table segments.
#pragma once

#include <aafsdk/aaf_interfaces.h>

#include <cstdint>

// Temporal offset, key-frame offset, flags and stream offset of one edit unit.
using AafMxfIndexEntry = aafMXFIndexEntry_t;

HRESULT AafMxfGetEditUnitCount(IAAFObject* object, const aafUID_t& property, std::int64_t* count);
// 0 for edit units of varying size.
HRESULT AafMxfGetEditUnitByteCount(IAAFObject* object, const aafUID_t& property, std::uint32_t* bytes);
// The entries of edit units *start to *start + *count - 1; entries has room for *count.
HRESULT AafMxfGetIndexEntries(IAAFObject* object, const aafUID_t& property, const std::int64_t* start,
                              const std::uint64_t* count, AafMxfIndexEntry* entries, std::uint64_t* written);
// Stream offsets and sizes (sizes may be null) of edit units *start to *start + *count - 1.
HRESULT AafMxfGetEditUnitOffsets(IAAFObject* object, const aafUID_t& property, const std::int64_t* start,
                                 const std::uint64_t* count, std::uint64_t* offsets, std::uint64_t* sizes,
                                 std::uint64_t* number);

// KLV at the current position of a stream property. The counter grows by the bytes read.
HRESULT AafMxfReadBerLength(IAAFPropertyValue* value, IAAFTypeDefStream* type, std::uint64_t* length,
                            std::uint32_t* counter);
HRESULT AafMxfReadKey(IAAFPropertyValue* value, IAAFTypeDefStream* type, aafUID_t* key);
HRESULT AafMxfSkipFillItems(IAAFPropertyValue* value, IAAFTypeDefStream* type);
