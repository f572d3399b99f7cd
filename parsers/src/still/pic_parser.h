// The 3-D renderer's picture parser: a big-endian header, channel packets and
// run-length scanlines, read and written as 8-bit RGBA.
#pragma once

#include "still/still_image_parser.h"

#include <cstdint>
#include <vector>

namespace harlen::pic {

constexpr std::size_t kHeaderBytes = 104;
constexpr std::uint32_t kMagic = 0x5380F634;

struct Header {
    std::uint32_t magic = 0;
    float version = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    float pixelRatio = -1.0f;
    std::uint16_t fields = 0;
};

struct Packet {
    std::uint8_t chained = 0;
    std::uint8_t bits = 0;
    std::uint8_t type = 0;
    std::uint8_t mask = 0;
};

// E_FAIL when fewer than 104 bytes are there, E_INVALIDARG for another magic.
HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header);
// The channel packets after the header: E_FAIL past the end of the bytes or past four packets.
HRESULT ReadPackets(const std::uint8_t* bytes, std::size_t size, std::vector<Packet>* packets, std::size_t* dataStart);
// The packets after the header, checked to name a channel and the picture the
// header claims to fit the `fileBytes` of the file at their coding, before any
// allocation; the words for what is wrong are left on the thread.
HRESULT CheckFrame(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileBytes, const Header& header,
                   std::vector<Packet>* packets, std::size_t* dataStart);
// The header's pixel ratio, or -1 when it gives none a picture can take.
double UsableRatio(float ratio);
// Decodes the scanlines into RGBA rows, the file's first line into the image's last row;
// E_FAIL for any stream that does not fill every line.
HRESULT DecodeLines(const std::uint8_t* bytes, std::size_t size, std::size_t at, const std::vector<Packet>& packets,
                    int width, int height, std::uint8_t* rgba);
// Appends one line of RGBA pixels in the mixed run-length form: colour, then alpha.
void CodeLine(const std::uint8_t* rgba, int width, std::vector<std::uint8_t>* out);

} // namespace harlen::pic

class CKQGlimmerlyPicFileParser final : public CKQStillImageParser {
public:
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

private:
    harlen::pic::Header m_header;
    std::uint64_t m_dataBytes = 0;
};
