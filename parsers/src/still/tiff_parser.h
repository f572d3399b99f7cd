// The TIFF sequence parser: reads through libtiff's RGBA interface as 8-bit
// RGBA or, for samples deeper than 8 bits and kinds the interface does not
// take, through its strip and tile readers as float RGBA; writes 8, 16 or
// 32-bit RGB(A) files, uncompressed or LZW, JPEG or PackBits compressed.
#pragma once

#include "still/compressed_still_parser.h"

class CKQTIFFFileParser final : public CKQCompressedStillParser {
public:
    CKQTIFFFileParser();

    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;

private:
};
