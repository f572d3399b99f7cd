// Channel descriptions of written streams without a source model: the names
// that carry the media file's identifier, as the mob-chain description reads them.
#include <ovt/channels.h>

#include <traskel/mob_chain.h>
#include <vusk/channels.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t kIdentifier[] = L"{0A1B2C3D-0000-1111-2222-333344445555}";

TEST(SourceModelChannels, NamesCarryTheIdentifierAfterTheirKind)
{
    OVT_CHANNEL video{};
    ASSERT_EQ(OvtInitializeVideoChannel(nullptr, kIdentifier, video, 1, GUID_NULL), S_OK);
    EXPECT_EQ(video.type, 1);
    EXPECT_EQ(std::wstring(video.name), std::wstring(L"V1 - ") + kIdentifier);

    struct Case {
        LONG channels[8];
        const wchar_t* kind;
    };
    const Case cases[] = {{{1}, L"A1 - "}, {{0, 4, 8}, L"A3 - "}, {{}, L"A1 - "}};
    for (const Case& c : cases) {
        TRASKEL::tagStreamRouteDesc route{};
        for (int k = 0; k < 8; ++k)
            route.channels[k] = c.channels[k];
        OVT_CHANNEL audio{};
        ASSERT_EQ(OvtInitializeAudioChannel(nullptr, kIdentifier, route, 1, audio, GUID_NULL), S_OK);
        EXPECT_EQ(audio.type, 2);
        EXPECT_EQ(std::wstring(audio.name), c.kind + std::wstring(kIdentifier));
    }
}

TEST(SourceModelChannels, RefusesNamesThatDoNotFit)
{
    OVT_CHANNEL channel{};
    channel.type = 7;
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, std::wstring(59, L'x').c_str(), channel, 1, GUID_NULL), E_INVALIDARG);
    EXPECT_EQ(channel.type, 7) << "a refused name leaves the channel as it was";
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, std::wstring(58, L'x').c_str(), channel, 1, GUID_NULL), S_OK);
    EXPECT_EQ(OvtInitializeVideoChannel(nullptr, nullptr, channel, 1, GUID_NULL), E_POINTER);
}

} // namespace
