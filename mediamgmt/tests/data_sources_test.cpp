// Data sources from clip infos: the clip's files by the media file-name
// grammar, and the quality stored through the registered quality manager.
#include "quality_manager_double.h"

namespace {

using vusk_test::kStoredQid;
using DataSources = vusk_test::QualityManagerTest;

// Calls VUSKDataSourcesFromClipInfos on files with similar names, then compares every output with
// the infos that went in.
TEST_F(DataSources, TheClipsFilesAloneCountTowardsItsSize)
{
    Write("Proj/Clip1cmp.gen", 1000);
    Write("Proj/Clip1a.gen", 200);
    Write("Proj/Clip10cmp.gen", 5000); // another clip whose name begins with this one's
    Write("Proj/Clip1.txt", 7);        // not a media file
    Write("Proj/Clip*cmp.gen", 9);     // a wildcard character is a literal one

    // Arrays rather than literals, since channelname takes a writable pointer.
    wchar_t name0[] = L"V1";
    wchar_t name1[] = L"A1";
    tagVUSKClipInfo infos[2] = {};
    infos[0] = {10, 100, {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x11}}, name0, 5,
                {1, 2, 3, {4}}, {}};
    infos[1] = infos[0];
    infos[1].channelname = name1;
    // Done after infos[0] was copied, so infos[1] keeps its zero-filled label. The two infos then
    // differ in label as well as in channel name.
    std::memcpy(infos[0].umidlabel, VUSK_DEFAULT_UMID_LABEL, 16);
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    const GUID lut = {9, 9, 9, {9}};
    tagVUSKChannel* channels = nullptr;
    tagVUSKDataSource* sources = nullptr;
    ASSERT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Clip1", &quality, 0x3800, lut, infos,
                                           0x1FFFFFFFFull, L"owner", 2, &channels, &sources),
              S_OK);
    EXPECT_EQ(m_manager->stored, KQ_MT_IMAGE);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OVT_CHANNEL c{};
        c.type = 1;
        std::wcscpy(c.name, infos[i].channelname);
        tagVUSKChannel expected{};
        // The expected id is worked out from the same source id, name and label instead of being
        // written down, so each channel is checked against its own info.
        ASSERT_EQ(VUSKFromOVT(infos[i].sourceid, &c, &expected, infos[i].umidlabel), S_OK);
        EXPECT_EQ(channels[i].id, expected.id);
        EXPECT_STREQ(sources[i].clipname, L"Proj/Clip1");
        // 1000 for Clip1cmp and 200 for Clip1a. Both sources carry the full 1200, because they
        // share the one clip.
        EXPECT_EQ(sources[i].clipsize, 1200);
        EXPECT_EQ(sources[i].qid, kStoredQid);
        EXPECT_EQ(sources[i].id, infos[i].dsrcid);
        EXPECT_EQ(sources[i].offset, 10);
        EXPECT_EQ(sources[i].duration, 100);
        EXPECT_EQ(sources[i].start, 5);
        EXPECT_EQ(sources[i].planes, 0x3800u);
        EXPECT_EQ(sources[i].rgbLUTid, lut);
        EXPECT_EQ(sources[i].mediastart, 0u); // does not fit in 32 bits
        EXPECT_STREQ(sources[i].owner, L"owner");
    }
    EXPECT_NE(channels[0].id, channels[1].id);
    // The channels are one plain block. The sources have their own release function, which must be
    // told how many there are.
    CoTaskMemFree(channels);
    VUSKReleaseDataSources(sources, 2);

    // The clip named with the wildcard is its own clip of one file.
    ASSERT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Clip*", &quality, 0x3800, lut,
                                           infos, 7, nullptr, 1, &channels, &sources),
              S_OK);
    // Only the file with the literal star counts. Taken as a pattern, the name would also match
    // Clip1cmp and Clip10cmp and add at least 6000.
    EXPECT_EQ(sources[0].clipsize, 9);
    // This value fits in 32 bits, so it is kept, unlike the 33-bit one above.
    EXPECT_EQ(sources[0].mediastart, 7u);
    EXPECT_EQ(sources[0].owner, nullptr);
    CoTaskMemFree(channels);
    VUSKReleaseDataSources(sources, 1);

    tagVUSKQualityDescriptor fetched{};
    // The id stored in the sources leads back to the quality through the same manager.
    EXPECT_EQ(VUSKGetQualityDescriptor(KQ_MT_IMAGE, kStoredQid, &fetched), S_OK);
    EXPECT_EQ(fetched.type, KQ_MT_IMAGE);
}

TEST_F(DataSources, NoFilesOrNoOutputs)
{
    tagVUSKClipInfo info{};
    wchar_t name[] = L"V1";
    info.channelname = name;
    info.sourceid = {1, 2, 3, {4}};
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_IMAGE;
    // The outputs start as non-null markers that are never dereferenced, so finding null
    // afterwards proves that the failing call cleared them.
    tagVUSKChannel* channels = reinterpret_cast<tagVUSKChannel*>(1);
    tagVUSKDataSource* sources = reinterpret_cast<tagVUSKDataSource*>(1);
    EXPECT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Missing", &quality, 0, GUID_NULL,
                                           &info, 0, nullptr, 1, &channels, &sources),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(channels, nullptr);
    EXPECT_EQ(sources, nullptr);
    // The clip is missing here too, yet the answer is E_POINTER: the output pointers are checked
    // before the search for files can report its own error.
    EXPECT_EQ(VUSKDataSourcesFromClipInfos(KQ_MT_IMAGE, 0, Media().c_str(), L"Proj/Missing", &quality, 0, GUID_NULL,
                                           &info, 0, nullptr, 1, nullptr, &sources),
              E_POINTER);
}

} // namespace
