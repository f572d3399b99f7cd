#include <vusk/channels.h>

#include <platform/guid.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

GUID G(const wchar_t* text)
{
    GUID g{};
    EXPECT_EQ(CLSIDFromString(text, &g), S_OK);
    return g;
}

OVT_CHANNEL Channel(int32_t type, const wchar_t* name)
{
    OVT_CHANNEL c{};
    c.type = type;
    std::wcsncpy(c.name, name, 63);
    return c;
}

// Expected identifiers were computed apart from this code, with a general SHA-1
// over the byte sequence of the channel identity.
TEST(ChannelIdentity, DigestsOfSourceLabelAndName)
{
    const GUID source = G(L"{11111111-2222-3333-4455-667788990011}");
    struct Case {
        const char* name;
        GUID source;
        const BYTE* label;
        const wchar_t* channel;
        const wchar_t* expected;
    } cases[] = {
        {"default label", source, VUSK_DEFAULT_UMID_LABEL, L"V1", L"{AA1736EF-8398-0667-5D00-7C775937B977}"},
        {"no label", source, nullptr, L"A2", L"{FD743310-DB34-1605-9FE0-5D78BC9477C2}"},
        // The marker source takes the source from the braces and the name before the first space.
        {"source in the name", VUSK_SOURCE_IN_NAME, VUSK_DEFAULT_UMID_LABEL,
         L"V1 {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", L"{4146A0CE-2C86-278F-8765-F3B66ED53CF8}"},
        // A null source names its channel by the GUID in the name.
        {"null source", GUID_NULL, nullptr, L"x {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}",
         L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OVT_CHANNEL channel = Channel(1, c.channel);
        tagVUSKChannel out{};
        ASSERT_EQ(VUSKFromOVT(c.source, &channel, &out, c.label), S_OK);
        EXPECT_EQ(out.id, G(c.expected));
        EXPECT_EQ(out.type, KQ_MT_IMAGE);
    }
}

TEST(ChannelIdentity, TypesAndRefusals)
{
    const GUID source = G(L"{11111111-2222-3333-4455-667788990011}");
    tagVUSKChannel out{};
    OVT_CHANNEL channel = Channel(3, L"V1");
    ASSERT_EQ(VUSKFromOVT(source, &channel, &out, nullptr), S_OK);
    EXPECT_EQ(static_cast<int>(out.type), 0); // only the single media types are kept
    channel.type = 16;
    ASSERT_EQ(VUSKFromOVT(source, &channel, &out, nullptr), S_OK);
    EXPECT_EQ(static_cast<int>(out.type), 16);
    channel = Channel(1, L"no braces");
    EXPECT_EQ(VUSKFromOVT(GUID_NULL, &channel, &out, nullptr), E_INVALIDARG);
    EXPECT_EQ(VUSKFromOVT(VUSK_SOURCE_IN_NAME, &channel, &out, nullptr), E_INVALIDARG);
    EXPECT_EQ(VUSKFromOVT(source, nullptr, &out, nullptr), E_POINTER);
    EXPECT_EQ(VUSKFromOVT(source, &channel, nullptr, nullptr), E_POINTER);
    // A name filling all 64 characters without a terminator is read as 63.
    OVT_CHANNEL full{};
    full.type = 1;
    for (wchar_t& ch : full.name)
        ch = L'n';
    OVT_CHANNEL cut = Channel(1, std::wstring(63, L'n').c_str());
    tagVUSKChannel a{}, b{};
    ASSERT_EQ(VUSKFromOVT(source, &full, &a, nullptr), S_OK);
    ASSERT_EQ(VUSKFromOVT(source, &cut, &b, nullptr), S_OK);
    EXPECT_EQ(a.id, b.id);
}

} // namespace
