/*
 * Opens one media file for repeated frame reads and keeps its parser and image stream as raw
 * references that this class must release. Open stores the parser first, then the stream, and sets
 * m_open last, so a failure between them leaves a parser held while m_open is false. ReadFrame
 * depends on the stream alone.
 */
#include "parser_access.h"

#include <quaymark/media_file.h>
#include <quaymark/media_folder.h>

#include <platform/file.h>

namespace Quaymark {

CMediaFile::~CMediaFile()
{
    Close();
    // Close returns early when m_open is false, so this call is what frees a parser left by a
    // failed Open.
    ReleaseInterfaces();
}

void CMediaFile::ReleaseInterfaces()
{
    ReleaseStreamAndParser(m_stream, m_parser);
}

bool CMediaFile::Open(const wchar_t* path, unsigned int flags)
{
    if (m_open)
        return false;
    m_path = path ? path : L"";
    // A parser kept from a failed open would be lost when this open replaces it.
    ReleaseInterfaces();
    if ((flags & 1u) && (flags & 2u))
        return false;
    if ((flags & 1u) && GetFileAttributesW(m_path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    platform::ComPtr<IKQMediaFileParser> parser;
    if (FAILED(OpenParserForFile(m_path.c_str(), flags, parser, nullptr, false)))
        return false;
    m_parser = parser.detach();
    RefreshR3DDecodeSettings(m_parser);
    platform::ComPtr<IKQImageStreamParser> stream;
    if (FAILED(GetSingleImageStream(m_parser, stream)))
        return false;
    m_stream = stream.detach();
    m_open = true;
    return m_open;
}

bool CMediaFile::ReadFrame(int frame, IUnknown* image)
{
    if (!m_stream)
        return false;
    if (auto colour = QueryFace<IKQColorManagedParser>(m_stream, IID_IKQColorManagedParser))
        colour->SetLUTPreset(0);
    return SUCCEEDED(CQZMediaFile::ReadImage(m_stream, frame, image));
}

bool CMediaFile::Close()
{
    if (!m_open)
        return false;
    if (m_parser)
        m_parser->Close();
    ReleaseInterfaces();
    m_open = false;
    return true;
}

} // namespace Quaymark
