#include <pendra/quick_heap.h>

#include <tovaline_testing/temp_folder.h>

#include <platform/text.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {

TEST(QuickHeap, PagesHoldAtLeast256BlocksInWhole4096BytePages)
{
    // size, alignment -> block size, page size, blocks
    struct Case {
        ULONG size, alignment, block, page, blocks;
    } cases[] = {{16, 16, 16, 4096, 256},
                 {24, 8, 24, 8192, 341},
                 {1000, 8, 1000, 258048, 258},
                 {10, 16, 16, 4096, 256},
                 {1, 1, 1, 4096, 4096}};
    for (const Case& c : cases) {
        CKQQuickHeapPage page(c.size, c.alignment);
        EXPECT_EQ(page.GetBlockSize(), c.block) << c.size;
        EXPECT_EQ(page.GetPageSize(), c.page) << c.size;
        EXPECT_EQ(page.GetNumBlocks(), 0u) << "nothing is allocated before the first block";
        void* first = page.Alloc();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(page.GetNumBlocks(), c.blocks) << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % c.alignment, 0u);
        EXPECT_TRUE(page.IsBlockOwned(first));
        page.Free(first);
        EXPECT_FALSE(page.IsBlockOwned(first));
    }
}

TEST(QuickHeap, TheBlockAfterAFullPageOpensAnotherAndTheLastFreeGivesAPageBack)
{
    CKQQuickHeap heap(16, 16);
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i)
        blocks.push_back(heap.Alloc());
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 256u);
    EXPECT_EQ(heap.GetNumFullPages(), 1u);
    EXPECT_EQ(heap.GetNumPagesWithFreeBlocks(), 0u);

    void* second = heap.Alloc();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(heap.GetNumPagesWithFreeBlocks(), 1u);
    EXPECT_EQ(heap.GetNumFullPages(), 1u);

    // A block of the full page puts it back among the pages with free blocks.
    heap.Free(blocks[10]);
    EXPECT_EQ(heap.GetNumFullPages(), 0u);
    EXPECT_EQ(heap.GetNumPagesWithFreeBlocks(), 2u);

    // The last block of the second page gives that page back.
    heap.Free(second);
    EXPECT_EQ(heap.GetNumPagesWithFreeBlocks(), 1u);

    // Foreign pointers and a block freed twice change nothing.
    int local = 0;
    heap.Free(&local);
    heap.Free(nullptr);
    heap.Free(blocks[10]);
    EXPECT_EQ(heap.GetNumPagesWithFreeBlocks(), 1u);

    // The freed block is handed out again before anything new.
    EXPECT_EQ(heap.Alloc(), blocks[10]);
    EXPECT_EQ(heap.GetNumFullPages(), 1u);
    for (void* block : blocks)
        heap.Free(block);
    EXPECT_EQ(heap.GetNumFullPages() + heap.GetNumPagesWithFreeBlocks(), 0u);
}

// A folder in which files cannot be deleted until Release: read-only, and for
// a caller who may write anyway, immutable as well.
class LockedFolder {
public:
    explicit LockedFolder(const std::filesystem::path& folder) : m_folder(folder)
    {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        if (geteuid() == 0)
            m_immutable = SetImmutable(true);
    }
    ~LockedFolder() { Release(); }
    void Release()
    {
        if (m_immutable)
            SetImmutable(false);
        m_immutable = false;
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);
    }

private:
    bool SetImmutable(bool on)
    {
        const int fd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    std::filesystem::path m_folder;
    bool m_immutable = false;
};

TEST(DeferredDeletion, AFileThatCannotBeDeletedWaitsForTheRetry)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("pendra_deferred");
    const std::filesystem::path file = folder / "clip.tmp";
    std::ofstream(file) << "media";
    const std::wstring name = platform::FromUtf8(file.string());

    EXPECT_EQ(KQDeleteFile(nullptr, 0), E_POINTER);
    {
        LockedFolder locked(folder);
        if (std::ofstream(folder / "probe"))
            GTEST_SKIP() << "this file system lets the caller write into a locked folder";
        EXPECT_EQ(KQDeleteFile(name.c_str(), 2), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        EXPECT_EQ(KQDeleteFile(name.c_str(), 0), S_FALSE);
        EXPECT_TRUE(std::filesystem::exists(file));
        // Still locked: the deletion keeps waiting.
        EXPECT_EQ(KQDeletePendingFiles(), S_FALSE);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_EQ(KQDeletePendingFiles(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Nothing is left waiting.
    EXPECT_EQ(KQDeletePendingFiles(), S_OK);

    std::ofstream(file) << "media";
    EXPECT_EQ(KQDeleteFile(name.c_str(), 0), S_OK);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(folder);
}

} // namespace
