// The dictionary extensions the interchange library registers in every file it
// opens: they succeed on a new file, and an AUID registered again changes nothing.
#include "aaf_test_support.h"

#include <vector>

namespace {

// One property to add to a class. The type is given by identifier and resolved in the dictionary
// of the open file at registration. Entries nested in NewClass leave cls empty, as the class being
// built is the target there.
struct OptionalProperty {
    aafUID_t cls;
    aafUID_t id;
    const char16_t* name;
    aafUID_t type;
};

// Takes the identifier as flat arguments, the last eight being its trailing bytes in order, which
// spares the tables a nested brace level.
constexpr aafUID_t Id(std::uint32_t l, std::uint16_t a, std::uint16_t b, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                      std::uint8_t b3, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7)
{
    return {l, a, b, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

// The extension properties on built-in classes, in registration order.
const std::vector<OptionalProperty> kExtensions = {
    {kAAFClassID_Header, Id(0xABF1B771, 0x8EFD, 0x4802, 0x8B, 0x2F, 0x68, 0x0D, 0xFF, 0x61, 0x13, 0x81), u"EssenceFileMobID", kAAFTypeID_MobIDType},
    {kAAFClassID_Header, Id(0xFFDD41E1, 0xAE2C, 0x49C6, 0xAE, 0x58, 0x78, 0xE0, 0x41, 0x45, 0x41, 0x79), u"MasterMobID", kAAFTypeID_MobIDType},
    {kAAFClassID_Header, Id(0x62FC3717, 0x492D, 0x42BF, 0xA5, 0xFB, 0x7B, 0x25, 0xF6, 0x15, 0x94, 0xB9), u"ProjectName", kAAFTypeID_String},
    {kAAFClassID_Header, Id(0xF36546B1, 0x387C, 0x4EE9, 0x8C, 0x70, 0xA7, 0x18, 0x46, 0x7A, 0xE4, 0x86), u"ProjectEditRate", kAAFTypeID_Rational},
    {kAAFClassID_Component, Id(0x625A0509, 0xE75B, 0x4436, 0x8E, 0x47, 0xC4, 0xD9, 0xAF, 0x41, 0xFB, 0xA0), u"FxTree", kAAFTypeID_MobIDType},
    {kAAFClassID_TapeDescriptor, Id(0x9548B03A, 0x15FB, 0x11D4, 0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"ColorFrame", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0xCE2ACA4D, 0x51AB, 0x11D3, 0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"ResolutionID", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0xCE2ACA50, 0x51AB, 0x11D3, 0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"FrameSampleSize", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0xCE2ACA4E, 0x51AB, 0x11D3, 0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"FirstFrameOffset", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0xCE2ACA4F, 0x51AB, 0x11D3, 0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"ImageSize", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0xB57E925D, 0x170D, 0x11D4, 0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"FrameIndexByteOrder", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0xC8A0BD74, 0xA247, 0x4297, 0xA5, 0x2C, 0x44, 0x58, 0xBF, 0xFA, 0x1F, 0xC6), u"FrameStartOffset", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0x64607C19, 0x1BEC, 0x4F9D, 0xB1, 0xB3, 0x63, 0xAF, 0x58, 0xCE, 0xBA, 0xEB), u"ColorModel", kAAFTypeID_Int32},
    {kAAFClassID_DigitalImageDescriptor, Id(0x3E04CD0C, 0x5A23, 0x4062, 0xB6, 0x45, 0xC5, 0x96, 0x0F, 0x55, 0x12, 0x7F), u"TopField", kAAFTypeID_FieldNumber},
    {kAAFClassID_CDCIDescriptor, Id(0x9D15FCA3, 0x54C5, 0x11D3, 0xA0, 0x29, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"IndexTable", kAAFTypeID_Int32},
    {kAAFClassID_RGBADescriptor, Id(0xD4B28306, 0x0917, 0x4F8C, 0x94, 0x43, 0x20, 0x47, 0x8A, 0xF9, 0x4B, 0x71), u"LUT", kAAFTypeID_AUID},
    // Attribute lists, edge-code extensions and image-descriptor extensions of the other routines.
    {kAAFClassID_Mob, Id(0x60958183, 0x47B1, 0x11D4, 0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50), u"MobAttributeList", kAAFTypeID_TaggedValueVector},
    {kAAFClassID_Component, Id(0x60958184, 0x47B1, 0x11D4, 0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50), u"ComponentAttributeList", kAAFTypeID_TaggedValueVector},
    {kAAFClassID_TimelineMobSlot, Id(0x107F8331, 0x1914, 0x4234, 0xB2, 0xC4, 0x5A, 0x3E, 0xB7, 0x55, 0xB7, 0xCA), u"TimelineMobAttributeList", kAAFTypeID_TaggedValueVector},
    {kAAFClassID_TaggedValue, Id(0x60958185, 0x47B1, 0x11D4, 0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50), u"TaggedValueAttributeList", kAAFTypeID_TaggedValueVector},
    {kAAFClassID_Edgecode, Id(0xA7F10001, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1), u"VrEdgeType", kAAFTypeID_Int32},
    {kAAFClassID_Edgecode, Id(0xA7F10001, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 2), u"VrKNPrefix", kAAFTypeID_String},
    {kAAFClassID_Edgecode, Id(0xA7F10001, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 3), u"VrBasePerf", kAAFTypeID_UInt8},
    {kAAFClassID_ImportDescriptor, Id(0xA7F10001, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1), u"PixelRatio", kAAFTypeID_Rational},
};

struct NewClass {
    aafUID_t id;
    aafUID_t parent;
    const char16_t* name;
    std::vector<OptionalProperty> required; // registered with RegisterNewPropertyDef, not optional
    std::vector<OptionalProperty> optional;
};

// Tests refer to entries here and in kExtensions by position: kNewClasses[1] for its required
// property and kExtensions[6] for ResolutionID. Inserting or reordering entries above those shifts
// what is tested. Each parent is a built-in class, so the entries do not depend on one another.
const std::vector<NewClass> kNewClasses = {
    {Id(0x94B560D3, 0xE9EC, 0x4903, 0xAF, 0x42, 0x76, 0xA0, 0x22, 0xA2, 0xCF, 0xCF), kAAFClassID_RGBADescriptor, u"S214RGBADescriptor", {}, {}},
    {Id(0xB54E6C75, 0xDF3A, 0x11D3, 0xA0, 0x78, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), kAAFClassID_DigitalImageDescriptor, u"Vorn RLE Descriptor",
     {{{}, Id(0xA909123E, 0x1792, 0x11D4, 0xA0, 0x8F, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB), u"OffsetToFrameIndexes", kAAFTypeID_UInt32}}, {}},
    {Id(0xA7F10002, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1), kAAFClassID_SoundDescriptor, u"MPEG2SoundDescriptor", {}, {}},
    {Id(0xA90A1FCF, 0xE63A, 0x4E9D, 0x9F, 0x1F, 0xC3, 0x43, 0xCE, 0x55, 0x8B, 0x3F), kAAFClassID_EssenceDescriptor, u"DigIntDescriptor", {},
     {{{}, Id(0x7AB7BAEF, 0xAB83, 0x48A3, 0x9C, 0x0D, 0xEF, 0xBE, 0x22, 0x79, 0xDA, 0x49), u"Name", kAAFTypeID_String}}},
    {Id(0xA7F10002, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1), kAAFClassID_ImportDescriptor, u"CacheDescriptor",
     {{{}, Id(0xA7F10002, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 2), u"Processing Resolution", kAAFTypeID_UInt32},
      {{}, Id(0xA7F10002, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 3), u"Precision Match Mode", kAAFTypeID_UInt32},
      {{}, Id(0xA7F10002, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 4), u"Export", kAAFTypeID_UInt32}},
     {}},
};

// Each test gets its own fixture and newly opened file, so registrations do not carry over and a
// test has to make the ones it relies on.
class Registrations : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(f.Open(), S_OK); }

    // Finds the class first and returns that error if it is missing. The type pointer comes from a
    // temporary that lives until the call ends. The new definition is dropped, since the tests
    // look it up again by identifier.
    HRESULT RegisterOptional(const OptionalProperty& p)
    {
        ComPtr<IAAFClassDef> cls;
        if (HRESULT hr = f.dict->LookupClassDef(p.cls, cls.put()); FAILED(hr))
            return hr;
        ComPtr<IAAFPropertyDef> def;
        return cls->RegisterOptionalPropertyDef(p.id, p.name, f.Type(p.type).get(), def.put());
    }

    // Builds the definition in steps: create it, find the parent, initialize, add the properties,
    // and hand it to the dictionary last. The first failing code is returned, so a repeat may be
    // refused at any of these steps and the caller sees only the code.
    HRESULT RegisterClass(const NewClass& c)
    {
        ComPtr<IAAFClassDef> cls, parent;
        if (HRESULT hr = f.dict->CreateMetaInstance(kAAFClassID_ClassDef, IID_IAAFClassDef, reinterpret_cast<IUnknown**>(cls.put()));
            FAILED(hr))
            return hr;
        if (HRESULT hr = f.dict->LookupClassDef(c.parent, parent.put()); FAILED(hr))
            return hr;
        // The last argument marks the class as concrete, which CreateInstance needs in order to
        // make objects of it.
        if (HRESULT hr = cls->Initialize(c.id, parent.get(), c.name, kAAFTrue); FAILED(hr))
            return hr;
        for (const auto& p : c.required) {
            ComPtr<IAAFPropertyDef> def;
            // The first false makes the property required, which a later test reads back through
            // GetIsOptional; the second says it is not a unique identifier.
            if (HRESULT hr = cls->RegisterNewPropertyDef(p.id, p.name, f.Type(p.type).get(), kAAFFalse, kAAFFalse, def.put()); FAILED(hr))
                return hr;
        }
        for (const auto& p : c.optional) {
            ComPtr<IAAFPropertyDef> def;
            if (HRESULT hr = cls->RegisterOptionalPropertyDef(p.id, p.name, f.Type(p.type).get(), def.put()); FAILED(hr))
                return hr;
        }
        return f.dict->RegisterClassDef(cls.get());
    }

    // Gives 0 for a class the dictionary does not know, so a lookup failure shows up as a count
    // that does not match rather than as an error.
    aafUInt32 PropertyCount(const aafUID_t& cls)
    {
        ComPtr<IAAFClassDef> c;
        aafUInt32 n = 0;
        if (SUCCEEDED(f.dict->LookupClassDef(cls, c.put())))
            c->CountPropertyDefs(&n);
        return n;
    }

    TestFile f;
};

// Two passes over the same tables: the first has to succeed throughout, so that every refusal in
// the second is due to the repeat alone.
TEST_F(Registrations, SucceedOnANewFileAndRefuseARepeat)
{
    for (const auto& p : kExtensions) {
        // Taken anew for each entry because several extend the same class: the header alone gains
        // four, one at a time.
        const aafUInt32 before = PropertyCount(p.cls);
        // The name is narrowed unit by unit for the failure message, which suits the plain ASCII
        // names of the table.
        EXPECT_EQ(RegisterOptional(p), S_OK) << std::string(p.name, p.name + std::char_traits<char16_t>::length(p.name));
        EXPECT_EQ(PropertyCount(p.cls), before + 1);
    }
    for (const auto& c : kNewClasses)
        EXPECT_EQ(RegisterClass(c), S_OK);

    // The same AUIDs again: refused, nothing changes.
    for (const auto& p : kExtensions) {
        const aafUInt32 before = PropertyCount(p.cls);
        // Changes a copy and leaves the table as it is, because p.type is still needed below as
        // the expected answer. VrBasePerf is UInt8 already, so its repeat is an exact one.
        OptionalProperty again = p;
        again.type = kAAFTypeID_UInt8; // a different type must not replace the first definition
        EXPECT_EQ(RegisterOptional(again), static_cast<HRESULT>(0x80120100));
        EXPECT_EQ(PropertyCount(p.cls), before);
        // An error code alone would not prove that nothing changed. The definition is fetched
        // again from the dictionary, and its type must still carry the identifier of the first
        // registration.
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFPropertyDef> def;
        ComPtr<IAAFTypeDef> type;
        ASSERT_EQ(f.dict->LookupClassDef(p.cls, cls.put()), S_OK);
        ASSERT_EQ(cls->LookupPropertyDef(p.id, def.put()), S_OK);
        ASSERT_EQ(def->GetTypeDef(type.put()), S_OK);
        aafUID_t typeId{};
        As<IAAFMetaDefinition>(type)->GetAUID(&typeId);
        EXPECT_EQ(typeId, p.type);
    }
    // Here the count is that of the new class itself, registered in the first pass; it has to stay
    // the same even though RegisterClass sets up a second definition with the same properties.
    for (const auto& c : kNewClasses) {
        const aafUInt32 before = PropertyCount(c.id);
        EXPECT_EQ(RegisterClass(c), static_cast<HRESULT>(0x80120100));
        EXPECT_EQ(PropertyCount(c.id), before);
    }
}

TEST_F(Registrations, ExtendedClassesMakeObjectsThatCarryTheirProperties)
{
    // The extensions go in before the class, so its parent, the digital image descriptor, already
    // has ResolutionID when the class is derived from it.
    for (const auto& p : kExtensions)
        ASSERT_EQ(RegisterOptional(p), S_OK);
    ASSERT_EQ(RegisterClass(kNewClasses[1]), S_OK);

    // An instance of the new class is a digital image descriptor with its required property.
    ComPtr<IAAFObject> rle;
    ASSERT_EQ(f.dict->CreateInstance(kNewClasses[1].id, IID_IAAFObject, reinterpret_cast<IUnknown**>(rle.put())), S_OK);
    // The interfaces follow the parent chain: the object answers for its parent, but not for the
    // CDCI descriptor, which is a sibling and not an ancestor.
    EXPECT_TRUE(As<IAAFDigitalImageDescriptor>(rle));
    EXPECT_FALSE(As<IAAFCDCIDescriptor>(rle));
    ComPtr<IAAFClassDef> cls;
    ComPtr<IAAFPropertyDef> offsets, resolution;
    rle->GetDefinition(cls.put());
    // The first lookup finds a property of the class itself, the second one that was added to its
    // parent.
    ASSERT_EQ(cls->LookupPropertyDef(kNewClasses[1].required[0].id, offsets.put()), S_OK);
    ASSERT_EQ(cls->LookupPropertyDef(kExtensions[6].id, resolution.put()), S_OK) << "inherited extension";
    // Starts at 1, the opposite of the expected answer, so the check fails if GetIsOptional writes
    // nothing.
    aafBoolean_t optional = 1;
    offsets->GetIsOptional(&optional);
    EXPECT_EQ(optional, 0);

    const aafUInt32 value = 1234;
    ComPtr<IAAFPropertyValue> v, back;
    ASSERT_EQ(As<IAAFTypeDefInt>(f.Type(kAAFTypeID_UInt32))->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&value), 4, v.put()), S_OK);
    // Uses the definition found through the object's class, so the whole path from registration to
    // a stored and returned value is exercised on a class that is not built in.
    ASSERT_EQ(rle->SetPropertyValue(offsets.get(), v.get()), S_OK);
    ASSERT_EQ(rle->GetPropertyValue(offsets.get(), back.put()), S_OK);
    aafUInt32 read = 0;
    EXPECT_EQ(As<IAAFTypeDefInt>(f.Type(kAAFTypeID_UInt32))->GetInteger(back.get(), reinterpret_cast<aafMemPtr_t>(&read), 4), S_OK);
    EXPECT_EQ(read, value);
    // Two bytes cannot hold the four-byte integer. The read is refused with the wrong-size code
    // instead of returning the low half.
    EXPECT_EQ(As<IAAFTypeDefInt>(f.Type(kAAFTypeID_UInt32))->GetInteger(back.get(), reinterpret_cast<aafMemPtr_t>(&read), 2),
              static_cast<HRESULT>(0x801200D0));
}

// Asks the same question of three values: one of a built-in type, one of a type made but not
// registered, and one of that type after registration. Before each call defined is set to the
// opposite of the expected answer, so an untouched result cannot pass.
TEST_F(Registrations, AValueIsOfADefinedTypeOnlyWhenTheDictionaryHoldsItsType)
{
    const aafUInt32 value = 7;
    ComPtr<IAAFPropertyValue> builtIn;
    ASSERT_EQ(As<IAAFTypeDefInt>(f.Type(kAAFTypeID_UInt32))
                  ->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&value), 4, builtIn.put()),
              S_OK);
    aafBoolean_t defined = 0;
    ASSERT_EQ(builtIn->IsDefinedType(&defined), S_OK);
    EXPECT_EQ(defined, 1);
    // A null result pointer has to come back as an error code and not be written through.
    EXPECT_EQ(builtIn->IsDefinedType(nullptr), static_cast<HRESULT>(0x80120164));

    const aafUID_t countId = Id(0xA7F10003, 0x0009, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
    ComPtr<IAAFTypeDefInt> count;
    ASSERT_EQ(f.dict->CreateMetaInstance(kAAFClassID_TypeDefInt, IID_IAAFTypeDefInt,
                                         reinterpret_cast<IUnknown**>(count.put())),
              S_OK);
    // A four-byte unsigned integer; 4 is the size and 0 stands for unsigned.
    ASSERT_EQ(count->Initialize(countId, 4, 0, u"VornCount"), S_OK);
    ComPtr<IAAFPropertyValue> loose;
    // An initialized type can already make values before any dictionary holds it, which is what
    // gives IsDefinedType a false case.
    ASSERT_EQ(count->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&value), 4, loose.put()), S_OK);
    defined = 1;
    ASSERT_EQ(loose->IsDefinedType(&defined), S_OK);
    EXPECT_EQ(defined, 0) << "a type the dictionary does not hold";

    ASSERT_EQ(f.dict->RegisterTypeDef(As<IAAFTypeDef>(count).get()), S_OK);
    // The third value is made from the definition the dictionary returns, not from count. The
    // loose value is not asked again, so nothing here settles whether registering a type changes
    // the answer for values made earlier.
    ComPtr<IAAFTypeDef> registered;
    ASSERT_EQ(f.dict->LookupTypeDef(countId, registered.put()), S_OK);
    ComPtr<IAAFPropertyValue> held;
    ASSERT_EQ(As<IAAFTypeDefInt>(registered)->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&value), 4, held.put()),
              S_OK);
    defined = 0;
    ASSERT_EQ(held->IsDefinedType(&defined), S_OK);
    EXPECT_EQ(defined, 1);
}

// The definitions build on each other: the parameter needs a type, the constant value needs the
// parameter, and the varying value needs both the parameter and the interpolation. That fixes the
// order of the steps.
TEST_F(Registrations, NewTypesAndDefinitions)
{
    // A variable array of bytes, as the container registers for its private data.
    const aafUID_t bagId = Id(0xA7F10003, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
    ComPtr<IAAFTypeDefVariableArray> bag;
    ASSERT_EQ(f.dict->CreateMetaInstance(kAAFClassID_TypeDefVariableArray, IID_IAAFTypeDefVariableArray,
                                         reinterpret_cast<IUnknown**>(bag.put())),
              S_OK);
    ASSERT_EQ(bag->Initialize(bagId, f.Type(kAAFTypeID_UInt8).get(), u"VornBagOfBits"), S_OK);
    ASSERT_EQ(f.dict->RegisterTypeDef(As<IAAFTypeDef>(bag).get()), S_OK);
    // Even the very same object is refused the second time, with the code that repeated properties
    // and classes get.
    EXPECT_EQ(f.dict->RegisterTypeDef(As<IAAFTypeDef>(bag).get()), static_cast<HRESULT>(0x80120100));
    ComPtr<IAAFTypeDef> found;
    EXPECT_EQ(f.dict->LookupTypeDef(bagId, found.put()), S_OK);

    // Interpolation, operation and parameter definitions.
    const aafUID_t interpId = Id(0x5B6C85A3, 0x0EDE, 0x11D3, 0x80, 0xA9, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
    auto interp = f.Create<IAAFInterpolationDef>(kAAFClassID_InterpolationDefinition);
    ASSERT_EQ(interp->Initialize(interpId, u"Linear", u"linear interpolation"), S_OK);
    ASSERT_EQ(f.dict->RegisterInterpolationDef(interp.get()), S_OK);
    // A different object with the same identifier but another name. Looking the identifier up
    // afterwards must still give "Linear", which shows that the first definition was kept.
    auto again = f.Create<IAAFInterpolationDef>(kAAFClassID_InterpolationDefinition);
    ASSERT_EQ(again->Initialize(interpId, u"Other", u""), S_OK);
    EXPECT_EQ(f.dict->RegisterInterpolationDef(again.get()), static_cast<HRESULT>(0x80120100));
    ComPtr<IAAFInterpolationDef> looked;
    ASSERT_EQ(f.dict->LookupInterpolationDef(interpId, looked.put()), S_OK);
    // GetName takes bytes: the 16 units make 32, and "Linear" with its terminator needs 14.
    aafCharacter name[16];
    ASSERT_EQ(As<IAAFDefObject>(looked)->GetName(name, sizeof name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Linear");

    const aafUID_t opId = Id(0xA7F10003, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
    auto op = f.Create<IAAFOperationDef>(kAAFClassID_OperationDefinition);
    ASSERT_EQ(op->Initialize(opId, u"Dissolve", u""), S_OK);
    // The data definition, the time-warp flag and the number of inputs are all set before the
    // definition is registered.
    ASSERT_EQ(op->SetDataDef(f.DataDef(kAAFDataDef_Picture).get()), S_OK);
    ASSERT_EQ(op->SetIsTimeWarp(0), S_OK);
    ASSERT_EQ(op->SetNumberInputs(2), S_OK);
    ASSERT_EQ(f.dict->RegisterOperationDef(op.get()), S_OK);

    const aafUID_t paramId = Id(0xA7F10003, 0x0003, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
    auto param = f.Create<IAAFParameterDef>(kAAFClassID_ParameterDefinition);
    // The type given here governs every value made from the parameter: as a rational it asks for 8
    // bytes.
    ASSERT_EQ(param->Initialize(paramId, u"Level", u"", f.Type(kAAFTypeID_Rational).get()), S_OK);
    ASSERT_EQ(f.dict->RegisterParameterDef(param.get()), S_OK);

    // A constant and a varying parameter made from them.
    auto constant = f.Create<IAAFConstantValue>(kAAFClassID_ConstantValue);
    aafRational_t half{1, 2};
    // Four bytes are half a rational and are refused. The same object is then initialized with the
    // full size, so the failed attempt must not leave it counted as initialized.
    EXPECT_EQ(constant->Initialize(param.get(), 4, reinterpret_cast<aafDataBuffer_t>(&half)), static_cast<HRESULT>(0x801200D0));
    ASSERT_EQ(constant->Initialize(param.get(), sizeof half, reinterpret_cast<aafDataBuffer_t>(&half)), S_OK);
    aafRational_t read{};
    aafUInt32 bytes = 0;
    ASSERT_EQ(constant->GetValue(sizeof read, reinterpret_cast<aafDataBuffer_t>(&read), &bytes), S_OK);
    // The number of bytes written is reported separately from the buffer size passed in; both are
    // 8 here.
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(read.denominator, 2);
    ComPtr<IAAFParameterDef> back;
    ASSERT_EQ(As<IAAFParameter>(constant)->GetParameterDefinition(back.put()), S_OK);

    auto varying = f.Create<IAAFVaryingValue>(kAAFClassID_VaryingValue);
    ASSERT_EQ(varying->Initialize(param.get(), interp.get()), S_OK);
    // Adds points at times 0/2, 1/2 and 2/2, each with a level equal to its time. A point is
    // initialized against the varying value before it is added to it, and its data must have the
    // size of the parameter's type.
    for (int i = 0; i < 3; ++i) {
        auto point = f.Create<IAAFControlPoint>(kAAFClassID_ControlPoint);
        aafRational_t level{i, 2};
        ASSERT_EQ(point->Initialize(varying.get(), aafRational_t{i, 2}, sizeof level, reinterpret_cast<aafDataBuffer_t>(&level)), S_OK);
        ASSERT_EQ(varying->AddControlPoint(point.get()), S_OK);
    }
    aafUInt32 count = 0;
    EXPECT_EQ(varying->CountControlPoints(&count), S_OK);
    EXPECT_EQ(count, 3u);
    ComPtr<IAAFInterpolationDef> vi;
    EXPECT_EQ(varying->GetInterpolationDefinition(vi.put()), S_OK);
}

} // namespace
