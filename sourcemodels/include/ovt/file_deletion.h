// Deferred deletion of media files. A file that cannot be deleted now (it is
// locked by another holder, a device refuses) is recorded in a pending list
// that outlives the process, and a later retry pass deletes what it can.
//
// The list is the stream "Delete List" of the compound file
// "PendingDeleteList" in the data-management root: one chunk 'CHFL', version
// "0200", with a UInt32 count and per entry the storage identifier (UInt32),
// the channel type (Int16), the name (a Unicode string) and the folder of the
// project the file belongs to (a Unicode string). Lists of version "0100"
// have no project folder; their entries belong to whichever project is
// current. Each entry is retried only while its own project is current.
//
// Files of the project's local storages (0x80000000 to 0x80000004) and of
// the hardware storages (1 to 0x7FFFFFFF) are queued here; names must stay
// inside their storage folder.
#pragma once

#include <ovt/channels.h>

#include <memory>
#include <string>
#include <vector>

class CKQFile {
public:
    CKQFile() = default;
    CKQFile(ULONG channelType, ULONG storageId, std::wstring path, std::wstring project = {})
        : m_path(std::move(path)), m_project(std::move(project)), m_channelType(channelType), m_storageId(storageId)
    {
    }
    CKQFile(const CKQFile&) = default;
    CKQFile& operator=(const CKQFile&) = default;
    virtual ~CKQFile() = default;

    // S_OK once deleted; the failure otherwise (0x8003xxxx with the system
    // error for a file-system failure, STG_E_SHAREVIOLATION for a file that
    // another holder has locked).
    virtual HRESULT Delete() const = 0;
    virtual std::unique_ptr<CKQFile> Clone() const = 0;

    const std::wstring& Path() const { return m_path; }
    // The folder of the project the file belongs to; empty: the current one.
    const std::wstring& Project() const { return m_project; }
    ULONG ChannelType() const { return m_channelType; }
    ULONG StorageId() const { return m_storageId; }

protected:
    std::wstring m_path;
    std::wstring m_project;
    ULONG m_channelType = 0;
    ULONG m_storageId = 0;
};

// A file in one of the current project's local storages.
class COSFile final : public CKQFile {
public:
    using CKQFile::CKQFile;
    // S_FALSE, nothing deleted, when the file belongs to another project than
    // the current one. E_INVALIDARG for a name that leaves its storage folder.
    HRESULT Delete() const override;
    std::unique_ptr<CKQFile> Clone() const override { return std::make_unique<COSFile>(*this); }
    // The full path of the file in the current project; E_UNEXPECTED for an
    // identifier that is no local storage, E_INVALIDARG for a bad name.
    HRESULT FullPath(std::wstring& path) const;
};

// A media file on a hardware storage: the store the identifier numbers in
// the store set of the hardware video (channel type 1) or audio (2) control.
class CHalFile final : public CKQFile {
public:
    using CKQFile::CKQFile;
    // The store's answer; E_FAIL when the control holds fewer storages than
    // the identifier, E_UNEXPECTED for another channel type.
    HRESULT Delete() const override;
    std::unique_ptr<CKQFile> Clone() const override { return std::make_unique<CHalFile>(*this); }
};

class CFileList {
public:
    CFileList() = default;
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;
    virtual ~CFileList() = default;

    // Finds the list file; S_OK when it was done before.
    HRESULT Init();
    // Reads the list file and removes it: the memory list is the truth until
    // the next save. A missing list is empty. A list file that cannot be read
    // is kept where it is and the load fails (nothing is lost). S_OK at once
    // when loaded before.
    HRESULT Load();
    HRESULT Add(const CKQFile& file);
    // Writes the list file (with a temporary file and a rename); with no
    // entries no file is written.
    HRESULT Save();

    std::size_t Count() const { return m_entries.size(); }

protected:
    std::vector<std::unique_ptr<CKQFile>> m_entries;
    std::wstring m_listPath;
    std::wstring m_streamName;
    bool m_initialised = false;
    bool m_loaded = false;
};

class CDeleteLaterList final : public CFileList {
public:
    // Deletes the file now; when that fails and `deferIfFailed` is set, the
    // file is queued and the list saved (S_OK). A file already gone is deleted.
    HRESULT DeleteNowOrLater(const CKQFile& file, BOOL deferIfFailed);
    // Retries every queued deletion of the current project, newest first;
    // what cannot be deleted stays queued.
    HRESULT RetryPending();
};

// Deletes a file of a project's local storage, deferring it when asked and
// it cannot be deleted now. Identifier 0 (an absolute path) does nothing.
// E_INVALIDARG for a null name or one that leaves its storage folder;
// E_NOTIMPL for hardware storages (1 to 0x7FFFFFFF), which are not served.
HRESULT OvtDeleteFile(OVT_CHANNELTYPE channelType, ULONG storageId, const wchar_t* fileName, BOOL deferIfFailed);
// Retries the process's pending deletions.
HRESULT OvtDeleteFilePending();
