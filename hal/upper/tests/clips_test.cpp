// The clip control, the video clip and the frame transfer: clips cached by
// their parameters, reads and appends straight and through conversions, the
// clip's record forms and counts, the frame pool and the buffer helpers.
#include "store_doubles.h"
#include "stream_doubles.h"

#include "clips/clip_ctrl.h"
#include "clips/video_clip.h"
#include "stores/read_bitmap.h"

#include <fennix/video_clip.h>

#include <corbel/lut_helpers.h>
#include <corbel/video_compression.h>
#include <kestral/video_compression_id.h>
#include <oskel/header_footer.h>
#include <oskel/oskel.h>
#include <pendra/codec_manager.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/registry_values.h>

#include <platform/inproc.h>
#include <platform/module.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace fennix;
using namespace fennix_test;

namespace {

// A failed creation is recorded but doesn't stop the test: the caller then gets an empty pointer.
// The caller owns the image, and `get()` only lends it.
platform::ComPtr<IKQImage> NewImage(const GUID& format)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kPictureWidth, kPictureHeight, format, 0, image.put_void()), S_OK);
    return image;
}

// The returned pointer is borrowed from the image. It lasts only while the image lives and keeps
// its present memory, so a test that compares it before and after a call learns whether the call
// reallocated.
BYTE* Pixels(IKQImage* image)
{
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    return static_cast<BYTE*>(pixels);
}

// Asks the image for its real buffer size. `FrameSize` instead computes the size from the format
// alone, without needing an image.
ULONG Size(IKQImage* image)
{
    ULONG bytes = 0;
    image->GetBufferSize(&bytes);
    return bytes;
}

// The result code is dropped and `bytes` starts at 0, so a size of 0 is the sign that the format
// could not be computed.
ULONG FrameSize(const GUID& format)
{
    ULONG bytes = 0;
    KQHWComputeBufferSize(kPictureWidth, kPictureHeight, format, &bytes);
    return bytes;
}

// A 4:2:2 picture whose samples stay inside the video range.
void FillPicture(IKQImage* image, int seed)
{
    BYTE* p = Pixels(image);
    // The count comes from the 4:2:2 format, not from the image. Given a CbYCrYA_24 image, the
    // loop fills the colour part and leaves the alpha plane behind it for the caller. Values run
    // from 32 to 211: with seed 0, byte 0 is 32, byte 1 is 37, and byte 36 is back at 32 because
    // 36 * 5 = 180.
    const ULONG bytes = FrameSize(VEMTUID_CbYCrY_16);
    for (ULONG i = 0; i < bytes; ++i)
        p[i] = static_cast<BYTE>(32 + (i * 5 + static_cast<ULONG>(seed) * 17) % 180);
}

// Peak signal-to-noise ratio in decibels over `n` bytes. If every byte is off by one, the mean
// squared error is 1 and the result is about 48.1. The limit of 50 used by several tests therefore
// allows a mean squared error of about 0.65, 40 allows 6.5 and 35 allows 20.6.
double Psnr(const BYTE* a, const BYTE* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Equal buffers would divide by zero, so they get a fixed 99, which lies above each limit used
    // here. An empty range also counts as equal.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// Records the progress calls of a verification in order, one entry per call in each of the three
// vectors. It lives on the test's stack, so `AddRef` and `Release` answer constants and never
// delete it.
class VerifySink final : public IKQHwVerifySink {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        // Refuses every interface, IUnknown included, so the code under test has to use the sink
        // through the pointer it was handed.
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Progress(HRESULT result, LONGLONG frame, DWORD scale, DWORD) override
    {
        results.push_back(result);
        frames.push_back(frame);
        scales.push_back(scale);
        // The answer is always success, even when the reported `result` is a failure.
        return S_OK;
    }
    std::vector<HRESULT> results;
    std::vector<LONGLONG> frames;
    std::vector<DWORD> scales;
};

} // namespace

// Helpers for making, filling and reopening clips through a store. A clip from `Create` or `Open`
// carries a reference that the test must release. New media follows the order create, append,
// release, and is opened for reading afterwards.
class Clips : public StoreSetFixture {
protected:
    // `planes` decides which files take part. In these tests 0x3801 brings in the matte file
    // beside the colour file, and 0x3800 leaves it out.
    IKQHwVideoClip* Create(DWORD store, const wchar_t* name, DWORD planes, const GUID& pixels = VEMTUID_CbYCrY_16)
    {
        const tagKQHwVideoStorageFormat format = SmallFormat(pixels);
        DWORD got = 0;
        IKQHwClip* file = nullptr;
        EXPECT_EQ(Store(store)->OpenMediaFile(name, KQHW_MEDIA_OPEN_CREATE, planes, &got, &format, &file, GUID_NULL),
                  S_OK);
        // A plain downcast, not a QueryInterface, so no reference is added: the one that
        // `OpenMediaFile` gave passes to the caller. After a failed open this is a null pointer.
        return static_cast<IKQHwVideoClip*>(file);
    }
    IKQHwVideoClip* Open(DWORD store, const wchar_t* name, DWORD planes)
    {
        DWORD got = 0;
        IKQHwClip* file = nullptr;
        // No format is passed for reading, because the media already has one. `Create` has to
        // supply it.
        EXPECT_EQ(Store(store)->OpenMediaFile(name, KQHW_MEDIA_OPEN_READ, planes, &got, nullptr, &file, GUID_NULL),
                  S_OK);
        return static_cast<IKQHwVideoClip*>(file);
    }
    // Appends the images as frames 0, 1, ... and closes the new media.
    void Append(IKQHwVideoClip* clip, const std::vector<IKQImage*>& images)
    {
        // A fatal failure leaves only this helper, and the calling test goes on. The frame count
        // announced here equals the number of images appended below.
        ASSERT_EQ(clip->BeginAppend(0, static_cast<LONGLONG>(images.size()), 0, 0, 0), S_OK);
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(clip->AppendImage(static_cast<LONGLONG>(i), images[i], 0, 0, 0), S_OK);
        // Checked while the append is still open. One `BeginAppend` counts once, however many
        // images follow it.
        EXPECT_EQ(static_cast<CFENNIXVideoClip*>(clip)->AppendCount(), 1u);
        // The append is ended before the flush. The callers release the clip after this and then
        // open the media again by name.
        EXPECT_EQ(clip->EndAppend(), S_OK);
        EXPECT_EQ(clip->FlushClip(), S_OK);
    }
    // Goes through `stores` on each call, so it can't be used once a test has released `stores`
    // and cleared the pointer.
    CFENNIXVideoClipCtrl* Control() { return stores->ClipControlObject(); }
    // New media of one frame, closed.
    void MakeOneFrameClip(DWORD store, const wchar_t* name)
    {
        // The fatal check below ends only this helper. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they stop as well.
        auto picture = NewImage(VEMTUID_CbYCrY_16);
        FillPicture(picture.get(), 1);
        IKQHwVideoClip* made = Create(store, name, 0x3800);
        ASSERT_NE(made, nullptr);
        Append(made, {picture.get()});
        made->Release();
    }
};

// The parser that the wrapper's class makes while the test server module serves it.
FakeParser g_recordingWrapper;

// Creator function for the test server module. It hands out the one global recorder through
// QueryInterface instead of making a new object, so the test can read afterwards what was called
// on it. Other class identifiers are refused.
HRESULT RecordingWrapper(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != CLSID_FENNIXFileParserWrapper)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_recordingWrapper.QueryInterface(riid, ppv);
}

const std::wstring kTestServer = platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");

// Points the wrapper's class at a module; with a creator, the test server module makes
// the class with it.
void ServeWrapperBy(const std::wstring& module, HRESULT (*creator)(REFCLSID, REFIID, void**))
{
    // Being static, the handle is loaded once and kept for the life of the process. A later call
    // with a null creator thus reaches the same module that received the first creator.
    static HMODULE server = LoadLibraryW(kTestServer.c_str());
    ASSERT_TRUE(server);
    // The creator is set before the registry names the module. Passing null takes the creator away
    // again when the original module is put back.
    platform::ProcAs<void (*)(HRESULT(*)(REFCLSID, REFIID, void**))>(server, "pendra_test_set_effect_creator")(creator);
    wchar_t text[40];
    // A GUID in text takes 38 characters with its braces, plus the terminator, so 40 is enough.
    StringFromGUID2(CLSID_FENNIXFileParserWrapper, text, 40);
    // This overwrites the module registered for the class. A caller that wants the old one back
    // must have read its path first.
    tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32", nullptr,
                                     module);
}

// The DPX parser in its HAL form has a file tested by opening it with the HAL's file parser
// wrapper, created by class for its file-parser interface: a file the wrapper opens is real
// time, one it cannot open is not.
TEST_F(Clips, TheHalFormDpxParserTestsAFileByOpeningItWithTheWrapper)
{
    const DWORD store = AddStore("media");
    // The file parser wrapper needs a real file to open, so a one-frame clip is stored first. On
    // disk its colour file is Clipcmp.gen, the first name in the table below.
    ASSERT_NO_FATAL_FAILURE(MakeOneFrameClip(store, L"Clip"));
    struct Case {
        const char* name;
        HRESULT result;
        BOOL realTime;
    };
    // The first name is the stored clip. The other two were never created: one has another clip's
    // name and the other has another extension. For both, the answer is S_FALSE with the flag
    // cleared, not an error code.
    const Case cases[] = {
        {"Clipcmp.gen", S_OK, TRUE}, {"Othercmp.gen", S_FALSE, FALSE}, {"Clipcmp.txt", S_FALSE, FALSE}};
    for (const Case& c : cases) {
        const std::wstring path = platform::FromUtf8((m_folder / "media" / c.name).string());
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails the check.
        BOOL realTime = !c.realTime;
        EXPECT_EQ(KQHWCanParserReadInRealTime(path.c_str(), CLSID_KQHalDPXParser, &realTime), c.result) << c.name;
        EXPECT_EQ(realTime, c.realTime) << c.name;
    }

    // The wrapper's class served by a parser of the test's, which records the call: it
    // arrives as the file-parser interface takes it, a read with no format and no
    // compression, and the file is closed again. (A caller that declared the operation
    // with other arguments would hand the parser shifted or foreign values.)
    ASSERT_EQ(stores->Release(), 0u);
    // `Release` returned 0, so the object is gone, and the fixture's pointer must not be used or
    // released again.
    stores = nullptr;
    // The module of the class is switched only while the generic objects are down. The order is
    // terminate, register, initialise, and the same three steps run again to bring the original
    // module back.
    KQTermGenericObjects();
    // The registered path is read before `ServeWrapperBy` replaces it. An empty path must stop the
    // test here, since it would otherwise be written back as the module of the class.
    const std::wstring wrapperModule = platform::InprocServerPath(CLSID_FENNIXFileParserWrapper);
    ASSERT_FALSE(wrapperModule.empty());
    ServeWrapperBy(kTestServer, &RecordingWrapper);
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    const std::wstring path = platform::FromUtf8((m_folder / "media" / "Clipcmp.gen").string());
    BOOL realTime = FALSE;
    // The result is only kept here. It is judged after the original module is registered again, so
    // that a failing check on it can't leave the recorder in place for later tests.
    const HRESULT tested = KQHWCanParserReadInRealTime(path.c_str(), CLSID_KQHalDPXParser, &realTime);
    KQTermGenericObjects();
    ServeWrapperBy(wrapperModule, nullptr);
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    EXPECT_EQ(tested, S_OK);
    EXPECT_TRUE(realTime);
    const FakeParser::Opening& opened = g_recordingWrapper.opened;
    // The recorder is global, so this count runs from the start of the program. One open here also
    // means the test goes through a single parser call, whose arguments `opened` holds.
    ASSERT_EQ(g_recordingWrapper.opens, 1);
    // The checks below cover each argument by itself. Several expected values differ, such as -1
    // for `reserved` next to 0 for `reserved2`, so arguments that arrive shifted by one position
    // show up.
    EXPECT_EQ(opened.path, path);
    EXPECT_EQ(opened.mode, KQHW_OPEN_READ);
    EXPECT_EQ(opened.format, nullptr);
    EXPECT_EQ(opened.compressed, FALSE);
    EXPECT_EQ(opened.fixedSize, FALSE);
    EXPECT_EQ(opened.compression, GUID_NULL);
    EXPECT_EQ(opened.parameter, 0u);
    EXPECT_EQ(opened.id, 0u);
    EXPECT_EQ(opened.ratio, 0.0);
    EXPECT_EQ(opened.reserved, -1);
    EXPECT_EQ(opened.overlapped, FALSE);
    EXPECT_EQ(opened.reserved2, 0);
    EXPECT_EQ(g_recordingWrapper.closes, 1);
}

TEST_F(Clips, SameParametersGiveTheCachedClipOthersANewOne)
{
    const DWORD store = AddStore("media");
    ASSERT_NO_FATAL_FAILURE(MakeOneFrameClip(store, L"Clip"));
    EXPECT_EQ(Control()->CachedClipCount(), 0u); // new media is never cached

    // Both opens return the same object, but each one adds a reference. That is why `first` and
    // `second` are both released at the end.
    IKQHwVideoClip* first = Open(store, L"Clip", 0x3800);
    IKQHwVideoClip* second = Open(store, L"Clip", 0x3800);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Control()->CachedClipCount(), 1u);
    EXPECT_EQ(Control()->CachedFileCount(), 1u);

    // Another mask is a clip of its own, left out of the cache.
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Clip", colour, alpha, 260), S_OK);
    // 0x3801 asks for the matte, and the null alpha path makes `OpenClip` fail with E_POINTER. The
    // mask is passed by address and may be changed by the call, so it is set afresh before the
    // next one.
    DWORD mask = 0x3801;
    IKQHwVideoClip* other = nullptr;
    ASSERT_EQ(Control()->OpenClip(store, 0, 0, 0, &mask, colour, nullptr, nullptr, &other), E_POINTER);
    mask = KQHW_CLIP_COLOUR;
    // Both the store number and the mask differ from the cached clip's. The mask also has no
    // caching request bit, so the new clip stays outside the cache and the count below remains 1.
    DWORD otherStore = store + 1;
    ASSERT_EQ(Control()->OpenClip(otherStore, 0, 0, 0, &mask, colour, nullptr, nullptr, &other), S_OK);
    EXPECT_NE(other, first);
    EXPECT_EQ(Control()->CachedClipCount(), 1u);
    // Both clips share the one open file.
    IKQHwFileParser* fromFirst = nullptr;
    IKQHwFileParser* fromOther = nullptr;
    // A clip queried for the file parser interface answers with its file's parser, so equal
    // pointers mean one open file. Each query adds a reference. Both are given back at once, so
    // that the cache counts at the end depend on the clips alone.
    ASSERT_EQ(first->QueryInterface(IID_IKQHwFileParser, reinterpret_cast<void**>(&fromFirst)), S_OK);
    ASSERT_EQ(other->QueryInterface(IID_IKQHwFileParser, reinterpret_cast<void**>(&fromOther)), S_OK);
    EXPECT_EQ(fromFirst, fromOther);
    fromFirst->Release();
    fromOther->Release();
    // The uncached clip goes first, then the two references to the cached one. The entry may
    // disappear only with the last of these.
    other->Release();
    first->Release();
    second->Release();
    // The last outside reference lets the cache go, and the file with it.
    EXPECT_EQ(Control()->CachedClipCount(), 0u);
    EXPECT_EQ(Control()->CachedFileCount(), 0u);
}

TEST_F(Clips, VideoOnlyCachingDropsTheAlphaFromTheEntry)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 2);
    IKQHwVideoClip* made = Create(store, L"Clip", 0x3800);
    Append(made, {picture.get()});
    made->Release();
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Clip", colour, alpha, 260), S_OK);
    // An alpha path is passed along, but the caching bit asks for an entry without it. The
    // searches below check which paths the entry is stored under.
    DWORD mask = KQHW_CLIP_COLOUR | KQHW_CLIP_CACHE_VIDEO_ONLY;
    IKQHwVideoClip* clip = nullptr;
    ASSERT_EQ(Control()->OpenClip(store, 0, 0, 0, &mask, colour, alpha, nullptr, &clip), S_OK);
    EXPECT_EQ(mask, KQHW_CLIP_COLOUR); // the request bits are cleared
    DWORD plain = KQHW_CLIP_COLOUR;
    IKQHwVideoClip* found = nullptr;
    // `FindOpenClip` has three outcomes here. It gives S_OK when mask and paths all match the
    // entry, 1 when the colour path is known but the alpha path differs, and E_FAIL for a colour
    // path that no clip was opened with.
    EXPECT_EQ(Control()->FindOpenClip(store, &plain, colour, nullptr, nullptr, &found), S_OK);
    EXPECT_EQ(found, clip);
    EXPECT_EQ(Control()->FindOpenClip(store, &plain, colour, alpha, nullptr, &found), 1);
    EXPECT_EQ(Control()->FindOpenClip(store, &plain, L"/none", nullptr, nullptr, &found), E_FAIL);
    // Two references are given back: one from `OpenClip` and one that the successful
    // `FindOpenClip` added. The searches that found nothing added none.
    clip->Release();
    clip->Release();
}

TEST_F(Clips, ReadsIntoTheFilesFormatWithoutAPoolBlockAndConvertsOtherwise)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 3);
    IKQHwVideoClip* made = Create(store, L"Clip", 0x3800);
    Append(made, {picture.get()});
    made->Release();

    IKQHwVideoClip* clip = Open(store, L"Clip", 0x3800);
    // The control counts this clip as a reader until `EndRead`, which is checked at the end of the
    // test.
    ASSERT_EQ(clip->BeginRead(0, 1, 0, 0, 0), S_OK);
    EXPECT_EQ(Control()->Readers(), 1u);
    auto same = NewImage(VEMTUID_CbYCrY_16);
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, same.get(), 0, 0), S_OK);
    EXPECT_EQ(std::memcmp(Pixels(same.get()), Pixels(picture.get()), FrameSize(VEMTUID_CbYCrY_16)), 0);
    // The image has the file's own format, so the frame is read straight into it. A pool block
    // would show that the frame had taken a detour through a buffer.
    EXPECT_EQ(Control()->Pool().BlockCount(), 0u);

    // Into RGBA through the threaded converter: what the image library makes of
    // the source, once the clip is told to use no RGB LUT.
    platform::ComPtr<IKQColorManagedParser> colour;
    // This interface belongs to the clip itself, so `colour` holds another reference to the clip
    // until the end of the test.
    ASSERT_EQ(clip->QueryInterface(IID_IKQColorManagedParser, colour.put_void()), S_OK);
    EXPECT_EQ(colour->SetLUTPreset(0), S_OK);
    auto rgba = NewImage(VEMTUID_RGBA_RAW_32);
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, rgba.get(), 0, 0), S_OK);
    platform::ComPtr<IKQImage> expected;
    // The reference picture is made from the source image directly, with no clip in between, so it
    // shows what the read should give.
    ASSERT_EQ(
        qbILConvertImage(picture.get(), IID_IKQImage, expected.put_void(), VEMTUID_RGBA_RAW_32, qbILGetAllFlags(), 15),
        S_OK);
    EXPECT_GT(Psnr(Pixels(rgba.get()), Pixels(expected.get()), Size(expected.get())), 50.0);

    // Without a matte the separate alpha plane reads as opaque.
    auto withAlpha = NewImage(VEMTUID_CbYCrYA_24);
    // Cleared beforehand, so that each 255 found in the alpha plane must have been written by the
    // read.
    std::memset(Pixels(withAlpha.get()), 0, Size(withAlpha.get()));
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, withAlpha.get(), 0, 0), S_OK);
    // In CbYCrYA_24 the complete 4:2:2 picture comes first and the alpha plane follows it. The
    // size of the colour part is therefore also the offset of the plane.
    const ULONG colourBytes = FrameSize(VEMTUID_CbYCrY_16);
    EXPECT_EQ(std::memcmp(Pixels(withAlpha.get()), Pixels(picture.get()), colourBytes), 0);
    const BYTE* alphaPlane = Pixels(withAlpha.get()) + colourBytes;
    for (ULONG i = 0; i < Size(withAlpha.get()) - colourBytes; ++i)
        ASSERT_EQ(alphaPlane[i], 255) << i;
    EXPECT_EQ(clip->EndRead(), S_OK);
    EXPECT_EQ(Control()->Readers(), 0u);
    clip->Release();
}

TEST_F(Clips, AnImageThatHoldsTheFrameKeepsItsMarginsAndMemory)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 5);
    IKQHwVideoClip* made = Create(store, L"Margins", 0x3800);
    Append(made, {picture.get()});
    made->Release();

    IKQHwVideoClip* clip = Open(store, L"Margins", 0x3800);
    ASSERT_EQ(clip->BeginRead(0, 1, 0, 0, 0), S_OK);
    // The outputs start at values other than the expected ones, so a layout that is never written
    // can't pass.
    DWORD headroom = 1;
    DWORD data = 0;
    DWORD trailing = 1;
    ASSERT_EQ(clip->GetFrameLayout(0, 0, 0, &headroom, &data, &trailing), S_OK);
    // An uncompressed frame is its picture alone.
    EXPECT_EQ(headroom, 0u);
    EXPECT_EQ(data, FrameSize(VEMTUID_CbYCrY_16));
    EXPECT_EQ(trailing, 0u);
    auto image = NewImage(VEMTUID_CbYCrY_16);
    // Taken before the read and compared after it: equal pointers show that the image kept its
    // memory and was not allocated again.
    const BYTE* before = Pixels(image.get());
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, image.get(), 0, 0), S_OK);
    EXPECT_EQ(Pixels(image.get()), before);
    platform::ComPtr<IKQImageHeaderFooter> margins;
    ASSERT_EQ(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void()), S_OK);
    // Starting both at 1 makes the sum 2 if neither getter writes. The sizes are unsigned, so a
    // sum of 0 means that both margins are empty.
    ULONG header = 1;
    ULONG footer = 1;
    margins->GetHeaderSize(&header);
    margins->GetFooterSize(&footer);
    EXPECT_EQ(header + footer, 0u);
    EXPECT_EQ(std::memcmp(Pixels(image.get()), Pixels(picture.get()), FrameSize(VEMTUID_CbYCrY_16)), 0);
    EXPECT_EQ(clip->EndRead(), S_OK);
    clip->Release();
}

// The clips with the content module's LUT manager beside the file parsers.
class ClipsWithLuts : public StoreSetFixture {
protected:
    // Runs once for the whole suite. The LUT manager is started on a fresh temporary registry, and
    // the parser library is then registered in the `registry.db` of that same folder. The manager
    // and the registry are shared by the tests of this class.
    static void SetUpTestSuite()
    {
        s_registry = tovaline_test::MakeTempFolder("fennix_clip_luts");
        s_luts = new tovaline_test::LutManagerOfBuild;
        ASSERT_TRUE(s_luts->Start(s_registry));
        const std::string bin = TOVALINE_BIN_DIR;
        // The paths are in single quotes so that spaces don't split them. All output is discarded,
        // which leaves the exit status as the only sign of a failed registration.
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + (s_registry / "registry.db").string() +
                                    "' register '" + bin + "/libZandor.so' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The manager is deleted before its registry folder is removed, the reverse of the order in
    // which they were made.
    static void TearDownTestSuite()
    {
        delete s_luts;
        s_luts = nullptr;
        std::filesystem::remove_all(s_registry);
    }
    // Static because the suite's set-up and tear-down are static functions that run without a
    // fixture object.
    static tovaline_test::LutManagerOfBuild* s_luts;
};

tovaline_test::LutManagerOfBuild* ClipsWithLuts::s_luts = nullptr;

TEST_F(ClipsWithLuts, AYccClipReadIntoRgbGoesThroughTheVideoLut)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 10);
    const tagKQHwVideoStorageFormat format = SmallFormat();
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    // This fixture derives from `StoreSetFixture` and not from `Clips`, so `Create`, `Open` and
    // `Append` are not available and their steps are written out.
    ASSERT_EQ(Store(store)->OpenMediaFile(L"Lut", KQHW_MEDIA_OPEN_CREATE, 0x3800, &got, &format, &file, GUID_NULL),
              S_OK);
    auto* made = static_cast<IKQHwVideoClip*>(file);
    ASSERT_EQ(made->BeginAppend(0, 1, 0, 0, 0), S_OK);
    EXPECT_EQ(made->AppendImage(0, picture.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(made->EndAppend(), S_OK);
    EXPECT_EQ(made->FlushClip(), S_OK);
    made->Release();

    ASSERT_EQ(Store(store)->OpenMediaFile(L"Lut", KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL), S_OK);
    auto* clip = static_cast<IKQHwVideoClip*>(file);
    auto rgba = NewImage(VEMTUID_RGBA_RAW_32);
    // A single read works without `BeginRead` and `EndRead` around it.
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, rgba.get(), 0, 0), S_OK);
    clip->Release();

    // The same picture through the preset video LUT, then into RGBA.
    IKQImage* through = nullptr;
    // The expected picture is built apart from the clip in two steps, LUT first and RGBA
    // conversion second. `through` is a plain pointer that owns a reference, so it has to be
    // released once the conversion is done.
    ASSERT_EQ(KQLUTHelperApplyForwardLut(KQGetPresetLUTId(static_cast<LutPreset>(0)), picture.get(), &through), S_OK);
    ASSERT_NE(through, nullptr);
    auto expected = NewImage(VEMTUID_RGBA_RAW_32);
    ASSERT_EQ(qbILConvertImage(through, expected.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15), S_OK);
    through->Release();
    EXPECT_GT(Psnr(Pixels(rgba.get()), Pixels(expected.get()), Size(expected.get())), 50.0);
}

TEST_F(ClipsWithLuts, AColourManagedClipTakesAndGivesPicturesThroughItsLut)
{
    const DWORD store = AddStore("media");
    const tagKQHwVideoStorageFormat format = SmallFormat(VEMTUID_RGB_10BE);
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    ASSERT_EQ(Store(store)->OpenMediaFile(L"Log", KQHW_MEDIA_OPEN_CREATE, 0x3800, &got, &format, &file, GUID_NULL),
              S_OK);
    auto* made = static_cast<IKQHwVideoClip*>(file);
    GUID lut{};
    // The LUT identifier is chosen when the file is created, and the test reads it back instead of
    // assuming one. It must not be null, or the steps below would check nothing about colour.
    ASSERT_EQ(static_cast<CFENNIXVideoClip*>(made)->VideoFile()->GetLUTId(&lut), S_OK);
    ASSERT_NE(lut, GUID_NULL);
    // A smooth RGBA picture.
    auto picture = NewImage(VEMTUID_RGBA_RAW_32);
    BYTE* p = Pixels(picture.get());
    // Red rises by 2 per column and green by 3 per row, while blue and alpha stay constant. Column
    // 10 in row 4 gives 40 + 20 = 60 and 60 + 12 = 72. Smooth ramps keep the rounding in both LUT
    // directions small.
    for (LONG i = 0; i < kPictureWidth * kPictureHeight; ++i) {
        p[4 * i] = static_cast<BYTE>(40 + i % kPictureWidth * 2);
        p[4 * i + 1] = static_cast<BYTE>(60 + i / kPictureWidth * 3);
        p[4 * i + 2] = 128;
        p[4 * i + 3] = 255;
    }
    ASSERT_EQ(made->BeginAppend(0, 1, 0, 0, 0), S_OK);
    EXPECT_EQ(made->AppendImage(0, picture.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(made->EndAppend(), S_OK);
    EXPECT_EQ(made->FlushClip(), S_OK);
    made->Release();

    // The stored frame is the picture through the reverse LUT.
    IKQImage* reversed = nullptr;
    // Repeats by hand what the append is expected to do: reverse LUT first, then conversion into
    // the file's 10-bit format.
    ASSERT_EQ(KQLUTHelperApplyReverseLut(lut, picture.get(), &reversed, 1.0f), S_OK);
    platform::ComPtr<IKQImage> stored;
    ASSERT_EQ(qbILConvertImage(reversed, IID_IKQImage, stored.put_void(), VEMTUID_RGB_10BE, qbILGetAllFlags(), 15),
              S_OK);
    reversed->Release();
    ASSERT_EQ(Store(store)->OpenMediaFile(L"Log", KQHW_MEDIA_OPEN_READ, 0x3800, &got, nullptr, &file, GUID_NULL), S_OK);
    auto* clip = static_cast<IKQHwVideoClip*>(file);
    auto raw = NewImage(VEMTUID_RGB_10BE);
    // A read into the file's own format applies no LUT, so the stored bytes can be compared
    // exactly with the hand-made ones.
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, raw.get(), 0, 0), S_OK);
    EXPECT_EQ(std::memcmp(Pixels(raw.get()), Pixels(stored.get()), Size(stored.get())), 0);
    // Read into RGBA the forward LUT undoes it.
    auto back = NewImage(VEMTUID_RGBA_RAW_32);
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, back.get(), 0, 0), S_OK);
    // The picture went through two LUTs and two conversions, so equality can't be asked for. 35 dB
    // allows a mean squared error of about 20. `p` still points into `picture`, which was not
    // reallocated.
    EXPECT_GT(Psnr(Pixels(back.get()), p, Size(back.get())), 35.0);
    clip->Release();
}

TEST_F(Clips, ColourAndMatteFilesReadBackAsOnePicture)
{
    const DWORD store = AddStore("media");
    // `sources` owns the images, while `images` holds plain pointers to the same objects in the
    // form that `Append` takes.
    std::vector<platform::ComPtr<IKQImage>> sources;
    std::vector<IKQImage*> images;
    for (int i = 0; i < 3; ++i) {
        auto image = NewImage(VEMTUID_CbYCrYA_24);
        FillPicture(image.get(), i);
        BYTE* alpha = Pixels(image.get()) + FrameSize(VEMTUID_CbYCrY_16);
        // The ramp covers all values from 0 to 255 where the plane is long enough, and it is
        // shifted by one for each frame. A matte paired with the wrong picture therefore fails the
        // comparison.
        for (ULONG j = 0; j < Size(image.get()) - FrameSize(VEMTUID_CbYCrY_16); ++j)
            alpha[j] = static_cast<BYTE>((j + static_cast<ULONG>(i)) % 256);
        // The plain pointer is taken before the move, which leaves `image` empty. The object stays
        // where it is, so the pointer remains valid.
        images.push_back(image.get());
        sources.push_back(std::move(image));
    }
    IKQHwVideoClip* made = Create(store, L"Keyed", 0x3801);
    ASSERT_NE(made, nullptr);
    Append(made, images);
    made->Release();
    // The matte of one clip is stored in a file of its own beside the colour file.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "media" / "Keyeda.gen"));

    IKQHwVideoClip* clip = Open(store, L"Keyed", 0x3801);
    // The clip's format carries the alpha; its record names the colour part and the whole.
    tagKQHwVideoStorageFormat format{};
    // The caller has to fill in the record's size first. Records that are too short are refused.
    format.dwSize = sizeof format;
    EXPECT_EQ(clip->GetClipFormat(&GUID_NULL, &format), S_OK);
    EXPECT_EQ(format.format.idImageFormat, VEMTUID_CbYCrY_16);
    EXPECT_EQ(format.format.idImageFormatAlpha, VEMTUID_CbYCrYA_24);
    ASSERT_EQ(clip->BeginRead(0, 3, 0, 0, 0), S_OK);
    for (int i = 0; i < 3; ++i) {
        auto back = NewImage(VEMTUID_CbYCrYA_24);
        ASSERT_EQ(clip->ReadImage(i, GUID_NULL, back.get(), 0, 0), S_OK);
        // One comparison covers the colour and the alpha plane behind it. Both must survive the
        // split into two files and the merge on reading without a changed byte.
        EXPECT_EQ(std::memcmp(Pixels(back.get()), Pixels(images[static_cast<size_t>(i)]), Size(back.get())), 0)
            << "frame " << i;
    }
    clip->EndRead();
    clip->Release();

    // An alpha-only clip holds the matte file alone and reads it into a mono image.
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Keyed", colour, alpha, 260), S_OK);
    DWORD mask = KQHW_CLIP_ALPHA;
    IKQHwVideoClip* matte = nullptr;
    ASSERT_EQ(Control()->OpenClip(store, 0, 0, 0, &mask, colour, alpha, nullptr, &matte), S_OK);
    // The colour path was passed to `OpenClip` as well, but the mask asks for alpha alone, so the
    // colour file is not attached.
    EXPECT_EQ(static_cast<CFENNIXVideoClip*>(matte)->VideoFile(), nullptr);
    ASSERT_NE(static_cast<CFENNIXVideoClip*>(matte)->AlphaFile(), nullptr);
    GUID plane{};
    LONG dominance = 0;
    // The alpha file is asked for its pixel format, and the mono image is made in exactly that
    // format, so the matte can be compared byte for byte.
    static_cast<CFENNIXVideoClip*>(matte)->AlphaFile()->GetPixelFormat(&plane, &dominance);
    platform::ComPtr<IKQImage> mono;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kPictureWidth, kPictureHeight, plane, 0, mono.put_void()), S_OK);
    ASSERT_EQ(matte->ReadImage(1, GUID_NULL, mono.get(), 0, 0), S_OK);
    // Frame 1 is used because its ramp starts at 1, which tells it apart from frame 0.
    EXPECT_EQ(std::memcmp(Pixels(mono.get()), Pixels(images[1]) + FrameSize(VEMTUID_CbYCrY_16), Size(mono.get())), 0);
    matte->Release();
}

TEST_F(Clips, AYccMatteIsMergedIntoThePicturesAlpha)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 4);
    IKQHwVideoClip* made = Create(store, L"Merged", 0x3800);
    Append(made, {picture.get()});
    made->Release();
    // The matte: a YCC picture whose left half is black and right half white.
    auto matte = NewImage(VEMTUID_CbYCrY_16);
    BYTE* m = Pixels(matte.get());
    for (LONG y = 0; y < kPictureHeight; ++y) {
        for (LONG x = 0; x < kPictureWidth; x += 2) {
            // There are two bytes per pixel, and two neighbouring pixels share four bytes in the
            // order Cb, Y, Cr, Y. This is why `x` moves in steps of two. With y = 0 and x = 6 the
            // pair starts at byte 12.
            BYTE* pair = m + (y * kPictureWidth + x) * 2;
            // 16 and 235 are black and white in video range luma. The chroma of 128 set below is
            // neutral, so the matte carries no colour.
            const BYTE luma = x < kPictureWidth / 2 ? 16 : 235;
            pair[0] = pair[2] = 128;
            pair[1] = pair[3] = luma;
        }
    }
    {
        wchar_t colour[260];
        wchar_t alpha[260];
        ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Merged", colour, alpha, 260), S_OK);
        // The clip was created without a matte, so the test writes the alpha file itself, under
        // the name that the store gives for it. The later open with 0x3801 then finds it there.
        platform::ComPtr<IKQHwFileParser> writer;
        ASSERT_EQ(owner.CreateFileParser(writer.put()), S_OK);
        const tagKQHwVideoStorageFormat f = SmallFormat();
        ASSERT_EQ(writer->Open(alpha, KQHW_OPEN_CREATE, &f.format, FALSE, FALSE, GUID_NULL, 0, 1, 1.0, -1, FALSE, 0),
                  S_OK);
        tagKQHwFrameDesc d{};
        d.buffer = m;
        // The buffer holds exactly one picture, so its capacity and the amount to write are the
        // same.
        d.capacity = d.payload = FrameSize(VEMTUID_CbYCrY_16);
        ASSERT_EQ(writer->WriteFrames(0, &d, 1, FALSE, TRUE, nullptr), S_OK);
        // The file must be complete and closed before the clip opens it for reading.
        ASSERT_EQ(writer->Close(), S_OK);
    }
    IKQHwVideoClip* clip = Open(store, L"Merged", 0x3801);
    auto back = NewImage(VEMTUID_CbYCrYA_24);
    ASSERT_EQ(clip->BeginRead(0, 1, 0, 0, 0), S_OK);
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, back.get(), 0, 0), S_OK);
    clip->EndRead();
    const ULONG colourBytes = FrameSize(VEMTUID_CbYCrY_16);
    // Compared by PSNR rather than byte for byte, so small rounding differences in the colour part
    // are accepted.
    EXPECT_GT(Psnr(Pixels(back.get()), Pixels(picture.get()), colourBytes), 40.0);
    const BYTE* alpha = Pixels(back.get()) + colourBytes;
    for (LONG y = 0; y < kPictureHeight; ++y) {
        // Luma 16 must become alpha 0 and luma 235 alpha 255, so the video range is stretched to
        // the full range. The samples lie next to the outer edges, away from the step in the
        // middle, where filtering could blend the two halves.
        EXPECT_EQ(alpha[y * kPictureWidth + 1], 0) << "row " << y;
        EXPECT_EQ(alpha[y * kPictureWidth + kPictureWidth - 2], 255) << "row " << y;
    }
    clip->Release();
}

TEST_F(Clips, ACodecCompressedClipDecodesWithinTheCodecsTolerance)
{
    const DWORD store = AddStore("media");
    // A smooth picture, as codecs are made for.
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    BYTE* p = Pixels(picture.get());
    for (LONG y = 0; y < kPictureHeight; ++y) {
        for (LONG x = 0; x < kPictureWidth; x += 2) {
            BYTE* pair = p + (y * kPictureWidth + x) * 2;
            // At x = 10, y = 4 the four bytes are 106, 64, 156 and 65. Neighbouring samples differ
            // little, which keeps the coding loss within the limit tested below.
            pair[0] = static_cast<BYTE>(96 + x);
            pair[1] = static_cast<BYTE>(40 + 2 * x + y);
            pair[2] = static_cast<BYTE>(160 - y);
            pair[3] = static_cast<BYTE>(41 + 2 * x + y);
        }
    }
    // Identifier 77 selects the codec. The check after reopening confirms that the file kept this
    // choice and was not stored uncompressed.
    tagKQHwVideoStorageFormat format = SmallFormat(VEMTUID_CbYCrY_16, 77);
    format.dRatio = 2.0;
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    ASSERT_EQ(Store(store)->OpenMediaFile(L"Coded", KQHW_MEDIA_OPEN_CREATE, 0x3800, &got, &format, &file, GUID_NULL),
              S_OK);
    auto* made = static_cast<IKQHwVideoClip*>(file);
    // The same picture is appended twice, so `p` serves as the reference for both frames.
    Append(made, {picture.get(), picture.get()});
    made->Release();

    IKQHwVideoClip* clip = Open(store, L"Coded", 0x3800);
    tagKQHwVideoStorageFormat stored{};
    stored.dwSize = sizeof stored;
    ASSERT_EQ(clip->GetClipFormat(&KQHW_CLIPINFO_FILE_FORMAT, &stored), S_OK);
    EXPECT_EQ(stored.vcid, 77u);
    ASSERT_EQ(clip->BeginRead(0, 2, 0, 0, 0), S_OK);
    for (int frame = 0; frame < 2; ++frame) {
        auto back = NewImage(VEMTUID_CbYCrY_16);
        ASSERT_EQ(clip->ReadImage(frame, GUID_NULL, back.get(), 0, 0), S_OK);
        const ULONG bytes = FrameSize(VEMTUID_CbYCrY_16);
        double total = 0;
        for (ULONG i = 0; i < bytes; ++i)
            total += std::abs(int(Pixels(back.get())[i]) - int(p[i]));
        // The codec is lossy, so the test limits the mean absolute difference to less than 3 steps
        // of 255 and doesn't ask for equal bytes.
        EXPECT_LT(total / bytes, 3.0) << "frame " << frame;
    }
    clip->EndRead();
    clip->Release();
}

// Tools for mattes stored through a codec: `CreateMatteFile` makes the alpha file and remembers
// its path, and `StoredFrame` reads the coded bytes back from that path. The writer has to be
// closed between the two.
class ClipsWithCodedMattes : public Clips {
protected:
    static constexpr DWORD kRunLength = 3031;

    // Gives the format of the separate alpha plane that goes with the colour format. Mattes, mono
    // images and alpha files all take their format from here, so that they agree.
    GUID Plane()
    {
        GUID plane{};
        EXPECT_EQ(vemtFindAssociateSeparateAlphaFormat(VEMTUID_CbYCrY_16, &plane), S_OK);
        return plane;
    }
    // A matte with rows of one value between rows that change at every sample.
    std::vector<BYTE> Matte(int seed, LONG width = kPictureWidth, LONG height = kPictureHeight)
    {
        // The size is computed from the same width and height that the rows are counted with
        // below, at one byte per sample.
        ULONG bytes = 0;
        EXPECT_EQ(KQHWComputeBufferSize(width, height, Plane(), &bytes), S_OK);
        std::vector<BYTE> matte(bytes);
        for (size_t i = 0; i < matte.size(); ++i) {
            const size_t row = i / static_cast<size_t>(width);
            // Every third row is one long run and the others change by 7 from sample to sample.
            // With seed 1 and width 128, row 0 is all 41, and row 1 begins with 130, 137, 144. The
            // coder thus meets both long runs and runs of a single sample.
            matte[i] = row % 3 == 0 ? static_cast<BYTE>(40 + seed) : static_cast<BYTE>((i * 7 + row + seed) % 256);
        }
        return matte;
    }
    // An empty `samples` gives an image that isn't filled, for use as a read target. The size
    // check prevents a copy past the end of an image that is too small.
    platform::ComPtr<IKQImage> MonoImage(const std::vector<BYTE>& samples, LONG width = kPictureWidth,
                                         LONG height = kPictureHeight)
    {
        platform::ComPtr<IKQImage> image;
        EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, width, height, Plane(), 0, image.put_void()), S_OK);
        if (!samples.empty() && Size(image.get()) >= samples.size())
            std::memcpy(Pixels(image.get()), samples.data(), samples.size());
        return image;
    }
    // The media's alpha file, created as the system names it, coded with `vcid`.
    platform::ComPtr<IKQHwFileParser> CreateMatteFile(DWORD store, const wchar_t* name, DWORD vcid,
                                                      LONG width = kPictureWidth, LONG height = kPictureHeight)
    {
        wchar_t colour[260];
        wchar_t alpha[260];
        EXPECT_EQ(Store(store)->GetMediaFileNames(nullptr, name, colour, alpha, 260), S_OK);
        // `StoredFrame` reads from this path, so it always refers to the file created last.
        m_alphaPath = alpha;
        platform::ComPtr<IKQHwFileParser> writer;
        EXPECT_EQ(owner.CreateFileParser(writer.put()), S_OK);
        tagKQHwVideoStorageFormat f = SmallFormat(Plane(), vcid);
        // `SmallFormat` fills in its own dimensions. They are replaced here because a matte may
        // have a size other than the default.
        f.format.dwWidth = static_cast<DWORD>(width);
        f.format.dwHeight = static_cast<DWORD>(height);
        // The file is opened as compressed, with the codec given both as a GUID and as `vcid`. The
        // uncompressed matte in the merging test passes FALSE and GUID_NULL in these places.
        EXPECT_EQ(writer->Open(alpha, KQHW_OPEN_CREATE, &f.format, TRUE, FALSE, KSGuidFromVcID(vcid), 0, vcid, 1.0,
                               -1, FALSE, 0),
                  S_OK);
        return writer;
    }
    // The stored bytes of one frame, read by a parser of its own.
    std::vector<BYTE> StoredFrame(LONGLONG frame)
    {
        // A separate parser delivers the bytes as they are stored, without the decoding that a
        // clip would apply.
        platform::ComPtr<IKQHwFileParser> reader;
        EXPECT_EQ(owner.CreateFileParser(reader.put()), S_OK);
        EXPECT_EQ(reader->Open(m_alphaPath.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1,
                               FALSE, 0),
                  S_OK);
        // Limits the stored frames that can be read here to 64 KiB, with any bytes in front of the
        // payload included.
        std::vector<BYTE> buffer(64 * 1024);
        tagKQHwFrameDesc d{};
        d.buffer = buffer.data();
        d.capacity = static_cast<DWORD>(buffer.size());
        EXPECT_EQ(reader->ReadFrames(frame, &d, 1, 0, 0, 1, TRUE, TRUE, nullptr), S_OK);
        reader->Close();
        // The payload doesn't have to start at the beginning of the buffer. With a `lead` of 0,
        // 512 bytes in `leadDelivered` and a payload of 300, the result is bytes 512 to 811. It is
        // copied, since the buffer ends with this function.
        const BYTE* start = buffer.data() + d.lead + d.leadDelivered;
        return std::vector<BYTE>(start, start + d.payload);
    }
    // Path of the alpha file that `CreateMatteFile` made last.
    std::wstring m_alphaPath;
};

TEST_F(ClipsWithCodedMattes, ARunLengthMatteIsCodedOnDiskAndReadsBackExactly)
{
    const DWORD store = AddStore("media");
    std::vector<platform::ComPtr<IKQImage>> pictures;
    std::vector<IKQImage*> images;
    for (int i = 0; i < 2; ++i) {
        pictures.push_back(NewImage(VEMTUID_CbYCrY_16));
        FillPicture(pictures.back().get(), i);
        images.push_back(pictures.back().get());
    }
    // Created without a matte, because the alpha file is added below with a chosen codec.
    IKQHwVideoClip* made = Create(store, L"Keyed", 0x3800);
    ASSERT_NE(made, nullptr);
    Append(made, images);
    made->Release();

    // The matte goes through the clip control, which codes it with the file's codec.
    const std::vector<BYTE> mattes[2] = {Matte(0), Matte(1)};
    {
        platform::ComPtr<IKQHwFileParser> writer = CreateMatteFile(store, L"Keyed", kRunLength);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writer->IsCompressed());
        for (int i = 0; i < 2; ++i) {
            auto mono = MonoImage(mattes[i]);
            // The video parser is null, so only the matte is appended. The image goes in uncoded,
            // and the control takes the codec from the writer.
            ASSERT_EQ(Control()->AppendFrame(store, nullptr, writer.get(), i, mono.get(), FALSE, 0), S_OK);
        }
        ASSERT_EQ(writer->Close(), S_OK);
    }
    // What is stored is the coded plane: smaller than the plane, and the codec alone gives the plane back.
    for (int i = 0; i < 2; ++i) {
        std::vector<BYTE> stored = StoredFrame(i);
        ASSERT_FALSE(stored.empty());
        EXPECT_LT(stored.size(), mattes[i].size()) << "frame " << i;
        // Decodes without the clip code, so that a coder and a reader with the same mistake can't
        // cancel each other out. The scheme has to describe the plane exactly as it was coded:
        // type, format, size and field settings.
        CompressionScheme scheme(1);
        scheme.SetCompressionType(kRunLength);
        scheme.SetUncImageFormat(Plane());
        scheme.SetUncImageSize(kPictureWidth, kPictureHeight);
        scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(2));
        scheme.SetFieldOrder(0);
        CodecChannel* channel = nullptr;
        ASSERT_EQ(owner.CodecManager()->GetCodecChannel(&scheme, &channel), S_OK);
        // The output buffer has the exact size of the plane, and its length is passed along as the
        // limit for the decoder.
        std::vector<BYTE> plane(mattes[i].size());
        EXPECT_EQ(channel->DecodeBuffer(stored.data(), static_cast<ULONG>(stored.size()), plane.data(),
                                        static_cast<ULONG>(plane.size()), FALSE),
                  S_OK);
        channel->Release();
        EXPECT_EQ(plane, mattes[i]) << "frame " << i;
    }

    // The clip decodes the matte into the picture's alpha plane.
    IKQHwVideoClip* clip = Open(store, L"Keyed", 0x3801);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(static_cast<CFENNIXVideoClip*>(clip)->AlphaFile(), nullptr);
    // 0 is the answer for a run-length matte. The clip without a matte in the info test answers 1.
    EXPECT_EQ(clip->IsAlphaRLE(), 0);
    ASSERT_EQ(clip->BeginRead(0, 2, 0, 0, 0), S_OK);
    const ULONG colourBytes = FrameSize(VEMTUID_CbYCrY_16);
    for (int i = 0; i < 2; ++i) {
        auto back = NewImage(VEMTUID_CbYCrYA_24);
        ASSERT_EQ(clip->ReadImage(i, GUID_NULL, back.get(), 0, 0), S_OK);
        // The colour part comes from an uncompressed file, so it must be unchanged even though the
        // matte beside it is decoded.
        EXPECT_EQ(std::memcmp(Pixels(back.get()), Pixels(images[static_cast<size_t>(i)]), colourBytes), 0);
        EXPECT_EQ(std::memcmp(Pixels(back.get()) + colourBytes, mattes[i].data(), mattes[i].size()), 0)
            << "frame " << i;
    }
    clip->EndRead();
    clip->Release();

    // An alpha-only clip reads the decoded matte into a mono image.
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Keyed", colour, alpha, 260), S_OK);
    DWORD mask = KQHW_CLIP_ALPHA;
    IKQHwVideoClip* matte = nullptr;
    ASSERT_EQ(Control()->OpenClip(store, 0, 0, 0, &mask, colour, alpha, nullptr, &matte), S_OK);
    // Made without samples, so the matte found in it afterwards comes from the read.
    auto mono = MonoImage({});
    ASSERT_EQ(matte->ReadImage(1, GUID_NULL, mono.get(), 0, 0), S_OK);
    EXPECT_EQ(std::memcmp(Pixels(mono.get()), mattes[1].data(), mattes[1].size()), 0);
    matte->Release();
    // Covers the whole test: neither writing nor reading reported an error to the owner.
    EXPECT_TRUE(owner.errors.empty());
}

TEST_F(ClipsWithCodedMattes, DamagedRunsAreRefusedAndLeaveTheImageAsItWas)
{
    const DWORD store = AddStore("media");
    // A coded plane whose stored size differs from a plain plane's: one of equal size is taken as stored plain.
    constexpr LONG kWidth = 128;
    constexpr LONG kHeight = 72;
    const std::vector<BYTE> matte = Matte(2, kWidth, kHeight);
    std::vector<BYTE> good;
    {
        platform::ComPtr<IKQHwFileParser> writer = CreateMatteFile(store, L"Source", kRunLength, kWidth, kHeight);
        ASSERT_TRUE(writer);
        auto mono = MonoImage(matte, kWidth, kHeight);
        ASSERT_EQ(Control()->AppendFrame(store, nullptr, writer.get(), 0, mono.get(), FALSE, 0), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
    }
    good = StoredFrame(0);
    // The damaged copies below need this length: one keeps the first 5 bytes and another changes
    // byte 8.
    ASSERT_GT(good.size(), 12u);
    // At one byte per sample the plain plane has 128 * 72 = 9216 bytes, so a size below 8192 shows
    // that the frame really was coded.
    ASSERT_LT(good.size(), 8192u);
    // Frames 1 to 3: the runs cut short, the head cut short, a run past its row's end.
    std::vector<BYTE> damaged[3] = {std::vector<BYTE>(good.begin(), good.end() - 1),
                                    std::vector<BYTE>(good.begin(), good.begin() + 5), good};
    // 255 is more than the 128 samples that a row holds. The length of the frame stays the same,
    // so the damage can't be noticed by size.
    damaged[2][8] = 255;
    {
        platform::ComPtr<IKQHwFileParser> writer = CreateMatteFile(store, L"Damaged", kRunLength, kWidth, kHeight);
        ASSERT_TRUE(writer);
        std::vector<BYTE> frames[4] = {good, damaged[0], damaged[1], damaged[2]};
        for (LONGLONG i = 0; i < 4; ++i) {
            tagKQHwFrameDesc d{};
            d.buffer = frames[i].data();
            d.capacity = d.payload = static_cast<DWORD>(frames[i].size());
            // Written through the parser and not through `AppendFrame`, so the bytes reach the
            // file as they are and no coder replaces the damaged ones.
            ASSERT_EQ(writer->WriteFrames(i, &d, 1, FALSE, TRUE, nullptr), S_OK);
        }
        ASSERT_EQ(writer->Close(), S_OK);
    }
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Damaged", colour, alpha, 260), S_OK);
    // A matte without its picture: an alpha-only clip with no colour file.
    DWORD mask = KQHW_CLIP_ALPHA;
    IKQHwVideoClip* clip = nullptr;
    ASSERT_EQ(Control()->OpenClip(store, 0, 0, 0, &mask, L"", alpha, nullptr, &clip), S_OK);
    auto mono = MonoImage({}, kWidth, kHeight);
    // The undamaged frame is read first. This shows that the clip and the image work, so the
    // refusals that follow are due to the damage.
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, mono.get(), 0, 0), S_OK);
    EXPECT_EQ(std::memcmp(Pixels(mono.get()), matte.data(), matte.size()), 0);
    // Emptied here so that the final list contains the three refused reads and nothing from
    // before.
    owner.errors.clear();
    for (LONGLONG i = 1; i < 4; ++i) {
        // The fill pattern is set again before each read, so even a partly decoded row would show
        // in the comparison.
        std::memset(Pixels(mono.get()), 0x33, Size(mono.get()));
        EXPECT_TRUE(FAILED(clip->ReadImage(i, GUID_NULL, mono.get(), 0, 0))) << "frame " << i;
        EXPECT_EQ(std::vector<BYTE>(Pixels(mono.get()), Pixels(mono.get()) + Size(mono.get())),
                  std::vector<BYTE>(Size(mono.get()), 0x33))
            << "frame " << i;
    }
    // Each refusal is reported as a failed read.
    clip->Release();
    // Each refusal is reported as a failed file read, then by the clip as a failed image read.
    const std::vector<std::pair<UINT, HRESULT>> reported = {{45, E_FAIL}, {44, E_FAIL}, {45, E_FAIL},
                                                            {44, E_FAIL}, {45, E_FAIL}, {44, E_FAIL}};
    // Three refused frames give two entries each, and the order within each pair is checked as
    // well.
    EXPECT_EQ(owner.errors, reported);
}

TEST_F(ClipsWithCodedMattes, AMatteThatDoesNotShrinkIsStoredPlainAndReadsBackExactly)
{
    const DWORD store = AddStore("media");
    std::vector<BYTE> noise(FrameSize(Plane()));
    // Neighbouring samples differ by 7 or 8: indexes 2, 3 and 4 give 14, 22 and 29. No two in a
    // row are equal, so run-length coding can't make the plane smaller.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<BYTE>(i * 7 + i / 3);
    {
        platform::ComPtr<IKQHwFileParser> writer = CreateMatteFile(store, L"Noise", kRunLength);
        ASSERT_TRUE(writer);
        auto mono = MonoImage(noise);
        ASSERT_EQ(Control()->AppendFrame(store, nullptr, writer.get(), 0, mono.get(), FALSE, 0), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
    }
    // The plane itself, padded with zeros to the store's size.
    std::vector<BYTE> stored = StoredFrame(0);
    ASSERT_EQ(stored.size(), 8192u);
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), stored.begin()));
    // The comparison above covers the plane, and this one covers the rest of the 8192 bytes.
    EXPECT_TRUE(std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(noise.size()), stored.end(),
                            [](BYTE b) { return b == 0; }));
    DWORD mask = KQHW_CLIP_ALPHA;
    IKQHwVideoClip* clip = nullptr;
    ASSERT_EQ(Control()->OpenClip(store, 0, 0, 0, &mask, L"", m_alphaPath.c_str(), nullptr, &clip), S_OK);
    auto mono = MonoImage({});
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, mono.get(), 0, 0), S_OK);
    EXPECT_EQ(std::memcmp(Pixels(mono.get()), noise.data(), noise.size()), 0);
    clip->Release();
}

TEST_F(ClipsWithCodedMattes, AHighDefinitionClipsNewMatteIsRunLengthCodedByACoderOfTheTree)
{
    const DWORD store = AddStore("media");
    // Starts from the small format and replaces only the dimensions, so everything else matches
    // the other tests.
    tagKQHwVideoStorageFormat format = SmallFormat(VEMTUID_CbYCrY_16, 1235);
    format.format.dwWidth = 1920;
    format.format.dwHeight = 1080;
    DWORD got = 0;
    IKQHwClip* file = nullptr;
    ASSERT_EQ(Store(store)->OpenMediaFile(L"Wide", KQHW_MEDIA_OPEN_CREATE, 0x3801, &got, &format, &file, GUID_NULL),
              S_OK);
    // The cast goes through the clip's interface first, because `file` is a pointer to the base of
    // that interface. No reference is added, so the one release at the end through `file` covers
    // both pointers.
    auto* clip = static_cast<CFENNIXVideoClip*>(static_cast<IKQHwVideoClip*>(file));
    ASSERT_NE(clip->AlphaFile(), nullptr);
    EXPECT_TRUE(clip->AlphaFile()->IsCompressed());
    DWORD id = 0;
    EXPECT_EQ(clip->AlphaFile()->GetCompressionId(&id), S_OK);
    // The identifier is picked by the system while it creates the media. It is not the
    // `kRunLength` value that the other tests of this fixture pass in.
    EXPECT_EQ(id, 3028u);
    // The frame transfers find a coder for it.
    CompressionScheme scheme(0);
    // Uses the control's own function to fill the scheme, so the lookup below asks for the same
    // coder that a frame transfer would.
    CFENNIXVideoClipCtrl::FillCompressionScheme(Plane(), id, 1920, 1080, 2, 0, &scheme);
    CodecChannel* channel = nullptr;
    EXPECT_EQ(owner.CodecManager()->GetCodecChannel(&scheme, &channel), S_OK);
    // The check above doesn't end the test when it fails, so the channel may be null here.
    if (channel)
        channel->Release();
    file->Release();
}

TEST_F(ClipsWithCodedMattes, AMatteOfACodecWithoutACoderIsRefusedAndNothingIsWritten)
{
    const DWORD store = AddStore("media");
    // An identifier of the alpha family that no coder of the tree handles.
    constexpr DWORD kUncoded = 3015;
    // Creating the file succeeds even with this codec. The refusal comes only when a frame has to
    // be coded.
    platform::ComPtr<IKQHwFileParser> writer = CreateMatteFile(store, L"Uncoded", kUncoded);
    ASSERT_TRUE(writer);
    auto mono = MonoImage(Matte(3));
    EXPECT_TRUE(FAILED(Control()->AppendFrame(store, nullptr, writer.get(), 0, mono.get(), FALSE, 0)));
    // Starts at 99, so the zero checked below must have been written by the call.
    ULONGLONG frames = 99;
    EXPECT_EQ(writer->GetFrameCount(&frames), S_OK);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(writer->Close(), S_OK);
}

TEST_F(Clips, ClipAnswersItsInfoKindsAndRefusesShortRecords)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 5);
    IKQHwVideoClip* made = Create(store, L"Info", 0x3800);
    Append(made, {picture.get(), picture.get()});
    made->Release();
    IKQHwVideoClip* clip = Open(store, L"Info", 0x3800);

    // `GetClipFormat` takes an untyped record and a GUID that names its kind. The size in the
    // record's first field is how the clip can tell whether the record is large enough, so it is
    // set before each call.
    tagKQHwVideoStorageFormat storage{};
    storage.dwSize = sizeof storage;
    ASSERT_EQ(clip->GetClipFormat(&GUID_NULL, &storage), S_OK);
    EXPECT_EQ(storage.format.idImageFormat, VEMTUID_CbYCrY_16);
    EXPECT_EQ(storage.format.idImageFormatAlpha, GUID_NULL);
    EXPECT_EQ(storage.format.dwWidth, static_cast<DWORD>(kPictureWidth));

    tagKQHwVideoFormat video{};
    video.dwSize = sizeof video;
    ASSERT_EQ(clip->GetClipFormat(&KQHW_CLIPINFO_VIDEO_FORMAT, &video), S_OK);
    EXPECT_EQ(video.dwWidth, static_cast<DWORD>(kPictureWidth));
    EXPECT_EQ(video.dwHeight, static_cast<DWORD>(kPictureHeight));
    EXPECT_EQ(video.idImageFormat, VEMTUID_CbYCrY_16);
    EXPECT_EQ(video.dFrameRate, 25.0);
    // One byte short is already too short. The clip refuses the record with E_INVALIDARG and
    // doesn't fill in a part of it.
    video.dwSize = sizeof video - 1;
    EXPECT_EQ(clip->GetClipFormat(&KQHW_CLIPINFO_VIDEO_FORMAT, &video), E_INVALIDARG);

    tagKQHwVideoStorageFormat file{};
    file.dwSize = sizeof file;
    ASSERT_EQ(clip->GetClipFormat(&KQHW_CLIPINFO_FILE_FORMAT, &file), S_OK);
    EXPECT_EQ(file.vcid, 1u);
    EXPECT_EQ(file.dwFromProject, 1u);
    EXPECT_EQ(file.format.dwAttributes, 0u);

    // The first word is the size of the record, three DWORDs of four bytes. The other two start at
    // 7, a value that neither of them is expected to keep.
    DWORD words[3] = {12, 7, 7};
    ASSERT_EQ(clip->GetClipFormat(&KQHW_CLIPINFO_ALPHA, words), S_OK);
    EXPECT_EQ(words[0], 12u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 1u);
    // The first four bytes, 32, 0, 0 and 0, read as a little-endian DWORD give the size 32, which
    // is also the length of the array.
    BYTE header[32] = {32};
    EXPECT_EQ(clip->GetClipFormat(&KQHW_CLIPINFO_HEADER, header), S_OK);
    // An unknown kind is an invalid argument, while a null record is reported as a null pointer.
    EXPECT_EQ(clip->GetClipFormat(&IID_IUnknown, header), E_INVALIDARG);
    EXPECT_EQ(clip->GetClipFormat(&GUID_NULL, nullptr), E_POINTER);

    LONGLONG length = 0;
    EXPECT_EQ(clip->GetClipLength(&length), S_OK);
    EXPECT_EQ(length, 2);
    DWORD w = 0;
    DWORD h = 0;
    EXPECT_EQ(clip->GetSize(0, &w, &h), 1);
    EXPECT_EQ(clip->CheckSize(kPictureWidth, kPictureHeight, &w, &h), S_OK);
    // A size that doesn't match gives 1 and not an error, and the outputs then receive the clip's
    // own size.
    EXPECT_EQ(clip->CheckSize(720, 486, &w, &h), 1);
    EXPECT_EQ(w, static_cast<DWORD>(kPictureWidth));
    EXPECT_EQ(clip->IsAlphaRLE(), 1);
    FILETIME created{};
    EXPECT_EQ(clip->GetClipFileTime(&created), S_OK);
    // A FILETIME counts steps of 100 nanoseconds from the year 1601, so its high part is nonzero
    // for any present-day file.
    EXPECT_NE(created.dwHighDateTime, 0u);
    void* unused = nullptr;
    EXPECT_EQ(clip->QueryInterface(IID_IKQImageStreamParser, &unused), S_OK);
    // `unused` is used for the next query too, so the first reference has to go before the pointer
    // is overwritten.
    static_cast<IUnknown*>(unused)->Release();
    EXPECT_EQ(clip->QueryInterface(IID_IKQColorManagedParser, &unused), S_OK);
    // The file's own LUT: the one it was written with.
    GUID lut{};
    EXPECT_EQ(static_cast<IKQColorManagedParser*>(unused)->GetColorSpace(&lut), S_OK);
    GUID fileLut{};
    EXPECT_EQ(static_cast<CFENNIXVideoClip*>(clip)->VideoFile()->GetLUTId(&fileLut), S_OK);
    EXPECT_EQ(lut, fileLut);
    EXPECT_EQ(static_cast<IKQColorManagedParser*>(unused)->GetColorSpace(nullptr), E_POINTER);
    static_cast<IUnknown*>(unused)->Release();
    clip->Release();
}

TEST_F(Clips, ReadAndAppendCountsOpenAndCloseOnce)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 6);
    IKQHwVideoClip* made = Create(store, L"Counts", 0x3800);
    ASSERT_EQ(made->BeginAppend(0, 1, 0, 0, 0x1), S_OK);
    // The flag in the last argument of `BeginAppend` opens a time change at the owner. A second,
    // nested begin leaves the number at 1.
    EXPECT_EQ(owner.timeChanges, 1);
    ASSERT_EQ(made->BeginAppend(0, 1, 0, 0, 0x1), S_OK);
    // The control counts clips that are appending, not calls, so two begins on one clip make one
    // appender.
    EXPECT_EQ(Control()->Appenders(), 1u);
    EXPECT_EQ(made->AppendImage(0, picture.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(owner.stills, 1); // appending within a time change shows the image
    EXPECT_EQ(made->EndAppend(), S_OK);
    // The first end only undoes the inner begin. The time change stays open until the outer append
    // ends.
    EXPECT_EQ(owner.timeChanges, 1);
    EXPECT_EQ(made->EndAppend(), S_OK);
    EXPECT_EQ(owner.timeChanges, 0);
    EXPECT_EQ(Control()->Appenders(), 0u);
    EXPECT_EQ(made->FlushClip(), S_OK);
    made->Release();

    IKQHwVideoClip* clip = Open(store, L"Counts", 0x3800);
    auto* object = static_cast<CFENNIXVideoClip*>(clip);
    ASSERT_EQ(clip->BeginRead(0, 1, 0, 0, 0x4), S_OK);
    ASSERT_EQ(clip->BeginRead(0, 1, 0, 0, 0x4), S_OK);
    // The clip counts both begins, while the control sees a single reader. The second `EndRead` is
    // the one that reaches the control.
    EXPECT_EQ(object->ReadCount(), 2u);
    EXPECT_EQ(Control()->Readers(), 1u);
    EXPECT_EQ(Control()->TransferMode(), 2u);
    EXPECT_EQ(clip->EndRead(), S_OK);
    EXPECT_EQ(Control()->Readers(), 1u);
    EXPECT_EQ(clip->EndRead(), S_OK);
    EXPECT_EQ(Control()->Readers(), 0u);
    EXPECT_EQ(Control()->TransferMode(), 0u);
    // The owner hears of the transfer mode just twice: when the first read begins and when the
    // last one ends. The nested pair causes no extra call.
    EXPECT_EQ(owner.transferModes, (std::vector<DWORD>{2, 0}));

    // An asynchronous read is complete when it returns; waiting gives its result.
    auto back = NewImage(VEMTUID_CbYCrY_16);
    EXPECT_EQ(clip->ReadImageAsync(0, GUID_NULL, back.get(), nullptr), S_OK);
    // Starts as a failure, so the success checked below must come from `WaitForRead`.
    HRESULT result = E_FAIL;
    EXPECT_EQ(clip->WaitForRead(nullptr, 0, &result), S_OK);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(std::memcmp(Pixels(back.get()), Pixels(picture.get()), FrameSize(VEMTUID_CbYCrY_16)), 0);
    owner.errors.clear();
    // The clip has one frame, so frame 5 lies past its end.
    EXPECT_EQ(clip->ReadImageAsync(5, GUID_NULL, back.get(), nullptr), E_INVALIDARG);
    // The file's refusal is reported as a failed file read and a failed clip read.
    EXPECT_TRUE(owner.HasError(45, E_INVALIDARG));
    EXPECT_TRUE(owner.HasError(44, E_INVALIDARG));
    // The wait itself succeeds although the read failed. The outcome of the read is in `result`,
    // so a caller must look at both.
    EXPECT_EQ(clip->WaitForRead(nullptr, 0, &result), S_OK);
    EXPECT_EQ(result, E_INVALIDARG);
    clip->Release();
}

TEST_F(Clips, AnotherFieldLayoutIsRefusedAndReported)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 7);
    IKQHwVideoClip* made = Create(store, L"Fields", 0x3800);
    Append(made, {picture.get()});
    made->Release();
    IKQHwVideoClip* clip = Open(store, L"Fields", 0x3800);
    // Differing layouts give 1. The plain format gives 0, and so does RGBA, which can be converted
    // to and is not treated as another field layout.
    EXPECT_EQ(clip->IsFieldLayoutDifferent(VEMTUID_CbYCrY_16_SF_TFF, 0, 0, 0, FALSE), 1);
    EXPECT_EQ(clip->IsFieldLayoutDifferent(VEMTUID_CbYCrY_16, 0, 0, 0, FALSE), 0);
    EXPECT_EQ(clip->IsFieldLayoutDifferent(VEMTUID_RGBA_RAW_32, 0, 0, 0, FALSE), 0);
    // This image has the same samples as the clip's format but arranges the fields differently.
    // Both directions refuse it, each with an error number of its own: 44 for reading and 43 for
    // appending.
    auto split = NewImage(VEMTUID_CbYCrY_16_SF_TFF);
    owner.errors.clear();
    EXPECT_EQ(clip->ReadImage(0, GUID_NULL, split.get(), 0, 0), E_INVALIDARG);
    EXPECT_TRUE(owner.HasError(44, E_INVALIDARG));
    EXPECT_EQ(clip->AppendImage(0, split.get(), 0, 0, 0), E_INVALIDARG);
    EXPECT_TRUE(owner.HasError(43, E_INVALIDARG));
    // A null image has its own result code, so it can be told apart from a wrong layout.
    EXPECT_EQ(clip->ReadImage(0, GUID_NULL, nullptr, 0, 0), E_POINTER);
    clip->Release();
}

TEST_F(Clips, VerifyFramesReportsEveryFrameForIntervalZero)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 8);
    IKQHwVideoClip* made = Create(store, L"Verify", 0x3800);
    Append(made, {picture.get(), picture.get(), picture.get()});
    made->Release();
    IKQHwVideoClip* clip = Open(store, L"Verify", 0x3800);
    auto* object = static_cast<CFENNIXVideoClip*>(clip);
    // The check reads into RGBA: without a LUT manager here, through no RGB LUT.
    EXPECT_EQ(object->SetLUTPreset(0), S_OK);
    VerifySink sink;
    EXPECT_EQ(object->VerifyFrames(TRUE, 0, 0, &sink), S_OK);
    // The reported numbers are 1, 2 and 3 for three frames, so they count the frames done and are
    // not frame indexes starting at 0.
    EXPECT_EQ(sink.frames, (std::vector<LONGLONG>{1, 2, 3}));
    ASSERT_FALSE(sink.scales.empty());
    EXPECT_EQ(sink.scales.front(), 0x10000u);
    VerifySink last;
    // With the interval set to 1 instead of 0, this three-frame clip produces a single report, the
    // one at the end.
    EXPECT_EQ(object->VerifyFrames(FALSE, 0, 1, &last), S_OK);
    EXPECT_EQ(last.frames, (std::vector<LONGLONG>{3}));
    clip->Release();
}

TEST_F(Clips, AMatteThatCannotBeOpenedFailsTheClip)
{
    const DWORD store = AddStore("media");
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    FillPicture(picture.get(), 9);
    IKQHwVideoClip* made = Create(store, L"Matte", 0x3800);
    Append(made, {picture.get()});
    made->Release();
    wchar_t colour[260];
    wchar_t alpha[260];
    ASSERT_EQ(Store(store)->GetMediaFileNames(nullptr, L"Matte", colour, alpha, 260), S_OK);
    platform::ComPtr<IKQHwFileParser> video;
    // The colour file is opened here by the test and handed to the clip already open, so the matte
    // is the only thing that can fail.
    ASSERT_EQ(owner.CreateFileParser(video.put()), S_OK);
    ASSERT_EQ(video->Open(colour, KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0), S_OK);
    tagKQHwVideoStorageFormat format = SmallFormat();
    auto* clip = new CFENNIXVideoClip(Control(), store, format);
    const std::wstring missing = Folder("media") + L"/nomatte.OMF";
    EXPECT_TRUE(FAILED(clip->AttachFiles(TRUE, colour, video.get(), missing.c_str(), nullptr)));
    // The failed attach leaves the clip in the caller's hands, so it still has to be released.
    clip->Release();
}

// A clip over a file whose transfers answer what the test asks.
class ClipsOverAFakeFile : public Clips {
protected:
    void SetUp() override
    {
        // The base fixture must be set up first. After that the fake gets a complete header of
        // version 3 with the rate 50, which differs from the project's 25, so a test can tell
        // where a rate came from.
        Clips::SetUp();
        file.headerAnswer = S_OK;
        file.header.dwVersion = 3;
        file.header.dwWidth = kPictureWidth;
        file.header.dwHeight = kPictureHeight;
        file.header.frameCount = file.frameCount;
        file.header.frameRate = 50;
    }
    // Clips receive the address of this member, so each test releases its clip before the fixture
    // is destroyed.
    FakeParser file;
};

TEST_F(ClipsOverAFakeFile, FilesBelowVersionThreePlayAtTheProjectsRate)
{
    struct Case {
        DWORD version;
        bool project;
        double rate;
    };
    // The three cases separate the two conditions. Version 2 with a project gives the project's
    // 25. Version 3 keeps the file's 50 despite the project, and version 2 without a project has
    // nothing to replace its 50.
    for (const Case c : {Case{2, true, 25}, Case{3, true, 50}, Case{2, false, 50}}) {
        SCOPED_TRACE(c.version);
        if (c.project)
            tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        file.header.dwVersion = c.version;
        tagKQHwFileHeader info{};
        EXPECT_EQ(Control()->GetFileInfo(&file, &info), S_OK);
        EXPECT_DOUBLE_EQ(info.frameRate, c.rate);
        // The content is global. It is removed after each pass, because the last case needs to run
        // without a project.
        KQContentSetContent(nullptr);
    }
    // When the file can't give its header, its error is passed on unchanged.
    file.headerAnswer = E_FAIL;
    tagKQHwFileHeader info{};
    EXPECT_EQ(Control()->GetFileInfo(&file, &info), E_FAIL);
}

TEST_F(ClipsOverAFakeFile, DiskFullAndDataErrorsAreReportedBesideTheFailedTransfer)
{
    auto* clip = new CFENNIXVideoClip(Control(), AddStore("media"), SmallFormat());
    ASSERT_EQ(clip->AttachFiles(TRUE, L"fake.gen", &file, nullptr, nullptr), S_OK);
    auto picture = NewImage(VEMTUID_CbYCrY_16);
    // The low word of an HRESULT carries the system's error code: 0x17 is 23, the number expected
    // with error 53 below. 0x70 is the disk-full code, which can arrive with either of two
    // facilities in the high word.
    constexpr HRESULT kDataError = static_cast<HRESULT>(0x80070017);
    constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x80070070);
    constexpr HRESULT kStorageFull = static_cast<HRESULT>(0x80030070);
    for (const HRESULT code : {kDataError, kDiskFull, kStorageFull}) {
        SCOPED_TRACE(code);
        owner.errors.clear();
        // Sets the answer for the next transfer of the fake file, so each pass of the loop fails
        // with its own code.
        file.nextAnswers = {code};
        EXPECT_EQ(clip->ReadImage(0, GUID_NULL, picture.get(), 0, 0), code);
        EXPECT_TRUE(owner.HasError(44, code));
        // Each read failure reports error 44 with the original code, and then one more: 53 for the
        // data error, or 49 for either form of a full disk. Comparing with a bool also checks that
        // the other one is absent.
        EXPECT_EQ(owner.HasError(53, 23), code == kDataError);
        EXPECT_EQ(owner.HasError(49, E_FAIL), code != kDataError);
    }
    for (const HRESULT code : {kDataError, kDiskFull, kStorageFull}) {
        SCOPED_TRACE(code);
        owner.errors.clear();
        file.writeAnswer = code;
        EXPECT_EQ(clip->AppendImage(0, picture.get(), 0, 0, 0), code);
        EXPECT_TRUE(owner.HasError(43, code));
        // A write has no data error of its own to report.
        EXPECT_FALSE(owner.HasError(53, 23));
        // The disk-full report is the same as for reads, so a failed write with the data error
        // leaves just the 43.
        EXPECT_EQ(owner.HasError(49, E_FAIL), code != kDataError);
    }
    clip->Release();
}

TEST_F(ClipsOverAFakeFile, AnImageOfTheFilesFormatIsGivenTheFramesHeadroomAndDataAsMargins)
{
    // Frames stored with 512 bytes in front and 100 beyond the picture.
    file.fill = 512;
    // The fake's frame is laid out as 512 bytes, the picture, then 100 bytes. Margins of exactly
    // 512 and 100 let an image take all of it in one piece.
    file.frameBytes = 512 + FrameSize(VEMTUID_CbYCrY_16) + 100;
    auto* clip = new CFENNIXVideoClip(Control(), AddStore("media"), SmallFormat());
    ASSERT_EQ(clip->AttachFiles(TRUE, L"fake.gen", &file, nullptr, nullptr), S_OK);
    struct Case {
        GUID format;
        ULONG header;
        ULONG footer;
    };
    GUID withAlpha{};
    // The second case uses the related format with alpha. The frame can't go straight into such an
    // image, so its margins must stay at 0.
    ASSERT_EQ(KQHWFindAssociateImageFormatWithAlpha(VEMTUID_CbYCrY_16, &withAlpha), S_OK);
    // Only an image of the file's own format is fitted.
    for (const Case c : {Case{VEMTUID_CbYCrY_16, 512, 100}, Case{withAlpha, 0, 0}}) {
        auto image = NewImage(c.format);
        platform::ComPtr<IKQImageHeaderFooter> margins;
        // The margins interface is fetched before the read and asked after it, so the sizes seen
        // are those that the read has set.
        ASSERT_EQ(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void()), S_OK);
        ASSERT_EQ(clip->ReadImage(0, GUID_NULL, image.get(), 0, 0), S_OK);
        ULONG header = 0;
        ULONG footer = 0;
        margins->GetHeaderSize(&header);
        margins->GetFooterSize(&footer);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(footer, c.footer);
        ASSERT_NE(Pixels(image.get()), nullptr);
    }
    // The fitted image takes the stored frame straight in: the bytes in front
    // land in its header, the picture in its pixels.
    auto image = NewImage(VEMTUID_CbYCrY_16);
    ASSERT_EQ(clip->ReadImage(3, GUID_NULL, image.get(), 0, 0), S_OK);
    // The pixel pointer follows directly on the header, so index -1 is the last header byte. The
    // last index checked, picture size + 99, is the last of the 100 footer bytes.
    EXPECT_EQ(Pixels(image.get())[-1], 0xEE);
    EXPECT_EQ(Pixels(image.get())[0], 3);
    EXPECT_EQ(Pixels(image.get())[FrameSize(VEMTUID_CbYCrY_16) + 99], 3);
    // The frames went into the image directly, or through memory outside the pool.
    EXPECT_EQ(Control()->Pool().BlockCount(), 0u);
    // Margins larger than the frame needs are left as they are.
    image = NewImage(VEMTUID_CbYCrY_16);
    platform::ComPtr<IKQImageHeaderFooter> margins;
    ASSERT_EQ(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void()), S_OK);
    // 1024 and 300 are both more than the 512 and 100 needed. The margins are set before the image
    // is allocated again, and `before` is read after that, so a changed pointer could come only
    // from the read.
    ASSERT_EQ(margins->SetHeaderSize(1024), S_OK);
    ASSERT_EQ(margins->SetFooterSize(300), S_OK);
    ASSERT_EQ(image->Allocate(kPictureWidth, kPictureHeight), S_OK);
    image->SetSize(0, 0);
    ASSERT_EQ(image->Allocate(kPictureWidth, kPictureHeight), S_OK);
    const BYTE* before = Pixels(image.get());
    ASSERT_EQ(clip->ReadImage(0, GUID_NULL, image.get(), 0, 0), S_OK);
    EXPECT_EQ(Pixels(image.get()), before);
    ULONG header = 0;
    margins->GetHeaderSize(&header);
    EXPECT_EQ(header, 1024u);
    clip->Release();
}

TEST(ClipConversions, DitherOnlyWhenTheProjectAsksForIt)
{
    // Without a project the flags are the image library's plain set.
    EXPECT_EQ(CFENNIXVideoClipCtrl::DitheringConversionFlags(), static_cast<DWORD>(qbILGetAllFlags()));
    tovaline_test::StandInContent* content = tovaline_test::InstallHDContent();
    for (const SHORT flag : {SHORT{1}, SHORT{0}}) {
        VARIANT value;
        VariantInit(&value);
        // The project property is a 16-bit integer variant. A value of 1 adds the bit 4 to the
        // flags, and 0 leaves them as they are.
        value.vt = VT_I2;
        value.iVal = flag;
        content->SetProperty(L"Project Dithering For Caches", &value);
        EXPECT_EQ(CFENNIXVideoClipCtrl::DitheringConversionFlags(),
                  static_cast<DWORD>(qbILGetAllFlags()) | (flag ? 4u : 0u));
    }
    // The content is global, so it is removed for the tests that run after this one.
    KQContentSetContent(nullptr);
}

TEST(FramePool, ReusesFreeBlocksAndReleasesTheLastTooSmallOne)
{
    CFrameMemoryPool pool;
    // The pool counts its users, and its blocks live until the last user has left.
    pool.AddUser();
    CFrameMemoryPool::Request small;
    small.format = VEMTUID_CbYCrY_16;
    small.width = kPictureWidth;
    small.height = kPictureHeight;
    ASSERT_EQ(pool.Allocate(&small), S_OK);
    ASSERT_NE(small.data, nullptr);
    // The data starts on a 4096-byte boundary, although the pool keeps writable bytes in front of
    // it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small.data) % 4096, 0u);
    small.data[-1] = 1; // the lead in front of the data is the pool's
    pool.Free(small.data);
    // The block was freed, so an equal request gets the same memory back and the pool doesn't
    // grow.
    CFrameMemoryPool::Request again = small;
    ASSERT_EQ(pool.Allocate(&again), S_OK);
    EXPECT_EQ(again.data, small.data);
    EXPECT_EQ(pool.BlockCount(), 1u);
    pool.Free(again.data);
    // Eight times the width and height need 64 times the memory, so the free block can't serve. It
    // is released and replaced, which keeps the number of blocks at 1.
    CFrameMemoryPool::Request large = small;
    large.width = kPictureWidth * 8;
    large.height = kPictureHeight * 8;
    ASSERT_EQ(pool.Allocate(&large), S_OK);
    EXPECT_EQ(pool.BlockCount(), 1u);
    EXPECT_GT(pool.BlockSize(0), 8u * small.size);
    CFrameMemoryPool::Request none = small;
    none.width = 0;
    EXPECT_EQ(pool.Allocate(&none), E_UNEXPECTED);
    // The last user leaving empties the pool, including the large block that was never passed to
    // `Free`.
    pool.RemoveUser();
    EXPECT_EQ(pool.BlockCount(), 0u);
    EXPECT_EQ(pool.Users(), 0u);
    // One removal too many must leave the count at 0, since an unsigned counter would otherwise
    // wrap round.
    pool.RemoveUser();
    EXPECT_EQ(pool.Users(), 0u);
}

TEST(FrameBuffers, FieldsInterleaveAndExtract)
{
    // Each row holds its own index, so the value found in a target row tells which source row it
    // came from.
    const BYTE source[4][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    BYTE target[4][2] = {};
    // The source holds one field after the other. With TRUE, rows 0 and 1 go to target rows 0 and
    // 2, and rows 2 and 3 go to 1 and 3. With FALSE the first field goes to the odd rows instead.
    MergeFieldsIntoFrame(TRUE, &source[0][0], &target[0][0], 1, 4, 2);
    EXPECT_EQ(target[0][0], 0);
    EXPECT_EQ(target[2][0], 1);
    EXPECT_EQ(target[1][0], 2);
    EXPECT_EQ(target[3][0], 3);
    MergeFieldsIntoFrame(FALSE, &source[0][0], &target[0][0], 1, 4, 2);
    EXPECT_EQ(target[1][0], 0);
    EXPECT_EQ(target[3][0], 1);
    EXPECT_EQ(target[0][0], 2);
    // An odd count writes no row past the last.
    BYTE odd[4][2] = {{9, 9}, {9, 9}, {9, 9}, {7, 7}};
    // With three rows, the odd positions end at row 1. The fourth row keeps its 7, which shows
    // that nothing was written past the count.
    MergeFieldsIntoFrame(FALSE, &source[0][0], &odd[0][0], 1, 3, 2);
    EXPECT_EQ(odd[3][0], 7);
    BYTE rows[2][2] = {};
    // Takes every other row, here 0 and 2, and packs them without gaps. It undoes one half of the
    // merge.
    ExtractFieldRows(&source[0][0], 2, 4, &rows[0][0]);
    EXPECT_EQ(rows[0][0], 0);
    EXPECT_EQ(rows[1][0], 2);
    BYTE out[8] = {};
    // A null source format and a width of zero are both refused with E_POINTER, although the
    // buffers themselves are valid.
    EXPECT_EQ(ConvertRawImage(GUID_NULL, VEMTUID_RGBA_RAW_32, 1, 1, out, out), E_POINTER);
    EXPECT_EQ(ConvertRawImage(VEMTUID_RGBA_RAW_32, VEMTUID_RGBA_RAW_32, 0, 1, out, out), E_POINTER);
}

TEST(ReadBitmap, SizeAndFillGoThroughTheOwner)
{
    TestOwner owner;
    auto* bitmap = new CFENNIXReadBitmap(&owner);
    DWORD w = 0;
    DWORD h = 0;
    EXPECT_EQ(bitmap->GetBitmapSize(kPictureWidth, kPictureHeight, &w, &h), S_OK);
    // Another size gives S_FALSE, and the outputs receive the size to use, as with `CheckSize` on
    // a clip.
    EXPECT_EQ(bitmap->GetBitmapSize(720, 486, &w, &h), S_FALSE);
    EXPECT_EQ(w, static_cast<DWORD>(kPictureWidth));
    EXPECT_EQ(bitmap->GetBitmapSize(1, 1, nullptr, &h), E_POINTER);
    platform::ComPtr<IKQImage> empty;
    // This image has been created but has no memory allocated, and it is refused in the same way
    // as a null one.
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    EXPECT_EQ(bitmap->ReadBitmap(2, empty.get()), E_INVALIDARG);
    EXPECT_EQ(bitmap->ReadBitmap(2, nullptr), E_INVALIDARG);
    auto image = NewImage(VEMTUID_RGBA_RAW_32);
    EXPECT_EQ(bitmap->ReadBitmap(2, image.get()), S_OK);
    // There is just one entry, so the two refused calls never reached the owner.
    EXPECT_EQ(owner.bitmapTypes, (std::vector<DWORD>{2}));
    // The first outside reference keeps the owner.
    bitmap->AddRef();
    // The reference from creation doesn't hold the owner, whose count would otherwise already have
    // been 2. Dropping back from two references to one lets the owner go again.
    EXPECT_EQ(owner.refs, 2);
    bitmap->Release();
    EXPECT_EQ(owner.refs, 1);
    EXPECT_EQ(bitmap->Release(), 0u);

    // Without a lower HAL the answer is 0 whatever is asked. With one, a request for 4 is answered
    // with 5.
    EXPECT_EQ(QueryRTFXSupport(&owner, 4), 0);
    owner.hasLowerHal = true;
    EXPECT_EQ(QueryRTFXSupport(&owner, 4), 5);
}

TEST(HalHelpers, RoundingLayoutAndImageIdentifiers)
{
    // Halves are rounded away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3. Rounding
    // halves to even would give 2 and -2 instead.
    const struct {
        double value;
        int64_t rounded;
    } cases[] = {{0.5, 1}, {-0.5, -1}, {2.5, 3}, {-2.5, -3}, {1.4, 1}, {-1.6, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundToNearest(c.value), c.rounded) << c.value;
    CFENNIXImageLayout layout;
    // Fields are filled first, so that the zero and the null format below show a real reset.
    layout.width = 3;
    layout.imageFormat = VEMTUID_RGBA_RAW_32;
    InitImageDescription(&layout);
    EXPECT_EQ(layout.width, 0);
    EXPECT_EQ(layout.imageFormat, GUID_NULL);
    EXPECT_EQ(*GetImageIID(), IID_IKQImage);
    EXPECT_EQ(*GetImage2IID(), IID_IKQImage2);
}

TEST(ClipDisplay, AnswersItsFaceAndHoldsTheOwner)
{
    TestOwner owner;
    auto* display = new CFENNIXClipDisplay(&owner);
    // The display takes its reference on the owner when it is created. `CFENNIXReadBitmap` does so
    // only at its first additional reference.
    EXPECT_EQ(owner.refs, 2);
    void* face = nullptr;
    EXPECT_EQ(display->QueryInterface(IID_IKQHwVideoClipDisplay, &face), S_OK);
    // A refused query must also clear the output pointer. The reference from the successful query
    // is still held, and so two releases follow.
    EXPECT_EQ(display->QueryInterface(IID_IKQHwVideoClip, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    // A null output pointer gives E_INVALIDARG here, unlike the E_POINTER that clips return for
    // null arguments.
    EXPECT_EQ(display->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(display->DisplayOperation5(1, 2, 3, 4), S_OK);
    display->Release();
    // The last release destroys the display, and with it the reference on the owner goes.
    EXPECT_EQ(display->Release(), 0u);
    EXPECT_EQ(owner.refs, 1);
}
