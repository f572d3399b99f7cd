/*
 * Builds and serialises the header of an MXF file, along with the partition packs, fill items and
 * KLV headers written around it. MxfBuildHeader fills one MxfHeaderDescription with sets that
 * refer to each other by instance identifier, and MxfSerializeHeader turns it into bytes in file
 * order: header partition, primer, sets, index segment, body partition, fill. Serialising sends
 * the same codecs over a cursor twice, first to measure and then to write, so both passes must
 * visit the same items. Stream numbers tie the parts together: body 1 and index 2 recur in the
 * body and footer packs, the essence container data and the index segment. Buffers and packs
 * returned here are heap allocations that pass to the caller.
 */
#include "tessel/aaf/object.h"
#include "tessel/mxf_index.h"
#include "tessel/mxf_writer.h"

#include <platform/guid.h>

#include <cstdlib>
#include <cstring>

// Operational pattern of every partition pack and the preface.
const std::uint8_t kMxfWriterOperationalPattern[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                       0x0d, 0x01, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00};
// A frame-wrapped picture element of the generic container (one picture element, number 1).
const std::uint8_t kMxfFrameElementKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                              0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x02, 0x01};

namespace {

// One primer entry, mapping a two-byte local tag to a 16-byte item label. The first four label
// bytes are the same for every row, so just the last 12 are stored and MxfPrimerPackCodec puts the
// prefix back. A header set that starts writing a new tag needs a row here, because a reader
// resolves local tags through the primer.
struct PrimerRow {
    std::uint16_t tag;
    std::uint8_t suffix[12]; // the item label after 06.0e.2b.34
};

// Every local tag the header sets write, with its registered item label.
const PrimerRow kPrimerRows[] = {
    {0x3C0A, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {0x0102, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x08, 0x00, 0x00, 0x00}},
    {0x3B02, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x04, 0x00, 0x00}},
    {0x3B05, {0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00}},
    {0x3B07, {0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {0x3B08, {0x01, 0x01, 0x01, 0x04, 0x06, 0x01, 0x01, 0x04, 0x01, 0x08, 0x00, 0x00}},
    {0x3B06, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x04, 0x00, 0x00}},
    {0x3B03, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x00}},
    {0x3B09, {0x01, 0x01, 0x01, 0x05, 0x01, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {0x3B0A, {0x01, 0x01, 0x01, 0x05, 0x01, 0x02, 0x02, 0x10, 0x02, 0x01, 0x00, 0x00}},
    {0x3B0B, {0x01, 0x01, 0x01, 0x05, 0x01, 0x02, 0x02, 0x10, 0x02, 0x02, 0x00, 0x00}},
    {0x3C09, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {0x3C01, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00}},
    {0x3C02, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x03, 0x01, 0x00, 0x00}},
    {0x3C03, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {0x3C04, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x05, 0x01, 0x00, 0x00}},
    {0x3C05, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x07, 0x00, 0x00, 0x00}},
    {0x3C06, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x03, 0x00, 0x00}},
    {0x3C07, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x0a, 0x00, 0x00, 0x00}},
    {0x3C08, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x06, 0x01, 0x00, 0x00}},
    {0x1901, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0x00, 0x00}},
    {0x1902, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x05, 0x02, 0x00, 0x00}},
    {0x2701, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00}},
    {0x3F06, {0x01, 0x01, 0x01, 0x04, 0x01, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}},
    {0x3F07, {0x01, 0x01, 0x01, 0x04, 0x01, 0x03, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00}},
    {0x4401, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x10, 0x00, 0x00, 0x00, 0x00}},
    {0x4402, {0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {0x4405, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x10, 0x01, 0x03, 0x00, 0x00}},
    {0x4404, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x05, 0x00, 0x00}},
    {0x4403, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0x00, 0x00}},
    {0x4701, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x03, 0x00, 0x00}},
    {0x4801, {0x01, 0x01, 0x01, 0x02, 0x01, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x4804, {0x01, 0x01, 0x01, 0x02, 0x01, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {0x4802, {0x01, 0x01, 0x01, 0x02, 0x01, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {0x4B01, {0x01, 0x01, 0x01, 0x02, 0x05, 0x30, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}},
    {0x4B02, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x03, 0x00, 0x00}},
    {0x4803, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00, 0x00}},
    {0x0201, {0x01, 0x01, 0x01, 0x02, 0x04, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x0202, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00}},
    {0x1001, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0x00, 0x00}},
    {0x1201, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00}},
    {0x1101, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00}},
    {0x1102, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00}},
    {0x1502, {0x01, 0x01, 0x01, 0x02, 0x04, 0x04, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00}},
    {0x1501, {0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00}},
    {0x1503, {0x01, 0x01, 0x01, 0x01, 0x04, 0x04, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00}},
    {0x3006, {0x01, 0x01, 0x01, 0x05, 0x06, 0x01, 0x01, 0x03, 0x05, 0x00, 0x00, 0x00}},
    {0x3001, {0x01, 0x01, 0x01, 0x01, 0x04, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x3002, {0x01, 0x01, 0x01, 0x01, 0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {0x3004, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x01, 0x02, 0x00, 0x00}},
    {0x3005, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x01, 0x03, 0x00, 0x00}},
    {0x2F01, {0x01, 0x01, 0x01, 0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x03, 0x00, 0x00}},
    {0x3215, {0x01, 0x01, 0x01, 0x05, 0x04, 0x05, 0x01, 0x13, 0x00, 0x00, 0x00, 0x00}},
    {0x320C, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {0x3203, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00}},
    {0x3202, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {0x3216, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x03, 0x02, 0x08, 0x00, 0x00, 0x00}},
    {0x3205, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00}},
    {0x3204, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x07, 0x00, 0x00, 0x00}},
    {0x3206, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x09, 0x00, 0x00, 0x00}},
    {0x3207, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0a, 0x00, 0x00, 0x00}},
    {0x3208, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0b, 0x00, 0x00, 0x00}},
    {0x3209, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0c, 0x00, 0x00, 0x00}},
    {0x320A, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0d, 0x00, 0x00, 0x00}},
    {0x320B, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x0e, 0x00, 0x00, 0x00}},
    {0x3217, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x03, 0x02, 0x07, 0x00, 0x00, 0x00}},
    {0x320E, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {0x3218, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x03, 0x02, 0x09, 0x00, 0x00, 0x00}},
    {0x320D, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x03, 0x02, 0x05, 0x00, 0x00, 0x00}},
    {0x320F, {0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {0x3210, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x00}},
    {0x3211, {0x01, 0x01, 0x01, 0x02, 0x04, 0x18, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x3213, {0x01, 0x01, 0x01, 0x02, 0x04, 0x18, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {0x3214, {0x01, 0x01, 0x01, 0x02, 0x04, 0x18, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {0x3212, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x03, 0x01, 0x06, 0x00, 0x00, 0x00}},
    {0x3201, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x3301, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x05, 0x03, 0x0a, 0x00, 0x00, 0x00}},
    {0x3302, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x05, 0x00, 0x00, 0x00}},
    {0x3308, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00}},
    {0x3303, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x06, 0x00, 0x00, 0x00}},
    {0x3307, {0x01, 0x01, 0x01, 0x02, 0x04, 0x18, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00}},
    {0x3309, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x05, 0x03, 0x07, 0x00, 0x00, 0x00}},
    {0x3304, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x03, 0x03, 0x00, 0x00, 0x00}},
    {0x3305, {0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x03, 0x04, 0x00, 0x00, 0x00}},
    {0x3306, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x05, 0x03, 0x05, 0x00, 0x00, 0x00}},
    {0x3406, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x05, 0x03, 0x0b, 0x00, 0x00, 0x00}},
    {0x3407, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x05, 0x03, 0x0c, 0x00, 0x00, 0x00}},
    {0x3408, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x05, 0x03, 0x0d, 0x00, 0x00, 0x00}},
    {0x3409, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x05, 0x03, 0x0e, 0x00, 0x00, 0x00}},
    {0x3405, {0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x04, 0x04, 0x01, 0x00, 0x00, 0x00}},
    {0x3401, {0x01, 0x01, 0x01, 0x02, 0x04, 0x01, 0x05, 0x03, 0x06, 0x00, 0x00, 0x00}},
    {0x3D03, {0x01, 0x01, 0x01, 0x05, 0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0x00, 0x00}},
    {0x3D02, {0x01, 0x01, 0x01, 0x04, 0x04, 0x02, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {0x3D04, {0x01, 0x01, 0x01, 0x01, 0x04, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00}},
    {0x3D05, {0x01, 0x01, 0x01, 0x01, 0x04, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {0x3D07, {0x01, 0x01, 0x01, 0x05, 0x04, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {0x3D01, {0x01, 0x01, 0x01, 0x04, 0x04, 0x02, 0x03, 0x03, 0x04, 0x00, 0x00, 0x00}},
    {0x3D0C, {0x01, 0x01, 0x01, 0x05, 0x04, 0x02, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x3D06, {0x01, 0x01, 0x01, 0x02, 0x04, 0x02, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}},
};

const std::uint8_t kPrimerKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                     0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
// The header, body and footer keys share their first 13 bytes and differ at index 13, which holds
// 02, 03 or 04. The footer key also differs at index 14. All begin with the six bytes that
// MxfNewPartitionPack demands of a key.
const std::uint8_t kHeaderPartitionKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                              0x0d, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};
const std::uint8_t kBodyPartitionKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                            0x0d, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x00};
const std::uint8_t kFooterPartitionKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                              0x0d, 0x01, 0x02, 0x01, 0x01, 0x04, 0x02, 0x00};
// The picture and sound definitions differ at index 12 alone, 01 against 02. MxfBuildHeader picks
// one and gives it to both the essence sequence and its source clip, so the two agree.
const std::uint8_t kPictureDataDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                          0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};
const std::uint8_t kSoundDataDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
const std::uint8_t kTimecodeDataDef[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                           0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
// 8-bit 4:2:2 uncompressed picture coding.
const std::uint8_t kUncompressedCoding[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a,
                                              0x04, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
const std::uint8_t kSoundCompression[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                            0x04, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01, 0x00};
const std::uint8_t kUMIDLabel[16] = {0x06, 0x0c, 0x2b, 0x34, 0x02, 0x05, 0x11, 0x01,
                                     0x01, 0x04, 0x10, 0x00, 0x13, 0x00, 0x00, 0x00};

// Makes a 32-byte package identifier from two halves: the fixed label in bytes 0 to 15 and a newly
// generated instance identifier in bytes 16 to 31. Two packages therefore differ in the second
// half only.
void NewPackageUID(std::uint8_t umid[32])
{
    std::memcpy(umid, kUMIDLabel, 16);
    MxfNewInstanceUID(umid + 16);
}

// Fills a batch with a single 16-byte label in its own heap copy, so the caller's label may be a
// local array. The old items pointer is overwritten without being freed, so pass a batch that
// holds nothing. If the allocation fails, items is null and count and itemSize keep their earlier
// values.
int OneLabel(MxfBatch& batch, const std::uint8_t* label)
{
    batch.items = static_cast<std::uint8_t*>(std::malloc(16));
    if (!batch.items)
        return kMxfNoMemory;
    std::memcpy(batch.items, label, 16);
    batch.count = 1;
    batch.itemSize = 16;
    return kMxfOk;
}

// Same contract as OneLabel for several labels, packed one after another in list order. Three
// labels take 48 bytes, copied to offsets 0, 16 and 32, and leave count at 3.
int Labels(MxfBatch& batch, std::initializer_list<const std::uint8_t*> labels)
{
    batch.items = static_cast<std::uint8_t*>(std::malloc(16 * labels.size()));
    if (!batch.items)
        return kMxfNoMemory;
    std::uint32_t i = 0;
    for (const std::uint8_t* l : labels)
        std::memcpy(batch.items + 16 * i++, l, 16);
    batch.count = i;
    batch.itemSize = 16;
    return kMxfOk;
}

// Sets the fields that the header, body and footer packs have in common. Stream numbers, offsets
// and byte counts are left alone, so the pack should arrive zeroed and the caller adds what is
// particular to it. There is no return code: a failed label allocation shows up as a null
// essenceContainers.items.
void FillPartition(MxfPartitionPack& p, const std::uint8_t* key, int kind)
{
    std::memcpy(p.key, key, 16);
    // Version 1.2 of the partition pack layout.
    p.majorVersion = 1;
    p.minorVersion = 2;
    p.kagSize = kMxfWriterKAG;
    std::memcpy(p.operationalPattern, kMxfWriterOperationalPattern, 16);
    std::uint8_t label[16];
    MxfEssenceContainerLabel(label, kind);
    OneLabel(p.essenceContainers, label);
}

// Sets in the order the header writes them.
struct HeaderSetRef {
    // Must match the real type behind record, since the pointer is untyped and MxfSetCodec is told
    // by this number alone how to walk it.
    int kind;
    // Borrowed from the header description, which has to outlive the list.
    void* record;
};

// Lists the sets of a description as kind and pointer pairs, which MxfSerializeHeader then walks
// in this order. Nothing is copied, so edits to the description after this call are still seen.
// The preface comes first, and the identifications come last because their number varies.
int CollectSets(MxfHeaderDescription* d, HeaderSetRef* out, std::size_t capacity, std::size_t* count)
{
    std::size_t n = 0;
    // The bound is tested before each store, so the caller's array is never overrun.
    auto add = [&](int kind, void* record) {
        if (n < capacity)
            out[n++] = {kind, record};
    };
    add(kMxfSetPreface, &d->preface);
    add(kMxfSetContentStorage, &d->contentStorage);
    add(kMxfSetEssenceContainerData, &d->essenceContainerData);
    add(kMxfSetMaterialPackage, &d->materialPackage);
    add(kMxfSetSourcePackage, &d->filePackage);
    add(kMxfSetSourcePackage, &d->tapePackage);
    add(kMxfSetTrack, &d->firstTrack);
    add(kMxfSetSequence, &d->firstSequence);
    add(kMxfSetSourceClip, &d->sourceClip);
    add(kMxfSetTrack, &d->secondTrack);
    add(kMxfSetSequence, &d->secondSequence);
    add(kMxfSetTimecode, &d->timecode);
    // The same descriptor record serves picture and sound, and byte 14 of its key tells which
    // field list applies. With any other value, such as a key that was never filled in because the
    // essence kind has no descriptor, the set is left out of the header.
    switch (d->descriptor.head.key[14]) {
    case 0x28:
    case 0x29: add(kMxfSetPictureDescriptor, &d->descriptor); break;
    case 0x42: add(kMxfSetSoundDescriptor, &d->descriptor); break;
    default: break;
    }
    add(kMxfSetTapeDescriptor, &d->tapeDescriptor);
    for (std::uint32_t i = 0; i < d->identificationCount; ++i)
        add(kMxfSetIdentification, &d->identifications[i]);
    *count = n;
    return n <= capacity ? kMxfOk : kMxfTooSmall;
}

} // namespace

// Picks the essence container label used in the partition packs, the preface and the descriptor.
// Only kMxfEssenceSound selects the sound label; every other kind, including unknown ones, gets
// the picture label.
void MxfEssenceContainerLabel(std::uint8_t label[16], int kind)
{
    // Frame-wrapped: uncompressed 525-line picture, or BWF sound.
    static const std::uint8_t picture[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                             0x0d, 0x01, 0x03, 0x01, 0x02, 0x05, 0x01, 0x01};
    static const std::uint8_t sound[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                           0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00};
    std::memcpy(label, kind == kMxfEssenceSound ? sound : picture, 16);
}

// Passes the primer pack through the cursor field by field, in the mode given: key, four-byte
// length, row count, row size, then the rows. The first error stops further output because each
// later step tests rc, and that error is returned. A mode for which MxfFieldCodec has no routine
// gives kMxfNullArgument.
int MxfPrimerPackCodec(MxfCursor* cursor, int mode)
{
    const MxfFieldRoutine field = MxfFieldCodec(mode);
    if (!cursor || !field)
        return kMxfNullArgument;
    const std::uint32_t count = std::size(kPrimerRows);
    // The value is two four-byte numbers followed by rows of 18 bytes, a two-byte tag and a
    // 16-byte label. With the 99 rows of the table that is 8 + 18 * 99 = 1790 bytes, and 1810 with
    // key and length.
    const std::uint64_t value = 8ull + 18ull * count;
    std::uint8_t key[16];
    // The field routines take a pointer to writable memory, so constants go through local copies,
    // here and in the row loop below.
    std::memcpy(key, kPrimerKey, 16);
    int rc = field(cursor, key, 16, 0);
    if (rc == kMxfOk)
        rc = MxfPutBerLength(cursor, value, 4);
    std::uint32_t n = count;
    std::uint32_t size = 18;
    if (rc == kMxfOk)
        rc = field(cursor, &n, 4, 1);
    if (rc == kMxfOk)
        rc = field(cursor, &size, 4, 1);
    for (const PrimerRow& row : kPrimerRows) {
        std::uint16_t tag = row.tag;
        // The shared prefix fills bytes 0 to 3 and the row's suffix the remaining 12.
        std::uint8_t label[16] = {0x06, 0x0e, 0x2b, 0x34};
        std::memcpy(label + 4, row.suffix, 12);
        if (rc == kMxfOk)
            rc = MxfPutTag(cursor, &tag, mode);
        if (rc == kMxfOk)
            rc = field(cursor, label, 16, 0);
    }
    return rc;
}

// Fills out with a complete identification set that owns its UTF-16 strings. The old content of
// out is overwritten without being released, so it must not own strings on entry. On failure
// everything allocated so far is released again and the caller has nothing to free. The strings
// are converted in a chain, so after one failure the next ones are not attempted.
int MxfNewIdentification(const std::uint8_t generationUID[16], const char* companyName, const char* productName,
                         const char* versionString, MxfIdentification* out)
{
    if (!generationUID || !companyName || !productName || !versionString || !out)
        return kMxfNullArgument;
    *out = MxfIdentification{};
    MxfSetKey(kMxfSetIdentification, out->head.key);
    MxfNewInstanceUID(out->instanceUID);
    // Links this set to the others written in the same session, which carry the same value as
    // their generationUID.
    std::memcpy(out->thisGenerationUID, generationUID, 16);
    int rc = MxfToUtf16BE(companyName, &out->companyName);
    if (rc == kMxfOk)
        rc = MxfToUtf16BE(productName, &out->productName);
    if (rc == kMxfOk)
        rc = MxfToUtf16BE(versionString, &out->versionString);
    if (rc == kMxfOk)
        rc = MxfToUtf16BE("Win2k", &out->platform);
    out->productVersion = {1, 1, 1, 1, 1};
    // The editing system's product, in the stored byte order its own files carry.
    platform::GuidToBytes(KA::kEditorWriterID, out->productUID);
    out->modificationDate = MxfNow();
    std::uint32_t value = 0;
    // The measured size itself is not used; a set that cannot be measured makes the call fail.
    if (rc == kMxfOk)
        rc = MxfSetMeasure(kMxfSetIdentification, out, &value);
    // Reached with the strings partly filled in. The record was reset at the top, so members not
    // yet converted are still in their initial state when released.
    if (rc != kMxfOk)
        MxfSetRelease(kMxfSetIdentification, out);
    return rc;
}

// Builds the whole header description for one essence track and one timecode track, running for
// duration edit units. The order matters: instance identifiers come first, then the sets that
// quote them, and package identifiers must exist before the essence container data links to one.
// If a checked step fails, the partly built description is freed and null is returned. Otherwise
// the caller owns the result and releases it with MxfHeaderDescriptionFree.
MxfHeaderDescription* MxfBuildHeader(std::int64_t duration, int kind, std::uint32_t editUnitByteCount)
{
    MxfHeaderDescription* d = MxfHeaderDescriptionNew();
    if (!d)
        return nullptr;
    const MxfTimestamp now = MxfNow();
    // One generation identifier is made per header and copied into the identification, the
    // packages, tracks, storage and descriptors, so all of them point to the same writing session.
    std::uint8_t generation[16];
    MxfNewInstanceUID(generation);
    // 30000/1001 is about 29.97 edit units per second. Tracks, picture or sound descriptor and
    // index segment all take it from here and so cannot drift apart; the timecode's roundedBase of
    // 30 is the same rate as a whole number.
    const MxfRationalValue rate{30000, 1001};
    const bool sound = kind == kMxfEssenceSound;
    // Kinds outside these three get no essence descriptor: its key is not set below, which makes
    // CollectSets skip it.
    const bool described = kind == kMxfEssenceRGBA || kind == kMxfEssenceCDCI || sound;
    std::uint8_t containerLabel[16];
    MxfEssenceContainerLabel(containerLabel, kind);
    int rc = kMxfOk;
    // Keeps the first error and ignores later results. The argument is still evaluated after a
    // failure, so a step that depends on an earlier one needs its own test of rc, as with the
    // identification below.
    auto check = [&rc](int r) {
        if (rc == kMxfOk)
            rc = r;
    };

    FillPartition(d->headerPartition, kHeaderPartitionKey, kind);
    FillPartition(d->bodyPartition, kBodyPartitionKey, kind);
    // The position of the footer is not known while the header is being built, so the field holds
    // all ones.
    d->bodyPartition.footerPartition = ~0ull;
    d->bodyPartition.bodySID = 1;

    MxfIdentification id{};
    check(MxfNewIdentification(generation, "Vorn", "Dorvex", "1.1.1.1.1", &id));
    // After a failure id has already been released, so it must not be appended.
    if (rc == kMxfOk)
        check(MxfAppendIdentification(d, &id));

    // Instance identifiers first: the sets refer to each other by them.
    MxfPreface& preface = d->preface;
    MxfContentStorage& cs = d->contentStorage;
    MxfEssenceContainerData& ecd = d->essenceContainerData;
    // The same order is used for the names and for the choice of key in the package loop below:
    // index 0 is the material package.
    MxfPackage* packages[] = {&d->materialPackage, &d->filePackage, &d->tapePackage};
    MxfTrack& picture = d->firstTrack;
    MxfSequence& pictureSequence = d->firstSequence;
    MxfTrack& timecodeTrack = d->secondTrack;
    MxfSequence& timecodeSequence = d->secondSequence;
    // The preface takes the generation identifier as its own instance identifier, which is why it
    // is absent from the loop that follows.
    std::memcpy(preface.instanceUID, generation, 16);
    for (std::uint8_t* uid :
         {cs.instanceUID, ecd.instanceUID, d->materialPackage.instanceUID, d->filePackage.instanceUID,
          d->tapePackage.instanceUID, picture.instanceUID, pictureSequence.instanceUID, d->sourceClip.instanceUID,
          timecodeTrack.instanceUID, timecodeSequence.instanceUID, d->timecode.instanceUID, d->descriptor.instanceUID,
          d->tapeDescriptor.instanceUID})
        MxfNewInstanceUID(uid);

    MxfSetKey(kMxfSetPreface, preface.head.key);
    preface.lastModified = now;
    preface.version = 0x0102;
    std::memcpy(preface.primaryPackage, d->materialPackage.instanceUID, 16);
    // Guarded because identifications[0] exists only once the append has succeeded.
    if (rc == kMxfOk)
        check(OneLabel(preface.identifications, d->identifications[0].instanceUID));
    std::memcpy(preface.contentStorage, cs.instanceUID, 16);
    std::memcpy(preface.operationalPattern, kMxfWriterOperationalPattern, 16);
    check(OneLabel(preface.essenceContainers, containerLabel));
    preface.dmSchemes.itemSize = 16; // no descriptive metadata

    MxfSetKey(kMxfSetContentStorage, cs.head.key);
    std::memcpy(cs.generationUID, generation, 16);
    check(
        Labels(cs.packages, {d->materialPackage.instanceUID, d->filePackage.instanceUID, d->tapePackage.instanceUID}));
    check(OneLabel(cs.essenceContainerData, ecd.instanceUID));

    const char* names[] = {"Master Mob", "File Mob", "Source Mob"};
    // All three packages list the same two tracks, since the description holds a single pair. Each
    // package gets its own identifier, while creation and modification dates share one timestamp
    // taken at the start.
    for (int i = 0; i < 3; ++i) {
        MxfPackage& p = *packages[i];
        MxfSetKey(i == 0 ? kMxfSetMaterialPackage : kMxfSetSourcePackage, p.head.key);
        NewPackageUID(p.packageUID);
        std::memcpy(p.generationUID, generation, 16);
        check(MxfToUtf16BE(names[i], &p.name));
        p.creationDate = now;
        p.modifiedDate = now;
        check(Labels(p.tracks, {picture.instanceUID, timecodeTrack.instanceUID}));
    }
    // Only the file and tape packages refer to a descriptor. For a kind without one, the file
    // package still carries the identifier made for it above.
    std::memcpy(d->filePackage.descriptor, d->descriptor.instanceUID, 16);
    std::memcpy(d->tapePackage.descriptor, d->tapeDescriptor.instanceUID, 16);

    MxfSetKey(kMxfSetEssenceContainerData, ecd.head.key);
    // Copies the full 32 bytes, so it has to come after the package loop, where the identifier is
    // generated.
    std::memcpy(ecd.linkedPackageUID, d->filePackage.packageUID, 32);
    // These two numbers must equal those of the index segment below, the body partition above and
    // the footer from MxfNewFooterPartition. With other values a reader could not match the
    // essence to its index.
    ecd.indexSID = 2;
    ecd.bodySID = 1;

    MxfSetKey(kMxfSetTapeDescriptor, d->tapeDescriptor.head.key);
    std::memcpy(d->tapeDescriptor.generationUID, generation, 16);

    // Distinct track identifiers: timecode 1, essence 2, numbered after its element key.
    const std::uint8_t* dataDef = sound ? kSoundDataDef : kPictureDataDef;
    // One row for each track, so that both go through the same code. The references point into the
    // description, and the identifiers are borrowed from it.
    struct TrackPlan {
        MxfTrack& track;
        MxfSequence& sequence;
        std::uint32_t id;
        // For picture, 0x15010201 is the last four bytes of kMxfFrameElementKey, 15 01 02 01,
        // which is how a reader finds the track that an element belongs to. Timecode has no
        // element in the body and uses 0.
        std::uint32_t number;
        const char* name;
        const std::uint8_t* dataDef;
        const std::uint8_t* component;
    } plans[] = {
        {picture, pictureSequence, 2, sound ? 0x16010101u : 0x15010201u, "Picture", dataDef, d->sourceClip.instanceUID},
        {timecodeTrack, timecodeSequence, 1, 0, "Master Timecode", kTimecodeDataDef, d->timecode.instanceUID},
    };
    // Writing through a const plan works because its track and sequence members are references.
    // Each pass chains track to sequence to component: the track stores the sequence's identifier
    // and the sequence lists the source clip or the timecode.
    for (const TrackPlan& t : plans) {
        MxfSetKey(kMxfSetTrack, t.track.head.key);
        std::memcpy(t.track.generationUID, generation, 16);
        t.track.trackID = t.id;
        t.track.trackNumber = t.number;
        check(MxfToUtf16BE(t.name, &t.track.name));
        t.track.editRate = rate;
        std::memcpy(t.track.sequence, t.sequence.instanceUID, 16);
        MxfSetKey(kMxfSetSequence, t.sequence.head.key);
        std::memcpy(t.sequence.dataDefinition, t.dataDef, 16);
        t.sequence.duration = duration;
        check(OneLabel(t.sequence.components, t.component));
    }
    MxfSetKey(kMxfSetSourceClip, d->sourceClip.head.key);
    std::memcpy(d->sourceClip.dataDefinition, dataDef, 16);
    d->sourceClip.duration = duration;
    MxfSetKey(kMxfSetTimecode, d->timecode.head.key);
    std::memcpy(d->timecode.dataDefinition, kTimecodeDataDef, 16);
    d->timecode.duration = duration;
    d->timecode.roundedBase = 30;

    if (described) {
        MxfDescriptor& desc = d->descriptor;
        // CollectSets later reads byte 14 of this key to decide how the descriptor is written, so
        // it must be set before the header is serialised.
        MxfDescriptorKey(desc.head.key, kind);
        std::memcpy(desc.generationUID, generation, 16);
        desc.sampleRate = rate;
        desc.containerDuration = duration;
        std::memcpy(desc.essenceContainer, containerLabel, 16);
        if (sound) {
            desc.audioSamplingRate = {48000, 1};
            desc.quantizationBits = 8;
            std::memcpy(desc.soundCompression, kSoundCompression, 16);
        } else {
            desc.signalStandard = 1;
            desc.frameLayout = 1;
            desc.storedWidth = 720;
            desc.storedHeight = 256;
            desc.storedF2Offset = -1;
            desc.sampledWidth = 720;
            desc.sampledHeight = 248;
            desc.displayYOffset = 5;
            desc.aspectRatio = {4, 3};
            desc.videoLineMap[0] = 2;
            desc.videoLineMap[1] = 4;
            desc.videoLineMap[2] = 1;
            desc.imageAlignmentOffset = 8192;
            desc.fieldDominance = 1;
            // The two picture kinds fill separate fields: CDCI gets depth, subsampling and
            // reference levels, with black at 16 and white at 235 of 8 bits, and RGBA gets
            // component and alpha maxima of 255.
            if (kind == kMxfEssenceCDCI) {
                std::memcpy(desc.pictureCoding, kUncompressedCoding, 16);
                desc.componentDepth = 8;
                desc.horizontalSubsampling = 2;
                desc.verticalSubsampling = 2;
                desc.blackRefLevel = 16;
                desc.whiteRefLevel = 235;
                desc.colorRange = 225;
            } else {
                desc.componentMaxRef = 255;
                desc.alphaMaxRef = 255;
                desc.scanningDirection = 1;
            }
        }
    }

    // Created last; the fields are set only if this and every earlier checked step succeeded,
    // because the pointer cannot be relied on otherwise.
    check(MxfIndexSegmentCreate(&d->indexSegment));
    if (rc == kMxfOk) {
        d->indexSegment->indexEditRate = {rate.numerator, rate.denominator};
        d->indexSegment->indexDuration = duration;
        d->indexSegment->editUnitByteCount = editUnitByteCount;
        d->indexSegment->indexSID = 2;
        d->indexSegment->bodySID = 1;
    }
    // The one exit for errors collected by check. Freeing the description also disposes of the
    // sets filled in before the failure.
    if (rc != kMxfOk) {
        MxfHeaderDescriptionFree(d);
        return nullptr;
    }
    return d;
}

// Turns the description into one heap buffer that runs from the header partition to the end of the
// fill after the body partition. The index segment is serialised first into a buffer of its own,
// then the whole sequence is measured, allocated and written. On success the caller owns *buffer;
// on failure *buffer and *size are left untouched.
int MxfSerializeHeader(MxfHeaderDescription* d, std::uint8_t** buffer, std::size_t* size)
{
    if (!d || !buffer || !size)
        return kMxfNullArgument;
    HeaderSetRef sets[32];
    std::size_t count = 0;
    int rc = CollectSets(d, sets, std::size(sets), &count);
    if (rc != kMxfOk)
        return rc;
    std::uint8_t* index = nullptr;
    std::size_t indexSize = 0;
    if (d->indexSegment) {
        rc = MxfIndexSegmentSerialize(d->indexSegment, &index, &indexSize);
        if (rc != kMxfOk)
            return rc;
    }
    // Shared by the measuring and the writing pass, so the size computed first is the size written
    // later. An item added to the header belongs in here, as anything written outside would not be
    // counted in the allocation.
    auto walk = [&](MxfCursor* c, int mode) {
        int r = MxfPartitionPackCodec(c, mode, &d->headerPartition);
        if (r == kMxfOk)
            r = MxfPrimerPackCodec(c, mode);
        for (std::size_t i = 0; i < count && r == kMxfOk; ++i)
            r = MxfSetCodec(c, mode, sets[i].kind, sets[i].record);
        // The index is already in its serialised form and is copied through as plain bytes. It is
        // skipped when the description has no segment.
        if (r == kMxfOk && indexSize)
            r = MxfFieldCodec(mode)(c, index, indexSize, 0);
        if (r == kMxfOk)
            r = MxfPartitionPackCodec(c, mode, &d->bodyPartition);
        return r;
    };
    MxfCursor measure = MxfCursorForMeasure();
    rc = walk(&measure, kMxfMeasure);
    const std::uint64_t total = measure.pos;
    // Must follow the same rule as MxfPadToKAG, which writes this fill below. When the content
    // already ends on the grid, a whole extra unit is added instead of nothing, so a fill item is
    // present in every case.
    std::uint64_t fill = MxfFillSize(total, kMxfWriterKAG);
    if (fill == 0)
        fill = kMxfWriterKAG;
    std::uint8_t* out = rc == kMxfOk ? static_cast<std::uint8_t*>(std::malloc(total + fill)) : nullptr;
    if (rc == kMxfOk && !out)
        rc = kMxfNoMemory;
    if (rc == kMxfOk) {
        MxfCursor c = MxfCursorForWrite(out, total + fill);
        rc = walk(&c, kMxfWrite);
        if (rc == kMxfOk)
            rc = MxfPadToKAG(&c, kMxfWriterKAG, c.pos);
        if (rc == kMxfOk) {
            *buffer = out;
            *size = c.pos;
            // The buffer now belongs to the caller, and clearing the pointer turns the free below
            // into a no-op. On the error paths that free releases the partly written buffer.
            out = nullptr;
        }
    }
    std::free(out);
    MxfFree(index);
    return rc;
}

// Writes a fill item that brings written up to the next multiple of kag. The count is passed
// separately from the cursor, so it may be measured from any point that lies on the grid. If no
// fill is needed, one full unit is written, so a buffer sized for this call has to allow for that.
int MxfPadToKAG(MxfCursor* cursor, std::uint32_t kag, std::uint64_t written)
{
    if (!cursor)
        return kMxfNullArgument;
    std::uint64_t fill = MxfFillSize(written, kag);
    if (fill == 0)
        fill = kag;
    return MxfWriteFill(fill, cursor);
}

// Returns the bytes that go in front of one picture frame: a fill item, then the element key and a
// four-byte length. The caller writes frameSize bytes of picture right behind them and frees the
// buffer. The limit of 0xFFFFFF is the largest length a four-byte BER field can hold, as one byte
// is spent on the length of the length. Null means a missing headerSize, a frame that is too
// large, or a failed allocation or write.
std::uint8_t* MxfNewFrameHeader(int aligned, std::uint32_t frameSize, std::size_t* headerSize)
{
    if (!headerSize || frameSize > 0xFFFFFF)
        return nullptr;
    // With the 20 bytes of key and length this makes 8192, so the picture data starts 8192 bytes
    // after the start of the header, whatever the frame size.
    std::uint64_t fill = 8172;
    if (!aligned) {
        // The frame then ends on the grid.
        fill = kMxfWriterKAG - (frameSize + 20ull) % kMxfWriterKAG;
        // A fill item cannot be shorter than its own 16-byte key and four-byte length, so a
        // smaller gap is widened by one grid unit. On a grid of 512, a frame of 1000 bytes gives
        // 1020 % 512 = 508 and a gap of 4, which becomes 516; then 516 + 20 + 1000 = 1536, three
        // whole units.
        if (fill < 20)
            fill += kMxfWriterKAG;
    }
    const std::size_t total = static_cast<std::size_t>(fill) + 20;
    auto* out = static_cast<std::uint8_t*>(std::malloc(total));
    if (!out)
        return nullptr;
    MxfCursor c = MxfCursorForWrite(out, total);
    std::uint8_t key[16];
    std::memcpy(key, kMxfFrameElementKey, 16);
    int rc = MxfWriteFill(fill, &c);
    if (rc == kMxfOk)
        rc = MxfWriteField(&c, key, 16, 0);
    if (rc == kMxfOk)
        rc = MxfPutBerLength(&c, frameSize, 4);
    if (rc != kMxfOk) {
        std::free(out);
        return nullptr;
    }
    *headerSize = total;
    return out;
}

// Makes just the 20-byte key and length of a fill item that spans totalSize bytes including this
// header; the caller supplies the padding itself. For a total of 512 the length field says 492.
// Totals below 20 have no room for the header, and a value above 0xFFFFFF does not fit the
// four-byte length, so both are refused.
int MxfNewFillHeader(std::uint64_t totalSize, std::uint8_t** buffer, std::size_t* size)
{
    if (!buffer || !size)
        return kMxfNullArgument;
    if (totalSize < 20)
        return kMxfOutputInUse;
    if (totalSize - 20 > 0xFFFFFF)
        return kMxfTooSmall;
    auto* out = static_cast<std::uint8_t*>(std::malloc(20));
    if (!out)
        return kMxfNoMemory;
    std::memcpy(out, kMxfFillKey, 16);
    MxfBerEncode(out + 16, 4, 4, totalSize - 20);
    *buffer = out;
    *size = 20;
    return kMxfOk;
}

// As MxfNewFillHeader, with the same limits, but the buffer holds the complete item of totalSize
// bytes. No size is returned, since it equals the argument.
int MxfNewFillItem(std::uint64_t totalSize, std::uint8_t** buffer)
{
    if (!buffer)
        return kMxfNullArgument;
    if (totalSize < 20)
        return kMxfOutputInUse;
    if (totalSize - 20 > 0xFFFFFF)
        return kMxfTooSmall;
    auto* out = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(totalSize)));
    if (!out)
        return kMxfNoMemory;
    MxfCursor c = MxfCursorForWrite(out, static_cast<std::size_t>(totalSize));
    MxfWriteFill(totalSize, &c);
    *buffer = out;
    return kMxfOk;
}

// Makes a 25-byte header of key and length. The length field takes nine bytes, one marker and
// eight for the number, so any 64-bit length fits, and the size of the header does not depend on
// the length.
int MxfNewKLVHeader(const std::uint8_t key[16], std::uint64_t length, std::uint8_t** buffer, std::size_t* size)
{
    if (!key || !buffer || !size)
        return kMxfNullArgument;
    auto* out = static_cast<std::uint8_t*>(std::malloc(25));
    if (!out)
        return kMxfNoMemory;
    std::memcpy(out, key, 16);
    MxfBerEncode(out + 16, 9, 9, length);
    *buffer = out;
    *size = 25;
    return kMxfOk;
}

// Writes length as a BER field of exactly fieldSize bytes, so the space taken is known before the
// number is. The field may be 1 to 9 bytes, and pos moves only on success.
int MxfPutBerLength(MxfCursor* cursor, std::uint64_t length, std::size_t fieldSize)
{
    if (!cursor)
        return kMxfNullArgument;
    if (fieldSize < 1 || fieldSize > 9)
        return kMxfBadFieldSize;
    // Written as a subtraction so that a large pos cannot overflow a sum; it relies on pos never
    // being past size.
    if (fieldSize > cursor->size - cursor->pos)
        return kMxfNeedMore;
    // A cursor without a base has nowhere to store bytes, so it only advances, which is what lets
    // the same code count a size.
    if (cursor->base) {
        const int rc = MxfBerEncode(cursor->base + cursor->pos, fieldSize, fieldSize, length);
        if (rc != kMxfOk)
            return rc;
    }
    cursor->pos += fieldSize;
    return kMxfOk;
}

// Allocates a zeroed pack and reads it from the cursor. The pack is stored in *out before reading
// starts, so the caller owns it even when an error code from the codec comes back; *out is null
// only if the allocation failed.
int MxfReadPartitionPack(MxfCursor* cursor, MxfPartitionPack** out)
{
    if (!cursor || !out)
        return kMxfNullArgument;
    *out = static_cast<MxfPartitionPack*>(std::calloc(1, sizeof(MxfPartitionPack)));
    if (!*out)
        return kMxfNoMemory;
    return MxfPartitionPackCodec(cursor, kMxfRead, *out);
}

// Makes a footer pack for the given essence kind, ready for its offsets to be filled in. It
// carries index stream 2 to match MxfBuildHeader. The caller frees it with MxfPartitionPackFree;
// null means that an allocation or the measuring failed.
MxfPartitionPack* MxfNewFooterPartition(int kind)
{
    auto* p = static_cast<MxfPartitionPack*>(std::calloc(1, sizeof(MxfPartitionPack)));
    if (!p)
        return nullptr;
    FillPartition(*p, kFooterPartitionKey, kind);
    p->indexSID = 2;
    std::uint32_t value = 0;
    // FillPartition returns nothing, so the null items pointer is the sign that its label
    // allocation failed.
    if (!p->essenceContainers.items || MxfPartitionPackMeasure(p, &value) != kMxfOk) {
        MxfPartitionPackFree(p);
        return nullptr;
    }
    return p;
}

// Makes a pack from labels chosen by the caller instead of this writer's own. The first six bytes
// of the key and of the operational pattern are checked, while the essence container label is
// taken as it is. *out is set on success only, and the caller then owns the pack.
int MxfNewPartitionPack(MxfPartitionPack** out, const std::uint8_t key[16], const std::uint8_t operationalPattern[16],
                        const std::uint8_t essenceContainer[16])
{
    static const std::uint8_t packPrefix[6] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05};
    static const std::uint8_t labelPrefix[6] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01};
    if (!out || !key || !operationalPattern || !essenceContainer)
        return kMxfNullArgument;
    if (std::memcmp(key, packPrefix, 6) != 0 || std::memcmp(operationalPattern, labelPrefix, 6) != 0)
        return kMxfOutputInUse;
    auto* p = static_cast<MxfPartitionPack*>(std::calloc(1, sizeof(MxfPartitionPack)));
    if (!p)
        return kMxfNoMemory;
    std::memcpy(p->key, key, 16);
    std::memcpy(p->operationalPattern, operationalPattern, 16);
    p->majorVersion = 0xFFFF;
    p->minorVersion = 0xFFFB;
    p->kagSize = 256;
    if (OneLabel(p->essenceContainers, essenceContainer) != kMxfOk) {
        MxfPartitionPackFree(p);
        return kMxfNoMemory;
    }
    std::uint32_t value = 0;
    MxfPartitionPackMeasure(p, &value);
    *out = p;
    return kMxfOk;
}

// Serialises one pack without padding into a buffer of its own. Measuring comes first to size the
// allocation, and 20 bytes are added for the key and length in front of the value. The size handed
// back is what the cursor really wrote, not the size allocated.
int MxfSerializePartitionPack(MxfPartitionPack* pack, std::uint8_t** buffer, std::size_t* size)
{
    if (!pack || !buffer || !size)
        return kMxfNullArgument;
    std::uint32_t value = 0;
    int rc = MxfPartitionPackMeasure(pack, &value);
    if (rc != kMxfOk)
        return rc;
    auto* out = static_cast<std::uint8_t*>(std::malloc(value + 20u));
    if (!out)
        return kMxfNoMemory;
    MxfCursor c = MxfCursorForWrite(out, value + 20u);
    rc = MxfPartitionPackCodec(&c, kMxfWrite, pack);
    if (rc != kMxfOk) {
        std::free(out);
        return rc;
    }
    *buffer = out;
    *size = c.pos;
    return kMxfOk;
}

// Serialises a pack together with its fill into exactly one grid unit, so the result can replace a
// pack of the same layout in place.
int MxfSerializePartitionKAG(MxfPartitionPack* pack, std::uint8_t** buffer, std::size_t* size)
{
    if (!pack || !buffer || !size)
        return kMxfNullArgument;
    auto* out = static_cast<std::uint8_t*>(std::malloc(kMxfWriterKAG));
    if (!out)
        return kMxfNoMemory;
    MxfCursor c = MxfCursorForWrite(out, kMxfWriterKAG);
    int rc = MxfPartitionPackCodec(&c, kMxfWrite, pack);
    if (rc == kMxfOk)
        rc = MxfPadToKAG(&c, kMxfWriterKAG, c.pos);
    // The position must land exactly on the end of the unit. A pack that filled the unit alone
    // would still ask for a further unit of fill from MxfPadToKAG, so it fails here as well as one
    // that is too long.
    if (rc != kMxfOk || c.pos != kMxfWriterKAG) {
        std::free(out);
        return rc == kMxfOk ? kMxfTooSmall : rc;
    }
    *buffer = out;
    *size = kMxfWriterKAG;
    return kMxfOk;
}

// Zeroes all 32 bytes; a null pointer is accepted and ignored, as in MxfClearUL.
void MxfClearUMID(std::uint8_t umid[32])
{
    if (umid)
        std::memset(umid, 0, 32);
}

void MxfClearUL(std::uint8_t ul[16])
{
    if (ul)
        std::memset(ul, 0, 16);
}
