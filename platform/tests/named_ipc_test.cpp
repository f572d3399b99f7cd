#include <platform/named_ipc.h>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string testName(const char* kind)
{
    return std::string("tovaline_test_") + kind + "_" + std::to_string(getpid()) + "_" + platform::UnguessableSuffix();
}

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(NamedIpc, SuffixesAreLongAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        std::string suffix = platform::UnguessableSuffix();
        EXPECT_EQ(suffix.size(), 32u);
        EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(suffix);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(NamedIpc, ObjectsAreOwnerOnlyAndSharedByName)
{
    const std::string mapName = testName("map");
    const std::string eventName = testName("event");
    platform::SharedMap map;
    platform::NamedEvent event;
    ASSERT_TRUE(map.Create(mapName, 4096));
    ASSERT_TRUE(event.Create(eventName));
    EXPECT_EQ(modeOf("/dev/shm/" + mapName), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + eventName), 0600u);

    platform::SharedMap other;
    ASSERT_TRUE(other.Open(mapName, 4096));
    map.Data()[100] = 42;
    EXPECT_EQ(other.Data()[100], 42);
    platform::NamedEvent opened;
    ASSERT_TRUE(opened.Open(eventName));
    // An auto-reset event holds one wake-up however often it is set.
    opened.Set();
    opened.Set();
    EXPECT_TRUE(event.TryWait());
    EXPECT_FALSE(event.TryWait());
    opened.Set();
    event.Reset();
    EXPECT_FALSE(event.TryWait());

    map.Close();
    event.Close();
    EXPECT_EQ(modeOf("/dev/shm/" + mapName), 0u); // the owner's close removes the names
    platform::SharedMap gone;
    EXPECT_FALSE(gone.Open(mapName, 4096));
}

} // namespace
