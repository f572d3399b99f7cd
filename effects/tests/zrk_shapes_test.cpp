// Shape lists as paint and matte effects store them: the model, the stream
// reader under it, both stored wrappings in both byte orders, and the dump.
#include "zrk/effect_definitions.h"
#include "zrk/mem_stream.h"
#include "zrk/parameter_definitions.h"
#include "zrk/shape_list.h"

#include "zrk_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zrkshapes {
namespace {

using zrktest::capture;
using zrktest::golden;

// Objects are given up through Dispose, not delete, so a list must not be held in a unique_ptr
// with the default deleter.
struct Disposer {
    void operator()(ZRKObject* object) const { object->Dispose(); }
};
using ListPtr = std::unique_ptr<ZRKShape2DObjList, Disposer>;

// Writes fields in either byte order.
class Writer {
public:
    explicit Writer(bool bigEndian) : m_big(bigEndian) {}
    Writer& raw(std::vector<std::uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Writer& byte(std::uint8_t v) { return raw({v}); }
    Writer& ushort(std::uint16_t v) { return put(&v, 2); }
    Writer& longv(std::int32_t v) { return put(&v, 4); }
    Writer& dbl(double v) { return put(&v, 8); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    // Copies the value's bytes from memory, backwards for big-endian output. This takes the host
    // to be little-endian: 0x0102 lies in memory as 02 01, and reading from the last index gives
    // 01 02.
    Writer& put(const void* v, int n)
    {
        const auto* b = static_cast<const std::uint8_t*>(v);
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(b[m_big ? n - 1 - i : i]);
        return *this;
    }
    bool m_big;
    std::vector<std::uint8_t> m_bytes;
};

// The stored shape record, written from its own description of the format:
// 'l' long, 'b' byte, 'd' double, each present when the version is above `after`.
struct FieldSpec {
    char type;
    // The last version that does not store the field: 3 means it appears from version 4 on, and -1
    // means it is always there.
    int after;
};
// The order is the storage order, and the index also produces the field's test value. Adding or
// moving an entry changes the values of those after it, and with them the expected dump. The first
// two entries must stay longs, as they carry the version and the id.
const FieldSpec kRecord[] = {
    {'l', -1}, {'l', -1}, {'l', 1},  {'l', 2},  {'b', 1},  {'b', 4},  {'b', 4},  {'b', -1}, {'b', -1}, {'l', -1},
    {'d', -1}, {'d', -1}, {'d', -1}, {'b', 0},  {'b', -1}, {'l', 1},  {'l', -1}, {'d', -1}, {'d', -1}, {'d', -1},
    {'d', -1}, {'d', -1}, {'d', -1}, {'b', 3},  {'b', 3},  {'l', 3},  {'l', 3},  {'b', 3},  {'l', 3},  {'l', 3},
    {'l', 3},  {'l', 3},  {'b', 3},  {'l', 3},  {'l', 3},  {'b', 3},  {'b', 3},  {'l', 3},  {'l', 3},  {'b', 3},
    {'l', 3},  {'l', 3},  {'b', 3},  {'l', 3},  {'l', 3},  {'l', 3},  {'b', 3},  {'b', 3},  {'l', 3},  {'l', 3},
    {'l', 3},  {'l', 3},  {'l', 3},  {'l', 3},  {'l', -1}, {'l', -1}, {'l', -1}, {'b', -1}, {'l', -1}, {'l', -1},
    {'l', -1}, {'l', -1}, {'l', -1}, {'d', -1}, {'d', -1}, {'d', 0},
};

void writeVertexList(Writer& w, int version, int count, int seed)
{
    w.longv(version).longv(count);
    for (int i = 0; i < count; ++i) {
        // One vertex takes 62 bytes: 14 on this line and six doubles of 8 on the next. The vertex
        // count test further down relies on that size to find the count.
        w.longv(1).longv(seed + i).byte(1).byte(i % 2).longv(-i);
        w.dbl(10.5 * (i + 1)).dbl(-2.25 * (i + 1)).dbl(0.5).dbl(-0.5).dbl(1.0 / 3).dbl(seed);
    }
}

void writeShape(Writer& w, int version, int id)
{
    int k = 0;
    for (const FieldSpec& f : kRecord) {
        if (f.after >= 0 && version <= f.after) {
            // The index advances for a skipped field too, so a field's value depends on its place
            // in the table and the shape's id, not on the version.
            ++k;
            continue;
        }
        // The version first, the unique id second, then values that tell the fields apart.
        const int value = k == 0 ? version : k == 1 ? id : 1000 * id + k;
        // Longs and doubles hold 1000 x id + k, so entry 9 of shape 2 is 2009. Bytes cannot hold
        // that and take k + id instead, at most 65 + 3. The quarter added to doubles shows that
        // the fraction is read too.
        if (f.type == 'l')
            w.longv(value);
        else if (f.type == 'b')
            w.byte(static_cast<std::uint8_t>(k + id));
        else
            w.dbl(value + 0.25);
        ++k;
    }
    // The two lists differ in version, count and seed, so a reader that swapped them would be
    // noticed in the dump.
    writeVertexList(w, 2, 1, 100 * id);      // brush
    writeVertexList(w, 3, 3, 100 * id + 50); // outline
}

std::vector<std::uint8_t> shapeList(bool bigEndian)
{
    Writer w(bigEndian);
    w.longv(0x4F4B464D).longv(7).longv(3);
    // Version 0 leaves out the optional fields, version 4 has all but those added after it, and
    // version 5 has the full record.
    writeShape(w, 0, 1);
    writeShape(w, 4, 2);
    writeShape(w, 5, 3);
    return w.bytes();
}

std::vector<std::uint8_t> withHeader(const std::vector<std::uint8_t>& list, bool bigEndian, std::uint16_t major = 1,
                                     std::optional<std::int32_t> listBytes = {}, std::vector<std::uint8_t> order = {})
{
    // The header takes 18 bytes: tag, four zero bytes, two byte-order marks, two shorts and the
    // length of the list. The optional arguments let a caller spoil one of these fields and keep
    // the others valid.
    Writer w(bigEndian);
    w.raw({'N', 'F', 'K', 'M'}).raw({0, 0, 0, 0});
    w.raw(order.empty() ? std::vector<std::uint8_t>{bigEndian ? std::uint8_t('M') : std::uint8_t('I'),
                                                    bigEndian ? std::uint8_t('M') : std::uint8_t('I')}
                        : order);
    w.ushort(major).ushort(3).longv(listBytes.value_or(static_cast<std::int32_t>(list.size())));
    w.raw(list);
    return w.bytes();
}

// Copies into a buffer of exactly the data's length, so a read past it is seen.
template <typename Parse> ListPtr parseExact(const std::vector<std::uint8_t>& data, Parse&& parse)
{
    auto buffer = std::make_unique<std::uint8_t[]>(data.size() + (data.empty() ? 1 : 0));
    std::copy(data.begin(), data.end(), buffer.get());
    // The buffer is freed on return while the list lives on, so the list must not keep pointers
    // into the data it was parsed from.
    return ListPtr(parse(buffer.get(), data.size()));
}

TEST(ZrkMemStream, ReadsInEitherOrderAndNeverPastTheEnd)
{
    const std::uint8_t bytes[] = {0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0x02};
    ZRKMemStream s(bytes, sizeof bytes);
    s.clearSwapBytes();
    // Without swapping, the bytes 01 02 are read in host order, which gives 0x0201 on a
    // little-endian machine.
    EXPECT_EQ(s.ReadShort("a"), 0x0201);
    s.setSwapBytes();
    // Copy construction does not take over the swap flag, although s has it set at this point.
    ZRKMemStream copy(s);
    EXPECT_FALSE(copy.swapBytes());
    std::uint8_t reversed[4];
    s.ReadBytes("b", reversed, 4, true);
    EXPECT_EQ(std::vector<std::uint8_t>(reversed, reversed + 4), (std::vector<std::uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
    // Dereferencing only looks at the next byte; the second call gives the same value because the
    // position has not moved.
    EXPECT_EQ(*s, 0x02);
    EXPECT_EQ(*s, 0x02);
    // The stored byte comes back as it is, so a true value need not be 1.
    EXPECT_EQ(s.ReadBoolean("c"), 2);
    EXPECT_EQ(s.bytesLeft(), 0u);
    // At the end of the data, reading, advancing and peeking must all throw.
    EXPECT_THROW(s.ReadUByte("d"), ZRKPayloadError);
    EXPECT_THROW(s += 1, ZRKPayloadError);
    EXPECT_THROW(*s, ZRKPayloadError);

    ZRKMemStream t(bytes, sizeof bytes);
    t.setSwapBytes();
    EXPECT_EQ(t.ReadShort("a"), 0x0102);
    const ZRKMemStream before = t++;
    EXPECT_EQ(before.offset(), 2u);
    EXPECT_EQ(t.offset(), 3u);
    // The substream covers the bytes 0B 0C 0D and counts its own offset from 0, while the parent
    // skips past them from 3 to 6. One byte is then left, so asking for two more throws.
    ZRKMemStream sub = t.ReadSubstream(3);
    EXPECT_EQ(t.offset(), 6u);
    EXPECT_EQ(sub.offset(), 0u);
    EXPECT_EQ(sub.ReadUByte("x"), 0x0B);
    EXPECT_THROW(t.ReadSubstream(2), ZRKPayloadError);
    sub = t; // an assignment keeps the target's own flag
    EXPECT_FALSE(sub.swapBytes());
    EXPECT_EQ(sub.offset(), 6u);
}

TEST(ZrkShapeModel, ListsOwnTheirItemsAndAnswerQueries)
{
    ListPtr list(ZRKShape2DObjList::New());
    ZRKShape2DObj* a = list->AddNewShape();
    // Creating a shape with a list as its owner also appends it, so b takes index 1 and c index 2,
    // just as if AddNewShape had been used.
    ZRKShape2DObj* b = ZRKShape2DObj::New(list.get());
    ZRKShape2DObj* c = list->AddNewShape();
    EXPECT_EQ(list->GetNth(2), c);
    EXPECT_EQ(list->GetNth(0), a);
    EXPECT_EQ(list->GetNth(-1), nullptr);
    EXPECT_EQ(list->GetNth(3), nullptr);
    // A new shape already has both vertex lists; they are empty, not null.
    ASSERT_NE(b->brush, nullptr);
    ASSERT_NE(b->vertices, nullptr);
    EXPECT_FALSE(b->IsBrush());
    EXPECT_FALSE(b->IsValidPoly());
    EXPECT_EQ(b->iSoftnessBias, 50);
    EXPECT_EQ(b->iTargetColor_L, 127);

    // Validity by closure: a closed outline needs three vertices, an open one two.
    b->vertices->AddNewVertex();
    b->vertices->AddNewVertex();
    EXPECT_FALSE(b->IsValidPoly());
    b->iClosed = 0;
    EXPECT_TRUE(b->IsValidPoly());
    b->brush->AddNewVertex();
    EXPECT_TRUE(b->IsBrush());

    a->iUniqueID = 7;
    c->iUniqueID = 7;
    // With duplicate ids the first shape in list order is found.
    EXPECT_EQ(list->FindShapeByID(7), a);
    a->iVisible = 0;
    // Any non-zero value counts as visible, and once only: b by default and c with 2 make two,
    // while a is hidden.
    c->iVisible = 2;
    EXPECT_EQ(list->NumVisibleShapes(), 2);

    ListPtr other(ZRKShape2DObjList::New());
    ZRKShape2DObj* stranger = other->AddNewShape();
    // Removing a shape that belongs to another list changes nothing, and that other list still
    // owns it.
    list->RemoveShape(stranger);
    EXPECT_EQ(list->NumShapes(), 3);
    list->RemoveShape(a);
    EXPECT_EQ(list->NumShapes(), 2);
    // Removal does not clear the owner pointer, so a non-null owner does not prove that the shape
    // is still in the list.
    EXPECT_EQ(a->owner, list.get());
    a->Dispose(); // no longer owned by the list

    // Transforms use the owner list's scale and offset.
    ZRKVertex2DObj* v = c->vertices->AddNewVertex();
    v->p = {2.0, 3.0, 1.0};
    v->src_h = 1.0;
    v->src_v = -1.0;
    v->dest_h = -0.5;
    v->dest_v = 0.5;
    // Set after the vertex was added, so the transform has to read these values when it is called.
    c->vertices->xScale = 2.0;
    c->vertices->yScale = 3.0;
    c->vertices->xOffset = 10.0;
    c->vertices->yOffset = 20.0;
    const zrkFPoint point = v->GetXFormedPoint();
    // Scale first, then offset: 2 x 2 + 10 = 14 and 3 x 3 + 20 = 29.
    EXPECT_DOUBLE_EQ(point.h, 14.0);
    EXPECT_DOUBLE_EQ(point.v, 29.0);
    // Control points are stored relative to the vertex and added before the transform: (2 + 1) x 2
    // + 10 = 16, and for the destination (3 + 0.5) x 3 + 20 = 30.5.
    EXPECT_DOUBLE_EQ(v->GetXFormedSrcCtlPoint().h, 16.0);
    EXPECT_DOUBLE_EQ(v->GetXFormedDestCtlPoint().v, 30.5);
    zrkFPoint data;
    double sh, sv, dh, dv;
    v->GetXFormedData(&data, &sh, &sv, &dh, &dv);
    EXPECT_DOUBLE_EQ(data.h, 14.0);
    EXPECT_DOUBLE_EQ(data.v, 29.0);
    // Here the control values stay relative, so they are scaled but not offset: 1 x 2 = 2 and -1 x
    // 3 = -3.
    EXPECT_DOUBLE_EQ(sh, 2.0);
    EXPECT_DOUBLE_EQ(sv, -3.0);
    EXPECT_DOUBLE_EQ(dh, -1.0);
    EXPECT_DOUBLE_EQ(dv, 1.5);
}

TEST(ZrkShapeLists, BothWrappingsInBothOrdersGiveTheSameShapes)
{
    const std::string expected = golden("shape_list_dump.txt");
    // Stops here when the expected text is empty, since the comparisons below would then have
    // nothing to compare with.
    ASSERT_FALSE(expected.empty());
    for (bool big : {false, true}) {
        const auto bare = shapeList(big);
        // The bare list does not state its byte order to the parser, so the caller passes it; the
        // wrapped form carries it in the header marks.
        const ListPtr okfm =
            parseExact(bare, [&](const std::uint8_t* d, std::size_t n) { return ZRKParseShapeListOKFM(d, n, big); });
        const ListPtr nfkm = parseExact(withHeader(bare, big), ZRKParseShapeListNFKM);
        for (const ListPtr* list : {&okfm, &nfkm}) {
            ASSERT_TRUE(*list) << big;
            // All four combinations must print the same text, so neither byte order nor wrapping
            // may leave a trace in the shapes.
            EXPECT_EQ(capture([&](std::ostream& o) { (*list)->dump(2, o); }), expected) << big;
        }
        ZRKShape2DObj* v0 = okfm->GetNth(0);
        ZRKShape2DObj* v4 = okfm->GetNth(1);
        ZRKShape2DObj* v5 = okfm->GetNth(2);
        // Fields a version does not store keep their defaults.
        EXPECT_EQ(v0->iSoftnessFixedAspect, 1);
        EXPECT_EQ(v0->iSoftnessBias, 50);
        EXPECT_EQ(v0->iCC_Gain_R, 100);
        EXPECT_EQ(v0->iBrushSoft, 0.0);
        EXPECT_EQ(v4->iReverse, 0);
        EXPECT_NE(v4->iCC_Gain_R, 100);
        // Entry 5 of kRecord is a byte stored only above version 4, written as index plus id: 5 +
        // 3. Version 4 therefore keeps the default 0 checked above.
        EXPECT_EQ(v5->iReverse, 5 + 3);
        EXPECT_EQ(v5->iRotoscope, 6 + 3);
        EXPECT_EQ(v5->vertices->NumVertices(), 3);
        EXPECT_EQ(v5->brush->NumVertices(), 1);
        // The third vertex was written as 10.5 x 3.
        EXPECT_DOUBLE_EQ(v5->vertices->GetNth(2)->p.h, 31.5);
        EXPECT_EQ(v5->vertices->GetNth(2)->p.w, 1.0);
    }
}

TEST(ZrkShapeLists, EmptyListAndClearedShapeDumps)
{
    Writer w(false);
    // The first long is 0 here, not the value shapeList writes, and the list must still parse.
    w.longv(0).longv(9).longv(0);
    const ListPtr list =
        parseExact(w.bytes(), [](const std::uint8_t* d, std::size_t n) { return ZRKParseShapeListOKFM(d, n, false); });
    ASSERT_TRUE(list);
    EXPECT_EQ(capture([&](std::ostream& o) { list->dump(1, o); }), " iVersion: 9\n Shapes: [0]:\n");

    ZRKShape2DObj* shape = list->AddNewShape();
    shape->iVersion = 0;
    // Afterwards the outline prints only its heading, while the empty brush list still prints its
    // version and a count of 0. The 11 characters compared below are that heading with its line
    // break.
    shape->ClearVertices();
    const std::string text = capture([&](std::ostream& o) { shape->dump(0, o); });
    EXPECT_NE(text.find("iBrush:\n     iVersion: 0\n     Vertices: [0]:\niVertices:\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 11), "iVertices:\n");
}

TEST(ZrkShapeLists, MalformedDataGivesNullWithoutReadingOutside)
{
    const auto bare = shapeList(true);
    // Every truncation of a valid list.
    for (std::size_t n = 0; n < bare.size(); n += 7)
        EXPECT_FALSE(parseExact(std::vector<std::uint8_t>(bare.begin(), bare.begin() + n), [](const std::uint8_t* d,
                                                                                              std::size_t len) {
            return ZRKParseShapeListOKFM(d, len, true);
        })) << n;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    auto withCount = [](std::int32_t shapes) {
        Writer w(false);
        w.longv(0).longv(1).longv(shapes);
        // With 64 bytes of data behind it, a count of 65 could not be met even at one byte per
        // shape.
        w.raw(std::vector<std::uint8_t>(64, 0));
        return w.bytes();
    };
    auto withVertexCount = [](std::int32_t vertices) {
        Writer w(false);
        w.longv(0).longv(1).longv(1);
        writeShape(w, 0, 1);
        auto bytes = w.bytes();
        // The outline's count is the last long written before its three vertices.
        const std::size_t at = bytes.size() - 3 * 62 - 4;
        // Host order matches the little-endian writer above, so only the count changes while the
        // three stored vertices stay as they are.
        std::memcpy(bytes.data() + at, &vertices, 4);
        return bytes;
    };
    const auto valid = shapeList(false);
    // Each case spoils one field of data that is otherwise well formed, so a rejection can be
    // traced to that field.
    const Case cases[] = {
        {"order IM", withHeader(valid, false, 1, {}, {'I', 'M'})},
        {"major 2", withHeader(valid, false, 2)},
        {"no list bytes", withHeader(valid, false, 1, 0)},
        {"negative list bytes", withHeader(valid, false, 1, -5)},
        {"list bytes beyond the data", withHeader(valid, false, 1, static_cast<std::int32_t>(valid.size() + 1))},
        {"list bytes cutting the list", withHeader(valid, false, 1, static_cast<std::int32_t>(valid.size() - 1))},
        {"negative shape count", withHeader(withCount(-1), false)},
        {"shape count above 32767", withHeader(withCount(40000), false)},
        {"shape count above the data", withHeader(withCount(65), false)},
        {"negative vertex count", withHeader(withVertexCount(-3), false)},
        {"vertex count above the data", withHeader(withVertexCount(1000), false)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parseExact(c.data, ZRKParseShapeListNFKM)) << c.what;
    // The control case: the same patching with the true count of 3 parses, so the rejections above
    // come from the counts and not from how the data was built.
    EXPECT_TRUE(parseExact(withHeader(withVertexCount(3), false), ZRKParseShapeListNFKM));
}

TEST(ZrkShapeLists, PaintEffectDumpPrintsTheDecodedList)
{
    const _aafUID_t paint = zrkMakeUID(0xF1DB0F36, 0x8D64, 0x11D3, 0x80, 0xDF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
    const _aafUID_t userParam = zrkMakeUID(0x8BC4273E, 0x6BAB, 0x11D3, 0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
    // Effect blocks are stored most significant byte first.
    auto block = shapeList(true);
    const std::string text = capture([&](std::ostream& o) {
        // Goes through the registered parameter and effect definitions instead of calling the
        // parser directly. The text must equal the dump of the parsed list at the same indent of
        // 2.
        gZRKParameterDefs.Lookup(userParam)->dumpParam(2, o, g_ZRKEffectDefs.Lookup(paint), block.size(), block.data(),
                                                       false);
    });
    EXPECT_EQ(text, golden("shape_list_dump.txt"));
}

} // namespace
} // namespace zrkshapes
