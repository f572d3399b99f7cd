/*
 * Checks that GUIDs survive the trip through registry text and through a 16-byte form, that
 * malformed text is refused, and that they can be ordered, hashed and generated. The platform
 * helpers and the COM functions are run over the same sample value, so the two ways of reading and
 * writing text are held to one format.
 */
#include <platform/com.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace {

constexpr GUID kSample = {0x26C0E591, 0x63A1, 0x11CE, {0xBA, 0xBC, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84}};

TEST(Guid, RegistryTextRoundTrip)
{
    EXPECT_EQ(platform::GuidToString(kSample), L"{26C0E591-63A1-11CE-BABC-00AA00629284}");
    EXPECT_EQ(platform::GuidToNarrowString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");

    GUID parsed{};
    ASSERT_TRUE(platform::GuidFromString(std::wstring_view(L"{26c0e591-63a1-11ce-babc-00aa00629284}"), parsed));
    EXPECT_EQ(parsed, kSample);

    // The text takes 38 characters, braces and dashes included, and the terminator makes 39, which
    // is also the count returned.
    wchar_t buffer[39];
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_STREQ(buffer, L"{26C0E591-63A1-11CE-BABC-00AA00629284}");
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0) << "one character short of the terminator";

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kSample);
    // StringFromCLSID allocates the text with the COM allocator, so the caller frees it here.
    CoTaskMemFree(text);
}

TEST(Guid, MalformedTextIsRejectedAndLeavesTheOutputAlone)
{
    const wchar_t* bad[] = {
        L"",
        L"26C0E591-63A1-11CE-BABC-00AA00629284",     // no braces
        L"{26C0E591-63A1-11CE-BABC-00AA00629284",    // no closing brace
        L"{26C0E591-63A1-11CE-BABC-00AA006292840}",  // too long
        L"{26C0E591-63A1-11CE-BABC-00AA0062928}",    // too short
        L"{26C0E59163A1-11CE-BABC-00AA00629284-}",   // dash misplaced
        L"{26C0E591-63A1-11CE-BABC-00AA0062928G}",   // not hex
        L"{26C0E591-63A1-11CE-BABC 00AA00629284}",   // space for dash
        L"{+6C0E591-63A1-11CE-BABC-00AA00629284}",
    };
    for (const wchar_t* text : bad) {
        // Starting from a real value instead of zeros shows whether a failed parse wrote part of
        // its result.
        GUID out = kSample;
        EXPECT_FALSE(platform::GuidFromString(std::wstring_view(text), out)) << platform::ToUtf8(text);
        EXPECT_EQ(out, kSample);
        EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING);
    }
    GUID out{};
    EXPECT_EQ(CLSIDFromString(nullptr, &out), E_INVALIDARG);
}

TEST(Guid, BytesAreLittleEndianFieldByField)
{
    BYTE bytes[16];
    platform::GuidToBytes(kSample, bytes);
    // The first three fields are stored low byte first, so 26C0E591 becomes 91 E5 C0 26, while the
    // last eight bytes keep their order.
    const BYTE expected[16] = {0x91, 0xE5, 0xC0, 0x26, 0xA1, 0x63, 0xCE, 0x11,
                               0xBA, 0xBC, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 16));
    EXPECT_EQ(platform::GuidFromBytes(bytes), kSample);
}

TEST(Guid, OrderingHashingAndGeneration)
{
    GUID a = kSample, b = kSample;
    // Only the last byte differs, 84 against 85, so the comparison has to reach the end of the
    // value.
    b.Data4[7] = 0x85;
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    // The larger value is inserted first, so finding a in front comes from the ordering.
    std::set<GUID> ordered{b, a};
    EXPECT_EQ(*ordered.begin(), a);

    std::unordered_set<GUID> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The version is the top four bits of Data3, and the variant the top two bits of Data4[0],
        // binary 10.
        EXPECT_EQ(g.Data3 >> 12, 4) << "version 4";
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << "variant bits";
        EXPECT_TRUE(seen.insert(g).second);
    }
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

} // namespace
