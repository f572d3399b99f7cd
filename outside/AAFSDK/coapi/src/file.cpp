// Files on raw storage, memory storage, the plug-in manager and the exported entry points.
#include "facets.h"
#include "persist.h"
#include "plugins.h"

#include "aafsdk/aaf_entry_points.h"

#include <platform/file.h>
#include <platform/module.h>
#include <platform/text.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <set>

namespace aafimpl {
namespace {

// ---- storages ------------------------------------------------------------------

// A random-access raw storage: one facet answers both storage interfaces, the
// sequential operations work at the storage's own position.
class RawStorageNode : public Node {
public:
    // Shared by the sequential reads and writes of this storage: either moves it for the other.
    // ReadAt and WriteAt take their own offset and leave it alone.
    aafUInt64 position = 0;
    virtual bool Readable() const = 0;
    virtual bool Writeable() const = 0;

protected:
    virtual FacetBase* NewRawFacet() = 0;
    FacetBase* MakeFacet(REFIID iid) override
    {
        if (iid == IID_IAAFRandomRawStorage || iid == IID_IUnknown)
            return NewRawFacet();
        if (iid == IID_IAAFRawStorage) {
            IUnknown* existing = nullptr;
            // Goes through QueryInterface and not NewRawFacet, so the alias leads to the
            // random-access pointer the node hands out and no second facet is set up for the base
            // interface.
            if (FAILED(QueryInterface(IID_IAAFRandomRawStorage, reinterpret_cast<void**>(&existing))))
                return nullptr;
            // The reference just obtained is given back and the alias keeps the bare pointer, so
            // the alias is valid only as long as the facet it points to.
            existing->Release();
            return new Alias(existing);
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

// Builds the sequential operations on the positional ones that each storage supplies. The members
// are reached through this-> because the base class depends on N and its names are not found
// otherwise.
template <typename N>
struct RawFacetBase : Facet<IAAFRandomRawStorage, N> {
    using Facet<IAAFRandomRawStorage, N>::Facet;
    static HRESULT Answer(aafBoolean_t* out, bool yes)
    {
        if (!out)
            return aafres::kNullParameter;
        *out = yes ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP IsReadable(aafBoolean_t* out) override { return Answer(out, this->n->Readable()); }
    STDMETHODIMP IsWriteable(aafBoolean_t* out) override { return Answer(out, this->n->Writeable()); }
    STDMETHODIMP Read(aafMemPtr_t buf, aafUInt32 size, aafUInt32* read) override
    {
        // The position advances by what was really read. At position 100 with 30 bytes left, a
        // request for 50 reads 30 and ends at 130; at the end 0 bytes are read and it stays.
        // ReadAt refuses a null count pointer, so the count is dereferenced only after success.
        HRESULT hr = this->ReadAt(this->n->position, buf, size, read);
        if (SUCCEEDED(hr))
            this->n->position += *read;
        return hr;
    }
    STDMETHODIMP Write(aafMemConstPtr_t buf, aafUInt32 size, aafUInt32* written) override
    {
        // As with Read, a failed write leaves the position where it was, even if some bytes were
        // stored before the failure.
        HRESULT hr = this->WriteAt(this->n->position, buf, size, written);
        if (SUCCEEDED(hr))
            this->n->position += *written;
        return hr;
    }
    // Being extendable is the same as being writeable here, and the extent is simply the size.
    STDMETHODIMP IsExtendable(aafBoolean_t* out) override { return IsWriteable(out); }
    STDMETHODIMP GetExtent(aafUInt64* out) override { return this->GetSize(out); }
};

class MemoryStorage final : public RawStorageNode {
public:
    explicit MemoryStorage(aafFileAccess_t access) : access(access) {}
    aafFileAccess_t access;
    Bytes bytes;
    // Storage made for writing only refuses reads with kNotOpen, and storage made for reading only
    // refuses writes and changes of extent.
    bool Readable() const override { return access == kAAFFileAccess_read || access == kAAFFileAccess_modify; }
    bool Writeable() const override { return access == kAAFFileAccess_write || access == kAAFFileAccess_modify; }

    struct RawFacet final : RawFacetBase<MemoryStorage> {
        using RawFacetBase::RawFacetBase;
        // The bytes exist only in memory, so there is nothing to flush.
        STDMETHODIMP Synchronize() override { return S_OK; }
        STDMETHODIMP ReadAt(aafUInt64 pos, aafMemPtr_t buf, aafUInt32 size, aafUInt32* read) override
        {
            if (!buf || !read)
                return aafres::kNullParameter;
            *read = 0;
            if (!n->Readable())
                return aafres::kNotOpen;
            // A read at or past the end succeeds with 0 bytes. The test also keeps the subtraction
            // below from wrapping around.
            if (pos >= n->bytes.size())
                return S_OK;
            // With 10 bytes stored, a read of 4 at offset 8 gets the smaller of 4 and 2, so 2
            // bytes.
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
            if (!n->Writeable())
                return aafres::kNotOpen;
            // Written as a subtraction so that a huge offset cannot wrap: pos + size is formed
            // only after this test has passed.
            if (pos > n->bytes.max_size() - size)
                return aafres::kOutOfMemory;
            // Writing past the end grows the storage, and the gap is filled with zeros. With 10
            // bytes stored, a write of 5 at offset 20 makes it 25 long, with 10 to 19 zero. A
            // write inside the existing bytes keeps the size.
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
        STDMETHODIMP SetExtent(aafUInt64 extent) override
        {
            if (!n->Writeable())
                return aafres::kNotOpen;
            if (extent > n->bytes.max_size())
                return aafres::kOutOfMemory;
            // Shrinking drops the tail and growing adds zeros. The sequential position is not
            // adjusted, so after a shrink it may lie past the end, where reads return 0 bytes.
            n->bytes.resize(static_cast<std::size_t>(extent));
            return S_OK;
        }
    };

protected:
    FacetBase* NewRawFacet() override { return new RawFacet(this); }
};

// A file on disk as a random-access raw storage.
class FileStorage final : public RawStorageNode {
public:
    // Takes over the descriptor: with no writer set, the destructor closes it.
    FileStorage(int fd, bool writable) : fd(fd), writable(writable) {}
    // A new file, made under a partial name beside its path; it takes the path at its first
    // synchronisation, the end of a save, and is removed unsaved with its storage.
    explicit FileStorage(std::unique_ptr<platform::WholeFileWriter> made)
        : fd(made->Descriptor()), writable(true), made(std::move(made))
    {
    }
    ~FileStorage() override
    {
        // The descriptor of a new file belongs to its writer, so closing it here as well would
        // close it twice.
        if (!made && fd >= 0)
            ::close(fd);
    }
    // Must stay declared ahead of the writer below. Members are initialised in declaration order,
    // and the constructor for new files reads the descriptor from its argument before that
    // argument is moved away.
    int fd;
    bool writable;
    std::unique_ptr<platform::WholeFileWriter> made;
    // Set once the new file has taken its path; from then on synchronising is a plain fsync on the
    // same descriptor.
    bool named = false;
    bool Readable() const override { return true; }
    bool Writeable() const override { return writable; }

    // The system's error of a failed call, so that its words reach the user.
    static HRESULT Failure(int error) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)); }

    struct RawFacet final : RawFacetBase<FileStorage> {
        using RawFacetBase::RawFacetBase;
        STDMETHODIMP Synchronize() override
        {
            // Nothing can have been written through a read-only storage, so synchronising succeeds
            // without a system call.
            if (!n->writable)
                return S_OK;
            if (n->made && !n->named) {
                // Flushed, and then under its path: whatever held the path before is replaced whole.
                if (!n->made->Commit())
                    return Failure(n->made->Failure());
                // Reached only after a successful commit, so after a failed one the next
                // synchronisation tries to commit again.
                n->named = true;
                return S_OK;
            }
            return ::fsync(n->fd) == 0 ? S_OK : Failure(errno);
        }
        STDMETHODIMP ReadAt(aafUInt64 pos, aafMemPtr_t buf, aafUInt32 size, aafUInt32* read) override
        {
            if (!buf || !read)
                return aafres::kNullParameter;
            *read = 0;
            // One pread may return fewer bytes than asked, so the loop goes on until the request
            // is filled. An interrupted call is repeated, and a return of 0 is the end of the
            // file, which is a success with a short count. After an error the count still tells
            // how many bytes had arrived.
            while (*read < size) {
                const ssize_t got = ::pread(n->fd, buf + *read, size - *read, static_cast<off_t>(pos + *read));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return Failure(errno);
                if (got == 0)
                    break;
                *read += static_cast<aafUInt32>(got);
            }
            return S_OK;
        }
        STDMETHODIMP WriteAt(aafUInt64 pos, aafMemConstPtr_t buf, aafUInt32 size, aafUInt32* written) override
        {
            if (!buf || !written)
                return aafres::kNullParameter;
            *written = 0;
            if (!n->writable)
                return aafres::kNotOpen;
            // Repeats after partial and interrupted writes as the read loop does, but a return of
            // 0 is an error here, since going on without progress might never end.
            while (*written < size) {
                const ssize_t put = ::pwrite(n->fd, buf + *written, size - *written, static_cast<off_t>(pos + *written));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    return Failure(errno);
                if (put == 0)
                    return aafres::kShortWrite;
                *written += static_cast<aafUInt32>(put);
            }
            return S_OK;
        }
        STDMETHODIMP GetSize(aafUInt64* out) override
        {
            if (!out)
                return aafres::kNullParameter;
            // Moving the descriptor's own offset is harmless to the other operations, because
            // pread and pwrite carry theirs with them.
            const off_t end = ::lseek(n->fd, 0, SEEK_END);
            if (end < 0)
                return Failure(errno);
            *out = static_cast<aafUInt64>(end);
            return S_OK;
        }
        STDMETHODIMP SetExtent(aafUInt64 extent) override
        {
            if (!n->writable)
                return aafres::kNotOpen;
            // Cuts the file or extends it with zeros, like the resize of the memory storage.
            return ::ftruncate(n->fd, static_cast<off_t>(extent)) == 0 ? S_OK : Failure(errno);
        }
    };

protected:
    FacetBase* NewRawFacet() override { return new RawFacet(this); }
};

// Opens a path as storage: existing files for reading or modifying; a new one is a file this
// process makes, never one already at the path or one a link there points to, and it takes the
// path only once it is saved.
HRESULT OpenPathStorage(aafCharacter_constptr path, bool create, bool writable, Ref<Node>& out)
{
    // The path is read up to its terminating zero and must not be null; the exported functions
    // test that before they come here.
    const std::wstring wide = platform::FromUtf16(std::u16string_view(path));
    if (create) {
        auto made = std::make_unique<platform::WholeFileWriter>(wide, -1, 0644);
        if (!made->Good())
            return aafres::kCannotOpenFile;
        out = Ref<Node>(new FileStorage(std::move(made)));
        return S_OK;
    }
    const std::string name = platform::ToUtf8(wide);
    // A file modified in place is the user's own, never one a link laid at the path points to.
    const int flags = (writable ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC;
    // Only a regular file is storage: a pipe or device at the path would block the open.
    const int fd = platform::OpenRegularFile(name, flags, 0644);
    // Whatever stopped the open, the caller sees the one code kCannotOpenFile.
    if (fd < 0)
        return aafres::kCannotOpenFile;
    out = Ref<Node>(new FileStorage(fd, writable));
    return S_OK;
}

// ---- files ---------------------------------------------------------------------

class FileNode final : public Node {
public:
    std::shared_ptr<FileCtx> ctx;
    Ref<Node> storage;
    platform::ComPtr<IAAFRawStorage> keep; // a caller's storage stays alive with the file
    // The two flags go from false to true and never back. A file must be opened before use, and a
    // closed one cannot be opened again, because Open refuses once this flag is set.
    bool opened = false;
    bool closed = false;
    ~FileNode() override
    {
        // The context is torn down when the file object goes, not when Close is called.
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
        STDMETHODIMP Save() override
        {
            // Saving needs a file that is open, not yet closed and writable; a file opened for
            // reading gets the same kNotOpen as a closed one.
            if (!n->opened || n->closed || !n->ctx->writable)
                return aafres::kNotOpen;
            return SaveFile(n->ctx);
        }
        STDMETHODIMP Close() override
        {
            if (!n->opened || n->closed)
                return aafres::kNotOpen;
            // Closing only marks the file and writes nothing, so changes must go through Save
            // first: after this the flag makes Save fail.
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
            // Makes a new dictionary node over the same context on each call; the local reference
            // holds it until the caller has its interface.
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

// A missing text counts as success and leaves the property unset, so optional fields can be passed
// on without a test.
HRESULT CopyTextProp(ObjNode* obj, const aafUID_t& pid, const aafCharacter* text)
{
    return text ? SetText(obj, pid, text) : S_OK;
}

HRESULT AddIdentification(const std::shared_ptr<FileCtx>& ctx, const aafProductIdentification_t* ident);

// A new file's header: content storage, and the identification of the application that made it.
HRESULT NewHeader(const std::shared_ptr<FileCtx>& ctx, const aafProductIdentification_t* ident)
{
    // Objects are made and linked by hand here, ahead of any file object: first the content
    // storage with its empty mob vector, then the header that refers to it. The context gets the
    // header once it is complete.
    Ref<ObjNode> header, content;
    if (HRESULT hr = CreateObject(ctx, kAAFClassID_Header, header); FAILED(hr))
        return hr;
    if (HRESULT hr = CreateObject(ctx, kAAFClassID_ContentStorage, content); FAILED(hr))
        return hr;
    content->Put(kAAFPropID_ContentStorage_Mobs, MakeValue(PropOf(content.get(), kAAFPropID_ContentStorage_Mobs)->type));
    // The reference is put in as a ready value below, without the SetRef used elsewhere, so the
    // link back to the owner is set by hand. It is a bare pointer and relies on the header living
    // on in the context.
    content->owner = header.get();
    auto cv = MakeValue(PropOf(header.get(), kAAFPropID_Header_Content)->type);
    cv->object = content;
    header->Put(kAAFPropID_Header_Content, cv);
    SetInt(header.get(), kAAFPropID_Header_ByteOrder, 0x4949);
    // The list is present even while empty, so a file made without an identification still has the
    // property.
    header->Put(kAAFPropID_Header_IdentificationList,
                MakeValue(PropOf(header.get(), kAAFPropID_Header_IdentificationList)->type));
    header->inFile = true;
    // Has to precede AddIdentification, which takes the header from the context and appends to its
    // list.
    ctx->header = header;
    return ident ? AddIdentification(ctx, ident) : S_OK;
}

// The identification of the application that made or changed the file, appended to the header's list.
HRESULT AddIdentification(const std::shared_ptr<FileCtx>& ctx, const aafProductIdentification_t* ident)
{
    // Needs a context whose header is already set, and a non-null identification; both callers
    // test the pointer first.
    const Ref<ObjNode>& header = ctx->header;
    Ref<ObjNode> id;
    if (HRESULT hr = CreateObject(ctx, kAAFClassID_Identification, id); FAILED(hr))
        return hr;
    // The results of these writes are not looked at: a field that cannot be set does not keep the
    // entry from being appended.
    CopyTextProp(id.get(), kAAFPropID_Identification_CompanyName, ident->companyName);
    CopyTextProp(id.get(), kAAFPropID_Identification_ProductName, ident->productName);
    CopyTextProp(id.get(), kAAFPropID_Identification_ProductVersionString, ident->productVersionString);
    CopyTextProp(id.get(), kAAFPropID_Identification_Platform, ident->platform);
    // The version is a pointer and may be null, while the product identifier is part of the
    // structure and is written each time.
    if (ident->productVersion)
        SetPlain(id.get(), kAAFPropID_Identification_ProductVersion, ident->productVersion, sizeof *ident->productVersion);
    SetPlain(id.get(), kAAFPropID_Identification_ProductID, &ident->productID, sizeof ident->productID);
    // AppendRef takes an interface, so the new object is asked for one; it is released after the
    // append whether or not that succeeded.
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
    // Guards the names and the module list, and is held during the whole registration, so two
    // threads cannot both load the same name.
    std::mutex lock;
    // Names as the callers spelled them, before LibraryName changes them: "ZRK.dll" and
    // "libZRK.so" are two entries, though they lead to the same library name.
    std::set<std::u16string> registered;
    // The handles are collected and not freed by this class, so the code behind registered classes
    // stays loaded.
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
            // A module that fails to load is not recorded, so the same name can be tried again
            // later.
            HMODULE m = LoadBeside(LibraryName(name));
            if (!m)
                return aafres::kPluginModuleMissing;
            n->modules.push_back(m);
            // The name is entered only after the classes are registered, so its presence means
            // that the steps before it were carried out.
            RegisterPluginClasses(m);
            n->registered.insert(name);
            return S_OK;
        }
        // A bare name is looked for beside this library first (the application's folder), then by the loader's search.
        static HMODULE LoadBeside(const std::wstring& name)
        {
            // A name with a slash is a path already and goes to the loader unchanged.
            if (name.find(L'/') == std::wstring::npos) {
                // The address of this very function identifies the library it was loaded from, and
                // the part up to the last slash is its folder. If that folder is unknown or has no
                // such module, the loader's own search below takes over.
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
            // Only a bare name with something before a lower-case ".dll" is changed: "ZRK.dll" has
            // 7 characters, loses 4 and becomes "libZRK.so", while ".dll" alone, "ZRK.DLL" and
            // "sub/ZRK.dll" stay as they are.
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

// The process-wide manager: made once and held by the library until it is
// unloaded. It lives by its references, so a caller that still holds one when
// the library is torn down (a module stopped later in the process's exit) keeps
// it alive until it lets go.
PluginManager*& PluginManagerSlot()
{
    // A plain pointer has no destructor to run at exit, so the time of release is decided by
    // ReleasePluginManagerAtUnload alone. The slot is returned by reference so that the maker and
    // the releaser change the same variable.
    static PluginManager* manager = nullptr;
    return manager;
}

// Null once the library is being torn down.
PluginManager* ThePluginManager()
{
    static std::once_flag made;
    // Runs once even when several threads ask first at the same time. As the flag is never reset,
    // a manager released at unload is not made again and later calls get null.
    std::call_once(made, [] {
        PluginManagerSlot() = new PluginManager;
        // This is the library's own reference, given back by ReleasePluginManagerAtUnload; callers
        // get theirs through Give.
        PluginManagerSlot()->AddRef();
    });
    return PluginManagerSlot();
}

__attribute__((destructor)) void ReleasePluginManagerAtUnload()
{
    // The function also runs when no manager was ever asked for, and then the slot is still null.
    if (PluginManager*& manager = PluginManagerSlot()) {
        manager->Release();
        // Cleared so that a call arriving during the rest of the teardown finds null and not a
        // pointer the library no longer holds.
        manager = nullptr;
    }
}

// The caller's storage through the random-access interface only.
HRESULT RandomAccessOf(IAAFRawStorage* storage, platform::ComPtr<IAAFRandomRawStorage>& out)
{
    // Both a failed query and a success that brings no pointer count as the wrong kind of object.
    if (FAILED(storage->QueryInterface(IID_IAAFRandomRawStorage, out.put_void())) || !out)
        return aafres::kWrongObjectKind;
    return S_OK;
}

// Turns a storage into a file object in three steps: check the arguments, build a context from a
// new header or from the stored bytes, then tie context and storage to a FileNode. The file comes
// back unopened, and the caller has to call Open before using it.
HRESULT CreateFileOn(IAAFRawStorage* storage, aafFileExistence_t existence, aafFileAccess_t access,
                     const aafProductIdentification_t* ident, IAAFFile** out)
{
    if (!storage || !out)
        return aafres::kNullParameter;
    *out = nullptr;
    platform::ComPtr<IAAFRandomRawStorage> random;
    if (HRESULT hr = RandomAccessOf(storage, random); FAILED(hr))
        return hr;
    if (access < kAAFFileAccess_read || access > kAAFFileAccess_modify)
        return aafres::kIllegalValue;
    std::shared_ptr<FileCtx> ctx;
    if (existence == kAAFFileExistence_new) {
        // A new file has to be written, so access for reading only makes no sense and is refused.
        if (access != kAAFFileAccess_modify && access != kAAFFileAccess_write)
            return aafres::kIllegalValue;
        ctx = NewFileCtx();
        // No FileNode holds the context yet whose destructor would tear it down, so that is done
        // here before the error is returned.
        if (HRESULT hr = NewHeader(ctx, ident); FAILED(hr)) {
            ctx->Teardown();
            return hr;
        }
        AttachNewFile(ctx, random.get());
    } else if (existence == kAAFFileExistence_existing) {
        if (HRESULT hr = ReadExistingFile(random.get(), access != kAAFFileAccess_read, ctx); FAILED(hr))
            return hr;
        // Opening for reading must not change the contents, so an identification passed along with
        // it is ignored.
        if (ident && access != kAAFFileAccess_read)
            if (HRESULT hr = AddIdentification(ctx, ident); FAILED(hr))
                return hr;
    } else {
        return aafres::kIllegalValue;
    }
    Ref<FileNode> file(new FileNode);
    file->ctx = ctx;
    file->storage = Ref<Node>(NodeOf(storage));
    file->keep = platform::ComPtr<IAAFRawStorage>(storage);
    return file->Give(out);
}

// Opens the path as storage, builds the file on it and opens that file, so the callers receive one
// ready for use, unlike those who bring their own storage.
HRESULT OpenPath(aafCharacter_constptr path, bool create, aafFileAccess_t access, const aafProductIdentification_t* ident,
                 IAAFFile** out)
{
    Ref<Node> storage;
    if (HRESULT hr = OpenPathStorage(path, create, access != kAAFFileAccess_read, storage); FAILED(hr))
        return hr;
    IAAFRawStorage* raw = nullptr;
    if (HRESULT hr = storage->Give(&raw); FAILED(hr))
        return hr;
    HRESULT hr = CreateFileOn(raw, create ? kAAFFileExistence_new : kAAFFileExistence_existing, access, ident, out);
    // The reference taken for the call is no longer needed: a file that was created holds the
    // storage itself, and after a failure the storage goes with the local reference.
    raw->Release();
    // The result of Open replaces hr inside the condition, so its error is what the caller gets.
    // The file is then released and the pointer cleared.
    if (SUCCEEDED(hr) && FAILED(hr = (*out)->Open())) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

// Whether the bytes at the path are a file of this library's kinds.
HRESULT KindOfPath(aafCharacter_constptr path, StoredKind& kind)
{
    // Opened for reading only. A path that cannot be opened is an error, while a readable file of
    // some other content is a success whose kind tells the caller.
    Ref<Node> storage;
    if (HRESULT hr = OpenPathStorage(path, false, false, storage); FAILED(hr))
        return hr;
    IAAFRandomRawStorage* raw = nullptr;
    if (HRESULT hr = storage->Give(&raw); FAILED(hr))
        return hr;
    kind = KindOfStorage(raw);
    raw->Release();
    return S_OK;
}

} // namespace
} // namespace aafimpl

using namespace aafimpl;

// Gives a function its C name, makes it visible outside the library and supplies the return type,
// so definitions below start directly with their name.
#define AAF_EXPORT extern "C" __attribute__((visibility("default"))) HRESULT

AAF_EXPORT AAFGetPluginManager(IAAFPluginManager** ppManager)
{
    // Null means that the library is being torn down, which is reported as E_UNEXPECTED.
    PluginManager* manager = ThePluginManager();
    return manager ? manager->Give(ppManager) : E_UNEXPECTED;
}

AAF_EXPORT AAFFileIsAAFFile(aafCharacter_constptr pFileName, aafUID_t* pFileKind, aafBool* pIsAAFFile)
{
    if (!pFileName || !pFileKind || !pIsAAFFile)
        return aafres::kNullParameter;
    StoredKind kind{};
    if (HRESULT hr = KindOfPath(pFileName, kind); FAILED(hr))
        return hr;
    *pIsAAFFile = kind == StoredKind::Klv || kind == StoredKind::StructuredStorage;
    // The kind is written only for a recognised file; otherwise the caller's variable keeps its
    // old value although the call succeeds.
    if (*pIsAAFFile)
        *pFileKind = kind == StoredKind::Klv ? kAAFFileKindKlv : kAAFFileKindStructuredStorage;
    return S_OK;
}

// True only when the stored kind and the asked identifier are the same one of the two known pairs,
// so an unrecognised file matches nothing, and an unknown identifier no file.
static bool KindMatches(StoredKind kind, const aafUID_t& asked)
{
    return (kind == StoredKind::Klv && asked == kAAFFileKindKlv) ||
           (kind == StoredKind::StructuredStorage && asked == kAAFFileKindStructuredStorage);
}

AAF_EXPORT AAFFileIsAAFFileKind(aafCharacter_constptr pFileName, aafUID_constref fileKind, aafBool* pIsAAFFile)
{
    if (!pFileName || !pIsAAFFile)
        return aafres::kNullParameter;
    StoredKind kind{};
    if (HRESULT hr = KindOfPath(pFileName, kind); FAILED(hr))
        return hr;
    *pIsAAFFile = KindMatches(kind, fileKind);
    return S_OK;
}

AAF_EXPORT AAFRawStorageIsAAFFileKind(IAAFRawStorage* pStorage, aafUID_constref fileKind, aafBool* pIsAAFFile)
{
    if (!pStorage || !pIsAAFFile)
        return aafres::kNullParameter;
    // Looks at the caller's own storage through its random-access interface; a storage that lacks
    // it is an error and not a plain no.
    platform::ComPtr<IAAFRandomRawStorage> random;
    if (HRESULT hr = RandomAccessOf(pStorage, random); FAILED(hr))
        return hr;
    *pIsAAFFile = KindMatches(KindOfStorage(random.get()), fileKind);
    return S_OK;
}

// The unnamed number is part of the exported signature and has no effect here.
AAF_EXPORT AAFFileOpenExistingRead(aafCharacter_constptr pFileName, aafUInt32, IAAFFile** ppFile)
{
    if (!pFileName || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return OpenPath(pFileName, false, kAAFFileAccess_read, nullptr, ppFile);
}

AAF_EXPORT AAFFileOpenExistingModify(aafCharacter_constptr pFileName, aafUInt32, aafProductIdentification_t* pIdent, IAAFFile** ppFile)
{
    // The identification may be null here, and then the file is opened without adding an entry;
    // the functions for new files insist on one.
    if (!pFileName || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return OpenPath(pFileName, false, kAAFFileAccess_modify, pIdent, ppFile);
}

// New files by path are of the KLV kind.
AAF_EXPORT AAFFileOpenNewModify(aafCharacter_constptr pFileName, aafUInt32, aafProductIdentification_t* pIdent, IAAFFile** ppFile)
{
    if (!pFileName || !pIdent || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    return OpenPath(pFileName, true, kAAFFileAccess_modify, pIdent, ppFile);
}

AAF_EXPORT AAFFileOpenNewModifyEx(aafCharacter_constptr pFileName, const aafUID_t* pFileKind, aafUInt32, aafProductIdentification_t* pIdent,
                                  IAAFFile** ppFile)
{
    if (!pFileName || !pIdent || !ppFile)
        return aafres::kNullParameter;
    *ppFile = nullptr;
    // A null kind stands for KLV. Any other kind is refused before the path is touched, so no file
    // is begun.
    if (pFileKind && *pFileKind != kAAFFileKindKlv)
        return aafres::kFileKindNotSupported;
    return OpenPath(pFileName, true, kAAFFileAccess_modify, pIdent, ppFile);
}

AAF_EXPORT AAFGetLastErrorText(aafCharacter* pBuffer, aafUInt32 bufferBytes)
{
    return CopyText(ErrorText(), pBuffer, bufferBytes);
}

AAF_EXPORT AAFCreateRawStorageMemory(aafFileAccess_t access, IAAFRawStorage** ppStorage)
{
    if (!ppStorage)
        return aafres::kNullParameter;
    *ppStorage = nullptr;
    // The comparison relies on the enumeration running without gaps from read to modify, as does
    // the one in CreateFileOn.
    if (access < kAAFFileAccess_read || access > kAAFFileAccess_modify)
        return aafres::kIllegalValue;
    Ref<Node> s(new MemoryStorage(access));
    return s->Give(ppStorage);
}

AAF_EXPORT AAFCreateAAFFileOnRawStorage(IAAFRawStorage* pStorage, aafFileExistence_t existence, aafFileAccess_t access,
                                        const aafUID_t*, aafUInt32, const aafProductIdentification_t* pIdent, IAAFFile** ppFile)
{
    // The unnamed kind and flags are not used, and null arguments are caught by CreateFileOn. The
    // storage may come from AAFCreateRawStorageMemory or be the caller's own, as long as it offers
    // random access.
    return CreateFileOn(pStorage, existence, access, pIdent, ppFile);
}

// The exported signatures must match the table the client library resolves them by.
#define AAF_CHECK_SIGNATURE(name, params, args) \
    static_assert(std::is_same_v<decltype(&name), HRESULT(*) params>, #name " differs from the entry-point table");
// Expands to one static_assert for each entry of the table, so a function whose parameters drift
// from it stops the build and cannot be called through a wrong pointer type at run time.
AAF_ENTRY_POINT_TABLE(AAF_CHECK_SIGNATURE)
#undef AAF_CHECK_SIGNATURE
