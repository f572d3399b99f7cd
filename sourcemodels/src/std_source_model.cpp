// The standard source model and its persistence to a compound file.
#include <ovt/source_model.h>

#include "control_stream.h"
#include "module_strings.h"

#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <ovt/moniker.h>
#include <ovt/name_keys.h>
#include <ovt/server.h>

#include <corbel/critical_section.h>
#include <corbel/property_frame.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>

#include <kestral/collections/map.h>

#include <platform/file.h>
#include <platform/property_pages.h>
#include <platform/propvariant.h>
#include <platform/resource.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// Little-endian format versions of the control stream. ReadControlStream accepts 0x200 and up and
// picks the entry size by version; WriteControl stamps this one whatever version was loaded.
constexpr SHORT kVersionWritten = 0x300;
constexpr SHORT kOldestVersion = 0x200;
// From this version on, a channel entry takes 4 + 128 + 4 = 136 bytes. Below it, kOldEntryExtra
// makes an entry 4 + 128 + 52 = 184 bytes.
constexpr SHORT kEntriesOf136 = 0x300;
// Files older than this get their channel table completed from the data sources on loading; see
// UpgradeDataSources.
constexpr SHORT kChannelsUpgraded = 0x202;
// A name field is 64 UTF-16 units of two bytes each, with the terminator inside the field.
constexpr ULONG kNameBytes = 128;
constexpr ULONG kOldEntryExtra = 52;
constexpr DWORD kDefaultOpenMode = 0x20; // STGM_SHARE_DENY_WRITE
// ReopenRoot drops the model's own handles before it opens, since exclusive sharing would clash
// with a root this object still holds.
constexpr DWORD kReopenForWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

constexpr wchar_t kControlStream[] = L"ControlStream";
constexpr wchar_t kMediaSource[] = L"MediaSource";
constexpr wchar_t kIncomplete[] = L"INCOMPLETE";

// Reads exactly `count` bytes: the read's failure, or E_FAIL for a short read.
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG count)
{
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, count, &read);
    if (FAILED(hr))
        return hr;
    // A stream may report success at its end with fewer bytes than asked for, so the count has to
    // be checked as well as the result.
    return read == count ? S_OK : E_FAIL;
}

// The counterpart of ReadExactly: a partial write that the stream reports as success becomes
// E_FAIL.
HRESULT WriteExactly(IStream* stream, const void* buffer, ULONG count)
{
    ULONG written = 0;
    const HRESULT hr = stream->Write(buffer, count, &written);
    if (FAILED(hr))
        return hr;
    return written == count ? S_OK : E_FAIL;
}

// Stores the value low byte first whatever the host's byte order: 0x1234 becomes 34 12 00 00.
void PutU32(BYTE* at, ULONG value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

ULONG GetU32(const BYTE* at)
{
    // The top byte is widened to ULONG before the shift, because a value of 0x80 or more shifted
    // by 24 would run into the sign bit of an int.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<ULONG>(at[3]) << 24;
}

} // namespace

// Hands each known channel to the callback as it is read, so a failure halfway leaves the caller
// with the earlier channels, the version and the length already set. Load undoes that by emptying
// its table.
HRESULT ovt::detail::ReadControlStream(IStream* stream, SHORT& version, double& length,
                                       const std::function<HRESULT(const wchar_t*, ULONG)>& channel)
{
    // The head has the version at byte 0, the length as a raw double at 106 and the channel count
    // at 114, which makes 118 bytes. The bytes between version and length are not interpreted
    // here, and WriteControl writes them as zeros.
    BYTE head[118];
    HRESULT hr = ReadExactly(stream, head, sizeof head);
    if (FAILED(hr))
        return hr;
    // The result is signed, so stored values from 0x8000 up turn negative and fail the test for
    // the oldest version too.
    version = static_cast<SHORT>(head[0] | head[1] << 8);
    if (version < kOldestVersion)
        return E_FAIL;
    // The two 32-bit halves are joined and reinterpreted bit for bit, so a length compares exactly
    // equal to the constant it was saved from.
    const uint64_t lengthBits = GetU32(head + 106) | static_cast<uint64_t>(GetU32(head + 110)) << 32;
    length = std::bit_cast<double>(lengthBits);
    const ULONG count = GetU32(head + 114);
    const ULONG entry = version >= kEntriesOf136 ? 4 + kNameBytes + 4 : 4 + kNameBytes + kOldEntryExtra;
    // Sized for the larger, older entry of 184 bytes; the 136-byte entry fills only its front
    // part.
    BYTE record[4 + kNameBytes + kOldEntryExtra];
    // A count larger than the stream can supply ends at the first short read with E_FAIL.
    for (ULONG i = 0; i < count; ++i) {
        hr = ReadExactly(stream, record, entry);
        if (FAILED(hr))
            return hr;
        // The whole entry has been consumed by now, so skipping an unknown kind leaves the stream
        // at the start of the next one.
        const ULONG kind = GetU32(record);
        if (kind != OVT_CHANNELTYPE_VIDEO && kind != OVT_CHANNELTYPE_AUDIO)
            continue;
        wchar_t name[64];
        for (int c = 0; c < 64; ++c)
            name[c] = static_cast<wchar_t>(record[4 + 2 * c] | record[5 + 2 * c] << 8);
        // A field filled to its last unit has no terminator of its own; forcing one cuts such a
        // name to 63 characters.
        name[63] = L'\0';
        hr = channel(name, kind);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

namespace {

// STGM_READ has the value zero, so read access shows as the absence of both write bits: 0x20 gives
// false, kReopenForWrite gives true.
bool Writable(DWORD mode)
{
    return (mode & (STGM_WRITE | STGM_READWRITE)) != 0;
}

// Releases and clears the caller's pointer through the reference, so dropping the same pointer
// twice does no harm and a null one is accepted.
template <class T> void Drop(T*& held)
{
    if (held)
        held->Release();
    held = nullptr;
}

// One object that serves both the standard and the tape model. It aggregates a media source, which
// stores its own data in the MediaSource substorage, while the channel table and length go to the
// control stream beside it. A save has two steps: Save marks the storage incomplete and writes,
// then SaveCompleted removes the mark and commits. Load refuses a storage that still has the mark.
// The file methods wrap the storage methods and add the path, the open mode and the moniker.
class CFileSourceModel final : public CCfxAggObject {
public:
    using ChannelTable = CKQMap<CKQROString, const wchar_t*, ULONG, ULONG, COvtNameKeyTraits>;

    CFileSourceModel(IUnknown* outer, bool tape)
        : CCfxAggObject(outer), m_class(tape ? CLSID_OvtTapeSourceModel : CLSID_OvtStdSourceModel), m_tc(this, this),
          m_storageFace(this, this), m_fileFace(this, this), m_fileModel(this, this)
    {
        m_channels.InitHashTable(1499, false);
    }

    // Only m_inner is released among the source pointers; m_source, m_lock and m_sourcePersist
    // hold no reference and become invalid with it.
    ~CFileSourceModel() override
    {
        Drop(m_control);
        Drop(m_storage);
        if (m_inner) {
            // The inner object's release may reach back to this one.
            ++m_refCount;
            IUnknown* inner = m_inner;
            m_inner = nullptr;
            inner->Release();
        }
    }

    // Must succeed before the model is used: the other methods call through m_source and
    // m_sourcePersist, which are set here. NewModel deletes the object if it fails.
    HRESULT FinalConstruct()
    {
        HRESULT hr = CfxCreateInstance(CLSID_OvtTCMediaSource, GetControllingUnknown(), IID_IUnknown,
                                       reinterpret_cast<void**>(&m_inner));
        if (FAILED(hr))
            return hr;
        // Take queries and then releases on the controlling unknown. Without an outer object that
        // is this one, and the release could bring a fresh count back to zero and destroy it
        // during construction.
        ++m_refCount;
        hr = Take(IID_IOvtTCMediaSource, reinterpret_cast<void**>(&m_source));
        if (SUCCEEDED(hr))
            hr = Take(IID_IKQCriticalSection, reinterpret_cast<void**>(&m_lock));
        if (SUCCEEDED(hr))
            hr = Take(IID_IPersistStorage, reinterpret_cast<void**>(&m_sourcePersist));
        // A plain decrement rather than Release, so that reaching zero here does not delete the
        // object.
        --m_refCount;
        return hr;
    }

    // The model's own faces are tested before the inner object is asked, so the order matters: the
    // media source also implements IPersistStorage, and a client must get the model's face, which
    // saves both parts.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Identity comes first. If the inner object answered for IUnknown, clients would see two
        // different objects.
        if (riid == IID_IUnknown)
            return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IOvtTCSourceModel)
            return CfxHandOutFace(m_tc, ppv);
        if (riid == IID_IPersistStorage)
            return CfxHandOutFace(m_storageFace, ppv);
        // IPersistFile derives from IPersist, so one face answers for both.
        if (riid == IID_IPersistFile || riid == IID_IPersist)
            return CfxHandOutFace(m_fileFace, ppv);
        // Tape models have no stills mode.
        if (riid == IID_IOvtFileSourceModel && m_class == CLSID_OvtStdSourceModel)
            return CfxHandOutFace(m_fileModel, ppv);
        // Whatever the model does not implement itself, such as IOvtTCMediaSource, is offered by
        // the aggregated source as if it were part of this object.
        if (m_inner && ppv && SUCCEEDED(m_inner->QueryInterface(riid, ppv)))
            return S_OK;
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }

    // ---- the model ----

    HRESULT GetLength(double* value)
    {
        if (!value)
            return E_POINTER;
        *value = m_length;
        return S_OK;
    }

    // Cuts text that does not fit and still returns S_OK: "Reel1" into a buffer of 4 gives "Ree"
    // and the terminator. A zero capacity is refused because not even the terminator would fit.
    static HRESULT CopyOut(const std::wstring& text, wchar_t* buffer, UINT capacity)
    {
        if (!buffer || capacity == 0)
            return E_INVALIDARG;
        const size_t n = std::min<size_t>(text.size(), capacity - 1);
        std::wmemcpy(buffer, text.c_str(), n);
        buffer[n] = L'\0';
        return S_OK;
    }

    // A model without a file reports "*", and GetPath, GetCurFile and the property pages all
    // receive that text.
    std::wstring Path() const { return m_currentFile.empty() ? L"*" : m_currentFile; }

    // The file name without folder and last extension: a file called reel.one.ext gives reel.one.
    // A model without a file gives "*".
    std::wstring BaseName() const
    {
        std::wstring path = Path();
        const size_t slash = path.find_last_of(platform::kPathSeparator);
        if (slash != std::wstring::npos)
            path = path.substr(slash + 1);
        // The search runs after the folder was cut off, so a dot in a folder name does not count.
        // A name that starts with its only dot is kept whole.
        const size_t dot = path.find_last_of(L'.');
        if (dot != std::wstring::npos && dot > 0)
            path = path.substr(0, dot);
        return path;
    }

    HRESULT GetID(GUID* id)
    {
        if (!id || !m_source)
            return E_POINTER;
        return m_source->GetID(id);
    }

    HRESULT GetChannelCount(ULONG* count)
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<ULONG>(m_channels.GetCount());
        return S_OK;
    }

    // Takes a snapshot of the table in map order, not in the order of adding. It does not lock;
    // EnumChannels and Save, through WriteControl, hold the lock around it.
    std::vector<OVT_CHANNEL> Channels() const
    {
        std::vector<OVT_CHANNEL> channels;
        KQPOSITION position = m_channels.GetStartPosition();
        while (position) {
            CKQROString name;
            ULONG kind = 0;
            m_channels.GetNextAssoc(position, name, kind);
            OVT_CHANNEL channel{};
            channel.type = static_cast<OVT_CHANNELTYPE>(kind);
            const wchar_t* text = name;
            // The target field has a fixed size, so a longer key is cut to fit, and a null key
            // becomes an empty name.
            platform::CopyTextToField(text ? text : L"", channel.name, platform::FieldFit::Cut);
            channels.push_back(channel);
        }
        return channels;
    }

    // The enumerator is filled with copies under the lock, so channels added later do not appear
    // in it. The caller owns the returned reference, and the output stays null on failure.
    HRESULT EnumChannels(IOvtEnumChannels** out)
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        SectionLock hold(m_lock);
        CKqChannelEnumerator* enumerator = CKqChannelEnumerator::Create();
        if (!enumerator)
            return E_OUTOFMEMORY;
        for (const OVT_CHANNEL& channel : Channels()) {
            if (FAILED(enumerator->Add(channel))) {
                enumerator->Release();
                return E_OUTOFMEMORY;
            }
        }
        *out = enumerator;
        return S_OK;
    }

    // Looks up the name alone. The type plays no part, so a name held as audio also answers TRUE
    // for a video channel.
    HRESULT HasChannel(const OVT_CHANNEL* channel, BOOL* present)
    {
        if (!channel || !present)
            return E_INVALIDARG;
        wchar_t name[64];
        platform::CopyTextToField(platform::TextOfField(channel->name, std::size(channel->name)), name,
                                  platform::FieldFit::Cut);
        *present = m_channels.IsKeyPresent(name) ? TRUE : FALSE;
        return S_OK;
    }

    // On success the return value is the channel type, not S_OK, so callers have to test with
    // SUCCEEDED. Adding a name that is already present replaces its type.
    HRESULT AddChannel(OVT_CHANNEL* channel)
    {
        if (!channel || (channel->type != OVT_CHANNELTYPE_VIDEO && channel->type != OVT_CHANNELTYPE_AUDIO))
            return E_INVALIDARG;
        // Written into the caller's structure, so a name that fills its field comes back cut to 63
        // characters.
        channel->name[63] = L'\0';
        SectionLock hold(m_lock);
        // The map may allocate for a new key; the exception must not cross the COM boundary.
        try {
            m_channels[channel->name] = static_cast<ULONG>(channel->type);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_dirty = true;
        return static_cast<HRESULT>(channel->type);
    }

    // The mode is stored as the model's length and can be chosen once. While the length is zero
    // the first call sets it; afterwards the call only tells whether the wanted mode matches.
    HRESULT SetStillsMode(BOOL stills)
    {
        SectionLock hold(m_lock);
        if (std::fabs(m_length) < 1e-9) {
            m_length = stills ? OVT_STILLS_MODEL_LENGTH : OVT_MOVING_MODEL_LENGTH;
            m_dirty = true;
            return S_OK;
        }
        // Exact comparison works because the length was assigned from this same constant and is
        // stored bit for bit. Any other non-zero length counts as moving.
        const bool stillsLength = m_length == OVT_STILLS_MODEL_LENGTH;
        return (stills != FALSE) == stillsLength ? S_OK : OVT_E_STILLS_MODE;
    }

    // The caller owns the string returned in newPath and frees it with SysFreeString; it is null
    // unless the pages were shown and the path read back.
    HRESULT EditProperties(HWND owner, UINT x, UINT y, BSTR* newPath)
    {
        if (newPath)
            *newPath = nullptr;
        ISpecifyPropertyPages* specify = nullptr;
        HRESULT hr = m_source->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
        if (FAILED(hr))
            return hr;
        CAUUID pages{};
        hr = specify->GetPages(&pages);
        specify->Release();
        if (FAILED(hr))
            return hr;
        IPropertyStorage* properties = nullptr;
        bool reopened = false;
        hr = ShowProperties(owner, x, y, pages, newPath, properties, reopened);
        if (properties)
            properties->Release();
        // GetPages allocates the array with the task allocator and leaves freeing it to the
        // caller.
        CoTaskMemFree(pages.pElems);
        // Runs after the property storage was released, because that belongs to the root about to
        // be closed. It also runs when the switch to writing failed, so that the model gets back
        // its earlier open mode.
        if (reopened) {
            SectionLock hold(m_lock);
            const HRESULT back = ReopenRoot(m_openMode);
            // The first failure is the one reported; a failed reopen counts only when the pages
            // themselves went well.
            if (SUCCEEDED(hr) && FAILED(back))
                hr = back;
        }
        return hr;
    }

    // The model's path goes to its pages as a named property of the file's
    // root storage, and comes back from there as the new path.
    HRESULT ShowProperties(HWND owner, UINT x, UINT y, const CAUUID& pages, BSTR* newPath,
                           IPropertyStorage*& properties, bool& reopened)
    {
        // The path is exchanged through the root storage, so a model that has not been initialised
        // or has handed off its storage cannot show pages.
        if (!m_storage)
            return E_FAIL;
        // Without a user the frame could not be answered.
        if (!KQUserCanAnswerDialogs())
            return E_NOTIMPL;
        DWORD mode = 0;
        HRESULT hr = KQGetPropertySetMode(m_storage, &mode);
        // A model loaded from a bare storage has no path to reopen by, so it continues with the
        // mode it has.
        if (SUCCEEDED(hr) && !Writable(mode) && !m_currentFile.empty()) {
            // A file opened for reading takes the path for its pages as a save
            // would: opened for writing, and for reading again afterwards.
            SectionLock hold(m_lock);
            hr = ReopenRoot(kReopenForWrite);
            reopened = true;
            // The old mode described the closed root and would open the property set without write
            // access.
            if (SUCCEEDED(hr))
                hr = KQGetPropertySetMode(m_storage, &mode);
        }
        if (FAILED(hr))
            return hr;
        IPropertySetStorage* sets = nullptr;
        hr = m_storage->QueryInterface(IID_IPropertySetStorage, reinterpret_cast<void**>(&sets));
        if (FAILED(hr))
            return hr;
        // The set does not exist the first time the pages are shown for a file, so a failed open
        // falls back to creating it.
        if (FAILED(sets->Open(FMTID_OvtSourceModelName, mode, &properties)))
            hr = sets->Create(FMTID_OvtSourceModelName, nullptr, 0, mode, &properties);
        sets->Release();
        if (FAILED(hr))
            return hr;

        std::wstring path = Path();
        PROPSPEC spec{};
        spec.ulKind = PRSPEC_LPWSTR;
        spec.lpwstr = const_cast<LPOLESTR>(kOvtSourceModelNameProperty);
        PROPVARIANT value{};
        value.vt = VT_LPWSTR;
        value.pwszVal = path.data();
        // The property is addressed by name; PID_FIRST_USABLE is where numbering starts if the
        // name has no identifier yet.
        hr = properties->WriteMultiple(1, &spec, &value, PID_FIRST_USABLE);
        if (SUCCEEDED(hr))
            hr = properties->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;

        wchar_t caption[256] = {};
        LoadStringW(ovt::detail::ModuleInstance(), ovt::detail::IDS_SOURCE_NAME, caption,
                    static_cast<int>(std::size(caption)));
        // The pages get the property storage as their object, not the model, and find the path in
        // it.
        IUnknown* objects[] = {properties};
        hr = OleCreatePropertyFrame(owner, x, y, caption, 1, objects, pages.cElems, pages.pElems,
                                    LOCALE_USER_DEFAULT, 0, nullptr);
        if (FAILED(hr) || !newPath)
            return hr;

        // The frame has closed by now, so this reads what the pages left under the same name.
        PROPVARIANT back{};
        hr = properties->ReadMultiple(1, &spec, &back);
        if (FAILED(hr))
            return hr;
        // Either string type is accepted from the pages; a property of another type, or a missing
        // one, gives an empty path.
        const wchar_t* text = back.vt == VT_LPWSTR ? back.pwszVal : back.vt == VT_BSTR ? back.bstrVal : nullptr;
        *newPath = SysAllocString(text ? text : L"");
        PropVariantClear(&back);
        return *newPath ? S_OK : E_OUTOFMEMORY;
    }

    // Standard models keep the names of their files; the stand-in tape model
    // renames its file in place (keeping its folder and extension).
    HRESULT SetName(const wchar_t* name)
    {
        if (m_class != CLSID_OvtTapeSourceModel)
            return E_NOTIMPL;
        if (!name || !*name)
            return E_INVALIDARG;
        SectionLock hold(m_lock);
        if (m_currentFile.empty())
            return E_FAIL;
        // With a backslash as separator, D:\reels\old.ext and the name new give D:\reels\new.ext.
        // In D:\v1.2\reel the last dot lies before the last separator, so there is no extension to
        // keep.
        const size_t slash = m_currentFile.find_last_of(platform::kPathSeparator);
        const size_t dot = m_currentFile.find_last_of(L'.');
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : m_currentFile.substr(0, slash + 1);
        const std::wstring extension = dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)
                                           ? std::wstring()
                                           : m_currentFile.substr(dot);
        const std::wstring renamed = folder + name + extension;
        // Any existing entry stops the rename, and that includes the model's own file when the new
        // name equals the present one.
        if (GetFileAttributesW(renamed.c_str()) != INVALID_FILE_ATTRIBUTES)
            return STG_E_FILEALREADYEXISTS;
        if (!platform::RenameEntry(m_currentFile, renamed, false))
            return HRESULT_FROM_WIN32(GetLastError());
        m_currentFile = renamed;
        return S_OK;
    }

    // The reserved names get their fixed identifiers.
    HRESULT AssignReservedID()
    {
        if (m_class != CLSID_OvtStdSourceModel)
            return S_FALSE;
        const GUID* id = OvtReservedModelId(BaseName().c_str());
        if (!id)
            return S_FALSE;
        return m_source->SetID(id);
    }

    // Channels of the data sources' first spans that the table lacks.
    HRESULT UpgradeDataSources()
    {
        IOvtEnumDWORD* ids = nullptr;
        HRESULT hr = m_source->EnumDataSourceIDs(nullptr, 0, 0, GUID_NULL, 0, &ids);
        if (FAILED(hr))
            return hr;
        ids->Reset();
        DWORD id = 0;
        while (SUCCEEDED(hr) && ids->Next(1, &id, nullptr) == S_OK) {
            OVT_TCDATASOURCE record{};
            hr = m_source->GetDataSource(id, &record);
            if (SUCCEEDED(hr) && record.spanCount && record.spans &&
                record.spans[0].channel.type == OVT_CHANNELTYPE_VIDEO) {
                OVT_CHANNEL channel = record.spans[0].channel;
                BOOL present = FALSE;
                hr = HasChannel(&channel, &present);
                if (SUCCEEDED(hr) && !present)
                    hr = AddChannel(&channel);
            }
            // Runs for each record, even after a failed GetDataSource; the record starts zeroed,
            // so nothing stale is released.
            OvtReleaseDataSource(&record);
        }
        ids->Release();
        // AddChannel's success code is a channel type, so it is turned into a plain S_OK here.
        return FAILED(hr) ? hr : S_OK;
    }

    // ---- the storage face ----

    HRESULT IsDirty()
    {
        SectionLock hold(m_lock);
        if (m_dirty)
            return S_OK;
        if (m_sourcePersist->IsDirty() == S_OK) {
            m_dirty = true;
            return S_OK;
        }
        return S_FALSE;
    }

    HRESULT OpenControlStream(DWORD streamMode)
    {
        Drop(m_control);
        return m_storage->OpenStream(kControlStream, nullptr, streamMode, 0, &m_control);
    }

    // Creates an empty stream whose mere presence tells Load that the storage was not finished.
    // SaveCompleted destroys it.
    static HRESULT MarkIncomplete(IStorage* storage, DWORD streamMode)
    {
        IStream* marker = nullptr;
        HRESULT hr = storage->CreateStream(kIncomplete, streamMode, 0, 0, &marker);
        // Left over from an earlier save that did not finish; the storage is marked already, which
        // is all that is needed.
        if (hr == STG_E_FILEALREADYEXISTS) {
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            ULARGE_INTEGER zero{};
            marker->SetSize(zero);
            marker->Release();
        }
        if (FAILED(hr))
            return hr;
        // Committed before any content changes, so a save cut off later leaves the mark behind in
        // the file.
        return storage->Commit(STGC_DEFAULT);
    }

    // Replaces the root and control stream with ones opened from the current file; mode 0 stands
    // for kDefaultOpenMode. The old handles go first, so after a failure they are gone as well.
    HRESULT ReopenRoot(DWORD mode)
    {
        Drop(m_control);
        Drop(m_storage);
        if (m_currentFile.empty())
            return E_FAIL;
        HRESULT hr =
            KQGetRootStorage(m_currentFile.c_str(), mode ? mode : kDefaultOpenMode, FALSE, GUID_NULL, &m_storage);
        DWORD storageMode = 0, streamMode = 0;
        if (SUCCEEDED(hr))
            hr = KQGetStorageAndStreamMode(m_storage, &storageMode, &streamMode);
        if (SUCCEEDED(hr))
            hr = OpenControlStream(streamMode);
        return hr;
    }

    // Sets up an empty storage and keeps it. The storage stays marked incomplete, so it cannot be
    // loaded until a Save and SaveCompleted have followed. The members change only after each step
    // has succeeded.
    HRESULT InitNew(IStorage* storage)
    {
        SectionLock hold(m_lock);
        if (!storage)
            return E_INVALIDARG;
        if (m_initialised)
            return CO_E_ALREADYINITIALIZED;
        storage->SetClass(m_class);
        DWORD storageMode = 0, streamMode = 0;
        HRESULT hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
        if (SUCCEEDED(hr))
            hr = MarkIncomplete(storage, streamMode);
        IStream* control = nullptr;
        if (SUCCEEDED(hr))
            hr = storage->CreateStream(kControlStream, streamMode | STGM_CREATE, 0, 0, &control);
        IStorage* media = nullptr;
        if (SUCCEEDED(hr))
            hr = storage->CreateStorage(kMediaSource, storageMode, 0, 0, &media);
        if (SUCCEEDED(hr))
            hr = m_sourcePersist->InitNew(media);
        Drop(media);
        if (FAILED(hr)) {
            Drop(control);
            return hr;
        }
        Drop(m_control);
        m_control = control;
        // The new reference is taken before the old one is dropped, in case both are the same
        // storage.
        storage->AddRef();
        Drop(m_storage);
        m_storage = storage;
        m_initialised = true;
        return S_OK;
    }

    // Fills m_length and the table directly. If a name occurs twice in the stream, the later type
    // wins.
    HRESULT ReadControl(SHORT& version)
    {
        return ovt::detail::ReadControlStream(m_control, version, m_length, [this](const wchar_t* name, ULONG kind) {
            try {
                m_channels[name] = kind;
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            return S_OK;
        });
    }

    // Accepts a model once and only while it is unchanged: a channel added or a mode set
    // beforehand makes it dirty and the load fails with E_FAIL.
    HRESULT Load(IStorage* storage)
    {
        SectionLock hold(m_lock);
        if (!storage)
            return E_INVALIDARG;
        if (m_initialised)
            return CO_E_ALREADYINITIALIZED;
        if (IsDirty() == S_OK)
            return E_FAIL;
        Drop(m_control);
        storage->AddRef();
        Drop(m_storage);
        m_storage = storage;
        DWORD storageMode = 0, streamMode = 0;
        HRESULT hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
        IStream* marker = nullptr;
        // Here success is the bad case: being able to open the mark means that the last save did
        // not complete.
        if (SUCCEEDED(hr) && SUCCEEDED(storage->OpenStream(kIncomplete, nullptr, streamMode, 0, &marker))) {
            marker->Release();
            hr = E_FAIL; // an interrupted save
        }
        if (SUCCEEDED(hr))
            hr = OpenControlStream(streamMode);
        SHORT version = 0;
        if (SUCCEEDED(hr))
            hr = ReadControl(version);
        IStorage* media = nullptr;
        if (SUCCEEDED(hr)) {
            hr = storage->OpenStorage(kMediaSource, nullptr, storageMode, nullptr, 0, &media);
            if (FAILED(hr))
                hr = storage->OpenStorage(kMediaSource, nullptr, storageMode, nullptr, 0, &media);
        }
        if (SUCCEEDED(hr))
            hr = m_sourcePersist->Load(media);
        Drop(media);
        Drop(m_control);
        // Comes after the source's own load, because the channels are taken from its data sources.
        if (SUCCEEDED(hr) && version < kChannelsUpgraded)
            hr = UpgradeDataSources();
        if (SUCCEEDED(hr)) {
            // Adding channels during the upgrade sets the flag, so it is cleared afterwards; the
            // upgrade alone does not make the model dirty.
            m_dirty = false;
            hr = OpenControlStream(streamMode);
        }
        // S_OK means that the convert bit is set. The model then counts as changed, so that its
        // owner saves it.
        if (SUCCEEDED(hr) && GetConvertStg(storage) == S_OK) {
            // A file opened for reading keeps the bit until the next save clears it.
            m_clearConvert = FAILED(SetConvertStg(storage, FALSE));
            m_dirty = true;
        }
        // The control stream may have been read in part by now. Emptying the table and zeroing the
        // length leaves a model that is still uninitialised and can be loaded again.
        if (FAILED(hr)) {
            Drop(m_control);
            Drop(m_storage);
            m_channels.RemoveAll();
            m_length = 0;
            return hr;
        }
        m_initialised = true;
        return S_OK;
    }

    // Writes the layout that ReadControlStream reads for version 0x300: 118 bytes of head and 136
    // for each channel, so three channels take 118 + 3 * 136 = 526 bytes. The stream must be empty
    // and positioned at its start.
    HRESULT WriteControl(IStream* stream)
    {
        BYTE head[118] = {};
        head[0] = static_cast<BYTE>(kVersionWritten & 0xFF);
        head[1] = static_cast<BYTE>(kVersionWritten >> 8);
        std::memcpy(head + 106, &m_length, 8);
        const std::vector<OVT_CHANNEL> channels = Channels();
        PutU32(head + 114, static_cast<ULONG>(channels.size()));
        HRESULT hr = WriteExactly(stream, head, sizeof head);
        for (const OVT_CHANNEL& channel : channels) {
            if (FAILED(hr))
                break;
            BYTE entry[4 + kNameBytes + 4] = {};
            PutU32(entry, static_cast<ULONG>(channel.type));
            // Stops at 63 characters in a zeroed entry, so the last unit of the field remains the
            // terminator.
            for (int c = 0; c < 63 && channel.name[c]; ++c) {
                entry[4 + 2 * c] = static_cast<BYTE>(channel.name[c]);
                entry[5 + 2 * c] = static_cast<BYTE>(channel.name[c] >> 8);
            }
            hr = WriteExactly(stream, entry, sizeof entry);
        }
        return hr;
    }

    // Writes to the given storage, or to the model's own one when sameAsLoad is set, in which case
    // the storage argument is not used. After success the save is pending and the mark remains
    // until SaveCompleted; another Save before that gets E_UNEXPECTED. m_dirty is left for
    // SaveCompleted as well.
    HRESULT Save(IStorage* storage, BOOL sameAsLoad)
    {
        SectionLock hold(m_lock);
        if (m_savePending)
            return E_UNEXPECTED;
        m_savePending = true;
        IStream* created = nullptr;
        IStorage* media = nullptr;
        DWORD storageMode = 0, streamMode = 0;
        HRESULT hr = S_OK;
        if (!sameAsLoad) {
            if (!storage)
                hr = E_INVALIDARG;
            if (SUCCEEDED(hr))
                hr = storage->SetClass(m_class);
            if (SUCCEEDED(hr))
                hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
            if (SUCCEEDED(hr))
                hr = MarkIncomplete(storage, streamMode);
            if (SUCCEEDED(hr) && s_saveHook)
                hr = s_saveHook();
            if (SUCCEEDED(hr))
                hr = storage->CreateStream(kControlStream, streamMode | STGM_CREATE, 0, 0, &created);
            if (SUCCEEDED(hr))
                hr = storage->CreateStorage(kMediaSource, storageMode | STGM_CREATE, 0, 0, &media);
        } else {
            hr = m_storage ? KQGetStorageAndStreamMode(m_storage, &storageMode, &streamMode) : E_FAIL;
            // The model may have handed off its storage or hold it for reading only. It is then
            // opened again for writing by its path, which fails for a model without a file.
            if (FAILED(hr) || !Writable(streamMode)) {
                hr = ReopenRoot(kReopenForWrite);
                if (SUCCEEDED(hr))
                    hr = KQGetStorageAndStreamMode(m_storage, &storageMode, &streamMode);
            }
            if (SUCCEEDED(hr))
                hr = MarkIncomplete(m_storage, streamMode);
            if (SUCCEEDED(hr) && s_saveHook)
                hr = s_saveHook();
            // ReopenRoot has already opened the stream, so this applies when the storage was
            // usable but its stream was not held.
            if (SUCCEEDED(hr) && !m_control)
                hr = OpenControlStream(streamMode);
            // The old content has to go, since the new one can be shorter: three old entries take
            // 118 + 3 * 184 = 670 bytes and are rewritten as 526. The seek is separate because
            // SetSize does not move the position.
            if (SUCCEEDED(hr)) {
                LARGE_INTEGER start{};
                ULARGE_INTEGER zero{};
                hr = m_control->Seek(start, STREAM_SEEK_SET, nullptr);
                if (SUCCEEDED(hr))
                    hr = m_control->SetSize(zero);
            }
            // Saving in place keeps an existing substorage, where the branch above creates a new
            // one.
            if (SUCCEEDED(hr))
                hr = KQOpenOrCreateStorage(m_storage, kMediaSource, storageMode, 0, &media);
        }
        if (SUCCEEDED(hr) && m_clearConvert)
            hr = SetConvertStg(sameAsLoad ? m_storage : storage, FALSE);
        // created is set only when saving to another storage; in place, the emptied stream the
        // model holds is written.
        if (SUCCEEDED(hr))
            hr = WriteControl(created ? created : m_control);
        // FALSE in both cases, so the source writes to the substorage passed here, which this
        // method has opened itself.
        if (SUCCEEDED(hr))
            hr = m_sourcePersist->Save(media, FALSE);
        Drop(created);
        Drop(media);
        // Dropping the pending state allows another Save to be tried, and m_dirty still reports
        // the changes.
        if (FAILED(hr)) {
            m_savePending = false; // the marker stays in the file
            return hr;
        }
        // SaveCompleted needs this to tell a save in place from a copy written elsewhere.
        m_sameAsLoad = sameAsLoad != FALSE;
        m_clearConvert = false;
        return S_OK;
    }

    // The source lets go first, since its substorage lies inside the root released here.
    // Afterwards only SaveCompleted with a storage, or a reopening by path, gives the model a
    // storage again.
    HRESULT HandsOffStorage()
    {
        SectionLock hold(m_lock);
        const HRESULT hr = m_sourcePersist->HandsOffStorage();
        Drop(m_control);
        Drop(m_storage);
        return hr;
    }

    // Ends a save, and also returns a storage after HandsOffStorage. With a storage given, the
    // model moves over to it; with null it stays on the one it has.
    HRESULT SaveCompleted(IStorage* fresh)
    {
        SectionLock hold(m_lock);
        // A null m_control marks the handed-off state, in which the call is valid without a
        // pending save.
        if ((!m_savePending && m_control) || !m_initialised)
            return E_UNEXPECTED;
        HRESULT hr = S_OK;
        if (fresh && m_control) {
            hr = HandsOffStorage();
            if (FAILED(hr))
                return hr;
        }
        // The changes count as saved if the model now lives on what was written. A copy saved
        // elsewhere and completed with null leaves m_dirty set, since the model's own storage has
        // not received them.
        if (fresh || m_sameAsLoad) {
            if (m_savePending)
                m_dirty = false;
            m_sameAsLoad = false;
        }
        m_savePending = false;
        if (fresh) {
            Drop(m_control);
            DWORD storageMode = 0, streamMode = 0;
            hr = KQGetStorageAndStreamMode(fresh, &storageMode, &streamMode);
            IStorage* media = nullptr;
            if (SUCCEEDED(hr))
                hr = fresh->OpenStorage(kMediaSource, nullptr, storageMode, nullptr, 0, &media);
            if (SUCCEEDED(hr))
                hr = m_sourcePersist->SaveCompleted(media);
            Drop(media);
            if (SUCCEEDED(hr)) {
                fresh->AddRef();
                Drop(m_storage);
                m_storage = fresh;
                hr = OpenControlStream(streamMode);
            }
        } else {
            hr = m_sourcePersist->SaveCompleted(nullptr);
        }
        IStorage* target = fresh ? fresh : m_storage;
        // The mark goes only if the steps before succeeded, and the commit after it makes the
        // removal lasting. From then on Load accepts the storage.
        if (SUCCEEDED(hr) && target)
            target->DestroyElement(kIncomplete);
        if (target) {
            const HRESULT committed = target->Commit(STGC_DEFAULT);
            if (SUCCEEDED(hr))
                hr = committed;
        }
        return hr;
    }

    // ---- the file face ----

    HRESULT RegisterUnder(const wchar_t* path)
    {
        IMoniker* moniker = nullptr;
        if (FAILED(OvtCreateMoniker(path, &moniker))) {
            const HRESULT hr = CreateFileMoniker(path, &moniker);
            if (FAILED(hr))
                return hr;
        }
        const HRESULT hr = m_source->SetMoniker(moniker);
        moniker->Release();
        return hr;
    }

    // Opens the file's root and hands it to Load, which keeps its own reference; the one taken
    // here is dropped either way.
    HRESULT LoadFile(const wchar_t* path, DWORD mode)
    {
        if (!path)
            return E_INVALIDARG;
        SectionLock hold(m_lock);
        if (mode == 0)
            mode = kDefaultOpenMode;
        IStorage* root = nullptr;
        HRESULT hr = KQGetRootStorage(path, mode, FALSE, GUID_NULL, &root);
        if (SUCCEEDED(hr))
            hr = Load(root);
        Drop(root);
        if (SUCCEEDED(hr))
            hr = RegisterUnder(path);
        if (SUCCEEDED(hr)) {
            // The mode is kept because ReopenRoot uses it to restore the same access after a save
            // or after the property pages.
            m_openMode = mode;
            m_currentFile = path;
            // Must follow the assignment of the path, from which the reserved name is taken. The
            // result is ignored, as most names have no fixed identifier.
            AssignReservedID();
        }
        return hr;
    }

    // Covers three cases: no path saves in place, a path on an uninitialised model makes that file
    // its first one, and a path on an initialised model writes a second file. Only the last can
    // leave a pending file for SaveFileCompleted.
    HRESULT SaveFile(const wchar_t* path, BOOL remember)
    {
        SectionLock hold(m_lock);
        HRESULT hr = S_OK;
        bool sameAsLoad = true;
        bool initialisedHere = false;
        if (!path || !*path) {
            if (m_currentFile.empty())
                return E_FAIL;
            hr = Save(nullptr, TRUE);
        } else {
            IStorage* created = nullptr;
            hr = KQCreateFileForWrite(path, GUID_NULL, &created);
            if (SUCCEEDED(hr))
                hr = m_source ? RegisterUnder(path) : E_FAIL;
            if (SUCCEEDED(hr)) {
                // The new file becomes the model's own storage, and the channels and length set so
                // far are then written to it as a save in place.
                if (!m_initialised) {
                    hr = InitNew(created);
                    if (SUCCEEDED(hr)) {
                        m_currentFile = path;
                        initialisedHere = true;
                        hr = Save(nullptr, TRUE);
                    }
                } else {
                    sameAsLoad = false;
                    hr = Save(created, FALSE);
                }
            }
            // After InitNew the model holds its own reference. A second file is let go here, and
            // SaveFileCompleted opens it again by path.
            Drop(created);
        }
        // Empty unless the model is to move to the new file, so a copy or a save in place takes
        // the first branch of SaveFileCompleted.
        m_pendingFile = SUCCEEDED(hr) && !sameAsLoad && remember ? path : L"";
        if (initialisedHere)
            AssignReservedID();
        return hr;
    }

    // Finishes the save at storage level and then reopens the current file in the remembered mode,
    // which gives up the write access a save may have needed.
    HRESULT SaveFileCompleted(const wchar_t* path)
    {
        SectionLock hold(m_lock);
        if (m_pendingFile.empty()) {
            SaveCompleted(nullptr);
            return ReopenRoot(m_openMode);
        }
        if (!path || !*path || m_pendingFile == path) {
            IStorage* root = nullptr;
            HRESULT hr = KQGetRootStorage(m_pendingFile.c_str(), m_openMode ? m_openMode : kDefaultOpenMode, FALSE,
                                          GUID_NULL, &root);
            if (SUCCEEDED(hr))
                hr = SaveCompleted(root);
            Drop(root);
            // The model takes the new path only after its storage has moved, so a failure leaves
            // it with the old file.
            if (SUCCEEDED(hr))
                m_currentFile = m_pendingFile;
        }
        m_pendingFile.clear();
        return ReopenRoot(m_openMode);
    }

    // The caller frees the string with CoTaskMemFree. A model without a file returns "*".
    HRESULT GetCurFile(LPOLESTR* name)
    {
        if (!name)
            return E_INVALIDARG;
        const std::wstring text = Path();
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (!*name)
            return E_OUTOFMEMORY;
        std::wmemcpy(*name, text.c_str(), text.size() + 1);
        return S_OK;
    }

    // Shared by both kinds of model. Save calls it after the mark is committed and before content
    // is written, so a failing hook leaves a storage that Load refuses.
    static inline HRESULT (*s_saveHook)() = nullptr;

private:
    // Holds the model's lock (the media source's) for a scope.
    class SectionLock {
    public:
        // Methods holding the lock call others that take it again, as LoadFile does with Load and
        // Load with IsDirty, so the section must allow nested entry by one thread. A null lock is
        // skipped.
        explicit SectionLock(IKQCriticalSection* lock) : m_lock(lock)
        {
            if (m_lock)
                m_lock->LockSection();
        }
        ~SectionLock()
        {
            if (m_lock)
                m_lock->UnlockSection();
        }

    private:
        IKQCriticalSection* m_lock;
    };

    // An interface of the inner object held without a reference: the one the
    // query took went to this object and is given back.
    HRESULT Take(REFIID riid, void** out)
    {
        const HRESULT hr = m_inner->QueryInterface(riid, out);
        if (SUCCEEDED(hr))
            GetControllingUnknown()->Release();
        return hr;
    }

    // The faces hold no state of their own; they forward to the model, so the interfaces share one
    // lock, one dirty flag and one storage.
    class CIOvtTCSourceModel final : public CCfxFace<IOvtTCSourceModel, CFileSourceModel> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetLength(double* value) override { return m_impl->GetLength(value); }
        STDMETHODIMP EditProperties(HWND owner, UINT x, UINT y, BSTR* newPath) override
        {
            return m_impl->EditProperties(owner, x, y, newPath);
        }
        STDMETHODIMP GetName(wchar_t* buffer, UINT capacity) override
        {
            return CopyOut(m_impl->BaseName(), buffer, capacity);
        }
        STDMETHODIMP GetPath(wchar_t* buffer, UINT capacity) override
        {
            return CopyOut(m_impl->Path(), buffer, capacity);
        }
        STDMETHODIMP GetID(GUID* id) override { return m_impl->GetID(id); }
        // Descriptions are not stored: reading gives an empty text and SetDescription returns
        // E_NOTIMPL.
        STDMETHODIMP GetDescription(wchar_t* buffer, UINT capacity) override { return CopyOut(L"", buffer, capacity); }
        STDMETHODIMP SetName(const wchar_t* name) override { return m_impl->SetName(name); }
        STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
        STDMETHODIMP GetChannelCount(ULONG* count) override { return m_impl->GetChannelCount(count); }
        STDMETHODIMP EnumChannels(IOvtEnumChannels** channels) override { return m_impl->EnumChannels(channels); }
        STDMETHODIMP HasChannel(const OVT_CHANNEL* channel, BOOL* present) override
        {
            return m_impl->HasChannel(channel, present);
        }
        STDMETHODIMP AddChannel(OVT_CHANNEL* channel) override { return m_impl->AddChannel(channel); }
    };
    class CIPersistStorageSM final : public CCfxFace<IPersistStorage, CFileSourceModel> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            if (!id)
                return E_INVALIDARG;
            *id = m_impl->m_class;
            return S_OK;
        }
        STDMETHODIMP IsDirty() override { return m_impl->IsDirty(); }
        STDMETHODIMP InitNew(IStorage* storage) override { return m_impl->InitNew(storage); }
        STDMETHODIMP Load(IStorage* storage) override { return m_impl->Load(storage); }
        STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override { return m_impl->Save(storage, sameAsLoad); }
        STDMETHODIMP SaveCompleted(IStorage* storage) override { return m_impl->SaveCompleted(storage); }
        STDMETHODIMP HandsOffStorage() override { return m_impl->HandsOffStorage(); }
    };
    class CIPersistFileSM final : public CCfxFace<IPersistFile, CFileSourceModel> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            if (!id)
                return E_INVALIDARG;
            *id = m_impl->m_class;
            return S_OK;
        }
        STDMETHODIMP IsDirty() override { return m_impl->IsDirty(); }
        STDMETHODIMP Load(LPCOLESTR path, DWORD mode) override { return m_impl->LoadFile(path, mode); }
        STDMETHODIMP Save(LPCOLESTR path, BOOL remember) override { return m_impl->SaveFile(path, remember); }
        STDMETHODIMP SaveCompleted(LPCOLESTR path) override { return m_impl->SaveFileCompleted(path); }
        STDMETHODIMP GetCurFile(LPOLESTR* path) override { return m_impl->GetCurFile(path); }
    };
    class CIOvtFileSourceModel final : public CCfxFace<IOvtFileSourceModel, CFileSourceModel> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP SetStillsMode(BOOL stills) override { return m_impl->SetStillsMode(stills); }
    };

    // Fixes the kind for the object's lifetime. It decides the class written to storages, whether
    // stills mode is offered, whether SetName works and whether reserved identifiers apply.
    const CLSID m_class;
    // The model's one reference to the media source; the three pointers below live on it.
    IUnknown* m_inner = nullptr;
    IOvtTCMediaSource* m_source = nullptr;      // no reference
    IKQCriticalSection* m_lock = nullptr;       // no reference
    IPersistStorage* m_sourcePersist = nullptr; // no reference
    // Set by InitNew or Load and never cleared, so a model is bound to its content once.
    bool m_initialised = false;
    // Zero means that no mode has been chosen yet; see SetStillsMode.
    double m_length = 0.0;
    ChannelTable m_channels;

    // Kept open between calls. SaveCompleted also reads it as a sign that the storage has not been
    // handed off.
    IStream* m_control = nullptr;
    IStorage* m_storage = nullptr;
    bool m_dirty = false;
    bool m_sameAsLoad = false;
    // True from the start of a Save until it fails or SaveCompleted ends it.
    bool m_savePending = false;
    // The convert bit was set in the loaded file and could not be cleared there.
    bool m_clearConvert = false;
    std::wstring m_currentFile;
    // The file written by the last SaveFile that the model is to move to; empty if it stays where
    // it is.
    std::wstring m_pendingFile;
    // Zero until a file is loaded, which ReopenRoot treats as kDefaultOpenMode.
    DWORD m_openMode = 0;

    CIOvtTCSourceModel m_tc;
    CIPersistStorageSM m_storageFace;
    CIPersistFileSM m_fileFace;
    CIOvtFileSourceModel m_fileModel;
};

} // namespace

namespace {

// Returns null both when memory runs out and when the media source cannot be set up, so callers
// cannot tell the two apart.
CCfxObject* NewModel(IUnknown* outer, bool tape)
{
    auto* model = new (std::nothrow) CFileSourceModel(outer, tape);
    if (model && FAILED(model->FinalConstruct())) {
        delete model;
        return nullptr;
    }
    return model;
}

} // namespace

CCfxObject* OvtNewStdSourceModel(IUnknown* outer)
{
    return NewModel(outer, false);
}

CCfxObject* OvtNewTapeSourceModel(IUnknown* outer)
{
    return NewModel(outer, true);
}

// Applies to each model in the process from its next Save on; null switches the hook off.
void OvtSetSourceModelSaveHook(HRESULT (*hook)())
{
    CFileSourceModel::s_saveHook = hook;
}
