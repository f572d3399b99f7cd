// Files on raw storage, memory storage, the plug-in manager and the exported entry points.
#include "facets.h"

#include "aafsdk/aaf_entry_points.h"

#include <platform/module.h>
#include <platform/text.h>

#include <mutex>
#include <set>

namespace aafimpl {
namespace {

// ---- memory storage ----------------------------------------------------------

class MemoryStorage final : public Node {
public:
    explicit MemoryStorage(aafFileAccess_t access) : access(access) {}
    aafFileAccess_t access;
    Bytes bytes;
    aafUInt64 position = 0;

    struct RawFacet final : Facet<IAAFRandomRawStorage, MemoryStorage> {
        using Facet::Facet;
        bool Readable() const { return n->access == kAAFFileAccess_read || n->access == kAAFFileAccess_modify; }
        bool Writeable() const { return n->access == kAAFFileAccess_write || n->access == kAAFFileAccess_modify; }
        STDMETHODIMP IsReadable(aafBoolean_t* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = Readable() ? 1 : 0;
            return S_OK;
        }
        STDMETHODIMP IsWriteable(aafBoolean_t* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = Writeable() ? 1 : 0;
            return S_OK;
        }
        STDMETHODIMP Read(aafMemPtr_t buf, aafUInt32 size, aafUInt32* read) override
        {
            HRESULT hr = ReadAt(n->position, buf, size, read);
            if (SUCCEEDED(hr))
                n->position += *read;
            return hr;
        }
        STDMETHODIMP Write(aafMemConstPtr_t buf, aafUInt32 size, aafUInt32* written) override
        {
            HRESULT hr = WriteAt(n->position, buf, size, written);
            if (SUCCEEDED(hr))
                n->position += *written;
            return hr;
        }
        STDMETHODIMP Synchronize() override { return S_OK; }
        STDMETHODIMP ReadAt(aafUInt64 pos, aafMemPtr_t buf, aafUInt32 size, aafUInt32* read) override
        {
            if (!buf || !read)
                return aafres::kNullParameter;
            *read = 0;
            if (!Readable())
                return aafres::kNotOpen;
            if (pos >= n->bytes.size())
                return S_OK;
            const auto count = static_cast<aafUInt32>(std::min<aafUInt64>(size, n->bytes.size() - pos));
            std::copy_n(n->bytes.begin() + static_cast<std::ptrdiff_t>(pos), count, buf);
            *read = count;
            return S_OK;
        }
        STDMETHODIMP WriteAt(aafUInt64 pos, aafMemConstPtr_t buf, aafUInt32 size, aafUInt32* written) override
        {
            if (!buf || !written)
                return aafres::kNullParameter;
            *written = 0;
            if (!Writeable())
                return aafres::kNotOpen;
            if (pos > n->bytes.max_size() - size)
                return aafres::kOutOfMemory;
            if (pos + size > n->bytes.size())
                n->bytes.resize(static_cast<std::size_t>(pos + size));
            std::copy_n(buf, size, n->bytes.begin() + static_cast<std::ptrdiff_t>(pos));
            *written = size;
            return S_OK;
        }
        STDMETHODIMP GetSize(aafUInt64* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = n->bytes.size();
            return S_OK;
        }
        STDMETHODIMP IsExtendable(aafBoolean_t* out) override { return IsWriteable(out); }
        STDMETHODIMP GetExtent(aafUInt64* out) override { return GetSize(out); }
        STDMETHODIMP SetExtent(aafUInt64 extent) override
        {
            if (!Writeable())
                return aafres::kNotOpen;
            if (extent > n->bytes.max_size())
                return aafres::kOutOfMemory;
            n->bytes.resize(static_cast<std::size_t>(extent));
            return S_OK;
        }
    };

protected:
    FacetBase* MakeFacet(REFIID iid) override
    {
        if (iid == IID_IAAFRawStorage || iid == IID_IAAFRandomRawStorage || iid == IID_IUnknown) {
            // One facet serves both: the random-access interface extends the sequential one.
            IUnknown* existing = nullptr;
            if (iid != IID_IAAFRandomRawStorage && SUCCEEDED(QueryInterface(IID_IAAFRandomRawStorage, reinterpret_cast<void**>(&existing)))) {
                existing->Release();
                return new Alias(existing);
            }
            return new RawFacet(this);
        }
        return nullptr;
    }

private:
    // The same interface pointer under the base identifier.
    struct Alias final : FacetBase {
        explicit Alias(IUnknown* p) : p(p) {}
        IUnknown* unknown() override { return p; }
        IUnknown* p;
    };
};

// ---- files ---------------------------------------------------------------------

class FileNode final : public Node {
public:
    std::shared_ptr<FileCtx> ctx;
    Ref<Node> storage;
    bool opened = false;
    bool closed = false;
    ~FileNode() override
    {
        if (ctx)
            ctx->Teardown();
    }

    struct FileFacet final : Facet<IAAFFile, FileNode> {
        using Facet::Facet;
        STDMETHODIMP Open() override
        {
            if (n->opened)
                return aafres::kObjectAlreadyAttached;
            n->opened = true;
            return S_OK;
        }
        // Writing the object store to bytes is the byte layer's; until then nothing can be saved.
        STDMETHODIMP Save() override { return n->opened && !n->closed ? E_NOTIMPL : aafres::kNotOpen; }
        STDMETHODIMP Close() override
        {
            if (!n->opened || n->closed)
                return aafres::kNotOpen;
            n->closed = true;
            return S_OK;
        }
        STDMETHODIMP GetHeader(IAAFHeader** out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = nullptr;
            if (!n->opened || n->closed)
                return aafres::kNotOpen;
            return n->ctx->header->Give(out);
        }
        STDMETHODIMP GetDictionary(IAAFDictionary** out) override
        {
            if (!out)
                return aafres::kNullParameter;
            *out = nullptr;
            if (!n->opened || n->closed)
                return aafres::kNotOpen;
            Ref<Node> d(NewDictionaryNode(n->ctx));
            return d->Give(out);
        }
    };

protected:
    FacetBase* MakeFacet(REFIID iid) override
    {
        return iid == IID_IAAFFile || iid == IID_IUnknown ? new FileFacet(this) : nullptr;
    }
};

HRESULT CopyTextProp(ObjNode* obj, const aafUID_t& pid, const aafCharacter* text)
{
    return text ? SetText(obj, pid, text) : S_OK;
}

// A new file's header: content storage, and the identification of the application that made it.
HRESULT NewHeader(const std::shared_ptr<FileCtx>& ctx, const aafProductIdentification_t* ident)
{
    Ref<ObjNode> header, content;
    if (HRESULT hr = CreateObject(ctx, kAAFClassID_Header, header); FAILED(hr))
        return hr;
    if (HRESULT hr = CreateObject(ctx, kAAFClassID_ContentStorage, content); FAILED(hr))
        return hr;
    content->Put(kAAFPropID_ContentStorage_Mobs, MakeValue(PropOf(content.get(), kAAFPropID_ContentStorage_Mobs)->type));
    content->owner = header.get();
    auto cv = MakeValue(PropOf(header.get(), kAAFPropID_Header_Content)->type);
    cv->object = content;
    header->Put(kAAFPropID_Header_Content, cv);
    SetInt(header.get(), kAAFPropID_Header_ByteOrder, 0x4949);
    header->Put(kAAFPropID_Header_IdentificationList,
                MakeValue(PropOf(header.get(), kAAFPropID_Header_IdentificationList)->type));
    header->inFile = true;
    ctx->header = header;
    if (!ident)
        return S_OK;
    Ref<ObjNode> id;
    if (HRESULT hr = CreateObject(ctx, kAAFClassID_Identification, id); FAILED(hr))
        return hr;
    CopyTextProp(id.get(), kAAFPropID_Identification_CompanyName, ident->companyName);
    CopyTextProp(id.get(), kAAFPropID_Identification_ProductName, ident->productName);
    CopyTextProp(id.get(), kAAFPropID_Identification_ProductVersionString, ident->productVersionString);
    CopyTextProp(id.get(), kAAFPropID_Identification_Platform, ident->platform);
    if (ident->productVersion)
        SetPlain(id.get(), kAAFPropID_Identification_ProductVersion, ident->productVersion, sizeof *ident->productVersion);
    SetPlain(id.get(), kAAFPropID_Identification_ProductID, &ident->productID, sizeof ident->productID);
    IAAFIdentification* face = nullptr;
    if (HRESULT hr = id->Give(&face); FAILED(hr))
        return hr;
    HRESULT hr = AppendRef(header.get(), kAAFPropID_Header_IdentificationList, face);
    face->Release();
    return hr;
}

// ---- plug-in manager -------------------------------------------------------------

class PluginManager final : public Node {
public:
    std::mutex lock;
    std::set<std::u16string> registered;
    std::vector<HMODULE> modules;

    struct ManagerFacet final : Facet<IAAFPluginManager, PluginManager> {
        using Facet::Facet;
        STDMETHODIMP RegisterPluginFile(aafCharacter_constptr fileName) override
        {
            if (!fileName || !*fileName)
                return aafres::kNullParameter;
            std::lock_guard<std::mutex> guard(n->lock);
            const std::u16string name(fileName);
            if (n->registered.count(name))
                return aafres::kPluginAlreadyRegistered;
            HMODULE m = LoadBeside(LibraryName(name));
            if (!m)
                return aafres::kPluginModuleMissing;
            n->modules.push_back(m);
            n->registered.insert(name);
            return S_OK;
        }
        // A bare name is looked for beside this library first (the application's folder), then by the loader's search.
        static HMODULE LoadBeside(const std::wstring& name)
        {
            if (name.find(L'/') == std::wstring::npos) {
                std::wstring self = platform::ModulePathFromAddress(reinterpret_cast<const void*>(&LoadBeside));
                const auto slash = self.rfind(L'/');
                if (slash != std::wstring::npos)
                    if (HMODULE m = LoadLibraryW((self.substr(0, slash + 1) + name).c_str()))
                        return m;
            }
            return LoadLibraryW(name.c_str());
        }
        // A Windows-style module name ("ZRK.dll") names the shared library "libZRK.so" here.
        static std::wstring LibraryName(const std::u16string& name)
        {
            std::wstring w(name.begin(), name.end());
            const std::wstring dll = L".dll";
            if (w.size() > dll.size() && w.compare(w.size() - dll.size(), dll.size(), dll) == 0 &&
                w.find(L'/') == std::wstring::npos)
                w = L"lib" + w.substr(0, w.size() - dll.size()) + L".so";
            return w;
        }
    };

protected:
    FacetBase* MakeFacet(REFIID iid) override
    {
        return iid == IID_IAAFPluginManager || iid == IID_IUnknown ? new ManagerFacet(this) : nullptr;
    }
};

// The process-wide manager: made once, kept (never released to zero) until the library is unloaded.
PluginManager& ThePluginManager()
{
    static PluginManager manager;
    static std::once_flag held;
    std::call_once(held, [] { manager.AddRef(); });
    return manager;
}

HRESULT CreateFileOn(IAAFRawStorage* storage, aafFileExistence_t existence, aafFileAccess_t access,
                     const aafProductIdentification_t* ident, IAAFFile** out)
{
    if (!storage || !out)
        return aafres::kNullParameter;
    *out = nullptr;
    Node* s = NodeOf(storage);
    if (!dynamic_cast<MemoryStorage*>(s))
        return aafres::kWrongObjectKind;
    // Reading an existing file needs the byte layer, which this library does not have yet.
    if (existence != kAAFFileExistence_new)
        return E_NOTIMPL;
    if (access != kAAFFileAccess_modify && access != kAAFFileAccess_write)
        return aafres::kIllegalValue;
    auto ctx = NewFileCtx();
    if (HRESULT hr = NewHeader(ctx, ident); FAILED(hr)) {
        ctx->Teardown();
        return hr;
    }
    Ref<FileNode> file(new FileNode);
    file->ctx = ctx;
    file->storage = Ref<Node>(s);
    return file->Give(out);
}

} // namespace
} // namespace aafimpl

using namespace aafimpl;

#define AAF_EXPORT extern "C" __attribute__((visibility("default"))) HRESULT

AAF_EXPORT AAFGetPluginManager(IAAFPluginManager** ppManager)
{
    return ThePluginManager().Give(ppManager);
}

// Telling files by their bytes belongs to the byte layer; without it no file is recognised.
AAF_EXPORT AAFFileIsAAFFile(aafCharacter_constptr pFileName, aafUID_t* pFileKind, aafBool* pIsAAFFile)
{
    if (!pFileName || !pFileKind || !pIsAAFFile)
        return aafres::kNullParameter;
    return E_NOTIMPL;
}

AAF_EXPORT AAFFileIsAAFFileKind(aafCharacter_constptr pFileName, aafUID_constref, aafBool* pIsAAFFile)
{
    if (!pFileName || !pIsAAFFile)
        return aafres::kNullParameter;
    return E_NOTIMPL;
}

AAF_EXPORT AAFRawStorageIsAAFFileKind(IAAFRawStorage* pStorage, aafUID_constref, aafBool* pIsAAFFile)
{
    if (!pStorage || !pIsAAFFile)
        return aafres::kNullParameter;
    return E_NOTIMPL;
}

AAF_EXPORT AAFFileOpenExistingRead(aafCharacter_constptr pFileName, aafUInt32, IAAFFile** ppFile)
{
    if (!pFileName || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return E_NOTIMPL;
}

AAF_EXPORT AAFFileOpenExistingModify(aafCharacter_constptr pFileName, aafUInt32, aafProductIdentification_t*, IAAFFile** ppFile)
{
    if (!pFileName || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return E_NOTIMPL;
}

AAF_EXPORT AAFFileOpenNewModify(aafCharacter_constptr pFileName, aafUInt32, aafProductIdentification_t* pIdent, IAAFFile** ppFile)
{
    if (!pFileName || !pIdent || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return E_NOTIMPL;
}

AAF_EXPORT AAFFileOpenNewModifyEx(aafCharacter_constptr pFileName, const aafUID_t*, aafUInt32, aafProductIdentification_t* pIdent,
                                  IAAFFile** ppFile)
{
    if (!pFileName || !pIdent || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return E_NOTIMPL;
}

AAF_EXPORT AAFCreateRawStorageMemory(aafFileAccess_t access, IAAFRawStorage** ppStorage)
{
    if (!ppStorage)
        return aafres::kNullParameter;
    *ppStorage = nullptr;
    if (access < kAAFFileAccess_read || access > kAAFFileAccess_modify)
        return aafres::kIllegalValue;
    Ref<Node> s(new MemoryStorage(access));
    return s->Give(ppStorage);
}

AAF_EXPORT AAFCreateAAFFileOnRawStorage(IAAFRawStorage* pStorage, aafFileExistence_t existence, aafFileAccess_t access,
                                        const aafUID_t*, aafUInt32, const aafProductIdentification_t* pIdent, IAAFFile** ppFile)
{
    return CreateFileOn(pStorage, existence, access, pIdent, ppFile);
}

// The exported signatures must match the table the client library resolves them by.
#define AAF_CHECK_SIGNATURE(name, params, args) \
    static_assert(std::is_same_v<decltype(&name), HRESULT(*) params>, #name " differs from the entry-point table");
AAF_ENTRY_POINT_TABLE(AAF_CHECK_SIGNATURE)
#undef AAF_CHECK_SIGNATURE
