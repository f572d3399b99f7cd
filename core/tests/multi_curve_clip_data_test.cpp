// Keys and whole animations on the clipboard: the block a writer builds
// (checked byte by byte against a block assembled here), what a reader finds
// in it with and without fallback, the paste-available questions, and the
// refusal of foreign or damaged blocks.
#include <corbel/multi_curve_clip_data.h>

#include <platform/guid.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// {6B1E0A41-2C3D-4E5F-8061-72839405A6B7}
DEFINE_GUID(kEffectA, 0x6B1E0A41, 0x2C3D, 0x4E5F, 0x80, 0x61, 0x72, 0x83, 0x94, 0x05, 0xA6, 0xB7);
// {6B1E0A42-2C3D-4E5F-8061-72839405A6B7}
DEFINE_GUID(kEffectB, 0x6B1E0A42, 0x2C3D, 0x4E5F, 0x80, 0x61, 0x72, 0x83, 0x94, 0x05, 0xA6, 0xB7);
// {6B1E0A43-2C3D-4E5F-8061-72839405A6B7}
DEFINE_GUID(kMetaType, 0x6B1E0A43, 0x2C3D, 0x4E5F, 0x80, 0x61, 0x72, 0x83, 0x94, 0x05, 0xA6, 0xB7);

using Bytes = std::vector<BYTE>;

// A block assembled record by record, as another process would send it.
struct Block {
    Bytes bytes;
    // Lowest byte first whatever the machine: 6 becomes 06 00 00 00. Like the other steps it
    // returns the block, so records can be chained.
    Block& U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    // Tag 1 and the flags, 8 bytes in all. In these tests 0x6 marks a block of key values and 0x9
    // one of whole curves.
    Block& Header(std::uint32_t flags) { return U32(1).U32(flags); }
    Block& Field(const GUID& guid)
    {
        const std::wstring text = platform::GuidToString(guid);
        for (wchar_t c : text)
            bytes.push_back(static_cast<BYTE>(c)), bytes.push_back(0);
        // Pads the field with zeros to 341 bytes, however long the text is. A text of 38
        // characters takes 76 bytes and is followed by 265 zeros.
        bytes.resize(bytes.size() + 341 - 2 * text.size(), 0);
        return *this;
    }
    // Tag 0, the stated length and the two fields: 8 + 341 + 341 = 690 bytes. The length is a
    // parameter so that a damaged block can state a wrong one, while the fields keep their real
    // size.
    Block& Group(const GUID& effect, const GUID& type, std::uint32_t length = 341)
    {
        return U32(0).U32(length).Field(effect).Field(type);
    }
    Block& Name(const std::wstring& name, std::uint32_t units = 0)
    {
        // The count includes the closing NUL, so "a" is stated as 2. A nonzero units value
        // replaces the true count, again for damaged blocks; the characters written stay the same.
        U32(2).U32(units ? units : static_cast<std::uint32_t>(name.size() + 1));
        // Writes each character as its low byte and a zero, which is right for the ASCII names
        // used here.
        for (wchar_t c : name)
            bytes.push_back(static_cast<BYTE>(c)), bytes.push_back(0);
        bytes.push_back(0), bytes.push_back(0);
        return *this;
    }
    Block& Value(double v, std::uint32_t size = 8)
    {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        U32(3).U32(size);
        // Writes the low bytes of the double first and stops after eight, where the shift would
        // run out of bits. A size of 4 leaves half a value: for 1.0 those are four zero bytes.
        for (std::uint32_t i = 0; i < size && i < 8; ++i)
            bytes.push_back(static_cast<BYTE>(bits >> (8 * i)));
        return *this;
    }
    // Uses the same tag as Value; what tells a curve's bytes from a key value is the header flags,
    // not the record.
    Block& Payload(const Bytes& payload)
    {
        U32(3).U32(static_cast<std::uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    Block& End() { return U32(0xFFFF); }
};

// Two key values of one effect, a = 1.5 and b = -2.25.
Bytes GoldenKeys()
{
    // Both curves share effect and type, so one group head serves them. All names come first and
    // the values follow in the same order, which is the sole link between a name and its value.
    // The sizes add up to 8 for the header, 690 for the group, 2 x 12 for the names, 2 x 16 for
    // the values and 4 for the end: 758 bytes.
    return Block{}
        .Header(0x6)
        .Group(kEffectA, KQCLIPTYPE_PropertyCurve)
        .Name(L"a")
        .Name(L"b")
        .Value(1.5)
        .Value(-2.25)
        .End()
        .bytes;
}

// Finishes the writer, so it works once for each. The buffer belongs to the caller and is copied
// and freed here. The check is an EXPECT because gtest's ASSERT macros return without a value and
// cannot be used in a function that returns one.
Bytes Finished(CWriteMultiCurveClipData& writer)
{
    void* buffer = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(writer.GetFinalClipDataBuffer(&buffer, &size), 1);
    Bytes bytes(static_cast<BYTE*>(buffer), static_cast<BYTE*>(buffer) + size);
    CoTaskMemFree(buffer);
    return bytes;
}

TEST(MultiCurveClipData, TwoKeyValuesMakeTheGoldenBlockAndReadBack)
{
    CWriteMultiCurveClipData writer;
    ASSERT_EQ(writer.AddCurve(kEffectA, L"a", KQCLIPTYPE_PropertyCurve, 1, 1.5), 1);
    ASSERT_EQ(writer.AddCurve(kEffectA, L"b", KQCLIPTYPE_PropertyCurve, 1, -2.25), 1);
    const Bytes block = Finished(writer);
    EXPECT_EQ(block, GoldenKeys());
    // Finished once only.
    void* buffer = nullptr;
    unsigned long size = 0;
    // Finishing closes the writer for good: no second block, and no further curve either.
    EXPECT_EQ(writer.GetFinalClipDataBuffer(&buffer, &size), 0);
    EXPECT_EQ(writer.AddCurve(kEffectA, L"c", KQCLIPTYPE_PropertyCurve, 1, 3.0), 0);

    // The fuzz target's seed is this block.
    std::ifstream seed(TOVALINE_TEST_DATA "/../../fuzz/corpus/multi_curve_clip/two_key_values.bin", std::ios::binary);
    // A stream that did not open yields no bytes, so a missing seed file fails this comparison
    // too.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(seed), {}), block);

    CReadMultiCurveClipData reader(block.data(), static_cast<unsigned long>(block.size()));
    EXPECT_EQ(reader.IsCurveOnClipboard(), 1);
    double value = 0;
    // Asks for the second curve first, so the values have to be found by name and not by the order
    // of the questions.
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, const_cast<wchar_t*>(L"b"), 0, &value), 1);
    EXPECT_EQ(value, -2.25);
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"a", 0, &value), 1);
    EXPECT_EQ(value, 1.5);
    // Names are matched whole and by case; no fallback between two names.
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"A", 0, &value), 0);
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"x", 1, &value), 0);
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectB, L"a", 0, &value), 0);
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"a", 0, nullptr), 0);
}

TEST(MultiCurveClipData, NoCurvesNoBlock)
{
    CWriteMultiCurveClipData writer;
    void* buffer = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(writer.GetFinalClipDataBuffer(&buffer, &size), 0);
    // A null payload is refused even with a size given, and the writer stays empty, as the next
    // line shows.
    EXPECT_EQ(writer.AddCurve(kEffectA, L"a", GUID_NULL, 0, 1, nullptr, 4), 0);
    EXPECT_EQ(writer.GetFinalClipDataBuffer(&buffer, &size), 0);
    ASSERT_EQ(writer.AddCurve(kEffectA, L"a", GUID_NULL, 1, 2.0), 1);
    // Now there is a curve to write, so the refusal comes from the null buffer pointer.
    EXPECT_EQ(writer.GetFinalClipDataBuffer(nullptr, &size), 0);
}

TEST(MultiCurveClipData, OneCurveIsFoundByFallbackAndBuffersKeepTheirKind)
{
    const Bytes payload{1, 2, 3, 4, 5};
    CWriteMultiCurveClipData writer;
    // The two numbers are the kind: 0 and 1 here stand for a whole curve and give the 0x9 header
    // checked below.
    ASSERT_EQ(writer.AddCurve(kEffectA, L"Opacity", kMetaType, 0, 1, payload.data(), 5), 1);
    // The header speaks for all curves: another kind is refused.
    EXPECT_EQ(writer.AddCurve(kEffectA, L"Other", kMetaType, 0, 0, payload.data(), 5), 0);
    EXPECT_EQ(writer.AddCurve(kEffectA, L"Other", kMetaType, 1, 1, payload.data(), 5), 0);
    const Bytes block = Finished(writer);
    // One name and one payload: the two refused curves left nothing behind.
    EXPECT_EQ(block, Block{}.Header(0x9).Group(kEffectA, kMetaType).Name(L"Opacity").Payload(payload).End().bytes);

    CReadMultiCurveClipData reader(block.data(), static_cast<unsigned long>(block.size()));
    // Starts at a value the reader does not give, so the 1 checked below must have been written by
    // the call.
    int whole = -1;
    void* buffer = nullptr;
    unsigned long size = 0;
    // Neither effect nor name matches. Without fallback nothing is found; with it the single curve
    // in the block is taken, whatever it is called.
    EXPECT_EQ(reader.GetCurveBufferForPaste(kEffectB, L"Gain", 0, &whole, &buffer, &size), 0);
    ASSERT_EQ(reader.GetCurveBufferForPaste(kEffectB, L"Gain", 1, &whole, &buffer, &size), 1);
    EXPECT_EQ(Bytes(static_cast<BYTE*>(buffer), static_cast<BYTE*>(buffer) + size), payload);
    EXPECT_EQ(whole, 1);
    // As with the writer, the buffer is the caller's to free.
    CoTaskMemFree(buffer);
    // A whole-curve payload is no value.
    double value = 0;
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"Opacity", 0, &value), 0);
}

// A group head holds for the names after it up to the next head, so going back to the first effect
// needs its head again. The values still follow in one run after all the names, across the groups.
TEST(MultiCurveClipData, EffectsInTurnWriteAGroupHeadEachTime)
{
    CWriteMultiCurveClipData writer;
    ASSERT_EQ(writer.AddCurve(kEffectA, L"x", KQCLIPTYPE_PropertyCurve, 1, 1.0), 1);
    ASSERT_EQ(writer.AddCurve(kEffectB, L"x", KQCLIPTYPE_PropertyCurve, 1, 2.0), 1);
    ASSERT_EQ(writer.AddCurve(kEffectA, L"y", KQCLIPTYPE_PropertyCurve, 1, 3.0), 1);
    const Bytes block = Finished(writer);
    EXPECT_EQ(block, Block{}
                         .Header(0x6)
                         .Group(kEffectA, KQCLIPTYPE_PropertyCurve)
                         .Name(L"x")
                         .Group(kEffectB, KQCLIPTYPE_PropertyCurve)
                         .Name(L"x")
                         .Group(kEffectA, KQCLIPTYPE_PropertyCurve)
                         .Name(L"y")
                         .Value(1.0)
                         .Value(2.0)
                         .Value(3.0)
                         .End()
                         .bytes);
    CReadMultiCurveClipData reader(block.data(), static_cast<unsigned long>(block.size()));
    double value = 0;
    // Both effects have an "x", so finding 2.0 and not 1.0 shows that the effect is part of the
    // match.
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectB, L"x", 0, &value), 1);
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"y", 0, &value), 1);
    EXPECT_EQ(value, 3.0);
}

TEST(MultiCurveClipData, PasteAvailableFollowsKindEffectNameAndClipType)
{
    const Bytes keys = GoldenKeys();
    // The smallest block of whole curves: a payload of a single byte.
    const Bytes whole = Block{}.Header(0x9).Group(kEffectA, kMetaType).Name(L"a").Payload({7}).End().bytes;
    CReadMultiCurveClipData keyReader(keys.data(), static_cast<unsigned long>(keys.size()));
    CReadMultiCurveClipData wholeReader(whole.data(), static_cast<unsigned long>(whole.size()));
    // The number asked along with an effect or type is the kind, 1 for key values and 0 for whole
    // curves. PasteAvailableForCurve takes the fallback flag last. In the fallback row effect and
    // name both differ and the type is GUID_NULL, yet the one curve of type kMetaType is accepted.
    // The questions are lambdas without captures, which is what lets them be stored as plain
    // function pointers.
    struct Case {
        const char* what;
        CReadMultiCurveClipData& reader;
        int (*ask)(CReadMultiCurveClipData&);
        int expected;
    } cases[] = {
        {"keys of the effect", keyReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForEffect(kEffectA, 1, 0); }, 1},
        {"keys asked as whole", keyReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForEffect(kEffectA, 0, 0); }, 0},
        {"whole asked as keys", wholeReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForEffect(kEffectA, 1, 0); }, 0},
        {"other effect", keyReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForEffect(kEffectB, 1, 0); }, 0},
        {"clip type", wholeReader, [](CReadMultiCurveClipData& r) { return r.PasteAvailableForClipType(kMetaType, 0); },
         1},
        {"clip type, other kind", wholeReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForClipType(kMetaType, 1); }, 0},
        {"other clip type", keyReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForClipType(kMetaType, 1); }, 0},
        {"named curve", keyReader,
         [](CReadMultiCurveClipData& r) {
             // The second name of the group, so the search has to go past the first.
             return r.PasteAvailableForCurve(kEffectA, L"b", KQCLIPTYPE_PropertyCurve, 1, 0);
         },
         1},
        {"named curve, wrong type", keyReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForCurve(kEffectA, L"b", kMetaType, 1, 0); }, 0},
        {"fallback of one whole curve", wholeReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForCurve(kEffectB, L"z", GUID_NULL, 0, 1); }, 1},
        {"no fallback asked", wholeReader,
         [](CReadMultiCurveClipData& r) { return r.PasteAvailableForCurve(kEffectB, L"z", GUID_NULL, 0, 0); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ask(c.reader), c.expected) << c.what;
}

TEST(MultiCurveClipData, ForeignAndDamagedBlocksFindNothing)
{
    // A correct beginning, header and group head, to which a case adds the records that spoil the
    // block.
    const auto base = [] { return Block{}.Header(0x6).Group(kEffectA, KQCLIPTYPE_PropertyCurve); };
    // One character over the limit of 341; widened to a wstring where it is used.
    std::string longName(342, 'n');
    // Each block carries the flaw it is named for. In "name length without its NUL", the name "ab"
    // is stated as 2 units, so the last unit counted is the b and not the NUL. The two lengths
    // past the end are huge, so a reader that adds them to its position before checking could wrap
    // around.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"name before group head", Block{}.Header(0x6).Name(L"a").Value(1).End().bytes},
        {"group head first", Block{}.Group(kEffectA, GUID_NULL).Name(L"a").Value(1).End().bytes},
        {"second header", base().Header(0x6).Name(L"a").Value(1).End().bytes},
        {"payload after group head", base().Value(1).End().bytes},
        {"unknown tag", base().U32(9).Name(L"a").Value(1).End().bytes},
        {"group length over 341", Block{}.Header(0x6).Group(kEffectA, GUID_NULL, 342).Name(L"a").Value(1).End().bytes},
        {"name length past the end", base().U32(2).U32(0x7FFFFFFF).bytes},
        {"name length without its NUL", base().Name(L"ab", 2).Value(1).End().bytes},
        {"name over 341 characters", base().Name(std::wstring(longName.begin(), longName.end())).Value(1).End().bytes},
        {"payload size past the end", base().Name(L"a").U32(3).U32(0xFFFFFFF0).bytes},
        {"truncated",
         [] {
             Bytes b = GoldenKeys();
             // Cuts inside the effect field: 8 bytes of header and 8 of tag and length leave 14
             // bytes, or seven characters, of its text.
             b.resize(30);
             return b;
         }()},
        {"garbage identifier",
         [] {
             Bytes b = GoldenKeys();
             // Past the header, the tag and the length, and one character further on: byte 18 is
             // the low byte of the second character of the effect's text. Z is no hexadecimal
             // digit, so the text is no identifier.
             b[8 + 8 + 2] = 'Z';
             return b;
         }()},
    };
    for (const Case& c : cases) {
        CReadMultiCurveClipData reader(c.bytes.data(), static_cast<unsigned long>(c.bytes.size()));
        EXPECT_EQ(reader.IsCurveOnClipboard(), 0) << c.what;
        double value = 0;
        // Asked with fallback on, the more generous way, so a refusal means that nothing in the
        // block was taken.
        EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"a", 1, &value), 0) << c.what;
        // The outputs must stay as they were set before the call, both the value here and the
        // buffer below.
        EXPECT_EQ(value, 0) << c.what;
        int whole = 0;
        void* buffer = nullptr;
        unsigned long size = 0;
        EXPECT_EQ(reader.GetCurveBufferForPaste(kEffectA, L"a", 0, &whole, &buffer, &size), 0) << c.what;
        EXPECT_EQ(buffer, nullptr) << c.what;
        EXPECT_EQ(reader.PasteAvailableForCurve(kEffectA, L"a", GUID_NULL, 1, 1), 0) << c.what;
    }
    // A payload of another size is no value, though it is still a buffer.
    const Bytes shortValue = Block{}.Header(0x6).Group(kEffectA, GUID_NULL).Name(L"a").Value(1, 4).End().bytes;
    // The payload is 4 bytes where a double needs 8, in a block that is otherwise well formed.
    CReadMultiCurveClipData reader(shortValue.data(), static_cast<unsigned long>(shortValue.size()));
    double value = 0;
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"a", 0, &value), 0);
    EXPECT_EQ(value, 0);

    // A writer refuses a name the reader would refuse.
    CWriteMultiCurveClipData writer;
    // The limit counts characters without the NUL: 342 are refused and 341 accepted. The refusal
    // does not spoil the writer, which takes the next curve.
    EXPECT_EQ(writer.AddCurve(kEffectA, std::wstring(342, L'n').c_str(), GUID_NULL, 1, 1.0), 0);
    EXPECT_EQ(writer.AddCurve(kEffectA, std::wstring(341, L'n').c_str(), GUID_NULL, 1, 1.0), 1);
}

TEST(MultiCurveClipData, TheClipboardCarriesTheSameBlock)
{
    // Qt picks its platform plugin when the application object is made, so this has to come first.
    // It has no effect if another test has made one already.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must live at least as long as it
    // does; static storage sees to that.
    static int argc = 1;
    static char name[] = "corbel_tests";
    static char* argv[] = {name, nullptr};
    // A process may hold one application object, so an existing one is used as it is. One made
    // here goes at the end of the test, after the writer and readers, which are declared later.
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QApplication>(argc, argv);

    EXPECT_NE(CMultiCurveClipData::ClipboardFormat(), 0u);
    CWriteMultiCurveClipData writer;
    ASSERT_EQ(writer.AddCurve(kEffectA, L"a", KQCLIPTYPE_PropertyCurve, 1, 1.5), 1);
    ASSERT_EQ(writer.AddCurve(kEffectA, L"b", KQCLIPTYPE_PropertyCurve, 1, -2.25), 1);
    // An ASSERT, since the readers below have nothing to find if the block did not reach the
    // clipboard.
    ASSERT_EQ(writer.WriteDataToClipboard(), 1);
    // Writing to the clipboard finishes the writer just as fetching the buffer does, so a second
    // write is refused.
    EXPECT_EQ(writer.WriteDataToClipboard(), 0);

    // Without arguments the reader takes its block from the clipboard, and has to find the same
    // curves as from memory.
    CReadMultiCurveClipData reader;
    ASSERT_EQ(reader.IsCurveOnClipboard(), 1);
    double value = 0;
    EXPECT_EQ(reader.GetCurveValueForPaste(kEffectA, L"b", 0, &value), 1);
    EXPECT_EQ(value, -2.25);
    // A null block reads the clipboard too.
    CReadMultiCurveClipData fromNull(nullptr, 0);
    EXPECT_EQ(fromNull.PasteAvailableForEffect(kEffectA, 1, 0), 1);
}

} // namespace
