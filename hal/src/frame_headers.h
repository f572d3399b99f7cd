// The header readers of DPX and Cineon frame files. A reader checks that a
// frame file is one the HAL reads with whole-sector transfers (10-bit RGB
// packed into 32-bit words, one image, a size of whole sectors), finds where
// its image starts and describes it in a HAL file header record as a file of
// one frame, so that a sequence of such files reads as one file.
#pragma once

#include "hal_file.h"

#include <corbel/hw_file_parser.h>

namespace zandor {

constexpr DWORD kDpxHeaderBytes = 1664;
constexpr DWORD kCineonHeaderBytes = 2052;

// (file, record out, image data offset out, I/O alignment). The header is read
// with one transfer from offset 0 of its size rounded up to the alignment (0
// reads the header size). On failure the record and the offset are untouched.
using FrameHeaderReader = HRESULT (*)(CHalFile* file, tagKQHwFileHeader* header, ULONGLONG* dataOffset,
                                      DWORD alignment);

HRESULT ReadDpxHeader(CHalFile* file, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment);
HRESULT ReadCineonHeader(CHalFile* file, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment);

// The same through a descriptor the caller opened (with O_DIRECT where the file
// system allows it) and keeps.
HRESULT ReadDpxHeader(int fd, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment);
HRESULT ReadCineonHeader(int fd, tagKQHwFileHeader* header, ULONGLONG* dataOffset, DWORD alignment);

} // namespace zandor
