/*
 * Exercises the cache that gathers the data sources of one audio quality, with doubles in place of
 * the table inspector and the audio stores. Quality identifiers carry their own sample rate, bits
 * and capture format, so a test picks a quality by composing an identifier, and the inspector
 * double reads the values back through Describe. The tests follow a cache from Init through
 * matching against requests to loading its files, and check where the ZPW file of a data source is
 * placed. Matching and loading need a cache whose Init has succeeded, which the Quality helper
 * sees to.
 */
#include <vusk/audio_qf_cache.h>

#include "hal_doubles.h"
#include "table_inspector_double.h"

#include <platform/text.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vusk_audio_test {

// Qualities by identifier: Data1 is the sample rate, Data2 the bits and Data3 the capture format.
GUID Qid(ULONG rate, USHORT bits, USHORT format)
{
    // The last part is the same for all, so two identifiers are equal exactly when rate, bits and
    // format are.
    return {rate, bits, format, {1}};
}

// Qualities read back from their identifiers.
HRESULT Describe(const GUID& qid, tagVUSKQualityDescriptor* quality)
{
    *quality = {};
    // The exact reverse of Qid; the two must be changed together.
    quality->type = KQ_MT_AUDIO;
    quality->u.audio.samplerate = qid.Data1;
    quality->u.audio.bitdepth = qid.Data2;
    quality->u.audio.videoformat = qid.Data3;
    return S_OK;
}

// Owns the clip names and frees them at the end, so it must not be copied. Array() only points
// into `list`, and a later Add may move the entries, so the array is taken after the last Add.
struct Sources {
    void Add(const GUID& qid, int64_t start, int64_t duration, const wchar_t* clip)
    {
        tagVUSKDataSource d{};
        d.qid = qid;
        d.start = start;
        d.duration = duration;
        d.planes = 0x800000;
        d.clipname = SysAllocString(clip);
        list.push_back(d);
    }
    ~Sources()
    {
        for (tagVUSKDataSource& d : list)
            SysFreeString(d.clipname);
    }
    tagVUSKDataSourceArray Array() { return {static_cast<uint32_t>(list.size()), list.data()}; }
    std::vector<tagVUSKDataSource> list;
};

// A cache of one audio quality over one 48000-sample data source.
struct Quality {
    // Three sources go in but the cache keeps two, because the third has another quality
    // identifier.
    Quality(const GUID& qid, const wchar_t* name = L"AudioST12")
    {
        sources.Add(qid, 0, 48000, L"/m/a.wav");
        sources.Add(qid, 48000, 24000, L"/m/A.WAV");
        sources.Add(Qid(1, 1, 1), 0, 5, L"/m/a.wav"); // another quality
        tagVUSKDataSourceArray array = sources.Array();
        const tagVUSKChannel channel{{9}, KQ_MT_AUDIO};
        EXPECT_EQ(cache.Init(&inspector, channel, qid, array, 0, 1.5, name, nullptr), S_OK);
    }
    // The declaration order matters: members are destroyed in reverse, so the cache goes before
    // the sources and the inspector it was initialised with.
    vusk_test::InspectorDouble inspector{&Describe};
    Sources sources;
    CAudioQfDataSourceCache cache;
};

tagQFAUDIOREQUEST Request(double rate, ULONG bits, ULONG format)
{
    tagQFAUDIOREQUEST r{};
    r.sampleRate = rate;
    r.bitsPerSample = bits;
    r.videoFormat = format;
    return r;
}

TEST(AudioQualityCache, TableQualitiesTakeTheirLayoutAndFileLengths)
{
    Quality q(Qid(48000, 24, 8));
    EXPECT_EQ(q.cache.SampleRate(), 48000);
    EXPECT_EQ(q.cache.BitsPerSample(), 24u);
    EXPECT_EQ(q.cache.CaptureVideoFormat(), 8u);
    EXPECT_EQ(q.cache.ChannelCount(), 2u);
    // Two channels of 24 bits at 48000 samples make 288000 bytes per second.
    EXPECT_EQ(q.cache.ByteRate(), 2u * 24u * 48000u / 8u);
    ASSERT_EQ(q.cache.GetCount(), 2);
    // Both data sources read the same file (names differ only in case).
    EXPECT_EQ(q.cache.GetAt(0).Record().fileLength, 72000u);
    EXPECT_EQ(q.cache.GetAt(1).Record().fileLength, 72000u);

    // Without a usable layout name the channel count is 0, and the byte rate falls to 0 with it,
    // yet Init still succeeds.
    Quality unnamed(Qid(48000, 24, 8), nullptr);
    EXPECT_EQ(unnamed.cache.ChannelCount(), 0u);
    EXPECT_EQ(unnamed.cache.ByteRate(), 0u);
    Quality shortName(Qid(48000, 24, 8), L"AudioST");
    EXPECT_EQ(shortName.cache.ChannelCount(), 0u);

    CAudioQfDataSourceCache empty;
    vusk_test::InspectorDouble inspector{&Describe};
    const tagVUSKDataSourceArray none{0, nullptr};
    // An empty source array is refused.
    EXPECT_EQ(empty.Init(&inspector, {{9}, KQ_MT_AUDIO}, Qid(1, 1, 1), none, 0, 1, nullptr, nullptr), E_INVALIDARG);
}

TEST(AudioQualityCache, RequestsMatchBySampleRateBitsAndCaptureFamily)
{
    Quality q(Qid(48000, 24, 16)); // captured at 25 frames, normalised to its family's 8
    tagQFAUDIOREQUEST exact = Request(48000, 24, 8);
    EXPECT_EQ(q.cache.IsExactQualityMatch(&exact), S_OK);
    tagQFAUDIOREQUEST other = Request(48000, 16, 8);
    EXPECT_EQ(q.cache.IsExactQualityMatch(&other), S_FALSE);
    // A rate of 0 accepts any rate. Bits and capture format differ here as well, so a close match
    // depends on neither.
    tagQFAUDIOREQUEST anyRate = Request(0, 16, 7);
    EXPECT_EQ(q.cache.IsCloseEnoughQualityMatch(&anyRate), S_OK);
    // Bits and format agree here, and the rate alone turns the request down.
    tagQFAUDIOREQUEST otherRate = Request(44100, 24, 8);
    EXPECT_EQ(q.cache.IsCloseEnoughQualityMatch(&otherRate), S_FALSE);
    EXPECT_EQ(q.cache.IsCloseEnoughQualityMatch(nullptr), S_FALSE);

    // Both in the family of a 25-frame request and on hardware: more bits win, equal bits keep the best.
    Quality deeper(Qid(48000, 32, 24));
    Quality same(Qid(48000, 24, 23));
    Quality filmRate(Qid(48000, 32, 7));
    tagQFAUDIOREQUEST pal = Request(48000, 24, 8);
    // The object is the best match so far and the argument the candidate; S_OK means that the
    // candidate should replace it.
    EXPECT_EQ(q.cache.IsCloserQualityMatch(deeper.cache, &pal), S_OK);
    EXPECT_EQ(q.cache.IsCloserQualityMatch(same.cache, &pal), S_FALSE);
    EXPECT_EQ(deeper.cache.IsCloserQualityMatch(q.cache, &pal), S_FALSE);
    // The capture family decides before the bits.
    EXPECT_EQ(q.cache.IsCloserQualityMatch(filmRate.cache, &pal), S_FALSE);
    // The 24-bit quality beats the 32-bit one because its capture format is in the request's
    // family.
    EXPECT_EQ(filmRate.cache.IsCloserQualityMatch(q.cache, &pal), S_OK);
    EXPECT_EQ(q.cache.IsCloserQualityMatch(deeper.cache, nullptr), S_FALSE);

    // Formats such as 6, 11, 31 and 34 belong to no family and do not even match themselves, while
    // 12 is a family of its own.
    const struct {
        ULONG a, b;
        bool same;
    } families[] = {{7, 22, true},   {8, 24, true},   {10, 28, true}, {13, 33, true}, {19, 30, true},
                    {12, 12, true},  {7, 8, false},   {12, 7, false}, {7, 12, false}, {11, 11, false},
                    {31, 31, false}, {34, 34, false}, {6, 6, false}};
    for (const auto& f : families)
        EXPECT_EQ(VUSKSameTimeFormatFamily(f.a, f.b), f.same) << f.a << " " << f.b;
}

TEST(AudioQualityCache, ZpwFilesAreNamedByContentAndStream)
{
    // The root path is remembered between calls, so it is dropped first and the names below are
    // built from a fresh one.
    InvalidateZpwRootPath();
    QFDATASOURCEINFO info{};
    info.contentId = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A value other than 0 is appended to the name, here as "-3"; 0 adds no suffix.
    info.spanValues[0] = 3;
    wchar_t zpw[260] = {}, source[260] = {};
    ASSERT_EQ(KQResolveToZpwPath(info, zpw, source), S_OK);
    const std::wstring three = zpw;
    EXPECT_TRUE(three.ends_with(L"audiodisplayfiles/{12345678-9ABC-DEF0-0102-030405060708}-3.zpw"))
        << platform::ToUtf8(three);
    info.spanValues[0] = 0;
    ASSERT_EQ(KQResolveToZpwPath(info, zpw, nullptr), S_OK);
    EXPECT_TRUE(std::wstring(zpw).ends_with(L"/{12345678-9ABC-DEF0-0102-030405060708}.zpw"));
    // The suffix changes only the file name; both files lie in the same folder.
    EXPECT_EQ(three.substr(0, three.rfind(L'/')), std::wstring(zpw).substr(0, std::wstring(zpw).rfind(L'/')));

    // Without its ZPW file a data source keeps its one file.
    Quality q(Qid(48000, 24, 8));
    EXPECT_EQ(q.cache.ReloadZpwFiles(&q.cache.GetAt(0)), S_FALSE);
    EXPECT_EQ(q.cache.GetAt(0).Files().size(), 1u);
    EXPECT_EQ(q.cache.ReloadZpwFiles(), S_FALSE);
}

TEST(AudioQualityCache, HardwareClipsOpenThroughTheAudioStoresAndKeepTheirZpwBeside)
{
    // The doubles live on the stack outside the inner block, so the cache is gone, with any
    // reference it holds to the clip, before they are.
    vusk_test::HalDoubles hal;
    vusk_test::StoreDouble store;
    vusk_test::ClipDouble clip;
    clip.audio = true;
    store.clips[L"/m/a.wav"] = &clip;
    hal.audio.stores.push_back(&store);
    {
        Quality q(Qid(48000, 24, 8));
        CDataSourceInfo& d = q.cache.GetAt(0);
        ASSERT_EQ(d.Files()[0].Record().parserClass, CLSID_QfHwAudioStorage);
        EXPECT_EQ(q.cache.LoadFileTranslator(&d), S_OK);
        EXPECT_EQ(d.Files()[0].Record().streamTranslator, static_cast<IUnknown*>(&clip));
        EXPECT_EQ(d.Files()[0].Record().loadResult, S_OK);
        ASSERT_EQ(hal.audio.anyOpens.size(), 1u);
        EXPECT_EQ(hal.audio.anyOpens[0].flags, KQHW_MEDIA_OPEN_READ);
        // Loaded once: a second load answers what the first did.
        EXPECT_EQ(q.cache.LoadFileTranslator(&d), S_OK);
        EXPECT_EQ(hal.audio.anyOpens.size(), 1u);
        EXPECT_EQ(q.cache.UnloadFileTranslator(&d), S_OK);
        // AddRef returning 2 shows that only the clip's own reference was left, so unloading gave
        // back the one taken by the load. The Release below undoes this probe.
        EXPECT_EQ(clip.AddRef(), 2u);
        clip.Release();
        // A clip the stores do not hold fails its load.
        CDataSourceInfo& other = q.cache.GetAt(1);
        other.Files()[0].Record().loadResult = 1;
        std::vector<CDataSourceFileInfo>& files = other.Files();
        QFDATASOURCEFILEINFO& f = files[0].Record();
        // The record owns its payload as task memory: the old text is freed, and the new one must
        // come from the same allocator.
        CoTaskMemFree(f.payload);
        f.payload = vusk_test::TaskText(L"/m/gone.wav");
        EXPECT_EQ(q.cache.LoadFileTranslator(&other), STG_E_FILENOTFOUND);
        EXPECT_EQ(f.streamTranslator, nullptr);
    }

    // The ZPW file of a clip lies beside its first media file, which is its source.
    hal.audio.files[L"/m/a.wav"] = {L"/store/a01.wav", L"/store/a02.wav"};
    hal.audio.storeInfoAnswer = S_OK;
    QFDATASOURCEFILEINFO file{};
    file.storageType = OVT_DATASTG_HARDWAREFILE;
    file.parserClass = CLSID_QfHwAudioStorage;
    // This hand-made record only borrows the literal, so its payload must not be passed to
    // CoTaskMemFree.
    file.payload = const_cast<wchar_t*>(L"/m/a.wav");
    QFDATASOURCEINFO info{};
    info.fileCount = 1;
    info.files = &file;
    info.spanValues[0] = 2;
    wchar_t zpw[260] = {}, source[260] = {};
    ASSERT_EQ(KQResolveToZpwPath(info, zpw, source), S_OK);
    // Of the two media files the first one counts, and only its extension changes. The span value
    // 2 does not appear in the name.
    EXPECT_STREQ(zpw, L"/store/a01.zpw");
    EXPECT_STREQ(source, L"/store/a01.wav");
    ASSERT_EQ(hal.audio.asked.size(), 1u);
    EXPECT_EQ(hal.audio.asked[0].dwFieldMask, 0x103u);
    EXPECT_EQ(hal.audio.asked[0].dwMediaType, 2u);
    EXPECT_EQ(hal.audio.asked[0].dwStorageId, 1u);
    // A primary storage keeps its ZPW files in the ZPW folder.
    hal.audio.storePrimary = 1;
    ASSERT_EQ(KQResolveToZpwPath(info, zpw, nullptr), S_OK);
    // With the same request the name now follows the pattern used for ZPW files in their own
    // folder, so the span value 2 returns as a suffix.
    EXPECT_TRUE(std::wstring(zpw).ends_with(L"-2.zpw")) << platform::ToUtf8(zpw);
}

} // namespace vusk_audio_test
