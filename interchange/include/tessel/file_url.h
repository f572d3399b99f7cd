// File paths as "file:///" URLs, as written into the network locators of
// interchange files.
#pragma once

#include <platform/hresult.h>

#include <string>

namespace HJ {

// A file path as a "file:///" URL, as written into the network locators of
// interchange files, and back.
class FileURL {
public:
    FileURL();
    // The URL of a Windows path (C:\Media\clip 1.mxf gives
    // file:///C%3A/Media/clip%201.mxf, \\server\share\a.mxf gives
    // file://///server/share/a.mxf) or of a POSIX path (/media/a.mxf gives
    // file:///media/a.mxf). A null path gives an empty URL text.
    explicit FileURL(const wchar_t* path);
    FileURL(const FileURL&) = default;
    FileURL& operator=(const FileURL&) = default;

    void SetURL(std::wstring url) { m_url = std::move(url); }
    std::wstring GetURL() const { return m_url; }

    // The path the URL denotes, in the form it was made from; a text that does
    // not begin with "file:///" is returned unchanged. A "%" not followed by two
    // hexadecimal digits (or one that would give a zero character) stays as it is.
    std::wstring GetFilePath() const;
    // The same, refusing a bad "%" escape with E_INVALIDARG (path untouched).
    HRESULT GetFilePath(std::wstring* path) const;
    // The text after the last "\" or "/", escapes kept.
    std::wstring GetFileName() const;

private:
    std::wstring m_url;
};

} // namespace HJ
