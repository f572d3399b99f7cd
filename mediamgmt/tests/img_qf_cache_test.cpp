/*
 * Checks how a video quality is read from the media table, compared with the project and with a
 * request, and picked by a channel. Make turns a Describe and one data source into an initialised
 * quality, which a test questions directly or moves into a CQfxDataSourceCache and queries through
 * Ask. The project's values come from the content fixture, format answers from FormatAnswers, and
 * clips and real-time answers from HalDoubles. Format answers are static and real-time answers are
 * counted per path, so the first are reset for each test and several tests check that the second
 * return to zero.
 */
#include <vusk/img_qf_cache.h>
#include <vusk/qfx_cache.h>

#include "hal_controls.h"
#include "hal_doubles.h"
#include "table_inspector_double.h"

#include <tovaline_testing/content_stand_in.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vusk_img_test {

constexpr double kProjectRate = 30000.0 / 1001.0;

// The video HAL's format answers as a test sets them: every resolution is a
// host resolution and every compression is known with the codec value 0 (the
// project's without a HAL) unless it is listed as unknown.
struct FormatAnswers {
    // The answers are static functions and so read static members. Those outlive a test, which is
    // why they are reset here in addition to saving and replacing the table.
    FormatAnswers() : saved(vusk::VideoFormats())
    {
        vusk::VideoFormats() = {HostRes, WorkingRes, CodecInfo, RealTime};
        s_unknown.clear();
        s_hostAnswer = S_OK;
        s_codec = 0;
    }
    ~FormatAnswers() { vusk::VideoFormats() = saved; }
    static HRESULT HostRes(LONG, LONG, IKQHwVideoControl*) { return s_hostAnswer; }
    // Fails, so that HostRes alone decides whether a resolution fits.
    static HRESULT WorkingRes(LONG, LONG, IKQHwVideoControl*) { return E_FAIL; }
    static HRESULT CodecInfo(ULONG vcid, tagKQHwVideoCompressionFormat* record, double, IKQHwVideoControl*, LONG)
    {
        // An unknown compression fails before the record is touched. A known one gets the same
        // codec value whatever its id, so a test has to change s_codec to make a quality's codec
        // differ from the project's.
        for (ULONG u : s_unknown)
            if (u == vcid)
                return E_FAIL;
        record->vcid = vcid;
        record->dwHal2 = s_codec;
        return S_OK;
    }
    static HRESULT RealTime(const GUID&, ULONG, BOOL* realTime)
    {
        *realTime = TRUE;
        return S_OK;
    }
    vusk::VideoFormatAnswers saved;
    static inline std::vector<ULONG> s_unknown;
    static inline HRESULT s_hostAnswer = S_OK;
    static inline DWORD s_codec = 0;
};

// A video quality as the media table describes it: the stand-in project's
// raster, rate, field order and format unless the test changes them.
struct Describe {
    double worldX = 720, worldY = 540, rate = kProjectRate, ratio = 0;
    ULONG width = 1920, height = 1080, compression = 0, dominance = 2, flags = 0x8;
    GUID format = MFIF_CbYCrY709_16;

    tagVUSKQualityDescriptor Descriptor() const
    {
        tagVUSKQualityDescriptor q{};
        q.type = KQ_MT_IMAGE;
        auto& v = q.u.video;
        v.worldwidth = worldX;
        v.worldheight = worldY;
        v.samplerate = rate;
        v.capturedwidth = width;
        v.capturedheight = height;
        v.compressiontype = compression;
        v.compressionamount = ratio;
        v.fielddominance = dominance;
        v.imageformat = format;
        v.flags = flags;
        return q;
    }
};

// Media-table data sources of one quality, their clip names alive with the test.
struct Sources {
    // A null clip and an empty one both store an empty name; hasClip keeps them apart, so that
    // Array leaves the clip name of the first null.
    void Add(const GUID& qid, int64_t start, int64_t duration, const wchar_t* clip, uint32_t planes = 0x800001)
    {
        names.emplace_back(clip ? clip : L"");
        tagVUSKDataSource d{};
        d.qid = qid;
        d.start = start;
        d.duration = duration;
        d.planes = planes;
        list.push_back(d);
        hasClip.push_back(clip != nullptr);
    }
    // Allocates the strings on the first call and skips those already made on a later one. The
    // result points into list, so another Add may move the elements and leave the returned array
    // dangling.
    tagVUSKDataSourceArray Array()
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (hasClip[i] && !list[i].clipname)
                list[i].clipname = SysAllocString(names[i].c_str());
        return {static_cast<uint32_t>(list.size()), list.data()};
    }
    ~Sources()
    {
        // SysFreeString accepts null, so sources without a clip name need no check.
        for (tagVUSKDataSource& d : list)
            SysFreeString(d.clipname);
    }
    std::vector<std::wstring> names;
    std::vector<tagVUSKDataSource> list;
    std::vector<bool> hasClip;
};

// Exposes the comparison values.
class Video final : public CImgQfDataSourceCache {
public:
    using CImgQfDataSourceCache::CodecMatchWithContent;
    using CImgQfDataSourceCache::IsExactMatchWithContent;
    using CImgQfDataSourceCache::IsResolutionCompatible;
    using CImgQfDataSourceCache::NeedsConversion;
};

// Asks for 1920 x 1080 pixels over a world of 720 x 540, which is 2.67 pixels per unit across and
// 2 down. Changing the raster while the world stays the same asks for another density.
tagKQGRAPHIMAGEPARAM Request(LONG width = 1920, LONG height = 1080)
{
    tagKQGRAPHIMAGEPARAM r{};
    r.cbSize = sizeof r;
    r.fWorldWidth = 720;
    r.fWorldHeight = 540;
    r.lRasterWidth = width;
    r.lRasterHeight = height;
    r.idImageFormat = MFIF_CbYCrY709_16;
    r.lPrecision = 0;
    return r;
}

class VideoQualityCache : public tovaline_test::ContentFixture {
protected:
    // A quality over one data source [0, 100) frames of `clip`.
    std::unique_ptr<Video> Make(const Describe& d, const wchar_t* clip = L"clip.gen", uint32_t planes = 0x800001,
                                int64_t duration = 100)
    {
        // The counter gives each quality made in a test its own id, so the qid of an answer tells
        // which quality was picked.
        const GUID qid = {0x77, static_cast<uint16_t>(++m_next), 0, {1}};
        const tagVUSKQualityDescriptor q = d.Descriptor();
        // Lives until Make returns, so the quality must take its attributes during Init and not go
        // back to the inspector later.
        vusk_test::InspectorDouble inspector([q](const GUID&, tagVUSKQualityDescriptor* out) {
            *out = q;
            return S_OK;
        });
        auto sources = std::make_unique<Sources>();
        sources->Add(qid, 0, duration, clip, planes);
        tagVUSKDataSourceArray array = sources->Array();
        auto video = std::make_unique<Video>();
        const tagVUSKChannel channel{GUID{0x99}, KQ_MT_IMAGE};
        // The data source counts frames but the range is in seconds, hence the division. This is
        // an EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(video->Init(&inspector, channel, qid, array, 0, duration / d.rate, nullptr, nullptr), S_OK);
        // Keeps the clip names allocated until TearDown, when the test body and the qualities
        // local to it are already gone.
        m_sources.push_back(std::move(sources));
        return video;
    }
    void TearDown() override
    {
        m_sources.clear();
        ContentFixture::TearDown();
    }

    FormatAnswers answers;
    vusk_test::HalDoubles hal;

private:
    int m_next = 0;
    std::vector<std::unique_ptr<Sources>> m_sources;
};

TEST_F(VideoQualityCache, AQualityReadFromTheTableKeepsItsAttributes)
{
    Describe d;
    // Expected back as 2.0, so the ratio is rounded when it is read.
    d.ratio = 2.004;
    d.worldY = -1; // the project's frame world size
    d.flags = 0xF;  // precision ignored
    auto video = Make(d);
    EXPECT_EQ(video->CapturedWidth(), 1920u);
    EXPECT_EQ(video->CapturedHeight(), 1080u);
    EXPECT_EQ(video->CompressionRatio(), 2.0);
    EXPECT_EQ(video->WorldY(), 540.0);
    EXPECT_TRUE(video->OnHardwareStorage());
    EXPECT_EQ(video->PrecisionMatchingMode(), 2);
    EXPECT_EQ(video->RenderingPrecision(), 0);
    EXPECT_TRUE(video->IsDirty());
    // Clear has to bring back the defaults instead of leaving the last quality's attributes:
    // compression 1, 8 bits and a world width of 0.
    EXPECT_EQ(video->Clear(), S_OK);
    EXPECT_EQ(video->CompressionType(), 1u);
    EXPECT_EQ(video->BitDepth(), 8u);
    EXPECT_EQ(video->WorldX(), 0.0);
}

TEST_F(VideoQualityCache, AQualityLikeTheProjectMatchesExactly)
{
    auto video = Make(Describe{});
    EXPECT_TRUE(video->IsResolutionCompatible());
    // The level of a full match. A later test meets lower ones: 3 for the project's codec at
    // another ratio, 2 for another codec that is read in real time and 0 for a compression the HAL
    // does not know.
    EXPECT_EQ(video->CodecMatchWithContent(), 4);
    EXPECT_TRUE(video->IsExactMatchWithContent());
    tagKQGRAPHIMAGEPARAM request = Request();
    // A set bit stands for something that fits, not for work to be done, despite the method's
    // name. 15 is 0x1, 0x2, 0x4 and 0x8 together and means that nothing has to be converted.
    EXPECT_EQ(video->NeedsConversion(&request), 15u);
    EXPECT_EQ(video->IsExactQualityMatch(&request), S_OK);
    EXPECT_EQ(video->IsCloseEnoughQualityMatch(&request), S_OK);
    // Another pixel density, or another rendering precision, is not exact.
    tagKQGRAPHIMAGEPARAM smaller = Request(960, 540);
    EXPECT_EQ(video->IsExactQualityMatch(&smaller), S_FALSE);
    tagKQGRAPHIMAGEPARAM precise = Request();
    precise.lPrecision = 2;
    EXPECT_EQ(video->IsExactQualityMatch(&precise), S_FALSE);
    // A request of quality 0.5 is answered by the conversion it needs.
    tagKQGRAPHIMAGEPARAM draft = Request(960, 540);
    // The raster is that of the smaller request, which was refused above. With 0.5 set it is
    // accepted, because the conversion bits then decide and not an equal density.
    draft.fCompressionRatio = 0.5f;
    EXPECT_EQ(video->IsExactQualityMatch(&draft), S_OK);
}

TEST_F(VideoQualityCache, ConversionBitsFollowRateDepthAndDensity)
{
    struct Case {
        const char* name;
        Describe quality;
        ULONG bits;
        HRESULT close;
    };
    Describe halfRate;
    halfRate.rate = kProjectRate / 2;
    Describe tenBit;
    tenBit.format = MFIF_CbYCrY709_V210;
    Describe tenBitRgb; // another layout, larger pixels
    tenBitRgb.format = MFIF_RGB_10LE;
    Describe otherWorld;
    // 1920 pixels over 640 units are 3 per unit, against 2.67 for the project's 720. The different
    // world size leaves just bit 0x1 standing.
    otherWorld.worldX = 640;
    Describe progressive;
    progressive.dominance = 1;
    content->SetLong(L"Project Field Dominance", 2);
    // The last two columns belong together, since the close result follows from the bits as in
    // QfConversionResult. The highest bit decides and S_OK needs all four: 0x5 gives
    // KQ_S_QF_CONVERT4 although 0x2 is missing, and 0x3 gives KQ_S_QF_CONVERT2.
    const Case cases[] = {
        {"half the project's rate", halfRate, 0x3, KQ_S_QF_CONVERT2},
        {"10-bit for an 8-bit project", tenBit, 15, S_OK},
        {"10-bit RGB for an 8-bit project", tenBitRgb, 0x5, KQ_S_QF_CONVERT4},
        {"another world size", otherWorld, 0x1, KQ_S_QF_CLOSEMATCH},
        {"the project's dominance 2 fits any", progressive, 15, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto video = Make(c.quality);
        tagKQGRAPHIMAGEPARAM request = Request();
        EXPECT_EQ(video->NeedsConversion(&request), c.bits);
        EXPECT_EQ(video->IsCloseEnoughQualityMatch(&request), c.close);
    }
    // An 8-bit quality for a 10-bit project loses bits 0x4 and 0x8.
    content->SetGuid(L"Image Format (GUID)", MFIF_CbYCrY709_V210);
    // Made after the project's format was changed, because a quality may keep what it worked out
    // about the old project until it is marked dirty.
    auto eight = Make(Describe{});
    tagKQGRAPHIMAGEPARAM request = Request();
    EXPECT_EQ(eight->NeedsConversion(&request), 0x3u);
}

TEST_F(VideoQualityCache, ARequestDenserThanTheQualityClearsOnlyTheAnswer)
{
    Describe half;
    half.width = 960;
    half.height = 540;
    half.format = MFIF_CbYCrY709_V210;
    auto video = Make(half);
    // The quality has 960 / 720 = 1.33 pixels per unit across and the request wants 2.67, so the
    // quality would have to be enlarged. That costs bits 0x4 and 0x8 in this answer.
    tagKQGRAPHIMAGEPARAM dense = Request();
    EXPECT_EQ(video->NeedsConversion(&dense), 0x3u);
    EXPECT_EQ(video->IsCloseEnoughQualityMatch(&dense), KQ_S_QF_CONVERT2);
    // The order matters: had the dense request changed the stored bits, this second one would get
    // 0x3 as well.
    tagKQGRAPHIMAGEPARAM same = Request(960, 540);
    EXPECT_EQ(video->NeedsConversion(&same), 15u); // the stored bits kept 0x4
}

TEST_F(VideoQualityCache, CodecLevelsAndResolutionFollowTheHal)
{
    Describe unknown;
    unknown.compression = 77;
    FormatAnswers::s_unknown = {77};
    EXPECT_EQ(Make(unknown)->CodecMatchWithContent(), 0);
    Describe ratio;
    ratio.ratio = 3;
    EXPECT_EQ(Make(ratio)->CodecMatchWithContent(), 3);
    // The project's codec value is 0 here, so 5 makes the next quality's codec a different one.
    // RealTime still answers TRUE, which lifts the level to 2.
    FormatAnswers::s_codec = 5; // another codec, read in real time
    Describe other;
    other.compression = 5;
    auto video = Make(other);
    EXPECT_EQ(video->CodecMatchWithContent(), 2);
    // A project change is seen after MarkDirty only.
    FormatAnswers::s_hostAnswer = E_FAIL;
    // The HAL now says no, but the quality still gives the result it worked out earlier. It asks
    // again once MarkDirty has been called.
    EXPECT_TRUE(video->IsResolutionCompatible());
    video->MarkDirty();
    EXPECT_FALSE(video->IsResolutionCompatible());
    EXPECT_FALSE(video->IsExactMatchWithContent());
}

// The call is made on the current best and the argument is the candidate. S_FALSE keeps the
// current best and another success code means that the candidate is closer, so slow asked about
// exact gives S_OK. S_FALSE passes SUCCEEDED too, so a caller has to compare with it explicitly.
TEST_F(VideoQualityCache, CloserQualitiesFollowTheCriteriaInOrder)
{
    tagKQGRAPHIMAGEPARAM request = Request();
    auto exact = Make(Describe{});
    Describe halfRate;
    halfRate.rate = kProjectRate / 2;
    auto slow = Make(halfRate);
    // The rate nearer the project's wins, in either order.
    EXPECT_EQ(slow->IsCloserQualityMatch(*exact, &request), S_OK);
    EXPECT_EQ(exact->IsCloserQualityMatch(*slow, &request), S_FALSE);
    // Less to convert wins.
    Describe tenBit;
    tenBit.format = MFIF_CbYCrY709_V210;
    auto ten = Make(tenBit);
    EXPECT_EQ(ten->IsCloserQualityMatch(*exact, &request), S_OK);
    // The codec nearer the project's wins.
    Describe ratio;
    ratio.ratio = 3;
    auto other = Make(ratio);
    EXPECT_EQ(other->IsCloserQualityMatch(*exact, &request), S_OK);
    EXPECT_EQ(exact->IsCloserQualityMatch(*other, &request), S_FALSE);
    // The density nearer the request's, else the higher.
    Describe dense;
    dense.worldX = 640;
    // 1920 / 640 = 3 pixels per unit, while the candidate has exactly the 2.67 that the request
    // asks for and therefore wins.
    EXPECT_EQ(Make(dense)->IsCloserQualityMatch(*exact, &request), S_OK);
    // Equal up to their world size (at one density): the project's wins, otherwise the larger.
    const auto sized = [](double worldX) {
        Describe d;
        d.worldX = worldX;
        // Gives widths of 1600, 1800 and 2000, which is 2.5 pixels per unit each time. With equal
        // densities the earlier criteria tie and the world size is left to decide.
        d.width = static_cast<ULONG>(worldX * 2.5);
        return d;
    };
    auto w640 = Make(sized(640)), w720 = Make(sized(720)), w800 = Make(sized(800));
    // The code tells why the candidate won: KQ_S_QF_CLOSEMATCH for the larger world when neither
    // has the project's 720, and KQ_S_QF_CONVERT2 for a candidate that has it.
    EXPECT_EQ(w640->IsCloserQualityMatch(*w800, &request), KQ_S_QF_CLOSEMATCH);
    EXPECT_EQ(w800->IsCloserQualityMatch(*w640, &request), S_FALSE);
    EXPECT_EQ(w800->IsCloserQualityMatch(*w720, &request), KQ_S_QF_CONVERT2);
    EXPECT_EQ(w720->IsCloserQualityMatch(*w800, &request), S_FALSE);
    // Between two equal qualities the current best stays.
    auto twin = Make(Describe{});
    EXPECT_EQ(exact->IsCloserQualityMatch(*twin, &request), S_FALSE);
}

TEST_F(VideoQualityCache, TheRealTimeAnswerOfAPathIsAskedOnceAndCountedByItsUsers)
{
    // Has to be set before Make, because the HAL is asked while a quality is initialised. The
    // second quality then reuses the answer stored for the path, which keeps finds at 1.
    hal.video.realTime[L"shared.gen"] = 1;
    {
        auto first = Make(Describe{}, L"shared.gen");
        auto second = Make(Describe{}, L"shared.gen");
        EXPECT_EQ(hal.video.finds, 1);
        BOOL realTime = FALSE;
        EXPECT_EQ(CImgQfDataSourceCache::RealTimeUses(L"shared.gen", &realTime), 2);
        EXPECT_TRUE(realTime);
        EXPECT_TRUE(first->GetAt(0).Files()[0].Record().available);
        // Each Clear gives up one use, so the count goes from 2 to 1 to 0. A use that is not given
        // up would stay counted beyond this quality.
        EXPECT_EQ(first->Clear(), S_OK);
        EXPECT_EQ(CImgQfDataSourceCache::RealTimeUses(L"shared.gen"), 1);
        EXPECT_EQ(second->Clear(), S_OK);
        EXPECT_EQ(CImgQfDataSourceCache::RealTimeUses(L"shared.gen"), 0);
    }
    // This path has no entry in the HAL double and so counts as not readable in real time.
    auto third = Make(Describe{}, L"slow.gen");
    EXPECT_FALSE(third->GetAt(0).Files()[0].Record().available);
    CDataSourceInfo* info = nullptr;
    double position = 0, remaining = 0;
    // Second 1 lies inside the 3.337 seconds of the source, so there is data at this place, but no
    // translator is loaded to read it.
    EXPECT_EQ(third->FindDataLocation(info, position, remaining, 1, OVT_CHANNELTYPE_VIDEO, false),
              KQ_S_QF_NOTRANSLATOR);
    EXPECT_EQ(third->Clear(), S_OK);
    EXPECT_EQ(CImgQfDataSourceCache::RealTimeUses(L"slow.gen"), 0);
}

TEST_F(VideoQualityCache, HardwareClipsOpenOnFirstUse)
{
    // The store and the clip are declared before the quality and so outlive it, since the quality
    // points to the clip until it is cleared.
    vusk_test::StoreDouble store;
    vusk_test::ClipDouble clip;
    store.clips[L"clip.gen"] = &clip;
    hal.video.stores.push_back(&store);
    hal.video.realTime[L"clip.gen"] = 1;
    auto video = Make(Describe{});
    CDataSourceInfo& d = video->GetAt(0);
    // This call opens the clip. The single entry expected in anyOpens shows that making the
    // quality did not open it as well.
    EXPECT_EQ(video->OnInitDsInfo(&d), S_OK);
    const QFDATASOURCEFILEINFO& f = d.Files()[0].Record();
    EXPECT_EQ(f.loadResult, S_OK);
    EXPECT_EQ(f.streamTranslator, static_cast<IUnknown*>(&clip));
    EXPECT_EQ(f.flags & QF_FILE_PRESENT, 0u);
    ASSERT_EQ(hal.video.anyOpens.size(), 1u);
    EXPECT_EQ(hal.video.anyOpens[0].planes, 0x3800u);
    // A clip that is not there leaves the data source without a translator.
    auto missing = Make(Describe{}, L"gone.gen");
    // A clip that cannot be opened does not fail the call. The error is kept in the file's
    // loadResult, so a caller has to look there.
    EXPECT_EQ(missing->OnInitDsInfo(&missing->GetAt(0)), S_OK);
    EXPECT_EQ(missing->GetAt(0).Files()[0].Record().loadResult, STG_E_FILENOTFOUND);
    EXPECT_FALSE(missing->GetAt(0).Files()[0].Record().available);
    EXPECT_EQ(video->Clear(), S_OK);
    EXPECT_EQ(missing->Clear(), S_OK);
    // AddRef returns 2 when just the double's own reference was left after Clear; a translator
    // that was not released would make it 3. The Release below undoes this probe.
    EXPECT_EQ(clip.AddRef(), 2u); // the clip was given back
    clip.Release();
}

TEST_F(VideoQualityCache, TranslatorCallsRefuseBadArguments)
{
    auto video = Make(Describe{});
    EXPECT_EQ(video->LoadFileTranslator(nullptr, 0), E_POINTER);
    EXPECT_EQ(video->UnloadFileTranslator(nullptr, 0), E_POINTER);
    // The data source has a single file, so index 5 is out of range.
    EXPECT_EQ(video->UnloadFileTranslator(&video->GetAt(0), 5), E_INVALIDARG);
    EXPECT_EQ(video->OnPrepareDsInfo(nullptr), E_POINTER);
    EXPECT_EQ(QfConversionResult(15), S_OK);
    EXPECT_EQ(QfConversionResult(0x7), KQ_S_QF_CONVERT4);
    EXPECT_EQ(QfConversionResult(0x3), KQ_S_QF_CONVERT2);
    EXPECT_EQ(QfConversionResult(0x1), KQ_S_QF_CLOSEMATCH);
    EXPECT_EQ(video->Clear(), S_OK);
}

struct Answer {
    HRESULT hr;
    double position = 0;
    double validFor = 0;
    GUID qid{};
};

Answer Ask(CQfxDataSourceCache& cache, double t, tagKQGRAPHIMAGEPARAM request = Request())
{
    Answer a{};
    QFDATASOURCEINFO out{};
    a.hr = cache.MatchRequestToData(&request, t, &out, a.position, a.validFor, &a.qid);
    // Frees what MatchRequestToData put into the output. The returned Answer holds plain values
    // and so does not depend on it.
    QfReleaseDataSourceInfo(&out);
    return a;
}

TEST_F(VideoQualityCache, RequestsFindTheBestVideoQuality)
{
    // The path offline.gen is left out on purpose. Not being readable in real time lowers an
    // otherwise exact quality from S_OK to KQ_S_QF_CLOSEMATCH.
    hal.video.realTime[L"exact.gen"] = 1;
    hal.video.realTime[L"slow.gen"] = 1;
    hal.video.realTime[L"rgb.gen"] = 1;
    Describe halfRate;
    halfRate.rate = kProjectRate / 2;
    Describe tenBitRgb;
    tenBitRgb.format = MFIF_RGB_10LE;
    const struct {
        const char* name;
        Describe quality;
        const wchar_t* clip;
        HRESULT answer;
    } cases[] = {
        {"exact", Describe{}, L"exact.gen", S_OK},
        {"exact but not readable in real time", Describe{}, L"offline.gen", KQ_S_QF_CLOSEMATCH},
        {"half rate", halfRate, L"slow.gen", KQ_S_QF_CONVERT2},
        {"10-bit RGB", tenBitRgb, L"rgb.gen", KQ_S_QF_CONVERT4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel for each case makes the quality the sole candidate, so the answer depends
        // on it alone.
        CQfxDataSourceCache channel;
        auto quality = Make(c.quality, c.clip);
        GUID qid{};
        // Read before the move, after which the channel owns the quality and the local pointer is
        // null.
        quality->GetQFID(qid);
        channel.AddQuality(std::move(quality));
        const Answer a = Ask(channel, 1);
        EXPECT_EQ(a.hr, c.answer);
        EXPECT_EQ(a.qid, qid);
        EXPECT_NEAR(a.position, 1, 1e-9);
        // The source is 100 frames long and one second of it has passed: 3.337 - 1 = 2.337 seconds
        // remain at the project's rate and 6.673 - 1 = 5.673 at half that rate.
        EXPECT_NEAR(a.validFor, 100 / c.quality.rate - 1, 1e-6);
    }
    // Media that cannot be read in real time is taken by a loose request.
    CQfxDataSourceCache channel;
    channel.AddQuality(Make(Describe{}, L"offline.gen"));
    tagKQGRAPHIMAGEPARAM loose = Request();
    loose.idRequest = QF_REQUEST_LOOSE;
    EXPECT_EQ(Ask(channel, 1, loose).hr, S_OK);
    tagKQGRAPHIMAGEPARAM draft = Request();
    // A draft request accepts such media too, here with the raster left at full size.
    draft.fCompressionRatio = 0.5f;
    EXPECT_EQ(Ask(channel, 1, draft).hr, S_OK);
}

TEST_F(VideoQualityCache, PathsOfEveryCountedStorageTypeAreUncounted)
{
    Video video;
    CDataSourceInfo info;
    QFDATASOURCEFILEINFO record{};
    record.storageType = OVT_DATASTG_FILE; // an image sequence the hardware opens as a clip
    record.parserClass = CLSID_QfImageSequenceParser;
    record.payload = vusk_test::TaskText(L"/seq/frame0001.dpx");
    record.loadResult = 1;
    CDataSourceFileInfo file;
    ASSERT_EQ(file.Attach(&record), S_OK);
    info.Files().push_back(file);
    // Preparing and clearing must agree on which records are counted. A path counted here but
    // passed over by OnClearDsInfo would keep its use, and the last check would find 1 instead of
    // 0.
    EXPECT_EQ(video.OnPrepareDsInfo(&info), S_OK);
    EXPECT_EQ(CImgQfDataSourceCache::RealTimeUses(L"/seq/frame0001.dpx"), 1);
    EXPECT_EQ(video.OnClearDsInfo(&info), S_OK);
    EXPECT_EQ(CImgQfDataSourceCache::RealTimeUses(L"/seq/frame0001.dpx"), 0);
}

TEST_F(VideoQualityCache, StillsEmptyChannelsAndGapsAnswerHowLongTheyHold)
{
    CQfxDataSourceCache empty;
    // A channel without qualities still says how long its answer holds, and the quality id stays
    // GUID_NULL.
    const Answer none = Ask(empty, 5);
    EXPECT_EQ(none.hr, KQ_S_QF_NODATA);
    EXPECT_EQ(none.validFor, QF_NO_DATA_VALIDITY);
    EXPECT_EQ(none.qid, GUID_NULL);

    hal.video.realTime[L"still.gen"] = 1;
    CQfxDataSourceCache still;
    // One frame lasts about 0.033 seconds, yet second 1234 is answered with S_OK: a still is not
    // limited by the length of its data source.
    still.AddQuality(Make(Describe{}, L"still.gen", 0x1800001, 1));
    const Answer s = Ask(still, 1234);
    EXPECT_EQ(s.hr, S_OK);
    EXPECT_EQ(s.validFor, QF_STILL_LENGTH);

    // A quality with a hole between two data sources: inside the hole nothing is
    // found until the next data source starts.
    hal.video.realTime[L"a.gen"] = 1;
    const GUID qid = {0x78, 1, 0, {1}};
    const tagVUSKQualityDescriptor q = Describe{}.Descriptor();
    vusk_test::InspectorDouble inspector([q](const GUID&, tagVUSKQualityDescriptor* out) {
        *out = q;
        return S_OK;
    });
    // Declared before the channel, so the clip names are still allocated when the channel destroys
    // the quality it took over.
    Sources sources;
    sources.Add(qid, 0, 30, L"a.gen");
    // The two sources cover frames 0 to 29 and 60 to 89, which leaves a hole of 30 frames between
    // them.
    sources.Add(qid, 60, 30, L"a.gen");
    tagVUSKDataSourceArray array = sources.Array();
    auto gapped = std::make_unique<Video>();
    ASSERT_EQ(gapped->Init(&inspector, {GUID{0x99}, KQ_MT_IMAGE}, qid, array, 0, 90 / kProjectRate, nullptr, nullptr),
              S_OK);
    CQfxDataSourceCache channel;
    channel.AddQuality(std::move(gapped));
    // Frame 45 is about 1.50 seconds in. The next source starts at frame 60, so the answer holds
    // for 15 frames, about 0.50 seconds. Frame 65, asked for last, lies in the second source.
    const double inGap = 45 / kProjectRate;
    const Answer g = Ask(channel, inGap);
    EXPECT_EQ(g.hr, KQ_S_QF_NODATA);
    EXPECT_NEAR(g.validFor, 60 / kProjectRate - inGap, 1e-6);
    EXPECT_EQ(Ask(channel, 65 / kProjectRate).hr, S_OK);
}

} // namespace vusk_img_test
