/*
 * Exercises the map that keeps a merged time region for each channel, and the container that keeps
 * one such map for each source name. Small helpers build channels and consumer records, and a
 * third reads a map back as start/stop pairs for a single channel. The tests cover merging and
 * widening, independence of copies, the two hash formulas, and who frees the maps.
 */
#include <ovt/channel_time_map.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

namespace {

// At most 63 characters are copied into a zeroed record, so a name that fills them still ends in a
// null.
OVT_CHANNEL Channel(int32_t type, const wchar_t* name)
{
    OVT_CHANNEL channel{};
    channel.type = type;
    std::wcsncpy(channel.name, name, 63);
    return channel;
}

// The consumer and reserved fields are left to the constructor; Spans expects GUID_NULL and 0
// there in what the map hands back.
COvtConsumerInfo Info(const OVT_CHANNEL& channel, double start, double stop)
{
    COvtConsumerInfo info;
    info.start = start;
    info.stop = stop;
    info.channel = channel;
    return info;
}

// The spans of the map's elements for one channel, as start/stop pairs.
std::vector<std::pair<double, double>> Spans(const COvtMapChannelToTimeRgn& map, const OVT_CHANNEL& channel)
{
    COvtConsumerInfoSet* set = nullptr;
    EXPECT_EQ(map.GetConsumerInfoSet(set), S_OK);
    // The map hands out a newly owned set, which the caller has to delete. The loop tests the
    // pointer as well, because a failed EXPECT does not stop the function.
    std::unique_ptr<COvtConsumerInfoSet> owned(set);
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; set && i < set->GetSize(); ++i) {
        const COvtConsumerInfo& info = (*set)[i];
        EXPECT_EQ(info.consumer, GUID_NULL);
        EXPECT_EQ(info.reserved, 0u);
        if (COvtChannelKeyTraits::Equal(info.channel, channel))
            spans.emplace_back(info.start, info.stop);
    }
    return spans;
}

using Pairs = std::vector<std::pair<double, double>>;

TEST(ChannelTimeMap, RegionsMergePerChannelAndWidenByTheHandles)
{
    const OVT_CHANNEL v1 = Channel(OVT_CHANNELTYPE_VIDEO, L"Video00");
    const OVT_CHANNEL a1 = Channel(OVT_CHANNELTYPE_AUDIO, L"Video00"); // same name, other type
    COvtMapChannelToTimeRgn map;
    EXPECT_EQ(map.AddConsumerInfo(Info(v1, 10, 20), 0), S_OK);
    EXPECT_EQ(map.AddConsumerInfo(Info(v1, 15, 30), 0), S_OK);
    // 10..20 and 15..30 overlap, so one span from 10 to 30 remains.
    EXPECT_EQ(Spans(map, v1), (Pairs{{10, 30}}));
    EXPECT_EQ(map.GetCount(), 1);

    COvtConsumerInfoSet set;
    set.Add(Info(a1, 0, 1));
    set.Add(Info(a1, 5, 6));
    set.Add(Info(v1, 40, 50));
    EXPECT_EQ(map.AddConsumerInfoSet(set, 2), S_OK);
    EXPECT_EQ(map.GetCount(), 2);
    // 0..1 and 5..6 widened by 2 seconds meet at 3 and become one span.
    EXPECT_EQ(Spans(map, a1), (Pairs{{-2, 8}}));
    // 40..50 becomes 38..52, which does not reach 30, so the spans stay apart. The handle applies
    // to the added records only: 10..30, already in the map, is not widened.
    EXPECT_EQ(Spans(map, v1), (Pairs{{10, 30}, {38, 52}}));

    // An empty set adds nothing and succeeds.
    EXPECT_EQ(map.AddConsumerInfoSet(COvtConsumerInfoSet(), 0), S_OK);

    CKQTimeRegn* region = nullptr;
    // Asking for a channel the map does not know is no error. It inserts an empty region, which is
    // why the count goes from 2 to 3. The region stays the map's own and is not deleted here.
    EXPECT_EQ(map.GetTimeRegn(Channel(OVT_CHANNELTYPE_VIDEO, L"Other"), region), S_OK);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->IsEmpty());
    EXPECT_EQ(map.GetCount(), 3);
    CKQTimeRegn* again = nullptr;
    EXPECT_EQ(map.GetTimeRegn(v1, again), S_OK);
    EXPECT_EQ(again->GetNumSpans(), 2);
}

TEST(ChannelTimeMap, CopiesOwnTheirRegions)
{
    const OVT_CHANNEL v1 = Channel(OVT_CHANNELTYPE_VIDEO, L"Video00 - A");
    auto original = std::make_unique<COvtMapChannelToTimeRgn>();
    original->AddConsumerInfo(Info(v1, 1, 2), 0);
    COvtMapChannelToTimeRgn copy(*original);
    COvtMapChannelToTimeRgn assigned;
    // The target starts with another channel, so the count of 1 below shows that assignment
    // replaces the old content and does not merge with it.
    assigned.AddConsumerInfo(Info(Channel(OVT_CHANNELTYPE_AUDIO, L"AudioMN1"), 0, 9), 0);
    assigned = *original;
    EXPECT_EQ(assigned.GetCount(), 1);
    // The original is changed and then destroyed before the copies are read. A shared region would
    // show 5..6 as well, or be gone.
    original->AddConsumerInfo(Info(v1, 5, 6), 0);
    original.reset();
    EXPECT_EQ(Spans(copy, v1), (Pairs{{1, 2}}));
    EXPECT_EQ(Spans(assigned, v1), (Pairs{{1, 2}}));
    // Self-assignment must not free the regions before they have been copied.
    assigned = assigned;
    EXPECT_EQ(Spans(assigned, v1), (Pairs{{1, 2}}));
}

TEST(ChannelTimeMap, ChannelKeysHashOverUtf16AndCompareTypeAndName)
{
    // hash = unit + 2 * hash, starting with the type.
    const OVT_CHANNEL ab = Channel(3, L"AB");
    // Worked out: 3 * 2 + 65 = 71, then 71 * 2 + 66 = 208.
    EXPECT_EQ(COvtChannelKeyTraits::HashKey(ab), (3u * 2 + L'A') * 2 + L'B');
    // A character beyond 16 bits counts as its surrogate pair.
    const OVT_CHANNEL wide = Channel(0, L"\U0001F600");
    // With type 0 the first step gives just 0xD83D, and the second 0x1B07A + 0xDE00 = 0x28E7A. The
    // hash is thus the same whether wchar_t has 16 or 32 bits.
    EXPECT_EQ(COvtChannelKeyTraits::HashKey(wide), 0xD83Du * 2 + 0xDE00u);
    EXPECT_FALSE(COvtChannelKeyTraits::Equal(Channel(1, L"x"), Channel(2, L"x")));
    EXPECT_TRUE(COvtChannelKeyTraits::Equal(Channel(1, L"x"), Channel(1, L"x")));
    // Source names: 131 * hash + unit.
    EXPECT_EQ(COvtNameKeyTraits::HashKey(L"ab"), 131u * L'a' + L'b');
}

TEST(SourceToConsumerRegions, ReleaseMapEmptiesTheContainerAndFreesEveryChannelMap)
{
    CMapSourceToConsumerRgns container;
    for (const wchar_t* source : {L"Tape 1.TapeSrcMdl", L"File.StdSrcMdl", L"file.stdsrcmdl"}) {
        // The container stores plain pointers and takes over ownership; nothing else in this test
        // deletes the maps.
        auto* map = new COvtMapChannelToTimeRgn;
        map->AddConsumerInfo(Info(Channel(OVT_CHANNELTYPE_VIDEO, L"Video00"), 0, 1), 0);
        container[source] = map;
    }
    // Source names are case-sensitive keys.
    EXPECT_EQ(container.GetCount(), 3);
    COvtMapChannelToTimeRgn* found = nullptr;
    EXPECT_TRUE(container.Lookup(L"File.StdSrcMdl", found));
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(OvtReleaseMap(&container), S_OK);
    EXPECT_EQ(container.GetCount(), 0);
    // The map behind the earlier pointer has been freed by now, so just the result of the lookup
    // is checked and the pointer is not followed.
    EXPECT_FALSE(container.Lookup(L"File.StdSrcMdl", found));
    EXPECT_EQ(OvtReleaseMap(nullptr), E_POINTER);
    // The container is still usable, and its destructor frees what it holds.
    container[L"Again"] = new COvtMapChannelToTimeRgn;
}

} // namespace
