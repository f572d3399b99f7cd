// Hand-built DPX and Cineon frame files: the header fields the HAL's readers
// look at, laid down in either byte order, and a frame's image after them.
#pragma once

#include <platform/wintypes.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace hal_test {

// The fields of a DPX header the readers look at, with a plain 10-bit RGB frame as the default.
struct DpxFields {
    bool big = false;
    const char* magic = nullptr; // in place of the byte order's own
    WORD orientation = 0;
    WORD elements = 1;
    DWORD pixelsPerLine = 64;
    DWORD lines = 36;
    BYTE descriptor = 50;
    BYTE depth = 10;
    WORD packing = 1;
    DWORD dataOffset = 8192;
    DWORD aspectH = 0xFFFFFFFF;
    DWORD aspectV = 0xFFFFFFFF;
};

// The same for a Cineon header.
struct CineonFields {
    DWORD magic = 0x802A5FD7;
    DWORD genericLength = 1024;
    BYTE orientation = 0;
    BYTE channels = 3;
    BYTE depth = 10;
    DWORD pixelsPerLine = 64;
    DWORD lines = 36;
    BYTE format[4] = {0, 5, 0, 0}; // interleave, packing, signedness, sense
    DWORD dataOffset = 8192;
};

class HeaderBytes {
public:
    explicit HeaderBytes(bool big) : m_big(big), m_bytes(2048, 0) {}
    void Put16(size_t at, WORD v)
    {
        for (int i = 0; i < 2; ++i)
            m_bytes[at + i] = static_cast<BYTE>(v >> (m_big ? 8 * (1 - i) : 8 * i));
    }
    void Put32(size_t at, DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<BYTE>(v >> (m_big ? 8 * (3 - i) : 8 * i));
    }
    void Put8(size_t at, BYTE v) { m_bytes[at] = v; }
    void PutText(size_t at, const char* text) { std::memcpy(&m_bytes[at], text, std::strlen(text)); }
    const std::vector<BYTE>& bytes() const { return m_bytes; }

private:
    bool m_big;
    std::vector<BYTE> m_bytes;
};

inline std::vector<BYTE> DpxHeader(const DpxFields& f)
{
    HeaderBytes h(f.big);
    h.PutText(0, f.magic ? f.magic : f.big ? "SDPX" : "XPDS");
    h.Put32(4, f.dataOffset);
    h.PutText(8, "V2.0");
    h.Put32(16, f.dataOffset + f.pixelsPerLine * f.lines * 4);
    h.Put16(768, f.orientation);
    h.Put16(770, f.elements);
    h.Put32(772, f.pixelsPerLine);
    h.Put32(776, f.lines);
    h.Put8(800, f.descriptor);
    h.Put8(801, 2);
    h.Put8(802, 2);
    h.Put8(803, f.depth);
    h.Put16(804, f.packing);
    h.Put32(808, f.dataOffset);
    h.Put32(1628, f.aspectH);
    h.Put32(1632, f.aspectV);
    return h.bytes();
}

inline std::vector<BYTE> CineonHeader(const CineonFields& f)
{
    HeaderBytes h(true);
    h.Put32(0, f.magic);
    h.Put32(4, f.dataOffset);
    h.Put32(8, f.genericLength);
    h.Put32(12, 1024);
    h.PutText(24, "V4.5");
    h.Put8(192, f.orientation);
    h.Put8(193, f.channels);
    h.Put8(198, f.depth);
    h.Put32(200, f.pixelsPerLine);
    h.Put32(204, f.lines);
    for (int i = 0; i < 4; ++i)
        h.Put8(680 + i, f.format[i]);
    return h.bytes();
}

// The image of a header: its frame after the data offset, the whole file a
// multiple of 4096 bytes (sparse, so a large raster costs nothing).
inline ULONGLONG WholeFileSize(ULONGLONG dataOffset, ULONGLONG width, ULONGLONG height)
{
    return (dataOffset + width * height * 4 + 4095) / 4096 * 4096;
}

inline void WriteFrameFile(const std::filesystem::path& path, const std::vector<BYTE>& header, ULONGLONG size)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(std::min<ULONGLONG>(header.size(), size)));
    }
    std::filesystem::resize_file(path, size);
}

// A whole frame file: the header, the image at the data offset, zeros up to `size`.
inline void WriteFrameFile(const std::filesystem::path& path, const std::vector<BYTE>& header, ULONGLONG dataOffset,
                           const std::vector<BYTE>& image, ULONGLONG size)
{
    std::vector<BYTE> bytes(static_cast<size_t>(size), 0);
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(dataOffset));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace hal_test
