// Title pictures: the clamping reader, the picture header and signed comment
// search, the version and Brindle parsers, the object tree and its dump.
#include "zrk/title.h"

#include "zrk_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zrktitle {
namespace {

using zrktest::golden;

using Bytes = std::vector<std::uint8_t>;

// Big-endian writer of picture data.
struct Pict {
    Bytes bytes;
    // The writers return the object itself, so a record can be written as one chain of calls in
    // the order of its bytes.
    Pict& u8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    // The most significant byte goes first on any host. Negative arguments arrive as two's
    // complement, so -2 is written as FF FE.
    Pict& u16(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
    Pict& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Pict& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Pict& text(const std::string& s) { return raw(Bytes(s.begin(), s.end())); }

    // Size, frame, version opcodes and a version 2 header with bounds.
    static Pict header(std::int16_t top = 0, std::int16_t bottom = 36, std::uint16_t versionOp = 0x0011,
                       std::uint16_t firstWord = 0xFFFF)
    {
        // The first five words are the size and the frame as top, left, bottom, right, so the
        // default frame is 36 high and 64 wide. With the two words and five zero longs below, the
        // header takes 40 bytes and the first comment starts right after it.
        Pict p;
        p.u16(0).u16(top).u16(0).u16(bottom).u16(64).u16(versionOp).u16(0x02FF).u16(0x0C00);
        p.u16(firstWord).u16(0xFFFF);
        for (int i = 0; i < 5; ++i)
            p.u32(0);
        return p;
    }
    // A long comment signed "VORN" with its payload and pad byte.
    Pict& comment(std::int16_t kind, std::int16_t version, const Bytes& payload, int sizeOverride = -1)
    {
        // The stored size counts the four signature bytes and the two version bytes besides the
        // payload: "2 abc def" has 9 characters and gives 15. An override changes only the number
        // written, not the payload, which is how a comment with a false size is made; -1 means no
        // override.
        const int size = sizeOverride >= 0 ? sizeOverride : static_cast<int>(payload.size()) + 6;
        u16(0x00A1).u16(kind).u16(static_cast<std::uint16_t>(size)).text("VORN").u16(version).raw(payload);
        // Padding follows the stored size, so 15 gets one extra byte that the size does not count,
        // and what follows starts on an even offset again.
        if (size & 1)
            u8(0);
        return *this;
    }
    Pict& end() { return u16(0x00FF).u32(0); }
};

// No NUL is added, so a parser given this payload has to stop at the comment's size.
Bytes textBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// An object record: the class name with its NUL, then attribute records.
struct Record {
    Pict p;
    explicit Record(const std::string& name)
    {
        // The length includes the NUL. "TitleOval" gives 10 and needs no pad, while "TitleGroup"
        // gives 11 and is followed by one byte that the length does not count.
        p.u16(static_cast<std::uint16_t>(name.size() + 1)).text(name).u8(0);
        if ((name.size() + 1) & 1)
            p.u8(0);
    }
    // The stored length is that of the data alone. Three data bytes are written as length 3 and
    // take four bytes, so a reader must skip the pad to find the next tag.
    Record& attr(std::int16_t tag, const Bytes& data)
    {
        p.u16(tag).u16(static_cast<std::uint16_t>(data.size())).raw(data);
        if (data.size() & 1)
            p.u8(0);
        return *this;
    }
    // Tag 0 holds the object's own identifier and tag 1 that of its parent. A parent that matches
    // no object, such as 0 in these tests, leaves the object parentless.
    Record& id(std::int32_t obj, std::int32_t parent)
    {
        attr(0, Pict().u32(obj).bytes);
        return attr(1, Pict().u32(parent).bytes);
    }
};

Bytes rect(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right)
{
    return Pict().u16(top).u16(left).u16(bottom).u16(right).bytes;
}

Bytes rgb(std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    return Pict().u16(r).u16(g).u16(b).bytes;
}

// Builds the data of a text attribute: length, characters, pad, one filler word, run count, then
// runs of 20 bytes. The length can be overridden without changing the characters, and a negative
// run count is stored although the loop then writes no runs.
Bytes textRecord(const Bytes& text, std::int16_t runs, std::optional<std::int16_t> length = {})
{
    Pict p;
    p.u16(static_cast<std::uint16_t>(length.value_or(static_cast<std::int16_t>(text.size())))).raw(text);
    if (text.size() & 1)
        p.u8(0);
    p.u16(0xBEEF).u16(static_cast<std::uint16_t>(runs));
    // Start and font identifier depend on the index, so run 1 starts at 4 and has font 4. A reader
    // that stepped by a wrong run size would not find these values.
    for (int i = 0; i < runs; ++i)
        p.u32(4 * i).u16(20).u16(16).u16(3 + i).u8(1).u8(0).u16(18).raw(rgb(0xFF00, 0x8000, 0x00FF));
    return p.bytes;
}

Bytes fontMap(const std::vector<std::pair<std::string, std::int32_t>>& fonts, std::optional<std::int32_t> count = {})
{
    Pict p;
    p.u32(static_cast<std::uint32_t>(count.value_or(static_cast<std::int32_t>(fonts.size()))));
    for (const auto& [name, id] : fonts) {
        // An entry is a length byte and the name in a field of 256 bytes, followed by a four-byte
        // identifier, 260 bytes in all. The rest of the field is filled with 'x' instead of zeros,
        // so a name that is not cut at its length byte shows up in the comparison.
        Bytes entry(256, 'x');
        entry[0] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), entry.begin() + 1);
        p.raw(entry).u32(static_cast<std::uint32_t>(id));
    }
    return p.bytes;
}

// The whole picture in a buffer of exactly its length.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size;
    explicit Buffer(const Bytes& b) : data(new std::uint8_t[b.size() + 1]), size(b.size())
    {
        std::copy(b.begin(), b.end(), data.get());
    }
    // Hands out a raw pointer to memory that this object owns, so callers keep the Buffer in a
    // named local for as long as they read from the stream.
    ZRKTitleStream stream() const { return ZRKTitleStream(data.get(), static_cast<std::uint32_t>(size)); }
};

std::unique_ptr<ZRKTitleGroup> parse(const Bytes& picture)
{
    // The buffer is freed when this function returns, while the tree lives on in the caller's
    // pointer. Tests read strings and tables from the tree afterwards, so the tree must hold its
    // own copies. A refused title comes back as an empty pointer.
    Buffer buffer(picture);
    ZRKTitleStream stream = buffer.stream();
    zrkTitleHeader_t header;
    return std::unique_ptr<ZRKTitleGroup>(ZRKParseTitle(stream, header));
}

std::string dumpText(ZRKTitleObject& object)
{
    char* text = nullptr;
    std::size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    object.Dump(file);
    // The text pointer and size are final only after the stream is closed, so the close must come
    // before the string is made. The memory comes from the C library and has to be released with
    // free.
    std::fclose(file);
    std::string result(text, size);
    std::free(text);
    return result;
}

// A page with a group holding a text, and a rectangle, an oval and a line.
Pict sampleTitle()
{
    // The picture is returned without its end opcode, so callers add end(). Identifiers 1 to 6 run
    // in file order and each parent comes before its children.
    Pict p = Pict::header();
    p.u16(0x0001).u16(0x000A).raw(rect(0, 0, 36, 64)); // drawing data before the comments
    Record page("TitlePage");
    page.id(1, 0).attr(4, rect(0, 0, 36, 64)).attr(38, {1, 0}).attr(39, rgb(0x1000, 0x2000, 0xFF00));
    page.attr(60, fontMap({{"Helvetica", 21}, {"Times", 20}}));
    p.comment(100, 1, page.p.bytes);
    Record group("TitleGroup");
    group.id(2, 1).attr(66, Pict().u32(0x1A).bytes);
    p.comment(100, 1, group.p.bytes);
    // This object names the group, 2, as its parent, while the shapes after it name the page. Its
    // attribute 65 is a count word of 2 and then one signed byte per value: FF is -1 and 05 is 5.
    Record text("TitleText");
    // Five bytes of Mac OS Roman (then a pad byte): e-acute (0x8E), not-equal
    // (0xAD) and the apple (0xF0).
    text.id(3, 2).attr(59, textRecord({'C', 0x8E, 0xAD, 0xF0, 'x'}, 2)).attr(65, {0x00, 0x02, 0xFF, 0x05});
    // Attribute 14 is a pair with the vertical part first: 3 becomes shYoffset and 4 shXoffset.
    text.attr(35, {0, 1}).attr(36, {0, 2}).attr(5, rgb(0xFF00, 0x00FF, 0x8000)).attr(14, {0, 3, 0, 4});
    p.comment(100, 1, text.p.bytes);
    Record rectangle("TitleRectangle");
    rectangle.id(4, 1).attr(25, {0, 12}).attr(4, rect(1, 2, 30, 40)).attr(42, {1, 0}).attr(74, {0, 9});
    p.comment(100, 1, rectangle.p.bytes);
    Record oval("TitleOval");
    // The three bytes of attribute 2 are followed by a pad. If the parser did not skip it, the
    // colour record after it would be read one byte off.
    oval.id(5, 1).attr(2, {1, 2, 3}).attr(7, rgb(0x0100, 0x0200, 0x0300));
    p.comment(100, 1, oval.p.bytes);
    Record line("TitleLine");
    line.id(6, 1).attr(11, {0, 3}).attr(15, {0, 1, 0, 2, 0, 3, 0, 4});
    // Two big-endian doubles written as halves: 0x40040000 00000000 is 2.5, the arrow length, and
    // 0x3FF00000 00000000 is 1.0, the arrow width.
    line.attr(17, Pict().u32(0x40040000).u32(0).u32(0x3FF00000).u32(0).bytes);
    p.comment(100, 1, line.p.bytes);
    return p;
}

TEST(ZrkTitleStream, ClampsEveryReadAndFillsWithCD)
{
    const std::uint8_t bytes[] = {0x12, 0x34, 0x11, 0x22, 0x33};
    // The array goes on after the two bytes the stream is told about. A read past the limit would
    // return 0x1122, so the filler 0xCDCD shows that the limit was kept.
    ZRKTitleStream s(bytes, 2);
    std::uint16_t u;
    s.ReadShort(u);
    EXPECT_EQ(u, 0x1234);
    s.ReadShort(u);
    EXPECT_EQ(u, 0xCDCD);

    // A read that is only partly covered keeps the bytes it got in their place: 0x12 stays the
    // high byte and the filler becomes the low one.
    ZRKTitleStream one(bytes, 1);
    one.ReadShort(u);
    EXPECT_EQ(u, 0x12CD);
    EXPECT_EQ(one.bytesLeft(), 0u);
    // Looking at the current byte when none are left gives the filler as well and does not touch
    // the memory behind the pointer.
    EXPECT_EQ(*one, 0xCD);

    ZRKTitleStream three(bytes + 2, 3);
    std::uint32_t l;
    three.ReadLong(l);
    EXPECT_EQ(l, 0x112233CDu);
    ZRKTitleStream single(bytes + 2, 1);
    single.ReadLong(l);
    EXPECT_EQ(l, 0x11CDCDCDu);
    EXPECT_EQ(single.bytesLeft(), 0u);

    const std::uint8_t two[] = {0x5A, 0x6B};
    ZRKTitleStream t(two, 2);
    std::uint8_t out[4];
    t.ReadBytes(out, 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x5A, 0x6B, 0xCD, 0xCD}));

    const std::uint8_t str[] = {3, 'a', 'b', 'c', 'x', 'y'};
    ZRKTitleStream st(str, sizeof str);
    unsigned char buffer[256];
    st.ReadStr255(buffer);
    EXPECT_EQ(buffer[0], 3);
    // The comparison as a C string needs a NUL after "abc", which the input does not contain, so
    // the reader has to supply it.
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + 1), "abc");
    // The count and its three characters take 4 bytes, yet the position is 5: the byte after the
    // string is passed over too.
    EXPECT_EQ(st.offset(), 5u);

    ZRKTitleStream b(bytes, 1);
    unsigned char flag;
    b.ReadBoolean(flag);
    // The stored byte is handed on as it is, 0x12, and not reduced to 1.
    EXPECT_EQ(flag, 0x12);
    EXPECT_EQ(b.bytesLeft(), 0u);

    const std::uint8_t ten[10] = {};
    ZRKTitleStream m(ten, 10);
    // Moving past the end stops at the size, 10, so the count of bytes left cannot wrap below
    // zero.
    m += 100;
    EXPECT_EQ(m.offset(), 10u);

    const std::uint8_t one0[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    ZRKTitleStream d(one0, 8);
    double value;
    d.ReadDouble(value);
    EXPECT_EQ(value, 1.0);

    const std::uint8_t twenty[20] = {};
    ZRKTitleStream parent(twenty, 20);
    // A request for 50 bytes gets the 20 that exist, and the parent moves past what it gave away.
    const ZRKTitleStream sub = parent.ReadSubstream(50);
    EXPECT_EQ(sub.titleSize(), 20u);
    EXPECT_EQ(parent.bytesLeft(), 0u);
}

struct VersionResult {
    bool ok;
    zrkTitleVersionInfo info;
};

VersionResult version(const Bytes& picture)
{
    Buffer buffer(picture);
    ZRKTitleStream stream = buffer.stream();
    // Remembers the position before parsing. The check further down requires the parser to leave
    // the caller's stream where it was, so the same stream can be parsed again.
    ZRKTitleStream copy = stream;
    zrkTitleHeader_t header;
    VersionResult result{};
    // Fills the result with a pattern that is neither zero nor a plausible answer. A field the
    // parser fails to set, such as an empty second word, then differs from what the case expects.
    std::memset(&result.info, 0x55, sizeof result.info);
    result.ok = ZRKParseTitleVersion(stream, header, result.info);
    EXPECT_EQ(stream.offset(), copy.offset());
    return result;
}

TEST(ZrkTitleVersion, TellsTheGenerationFromTheVersionComment)
{
    struct Case {
        const char* what;
        Bytes picture;
        bool ok;
        std::int32_t number;
        const char* word1;
        const char* word2;
        std::int32_t generation;
    };
    const std::string longWord(40, 'w');
    // Kind 101 carries the version text: a number, then up to two words. "2 abc def" gives
    // generation 2 and "1" gives generation 1, while 3 and -1 are refused. Without a version text,
    // an object comment of kind 100 is enough for generation 1 with number 0. A size of 5 cannot
    // hold the six bytes of signature and version, so that comment is not taken as signed.
    const Case cases[] = {
        {"2 abc def", Pict::header().comment(101, 1, textBytes("2 abc def")).end().bytes, true, 2, "abc", "def", 2},
        {"1 alone", Pict::header().comment(101, 1, Bytes{'1', 0}).end().bytes, true, 1, "", "", 1},
        {"3 and a word", Pict::header().comment(101, 1, textBytes("3 new")).end().bytes, false, 0, nullptr, nullptr, 0},
        {"-1", Pict::header().comment(101, 1, textBytes("-1 x")).end().bytes, false, 0, nullptr, nullptr, 0},
        {"objects only", Pict::header().comment(100, 1, Record("TitleOval").id(1, 0).p.bytes).end().bytes, true, 0, "",
         "", 1},
        {"no comments", Pict::header().u32(0).u32(0).u32(0).u32(0).bytes, false, 0, nullptr, nullptr, 0},
        {"text without a number is passed over",
         Pict::header().comment(101, 1, textBytes("abc 2")).comment(101, 1, textBytes("2 x")).end().bytes, true, 2, "x",
         "", 2},
        {"a stray opcode word among drawing data",
         Pict::header().u16(0x00A1).u16(0x0007).comment(101, 1, textBytes("2 a b")).end().bytes, true, 2, "a", "b", 2},
        {"size 5 is not a signed comment",
         Pict::header().comment(101, 1, textBytes("2 a b"), 5).u32(0).u32(0).u32(0).u32(0).bytes, false, 0, nullptr,
         nullptr, 0},
        {"a comment larger than the picture", Pict::header().comment(101, 1, textBytes("2"), 200).end().bytes, false, 0,
         nullptr, nullptr, 0},
        {"a word of 40 characters", Pict::header().comment(101, 1, textBytes("2 " + longWord)).end().bytes, false, 0,
         nullptr, nullptr, 0},
        {"a header whose first word is 0",
         [] {
             Pict p;
             // This header is written by hand because it stops after 20 bytes: with a first word
             // of 0 the five longs of the longer form are left out, and the comment follows at
             // once.
             p.u16(0).u16(0).u16(0).u16(36).u16(64).u16(0x0011).u16(0x02FF).u16(0x0C00).u16(0).u16(0);
             return p.comment(101, 1, textBytes("2 z")).end().bytes;
         }(),
         true, 2, "z", "", 2},
        {"frame with top equal to bottom", Pict::header(36, 36).comment(101, 1, textBytes("2")).end().bytes, false, 0,
         nullptr, nullptr, 0},
        {"version opcode other than 0x0011", Pict::header(0, 36, 0x0012).comment(101, 1, textBytes("2")).end().bytes,
         false, 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        const VersionResult r = version(c.picture);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        // For a refused picture just the return value counts, which is why those cases can leave
        // their words null.
        if (!c.ok)
            continue;
        EXPECT_EQ(r.info.versionNumber, c.number) << c.what;
        EXPECT_STREQ(r.info.versionWord1, c.word1) << c.what;
        EXPECT_STREQ(r.info.versionWord2, c.word2) << c.what;
        EXPECT_EQ(r.info.generation, c.generation) << c.what;
    }
}

TEST(ZrkTitleVersion, BrindleTitlesGiveTheirTextAndValue)
{
    Pict p = Pict::header();
    // Texts of kind 102 are joined in file order, here from versions 2 and 3, and the one of
    // version 1 is left out. The kind 104 comment between them sets the value without breaking the
    // text.
    p.comment(102, 2, textBytes("Hello ")).comment(102, 1, textBytes("ignored")).comment(104, 1, textBytes("29.97"));
    p.comment(102, 3, textBytes("world")).end();
    Buffer buffer(p.bytes);
    ZRKTitleStream stream = buffer.stream();
    zrkTitleHeader_t header;
    double value = -1;
    std::ostringstream text;
    ASSERT_TRUE(ZRKParseBrindleTitle(stream, header, value, text));
    EXPECT_EQ(text.str(), "Hello world");
    EXPECT_DOUBLE_EQ(value, 29.97);

    Pict big = Pict::header();
    // The second number has 255 digits. It must not replace the value already found, so the result
    // stays 12.5.
    big.comment(104, 1, textBytes("12.5")).comment(104, 1, Bytes(255, '7')).end();
    Buffer bigBuffer(big.bytes);
    ZRKTitleStream bigStream = bigBuffer.stream();
    ASSERT_TRUE(ZRKParseBrindleTitle(bigStream, header, value, text));
    EXPECT_DOUBLE_EQ(value, 12.5);

    Buffer none(Pict::header().end().bytes);
    ZRKTitleStream noneStream = none.stream();
    EXPECT_FALSE(ZRKParseBrindleTitle(noneStream, header, value, text));
    // The value still held 12.5 from the picture before, so 0.0 shows that the parser resets it
    // even when it finds nothing.
    EXPECT_EQ(value, 0.0);
}

TEST(ZrkTitleTree, ObjectsHangUnderTheirGroups)
{
    const auto root = parse(sampleTitle().end().bytes);
    ASSERT_TRUE(root);
    auto* page = dynamic_cast<ZRKTitlePage*>(root.get());
    ASSERT_NE(page, nullptr);
    // The page has the group, the rectangle, the oval and the line as direct children, in file
    // order. The text does not count here because it hangs one level deeper, under the group.
    ASSERT_EQ(page->subtitles.size(), 4u);
    auto* group = dynamic_cast<ZRKTitleGroup*>(page->subtitles[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent, page);
    ASSERT_EQ(group->subtitles.size(), 1u);
    auto* text = dynamic_cast<ZRKTitleText*>(group->subtitles[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->parent, group);
    // Mac OS Roman kept in code page 1252: e-acute 0xE9; not-equal and the
    // apple, which code page 1252 lacks, on the codes the mapping gives them.
    EXPECT_EQ(std::string(text->textString), std::string("C\xE9\x80\xADx"));
    EXPECT_EQ(text->textStringlen, 5);
    EXPECT_EQ(text->textWide, nullptr);
    ASSERT_EQ(text->textStylesCount, 2);
    // Style 1 was written with font 3 + 1 and start 4 * 1, so both values show that the second run
    // was read at the right distance from the first.
    EXPECT_EQ(text->textStyles[1].fontId, 4);
    EXPECT_EQ(text->textStyles[1].start, 4);
    ASSERT_EQ(text->textManKerningCount, 2);
    EXPECT_EQ(text->textManKerning[0], -1);
    EXPECT_EQ(text->textManKerning[1], 5);
    EXPECT_EQ(text->shYoffset, 3);
    EXPECT_EQ(text->shXoffset, 4);
    auto* rectangle = dynamic_cast<ZRKTitleRectangle*>(page->subtitles[1]);
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->cornerDiameter, 12);
    EXPECT_EQ(rectangle->bounds.right, 40);
    EXPECT_NE(dynamic_cast<ZRKTitleOval*>(page->subtitles[2]), nullptr);
    auto* line = dynamic_cast<ZRKTitleLine*>(page->subtitles[3]);
    ASSERT_NE(line, nullptr);
    // The attribute held 1, 2, 3, 4 as two points with the vertical part first, so the last number
    // is the horizontal part of the second point.
    EXPECT_EQ(line->pt2.h, 4);
    EXPECT_DOUBLE_EQ(line->arrowLen, 2.5);
    EXPECT_DOUBLE_EQ(line->arrowWid, 1.0);
    ASSERT_EQ(page->fontMapCount, 2);
    EXPECT_STREQ(page->fontMap[0].name, "Helvetica");
    EXPECT_EQ(page->fontMap[1].fontId, 20);

    // The whole table of Mac OS Roman is a one-to-one mapping onto 0x80..0xFF.
    std::vector<bool> seen(256);
    // Marks where each of the 128 upper codes lands. If two shared a target, at most 127 places
    // would be marked, so a count of 128 proves that no character is lost or merged.
    for (int b = 0x80; b < 0x100; ++b)
        seen[zrkMacRomanToWindows1252(static_cast<std::uint8_t>(b))] = true;
    EXPECT_EQ(std::count(seen.begin() + 0x80, seen.end(), true), 128);
}

TEST(ZrkTitleTree, LinkingRules)
{
    // A stray parentless line after the page, a child of a rectangle, a
    // self-parenting group and a second object with an identifier already used.
    Pict p = Pict::header();
    // The order of these comments matters: the first parentless group becomes the root, and a
    // repeated identifier is resolved to the object that came first.
    p.comment(100, 1, Record("TitlePage").id(1, 0).p.bytes);
    p.comment(100, 1, Record("TitleRectangle").id(2, 1).p.bytes);
    p.comment(100, 1, Record("TitleOval").id(3, 2).p.bytes);   // under a rectangle: nowhere
    p.comment(100, 1, Record("TitleGroup").id(4, 4).p.bytes);  // names itself: refused
    p.comment(100, 1, Record("TitleGroup").id(2, 1).p.bytes);  // second 2: attached to its own parent
    p.comment(100, 1, Record("TitleLine").id(5, 2).p.bytes);   // 2 is the rectangle: nowhere
    p.comment(100, 1, Record("TitleLine").id(6, 99).p.bytes);  // stray parentless line
    p.comment(100, 1, Record("TitleGroup").id(7, 98).p.bytes); // a later parentless group
    p.comment(100, 1, Record("Unknown").id(8, 1).p.bytes);
    const auto root = parse(p.end().bytes);
    ASSERT_TRUE(root);
    EXPECT_NE(dynamic_cast<ZRKTitlePage*>(root.get()), nullptr);
    // Just the rectangle and the second object numbered 2 hang under the page. The oval, the
    // lines, the group that names itself, the later parentless group and the unknown class must
    // not appear.
    ASSERT_EQ(root->subtitles.size(), 2u);
    EXPECT_NE(dynamic_cast<ZRKTitleRectangle*>(root->subtitles[0]), nullptr);
    EXPECT_NE(dynamic_cast<ZRKTitleGroup*>(root->subtitles[1]), nullptr);
    // The line with parent 2 could have landed in this group, which has that identifier too. Its
    // being empty shows that the lookup stopped at the rectangle.
    EXPECT_TRUE(static_cast<ZRKTitleGroup*>(root->subtitles[1])->subtitles.empty());

    // Attribute records: odd lengths are padded, unknown tags skipped, a
    // short record reads the filler and never the next record.
    Pict q = Pict::header();
    Record oval("TitleOval");
    // Attribute 4 has two of the eight bytes of a rectangle, and attribute 2 an odd length. The
    // oval is parentless and not a group, so the page that follows has to become the root.
    oval.id(1, 0).attr(4, {0, 7}).attr(2, {9, 9, 9}).attr(13, {0, 6});
    q.comment(100, 1, oval.p.bytes);
    Record page("TitlePage");
    page.id(2, 0);
    q.comment(100, 1, page.p.bytes);
    const auto root2 = parse(q.end().bytes);
    ASSERT_TRUE(root2);
    EXPECT_EQ(root2->objID, 2);

    // Only parentless non-groups: no title.
    EXPECT_FALSE(parse(Pict::header().comment(100, 1, Record("TitleLine").id(1, 0).p.bytes).end().bytes));
    // The class name must end inside its stored length.
    Pict r = Pict::header();
    r.comment(100, 1, Pict().u16(9).text("TitleGroup").raw({0, 0}).bytes); // "TitleGroup" without its NUL in 9
    EXPECT_FALSE(parse(r.end().bytes));
    // A class name of no bytes names no class.
    Pict empty = Pict::header();
    empty.comment(100, 1, Pict().u16(0).raw({0, 0, 0, 0}).bytes);
    EXPECT_FALSE(parse(empty.end().bytes));
}

TEST(ZrkTitleTree, ShortAttributeReadsFiller)
{
    Pict p = Pict::header();
    Record rectangle("TitleRectangle");
    rectangle.id(1, 0).attr(4, {0, 5});
    p.comment(100, 1, rectangle.p.bytes);
    p.comment(100, 1, Record("TitleGroup").id(2, 0).p.bytes);
    Buffer buffer(p.end().bytes);
    ZRKTitleStream stream = buffer.stream();
    zrkTitleHeader_t header;
    // The rectangle is not a group, so it is loose; read it directly instead.
    ZRKTitleRectangle direct;
    // The same short attribute without a class name in front: tag 4, length 2 and the value 5.
    const Bytes record = Pict().u16(4).u16(2).u16(5).bytes;
    ZRKTitleStream data(record.data(), static_cast<std::uint32_t>(record.size()));
    direct.InitializeFromTitleStream(data);
    EXPECT_EQ(direct.bounds.top, 5);
    // With top read from the two stored bytes, the other three fields consist of filler: 0xCDCD as
    // a signed 16-bit number is -12851.
    EXPECT_EQ(direct.bounds.left, static_cast<std::int16_t>(0xCDCD));
    EXPECT_EQ(direct.bounds.right, static_cast<std::int16_t>(0xCDCD));
    std::unique_ptr<ZRKTitleGroup> root(ZRKParseTitle(stream, header));
    ASSERT_TRUE(root);
    // The loose rectangle does not make the parse fail; the parentless group after it becomes the
    // title.
    EXPECT_EQ(root->objID, 2);
}

TEST(ZrkTitleTree, DamagedCountsRefuseTheTitle)
{
    // The records hang as object 2 under a sound page with identifier 1. A null result therefore
    // means that one damaged object refuses the whole title instead of being dropped from the
    // tree.
    std::vector<std::pair<const char*, Record>> cases;
    cases.emplace_back("negative text length", Record("TitleText"));
    cases.back().second.id(2, 1).attr(59, textRecord({'a', 'b'}, 0, -2));
    cases.emplace_back("text longer than its record", Record("TitleText"));
    cases.back().second.id(2, 1).attr(59, textRecord({'a', 'b'}, 0, 300));
    cases.emplace_back("negative run count", Record("TitleText"));
    cases.back().second.id(2, 1).attr(59, textRecord({'a', 'b'}, -1));
    cases.emplace_back("run count beyond the record", Record("TitleText"));
    // Written by hand: no characters, the filler word, and a claim of 500 runs with no run data
    // behind it.
    cases.back().second.id(2, 1).attr(59, Pict().u16(0).u16(0).u16(500).bytes);
    cases.emplace_back("negative kerning count", Record("TitleText"));
    cases.back().second.id(2, 1).attr(65, {0xFF, 0xFE});
    cases.emplace_back("font map of 2^30 entries", Record("TitlePage"));
    // Just one entry is present. At 260 stored bytes an entry, 2^30 of them come to 65 * 2^32
    // bytes, which is 0 in 32-bit arithmetic, so the count has to be checked without such a
    // product.
    cases.back().second.id(2, 1).attr(60, fontMap({{"a", 1}}, 1 << 30));
    cases.emplace_back("negative font map count", Record("TitlePage"));
    cases.back().second.id(2, 1).attr(60, fontMap({}, -1));
    for (auto& [what, record] : cases) {
        Pict p = Pict::header();
        p.comment(100, 1, Record("TitlePage").id(1, 0).p.bytes);
        p.comment(100, 1, record.p.bytes);
        EXPECT_FALSE(parse(p.end().bytes)) << what;
    }
    // Every truncation of a valid title stays inside the buffer.
    const Bytes whole = sampleTitle().end().bytes;
    // Tries prefixes of 0, 5, 10 and so on bytes. Either outcome is accepted, a tree or none, and
    // the returned pointer frees whatever was built.
    for (std::size_t n = 0; n < whole.size(); n += 5)
        parse(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
}

TEST(ZrkTitleDump, TreeDumpAndDumpFile)
{
    const auto root = parse(sampleTitle().end().bytes);
    ASSERT_TRUE(root);
    const std::string expected = golden("title_dump.txt");
    // golden() returns an empty string for a file it cannot open, so this stops the test with a
    // clear cause before the comparison.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(dumpText(*root), expected);

    const std::filesystem::path home = std::filesystem::temp_directory_path() / "zrk_title_home";
    std::filesystem::remove_all(home);
    // Creates the home folder but not KQLog below it, so Dump() has to make that folder itself.
    std::filesystem::create_directories(home);
    const char* saved = std::getenv("HOME");
    // Copies the value, because the pointer from getenv may no longer be valid once setenv changes
    // the variable.
    const std::string savedHome = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    EXPECT_TRUE(root->Dump());
    std::ifstream in(home / "KQLog" / "title.txt", std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected);
    // The temporary file must be gone after a successful dump, so that title.txt is the finished
    // result.
    EXPECT_FALSE(std::filesystem::exists(home / "KQLog" / "title.txt.tmp"));
    // With HOME missing there is no place to write to, and Dump() must report that by returning
    // false.
    unsetenv("HOME");
    EXPECT_FALSE(root->Dump());
    // HOME is put back only if it was set at the start; otherwise it stays unset, as it was before
    // the test.
    if (saved)
        setenv("HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace zrktitle
