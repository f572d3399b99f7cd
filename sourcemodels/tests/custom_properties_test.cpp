// The custom property set through dispatch, its type description and its
// stream; the property functions and matchers; the quality factor.
#include <ovt/custom_properties.h>
#include <ovt/quality_factor.h>

#include <platform/guid.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// Two properties: "Width" VT_I4 720 (identifier 1) and "Name" VT_BSTR "ab" (2).
const std::vector<BYTE> kTwoProperties = {
    0x01, 0x00,                                                   // version
    0x02, 0x00, 0x00, 0x00,                                       // count
    0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,               // id, name bytes
    'W',  0,    'i',  0,    'd',  0,    't',  0,    'h', 0, 0, 0, // "Width"
    0x03, 0x00, 0xD0, 0x02, 0x00, 0x00,                           // VT_I4 720
    0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,               // id, name bytes
    'N',  0,    'a',  0,    'm',  0,    'e',  0,    0,   0,       // "Name"
    0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 'a',  0,    'b', 0, 0, 0, // VT_BSTR "ab"
};

// Makes an empty set that belongs to no outer object. A failure is only recorded by the EXPECT,
// and the caller then gets a null pointer.
ComPtr<IDispatch> NewSet()
{
    ComPtr<IDispatch> set;
    EXPECT_EQ(OvtCreateCustomProperties(nullptr, IID_IDispatch, reinterpret_cast<void**>(set.put())), S_OK);
    return set;
}

// Creates the factor through its class identifier. Its dispatch interface reaches the factor's
// properties, so the property functions work on it just as they do on a plain set.
ComPtr<IDispatch> NewQualityFactor()
{
    ComPtr<IDispatch> factor;
    EXPECT_EQ(CfxCreateInstance(CLSID_OvtQualityFactor, nullptr, IID_IDispatch, reinterpret_cast<void**>(factor.put())),
              S_OK);
    return factor;
}

// Ignores the result code and returns the identifier alone. For an unknown name the lookup sets
// DISPID_UNKNOWN, which the overflow test relies on.
DISPID IdOf(IDispatch* set, const wchar_t* name)
{
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    set->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// Takes over the value: it is cleared after the call whether or not the put succeeded, so a caller
// can pass Text(...) directly without leaking the string. The argument is not named
// DISPID_PROPERTYPUT, which the set accepts.
HRESULT Put(IDispatch* set, DISPID id, VARIANT value)
{
    DISPPARAMS params{&value, nullptr, 1, 0};
    const HRESULT hr = set->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    VariantClear(&value);
    return hr;
}

// Returns a variant that owns its string. Whoever receives it must clear it; in these tests Put
// does.
VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

// Saves with the clear-dirty flag set, so calling this helper also marks the object as unchanged.
// A test that looks at IsDirty has to allow for that.
std::vector<BYTE> Saved(IUnknown* object)
{
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.put())), S_OK);
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(nullptr, 0, stream.put());
    EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream.get(), bytes);
    return bytes;
}

// Each call loads from a new stream over the given bytes. The result is returned unchecked because
// several tests expect a failure.
HRESULT LoadInto(IUnknown* object, const std::vector<BYTE>& bytes)
{
    ComPtr<IPersistStream> persist;
    object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.put()));
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return persist->Load(stream.get());
}

} // namespace

TEST(CustomProperties, AddRemoveAndPutFollowTheirRules)
{
    ComPtr<IDispatch> set = NewSet();
    ASSERT_EQ(OvtAddPropertyInt(set.get(), L"Width", 640), S_OK);
    // Adding an existing name does not overwrite it: the value read below is still 640, not 1.
    EXPECT_EQ(OvtAddPropertyInt(set.get(), L"Width", 1), OVT_E_PROPERTY_EXISTS);
    LONG width = 0;
    ASSERT_EQ(OvtGetPropertyInt(set.get(), L"Width", &width), S_OK);
    EXPECT_EQ(width, 640);
    // Names compare with case.
    EXPECT_EQ(OvtGetPropertyInt(set.get(), L"width", &width), DISP_E_UNKNOWNNAME);

    // A put converts to the property's type, which never changes.
    const DISPID id = IdOf(set.get(), L"Width");
    // The text "720" is converted to the integer 720, because the property was added as an
    // integer. Text that is no number fails the put and leaves 720 in place.
    EXPECT_EQ(Put(set.get(), id, Text(L"720")), S_OK);
    ASSERT_EQ(OvtGetPropertyInt(set.get(), L"Width", &width), S_OK);
    EXPECT_EQ(width, 720);
    EXPECT_TRUE(FAILED(Put(set.get(), id, Text(L"abc"))));
    ASSERT_EQ(OvtGetPropertyInt(set.get(), L"Width", &width), S_OK);
    EXPECT_EQ(width, 720);
    // The typed getters do not convert as a put does: an integer property asked for as a double is
    // refused. The starting value of -1 shows that the output was not touched.
    double asDouble = -1;
    EXPECT_EQ(OvtGetPropertyDouble(set.get(), L"Width", &asDouble), E_INVALIDARG);
    EXPECT_EQ(asDouble, -1);

    // Removed and added again: a new, higher identifier; the old one is gone.
    ASSERT_EQ(OvtRemoveProperty(set.get(), L"Width"), S_OK);
    // A name that is not there gives DISP_E_MEMBERNOTFOUND on removal, but DISP_E_UNKNOWNNAME when
    // it is read by name.
    EXPECT_EQ(OvtRemoveProperty(set.get(), L"Width"), DISP_E_MEMBERNOTFOUND);
    ASSERT_EQ(OvtAddPropertyDouble(set.get(), L"Width", 1.5), S_OK);
    // Identifiers are not used again. A client that kept the old one gets an error below instead
    // of silently reading the new double where it expected the integer.
    EXPECT_GT(IdOf(set.get(), L"Width"), id);
    VARIANT value;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(set->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // Arguments the reserved members refuse.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;
    args[1].vt = VT_I4;
    DISPPARAMS two{args, nullptr, 2, 0};
    EXPECT_EQ(set->Invoke(OVT_DISPID_ADD_PROPERTY, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    DISPPARAMS one{args, nullptr, 1, 0};
    EXPECT_EQ(set->Invoke(OVT_DISPID_ADD_PROPERTY, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(set->Invoke(OVT_DISPID_REMOVE_PROPERTY, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    // The interface argument of Invoke must be IID_NULL. The same two arguments gave a type
    // mismatch before, so this check comes ahead of the one on their types.
    EXPECT_EQ(set->Invoke(OVT_DISPID_ADD_PROPERTY, IID_IDispatch, 0, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
              E_UNEXPECTED);
}

// Each entry owns two function indexes, the get at twice its position and the put right after it.
// "A", "B" and "C" take 0 to 5, so index 2 is the get of "B" and index 5 the put of "C".
TEST(CustomProperties, TypeDescriptionListsAGetAndAPutPerEntry)
{
    ComPtr<IDispatch> set = NewSet();
    OvtAddPropertyInt(set.get(), L"A", 1);
    OvtAddPropertyString(set.get(), L"B", L"two");
    OvtAddPropertyDouble(set.get(), L"C", 3.0);
    // The removed entry keeps its place in the list, so the indexes of "B" and "C" do not move.
    OvtRemoveProperty(set.get(), L"A");
    UINT count = 0;
    ASSERT_EQ(set->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(set->GetTypeInfo(1, 0, info.put()), E_INVALIDARG);
    ASSERT_EQ(set->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 6); // the removed entry still counts
    // Descriptions must go back to the type information that gave them out, here and for the
    // function descriptions below.
    info->ReleaseTypeAttr(attr);

    FUNCDESC* desc = nullptr;
    // Indexes 0 and 1 belong to the removed "A", and 6 is one past the end. They count towards
    // cFuncs but have no description.
    EXPECT_EQ(info->GetFuncDesc(0, &desc), E_INVALIDARG);
    EXPECT_EQ(info->GetFuncDesc(1, &desc), E_INVALIDARG);
    EXPECT_EQ(info->GetFuncDesc(6, &desc), E_INVALIDARG);
    ASSERT_EQ(info->GetFuncDesc(2, &desc), S_OK);
    EXPECT_EQ(desc->memid, IdOf(set.get(), L"B"));
    EXPECT_EQ(desc->invkind, INVOKE_PROPERTYGET);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_BSTR);
    EXPECT_EQ(desc->cParams, 0);
    info->ReleaseFuncDesc(desc);
    ASSERT_EQ(info->GetFuncDesc(5, &desc), S_OK);
    EXPECT_EQ(desc->invkind, INVOKE_PROPERTYPUT);
    // A put takes one parameter of the property's type and returns an error code, while a get
    // takes none and returns the property's type.
    ASSERT_EQ(desc->cParams, 1);
    EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_R8);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_ERROR);
    info->ReleaseFuncDesc(desc);

    BSTR name = nullptr;
    UINT got = 0;
    // The name is a new string that the caller must free.
    ASSERT_EQ(info->GetNames(IdOf(set.get(), L"C"), &name, 1, &got), S_OK);
    EXPECT_EQ(std::wstring(name), L"C");
    SysFreeString(name);
    EXPECT_EQ(info->GetNames(1, &name, 1, &got), TYPE_E_ELEMENTNOTFOUND); // "A" was removed
    // Identifier 2 is "B" and exists, so the refusal comes from the room for zero names.
    EXPECT_EQ(info->GetNames(2, &name, 0, &got), E_INVALIDARG);
}

// The golden record is 62 bytes: 6 for version and count, 26 for "Width" and 30 for "Name".
// Loading it and saving it again must give the same bytes.
TEST(CustomProperties, StreamMatchesTheGoldenRecordAndRoundTrips)
{
    ComPtr<IDispatch> set = NewSet();
    // "Gone" takes identifier 1 and pushes the two others to 2 and 3. The record uses 1 and 2, so
    // the set saves the same bytes only if loading also replaces the numbering.
    OvtAddPropertyInt(set.get(), L"Gone", 0);
    OvtAddPropertyInt(set.get(), L"Width", 720);
    OvtAddPropertyString(set.get(), L"Name", L"ab");
    OvtRemoveProperty(set.get(), L"Gone");
    // The golden record numbers its properties 1 and 2.
    ASSERT_EQ(LoadInto(set.get(), kTwoProperties), S_OK);
    ComPtr<IPersistStream> persist;
    set->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.put()));
    ULARGE_INTEGER size{};
    // The size is exact here, not just an upper bound. It must follow any change to what Save
    // writes.
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, kTwoProperties.size());
    EXPECT_EQ(Saved(set.get()), kTwoProperties);
    // Saved cleared the flag in the line above. Without that call this check would depend on what
    // loading does to it.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    // A fresh set loads it; the next property is numbered above the loaded ones.
    ComPtr<IDispatch> copy = NewSet();
    ASSERT_EQ(LoadInto(copy.get(), kTwoProperties), S_OK);
    LONG width = 0;
    EXPECT_EQ(OvtGetPropertyInt(copy.get(), L"Width", &width), S_OK);
    EXPECT_EQ(width, 720);
    // The identifier is the one from the stream. The next property gets the highest loaded
    // identifier plus one, 2 + 1 = 3.
    EXPECT_EQ(IdOf(copy.get(), L"Name"), 2);
    OvtAddPropertyInt(copy.get(), L"Height", 540);
    EXPECT_EQ(IdOf(copy.get(), L"Height"), 3);
    // Loading again replaces the set rather than adding to it.
    ASSERT_EQ(LoadInto(copy.get(), kTwoProperties), S_OK);
    // "Height" was added before this load, so equal bytes show that it is gone.
    EXPECT_EQ(Saved(copy.get()), kTwoProperties);
}

// Each case damages one thing in the golden record. A load must fail without changing the set, so
// a record has to be read and checked completely before it takes the place of the old properties.
TEST(CustomProperties, DamagedStreamsLoadNothing)
{
    std::vector<std::pair<const char*, std::vector<BYTE>>> cases;
    std::vector<BYTE> v2 = kTwoProperties;
    v2[0] = 2;
    cases.push_back({"version 2", v2});
    // The cuts fall inside the version, the count, the first name and the second identifier, and
    // one byte before the end of the last text.
    for (std::size_t cut : {1u, 5u, 20u, 33u, 61u})
        cases.push_back({"truncated", std::vector<BYTE>(kTwoProperties.begin(), kTwoProperties.begin() + cut)});
    std::vector<BYTE> longName = kTwoProperties;
    longName[10] = 0xFF; // name length past the end
    cases.push_back({"name length past the end", longName});
    std::vector<BYTE> hugeCount = kTwoProperties;
    // This is the highest byte of the count, which becomes 0x7F000002. A reader that reserved room
    // by the count before comparing it with the bytes left would ask for far too much memory.
    hugeCount[5] = 0x7F;
    cases.push_back({"count past the end", hugeCount});
    // The first record twice, under identifiers 1 and 2.
    std::vector<BYTE> duplicate = kTwoProperties;
    // Bytes 6 to 31 are the whole "Width" record. Both copies get their own identifier, so the
    // name is the only thing repeated.
    std::vector<BYTE> first(kTwoProperties.begin() + 6, kTwoProperties.begin() + 32);
    duplicate.resize(6);
    duplicate.insert(duplicate.end(), first.begin(), first.end());
    duplicate[6] = 1;
    first[0] = 2;
    duplicate.insert(duplicate.end(), first.begin(), first.end());
    cases.push_back({"duplicate name", duplicate});
    std::vector<BYTE> badType = kTwoProperties;
    badType[26] = 0x0D; // VT_UNKNOWN cannot be stored
    cases.push_back({"unknown type", badType});
    std::vector<BYTE> largestId = kTwoProperties;
    // Bytes 32 to 35 hold the second identifier in little-endian order, which makes it 0x7FFFFFFF.
    largestId[32] = largestId[33] = largestId[34] = 0xFF;
    largestId[35] = 0x7F; // the second record's identifier, which leaves none after it
    cases.push_back({"largest identifier", largestId});

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ComPtr<IDispatch> set = NewSet();
        // The set is not empty beforehand, so a load that cleared it and then failed would show up
        // in the comparison at the end.
        OvtAddPropertyInt(set.get(), L"Kept", 7);
        const std::vector<BYTE> before = Saved(set.get());
        const HRESULT hr = LoadInto(set.get(), bytes);
        EXPECT_TRUE(FAILED(hr));
        // Only the repeated name has a fixed error code of its own; for the other cases any
        // failure will do.
        if (std::string(what) == "duplicate name") {
            EXPECT_EQ(hr, OVT_E_PROPERTY_EXISTS);
        }
        EXPECT_EQ(Saved(set.get()), before);
    }
}

// A set loaded with the identifier just below the largest takes no further
// property: the next one would have no identifier of its own.
TEST(CustomProperties, AddingPastTheLastIdentifierIsRefused)
{
    std::vector<BYTE> bytes = kTwoProperties;
    bytes[32] = 0xFE; // the second record's identifier, 0x7FFFFFFE
    bytes[33] = bytes[34] = 0xFF;
    bytes[35] = 0x7F;
    ComPtr<IDispatch> set = NewSet();
    ASSERT_EQ(LoadInto(set.get(), bytes), S_OK);
    EXPECT_EQ(IdOf(set.get(), L"Name"), 0x7FFFFFFE);
    // The refused property leaves no trace: its name cannot be found and the saved bytes are the
    // same as those loaded.
    EXPECT_EQ(OvtAddPropertyInt(set.get(), L"Height", 540), DISP_E_OVERFLOW);
    EXPECT_EQ(IdOf(set.get(), L"Height"), DISPID_UNKNOWN);
    EXPECT_EQ(Saved(set.get()), bytes);
}

TEST(PropertyFunctions, TextsGuidsAndConversions)
{
    ComPtr<IDispatch> set = NewSet();
    ASSERT_EQ(OvtAddPropertyGUID(set.get(), L"Image Format", GUID_NULL), S_OK);
    // Starts as another identifier, so that reading GUID_NULL proves the function wrote the value.
    GUID format = CLSID_OvtQualityFactor;
    ASSERT_EQ(OvtGetPropertyGUID(set.get(), L"Image Format", &format), S_OK);
    EXPECT_EQ(format, GUID_NULL);
    ASSERT_EQ(OvtAddPropertyGUID(set.get(), L"Other", CLSID_OvtQualityFactor), S_OK);
    ASSERT_EQ(OvtGetPropertyGUID(set.get(), L"Other", &format), S_OK);
    EXPECT_EQ(format, CLSID_OvtQualityFactor);
    EXPECT_EQ(OvtAddPropertyInt(nullptr, L"x", 1), E_INVALIDARG);
    EXPECT_EQ(OvtAddPropertyInt(set.get(), nullptr, 1), E_INVALIDARG);

    // A VT_LPWSTR value owns a copy of the text.
    std::wstring text = L"a name";
    PROPVARIANT value;
    ASSERT_EQ(OvtStringToPropVariant(&value, text.c_str(), VT_LPWSTR), S_OK);
    EXPECT_NE(value.pwszVal, text.c_str());
    EXPECT_EQ(std::wstring(value.pwszVal), text);
    // Frees the copied text, and must come before the variable is used for the next conversion.
    PropVariantClear(&value);
    ASSERT_EQ(OvtStringToPropVariant(&value, L"29.97", VT_R8), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_DOUBLE_EQ(value.dblVal, 29.97);
    // Text that does not convert is an error, not a 0.
    EXPECT_TRUE(FAILED(OvtStringToPropVariant(&value, L"abc", VT_I4)));
    EXPECT_EQ(OvtStringToPropVariant(nullptr, L"1", VT_I4), E_INVALIDARG);
}

// A wildcard match asks that each property of the pattern be in the candidate with the same type
// and value. An exact match also allows the candidate nothing more, so the empty pattern matches
// any set in the first way but not a set with a property in the second.
TEST(PropertyFunctions, MatchingFollowsTheValueRules)
{
    // One pair of sets and the result of three comparisons. S_OK means a match and S_FALSE none;
    // both are success codes, so callers must compare with S_OK and not use SUCCEEDED.
    struct Row {
        const char* what;
        void (*pattern)(IDispatch*);
        void (*candidate)(IDispatch*);
        HRESULT wildcard;
        HRESULT caselessWildcard;
        HRESULT exact;
    };
    // Types are not converted, so 720 and 720.0 differ. NaN does not equal itself, so two sets
    // holding it do not match even though they were built alike.
    const Row rows[] = {
        {"empty pattern", [](IDispatch*) {}, [](IDispatch* c) { OvtAddPropertyInt(c, L"Width", 720); }, S_OK, S_OK,
         S_FALSE},
        {"equal sets", [](IDispatch* p) { OvtAddPropertyInt(p, L"Width", 720); },
         [](IDispatch* c) { OvtAddPropertyInt(c, L"Width", 720); }, S_OK, S_OK, S_OK},
        {"missing in candidate", [](IDispatch* p) { OvtAddPropertyInt(p, L"Width", 720); },
         [](IDispatch* c) { OvtAddPropertyInt(c, L"Height", 720); }, S_FALSE, S_FALSE, S_FALSE},
        {"other value", [](IDispatch* p) { OvtAddPropertyInt(p, L"Width", 720); },
         [](IDispatch* c) { OvtAddPropertyInt(c, L"Width", 640); }, S_FALSE, S_FALSE, S_FALSE},
        {"other type", [](IDispatch* p) { OvtAddPropertyInt(p, L"Width", 720); },
         [](IDispatch* c) { OvtAddPropertyDouble(c, L"Width", 720.0); }, S_FALSE, S_FALSE, S_FALSE},
        {"text case", [](IDispatch* p) { OvtAddPropertyString(p, L"Codec", L"ABC"); },
         [](IDispatch* c) { OvtAddPropertyString(c, L"Codec", L"abc"); }, S_FALSE, S_OK, S_FALSE},
        {"NaN", [](IDispatch* p) { OvtAddPropertyDouble(p, L"Rate", std::nan("")); },
         [](IDispatch* c) { OvtAddPropertyDouble(c, L"Rate", std::nan("")); }, S_FALSE, S_FALSE, S_FALSE},
        {"candidate has more", [](IDispatch* p) { OvtAddPropertyInt(p, L"Width", 720); },
         [](IDispatch* c) {
             OvtAddPropertyInt(c, L"Width", 720);
             OvtAddPropertyInt(c, L"Height", 540);
         },
         S_OK, S_OK, S_FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // New sets for each row, since adding "Width" again to a used one would be refused.
        ComPtr<IDispatch> pattern = NewSet();
        ComPtr<IDispatch> candidate = NewSet();
        row.pattern(pattern.get());
        row.candidate(candidate.get());
        EXPECT_EQ(OvtWildcardPropertyMatch(pattern.get(), candidate.get(), FALSE), row.wildcard);
        EXPECT_EQ(OvtWildcardPropertyMatch(pattern.get(), candidate.get(), TRUE), row.caselessWildcard);
        // The exact match runs with case respected, which is why "ABC" and "abc" do not match
        // here.
        EXPECT_EQ(OvtExactPropertyMatch(pattern.get(), candidate.get(), FALSE), row.exact);
    }
    ComPtr<IDispatch> set = NewSet();
    EXPECT_EQ(OvtExactPropertyMatch(nullptr, set.get(), FALSE), E_INVALIDARG);
}

TEST(QualityFactor, IdentifierAndPropertiesRoundTrip)
{
    ComPtr<IDispatch> first = NewQualityFactor();
    ComPtr<IDispatch> second = NewQualityFactor();
    ASSERT_TRUE(first && second);
    ComPtr<IOvtQualityFactor> a;
    ComPtr<IOvtQualityFactor> b;
    ASSERT_EQ(first->QueryInterface(IID_IOvtQualityFactor, reinterpret_cast<void**>(a.put())), S_OK);
    ASSERT_EQ(second->QueryInterface(IID_IOvtQualityFactor, reinterpret_cast<void**>(b.put())), S_OK);
    // A new factor gets an identifier of its own, so the later equality after loading can only
    // come from the stream.
    GUID idA{};
    GUID idB{};
    a->GetID(&idA);
    b->GetID(&idB);
    EXPECT_NE(idA, idB);
    EXPECT_EQ(a->GetID(nullptr), E_INVALIDARG);

    OvtAddPropertyInt(first.get(), L"Width", 720);
    OvtAddPropertyDouble(first.get(), L"Samples Per Second", 25.0);
    const std::vector<BYTE> saved = Saved(first.get());
    // The record starts with a two-byte version and the 16 bytes of the identifier, 18 in all. The
    // ASSERT guards the direct indexing below.
    ASSERT_GE(saved.size(), 18u);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[1], 0);
    BYTE id[16];
    platform::GuidToBytes(idA, id);
    EXPECT_TRUE(std::equal(id, id + 16, saved.begin() + 2));
    ComPtr<IPersistStream> persist;
    first->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.put()));
    ULARGE_INTEGER size{};
    persist->GetSizeMax(&size);
    EXPECT_EQ(size.QuadPart, saved.size());
    CLSID clsid{};
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_OvtQualityFactor);

    // Loading replaces the second factor's identifier as well as its properties, so it becomes
    // equal to the first in both.
    ASSERT_EQ(LoadInto(second.get(), saved), S_OK);
    b->GetID(&idB);
    EXPECT_EQ(idB, idA);
    EXPECT_EQ(OvtExactPropertyMatch(first.get(), second.get(), FALSE), S_OK);

    // Another version, or a damaged record, leaves the factor as it was.
    ComPtr<IDispatch> third = NewQualityFactor();
    ComPtr<IOvtQualityFactor> c;
    third->QueryInterface(IID_IOvtQualityFactor, reinterpret_cast<void**>(c.put()));
    GUID before{};
    c->GetID(&before);
    std::vector<BYTE> v2 = saved;
    v2[0] = 2;
    // The cut lies 12 bytes behind the identifier, which is therefore still complete. The check
    // below shows that a factor does not take over the identifier until the properties have loaded
    // too.
    std::vector<BYTE> cut(saved.begin(), saved.begin() + 30);
    for (const auto* bytes : {&v2, &cut}) {
        EXPECT_EQ(LoadInto(third.get(), *bytes), E_FAIL);
        GUID after{};
        c->GetID(&after);
        EXPECT_EQ(after, before);
    }
}

// Plain pointers are used so that each reference is released by hand and the last count can be
// checked.
TEST(QualityFactor, DispatchOfTheSetCountsOnTheFactor)
{
    IUnknown* factor = nullptr;
    ASSERT_EQ(CfxCreateInstance(CLSID_OvtQualityFactor, nullptr, IID_IUnknown, reinterpret_cast<void**>(&factor)),
              S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // COM identity: asking any interface of an object for IUnknown must give the same pointer. The
    // dispatch must therefore answer with the factor and not with the inner property set.
    EXPECT_EQ(identity, factor);
    identity->Release();
    // The factor lives while its dispatch is held.
    factor->Release();
    EXPECT_EQ(OvtAddPropertyInt(dispatch, L"Width", 1), S_OK);
    // The dispatch held the last reference. A count of 0 shows that it was kept on the factor and
    // that adding the property left no reference behind.
    EXPECT_EQ(dispatch->Release(), 0u);
}

TEST(QualityFactorUpgrade, FieldDominanceFollowsTheRate)
{
    // A dominance of 3 becomes 1 at a rate of 25 and 0 at the other rates listed. Progressive
    // turns 0, 1 and 2 into 2, but 3 at a rate of 25 still becomes 1.
    struct Row {
        LONG dominance;
        double rate;
        BOOL progressive;
        LONG expected;
    };
    // Without a current content the project's dominance reads as 0.
    const Row rows[] = {
        {3, 25.0, FALSE, 1}, {3, 29.97002997002997, FALSE, 0},
        {3, 24.0, FALSE, 0}, {0, 25.0, TRUE, 2},
        {1, 25.0, TRUE, 2},  {2, 25.0, TRUE, 2},
        {3, 25.0, TRUE, 1},  {1, 25.0, FALSE, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dominance << " at " << row.rate << " progressive " << row.progressive);
        ComPtr<IDispatch> factor = NewQualityFactor();
        OvtAddPropertyInt(factor.get(), L"Field Dominance", row.dominance);
        OvtAddPropertyDouble(factor.get(), L"Samples Per Second", row.rate);
        OvtAddPropertyGUID(factor.get(), L"Image Format", GUID_NULL);
        // The factor is changed in place, so the results are read back from the same object.
        EXPECT_EQ(OvtUpdateQualityFactor(factor.get(), row.progressive), S_OK);
        LONG dominance = -1;
        EXPECT_EQ(OvtGetPropertyInt(factor.get(), L"Field Dominance", &dominance), S_OK);
        EXPECT_EQ(dominance, row.expected);
        // The three properties read from here on were never added by the test. The update supplies
        // them with the values 0, 2 and 1.
        LONG value = -1;
        EXPECT_EQ(OvtGetPropertyInt(factor.get(), L"Rendering Precision", &value), S_OK);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(OvtGetPropertyInt(factor.get(), L"Precision Matching Mode", &value), S_OK);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(OvtGetPropertyInt(factor.get(), L"On Video HAL Storage", &value), S_OK);
        EXPECT_EQ(value, 1);
    }
}

TEST(QualityFactorUpgrade, OlderVocabularyBecomesWorldSizeRateAndDominance)
{
    // The width becomes 720 and the height follows from the aspect: 720 * 3 / 4 = 540 and 720 * 9
    // / 16 = 405.
    struct Row {
        LONG numerator;
        LONG denominator;
        BOOL progressive;
        double sizeY;
        LONG dominance;
    };
    const Row rows[] = {{4, 3, FALSE, 540.0, 0}, {16, 9, FALSE, 405.0, 0}, {4, 3, TRUE, 540.0, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.numerator << ":" << row.denominator);
        ComPtr<IDispatch> factor = NewQualityFactor();
        OvtAddPropertyInt(factor.get(), L"On Video HAL Storage", 0);
        OvtAddPropertyInt(factor.get(), L"Aspect Numerator", row.numerator);
        OvtAddPropertyInt(factor.get(), L"Aspect Denominator", row.denominator);
        OvtAddPropertyInt(factor.get(), L"Colour Space", 0);
        OvtAddPropertyDouble(factor.get(), L"Samples Per Second", 29.97);
        // An existing width is not kept: the 1.0 given here must come back as 720.
        OvtAddPropertyDouble(factor.get(), L"SizeX", 1.0);
        EXPECT_EQ(OvtUpdateQualityFactor(factor.get(), row.progressive), S_OK);
        double rate = 0;
        EXPECT_EQ(OvtGetPropertyDouble(factor.get(), L"Samples Per Second", &rate), S_OK);
        // The rounded rate 29.97 is replaced by 30000 / 1001. The comparison is exact, so the
        // update has to store this very double.
        EXPECT_EQ(rate, 29.97002997002997);
        LONG dominance = -1;
        EXPECT_EQ(OvtGetPropertyInt(factor.get(), L"Field Dominance", &dominance), S_OK);
        // The factor had no dominance before. The update adds it, as 2 for progressive and 0
        // otherwise.
        EXPECT_EQ(dominance, row.dominance);
        double size = 0;
        EXPECT_EQ(OvtGetPropertyDouble(factor.get(), L"SizeX", &size), S_OK);
        EXPECT_EQ(size, 720.0);
        EXPECT_EQ(OvtGetPropertyDouble(factor.get(), L"SizeY", &size), S_OK);
        EXPECT_EQ(size, row.sizeY);
        LONG old = 0;
        // The older names must be gone altogether, not just reset, so reading them gives an
        // unknown name.
        for (const wchar_t* gone : {L"Aspect Numerator", L"Aspect Denominator", L"Colour Space"})
            EXPECT_EQ(OvtGetPropertyInt(factor.get(), gone, &old), DISP_E_UNKNOWNNAME);
        GUID format{};
        EXPECT_EQ(OvtGetPropertyGUID(factor.get(), L"Image Format", &format), S_OK);
        // No image format was set, so the update must have added one, and the starting value of
        // zeros shows that it is a real identifier.
        EXPECT_NE(format, GUID_NULL);
    }
}
