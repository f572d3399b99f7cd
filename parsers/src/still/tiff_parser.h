// The TIFF sequence parser: reads through libtiff as 8-bit RGBA or, for 16 and
// 32-bit RGB, grey and log-luminance images, as float RGBA; writes 8, 16 or
// 32-bit RGB(A) files, uncompressed or LZW, JPEG or PackBits compressed.
#pragma once

#include "still/still_image_parser.h"
#include "ui/export_compression.h"

class CKQTIFFFileParser final : public CKQStillImageParser {
public:
    CKQTIFFFileParser();

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

private:
    harlen::CExportCompression m_compression;
};
