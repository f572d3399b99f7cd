// The small interfaces and value classes through which the programs meet the
// project library's folders, scans and clips: a scanned folder, the progress object
// a scan reports to, one file of a clip as the programs list it, and a key number
// in its text form.
#pragma once

#include <quaymark/task.h>

#include <platform/hresult.h>

#include <cstdint>

#include <string>
#include <utility>

namespace Quaymark {

class QZFolder {
public:
    QZFolder() = default;
    QZFolder(const QZFolder&) {}
    QZFolder& operator=(const QZFolder&) { return *this; }
    virtual ~QZFolder() = default;

    virtual const std::wstring& GetPath() const = 0;
    virtual bool IsScanned() const = 0;
    // Two operations kept for the programs that were built against them.
    virtual HRESULT GetFolderOption(void* option) = 0;
    virtual HRESULT SetFolderOption(void* option) = 0;
};

// One file of a clip as the programs list it.
class CFileInfo {
public:
    CFileInfo(std::wstring fileName, std::wstring info, bool duplicated)
        : m_fileName(std::move(fileName)), m_info(std::move(info)), m_duplicated(duplicated)
    {
    }
    CFileInfo(const CFileInfo&) = default;
    CFileInfo& operator=(const CFileInfo&) = default;
    ~CFileInfo() = default;

    const std::wstring& GetFileName() const { return m_fileName; }
    const std::wstring& GetInfo() const { return m_info; }
    bool IsDuplicated() const { return m_duplicated; }

private:
    std::wstring m_fileName;
    std::wstring m_info;
    bool m_duplicated;
};

// A film key number in its display text.
class CKN {
public:
    CKN() = default;
    CKN(const CKN&) = default;
    CKN& operator=(const CKN&) = default;
    ~CKN() = default;

    void SetKN(const std::wstring& text) { m_text = text; }
    std::wstring GetKN() const { return m_text; }
    // No caller advances a key number's text; the text stays as it is.
    CKN& operator+=(int) { return *this; }

private:
    std::wstring m_text;
};

} // namespace Quaymark
