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

// Plays a video HAL from plain fields: a test fills the control's lists and records, and the code
// under test reads them through the HAL's interfaces. The enumerator holds its own copy of a list,
// gives out one record per call and deletes itself on its last Release. The control, the storages
// and the class factory never delete themselves, so whoever declares them must keep them alive
// until the last caller is done. The factory serves a test module's one class and reaches its
// control through a function. Slots answered here with E_NOTIMPL leave their out arguments as they
// were.
template <typename Record, typename Face> class ListEnumerator final : public Face {
public:
    // Taken by value and moved into place, so a test may change or clear its own list while an
    // enumeration is under way.
    explicit ListEnumerator(std::vector<Record> records) : m_records(std::move(records)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Only IUnknown is answered. The typed pointer comes from whoever creates the enumerator,
        // not from a query.
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because `m_refs` is gone once the object has deleted
        // itself.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHODIMP Next(ULONG count, Record* records, ULONG* fetched) override
    {
        *fetched = 0;
        // The end is tested before the record's size, so at the end a caller gets S_FALSE whatever
        // its buffer holds. At most one record is given however many are asked for: with 3 records
        // and a `count` of 5, three calls fetch one each and the fourth returns S_FALSE.
        if (count < 1 || m_next >= m_records.size())
            return S_FALSE;
        // A wrong size does not move `m_next`, so the same record can be asked for again with the
        // size set. The copy that follows overwrites the whole buffer, `dwSize` included; a caller
        // that reuses its buffer without setting the size again passes this check only if the
        // stored record carries the right size itself.
        if (records->dwSize != sizeof(Record))
            return E_INVALIDARG; // the caller must preset the size
        *records = m_records[m_next++];
        *fetched = 1;
        return S_OK;
    }

private:
    // Starts at 1 for the creator, who hands that reference on or releases it; an extra AddRef
    // after `new` would keep the object from ever being deleted.
    std::atomic<ULONG> m_refs{1};
    std::vector<Record> m_records;
    // Index of the next record to give. It only moves forward, so a second pass over the list
    // needs a new enumerator.
    size_t m_next = 0;
};

// The storages of a HAL control (its face IID_IKQHwStorage): a count and the
// descriptor of each, numbered from 1. The rest of the face answers E_NOTIMPL.
class FakeStorages : public IKQHwMediaStores {
public:
    // The defaults describe a writable store for video, so a test names only what differs from
    // that.
    struct Storage {
        std::wstring root;
        std::wstring name;
        DWORD mediaBits = 0x7; // video 0x7, audio 0x78
        BOOL readOnly = FALSE;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; } // lives on the test's stack
    // Both counts are constants above zero: no caller can take the object for destroyed, but a
    // missing or extra Release does not show here either. The control below keeps a real count for
    // that.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetStoreCount(DWORD* count) override;
    STDMETHODIMP GetStoreInfo(tagKQHalStorageDesc* info) override;
    STDMETHODIMP GetStoreName(DWORD, wchar_t**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStore(DWORD, IKQHwMediaStore**) override { return E_NOTIMPL; }
    STDMETHODIMP GetRecordCapacity(DWORD, const tagKQHwVideoStorageFormat*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFactor(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyMediaFiles(DWORD, const wchar_t*, DWORD, const wchar_t*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFile(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFileEx(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD, DWORD*, const tagKQHwVideoStorageFormat*,
                               IKQHwClip**) override;
    STDMETHODIMP EnumMediaFiles(const wchar_t*, WORD*, tagKQHwMediaFileRecord***) override { return E_NOTIMPL; }
    STDMETHODIMP AddStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP ModifyStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllStores() override { return E_NOTIMPL; }
    STDMETHODIMP FindMediaFile(const wchar_t*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP BeginStoreChanges() override { return E_NOTIMPL; }
    STDMETHODIMP EndStoreChanges() override { return E_NOTIMPL; }
    STDMETHODIMP FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**) override;

    std::vector<Storage> storages;

private:
    static wchar_t* Copy(const std::wstring& text);
};

// One set of QueryInterface, AddRef and Release overrides serves all three bases, so a reference
// taken through any face lands in the same count. The bases lie at different addresses within the
// object, so a pointer to one face must be converted by a cast the compiler can check before it is
// handed out as a void pointer.
class FakeVideoControl : public IKQHwVideoControl, public IKQHwWorkingResolutions, public IKQHwStorageBitDepths {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero has no effect beyond the number returned. A test can compare `refs` before and
    // after a piece of work to see whether every reference came back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; } // lives on the test's stack

    STDMETHODIMP GetInfo(tagKQHwInfo* info) override;
    STDMETHODIMP IsHalInCaptureMode(BOOL* answer, tagKQHwVideoStorageFormat* copy) override;
    STDMETHODIMP GetVideoFormats(IEnumKQHwVideoFormat** out) override;
    STDMETHODIMP GetVideoStorageFormat(tagKQHwVideoStorageFormat* config) override;
    STDMETHODIMP EnumCompressionFormats(const tagKQHwVideoFormat*, IEnumKQHwVideoCompressionFormat** out, double,
                                        LONG) override;
    STDMETHODIMP GetCapabilities(DWORD* record, const tagKQHwVideoStorageFormat*) override;
    STDMETHODIMP TestStorage(DWORD, DWORD, const tagKQHwVideoStorageFormat*, BOOL* first, BOOL* second) override;
    // Fixed and not backed by a field; a test that needs the other answer has to derive and
    // override it.
    STDMETHODIMP_(BOOL) HasHDXCapability() override { return FALSE; }

    // The slots the tests do not drive.
    STDMETHODIMP RenderEntry(const tagKQHwPlaylistEntry*) override { return E_NOTIMPL; }
    // From here on a refusal writes nothing, so code under test that reads an out argument without
    // looking at the result sees its own earlier value.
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
    // Shares its name with the overload further down, which takes a tagKQHwVideoFormat and returns
    // another enumerator type. The two are separate virtual slots, so a derived test that
    // overrides one leaves the other as it is, but hides it from calls made through the derived
    // type.
    STDMETHODIMP EnumStorageBitDepths(const tagKQHwVideoStorageFormat*, IKQHwEnumStorageBitDepths**) override;
    STDMETHODIMP GetOutputValue(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputValue(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputSettings(tagKQHwIOSettings*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputSettings(const tagKQHwIOSettings*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumVideoOutputs(IKQHwEnumVideoOutputs**) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterDebugCommands() override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncSource(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputConverter(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDVEFilters(IKQHwEnumDVEFilters** out) override;
    STDMETHODIMP GetLowerValue(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEffectsInfo(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLowerObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumColorSpaces(const tagKQHwVideoStorageFormat*, IKQHwEnumColorSpaces**) override;
    STDMETHODIMP FindMediaFile(const wchar_t*, BOOL, DWORD, wchar_t*, wchar_t*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPlaybackRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP IsRateSupported(double) override { return E_NOTIMPL; }
    STDMETHODIMP EnumWorkingResolutions(const tagKQHwVideoStorageFormat*, IEnumKQHwVideoFormat** out) override;

    STDMETHODIMP EnumStorageBitDepths(const tagKQHwVideoFormat*, IEnumKQHwStorageType** out) override;

    // Starts at 1 for the test's own hold, so a value of 1 after the work means that nothing is
    // still held. It is atomic so that the count stays exact when threads take and release
    // references together.
    std::atomic<ULONG> refs{1};
    tagKQHwInfo info{};
    std::vector<KQHwStorageType> storageBitDepths;
    // Not owned and not counted: the storages must outlive the last use of the control. It is null
    // until a test sets it.
    FakeStorages* stores = nullptr; // the storages, when the test gives some
    std::vector<tagKQHwVideoFormat> formats;
    std::vector<tagKQHwVideoFormat> workingResolutions;
    std::vector<tagKQHwVideoCompressionFormat> compressions;
    // Kept apart from the list, so that a control without DVE filters as a feature and one whose
    // list is merely empty can be set up differently.
    bool offersDveFilters = false;
    std::vector<tagKQHwDVEFilter> dveFilters;
    tagKQHwVideoStorageFormat current{};
    DWORD capabilities = 0;
    BOOL capturing = FALSE;
};

// `w` and `h` share one type, as do `config` and `dominance`, so the compiler does not notice
// swapped arguments.
tagKQHwVideoFormat MakeFormat(LONG config, double rate, DWORD w, DWORD h, const GUID& format, LONG dominance,
                              DWORD attributes = 0);

// A compression record as the shell UI's compression menu reads it: the
// family's caption, type, capability flags, family and item caption.
tagKQHwVideoCompressionFormat MakeCompression(ULONG vcid, DWORD flags, WORD family, const wchar_t* familyCaption,
                                              const wchar_t* item, double ratio = 0);

// The class object of a test video-HAL module: it makes nothing of its own but
// hands out the module's one control, which lives as long as the process, so
// neither the factory's references nor the control's are more than counted.
class VideoControlFactory final : public IClassFactory {
public:
    // Takes a function and not the control itself, so a factory with static lifetime can be built
    // before its control exists. The class id is copied into `m_served`, so the argument may be a
    // temporary.
    VideoControlFactory(REFCLSID served, FakeVideoControl& (*control)()) : m_served(served), m_control(control) {}
    // The module's DllGetClassObject: only its one class is served.
    HRESULT Serve(REFCLSID clsid, REFIID riid, void** ppv);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // Never zero, in keeping with an object that does not delete itself; a module can hand out the
    // same factory again after a caller has released it.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    // Accepted without being counted, since the lifetime of neither the factory nor the control
    // depends on a server lock.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    GUID m_served;
    // Returns a reference, so there is always a control to answer with and no null case to handle.
    FakeVideoControl& (*m_control)();
};

} // namespace tovaline_test
