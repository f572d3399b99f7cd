/*
 * Checks how identifiers are built from text, numbers, GUIDs and raw structures, and how they
 * convert back, compare and print. Each test builds its own identifiers and shares only the
 * default text and a narrowing helper that makes failure messages printable. The later tests draw
 * on GenerateUnique, whose sequence has to stay free of repeats within a thread, across threads
 * and across a fork. The thread test counts distinct results in a std::set, so it also relies on
 * the ordering checked before it.
 */
#include <tessel/mobid.h>

#include <gtest/gtest.h>

#include <platform/text.h>

#include <cstring>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using HJ::MobID;

// The text has 68 characters: 24 label digits, two for the length 13, then dash-separated groups
// of 6, 16, 12 and 4 digits. The group of 16 holds the major and minor numbers, so zeros there
// make the identifier count as empty.
const wchar_t kDefaultText[] = L"060a2b340101010101010f0013-000000-0000000000000000-060e2b347f7f-2a80";

std::string Narrow(const std::wstring& s)
{
    return platform::ToUtf8(s);
}

TEST(MobID, DefaultIdentifier)
{
    const MobID id;
    EXPECT_EQ(id.GetString(), kDefaultText);
    EXPECT_FALSE(static_cast<bool>(id));
    EXPECT_EQ(MobID(static_cast<MobID::DataType>(7)), id) << "the data type does not change the result";
    EXPECT_EQ(MobID(nullptr), id);
    EXPECT_EQ(MobID(L"no separators at all"), id);

    const omfUID_t omf = id;
    EXPECT_EQ(omf.prefix, 42);
    EXPECT_EQ(omf.major, 0u);
    EXPECT_EQ(omf.minor, 0u);
}

TEST(MobID, EmptinessLooksAtMajorAndMinorOnly)
{
    // Data1 starts at byte 16 because 12 label bytes, one length byte and three instance bytes
    // precede it. The major number is Data1; the minor number is spread over Data2 and Data3.
    // Changing Data4 or the label therefore leaves the identifier empty.
    tagHJUMID raw = MobID();
    raw.material.Data1 = 1; // byte 16
    EXPECT_TRUE(static_cast<bool>(MobID(raw)));
    raw = MobID();
    raw.material.Data3 = 0x0100; // byte 23
    EXPECT_TRUE(static_cast<bool>(MobID(raw)));
    raw = MobID();
    for (BYTE& b : raw.material.Data4)
        b = 0xEE;
    raw.SMPTELabel[0] = 0;
    EXPECT_FALSE(static_cast<bool>(MobID(raw)));
}

TEST(MobID, OmfForms)
{
    // Dots and dashes both separate, and leading zeros, blanks and a plus sign do not change a
    // number. The printed form is uniform: dashes, and ten digits for each of the two numbers.
    for (const wchar_t* text : {L"42.12.345", L"42-12-345", L"42-0000000012-0000000345", L" 42. 12.+345"}) {
        const MobID id(text);
        EXPECT_EQ(id.GetMajor(), 12u) << Narrow(text);
        EXPECT_EQ(id.GetMinor(), 345u) << Narrow(text);
        EXPECT_EQ(id.GetOMFString(), L"42-0000000012-0000000345") << Narrow(text);
    }
    EXPECT_EQ(MobID(L"7.3").GetMajor(), 3u) << "numbers that are missing read as 0";
    EXPECT_EQ(MobID(L"7.3").GetMinor(), 0u);
    // 4294967295 is the largest 32-bit value, and 65536 is the first minor number that needs the
    // upper of its two 16-bit halves, so a lost half would show here.
    EXPECT_EQ(MobID(L"42-4294967295-65536").GetOMFString(), L"42-4294967295-0000065536");

    const omfUID_t omf{7, 12, 0x12345678};
    const MobID fromOmf(omf);
    EXPECT_EQ(fromOmf.GetMajor(), 12u);
    EXPECT_EQ(fromOmf.GetMinor(), 0x12345678u);
    EXPECT_EQ(static_cast<omfUID_t>(fromOmf).prefix, 42) << "the prefix is always 42";
    MobID assigned;
    assigned = omf;
    EXPECT_EQ(assigned, fromOmf);
    EXPECT_EQ(MobID(9, 12u, 0x12345678u), fromOmf);
    EXPECT_EQ(MobID(12u, 0x12345678u), fromOmf);
    EXPECT_EQ(MobID(0x12345678u).GetMajor(), 0u);
}

TEST(MobID, HexFormFieldsAndRoundTrip)
{
    const MobID id(0x01020304u, 0x0A0B0C0Du);
    // The major number prints in plain order, but the minor number prints its low half first:
    // 0x0A0B0C0D becomes 0c0d0a0b, because the low half is stored in Data2 and the high half in
    // Data3.
    EXPECT_EQ(id.GetString(), L"060a2b340101010101010f0013-000000-010203040c0d0a0b-060e2b347f7f-2a80");

    std::vector<MobID> ids = {MobID(), id, MobID(0xFFFFFFFFu, 0xFFFFFFFFu)};
    for (int i = 0; i < 20; ++i) {
        ids.emplace_back();
        ids.back().GenerateUnique();
    }
    // This one has a value of its own in each field, so the round trip also covers the label,
    // length and instance digits, which a parser could otherwise fill in from the defaults
    // unnoticed.
    tagHJUMID odd{};
    for (int i = 0; i < 12; ++i)
        odd.SMPTELabel[i] = static_cast<BYTE>(0xF0 + i);
    odd.length = 0xAB;
    odd.instanceHigh = 1;
    odd.instanceMid = 2;
    odd.instanceLow = 3;
    odd.material = GUID{0xDEADBEEF, 0xCAFE, 0xBABE, {1, 2, 3, 4, 5, 6, 7, 8}};
    ids.emplace_back(odd);
    for (const MobID& m : ids) {
        const std::wstring text = m.GetString();
        ASSERT_EQ(text.size(), 68u);
        EXPECT_EQ(MobID(text.c_str()), m) << Narrow(text);
        std::wstring upper = platform::ToUpper(text);
        EXPECT_EQ(MobID(upper.c_str()), m) << "either case of digits";
    }
}

TEST(MobID, MalformedHexFormsDoNotReadAsHex)
{
    std::wstring text = MobID(5u, 6u).GetString();
    // Index 26 is the first dash, right after the 26 label and length digits. Without it the text
    // no longer has the hexadecimal layout.
    text[26] = L'x';
    EXPECT_EQ(MobID(text.c_str()), MobID()) << "read as an OMF form, which finds no numbers";
    std::wstring bad = MobID(5u, 6u).GetString();
    // Index 40 lies inside the 16-digit group, which starts at 34, so here the dashes stay intact
    // and only a digit is wrong.
    bad[40] = L'g';
    EXPECT_EQ(MobID(bad.c_str()), MobID()) << "a non-hexadecimal digit gives the default identifier";
}

TEST(MobID, Conversions)
{
    const GUID g{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
    const MobID fromGuid(g);
    EXPECT_EQ(static_cast<GUID>(fromGuid), g);
    EXPECT_EQ(fromGuid.GetGUIDString(), L"{11223344-5566-7788-99AA-BBCCDDEEFF00}");
    EXPECT_EQ(fromGuid.GetMajor(), 0x11223344u);
    // Data3 supplies the high half and Data2 the low half: 0x7788 and 0x5566 give 0x77885566.
    EXPECT_EQ(fromGuid.GetMinor(), 0x77885566u);
    EXPECT_EQ(fromGuid.GetString().substr(0, 26), std::wstring(kDefaultText).substr(0, 26));

    const _aafMobID_t aaf = fromGuid;
    EXPECT_EQ(aaf.length, 0x13);
    EXPECT_EQ(aaf.material, g);
    MobID back;
    back = aaf;
    EXPECT_EQ(back, fromGuid);
    EXPECT_EQ(MobID(aaf), fromGuid);

    const tagHJUMID raw = fromGuid;
    EXPECT_TRUE(raw == static_cast<tagHJUMID>(MobID(raw)));
    EXPECT_FALSE(raw != static_cast<tagHJUMID>(MobID(raw)));

    unsigned char label[16];
    MobID(raw).GetMobIDSMPTELabel(label);
    // The 16-byte result is four zero bytes followed by the 12 label bytes of the identifier.
    const unsigned char expected[16] = {0, 0, 0, 0, 0x06, 0x0A, 0x2B, 0x34, 1, 1, 1, 1, 1, 1, 0x0F, 0x00};
    EXPECT_EQ(std::memcmp(label, expected, 16), 0);
    fromGuid.GetMobIDSMPTELabel(nullptr); // writes nothing, does not crash
}

TEST(MobID, OrderingByLabelThenMaterial)
{
    // Major and minor numbers are equal here, so the label alone decides: its first byte is 0x05
    // in one and the default 0x06 in the other.
    tagHJUMID low = MobID(5u, 5u);
    tagHJUMID high = low;
    low.SMPTELabel[0] = 0x05;
    EXPECT_TRUE(MobID(low) < MobID(high));
    EXPECT_FALSE(MobID(high) < MobID(low));
    EXPECT_FALSE(MobID(high) < MobID(high));

    // The major number compares as a number, not byte by byte as it is stored.
    EXPECT_TRUE(MobID(0x00000001u, 0u) < MobID(0x00000100u, 0u));
    // The low half of the minor number is compared first. 0x00010000 has low half 0 and 0x00000002
    // has low half 2, so the numerically larger value sorts first.
    EXPECT_TRUE(MobID(7u, 0x00010000u) < MobID(7u, 0x00000002u)) << "bytes 20-21 before bytes 22-23";
    tagHJUMID tail = MobID(7u, 7u);
    tagHJUMID tailHigh = tail;
    tailHigh.material.Data4[7] = 0xFF;
    EXPECT_TRUE(MobID(tail) < MobID(tailHigh));
}

TEST(MobID, GeneratedIdentifiersKeepTheLayout)
{
    MobID a;
    MobID b;
    a.GenerateUnique();
    b.GenerateUnique();
    EXPECT_TRUE(static_cast<bool>(a));
    const std::wstring text = a.GetString();
    // Generated identifiers carry another label than kDefaultText. The 34 characters compared end
    // just before the 16 digits that vary, and the fixed tail starts again at 34 + 16 = 50.
    EXPECT_EQ(text.substr(0, 34), L"060c2b340205110101041000"
                                  L"13-000000-");
    EXPECT_EQ(text.substr(50), L"-060e2b347f7f-2a80");
    // Consecutive calls of one thread count up by one, carrying into the major number.
    const ULONGLONG na = (static_cast<ULONGLONG>(a.GetMajor()) << 32) | a.GetMinor();
    const ULONGLONG nb = (static_cast<ULONGLONG>(b.GetMajor()) << 32) | b.GetMinor();
    EXPECT_EQ(nb, na + 1);
}

TEST(MobID, GeneratedIdentifiersAreUniqueAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 4000;
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own element, so no lock is needed.
    std::vector<std::vector<MobID>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                MobID id;
                id.GenerateUnique();
                made[t].push_back(id);
            }
        });
    for (auto& th : threads)
        th.join();
    std::set<MobID> all;
    for (const auto& v : made)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(MobID, AForkedChildDoesNotRepeatItsParent)
{
    MobID before;
    before.GenerateUnique(); // the parent's generator is seeded before the fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child uses no test macros and leaves through _exit, which skips exit handlers and does
    // not flush output buffers copied from the parent.
    if (child == 0) {
        MobID id;
        id.GenerateUnique();
        const ULONG numbers[2] = {id.GetMajor(), id.GetMinor()};
        const ssize_t n = write(fds[1], numbers, sizeof numbers);
        _exit(n == sizeof numbers ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies before writing makes the read return 0
    // and the assertion fail, instead of blocking the test forever.
    close(fds[1]);
    ULONG numbers[2] = {0, 0};
    ASSERT_EQ(read(fds[0], numbers, sizeof numbers), static_cast<ssize_t>(sizeof numbers));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    MobID parent;
    // Parent and child both ask for the first number after the one made before the fork. A child
    // that simply went on with the copied generator state would produce this same pair.
    parent.GenerateUnique();
    EXPECT_FALSE(parent.GetMajor() == numbers[0] && parent.GetMinor() == numbers[1]);
}

} // namespace
