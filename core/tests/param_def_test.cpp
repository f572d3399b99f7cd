// Parameter definitions: names, attributes, ranges, the "POT " stream form
// against golden files, hostile streams, and the dictionary stack.
#include "param_dict_double.h"
#include "stream_test_support.h"

#include <corbel/param_def.h>
#include <corbel/param_dict.h>
#include <platform/resource.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace corbel_test;

namespace {

// Describe stamps this identifier on every description it builds. Its Data1, 0x11223344, shows up
// as 287454020 in the text form of a definition.
constexpr GUID kId = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
// An identifier that no definition here carries. It serves as the key of a free attribute and as
// the id that IsA must turn down.
constexpr GUID kOther = {0x0BADF00D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Gives back the single reference a new definition starts with, so a DefPtr has to own that
// reference and not merely borrow the pointer.
struct DefReleaser {
    void operator()(IKQParamDef* d) const
    {
        if (d)
            d->Release();
    }
};
using DefPtr = std::unique_ptr<IKQParamDef, DefReleaser>;

// Sets a fixed identifier, classification and capabilities, and leaves the range and default
// pointers null. The name pointers are stored as given, so the strings must live until a
// definition has been built from the result.
QKQDefinition Describe(VARTYPE vt, BOOL shareable, const wchar_t* p = L"gain", const wchar_t* s = L"Gain",
                       const wchar_t* l = L"Output gain")
{
    QKQDefinition d{};
    d.guid = kId;
    d.bShareable = shareable;
    d.usClassification = 0x0001;
    d.usCapabilities = 0x0005;
    d.vt = vt;
    d.pszParamName = p;
    d.pszShortName = s;
    d.pszLongName = l;
    return d;
}

// Makes a value of any numeric type by converting from a double. A double holds every 32-bit
// integer exactly, so a limit such as 4294967295 reaches VT_UI4 unrounded. The results own no
// memory and need no clearing.
KQVARIANT Var(VARTYPE vt, double value)
{
    KQVARIANT v, in;
    KQVariantInit(&v);
    KQVariantInit(&in);
    in.vt = VT_R8;
    in.dblVal = value;
    // ADD_FAILURE marks the test as failed but lets it run on, because the fatal gtest macros
    // cannot be used in a function that returns a value.
    if (FAILED(KQVariantChangeType(&v, &in, vt)))
        ADD_FAILURE() << "cannot make a test value of type " << vt;
    return v;
}

// Saves through IPersistStream, as a client would, and returns everything written. It passes TRUE
// for the clear-dirty argument, which matters to the IsDirty check in the golden test.
Bytes SaveBytes(IKQParamDef* def)
{
    IPersistStream* persist = nullptr;
    EXPECT_EQ(def->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    StreamHolder out;
    EXPECT_EQ(persist->Save(out.stream, TRUE), S_OK);
    persist->Release();
    return StreamBytes(out.stream);
}

// Returns the result of Load without judging it, so that tests of refused streams can use it too.
HRESULT LoadBytes(IKQParamDef* def, const Bytes& bytes, ULONGLONG* position = nullptr)
{
    IPersistStream* persist = nullptr;
    def->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    StreamHolder in(bytes);
    HRESULT hr = persist->Load(in.stream);
    persist->Release();
    // The position is read after a failed load as well, which is how the tests see that a refused
    // stream was put back to its start.
    if (position)
        *position = StreamPosition(in.stream);
    return hr;
}

// Reads one name through a buffer of the given size, which counts the terminator: with size 7,
// "Output gain" comes back as "Output". The buffer starts full of question marks, so a missing
// terminator would show up in the result.
std::wstring Name(IKQParamDef* def, int which, ULONG size = 256)
{
    std::wstring buffer(size, L'?');
    // Selects 0 for the parameter name, 1 for the short name and any other number for the long
    // name.
    HRESULT hr = which == 0   ? def->GetParamName(buffer.data(), size)
                 : which == 1 ? def->GetShortName(buffer.data(), size)
                              : def->GetLongName(buffer.data(), size);
    EXPECT_EQ(hr, S_OK);
    return buffer.c_str();
}

// What a definition says about itself, to show that a refused load changed nothing.
std::string Describe(IKQParamDef* def)
{
    // For the definition in short.bin the text is "gainGainOutput
    // gain|2|5|1|287454020|32767.000000". The lower limit, the suggested range and the default are
    // left out, so a difference there shows only in the saved bytes.
    std::string text;
    for (int i = 0; i < 3; ++i)
        for (wchar_t c : Name(def, i))
            text += static_cast<char>(c);
    // The narrowing above keeps only the low byte of each character, which is enough for the plain
    // ASCII names used here.
    VARTYPE vt = 0;
    def->GetVariantType(&vt);
    GUID id{};
    def->GetGUID(&id);
    text += "|" + std::to_string(vt) + "|" + std::to_string(def->GetCapabilities()) + "|" +
            std::to_string(def->GetClassification()) + "|" + std::to_string(id.Data1);
    KQVARIANT lo, hi;
    KQVariantInit(&lo);
    KQVariantInit(&hi);
    // Plain and text definitions have no range and fail this call, so their text simply ends with
    // the identifier.
    if (SUCCEEDED(def->GetValidRange(&lo, &hi))) {
        KQVARIANT d;
        KQVariantInit(&d);
        // The upper limit goes through a double, so one line of code prints it for every numeric
        // type.
        KQVariantChangeType(&d, &hi, VT_R8);
        text += "|" + std::to_string(d.dblVal);
    }
    KQVariantClear(&lo);
    KQVariantClear(&hi);
    return text;
}

// Ties a fixture file to the two ways of getting its definition. Both functions return a new
// object whose one reference the caller must take over, which the tests do with a DefPtr.
struct GoldenCase {
    const char* file;
    std::function<IKQParamDef*()> make;  // the definition the file holds
    std::function<IKQParamDef*()> blank; // a default-constructed one of its class
    CLSID clsid;
};

// Takes the suggested minimum and maximum, the valid minimum and maximum, then the default, in
// that order. All five share one deduced type, so mixing 0 and 1.0 in a call does not compile.
template <class D, class T> IKQParamDef* Bounded(VARTYPE vt, T a, T b, T c, T e, T f)
{
    // These values live only until the function returns, and the description merely points at
    // them, so the constructor of D has to copy what it keeps.
    KQVARIANT v[5] = {Var(vt, a), Var(vt, b), Var(vt, c), Var(vt, e), Var(vt, f)};
    QKQDefinition d = Describe(vt, TRUE);
    d.pSuggestedMin = &v[0];
    d.pSuggestedMax = &v[1];
    d.pValidMin = &v[2];
    d.pValidMax = &v[3];
    d.pDefault = &v[4];
    return new D(&d);
}

// Both the round trip test and the truncation test walk this table, so a new kind added here gets
// both checks. Each entry must build exactly what its fixture holds, down to limits and names.
const GoldenCase kGolden[] = {
    {"plain.bin",
     [] {
         auto d = Describe(VT_R8, FALSE);
         return static_cast<IKQParamDef*>(new CKQParamDef(&d));
     },
     [] { return static_cast<IKQParamDef*>(new CKQParamDef); }, CLSID_KQParamDef},
    {"no_names.bin",
     [] {
         // The three name pointers stay null here; after loading, such a name reads as an empty
         // string and not as an error.
         QKQDefinition d{};
         d.guid = kId;
         d.vt = VT_I4;
         d.usClassification = 0x8000;
         return static_cast<IKQParamDef*>(new CKQParamDef(&d));
     },
     [] { return static_cast<IKQParamDef*>(new CKQParamDef); }, CLSID_KQParamDef},
    {"double.bin", [] { return Bounded<CKQParamDefBoundedDouble>(VT_R8, -1.0, 1.0, -10.0, 10.0, 0.5); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedDouble); }, DEFCLSID_KQParamDefBoundedDouble},
    {"float.bin", [] { return Bounded<CKQParamDefBoundedFloat>(VT_R4, -1.0, 1.0, -10.0, 10.0, 0.5); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedFloat); }, DEFCLSID_KQParamDefBoundedFloat},
    {"long.bin", [] { return Bounded<CKQParamDefBoundedLong>(VT_I4, -100.0, 100.0, -2147483648.0, 2147483647.0, 7.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedLong); }, DEFCLSID_KQParamDefBoundedLong},
    {"ulong.bin", [] { return Bounded<CKQParamDefBoundedULong>(VT_UI4, 0.0, 100.0, 0.0, 4294967295.0, 7.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedULong); }, DEFCLSID_KQParamDefBoundedULong},
    {"short.bin", [] { return Bounded<CKQParamDefBoundedShort>(VT_I2, -100.0, 100.0, -32768.0, 32767.0, -7.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedShort); }, DEFCLSID_KQParamDefBoundedShort},
    {"ushort.bin", [] { return Bounded<CKQParamDefBoundedUShort>(VT_UI2, 0.0, 100.0, 0.0, 65535.0, 7.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedUShort); }, DEFCLSID_KQParamDefBoundedUShort},
    {"char.bin", [] { return Bounded<CKQParamDefBoundedChar>(VT_I1, -10.0, 10.0, -128.0, 127.0, -3.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedChar); }, DEFCLSID_KQParamDefBoundedChar},
    {"uchar.bin", [] { return Bounded<CKQParamDefBoundedUChar>(VT_UI1, 0.0, 10.0, 0.0, 255.0, 3.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedUChar); }, DEFCLSID_KQParamDefBoundedUChar},
    {"bool.bin", [] { return Bounded<CKQParamDefBoundedBool>(VT_BOOL, 0.0, 1.0, 0.0, 1.0, 1.0); },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefBoundedBool); }, DEFCLSID_KQParamDefBoundedBool},
    {"string.bin",
     [] {
         // The description is not shareable, because the maximum length is set after construction
         // and a fixed definition refuses that change.
         QKQDefinition d = Describe(VT_BSTR, FALSE, L"title", L"Title", L"Clip title");
         d.usCapabilities = 0x0004;
         auto* def = new CKQParamDefString(&d);
         CKQVariant max(ULONG(64));
         def->SetAttribute(KQATTR_MaxLength, max);
         return static_cast<IKQParamDef*>(def);
     },
     [] { return static_cast<IKQParamDef*>(new CKQParamDefString); }, CLSID_KQParamDefString},
};

} // namespace

// Checks the stream form in three steps: a freshly built definition saves the golden bytes, a
// blank one loads them, and the loaded one saves the same bytes again. The last step also covers
// fields that the text form leaves out.
TEST(ParamDefStream, EachKindSavesItsGoldenBytesAndLoadsThemBack)
{
    for (const auto& c : kGolden) {
        SCOPED_TRACE(c.file);
        const Bytes golden = LoadFixture(std::string("param_defs/") + c.file);
        DefPtr def(c.make());
        EXPECT_EQ(SaveBytes(def.get()), golden);

        IPersistStream* persist = nullptr;
        ASSERT_EQ(def->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
        ULARGE_INTEGER size{};
        // IPersistStream allows GetSizeMax to return a mere upper bound, but here it must be the
        // exact number of bytes saved.
        EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
        EXPECT_EQ(size.QuadPart, golden.size());
        CLSID clsid{};
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, c.clsid);
        // SaveBytes has just asked for the dirty flag to be cleared, yet the definition must still
        // report itself as dirty.
        EXPECT_EQ(persist->IsDirty(), S_OK);
        persist->Release();

        DefPtr loaded(c.blank());
        ULONGLONG position = 0;
        ASSERT_EQ(LoadBytes(loaded.get(), golden, &position), S_OK);
        // Load must stop right behind its own data, so that whatever follows in a larger stream
        // can be read next.
        EXPECT_EQ(position, golden.size());
        EXPECT_EQ(Describe(loaded.get()), Describe(def.get()));
        EXPECT_EQ(SaveBytes(loaded.get()), golden);
    }
}

// Compares the loaded fields with literal numbers, which a round trip alone cannot do: an error
// made alike in saving and loading would cancel out there.
TEST(ParamDefStream, LoadedFieldsAndValuesAreTheStoredOnes)
{
    DefPtr def(new CKQParamDefBoundedShort);
    ASSERT_EQ(LoadBytes(def.get(), LoadFixture("param_defs/short.bin")), S_OK);
    EXPECT_EQ(Name(def.get(), 2), L"Output gain");
    EXPECT_TRUE(def->IsShareable());
    EXPECT_FALSE(def->IsStatic());
    EXPECT_EQ(def->GetCapabilities(), 0x0005);
    // The three variants are reused without clearing, which is fine for VT_I2 because such a value
    // owns no memory.
    KQVARIANT lo, hi, dflt;
    KQVariantInit(&lo);
    KQVariantInit(&hi);
    KQVariantInit(&dflt);
    ASSERT_EQ(def->GetSuggestedRange(&lo, &hi), S_OK);
    EXPECT_EQ(lo.vt, VT_I2);
    EXPECT_EQ(lo.iVal, -100);
    EXPECT_EQ(hi.iVal, 100);
    ASSERT_EQ(def->GetValidRange(&lo, &hi), S_OK);
    EXPECT_EQ(lo.iVal, -32768);
    EXPECT_EQ(hi.iVal, 32767);
    ASSERT_EQ(def->GetDefaultValue(&dflt), S_OK);
    EXPECT_EQ(dflt.iVal, -7);

    // The fixture without names has no range or capabilities either, so the classification 0x8000
    // is the field that shows its contents were read.
    DefPtr none(new CKQParamDef);
    ASSERT_EQ(LoadBytes(none.get(), LoadFixture("param_defs/no_names.bin")), S_OK);
    EXPECT_EQ(Name(none.get(), 0), L"");
    EXPECT_EQ(none->GetClassification(), 0x8000);
}

// A failed Load has to be without effect: the stream goes back to position 0 and the definition
// keeps its old fields. Load therefore cannot store anything until the whole chunk has proved
// good.
TEST(ParamDefStream, RefusedStreamsLeaveTheStreamAndTheDefinitionAsTheyWere)
{
    const Bytes golden = LoadFixture("param_defs/double.bin");
    // Changes one byte in a fresh copy, so the cases do not build on each other. The offset must
    // lie inside the golden data.
    auto mutate = [&](std::size_t at, BYTE value) {
        Bytes b = golden;
        b[at] = value;
        return b;
    };
    // The four bytes set below are stored low byte first and give 0x7FFFFFFF, or 2147483647
    // characters. At two bytes each that is 4294967294 bytes, too many for a signed 32-bit size.
    Bytes hugeName = golden;
    // The parameter name's count claims two thousand million characters.
    hugeName[36] = 0xFF;
    hugeName[37] = 0xFF;
    hugeName[38] = 0xFF;
    hugeName[39] = 0x7F;
    Bytes ansiName = golden;
    ansiName[39] = 0x80; // four ANSI bytes where UTF-16 is expected: fits, but is not this form
    Bytes shortChunk = golden;
    shortChunk[8] = static_cast<BYTE>(golden[8] - 10); // the chunk ends inside the typed values
    // An expected value of 0 means that any failure will do. Bytes 0, 6 and 9 belong to the tag,
    // the version and the chunk size; setting byte 9 to 0x10 makes the size at least 4096.
    const struct {
        const char* what;
        Bytes bytes;
        HRESULT expected;
    } cases[] = {
        {"another chunk first", mutate(0, 'Q'), STG_E_INVALIDHEADER},
        {"another version", mutate(6, '2'), STG_E_OLDFORMAT},
        {"a name longer than the chunk", hugeName, STG_E_INVALIDHEADER},
        {"a chunk shorter than its fields", shortChunk, 0},
        {"a chunk larger than the stream", mutate(9, 0x10), STG_E_INVALIDHEADER},
        {"an empty stream", Bytes{}, STG_E_INVALIDHEADER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These limits differ from the ones in the golden file, so a half-done load would show:
        // the upper limit in the text would change from 5 to 10.
        DefPtr def(Bounded<CKQParamDefBoundedDouble>(VT_R8, 2.0, 3.0, 4.0, 5.0, 6.0));
        const std::string before = Describe(def.get());
        // Starts at a value other than 0, so the check below passes only if the position was
        // really read back as 0.
        ULONGLONG position = 99;
        const HRESULT hr = LoadBytes(def.get(), c.bytes, &position);
        EXPECT_TRUE(FAILED(hr));
        if (c.expected) {
            EXPECT_EQ(hr, c.expected);
        }
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(Describe(def.get()), before);
    }
    // Every truncation of every golden file is refused cleanly.
    for (const auto& c : kGolden) {
        const Bytes g = LoadFixture(std::string("param_defs/") + c.file);
        // Cuts at every length from 0 up to one byte short of the whole, so each field boundary
        // and each place inside a field is hit. A new blank definition per cut keeps one failure
        // from hiding the next.
        for (std::size_t n = 0; n < g.size(); ++n) {
            DefPtr def(c.blank());
            const std::string before = Describe(def.get());
            ULONGLONG position = 99;
            EXPECT_TRUE(FAILED(LoadBytes(def.get(), Bytes(g.begin(), g.begin() + n), &position)))
                << c.file << " cut at " << n;
            EXPECT_EQ(position, 0u);
            EXPECT_EQ(Describe(def.get()), before);
        }
    }
    DefPtr def(new CKQParamDef);
    IPersistStream* persist = nullptr;
    def->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    // Null arguments are reported as E_POINTER by all three methods and must not be dereferenced.
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(persist->Save(nullptr, FALSE), E_POINTER);
    EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
    persist->Release();
    (void)ansiName;
}

TEST(ParamDefStream, ResourceNamesAreSavedAsTheirTextsWithoutTheirFlags)
{
    // The address of a static serves as a module handle that no other test uses.
    static int moduleTag;
    const HINSTANCE module = &moduleTag;
    const platform::StringResource table[] = {{101, L"gain"}, {102, L"Gain"}, {103, L"Output gain"}};
    platform::RegisterStringTable(module, table, 3);
    // Has the same identifier, classification, capabilities, type and texts as the definition in
    // plain.bin, but names them by string number. That is why one flag byte is all that differs in
    // the saved form.
    DefPtr def(new CKQParamDef(kId, &module, 0x0001, 0x0005, VT_R8, 101, 102, 103));
    EXPECT_TRUE(def->IsStatic());
    EXPECT_EQ(Name(def.get(), 2), L"Output gain");
    const Bytes bytes = SaveBytes(def.get());
    Bytes expected = LoadFixture("param_defs/plain.bin");
    expected[28] = 0x08; // static, and no resource or module flags
    EXPECT_EQ(bytes, expected);

    // A shared definition from a description loads its texts at once.
    QKQDefinition d = Describe(VT_R8, TRUE, nullptr, nullptr, nullptr);
    // With this flag set the names come from the string numbers, so the three null name pointers
    // passed above do not matter.
    d.bResourceNames = TRUE;
    d.hModule = module;
    d.uiParamNameId = 101;
    d.uiShortNameId = 999; // not in the table
    d.uiLongNameId = 0;
    DefPtr shared(new CKQParamDef(&d));
    // The table goes away before the names are read. The shared definition still answers because
    // it took its texts when it was built, while the static one looks its texts up on each call
    // and now fails.
    platform::UnregisterStringTable(module);
    EXPECT_EQ(Name(shared.get(), 0), L"gain");
    // A number missing from the table yields this fixed text and S_OK, whereas number 0 means no
    // name and yields an empty one.
    EXPECT_EQ(Name(shared.get(), 1), L"Error loading string tables");
    EXPECT_EQ(Name(shared.get(), 2), L"");

    // An unloadable string is a failure, not an unfilled buffer.
    wchar_t buffer[8] = L"junk";
    EXPECT_EQ(def->GetShortName(buffer, 8), E_FAIL);
    EXPECT_EQ(buffer[0], L'\0');
    IPersistStream* persist = nullptr;
    def->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    StreamHolder out;
    // The stream form holds the texts themselves, so Save cannot succeed once they can no longer
    // be loaded.
    EXPECT_EQ(persist->Save(out.stream, FALSE), E_FAIL);
    persist->Release();
}

TEST(ParamDef, NamesAreCutToTheBufferAndRefuseEmptyBuffers)
{
    auto d = Describe(VT_R8, FALSE);
    DefPtr def(new CKQParamDef(&d));
    // Seven characters hold the six of "Output" and the terminator; a size of 1 leaves room for
    // the terminator alone.
    EXPECT_EQ(Name(def.get(), 2, 7), L"Output");
    EXPECT_EQ(Name(def.get(), 2, 1), L"");
    wchar_t c = L'x';
    EXPECT_EQ(def->GetLongName(&c, 0), E_INVALIDARG);
    EXPECT_EQ(def->GetParamName(nullptr, 4), E_POINTER);
    static int moduleTag;
    const HINSTANCE module = &moduleTag;
    // No string table is registered for this module, so success with an empty name means that
    // 0xFFFFFFFF counts as no name and is not looked up.
    DefPtr ids(new CKQParamDef(kId, &module, 0, 0, VT_R8, 0, 0xFFFFFFFFu, 0));
    EXPECT_EQ(Name(ids.get(), 1), L"");
}

// Covers attributes kept in the map, attributes answered from the definition's own fields, and the
// rules for capabilities, interfaces and identity.
TEST(ParamDef, AttributesCapabilitiesAndInterfaces)
{
    auto d = Describe(VT_R8, FALSE);
    DefPtr def(new CKQParamDef(&d));
    CKQVariant first(LONG(1), VT_I4), second(LONG(2), VT_I4);
    // The first value stored under a key wins. A second one is answered with S_FALSE, which still
    // passes SUCCEEDED, and is dropped.
    EXPECT_EQ(def->SetAttribute(kOther, first), S_OK);
    EXPECT_EQ(def->SetAttribute(kOther, second), S_FALSE);
    CKQVariant out;
    EXPECT_EQ(def->GetAttribute(kOther, out), S_OK);
    EXPECT_TRUE(out == first);
    // A key that was never set gives S_FALSE and leaves the caller's variant alone, so the 9 has
    // to survive.
    CKQVariant untouched(LONG(9), VT_I4);
    EXPECT_EQ(def->GetAttribute(GUID{7}, untouched), S_FALSE);
    EXPECT_EQ(static_cast<const KQVARIANT*>(untouched)->lVal, 9);

    // Range and default attributes are the definition's, never the map's.
    EXPECT_EQ(def->SetAttribute(KQATTR_ValidMin, first), S_OK);
    CKQVariant range;
    EXPECT_EQ(def->GetAttribute(KQATTR_ValidMin, range), E_NOTIMPL);
    CKQVariant dflt;
    // This definition has no default, so the call gives S_FALSE together with a value of the
    // definition's own type.
    EXPECT_EQ(def->GetAttribute(KQATTR_DefaultValue, dflt), S_FALSE);
    EXPECT_EQ(dflt.GetType(), VT_R8);
    CKQVariant vt, name;
    EXPECT_EQ(def->GetAttribute(KQATTR_VariantType, vt), S_OK);
    EXPECT_EQ(vt.GetType(), VT_UI2);
    EXPECT_EQ(vt.Get().uiVal, VT_R8);
    EXPECT_EQ(def->GetAttribute(KQATTR_LongName, name), S_OK);
    EXPECT_EQ(std::wstring(name.Get().pwszVal), L"Output gain");
    EXPECT_EQ(def->SetAttribute(KQATTR_ShortName, first), E_NOTIMPL);

    // Setting the capabilities to what they already are gives S_FALSE; a real change gives S_OK. A
    // shared definition refuses the call, since all of its users would see the change.
    EXPECT_EQ(def->SetCapabilities(0x0005), S_FALSE);
    EXPECT_EQ(def->SetCapabilities(0x0001), S_OK);
    EXPECT_EQ(def->GetCapabilities(), 0x0001);
    auto sd = Describe(VT_R8, TRUE);
    DefPtr shared(new CKQParamDef(&sd));
    EXPECT_EQ(shared->SetCapabilities(0), E_FAIL);

    // Starts as a non-null pointer to show that a refused QueryInterface sets it to null.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(def->QueryInterface(GUID{3}, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(def->QueryInterface(IID_IKQParamDef, nullptr), E_POINTER);
    ASSERT_EQ(def->QueryInterface(IID_IUnknown, &p), S_OK);
    // Drops the reference that QueryInterface just added; the 1 that remains is the one the DefPtr
    // owns.
    EXPECT_EQ(def->Release(), 1u);
    EXPECT_TRUE(def->IsA(kId));
    EXPECT_FALSE(def->IsA(kOther));

    // The base object lives on the stack, so the scope ends its life and not the reference count.
    CKQBaseParamDef base(kId);
    EXPECT_EQ(base.AddRef(), 1u);
    EXPECT_EQ(base.GetClassification(), 0x8000);
    EXPECT_EQ(base.SetCapabilities(1), E_FAIL);
    EXPECT_EQ(base.GetDefaultValue(dflt), E_NOTIMPL);
    EXPECT_EQ(base.GetGUID(nullptr), E_POINTER);
}

TEST(TypedParamDef, RangesDefaultsAndValidity)
{
    // No range is given, so the definition falls back to the full range of its type. Both ends
    // count as valid values, as DBL_MAX shows.
    QKQDefinition d = Describe(VT_R8, FALSE);
    CKQVariant zero(0.0);
    d.pDefault = zero;
    DefPtr dbl(new CKQParamDefBoundedDouble(&d));
    CKQVariant lo, hi;
    ASSERT_EQ(dbl->GetValidRange(lo, hi), S_OK);
    EXPECT_EQ(lo.Get().dblVal, -DBL_MAX);
    EXPECT_EQ(hi.Get().dblVal, DBL_MAX);
    BOOL valid = FALSE;
    EXPECT_EQ(dbl->IsValidValue(CKQVariant(DBL_MAX), &valid), S_OK);
    EXPECT_TRUE(valid);
    // Every ordered comparison with NaN is false, so a test that only looks for values below the
    // minimum or above the maximum would let it through. The answer is FALSE with S_OK, not an
    // error.
    EXPECT_EQ(dbl->IsValidValue(CKQVariant(std::nan("")), &valid), S_OK);
    EXPECT_FALSE(valid);
    // A value of another type is converted, not read as raw bits.
    EXPECT_EQ(dbl->IsValidValue(CKQVariant(LONG(5), VT_I4), &valid), S_OK);
    EXPECT_TRUE(valid);
    EXPECT_EQ(dbl->IsValidValue(CKQVariant(L"not a number", VT_BSTR), &valid), S_OK);
    EXPECT_FALSE(valid);

    QKQDefinition ud = Describe(VT_UI4, FALSE);
    // Read as a signed number this maximum would be -1 and lie below 0, so the comparison has to
    // be unsigned. The VT_I4 value -1 further down has the same 32 bits and must still be invalid.
    CKQVariant top(ULONG(0xFFFFFFFFu));
    ud.pValidMax = top;
    ud.pDefault = top;
    DefPtr ulong(new CKQParamDefBoundedULong(&ud));
    EXPECT_EQ(ulong->IsValidValue(top, &valid), S_OK);
    EXPECT_TRUE(valid);
    EXPECT_EQ(ulong->IsValidValue(CKQVariant(LONG(-1), VT_I4), &valid), S_OK);
    EXPECT_FALSE(valid);

    QKQDefinition sd = Describe(VT_I2, FALSE);
    CKQVariant s0(short(0));
    sd.pDefault = s0;
    DefPtr shrt(new CKQParamDefBoundedShort(&sd));
    // 70000 is 65536 + 4464, so a check of the low 16 bits alone would see 4464 and accept it.
    EXPECT_EQ(shrt->IsValidValue(CKQVariant(LONG(70000), VT_I4), &valid), S_OK);
    EXPECT_FALSE(valid); // 70000 does not fit in 16 bits; its low bits are not read
    EXPECT_EQ(shrt->IsValidValue(CKQVariant(LONG(-5), VT_I4), &valid), S_OK);
    EXPECT_TRUE(valid);

    QKQDefinition fd = Describe(VT_R8, FALSE); // a float definition of another own type
    fd.pDefault = zero;
    DefPtr flt(new CKQParamDefBoundedFloat(&fd));
    // The suggested range keeps the float type of the class, while the valid range follows the
    // VT_R8 given in the description.
    ASSERT_EQ(flt->GetSuggestedRange(lo, hi), S_OK);
    EXPECT_EQ(lo.GetType(), VT_R4);
    EXPECT_EQ(hi.Get().fltVal, FLT_MAX);
    ASSERT_EQ(flt->GetValidRange(lo, hi), S_OK);
    EXPECT_EQ(lo.GetType(), VT_R8);

    QKQDefinition ld = Describe(VT_I4, FALSE);
    CKQVariant l0(LONG(0), VT_I4);
    ld.pDefault = l0;
    DefPtr lng(new CKQParamDefBoundedLong(&ld));
    // A limit must have exactly the definition's type: a short 5 is refused although it would fit,
    // and so is a null pointer. After the VT_I4 value 5 is accepted, 6 is out of range.
    EXPECT_EQ(lng->SetAttribute(KQATTR_ValidMax, CKQVariant(short(5))), E_FAIL);
    EXPECT_EQ(lng->SetAttribute(KQATTR_ValidMax, nullptr), E_FAIL);
    EXPECT_EQ(lng->SetAttribute(KQATTR_ValidMax, CKQVariant(LONG(5), VT_I4)), S_OK);
    EXPECT_EQ(lng->IsValidValue(CKQVariant(LONG(6), VT_I4), &valid), S_OK);
    EXPECT_FALSE(valid);
    CKQVariant max;
    EXPECT_EQ(lng->GetAttribute(KQATTR_ValidMax, max), S_OK);
    EXPECT_EQ(max.Get().lVal, 5);
    // Static and shared definitions keep their ranges.
    static HINSTANCE noModule = nullptr;
    DefPtr fixed(new CKQParamDefBoundedLong(kId, &noModule, 0, 0, VT_I4, 0, 1, 0, 1, 0, 0, 0, 0, 0));
    EXPECT_EQ(fixed->SetAttribute(KQATTR_DefaultValue, CKQVariant(LONG(1), VT_I4)), E_FAIL);

    // A boolean keeps 0 or 1 in its stream form.
    DefPtr boolean(new CKQParamDefBoundedBool(kId, &noModule, 0, 0, VT_BOOL, 0, 1, 0, -1, 0, 0, 0, 0, 0));
    const Bytes saved = SaveBytes(boolean.get());
    EXPECT_EQ(saved[saved.size() - 2], 1);
    DefPtr reloaded(new CKQParamDefBoundedBool);
    ASSERT_EQ(LoadBytes(reloaded.get(), saved), S_OK);
    ASSERT_EQ(reloaded->GetValidRange(lo, hi), S_OK);
    EXPECT_EQ(hi.Get().boolVal, 1);
}

TEST(TypedParamDef, TextAndObjectDefinitions)
{
    QKQDefinition d = Describe(VT_BSTR, FALSE);
    DefPtr text(new CKQParamDefString(&d));
    // With a maximum length of 0 only the empty text is valid, so one character is enough to fail.
    CKQVariant zero(ULONG(0));
    EXPECT_EQ(text->SetAttribute(KQATTR_MaxLength, zero), S_OK);
    BOOL valid = TRUE;
    EXPECT_EQ(text->IsValidValue(CKQVariant(L"", VT_BSTR), &valid), S_OK);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text->IsValidValue(CKQVariant(L"a", VT_LPWSTR), &valid), S_OK);
    EXPECT_FALSE(valid);
    // A value that is not text is an error here, unlike in the numeric definitions, which answer
    // S_OK and FALSE. The flag is still set to FALSE.
    EXPECT_EQ(text->IsValidValue(CKQVariant(LONG(1), VT_I4), &valid), E_UNEXPECTED);
    EXPECT_FALSE(valid);
    // In COM a null BSTR means an empty string, so it has to pass even with a maximum length of 0.
    KQVARIANT nullText;
    KQVariantInit(&nullText);
    nullText.vt = VT_BSTR;
    EXPECT_EQ(text->IsValidValue(&nullText, &valid), S_OK);
    EXPECT_TRUE(valid);
    CKQVariant range;
    EXPECT_EQ(text->GetValidRange(range, range), E_NOTIMPL);

    static HINSTANCE noModule = nullptr;
    DefPtr fixed(new CKQParamDefString(kId, &noModule, 0, 0, VT_BSTR, 0, 0, 0, 16));
    EXPECT_EQ(fixed->SetAttribute(KQATTR_MaxLength, zero), E_FAIL);
    CKQVariant max;
    EXPECT_EQ(fixed->GetAttribute(KQATTR_MaxLength, max), S_OK);
    EXPECT_EQ(max.GetType(), VT_UI4);
    EXPECT_EQ(max.Get().ulVal, 16u);

    auto* object = new CKQParamDef; // any object will do as a default
    // The variant takes its own reference. After the Release below, the raw pointer is used only
    // to compare addresses, and the object lives as long as the variant holds it.
    CKQVariant held(static_cast<IUnknown*>(static_cast<IKQParamDef*>(object)));
    object->Release(); // the variant holds it now
    QKQDefinition od = Describe(VT_UNKNOWN, FALSE);
    od.pDefault = held;
    DefPtr obj(new CKQParamDefBoundedUnknown(&od));
    CKQVariant dflt;
    EXPECT_EQ(obj->GetDefaultValue(dflt), S_OK);
    EXPECT_EQ(dflt.Get().punkVal, static_cast<IUnknown*>(static_cast<IKQParamDef*>(object)));
    EXPECT_EQ(obj->SetAttribute(KQATTR_DefaultObject, CKQVariant(LONG(1), VT_I4)), E_UNEXPECTED);
    IPersistStream* persist = nullptr;
    obj->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    StreamHolder out;
    // An object default has no stream form, so such a definition refuses both saving and loading.
    EXPECT_EQ(persist->Save(out.stream, FALSE), E_NOTIMPL);
    EXPECT_EQ(persist->Load(out.stream), E_NOTIMPL);
    persist->Release();
}

TEST(ParamDictStack, PushPopAndAskInOrder)
{
    // Whatever the process pushed stays underneath.
    void* under = nullptr;
    // Remembers whether the process already had a dictionary, because the checks for an empty
    // stack at the end make sense only if it had none. The reference returned by a successful call
    // is given back at once.
    const bool hadOne = SUCCEEDED(KQGetParamDict(IID_IKQParamDict, &under, nullptr));
    if (hadOne)
        static_cast<IUnknown*>(under)->Release();

    // The test keeps its own reference to the first dictionary to the end, so it can read the
    // count after the pop. It gives up its reference to the second, which may be gone after the
    // first pop and is not used again.
    auto* a = new ParamDictDouble;
    auto* b = new ParamDictDouble;
    ASSERT_EQ(KQPushParamDict(a), S_OK);
    ASSERT_EQ(KQPushParamDict(b), S_OK);
    b->Release(); // the stack's reference keeps it alive
    EXPECT_EQ(KQPushParamDict(nullptr), E_POINTER);
    void* out = nullptr;
    ASSERT_EQ(KQGetParamDict(IID_IKQParamDict, &out, nullptr), S_OK);
    EXPECT_EQ(out, static_cast<IKQParamDict*>(b));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(KQGetParamDict(GUID{1}, &out, nullptr), E_NOINTERFACE);
    EXPECT_EQ(KQGetParamDict(IID_IKQParamDict, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(KQPopParamDict(), S_OK);
    ASSERT_EQ(KQGetParamDict(IID_IKQParamDict, &out, nullptr), S_OK);
    EXPECT_EQ(out, static_cast<IKQParamDict*>(a));
    static_cast<IUnknown*>(out)->Release();
    ASSERT_EQ(KQPopParamDict(), S_OK);
    // A count of 1 shows that the push, the pop and the lookups balanced their references and only
    // the test's own is left.
    EXPECT_EQ(a->refs.load(), 1);
    a->Release();
    // With a dictionary underneath, another pop would take away one that this test did not push.
    if (!hadOne) {
        EXPECT_EQ(KQGetParamDict(IID_IKQParamDict, &out, nullptr), E_UNEXPECTED);
        EXPECT_EQ(KQPopParamDict(), E_UNEXPECTED);
    }
}
