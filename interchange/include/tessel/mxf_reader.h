// Looking into MXF files and byte streams: the probe, the package identifier
// lookups and a header reader fed chunk by chunk.
#pragma once

#include "tessel/mxf_header.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kMxfSearchWindow = 65546;
constexpr std::size_t kMxfMaxRunIn = 0xFFFF;

// Searches bytes for the partition key prefix. searched counts what earlier
// calls looked at; found: 0 with the prefix's offset, not found: 1; 19 once
// more than 65,535 bytes came before a partition key.
int MxfFindRunIn(std::size_t* searched, const std::uint8_t* bytes, std::size_t byteCount, std::size_t* offset);

// Kind of an operational pattern label; only kind 1 (a single-item,
// single-package, internal stream file of one essence track) is accepted.
int MxfClassifyOperationalPattern(const MxfPartitionPack* pack, int* kind, int* accepted);

int MxfProbeFile(const char* path, int* isMxf, int* kind);

int MxfReadPackageUID(const char* path, const std::uint8_t key[16], std::uint8_t out[32]);
int MxfReadMaterialPackageUID(const char* path, std::uint8_t out[32]);
int MxfReadSourcePackageUID(const char* path, std::uint8_t out[32]);

// Reads a header from consecutive chunks: 1 while more bytes are needed (a
// packet cut by the chunk's end is kept for the next call), 0 once the body
// partition pack was read, 2 for a file the reader does not take, else a
// result code. *description is made on the first call and is the caller's.
int MxfReadHeader(const std::uint8_t* bytes, std::size_t byteCount, MxfHeaderDescription** description,
                  std::size_t* consumed);
