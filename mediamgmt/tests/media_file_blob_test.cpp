// The clip-info blob of real media files: ".gen" and ".mxf" files written by
// the HAL file parsers, taken apart by name and read back with their storage
// format, media start and owner text; the metadata blob of a chain read from
// its MXF file.
#include "clip_infos.h"

#include <vusk/clip_info.h>
#include <vusk/file_names.h>

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/hw_file_parser.h>
#include <corbel/parser_interfaces.h>
#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <harlen/video_storage_format.h>
#include <pirvel/mob_chain.h>
#include <tessel/module_entry.h>
#include <tessel/source_record.h>

#include <platform/registry.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>
#include <tovaline_testing/video_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// {5E1A0C3B-2D4F-4A6B-9C8D-7E6F5A4B3C2D}
const GUID kBlobLut = {0x5E1A0C3B, 0x2D4F, 0x4A6B, {0x9C, 0x8D, 0x7E, 0x6F, 0x5A, 0x4B, 0x3C, 0x2D}};

// Owns a block that the called function allocates through &bytes and &size; the destructor
// releases it with CoTaskMemFree, which accepts null. Use a new TaskBlock for each call that may
// return a blob, since a second call would overwrite the pointer and leak the first block. Pass it
// by reference, because a copy would free the same memory twice.
struct TaskBlock {
    BYTE* bytes = nullptr;
    ULONG size = 0;
    ~TaskBlock() { CoTaskMemFree(bytes); }
    // Copies the block so that it can be compared with a vector of written bytes. A null pointer
    // gives an empty vector whatever size holds, so a stale size does no harm.
    std::vector<BYTE> Bytes() const { return bytes ? std::vector<BYTE>(bytes, bytes + size) : std::vector<BYTE>(); }
};

// Frames for unbuffered writes, aligned to the page.
struct Frame {
    // The buffer comes from aligned_alloc, so the deleter has to be std::free. In the initializers
    // and the body, size is the constructor's argument, so the order in which the members are
    // declared does not matter.
    explicit Frame(std::size_t size) : bytes(static_cast<BYTE*>(std::aligned_alloc(4096, size)), &std::free), size(size)
    {
        // One constant byte fills the frame, so no uninitialised memory is written to the file;
        // the tests do not look at the picture itself.
        std::memset(bytes.get(), 0x40, size);
    }
    std::unique_ptr<BYTE, decltype(&std::free)> bytes;
    std::size_t size;
};

// What taking a file apart by its name gives back.
struct ParsedName {
    wchar_t clip[64] = {};
    ULONG planes = 0;
    ULONG found = 0;
    // Freed together with this object, so one ParsedName should parse only one file that has a
    // blob.
    TaskBlock blob;
    tagKQHwStorageFormat format{};
    KQStorageFileType type = KQ_SF_NONE;

    // Hands every output member to KQHWParseFileName, with room for 64 characters in clip. Media
    // start and owner text are asked for only when the caller passes pointers, and owner must have
    // room for ownerSize characters, as in the call with 128 and owner[128].
    HRESULT Parse(const std::wstring& path, const std::wstring& root, ULONG ownerSize = 0,
                  ULONGLONG* mediaStart = nullptr, wchar_t* owner = nullptr)
    {
        return KQHWParseFileName(path.c_str(), root.c_str(), clip, 64, ownerSize, &planes, &found, &blob.bytes,
                                 &blob.size, &format, &type, mediaStart, owner);
    }
};

// The picture clip infos read back from a blob.
struct ReadClipInfos : vusk_test::ReadBack {
    // Fixes the media type to pictures. The tests that take a blob straight from a chain pass an
    // empty format, because no file was parsed to supply one.
    HRESULT Read(const tagKQHwStorageFormat& format, const TaskBlock& blob)
    {
        return ReadBack::Read(KQ_MT_IMAGE, format, blob.bytes, blob.size);
    }
};

// Gives each test a temporary folder with its own registry database and a media root containing
// the subfolder Proj. The libraries are started on that database before a test creates a parser,
// and the folder goes away only after they have been stopped.
class MediaFileBlob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name goes into the folder name, but not its suite's.
        m_folder = tovaline_test::MakeTempFolder(std::string("vusk_blob_") +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string db = (m_folder / "registry.db").string();
        // The registry is pointed at the test's own file before the registered database is copied
        // there and before the libraries start, so their setup runs against this copy.
        platform::SetRegistryPath(platform::FromUtf8(db));
        const std::string bin = TOVALINE_BIN_DIR;
        // Registered once per program; each test works on a copy of its own.
        ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase("install '" + bin + "' register '" + bin +
                                                              "/libZandor.so' register '" + bin +
                                                              "/libPirvel.so' register '" + bin + "/libharlen.so'",
                                                          db));
        // Ends whatever an earlier test in the same process left initialised, so the
        // KQInitGenericObjects below starts afresh with this test's registry.
        KQTermGenericObjects();
        ASSERT_EQ(KQInitGenericObjects(), S_OK);
        HJ::StartLibrary();
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(m_folder,
                                                                   std::initializer_list<const char*>{"Traskel.zmb"});
        std::filesystem::create_directories(m_folder / "media" / "Proj");
    }
    // Also runs when an ASSERT in SetUp stopped it halfway, in which case m_host may still be
    // null, and resetting it then does nothing. Both libraries are stopped before the plug-in host
    // goes, and the folder the host was given is deleted last.
    void TearDown() override
    {
        KQTermGenericObjects();
        HJ::StopLibrary();
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    // Has no trailing slash, so the tests append names such as "/Proj/Clip1cmp.gen".
    std::wstring Root() const { return platform::FromUtf8((m_folder / "media").string()); }

    // A failed creation is recorded but does not stop the test, and the pointer returned is then
    // empty. ASSERT macros cannot be used here because they need a function returning void.
    static platform::ComPtr<IKQHwFileParser> NewParser()
    {
        platform::ComPtr<IKQHwFileParser> parser;
        EXPECT_EQ(KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser, parser.put_void()), S_OK);
        return parser;
    }

    // Opens a new, visible picture file for writing.
    static HRESULT OpenNewFile(IKQHwFileParser* writer, const std::wstring& path, const tagKQHwVideoFormat& format)
    {
        // The result is returned instead of checked here, so a failure is reported at the line of
        // the test that opened the file.
        return writer->Open(path.c_str(), KQHW_OPEN_CREATE | KQHW_OPEN_VISIBLE, &format, FALSE, FALSE, GUID_NULL, 0, 1,
                            0.0, -1, FALSE, 0);
    }

    // The blob that a recording stores: two clip infos of one picture source.
    static std::vector<BYTE> RecordedBlob()
    {
        tagVUSKClipInfo infos[2] = {};
        wchar_t v1[] = L"V1";
        wchar_t v2[] = L"V2";
        vusk_test::TwoChannelInfos(infos, {0x11111111, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, v1, v2);
        const tagVUSKQualityDescriptor quality = vusk_test::PictureQuality(1920, 1080, 9);
        // These planes and this LUT are what the tests expect to find again after reading the blob
        // back.
        tagVUSKDataSource source{};
        source.planes = VUSK_PLANES_PICTURE;
        source.rgbLUTid = kBlobLut;
        return vusk_test::BuildBlob(KQ_MT_IMAGE, L"Clip1", quality, source, infos, 2);
    }

    std::filesystem::path m_folder;
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
};

// Writes a file with a LUT and a blob but no frames, then checks everything that parsing by name
// returns. The expected media start and frame figures are taken from a second parser that opens
// the finished file, so the test does not depend on a fixed header size.
TEST_F(MediaFileBlob, AGenFileGivesItsBlobFormatMediaStartAndOwner)
{
    const std::wstring path = Root() + L"/Proj/Clip1cmp.gen";
    const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
    const std::vector<BYTE> written = RecordedBlob();
    {
        // The inner block releases the writer before the file is opened again for reading.
        auto writer = NewParser();
        ASSERT_TRUE(writer);
        ASSERT_EQ(OpenNewFile(writer.get(), path, f), S_OK);
        ASSERT_EQ(writer->SetLUTId(kBlobLut), S_OK);
        ASSERT_EQ(writer->SetMetadata(1, written.data(), static_cast<DWORD>(written.size())), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
    }
    ULONGLONG dataStart = 0;
    DWORD frameSize = 0;
    DWORD frameOffset = 0;
    {
        auto reader = NewParser();
        ASSERT_EQ(reader->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0),
                  S_OK);
        ASSERT_EQ(reader->GetDataStart(&dataStart), S_OK);
        ASSERT_EQ(reader->GetFrameSize(-1, &frameSize, &frameOffset), S_OK);
        reader->Close();
    }

    ParsedName parsed;
    // Media start and owner text begin with wrong values, so an output that the call leaves
    // untouched fails the checks below.
    ULONGLONG mediaStart = 7;
    wchar_t owner[128] = L"stale";
    ASSERT_EQ(parsed.Parse(path, Root(), 128, &mediaStart, owner), S_OK);
    // The clip name is the path below the root without its "cmp.gen" ending, with the subfolder
    // kept: "/Proj/Clip1cmp.gen" becomes "Proj/Clip1".
    EXPECT_STREQ(parsed.clip, L"Proj/Clip1");
    EXPECT_EQ(parsed.type, KQ_SF_GEN);
    // This is 0x3800, which a .gen file gives even without a blob, plus the top bit 0x80000000,
    // which marks the blob as found.
    EXPECT_EQ(parsed.planes, 0x80003800u);
    EXPECT_EQ(parsed.found, 1u);
    EXPECT_EQ(parsed.blob.Bytes(), written);
    EXPECT_EQ(mediaStart, dataStart);
    const tagKQHwStorageFormat& format = parsed.format;
    EXPECT_EQ(format.video.format.dwWidth, 1920u);
    EXPECT_EQ(format.video.format.dwHeight, 1080u);
    EXPECT_EQ(format.video.format.dFrameRate, 25.0);
    EXPECT_EQ(format.video.format.idImageFormat, f.idImageFormat);
    EXPECT_EQ(format.video.format.dwAspectNumerator, 16u);
    EXPECT_EQ(format.video.format.videoConfig, 64);
    EXPECT_EQ(format.video.vcid, 1u);

    // third starts at 9 because 0 is expected, so the check shows that it was really written.
    LONG configuration = 0, width = 0, height = 0, third = 9, dominance = 0;
    GUID colour{};
    ASSERT_EQ(
        KQHWRetreiveVideoEssenceDataFromVUSKOwner(owner, &configuration, &width, &height, &third, &dominance, &colour),
        S_OK);
    EXPECT_EQ(configuration, 64);
    // Despite their names, width and height receive the frame size and the frame offset that the
    // reader reported, not the 1920 by 1080 of the picture.
    EXPECT_EQ(width, static_cast<LONG>(frameSize));
    EXPECT_EQ(height, static_cast<LONG>(frameOffset));
    EXPECT_EQ(third, 0);
    EXPECT_EQ(dominance, 2);
    // The owner text carries the LUT that was given to SetLUTId.
    EXPECT_EQ(colour, kBlobLut);

    // The blob read back by name is the recording's.
    ReadClipInfos read;
    ASSERT_EQ(read.Read(format, parsed.blob), S_OK);
    EXPECT_EQ(read.planes, VUSK_PLANES_PICTURE);
    EXPECT_EQ(read.lut, kBlobLut);
    EXPECT_EQ(read.quality.u.video.capturedwidth, 1920u);
    ASSERT_EQ(read.count, 2u);
    EXPECT_STREQ(read.infos[1].channelname, L"V2");
    EXPECT_EQ(read.infos[1].offset, 20);

    // Without the found flag asked for, the blob comes but the file is not marked as carrying it.
    TaskBlock again;
    // A second TaskBlock is needed because parsed.blob still owns the first one. The clip and
    // planes of parsed are overwritten here, after they have been checked.
    ASSERT_EQ(KQHWParseFileName(path.c_str(), Root().c_str(), parsed.clip, 64, 0, &parsed.planes, nullptr, &again.bytes,
                                &again.size, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    // The same file gave 0x80003800 above; only the top bit is missing now.
    EXPECT_EQ(parsed.planes, 0x3800u);
    EXPECT_EQ(again.Bytes(), written);
}

// Covers two cases that must not be confused. An existing file without a blob is a success with
// found at 0 and a null pointer, while a missing file is a failure.
TEST_F(MediaFileBlob, AGenFileWithoutABlobAndAMissingFile)
{
    const std::wstring path = Root() + L"/Clip2cmp.gen";
    const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
    {
        auto writer = NewParser();
        ASSERT_EQ(OpenNewFile(writer.get(), path, f), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
    }
    wchar_t clip[64];
    ULONG planes = 0;
    // Starts at 7 so that the expected 0 proves the call wrote it.
    ULONG found = 7;
    TaskBlock blob;
    // The result is S_OK although there is no blob, so callers have to look at found or at the
    // pointer, not at the HRESULT.
    ASSERT_EQ(KQHWParseFileName(path.c_str(), Root().c_str(), clip, 64, 0, &planes, &found, &blob.bytes, &blob.size,
                                nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(planes, 0x3800u);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(blob.bytes, nullptr);

    // A carrying file that is not there: the parser's failure, every output cleared.
    const std::wstring missing = Root() + L"/Gonecmp.gen";
    // Size and type get stale values to show that a failing call clears them. The block can be
    // used again without a leak because its pointer is still null from the call before.
    blob.size = 5;
    KQStorageFileType type = KQ_SF_AIFC;
    EXPECT_TRUE(FAILED(KQHWParseFileName(missing.c_str(), Root().c_str(), clip, 64, 0, &planes, &found, &blob.bytes,
                                         &blob.size, nullptr, &type, nullptr, nullptr)));
    // Even the clip name is emptied, although it could be derived from the path without opening
    // the file.
    EXPECT_STREQ(clip, L"");
    EXPECT_EQ(planes, 0u);
    EXPECT_EQ(blob.bytes, nullptr);
    EXPECT_EQ(blob.size, 0u);
    EXPECT_EQ(type, KQ_SF_NONE);
}

// The writer comes from a lookup by file name, and the blob goes in through a second interface of
// the same object. Parsing by name must then return the same bytes along with the wave format.
TEST_F(MediaFileBlob, ASoundFileGivesItsBlobAndItsAudioFormat)
{
    const std::wstring path = Root() + L"/Proj/Take1.wav";
    const std::vector<BYTE> written = RecordedBlob();
    {
        GUID clsid{};
        // The file does not exist yet, so the parser has to be found from the path alone.
        ASSERT_EQ(KQFindFileParser(path.c_str(), &clsid), S_OK);
        platform::ComPtr<IKQMediaFileParser> writer;
        ASSERT_EQ(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, writer.put_void()), S_OK);
        // The numbers must agree with each other: 2 channels of 24 bits make a block of 6 bytes,
        // and 48000 blocks a second make 288000 bytes.
        WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0};
        tagKQAudioStreamFormat record{8, &wave};
        // The stream format is set before the file is opened. The record only points to wave,
        // which therefore has to stay alive during the call.
        ASSERT_EQ(writer->SetStreamFormat(KQ_STREAM_AUDIO, 1, &record), S_OK);
        ASSERT_EQ(writer->OpenFile(path.c_str(), 0x30000002), S_OK);
        platform::ComPtr<IKQHwAudioClip> clip;
        ASSERT_EQ(writer->QueryInterface(IID_IKQHwAudioClip, clip.put_void()), S_OK);
        ASSERT_EQ(clip->SetClipMetadata(1, written.data(), static_cast<ULONG>(written.size())), S_OK);
        // Gives up the extra reference to the writer before it is closed, which leaves writer as
        // the only one held here.
        clip.reset();
        ASSERT_EQ(writer->Close(), S_OK);
    }
    ParsedName parsed;
    ULONGLONG mediaStart = 7;
    ASSERT_EQ(parsed.Parse(path, Root(), 0, &mediaStart), S_OK);
    EXPECT_STREQ(parsed.clip, L"Proj/Take1");
    EXPECT_EQ(parsed.type, KQ_SF_WAVE);
    // A sound file has no picture planes, so only the bit for the found blob is set.
    EXPECT_EQ(parsed.planes, 0x80000000u);
    EXPECT_EQ(parsed.found, 1u);
    EXPECT_EQ(parsed.blob.Bytes(), written);
    const tagKQHwStorageFormat& format = parsed.format;
    EXPECT_EQ(format.audio.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.audio.nChannels, 2u);
    EXPECT_EQ(format.audio.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.audio.nBlockAlign, 6u);
    EXPECT_EQ(format.audio.wBitsPerSample, 24u);
    // A plain sound file keeps no media start of its own.
    EXPECT_EQ(mediaStart, 0u);

    // The blob comes as well when no format is asked for.
    TaskBlock again;
    ASSERT_EQ(KQHWParseFileName(path.c_str(), Root().c_str(), parsed.clip, 64, 0, &parsed.planes, &parsed.found,
                                &again.bytes, &again.size, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(parsed.planes, 0x80000000u);
    EXPECT_EQ(parsed.found, 1u);
    EXPECT_EQ(again.Bytes(), written);
}

// A picture MXF file written through the HAL file parser with its source chain.
class MxfBlob : public MediaFileBlob {
protected:
    // Builds a chain with a picture channel, a file record and a tape source, and leaves the
    // record in m_record for later comparison. A chain that cannot be created is returned empty,
    // so callers assert it. Each call replaces m_record with new ids, so only the values of the
    // latest chain can be compared.
    platform::ComPtr<IMobChainInfo> OutputChain(const tagKQHwVideoFormat& format = tovaline_test::Format1080p10(),
                                                DWORD compressionId = 1, BOOL alpha = FALSE)
    {
        platform::ComPtr<IMobChainInfo> chain;
        EXPECT_EQ(KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void()), S_OK);
        if (!chain)
            return chain;
        const auto description = harlen::MakeVideoStorageFormat(format, compressionId, 0.0);
        HJ::MobID tape(HJ::MobID::kDefaultDataType);
        tape.GenerateUnique();
        HJ::MobID file(HJ::MobID::kDefaultDataType);
        file.GenerateUnique();
        // Must equal the number of frames that WriteMxf writes; it comes back as the duration in
        // the clip info.
        m_record.length = 2;
        m_record.sourceUMID = static_cast<tagHJUMID>(tape);
        m_record.name = L"Video00";
        // Ten hours and four seconds in frames at 25 a second: 36004 * 25 = 900100.
        m_record.sourceStart = (10 * 3600 + 4) * 25;
        m_record.fileUMID = static_cast<tagHJUMID>(file);
        BYTE bytes[HJ::kSourceRecordSize] = {};
        EXPECT_EQ(HJ::WriteSourceRecord(m_record, bytes), S_OK);
        HJ::MobID id(HJ::MobID::kDefaultDataType);
        id.GenerateUnique();
        EXPECT_EQ(chain->SetName(L"Clip3"), S_OK);
        EXPECT_EQ(chain->SetMobID(static_cast<GUID>(id)), S_OK);
        EXPECT_EQ(chain->AddVideoChannelFromFormat(description.data(), 1920, 1080, alpha, 2), S_OK);
        EXPECT_EQ(chain->SetEditRate(25.0, FALSE), S_OK);
        EXPECT_EQ(chain->SetFieldOrder(2), S_OK);
        EXPECT_EQ(chain->SetSourceName(L"A001"), S_OK);
        EXPECT_EQ(chain->AddFileRecord(bytes), S_OK);
        // Uses the same tape id as the record's sourceUMID, so the record and the tape source name
        // the same tape.
        EXPECT_EQ(chain->AddTapeSource(static_cast<GUID>(tape), L"A001", 25, 1, FALSE), S_OK);
        return chain;
    }

    // The picture attributes of the selected stream, where the writers keep the
    // compression and the LUT: of its chunk when it has one.
    static platform::ComPtr<IMobChainVideoAttributes> SelectedPicture(IMobChainInfo* chain)
    {
        platform::ComPtr<IMobChainVideoAttributes> picture;
        platform::ComPtr<IMobChainStreamInfo> stream;
        platform::ComPtr<IMobChainChunk> chunk;
        EXPECT_EQ(chain->GetSelectedVideoStream(stream.put(), chunk.put()), S_OK);
        if (!stream)
            return picture;
        platform::ComPtr<IMobChainMediaAttributes> media;
        // A stream need not have a chunk; without one, the attributes of the stream itself are
        // used.
        EXPECT_EQ(chunk ? chunk->GetMediaAttributes(media.put()) : stream->GetMediaAttributes(media.put()), S_OK);
        if (media) {
            EXPECT_EQ(media->QueryInterface(IID_IMobChainVideoAttributes, picture.put_void()), S_OK);
        }
        return picture;
    }

    // Returns void so that ASSERT can be used inside, but such a failure leaves only this
    // function. Callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void WriteMxf(const std::wstring& path)
    {
        const tagKQHwVideoFormat f = tovaline_test::Format1080p10();
        auto writer = NewParser();
        ASSERT_TRUE(writer);
        ASSERT_EQ(OpenNewFile(writer.get(), path, f), S_OK);
        ASSERT_EQ(writer->SetLUTId(kBlobLut), S_OK);
        auto chain = OutputChain();
        ASSERT_TRUE(chain);
        // The LUT and the chain are handed over while the file is open and before the first frame
        // is written.
        ASSERT_EQ(writer->SetMobChainInfo(chain.get()), S_OK);
        ULONG bytes = 0;
        ASSERT_EQ(KQHWComputeBufferSize(1920, 1080, f.idImageFormat, &bytes), S_OK);
        Frame frame(bytes);
        // Both frames are written from the same buffer, and their count matches the length of 2 in
        // the chain's record.
        for (LONGLONG n = 0; n < 2; ++n) {
            tagKQHwFrameDesc d{};
            d.buffer = frame.bytes.get();
            d.capacity = d.payload = bytes;
            ASSERT_EQ(writer->WriteFrames(n, &d, 1, FALSE, TRUE, nullptr), S_OK);
        }
        ASSERT_EQ(writer->Close(), S_OK);
    }

    HJ::SourceRecord m_record;
};

// Reads the blob in two ways, by file name and from a chain opened on the file, and expects equal
// bytes. The contents are then compared with the record that OutputChain left in m_record.
TEST_F(MxfBlob, TheBlobOfAnMxfFileIsThatOfItsChain)
{
    const std::wstring path = Root() + L"/Clip3.mxf";
    ASSERT_NO_FATAL_FAILURE(WriteMxf(path));

    ParsedName parsed;
    ASSERT_EQ(parsed.Parse(path, Root()), S_OK);
    EXPECT_STREQ(parsed.clip, L"Clip3");
    EXPECT_EQ(parsed.type, KQ_SF_MXF_VIDEO);
    EXPECT_EQ(parsed.planes, 0x80003800u);
    EXPECT_EQ(parsed.found, 1u);
    ASSERT_NE(parsed.blob.bytes, nullptr);
    EXPECT_EQ(parsed.format.video.format.dwWidth, 1920u);

    // The chain read from the file on its own gives the same blob.
    platform::ComPtr<IMobChainInfo> chain;
    ASSERT_EQ(KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void()), S_OK);
    ASSERT_EQ(chain->OpenFile(path.c_str()), S_OK);
    TaskBlock metadata;
    // The last argument is 1 here, and the result equals the parser's blob with its legacy mark.
    // The tests that pass 0 do not expect that mark.
    ASSERT_EQ(KQHWGetMetadata(chain.get(), &metadata.bytes, &metadata.size, 1), S_OK);
    EXPECT_EQ(metadata.Bytes(), parsed.blob.Bytes());

    ReadClipInfos read;
    ASSERT_EQ(read.Read(parsed.format, parsed.blob), S_OK);
    // The picture in one stream, no drop frame, no render precision; the parser marks its blobs as legacy.
    constexpr ULONG kKinds = VUSK_PLANES_PICTURE | VUSK_PLANES_ALPHA | VUSK_PLANES_DROPFRAME | VUSK_PLANES_CARRIED |
                             VUSK_PLANES_LEGACY | VUSK_PLANES_STATIC;
    // The mask leaves out planes that are not listed in kKinds, such as the dominance, so only the
    // listed kinds are compared.
    EXPECT_EQ(read.planes & kKinds, VUSK_PLANES_PICTURE | VUSK_PLANES_LEGACY);
    EXPECT_EQ(read.quality.u.video.worldwidth, 1920.0);
    EXPECT_EQ(read.quality.u.video.worldheight, 1080.0);
    EXPECT_EQ(read.quality.u.video.flags & 15u, 15u);
    ASSERT_EQ(read.count, 1u);
    EXPECT_EQ(read.infos[0].duration, 2);
    EXPECT_EQ(read.infos[0].start, m_record.sourceStart);
    EXPECT_EQ(read.infos[0].sourceid, m_record.sourceUMID.material);
    // The 12 label bytes of the record sit at bytes 4 to 15 of umidlabel; the first four bytes are
    // not compared.
    EXPECT_EQ(std::memcmp(read.infos[0].umidlabel + 4, m_record.sourceUMID.SMPTELabel, 12), 0);
}

// Works on a chain in memory, without a file. It replaces the chain's defaults and checks that the
// new values arrive in the blob.
TEST_F(MxfBlob, RenderValuesAndDropFrameOfTheChainReachTheBlob)
{
    auto chain = OutputChain();
    ASSERT_TRUE(chain);
    // Replaces the 25.0 without drop frame that OutputChain set; the TRUE is what asks for
    // VUSK_PLANES_DROPFRAME.
    ASSERT_EQ(chain->SetEditRate(29.97, TRUE), S_OK);
    ASSERT_EQ(chain->SetFlagN(TRUE), S_OK);
    ASSERT_EQ(chain->SetValueP(1), S_OK);
    ASSERT_EQ(chain->SetValueQ(1), S_OK);
    // The stream must be selected first, because SelectedPicture returns the attributes of the
    // selected one.
    ASSERT_EQ(chain->SelectVideoStream(1), S_OK);
    auto picture = SelectedPicture(chain.get());
    ASSERT_TRUE(picture);
    // The id set here comes back as the blob's LUT.
    ASSERT_EQ(picture->SetCodecID(kBlobLut), S_OK);
    TaskBlock blob;
    ASSERT_EQ(KQHWGetMetadata(chain.get(), &blob.bytes, &blob.size, 0), S_OK);
    ReadClipInfos read;
    ASSERT_EQ(read.Read(tagKQHwStorageFormat{}, blob), S_OK);
    // Compared without a mask, so an additional plane bit would fail the test too.
    EXPECT_EQ(read.planes, VUSK_PLANES_PICTURE | VUSK_PLANES_DOMINANCE2 | VUSK_PLANES_DROPFRAME | VUSK_PLANES_CARRIED);
    // Precision 1 with matching: 2 + 8.
    EXPECT_EQ(read.quality.u.video.flags & 15u, 10u);
    EXPECT_EQ(read.lut, kBlobLut);
    EXPECT_EQ(read.quality.u.video.worldwidth, 1920.0);
    EXPECT_EQ(read.quality.u.video.worldheight, 1080.0);
    ASSERT_EQ(read.count, 1u);
    EXPECT_EQ(read.infos[0].duration, 2);
}

// The planes of the blob follow the chain's picture: compressed or not, with
// its alpha inside the picture or in a stream of its own.
TEST_F(MxfBlob, PlanesFollowThePictureOfTheChain)
{
    struct Case {
        const char* name;
        GUID image;
        DWORD compressionId;
        BOOL alpha;
        // The stream to select, counted from 1. With uncompressed MFIF_RGBA_10LE, stream 1 gives
        // the picture and stream 2 the alpha.
        LONG stream;
        ULONG planes;
    };
    // The fourth and fifth rows expect the picture alone although the chain has alpha, because
    // that alpha lies in another stream than the selected one. Only MFIF_RGBA_RAW_32 gives both
    // planes from a single stream.
    const Case cases[] = {
        {"uncompressed", VEMTUID_CbYCrY709_V210, 1, FALSE, 1, VUSK_PLANES_PICTURE},
        {"compressed", VEMTUID_CbYCrY709_V210, 1235, FALSE, 1, VUSK_PLANES_PICTURE},
        {"compressed, alpha inside", MFIF_RGBA_RAW_32, 1235, TRUE, 1, VUSK_PLANES_PICTURE | VUSK_PLANES_ALPHA},
        {"compressed, alpha apart", MFIF_RGBA_10LE, 1235, TRUE, 1, VUSK_PLANES_PICTURE},
        {"uncompressed, alpha apart: picture", MFIF_RGBA_10LE, 1, TRUE, 1, VUSK_PLANES_PICTURE},
        {"uncompressed, alpha apart: alpha", MFIF_RGBA_10LE, 1, TRUE, 2, VUSK_PLANES_ALPHA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagKQHwVideoFormat format = tovaline_test::Format1080p10();
        format.idImageFormat = c.image;
        auto chain = OutputChain(format, c.compressionId, c.alpha);
        ASSERT_TRUE(chain);
        ASSERT_EQ(chain->SelectVideoStream(c.stream), S_OK);
        auto picture = SelectedPicture(chain.get());
        ASSERT_TRUE(picture);
        // The id is set on the selected stream's attributes as well, although the channel was
        // already built from a description with the same id.
        ASSERT_EQ(picture->SetCompressionID(static_cast<LONG>(c.compressionId), TRUE), S_OK);
        TaskBlock blob;
        ASSERT_EQ(KQHWGetMetadata(chain.get(), &blob.bytes, &blob.size, 0), S_OK);
        ReadClipInfos read;
        ASSERT_EQ(read.Read(tagKQHwStorageFormat{}, blob), S_OK);
        // Only the picture and alpha bits are compared; others, such as the dominance, may be set.
        EXPECT_EQ(read.planes & (VUSK_PLANES_PICTURE | VUSK_PLANES_ALPHA), c.planes);
    }
}

} // namespace
