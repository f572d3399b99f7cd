/*
 * Sets up a small working media table on disk and in the registry, and asks it what plays at a
 * given time. Start writes the registry entries, loads the audio stores and creates the table.
 * AddPiece writes a clip through the stores and then enters a data source for it, BuildCaches
 * turns the table's contents into one cache per quality, and Lookup queries those caches. They
 * work on one State object, so the calls must come in that order. The free functions handle the
 * quality manager without a table.
 */
#include "media_table_lookup.h"

#include "audio_data.h"
#include "channel_format.h"
#include "hw_clip.h"
#include "media_storages.h"
#include "served_classes.h"

#include <vusk/audio_qf_cache.h>
#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/data_source_info.h>
#include <vusk/qfx_cache.h>
#include <vusk/quality.h>
#include <vusk/quality_managers.h>
#include <vusk/records.h>
#include <vusk/table_adapters.h>

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/hal_records.h>
#include <corbel/parser_interfaces.h>
#include <corbel/registry_keys.h>
#include <harlen/parser_classes.h>
#include <platform/com.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace sonvar_test {

namespace {

// Media management looks the class of each quality manager up once in a
// process: the audio one is registered before the first test asks for it.
class AudioQualityManagerClass final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("sonvar_quality_class");
        // The registry path is global to the process, so the former one is kept and put back
        // below; later code then doesn't write into this folder's registry.
        const std::wstring previous = platform::RegistryPath();
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        VUSKRegisterQualityManager(KQ_MT_AUDIO, CLSID_VUSKAudioQualityManager, L"Audio Quality Manager", L"1.0.0.0");
        platform::ComPtr<IUnknown> unused;
        // Asked for its effect on the process: the pointer is released when SetUp ends.
        VUSKGetQualityManager(KQ_MT_AUDIO, IID_IVUSKQualityManager, unused.put_void());
        platform::SetRegistryPath(previous);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

private:
    std::filesystem::path m_folder;
};

// The initializer runs before main, early enough for the test run to call SetUp. The framework
// takes ownership and deletes the environment, so nothing here does.
[[maybe_unused]] ::testing::Environment* const g_qualityClass =
    ::testing::AddGlobalTestEnvironment(new AudioQualityManagerClass);

// One source for the descriptor, so that the quality stored, the one given to a data source and
// the one whose identifier is asked for agree field by field. Two families differ in videoformat
// alone.
tagVUSKQualityDescriptor Quality(ULONG family)
{
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_AUDIO;
    quality.u.audio.samplerate = 48000;
    quality.u.audio.bitdepth = 24;
    quality.u.audio.videoformat = family;
    return quality;
}

} // namespace

// The audio control as the process finds it: a generic object whose faces
// are those of the control's store set. Not file-local: the table's state,
// declared in the header, holds one.
class MediaTableAudioControl final : public tovaline_test::FixtureObject<IKQGeneric> {
public:
    // The pointer is borrowed, not counted: the stores must outlive the control.
    explicit MediaTableAudioControl(IKQHwMediaStores* stores) : m_stores(stores) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric) {
            *out = static_cast<IKQGeneric*>(this);
            AddRef();
            return S_OK;
        }
        // Other interfaces come from the store set, so the control adds no reference to itself for
        // them.
        return m_stores->QueryInterface(iid, out);
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

private:
    IKQHwMediaStores* m_stores;
};

namespace {

void ServeFrom(const GUID& clsid, const char* module)
{
    // The braced text of a GUID is 38 characters, 39 with its terminator, so it fits.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    // The null name addresses the key's default value, which is where COM looks for the module's
    // path.
    tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32", nullptr,
                                     BuiltModule(module));
}

} // namespace

// Does what Start does for the manager, but keeps no reference past the call. A failed creation is
// returned before anything is set.
HRESULT InstallAudioQualityManager()
{
    platform::ComPtr<IVUSKQualityManager> manager;
    const HRESULT hr = VUSKCreateQualityManager(KQ_MT_AUDIO, nullptr, IID_IVUSKQualityManager, manager.put_void());
    return FAILED(hr) ? hr : KQSetGenericObject(CLSID_VUSKAudioQualityManager, FALSE, manager.get());
}

GUID StoreAudioQuality(ULONG family)
{
    const tagVUSKQualityDescriptor quality = Quality(family);
    GUID qid = GUID_NULL;
    VUSKStoreQualityDescriptor(&quality, &qid);
    return qid;
}

// Member order matters. The stores are built from the lock and the clip table, the clip table from
// the blocks, and the control keeps the address of the stores; destruction runs in reverse, so
// users go before what they use.
struct MediaTable::State {
    explicit State(std::filesystem::path where) : folder(std::move(where)) {}
    std::filesystem::path folder;
    std::recursive_mutex lock;
    sonvar::CReadAheadCache blocks;
    sonvar::CAudioClipTable clips{blocks, nullptr};
    sonvar::CAudioMediaStores stores{nullptr, lock, clips};
    MediaTableAudioControl control{&stores};
    platform::ComPtr<IVUSKQualityManager> manager;
    platform::ComPtr<IVUSKTable> table;
    std::vector<BSTR> names;
    // Last, so that its translators go before the clips they read.
    std::unique_ptr<CQfxDataSourceCache> cache;
};

MediaTable::MediaTable(const std::filesystem::path& folder) : m(std::make_unique<State>(folder))
{
}

MediaTable::~MediaTable()
{
    // The waveform folder the test's clips used is not kept for the next test.
    InvalidateZpwRootPath();
    // The caches were built from the table, so they go first. The table is null when Start failed
    // before creating it. Its names are freed after the table is released, since the data sources
    // were added with pointers to them.
    m->cache.reset();
    if (m->table)
        m->table->Term();
    m->table = nullptr;
    for (BSTR name : m->names)
        SysFreeString(name);
}

HRESULT MediaTable::Start()
{
    ServeFrom(CLSID_VUSKTable, "libvusk.so");
    // Media files are found by their extension, as the parsers' module registers them;
    // the class itself stays served from that module.
    const wchar_t* const wav[] = {L"WAV"};
    HRESULT hr = KQRegisterFileParser(sonvar::CLSID_SonvarWavParser, GetModuleHandleW(L"libcorbel.so"), L"WAV", 2,
                                      0x30003, wav, 1);
    if (FAILED(hr))
        return hr;
    // Must follow the registration above, which was given another module's handle: the last path
    // written for the class is the one that stands.
    ServeFrom(sonvar::CLSID_SonvarWavParser, "libharlen.so");
    ServeFrom(CLSID_KQMediaFileParserZPW, "libharlen.so");
    InvalidateZpwRootPath();
    // The reference stays in State, so the manager lives at least as long as this object.
    hr = VUSKCreateQualityManager(KQ_MT_AUDIO, nullptr, IID_IVUSKQualityManager, m->manager.put_void());
    if (SUCCEEDED(hr))
        hr = KQSetGenericObject(CLSID_VUSKAudioQualityManager, FALSE, m->manager.get());
    if (FAILED(hr))
        return hr;
    // One storage of the audio control's holds the clips.
    std::filesystem::create_directories(m->folder);
    wchar_t family[1024] = {};
    hr = KQConstructVersionRegKey(L"Hardware\\Audio\\QB Audio Hal", nullptr, family, 1024);
    if (FAILED(hr))
        return hr;
    // AddPiece asks the stores for number 1, the number in this key's name. The key has to be
    // complete before the stores are loaded below.
    const std::wstring key = std::wstring(family) + L"\\Storage #1";
    tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, key, L"Name", L"Clips");
    tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, key, L"Path", m->folder.wstring());
    HKEY storage = nullptr;
    // The strings above already made the key, so this opens it, to write a value that is a number.
    // The call returns a Win32 error code rather than an HRESULT, hence the comparison with zero.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &storage, nullptr) != 0)
        return E_FAIL;
    const DWORD active = 1;
    RegSetValueExW(storage, L"Active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&active), sizeof active);
    RegCloseKey(storage);
    if (FAILED(hr = m->blocks.Reset(48000)) || FAILED(hr = m->stores.Load()))
        return hr;
    // The control and the quality manager are both in place before the table is created.
    hr = KQSetGenericObject(CLSID_KQHwAudioControl, FALSE, &m->control);
    if (SUCCEEDED(hr))
        hr = KQCoCreateInstance(CLSID_VUSKTable, IID_IVUSKTable, m->table.put_void());
    if (SUCCEEDED(hr))
        hr = m->table->Init(0);
    return hr;
}

// With no values given, the copy in the other overload moves nothing.
HRESULT MediaTable::AddPiece(const GUID& channel, const wchar_t* clip, int64_t start, int64_t samples, ULONG family,
                             const GUID& content)
{
    return AddPiece(channel, clip, start, samples, family, content, {});
}

// Composes the path without looking at the disk: clip "A1" gives A1.wav in the folder, whether or
// not it has been written.
std::filesystem::path MediaTable::FileOf(const wchar_t* clip) const
{
    return m->folder / (std::wstring(clip) + L".wav");
}

// Needs a successful Start. The clip is written and flushed before the table hears of it, so a
// failure on the way adds no data source. The samples go at the clip's own beginning; start
// affects the data source alone. The length must not be negative and must fit a DWORD, as the
// block's count is one.
HRESULT MediaTable::AddPiece(const GUID& channel, const wchar_t* clip, int64_t start, int64_t samples, ULONG family,
                             const GUID& content, const std::vector<float>& values)
{
    platform::ComPtr<IKQHwMediaStore> store;
    HRESULT hr = m->stores.GetStore(1, store.put());
    if (FAILED(hr))
        return hr;
    sonvar::tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
    platform::ComPtr<IKQHwClip> made;
    // The format parameter is typed for video, so the audio format is passed through a cast.
    hr = store->OpenMediaFile(clip, 0x1000, 0, nullptr, reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format),
                              made.put(), sonvar::CLSID_SonvarWavParser);
    platform::ComPtr<IKQHwAudioClip> audio;
    if (SUCCEEDED(hr))
        hr = made->QueryInterface(IID_IKQHwAudioClip, audio.put_void());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<sonvar::CKQAudioData> block;
    // Takes over the reference the new object starts with, without adding another.
    block.attach(new sonvar::CKQAudioData());
    block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
    block->SetCount(static_cast<DWORD>(samples));
    // Copies the shorter of the two lengths: 3 values for 48000 samples fill the first 3, and 5
    // values for 2 samples stop after 2, inside the buffer.
    if (auto* written = static_cast<float*>(block->GetChannelBuffer(0)))
        std::copy_n(values.begin(), std::min<std::size_t>(values.size(), static_cast<std::size_t>(samples)), written);
    if (FAILED(hr = audio->AppendClipAudio(block.get())) || FAILED(hr = audio->FlushClip()))
        return hr;

    BSTR name = SysAllocString(clip);
    // Kept even if adding the data source fails; the destructor frees it.
    m->names.push_back(name);
    tagVUSKDataSource source{};
    source.clipname = name;
    source.planes = 0x800000;
    // Both are in samples at 48 kHz: start 48000 with 96000 samples covers seconds 1 to 3 of the
    // channel.
    source.start = start;
    source.duration = samples;
    source.id = content;
    // The same for each piece, so creation time can't tell two pieces apart.
    source.createtime = {1, 0};
    tagVUSKQualityDescriptor quality = Quality(family);
    tagVUSKChannel named{channel, KQ_MT_AUDIO};
    return m->table->AddDataSource(0xFFFFFFFFu, &named, &source, &quality);
}

// The set of qualities is taken from the table at this moment: after adding a piece of a new
// quality, call this again. A failed table lookup leaves the earlier caches in place; past that
// point they are replaced.
HRESULT MediaTable::BuildCaches(const GUID& channel)
{
    platform::ComPtr<IVUSKTableInspector> inspector;
    HRESULT hr = m->table->QueryInterface(IID_IVUSKTableInspector, inspector.put_void());
    if (FAILED(hr))
        return hr;
    tagVUSKChannel named{channel, KQ_MT_AUDIO};
    tagVUSKLookupCriteria criteria{-86400.0, 172800.0, 0, 0, GUID_NULL};
    tagVUSKLookupResult result{};
    if (FAILED(hr = inspector->Lookup(&named, &criteria, &result)))
        return hr;
    m->cache = std::make_unique<CQfxDataSourceCache>();
    std::vector<GUID> qualities;
    // Collects each quality once, in order of first appearance: sources with qualities A, B, A
    // give A, B. A channel without sources gives an empty cache and still succeeds.
    for (uint32_t i = 0; i < result.adsrc.count; ++i)
        if (std::find(qualities.begin(), qualities.end(), result.adsrc.pdsrcs[i].qid) == qualities.end())
            qualities.push_back(result.adsrc.pdsrcs[i].qid);
    for (const GUID& qid : qualities) {
        auto quality = std::make_unique<CAudioQfDataSourceCache>();
        hr = quality->Init(inspector.get(), named, qid, result.adsrc, 0.0, 20.0, L"AudioMN1", nullptr);
        // Leaves the loop rather than the method, so the lookup result is still released below.
        // The caches added before the failure stay.
        if (FAILED(hr))
            break;
        m->cache->AddQuality(std::move(quality));
    }
    VUSKReleaseLookupResult(result);
    return hr;
}

HRESULT MediaTable::Lookup(tagKQGRAPHPARAM* request, double position, TableAnswer& answer)
{
    // Clears what an earlier call left, but the clips are plain pointers: the caller must release
    // them before passing the same answer again.
    answer = TableAnswer{};
    // BuildCaches has not yet got as far as making a cache.
    if (!m->cache)
        return E_UNEXPECTED;
    QFDATASOURCEINFO found{};
    const HRESULT hr =
        m->cache->MatchRequestToData(request, position, &found, answer.position, answer.length, &answer.quality);
    if (FAILED(hr))
        return hr;
    answer.rate = found.rate;
    answer.content = found.contentId;
    for (ULONG i = 0; i < found.fileCount; ++i) {
        const QFDATASOURCEFILEINFO& file = found.files[i];
        // The payload is read as text for these two storage types alone. Other files get an empty
        // path, so paths and clips keep the same index: types 2 and 1 give a name and then "".
        const bool named = file.storageType == 2 || file.storageType == 4;
        answer.paths.emplace_back(named && file.payload ? static_cast<const wchar_t*>(file.payload) : L"");
        // The caller's own reference, taken before the release below gives up those of the found
        // record. A file without a translator leaves a null entry in clips.
        if (file.streamTranslator)
            file.streamTranslator->AddRef();
        answer.clips.push_back(file.streamTranslator);
    }
    QfReleaseDataSourceInfo(&found);
    return hr;
}

// Doesn't touch the table, so it works before Start's table exists; the result can be compared
// with the quality in a TableAnswer.
GUID MediaTable::QualityOf(ULONG family) const
{
    GUID qid = GUID_NULL;
    VUSKQualityIdOf(Quality(family), &qid);
    return qid;
}

} // namespace sonvar_test
