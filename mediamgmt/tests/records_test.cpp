#include <vusk/capture_formats.h>
#include <vusk/records.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

namespace {

tagVUSKDataSource MakeSource(const wchar_t* clip, const wchar_t* owner)
{
    tagVUSKDataSource s{};
    s.mediastart = 7;
    s.clipname = clip ? SysAllocString(clip) : nullptr;
    s.offset = 10;
    s.planes = 0x02000001u;
    s.start = 20;
    s.duration = 30;
    s.clipsize = 5'000'000'000LL;
    s.owner = owner ? SysAllocString(owner) : nullptr;
    return s;
}

TEST(DataSourceCopy, CopiesAreIndependent)
{
    tagVUSKDataSource source = MakeSource(L"Clip1", L"2:1|2|3|4|5|");
    tagVUSKDataSource copy{};
    EXPECT_EQ(VUSKCopyDataSource(copy, source), S_OK);
    EXPECT_NE(copy.clipname, source.clipname);
    EXPECT_NE(copy.owner, source.owner);
    VUSKReleaseDataSource(source);
    EXPECT_STREQ(copy.clipname, L"Clip1");
    EXPECT_STREQ(copy.owner, L"2:1|2|3|4|5|");
    EXPECT_EQ(copy.clipsize, 5'000'000'000LL);
    EXPECT_EQ(copy.planes, 0x02000001u);
    VUSKReleaseDataSource(copy);
    EXPECT_EQ(copy.clipname, nullptr);
}

TEST(DataSourceCopy, NullStringsCopyAsNull)
{
    tagVUSKDataSource source = MakeSource(nullptr, nullptr);
    tagVUSKDataSource copy{};
    EXPECT_EQ(VUSKCopyDataSource(copy, source), S_OK);
    EXPECT_EQ(copy.clipname, nullptr);
    EXPECT_EQ(copy.owner, nullptr);
    EXPECT_EQ(copy.duration, 30);
}

TEST(DataSourceCopy, DuplicateAndRelease)
{
    EXPECT_EQ(VUSKDuplicateDataSources(nullptr, 3), nullptr);
    tagVUSKDataSource sources[2] = {MakeSource(L"A", nullptr), MakeSource(L"B", L"o")};
    EXPECT_EQ(VUSKDuplicateDataSources(sources, 0), nullptr);
    tagVUSKDataSource* copies = VUSKDuplicateDataSources(sources, 2);
    ASSERT_NE(copies, nullptr);
    EXPECT_STREQ(copies[1].clipname, L"B");
    EXPECT_STREQ(copies[1].owner, L"o");
    VUSKReleaseDataSources(copies, 2);
    VUSKReleaseDataSources(nullptr, 5);
    VUSKReleaseDataSource(sources[0]);
    VUSKReleaseDataSource(sources[1]);
}

TEST(Releases, LeaveRecordsCleared)
{
    tagVUSKStorageDescriptorArray array{};
    array.count = 2;
    array.pstgdesc = static_cast<tagVUSKStorageDescriptor*>(CoTaskMemAlloc(2 * sizeof(tagVUSKStorageDescriptor)));
    std::memset(static_cast<void*>(array.pstgdesc), 0, 2 * sizeof(tagVUSKStorageDescriptor));
    array.pstgdesc[0].root = SysAllocString(L"/media");
    array.pstgdesc[1].description = SysAllocString(L"Disk");
    VUSKReleaseStorageDescriptorArray(array);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(array.pstgdesc, nullptr);
    VUSKReleaseStorageDescriptorArray(array);

    tagVUSKProjectInfoArray projects{};
    projects.count = 1;
    projects.ppaths = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
    projects.ppaths[0] = SysAllocString(L"p");
    projects.pids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    VUSKReleaseProjectInfoArray(projects);
    EXPECT_EQ(projects.count, 0u);
    EXPECT_EQ(projects.pids, nullptr);
}

TEST(ListenerIds, AreFreshRegistryForms)
{
    wchar_t* a = VUSKCreateListenerId(L"x");
    wchar_t* b = VUSKCreateListenerId(L"x");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::wcslen(a), 38u);
    EXPECT_EQ(a[0], L'{');
    EXPECT_STRNE(a, b);
    VUSKDestroyListenerId(a);
    VUSKDestroyListenerId(b);
    VUSKDestroyListenerId(nullptr);
}

TEST(CaptureFamilies, MapToTheirRepresentative)
{
    const uint32_t rows[][2] = {{7, 7},   {15, 7},  {16, 8},  {9, 10},  {18, 10}, {13, 14},
                                {33, 14}, {19, 19}, {21, 22}, {23, 24}, {25, 26}, {28, 26},
                                {29, 30}, {1, 12},  {11, 12}, {31, 12}, {100, 12}};
    for (const auto& row : rows)
        EXPECT_EQ(VUSKNormalizeCaptureVideoFormat(row[0]), row[1]) << row[0];
}

TEST(HalFileRecords, FreeSkipsNullEntries)
{
    auto** records = static_cast<tagVUSKHalFileRecord**>(CoTaskMemAlloc(3 * sizeof(void*)));
    records[0] = static_cast<tagVUSKHalFileRecord*>(CoTaskMemAlloc(sizeof(tagVUSKHalFileRecord)));
    records[0]->path = static_cast<wchar_t*>(CoTaskMemAlloc(8 * sizeof(wchar_t)));
    records[1] = nullptr;
    records[2] = static_cast<tagVUSKHalFileRecord*>(CoTaskMemAlloc(sizeof(tagVUSKHalFileRecord)));
    records[2]->path = nullptr;
    // The high bits of the count are not part of it.
    VUSKFreeHalFileRecords(0x10003u, records);
    VUSKFreeHalFileRecords(0, static_cast<tagVUSKHalFileRecord**>(CoTaskMemAlloc(sizeof(void*))));
    VUSKFreeHalFileRecords(4, nullptr);
}

} // namespace
