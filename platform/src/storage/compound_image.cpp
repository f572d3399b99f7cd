// Compound-file images through libgsf, and the document that loads the image
// from its medium and writes it back.
#include "docfile.h"

#include "platform/file.h"
#include "platform/text.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform::detail {

std::shared_ptr<Element> Element::Find(const std::wstring& childName) const
{
    for (const auto& child : children)
        if (CompareNoCase(child->name, childName) == 0)
            return child;
    return nullptr;
}

void Element::Remove(const std::wstring& childName)
{
    children.erase(
        std::remove_if(children.begin(), children.end(),
                       [&](const std::shared_ptr<Element>& c) { return CompareNoCase(c->name, childName) == 0; }),
        children.end());
}

namespace {

// Owns one GObject reference.
template <class T> struct GRef {
    explicit GRef(T* p = nullptr) : p(p) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* p;
};

bool WriteChildren(GsfOutfile* parent, const Element& storage)
{
    for (const auto& child : storage.children) {
        std::string name = ToUtf8(child->name);
        GRef<GsfOutput> out(gsf_outfile_new_child(parent, name.c_str(), child->isStorage));
        if (!out.p)
            return false;
        bool ok = true;
        if (child->isStorage) {
            BYTE id[16];
            GuidToBytes(child->clsid, id);
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.p), id);
            ok = WriteChildren(GSF_OUTFILE(out.p), *child);
        } else if (!child->data->empty()) {
            ok = gsf_output_write(out.p, child->data->size(), child->data->data());
        }
        ok = gsf_output_close(out.p) && ok;
        if (!ok)
            return false;
    }
    return true;
}

bool ReadChildren(GsfInfile* parent, Element& storage)
{
    int n = gsf_infile_num_children(parent);
    for (int i = 0; i < n; ++i) {
        GRef<GsfInput> in(gsf_infile_child_by_index(parent, i));
        if (!in.p)
            return false;
        auto child = std::make_shared<Element>();
        const char* name = gsf_input_name(in.p);
        child->name = FromUtf8(name ? name : "");
        int grandChildren = gsf_infile_num_children(GSF_INFILE(in.p));
        if (grandChildren >= 0) {
            child->isStorage = true;
            BYTE id[16] = {};
            if (GSF_IS_INFILE_MSOLE(in.p) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in.p), id))
                child->clsid = GuidFromBytes(id);
            if (!ReadChildren(GSF_INFILE(in.p), *child))
                return false;
        } else {
            gsf_off_t size = gsf_input_size(in.p);
            if (size < 0)
                return false;
            // The stream's size comes from the file's own tables, which libgsf
            // has checked against the image; it can be no larger than the image.
            child->data->resize(static_cast<std::size_t>(size));
            if (size > 0 && !gsf_input_read(in.p, static_cast<std::size_t>(size), child->data->data()))
                return false;
        }
        storage.children.push_back(std::move(child));
    }
    return true;
}

} // namespace

HRESULT WriteCompoundImage(const Element& root, Bytes& image)
{
    GRef<GsfOutput> memory(gsf_output_memory_new());
    if (!memory.p)
        return E_OUTOFMEMORY;
    bool ok;
    {
        GRef<GsfOutfile> ole(gsf_outfile_msole_new(memory.p));
        if (!ole.p)
            return E_OUTOFMEMORY;
        BYTE id[16];
        GuidToBytes(root.clsid, id);
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p), id);
        ok = WriteChildren(ole.p, root);
        ok = gsf_output_close(GSF_OUTPUT(ole.p)) && ok;
    }
    if (!ok)
        return STG_E_CANTSAVE;
    gsf_off_t size = gsf_output_size(memory.p);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.p));
    if (size < 0 || (size > 0 && !bytes))
        return STG_E_CANTSAVE;
    image.assign(bytes, bytes + size);
    return S_OK;
}

namespace {

std::uint32_t Little32At(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Where the root entry's two sibling links lie: the first entry of the
// directory's first sector, which the header names; 0 when the header does not
// place it inside the image.
std::size_t RootSiblingLinksAt(const Bytes& image)
{
    constexpr std::size_t kShiftAt = 0x1E;
    constexpr std::size_t kFirstDirectorySectorAt = 0x30;
    constexpr std::size_t kLeftSiblingAt = 68;
    const unsigned shift = image[kShiftAt] | image[kShiftAt + 1] << 8;
    if (shift < 7 || shift > 20)
        return 0;
    const std::uint64_t sector = Little32At(image, kFirstDirectorySectorAt);
    const std::uint64_t at = ((sector + 1) << shift) + kLeftSiblingAt;
    return sector < 0xFFFFFFFAu && at + 8 <= image.size() ? static_cast<std::size_t>(at) : 0;
}

} // namespace

bool ReadCompoundImage(const Bytes& image, Element& root)
{
    if (image.size() < 512)
        return false;
    // The root entry of a whole image has no siblings. libgsf reads the entries a
    // damaged one links to as roots of their own and then loses them, so it is
    // given a copy whose root links to none: the tree it reads is the same.
    Bytes mended;
    const Bytes* read = &image;
    if (const std::size_t links = RootSiblingLinksAt(image);
        links != 0 && (Little32At(image, links) != 0xFFFFFFFFu || Little32At(image, links + 4) != 0xFFFFFFFFu)) {
        mended = image;
        std::fill(mended.begin() + static_cast<std::ptrdiff_t>(links),
                  mended.begin() + static_cast<std::ptrdiff_t>(links + 8), BYTE{0xFF});
        read = &mended;
    }
    GRef<GsfInput> input(gsf_input_memory_new(read->data(), static_cast<gsf_off_t>(read->size()), FALSE));
    GError* error = nullptr;
    GRef<GsfInfile> ole(gsf_infile_msole_new(input.p, &error));
    if (error)
        g_error_free(error);
    if (!ole.p)
        return false;
    BYTE id[16] = {};
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole.p), id))
        root.clsid = GuidFromBytes(id);
    root.isStorage = true;
    return ReadChildren(ole.p, root);
}

// ---- the document ----

namespace {

// The path as the file layer reads it; a path that names nothing here gives none.
bool NativePath(const std::wstring& path, std::string& native)
{
    DWORD error = ERROR_SUCCESS;
    return platform::ToNativePath(path, native, error);
}

HRESULT StorageError(int err)
{
    switch (err) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    default: return STG_E_WRITEFAULT;
    }
}

HRESULT ReadPath(const std::wstring& path, Bytes& out)
{
    std::string native;
    if (!NativePath(path, native))
        return STG_E_PATHNOTFOUND;
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return StorageError(errno);
    BYTE piece[65536];
    for (;;) {
        ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return STG_E_READFAULT;
        }
        if (got == 0)
            break;
        out.insert(out.end(), piece, piece + got);
    }
    ::close(fd);
    return S_OK;
}

// A new file beside the old one, made by this write, synced, then renamed over it: a
// failure anywhere leaves the old file as it was.
HRESULT ReplacePath(const std::wstring& path, const Bytes& image)
{
    std::string native;
    if (!NativePath(path, native))
        return STG_E_PATHNOTFOUND;
    WholeFileWriter out(path, 0644);
    if (!out.Write(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())) || !out.Commit())
        return StorageError(out.Failure());
    return S_OK;
}

} // namespace

Document::Document(ILockBytes* lockBytes, std::wstring path, DWORD mode)
    : root(std::make_shared<Element>()), m_lockBytes(lockBytes), m_path(std::move(path)),
      m_writable((mode & 3) != STGM_READ)
{
    root->isStorage = true;
    root->name = L"Root Entry";
    if (m_lockBytes)
        m_lockBytes->AddRef();
}

Document::~Document()
{
    // The last reference writes what is still pending; a caller that must
    // know whether the write worked commits first.
    Flush();
    if (m_lockBytes)
        m_lockBytes->Release();
}

HRESULT Document::Load()
{
    Bytes image;
    // The root's modification time is that of the bytes beneath it, as a
    // compound file on disk reports it.
    FILETIME modified{};
    if (m_lockBytes) {
        STATSTG stat{};
        HRESULT hr = m_lockBytes->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr))
            return hr;
        CoTaskMemFree(stat.pwcsName);
        modified = stat.mtime;
        if (stat.cbSize.QuadPart > 0x7FFFFFFFull)
            return STG_E_DOCFILETOOLARGE;
        image.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
        ULONG got = 0;
        hr = image.empty()
                 ? S_OK
                 : m_lockBytes->ReadAt(ULARGE_INTEGER{}, image.data(), static_cast<ULONG>(image.size()), &got);
        if (FAILED(hr))
            return hr;
        image.resize(got);
    } else {
        HRESULT hr = ReadPath(m_path, image);
        if (FAILED(hr))
            return hr;
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW(m_path.c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            modified = found.ftLastWriteTime;
            FindClose(find);
        }
    }
    auto fresh = std::make_shared<Element>();
    fresh->name = L"Root Entry";
    if (!ReadCompoundImage(image, *fresh))
        return STG_E_FILEALREADYEXISTS;
    fresh->modified = modified;
    root = std::move(fresh);
    return S_OK;
}

HRESULT Document::WriteImage(const Bytes& image)
{
    if (!m_lockBytes)
        return ReplacePath(m_path, image);
    ULONG written = 0;
    HRESULT hr = m_lockBytes->WriteAt(ULARGE_INTEGER{}, image.data(), static_cast<ULONG>(image.size()), &written);
    if (SUCCEEDED(hr) && written != image.size())
        hr = STG_E_MEDIUMFULL;
    if (SUCCEEDED(hr)) {
        ULARGE_INTEGER size{};
        size.QuadPart = image.size();
        hr = m_lockBytes->SetSize(size);
    }
    if (SUCCEEDED(hr))
        hr = m_lockBytes->Flush();
    return hr;
}

std::wstring Document::LockBytesName() const
{
    std::wstring name;
    STATSTG stat{};
    if (m_lockBytes && SUCCEEDED(m_lockBytes->Stat(&stat, STATFLAG_DEFAULT)) && stat.pwcsName)
        name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    return name;
}

HRESULT Document::Flush()
{
    if (!m_dirty || !m_writable)
        return S_OK;
    Bytes image;
    HRESULT hr = WriteCompoundImage(*root, image);
    if (SUCCEEDED(hr))
        hr = WriteImage(image);
    if (SUCCEEDED(hr))
        m_dirty = false;
    return hr;
}

} // namespace platform::detail
