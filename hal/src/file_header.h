// The 8192-byte byte form of the HAL file header: little-endian, field by field.
#pragma once

#include <corbel/hw_file_parser.h>

namespace zandor {

// Writes the header into `bytes` (KQHW_FILE_HEADER_SIZE of them); every
// reserved byte is zero.
void WriteFileHeader(const tagKQHwFileHeader& header, BYTE* bytes);
// Reads a header from `size` bytes; the fields the bytes do not reach stay zero.
void ReadFileHeader(const BYTE* bytes, size_t size, tagKQHwFileHeader* header);

} // namespace zandor
