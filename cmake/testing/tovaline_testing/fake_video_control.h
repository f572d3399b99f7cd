// A video control that answers from lists held in memory: its format list, the
// working resolutions of every format, its compressions, its current
// configuration, whether it captures and its DVE filters. Tests of several modules stand it in
// for the active video HAL; a test may derive to answer further faces.
#pragma once

#include <corbel/dve_filters.h>
#include <corbel/hal_records.h>
#include <corbel/storage_descriptors.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

namespace tovaline_test {

// Lets a test fill public fields and then drives code under test through COM faces that read those
// fields back. VideoControlFactory passes creation calls to the control's QueryInterface, which
// answers for its own faces and forwards the storage face to a FakeStorages object. Each
// enumeration call on the control copies the matching vector into a new ListEnumerator, so later
// changes to the field do not reach an enumerator already handed out. Enumerators free themselves
// at their last release, while the control, storages and factory never delete themselves and must
// outlive their users. MakeFormat and MakeCompression build records whose size field satisfies the
// enumerator's check.
template <typename Record, typename Face> class ListEnumerator final : public Face {
public:
    explicit ListEnumerator(std::vector<Record> records) : m_records(std::move(records)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Only IUnknown is answered here; the enumerator's own face is not available through a
        // query.
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_refs no longer exists once the object has
        // deleted itself.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    // Hands out one record per call, even when count is larger, and needs a non-null fetched
    // pointer because it is cleared first. The end of the list is tested before the record's size,
    // so an exhausted enumerator answers S_FALSE whatever dwSize holds. A refused size does not
    // advance m_next, and the caller can retry for the same record.
    STDMETHODIMP Next(ULONG count, Record* records, ULONG* fetched) override
    {
        *fetched = 0;
        if (count < 1 || m_next >= m_records.size())
            return S_FALSE;
        // The assignment below overwrites the caller's dwSize with that of the stored record. A
        // caller that reuses one buffer therefore passes this check on the next call only if the
        // listed record had its own dwSize set: an entry with dwSize 0 is delivered, but the
        // following call with the same buffer gets E_INVALIDARG while records remain.
        if (records->dwSize != sizeof(Record))
            return E_INVALIDARG; // the caller must preset the size
        *records = m_records[m_next++];
        *fetched = 1;
        return S_OK;
    }

private:
    // Starts at 1 for the reference that the creating method passes to its caller, so one Release
    // without any AddRef deletes the enumerator.
    std::atomic<ULONG> m_refs{1};
    std::vector<Record> m_records;
    size_t m_next = 0;
};

// The storages of a HAL control (its face IID_IKQHwStorage): a count and the
// descriptor of each, numbered from 1. The rest of the face answers E_NOTIMPL.
class FakeStorages : public IKQHwMediaStores {
public:
    struct Storage {
        std::wstring root;
        std::wstring name;
        DWORD mediaBits = 0x7; // video 0x7, audio 0x78
        BOOL readOnly = FALSE;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQHwStorage)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwMediaStores*>(this);
        // No AddRef is called, since AddRef and Release return constants and keep no count.
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; } // lives on the test's stack
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetStoreCount(DWORD* count) override
    {
        *count = static_cast<DWORD>(storages.size());
        return S_OK;
    }
    // The caller sets dwStorageId before the call and the other fields are filled from it. With
    // two storages, ids 1 and 2 read indexes 0 and 1, while 0 and 3 give E_INVALIDARG and leave
    // the record untouched. Testing for less than 1 first also keeps the subtraction below from
    // wrapping round.
    STDMETHODIMP GetStoreInfo(tagKQHalStorageDesc* info) override
    {
        if (info->dwStorageId < 1 || info->dwStorageId > storages.size())
            return E_INVALIDARG;
        const Storage& s = storages[info->dwStorageId - 1];
        info->dwCapabilities = s.mediaBits;
        info->bExcluded = s.readOnly;
        // Both texts are separate CoTaskMemAlloc blocks that pass to the caller, who frees them
        // with CoTaskMemFree.
        info->pszRootPath = Copy(s.root);
        info->pszText1 = Copy(s.name);
        return S_OK;
    }
    STDMETHODIMP GetStoreName(DWORD, wchar_t**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStore(DWORD, IKQHwMediaStore**) override { return E_NOTIMPL; }
    STDMETHODIMP GetRecordCapacity(DWORD, const tagKQHwVideoStorageFormat*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFactor(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyMediaFiles(DWORD, const wchar_t*, DWORD, const wchar_t*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFile(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFileEx(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD, DWORD*, const tagKQHwVideoStorageFormat*,
                               IKQHwClip**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumMediaFiles(const wchar_t*, WORD*, tagKQHwMediaFileRecord***) override { return E_NOTIMPL; }
    STDMETHODIMP AddStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP ModifyStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllStores() override { return E_NOTIMPL; }
    STDMETHODIMP FindMediaFile(const wchar_t*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP BeginStoreChanges() override { return E_NOTIMPL; }
    STDMETHODIMP EndStoreChanges() override { return E_NOTIMPL; }
    STDMETHODIMP FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**) override
    {
        return E_NOTIMPL;
    }

    // Ids are positions in this vector plus one, so inserting or removing an entry renumbers those
    // after it.
    std::vector<Storage> storages;

private:
    static wchar_t* Copy(const std::wstring& text)
    {
        // The extra element is for the terminator: a three-character text needs four wchar_t. The
        // result is null when the allocation fails.
        auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (out)
            std::wcscpy(out, text.c_str());
        return out;
    }
};

// The three faces share one set of the unknown operations and one count. The class is not final,
// so a derived double can override a slot that answers E_NOTIMPL here.
class FakeVideoControl : public IKQHwVideoControl, public IKQHwWorkingResolutions, public IKQHwStorageBitDepths {
public:
    // The casts matter because out is untyped: each base lies at its own address within the
    // object, and the caller must receive the pointer of the face it asked for. IUnknown is
    // answered with the IKQHwVideoControl base every time, which keeps the object's COM identity
    // the same. The storage branch returns early, before AddRef, because that reference belongs to
    // the storages object and not to this count. Without stores the same request falls through to
    // E_NOINTERFACE, and a refusal leaves out unwritten.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IKQHwVideoControl)
            *out = static_cast<IKQHwVideoControl*>(this);
        else if (iid == IID_IKQHwWorkingResolutions)
            *out = static_cast<IKQHwWorkingResolutions*>(this);
        else if (iid == IID_IKQHwStorageBitDepths)
            *out = static_cast<IKQHwStorageBitDepths*>(this);
        else if (iid == IID_IKQHwStorage && stores)
            return stores->QueryInterface(iid, out);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; } // lives on the test's stack

    // The parameter hides the field of the same name, hence the explicit this.
    STDMETHODIMP GetInfo(tagKQHwInfo* info) override
    {
        *info = this->info;
        return S_OK;
    }
    // The configuration is optional and is copied whether or not capturing is set; answer must not
    // be null.
    STDMETHODIMP IsHalInCaptureMode(BOOL* answer, tagKQHwVideoStorageFormat* copy) override
    {
        *answer = capturing;
        if (copy)
            *copy = current;
        return S_OK;
    }
    // The new enumerator's initial reference goes to the caller, whose Release frees it; the other
    // enumeration methods work the same way.
    STDMETHODIMP GetVideoFormats(IEnumKQHwVideoFormat** out) override
    {
        *out = new ListEnumerator<tagKQHwVideoFormat, IEnumKQHwVideoFormat>(formats);
        return S_OK;
    }
    STDMETHODIMP GetVideoStorageFormat(tagKQHwVideoStorageFormat* config) override
    {
        *config = current;
        return S_OK;
    }
    // The format and the other arguments are ignored, so every format gets the same compressions.
    STDMETHODIMP EnumCompressionFormats(const tagKQHwVideoFormat*, IEnumKQHwVideoCompressionFormat** out,
                                        double, LONG) override
    {
        *out = new ListEnumerator<tagKQHwVideoCompressionFormat, IEnumKQHwVideoCompressionFormat>(compressions);
        return S_OK;
    }
    STDMETHODIMP GetCapabilities(DWORD* record, const tagKQHwVideoStorageFormat*) override
    {
        // Only the third DWORD is written, so the caller's array needs at least three elements and
        // keeps its own values in the first two.
        record[2] = capabilities;
        return S_OK;
    }
    STDMETHODIMP TestStorage(DWORD, DWORD, const tagKQHwVideoStorageFormat*, BOOL* first, BOOL* second) override
    {
        *first = TRUE;
        *second = FALSE;
        return S_OK;
    }
    STDMETHODIMP_(BOOL) HasHDXCapability() override { return FALSE; }

    // The slots the tests do not drive.
    STDMETHODIMP RenderEntry(const tagKQHwPlaylistEntry*) override { return E_NOTIMPL; }
    STDMETHODIMP Synchronize(const void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlaylistEntry(ULONG, const tagKQHwPlaylistEntry*) override { return E_NOTIMPL; }
    STDMETHODIMP SelectPlaylist(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP ReadyStreams() override { return E_NOTIMPL; }
    STDMETHODIMP Flush(ULONG, int64_t, int64_t) override { return E_NOTIMPL; }
    STDMETHODIMP FlushAll() override { return E_NOTIMPL; }
    STDMETHODIMP SetPlayState(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayState(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP PlayAt(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayRange(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlayerValues(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayerValues(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlayerValue(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayerValue(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlayStateCallback(KQHwPlayStateCallback, void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlayerClient(IUnknown*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetCaptureMode(BOOL, const tagKQHwVideoStorageFormat*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
    STDMETHODIMP GetInputSettings(tagKQHwIOSettings*) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputSettings(const tagKQHwIOSettings*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumVideoInputs(IKQHwEnumVideoInputs**) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoStorageFormat(const tagKQHwVideoStorageFormat*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved31() override { return E_NOTIMPL; }
    STDMETHODIMP IsFixedSizeCompression(DWORD, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputOptions(const DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP PrepareImagePlaylist() override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayerInteger(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlayerRecord(const DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlaySpeed(double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlaySpeed(double, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaStores(IKQHwMediaStores**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayImage(IKQImage**) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayImage(IKQImage*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumStorageBitDepths(const tagKQHwVideoStorageFormat*, IKQHwEnumStorageBitDepths**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetOutputValue(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputValue(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputSettings(tagKQHwIOSettings*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputSettings(const tagKQHwIOSettings*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumVideoOutputs(IKQHwEnumVideoOutputs**) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterDebugCommands() override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncSource(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputConverter(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDVEFilters(IKQHwEnumDVEFilters** out) override
    {
        // Keeps two cases apart: a control without the feature answers E_NOTIMPL, while one that
        // has it but lists no filters succeeds with an empty enumerator.
        if (!offersDveFilters)
            return E_NOTIMPL;
        *out = new ListEnumerator<tagKQHwDVEFilter, IKQHwEnumDVEFilters>(dveFilters);
        return S_OK;
    }
    STDMETHODIMP GetLowerValue(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEffectsInfo(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLowerObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumColorSpaces(const tagKQHwVideoStorageFormat*, IKQHwEnumColorSpaces**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP FindMediaFile(const wchar_t*, BOOL, DWORD, wchar_t*, wchar_t*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlaybackRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP IsRateSupported(double) override { return E_NOTIMPL; }
    STDMETHODIMP EnumWorkingResolutions(const tagKQHwVideoStorageFormat*, IEnumKQHwVideoFormat** out) override
    {
        *out = new ListEnumerator<tagKQHwVideoFormat, IEnumKQHwVideoFormat>(workingResolutions);
        return S_OK;
    }

    // This overload belongs to IKQHwStorageBitDepths and takes a video format. The one above,
    // which takes a storage format, is a slot of the control face and answers E_NOTIMPL, so
    // storageBitDepths is reached only through this face.
    STDMETHODIMP EnumStorageBitDepths(const tagKQHwVideoFormat*, IEnumKQHwStorageType** out) override
    {
        *out = new ListEnumerator<KQHwStorageType, IEnumKQHwStorageType>(storageBitDepths);
        return S_OK;
    }

    // Starts at 1 for the test's own hold, and is public so that a test can read it: after
    // balanced use by the code under test it is back at 1.
    std::atomic<ULONG> refs{1};
    tagKQHwInfo info{};
    std::vector<KQHwStorageType> storageBitDepths;
    // Not owned, so it must stay valid while the control is in use. It is reached only through
    // QueryInterface; GetMediaStores answers E_NOTIMPL even when it is set.
    FakeStorages* stores = nullptr; // the storages, when the test gives some
    std::vector<tagKQHwVideoFormat> formats;
    std::vector<tagKQHwVideoFormat> workingResolutions;
    std::vector<tagKQHwVideoCompressionFormat> compressions;
    bool offersDveFilters = false;
    std::vector<tagKQHwDVEFilter> dveFilters;
    tagKQHwVideoStorageFormat current{};
    DWORD capabilities = 0;
    BOOL capturing = FALSE;
};

// The aspect ratio is always 16:9 and is not derived from the size: a 720 by 576 format also gets
// 16 and 9. Setting dwSize lets a caller's buffer pass the enumerator's size check again after
// receiving this record.
inline tagKQHwVideoFormat MakeFormat(LONG config, double rate, DWORD w, DWORD h, const GUID& format, LONG dominance,
                                     DWORD attributes = 0)
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 3;
    f.videoConfig = config;
    f.dFrameRate = rate;
    f.dwWidth = w;
    f.dwHeight = h;
    f.idImageFormat = format;
    f.fieldDominance = dominance;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    f.dwAttributes = attributes;
    return f;
}

// A compression record as the shell UI's compression menu reads it: the
// family's caption, type, capability flags, family and item caption.
inline tagKQHwVideoCompressionFormat MakeCompression(ULONG vcid, DWORD flags, WORD family, const wchar_t* familyCaption,
                                                     const wchar_t* item, double ratio = 0)
{
    tagKQHwVideoCompressionFormat r{};
    r.dwSize = sizeof r;
    r.vcid = vcid;
    r.dwFlags = flags;
    r.dwHal2 = family;
    r.dValue = ratio;
    // At most 63 characters are copied, and wcsncpy adds no terminator to a text of that length or
    // longer. The terminator then comes from the zeroed record, which relies on both arrays having
    // room for a 64th character.
    std::wcsncpy(r.szName, familyCaption, 63);
    std::wcsncpy(r.szDataRateLabel, item, 63);
    return r;
}

// The class object of a test video-HAL module: it makes nothing of its own but
// hands out the module's one control, which lives as long as the process, so
// neither the factory's references nor the control's are more than counted.
class VideoControlFactory final : public IClassFactory {
public:
    // The control is given as a function and called at each CreateInstance, not here, so building
    // the factory does not yet touch the control.
    VideoControlFactory(REFCLSID served, FakeVideoControl& (*control)()) : m_served(served), m_control(control) {}
    // The module's DllGetClassObject: only its one class is served.
    HRESULT Serve(REFCLSID clsid, REFIID riid, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (clsid != m_served)
            return CLASS_E_CLASSNOTAVAILABLE;
        return QueryInterface(riid, ppv);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = this;
        // Nothing is counted here, as AddRef and Release return constants; the factory must
        // outlive the pointers it gives out.
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        // The result is cleared before anything can fail, because the control's QueryInterface
        // writes nothing when it refuses a face. Asking for IID_IKQHwStorage from a control
        // without stores thus gives E_NOINTERFACE and a null pointer.
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Repeated calls give faces of the same control, so state set through one is seen through
        // the others. The reference is taken inside this query.
        return m_control().QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    GUID m_served;
    FakeVideoControl& (*m_control)();
};

} // namespace tovaline_test
