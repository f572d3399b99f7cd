/*
 * Checks who owns the memory in the records passed between callers: copies must be deep, releases
 * must clear what they free, and null or empty input must be accepted. Strings are made with
 * SysAllocString and arrays with CoTaskMemAlloc, and the tests then hand them to the matching
 * release function. The listener id and capture format tests stand apart and share no state with
 * these. The last test measures real frees through LiveBlocks, which works differently with and
 * without the address sanitizer.
 */
#include <vusk/capture_formats.h>
#include <vusk/records.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's own query (GCC installs no header for it).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#else
#include <malloc.h>
#endif

#include <cstring>
#include <cwchar>

namespace {

// The caller owns both strings and has to release the record. The clip size of 5,000,000,000
// doesn't fit in 32 bits, so a copy that narrows it would show.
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
    // The source is released before the copy is read, so a copy that shared its strings would now
    // point at freed memory.
    VUSKReleaseDataSource(source);
    EXPECT_STREQ(copy.clipname, L"Clip1");
    EXPECT_STREQ(copy.owner, L"2:1|2|3|4|5|");
    EXPECT_EQ(copy.clipsize, 5'000'000'000LL);
    EXPECT_EQ(copy.planes, 0x02000001u);
    VUSKReleaseDataSource(copy);
    // Release also nulls the pointers, so the record holds no stale string afterwards.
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
    // A null array gives null whatever the count, and so does a count of zero with a real array.
    EXPECT_EQ(VUSKDuplicateDataSources(nullptr, 3), nullptr);
    tagVUSKDataSource sources[2] = {MakeSource(L"A", nullptr), MakeSource(L"B", L"o")};
    EXPECT_EQ(VUSKDuplicateDataSources(sources, 0), nullptr);
    tagVUSKDataSource* copies = VUSKDuplicateDataSources(sources, 2);
    ASSERT_NE(copies, nullptr);
    EXPECT_STREQ(copies[1].clipname, L"B");
    EXPECT_STREQ(copies[1].owner, L"o");
    VUSKReleaseDataSources(copies, 2);
    VUSKReleaseDataSources(nullptr, 5);
    // The duplicates had strings of their own, so the originals are still owned here and need
    // their own release.
    VUSKReleaseDataSource(sources[0]);
    VUSKReleaseDataSource(sources[1]);
}

TEST(Releases, LeaveRecordsCleared)
{
    tagVUSKStorageDescriptorArray array{};
    array.count = 2;
    array.pstgdesc = static_cast<tagVUSKStorageDescriptor*>(CoTaskMemAlloc(2 * sizeof(tagVUSKStorageDescriptor)));
    // CoTaskMemAlloc doesn't clear its memory. Without this the strings that aren't set below
    // would be garbage pointers when the release walks the array.
    std::memset(static_cast<void*>(array.pstgdesc), 0, 2 * sizeof(tagVUSKStorageDescriptor));
    array.pstgdesc[0].root = SysAllocString(L"/media");
    array.pstgdesc[1].description = SysAllocString(L"Disk");
    VUSKReleaseStorageDescriptorArray(array);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(array.pstgdesc, nullptr);
    // A second release finds a count of zero and a null array, and must do nothing.
    VUSKReleaseStorageDescriptorArray(array);

    tagVUSKProjectInfoArray projects{};
    projects.count = 1;
    projects.ppaths = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
    projects.ppaths[0] = SysAllocString(L"p");
    // The ids are left unset because the test only looks at the pointer after the release.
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
    // The registry form of a GUID has 32 hex digits, four hyphens and two braces, which makes 38
    // characters.
    EXPECT_EQ(std::wcslen(a), 38u);
    EXPECT_EQ(a[0], L'{');
    // The same argument was passed twice, so the ids must differ by more than what the caller
    // supplies.
    EXPECT_STRNE(a, b);
    VUSKDestroyListenerId(a);
    VUSKDestroyListenerId(b);
    VUSKDestroyListenerId(nullptr);
}

TEST(CaptureFamilies, MapToTheirRepresentative)
{
    // Each row is a format and its expected representative. Formats such as 7 and 19 map to
    // themselves, while 1, 11, 31 and 100 fall to 12.
    const uint32_t rows[][2] = {{7, 7},   {15, 7},  {16, 8},  {9, 10},  {18, 10}, {13, 14},
                                {33, 14}, {19, 19}, {21, 22}, {23, 24}, {25, 26}, {28, 26},
                                {29, 30}, {1, 12},  {11, 12}, {31, 12}, {100, 12}};
    for (const auto& row : rows)
        EXPECT_EQ(VUSKNormalizeCaptureVideoFormat(row[0]), row[1]) << row[0];
}

// Whether a block from CoTaskMemAlloc is still allocated. The sanitizer's
// allocator answers for one block; plain glibc only counts the bytes in use,
// so there a block is taken as freed when the count drops by at least its size.
class LiveBlocks {
public:
    // Takes the byte count at construction, so an object must be made after the blocks under test
    // are allocated and before they are freed.
    LiveBlocks() : m_inUse(BytesInUse()) {}
    bool Freed(const void* block, std::size_t size) const
    {
#if defined(__SANITIZE_ADDRESS__)
        (void)size;
        return __sanitizer_get_ownership(block) == 0;
#else
        (void)block;
        // With 100,000 bytes in use at construction and a block of 16,384, at most 83,616 may be
        // left. Other allocations made in between would blur the result.
        return BytesInUse() + size <= m_inUse;
#endif
    }

private:
    static std::size_t BytesInUse()
    {
#if defined(__SANITIZE_ADDRESS__)
        return 0;
#else
        // Blocks that glibc keeps in its per-thread cache after a free still count as in use here,
        // so small frees may not show.
        return mallinfo2().uordblks;
#endif
    }
    std::size_t m_inUse;
};

TEST(HalFileRecords, FreeSkipsNullEntries)
{
    auto** records = static_cast<tagVUSKHalFileRecord**>(CoTaskMemAlloc(4 * sizeof(void*)));
    records[0] = static_cast<tagVUSKHalFileRecord*>(CoTaskMemAlloc(sizeof(tagVUSKHalFileRecord)));
    // With four-byte characters this is 16,384 bytes, too large for glibc's per-thread cache, so
    // its release shows in the byte count.
    records[0]->path = static_cast<wchar_t*>(CoTaskMemAlloc(4096 * sizeof(wchar_t)));
    records[1] = nullptr;
    records[2] = static_cast<tagVUSKHalFileRecord*>(CoTaskMemAlloc(sizeof(tagVUSKHalFileRecord)));
    records[2]->path = nullptr;
    // Beyond the count: left to its owner.
    records[3] = static_cast<tagVUSKHalFileRecord*>(CoTaskMemAlloc(sizeof(tagVUSKHalFileRecord)));
    records[3]->path = nullptr;
    // The pointers are saved now because the array and its records can't be read after the call.
    const tagVUSKHalFileRecord* first = records[0];
    const wchar_t* path = records[0]->path;
    const tagVUSKHalFileRecord* third = records[2];
    tagVUSKHalFileRecord* fourth = records[3];
    const void* array = records;

    // Made after the last allocation and just before the call, so the drop measured is the call's
    // own. The count 0x10003 keeps 3 in its low 16 bits, which covers entries 0 to 2.
    const LiveBlocks before;
    // The high bits of the count are not part of it.
    VUSKFreeHalFileRecords(0x10003u, records);
    EXPECT_TRUE(before.Freed(path, 4096 * sizeof(wchar_t)));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(before.Freed(first, sizeof(tagVUSKHalFileRecord)));
    EXPECT_TRUE(before.Freed(third, sizeof(tagVUSKHalFileRecord)));
    EXPECT_TRUE(before.Freed(array, 4 * sizeof(void*)));
    // Entry 3 lies past the count, so it must still be allocated, and the test frees it itself
    // below.
    EXPECT_FALSE(before.Freed(fourth, sizeof(tagVUSKHalFileRecord)));
#else
    (void)first, (void)third, (void)array;
#endif
    CoTaskMemFree(fourth);

    auto** empty = static_cast<tagVUSKHalFileRecord**>(CoTaskMemAlloc(1024 * sizeof(void*)));
    const LiveBlocks beforeEmpty;
    // A count of zero still frees the array. Its 1,024 pointers make it large enough for the byte
    // count to show that.
    VUSKFreeHalFileRecords(0, empty);
    EXPECT_TRUE(beforeEmpty.Freed(empty, 1024 * sizeof(void*)));
    VUSKFreeHalFileRecords(4, nullptr);
}

} // namespace
