// A media file kept open by path for reading frames, without a scanned file or
// clip properties behind it: the read-back of a file a transcode has written.
#pragma once

#include <platform/com.h>

#include <string>

struct IKQMediaFileParser;
struct IKQImageStreamParser;

namespace Quaymark {

class CMediaFile {
public:
    CMediaFile() = default;
    CMediaFile(const CMediaFile&) = delete;
    CMediaFile& operator=(const CMediaFile&) = delete;
    ~CMediaFile();

    // The flags go to the parser's open; bits 0 and 1 together are refused, and with
    // bit 0 the file must exist. False while already open.
    bool Open(const wchar_t* path, unsigned int flags);
    bool ReadFrame(int frame, IUnknown* image);
    // False when not open.
    bool Close();

    bool IsOpen() const { return m_open; }
    const std::wstring& GetPath() const { return m_path; }

private:
    void ReleaseInterfaces();

    std::wstring m_path;
    IKQMediaFileParser* m_parser = nullptr;
    IKQImageStreamParser* m_stream = nullptr;
    bool m_open = false;
};

} // namespace Quaymark
