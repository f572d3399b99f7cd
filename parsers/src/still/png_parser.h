// The PNG sequence parser: reads any PNG through libpng as 8-bit RGBA (or
// float RGBA for 16-bit files) and writes 8 or 16-bit RGB(A) files.
#pragma once

#include "still/still_image_parser.h"
#include "ui/export_compression.h"

class CKQPNGFileParser final : public CKQStillImageParser {
public:
    CKQPNGFileParser();

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    const harlen::CExportCompression& Compression() const { return m_compression; }

private:
    harlen::CExportCompression m_compression;
};
