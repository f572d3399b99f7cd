// The still-image parsers whose export settings are the compression settings
// (PNG, Targa, TIFF): their settings slots and capability answer.
#pragma once

#include "still/still_image_parser.h"
#include "ui/export_compression.h"

class CKQCompressedStillParser : public CKQStillImageParser {
public:
    // `readCapabilities` answers mode 1 (and every mode but 2), `writeCapabilities` mode 2.
    CKQCompressedStillParser(const harlen::ExportChoice* choices, ULONG count, ULONG readCapabilities,
                             ULONG writeCapabilities, DWORD compression);

    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

protected:
    // The caller's image-stream record, with the first file of the sequence current. Other streams are
    // refused; `needsReading` also refuses a parser that is not open for reading.
    HRESULT BeginStreamFormat(ULONG type, void* format, bool needsReading, tagKQImageStreamFormat** record);
    // Makes the file of `frame` current for reading or writing `image`.
    HRESULT SelectImageFile(IKQImage* image, LONG frame);

    harlen::CExportCompression m_compression;

private:
    const harlen::ExportChoice* m_choices;
    ULONG m_count;
    ULONG m_readCapabilities;
    ULONG m_writeCapabilities;
};
