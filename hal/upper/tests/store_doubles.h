// A small owner for the store set and the clips with the HAL control's
// operations, a registry with the HAL file parsers, and tiny test pictures.
#pragma once

#include "stores/store_owner.h"
#include "stores/stores.h"

#include <corbel/generic_objects.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format_ids.h>
#include <pendra/codec_manager.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fennix_test {

// The record-capacity test depends on this size: 64 x 36 pixels at 2 bytes each are 4608 bytes,
// which fit in one 8192-byte unit. A picture larger than that unit would change the frame counts
// expected there.
constexpr LONG kPictureWidth = 64;
constexpr LONG kPictureHeight = 36;

// The default `vcid` of 1 is also one of the identifiers in TestOwner's `compressions`, so a
// format made without arguments can be recorded. Tests pass 0 or 0x100 when they want a format
// whose compression is refused.
inline tagKQHwVideoStorageFormat SmallFormat(const GUID& pixels = VEMTUID_CbYCrY_16, DWORD vcid = 1)
{
    tagKQHwVideoStorageFormat f{};
    // The record and the format nested in it each carry their own size, so both are set; the
    // braces above have already zeroed every other field.
    f.dwSize = sizeof f;
    f.format.dwSize = sizeof f.format;
    f.format.dwVersion = 3;
    f.format.videoConfig = KQVC_Custom;
    f.format.dFrameRate = 25;
    f.format.dwWidth = kPictureWidth;
    f.format.dwHeight = kPictureHeight;
    f.format.idImageFormat = pixels;
    f.format.dwAspectNumerator = 16;
    f.format.dwAspectDenominator = 9;
    f.dwHalFields[0] = sizeof(tagKQHwVideoCompressionFormat);
    f.vcid = vcid;
    f.dwFromProject = KQHWCOMP_RATIO;
    f.dRatio = 1.0;
    return f;
}

// Compressions offered by the owner: identifiers in order.
class CompressionList final : public IEnumKQHwVideoCompressionFormat {
public:
    explicit CompressionList(std::vector<DWORD> ids) : m_ids(std::move(ids)) {}
    // Knows no interface at all, not even IUnknown, and clears the caller's pointer before saying
    // so.
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first because the member can't be read once the object has deleted
        // itself.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    // Hands out one record a call whatever number is asked for, and fills in `vcid` alone. With
    // {0x10, 1} the calls give 0x10, then 1, then S_FALSE with `fetched` at 0. Both pointers must
    // be valid, since they are written without a check.
    STDMETHODIMP Next(ULONG, tagKQHwVideoCompressionFormat* records, ULONG* fetched) override
    {
        *fetched = 0;
        if (m_next >= m_ids.size())
            return S_FALSE;
        records->vcid = m_ids[m_next++];
        *fetched = 1;
        return S_OK;
    }

private:
    std::vector<DWORD> m_ids;
    size_t m_next = 0;
    // Starts at 1: whoever creates the object owns that reference, so no AddRef follows `new`.
    ULONG m_refs = 1;
};

// A record clip that only ends its store's recording when it goes.
class RecordClipStandIn final : public IUnknown {
public:
    // Holds a reference on the store for as long as the recording lasts; the final Release gives
    // it back.
    explicit RecordClipStandIn(fennix::CFENNIXStore* store) : m_store(store) { m_store->AddRef(); }
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0) {
            // EndRecording comes before the store's Release, because this object's reference may
            // be the last one keeping the store alive.
            m_store->EndRecording();
            m_store->Release();
            delete this;
        }
        return n;
    }
    std::wstring colour;
    std::wstring alpha;
    tagKQHwVideoStorageFormat format{};

private:
    fennix::CFENNIXStore* m_store;
    ULONG m_refs = 1;
};

// Answers the stores' callbacks from public fields. Tests set some of them before a call, such as
// `freeBytes`, `divisor` or `lookupIndex`, and read others after it, such as `storeChanges`. The
// owner is a member of the fixture, so its reference count is merely a number and reaching zero
// deletes nothing.
class TestOwner final : public fennix::CFENNIXStoreOwner {
public:
    ULONG OwnerAddRef() override { return static_cast<ULONG>(++refs); }
    ULONG OwnerRelease() override { return static_cast<ULONG>(--refs); }
    HRESULT AddErrorMessage(UINT id, HRESULT code) override
    {
        // While collection is switched off a message is dropped, not kept for later.
        if (collecting)
            errors.emplace_back(id, code);
        return 0;
    }
    HRESULT ClearErrors() override
    {
        errors.clear();
        ++clears;
        return 0;
    }
    BOOL SetErrorCollection(BOOL on) override
    {
        // The former state is returned so that a caller can put it back after a quiet stretch.
        const BOOL previous = collecting;
        collecting = on;
        return previous;
    }
    HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) override
    {
        *format = current;
        return S_OK;
    }
    void GetRasterSize(DWORD* width, DWORD* height) override
    {
        *width = kPictureWidth;
        *height = kPictureHeight;
    }
    HRESULT GetFreeBytes(const wchar_t*, ULONGLONG* bytes) override
    {
        *bytes = freeBytes;
        return freeResult;
    }
    double FrameDivisor() override { return divisor; }
    DWORD CapabilityFlags() override { return 0; }
    void OnStoresChanged() override { ++storeChanges; }
    HRESULT EnumCompressions(IEnumKQHwVideoCompressionFormat** out) override
    {
        *out = new CompressionList(compressions);
        return S_OK;
    }
    // The parser comes from the HAL's own factory, so the clips of these tests are real files on
    // disk.
    HRESULT CreateFileParser(IKQHwFileParser** parser) override { return fennix::FENNIXCreateFileParser(parser); }
    HRESULT LookupStoreOfMedia(const void* description, DWORD* index) override
    {
        // Only the address of the description is compared; its content is never read. Any address
        // but that of `lookupKey` fails and leaves `index` as it was.
        if (description != &lookupKey)
            return E_FAIL;
        *index = lookupIndex;
        return S_OK;
    }
    BOOL IsFixedSizeCodec(REFGUID) override { return FALSE; }
    SWCodecManager* CodecManager() override
    {
        // The manager is made at the first request. If Initialize fails it is dropped and null is
        // returned, and the next request tries again. The pointer is handed out without an AddRef:
        // the owner's single reference is released in its destructor.
        if (!codecs) {
            codecs = new SWCodecManager();
            if (FAILED(codecs->Initialize())) {
                codecs->Release();
                codecs = nullptr;
            }
        }
        return codecs;
    }
    ~TestOwner()
    {
        if (codecs)
            codecs->Release();
    }
    HRESULT SetTransferMode(DWORD mode) override
    {
        transferModes.push_back(mode);
        return S_OK;
    }
    HRESULT ShowStillImage(BOOL, IKQImage*, BOOL) override
    {
        ++stills;
        return S_OK;
    }
    HRESULT BeginTimeChange() override
    {
        // A balance rather than a total: it returns to 0 when each begin has met its end.
        ++timeChanges;
        return S_OK;
    }
    HRESULT EndTimeChange() override
    {
        --timeChanges;
        return S_OK;
    }
    HRESULT CreateRecordClip(fennix::CFENNIXStore* store, const tagKQHwVideoStorageFormat& format,
                             const wchar_t* colourName, const wchar_t* alphaName, IUnknown** clip) override
    {
        auto* standIn = new RecordClipStandIn(store);
        standIn->colour = colourName;
        standIn->alpha = alphaName;
        standIn->format = format;
        // The one reference belongs to the caller through `clip`. This copy of the pointer is not
        // counted, so read it only while the caller still holds the clip.
        lastRecordClip = standIn;
        *clip = standIn;
        return S_OK;
    }
    HRESULT CreateRecordClipList(fennix::CFENNIXStore* store, IUnknown** list) override
    {
        *list = new RecordClipStandIn(store);
        return S_OK;
    }
    HRESULT ReleaseAllBitmapEntries() override
    {
        ++bitmapReleases;
        return S_OK;
    }
    HRESULT FillImageWithBitmap(DWORD type, IKQImage*) override
    {
        bitmapTypes.push_back(type);
        return S_OK;
    }
    // Adding 1 lets a test see that its value came through: 4 gives 5. Without a lower HAL the
    // answer is 0 for every value.
    LONG QueryRTEffectSupport(DWORD value) override { return hasLowerHal ? static_cast<LONG>(value + 1) : 0; }

    bool HasError(UINT id, HRESULT code) const
    {
        // The identifier and the code must match within the same entry, not in two different ones.
        for (const auto& e : errors)
            if (e.first == id && e.second == code)
                return true;
        return false;
    }

    LONG refs = 1;
    std::vector<std::pair<UINT, HRESULT>> errors;
    int clears = 0;
    BOOL collecting = TRUE;
    tagKQHwVideoStorageFormat current = SmallFormat();
    ULONGLONG freeBytes = 1ull << 30;
    HRESULT freeResult = S_OK;
    double divisor = 1.0;
    int storeChanges = 0;
    // The order matters. A format with `vcid` 0x11 shares a bit with both entries, and the
    // recording test expects the first one, 0x10, to win.
    std::vector<DWORD> compressions{0x10, 1};
    std::vector<DWORD> transferModes;
    int stills = 0;
    int timeChanges = 0;
    int bitmapReleases = 0;
    std::vector<DWORD> bitmapTypes;
    bool hasLowerHal = false;
    RecordClipStandIn* lastRecordClip = nullptr;
    SWCodecManager* codecs = nullptr;
    int lookupKey = 0;
    DWORD lookupIndex = 0;
};

// A process registry with the HAL file parsers, made once per test suite.
// Adds the folder `root` to `stores` as a primary store of media management named
// `label`; gives the store's index, 0 when the stores refuse it.
inline DWORD AddMediaManagementStore(IKQHwMediaStores* stores, std::wstring root, std::wstring label,
                                     const GUID& format = KQHW_FILE_FORMAT_GEN, BOOL excluded = FALSE)
{
    tagKQHalStorageDesc info{};
    info.dwFieldMask = KQHW_STORE_MASK_MEDIA_MANAGEMENT;
    info.dwMediaType = 1;
    info.dwCapabilities = 0x4;
    // The strings are taken by value so that the description can point at writable text that lives
    // until AddStore returns.
    info.pszRootPath = root.data();
    info.pszText2 = label.data();
    info.bPrimary = TRUE;
    info.bExcluded = excluded;
    info.fileFormat = format;
    // Zero can stand for failure because registered stores are numbered from 1.
    return SUCCEEDED(stores->AddStore(&info)) ? info.dwStorageId : 0;
}

// The order counts: the registry path is set and the old generic objects are dropped before the
// parsers are registered, and the generic objects are set up again only afterwards, on the new
// registry. A failed ASSERT leaves this function alone; the caller carries on with the failure
// recorded.
inline void RegisterFileParsers(const std::filesystem::path& folder)
{
    const std::string bin = TOVALINE_BIN_DIR;
    const std::filesystem::path db = folder / "registry.db";
    platform::SetRegistryPath(platform::FromUtf8(db.string()));
    KQTermGenericObjects();
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                "' register '" + bin + "/libZandor.so' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
}

// A store set over the test owner with store folders below a scratch folder.
class StoreSetFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_registry = tovaline_test::MakeTempFolder("fennix_stores_registry");
        RegisterFileParsers(s_registry);
    }
    static void TearDownTestSuite()
    {
        // The generic objects go first, since the registry they were set up on lies in the folder
        // deleted next.
        KQTermGenericObjects();
        std::filesystem::remove_all(s_registry);
    }
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder(std::string("fennix_stores_") +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stores = new fennix::CFENNIXStores(&owner);
        ASSERT_EQ(stores->Initialize(), S_OK);
    }
    void TearDown() override
    {
        if (stores) {
            // The test's reference must be the last one. A store set still held by something else
            // gives a count above 0 here.
            EXPECT_EQ(stores->Release(), 0u);
        }
        // Every store, clip and control made by the test is gone with the set.
        EXPECT_EQ(fennix::LiveObjectCount(), 0);
        std::filesystem::remove_all(m_folder);
    }

    std::wstring Folder(const std::string& name)
    {
        // An existing folder is no error, so a test can call this again with the same name just to
        // get the path. The path has no separator at its end.
        std::filesystem::create_directories(m_folder / name);
        return platform::FromUtf8((m_folder / name).string());
    }

    // Registers a folder as the next store.
    DWORD AddStore(const std::string& name, const GUID& format = KQHW_FILE_FORMAT_GEN, BOOL readOnly = FALSE)
    {
        // The name serves both as folder and as label. `readOnly` becomes the store's excluded
        // flag, which makes creating and deleting files in it fail.
        const DWORD index = AddMediaManagementStore(stores, Folder(name), platform::FromUtf8(name), format, readOnly);
        EXPECT_NE(index, 0u);
        return index;
    }

    // The pointer is borrowed and lasts only while the set keeps the store. Index 0 is valid here
    // too and gives the default store, which takes full paths instead of clip names.
    fennix::CFENNIXStore* Store(DWORD index)
    {
        IKQHwMediaStore* store = nullptr;
        EXPECT_EQ(stores->GetStore(index, &store), S_OK);
        if (store)
            store->Release(); // the row keeps it
        return static_cast<fennix::CFENNIXStore*>(static_cast<IKQHwMediaStore3*>(store));
    }

    static std::filesystem::path s_registry;
    std::filesystem::path m_folder;
    // Declared before `stores` and destroyed after TearDown has released the set, so the set can
    // call its owner up to its end.
    TestOwner owner;
    fennix::CFENNIXStores* stores = nullptr;
};

inline std::filesystem::path StoreSetFixture::s_registry;

} // namespace fennix_test
