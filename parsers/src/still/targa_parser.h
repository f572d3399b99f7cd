// The Targa sequence parser: reads colour-mapped and true-colour files, raw or
// run-length, and writes 24 or 32-bit true-colour files.
#pragma once

#include "still/compressed_still_parser.h"
#include "still/targa_format.h"

class CKQTargaFileParser final : public CKQCompressedStillParser {
public:
    CKQTargaFileParser();

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

    harlen::CExportCompression& Compression() { return m_compression; }

private:
    harlen::targa::Header m_header;
};
