// The parameter dictionary: shared definitions, definitions built from
// descriptions, and definitions in streams.
#include "content_test_support.h"

#include <corbel/object_identity.h>
#include <corbel/param_def.h>
#include <corbel/param_dict.h>

#include <platform/com.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace param_dict_test {

using platform::ComPtr;

// Test identifiers differ in the first field alone: Id(1) starts with 0x7D1C0001. The largest
// number used here, 0xFFFE, still fits the low half, so no two numbers give the same GUID.
GUID Id(unsigned n)
{
    return GUID{0x7D1C0000u + n, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}};
}

// Makes a separate dictionary on each call, so that a test can let one write and another, which
// knows nothing yet, read.
ComPtr<IKQParamDict> NewDictionary()
{
    ComPtr<IClassFactory> factory;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(DllGetClassObject(CLSID_KQParamDict, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQParamDict> dictionary;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQParamDict, dictionary.put_void()), S_OK);
    return dictionary;
}

// Fields not set here stay zero. The names point to string literals, which outlive every
// definition built from the description.
QKQDefinition Describe(unsigned id, VARTYPE vt, BOOL shareable)
{
    QKQDefinition d{};
    d.guid = Id(id);
    d.bShareable = shareable;
    d.usClassification = 1;
    d.usCapabilities = 5;
    d.vt = vt;
    d.pszParamName = L"gain";
    d.pszShortName = L"Gain";
    d.pszLongName = L"Output gain";
    return d;
}

// Names from resources of no module: a definition that is never stored whole.
QKQDefinition DescribeStatic(unsigned id)
{
    QKQDefinition d = Describe(id, VT_R8, FALSE);
    d.bResourceNames = TRUE;
    return d;
}

// The result is empty if the dictionary refuses the description; the failure is noted here and the
// caller goes on.
ComPtr<IKQParamDef> Create(IKQParamDict* dictionary, REFCLSID clsid, const QKQDefinition& d)
{
    ComPtr<IKQParamDef> definition;
    EXPECT_EQ(dictionary->CreateParamDef(clsid, definition.put(), &d), S_OK);
    return definition;
}

// Asks the object for its class through IPersistStream, since an IKQParamDef pointer does not show
// which class is behind it. A definition that cannot be asked gives an all-zero identifier.
CLSID ClassOf(IKQParamDef* definition)
{
    ComPtr<IPersistStream> persist;
    CLSID clsid{};
    if (SUCCEEDED(definition->QueryInterface(IID_IPersistStream, persist.put_void())))
        persist->GetClassID(&clsid);
    return clsid;
}

ComPtr<IStream> Stream(const std::vector<BYTE>& bytes = {})
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
    return stream;
}

// Returns the whole content, also when the position stands at the end after a save. Tests that go
// on to load from the stream call Rewind first.
std::vector<BYTE> Bytes(IStream* stream)
{
    std::vector<BYTE> bytes;
    EXPECT_TRUE(platform::ReadWholeStream(stream, bytes));
    return bytes;
}

// Moving by zero from the current place changes nothing and reports where the stream stands.
ULONGLONG Position(IStream* stream)
{
    LARGE_INTEGER none{};
    ULARGE_INTEGER at{};
    stream->Seek(none, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
}

void Rewind(IStream* stream)
{
    LARGE_INTEGER none{};
    stream->Seek(none, STREAM_SEEK_SET, nullptr);
}

// A GUID as a stream holds it.
std::vector<BYTE> GuidBytes(const GUID& id)
{
    // The three number fields go low byte first, whatever the machine's own order: Id(1) begins 01
    // 00 1C 7D 22 22 33 43. The last eight bytes follow as they are, 16 in all.
    std::vector<BYTE> bytes = {static_cast<BYTE>(id.Data1),       static_cast<BYTE>(id.Data1 >> 8),
                               static_cast<BYTE>(id.Data1 >> 16), static_cast<BYTE>(id.Data1 >> 24),
                               static_cast<BYTE>(id.Data2),       static_cast<BYTE>(id.Data2 >> 8),
                               static_cast<BYTE>(id.Data3),       static_cast<BYTE>(id.Data3 >> 8)};
    bytes.insert(bytes.end(), id.Data4, id.Data4 + 8);
    return bytes;
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Reads an expected stream from the test data. Binary mode keeps line end bytes unchanged on
// Windows. A file that cannot be opened fails with its name and gives no bytes.
std::vector<BYTE> Golden(const char* name)
{
    std::ifstream file(std::string(TOVALINE_TEST_DATA) + "/param_dict/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return std::vector<BYTE>(std::istreambuf_iterator<char>(file), {});
}

class ParamDictTest : public dovrik_test::ContentModuleTest {};

TEST_F(ParamDictTest, BuildsTheClassTheDescriptionAsksForAndSharesOnePerIdentifier)
{
    ComPtr<IKQParamDict> dictionary = NewDictionary();
    // The bounded class stands for a family, and the value type picks the member: VT_R8 gives the
    // double, VT_I2 the short. VT_BSTR has no bounded form and falls back to the plain class. A
    // class that is already specific, as in the last row, is used as it is.
    const struct {
        unsigned id;
        CLSID clsid;
        VARTYPE vt;
        CLSID expected;
    } cases[] = {
        {1, CLSID_KQParamDefBounded, VT_R8, DEFCLSID_KQParamDefBoundedDouble},
        {2, CLSID_KQParamDefBounded, VT_BSTR, CLSID_KQParamDef},
        {3, CLSID_KQParamDefBounded, VT_I2, DEFCLSID_KQParamDefBoundedShort},
        {4, CLSID_KQParamDefBounded, VT_BOOL, DEFCLSID_KQParamDefBoundedBool},
        {5, CLSID_KQParamDefString, VT_BSTR, CLSID_KQParamDefString},
        {6, DEFCLSID_KQParamDefBoundedULong, VT_UI4, DEFCLSID_KQParamDefBoundedULong},
    };
    for (const auto& c : cases) {
        ComPtr<IKQParamDef> definition = Create(dictionary.get(), c.clsid, Describe(c.id, c.vt, FALSE));
        ASSERT_TRUE(definition) << c.id;
        EXPECT_EQ(ClassOf(definition.get()), c.expected) << c.id;
        ComPtr<IKQParamDef> found;
        // Creating a definition does not enter it into the dictionary unless its description says
        // that it can be shared.
        EXPECT_EQ(dictionary->FindParamDef(Id(c.id), found.put()), DISP_E_MEMBERNOTFOUND) << "not shareable";
        EXPECT_FALSE(found);
    }

    ComPtr<IKQParamDef> first = Create(dictionary.get(), CLSID_KQParamDef, Describe(10, VT_R8, TRUE));
    // The second request names another class but the same identifier. The identifier decides, so
    // the first object comes back and no bounded one is made.
    ComPtr<IKQParamDef> second = Create(dictionary.get(), DEFCLSID_KQParamDefBoundedDouble, Describe(10, VT_R8, TRUE));
    EXPECT_EQ(first.get(), second.get());
    ComPtr<IKQParamDef> found;
    ASSERT_EQ(dictionary->FindParamDef(Id(10), found.put()), S_OK);
    EXPECT_EQ(found.get(), first.get());

    // A definition made elsewhere gives way to the dictionary's one.
    QKQDefinition shared = Describe(10, VT_R8, TRUE);
    IKQParamDef* own = new CKQParamDef(&shared);
    // The pointer goes in and out: own enters as the new object and leaves as the dictionary's.
    // The Release below therefore gives back a reference to the shared object.
    EXPECT_EQ(dictionary->ShareParamDef(Id(10), &own), S_OK);
    EXPECT_EQ(own, first.get());
    own->Release();
    QKQDefinition fresh = Describe(11, VT_R8, TRUE);
    IKQParamDef* newcomer = new CKQParamDef(&fresh);
    // The identifier 11 is unknown, so the pointer stays as it was and the object itself becomes
    // the shared one.
    EXPECT_EQ(dictionary->ShareParamDef(Id(11), &newcomer), S_OK);
    ASSERT_EQ(dictionary->FindParamDef(Id(11), found.put()), S_OK);
    EXPECT_EQ(found.get(), newcomer);
    newcomer->Release();

    // Another class must take a description.
    ComPtr<IKQParamDef> none;
    const QKQDefinition single = Describe(12, VT_R8, FALSE);
    EXPECT_EQ(dictionary->CreateParamDef(CLSID_KQFamiliesManager, none.put(), &single), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // A missing description is refused even for a class that could be built.
    EXPECT_EQ(dictionary->CreateParamDef(CLSID_KQParamDef, none.put(), nullptr), E_POINTER);
}

TEST_F(ParamDictTest, StoresASharedDefinitionOncePerContextAndRefersToItAfterwards)
{
    ComPtr<IKQParamDict> dictionary = NewDictionary();
    ComPtr<IKQParamDef> definition = Create(dictionary.get(), CLSID_KQParamDefBounded, Describe(1, VT_R8, TRUE));
    ComPtr<IStream> stream = Stream();
    // Numbers are kept from BeginSave to EndSave. Within that span the second and third save can
    // refer back to the first.
    ASSERT_EQ(dictionary->BeginSave(), S_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(dictionary->SaveParamDef(stream.get(), definition.get()), S_OK);
    ASSERT_EQ(dictionary->EndSave(), S_OK);

    // In full with its class index, then its identifier numbered, then its number alone.
    const std::vector<BYTE> whole = Golden("shared_double.bin");
    ASSERT_GT(whole.size(), 4u);
    // A reference is two 16-bit words, flags and number, low byte first. The second save writes
    // flags 3, number 0 and the 16 bytes of the identifier, 20 bytes in all. The third finds the
    // number assigned and writes 4 bytes.
    const std::vector<BYTE> expected =
        Join({whole, {0x03, 0x00, 0x00, 0x00}, GuidBytes(Id(1)), {0x03, 0x00, 0x00, 0x00}});
    EXPECT_EQ(Bytes(stream.get()), expected);
    // The full record opens with flags 5 and class index 3. The plain definition in the next test
    // has flags 4, so the lowest bit marks the shared one.
    EXPECT_EQ(std::vector<BYTE>(whole.begin(), whole.begin() + 4), (std::vector<BYTE>{0x05, 0x00, 0x03, 0x00}));

    // A dictionary that has not seen it takes the first as its shared one.
    ComPtr<IKQParamDict> reader = NewDictionary();
    Rewind(stream.get());
    // The load needs its own span as well, because the third record holds nothing but the number
    // that the second one introduced.
    ASSERT_EQ(reader->BeginLoad(), S_OK);
    ComPtr<IKQParamDef> loaded[3];
    for (auto& one : loaded)
        ASSERT_EQ(reader->LoadParamDef(stream.get(), one.put()), S_OK);
    ASSERT_EQ(reader->EndLoad(), S_OK);
    EXPECT_EQ(loaded[0].get(), loaded[1].get());
    EXPECT_EQ(loaded[1].get(), loaded[2].get());
    EXPECT_EQ(ClassOf(loaded[0].get()), DEFCLSID_KQParamDefBoundedDouble);
    ComPtr<IKQParamDef> found;
    // Loading also entered the definition into the reader, where it can be found by its
    // identifier.
    ASSERT_EQ(reader->FindParamDef(Id(1), found.put()), S_OK);
    EXPECT_EQ(found.get(), loaded[0].get());

    // The writer already knows it: loading hands back its own instance.
    Rewind(stream.get());
    ComPtr<IKQParamDef> known;
    // No BeginLoad here: a full record needs no numbering. The bytes are read, but the instance
    // the dictionary already holds wins.
    ASSERT_EQ(dictionary->LoadParamDef(stream.get(), known.put()), S_OK);
    EXPECT_EQ(known.get(), definition.get());
}

TEST_F(ParamDictTest, WritesPlainDefinitionsWholeAndStaticOnesByReferenceOnly)
{
    ComPtr<IKQParamDict> dictionary = NewDictionary();
    ComPtr<IKQParamDef> plain = Create(dictionary.get(), CLSID_KQParamDefString, Describe(2, VT_BSTR, FALSE));
    ComPtr<IKQParamDef> fixed = Create(dictionary.get(), CLSID_KQParamDef, DescribeStatic(3));
    ASSERT_TRUE(fixed->IsStatic());
    ComPtr<IStream> stream = Stream();
    // Both saves run outside BeginSave and EndSave, which plain definitions and first references
    // do not need.
    ASSERT_EQ(dictionary->SaveParamDef(stream.get(), plain.get()), S_OK);
    ASSERT_EQ(dictionary->SaveParamDef(stream.get(), fixed.get()), S_OK);
    const std::vector<BYTE> bytes = Bytes(stream.get());
    EXPECT_EQ(bytes, Golden("plain_string_static.bin"));
    // Flags 2 and number 0, then the identifier. Compared with the shared reference above, the
    // lowest bit is missing.
    const std::vector<BYTE> reference = Join({{0x02, 0x00, 0x00, 0x00}, GuidBytes(Id(3))});
    // The comparison below steps back from the end by the length of the reference, so the stream
    // has to be at least that long.
    ASSERT_GE(bytes.size(), reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes.end() - reference.size()));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 4), (std::vector<BYTE>{0x04, 0x00, 0x0B, 0x00}));

    // Reading the reference needs a dictionary that holds the definition.
    Rewind(stream.get());
    ComPtr<IKQParamDef> first;
    ASSERT_EQ(dictionary->LoadParamDef(stream.get(), first.put()), S_OK);
    // The definition is not shared, so loading builds a new object although the dictionary's maker
    // still holds an equal one.
    EXPECT_NE(first.get(), plain.get());
    EXPECT_EQ(ClassOf(first.get()), CLSID_KQParamDefString);
    const ULONGLONG before = Position(stream.get());
    // A marker that is not a real object, used to see that a failed load leaves the out parameter
    // alone. It sits in a raw pointer because a smart pointer would try to release it.
    IKQParamDef* untouched = reinterpret_cast<IKQParamDef*>(0x1);
    // The static definition was never entered into the dictionary, as it is not shareable, so its
    // reference leads nowhere.
    EXPECT_EQ(dictionary->LoadParamDef(stream.get(), &untouched), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(untouched, reinterpret_cast<IKQParamDef*>(0x1));
    // The failed load puts the stream back to the start of the record, though it had to read the
    // identifier to fail.
    EXPECT_EQ(Position(stream.get()), before);
}

TEST_F(ParamDictTest, NumbersAtMostFFFEIdentifiersPerContextBeforeStartingAgain)
{
    ComPtr<IKQParamDict> dictionary = NewDictionary();
    ComPtr<IStream> stream = Stream();
    ASSERT_EQ(dictionary->BeginSave(), S_OK);
    ComPtr<IStream> last;
    // The loop makes 0xFFFF definitions. The first 0xFFFE of them take the numbers 0 to 0xFFFD,
    // and the last one has to start the numbering again.
    for (unsigned n = 0; n < 0xFFFF; ++n) {
        // Changing the stream does not start a new numbering, since BeginSave was called without a
        // key. The fresh stream just keeps the last record by itself.
        if (n == 0xFFFE)
            stream = Stream(); // only the 65535th is looked at
        // Static definitions are written as references from the first save on, so each round uses
        // up one number and stores no full record.
        QKQDefinition d = DescribeStatic(n);
        CKQParamDef* definition = new CKQParamDef(&d);
        ASSERT_EQ(dictionary->SaveParamDef(stream.get(), definition), S_OK);
        definition->Release();
    }
    ASSERT_EQ(dictionary->EndSave(), S_OK);
    // The word 0xFFFF stands where the number would be and announces the restart; the real number,
    // again 0, follows it and then the identifier.
    EXPECT_EQ(Bytes(stream.get()), Join({{0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00}, GuidBytes(Id(0xFFFE))}));

    // A reader empties its numbering at 0xFFFF as well.
    ComPtr<IKQParamDef> a = Create(dictionary.get(), CLSID_KQParamDef, Describe(100, VT_R8, TRUE));
    ComPtr<IKQParamDef> b = Create(dictionary.get(), CLSID_KQParamDef, Describe(101, VT_R8, TRUE));
    // Number 0 first means 100. After the restart it means 101, and the last record, number 0
    // alone, must follow the newer meaning. Without the emptying it would give the first
    // definition again.
    ComPtr<IStream> input = Stream(Join({{0x02, 0x00, 0x00, 0x00},
                                         GuidBytes(Id(100)),
                                         {0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00},
                                         GuidBytes(Id(101)),
                                         {0x02, 0x00, 0x00, 0x00}}));
    ASSERT_EQ(dictionary->BeginLoad(), S_OK);
    ComPtr<IKQParamDef> loaded[3];
    for (auto& one : loaded)
        ASSERT_EQ(dictionary->LoadParamDef(input.get(), one.put()), S_OK);
    ASSERT_EQ(dictionary->EndLoad(), S_OK);
    EXPECT_EQ(loaded[0].get(), a.get());
    EXPECT_EQ(loaded[1].get(), b.get());
    EXPECT_EQ(loaded[2].get(), b.get());
}

TEST_F(ParamDictTest, RefusesStreamsItDidNotWriteAndLeavesEverythingAsItWas)
{
    ComPtr<IKQParamDict> dictionary = NewDictionary();
    // The references below name an identifier that the dictionary does hold, so they can fail for
    // their form alone and not for a missing definition.
    ComPtr<IKQParamDef> known = Create(dictionary.get(), CLSID_KQParamDef, Describe(100, VT_R8, TRUE));
    const std::vector<BYTE> whole = Golden("shared_double.bin");
    std::vector<BYTE> oversized = whole;
    oversized[8] = 0xFF; // the definition's chunk claims more than there is
    oversized[9] = 0xFF;
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"empty", {}},
        {"flags only", {0x05}},
        {"unknown flag", {0x08, 0x00, 0x03, 0x00}},
        {"class outside the module", Join({{0x00, 0x00}, GuidBytes(CLSID_KQFamiliesManager)})},
        {"class index 2", {0x04, 0x00, 0x02, 0x00}},
        {"class index 13", {0x04, 0x00, 0x0D, 0x00}},
        {"reference number out of order", Join({{0x02, 0x00, 0x05, 0x00}, GuidBytes(Id(100))})},
        {"reference without its identifier", {0x02, 0x00, 0x00, 0x00, 0x40, 0x00}},
        {"two restarts", Join({{0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, GuidBytes(Id(100))})},
        {"truncated definition", std::vector<BYTE>(whole.begin(), whole.end() - 3)},
        {"oversized definition", oversized},
    };
    for (const auto& c : cases) {
        ComPtr<IStream> stream = Stream(c.bytes);
        IKQParamDef* untouched = reinterpret_cast<IKQParamDef*>(0x1);
        // Each case runs in its own span, so nothing numbered by one stream can change the outcome
        // of the next.
        ASSERT_EQ(dictionary->BeginLoad(), S_OK);
        const HRESULT hr = dictionary->LoadParamDef(stream.get(), &untouched);
        dictionary->EndLoad();
        EXPECT_TRUE(FAILED(hr)) << c.what;
        EXPECT_EQ(untouched, reinterpret_cast<IKQParamDef*>(0x1)) << c.what;
        // Whatever was read before the failure, the position returns to the start.
        EXPECT_EQ(Position(stream.get()), 0u) << c.what;
    }
    ComPtr<IStream> outside = Stream(Join({{0x00, 0x00}, GuidBytes(CLSID_KQFamiliesManager)}));
    IKQParamDef* out = nullptr;
    // The loop asks just for some failure; this pins down the code for a class that the module
    // will not create from a stream.
    EXPECT_EQ(dictionary->LoadParamDef(outside.get(), &out), CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IKQParamDef> found;
    // The truncated and the oversized stream both carry the definition with identifier 1. Finding
    // nothing shows that a half-read definition was not entered.
    EXPECT_EQ(dictionary->FindParamDef(Id(1), found.put()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dictionary->LoadParamDef(nullptr, &out), E_POINTER);
    EXPECT_EQ(dictionary->SaveParamDef(outside.get(), nullptr), E_POINTER);
}

TEST_F(ParamDictTest, AStreamWithAContextOfItsOwnKeepsItsNumberingApart)
{
    ComPtr<IKQParamDict> dictionary = NewDictionary();
    ComPtr<IKQParamDictEx> keyed;
    ASSERT_EQ(dictionary->QueryInterface(IID_IKQParamDictEx, keyed.put_void()), S_OK);
    ComPtr<IKQParamDef> shared = Create(dictionary.get(), CLSID_KQParamDef, Describe(1, VT_R8, TRUE));
    ComPtr<IStream> own = Stream();
    ComPtr<IStream> other = Stream();
    // The address of the stream serves as the key, which is how a save into that stream finds the
    // context opened for it.
    const auto key = reinterpret_cast<ULONG_PTR>(own.get());
    ASSERT_EQ(keyed->BeginSave(key), S_OK);
    ASSERT_EQ(dictionary->BeginSave(), S_OK);
    KQParamDictContext* context = nullptr;
    // The stream with its own context answers S_FALSE, and the other one, which falls back to the
    // common context, answers S_OK.
    EXPECT_EQ(dictionary->GetStreamContext(own.get(), FALSE, &context), S_FALSE);
    // The call above counts as one more begin. That is why this end, and the one for the common
    // context below, leave the contexts open for the saves that follow.
    EXPECT_EQ(keyed->EndSave(key), S_OK);
    EXPECT_EQ(dictionary->GetStreamContext(other.get(), FALSE, &context), S_OK);
    EXPECT_EQ(dictionary->EndSave(), S_OK);
    EXPECT_EQ(dictionary->GetStreamContext(other.get(), FALSE, nullptr), E_POINTER);

    // Each stream gets the definition in full once.
    for (IStream* stream : {own.get(), other.get(), own.get(), other.get()})
        ASSERT_EQ(dictionary->SaveParamDef(stream, shared.get()), S_OK);
    EXPECT_EQ(Bytes(own.get()), Bytes(other.get()));
    EXPECT_EQ(keyed->EndSave(key), S_OK);
    EXPECT_EQ(dictionary->EndSave(), S_OK);
    // One BeginSave and one GetStreamContext allowed two ends for this key; the third has nothing
    // left to close.
    EXPECT_EQ(keyed->EndSave(key), E_UNEXPECTED);
    EXPECT_EQ(keyed->BeginLoad(0), E_POINTER);
    EXPECT_EQ(keyed->BeginLoad(key), S_OK);
    // Clearing drops the load context that was just opened, so the matching EndLoad no longer
    // finds it.
    EXPECT_EQ(dictionary->ClearStreamContexts(), S_OK);
    EXPECT_EQ(keyed->EndLoad(key), E_UNEXPECTED);
}

TEST_F(ParamDictTest, LivesInsideAnOuterObjectAndBecomesTheCurrentDictionary)
{
    // Declared first, so that it is destroyed after the inner object that refers to it.
    dovrik_test::StackUnknown<IUnknown, IID_IUnknown> outer;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQParamDict, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IUnknown> inner;
    // COM lets an object be created inside another only when IUnknown is asked for. The pointer
    // returned is the inner object's own IUnknown, which controls its lifetime and does not lead
    // to the outer one.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    ComPtr<IKQParamDict> dictionary;
    ASSERT_EQ(inner->QueryInterface(IID_IKQParamDict, dictionary.put_void()), S_OK);
    EXPECT_EQ(outer.Refs(), 2u); // the interface counts on its outer object
    ComPtr<IUnknown> back;
    EXPECT_EQ(dictionary->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
    // Asked through any other interface, the inner object answers with the IUnknown of the outer,
    // so both look like one object.
    EXPECT_EQ(back.get(), static_cast<IUnknown*>(&outer));
    back.reset();
    dictionary.reset();
    // With both interface pointers gone the count is back at its start, although inner is still
    // held: that pointer does not count on the outer object.
    EXPECT_EQ(outer.Refs(), 1u);

    ComPtr<IKQParamDict> plain = NewDictionary();
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(plain->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    // Init makes this dictionary the one that KQGetParamDict hands out; creating it was not enough
    // to show here, so the pointers are compared below.
    ASSERT_EQ(generic->Init(), S_OK);
    ComPtr<IKQParamDict> current;
    ASSERT_EQ(KQGetParamDict(IID_IKQParamDict, current.put_void(), nullptr), S_OK);
    EXPECT_EQ(current.get(), plain.get());
    // The reference to the current dictionary is dropped before Term, the counterpart of Init.
    current.reset();
    EXPECT_EQ(generic->Term(), S_OK);
}

} // namespace param_dict_test
