// The PNG sequence parser: reads any PNG through libpng as 8-bit RGBA (or
// float RGBA for 16-bit files) and writes 8 or 16-bit RGB(A) files.
#pragma once

#include "still/compressed_still_parser.h"

class CKQPNGFileParser final : public CKQCompressedStillParser {
public:
    CKQPNGFileParser();

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    const harlen::CExportCompression& Compression() const { return m_compression; }

private:
};
