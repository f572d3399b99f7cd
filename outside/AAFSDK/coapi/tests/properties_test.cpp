// Each typed method writes the property it stands for: what it writes reads back
// through the generic property values, and what those write reads back through it.
#include "aaf_test_support.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object representation, so T must be trivially copyable and any padding would take
// part in comparisons. An aafRational_t gives eight bytes: numerator, then denominator.
template <typename T>
Bytes BytesOf(const T& v)
{
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Holds one of two forms: with integer set only i counts, otherwise only bytes does. The
// round-trip test compares the flag first and then just the half it selects.
struct Generic {
    bool integer = false;
    std::int64_t i = 0;
    Bytes bytes;
};

// Reads any value through its type: integers and enumerations as numbers, the rest as their bytes.
HRESULT ReadGeneric(TestFile& f, IAAFPropertyValue* v, Generic& out)
{
    // The type comes from the value itself, not from the property definition, so a caller needs no
    // knowledge of what the property was declared as.
    ComPtr<IAAFTypeDef> t;
    if (HRESULT hr = v->GetType(t.put()); FAILED(hr))
        return hr;
    eAAFTypeCategory_t cat = 0;
    t->GetTypeCategory(&cat);
    switch (cat) {
    // A rename carries no data of its own: one layer is peeled off and the base value is read by
    // the same function, so a rename of a rename takes two rounds before a real category is
    // reached.
    case kAAFTypeCatRename: {
        ComPtr<IAAFPropertyValue> base;
        As<IAAFTypeDefRename>(t)->GetBaseValue(v, base.put());
        return ReadGeneric(f, base.get(), out);
    }
    case kAAFTypeCatInt: {
        auto ti = As<IAAFTypeDefInt>(t);
        aafUInt32 size = 0;
        aafBool isSigned = 0;
        ti->GetSize(&size);
        ti->IsSigned(&isSigned);
        // Zeroed first because GetInteger is handed only size bytes to fill. On a little-endian
        // host those are the low bytes, and the untouched upper ones must be zero for the number
        // to be right.
        std::uint64_t raw = 0;
        if (HRESULT hr = ti->GetInteger(v, reinterpret_cast<aafMemPtr_t>(&raw), size); FAILED(hr))
            return hr;
        out.integer = true;
        out.i = static_cast<std::int64_t>(raw);
        // Extends the sign of narrow signed types. For a two-byte -6, raw is 0xFFFA; shifting left
        // and then arithmetically right by 48 gives -6, where the plain cast would give 65530.
        // Eight-byte values need no shift, and unsigned ones must keep their zero upper bytes.
        if (isSigned && size < 8)
            out.i = static_cast<std::int64_t>(raw << (64 - 8 * size)) >> (64 - 8 * size);
        return S_OK;
    }
    // GetIntegerValue delivers a full 64-bit number, so enumerations need no size or sign
    // handling.
    case kAAFTypeCatEnum:
        out.integer = true;
        return As<IAAFTypeDefEnum>(t)->GetIntegerValue(v, &out.i);
    // GetStruct refuses every size but the native one, so trying sizes upwards finds it: a
    // rational fails at 1 to 7 and succeeds at 8. The buffer is resized on each try, which leaves
    // bytes exactly as long as the record. A record above 64 bytes ends in E_FAIL.
    case kAAFTypeCatRecord: {
        // The native size is the one size the record takes.
        for (aafUInt32 size = 1; size <= 64; ++size) {
            out.bytes.assign(size, 0);
            if (As<IAAFTypeDefRecord>(t)->GetStruct(v, out.bytes.data(), size) == S_OK)
                return S_OK;
        }
        return E_FAIL;
    }
    case kAAFTypeCatString: {
        auto ts = As<IAAFTypeDefString>(t);
        // The count is in UTF-16 units and the buffer in bytes, hence the doubling. The rows
        // expect the terminating zero to be counted, so u"Zwei" would take (4 + 1) x 2 = 10 bytes.
        aafUInt32 count = 0;
        ts->GetCount(v, &count);
        out.bytes.assign(count * 2, 0);
        return ts->GetElements(v, out.bytes.data(), static_cast<aafUInt32>(out.bytes.size()));
    }
    case kAAFTypeCatVariableArray: {
        auto ta = As<IAAFTypeDefVariableArray>(t);
        // The element count doubles as the byte size, so this branch fits only arrays of one-byte
        // elements, such as the WAVE summary.
        aafUInt32 count = 0;
        ta->GetCount(v, &count);
        out.bytes.assign(count, 0);
        return ta->GetCArray(v, out.bytes.data(), count);
    }
    // An unsupported category is an error rather than an empty result, so a row that uses one
    // stops at the read instead of comparing nothing.
    default:
        return E_FAIL;
    }
}

// One property under test. The test runs set, compares the generic read with one, stores the value
// from makeTwo and asks readsTwo. With makeTwo null, set runs a second time instead, so readsTwo
// must then look for value one.
struct Row {
    const char* name;
    // The class to instantiate, which may be derived from the one that declares the property:
    // Component Length is tested on a Filler.
    aafUID_t cls;
    aafUID_t pid;
    std::function<HRESULT(IUnknown*)> set; // writes value one by the typed method
    Generic one; // value one as the generic read gives it
    std::function<HRESULT(TestFile&, ComPtr<IAAFPropertyValue>&)> makeTwo; // value two, made through the type
    std::function<bool(IUnknown*)> readsTwo; // the typed method reads value two
};

// The returned pointer owns the reference that QueryInterface added. Used as a temporary, as in
// Q<I>(u)->..., it lasts until the end of the full expression, long enough for the call.
template <typename I>
ComPtr<I> Q(IUnknown* u)
{
    ComPtr<I> p;
    u->QueryInterface(AAFInterfaceID<I>::value, p.put_void());
    return p;
}

Generic Int(std::int64_t i)
{
    Generic g;
    g.integer = true;
    g.i = i;
    return g;
}
template <typename T>
Generic Raw(const T& v)
{
    Generic g;
    g.bytes = BytesOf(v);
    return g;
}
// Builds the bytes a string property should hold: UTF-16 units, low byte first, with the
// terminating zero. The character U+6771, for example, becomes 0x71, 0x67.
Generic Chars(const std::u16string& s)
{
    Generic g;
    for (char16_t c : s + u'\0') {
        g.bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        g.bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return g;
}

// Value two of an integer type, made through the integer type of the property.
auto IntValue(aafUID_t type, std::int64_t x)
{
    // The captures are copies because the row outlives this call, and the dictionary is only known
    // once the test passes its file in. The source is given as eight bytes whatever the width of
    // the type, so CreateValue has to narrow it, for Int8 down to one byte.
    return [type, x](TestFile& f, ComPtr<IAAFPropertyValue>& out) {
        return As<IAAFTypeDefInt>(f.Type(type))->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&x), 8, out.put());
    };
}
// Goes by name rather than number, so a row also checks that the dictionary's name maps to the
// constant the typed getter returns. Only the pointer is captured: name must be a literal or
// otherwise outlive the rows.
auto EnumValue(aafUID_t type, const char16_t* name)
{
    return [type, name](TestFile& f, ComPtr<IAAFPropertyValue>& out) {
        return As<IAAFTypeDefEnum>(f.Type(type))->CreateValueFromName(name, out.put());
    };
}
// Keeps its own copy of v and passes it in native layout. sizeof v has to equal the record's
// native size, or CreateValueFromStruct refuses it.
template <typename T>
auto RecordValue(aafUID_t type, T v)
{
    return [type, v](TestFile& f, ComPtr<IAAFPropertyValue>& out) {
        return As<IAAFTypeDefRecord>(f.Type(type))->CreateValueFromStruct(reinterpret_cast<aafMemConstPtr_t>(&v), sizeof v, out.put());
    };
}
// Captures a copy of the string, since the argument is usually a temporary. The length passed is
// in bytes with the terminator included: u"b" gives (1 + 1) x 2 = 4.
auto StringValue(const std::u16string& s)
{
    return [s](TestFile& f, ComPtr<IAAFPropertyValue>& out) {
        return As<IAAFTypeDefString>(f.Type(kAAFTypeID_String))
            ->CreateValueFromCString(reinterpret_cast<aafMemConstPtr_t>(s.c_str()), static_cast<aafUInt32>((s.size() + 1) * 2), out.put());
    };
}

// The two labels differ only in their second field, so a comparison that skipped part of the
// identifier could take one for the other.
const aafUID_t kLabelA{0x04010202, 0x0101, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
const aafUID_t kLabelB{0x04010202, 0x0102, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};

// Expands to four consecutive members of Row: set, one, an empty makeTwo and readsTwo. A local v1
// must be in scope, and it must be a const integer with a constant initializer, because the
// lambdas use it without capturing it. Pass v2 equal to v1 unless makeTwo is filled in afterwards.
#define TYPED_INT(I, Name, CType, v2)                                                           \
    [](IUnknown* u) { return Q<I>(u)->Set##Name(static_cast<CType>(v1)); }, Int(v1), nullptr, \
        [](IUnknown* u) { CType x{}; return Q<I>(u)->Get##Name(&x) == S_OK && x == static_cast<CType>(v2); }

// Wherever a row has a makeTwo, its two values differ, so a generic write that reports success but
// stores nothing is caught by the typed getter still returning value one.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    auto add = [&](Row r) { rows.push_back(std::move(r)); };
    {
        // Captured by value below: the lambdas run after this function has returned.
        const aafMobID_t one = TestMobID(1), two = TestMobID(2);
        add({"Mob MobID", kAAFClassID_MasterMob, kAAFPropID_Mob_MobID, [one](IUnknown* u) { return Q<IAAFMob>(u)->SetMobID(one); },
             Raw(one), RecordValue(kAAFTypeID_MobIDType, two), [two](IUnknown* u) {
                 aafMobID_t x{};
                 return Q<IAAFMob>(u)->GetMobID(&x) == S_OK && x == two;
             }});
    }
    // The dash and the two ideographs lie above U+00FF, so both bytes of a unit matter and a
    // narrowing conversion would show. GetName takes the buffer size in bytes, hence sizeof buf
    // and not 16.
    add({"Mob Name (non-ASCII)", kAAFClassID_CompositionMob, kAAFPropID_Mob_Name,
         [](IUnknown* u) { return Q<IAAFMob>(u)->SetName(u"Schnitt – 東京"); }, Chars(u"Schnitt – 東京"), StringValue(u"Zwei"),
         [](IUnknown* u) {
             aafCharacter buf[16];
             return Q<IAAFMob>(u)->GetName(buf, sizeof buf) == S_OK && std::u16string(buf) == u"Zwei";
         }});
    add({"Mob2 UsageCode", kAAFClassID_SourceMob, kAAFPropID_Mob_UsageCode,
         [](IUnknown* u) { return Q<IAAFMob2>(u)->SetUsageCode(kLabelA); }, Raw(kLabelA), RecordValue(kAAFTypeID_AUID, kLabelB),
         [](IUnknown* u) {
             aafUID_t x{};
             return Q<IAAFMob2>(u)->GetUsageCode(&x) == S_OK && x == kLabelB;
         }});
    add({"TimelineMobSlot EditRate", kAAFClassID_TimelineMobSlot, kAAFPropID_TimelineMobSlot_EditRate,
         [](IUnknown* u) { return Q<IAAFTimelineMobSlot>(u)->SetEditRate(aafRational_t{30000, 1001}); },
         Raw(aafRational_t{30000, 1001}), RecordValue(kAAFTypeID_Rational, aafRational_t{25, 1}), [](IUnknown* u) {
             aafRational_t r{};
             return Q<IAAFTimelineMobSlot>(u)->GetEditRate(&r) == S_OK && r.numerator == 25 && r.denominator == 1;
         }});
    {
        const std::int64_t v1 = 7;
        add({"MobSlot SlotID", kAAFClassID_TimelineMobSlot, kAAFPropID_MobSlot_SlotID, TYPED_INT(IAAFMobSlot, SlotID, aafSlotID_t, 9)});
        // Has to follow its add directly, since rows.back() is the row just pushed. The type named
        // here must be the property's own, because SetPropertyValue refuses a value of another
        // type.
        rows.back().makeTwo = IntValue(kAAFTypeID_UInt32, 9);
    }
    {
        // Without a makeTwo the same value is set twice, so the second argument of the macro
        // repeats v1. The negative number checks that the sign survives.
        const std::int64_t v1 = -3;
        add({"TimelineMobSlot Origin", kAAFClassID_TimelineMobSlot, kAAFPropID_TimelineMobSlot_Origin,
             TYPED_INT(IAAFTimelineMobSlot, Origin, aafPosition_t, -3)});
    }
    {
        const std::int64_t v1 = 250;
        add({"Component Length", kAAFClassID_Filler, kAAFPropID_Component_Length, TYPED_INT(IAAFComponent, Length, aafLength_t, 250)});
    }
    {
        const std::int64_t v1 = -2;
        add({"Pulldown PhaseFrame", kAAFClassID_Pulldown, kAAFPropID_Pulldown_PhaseFrame,
             TYPED_INT(IAAFPulldown, PhaseFrame, aafPhaseFrame_t, 3)});
        rows.back().makeTwo = IntValue(kAAFTypeID_Int32, 3);
    }
    {
        // The typed methods use a signed aafInt32 while value two is made as UInt32: the value
        // follows the property's type, not the method's signature.
        const std::int64_t v1 = 10;
        add({"CDCI ComponentWidth", kAAFClassID_CDCIDescriptor, kAAFPropID_CDCIDescriptor_ComponentWidth,
             TYPED_INT(IAAFCDCIDescriptor, ComponentWidth, aafInt32, 8)});
        rows.back().makeTwo = IntValue(kAAFTypeID_UInt32, 8);
    }
    {
        const std::int64_t v1 = -4;
        add({"CDCI PaddingBits", kAAFClassID_CDCIDescriptor, kAAFPropID_CDCIDescriptor_PaddingBits,
             TYPED_INT(IAAFCDCIDescriptor, PaddingBits, aafInt16, -6)});
        rows.back().makeTwo = IntValue(kAAFTypeID_Int16, -6);
    }
    {
        // Value one is set and compared as a number, value two is made from its name, so both ways
        // into the enumeration are covered.
        const std::int64_t v1 = kAAFRec601;
        add({"CDCI ColorSiting", kAAFClassID_CDCIDescriptor, kAAFPropID_CDCIDescriptor_ColorSiting,
             TYPED_INT(IAAFCDCIDescriptor, ColorSiting, aafColorSiting_t, kAAFCoSiting)});
        rows.back().makeTwo = EnumValue(kAAFTypeID_ColorSiting, u"CoSiting");
    }
    {
        const std::int64_t v1 = kAAFSeparateFields;
        add({"DigitalImage FrameLayout", kAAFClassID_RGBADescriptor, kAAFPropID_DigitalImageDescriptor_FrameLayout,
             TYPED_INT(IAAFDigitalImageDescriptor, FrameLayout, aafFrameLayout_t, kAAFOneField)});
        rows.back().makeTwo = EnumValue(kAAFTypeID_FrameLayout, u"OneField");
    }
    {
        const std::int64_t v1 = 4096;
        add({"DigitalImage ImageAlignmentFactor", kAAFClassID_CDCIDescriptor, kAAFPropID_DigitalImageDescriptor_ImageAlignmentFactor,
             TYPED_INT(IAAFDigitalImageDescriptor, ImageAlignmentFactor, aafUInt32, 512)});
        rows.back().makeTwo = IntValue(kAAFTypeID_UInt32, 512);
    }
    add({"DigitalImage Compression", kAAFClassID_CDCIDescriptor, kAAFPropID_DigitalImageDescriptor_Compression,
         [](IUnknown* u) { return Q<IAAFDigitalImageDescriptor>(u)->SetCompression(kLabelA); }, Raw(kLabelA),
         RecordValue(kAAFTypeID_AUID, kLabelB), [](IUnknown* u) {
             aafUID_t x{};
             return Q<IAAFDigitalImageDescriptor>(u)->GetCompression(&x) == S_OK && x == kLabelB;
         }});
    add({"FileDescriptor SampleRate", kAAFClassID_PCMDescriptor, kAAFPropID_FileDescriptor_SampleRate,
         [](IUnknown* u) { return Q<IAAFFileDescriptor>(u)->SetSampleRate(aafRational_t{48000, 1}); }, Raw(aafRational_t{48000, 1}),
         RecordValue(kAAFTypeID_Rational, aafRational_t{44100, 1}), [](IUnknown* u) {
             aafRational_t r{};
             return Q<IAAFFileDescriptor>(u)->GetSampleRate(&r) == S_OK && r.numerator == 44100;
         }});
    {
        const std::int64_t v1 = 6;
        add({"Sound ChannelCount", kAAFClassID_PCMDescriptor, kAAFPropID_SoundDescriptor_Channels,
             TYPED_INT(IAAFSoundDescriptor, ChannelCount, aafUInt32, 2)});
        rows.back().makeTwo = IntValue(kAAFTypeID_UInt32, 2);
    }
    {
        // The narrowest signed case: -20 is stored as the byte 0xEC, which ReadGeneric would
        // report as 236 without its sign extension.
        const std::int64_t v1 = -20;
        add({"Sound DialNorm", kAAFClassID_PCMDescriptor, kAAFPropID_SoundDescriptor_DialNorm,
             TYPED_INT(IAAFSoundDescriptor, DialNorm, aafInt8, -31)});
        rows.back().makeTwo = IntValue(kAAFTypeID_Int8, -31);
    }
    {
        const std::int64_t v1 = 1;
        // Written out because the accessors are SetIsLocked and IsLocked, which the macro cannot
        // form. A Boolean is read as an enumeration, so value one compares as the integer 1. In
        // the getter x starts at 1, so a call that wrote nothing would not pass for false.
        add({"Sound Locked", kAAFClassID_PCMDescriptor, kAAFPropID_SoundDescriptor_Locked, [](IUnknown* u) {
                 return Q<IAAFSoundDescriptor>(u)->SetIsLocked(1);
             }, Int(v1), EnumValue(kAAFTypeID_Boolean, u"kAAFFalse"), [](IUnknown* u) {
                 aafBoolean_t x = 1;
                 return Q<IAAFSoundDescriptor>(u)->IsLocked(&x) == S_OK && x == 0;
             }});
    }
    {
        const std::int64_t v1 = 4;
        add({"PCM BlockAlign", kAAFClassID_PCMDescriptor, kAAFPropID_PCMDescriptor_BlockAlign,
             TYPED_INT(IAAFPCMDescriptor, BlockAlign, aafUInt16, 6)});
        rows.back().makeTwo = IntValue(kAAFTypeID_UInt16, 6);
    }
    {
        const std::int64_t v1 = 2;
        add({"RGBA ScanningDirection", kAAFClassID_RGBADescriptor, kAAFPropID_RGBADescriptor_ScanningDirection,
             TYPED_INT(IAAFRGBADescriptor2, ScanningDirection, aafScanningDirection_t, 0)});
        rows.back().makeTwo = EnumValue(kAAFTypeID_ScanningDirection, u"LeftToRightTopToBottom");
    }
    {
        const std::int64_t v1 = 1024;
        add({"PCM PointsPerPeakValue", kAAFClassID_PCMDescriptor, kAAFPropID_PCMDescriptor_PointsPerPeakValue,
             TYPED_INT(IAAFPCMDescriptor, PointsPerPeakValue, aafUInt32, 256)});
        rows.back().makeTwo = IntValue(kAAFTypeID_UInt32, 256);
    }
    {
        // Value one is compared in all its bytes; for value two the year and the second stand for
        // the date half and the time half.
        const aafTimeStamp_t one{{2026, 12, 17}, {1, 2, 3, 4}}, two{{1999, 1, 2}, {23, 59, 58, 0}};
        add({"PCM PeakEnvelopeTimestamp", kAAFClassID_PCMDescriptor, kAAFPropID_PCMDescriptor_PeakEnvelopeTimestamp,
             [one](IUnknown* u) { return Q<IAAFPCMDescriptor>(u)->SetPeakEnvelopeTimestamp(one); }, Raw(one),
             RecordValue(kAAFTypeID_TimeStamp, two), [](IUnknown* u) {
                 aafTimeStamp_t x{};
                 return Q<IAAFPCMDescriptor>(u)->GetPeakEnvelopeTimestamp(&x) == S_OK && x.date.year == 1999 && x.time.second == 58;
             }});
    }
    // The method belongs to the general locator interface, yet the property it must write is the
    // URL string of the network locator.
    add({"Locator Path", kAAFClassID_NetworkLocator, kAAFPropID_NetworkLocator_URLString,
         [](IUnknown* u) { return Q<IAAFLocator>(u)->SetPath(u"file:///média/a.mxf"); }, Chars(u"file:///média/a.mxf"),
         StringValue(u"b"), [](IUnknown* u) {
             aafCharacter buf[4];
             return Q<IAAFLocator>(u)->GetPath(buf, sizeof buf) == S_OK && std::u16string(buf) == u"b";
         }});
    {
        // There is no value two here: the summary is set twice. The size is checked first, so the
        // bytes are fetched only when they fit the four-byte array.
        Generic summary;
        summary.bytes = {'R', 'I', 'F', 'F'};
        add({"WAVE Summary", kAAFClassID_WAVEDescriptor, kAAFPropID_WAVEDescriptor_Summary, [](IUnknown* u) {
                 aafUInt8 s[] = {'R', 'I', 'F', 'F'};
                 return Q<IAAFWAVEDescriptor>(u)->SetSummary(4, s);
             }, summary, nullptr, [](IUnknown* u) {
                 aafUInt32 size = 0;
                 aafUInt8 s[4] = {};
                 return Q<IAAFWAVEDescriptor>(u)->GetSummaryBufferSize(&size) == S_OK && size == 4 &&
                        Q<IAAFWAVEDescriptor>(u)->GetSummary(4, s) == S_OK && s[0] == 'R';
             }});
    }
    return rows;
}

// The framework builds a new fixture for each row, so each starts from a newly opened file. The
// ASSERT in SetUp keeps the test body from running when opening fails.
class TypedProperty : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_EQ(f.Open(), S_OK); }
    TestFile f;
};

TEST_P(TypedProperty, RoundTripsThroughPropertyValues)
{
    const Row& row = GetParam();
    auto obj = f.Create<IAAFObject>(row.cls);
    ASSERT_TRUE(obj);

    ComPtr<IAAFPropertyValue> value;
    // Shows that the value read later was put there by the typed setter and is no default. The
    // literal is unsigned, so it needs the cast to compare with the signed HRESULT.
    EXPECT_EQ(f.Value(obj.get(), row.pid, value), static_cast<HRESULT>(0x801200CF)) << "absent before it is written";

    ASSERT_EQ(row.set(obj.get()), S_OK);
    ASSERT_EQ(f.Value(obj.get(), row.pid, value), S_OK);
    Generic read;
    ASSERT_EQ(ReadGeneric(f, value.get(), read), S_OK);
    EXPECT_EQ(read.integer, row.one.integer);
    if (row.one.integer)
        EXPECT_EQ(read.i, row.one.i);
    else
        EXPECT_EQ(read.bytes, row.one.bytes);

    // The opposite direction: the value goes in through the generic call and comes out through the
    // typed getter. The definition is looked up through the object's own class, which also finds
    // properties declared by a parent class.
    if (row.makeTwo) {
        ComPtr<IAAFPropertyValue> two;
        ASSERT_EQ(row.makeTwo(f, two), S_OK);
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFPropertyDef> pd;
        obj->GetDefinition(cls.put());
        ASSERT_EQ(cls->LookupPropertyDef(row.pid, pd.put()), S_OK);
        ASSERT_EQ(obj->SetPropertyValue(pd.get(), two.get()), S_OK);
    } else {
        ASSERT_EQ(row.set(obj.get()), S_OK);
    }
    EXPECT_TRUE(row.readsTwo(obj.get()));
}

// Test names may hold only letters, digits and underscores, and must be unique. "Mob Name
// (non-ASCII)" becomes Mob_Name__non_ASCII_, so two rows that differ only in punctuation would
// clash.
INSTANTIATE_TEST_SUITE_P(Groups, TypedProperty, ::testing::ValuesIn(Rows()), [](const auto& info) {
    std::string name = info.param.name;
    for (auto& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

class PropertyErrors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(f.Open(), S_OK); }
    TestFile f;
};

// The order matters: the refused write has to come before SetEditRate, while the property is still
// absent.
TEST_F(PropertyErrors, WrongTypeSmallBufferAndNativeSize)
{
    auto slot = f.Create<IAAFTimelineMobSlot>(kAAFClassID_TimelineMobSlot);
    auto obj = As<IAAFObject>(slot);
    ComPtr<IAAFClassDef> cls;
    obj->GetDefinition(cls.put());
    ComPtr<IAAFPropertyDef> rateDef;
    ASSERT_EQ(cls->LookupPropertyDef(kAAFPropID_TimelineMobSlot_EditRate, rateDef.put()), S_OK);

    // An AUID value on a rational property is refused, and the property stays absent.
    const aafUID_t auid = kLabelA;
    ComPtr<IAAFPropertyValue> wrong;
    ASSERT_EQ(As<IAAFTypeDefRecord>(f.Type(kAAFTypeID_AUID))
                  ->CreateValueFromStruct(reinterpret_cast<aafMemConstPtr_t>(&auid), sizeof auid, wrong.put()),
              S_OK);
    EXPECT_EQ(obj->SetPropertyValue(rateDef.get(), wrong.get()), static_cast<HRESULT>(0x801200CC));
    // Preset to the wrong answer, so a call that left it untouched would fail the check below.
    aafBoolean_t present = 1;
    EXPECT_EQ(obj->IsPropertyPresent(rateDef.get(), &present), S_OK);
    EXPECT_EQ(present, 0);

    // GetStruct takes only the record's native size.
    ASSERT_EQ(slot->SetEditRate(aafRational_t{24000, 1001}), S_OK);
    ComPtr<IAAFPropertyValue> rate;
    ASSERT_EQ(obj->GetPropertyValue(rateDef.get(), rate.put()), S_OK);
    auto rec = As<IAAFTypeDefRecord>(f.Type(kAAFTypeID_Rational));
    // As large as the biggest size tried below, so even a read that was wrongly accepted would
    // stay inside the buffer.
    std::uint8_t buf[16] = {};
    // A rational takes 8 bytes. The sizes cover half of it, one byte less, one byte more and
    // double, so a larger buffer is refused just like a smaller one.
    for (aafUInt32 size : {4u, 7u, 9u, 16u})
        EXPECT_EQ(rec->GetStruct(rate.get(), buf, size), static_cast<HRESULT>(0x801200D0)) << size;
    EXPECT_EQ(rec->GetStruct(rate.get(), buf, 8), S_OK);
    // 16 is the right size for an AUID, so this refusal can only come from the value's type, and
    // its code differs from the one for a wrong size.
    EXPECT_EQ(As<IAAFTypeDefRecord>(f.Type(kAAFTypeID_AUID))->GetStruct(rate.get(), buf, 16), static_cast<HRESULT>(0x801200CC));
    EXPECT_EQ(rec->CreateValueFromStruct(buf, 12, wrong.put()), static_cast<HRESULT>(0x801200D0));

    // A name buffer one unit short.
    auto mob = f.Create<IAAFMob>(kAAFClassID_MasterMob);
    ASSERT_EQ(mob->SetName(u"Clip"), S_OK);
    aafUInt32 len = 0;
    ASSERT_EQ(mob->GetNameBufLen(&len), S_OK);
    EXPECT_EQ(len, 10u) << "(4 + 1) x 2 bytes";
    aafCharacter name[5];
    // Eight bytes would hold the four letters but not the terminator, and the call must fail
    // rather than cut the name.
    EXPECT_EQ(mob->GetName(name, len - 2), static_cast<HRESULT>(0x8012006F));
    EXPECT_EQ(mob->GetName(name, len), S_OK);
    EXPECT_EQ(std::u16string(name), u"Clip");

    // An enumeration refuses a value it does not name.
    auto cdci = f.Create<IAAFCDCIDescriptor>(kAAFClassID_CDCIDescriptor);
    EXPECT_EQ(cdci->SetColorSiting(77), static_cast<HRESULT>(0x80120112));
}

} // namespace
