// The audio storages: the list read from the registry, clips created,
// written, read back, copied and deleted in them, the names and creates they
// refuse, the recording time and the storage descriptions.
#include "audio_data.h"
#include "media_storages.h"
#include "served_classes.h"
#include "split_support.h"

#include <corbel/file_paths.h>
#include <corbel/registry_keys.h>
#include <platform/com.h>
#include <platform/registry.h>

#include <tovaline_testing/com_doubles.h>
#include <vusk/clip_info.h>
#include <vusk/records.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using platform::ComPtr;
using sonvar::CAudioMediaStores;
using sonvar::CKQAudioData;
using sonvar::tagAudioChannelFormat;

// Counts the progress it is told and answers `answer`; `first` runs on the first call.
class ProgressSink final : public tovaline_test::FixtureObject<IKQHwProgress> {
public:
    // *out is cleared before the check so that a refused request leaves null, and a granted one
    // carries a reference the caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQHwProgress)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwProgress*>(this);
        AddRef();
        return S_OK;
    }
    // Runs on the thread that does the copying or splitting, so whatever `first` does holds that
    // operation up until it returns. The values are recorded before the answer is given.
    STDMETHODIMP Progress(DWORD kind, ULONGLONG total, ULONGLONG done) override
    {
        ++calls;
        lastKind = kind;
        lastTotal = total;
        lastDone = done;
        if (calls == 1 && first)
            first();
        return answer;
    }
    // 0 lets the operation go on; the tests answer 1 to cancel it, which comes back as E_ABORT.
    HRESULT answer = 0;
    int calls = 0;
    DWORD lastKind = 0;
    ULONGLONG lastTotal = 0, lastDone = 0;
    std::function<void()> first;
};

class MediaStorages : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_storages");
        StartObjects();
        // Clips are created through this parser class, so it has to be served before a test makes
        // its first take.
        Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
        ASSERT_EQ(cache.Reset(48000), S_OK);
        one = m_folder / "storage1";
        two = m_folder / "storage2";
        std::filesystem::create_directories(one);
        std::filesystem::create_directories(two);
    }
    // A "Storage #n" subkey; a null `active` leaves the value out, a string stores it as text.
    void Storage(int n, const std::wstring& name, const std::filesystem::path& path, const DWORD* active,
                 bool activeAsText = false, bool primaryAsText = false)
    {
        // The storages are subkeys of a version-dependent key, so the name is built with the
        // product's own helper instead of being spelled out here.
        wchar_t family[1024] = {};
        ASSERT_TRUE(SUCCEEDED(KQConstructVersionRegKey(L"Hardware\\Audio\\QB Audio Hal", nullptr, family, 1024)));
        const std::wstring key = std::wstring(family) + L"\\Storage #" + std::to_wstring(n);
        HKEY sub = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
        // The size counts the terminating null: "First" is stored as six characters.
        auto text = [&](const wchar_t* value, const std::wstring& data) {
            RegSetValueExW(sub, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        };
        // The value's registry type matters as much as its content: a text "1" does not count as
        // active, and the list test relies on that.
        if (active && activeAsText)
            text(L"Active", L"1");
        else if (active)
            RegSetValueExW(sub, L"Active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(active), sizeof(DWORD));
        text(L"Name", name);
        text(L"Path", path.wstring());
        if (primaryAsText)
            text(L"Primary", L"0");
        RegCloseKey(sub);
    }
    void TwoStorages()
    {
        const DWORD on = 1;
        Storage(1, L"First", one, &on);
        Storage(2, L"Second", two, &on);
        // Loading comes after both keys exist. The storages then stand at positions 1 and 2,
        // behind the internal one at 0.
        ASSERT_EQ(stores.Load(), S_OK);
    }
    // Returns an owned reference. A failure is recorded but does not stop the test, since a fatal
    // gtest assertion cannot be used in a function that returns a value.
    ComPtr<IKQHwMediaStore> Store(DWORD position)
    {
        ComPtr<IKQHwMediaStore> store;
        EXPECT_EQ(stores.GetStore(position, store.put()), S_OK);
        return store;
    }
    static ComPtr<CKQAudioData> Block(LONGLONG start, DWORD count) { return sonvar_test::FloatBlock(start, count); }
    // A ramp from -500/1024 to 499/1024 that repeats every 1000 samples. Each value is a multiple
    // of 1/1024, so it passes through floats and through 16-bit or wider integers unchanged.
    static float Sample(LONGLONG i) { return static_cast<float>((i % 1000) - 500) / 1024.0f; }
    // take1 in storage 1 with `count` samples, closed for writing.
    void CreateTake(const wchar_t* name, LONGLONG count)
    {
        tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
        ComPtr<IKQHwClip> clip;
        // Flags of 0x1000 create the clip, while the tests pass 0 to open an existing one. The
        // interface is shared with video, so the audio format travels behind a video format
        // pointer.
        ASSERT_EQ(Store(1)->OpenMediaFile(name, 0x1000, 0, nullptr,
                                          reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                          sonvar::CLSID_SonvarWavParser),
                  S_OK);
        ComPtr<IKQHwAudioClip> audio;
        ASSERT_EQ(clip->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
        // The block is taken for its layout and size; its samples are then replaced by the ramp,
        // which the tests recompute from the position alone.
        ComPtr<CKQAudioData> block = Block(0, static_cast<DWORD>(count));
        auto* samples = static_cast<float*>(block->GetChannelBuffer(0));
        for (LONGLONG i = 0; i < count; ++i)
            samples[i] = Sample(i);
        ASSERT_EQ(audio->AppendClipAudio(block.get()), S_OK);
        // Flushed before the references go out of scope. With them gone the clip is no longer
        // open, which the tests need for deleting it.
        ASSERT_EQ(audio->FlushClip(), S_OK);
    }

    // The order of these members matters: the table refers to the cache, and the stores refer to
    // the lock and the table, so each is constructed before and destroyed after its user.
    std::recursive_mutex lock;
    sonvar::CReadAheadCache cache;
    sonvar::CAudioClipTable table{cache, nullptr};
    CAudioMediaStores stores{nullptr, lock, table};
    std::filesystem::path one, two;
};

TEST_F(MediaStorages, TheRegistryGivesTheListAfterTheInternalStorage)
{
    EXPECT_EQ(stores.Load(), S_FALSE); // no key: the internal storage alone
    DWORD count = 9;
    ASSERT_EQ(stores.GetStoreCount(&count), S_OK);
    // The count leaves out the internal storage, which is nevertheless available at position 0.
    EXPECT_EQ(count, 0u);
    EXPECT_NE(Store(0).get(), nullptr);
    const DWORD on = 1, off = 0;
    // Only the first two keys qualify. The others have a text Active, an Active of 0, no Active at
    // all, or a Primary stored as text, and each of these drops the storage without failing the
    // load.
    Storage(1, L"First", one, &on);
    Storage(2, L"Second", two, &on, false, false);
    Storage(3, L"Text active", two, &on, true);
    Storage(4, L"Inactive", two, &off);
    Storage(5, L"No active", two, nullptr);
    Storage(6, L"Text primary", two, &on, false, true);
    ASSERT_EQ(stores.Load(), S_OK);
    ASSERT_EQ(stores.GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    wchar_t* name = nullptr;
    // The name is a new allocation that the caller frees with CoTaskMemFree, and that includes the
    // empty name of the internal storage.
    ASSERT_EQ(stores.GetStoreName(2, &name), S_OK);
    EXPECT_EQ(std::wstring(name), L"Second");
    CoTaskMemFree(name);
    ASSERT_EQ(stores.GetStoreName(0, &name), S_OK);
    EXPECT_EQ(std::wstring(name), L"");
    CoTaskMemFree(name);
    EXPECT_EQ(stores.GetStoreName(3, &name), E_INVALIDARG);
    // The path is kept with a trailing slash, although the registry value has none.
    EXPECT_EQ(stores.At(1)->Path(), one.wstring() + L"/");
    EXPECT_EQ(stores.At(1)->Flags(), sonvar::kStoreFromRegistry);
    EXPECT_EQ(stores.At(0)->Flags(), sonvar::kStoreInternal);
}

TEST_F(MediaStorages, AClipIsCreatedReadCopiedAndDeleted)
{
    TwoStorages();
    CreateTake(L"take1", 72000);
    // Not a media file, although it shares the clip's base name; it has to survive the delete at
    // the end.
    std::ofstream(one / "take1.txt") << "notes";
    // Shared through the list and read half a second in.
    DWORD planes = 0;
    ComPtr<IKQHwClip> found;
    ASSERT_EQ(stores.OpenMediaFile(L"take1", 0, 7, 0, 0, &planes, nullptr, found.put()), S_OK);
    EXPECT_EQ(planes, 7u);
    ComPtr<IKQHwAudioClip> audio;
    ASSERT_EQ(found->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
    // The read covers 24000 to 71999, which ends exactly at the end of the 72000-sample clip, so
    // the full count is expected.
    ComPtr<CKQAudioData> read = Block(24000, 48000);
    ASSERT_EQ(audio->ReadClipAudio(read.get()), S_OK);
    ASSERT_EQ(read->GetCount(), 48000u);
    const auto* samples = static_cast<const float*>(read->GetChannelBuffer(0));
    // A step of 997 against a pattern of 1000 moves the phase back by 3 each time, so the check
    // does not keep hitting the same value.
    for (DWORD i = 0; i < 48000; i += 997)
        ASSERT_FLOAT_EQ(samples[i], Sample(24000 + i)) << i;
    EXPECT_EQ(cache.BlocksOf(static_cast<sonvar::CAudioHwClip*>(audio.get())), 2u);
    WORD count = 0;
    tagKQHwMediaFileRecord** records = nullptr;
    ASSERT_EQ(stores.EnumMediaFiles(L"take1", &count, &records), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0]->storeIndex, 1u);
    EXPECT_EQ(records[0]->length, 72000u);
    EXPECT_EQ(records[0]->kind, 2u);
    EXPECT_EQ(std::wstring(records[0]->path), corbel::NormalizePath((one / "take1.wav").wstring(), false));
    // Path, record and array are separate allocations, freed from the inside out because each is
    // reached through the next.
    CoTaskMemFree(records[0]->path);
    CoTaskMemFree(records[0]);
    CoTaskMemFree(records);
    // Open, it cannot be deleted.
    EXPECT_EQ(Store(1)->DeleteMediaFiles(L"take1"), static_cast<HRESULT>(0x80030020));
    // All references to the open clip are dropped here; the delete further down would be refused
    // while one remained.
    found = nullptr;
    audio = nullptr;
    read = nullptr;

    // A copy tells its progress; a cancelled one leaves nothing behind.
    ProgressSink progress;
    ASSERT_EQ(stores.CopyMediaFiles(1, L"take1", 2, L"copy", &progress), S_OK);
    EXPECT_TRUE(std::filesystem::exists(two / "copy.wav"));
    EXPECT_EQ(std::filesystem::file_size(two / "copy.wav"), std::filesystem::file_size(one / "take1.wav"));
    EXPECT_GE(progress.calls, 1);
    EXPECT_EQ(progress.lastKind, 1u);
    // The last report has to be the complete one, with everything done out of the total.
    EXPECT_EQ(progress.lastDone, progress.lastTotal);
    // An existing target is never overwritten: the second copy to the same name is refused.
    EXPECT_EQ(stores.CopyMediaFiles(1, L"take1", 2, L"copy", nullptr), STG_E_FILEALREADYEXISTS);
    ProgressSink cancel;
    cancel.answer = 1;
    // Position 99 is past the end of the list. E_ABORT instead of a not-found error shows that the
    // clip was found all the same and that the copy got as far as reporting progress.
    EXPECT_EQ(stores.CopyMediaFiles(99, L"take1", 2, L"cancelled", &cancel), E_ABORT);
    // Only copy.wav may be in the folder; a partial file of the cancelled copy would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(two), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(stores.CopyMediaFiles(1, L"missing", 2, L"x", nullptr), STG_E_FILENOTFOUND);
    EXPECT_EQ(stores.FindMediaFile(L"copy", nullptr), S_OK);
    EXPECT_EQ(stores.FindMediaFile(L"missing", nullptr), S_FALSE);

    // Deleting takes the clip's media files and nothing else.
    std::ofstream(one / "take1.mxf") << "x";
    // Both media files of take1 go, the MXF one too, although the clip was created as WAV.
    EXPECT_EQ(Store(1)->DeleteMediaFiles(L"take1"), S_OK);
    EXPECT_FALSE(std::filesystem::exists(one / "take1.wav"));
    EXPECT_FALSE(std::filesystem::exists(one / "take1.mxf"));
    EXPECT_TRUE(std::filesystem::exists(one / "take1.txt"));
    EXPECT_EQ(Store(1)->DeleteMediaFiles(L"take1"), S_OK); // nothing left: still fine
    EXPECT_EQ(Store(1)->QueryMediaFiles(L"take1", nullptr), S_FALSE);
}

TEST_F(MediaStorages, ANewCopyCancelsTheRunningOneAndWaitsForIt)
{
    TwoStorages();
    CreateTake(L"take1", 1000);
    HRESULT second = E_FAIL;
    std::thread later;
    ProgressSink progress;
    // Called from inside the first copy, this starts a second one on another thread and waits
    // until its cancel request shows. The request must therefore become visible while the first
    // copy is still in its callback, or the loop would not end.
    progress.first = [&] {
        later = std::thread([&] { second = stores.CopyMediaFiles(1, L"take1", 2, L"second", nullptr); });
        while (!stores.CopyCancelRequested())
            std::this_thread::yield();
    };
    // The callback itself answers 0, so E_ABORT can only come from the second copy's request.
    EXPECT_EQ(stores.CopyMediaFiles(1, L"take1", 2, L"first", &progress), E_ABORT);
    // `second` is written by the other thread and may be read only after the join.
    later.join();
    EXPECT_EQ(second, S_OK);
    EXPECT_FALSE(std::filesystem::exists(two / "first.wav"));
    EXPECT_TRUE(std::filesystem::exists(two / "second.wav"));
}

TEST_F(MediaStorages, SegmentsOfAClipBecomeNewClips)
{
    TwoStorages();
    CreateTake(L"take1", 6000);
    tagKQHwSplitSegment segments[2] = {
        sonvar_test::SplitSegment(L"part1", 1000, 3000),
        sonvar_test::SplitSegment(L"part2", 5000, 9000)}; // the second is cut to the clip's end
    ProgressSink progress;
    tagKQHwSplitRequest request = sonvar_test::SplitRequest(L"take1", segments, 2);
    // The source goes only when the split succeeds; the cancelled split below carries the same
    // flag and keeps its take2.
    request.deleteSource = TRUE;
    request.progress = &progress;
    ASSERT_EQ(stores.SplitMediaFile(&request), S_OK);
    EXPECT_FALSE(std::filesystem::exists(one / "take1.wav"));
    // The total counts samples after cutting: 2000 for part1 and 1000 for part2, which asks for
    // 5000 to 9000 but ends with the clip at 6000.
    EXPECT_EQ(progress.lastTotal, 3000u);
    EXPECT_EQ(progress.lastDone, 3000u);
    // The second part holds the source's samples from 5000 on.
    ComPtr<IKQHwClip> part;
    // An existing clip opens without a parser class; the storage works out the kind from the file
    // it finds.
    ASSERT_EQ(Store(2)->OpenMediaFile(L"part2", 0, 0, nullptr, nullptr, part.put(), GUID_NULL), S_OK);
    ComPtr<IKQHwAudioClip> audio;
    ASSERT_EQ(part->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(audio->GetClipLength(&length), S_OK);
    EXPECT_EQ(length, 1000);
    ComPtr<CKQAudioData> read = Block(0, 1000);
    ASSERT_EQ(audio->ReadClipAudio(read.get()), S_OK);
    const auto* samples = static_cast<const float*>(read->GetChannelBuffer(0));
    for (DWORD i = 0; i < 1000; i += 37)
        ASSERT_FLOAT_EQ(samples[i], Sample(5000 + i)) << i;
    // A cancelled split takes away what it made and keeps its source.
    CreateTake(L"take2", 3000);
    // The request points at this array, so the edits take effect without building a new one. part4
    // has to start at 0 because 5000 is past the end of the 3000-sample take2.
    segments[0].name = L"part3";
    segments[1].name = L"part4";
    segments[1].first = 0;
    ProgressSink cancel;
    cancel.answer = 1;
    request.sourceName = L"take2";
    request.progress = &cancel;
    EXPECT_EQ(stores.SplitMediaFile(&request), E_ABORT);
    EXPECT_FALSE(std::filesystem::exists(two / "part3.wav"));
    EXPECT_FALSE(std::filesystem::exists(two / "part4.wav"));
    EXPECT_TRUE(std::filesystem::exists(one / "take2.wav"));
    // The cancelling sink is still attached, so E_INVALIDARG in place of E_ABORT shows that the
    // target is checked before any progress is reported.
    segments[0].targetStore = 7;
    EXPECT_EQ(stores.SplitMediaFile(&request), E_INVALIDARG);
    EXPECT_EQ(stores.SplitMediaFile(nullptr), E_POINTER);
}

TEST_F(MediaStorages, MediaManagementsSegmentsCarryTheirClipInformation)
{
    TwoStorages();
    CreateTake(L"take1", 4000);
    // The segment runs from 500 up to 2500. The clip information below has to say the same: start
    // 500, duration 2000.
    const tagKQHwSplitSegment segment = sonvar_test::SplitSegment(L"part1", 500, 2500);
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_AUDIO;
    quality.u.audio.samplerate = 48000;
    quality.u.audio.bitdepth = 24;
    tagVUSKDataSource data{};
    // The field takes a writable pointer, so the text lives in a local string that must outlast
    // the split call.
    std::wstring channel = L"A1";
    tagVUSKClipInfo info{};
    info.start = 500;
    info.duration = 2000;
    info.sourceid = {0x5A5A0130, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    info.channelname = channel.data();
    tagKQHwSplitRequest request = sonvar_test::SplitRequest(L"take1", &segment, 1);
    request.mediaType = KQ_MT_AUDIO;
    // Storage and name repeat the target of the segment, so the information is attached to the
    // clip that this split creates.
    request.clipStorageIndex = 2;
    request.clipName = L"part1";
    request.quality = &quality;
    request.dataSource = &data;
    request.clipInfos = &info;
    request.clipInfoCount = 1;
    ASSERT_EQ(stores.SplitMediaFileEx(&request), S_OK);
    // The new clip reads back the information it was given.
    ComPtr<IKQHwClip> part;
    ASSERT_EQ(Store(2)->OpenMediaFile(L"part1", 0, 0, nullptr, nullptr, part.put(), GUID_NULL), S_OK);
    {
        // The block ends the life of the stored information before the clip's audio is examined.
        sonvar_test::StoredClipInfo stored;
        ASSERT_EQ(stored.Read(part.get()), S_OK);
        ASSERT_EQ(stored.count, 1u);
        // The source id is read back from the file, so it survives the write and not only the
        // call.
        EXPECT_EQ(stored.infos[0].sourceid, info.sourceid);
        EXPECT_EQ(stored.infos[0].start, 500);
        EXPECT_EQ(stored.infos[0].duration, 2000);
        EXPECT_EQ(std::wstring(stored.infos[0].channelname), L"A1");
        EXPECT_EQ(stored.quality.u.audio.samplerate, 48000u);
    }
    ComPtr<IKQHwAudioClip> audio;
    ASSERT_EQ(part->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(audio->GetClipLength(&length), S_OK);
    EXPECT_EQ(length, 2000);
}

TEST_F(MediaStorages, MediaManagementsSegmentsRefuseMissingInformationBeforeWriting)
{
    TwoStorages();
    CreateTake(L"take1", 2000);
    const tagKQHwSplitSegment segment = sonvar_test::SplitSegment(L"part1", 0, 1000);
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_AUDIO;
    tagKQHwSplitRequest request = sonvar_test::SplitRequest(L"take1", &segment, 1);
    request.mediaType = KQ_MT_AUDIO;
    // A quality descriptor on its own is incomplete: once one is given, the missing pointers are
    // an error and not a reason to split without information.
    request.quality = &quality; // no data source, no clip infos
    EXPECT_EQ(stores.SplitMediaFileEx(&request), E_POINTER);
    request.quality = nullptr;
    // With no quality descriptor the media type alone decides, and an image type is refused by the
    // audio storages.
    request.mediaType = KQ_MT_IMAGE;
    EXPECT_EQ(stores.SplitMediaFileEx(&request), E_INVALIDARG);
    EXPECT_EQ(stores.SplitMediaFileEx(nullptr), E_POINTER);
    // Checked after all three refusals, so none of them may create the target before its checks
    // are finished.
    EXPECT_FALSE(std::filesystem::exists(two / "part1.wav"));
    // Without clip information the media-management form splits as the plain one does.
    request.mediaType = KQ_MT_AUDIO;
    ASSERT_EQ(stores.SplitMediaFileEx(&request), S_OK);
    EXPECT_TRUE(std::filesystem::exists(two / "part1.wav"));
    // deleteSource is not set in this request, so the source remains.
    EXPECT_TRUE(std::filesystem::exists(one / "take1.wav"));
}

TEST_F(MediaStorages, TheInternalStorageFindsAndReadsClipsByTheirFullPath)
{
    TwoStorages();
    CreateTake(L"take1", 4800);
    const std::wstring take = (one / "take1").wstring();
    sonvar::CAudioMediaStorage* internal = stores.At(0);
    std::wstring base;
    GUID parser{};
    // The path has no extension. The storage looks for the media file that belongs to it and
    // reports the matching parser.
    ASSERT_EQ(internal->FindByPath(take.c_str(), &base, &parser), S_OK);
    EXPECT_EQ(parser, sonvar::CLSID_SonvarWavParser);
    // A clip that is not there gives S_FALSE and not an error code, and both output pointers may
    // be null.
    EXPECT_EQ(internal->FindByPath((one / "take9").wstring().c_str(), nullptr, nullptr), S_FALSE);
    ComPtr<IKQHwAudioClip> clip;
    ASSERT_EQ(internal->OpenByPath(take.c_str(), nullptr, clip.put()), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(clip->GetClipLength(&length), S_OK);
    EXPECT_EQ(length, 4800);
    // Relative paths, wildcards and climbs are no clip's; a storage with a folder takes names only.
    const std::wstring climb = (one / "..").wstring() + L"/storage1/take1";
    // The climbing path leads back to the existing take1 and is refused all the same: the form of
    // the name decides, not where it ends up.
    for (const std::wstring& bad : {std::wstring(L"take1"), climb, (one / "take?").wstring(), std::wstring()})
        EXPECT_EQ(internal->FindByPath(bad.c_str(), nullptr, nullptr), STG_E_INVALIDNAME) << bad;
    EXPECT_EQ(stores.At(1)->FindByPath(take.c_str(), nullptr, nullptr), STG_E_INVALIDNAME);
    EXPECT_EQ(stores.At(1)->OpenByPath(take.c_str(), nullptr, clip.put()), STG_E_INVALIDNAME);
}

TEST_F(MediaStorages, NamesThatAreNoClipsAndCreatesOverFilesAreRefused)
{
    TwoStorages();
    std::ofstream(one / "take1.mxf") << "keep";
    // A real file one level above the storage, so a name that climbed out would have something to
    // delete.
    std::ofstream(m_folder / "outside.wav") << "keep";
    const std::wstring longName(250, L'a');
    for (const wchar_t* name : {L"..\\outside", L"../outside", L"sub\\take1", L"*", L"take?", L"", longName.c_str()}) {
        EXPECT_EQ(Store(1)->DeleteMediaFiles(name), STG_E_INVALIDNAME) << name;
        EXPECT_EQ(Store(1)->QueryMediaFiles(name, nullptr), STG_E_INVALIDNAME) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(m_folder / "outside.wav"));
    // take1 has an MXF file on disk: a WAV create of take1 would shadow it.
    tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
    ComPtr<IKQHwClip> clip;
    // The check for an existing clip goes by base name across the media types, not only by the
    // file that would be written.
    EXPECT_EQ(Store(1)->OpenMediaFile(L"take1", 0x1000, 0, nullptr,
                                      reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                      sonvar::CLSID_SonvarWavParser),
              STG_E_FILEALREADYEXISTS);
    EXPECT_FALSE(std::filesystem::exists(one / "take1.wav"));
    // Still the four bytes of "keep": the refused create has not truncated the file.
    EXPECT_EQ(std::filesystem::file_size(one / "take1.mxf"), 4u);
    // 8-bit samples are refused; a storage without kind has no parser to create with.
    tagAudioChannelFormat eight = format;
    eight.wave.wBitsPerSample = 8;
    EXPECT_EQ(Store(1)->OpenMediaFile(L"take2", 0x1000, 0, nullptr,
                                      reinterpret_cast<const tagKQHwVideoStorageFormat*>(&eight), clip.put(),
                                      sonvar::CLSID_SonvarWavParser),
              E_INVALIDARG);
    EXPECT_EQ(Store(1)->OpenMediaFile(L"take2", 0x1000, 0, nullptr,
                                      reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                      GUID_NULL),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(Store(1)->OpenMediaFile(L"take2", 0, 0, nullptr, nullptr, clip.put(), GUID_NULL), STG_E_FILENOTFOUND);
    // A write-protected storage deletes and creates nothing.
    tagKQHalStorageDesc desc{};
    desc.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
    desc.dwMediaType = 2;
    desc.dwStorageId = 1;
    std::wstring onePath = one.wstring();
    desc.pszRootPath = onePath.data();
    desc.pszText2 = const_cast<wchar_t*>(L"First");
    // This flag is what protects the storage. The id above selects the storage to change, and the
    // name and path repeat those it already has.
    desc.bExcluded = 1;
    ASSERT_EQ(stores.ModifyStore(&desc), S_OK);
    EXPECT_EQ(Store(1)->DeleteMediaFiles(L"take1"), E_ACCESSDENIED);
    EXPECT_EQ(Store(1)->OpenMediaFile(L"take2", 0x1000, 0, nullptr,
                                      reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                      sonvar::CLSID_SonvarWavParser),
              E_ACCESSDENIED);
    // A copy into the protected storage has its own error code, distinct from the E_ACCESSDENIED
    // of direct deletes and creates.
    EXPECT_EQ(stores.CopyMediaFiles(2, L"take1", 1, L"x", nullptr), STG_E_DISKISWRITEPROTECTED);
    // The storage is protected here too, so the pointer is checked before the protection. The last
    // call uses the unprotected storage 2, where the flags of 0 are what is refused.
    EXPECT_EQ(Store(1)->CreateRecordClipList(0x1000, nullptr), E_POINTER);
    IUnknown* stream = nullptr;
    EXPECT_EQ(Store(1)->CreateRecordClipList(0x1000, &stream), E_ACCESSDENIED);
    EXPECT_EQ(Store(2)->CreateRecordClipList(0, &stream), E_INVALIDARG);
    EXPECT_TRUE(std::filesystem::exists(one / "take1.mxf"));
}

TEST_F(MediaStorages, TheRecordingTimeLeft)
{
    TwoStorages();
    // The free space is injected so that the result does not depend on the disk. Two channels of
    // 3-byte samples at 48000 Hz take 288000 bytes a second, and 2880000 bytes last 10 seconds.
    stores.SetFreeSpaceQuery([](const std::wstring&, ULONGLONG* bytes) {
        *bytes = 2880000;
        return true;
    });
    tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000, 24);
    format.maskCount = 2;
    format.channels = 2;
    format.wave.nChannels = 2;
    format.masks[1] = 2;
    const auto* record = reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format);
    DWORD seconds = 0;
    ASSERT_EQ(stores.GetRecordCapacity(1, record, &seconds), S_OK);
    EXPECT_EQ(seconds, 10u);
    // The internal storage has no capacity of its own to report, and position 3 is one past the
    // end of the list.
    EXPECT_EQ(stores.GetRecordCapacity(0, record, &seconds), E_INVALIDARG);
    EXPECT_EQ(stores.GetRecordCapacity(3, record, &seconds), E_INVALIDARG);
    EXPECT_EQ(stores.GetRecordCapacity(1, nullptr, &seconds), E_POINTER);
    // A format that cannot be recorded: no time, and it says so.
    tagAudioChannelFormat eight = format;
    eight.wave.wBitsPerSample = 8;
    // A nonzero start value, so the 0 expected below must have been written by the call.
    seconds = 99;
    EXPECT_EQ(stores.GetRecordCapacity(1, reinterpret_cast<const tagKQHwVideoStorageFormat*>(&eight), &seconds),
              S_FALSE);
    EXPECT_EQ(seconds, 0u);
    tagAudioChannelFormat unrouted = format;
    unrouted.maskCount = 0;
    seconds = 99;
    EXPECT_EQ(stores.GetRecordCapacity(1, reinterpret_cast<const tagKQHwVideoStorageFormat*>(&unrouted), &seconds),
              S_FALSE);
    EXPECT_EQ(seconds, 0u);
    DWORD channels = 0;
    ASSERT_EQ(stores.GetStreamFactor(1, &channels), S_OK);
    EXPECT_EQ(channels, 8u);
}

TEST_F(MediaStorages, StorageDescriptionsAndTheUseCounter)
{
    tagKQHalStorageDesc desc{};
    desc.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
    desc.dwMediaType = 2;
    std::wstring twoPath = two.wstring();
    desc.pszRootPath = twoPath.data();
    desc.pszText2 = const_cast<wchar_t*>(L"Added");
    desc.dwCapabilities = sonvar::kStoreKindAiff;
    desc.dwExtraFlag = 1;
    // No Load has run, so only the internal storage exists and the new one gets position 1,
    // written back into the caller's description.
    ASSERT_EQ(stores.AddStore(&desc), S_OK);
    EXPECT_EQ(desc.dwStorageId, 1u);
    tagKQHalStorageDesc wrong = desc;
    wrong.dwFieldMask = 0x8097;
    EXPECT_EQ(stores.AddStore(&wrong), E_UNEXPECTED);
    wrong = desc;
    wrong.dwMediaType = 1;
    EXPECT_EQ(stores.AddStore(&wrong), E_UNEXPECTED);
    tagKQHalStorageDesc info{};
    // Names the fields wanted. The answer adds further bits for what it filled in, as the check on
    // 0x8380 shows, so the mask must be set again before the structure is reused.
    info.dwFieldMask = 0x3 | 0x4 | 0x10;
    info.dwMediaType = 2;
    info.dwStorageId = 1;
    ASSERT_EQ(stores.GetStoreInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszText2), L"Added");
    EXPECT_EQ(std::wstring(info.pszRootPath), two.wstring() + L"/");
    EXPECT_EQ(info.dwCapabilities, sonvar::kStoreKindAiff);
    EXPECT_EQ(info.fileFormat, sonvar::CLSID_SonvarAiffParser);
    EXPECT_EQ(info.dwExtraFlag, 1u);
    EXPECT_EQ(info.bExcluded, 0u);
    EXPECT_EQ(info.dwFieldMask & 0x8380u, 0x8380u);
    // The strings in the answer belong to the caller and are freed by this helper.
    KQDeallocateHalStorageDesc(&info);
    wchar_t path[MAX_PATH] = {};
    // The name is worked out from the storage's kind, AIFF here, without any such file existing.
    // With both output buffers null there is nothing to fill, and the call is refused.
    ASSERT_EQ(Store(1)->GetMediaFileNames(nullptr, L"take1", path, nullptr, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(path), corbel::NormalizePath((two / "take1.aif").wstring(), false));
    EXPECT_EQ(Store(1)->GetMediaFileNames(nullptr, L"take1", nullptr, nullptr, MAX_PATH), E_INVALIDARG);
    tagKQHalStorageDesc zero{};
    zero.dwFieldMask = 0x3;
    zero.dwMediaType = 2;
    EXPECT_EQ(stores.GetStoreInfo(&zero), E_INVALIDARG); // the internal storage has no description
    // Each call returns the new depth. An end without a begin stays at 0, so a surplus one cannot
    // make the next begin count from below zero.
    EXPECT_EQ(stores.BeginStoreChanges(), 1);
    EXPECT_EQ(stores.BeginStoreChanges(), 2);
    EXPECT_EQ(stores.EndStoreChanges(), 1);
    EXPECT_EQ(stores.EndStoreChanges(), 0);
    EXPECT_EQ(stores.EndStoreChanges(), 0);
    // Empties the list of described storages; the internal one at position 0 is not part of the
    // count and stays.
    ASSERT_EQ(stores.RemoveAllStores(), S_OK);
    DWORD count = 9;
    ASSERT_EQ(stores.GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(stores.At(0), nullptr);
}

} // namespace
