// The audio and video quality managers: stores of quality descriptors by
// digested identifier, with the "QUAL" chunk they persist it in.
#include "media_table.h"

#include <vusk/quality_managers.h>

#include <corbel/alias_correlator.h>
#include <corbel/generic_objects.h>
#include <corbel/os_access_helper.h>
#include <corbel/stream_helper.h>
#include <kestral/tolerant_number.h>

#include <platform/file.h>
#include <platform/persist_stream.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr ULONG kQualityChunk = 0x5155414Cu; // "QUAL"
constexpr ULONG kVersion0102 = 0x30313032u;  // "0102"
constexpr ULONG kVersion0101 = 0x30313031u;  // "0101": video records followed by a dropped GUID
// Sum of what WriteDescriptor puts out: a double and four 32-bit values, 8 + 16. Load checks the
// record count against it, so it must follow any change of the record.
constexpr ULONG kAudioRecordBytes = 24;
// Four doubles, six 32-bit values and a GUID with the version among them: 32 + 24 + 16. A "0101"
// record is 16 bytes longer.
constexpr ULONG kVideoRecordBytes = 72;

// Used alike when storing, digesting, reading and writing, so that ratios equal to two decimals
// lead to one identifier: 7.456 and 7.4561 both count as 7.46.
double RoundRatio(double ratio)
{
    return CKQDouble(ratio).RoundToNthDecimal(2);
}

// Rounded to the nearest integer, halves away from zero.
double RoundHeight(double height)
{
    return std::round(height);
}

struct QidHash {
    // The identifier is itself a digest, so its first 32 bits serve as the hash; the map still
    // compares whole GUIDs, and a shared Data1 costs time but mixes up no entries.
    std::size_t operator()(const GUID& qid) const { return qid.Data1; }
};

void DigestAudio(CKQSimpleExecutionState& state, const tagVUSKAudioQualityDescriptor& a)
{
    // Unlike for video, the version counts here: two audio qualities that differ in nothing else
    // get different identifiers. Changing the order or width of these fields changes the
    // identifiers callers may already hold.
    state.StreamUInt32(a.version);
    state.StreamDouble(a.samplerate);
    state.StreamUInt32(a.bitdepth);
    state.StreamUInt32(a.format);
    state.StreamUInt32(a.videoformat);
}

// The version is not digested; flags with all four low bits set digest as 0.
void DigestVideo(CKQSimpleExecutionState& state, const tagVUSKVideoQualityDescriptor& v)
{
    state.StreamDouble(v.worldwidth);
    // Only the digest sees the rounded height. Heights 1079.6 and 1080.0 therefore share an
    // identifier, while the descriptor keeps its own value.
    state.StreamDouble(RoundHeight(v.worldheight));
    state.StreamDouble(v.samplerate);
    state.StreamUInt32(v.capturedwidth);
    state.StreamUInt32(v.capturedheight);
    state.StreamUInt32(v.compressiontype);
    state.StreamDouble(RoundRatio(v.compressionamount));
    state.StreamUInt32(v.fielddominance);
    state.StreamGUID(v.imageformat);
    // Flags 0, 0x0F and 0x1F all digest as 0, whereas 0x07 digests as itself.
    state.StreamUInt32((v.flags & 0xFu) == 0xFu ? 0u : v.flags);
}

// Created alone or as the inner object of an aggregate; each object keeps
// the module loaded while it lives.
// The bytes a quality's identifier is the digest of, by its media type.
void DigestDescriptor(CKQSimpleExecutionState& state, const tagVUSKQualityDescriptor& quality)
{
    // Whatever is not audio is read as the video member of the union, so the type must be checked
    // beforehand, as VUSKQualityIdOf does.
    if (quality.type == KQ_MT_AUDIO)
        DigestAudio(state, quality.u.audio);
    else
        DigestVideo(state, quality.u.video);
}

// Holds the store, locking, chunk layout and COM identity shared by both managers; the derived
// classes supply the media type and the layout of one record. Calls to QueryInterface, AddRef and
// Release on its interfaces go to m_outer, which is the object's own inner unknown or, when
// aggregated, the outer object.
class VUSKQualityManager : public IVUSKQualityManager, public IPersistStream, public IKQGeneric {
public:
    explicit VUSKQualityManager(KQMediaType type) : m_type(type), m_inner(this) { ++vusk::ModuleObjectCount(); }
    virtual ~VUSKQualityManager() { --vusk::ModuleObjectCount(); }

    // Takes no reference on the outer object: the outer one owns this one, and a counted pointer
    // back would keep both alive for good. Call it before handing out interfaces.
    void Aggregate(IUnknown* outer) { m_outer = outer ? outer : &m_inner; }
    IUnknown* Inner() { return &m_inner; }
    // The casts matter: each base has its own address within the object, so the pointer must be
    // converted to the requested interface before it becomes a void pointer. Null means the
    // interface is not offered.
    void* Face(REFIID iid)
    {
        if (iid == IID_IVUSKQualityManager)
            return static_cast<IVUSKQualityManager*>(this);
        if (iid == IID_IPersistStream || iid == IID_IPersist)
            return static_cast<IPersistStream*>(this);
        if (iid == IID_IKQGeneric)
            return static_cast<IKQGeneric*>(this);
        return nullptr;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_outer->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

    // IVUSKQualityManager
    STDMETHODIMP StoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid) override
    {
        if (!quality || !qid)
            return E_POINTER;
        if (quality->type != m_type)
            return VUSK_E_QUALITY_WRONG_TYPE;
        // Rounds a copy, leaving the caller's descriptor alone, so that the stored ratio is the
        // one the identifier was made from.
        tagVUSKQualityDescriptor copy = *quality;
        if (m_type == KQ_MT_IMAGE)
            copy.u.video.compressionamount = RoundRatio(copy.u.video.compressionamount);
        GUID id{};
        const HRESULT hr = VUSKQualityIdOf(copy, &id);
        if (FAILED(hr))
            return hr;
        {
            // The digest is made before this point because it touches no shared state; the lock
            // covers just the map and the dirty flag.
            std::lock_guard guard(m_lock);
            // A quality with a known identifier replaces the earlier entry and does not add a
            // second one, so storing it again is harmless but still marks the store dirty.
            m_store[id] = copy;
            m_dirty = true;
        }
        *qid = id;
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) override
    {
        if (!quality)
            return E_POINTER;
        // A wrong type returns before the output is cleared; an unknown identifier returns after
        // it, leaving a zeroed descriptor.
        if (type != m_type)
            return VUSK_E_QUALITY_WRONG_TYPE;
        *quality = {};
        std::lock_guard guard(m_lock);
        const auto found = m_store.find(qid);
        if (found == m_store.end())
            return VUSK_E_QUALITY_UNKNOWN;
        *quality = found->second;
        if (m_type == KQ_MT_IMAGE)
            quality->u.video.compressionamount = RoundRatio(quality->u.video.compressionamount);
        return S_OK;
    }
    STDMETHODIMP AreCompatible(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsBetterThan(GUID, GUID) override { return E_NOTIMPL; }

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_type == KQ_MT_AUDIO ? CLSID_VUSKAudioQualityManager : CLSID_VUSKVideoQualityManager;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override
    {
        std::lock_guard guard(m_lock);
        // S_FALSE is a success code too, so callers have to compare with S_OK and not use
        // SUCCEEDED.
        return m_dirty ? S_OK : S_FALSE;
    }
    // Every record is read before any is stored: a short, garbage or
    // over-counted chunk leaves the store as it was.
    STDMETHODIMP Load(IStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        CKQStreamHelper in(stream);
        ULONG version = 0;
        HRESULT hr = in.ChunkReadOpen(kQualityChunk, &version);
        if (FAILED(hr))
            return hr;
        LONG count = 0;
        hr = in.GetInt32(&count);
        const ULONG recordBytes = m_type == KQ_MT_AUDIO ? kAudioRecordBytes : kVideoRecordBytes;
        // The negative test comes first because the cast would turn -1 into a huge number; the
        // 64-bit product cannot overflow. Three audio records need 72 bytes left in the chunk. For
        // video this is a lower bound, as "0101" records are longer. It also stops a false count
        // before the loop begins.
        if (SUCCEEDED(hr) && (count < 0 || static_cast<ULONGLONG>(count) * recordBytes > in.BytesLeft()))
            hr = STG_E_READFAULT;
        std::vector<tagVUSKQualityDescriptor> read;
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            tagVUSKQualityDescriptor quality{};
            hr = ReadDescriptor(in, quality);
            if (SUCCEEDED(hr))
                read.push_back(quality);
        }
        // The chunk is closed even after a failed read, but the read error is the one reported.
        const HRESULT closed = in.ChunkReadClose();
        if (FAILED(hr))
            return hr;
        if (FAILED(closed))
            return closed;
        // Records are added to what the store already holds; nothing is cleared.
        // StoreQualityDescriptor takes m_lock for each one, so Load must not hold that
        // non-recursive mutex here.
        for (const tagVUSKQualityDescriptor& quality : read) {
            GUID qid{};
            hr = StoreQualityDescriptor(&quality, &qid);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override
    {
        if (!stream)
            return E_POINTER;
        // Held until the end, so that the count written first matches the records that follow.
        std::lock_guard guard(m_lock);
        CKQStreamHelper out(stream);
        out.ChunkWriteOpen(kQualityChunk, kVersion0102);
        out.PutInt32(static_cast<LONG>(m_store.size()));
        // Identifiers are not written, as Load works them out again from the records. The map's
        // order is arbitrary, so equal stores may give different bytes.
        for (const auto& entry : m_store)
            WriteDescriptor(out, entry.second);
        const HRESULT hr = out.ChunkWriteClose();
        if (FAILED(hr))
            return hr;
        // Reached only once the chunk has closed without failure, so a failed save leaves the
        // store dirty.
        if (clearDirty)
            m_dirty = false;
        return S_OK;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override
    {
        if (!size)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        // An upper bound on the records, which take 24 or 72 bytes each: three entries report 3 *
        // 88 + 16 = 280.
        size->QuadPart = static_cast<ULONGLONG>(m_store.size()) * 88 + 16;
        return S_OK;
    }

    // IKQGeneric
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

protected:
    // Has to set the quality's type, since Load passes the result to StoreQualityDescriptor, which
    // rejects any other type than its own.
    virtual HRESULT ReadDescriptor(CKQStreamHelper& in, tagVUSKQualityDescriptor& quality) = 0;
    // Runs with m_lock held by Save, so an override must not call back into methods that lock.
    virtual HRESULT WriteDescriptor(CKQStreamHelper& out, const tagVUSKQualityDescriptor& quality) = 0;

private:
    const KQMediaType m_type;
    vusk::InnerUnknown<VUSKQualityManager> m_inner;
    IUnknown* m_outer = &m_inner;
    // Guards m_dirty and m_store.
    std::mutex m_lock;
    // True from the start, so a new manager reports dirty even while it is empty.
    bool m_dirty = true;
    std::unordered_map<GUID, tagVUSKQualityDescriptor, QidHash> m_store;
};

class VUSKAudioQualityManager final : public VUSKQualityManager {
public:
    VUSKAudioQualityManager() : VUSKQualityManager(KQ_MT_AUDIO) {}

protected:
    HRESULT ReadDescriptor(CKQStreamHelper& in, tagVUSKQualityDescriptor& quality) override
    {
        quality = {};
        quality.type = KQ_MT_AUDIO;
        tagVUSKAudioQualityDescriptor& a = quality.u.audio;
        ULONG version = 0, depth = 0, format = 0, video = 0;
        in.GetUInt32(&version);
        in.GetDouble(&a.samplerate);
        in.GetUInt32(&depth);
        in.GetUInt32(&format);
        in.GetUInt32(&video);
        a.version = version;
        a.bitdepth = depth;
        a.format = format;
        a.videoformat = video;
        // The single reads go unchecked; this status is what tells Load whether to keep the
        // record.
        return in.GetStatus();
    }
    HRESULT WriteDescriptor(CKQStreamHelper& out, const tagVUSKQualityDescriptor& quality) override
    {
        const tagVUSKAudioQualityDescriptor& a = quality.u.audio;
        // Order and widths must mirror ReadDescriptor, as the record carries no field names or
        // lengths.
        out.PutUInt32(a.version);
        out.PutDouble(a.samplerate);
        out.PutUInt32(a.bitdepth);
        out.PutUInt32(a.format);
        return out.PutUInt32(a.videoformat);
    }
};

class VUSKVideoQualityManager final : public VUSKQualityManager {
public:
    VUSKVideoQualityManager() : VUSKQualityManager(KQ_MT_IMAGE) {}

protected:
    // A "0101" record carries a GUID more, which is dropped: the record is
    // kept as "0102", the form it is written back in.
    HRESULT ReadDescriptor(CKQStreamHelper& in, tagVUSKQualityDescriptor& quality) override
    {
        quality = {};
        quality.type = KQ_MT_IMAGE;
        tagVUSKVideoQualityDescriptor& v = quality.u.video;
        ULONG version = 0, width = 0, height = 0, compression = 0, dominance = 0, flags = 0;
        in.GetUInt32(&version);
        in.GetDouble(&v.worldwidth);
        in.GetDouble(&v.worldheight);
        in.GetDouble(&v.samplerate);
        in.GetUInt32(&width);
        in.GetUInt32(&height);
        in.GetUInt32(&compression);
        in.GetDouble(&v.compressionamount);
        in.GetUInt32(&dominance);
        in.GetGUID(&v.imageformat);
        in.GetUInt32(&flags);
        // Decided by the record's own version, not the chunk's, so both forms may occur in one
        // chunk. Skipping the GUID keeps the next record aligned.
        if (version == kVersion0101) {
            GUID dropped{};
            in.GetGUID(&dropped);
            version = kVersion0102;
        }
        v.version = version;
        v.capturedwidth = width;
        v.capturedheight = height;
        v.compressiontype = compression;
        v.compressionamount = RoundRatio(v.compressionamount);
        v.fielddominance = dominance;
        // Zero is stored as 15; DigestVideo treats the two alike, so the identifier does not
        // change.
        v.flags = flags == 0 ? 15u : flags;
        return in.GetStatus();
    }
    HRESULT WriteDescriptor(CKQStreamHelper& out, const tagVUSKQualityDescriptor& quality) override
    {
        const tagVUSKVideoQualityDescriptor& v = quality.u.video;
        // A "0101" record would promise the GUID it no longer has.
        out.PutUInt32(v.version == kVersion0101 ? kVersion0102 : v.version);
        out.PutDouble(v.worldwidth);
        // Written unrounded, unlike in the digest, so the exact height survives a save and load.
        out.PutDouble(v.worldheight);
        out.PutDouble(v.samplerate);
        out.PutUInt32(v.capturedwidth);
        out.PutUInt32(v.capturedheight);
        out.PutUInt32(v.compressiontype);
        out.PutDouble(RoundRatio(v.compressionamount));
        out.PutUInt32(v.fielddominance);
        out.PutGUID(v.imageformat);
        return out.PutUInt32(v.flags);
    }
};

} // namespace

HRESULT VUSKQualityIdOf(const tagVUSKQualityDescriptor& quality, GUID* qid)
{
    if (!qid)
        return E_POINTER;
    // Keeps other types away from DigestDescriptor, which would take them for video.
    if (quality.type != KQ_MT_AUDIO && quality.type != KQ_MT_IMAGE)
        return E_INVALIDARG;
    CKQSimpleExecutionState state;
    // The digest rounds the ratio itself, so a caller's unrounded descriptor gives the same
    // identifier that StoreQualityDescriptor returned for it.
    DigestDescriptor(state, quality);
    CKQDataAliasCorrelator::CorrelateOutputAlias(state, *qid);
    return S_OK;
}

HRESULT VUSKCreateQualityManager(KQMediaType type, IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // COM lets an outer object ask only for IUnknown at creation, since it needs the inner unknown
    // that does not delegate back to it.
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    VUSKQualityManager* manager = nullptr;
    if (type == KQ_MT_AUDIO)
        manager = new (std::nothrow) VUSKAudioQualityManager;
    else if (type == KQ_MT_IMAGE)
        manager = new (std::nothrow) VUSKVideoQualityManager;
    else
        return E_INVALIDARG;
    if (!manager)
        return E_OUTOFMEMORY;
    // Must precede the query, so that references counted through the manager's interfaces reach
    // the right controlling object.
    manager->Aggregate(outer);
    IUnknown* inner = manager->Inner();
    // The AddRef and Release around the query leave no reference of this function's own; on
    // success the caller holds the one QueryInterface added.
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
}

HRESULT VUSKGetQualityManagerFileName(KQMediaType type, wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    if (type != KQ_MT_AUDIO && type != KQ_MT_IMAGE)
        return E_INVALIDARG;
    wchar_t root[260] = {};
    const HRESULT hr = KQIOGetSystemRoot(root, 260);
    if (FAILED(hr))
        return hr;
    // Unlike snprintf, swprintf returns a negative value when the text does not fit. A root of
    // /data with the audio name takes 19 characters, so size must be at least 20.
    const int written = std::swprintf(buffer, size, L"%ls%lc%ls", root, platform::kPathSeparator,
                                      type == KQ_MT_AUDIO ? L"audio.vusk.qm" : L"video.vusk.qm");
    return written < 0 ? E_INVALIDARG : S_OK;
}

HRESULT VUSKSaveQualityManagerFile(IPersistStream* manager, const wchar_t* path)
{
    if (!manager || !path)
        return E_POINTER;
    platform::ComPtr<IStream> stream;
    HRESULT hr = platform::CreateMemoryStream(nullptr, 0, stream.put());
    if (FAILED(hr))
        return hr;
    // Serialising to memory first means that a failing Save never touches the file.
    hr = manager->Save(stream.get(), TRUE);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    // STATFLAG_NONAME leaves out the stream's name, which would otherwise have to be freed here.
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    std::vector<char> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Saving left the position at the end, where a read would return nothing.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    // A short read that reports success is turned into an error, so a partial image is not
    // written.
    if (FAILED(hr) || read != bytes.size())
        return FAILED(hr) ? hr : STG_E_READFAULT;
    platform::WholeFileWriter out(path);
    if (out.Failure() == EINVAL)
        return STG_E_PATHNOTFOUND;
    if (!out.Write(std::string_view(bytes.data(), bytes.size())) || !out.Commit())
        return STG_E_WRITEFAULT;
    return S_OK;
}

HRESULT VUSKLoadQualityManagerFile(IPersistStream* manager, const wchar_t* path)
{
    if (!manager || !path)
        return E_POINTER;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return STG_E_FILENOTFOUND;
    // Binary mode keeps the bytes free of newline translation.
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return STG_E_FILENOTFOUND;
    // The extra parentheses stop this from being parsed as a function declaration. An empty file
    // gives an empty stream, which is left for Load to judge.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::ComPtr<IStream> stream;
    const HRESULT hr = platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    if (FAILED(hr))
        return hr;
    return manager->Load(stream.get());
}
