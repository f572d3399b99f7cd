// The small interfaces and value classes through which the programs meet the
// project library's folders, scans and clips: a scanned folder, the progress object
// a scan reports to, one file of a clip as the programs list it, and a key number
// in its text form.
#pragma once

#include <platform/hresult.h>

#include <cstdint>

#include <string>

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

// The progress of a scan or another long task of the library, owned by the caller.
class CTaskProgress {
public:
    enum WaitResult { WaitFinished = 1, WaitCancelled = 2 };

    CTaskProgress() = default;
    CTaskProgress(const CTaskProgress&) {}
    CTaskProgress& operator=(const CTaskProgress&) { return *this; }
    virtual ~CTaskProgress() = default;

    // Runs until the task finishes or the user cancels it.
    virtual int Wait(const std::wstring& title, std::int32_t value) = 0;
    virtual void SetRange(bool flag, int minimum, int maximum) = 0;
    virtual void SetText(const std::wstring& text) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void Finish() = 0;
    virtual bool IsCancelled() = 0;
};

// One file of a clip as the programs list it.
class CFileInfo {
public:
    CFileInfo(const std::wstring& fileName, const std::wstring& info, bool duplicated)
        : m_fileName(fileName), m_info(info), m_duplicated(duplicated)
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
