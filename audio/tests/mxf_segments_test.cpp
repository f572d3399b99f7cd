// Segments of an MXF clip copied into new MXF clips: the files an independent
// reader decodes sample for sample, their own identities, their layout from
// the route name of the clip information, and the information they carry.
#include "audio_data.h"
#include "media_storages.h"
#include "split_support.h"

#include <corbel/generic_objects.h>
#include <pirvel/mob_chain.h>
#include <platform/com.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tessel/mobid.h>
#include <tessel/module_entry.h>
#include <tessel/source_record.h>

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>
#include <vusk/clip_info.h>
#include <vusk/records.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;
namespace media = tovaline_test::media;
using sonvar::CKQAudioData;
using sonvar::tagAudioChannelFormat;
using sonvar_test::FloatBlock;
using sonvar_test::SplitRequest;
using sonvar_test::SplitSegment;
using sonvar_test::StoredClipInfo;

// The two channels of the source: different ramps, exact in 24 bits.
float Left(LONGLONG i)
{
    // Steps of 1/1024 over a period of 1000 samples, from -500/1024 to 499/1024. The ramp alone
    // cannot tell sample 0 from sample 1000; together with the right channel's period of 600, a
    // pair of values repeats after 3000 samples, so a copy begun at the wrong place shows up.
    return static_cast<float>((i % 1000) - 500) / 1024.0f;
}
float Right(LONGLONG i)
{
    // At sample 1000 this gives (300 - 400) / 2048 and at sample 0 it gives 300 / 2048, although
    // the left ramp has the same value at both. The different slope and direction also expose
    // swapped channels.
    return static_cast<float>(300 - (i % 600)) / 2048.0f;
}

// A stereo 24-bit 48 kHz format routed input i to file channel i.
tagAudioChannelFormat StereoFormat()
{
    // Starts from the default record and changes what stereo needs. The first mask stays as the
    // default set it; the second is given bit 1, for file channel 1.
    tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000, 24);
    format.channels = 2;
    format.speakerMask = 0x3;
    format.reserved = 0x3;
    format.maskCount = 2;
    format.masks[1] = 2;
    format.wave.nChannels = 2;
    // Two channels of 3 bytes make 6 bytes a frame, and 48000 frames of 6 bytes make the 288000
    // below. The three wave fields have to change together, and SourceChain repeats the same
    // figures.
    format.wave.nBlockAlign = 6;
    format.wave.nAvgBytesPerSec = 288000;
    return format;
}

// Fixture with two MXF storages in a temporary folder: takes are written to the first and segments
// land in the second. It runs on its own registry copy, so the order of set-up and tear-down
// matters.
class MxfSegments : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("sonvar_mxf_segments");
        const std::filesystem::path db = m_folder / "registry.db";
        const std::string bin = TOVALINE_BIN_DIR;
        const std::string modules = "install '" + bin + "' register '" + bin + "/libZandor.so' register '" + bin +
                                    "/libPirvel.so' register '" + bin + "/libharlen.so'";
        // The registry copy has to exist, and its path has to be set, before the generic objects
        // are started below.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase(modules, db));
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        // Ends an earlier start of the generic objects, if there was one, so that the next call
        // starts them with the registry path just set.
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        // The MXF files are written through the interchange layers, which the host program starts.
        HJ::StartLibrary();
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(m_folder,
                                                                   std::initializer_list<const char*>{"Traskel.zmb"});
        ASSERT_EQ(cache.Reset(48000), S_OK);
        one = m_folder / "storage1";
        two = m_folder / "storage2";
        for (const auto& path : {one, two}) {
            std::filesystem::create_directories(path);
            // The descriptor holds a bare pointer into this string, so it has to be a named local
            // that outlives the AddStore call.
            const std::wstring text = path.wstring();
            tagKQHalStorageDesc desc{};
            desc.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
            desc.dwMediaType = 2;
            desc.pszRootPath = const_cast<wchar_t*>(text.c_str());
            desc.dwCapabilities = sonvar::kStoreKindMxf;
            // The order of the calls fixes the positions used later: storage1 becomes 1 and
            // storage2 becomes 2.
            ASSERT_EQ(stores.AddStore(&desc), S_OK);
        }
    }
    void TearDown() override
    {
        // The storages go before the libraries they work through are stopped, and the folder goes
        // last because the registry copy and the media files lie in it.
        stores.RemoveAllStores();
        KQTermGenericObjects();
        HJ::StopLibrary();
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    ComPtr<IKQHwMediaStore> Store(DWORD position)
    {
        // A failed lookup is recorded without ending the test, since a fatal assertion cannot be
        // used in a function that returns a value.
        ComPtr<IKQHwMediaStore> store;
        EXPECT_EQ(stores.GetStore(position, store.put()), S_OK);
        return store;
    }

    // The source's descriptor: one stereo channel cut from tape "A001", its file's record named "AudioST0".
    static ComPtr<IMobChainInfo> SourceChain(const tagAudioChannelFormat& format, LONGLONG count)
    {
        // Two route types of the same name meet here. The global one supplies its third word; the
        // other fields of the TRASKEL one are filled in by hand, with channels numbered from 1.
        const tagStreamRouteDesc words = sonvar::RouteOfChannelFormat(format);
        TRASKEL::tagStreamRouteDesc route{};
        route.count = 2;
        route.mask = 0x3;
        route.fieldCount = static_cast<LONG>(words.words[2]);
        route.channels[0] = 1;
        route.channels[1] = 2;
        HJ::MobID tape(HJ::MobID::kDefaultDataType);
        tape.GenerateUnique();
        HJ::MobID file(HJ::MobID::kDefaultDataType);
        file.GenerateUnique();
        HJ::SourceRecord essence;
        essence.length = count;
        essence.name = L"AudioST0";
        // The same tape identity is passed to AddTapeSource below, so the file record and the tape
        // source name one tape.
        essence.sourceUMID = static_cast<tagHJUMID>(tape);
        essence.fileUMID = static_cast<tagHJUMID>(file);
        BYTE bytes[HJ::kSourceRecordSize] = {};
        ComPtr<IMobChainInfo> chain;
        ComPtr<IMobChainChannelInfo> channel;
        // Every later step runs only while hr is a success, so the first failure is the code that
        // the check at the end reports. The chain is returned even then, perhaps partly filled.
        HRESULT hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void());
        if (SUCCEEDED(hr))
            hr = chain->SetName(L"take1");
        if (SUCCEEDED(hr))
            hr = chain->SetSourceName(L"A001");
        if (SUCCEEDED(hr))
            hr = chain->AddAudioChannelsFromFormat(route, WAVE_FORMAT_PCM, 48000.0, 24, 6, 288000, 2);
        if (SUCCEEDED(hr))
            hr = chain->SetEditRate(25.0, FALSE);
        // The channel has to be selected before it can be fetched, and the file record is then
        // added to that channel.
        if (SUCCEEDED(hr))
            hr = chain->SelectAudioChannel(route);
        if (SUCCEEDED(hr))
            hr = chain->GetSelectedAudioChannel(channel.put());
        if (SUCCEEDED(hr))
            hr = chain->AddTapeSource(static_cast<GUID>(tape), L"A001", 25, 1, FALSE);
        if (SUCCEEDED(hr))
            hr = HJ::WriteSourceRecord(essence, bytes);
        // A successful call that left no channel is turned into an error here instead of a null
        // dereference.
        if (SUCCEEDED(hr))
            hr = channel ? channel->AddFileRecord(bytes) : E_UNEXPECTED;
        EXPECT_EQ(hr, S_OK);
        return chain;
    }

    // An MXF clip of `count` stereo samples in storage 1, written through the storage and closed for writing.
    void CreateTake(const wchar_t* name, LONGLONG count)
    {
        // Opens the clip, gives it its route and mob chain, appends one block and flushes. A fatal
        // assertion in here ends this helper but not the calling test, which goes on to its next
        // line.
        tagAudioChannelFormat format = StereoFormat();
        ComPtr<IKQHwClip> clip;
        // The parameter is typed for video, so the audio format goes in through a cast; the parser
        // class in the last argument selects MXF.
        ASSERT_EQ(Store(1)->OpenMediaFile(name, 0x1000, 0, nullptr,
                                          reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                          sonvar::CLSID_SonvarMxfParser),
                  S_OK);
        ComPtr<IKQHwAudioClip> audio;
        ASSERT_EQ(clip->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
        ComPtr<IMobChainInfo> chain = SourceChain(format, count);
        ASSERT_TRUE(chain);
        ASSERT_EQ(audio->SetClipRecord(sonvar::RouteOfChannelFormat(format)), S_OK);
        ASSERT_EQ(audio->SetClipOwner(chain.get()), S_OK);
        ComPtr<CKQAudioData> block = FloatBlock(0, static_cast<DWORD>(count), 2);
        // Each channel has its own buffer, so samples are indexed by i alone here, unlike the
        // interleaved output of Decoded.
        auto* left = static_cast<float*>(block->GetChannelBuffer(0));
        auto* right = static_cast<float*>(block->GetChannelBuffer(1));
        for (LONGLONG i = 0; i < count; ++i) {
            left[i] = Left(i);
            right[i] = Right(i);
        }
        ASSERT_EQ(audio->AppendClipAudio(block.get()), S_OK);
        ASSERT_EQ(audio->FlushClip(), S_OK);
    }

    // Media management's request for one clip information of route `route` over each segment.
    struct Request {
        tagVUSKQualityDescriptor quality{};
        tagVUSKDataSource data{};
        std::wstring route;
        tagVUSKClipInfo info{};
        // Once filled, this points to the quality, data and info members beside it, and info
        // points into route. A filled Request must therefore stay where it is: a copy would still
        // point into the first one.
        tagKQHwSplitRequest split;
    };
    static void Fill(Request& r, const wchar_t* route, tagKQHwSplitSegment* segments, DWORD count)
    {
        r.quality.type = KQ_MT_AUDIO;
        r.quality.u.audio.samplerate = 48000;
        r.quality.u.audio.bitdepth = 24;
        r.route = route;
        r.info.start = 1000;
        r.info.duration = 2000;
        // A fixed identity by which the clip information test recognises this record among those
        // stored in the new file.
        r.info.sourceid = {0x5A5A0130, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
        // Points into the string member, so route has to be assigned before this line and left
        // alone afterwards.
        r.info.channelname = r.route.data();
        r.info.dsrcid = {0x5A5A0131, 4, 4, {8, 7, 6, 5, 4, 3, 2, 1}};
        r.split.sourceName = L"take1";
        r.split.sourceStore = 1;
        r.split.segmentCount = count;
        r.split.segments = segments;
        r.split.mediaType = KQ_MT_AUDIO;
        r.split.clipStorageIndex = 2;
        r.split.quality = &r.quality;
        r.split.dataSource = &r.data;
        r.split.clipInfos = &r.info;
        r.split.clipInfoCount = 1;
    }

    // What ffprobe reports of the file: "key=value" lines of the entries asked for.
    static std::string Probe(const std::filesystem::path& file, const std::string& entries)
    {
        return media::RunProgram("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " +
                                 media::Quoted(file.string()));
    }
    static std::string Field(const std::string& probe, const std::string& key)
    {
        // Takes the first match and returns an empty string when the key is absent. For
        // "channels=2" and a newline, the value starts at 9, the newline is at 10, and one
        // character is returned. Without a newline, the length is cut to the end of the text.
        const std::size_t at = probe.find(key + "=");
        if (at == std::string::npos)
            return {};
        const std::size_t from = at + key.size() + 1;
        return probe.substr(from, probe.find('\n', from) - from);
    }
    // The samples FFmpeg decodes, as 32-bit integers, channels interleaved.
    static std::vector<int32_t> Decoded(const std::filesystem::path& file)
    {
        const std::string raw = media::RunProgram("ffmpeg -v error -i " + media::Quoted(file.string()) + " -f s32le -");
        std::vector<int32_t> samples(raw.size() / 4);
        // Builds each integer from four little-endian bytes, whatever the byte order of the
        // machine. The cast to unsigned char comes first because a plain char may be signed, and a
        // byte of 0x80 or more would then fill the higher bits with ones.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(raw[4 * i])) |
                                              static_cast<uint32_t>(static_cast<unsigned char>(raw[4 * i + 1])) << 8 |
                                              static_cast<uint32_t>(static_cast<unsigned char>(raw[4 * i + 2])) << 16 |
                                              static_cast<uint32_t>(static_cast<unsigned char>(raw[4 * i + 3])) << 24);
        return samples;
    }
    // Scales to 24 bits by 2^23, then multiplies by 256 to reach the top of a 32-bit integer.
    // Left(1000) is -500/1024, which becomes -4096000 and then -1048576000. Both ramps land on
    // whole 24-bit steps, so the cast drops nothing and exact comparison is possible.
    static int32_t AsDecoded(float sample) { return static_cast<int32_t>(sample * 8388608.0f) * 256; }

    std::filesystem::path m_folder;
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
    // Declaration order matters from here on: the table is built from the cache, and the storages
    // from the lock and the table. Members are destroyed in reverse, so the storages go first.
    std::recursive_mutex lock;
    sonvar::CReadAheadCache cache;
    sonvar::CAudioClipTable table{cache, nullptr};
    sonvar::CAudioMediaStores stores{nullptr, lock, table};
    std::filesystem::path one, two;
};

TEST_F(MxfSegments, SegmentsOfAnMxfClipAreNewMxfFilesThatAnIndependentReaderDecodes)
{
    CreateTake(L"take1", 6000);
    ASSERT_TRUE(std::filesystem::exists(one / "take1.mxf"));
    tagKQHwSplitSegment segments[2] = {SplitSegment(L"part1", 1000, 3000),
                                       SplitSegment(L"part2", 4500, 9000)}; // the second is cut to the clip's end
    tagKQHwSplitRequest request = SplitRequest(L"take1", segments, 2);
    ASSERT_EQ(stores.SplitMediaFile(&request), S_OK);
    EXPECT_TRUE(std::filesystem::exists(one / "take1.mxf"));
    // The container follows the kind of the target storage, so no WAV file may appear beside the
    // MXF one.
    EXPECT_FALSE(std::filesystem::exists(two / "part1.wav"));
    ASSERT_TRUE(std::filesystem::exists(two / "part1.mxf"));
    ASSERT_TRUE(std::filesystem::exists(two / "part2.mxf"));
    // The checks above need no outside program and have already run; a machine without the tools
    // skips just the decoding and identity checks.
    if (!media::HaveProgram("ffprobe") || !media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
    const std::string ids = "format_tags=material_package_umid:stream_tags=file_package_umid";
    const std::string source = Probe(one / "take1.mxf", ids);
    // Starts with the source's two identities and grows by each new one. Part1 is compared with
    // two and then three earlier values, part2 with four and then five, so a file's two identities
    // must also differ from each other.
    std::vector<std::string> seen = {Field(source, "TAG:material_package_umid"),
                                     Field(source, "TAG:file_package_umid")};
    // Segment bounds are a first sample and an end that is not included: 3000 - 1000 gives 2000
    // samples. The second ends at the clip's 6000 instead of 9000, giving 6000 - 4500 = 1500.
    const struct {
        const char* file;
        LONGLONG first, count;
    } parts[] = {{"part1.mxf", 1000, 2000}, {"part2.mxf", 4500, 1500}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.file);
        const std::filesystem::path file = two / part.file;
        const std::string stream =
            Probe(file, "stream=codec_name,channels,sample_rate,bits_per_raw_sample,bits_per_sample,duration_ts");
        EXPECT_EQ(Field(stream, "codec_name"), "pcm_s24le");
        EXPECT_EQ(Field(stream, "channels"), "2");
        EXPECT_EQ(Field(stream, "sample_rate"), "48000");
        const std::vector<int32_t> samples = Decoded(file);
        // Two interleaved channels give 4000 integers for part1. This has to be fatal, because the
        // loop below indexes up to that size.
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(2 * part.count));
        for (LONGLONG i = 0; i < part.count; ++i) {
            ASSERT_EQ(samples[2 * i], AsDecoded(Left(part.first + i))) << i;
            ASSERT_EQ(samples[2 * i + 1], AsDecoded(Right(part.first + i))) << i;
        }
        // Each new file is a clip and a file of its own: no identity repeats the source's or another part's.
        const std::string own = Probe(file, ids);
        for (const std::string key : {"TAG:material_package_umid", "TAG:file_package_umid"}) {
            const std::string id = Field(own, key);
            EXPECT_FALSE(id.empty()) << key;
            for (const std::string& other : seen)
                EXPECT_NE(id, other) << key;
            seen.push_back(id);
        }
    }
}

TEST_F(MxfSegments, TheNewMxfClipsCarryTheirClipInformation)
{
    CreateTake(L"take1", 4000);
    tagKQHwSplitSegment segment = SplitSegment(L"part1", 1000, 3000);
    Request request;
    // The stereo route name matches the source's two channels, which the Ex form requires; the
    // last test shows the refusal of a mono one.
    Fill(request, L"AudioST1", &segment, 1);
    ASSERT_EQ(stores.SplitMediaFileEx(&request.split), S_OK);
    ComPtr<IKQHwClip> part;
    // Opens the file just written by name alone, with no format and no parser class given.
    ASSERT_EQ(Store(2)->OpenMediaFile(L"part1", 0, 0, nullptr, nullptr, part.put(), GUID_NULL), S_OK);
    {
        StoredClipInfo stored;
        ASSERT_EQ(stored.Read(part.get()), S_OK);
        ASSERT_GE(stored.count, 1u);
        // Without this flag, a file holding other records but not the requested one would pass the
        // loop unnoticed.
        bool found = false;
        for (ULONG i = 0; i < stored.count; ++i) {
            const tagVUSKClipInfo& info = stored.infos[i];
            if (info.sourceid != request.info.sourceid)
                continue;
            found = true;
            EXPECT_EQ(info.start, 1000);
            EXPECT_EQ(info.duration, 2000);
            // An MXF file names its channel by its track.
            ASSERT_TRUE(info.channelname);
            EXPECT_EQ(std::wstring(info.channelname), L"Audio1");
        }
        EXPECT_TRUE(found);
    }
    ComPtr<IKQHwAudioClip> audio;
    ASSERT_EQ(part->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(audio->GetClipLength(&length), S_OK);
    // The new clip counts from its own start: 3000 - 1000 samples, with its sample 0 being the
    // source's sample 1000.
    EXPECT_EQ(length, 2000);
    // Read back through the module's own reader too, sample for sample.
    ComPtr<CKQAudioData> read = FloatBlock(0, 2000, 2);
    ASSERT_EQ(audio->ReadClipAudio(read.get()), S_OK);
    const auto* left = static_cast<const float*>(read->GetChannelBuffer(0));
    const auto* right = static_cast<const float*>(read->GetChannelBuffer(1));
    // Compares every seventh sample, 286 in each channel, the last being 1995, which is the
    // source's 2995.
    for (DWORD i = 0; i < 2000; i += 7) {
        ASSERT_FLOAT_EQ(left[i], Left(1000 + i)) << i;
        ASSERT_FLOAT_EQ(right[i], Right(1000 + i)) << i;
    }
}

TEST_F(MxfSegments, ARouteNameOfAnotherChannelCountIsRefusedBeforeAnythingIsWritten)
{
    CreateTake(L"take1", 2000);
    tagKQHwSplitSegment segment = SplitSegment(L"part1", 0, 1000);
    Request request;
    Fill(request, L"AudioMN1", &segment, 1); // mono, over a stereo source
    // The mono name stands in the clip information, so the request fails although its segment lies
    // within the clip.
    EXPECT_EQ(stores.SplitMediaFileEx(&request.split), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(two / "part1.mxf"));
    EXPECT_TRUE(std::filesystem::exists(one / "take1.mxf"));
    // The plain form has no clip information: the source's own layout, and the source deleted afterwards.
    request.split.deleteSource = TRUE;
    // The same request succeeds here, mono route name and all, because this call does not go by
    // the clip information. The segment covers samples 0 to 999 of 2000, and the source is deleted
    // although its second half was not copied.
    ASSERT_EQ(stores.SplitMediaFile(&request.split), S_OK);
    EXPECT_TRUE(std::filesystem::exists(two / "part1.mxf"));
    EXPECT_FALSE(std::filesystem::exists(one / "take1.mxf"));
}

} // namespace
