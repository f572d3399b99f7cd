// The raw 4:2:2 YCbCr still parser: headerless frames, one file per frame,
// whose raster is known from the file's size alone. One class serves the
// 8-bit files (two bytes a pixel) and the 16-bit ones (four bytes a pixel,
// samples most significant byte first); its one setting is the colour space.
#pragma once

#include "still/still_files.h"
#include "still/still_image_parser.h"

#include <corbel/pixel_formats.h>

#include <cstdint>

namespace harlen::yuv {

// The settings block: a 16-bit version, then the 32-bit colour space.
constexpr std::uint16_t kSettingsVersion = 1;
constexpr ULONG kSettingsBytes = 6;

struct Raster {
    LONG width;
    LONG height;
    KQColorModel model; // the colour space a file of this raster has when none was chosen
};

// The bytes of one frame of the raster.
std::uint64_t FrameBytes(const Raster& raster, bool wide);
// The first raster whose frame size, or that size rounded up to 512 bytes,
// is the file's size; null when there is none.
const Raster* RasterOfFileSize(std::uint64_t fileBytes, bool wide);
// The raster of exactly this size; null when there is none.
const Raster* RasterOfSize(LONG width, LONG height);

} // namespace harlen::yuv

class CKQYUVFileParser final : public CKQStillImageParser {
public:
    explicit CKQYUVFileParser(bool wide) : m_wide(wide) {}

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    KQColorModel ColorModel() const { return m_model; }

private:
    const GUID& NativeFormat() const;
    // The chosen colour space, or the program's YCbCr one, which is kept from then on.
    KQColorModel ChosenModel();
    // Opens the frame's file and finds its raster; E_FAIL when there is no file or its size matches none.
    HRESULT OpenFrame(LONG frame, harlen::still::File* file, const harlen::yuv::Raster** raster);

    bool m_wide;
    KQColorModel m_model = KQCM_None;
};
