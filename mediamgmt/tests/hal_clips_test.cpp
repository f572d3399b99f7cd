// Clip infos of clips that the HAL opens by name: written where the clip is,
// read back by name, and the sizes of the files a HAL storage lists.
#include "clip_infos.h"
#include "event_log_double.h"
#include "hal_doubles.h"
#include "hal_server.h"
#include "quality_manager_double.h"

#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/clip_info.h>

#include <tovaline_testing/video_formats.h>

#include <cstring>
#include <fstream>

namespace {

using vusk_test::ClipDouble;
using vusk_test::StoreDouble;

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
const GUID kFileType = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};

// Fixture in which m_hal stands as the HAL controls for the length of a test, so that the VUSK
// calls reach the stores and clips below. A test enters clips in a store by name, makes the call
// and then checks the counters and opening records the doubles kept.
class HalClips : public vusk_test::QualityManagerTest {
protected:
    void SetUp() override
    {
        QualityManagerTest::SetUp();
        // GetStore counts from 1, so the push order fixes the storage numbers used in the tests:
        // m_stores[0] is storage 1 and m_stores[2] is storage 3.
        for (StoreDouble& s : m_stores)
            m_hal.video.stores.push_back(&s);
        m_hal.audio.stores.push_back(&m_audioStore);
        // The names are members of the fixture, so their buffers live as long as the infos. The
        // read-back tests rely on the second info being named V2 with offset 20.
        vusk_test::TwoChannelInfos(m_infos, {0x11111111, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, m_v1, m_v2);
        m_quality = vusk_test::PictureQuality(1920, 1080, 9);
        m_source.planes = VUSK_PLANES_PICTURE | VUSK_PLANES_ALPHA;
        // The same GUID has two roles: here it is the lookup table id that must come back with the
        // infos, and in the read-back test it is also the file format passed for the opening.
        m_source.rgbLUTid = kFileType;
    }
    // Writes the fixture's two infos as an image clip. An index of 1 to 3 addresses one storage,
    // while 100 addresses whichever storages hold the clip.
    HRESULT Set(ULONG index, const wchar_t* clip)
    {
        return VUSKSetClipInfo(KQ_MT_IMAGE, index, clip, &m_quality, &m_source, m_infos, 2);
    }

    vusk_test::HalDoubles m_hal;
    StoreDouble m_stores[3];
    StoreDouble m_audioStore;
    ClipDouble m_clips[3];
    wchar_t m_v1[3] = L"V1";
    wchar_t m_v2[3] = L"V2";
    tagVUSKClipInfo m_infos[2] = {};
    tagVUSKQualityDescriptor m_quality{};
    tagVUSKDataSource m_source{};
};

TEST_F(HalClips, AnyStorageWritesOnlyTheStoragesThatHoldTheClip)
{
    m_stores[0].clips[L"Clip1"] = &m_clips[0];
    m_stores[2].clips[L"Clip1"] = &m_clips[2];
    // Clip10 begins with Clip1, so a lookup by prefix instead of by whole name would wrongly write
    // to storage 2.
    m_stores[1].clips[L"Clip10"] = &m_clips[1];
    ASSERT_EQ(Set(100, L"Clip1"), S_OK);
    EXPECT_EQ(m_clips[0].writes, 1);
    EXPECT_EQ(m_clips[2].writes, 1);
    // The storage without the clip is neither opened nor written.
    EXPECT_TRUE(m_stores[1].opens.empty());
    EXPECT_EQ(m_clips[1].writes, 0);
    ASSERT_EQ(m_stores[0].opens.size(), 1u);
    EXPECT_EQ(m_stores[0].opens[0].flags, static_cast<DWORD>(KQHW_MEDIA_OPEN_APPEND));
    EXPECT_EQ(m_stores[0].opens[0].planes, 0x3801u);

    // A storage that refuses is reported and the other storages still record.
    auto* log = new vusk_test::RecordingEventLog;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(log)), S_OK);
    // The refusal happens inside SetClipMetadata, after the storage was found and its clip opened,
    // so this is a failed write and not a missing clip.
    m_clips[2].refuse = E_ACCESSDENIED;
    EXPECT_EQ(Set(100, L"Clip1"), E_ACCESSDENIED);
    // The count is 2 because the first Set already wrote this clip once.
    EXPECT_EQ(m_clips[0].writes, 2);
    ASSERT_EQ(log->events.size(), 1u);
    // The storage number in the text counts from 1, so m_stores[2] appears as 3. 0x80070005 is
    // E_ACCESSDENIED, the value the clip refused with.
    EXPECT_EQ(log->events[0].strings[0], L"Failed while setting the clip info of Clip1 on storage 3 (0x80070005)");
    log->Release();

    // Three ways to miss: no storage holds Clip2, storage 2 exists but holds only Clip10, and
    // storage 4 lies past the three stores, which is a bad argument and not a missing file.
    EXPECT_EQ(Set(100, L"Clip2"), STG_E_FILENOTFOUND);
    EXPECT_EQ(Set(2, L"Clip1"), STG_E_FILENOTFOUND);
    EXPECT_EQ(Set(4, L"Clip1"), E_INVALIDARG);
}

TEST_F(HalClips, AClipOpenedByNameReadsBackWhatWasWritten)
{
    m_stores[1].clips[L"Proj/Clip1"] = &m_clips[1];
    m_clips[1].format.video.format = tovaline_test::Format1080p10();
    m_clips[1].format.video.vcid = 1;
    ASSERT_EQ(Set(2, L"Proj/Clip1"), S_OK);

    // Index 2 opens the clip on its storage directly, while 100 goes through the store set's own
    // OpenMediaFile. Both ways must give the same answer.
    for (ULONG index : {2u, 100u}) {
        SCOPED_TRACE(index);
        ULONG planes = 0;
        tagVUSKQualityDescriptor quality{};
        tagVUSKClipInfo* infos = nullptr;
        ULONG count = 0;
        GUID lut{};
        ASSERT_EQ(
            VUSKGetClipInfo(KQ_MT_IMAGE, index, L"Proj/Clip1", &planes, &quality, &infos, &count, &lut, kFileType),
            S_OK);
        // The clip notes the size found in the caller's record before filling it, so this checks
        // that the record was announced with the video format's size.
        EXPECT_EQ(m_clips[1].askedSize, sizeof(tagKQHwVideoStorageFormat));
        EXPECT_EQ(planes, m_source.planes);
        EXPECT_EQ(lut, kFileType);
        EXPECT_EQ(quality.u.video.capturedwidth, 1920u);
        EXPECT_EQ(quality.u.video.flags, 9u);
        ASSERT_EQ(count, 2u);
        EXPECT_STREQ(infos[1].channelname, L"V2");
        EXPECT_EQ(infos[1].offset, 20);
        // The infos come from a new VUSKGetClipInfo call in each round, so they are released
        // inside the loop.
        VUSKReleaseClipInfos(infos, count);
    }
    // The storage's own opening is for reading, colour and alpha, in the given file format.
    ASSERT_EQ(m_stores[1].opens.size(), 3u);
    EXPECT_EQ(m_stores[1].opens[1].flags, static_cast<DWORD>(KQHW_MEDIA_OPEN_READ));
    EXPECT_EQ(m_stores[1].opens[1].planes, 0x3801u);
    EXPECT_EQ(m_stores[1].opens[1].fileFormat, kFileType);
    ASSERT_EQ(m_hal.video.anyOpens.size(), 1u);
    EXPECT_EQ(m_hal.video.anyOpens[0].name, L"Proj/Clip1");
}

TEST_F(HalClips, SoundClipsTakeTheAudioPartOfTheirFormat)
{
    ClipDouble sound;
    sound.audio = true;
    // The numbers agree with each other: 2 times 24 bits is 6 bytes, and 48000 times 6 is 288000.
    sound.format.audio = {1, 2, 48000, 288000, 6, 24, 0};
    m_audioStore.clips[L"Take1"] = &sound;
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_AUDIO;
    quality.u.audio.videoformat = 13;
    ASSERT_EQ(VUSKSetClipInfo(KQ_MT_AUDIO, 1, L"Take1", &quality, &m_source, m_infos, 1), S_OK);
    ASSERT_EQ(m_audioStore.opens.size(), 1u);
    // A sound clip has no picture planes, so its opening asks for none.
    EXPECT_EQ(m_audioStore.opens[0].planes, 0u);

    ULONG planes = 0;
    tagVUSKQualityDescriptor read{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    // This call is given the clip itself, so no store takes part in the reading.
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_AUDIO, static_cast<IKQHwClip*>(&sound), &planes, &read, &infos, &count, &lut),
              S_OK);
    EXPECT_EQ(sound.askedSize, 18u);
    EXPECT_EQ(read.u.audio.samplerate, 48000.0);
    EXPECT_EQ(read.u.audio.bitdepth, 24u);
    // The descriptor was written with 13 but reads back as 14, so this field is not a plain copy
    // of what was stored.
    EXPECT_EQ(read.u.audio.videoformat, 14u);
    EXPECT_EQ(count, 1u);
    VUSKReleaseClipInfos(infos, count);
}

TEST_F(HalClips, ClipsWithoutABlobOrOfAnotherTypeAreRefused)
{
    // planes and count start at 1 so that the zeros checked below can only come from the call
    // clearing them.
    ULONG planes = 1;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 1;
    GUID lut{};
    IKQHwClip* clip = &m_clips[0];
    // Nothing was written to this clip, so its GetClipMetadata answers S_FALSE with a null block.
    // That is a success code, yet the caller must get an error.
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, clip, &planes, &quality, &infos, &count, &lut), E_UNEXPECTED);
    EXPECT_EQ(planes, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_3D, clip, &planes, &quality, &infos, &count, &lut), E_INVALIDARG);
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, static_cast<IKQHwClip*>(nullptr), &planes, &quality, &infos, &count, &lut),
              E_POINTER);
    EXPECT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, 1, L"Missing", &planes, &quality, &infos, &count, &lut, kFileType),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(infos, nullptr);
}

TEST_F(HalClips, AStoragesListedFilesGiveTheClipsSize)
{
    Write("a.bin", 3);
    Write("b.bin", 5);
    // The listed sizes add up to 3 + 5 = 8. Nothing is written for gone.bin, and a listed file
    // that is absent must add nothing and must not fail the call.
    m_stores[0].files[L"Clip1"] = {Media() + L"/a.bin", Media() + L"/b.bin", Media() + L"/gone.bin"};
    tagVUSKChannel* channels = nullptr;
    tagVUSKDataSource* sources = nullptr;
    ASSERT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 1, nullptr, L"Clip1", &m_quality, 0x3800, GUID_NULL, m_infos, 0,
                                           nullptr, 2, &channels, &sources),
              S_OK);
    EXPECT_EQ(sources[0].clipsize, 8);
    EXPECT_EQ(sources[1].offset, 20);
    // The two results are given back separately: the sources through their own release function,
    // the channel array through CoTaskMemFree.
    VUSKReleaseDataSources(sources, 2);
    CoTaskMemFree(channels);

    // The store lists Clip2 with S_OK and a count of 0, so it is the caller that has to turn an
    // empty list into STG_E_FILENOTFOUND.
    EXPECT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 1, nullptr, L"Clip2", &m_quality, 0x3800, GUID_NULL, m_infos, 0,
                                           nullptr, 2, &channels, &sources),
              STG_E_FILENOTFOUND);
    // sources was not null after the first call, so a null here shows that the failing call resets
    // its output.
    EXPECT_EQ(sources, nullptr);
}

// A HAL clip over one real media file: the blob travels as the file's
// metadata of kind 1 and the format comes from the file's header.
class FileClip final : public tovaline_test::FixtureObject<IKQHwClip> {
public:
    // Keeps a plain pointer without taking a reference, so the parser must outlive this clip. The
    // test declares the ComPtr before the clip, and locals are destroyed in reverse order.
    explicit FileClip(IKQHwFileParser* file) : m_file(file) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQHwAudioClip)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClipFormat(const GUID*, void* record) override
    {
        tagKQHwFileHeader header;
        const HRESULT hr = m_file->GetInfoRecord(&header);
        if (FAILED(hr))
            return hr;
        // The record is always taken as the video format, so this clip serves image calls only.
        // Fields not assigned below keep what the caller put there.
        auto* format = static_cast<tagKQHwVideoStorageFormat*>(record);
        format->format.dwWidth = header.dwWidth;
        format->format.dwHeight = header.dwHeight;
        format->format.dFrameRate = header.frameRate;
        format->format.idImageFormat = header.pixelFormat;
        format->format.dwAspectNumerator = header.aspectX;
        format->format.dwAspectDenominator = header.aspectY;
        format->vcid = header.compressionId;
        return S_OK;
    }
    STDMETHODIMP GetClipLength(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override
    {
        return m_file->SetMetadata(kind, static_cast<const BYTE*>(data), length);
    }
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override
    {
        BYTE* block = nullptr;
        DWORD bytes = 0;
        // Both outputs are assigned even when the parser fails, so the caller finds null and 0
        // there unless the parser stored something else.
        const HRESULT hr = m_file->GetMetadata(kind, &block, &bytes);
        *data = block;
        *length = bytes;
        return hr;
    }
    STDMETHODIMP SetClipOwner(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryClipPair(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override { return m_file->GetMobChainInfo(owner); }
    STDMETHODIMP GetClipStreamOffset(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushClip() override { return S_OK; }
    STDMETHODIMP GetClipFileTime(FILETIME*) override { return E_NOTIMPL; }

private:
    IKQHwFileParser* m_file;
};

TEST_F(HalClips, ARealGenFileOpenedByNameKeepsTheClipInfos)
{
    vusk_test::HalServer server;
    const std::wstring path = Media() + L"/Proj/Clip1cmp.gen";
    const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
    platform::ComPtr<IKQHwFileParser> writer = server.NewParser();
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &f, FALSE, FALSE, GUID_NULL, 0, 1, 0.0,
                           -1, FALSE, 0),
              S_OK);
    FileClip written(writer.get());
    // The store maps the clip name straight to this object, so the path on disk need not match the
    // name being opened.
    m_stores[0].clips[L"Proj/Clip1"] = &written;
    ASSERT_EQ(Set(1, L"Proj/Clip1"), S_OK);
    // The writer is closed before a second parser opens the path, so the infos read below have to
    // come from the file itself.
    ASSERT_EQ(writer->Close(), S_OK);

    platform::ComPtr<IKQHwFileParser> reader = server.NewParser();
    ASSERT_EQ(reader->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0),
              S_OK);
    FileClip read(reader.get());
    // Replaces the writer's clip under the same name; otherwise the next opening would reach the
    // parser that is already closed.
    m_stores[0].clips[L"Proj/Clip1"] = &read;
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, 1, L"Proj/Clip1", &planes, &quality, &infos, &count, &lut, GUID_NULL), S_OK);
    EXPECT_EQ(planes, m_source.planes);
    EXPECT_EQ(quality.u.video.capturedwidth, 1920u);
    EXPECT_EQ(quality.u.video.samplerate, 25.0);
    EXPECT_EQ(quality.u.video.worldheight, 1080.0);
    EXPECT_EQ(lut, kFileType);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(infos[0].channelname, L"V1");
    EXPECT_EQ(infos[1].offset, 20);
    VUSKReleaseClipInfos(infos, count);
    reader->Close();
}

} // namespace
