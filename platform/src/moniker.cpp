// File, anti- and generic composite monikers.
#include "platform/moniker.h"

#include "platform/inproc.h"
#include "platform/persist.h"
#include "platform/record_enumerator.h"
#include "platform/simple_object.h"
#include "platform/storage.h"

#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// A moniker's display name as a string; empty when it has none.
std::wstring DisplayName(IMoniker* moniker)
{
    // Starts as null so that the free below is harmless when the call fails without setting it.
    // The moniker allocates the string and the caller owns it, hence the copy and the free.
    LPOLESTR name = nullptr;
    std::wstring text;
    if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)) && name)
        text = name;
    CoTaskMemFree(name);
    return text;
}

// Folds null, a failed call and an unknown kind into MKSYS_NONE, so callers can compare the result
// with one kind without handling errors first.
DWORD SystemKind(IMoniker* moniker)
{
    DWORD kind = MKSYS_NONE;
    if (!moniker || FAILED(moniker->IsSystemMoniker(&kind)))
        return MKSYS_NONE;
    return kind;
}

// Copies the text into task memory, which the receiver frees with CoTaskMemFree. The extra element
// is the terminator: a text of 3 characters takes 4 elements.
HRESULT TaskString(const std::wstring& text, LPOLESTR* out)
{
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return S_OK;
}

// What every moniker here shares: a reference count, IMoniker with its
// persistence faces, and the operations none of them gives a meaning.
class CSimpleMoniker : public platform::SimpleObject<IMoniker, IID_IMoniker, IID_IPersistStream, IID_IPersist> {
public:
    // The monikers here are fixed once constructed, so there is never a change to save.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // The operations without a meaning here still clear their output, so a caller that ignores the
    // result code doesn't use or release a stale pointer.
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void** result) override
    {
        if (result)
            *result = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override
    {
        if (!reduced)
            return E_POINTER;
        // The caller gets a reference of its own and releases it like that of a new moniker.
        AddRef();
        *reduced = this;
        return MK_S_REDUCED_TO_SELF;
    }
    // No moniker here has a composition of its own kind, so a caller that refuses the generic one
    // gets MK_E_NEEDGENERIC. Otherwise CreateGenericComposite flattens and cancels parts, and so
    // can succeed with a null composite.
    STDMETHODIMP ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) override
    {
        if (!right || !composite)
            return E_INVALIDARG;
        *composite = nullptr;
        if (onlyIfNotGeneric)
            return MK_E_NEEDGENERIC;
        return CreateGenericComposite(this, right, composite);
    }
    // Success with a null enumerator means that the moniker has no parts to list; callers must
    // test the pointer as well as the result. The composite overrides this.
    STDMETHODIMP Enum(BOOL, IEnumMoniker** monikers) override
    {
        if (!monikers)
            return E_POINTER;
        *monikers = nullptr;
        return S_OK;
    }
    // When the caller names the moniker that has just started running, comparing with it is enough
    // and neither context nor table is needed. Otherwise the context's running object table
    // decides, and a context without a table passes its failure on.
    STDMETHODIMP IsRunning(IBindCtx* context, IMoniker*, IMoniker* newlyRunning) override
    {
        if (newlyRunning)
            return IsEqual(newlyRunning);
        if (!context)
            return E_INVALIDARG;
        IRunningObjectTable* table = nullptr;
        HRESULT hr = context->GetRunningObjectTable(&table);
        if (FAILED(hr))
            return hr;
        hr = table->IsRunning(this);
        table->Release();
        return hr;
    }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
    // The anti-moniker undoes any single part: composed to the right of one, it removes it in
    // AppendParts. The anti-moniker itself overrides this.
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
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    ~CSimpleMoniker() override = default;
};

// The hash of a text: h × 31 + character from 0, wrapping at 32 bits.
DWORD TextHash(const std::wstring& text)
{
    // For "ab" this gives 97 × 31 + 98 = 3105. The multiplication makes the order of characters
    // count, and unsigned arithmetic makes the wrap well defined.
    DWORD hash = 0;
    for (wchar_t c : text)
        hash = hash * 31u + static_cast<DWORD>(c);
    return hash;
}

// Names a file by its path, kept exactly as given. Equality, hash and display name all come from
// that text, so two spellings of one file are two different monikers. The moniker to the left is
// ignored when binding.
class CFileMoniker final : public CSimpleMoniker {
public:
    explicit CFileMoniker(std::wstring path) : m_path(std::move(path)) {}

    STDMETHODIMP GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_FileMoniker;
        return S_OK;
    }
    // Binds in four steps: the class is looked up from the file, an in-process server of that
    // class is created, it loads the file through IPersistFile, and the loaded object is asked for
    // the wanted interface. A failure at any step ends the binding with that step's code.
    STDMETHODIMP BindToObject(IBindCtx* context, IMoniker*, REFIID riid, void** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!context)
            return E_INVALIDARG;
        // The size has to be filled in before the call, since GetBindOptions uses it to tell
        // whether the structure is large enough. Only the open mode is used afterwards.
        BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
        HRESULT hr = context->GetBindOptions(&options);
        if (FAILED(hr))
            return hr;
        CLSID classId{};
        hr = GetClassFile(m_path.c_str(), &classId);
        if (FAILED(hr))
            return hr;
        IPersistFile* file = nullptr;
        hr =
            CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (FAILED(hr))
            return hr;
        hr = file->Load(m_path.c_str(), options.grfMode);
        if (SUCCEEDED(hr))
            hr = file->QueryInterface(riid, result);
        // The context keeps a reference as well, so the object stays alive between binds that
        // share the context, until it is revoked, the bound objects are released or the context
        // ends.
        if (SUCCEEDED(hr))
            context->RegisterObjectBound(static_cast<IUnknown*>(*result));
        // Gives up the reference from creation on both paths. After success the object lives on
        // through the caller's reference from QueryInterface.
        file->Release();
        return hr;
    }
    STDMETHODIMP BindToStorage(IBindCtx* context, IMoniker*, REFIID riid, void** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!context)
            return E_INVALIDARG;
        // A file opens only as a structured storage here; asking for another interface is refused
        // before the file is touched.
        if (riid != IID_IStorage)
            return E_NOINTERFACE;
        BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
        HRESULT hr = context->GetBindOptions(&options);
        if (FAILED(hr))
            return hr;
        IStorage* storage = nullptr;
        // Uses the context's open mode, which is read-write and exclusive unless SetBindOptions
        // changed it. The storage is handed to the caller alone and isn't registered with the
        // context.
        hr = StgOpenStorage(m_path.c_str(), nullptr, options.grfMode, nullptr, 0, &storage);
        if (FAILED(hr))
            return hr;
        *result = storage;
        return S_OK;
    }
    STDMETHODIMP IsEqual(IMoniker* other) override
    {
        if (!other)
            return E_INVALIDARG;
        // Compares through the interface instead of casting, so it also works with a file moniker
        // of another class. The kind is tested first because a different kind of moniker could
        // show the same display name.
        return SystemKind(other) == MKSYS_FILEMONIKER && DisplayName(other) == m_path ? S_OK : S_FALSE;
    }
    // Hashes the same text that IsEqual compares, so equal file monikers have equal hashes. Both
    // are case-sensitive.
    STDMETHODIMP Hash(DWORD* hash) override
    {
        if (!hash)
            return E_POINTER;
        *hash = TextHash(m_path);
        return S_OK;
    }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name)
            return E_POINTER;
        return TaskString(m_path, name);
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = MKSYS_FILEMONIKER;
        return S_OK;
    }

private:
    std::wstring m_path;
};

// Stands for "remove the part to my left". It has no state, so any two are equal, and it can't be
// bound. Its effect is carried out by AppendParts when a composite is built, not by the class
// itself.
class CAntiMoniker final : public CSimpleMoniker {
public:
    STDMETHODIMP GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_AntiMoniker;
        return S_OK;
    }
    STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID, void** result) override
    {
        if (result)
            *result = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP IsEqual(IMoniker* other) override
    {
        if (!other)
            return E_INVALIDARG;
        return SystemKind(other) == MKSYS_ANTIMONIKER ? S_OK : S_FALSE;
    }
    // A constant is enough, as equal monikers must share a hash and all anti-monikers are equal.
    STDMETHODIMP Hash(DWORD* hash) override
    {
        if (!hash)
            return E_POINTER;
        *hash = 0x80000001u;
        return S_OK;
    }
    // Overrides the shared version, which would wrongly offer another anti-moniker: two of them
    // side by side don't cancel.
    STDMETHODIMP Inverse(IMoniker** inverse) override
    {
        if (inverse)
            *inverse = nullptr;
        return MK_E_NOINVERSE;
    }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name)
            return E_POINTER;
        return TaskString(L"\\..", name);
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = MKSYS_ANTIMONIKER;
        return S_OK;
    }

private:
    static constexpr HRESULT MK_E_NOINVERSE = static_cast<HRESULT>(0x800401EC);
};

// Holds a reference to each part.
class CMonikerList {
public:
    CMonikerList() = default;
    // Each list releases its parts when it ends, so a copy has to take references of its own;
    // copied pointers alone would be released twice.
    CMonikerList(const CMonikerList& other) : m_parts(other.m_parts)
    {
        for (IMoniker* part : m_parts)
            part->AddRef();
    }
    // The default assignment would overwrite the pointers without releasing the old ones or
    // counting the new ones.
    CMonikerList& operator=(const CMonikerList&) = delete;
    ~CMonikerList()
    {
        for (IMoniker* part : m_parts)
            part->Release();
    }
    void Append(IMoniker* part)
    {
        part->AddRef();
        m_parts.push_back(part);
    }
    // The list must not be empty. The release may destroy the part, so a pointer taken from
    // Parts() without a reference is not to be used after this.
    void DropLast()
    {
        m_parts.back()->Release();
        m_parts.pop_back();
    }
    const std::vector<IMoniker*>& Parts() const { return m_parts; }

private:
    std::vector<IMoniker*> m_parts;
};

class CCompositeMoniker;

// Appends the parts of `moniker` (flattened when it is a composite).
void AppendParts(CMonikerList& list, IMoniker* moniker);

// Walks the parts of a composite in either direction. It holds its own copy of the list,
// references included, so it stays valid after the composite is released.
class CMonikerEnumerator final
    : public platform::RecordEnumerator<CMonikerEnumerator, IEnumMoniker, IID_IEnumMoniker, IMoniker*> {
public:
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::BufferAndFetchedForMany;

    CMonikerEnumerator(const CMonikerList& parts, bool forward) : m_parts(parts), m_forward(forward) {}

    // The parts first to last, or last to first.
    struct View {
        // Refers to the enumerator's list without holding it, so a view must not outlive the
        // enumerator that made it.
        const std::vector<IMoniker*>& parts;
        bool forward;
        size_t size() const { return parts.size(); }
        // Backwards, index 0 of 3 parts gives parts[2] and index 2 gives parts[0]. The index must
        // be below size(), or the subtraction wraps.
        IMoniker* operator[](size_t index) const { return parts[forward ? index : parts.size() - 1 - index]; }
    };
    View List() const { return {m_parts.Parts(), m_forward}; }
    CMonikerEnumerator* Copy() const { return new (std::nothrow) CMonikerEnumerator(m_parts, m_forward); }
    // Adds the reference that goes with a part when it is handed out; the list keeps its own.
    static void Hold(IMoniker*& part) { part->AddRef(); }

private:
    ~CMonikerEnumerator() override = default;
    CMonikerList m_parts;
    bool m_forward;
};

// A sequence of parts from left to right, fixed at construction. The code that creates one does so
// only with two or more parts, and BindToObject relies on there being a last one. Nested
// composites are flattened before they get here, so the methods can work through the parts in a
// single loop.
class CCompositeMoniker final : public CSimpleMoniker {
public:
    explicit CCompositeMoniker(const CMonikerList& parts) : m_parts(parts) {}

    const CMonikerList& Parts() const { return m_parts; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Lets a composite find the parts of another without enumerating them.
        if (ppv && riid == CLSID_CompositeMoniker) {
            *ppv = this;
            // The pointer returned is to the class itself, not to an interface, so the asker must
            // receive it as CCompositeMoniker. It counts as a reference: IsEqual and AppendParts
            // release it when done.
            AddRef();
            return S_OK;
        }
        return CSimpleMoniker::QueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_CompositeMoniker;
        return S_OK;
    }
    // The rightmost part bound with the others as its left moniker.
    STDMETHODIMP BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        const std::vector<IMoniker*>& parts = m_parts.Parts();
        // Gathers everything to the left of the last part. With A as the left moniker and parts B,
        // C and D, the list becomes A, B, C, and D is bound with a composite of those three to its
        // left.
        CMonikerList rest;
        if (left)
            AppendParts(rest, left);
        // Written as i + 1 < size() so that nothing is subtracted from an unsigned size.
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            rest.Append(parts[i]);
        IMoniker* leftPart = nullptr;
        if (rest.Parts().size() == 1) {
            leftPart = rest.Parts().front();
            // This extra reference matches the one a new composite starts with, so the release
            // after the bind serves both cases. With no parts to the left, the pointer stays null.
            leftPart->AddRef();
        } else if (rest.Parts().size() > 1) {
            leftPart = new (std::nothrow) CCompositeMoniker(rest);
            if (!leftPart)
                return E_OUTOFMEMORY;
        }
        const HRESULT hr = parts.back()->BindToObject(context, leftPart, riid, result);
        if (leftPart)
            leftPart->Release();
        return hr;
    }
    STDMETHODIMP Enum(BOOL forward, IEnumMoniker** monikers) override
    {
        if (!monikers)
            return E_POINTER;
        *monikers = new (std::nothrow) CMonikerEnumerator(m_parts, forward != FALSE);
        return *monikers ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP IsEqual(IMoniker* other) override
    {
        if (!other)
            return E_INVALIDARG;
        // A moniker that doesn't answer to the class id is no composite of this kind, which makes
        // it unequal and not an error. Otherwise the parts are compared pairwise, so the same
        // parts in another order are unequal.
        CCompositeMoniker* composite = nullptr;
        if (FAILED(other->QueryInterface(CLSID_CompositeMoniker, reinterpret_cast<void**>(&composite))))
            return S_FALSE;
        const std::vector<IMoniker*>& mine = m_parts.Parts();
        const std::vector<IMoniker*>& theirs = composite->Parts().Parts();
        HRESULT equal = mine.size() == theirs.size() ? S_OK : S_FALSE;
        for (size_t i = 0; equal == S_OK && i < mine.size(); ++i)
            equal = mine[i]->IsEqual(theirs[i]) == S_OK ? S_OK : S_FALSE;
        // Comes after the loop because the other list belongs to this composite and could vanish
        // with it.
        composite->Release();
        return equal;
    }
    STDMETHODIMP Hash(DWORD* hash) override
    {
        if (!hash)
            return E_POINTER;
        // Exclusive-or ignores order: parts hashing to 6 and 3 give 5 either way round. Equal
        // composites still agree, which is what a hash needs; IsEqual tells the rest apart. The
        // output is written only once all parts have succeeded.
        DWORD combined = 0;
        for (IMoniker* part : m_parts.Parts()) {
            DWORD one = 0;
            const HRESULT hr = part->Hash(&one);
            if (FAILED(hr))
                return hr;
            combined ^= one;
        }
        *hash = combined;
        return S_OK;
    }
    STDMETHODIMP GetDisplayName(IBindCtx* context, IMoniker*, LPOLESTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        // Names are joined with nothing between them, so any separator must come from the parts.
        // An anti-moniker followed by a file moniker for "/a" gives "\../a".
        std::wstring text;
        for (IMoniker* part : m_parts.Parts()) {
            LPOLESTR one = nullptr;
            const HRESULT hr = part->GetDisplayName(context, nullptr, &one);
            if (FAILED(hr))
                return hr;
            if (one)
                text += one;
            CoTaskMemFree(one);
        }
        return TaskString(text, name);
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override
    {
        if (!kind)
            return E_POINTER;
        *kind = MKSYS_GENERICCOMPOSITE;
        return S_OK;
    }

private:
    CMonikerList m_parts;
};

// Keeps a list flat and reduced while it grows. A composite is taken apart recursively, so its
// parts meet the end of the list one by one: adding two anti-monikers to A, B first drops B, then
// A. A third finds nothing to cancel and is kept. In a list built only through this function,
// anti-monikers therefore stand only at the front.
void AppendParts(CMonikerList& list, IMoniker* moniker)
{
    CCompositeMoniker* composite = nullptr;
    if (SUCCEEDED(moniker->QueryInterface(CLSID_CompositeMoniker, reinterpret_cast<void**>(&composite)))) {
        for (IMoniker* part : composite->Parts().Parts())
            AppendParts(list, part);
        // The parts kept in the list have references of their own by now, so the composite may go.
        composite->Release();
        return;
    }
    // An anti-moniker cancels the part before it.
    if (SystemKind(moniker) == MKSYS_ANTIMONIKER && !list.Parts().empty() &&
        SystemKind(list.Parts().back()) != MKSYS_ANTIMONIKER) {
        list.DropLast();
        return;
    }
    list.Append(moniker);
}

// The bind context: bound objects, options and named parameters.
class CBindCtx final : public platform::SimpleObject<IBindCtx, IID_IBindCtx> {
public:
    // The table may be null; the context then works without one, and only GetRunningObjectTable
    // fails.
    explicit CBindCtx(IRunningObjectTable* table) : m_table(table)
    {
        if (m_table)
            m_table->AddRef();
    }
    // Every registration takes its own reference. An object registered twice is held twice and
    // needs two revocations.
    STDMETHODIMP RegisterObjectBound(IUnknown* object) override
    {
        if (!object)
            return E_INVALIDARG;
        object->AddRef();
        m_bound.push_back(object);
        return S_OK;
    }
    // Removes the first matching entry only, compared by pointer. The same object registered
    // through a different interface pointer may not be found.
    STDMETHODIMP RevokeObjectBound(IUnknown* object) override
    {
        for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
            if (*it == object) {
                (*it)->Release();
                m_bound.erase(it);
                return S_OK;
            }
        }
        return MK_E_NOTBOUND;
    }
    STDMETHODIMP ReleaseBoundObjects() override
    {
        for (IUnknown* object : m_bound)
            object->Release();
        m_bound.clear();
        return S_OK;
    }
    STDMETHODIMP SetBindOptions(BIND_OPTS* options) override
    {
        if (!options || options->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        m_options = *options;
        // A caller may pass a larger structure with a larger size in it, but only the BIND_OPTS
        // portion is copied, so the stored size is set to match.
        m_options.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    STDMETHODIMP GetBindOptions(BIND_OPTS* options) override
    {
        if (!options || options->cbStruct < sizeof(BIND_OPTS))
            return E_INVALIDARG;
        *options = m_options;
        return S_OK;
    }
    STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** table) override
    {
        if (!table)
            return E_INVALIDARG;
        *table = m_table;
        if (!m_table)
            return MK_E_UNAVAILABLE;
        m_table->AddRef();
        return S_OK;
    }
    STDMETHODIMP RegisterObjectParam(LPOLESTR key, IUnknown* object) override
    {
        if (!key || !object)
            return E_INVALIDARG;
        // The reference is taken before the old entry is revoked: if the same object is already
        // stored under this key, revoking first could release its last reference and destroy it.
        object->AddRef();
        RevokeObjectParam(key);
        m_params[key] = object;
        return S_OK;
    }
    STDMETHODIMP GetObjectParam(LPOLESTR key, IUnknown** object) override
    {
        if (!key || !object)
            return E_INVALIDARG;
        *object = nullptr;
        const auto it = m_params.find(key);
        if (it == m_params.end())
            return E_FAIL;
        *object = it->second;
        (*object)->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumObjectParam(IEnumString** keys) override
    {
        if (keys)
            *keys = nullptr;
        return E_NOTIMPL;
    }
    // A key that isn't present gives S_FALSE, not an error, which lets RegisterObjectParam call
    // this without looking the key up first.
    STDMETHODIMP RevokeObjectParam(LPOLESTR key) override
    {
        if (!key)
            return E_INVALIDARG;
        const auto it = m_params.find(key);
        if (it == m_params.end())
            return S_FALSE;
        it->second->Release();
        m_params.erase(it);
        return S_OK;
    }

private:
    // Returns the references still held: bound objects, then parameters, then the table.
    ~CBindCtx() override
    {
        ReleaseBoundObjects();
        for (auto& [key, object] : m_params)
            object->Release();
        if (m_table)
            m_table->Release();
    }

    IRunningObjectTable* m_table;
    std::vector<IUnknown*> m_bound;
    std::map<std::wstring, IUnknown*> m_params;
    // The options a new context starts with. The file moniker reads the open mode from here for
    // both loading an object and opening a storage.
    BIND_OPTS m_options{sizeof(BIND_OPTS), 0, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0};
};

} // namespace

// The new context takes its own reference to the table, so the caller keeps and releases its own.
// A null table is accepted.
HRESULT platform::CreateBindContext(IRunningObjectTable* table, IBindCtx** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new (std::nothrow) CBindCtx(table);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!path)
        return E_INVALIDARG;
    *out = new (std::nothrow) CFileMoniker(path);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateAntiMoniker(IMoniker** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new (std::nothrow) CAntiMoniker();
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** composite)
{
    if (!composite)
        return E_INVALIDARG;
    *composite = nullptr;
    if (!left || !right)
        return E_INVALIDARG;
    // Holds the parts only while they are combined; a composite made from it copies the list with
    // references of its own.
    CMonikerList parts;
    AppendParts(parts, left);
    AppendParts(parts, right);
    // A single remaining part is returned as itself, not wrapped, so that composing A, B and an
    // anti-moniker yields A, which compares equal to A.
    if (parts.Parts().size() == 1) {
        *composite = parts.Parts().front();
        (*composite)->AddRef();
        return S_OK;
    }
    if (parts.Parts().empty())
        return S_OK; // the parts cancelled each other: no moniker
    *composite = new (std::nothrow) CCompositeMoniker(parts);
    return *composite ? S_OK : E_OUTOFMEMORY;
}
