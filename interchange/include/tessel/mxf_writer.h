// Bytes of a new single-clip MXF file: a complete header for picture or sound
// essence padded to the grid, and the small packets around it.
#pragma once

#include "tessel/mxf_header.h"

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kMxfWriterKAG = 8192;

// Essence kinds of the writer.
enum MxfEssenceKind : int { kMxfEssenceRGBA = 0, kMxfEssenceCDCI = 1, kMxfEssenceSound = 3 };

extern const std::uint8_t kMxfWriterOperationalPattern[16];
extern const std::uint8_t kMxfFrameElementKey[16];

// The registered essence container label the writer uses for a kind.
void MxfEssenceContainerLabel(std::uint8_t label[16], int kind);

// A header for duration edit units of the kind; null when memory runs out.
MxfHeaderDescription* MxfBuildHeader(std::int64_t duration, int kind, std::uint32_t editUnitByteCount);
int MxfNewIdentification(const std::uint8_t generationUID[16], const char* companyName, const char* productName,
                         const char* versionString, MxfIdentification* out);
// The header (partition pack, primer, sets, index, body partition pack) padded to the grid.
int MxfSerializeHeader(MxfHeaderDescription* description, std::uint8_t** buffer, std::size_t* size);

// The primer pack mapping every local tag the sets use to its item label.
int MxfPrimerPackCodec(MxfCursor* cursor, int mode);

// A fill item to the next multiple of kag after written (a whole step when already there).
int MxfPadToKAG(MxfCursor* cursor, std::uint32_t kag, std::uint64_t written);
// Fill and the frame element's key and length before one frame; null on failure.
std::uint8_t* MxfNewFrameHeader(int aligned, std::uint32_t frameSize, std::size_t* headerSize);
int MxfNewFillHeader(std::uint64_t totalSize, std::uint8_t** buffer, std::size_t* size);
int MxfNewFillItem(std::uint64_t totalSize, std::uint8_t** buffer);
int MxfNewKLVHeader(const std::uint8_t key[16], std::uint64_t length, std::uint8_t** buffer, std::size_t* size);
int MxfPutBerLength(MxfCursor* cursor, std::uint64_t length, std::size_t fieldSize);

int MxfReadPartitionPack(MxfCursor* cursor, MxfPartitionPack** out);
MxfPartitionPack* MxfNewFooterPartition(int kind);
int MxfNewPartitionPack(MxfPartitionPack** out, const std::uint8_t key[16], const std::uint8_t operationalPattern[16],
                        const std::uint8_t essenceContainer[16]);
int MxfSerializePartitionPack(MxfPartitionPack* pack, std::uint8_t** buffer, std::size_t* size);
// The pack followed by fill up to one grid step (8,192 bytes in all).
int MxfSerializePartitionKAG(MxfPartitionPack* pack, std::uint8_t** buffer, std::size_t* size);

void MxfClearUMID(std::uint8_t umid[32]);
void MxfClearUL(std::uint8_t ul[16]);
