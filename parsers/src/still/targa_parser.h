// The Targa sequence parser: reads colour-mapped and true-colour files, raw or
// run-length, and writes 24 or 32-bit true-colour files.
#pragma once

#include "still/still_image_parser.h"
#include "still/targa_format.h"
#include "ui/export_compression.h"

class CKQTargaFileParser final : public CKQStillImageParser {
public:
    CKQTargaFileParser();

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    harlen::CExportCompression& Compression() { return m_compression; }

private:
    harlen::targa::Header m_header;
    harlen::CExportCompression m_compression;
};
