// The title-still parser: uncompressed 32-bit pictures behind a small
// big-endian header, one file per frame, read and written.
#pragma once

#include "still/still_image_parser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace harlen::chyron {

constexpr std::size_t kHeaderBytes = 166;

struct Header {
    std::uint32_t signature = 0;
    std::uint16_t bitsPerComponent = 0;
    std::uint32_t dataBytes = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The header at the start of `bytes`; E_FAIL when fewer than its 166 bytes are there.
HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header);
// The 166 header bytes the writer stores for a picture of width x height named `name`.
std::vector<std::uint8_t> BuildHeader(std::uint16_t width, std::uint16_t height, const std::string& name);
// The frame's path as the header's name field holds it: UTF-8, at most 59 bytes, cut between characters.
std::string NameField(const std::wstring& path);

} // namespace harlen::chyron

class CKQChyronFileParser final : public CKQStillImageParser {
public:
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

private:
    harlen::chyron::Header m_header;
};
