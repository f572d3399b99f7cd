// Registering a table's storages with the two HALs, over store-set doubles.
#include "hal_doubles.h"
#include "quality_manager_double.h"

#include <vusk/client_table.h>
#include <vusk/file_names.h>

#include <tovaline_testing/temp_folder.h>

#include <corbel/notifier.h>
#include <platform/text.h>

#include <filesystem>

namespace {

const GUID kGenFormat = KQHW_FILE_FORMAT_GEN;
// Differs from kGenFormat, so that a HAL given the wrong storage's format shows up in the
// comparison.
const GUID kWaveFormat = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};

// Builds one descriptor with a newly allocated root string. Whoever holds the descriptor has to
// free that string; for m_storages, TearDown hands the whole array to
// VUSKReleaseStorageDescriptorArray2.
tagVUSKStorageDescriptor2 Storage(KQMediaType type, const std::wstring& root, KQStorageFileType recording, ULONG flags,
                                  const GUID& fileType, ULONG adapter, ULONG kind)
{
    tagVUSKStorageDescriptor2 s{};
    s.desc.type = type;
    s.desc.filetype = fileType;
    s.desc.root = SysAllocString(root.c_str());
    s.desc.flags = flags;
    s.recordingtype = recording;
    s.adaptertype = adapter;
    s.storagetype = kind;
    return s;
}

// The process's notifier: records what is sent to it.
class RecordingNotifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    using GenericObjectDouble::Init;
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t*, const tagKqDebugNotifySinkInfo*) override { return S_OK; }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        std::vector<LONG> numbers;
        // Anything but a VT_I4 is recorded as 99, which matches none of the expected numbers. A
        // value of the wrong type then fails the comparison instead of being read from the wrong
        // union member.
        for (ULONG i = 0; i < count; ++i)
            numbers.push_back(values[i].vt == VT_I4 ? values[i].lVal : 99);
        sent.push_back({name, numbers});
        return S_OK;
    }
    std::vector<std::pair<std::wstring, std::vector<LONG>>> sent;
};

// Gives each test its own HAL doubles, folder and recording notifier. m_storages stays zero until
// a test calls ThreeStorages.
class AddStorages : public vusk_test::QualityManagerTest {
protected:
    void SetUp() override
    {
        QualityManagerTest::SetUp();
        m_notifier = new RecordingNotifier;
        // Puts the double in the place of the process's notifier, where the code under test finds
        // it by class id. The fixture keeps its own reference, so a test can still read what was
        // sent after the call.
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(m_notifier)), S_OK);
    }
    void TearDown() override
    {
        // Also runs for tests that never called ThreeStorages; the array is then still zero, with
        // a count of 0 and a null pointer.
        VUSKReleaseStorageDescriptorArray2(m_storages);
        // The fixture's reference to the notifier is given up after this, so the object is still
        // alive for whatever the base class does while it cleans up.
        QualityManagerTest::TearDown();
        if (m_notifier)
            m_notifier->Release();
    }
    std::wstring Folder(const char* name)
    {
        // The folder is made first, so that the storage counts as reachable when it is registered.
        std::filesystem::create_directories(m_folder / name);
        return platform::FromUtf8((m_folder / name).string());
    }
    // A writable video storage, a read-only storage that records sound and is
    // also a video storage, and a root that cannot be reached.
    void ThreeStorages()
    {
        m_storages.count = 3;
        // CoTaskMemAlloc leaves the memory uninitialised, so all three elements must be assigned
        // before the array is used or released.
        m_storages.pstgdesc =
            static_cast<tagVUSKStorageDescriptor2*>(CoTaskMemAlloc(3 * sizeof(tagVUSKStorageDescriptor2)));
        // The last two numbers differ from each other and from those of the next storage, so
        // swapped adapter and storage types would show in dwStorageValue1 and dwStorageValue2.
        m_storages.pstgdesc[0] = Storage(KQ_MT_IMAGE, Folder("video"), KQ_SF_GEN, 0x4, kGenFormat, 5, 7);
        m_storages.pstgdesc[1] = Storage(static_cast<KQMediaType>(KQ_MT_IMAGE | KQ_MT_AUDIO), Folder("sound"),
                                         KQ_SF_WAVE, 0x1, kWaveFormat, 6, 8);
        // On Linux no directory can be created under /proc, not even by root, so this root stays
        // out of reach whatever rights the test runs with.
        m_storages.pstgdesc[2] = Storage(KQ_MT_IMAGE, L"/proc/vusk-unreachable/media", KQ_SF_GEN, 0, kGenFormat, 5, 7);
    }

    tagVUSKStorageDescriptorArray2 m_storages{};
    vusk_test::HalDoubles m_hal;
    RecordingNotifier* m_notifier = nullptr;
};

TEST_F(AddStorages, EachUsableStorageIsRegisteredOnceWithEachHalThatTakesIt)
{
    ThreeStorages();
    ULONG types = 0;
    ASSERT_EQ(VUSKAddStoragesToHALs(&m_storages, L"Media Files", &types), S_OK);
    // The result is the union over the registered storages: the image bit comes from the first
    // two, the audio bit from the second.
    EXPECT_EQ(types, static_cast<ULONG>(KQ_MT_IMAGE | KQ_MT_AUDIO));

    // The unreachable root is skipped; the other two reach the video HAL once each.
    ASSERT_EQ(m_hal.video.added.size(), 2u);
    const tagKQHalStorageDesc& video = m_hal.video.added[0].description;
    EXPECT_EQ(video.dwFieldMask, 0xE397u);
    EXPECT_EQ(video.dwMediaType, 1u);
    EXPECT_EQ(video.dwCapabilities, static_cast<DWORD>(KQ_SF_GEN));
    EXPECT_EQ(video.bPrimary, TRUE);
    EXPECT_EQ(video.bExcluded, FALSE);
    EXPECT_EQ(video.fileFormat, kGenFormat);
    EXPECT_EQ(video.dwStorageValue1, 5u);
    EXPECT_EQ(video.dwStorageValue2, 7u);
    EXPECT_EQ(video.dwExtraFlag, 1u);
    EXPECT_EQ(m_hal.video.added[0].name, m_storages.pstgdesc[0].desc.root);
    EXPECT_NE(m_hal.video.added[0].folder.find(L"video"), std::wstring::npos);
    // The second argument names a folder below the storage's root. It is created for the writable
    // storage, while the read-only one, checked further down, must be left as it was.
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "video" / "Media Files"));

    // A read-only storage that records no video type is a read-only video storage ...
    const tagKQHalStorageDesc& soundAsVideo = m_hal.video.added[1].description;
    EXPECT_EQ(soundAsVideo.dwMediaType, 1u);
    EXPECT_EQ(soundAsVideo.dwCapabilities, 0u);
    EXPECT_EQ(soundAsVideo.bExcluded, TRUE);
    EXPECT_EQ(soundAsVideo.dwExtraFlag, 0u);
    // ... and an audio storage that records its sound types, still not writable.
    ASSERT_EQ(m_hal.audio.added.size(), 1u);
    const tagKQHalStorageDesc& sound = m_hal.audio.added[0].description;
    EXPECT_EQ(sound.dwMediaType, 2u);
    EXPECT_EQ(sound.dwCapabilities, static_cast<DWORD>(KQ_SF_WAVE));
    EXPECT_EQ(sound.bExcluded, TRUE);
    EXPECT_EQ(sound.fileFormat, kWaveFormat);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "sound" / "Media Files"));

    // One store change on each HAL around dropping the old storages and adding the new.
    for (const vusk_test::StoresDouble* hal : {&m_hal.video, &m_hal.audio}) {
        EXPECT_EQ(hal->removals, 1);
        EXPECT_EQ(hal->ends, 1);
        EXPECT_EQ(hal->nesting, 0);
    }
    // Then everyone hears that the storages changed.
    ASSERT_EQ(m_notifier->sent.size(), 1u);
    EXPECT_EQ(m_notifier->sent[0].first, L"KQ_HAL_STORAGE_MODIFICATION");
    EXPECT_EQ(m_notifier->sent[0].second, (std::vector<LONG>{3, 0, -1}));
}

TEST_F(AddStorages, AStorageTheHalRefusesIsNotReported)
{
    ThreeStorages();
    // S_FALSE passes SUCCEEDED, yet here it counts as a refusal. The HAL was asked, so its list
    // has one entry, but the audio bit is missing from the reported types.
    m_hal.audio.addResult = S_FALSE;
    ULONG types = 0;
    ASSERT_EQ(VUSKAddStoragesToHALs(&m_storages, nullptr, &types), S_OK);
    EXPECT_EQ(types, static_cast<ULONG>(KQ_MT_IMAGE));
    EXPECT_EQ(m_hal.audio.added.size(), 1u);

    // Now both HALs refuse. The call as a whole still succeeds, and types, which holds KQ_MT_IMAGE
    // from the call before, has to drop to 0.
    m_hal.video.addResult = E_FAIL;
    ASSERT_EQ(VUSKAddStoragesToHALs(&m_storages, nullptr, &types), S_OK);
    EXPECT_EQ(types, 0u);
}

TEST_F(AddStorages, WithoutAHalNothingIsRegistered)
{
    ThreeStorages();
    // Hals() is shared state that outlives the test, so the old controls are put back right after
    // the one call that needs the change. The check in between is an EXPECT, which does not return
    // early and so cannot skip that step.
    vusk::HalControls saved = vusk::Hals();
    vusk::Hals().audio = [](REFIID, void** out) {
        *out = nullptr;
        return static_cast<HRESULT>(E_NOINTERFACE);
    };
    // Starts at a non-zero value, so that the 0 expected below proves the failing call cleared it.
    ULONG types = 7;
    EXPECT_EQ(VUSKAddStoragesToHALs(&m_storages, nullptr, &types), E_NOINTERFACE);
    vusk::Hals() = saved;
    EXPECT_EQ(types, 0u);
    // A missing audio HAL must keep the video HAL from being touched as well: its old storages are
    // not dropped, so a failed call leaves the earlier registration in place.
    EXPECT_EQ(m_hal.video.removals, 0);
    EXPECT_TRUE(m_hal.video.added.empty());
    // The cast picks the overload; a bare nullptr would fit both the array form and the table
    // form.
    EXPECT_EQ(VUSKAddStoragesToHALs(static_cast<const tagVUSKStorageDescriptorArray2*>(nullptr), nullptr, &types),
              E_POINTER);
}

// A media table that hands out its storages and records the scanning switch.
class StorageTable final : public tovaline_test::FixtureObject<IVUSKTable2> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // One pointer can serve all three interfaces because they form a single inheritance chain.
        if (iid != IID_IUnknown && iid != IID_IVUSKTable && iid != IID_IVUSKTable2)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init(ULONG) override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP AddDataSource(ULONG, tagVUSKChannel*, tagVUSKDataSource*, tagVUSKQualityDescriptor*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveDataSource(ULONG, KQMediaType, BSTR, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetChannelEnum(ULONG, IEnumVUSKChannel**) override { return E_NOTIMPL; }
    // The older form is refused, so the storages registered in the test must have come through
    // GetStorageDescriptors2.
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray*) override { return E_NOTIMPL; }
    STDMETHODIMP StorageScanning(long enable) override
    {
        scanning = enable;
        return S_OK;
    }
    STDMETHODIMP GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors) override
    {
        // Each call allocates a new array and a new root string and keeps no pointer to either, so
        // both belong to the caller from here on.
        descriptors->count = 1;
        descriptors->pstgdesc =
            static_cast<tagVUSKStorageDescriptor2*>(CoTaskMemAlloc(sizeof(tagVUSKStorageDescriptor2)));
        descriptors->pstgdesc[0] = Storage(KQ_MT_IMAGE, root, KQ_SF_GEN, 0, kGenFormat, 1, 1);
        return S_OK;
    }
    std::wstring root;
    // Neither on nor off, so a 1 afterwards shows that StorageScanning was really called.
    long scanning = -1;
};

TEST_F(AddStorages, TheTableFormRegistersTheTablesStoragesAndStartsScanning)
{
    StorageTable table;
    table.root = Folder("table");
    ULONG types = 0;
    ASSERT_EQ(VUSKAddStoragesToHALs(static_cast<IVUSKTable*>(&table), L"Media Files", &types), S_OK);
    EXPECT_EQ(types, static_cast<ULONG>(KQ_MT_IMAGE));
    ASSERT_EQ(m_hal.video.added.size(), 1u);
    EXPECT_EQ(m_hal.video.added[0].name, table.root);
    EXPECT_EQ(table.scanning, 1);
    EXPECT_EQ(VUSKAddStoragesToHALs(static_cast<IVUSKTable*>(nullptr), nullptr, &types), E_POINTER);
}

} // namespace

namespace {

// Uses no fixture, and so installs no HAL doubles. The outputs start with values that the failing
// calls have to clear: "x" as the clip name, KQ_MT_AUDIO as the type and 9 as the storage id.
TEST(PathQueries, WithoutAVideoHalNoStorageHoldsThePath)
{
    wchar_t clip[64] = L"x";
    KQMediaType type = KQ_MT_AUDIO;
    EXPECT_TRUE(FAILED(VUSKGetClipNameAndMediaTypeFromFullPath(L"/media/Clip1cmp.gen", 64, clip, &type)));
    EXPECT_EQ(type, KQ_MT_NONE);
    EXPECT_STREQ(clip, L"");
    // A null path or a null output gives exactly E_POINTER, which sets a wrong call apart from a
    // path that no storage holds.
    EXPECT_EQ(VUSKGetClipNameAndMediaTypeFromFullPath(nullptr, 64, clip, &type), E_POINTER);
    EXPECT_EQ(VUSKGetClipNameAndMediaTypeFromFullPath(L"/media/Clip1cmp.gen", 64, clip, nullptr), E_POINTER);

    tagKQHalStorageDesc description{};
    description.dwStorageId = 9;
    EXPECT_TRUE(FAILED(VUSKGetStorageDescFromPath(L"/media/Clip1cmp.gen", &description)));
    EXPECT_EQ(description.dwStorageId, 0u);
    EXPECT_EQ(description.pszRootPath, nullptr);
    EXPECT_EQ(VUSKGetStorageDescFromPath(L"/media/Clip1cmp.gen", nullptr), E_POINTER);
}

} // namespace
