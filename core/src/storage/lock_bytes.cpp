// Lock bytes over a file: the byte array beneath a root storage. The file is
// opened with the long-path aware KQCreateFile, may be deleted when released,
// and keeps a logical size of its own that the file is cut to at the end.
#include "corbel/storage_helpers.h"

#include "corbel/file_operations.h"
#include "corbel/file_paths.h"

#include <platform/file.h>
#include <platform/simple_object.h>

#include <cwchar>
#include <new>
#include <string>

namespace {

constexpr DWORD kShareMask = 0xF0;

class CKQBufferedILockBytes_Direct final : public platform::SimpleObject<ILockBytes, IID_ILockBytes> {
public:
    CKQBufferedILockBytes_Direct(HANDLE file, ULONG writeMode, const wchar_t* name)
        : m_writeMode(writeMode), m_file(file)

    {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(m_file, &size))
            m_size = static_cast<ULONGLONG>(size.QuadPart);
        if (name)
            m_name = std::wstring(name).substr(0, MAX_PATH - 1);
    }
    ~CKQBufferedILockBytes_Direct() override
    {
        if (m_file != INVALID_HANDLE_VALUE) {
            // A writer that must know whether its bytes are on the disk flushes
            // first; here it is too late to tell anyone.
            if (m_writeMode != 0 && m_unflushed)
                Flush();
            CloseHandle(m_file);
        }
    }

    STDMETHODIMP ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        if (!buffer)
            return E_POINTER;
        if (read)
            *read = 0;
        if (!Position(offset.QuadPart))
            return STG_FROM_WIN32(GetLastError());
        DWORD got = 0;
        // A read error is reported; only a short read inside the logical size
        // (after SetSize raised it) is filled with zeros.
        if (!ReadFile(m_file, buffer, count, &got, nullptr))
            return STG_FROM_WIN32(GetLastError());
        ULONGLONG end = offset.QuadPart + got;
        if (got < count && end < m_size) {
            ULONGLONG fillTo = std::min<ULONGLONG>(offset.QuadPart + count, m_size);
            std::memset(static_cast<BYTE*>(buffer) + got, 0, static_cast<std::size_t>(fillTo - end));
            got = static_cast<DWORD>(fillTo - offset.QuadPart);
        }
        if (read)
            *read = got;
        return S_OK;
    }
    STDMETHODIMP WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        if (m_writeMode == 0)
            return STG_E_ACCESSDENIED;
        if (!buffer && count)
            return E_POINTER;
        if (!Position(offset.QuadPart))
            return STG_FROM_WIN32(GetLastError());
        DWORD done = 0;
        if (!WriteFile(m_file, buffer, count, &done, nullptr))
            return STG_FROM_WIN32(GetLastError());
        if (written)
            *written = done;
        m_unflushed = true;
        if (offset.QuadPart + count > m_size)
            m_size = offset.QuadPart + count;
        return S_OK;
    }
    // The file is cut to the logical size and flushed to the disk.
    STDMETHODIMP Flush() override
    {
        if (m_writeMode == 0)
            return S_OK;
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(m_size);
        if (!SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file) || !FlushFileBuffers(m_file))
            return STG_FROM_WIN32(GetLastError());
        m_unflushed = false;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (m_writeMode == 0)
            return STG_E_ACCESSDENIED;
        m_size = size.QuadPart;
        m_unflushed = true;
        return S_OK;
    }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        if (!stat)
            return E_INVALIDARG;
        *stat = STATSTG{};
        if (!(flags & STATFLAG_NONAME)) {
            stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((m_name.size() + 1) * sizeof(OLECHAR)));
            if (!stat->pwcsName)
                return E_OUTOFMEMORY;
            std::wmemcpy(stat->pwcsName, m_name.c_str(), m_name.size() + 1);
        }
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = m_size;
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(m_file, &info)) {
            stat->mtime = info.ftLastWriteTime;
            stat->ctime = info.ftCreationTime;
            stat->atime = info.ftLastAccessTime;
        }
        stat->grfMode = m_writeMode;
        return S_OK;
    }

private:
    bool Position(ULONGLONG offset)
    {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) != FALSE;
    }

    ULONGLONG m_size = 0;
    // Bytes written or a size set since the last flush to the disk.
    bool m_unflushed = false;
    ULONG m_writeMode;
    HANDLE m_file;
    std::wstring m_name;
};

} // namespace

HRESULT KQOpenOrCreateILockBytes(const wchar_t* fileName, DWORD mode, DWORD disposition, ILockBytes** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    DWORD accessBits = mode & 0xF;
    DWORD access = accessBits == 0 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    ULONG writeMode = accessBits == 0 ? 0 : accessBits == 1 ? 1 : 2;
    DWORD share;
    switch (mode & kShareMask) {
    case STGM_SHARE_EXCLUSIVE: share = 0; break;
    case STGM_SHARE_DENY_WRITE: share = FILE_SHARE_READ; break;
    case STGM_SHARE_DENY_READ: share = FILE_SHARE_WRITE; break;
    case STGM_SHARE_DENY_NONE: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: share = accessBits == 0 || accessBits == 2 ? FILE_SHARE_READ : 0; break;
    }
    DWORD creation = disposition == KQ_OPEN_OR_CREATE ? OPEN_ALWAYS
                     : disposition == KQ_CREATE_NEW   ? CREATE_ALWAYS
                                                      : OPEN_EXISTING;
    std::wstring path;
    if (fileName) {
        path = fileName;
    } else {
        if (disposition == KQ_OPEN_EXISTING)
            return E_INVALIDARG;
        wchar_t folder[MAX_PATH] = {};
        wchar_t name[MAX_PATH] = {};
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"dst", 0, name))
            return STG_FROM_WIN32(GetLastError());
        path = name;
    }
    DWORD flags = (mode & STGM_DELETEONRELEASE) ? FILE_FLAG_DELETE_ON_CLOSE : FILE_ATTRIBUTE_NORMAL;
    if (creation == CREATE_ALWAYS) {
        DWORD existing = KQGetFileAttributes(path.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES)
            flags |= existing & ~FILE_ATTRIBUTE_DIRECTORY;
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE file = KQCreateFile(path.c_str(), access, share, nullptr, creation, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return STG_FROM_WIN32(GetLastError());
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    auto* bytes = new (std::nothrow) CKQBufferedILockBytes_Direct(file, writeMode, path.c_str());
    if (!bytes) {
        CloseHandle(file);
        return E_OUTOFMEMORY;
    }
    *out = bytes;
    bool opened = disposition == KQ_OPEN_EXISTING || (disposition == KQ_OPEN_OR_CREATE && fileName && existed);
    return opened ? S_OK : S_FALSE;
}
