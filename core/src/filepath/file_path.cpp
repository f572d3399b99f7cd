#include "corbel/file_path.h"

#include "corbel/os_access_helper.h"
#include "corbel/storage_helpers.h"

#include <jornal/jornal.h>

#include <platform/file.h>

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr ULONG kChunkId = 0x70FC6230;
constexpr ULONG kChunkVersion = 0x30303031; // "1000"
constexpr DWORD kDirty = 1;
constexpr DWORD kCheckCache = 2;
constexpr DWORD kResolved = 4;
// The longest path the platform opens (PATH_MAX with its terminator).
constexpr int kMaxStoredPath = 4096;

std::atomic<LONG> g_living{0};

struct Freed {
    void operator()(wchar_t* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<wchar_t, Freed>;

HRESULT fromJornal(int result)
{
    switch (result) {
    case KQJORNAL_OK: return S_OK;
    case KQJORNAL_NOTHING: return S_FALSE;
    case KQJORNAL_FAIL: return E_FAIL;
    case KQJORNAL_POINTER: return E_POINTER;
    case KQJORNAL_NOTIMPL: return E_NOTIMPL;
    case KQJORNAL_OUTOFMEMORY: return E_OUTOFMEMORY;
    default: return E_UNEXPECTED;
    }
}

wchar_t* copyText(const wchar_t* text)
{
    const std::size_t n = std::wcslen(text);
    auto* copy = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text, n + 1);
    return copy;
}

bool hasDriveLetter(const wchar_t* path)
{
    return path && path[0] && path[1] == L':';
}

int accessOf(const wchar_t* path, int mode)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return -1;
    return ::access(native.c_str(), mode);
}

// S_OK for a structured-storage file, S_FALSE for any other or none.
HRESULT isStorageFile(const wchar_t* path)
{
    ILockBytes* bytes = nullptr;
    if (FAILED(KQOpenOrCreateILockBytes(path, STGM_READ | STGM_SHARE_DENY_NONE, KQ_OPEN_EXISTING, &bytes)) || !bytes)
        return S_FALSE;
    const HRESULT hr = StgIsStorageILockBytes(bytes);
    bytes->Release();
    return hr == S_OK ? S_OK : S_FALSE;
}

// The link table lives while a path object does.
void startJornal()
{
    wchar_t root[MAX_PATH] = {};
    if (FAILED(KQIOGetSystemRoot(root, MAX_PATH)))
        return;
    std::wstring ini = root;
    if (!ini.empty() && !platform::IsPathSeparator(ini.back()))
        ini += platform::kPathSeparator;
    ini += L"jornal.ini";
    const DWORD attributes = GetFileAttributesW(ini.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    KQInitializeJornalW(exists ? ini.c_str() : nullptr);
}

void joinLiving()
{
    if (g_living++ == 0)
        startJornal();
}

} // namespace

KQ_BEGIN_INTERFACE_MAP(CKQFilePath, CKQCOMObject)
KQ_INTERFACE_PART(CKQFilePath, IID_IPersistStream, m_persist)
KQ_INTERFACE_PART(CKQFilePath, IID_IKQPresetPersistStream, m_persist)
KQ_END_INTERFACE_MAP()

CKQFilePath::CKQFilePath(const wchar_t* path)
{
    joinLiving();
    Reset(false);
    SetUserPath(path);
}

CKQFilePath::CKQFilePath(IStream* stream)
{
    joinLiving();
    Reset(false);
    Load(stream);
}

CKQFilePath::~CKQFilePath()
{
    std::free(m_userPath);
    std::free(m_resolvedPath);
    if (--g_living == 0)
        KQTerminateJornal();
}

LONG CKQFilePath::LivingObjects()
{
    return g_living.load();
}

void CKQFilePath::Reset(bool keepUserPath)
{
    if (!keepUserPath) {
        std::free(m_userPath);
        m_userPath = nullptr;
    }
    std::free(m_resolvedPath);
    m_resolvedPath = nullptr;
    m_pathType = KQFILEPATH_RELATIVE;
    m_fileType = KQFILEPATH_UNKNOWN;
    m_flags = kDirty;
    m_cookie = 0;
}

HRESULT CKQFilePath::SetUserPath(const wchar_t* path)
{
    if (!path)
        return S_FALSE;
    wchar_t* copy = copyText(path);
    if (!copy)
        return E_OUTOFMEMORY;
    Reset(false);
    m_userPath = copy;
    return S_OK;
}

HRESULT CKQFilePath::GetUserPath(wchar_t** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_userPath)
        return S_FALSE;
    *out = copyText(m_userPath);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQFilePath::Concat(const wchar_t* more)
{
    if (!more)
        return E_POINTER;
    if (!m_userPath)
        return SetUserPath(more);
    std::wstring joined = m_userPath;
    const bool endsWithSeparator = !joined.empty() && platform::IsPathSeparator(joined.back());
    if (!endsWithSeparator)
        joined += platform::kPathSeparator;
    joined += more;
    wchar_t* copy = copyText(joined.c_str());
    if (!copy)
        return E_OUTOFMEMORY;
    std::free(m_userPath);
    m_userPath = copy;
    Reset(true);
    return S_OK;
}

const wchar_t* CKQFilePath::GetResolvedPath()
{
    if (!m_userPath)
        return nullptr;
    if (m_resolvedPath) {
        if (!(m_flags & kCheckCache))
            return m_resolvedPath;
        m_flags &= ~kCheckCache;
        if (accessOf(m_resolvedPath, F_OK) == 0)
            return m_resolvedPath;
        std::free(m_resolvedPath);
        m_resolvedPath = nullptr;
    }
    m_flags &= ~kResolved;
    std::wstring expanded;
    if (m_userPath[0] == L'.') {
        if (wchar_t* full = _wfullpath(nullptr, m_userPath, MAX_PATH)) {
            expanded = full;
            std::free(full);
            const std::size_t n = std::wcslen(m_userPath);
            if (platform::IsPathSeparator(m_userPath[n - 1]) && !expanded.empty() &&
                !platform::IsPathSeparator(expanded.back()))
                expanded += platform::kPathSeparator;
        }
    }
    if (expanded.empty())
        expanded = std::wstring(m_userPath).substr(0, MAX_PATH - 1);
    wchar_t* resolved = nullptr;
    if (KQResolvePathW(expanded.c_str(), &resolved) != KQJORNAL_OK || !resolved) {
        std::free(resolved);
        m_flags |= kDirty;
        return nullptr;
    }
    m_resolvedPath = resolved;
    m_pathType = platform::IsNetworkPath(resolved) ? KQFILEPATH_UNC
                 : hasDriveLetter(resolved)        ? KQFILEPATH_DRIVE
                                                   : KQFILEPATH_RELATIVE;
    m_flags |= kResolved;
    if (isStorageFile(resolved) == S_OK) {
        m_fileType = KQFILEPATH_COMPOUND;
    } else if (accessOf(resolved, F_OK) == 0) {
        m_fileType = KQFILEPATH_FILE;
    } else {
        m_fileType = KQFILEPATH_UNKNOWN;
        m_flags &= ~kResolved;
    }
    m_flags |= kDirty;
    return m_resolvedPath;
}

HRESULT CKQFilePath::GetResolvedPath(wchar_t** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (const wchar_t* resolved = GetResolvedPath()) {
        *out = copyText(resolved);
        if (!*out)
            return E_OUTOFMEMORY;
    }
    return (m_flags & kResolved) ? S_OK : S_FALSE;
}

HRESULT CKQFilePath::PartOfResolved(int (*part)(const wchar_t*, wchar_t**), wchar_t** out)
{
    if (!out)
        return E_POINTER;
    return fromJornal(part(GetResolvedPath(), out));
}
HRESULT CKQFilePath::GetBaseName(wchar_t** out)
{
    return PartOfResolved(KQGetFileBaseW, out);
}
HRESULT CKQFilePath::GetExtName(wchar_t** out)
{
    return PartOfResolved(KQGetFileExtW, out);
}
HRESULT CKQFilePath::GetPathName(wchar_t** out)
{
    return PartOfResolved(KQGetFilePathW, out);
}
HRESULT CKQFilePath::GetFileName(wchar_t** out)
{
    return PartOfResolved(KQGetFileNameW, out);
}

HRESULT CKQFilePath::GetUNCPath(wchar_t** out)
{
    if (!out || !m_userPath)
        return E_POINTER;
    return fromJornal(KQConvertPathToUNCW(m_userPath, out));
}

HRESULT CKQFilePath::GetPathType(tagEKQFilePathType* type)
{
    if (!type)
        return E_POINTER;
    *type = m_pathType;
    return S_OK;
}
HRESULT CKQFilePath::GetFileType(tagEKQFilePathType* type)
{
    if (!type)
        return E_POINTER;
    *type = m_fileType;
    return S_OK;
}
HRESULT CKQFilePath::SetCookie(BYTE cookie)
{
    m_cookie = cookie;
    m_flags |= kDirty;
    return S_OK;
}
HRESULT CKQFilePath::GetCookie(BYTE* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = m_cookie;
    return S_OK;
}

HRESULT CKQFilePath::AccessTest(int mode)
{
    const wchar_t* resolved = GetResolvedPath();
    if (!resolved)
        return E_FAIL;
    return accessOf(resolved, mode) == 0 ? S_OK : S_FALSE;
}
HRESULT CKQFilePath::IsFilenameExist()
{
    return AccessTest(F_OK);
}
HRESULT CKQFilePath::IsReadable()
{
    return AccessTest(R_OK);
}
HRESULT CKQFilePath::IsWriteable()
{
    return AccessTest(W_OK);
}

HRESULT CKQFilePath::IsPathExist()
{
    wchar_t* folder = nullptr;
    const HRESULT hr = fromJornal(KQGetFilePathW(GetResolvedPath(), &folder));
    MallocText owned(folder);
    if (FAILED(hr))
        return hr;
    const DWORD attributes = folder ? GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? S_OK : S_FALSE;
}

HRESULT CKQFilePath::IsCompoundDoc()
{
    const wchar_t* resolved = GetResolvedPath();
    if (!resolved)
        return E_FAIL;
    return isStorageFile(resolved);
}

HRESULT CKQFilePath::GetStorage(IStorage** storage)
{
    if (!storage)
        return E_POINTER;
    *storage = nullptr;
    const wchar_t* resolved = GetResolvedPath();
    if (!resolved)
        return E_FAIL;
    if (m_fileType == KQFILEPATH_FILE)
        return STG_E_FILENOTFOUND;
    if (m_fileType != KQFILEPATH_COMPOUND)
        return S_OK;
    return StgOpenStorage(resolved, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, storage);
}

HRESULT CKQFilePath::GetStream(const wchar_t* name, IStorage** storage, IStream** stream)
{
    if (!storage || !stream)
        return E_POINTER;
    *storage = nullptr;
    *stream = nullptr;
    const wchar_t* resolved = GetResolvedPath();
    if (!resolved)
        return E_FAIL;
    if (m_fileType == KQFILEPATH_FILE)
        return STG_E_FILENOTFOUND;
    if (m_fileType != KQFILEPATH_COMPOUND)
        return S_OK;
    if (!name)
        return E_POINTER;
    HRESULT hr = GetStorage(storage);
    if (SUCCEEDED(hr) && *storage)
        hr = (*storage)->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream);
    if (FAILED(hr)) {
        if (*stream)
            (*stream)->Release();
        if (*storage)
            (*storage)->Release();
        *stream = nullptr;
        *storage = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT CKQFilePath::AddJornalEntry(const wchar_t*, const wchar_t*)
{
    return E_NOTIMPL;
}

HRESULT CKQFilePath::GetJornalEntry(ULONG* index, wchar_t** oldPath, wchar_t** newPath)
{
    unsigned long i = index ? *index : 0;
    const HRESULT hr = fromJornal(KQGetJornalEntryW(index ? &i : nullptr, oldPath, newPath));
    if (index)
        *index = static_cast<ULONG>(i);
    return hr;
}

BOOL CKQFilePath::IsEqual(CKQFilePath* other)
{
    if (!other)
        return FALSE;
    wchar_t* theirs = nullptr;
    other->GetResolvedPath(&theirs);
    MallocText owned(theirs);
    const wchar_t* mine = GetResolvedPath();
    if (!mine || !theirs)
        return !mine && !theirs;
    return std::wcscmp(mine, theirs) == 0 ? TRUE : FALSE;
}

HRESULT CKQFilePath::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_KQFilePath;
    return S_OK;
}

HRESULT CKQFilePath::IsDirty()
{
    return (m_flags & kDirty) ? S_OK : S_FALSE;
}
HRESULT CKQFilePath::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT CKQFilePath::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    wchar_t* unc = nullptr;
    const wchar_t* user = m_userPath;
    if (hasDriveLetter(m_userPath)) {
        KQConvertPathToUNCW(m_userPath, &unc);
        user = unc;
    }
    MallocText owned(unc);
    const wchar_t* resolved = GetResolvedPath();
    KQStreamHelper helper(stream);
    helper.ChunkWriteOpen(kChunkId, kChunkVersion);
    helper.PutUnicodeString(user ? user : L"", user ? -1 : 0);
    helper.PutUnicodeString(resolved ? resolved : L"", resolved ? -1 : 0);
    helper.PutInt8(static_cast<signed char>(m_cookie));
    helper.ChunkWriteClose();
    const HRESULT hr = helper.GetStatus();
    // Only a finished save makes the object clean.
    if (SUCCEEDED(hr))
        m_flags &= ~kDirty;
    return hr;
}

HRESULT CKQFilePath::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    Reset(false);
    KQStreamHelper helper(stream);
    ULONG version = 0;
    std::wstring user;
    std::wstring resolved;
    signed char cookie = 0;
    HRESULT hr = helper.ChunkReadOpen(kChunkId, &version);
    if (SUCCEEDED(hr)) {
        // A stored path keeps its full length up to the platform's limit.
        CKQROString userText, resolvedText;
        hr = helper.GetKQROString(userText);
        if (SUCCEEDED(hr))
            hr = helper.GetKQROString(resolvedText);
        if (SUCCEEDED(hr))
            hr = helper.GetInt8(&cookie);
        if (SUCCEEDED(hr))
            hr = helper.ChunkReadClose();
        // Longer than any path the platform can open: refused, nothing kept.
        if (SUCCEEDED(hr) && (userText.GetLength() >= kMaxStoredPath || resolvedText.GetLength() >= kMaxStoredPath))
            hr = STG_E_INVALIDHEADER;
        if (SUCCEEDED(hr)) {
            user = userText ? static_cast<const wchar_t*>(userText) : L"";
            resolved = resolvedText ? static_cast<const wchar_t*>(resolvedText) : L"";
        }
    }
    if (FAILED(hr)) {
        Reset(false);
        m_flags = kCheckCache;
        return hr;
    }
    if (!user.empty()) {
        hr = SetUserPath(user.c_str());
        if (SUCCEEDED(hr)) {
            if (!resolved.empty())
                m_resolvedPath = copyText(resolved.c_str());
            m_cookie = static_cast<BYTE>(cookie);
        }
    }
    m_flags = kCheckCache;
    return SUCCEEDED(hr) ? S_OK : hr;
}

// ---- persistence face -------------------------------------------------------

CKQFilePath* CKQFilePath::Persist::owner()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return reinterpret_cast<CKQFilePath*>(reinterpret_cast<char*>(this) - offsetof(CKQFilePath, m_persist));
#pragma GCC diagnostic pop
}

STDMETHODIMP CKQFilePath::Persist::QueryInterface(REFIID riid, void** ppv)
{
    // The object's map sends these identifiers here: this face answers them itself.
    if (ppv && (riid == IID_IPersistStream || riid == IID_IKQPresetPersistStream || riid == IID_IPersist)) {
        *ppv = static_cast<IKQPresetPersistStream*>(this);
        AddRef();
        return S_OK;
    }
    return owner()->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) CKQFilePath::Persist::AddRef()
{
    return owner()->AddRef();
}
STDMETHODIMP_(ULONG) CKQFilePath::Persist::Release()
{
    return owner()->Release();
}
STDMETHODIMP CKQFilePath::Persist::GetClassID(CLSID* classId)
{
    return owner()->GetClassID(classId);
}
STDMETHODIMP CKQFilePath::Persist::IsDirty()
{
    return owner()->IsDirty();
}
STDMETHODIMP CKQFilePath::Persist::Load(IStream* stream)
{
    return owner()->Load(stream);
}
STDMETHODIMP CKQFilePath::Persist::Save(IStream* stream, BOOL clearDirty)
{
    return owner()->Save(stream, clearDirty);
}
STDMETHODIMP CKQFilePath::Persist::GetSizeMax(ULARGE_INTEGER* size)
{
    return owner()->GetSizeMax(size);
}
STDMETHODIMP CKQFilePath::Persist::IsPresetDirty()
{
    return owner()->IsDirty();
}
STDMETHODIMP CKQFilePath::Persist::LoadPreset(IStream* stream, ULONG)
{
    return owner()->Load(stream);
}
STDMETHODIMP CKQFilePath::Persist::SavePreset(IStream* stream, BOOL clearDirty, ULONG)
{
    return owner()->Save(stream, clearDirty);
}
STDMETHODIMP CKQFilePath::Persist::GetPresetSizeMax(ULARGE_INTEGER* size)
{
    return owner()->GetSizeMax(size);
}
