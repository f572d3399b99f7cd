// The high-dynamic-range still parser: run-length RGBE files, one per frame,
// delivered and written as float RGBA, with an exposure setting and a colour
// face through which the client picks the read conversion.
#pragma once

#include "still/still_image_parser.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace harlen::hdr {

// The widest line the run-length form can mark.
constexpr LONG kMaxWidth = 32767;
constexpr LONG kMinWriteWidth = 8;

struct Header {
    LONG width = 0;
    LONG height = 0;
    ULONG orientation = 6;
    std::size_t dataStart = 0; // offset of the first scanline
};

// The text header and resolution line at the start of `bytes`: E_FAIL for a
// missing "#?" line, an unended header, a resolution line without positive
// sizes, any orientation but top-down left-to-right, or a width past the run-length form's.
HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header);
// One scanline of `width` pixels as red, green, blue, exponent bytes from
// `*at`, which moves past it; E_FAIL for a bad marker, a packet past the line or the end of the bytes.
HRESULT DecodeScanline(const std::uint8_t* bytes, std::size_t size, std::size_t* at, LONG width, std::uint8_t* rgbe,
                       bool* ended = nullptr);
// Reads `count` bytes of the file from byte `at` into `to`; false when it cannot.
using ReadBytes = std::function<bool(std::uint8_t* to, std::size_t count, std::uint64_t at)>;
// Walks every scanline of the pixel data of a file of `fileBytes`, read through
// `read` a window at a time: S_OK when each decodes, else E_FAIL with the words
// for where the file ends early or which scanline is not read.
HRESULT WalkPixelData(std::uint64_t fileBytes, const Header& header, const ReadBytes& read);
// The RGBE bytes of a float pixel.
void ToRgbe(const float* rgb, std::uint8_t* rgbe);
// Appends the run-length packets of one component plane.
void CodePlane(const std::uint8_t* plane, std::size_t length, std::vector<std::uint8_t>* out);

} // namespace harlen::hdr

class CKQHdrFileParser final : public CKQStillImageParser, public IKQColorManagedParser {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQStillImageParser::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQStillImageParser::Release(); }

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    // IKQColorManagedParser
    STDMETHODIMP GetColorSpace(GUID* id) override;
    STDMETHODIMP SetUIFlags(LONG flags) override;
    STDMETHODIMP SetLUTPreset(LONG preset) override;
    STDMETHODIMP SetLUTOption(LONG option) override;

    double Exposure() const { return m_exposure; }

private:
    HRESULT ApplyReadColour(IKQImage* picture, bool yccTarget);

    LONG m_uiFlags = 0;
    LONG m_readPreset = 0;
    LONG m_writeSwitch = 0;
    // The settings block: two words carried through the dialog, and the exposure in stops.
    std::uint32_t m_words[2] = {1, 0};
    double m_exposure = 1.0;
    harlen::hdr::Header m_header;
};
