// A clip's time span and channel entries read from its property dictionary.
#include <ovt/clip_properties.h>

#include <kestral/time_value.h>

#include <gtest/gtest.h>

#include <string>

// Each row fills a dictionary of its own, so no property carries over from one case to the next.
TEST(ClipProperties, TimespanPrefersTheNewerPropertiesAndFixesOldNtscTimes)
{
    struct Row {
        const char* what;
        bool newer;
        double rate;
        bool fixed;
    };
    // A rate of 29.97 marks times that need correcting, while 29.97002997, close to 30000/1001,
    // does not. The comparison therefore has to tell rates apart that differ by about 0.00003.
    const Row rows[] = {{"newer, PAL", true, 25.0, false},
                        {"older, PAL", false, 25.0, false},
                        {"old NTSC rate", true, 29.97, true},
                        {"exact NTSC rate", true, 29.97002997, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CKQDictionary clip;
        clip.SetProperty(row.newer ? KQCLIPPROP_START : KQCLIPPROP_START_OLD, CKQVariant(10.0));
        clip.SetProperty(row.newer ? KQCLIPPROP_LENGTH : KQCLIPPROP_LENGTH_OLD, CKQVariant(4.0));
        // The 99.0 is a decoy: reading the older start first would return it in place of 10.0.
        if (row.newer) // the older pair is ignored when the newer one is there
            clip.SetProperty(KQCLIPPROP_START_OLD, CKQVariant(99.0));
        clip.SetProperty(KQCLIPPROP_RATE, CKQVariant(row.rate));
        double start = -1;
        double length = -1;
        ASSERT_EQ(KQGetClipTimespan(clip, start, length), S_OK);
        EXPECT_EQ(start, row.fixed ? KQFixOldNtscTime(10.0) : 10.0);
        EXPECT_EQ(length, row.fixed ? KQFixOldNtscTime(4.0) : 4.0);
        // The expected values come from the same correction function, so this makes sure that the
        // correction changes the time at all.
        if (row.fixed) {
            EXPECT_NE(start, 10.0);
        }
    }
    CKQDictionary noLength;
    noLength.SetProperty(KQCLIPPROP_START, CKQVariant(1.0));
    double start = -1;
    double length = -1;
    EXPECT_EQ(KQGetClipTimespan(noLength, start, length), E_FAIL);
    // The start could be read, but the missing length fails the call as a whole, and the caller's
    // start keeps its old value.
    EXPECT_EQ(start, -1);
}

TEST(ClipProperties, ChannelEntriesOfAnyIndex)
{
    CKQDictionary clip;
    clip.SetProperty(L"KQClipProp-ChannelData-100", CKQVariant(L"Audio 100", VT_BSTR));
    clip.SetProperty(L"KQClipProp-ChannelData-1000", CKQVariant(L"Video 1000", VT_BSTR));
    clip.SetProperty(L"KQClipProp-ChannelData-3", CKQVariant(L"Timecode", VT_BSTR));
    clip.SetProperty(L"KQClipProp-ChannelData-4", CKQVariant(static_cast<LONG>(7), VT_I4));
    OVT_CHANNEL channel{};
    // The order of these reads matters: the channel is video first, then audio, and the "Timecode"
    // entry afterwards shows the type left by the read before it.
    ASSERT_EQ(KQGetClipChannelInfo(clip, 1000, &channel), S_OK);
    EXPECT_EQ(std::wstring(channel.name), L"Video 1000");
    EXPECT_EQ(channel.type, OVT_CHANNELTYPE_VIDEO);
    ASSERT_EQ(KQGetClipChannelInfo(clip, 100, &channel), S_OK);
    EXPECT_EQ(std::wstring(channel.name), L"Audio 100");
    EXPECT_EQ(channel.type, OVT_CHANNELTYPE_AUDIO);
    // Another name keeps the type the channel had.
    ASSERT_EQ(KQGetClipChannelInfo(clip, 3, &channel), S_OK);
    EXPECT_EQ(std::wstring(channel.name), L"Timecode");
    EXPECT_EQ(channel.type, OVT_CHANNELTYPE_AUDIO);
    // An entry that holds a number and not a string fails in the same way as index 5, which has no
    // entry.
    EXPECT_EQ(KQGetClipChannelInfo(clip, 4, &channel), E_FAIL);
    EXPECT_EQ(KQGetClipChannelInfo(clip, 5, &channel), E_FAIL);
    // A negative index or a missing channel is the caller's mistake and has its own error code,
    // apart from the E_FAIL for missing data.
    EXPECT_EQ(KQGetClipChannelInfo(clip, -1, &channel), E_INVALIDARG);
    EXPECT_EQ(KQGetClipChannelInfo(clip, 0, nullptr), E_INVALIDARG);

    // A name longer than the channel's field is cut, never overrun.
    clip.SetProperty(L"KQClipProp-ChannelData-6", CKQVariant(std::wstring(200, L'x').c_str(), VT_BSTR));
    ASSERT_EQ(KQGetClipChannelInfo(clip, 6, &channel), S_OK);
    // Of the 200 characters 63 remain, as many as the name field holds beside its terminating
    // null.
    EXPECT_EQ(std::wstring(channel.name), std::wstring(63, L'x'));
}
