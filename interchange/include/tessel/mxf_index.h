// MXF index table segments: one segment in memory, serialised to KLV packets
// and parsed back. Records come from the C heap and are freed with
// MxfIndexSegmentFree; serialised buffers with MxfFree.
#pragma once

#include "tessel/mxf_klv.h"

#include <cstddef>
#include <cstdint>

struct MxfDeltaEntry {
    std::int8_t posTableIndex;
    std::uint8_t slice;
    std::uint32_t elementDelta;
};

struct MxfRational {
    std::int32_t numerator;
    std::int32_t denominator;
};

struct MxfIndexEntry {
    std::int8_t temporalOffset;
    std::int8_t keyFrameOffset;
    std::uint8_t flags; // 0x80 random access, 0x30 the prediction bits
    std::uint64_t streamOffset;
    std::uint8_t runLength;      // memory only: length of the picture group, 1 unless computed
    std::uint32_t* sliceOffsets; // slice-count values, or null
    MxfRational* posTable;       // pos-table-count values, or null
};

struct MxfIndexTableSegment {
    std::uint8_t key[16];
    std::uint8_t length[9]; // 0x88 and eight bytes, as last serialised or parsed
    std::uint8_t instanceUID[16];
    MxfRational indexEditRate;
    std::int64_t indexStartPosition;
    std::int64_t indexDuration;
    std::uint32_t editUnitByteCount;
    std::uint32_t indexSID;
    std::uint32_t bodySID;
    std::uint8_t sliceCount;
    std::uint8_t posTableCount;
    std::uint32_t deltaEntryCount;
    std::uint32_t deltaEntrySize;
    MxfDeltaEntry* deltaEntries;
    std::uint32_t indexEntryCount;
    std::uint32_t indexEntrySize;
    MxfIndexEntry* indexEntries;
};

// Most index entries one segment holds for an entry size (the local item length is 16-bit).
std::uint32_t MxfIndexEntriesPerSegment(std::uint32_t entrySize);

int MxfIndexSegmentCreate(MxfIndexTableSegment** segment);

// One KLV packet, or consecutive packets when the entries exceed one local
// item: each covers at most MxfIndexEntriesPerSegment entries, starts where the
// one before ended and has a fresh instance identifier.
int MxfIndexSegmentSerialize(MxfIndexTableSegment* segment, std::uint8_t** buffer, std::size_t* size);

// Parses one packet. *segment must be null on entry; on return it holds the
// record (also after a failure part-way, the key having been accepted).
// minRun and maxRun are optional, both or neither.
int MxfIndexSegmentParse(const std::uint8_t* bytes, std::size_t byteCount, MxfIndexTableSegment** segment,
                         std::size_t* consumed, std::uint32_t* minRun, std::uint32_t* maxRun);

// Parses consecutive packets of one index table into one record whose entries
// and duration are those of all packets; fill between packets is skipped.
int MxfIndexTableParse(const std::uint8_t* bytes, std::size_t byteCount, MxfIndexTableSegment** segment,
                       std::size_t* consumed);

void MxfIndexSegmentFree(MxfIndexTableSegment* segment);
