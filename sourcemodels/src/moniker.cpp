// The project moniker, the functions that make monikers, and opening or
// creating a document in one call.
#include <ovt/moniker.h>

#include "path_text.h"

#include <ovt/binding.h>
#include <ovt/compound_files.h>
#include <ovt/document_recovery.h>
#include <ovt/model_manager.h>

#include <corbel/file_paths.h>
#include <corbel/message_box.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/storage.h>

#include <cstring>
#include <cwctype>
#include <new>
#include <string>

namespace {

constexpr ULONG kChunkId = 0x8AE89451;     // Data1 of the class identifier
constexpr ULONG kVersion0200 = 0x30323030; // "0200"
constexpr ULONG kChunkHeaderBytes = 12;

constexpr wchar_t kCannotLoad[] = L"The file %s could not be loaded.";
constexpr wchar_t kNoPermission[] = L"Insufficient permission to open %s.\nMake sure you have read and write access "
                                    L"to all files in this project folder.";

// The project manager, or null.
IKQProjectManager* Manager()
{
    IKQProjectManager* manager = nullptr;
    if (FAILED(KQGetIKQProjectManager(&manager)))
        return nullptr;
    return manager;
}

using ovt::text::EndsWithNoCase;

std::wstring Substitute(const wchar_t* format, const std::wstring& value)
{
    std::wstring text = format;
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, value);
    return text;
}

class COvtMoniker final : public CCfxAggObject {
public:
    explicit COvtMoniker(IUnknown* outer) : CCfxAggObject(outer), m_moniker(this, this), m_ovt(this, this) {}
    ~COvtMoniker() override { FreeState(); }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            if (!ppv)
                return E_FAIL;
            return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
        }
        if (riid == IID_IOvtMoniker)
            return CfxHandOutFace(m_ovt, ppv);
        if (riid == IID_IMoniker || riid == IID_IPersist || riid == IID_IPersistStream)
            return CfxHandOutFace(m_moniker, ppv);
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }

    // IOvtMoniker

    HRESULT Init(const tagKQProjectLinkStruct* link, const wchar_t* path)
    {
        if (!path)
            return E_INVALIDARG;
        if (m_initialised)
            return E_UNEXPECTED;
        tagKQProjectLinkStruct* copy = nullptr;
        if (link) {
            IKQProjectManager* manager = Manager();
            if (!manager)
                return E_FAIL;
            const HRESULT hr = manager->CopyProjectLink(&copy, link);
            manager->Release();
            if (FAILED(hr))
                return hr;
        }
        const std::wstring given = path;
        const bool model =
            EndsWithNoCase(given, OVT_STD_MODEL_EXTENSION) || EndsWithNoCase(given, OVT_TAPE_MODEL_EXTENSION);
        const std::wstring name = model ? ovt::text::FileName(given) : given;
        BSTR text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        if (!text) {
            FreeLink(copy);
            return E_OUTOFMEMORY;
        }
        m_link = copy;
        m_name = text;
        m_kind = model ? OVT_MONIKER_SOURCE_MODEL : OVT_MONIKER_RELATIVE_PATH;
        m_initialised = true;
        m_dirty = true;
        return S_OK;
    }

    HRESULT GetProjectLink(tagKQProjectLinkStruct** link)
    {
        if (!link)
            return E_INVALIDARG;
        *link = nullptr;
        if (!m_initialised)
            return E_FAIL;
        if (!m_link)
            return S_OK;
        IKQProjectManager* manager = Manager();
        if (!manager)
            return E_FAIL;
        const HRESULT hr = manager->CopyProjectLink(link, m_link);
        manager->Release();
        return hr;
    }

    HRESULT FreeProjectLink(tagKQProjectLinkStruct* link)
    {
        if (!link)
            return E_INVALIDARG;
        if (!m_initialised)
            return E_FAIL;
        return FreeLink(link);
    }

    HRESULT GetName(BSTR* name)
    {
        if (!name)
            return E_INVALIDARG;
        *name = nullptr;
        if (!m_initialised)
            return E_FAIL;
        *name = SysAllocStringLen(m_name, SysStringLen(m_name));
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT IsEqualTo(const tagKQProjectLinkStruct* link, const wchar_t* path, DWORD kind)
    {
        if (!path)
            return E_INVALIDARG;
        if (!m_initialised)
            return E_FAIL;
        if (link || m_link) {
            IKQProjectManager* manager = Manager();
            if (!manager)
                return E_FAIL;
            const HRESULT hr = manager->CompareProjectLinks(link, m_link);
            manager->Release();
            if (hr != S_OK)
                return hr;
        }
        if (kind != m_kind)
            return S_FALSE;
        return KQArePathsEqual(m_name, path) ? S_OK : S_FALSE;
    }

    // IPersistStream

    HRESULT IsDirty() const { return m_dirty ? S_OK : S_FALSE; }

    HRESULT Load(IStream* stream)
    {
        if (!stream)
            return E_POINTER;
        FreeState();
        m_initialised = false;
        IKQProjectManager* manager = Manager();
        if (!manager)
            return E_FAIL;
        CKQStreamHelper in(stream);
        ULONG version = 0;
        HRESULT hr = in.ChunkReadOpen(kChunkId, &version);
        ULONG kind = OVT_MONIKER_RELATIVE_PATH;
        if (SUCCEEDED(hr) && version >= kVersion0200)
            hr = in.GetUInt32(&kind);
        if (SUCCEEDED(hr))
            hr = manager->LoadProjectLink(stream, &m_link);
        if (SUCCEEDED(hr))
            hr = in.GetBSTR(&m_name);
        if (SUCCEEDED(hr))
            hr = in.ChunkReadClose();
        manager->Release();
        if (SUCCEEDED(hr) && !m_name)
            hr = STG_E_READFAULT;
        if (SUCCEEDED(hr) && kind != OVT_MONIKER_RELATIVE_PATH && kind != OVT_MONIKER_SOURCE_MODEL)
            hr = STG_E_INVALIDHEADER;
        if (SUCCEEDED(hr) && version < kVersion0200) {
            // Older monikers held the full path of a source model.
            const std::wstring name(m_name, SysStringLen(m_name));
            if (name.find(L"sourcemodels") != std::wstring::npos && name.find(L"system") != std::wstring::npos) {
                const std::wstring file = ovt::text::FileName(name);
                BSTR shorter = SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
                if (!shorter) {
                    hr = E_OUTOFMEMORY;
                } else {
                    SysFreeString(m_name);
                    m_name = shorter;
                    kind = OVT_MONIKER_SOURCE_MODEL;
                }
            }
        }
        if (FAILED(hr)) {
            FreeState();
            return hr;
        }
        m_kind = kind;
        m_dirty = false;
        m_initialised = true;
        return S_OK;
    }

    HRESULT Save(IStream* stream, BOOL clearDirty)
    {
        if (!stream)
            return E_POINTER;
        if (!m_initialised)
            return E_FAIL;
        IKQProjectManager* manager = Manager();
        if (!manager)
            return E_FAIL;
        CKQStreamHelper out(stream);
        HRESULT hr = out.ChunkWriteOpen(kChunkId, kVersion0200);
        if (SUCCEEDED(hr))
            hr = out.PutUInt32(m_kind);
        if (SUCCEEDED(hr))
            hr = manager->SaveProjectLink(stream, m_link);
        if (SUCCEEDED(hr))
            hr = out.PutBSTR(m_name);
        if (SUCCEEDED(hr))
            hr = out.ChunkWriteClose();
        manager->Release();
        if (SUCCEEDED(hr) && clearDirty)
            m_dirty = false;
        return hr;
    }

    HRESULT GetSizeMax(ULARGE_INTEGER* size)
    {
        if (!size)
            return E_INVALIDARG;
        if (!m_initialised)
            return E_FAIL;
        IKQProjectManager* manager = Manager();
        if (!manager)
            return E_FAIL;
        ULARGE_INTEGER link{};
        const HRESULT hr = manager->GetProjectLinkSizeMax(m_link, &link);
        manager->Release();
        if (FAILED(hr))
            return hr;
        size->QuadPart = 4 + link.QuadPart + CKQStreamHelper::GetSizeOfBSTR(m_name) + kChunkHeaderBytes;
        return S_OK;
    }

    // IMoniker

    HRESULT BindToObject(IBindCtx* context, REFIID riid, void** result)
    {
        if (!context || !result)
            return E_INVALIDARG;
        *result = nullptr;
        if (!m_initialised)
            return E_FAIL;
        std::wstring path;
        BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
        HRESULT hr = PathAndOptions(context, path, options);
        if (FAILED(hr))
            return hr;
        if (options.grfFlags == OVT_BIND_JUSTTESTEXISTENCE)
            return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? S_OK : MK_E_NOOBJECT;
        IPersistFile* file = nullptr;
        hr = OvtOpenDocumentWithRecovery(path.c_str(), options.grfMode, &file);
        if (SUCCEEDED(hr)) {
            hr = file->QueryInterface(riid, result);
            IUnknown* object = nullptr;
            if (SUCCEEDED(hr) && SUCCEEDED(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object)))) {
                context->RegisterObjectBound(object);
                object->Release();
            }
            file->Release();
        }
        if (FAILED(hr) && (options.grfFlags & OVT_BIND_MAYBOTHERUSER))
            KQMessageBox(Substitute(hr == STG_E_ACCESSDENIED ? kNoPermission : kCannotLoad, path).c_str(),
                         KQGetErrorMessageBoxIcon());
        return hr;
    }

    HRESULT BindToStorage(IBindCtx* context, REFIID riid, void** result)
    {
        if (!result)
            return E_INVALIDARG;
        *result = nullptr;
        if (!context || riid != IID_IStorage)
            return E_INVALIDARG;
        if (!m_initialised)
            return E_FAIL;
        std::wstring path;
        BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
        const HRESULT hr = PathAndOptions(context, path, options);
        if (FAILED(hr))
            return hr;
        return KQGetRootStorage(path.c_str(), options.grfMode, FALSE, GUID_NULL, reinterpret_cast<IStorage**>(result));
    }

    HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite)
    {
        if (!right || !composite)
            return E_INVALIDARG;
        *composite = nullptr;
        if (!m_initialised)
            return E_FAIL;
        DWORD kind = MKSYS_NONE;
        if (SUCCEEDED(right->IsSystemMoniker(&kind)) && kind == MKSYS_FILEMONIKER) {
            LPOLESTR rightName = nullptr;
            HRESULT hr = right->GetDisplayName(nullptr, nullptr, &rightName);
            if (FAILED(hr))
                return hr;
            const std::wstring joined =
                platform::JoinPath(std::wstring(m_name, SysStringLen(m_name)), rightName ? rightName : L"");
            CoTaskMemFree(rightName);
            return OvtCreateMonikerFromProjLink(m_link, joined.c_str(), composite);
        }
        if (onlyIfNotGeneric)
            return MK_E_NEEDGENERIC;
        return CreateGenericComposite(&m_moniker, right, composite);
    }

    HRESULT IsEqual(IMoniker* other)
    {
        if (!other)
            return E_INVALIDARG;
        if (!m_initialised)
            return E_FAIL;
        IOvtMoniker* ovt = nullptr;
        if (FAILED(other->QueryInterface(IID_IOvtMoniker, reinterpret_cast<void**>(&ovt))))
            return S_FALSE;
        const HRESULT hr = ovt->IsEqualTo(m_link, m_name, m_kind);
        ovt->Release();
        return hr;
    }

    HRESULT Hash(DWORD* hash)
    {
        if (!hash)
            return E_POINTER;
        wchar_t normal[260];
        const HRESULT hr = KQFilePathNormalize(m_name ? m_name : L"", normal, 260);
        if (FAILED(hr))
            return hr;
        DWORD h = 0;
        for (const wchar_t* c = normal; *c; ++c)
            h = h * 131u + static_cast<DWORD>(*c);
        *hash = h;
        return S_OK;
    }

    HRESULT IsRunning(IBindCtx* context, IMoniker* newlyRunning)
    {
        if (!context)
            return E_INVALIDARG;
        if (!m_initialised)
            return E_FAIL;
        if (newlyRunning)
            return newlyRunning->IsEqual(&m_moniker);
        IRunningObjectTable* table = nullptr;
        HRESULT hr = context->GetRunningObjectTable(&table);
        if (FAILED(hr))
            return hr;
        hr = table->IsRunning(&m_moniker);
        table->Release();
        return hr;
    }

    HRESULT GetTimeOfLastChange(FILETIME* time)
    {
        if (!time)
            return E_INVALIDARG;
        std::wstring path;
        if (!m_initialised || FAILED(DisplayName(path)))
            return MK_E_UNAVAILABLE;
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return MK_E_UNAVAILABLE;
        FindClose(search);
        *time = found.ftLastWriteTime;
        return S_OK;
    }

    HRESULT GetDisplayName(LPOLESTR* name)
    {
        if (!name)
            return E_INVALIDARG;
        *name = nullptr;
        if (!m_initialised)
            return E_FAIL;
        std::wstring path;
        const HRESULT hr = DisplayName(path);
        if (FAILED(hr))
            return hr;
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(OLECHAR)));
        if (!*name)
            return E_OUTOFMEMORY;
        std::memcpy(*name, path.c_str(), (path.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }

private:
    // The display name and the bind context's options.
    HRESULT PathAndOptions(IBindCtx* context, std::wstring& path, BIND_OPTS& options) const
    {
        const HRESULT hr = DisplayName(path);
        return FAILED(hr) ? hr : context->GetBindOptions(&options);
    }

    // The full path: the project folder, then the name (a source model's
    // inside the project's source-model folder).
    HRESULT DisplayName(std::wstring& path) const
    {
        IKQProjectManager* manager = Manager();
        if (!manager)
            return E_FAIL;
        BSTR folder = nullptr;
        HRESULT hr = manager->GetProjectPath(m_link, &folder);
        std::wstring id;
        if (SUCCEEDED(hr) && m_kind == OVT_MONIKER_SOURCE_MODEL) {
            if (m_link) {
                id = platform::GuidToString(m_link->projectId);
            } else {
                BSTR text = nullptr;
                hr = manager->GetProjectGUIDString(&text);
                if (SUCCEEDED(hr) && text)
                    id = text;
                SysFreeString(text);
            }
        }
        manager->Release();
        if (SUCCEEDED(hr) && !folder)
            hr = E_FAIL;
        if (FAILED(hr)) {
            SysFreeString(folder);
            return hr;
        }
        path = std::wstring(folder) + platform::kPathSeparator;
        SysFreeString(folder);
        if (m_kind == OVT_MONIKER_SOURCE_MODEL)
            path += L"system/sourcemodels/" + id + L"/";
        path.append(m_name, SysStringLen(m_name));
        return S_OK;
    }

    HRESULT FreeLink(tagKQProjectLinkStruct* link) const
    {
        if (!link)
            return S_FALSE;
        IKQProjectManager* manager = Manager();
        if (!manager)
            return E_FAIL;
        const HRESULT hr = manager->FreeProjectLink(link);
        manager->Release();
        return hr;
    }

    void FreeState()
    {
        FreeLink(m_link);
        m_link = nullptr;
        SysFreeString(m_name);
        m_name = nullptr;
        m_kind = 0;
    }

    class CIMoniker final : public CCfxFace<IMoniker, COvtMoniker> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            if (!id)
                return E_INVALIDARG;
            *id = CLSID_OvtMoniker;
            return S_OK;
        }
        STDMETHODIMP IsDirty() override { return m_impl->IsDirty(); }
        STDMETHODIMP Load(IStream* stream) override { return m_impl->Load(stream); }
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override { return m_impl->Save(stream, clearDirty); }
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return m_impl->GetSizeMax(size); }
        STDMETHODIMP BindToObject(IBindCtx* context, IMoniker*, REFIID riid, void** result) override
        {
            return m_impl->BindToObject(context, riid, result);
        }
        STDMETHODIMP BindToStorage(IBindCtx* context, IMoniker*, REFIID riid, void** result) override
        {
            return m_impl->BindToStorage(context, riid, result);
        }
        STDMETHODIMP Reduce(IBindCtx* context, DWORD, IMoniker** toLeft, IMoniker** reduced) override
        {
            if (toLeft)
                *toLeft = nullptr;
            if (!reduced)
                return E_INVALIDARG;
            *reduced = nullptr;
            if (!context)
                return E_INVALIDARG;
            AddRef();
            *reduced = this;
            return MK_S_REDUCED_TO_SELF;
        }
        STDMETHODIMP ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) override
        {
            return m_impl->ComposeWith(right, onlyIfNotGeneric, composite);
        }
        STDMETHODIMP Enum(BOOL, IEnumMoniker** monikers) override
        {
            if (monikers)
                *monikers = nullptr;
            return S_OK;
        }
        STDMETHODIMP IsEqual(IMoniker* other) override { return m_impl->IsEqual(other); }
        STDMETHODIMP Hash(DWORD* hash) override { return m_impl->Hash(hash); }
        STDMETHODIMP IsRunning(IBindCtx* context, IMoniker*, IMoniker* newlyRunning) override
        {
            return m_impl->IsRunning(context, newlyRunning);
        }
        STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME* time) override
        {
            return m_impl->GetTimeOfLastChange(time);
        }
        STDMETHODIMP Inverse(IMoniker** inverse) override { return CreateAntiMoniker(inverse); }
        STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** prefix) override
        {
            if (prefix)
                *prefix = nullptr;
            return E_NOTIMPL;
        }
        STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** relative) override
        {
            if (relative)
                *relative = nullptr;
            return E_NOTIMPL;
        }
        STDMETHODIMP GetDisplayName(IBindCtx* context, IMoniker*, LPOLESTR* name) override
        {
            if (!context)
                return E_INVALIDARG;
            return m_impl->GetDisplayName(name);
        }
        STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker** out) override
        {
            if (out)
                *out = nullptr;
            return E_NOTIMPL;
        }
        STDMETHODIMP IsSystemMoniker(DWORD* kind) override
        {
            if (!kind)
                return E_INVALIDARG;
            *kind = MKSYS_NONE;
            return S_OK;
        }
    };
    class CIOvtMoniker final : public CCfxFace<IOvtMoniker, COvtMoniker> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP Init(const tagKQProjectLinkStruct* link, const wchar_t* path) override
        {
            return m_impl->Init(link, path);
        }
        STDMETHODIMP GetProjectLink(tagKQProjectLinkStruct** link) override { return m_impl->GetProjectLink(link); }
        STDMETHODIMP FreeProjectLink(tagKQProjectLinkStruct* link) override { return m_impl->FreeProjectLink(link); }
        STDMETHODIMP GetName(BSTR* name) override { return m_impl->GetName(name); }
        STDMETHODIMP IsEqualTo(const tagKQProjectLinkStruct* link, const wchar_t* path, DWORD kind) override
        {
            return m_impl->IsEqualTo(link, path, kind);
        }
    };

    tagKQProjectLinkStruct* m_link = nullptr;
    BSTR m_name = nullptr;
    bool m_dirty = false;
    bool m_initialised = false;
    DWORD m_kind = 0;
    CIMoniker m_moniker;
    CIOvtMoniker m_ovt;
};

} // namespace

CCfxObject* OvtNewMoniker(IUnknown* outer)
{
    return new (std::nothrow) COvtMoniker(outer);
}

HRESULT OvtCreateMonikerFromProjLink(const tagKQProjectLinkStruct* link, const wchar_t* name, IMoniker** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!name)
        return E_INVALIDARG;
    // A media source's identifier in text form names its model's file.
    wchar_t file[256];
    HRESULT hr = OvtGetMediaSourceNameFromGuid(name, file, 256, FALSE, link);
    if (FAILED(hr))
        return hr;
    const wchar_t* named = hr == S_FALSE ? name : file;
    IOvtMoniker* moniker = nullptr;
    hr = CfxCreateInstance(CLSID_OvtMoniker, nullptr, IID_IOvtMoniker, reinterpret_cast<void**>(&moniker));
    if (FAILED(hr))
        return hr;
    hr = moniker->Init(link, named);
    if (SUCCEEDED(hr))
        hr = moniker->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(out));
    moniker->Release();
    return hr;
}

HRESULT OvtCreateMoniker(const wchar_t* path, IMoniker** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!path)
        return E_INVALIDARG;
    IKQProjectManager* manager = Manager();
    if (!manager)
        return E_FAIL;
    BSTR folder = nullptr;
    BSTR projectName = nullptr;
    BSTR relative = nullptr;
    BOOL isCurrent = FALSE;
    LONG status = 0;
    HRESULT hr = manager->GetProjectRoot(path, &folder, &projectName, &relative, &isCurrent, &status);
    tagKQProjectLinkStruct* link = nullptr;
    if (SUCCEEDED(hr) && !isCurrent) {
        int linkStatus = 0;
        hr = manager->GetProjectLinkFromPath(folder, &link, &linkStatus);
    }
    if (SUCCEEDED(hr) && !relative)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The relative path keeps its folder and extension; its file name is
        // taken as the caller spelled it.
        wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], base[_MAX_FNAME], extension[_MAX_EXT];
        wchar_t givenBase[_MAX_FNAME];
        if (_wsplitpath_s(relative, drive, _MAX_DRIVE, dir, _MAX_DIR, base, _MAX_FNAME, extension, _MAX_EXT) != 0 ||
            _wsplitpath_s(path, nullptr, 0, nullptr, 0, givenBase, _MAX_FNAME, nullptr, 0) != 0) {
            hr = E_INVALIDARG;
        } else {
            const std::wstring name = std::wstring(drive) + dir + givenBase + extension;
            hr = OvtCreateMonikerFromProjLink(link, name.c_str(), out);
        }
    }
    if (link)
        manager->FreeProjectLink(link);
    SysFreeString(folder);
    SysFreeString(projectName);
    SysFreeString(relative);
    manager->Release();
    return hr;
}

HRESULT OvtBindToOrCreateDocument(const wchar_t* path, DWORD bindFlags, DWORD mode, CLSID classId, IID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!path)
        return E_INVALIDARG;
    IMoniker* moniker = nullptr;
    HRESULT hr = S_OK;
    bool bound = false;
    if (OvtDocumentOrBackupExists(path)) {
        if (FAILED(OvtCreateMoniker(path, &moniker))) {
            hr = CreateFileMoniker(path, &moniker);
            if (FAILED(hr))
                return hr;
        }
        hr = OvtBindMoniker(moniker, bindFlags, mode, iid, out);
        bound = SUCCEEDED(hr) || OvtIsTransientOpenFailure(hr);
    }
    if (!bound)
        hr = KQOpenOrCreateCompoundFile(path, mode, classId, iid, out);
    if (moniker)
        moniker->Release();
    return hr;
}
