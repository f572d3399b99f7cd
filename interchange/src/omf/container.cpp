#include "tessel/omf/container.h"

#include "omf/mob_factory.h"
#include "tessel/omf/container_buffer.h"
#include "tessel/omf/session.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

#include <platform/com.h>
#include <plimsol/builder.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace KO {

namespace {

class ContainerObject final : public Container {};

std::array<BYTE, 16> KeyOf(const GUID& id)
{
    std::array<BYTE, 16> key{};
    std::memcpy(key.data(), &id, key.size());
    return key;
}

// The toolkit's search kind for a mob kind of the model; false for a kind it has none for.
bool ToolkitMobKind(LONG kind, omfMobKind_t* out)
{
    switch (kind) {
    case 0: *out = kAllMob; return true;
    case 1: *out = kTapeMob; return true;
    case 2: *out = kFileMob; return true;
    case 3: *out = kMasterMob; return true;
    case 7: *out = kFilmMob; return true;
    default: return false;
    }
}

// A toolkit mob iterator, disposed when it goes.
class MobIterator {
public:
    explicit MobIterator(omfHdl_t file) : m_file(file)
    {
        if (omfiIteratorAlloc(file, &m_iterator) != OM_ERR_NONE)
            m_iterator = nullptr;
    }
    ~MobIterator()
    {
        if (m_iterator)
            omfiIteratorDispose(m_file, m_iterator);
    }
    MobIterator(const MobIterator&) = delete;
    MobIterator& operator=(const MobIterator&) = delete;
    omfIterHdl_t get() const { return m_iterator; }

private:
    omfHdl_t m_file;
    omfIterHdl_t m_iterator = nullptr;
};

void PutLittleEndian(BYTE* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

struct TaskMemFree {
    void operator()(BYTE* p) const { CoTaskMemFree(p); }
};

// The offset of a JPEG start-of-image marker at byte 512 or 1024 of the file; 0 when neither has one.
ULONGLONG JpegStartOffset(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    for (const std::streamoff offset : {std::streamoff{512}, std::streamoff{1024}}) {
        unsigned char marker[2] = {};
        in.clear();
        if (in.seekg(offset) && in.read(reinterpret_cast<char*>(marker), 2) && marker[0] == 0xFF && marker[1] == 0xD8)
            return static_cast<ULONGLONG>(offset);
    }
    return 0;
}

} // namespace

HRESULT Container::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<ContainerObject>(iid, out);
}

Container::~Container()
{
    if (m_isOpen || m_file)
        Close();
    ReleaseCache();
}

HRESULT Container::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ContainerIF) {
        *out = static_cast<HJ::ContainerIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Container::OpenFile(LONG mode)
{
    const std::string path = ToToolkitText(m_path);
    omfErr_t status = OM_ERR_NONE;
    switch (mode) {
    case 1: status = omfsOpenFile(path.c_str(), SessionHandle(), &m_file); break;
    case 2: status = omfsModifyFile(path.c_str(), SessionHandle(), &m_file); break;
    case 0: status = omfsCreateFile(path.c_str(), SessionHandle(), kOmfRev1x, &m_file); break;
    default: return E_UNEXPECTED;
    }
    if (status != OM_ERR_NONE) {
        m_file = nullptr;
        return mode == 1 && status == OM_ERR_BADOPEN ? E_ACCESSDENIED : E_UNEXPECTED;
    }
    m_isOpen = true;
    if (omfsGetHeadObject(m_file, &m_head) != OM_ERR_NONE)
        return E_UNEXPECTED;
    m_media = nullptr;
    m_mediaDescriptor = nullptr;

    omfMobObj_t primary = nullptr;
    const HRESULT found = FindPrimaryFileMob(&primary);
    if (FAILED(found))
        return found;
    if (primary) {
        omfDDefObj_t picture = nullptr;
        omfErr_t lookup = OM_ERR_NONE;
        // A file that knows no picture kind (sound media only) has no picture media to open.
        const bool known = omfiDatakindLookup(m_file, "omfi:data:Picture", &picture, &lookup);
        if (lookup != OM_ERR_NONE && lookup != OM_ERR_NO_MORE_OBJECTS)
            return E_UNEXPECTED;
        // A file mob without picture media leaves the media closed.
        if (!known || ompvtMediaOpenFromFileMob(m_file, primary, 1, 0, picture, 1, 0, &m_media) != OM_ERR_NONE)
            m_media = nullptr;
        if (omfsReadObjRef(m_file, primary, OMSMOBMediaDescription, &m_mediaDescriptor) != OM_ERR_NONE)
            return E_UNEXPECTED;
    }
    if (FAILED(RegisterVendorProperties()))
        return E_UNEXPECTED;
    return found;
}

HRESULT Container::Open(const std::wstring& path, LONG mode)
{
    m_isOpen = false;
    m_isWritable = false;
    m_path = path;
    m_mode = mode;
    const HRESULT hr = OpenFile(mode);
    if (FAILED(hr)) {
        // The toolkit file goes with the failed open; nothing was written to it.
        if (m_file) {
            if (m_media)
                omfmMediaClose(m_media);
            plimsol::DiscardFile(m_file);
        }
        m_file = nullptr;
        m_media = nullptr;
        m_head = nullptr;
        m_mediaDescriptor = nullptr;
        m_isOpen = false;
        return hr;
    }
    m_isWritable = mode == 0 || mode == 2;
    return hr;
}

HRESULT Container::OpenBuffer(HJ::ContainerBufferIF* buffer, LONG mode)
{
    m_isOpen = false;
    m_isWritable = false;
    m_mode = mode;
    if (!dynamic_cast<ContainerBuffer*>(buffer)) {
        Close();
        return E_FAIL;
    }
    m_isWritable = mode == 0 || mode == 2;
    return S_OK;
}

void Container::ReleaseCache()
{
    auto objects = std::move(m_objects);
    m_objects.clear();
    for (auto& entry : objects)
        entry.second->Release();
}

HRESULT Container::Close()
{
    ReleaseCache();
    if (!m_file) {
        m_isOpen = false;
        return S_OK;
    }
    if (m_media)
        omfmMediaClose(m_media);
    m_media = nullptr;
    // The toolkit gives up the file handle whatever the save's status.
    const omfErr_t status = omfsCloseFile(m_file);
    m_file = nullptr;
    m_head = nullptr;
    m_mediaDescriptor = nullptr;
    m_isOpen = false;
    return status == OM_ERR_NONE ? S_OK : E_UNEXPECTED;
}

HRESULT Container::GetPath(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    *out = m_path;
    return S_OK;
}

HRESULT Container::GetNativeHandle(omfHdl_t* out)
{
    if (!out)
        return E_POINTER;
    *out = m_file;
    return S_OK;
}

HRESULT Container::LookupCachedObject(const GUID& id, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    const auto found = m_objects.find(KeyOf(id));
    if (found == m_objects.end())
        return S_FALSE;
    *out = found->second;
    (*out)->AddRef();
    return S_OK;
}

HRESULT Container::CacheObject(const GUID& id, IUnknown* object)
{
    if (!object)
        return E_POINTER;
    object->AddRef();
    IUnknown*& slot = m_objects[KeyOf(id)];
    if (slot)
        slot->Release();
    slot = object;
    return S_OK;
}

// ---- mobs ----

HRESULT Container::GetMobIDs(std::list<HJ::MobID>* ids, LONG kind)
{
    if (!ids)
        return E_POINTER;
    if (kind == 4)
        return GetPlainCompositionIDs(ids);
    omfSearchCrit_t criteria;
    criteria.searchTag = kByMobKind;
    if (!ToolkitMobKind(kind, &criteria.mobKind))
        return E_NOTIMPL;
    if (!m_file)
        return E_UNEXPECTED;
    MobIterator iterator(m_file);
    if (!iterator.get())
        return E_UNEXPECTED;
    omfMobObj_t mob = nullptr;
    while (omfiGetNextMob(iterator.get(), &criteria, &mob) == OM_ERR_NONE) {
        omfUID_t id{};
        if (omfiMobGetMobID(m_file, mob, &id) != OM_ERR_NONE)
            return E_UNEXPECTED;
        ids->push_back(HJ::MobID(id));
    }
    return S_OK;
}

HRESULT Container::GetSubClipIDs(std::list<HJ::MobID>* ids)
{
    return ids ? E_NOTIMPL : E_POINTER;
}

HRESULT Container::GetPlainCompositionIDs(std::list<HJ::MobID>* ids)
{
    return ids ? E_NOTIMPL : E_POINTER;
}

HRESULT Container::GetTopLevelMobIDs(std::list<HJ::MobID>* ids)
{
    if (!ids)
        return E_POINTER;
    // A list this file cannot tell (E_NOTIMPL) is passed over like an empty one.
    for (auto step : {&Container::GetPlainCompositionIDs, &Container::GetSubClipIDs}) {
        const HRESULT hr = (this->*step)(ids);
        if ((FAILED(hr) && hr != E_NOTIMPL) || !ids->empty())
            return hr;
    }
    return GetMobIDs(ids, 3);
}

HRESULT Container::WrapFoundMob(omfMobObj_t mob, HJ::MobIF** out)
{
    omfErr_t status = OM_ERR_NONE;
    LONG kind = 0;
    if (omfiIsAMasterMob(m_file, mob, &status))
        kind = 3;
    else if (omfiIsAFileMob(m_file, mob, &status))
        kind = 2;
    else if (omfiIsATapeMob(m_file, mob, &status))
        kind = 1;
    else
        return E_NOTIMPL;
    return MakeMobWrapper(kind, mob, nullptr, this, HJ::IID_MobIF, reinterpret_cast<void**>(out));
}

HRESULT Container::GetMob(const HJ::MobID& id, HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_file)
        return E_UNEXPECTED;
    MobIterator iterator(m_file);
    if (!iterator.get())
        return E_UNEXPECTED;
    omfSearchCrit_t criteria;
    criteria.searchTag = kByMobID;
    criteria.mobID = static_cast<omfUID_t>(id);
    omfMobObj_t mob = nullptr;
    if (omfiGetNextMob(iterator.get(), &criteria, &mob) != OM_ERR_NONE || !mob)
        return E_UNEXPECTED;
    return WrapFoundMob(mob, out);
}

HRESULT Container::FindPrimaryFileMob(omfMobObj_t* out)
{
    *out = nullptr;
    if (!m_file)
        return E_UNEXPECTED;
    omfUID_t id{};
    omfFileRev_t revision = kOmfRev2x;
    if (omfsFileGetRev(m_file, &revision) != OM_ERR_NONE || revision == kOmfRev1x || revision == kOmfRevIMA) {
        const omfInt32 count = omfsLengthObjIndex(m_file, m_head, OMHEADObjectSpine);
        if (count <= 0)
            return S_FALSE;
        if (omfsGetNthObjIndex(m_file, m_head, OMHEADObjectSpine, &id, count) != OM_ERR_NONE)
            return E_UNEXPECTED;
    } else {
        const omfInt32 count = omfsLengthObjRefArray(m_file, m_head, OMHEADPrimaryMobs);
        if (count != 1 && count != 2)
            return S_FALSE;
        omfObject_t last = nullptr;
        if (omfsGetNthObjRefArray(m_file, m_head, OMHEADPrimaryMobs, &last, count) != OM_ERR_NONE ||
            omfsReadUID(m_file, last, OMMOBJMobID, &id) != OM_ERR_NONE)
            return E_UNEXPECTED;
    }
    omfMobObj_t mob = nullptr;
    if (omfsFindSourceMobByID(m_file, id, &mob) != OM_ERR_NONE)
        return E_UNEXPECTED;
    omfObject_t descriptor = nullptr;
    if (omfsReadObjRef(m_file, mob, OMSMOBMediaDescription, &descriptor) != OM_ERR_NONE)
        return S_FALSE;
    *out = mob;
    return S_OK;
}

HRESULT Container::GetEssenceFileMob(HJ::FileMobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    omfMobObj_t mob = nullptr;
    const HRESULT hr = FindPrimaryFileMob(&mob);
    if (hr != S_OK)
        return hr;
    return MakeMobWrapper(2, mob, nullptr, this, HJ::IID_FileMobIF, reinterpret_cast<void**>(out));
}

HRESULT Container::SetEssenceFileMob(HJ::FileMobIF* mob)
{
    if (!mob)
        return E_POINTER;
    if (!m_file)
        return E_UNEXPECTED;
    if (omfsLengthObjIndex(m_file, m_head, OMHEADObjectSpine) > 0)
        return S_FALSE;
    HJ::MobID id;
    const HRESULT hr = mob->GetMobID(&id);
    if (FAILED(hr))
        return hr;
    return FromStatus(omfsPutNthObjIndex(m_file, m_head, OMHEADObjectSpine, static_cast<omfUID_t>(id), 1));
}

HRESULT Container::SetMasterMob(HJ::MasterMobIF*)
{
    return E_NOTIMPL;
}

HRESULT Container::GetMasterMob(HJ::MasterMobIF** out)
{
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT Container::SetProjectName(const wchar_t*)
{
    return E_NOTIMPL;
}

HRESULT Container::SetProjectEditRate(HJ::Rational)
{
    return E_NOTIMPL;
}

HRESULT Container::RemoveMob(const HJ::MobID&)
{
    return E_NOTIMPL;
}

// ---- creation: the layer makes nothing ----

namespace {

template <typename T> HRESULT NotMade(T** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

} // namespace

HRESULT Container::CreateDIMob(HJ::DIMobIF** out, const wchar_t*)
{
    return NotMade(out);
}

HRESULT Container::CreateFileSourceMob(HJ::FileMobIF** out, const wchar_t*)
{
    return NotMade(out);
}

HRESULT Container::CreateCacheMob(HJ::CacheMobIF** out, const wchar_t*)
{
    return NotMade(out);
}

HRESULT Container::CreateTapeMob(const wchar_t*, const wchar_t*, HJ::Rational, const HJ::TimeCode&, LONGLONG,
                                 HJ::TapeMobIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateFilmMob(HJ::FilmMobIF** out, const wchar_t*)
{
    return NotMade(out);
}

HRESULT Container::CreateFileMob(HJ::EssenceDescriptorIF* descriptor, HJ::FileMobIF** out)
{
    return descriptor ? NotMade(out) : E_POINTER;
}

HRESULT Container::CreateMasterMob(HJ::MasterMobIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateCompositionMob(HJ::CompositionMobIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateTimelineSlot(HJ::Rational, LONGLONG, HJ::TimelineSlotIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateSequence(LONG, HJ::SequenceIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateFiller(LONG, LONGLONG, HJ::FillerIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateSourceClip(LONG, LONGLONG, const HJ::SourcePosition&, HJ::SourceClipIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateScopeRef(LONG, LONGLONG, LONG, LONG, HJ::ScopeRefIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateNestedScope(LONG, LONGLONG, HJ::NestedScopeIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateEssenceGroup(LONG, LONGLONG, HJ::EssenceGroupIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateOperationGroup(LONG, LONG, LONGLONG, HJ::OperationGroupIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateTimecode(LONGLONG, const HJ::TimeCode&, HJ::TimecodeIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateEdgecode(LONGLONG, const HJ::EdgeCode&, HJ::EdgecodeIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateCDCIDescriptor(HJ::Rational, LONGLONG, HJ::CDCIDescriptorIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateVornYUVDescriptor(HJ::Rational, LONGLONG, HJ::VornYUVDescriptorIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateRGBADescriptor(HJ::Rational, LONGLONG, HJ::RGBADescriptorIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateS214RGBADescriptor(HJ::Rational, LONGLONG, HJ::S214RGBADescriptorIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreateWaveDescriptor(HJ::Rational, LONGLONG, HJ::WaveDescriptorIF** out)
{
    return NotMade(out);
}

HRESULT Container::CreatePCMDescriptor(HJ::Rational, LONGLONG, LONG, HJ::Rational, LONG, LONG,
                                       HJ::PCMDescriptorIF** out)
{
    return NotMade(out);
}

HRESULT Container::SetEssenceLabels(const ULONG*)
{
    return E_NOTIMPL;
}

HRESULT Container::SetEssenceLength(LONGLONG)
{
    return E_NOTIMPL;
}

HRESULT Container::WriteIndexTable(const BYTE*, ULONG)
{
    return E_NOTIMPL;
}

HRESULT Container::GetIndexByteSpan(LONGLONG* out)
{
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT Container::Save()
{
    return E_NOTIMPL;
}

// ---- the writer ----

HRESULT Container::GetProductName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    *out = L"Unknown";
    return S_FALSE;
}

HRESULT Container::GetProductVersionMajor(WORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_FALSE;
}

HRESULT Container::GetProductVersionMinor(WORD* out)
{
    return GetProductVersionMajor(out);
}

HRESULT Container::GetWriterProductID(aafUID_t* out)
{
    if (!out)
        return E_POINTER;
    *out = aafUID_t{};
    return S_FALSE;
}

HRESULT Container::IsWriterKnown(bool* out)
{
    if (!out)
        return E_POINTER;
    *out = true;
    return S_OK;
}

HRESULT Container::IsWriterOwnProduct(bool* out)
{
    if (!out)
        return E_POINTER;
    *out = false;
    return S_OK;
}

// ---- picture media ----

HRESULT Container::GetFirstFrameOffset(ULONGLONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_file)
        return E_UNEXPECTED;
    for (const omfProperty_t property : {Vendor().firstFrameOffset, Vendor().dataOffset}) {
        omfInt32 value = 0;
        if (m_mediaDescriptor && omfsReadInt32(m_file, m_mediaDescriptor, property, &value) == OM_ERR_NONE &&
            value != 0) {
            *out = static_cast<ULONGLONG>(static_cast<std::int64_t>(value));
            return S_OK;
        }
    }
    if (!m_media) {
        *out = 0;
        return S_FALSE;
    }
    const omfErr_t status = omfmGotoShortFrameNumber(m_media, 1);
    if (status == OM_ERR_NONE) {
        omfInt64 position = 0;
        if (omfmGetMediaFilePos(m_media, &position) != OM_ERR_NONE)
            return E_FAIL;
        *out = static_cast<ULONGLONG>(position);
        return S_OK;
    }
    if (status != OM_ERR_NOT_POSITIONABLE)
        return E_FAIL;
    // Media without a frame index: a JFIF file's first frame follows a header of 512 or 1024 bytes.
    *out = 0;
    char method[4] = {};
    if (omfsReadObjectTag(m_file, m_mediaDescriptor, Vendor().compressMethod, method) == OM_ERR_NONE &&
        std::memcmp(method, "JFIF", 4) == 0)
        *out = JpegStartOffset(m_path);
    return S_OK;
}

HRESULT Container::GetEssenceOffset(ULONGLONG* out)
{
    return GetFirstFrameOffset(out);
}

HRESULT Container::GetFrameTable(BYTE** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_media)
        return S_OK;
    omfMobObj_t primary = nullptr;
    HRESULT hr = FindPrimaryFileMob(&primary);
    if (hr != S_OK)
        return hr;
    omfLength_t frames = 0;
    if (omfsReadLength(m_file, m_mediaDescriptor, OMMDFLLength, &frames) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // The count comes from the file: it must fit the table's limit and, for
    // more than one frame, the frame index the media holds.
    if (frames < 0 || frames > kMaxFrameTableFrames)
        return E_UNEXPECTED;
    const std::int64_t entries = frames + 1;
    if (frames != 1 && omfsGetArrayLength(m_file, m_mediaDescriptor, OMMDFLFrameIndex, OMPositionArray, 8) < entries)
        return E_UNEXPECTED;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(entries), kFrameEntrySize, &bytes))
        return E_UNEXPECTED;
    std::unique_ptr<BYTE, TaskMemFree> table(static_cast<BYTE*>(CoTaskMemAlloc(bytes)));
    if (!table)
        return E_OUTOFMEMORY;
    std::memset(table.get(), 0, bytes);
    BYTE* at = table.get();

    if (frames != 1) {
        std::vector<omfInt64> offsets(static_cast<std::size_t>(entries));
        for (std::int64_t frame = 1; frame <= entries; ++frame)
            if (omfmGetFrameOffset(m_media, frame, &offsets[static_cast<std::size_t>(frame - 1)]) != OM_ERR_NONE)
                return E_UNEXPECTED;
        for (std::int64_t i = 0; i < entries; ++i) {
            BYTE* entry = at + static_cast<std::size_t>(i) * kFrameEntrySize;
            const auto offset = static_cast<std::uint64_t>(offsets[static_cast<std::size_t>(i)]);
            PutLittleEndian(entry, offset, 8);
            if (i + 1 < entries)
                PutLittleEndian(entry + 8,
                                static_cast<std::uint64_t>(offsets[static_cast<std::size_t>(i + 1)]) - offset, 4);
        }
    } else {
        ULONGLONG first = 0;
        if (FAILED(hr = GetFirstFrameOffset(&first)))
            return hr;
        omfInt32 imageSize = 0;
        if (omfsReadInt32(m_file, m_mediaDescriptor, Vendor().imageSize, &imageSize) != OM_ERR_NONE)
            return E_UNEXPECTED;
        const auto size = static_cast<std::uint64_t>(static_cast<std::int64_t>(imageSize));
        PutLittleEndian(at, first, 8);
        PutLittleEndian(at + 8, size, 4);
        PutLittleEndian(at + kFrameEntrySize, first + size, 8);
    }
    *out = table.release();
    return S_OK;
}

HRESULT Container::GetIndexEntries(BYTE** out)
{
    return GetFrameTable(out);
}

HRESULT Container::GetFrameIndexOffset(ULONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    omfMobObj_t primary = nullptr;
    if (!m_media || FindPrimaryFileMob(&primary) != S_OK)
        return S_FALSE;
    std::uint64_t value = 0;
    if (OMReadBaseProp(m_file, m_mediaDescriptor, Vendor().offsetToFrameIndexes, OMPosition64, 8, &value) !=
        OM_ERR_NONE)
        return S_FALSE;
    *out = value;
    return S_OK;
}

} // namespace KO
