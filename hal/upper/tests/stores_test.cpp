// The store set and its stores: naming, the store table, the search for a
// media file, record capacity, and media files made, copied, split and deleted.
#include "store_doubles.h"

#include "clips/clip_ctrl.h"
#include "streams/playlist_owner.h"

#include <fennix/video_clip.h>

#include <corbel/data_source_writing.h>
#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <pendra/expression.h>
#include <platform/com.h>
#include <platform/storage.h>
#include <tovaline_testing/com_doubles.h>
#include <vusk/clip_info.h>
#include <vusk/file_names.h>
#include <vusk/storage_adapters.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

// Declared by hand for the stream count test, which calls it to create the registry key it then
// writes to.
STDAPI DllRegisterServer();

using namespace fennix;
using namespace fennix_test;

namespace {

// Makes a picture with a pattern that depends on `seed`, so frames can be told apart by their
// bytes. Values stay within 16 to 215: with seed 0 the first bytes are 16 and 23, with seed 1 the
// first is 16 + 31 = 47.
platform::ComPtr<IKQImage> Picture(const GUID& format, int seed)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kPictureWidth, kPictureHeight, format, 0, image.put_void()), S_OK);
    void* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(&pixels);
    image->GetBufferSize(&bytes);
    auto* p = static_cast<BYTE*>(pixels);
    for (ULONG i = 0; i < bytes; ++i)
        p[i] = static_cast<BYTE>(16 + (i * 7 + static_cast<ULONG>(seed) * 31) % 200);
    return image;
}

// The stored clip-info blob of one picture channel.
std::vector<BYTE> ClipInfoBlob(const wchar_t* clipName)
{
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    tagVUSKDataSource source{};
    source.planes = 0x3800;
    wchar_t channel[] = L"V1";
    tagVUSKClipInfo info{};
    info.duration = 1;
    // Just a GUID that is at hand; no test reads the source back from the blob.
    info.sourceid = IID_IKQHwProgress;
    info.channelname = channel;
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(VUSKBuildClipInfo(KQ_MT_IMAGE, clipName, quality, source, &info, 1, stream.get()), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    return bytes;
}

// Copies the pixels out, so the result can still be compared when the picture is gone.
std::vector<BYTE> Bytes(IKQImage* image)
{
    void* pixels = nullptr;
    ULONG bytes = 0;
    image->GetPixels(&pixels);
    image->GetBufferSize(&bytes);
    const auto* p = static_cast<const BYTE*>(pixels);
    return std::vector<BYTE>(p, p + bytes);
}

// Writes `frames` pictures as a new clip of a store; the pictures are kept.
std::vector<std::vector<BYTE>> WriteClip(IKQHwMediaStore* store, const wchar_t* name, int frames,
                                         const GUID& pixels = VEMTUID_CbYCrY_16, DWORD planes = 0x3800,
                                         const std::vector<BYTE>& clipInfo = {})
{
    // Stays empty if the file can't be created, which is why callers that index into the result
    // check its size first.
    std::vector<std::vector<BYTE>> written;
    const tagKQHwVideoStorageFormat format = SmallFormat(pixels);
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    EXPECT_EQ(store->OpenMediaFile(name, KQHW_MEDIA_OPEN_CREATE, planes, &got, &format, &file, GUID_NULL), S_OK);
    if (!file)
        return written;
    // The clip is handed out as the general interface; the picture calls below need the video one.
    auto* clip = static_cast<IKQHwVideoClip*>(file);
    // The file takes its clip-info blob before its first frame.
    if (!clipInfo.empty()) {
        EXPECT_EQ(clip->SetClipMetadata(1, clipInfo.data(), static_cast<ULONG>(clipInfo.size())), S_OK);
    }
    // The number of frames is announced first, then each frame is appended under its own index.
    // Ending the append and flushing come before the release, so that the clip is complete when a
    // test opens it again.
    EXPECT_EQ(clip->BeginAppend(0, frames, 0, 0, 0), S_OK);
    for (int i = 0; i < frames; ++i) {
        // The frame index is the seed, so a swapped or repeated frame shows up in a comparison.
        auto picture = Picture(pixels, i);
        EXPECT_EQ(clip->AppendImage(i, picture.get(), 0, 0, 0), S_OK);
        written.push_back(Bytes(picture.get()));
    }
    EXPECT_EQ(clip->EndAppend(), S_OK);
    EXPECT_EQ(clip->FlushClip(), S_OK);
    clip->Release();
    return written;
}

// Reads every frame of a clip of a store in the file's own format.
std::vector<std::vector<BYTE>> ReadClip(IKQHwMediaStore* store, const wchar_t* name, int frames,
                                        const GUID& pixels = VEMTUID_CbYCrY_16)
{
    std::vector<std::vector<BYTE>> read;
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    // No format is passed when reading: the file brings its own.
    EXPECT_EQ(store->OpenMediaFile(name, KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL), S_OK);
    if (!file)
        return read;
    auto* clip = static_cast<IKQHwVideoClip*>(file);
    LONGLONG length = 0;
    EXPECT_EQ(clip->GetClipLength(&length), S_OK);
    // The length must be exact, so a clip that lost or gained a frame fails here before any pixels
    // are compared.
    EXPECT_EQ(length, frames);
    EXPECT_EQ(clip->BeginRead(0, frames, 0, 0, 0), S_OK);
    for (int i = 0; i < frames; ++i) {
        // The buffer starts with the pattern of seed 99, which no written frame uses. Its first
        // byte is 16 + 3069 % 200 = 85, where frame 0 has 16, so a read that succeeds without
        // filling the picture can't pass for a match.
        auto picture = Picture(pixels, 99);
        EXPECT_EQ(clip->ReadImage(i, GUID_NULL, picture.get(), 0, 0), S_OK);
        read.push_back(Bytes(picture.get()));
    }
    EXPECT_EQ(clip->EndRead(), S_OK);
    clip->Release();
    return read;
}

} // namespace

class MediaNames : public StoreSetFixture {};

// The default store gets a whole file name and works out its partner from the ending. A matte name
// such as xa.gen leads to the colour name xcmp.gen, while a plain x.gen is itself the colour file.
// The ending is matched without regard to case: cy.MXF is recognised and kept as given, and only
// the derived partner gets a lower-case extension. OMF and DPX have no matte file, so their second
// name is empty.
TEST_F(MediaNames, DefaultStoreNamesFollowTheSuffix)
{
    const struct {
        const wchar_t* name;
        const wchar_t* colour;
        const wchar_t* alpha;
    } cases[] = {
        {L"/m/x.gen", L"/m/x.gen", L"/m/xa.gen"},
        {L"/m/xa.gen", L"/m/xcmp.gen", L"/m/xa.gen"},
        {L"/m/xcmp.gen", L"/m/xcmp.gen", L"/m/xa.gen"},
        {L"/m/x.omf", L"/m/x.omf", L""},
        {L"/m/clip.mxf", L"/m/clip.mxf", L"/m/clipy.mxf"},
        {L"/m/cy.MXF", L"/m/ccmp.mxf", L"/m/cy.MXF"},
        {L"/m/f.dpx", L"/m/f.dpx", L""},
        {L"/m/Clip.GEN", L"/m/Clip.GEN", L"/m/Clipa.gen"},
    };
    // Index 0 is the default store; it exists without any AddStore.
    IKQHwMediaStore* store = Store(0);
    for (const auto& c : cases) {
        wchar_t colour[260];
        wchar_t alpha[260];
        EXPECT_EQ(store->GetMediaFileNames(nullptr, c.name, colour, alpha, 260), S_OK) << platform::ToUtf8(c.name);
        EXPECT_STREQ(colour, c.colour);
        EXPECT_STREQ(alpha, c.alpha);
    }
    wchar_t colour[260];
    wchar_t alpha[260];
    // An unknown extension and a missing one are both refused, as nothing then tells which naming
    // rule applies.
    EXPECT_EQ(store->GetMediaFileNames(nullptr, L"/m/x.avi", colour, alpha, 260), E_INVALIDARG);
    EXPECT_EQ(store->GetMediaFileNames(nullptr, L"/m/x", colour, alpha, 260), E_INVALIDARG);
    // A buffer shorter than the name, or than a name that grows, is refused.
    EXPECT_EQ(store->GetMediaFileNames(nullptr, L"/m/x.gen", colour, alpha, 5), STG_E_INVALIDNAME);
    // The given name would fit, with 9 characters and a terminator, but the colour name derived
    // from it, /m/xcmp.gen, has 11 and needs 12.
    EXPECT_EQ(store->GetMediaFileNames(nullptr, L"/m/xa.gen", colour, alpha, 11), STG_E_INVALIDNAME);
}

// A registered store gets a bare clip name and adds folder, suffix and extension by file format.
// The named MXF format is the exception: it takes the two file names from the text itself, split
// at the semicolon, and without a semicolon there is no matte.
TEST_F(MediaNames, RegisteredStoresNameEachFileFormat)
{
    const DWORD index = AddStore("media");
    IKQHwMediaStore* store = Store(index);
    wchar_t folderText[260];
    ASSERT_EQ(stores->GetStoreFolder(index, folderText, 260), S_OK);
    const std::wstring folder = corbel::NormalizePath(folderText, false) + L"/";
    const struct {
        const GUID* format;
        const wchar_t* name;
        const wchar_t* colour;
        const wchar_t* alpha;
    } cases[] = {
        {&KQHW_FILE_FORMAT_GEN, L"clip", L"clipcmp.gen", L"clipa.gen"},
        {&KQHW_FILE_FORMAT_OMF, L"clip", L"clip.omf", nullptr},
        {&KQHW_FILE_FORMAT_MXF_PAIR, L"clip", L"clipcmp.mxf", L"clipy.mxf"},
        {&KQHW_FILE_FORMAT_MXF_NAMED, L"vid;key", L"vid.mxf", L"key.mxf"},
        {&KQHW_FILE_FORMAT_MXF_NAMED, L"vid", L"vid.mxf", nullptr},
        {&KQHW_FILE_FORMAT_DPX, L"clip", L"clip.dpx", nullptr},
    };
    for (const auto& c : cases) {
        wchar_t colour[260];
        // Filled beforehand, so a format without a matte file must clear the name and not merely
        // leave it alone.
        wchar_t alpha[260] = L"stale";
        ASSERT_EQ(store->GetMediaFileNames(c.format, c.name, colour, alpha, 260), S_OK);
        EXPECT_EQ(std::wstring(colour), folder + c.colour);
        EXPECT_EQ(std::wstring(alpha), c.alpha ? folder + c.alpha : L"");
    }
    wchar_t colour[260];
    wchar_t alpha[260];
    // Any GUID that is not a file format will do. The answer is STG_E_INVALIDNAME, not the
    // E_INVALIDARG that the default store gives for an unknown extension.
    EXPECT_EQ(store->GetMediaFileNames(&IID_IUnknown, L"clip", colour, alpha, 260), STG_E_INVALIDNAME);
    // The store asks for spare room. Past the folder and its separator, clipcmp.gen needs 11
    // characters and a terminator, which the 15 allowed here would hold, and still the buffer is
    // refused.
    const DWORD tooShort = static_cast<DWORD>(std::wcslen(folderText) + 4 + 11);
    EXPECT_EQ(store->GetMediaFileNames(nullptr, L"clip", colour, alpha, tooShort), STG_E_INVALIDNAME);
}

TEST_F(MediaNames, MediaManagementReadsTheNamesBackAsTheClipAndItsPlanes)
{
    // MXF names are told apart by their content, which a name alone lacks: the GEN names here.
    const DWORD gen = AddStore("gen");
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(gen)->GetMediaFileNames(nullptr, L"clip7", colour, alpha, 260), S_OK);
    const std::wstring root = Folder("gen");
    // Both files of one clip must lead back to the same clip name and differ in their planes: the
    // colour file reports 0x3800 with the top bit set, the matte file reports 1.
    for (const auto& [path, planes] : {std::pair{colour, 0x80003800u}, std::pair{alpha, 1u}}) {
        wchar_t clip[260];
        ULONG found = 0;
        KQStorageFileType type{};
        ASSERT_EQ(KQHWParseFileName(path, root.c_str(), clip, 260, 0, &found, nullptr, nullptr, nullptr, nullptr, &type,
                                    nullptr, nullptr),
                  S_OK)
            << platform::ToUtf8(path);
        EXPECT_STREQ(clip, L"clip7");
        EXPECT_EQ(found, planes);
        EXPECT_EQ(static_cast<ULONG>(type), 4u);
    }
}

class StoreTable : public StoreSetFixture {};

TEST_F(StoreTable, AddModifyAndDescribeStores)
{
    // Starts at a wrong value to show that an empty table writes its 0.
    DWORD count = 7;
    EXPECT_EQ(stores->GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(AddStore("one"), 1u);
    EXPECT_EQ(AddStore("two", KQHW_FILE_FORMAT_MXF_PAIR, TRUE), 2u);
    EXPECT_EQ(stores->GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    // A lower bound, because a single change may notify the owner more than once.
    EXPECT_GE(owner.storeChanges, 2);

    wchar_t* name = nullptr;
    ASSERT_EQ(stores->GetStoreName(2, &name), S_OK);
    EXPECT_STREQ(name, L"two");
    CoTaskMemFree(name);
    // With two stores only 1 and 2 have names. Zero is refused here although GetStore accepts it
    // for the default store.
    EXPECT_EQ(stores->GetStoreName(0, &name), E_INVALIDARG);
    EXPECT_EQ(stores->GetStoreName(3, &name), E_INVALIDARG);

    // ModifyStore keeps the folder's separator as AddStore does.
    std::wstring moved = Folder("moved");
    std::wstring label = L"renamed";
    tagKQHalStorageDesc info{};
    info.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
    info.dwMediaType = 1;
    // The identifier picks the row to change; for AddStore the same field is filled in by the
    // call.
    info.dwStorageId = 1;
    info.pszRootPath = moved.data();
    info.pszText2 = label.data();
    info.bExcluded = TRUE;
    info.dwExtraFlag = 9;
    EXPECT_TRUE(SUCCEEDED(stores->ModifyStore(&info)));
    wchar_t folder[260];
    ASSERT_EQ(stores->GetStoreFolder(1, folder, 260), S_OK);
    EXPECT_EQ(std::wstring(folder), moved + L"/");

    tagKQHalStorageDesc answer{};
    // On the way in the mask says which fields are wanted. On the way out it reports which ones
    // were filled, so it is checked again below.
    answer.dwFieldMask = 0x3 | 0x4 | 0x10;
    answer.dwMediaType = 1;
    answer.dwStorageId = 1;
    ASSERT_EQ(stores->GetStoreInfo(&answer), S_OK);
    EXPECT_STREQ(answer.pszText2, L"renamed");
    EXPECT_EQ(std::wstring(answer.pszRootPath), moved + L"/");
    EXPECT_EQ(answer.bExcluded, TRUE);
    EXPECT_EQ(answer.dwExtraFlag, 9u);
    EXPECT_EQ(answer.fileFormat, KQHW_FILE_FORMAT_GEN); // ModifyStore keeps the format
    EXPECT_EQ(answer.dwFieldMask & 0xEB80, 0xEB80u);
    // Both texts are allocated for the caller, who has to free them.
    CoTaskMemFree(answer.pszText2);
    CoTaskMemFree(answer.pszRootPath);

    EXPECT_EQ(stores->RemoveAllStores(), S_OK);
    // Emptying the table also makes the owner let go of its bitmap entries, once for the whole
    // table and not once for each of the two stores.
    EXPECT_EQ(owner.bitmapReleases, 1);
    EXPECT_EQ(stores->GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(StoreTable, RefusesIncompleteDescriptionsAndMissingFolders)
{
    std::wstring folder = Folder("x");
    std::wstring missing = folder + L"/none";
    // Each case spoils one thing: the field mask, the media type, or the folder, which does not
    // exist. The last has an error of its own, so a caller can tell a bad path from a bad
    // description.
    const struct {
        DWORD mask;
        DWORD media;
        std::wstring* path;
        HRESULT expected;
    } cases[] = {
        {0x8190, 1, &folder, E_INVALIDARG},
        {KQHW_STORE_MASK_REQUIRED, 2, &folder, E_INVALIDARG},
        {KQHW_STORE_MASK_REQUIRED, 1, &missing, STG_E_PATHNOTFOUND},
    };
    for (const auto& c : cases) {
        tagKQHalStorageDesc info{};
        info.dwFieldMask = c.mask;
        info.dwMediaType = c.media;
        info.pszRootPath = c.path->data();
        EXPECT_EQ(stores->AddStore(&info), c.expected);
    }
    DWORD count = 0;
    EXPECT_EQ(stores->GetStoreCount(&count), S_OK);
    // A refused description must leave no row behind.
    EXPECT_EQ(count, 0u);
}

// The folder name "media" is also the beginning of "media2". Comparing bare prefixes would give
// store 1 for a file in the second folder, so the match has to end at a separator. Files in
// subfolders still belong to the store.
TEST_F(StoreTable, StoreOfAPathMatchesWholeFolderNames)
{
    AddStore("media");
    AddStore("media2");
    const std::wstring second = Folder("media2");
    DWORD index = 9;
    EXPECT_TRUE(stores->FindStoreByPath((second + L"/clipcmp.gen").c_str(), &index, FALSE));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(stores->FindStoreByPath((Folder("media") + L"/sub/clipcmp.gen").c_str(), &index, FALSE));
    EXPECT_EQ(index, 1u);
    // Both folders lie on one volume: the first video store of it answers.
    EXPECT_TRUE(stores->FindStoreByPath((second + L"/clipcmp.gen").c_str(), &index, TRUE));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(stores->FindStoreByPath((Folder("other") + L"/clipcmp.gen").c_str(), &index, FALSE));
    // A failed search writes 0 and doesn't leave the index of the search before.
    EXPECT_EQ(index, 0u);
}

TEST_F(StoreTable, TheDefaultStreamCountComesFromTheHalsKey)
{
    // The HAL's registration makes its key.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_ALL_ACCESS, &key), S_OK);
    const struct {
        DWORD stored;
        DWORD count;
    } cases[] = {{3, 3}, {0, 1}};
    for (const auto& c : cases) {
        RegSetValueExW(key, L"Max Nbr Streams", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.stored),
                       sizeof c.stored);
        // Each case gets a new set, made after the value was written, so no count from the case
        // before can answer. It shares the fixture's owner and is released before the next round.
        auto* set = new CFENNIXStores(&owner);
        EXPECT_EQ(set->DefaultStreamCount(), c.count) << c.stored;
        set->Release();
    }
    RegCloseKey(key);
}

TEST_F(StoreTable, StreamFactorAndStreamCounts)
{
    DWORD result = 0;
    EXPECT_EQ(stores->GetStreamFactor(1, &result), S_OK);
    EXPECT_EQ(result, 1u);
    // Both ends are tried: 0 and 100 lie outside the accepted range, and a missing result pointer
    // is refused even with a valid number.
    EXPECT_EQ(stores->GetStreamFactor(0, &result), E_INVALIDARG);
    EXPECT_EQ(stores->GetStreamFactor(100, &result), E_INVALIDARG);
    EXPECT_EQ(stores->GetStreamFactor(5, nullptr), E_INVALIDARG);
    AddStore("media");
    // Every registered row has a stream count from the sizing or the default.
    EXPECT_GE(stores->GetMaxStreamCount(nullptr), 1u);
}

class StoreMedia : public StoreSetFixture {};

TEST_F(StoreMedia, AppendedFramesReadBackByteIdentical)
{
    IKQHwMediaStore* store = Store(AddStore("media"));
    const auto written = WriteClip(store, L"Clip1", 3);
    ASSERT_EQ(written.size(), 3u);
    const auto read = ReadClip(store, L"Clip1", 3);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], written[i]) << "frame " << i;
    DWORD planes = 0;
    // S_OK means found and S_FALSE means not there. Both count as success, so a caller has to
    // compare the value and can't rely on SUCCEEDED.
    EXPECT_EQ(store->QueryMediaFiles(L"Clip1", &planes), S_OK);
    EXPECT_EQ(planes, KQHW_MEDIA_PLANES_PICTURE);
    EXPECT_EQ(store->QueryMediaFiles(L"Clip2", &planes), S_FALSE);
}

namespace {

// Counts the progress calls and cancels at the given one (0: never).
class ProgressSink final : public IKQHwProgress {
public:
    // With `cancelAt` 2 the first call answers S_OK and the second answers 1, which cancels. Later
    // calls would answer 1 as well, so the wish to stop isn't lost if the work goes on for a step.
    explicit ProgressSink(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQHwProgress)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwProgress*>(this);
        return S_OK;
    }
    // The sink lives on the test's stack, so it isn't counted; the fixed answers merely look like
    // a living object.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Progress(DWORD kind, ULONGLONG total, ULONGLONG done) override
    {
        ++calls;
        lastKind = kind;
        lastTotal = total;
        lastDone = done;
        return m_cancelAt != 0 && calls >= m_cancelAt ? 1 : S_OK;
    }
    int calls = 0;
    DWORD lastKind = 0;
    ULONGLONG lastTotal = 0;
    ULONGLONG lastDone = 0;

private:
    int m_cancelAt;
};

std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Lists a clip twice in different ways: through the whole set while the file is open, and through
// a single store when it is closed.
TEST_F(StoreMedia, EnumeratesRecordsWithPlanesAndTheClipInfoBit)
{
    const DWORD index = AddStore("media");
    IKQHwMediaStore* store = Store(index);
    WriteClip(store, L"Clip1", 2);
    {
        // An open file is listed from the clip control's cache.
        DWORD got = 0;
        IKQHwClip* file = nullptr;
        ASSERT_EQ(store->OpenMediaFile(L"Clip1", KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL), S_OK);
        WORD count = 0;
        tagKQHwMediaFileRecord** records = nullptr;
        ASSERT_EQ(stores->EnumMediaFiles(L"Clip1", &count, &records), S_OK);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(records[0]->storeIndex, index);
        EXPECT_EQ(records[0]->planes, KQHW_MEDIA_PLANES_PICTURE);
        EXPECT_EQ(records[0]->length, 2u);
        EXPECT_EQ(records[0]->mask, 0x1Fu);
        EXPECT_TRUE(std::wstring(records[0]->path).ends_with(L"Clip1cmp.gen"));
        // The caller owns three layers and frees them from the inside out: the path, the record,
        // then the array of records.
        CoTaskMemFree(records[0]->path);
        CoTaskMemFree(records[0]);
        CoTaskMemFree(records);
        file->Release();
    }
    // A clip-info blob written with the picture sets the record's bit.
    WriteClip(store, L"Clip2", 1, VEMTUID_CbYCrY_16, 0x3800, ClipInfoBlob(L"Clip2"));
    WORD count = 0;
    tagKQHwMediaFileRecord** records = nullptr;
    ASSERT_EQ(store->EnumMediaFiles(L"Clip2", &count, &records), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0]->planes, KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_CLIPINFO);
    CoTaskMemFree(records[0]->path);
    CoTaskMemFree(records[0]);
    CoTaskMemFree(records);
    // No match is S_FALSE here too, not an error.
    EXPECT_EQ(store->EnumMediaFiles(L"None", &count, &records), S_FALSE);
}

TEST_F(StoreMedia, AMediaLeafsStoredPathIsItsColourFileInTheStoreThatHoldsIt)
{
    AddStore("one");
    const DWORD second = AddStore("two");
    WriteClip(Store(second), L"Kept", 1);
    // Builds an expression that consists of a single cached read, with the name as its path value.
    // The smart pointer takes over the reference from CreateInstance and adds none.
    const auto leaf = [](const wchar_t* name) {
        tagKQExprType type{};
        type.pValue = const_cast<wchar_t*>(name);
        type.ulKind = KQEXPRTYPE_KIND_PATH;
        type.idType = KQEXPR_CacheRead;
        CKQExpression* made = nullptr;
        EXPECT_EQ(CKQExpression::CreateInstance(nullptr, type, &made), S_OK);
        platform::ComPtr<IKQExpression> expression;
        expression.attach(made);
        return expression;
    };
    DWORD planes = 0, index = 0;
    GUID format{};
    wchar_t colour[260];
    wchar_t alpha[260];
    // The expected path is asked from the store set, so the test compares two ways to the same
    // file and doesn't spell out the folder.
    ASSERT_EQ(stores->FindMediaStore(L"Kept", &planes, &format, &index, colour, alpha, 260), 0);
    const auto kept = leaf(L"Kept");
    wchar_t path[kStoredPathCharacters];
    ASSERT_EQ(StoredMediaPath(kept.get(), stores, path, kStoredPathCharacters), S_OK);
    EXPECT_STREQ(path, colour);
    // A buffer that cannot take the path gets nothing.
    const ULONG length = static_cast<ULONG>(std::wcslen(colour));
    // Spoiled on purpose, so that the empty text checked below must come from the call.
    path[0] = L'x';
    EXPECT_EQ(StoredMediaPath(kept.get(), stores, path, length), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(path[0], L'\0');
    // Media no store holds has no stored path.
    const std::wstring outside = platform::FromNativePath((m_folder / "elsewhere.mxf").string());
    const auto loose = leaf(outside.c_str());
    // A file outside the stores is a normal answer, S_FALSE, whereas a missing expression or
    // buffer is an error.
    EXPECT_EQ(StoredMediaPath(loose.get(), stores, path, kStoredPathCharacters), S_FALSE);
    EXPECT_EQ(path[0], L'\0');
    EXPECT_EQ(StoredMediaPath(nullptr, stores, path, kStoredPathCharacters), E_INVALIDARG);
    EXPECT_EQ(StoredMediaPath(kept.get(), stores, nullptr, 0), E_POINTER);
}

TEST_F(StoreMedia, FindsAFileInAnyStoreAndStartsWhereItWasFound)
{
    AddStore("one");
    AddStore("two");
    const DWORD third = AddStore("three");
    WriteClip(Store(third), L"Clip3", 1);
    DWORD planes = 0;
    // The result is a number of its own: 0 for found, 1 for not found, and an error code for bad
    // arguments. A test with SUCCEEDED would take 1 for a hit.
    EXPECT_EQ(stores->FindMediaFile(L"Clip3", &planes), 0);
    // The set adds the local bit to the planes; a single store asked through QueryMediaFiles
    // reports the picture planes alone.
    EXPECT_EQ(planes, KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_LOCAL);
    DWORD index = 0;
    GUID format{};
    wchar_t colour[260];
    wchar_t alpha[260];
    EXPECT_EQ(stores->FindMediaStore(L"Clip3", &planes, &format, &index, colour, alpha, 260), 0);
    EXPECT_EQ(index, third);
    EXPECT_EQ(format, KQHW_FILE_FORMAT_GEN);
    EXPECT_EQ(stores->FindMediaFile(L"Missing", &planes), 1);
    EXPECT_EQ(stores->FindMediaFile(nullptr, &planes), E_INVALIDARG);

    // The set opens the file where it lies.
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    ASSERT_EQ(stores->OpenMediaFile(L"Clip3", KQHW_MEDIA_OPEN_READ, 0x3800, 0, 0, &got, nullptr, &file), S_OK);
    DWORD storeIndex = 0;
    // The opened clip itself says which store it came from, which proves that the set went to the
    // third store and not to the first.
    EXPECT_EQ(static_cast<IKQHwVideoClip*>(file)->GetStoreIndex(&storeIndex), S_OK);
    EXPECT_EQ(storeIndex, third);
    file->Release();
    EXPECT_EQ(stores->OpenMediaFile(L"Missing", 0, 0x3800, 0, 0, &got, nullptr, &file), STG_E_FILENOTFOUND);
}

TEST_F(StoreMedia, CopiesWithProgressAndRefusesExistingTargets)
{
    const DWORD from = AddStore("from");
    const DWORD to = AddStore("to");
    const auto written = WriteClip(Store(from), L"Clip", 3);
    ProgressSink progress;
    ASSERT_EQ(stores->CopyMediaFiles(from, L"Clip", to, L"Copy", &progress), S_OK);
    EXPECT_GE(progress.calls, 1);
    EXPECT_EQ(progress.lastKind, 1u);
    // The last report must show the whole amount as done, so a progress display ends full.
    EXPECT_EQ(progress.lastDone, progress.lastTotal);
    EXPECT_EQ(ReadClip(Store(to), L"Copy", 3), written);

    // An existing target is never touched.
    const auto before = std::filesystem::file_size(m_folder / "to" / "Copycmp.gen");
    EXPECT_EQ(stores->CopyMediaFiles(from, L"Clip", to, L"Copy", nullptr), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(std::filesystem::file_size(m_folder / "to" / "Copycmp.gen"), before);
    // Either existing target refuses the copy: here the matte of a keyed clip.
    WriteClip(Store(from), L"Keyed", 1, VEMTUID_CbYCrY_16, 0x3801);
    // Four bytes of plain text take the place of the matte file. Their size is checked after the
    // refusal to show that they weren't overwritten.
    std::ofstream(m_folder / "to" / "Takena.gen") << "kept";
    EXPECT_EQ(stores->CopyMediaFiles(from, L"Keyed", to, L"Taken", nullptr), STG_E_FILEALREADYEXISTS);
    // The colour name was free, yet nothing may be written under it: both targets have to be
    // checked before the first file is copied.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "to" / "Takencmp.gen"));
    EXPECT_EQ(std::filesystem::file_size(m_folder / "to" / "Takena.gen"), 4u);
    ASSERT_EQ(stores->CopyMediaFiles(from, L"Keyed", to, L"Free", nullptr), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "to" / "Freea.gen"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "to" / "Freecmp.gen"));
    EXPECT_EQ(stores->CopyMediaFiles(from, L"None", to, L"Other", nullptr), STG_E_FILENOTFOUND);
    // A source looked for in every store.
    EXPECT_EQ(stores->CopyMediaFiles(99, L"Clip", to, L"Found", nullptr), S_OK);
    EXPECT_EQ(stores->CopyMediaFiles(from, L"Clip", 99, L"X", nullptr), E_INVALIDARG);
}

TEST_F(StoreMedia, CancelledCopyRemovesWhatItWrote)
{
    const DWORD from = AddStore("from");
    const DWORD to = AddStore("to");
    const DWORD locked = AddStore("locked", KQHW_FILE_FORMAT_GEN, TRUE);
    WriteClip(Store(from), L"Clip", 2);
    ProgressSink cancel(1);
    EXPECT_EQ(stores->CopyMediaFiles(from, L"Clip", to, L"Copy", &cancel), E_ABORT);
    // The whole folder must be empty, so a partial file left under some other name would be
    // noticed too.
    EXPECT_TRUE(Names(m_folder / "to").empty());
    // A copy into a read-only store reports write protection, where opening or deleting files in
    // such a store gives E_ACCESSDENIED.
    EXPECT_EQ(stores->CopyMediaFiles(from, L"Clip", locked, L"Copy", nullptr), STG_E_DISKISWRITEPROTECTED);
}

TEST_F(StoreMedia, SplitsFrameRangesIntoNewFiles)
{
    const DWORD from = AddStore("from");
    const DWORD to = AddStore("to");
    const auto written = WriteClip(Store(from), L"Clip", 5);
    tagKQHwSplitSegment segments[2];
    segments[0].name = L"Head";
    segments[0].targetStore = to;
    segments[0].first = 0;
    // The end is exclusive, so 0 to 2 and 2 to 5 share no frame and together cover all five.
    segments[0].end = 2;
    segments[1].name = L"Tail";
    segments[1].targetStore = to;
    segments[1].first = 2;
    segments[1].end = 5;
    ProgressSink progress;
    tagKQHwSplitRequest request;
    request.sourceName = L"Clip";
    request.sourceStore = from;
    request.segmentCount = 2;
    request.segments = segments;
    request.progress = &progress;
    ASSERT_EQ(stores->SplitMediaFile(&request), S_OK);
    // One call for each frame, counted over all segments: 2 + 3 = 5, with the total also covering
    // the whole request.
    EXPECT_EQ(progress.calls, 5);
    EXPECT_EQ(progress.lastTotal, 5u);
    const auto head = ReadClip(Store(to), L"Head", 2);
    const auto tail = ReadClip(Store(to), L"Tail", 3);
    ASSERT_EQ(head.size(), 2u);
    ASSERT_EQ(tail.size(), 3u);
    // The frames on either side of the cut are compared: frame 1 ends the head and frame 2 begins
    // the tail. A cut that is off by one fails here.
    EXPECT_EQ(head[1], written[1]);
    EXPECT_EQ(tail[0], written[2]);
    EXPECT_EQ(tail[2], written[4]);

    // Ranges are checked before anything is written: first < end <= length.
    const struct {
        LONGLONG first;
        LONGLONG end;
    } bad[] = {{2, 2}, {3, 1}, {0, 6}, {-1, 1}};
    for (const auto& b : bad) {
        tagKQHwSplitSegment one;
        one.name = L"Bad";
        one.targetStore = to;
        one.first = b.first;
        one.end = b.end;
        tagKQHwSplitRequest r;
        r.sourceName = L"Clip";
        r.sourceStore = from;
        r.segmentCount = 1;
        r.segments = &one;
        EXPECT_EQ(stores->SplitMediaFileEx(&r), E_INVALIDARG) << b.first << ".." << b.end;
    }
    // The refusals must not have left an empty target behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "to" / "Badcmp.gen"));
    tagKQHwSplitRequest wrongMode;
    wrongMode.mode = 2;
    EXPECT_EQ(stores->SplitMediaFileEx(&wrongMode), E_INVALIDARG);

    // A split that deletes its source leaves only the segments.
    tagKQHwSplitSegment all;
    all.name = L"Whole";
    all.targetStore = to;
    all.first = 0;
    all.end = 5;
    tagKQHwSplitRequest moving;
    moving.sourceName = L"Clip";
    moving.sourceStore = from;
    moving.segmentCount = 1;
    moving.segments = &all;
    // The source may go only when its frames are safely in the segment, which is why the copy is
    // read back and compared after the source folder is found empty.
    moving.deleteSource = TRUE;
    ASSERT_EQ(stores->SplitMediaFileEx(&moving), S_OK);
    EXPECT_TRUE(Names(m_folder / "from").empty());
    EXPECT_EQ(ReadClip(Store(to), L"Whole", 5), written);
}

// The process's notice of the data source being written, recording what it is
// told and whether the segment's file existed then, as this process meets it by its
// name (a new file takes the name in its folder only when it is closed).
class WritingNotice final
    : public tovaline_test::FixtureGenericObject<IKQDataSourceWriting, IID_IKQDataSourceWriting> {
public:
    // Watches a single path, so `fileExisted` tells something about that file only, whichever
    // segment a call belongs to.
    explicit WritingNotice(std::filesystem::path watched) : m_watched(std::move(watched)) {}
    STDMETHODIMP SetDataSourceBeingWritten(REFGUID id, BOOL writing) override
    {
        // Opening the file for reading is the test for its existence; the handle is closed at once
        // so that it doesn't get in the way of the split.
        const HANDLE file = CreateFileW(m_watched.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        calls.push_back({id, writing, file != INVALID_HANDLE_VALUE});
        return S_OK;
    }
    struct Call {
        GUID id;
        BOOL writing;
        bool fileExisted;
    };
    std::vector<Call> calls;

private:
    std::filesystem::path m_watched;
};

TEST_F(StoreMedia, ASplitNamesItsDataSourceWhileEachFileIsCreated)
{
    const DWORD from = AddStore("from");
    const DWORD to = AddStore("to");
    WriteClip(Store(from), L"Clip", 3);
    WritingNotice notice(m_folder / "to" / "Onecmp.gen");
    // The notice is registered for the whole process, while the object itself lives on this test's
    // stack. It has to be taken out again before the test ends.
    ASSERT_EQ(KQSetGenericObject(CLSID_KQDataSourceWriting, FALSE, static_cast<IKQDataSourceWriting*>(&notice)),
              S_OK);
    tagKQHwSplitSegment segments[2];
    segments[0].name = L"One";
    segments[0].targetStore = to;
    segments[0].first = 0;
    segments[0].end = 1;
    segments[1].name = L"Two";
    segments[1].targetStore = to;
    segments[1].first = 1;
    segments[1].end = 3;
    tagVUSKDataSource source{};
    // An arbitrary identifier; it must merely differ from GUID_NULL, which the closing call of
    // each pair carries.
    source.id = {0xDA7A5, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    tagKQHwSplitRequest request;
    request.sourceName = L"Clip";
    request.sourceStore = from;
    request.segmentCount = 2;
    request.segments = segments;
    request.dataSource = &source;
    ASSERT_EQ(stores->SplitMediaFileEx(&request), S_OK);
    // Two files with two calls each, one that names the data source and one that clears it.
    ASSERT_EQ(notice.calls.size(), 4u);
    // Named before the first file exists, unnamed once it does; the same for the second.
    EXPECT_EQ(notice.calls[0].id, source.id);
    EXPECT_TRUE(notice.calls[0].writing);
    EXPECT_FALSE(notice.calls[0].fileExisted);
    EXPECT_EQ(notice.calls[1].id, GUID_NULL);
    EXPECT_FALSE(notice.calls[1].writing);
    EXPECT_TRUE(notice.calls[1].fileExisted);
    EXPECT_EQ(notice.calls[2].id, source.id);
    // Only the identifiers are checked for the second file, because the notice watches the first
    // one, which exists by then.
    EXPECT_EQ(notice.calls[3].id, GUID_NULL);

    // Without a data source nobody is told.
    notice.calls.clear();
    // The names One and Two are already in the store, so the second run gets new ones.
    segments[0].name = L"Three";
    segments[1].name = L"Four";
    request.dataSource = nullptr;
    ASSERT_EQ(stores->SplitMediaFileEx(&request), S_OK);
    EXPECT_TRUE(notice.calls.empty());
    // Dropping all generic objects releases the notice, and setting them up again leaves the
    // process ready for the next test. The count below shows that only the reference the object
    // started with remains.
    KQTermGenericObjects();
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    EXPECT_EQ(notice.References(), 1u);
}

TEST_F(StoreMedia, CancelledSplitDeletesItsSegments)
{
    const DWORD from = AddStore("from");
    const DWORD to = AddStore("to");
    WriteClip(Store(from), L"Clip", 3);
    tagKQHwSplitSegment segments[2];
    segments[0].name = L"A";
    segments[0].targetStore = to;
    segments[0].end = 1;
    segments[1].name = L"B";
    segments[1].targetStore = to;
    segments[1].first = 1;
    segments[1].end = 3;
    // Segment A has one frame and uses up the first progress call, so the second call stops the
    // work in segment B. By then A is complete, and it has to be deleted as well.
    ProgressSink cancel(2);
    tagKQHwSplitRequest request;
    request.sourceName = L"Clip";
    request.sourceStore = from;
    request.segmentCount = 2;
    request.segments = segments;
    request.progress = &cancel;
    EXPECT_EQ(stores->SplitMediaFileEx(&request), E_ABORT);
    EXPECT_TRUE(Names(m_folder / "to").empty());
    // The cancelled request leaves the source clip in place.
    EXPECT_EQ(Names(m_folder / "from").size(), 1u);
}

TEST_F(StoreMedia, DeletesMediaFilesAndRefusesWhatIsNotThere)
{
    const DWORD index = AddStore("media");
    const DWORD locked = AddStore("locked", KQHW_FILE_FORMAT_GEN, TRUE);
    IKQHwMediaStore* store = Store(index);
    WriteClip(store, L"Clip", 1);
    // Written past the store, because a read-only store would refuse to create it.
    std::ofstream(m_folder / "locked" / "Keptcmp.gen") << "x";
    EXPECT_EQ(Store(locked)->DeleteMediaFiles(L"Kept"), E_ACCESSDENIED);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "locked" / "Keptcmp.gen"));
    // A missing name gives STG_E_INVALIDPOINTER here, while OpenMediaFile and FindMediaFile answer
    // E_INVALIDARG.
    EXPECT_EQ(store->DeleteMediaFiles(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(store->DeleteMediaFiles(L"Clip"), S_OK);
    EXPECT_TRUE(Names(m_folder / "media").empty());
    // Deleting is not silently repeatable: the second time the files are reported as missing.
    EXPECT_EQ(store->DeleteMediaFiles(L"Clip"), STG_E_FILENOTFOUND);
}

TEST_F(StoreMedia, RefusesBadNamesReadOnlyStoresAndMissingCompression)
{
    const DWORD index = AddStore("media");
    const DWORD locked = AddStore("locked", KQHW_FILE_FORMAT_GEN, TRUE);
    tagKQHwVideoStorageFormat format = SmallFormat();
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    EXPECT_EQ(Store(locked)->OpenMediaFile(L"C", KQHW_MEDIA_OPEN_CREATE, 0x3800, &got, &format, &file, GUID_NULL),
              E_ACCESSDENIED);
    // The default store works from the extension, so a name it can't place fails before any file
    // is made.
    EXPECT_EQ(Store(0)->OpenMediaFile(L"/x/c.avi", KQHW_MEDIA_OPEN_CREATE, 0x3800, &got, &format, &file, GUID_NULL),
              E_INVALIDARG);
    // Everything else about the format stays valid, so the error can only come from the missing
    // compression.
    format.vcid = 0;
    EXPECT_EQ(Store(index)->OpenMediaFile(L"C", KQHW_MEDIA_OPEN_CREATE, 0x3800, &got, &format, &file, GUID_NULL),
              KQHW_E_NO_COMPRESSION);
    // None of the refusals so far may hand out a clip.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(Store(index)->OpenMediaFile(L"C", KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(Store(index)->OpenMediaFile(nullptr, 0, 0x3800, &got, nullptr, &file, GUID_NULL), E_INVALIDARG);
}

TEST_F(StoreMedia, OneRecordingPerStoreAtATime)
{
    const DWORD index = AddStore("media");
    const DWORD locked = AddStore("locked", KQHW_FILE_FORMAT_GEN, TRUE);
    // The value 0x11 shares bits with both compressions of the owner, 0x10 and 1, so the choice
    // depends on their order alone.
    const tagKQHwVideoStorageFormat format = SmallFormat(VEMTUID_CbYCrY_16, 0x11);
    IUnknown* clip = nullptr;
    ASSERT_EQ(Store(index)->CreateRecordClip(L"Rec", 0, 0, &format, &clip), S_OK);
    EXPECT_TRUE(stores->IsRecording());
    // The first offered compression sharing a bit with the format's replaces it.
    ASSERT_NE(owner.lastRecordClip, nullptr);
    EXPECT_EQ(owner.lastRecordClip->format.vcid, 0x10u);
    EXPECT_TRUE(owner.lastRecordClip->colour.ends_with(L"Reccmp.gen"));
    IUnknown* second = nullptr;
    // The store stays busy for as long as the first clip lives. A clip list is refused in the same
    // way, as it would record into the same store.
    EXPECT_EQ(Store(index)->CreateRecordClip(L"Rec2", 0, 0, &format, &second), E_PENDING);
    EXPECT_EQ(Store(index)->CreateRecordClipList(0, &second), E_PENDING);
    clip->Release();
    EXPECT_FALSE(stores->IsRecording());
    ASSERT_EQ(Store(index)->CreateRecordClip(L"Rec2", 0, 0, &format, &second), S_OK);
    second->Release();
    EXPECT_EQ(Store(locked)->CreateRecordClip(L"Rec", 0, 0, &format, &clip), E_ACCESSDENIED);
    // The value 0x100 has no bit in common with 0x10 or 1, so no compression is left to record
    // with.
    tagKQHwVideoStorageFormat unknown = SmallFormat(VEMTUID_CbYCrY_16, 0x100);
    EXPECT_EQ(Store(index)->CreateRecordClip(L"Rec3", 0, 0, &unknown, &clip), E_FAIL);
}

// The expected counts leave one unit aside. From 90112 free bytes 8192 are taken off, and 81920 /
// 8192 gives 10 frames. Another 8191 bytes don't make a whole frame, and a divisor of 2 halves the
// result to 5. With 8191 bytes free, less than one unit, the answer is 0 and must not wrap round.
// A divisor of 0 also gives 0.
TEST_F(StoreMedia, RecordCapacityCountsWholeFramesOnly)
{
    const DWORD index = AddStore("media");
    const tagKQHwVideoStorageFormat format = SmallFormat(); // 64x36 at 2 bytes: 4608 bytes, one 8192 unit
    const struct {
        ULONGLONG free;
        double divisor;
        DWORD frames;
    } cases[] = {
        {8192 + 10 * 8192, 1.0, 10}, {8192 + 10 * 8192 + 8191, 1.0, 10}, {8192 + 10 * 8192, 2.0, 5}, {8191, 1.0, 0},
        {8192 + 10 * 8192, 0.0, 0},
    };
    for (const auto& c : cases) {
        owner.freeBytes = c.free;
        owner.divisor = c.divisor;
        // Spoiled beforehand, so that the cases that expect 0 need a real answer.
        DWORD frames = 77;
        EXPECT_EQ(stores->GetRecordCapacity(index, &format, &frames), 0);
        EXPECT_EQ(frames, c.frames) << c.free << " / " << c.divisor;
    }
    DWORD frames = 77;
    // As with FindMediaFile the result is a number: 0 for success and 1 for a capacity that can't
    // be told, with the frame count set to 0. Only a missing format is an error code.
    EXPECT_EQ(stores->GetRecordCapacity(0, &format, &frames), 1);
    EXPECT_EQ(frames, 0u);
    owner.freeResult = E_FAIL;
    EXPECT_EQ(stores->GetRecordCapacity(index, &format, &frames), 1);
    EXPECT_EQ(stores->GetRecordCapacity(index, nullptr, &frames), E_INVALIDARG);
}

TEST_F(StoreMedia, TheNameCacheStartsWhereTheFileWasFoundUntilStoresChange)
{
    const DWORD first = AddStore("one");
    AddStore("two");
    const DWORD third = AddStore("three");
    WriteClip(Store(third), L"Both", 1);
    DWORD index = 0;
    // Every output but the index is left out, which the search has to accept.
    EXPECT_EQ(stores->FindMediaStore(L"Both", nullptr, nullptr, &index, nullptr, nullptr, 0), 0);
    EXPECT_EQ(index, third);
    // The same name now also lies in the first store, which a search from the beginning would meet
    // first. The answer stays with the third store because the search begins where it last found
    // the name.
    WriteClip(Store(first), L"Both", 1);
    EXPECT_EQ(stores->FindMediaStore(L"Both", nullptr, nullptr, &index, nullptr, nullptr, 0), 0);
    EXPECT_EQ(index, third);
    // Begin and end calls nest, and each returns the depth it leaves: 1, 2, 1, 0. After the
    // outermost end the remembered place no longer counts, and the search finds the copy in the
    // first store.
    EXPECT_EQ(stores->BeginStoreChanges(), 1);
    EXPECT_EQ(stores->BeginStoreChanges(), 2);
    EXPECT_EQ(stores->EndStoreChanges(), 1);
    EXPECT_EQ(stores->EndStoreChanges(), 0);
    EXPECT_EQ(stores->FindMediaStore(L"Both", nullptr, nullptr, &index, nullptr, nullptr, 0), 0);
    EXPECT_EQ(index, first);
}

TEST_F(StoreMedia, FindingAStoreWaitsForTheTableLock)
{
    const DWORD index = AddStore("media");
    WriteClip(Store(index), L"Clip", 1);
    // Atomic because this thread reads it while the other may be writing. `found` needs no such
    // care, as it is read only after the join.
    std::atomic<bool> done{false};
    DWORD found = 0;
    // Taken before the thread starts, so the search can't slip through ahead of it.
    std::unique_lock held(HalModuleLock());
    std::thread finder([&] {
        stores->FindMediaStore(L"Clip", nullptr, nullptr, &found, nullptr, nullptr, 0);
        done = true;
    });
    // While the table is held elsewhere the search does not run; it cannot
    // finish early however long this thread waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    // Must come before the join, or both threads would wait for each other.
    held.unlock();
    finder.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(found, index);
}

TEST_F(StoreMedia, StoreOfMediaComesFromTheClipOrTheOwnersLookup)
{
    const DWORD index = AddStore("media");
    WriteClip(Store(index), L"Clip", 1);
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    ASSERT_EQ(Store(index)->OpenMediaFile(L"Clip", 0, 0x3800, &got, nullptr, &file, GUID_NULL), S_OK);
    DWORD found = 9;
    // With a clip at hand the clip answers for itself, and no description is needed.
    EXPECT_TRUE(stores->GetStoreOfMedia(static_cast<IKQHwVideoClip*>(file), nullptr, FALSE, &found));
    EXPECT_EQ(found, index);
    file->Release();
    owner.lookupIndex = index;
    // Without a clip the owner is asked. It knows the media by the address of `lookupKey`, so that
    // very pointer has to be passed.
    EXPECT_TRUE(stores->GetStoreOfMedia(nullptr, &owner.lookupKey, TRUE, &found));
    EXPECT_EQ(found, index);
    // Any other address is unknown to the owner. The result is FALSE, and the index is set to 0
    // instead of keeping the one found before.
    EXPECT_FALSE(stores->GetStoreOfMedia(nullptr, &found, FALSE, &found));
    EXPECT_EQ(found, 0u);
}

// A positive number is taken as a system error code and wrapped into an HRESULT with its low 16
// bits: 112 is 0x70 and becomes 0x80070070, and 0x12345 keeps 0x2345 and becomes 0x80072345. Zero,
// failures and the pending code, which isn't an error, pass through unchanged.
TEST(ParserResults, PositiveNumbersBecomeSystemErrors)
{
    const struct {
        HRESULT given;
        HRESULT answer;
    } cases[] = {
        {S_OK, S_OK},     {112, static_cast<HRESULT>(0x80070070)},     {KQHW_IO_PENDING, KQHW_IO_PENDING},
        {E_FAIL, E_FAIL}, {0x12345, static_cast<HRESULT>(0x80072345)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParserResultOf(c.given), c.answer) << c.given;
}

TEST_F(StoreMedia, ASourceThatCannotBeDeletedAfterASplitIsReported)
{
    const DWORD from = AddStore("from", KQHW_FILE_FORMAT_GEN, TRUE);
    const DWORD to = AddStore("to");
    // A read-only store keeps its files: its clip is made through a writable row first.
    tagKQHalStorageDesc info{};
    info.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
    info.dwMediaType = 1;
    info.dwStorageId = from;
    std::wstring folder = Folder("from");
    info.pszRootPath = folder.data();
    // The flag `bExcluded` is still FALSE from the zeroed record, so this call makes the row
    // writable until the second ModifyStore locks it again.
    ASSERT_TRUE(SUCCEEDED(stores->ModifyStore(&info)));
    WriteClip(Store(from), L"Clip", 2);
    info.bExcluded = TRUE;
    ASSERT_TRUE(SUCCEEDED(stores->ModifyStore(&info)));
    tagKQHwSplitSegment all;
    all.name = L"Copy";
    all.targetStore = to;
    all.end = 2;
    tagKQHwSplitRequest request;
    request.sourceName = L"Clip";
    request.sourceStore = from;
    request.segmentCount = 1;
    request.segments = &all;
    request.deleteSource = TRUE;
    // The segment is written and only the deletion fails, so the answer is a code of its own and
    // the new file stays. Both are checked below: the source is still there and the copy can be
    // read.
    EXPECT_EQ(stores->SplitMediaFileEx(&request), KQHW_S_SOURCE_KEPT);
    EXPECT_EQ(Names(m_folder / "from").size(), 1u);
    EXPECT_EQ(ReadClip(Store(to), L"Copy", 2).size(), 2u);
}

TEST_F(StoreTable, StreamCountsFollowTheSizingPositionsOfTheFormat)
{
    STREAMS_SIZING sizing{};
    ASSERT_EQ(KQHWGetMaxStream(1, 1, &sizing), S_OK);
    // Positions are counted from 1 as in the table below, while the array starts at 0.
    auto at = [&](int position) { return static_cast<DWORD>(sizing.streams[position - 1]); };
    DWORD c = vemtGetChannelSizeFromFormat(VEMTUID_CbYCrY_16);
    // A format without a known channel size counts as 1, which also keeps the division below from
    // dividing by zero.
    c = c == 0 ? 1 : c;
    // One byte a channel uses position 1 and two bytes use position 2; anything larger shares out
    // the figure of position 1, so a size of 4 gets a quarter of it.
    const DWORD byChannel = c == 1 ? at(1) : c == 2 ? at(2) : at(1) / c;
    const struct {
        LONG kind;
        DWORD vcid;
        DWORD count;
        DWORD second;
    } cases[] = {
        {KQVC_PAL, 77, at(3), at(9)},
        {KQVC_NTSC, 1, byChannel, 0xFFFFFFFF},
        {KQVC_Custom, 1, at(1) != 0, at(7) != 0},
        {KQVC_Film, 77, at(4) != 0, at(10) != 0},
        {KQVC_HD, 77, at(6), at(12)},
        {KQVC_DV25, 77, 1, 1},
    };
    for (const auto& k : cases) {
        tagKQHwVideoStorageFormat format = SmallFormat(VEMTUID_CbYCrY_16, k.vcid);
        format.format.videoConfig = k.kind;
        DWORD count = 0;
        DWORD second = 0;
        ASSERT_EQ(stores->GetMaxStreamsForFormat(1, 1, &format, &count, &second), S_OK);
        EXPECT_EQ(count, k.count) << "kind " << k.kind;
        // The value 0xFFFFFFFF marks a case whose second count is left unchecked.
        if (k.second != 0xFFFFFFFF) {
            EXPECT_EQ(second, k.second) << "kind " << k.kind;
        }
    }
}
