/*
 * Gives the still parsers with compression settings their shared checks and settings calls.
 * Settings calls go to the one m_compression object, while the two protected helpers check
 * arguments and then select the frame's file for a derived class's own read or write code.
 */
#include "still/compressed_still_parser.h"

// The choices table is kept by pointer and not copied, so it must outlive the parser.
CKQCompressedStillParser::CKQCompressedStillParser(const harlen::ExportChoice* choices, ULONG count,
                                                   ULONG readCapabilities, ULONG writeCapabilities, DWORD compression)
    : m_choices(choices), m_count(count), m_readCapabilities(readCapabilities), m_writeCapabilities(writeCapabilities)
{
    m_compression.compression = compression;
}

// The checks run in a fixed order: stream type, open mode, null record, then file selection. A
// caller may fill *record only on success, since a failed SelectFile leaves it set too.
HRESULT CKQCompressedStillParser::BeginStreamFormat(ULONG type, void* format, bool needsReading,
                                                   tagKQImageStreamFormat** record)
{
    if (type != KQ_STREAM_IMAGE)
        return E_FAIL;
    if (needsReading && !IsOpenForReading())
        return E_NOTIMPL;
    *record = static_cast<tagKQImageStreamFormat*>(format);
    if (!*record)
        return E_POINTER;
    return SelectFile(0);
}

HRESULT CKQCompressedStillParser::SelectImageFile(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    return SelectFile(frame);
}

STDMETHODIMP CKQCompressedStillParser::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == KQ_STREAM_IMAGE ? (mode == 2 ? m_writeCapabilities : m_readCapabilities) : 0;
    return S_OK;
}

STDMETHODIMP CKQCompressedStillParser::EditSettings(ULONG, void** blob, ULONG* size)
{
    return m_compression.ChooseExportCompression(m_choices, m_count, blob, size);
}

STDMETHODIMP CKQCompressedStillParser::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    return m_compression.ReadBlock(blob, size);
}

STDMETHODIMP CKQCompressedStillParser::GetCompressionName(LPWSTR buffer, LONG length)
{
    return m_compression.Describe(buffer, length);
}
