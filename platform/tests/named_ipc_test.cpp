#include <platform/named_ipc.h>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A map and an event this process made, each opened by its name once more.
class NamedObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(map.Create(mapName, 4096));
        ASSERT_TRUE(event.Create(eventName));
        ASSERT_TRUE(other.Open(mapName, 4096));
        ASSERT_TRUE(opened.Open(eventName));
    }

    const std::string mapName = testName("map");
    const std::string eventName = testName("event");
    platform::SharedMap map;
    platform::NamedEvent event;
    platform::SharedMap other;
    platform::NamedEvent opened;
};

TEST_F(NamedObjects, AreOwnerOnlyAndSharedByName)
{
    EXPECT_EQ(modeOf("/dev/shm/" + mapName), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + eventName), 0600u);
    map.Data()[100] = 42;
    EXPECT_EQ(other.Data()[100], 42);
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

// A name removed by a process that has the object open keeps the object for
// every process that has it: the map's bytes and the event's wake-up still pass.
TEST_F(NamedObjects, ARemovedNameKeepsTheObjectsOfThoseThatHaveThem)
{
    other.RemoveName();
    opened.RemoveName();
    EXPECT_EQ(modeOf("/dev/shm/" + mapName), 0u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + eventName), 0u);
    platform::SharedMap late;
    EXPECT_FALSE(late.Open(mapName, 4096));
    map.Data()[7] = 9;
    EXPECT_EQ(other.Data()[7], 9);
    opened.Set();
    EXPECT_TRUE(event.Wait(1000));
}

// The maps and events named after a process that has ended are removed; those of
// a living process, of another prefix, or whose number is not followed by '_' stay,
// and so do those whose maker still holds them though its number looks ended (a
// process of another process-id namespace sharing the folder).
TEST(NamedIpc, OnlyTheNamesOfEndedProcessesAreRemoved)
{
    const std::string prefix = "tovaline_test_sweep_" + platform::UnguessableSuffix().substr(0, 8) + "_";
    const std::string suffix = "_" + platform::UnguessableSuffix();
    // A maker killed before it could remove its names: it ends with no destructor run.
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        auto* map = new platform::SharedMap;
        auto* event = new platform::NamedEvent;
        const std::string name = prefix + std::to_string(getpid()) + suffix;
        _exit(map->Create(name, 4096) && event->Create(name) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string endedName = prefix + std::to_string(killed) + suffix;
    ASSERT_EQ(modeOf("/dev/shm/" + endedName), 0600u);
    ASSERT_EQ(modeOf("/dev/shm/sem." + endedName), 0600u);

    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string heldName = prefix + std::to_string(ended) + suffix;
    const std::string livingName = prefix + std::to_string(getpid()) + suffix;
    const std::string otherPrefix = "tovaline_test_other_" + std::to_string(ended) + suffix;
    const std::string noSeparator = prefix + std::to_string(ended) + "x" + suffix;
    platform::SharedMap heldMap, livingMap, otherMap, looseMap;
    platform::NamedEvent heldEvent, livingEvent, otherEvent;
    ASSERT_TRUE(heldMap.Create(heldName, 4096));
    ASSERT_TRUE(heldEvent.Create(heldName));
    ASSERT_TRUE(livingMap.Create(livingName, 4096));
    ASSERT_TRUE(livingEvent.Create(livingName));
    ASSERT_TRUE(otherMap.Create(otherPrefix, 4096));
    ASSERT_TRUE(otherEvent.Create(otherPrefix));
    ASSERT_TRUE(looseMap.Create(noSeparator, 4096));
    // Another process that opens them by name holds nothing: it is no maker.
    platform::SharedMap opened;
    platform::NamedEvent openedEvent;
    ASSERT_TRUE(opened.Open(endedName, 4096));
    ASSERT_TRUE(openedEvent.Open(endedName));

    platform::RemoveNamesOfEndedProcesses({prefix});
    EXPECT_EQ(modeOf("/dev/shm/" + endedName), 0u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + endedName), 0u);
    EXPECT_EQ(modeOf("/dev/shm/" + heldName), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + heldName), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/" + livingName), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + livingName), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/" + otherPrefix), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/sem." + otherPrefix), 0600u);
    EXPECT_EQ(modeOf("/dev/shm/" + noSeparator), 0600u);
    // A process that has the objects keeps them.
    opened.Data()[1] = 5;
    EXPECT_EQ(opened.Data()[1], 5);
    openedEvent.Set();
    EXPECT_TRUE(openedEvent.TryWait());
}

} // namespace
