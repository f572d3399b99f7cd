// The built-in dictionary: types, classes and properties from the tables of
// aaf_ids.h, and the definition objects every new file starts with.
#include "store.h"

#include <mutex>

namespace aafimpl {
namespace {

// One instance of this is shared by all files: NewFileCtx copies the classes for each file but
// shares the types. TypeDefs point at each other by raw pointer, so the types map must keep its
// entries for as long as a file uses them.
struct Prototype {
    std::map<aafUID_t, std::shared_ptr<const TypeDef>> types;
    std::vector<ClassDef> classes; // parents by id, resolved per file
    // parents[i] is the parent id of classes[i], so the two vectors must grow together.
    std::vector<aafUID_t> parents;
};

// Each method returns the raw pointer of the type it added, for use as the element or member of
// later types. A type must therefore be added before the types built from it.
class TypeBuilder {
public:
    explicit TypeBuilder(Prototype& p) : m_p(p) {}

    // An id that was not added before makes at() throw, so a lookup here never returns null.
    const TypeDef* Get(const aafUID_t& id) const { return m_p.types.at(id).get(); }

    // Ids must be unique: a second type with the same id would replace the first in the map, while
    // other types may still point to the first one.
    const TypeDef* Add(std::shared_ptr<TypeDef> t)
    {
        const TypeDef* raw = t.get();
        // std::move is only a cast here; t gives up its pointer in the assignment itself, after
        // t->id has been read as the key.
        m_p.types[t->id] = std::move(t);
        return raw;
    }
    static std::shared_ptr<TypeDef> New(const aafUID_t& id, const char16_t* name, eAAFTypeCategory_t cat)
    {
        auto t = std::make_shared<TypeDef>();
        t->id = id;
        t->name = name;
        t->category = cat;
        return t;
    }
    // The size doubles as the alignment, so an 8-byte integer sits on a multiple of 8 in a record.
    const TypeDef* Int(const aafUID_t& id, const char16_t* name, std::uint32_t size, bool isSigned)
    {
        auto t = New(id, name, kAAFTypeCatInt);
        t->intSize = t->nativeSize = t->nativeAlign = size;
        t->isSigned = isSigned;
        t->plain = true;
        return Add(t);
    }
    // Takes over the base's size, alignment and plainness, but not intSize or isSigned. Code that
    // needs those follows element down to the integer, as IntegerType in store.cpp does.
    const TypeDef* Rename(const aafUID_t& id, const char16_t* name, const TypeDef* base)
    {
        auto t = New(id, name, kAAFTypeCatRename);
        t->element = base;
        t->nativeSize = base->nativeSize;
        t->nativeAlign = base->nativeAlign;
        t->plain = base->plain;
        return Add(t);
    }
    // The element must be an Int type, because IntegerType returns it without looking further.
    // SetInt accepts only the values listed in enumElements.
    const TypeDef* Enum(const aafUID_t& id, const char16_t* name, const TypeDef* element,
                        std::vector<std::pair<Text, std::int64_t>> elements)
    {
        auto t = New(id, name, kAAFTypeCatEnum);
        t->element = element;
        t->nativeSize = element->nativeSize;
        t->nativeAlign = element->nativeAlign;
        t->plain = true;
        t->enumElements = std::move(elements);
        return Add(t);
    }
    // Extendible enumerations hold an AUID; the elements name the AUIDs known so far.
    const TypeDef* ExtEnum(const aafUID_t& id, const char16_t* name, std::vector<std::pair<Text, aafUID_t>> elements)
    {
        auto t = New(id, name, kAAFTypeCatExtEnum);
        t->nativeSize = sizeof(aafUID_t);
        // The widest field of an AUID is its 32-bit Data1, so 4 is also what LayOut computes for
        // the AUID record.
        t->nativeAlign = 4;
        t->plain = true;
        t->extElements = std::move(elements);
        return Add(t);
    }
    const TypeDef* Record(const aafUID_t& id, const char16_t* name,
                          std::vector<std::pair<Text, const TypeDef*>> members)
    {
        auto t = New(id, name, kAAFTypeCatRecord);
        LayOut(*t, members);
        return Add(t);
    }
    // Elements lie next to each other without padding: UInt8Array8 is 8 bytes with alignment 1. It
    // is plain only if its element is.
    const TypeDef* Fixed(const aafUID_t& id, const char16_t* name, const TypeDef* element, std::uint32_t count)
    {
        auto t = New(id, name, kAAFTypeCatFixedArray);
        t->element = element;
        t->fixedCount = count;
        t->nativeSize = element->nativeSize * count;
        t->nativeAlign = element->nativeAlign;
        t->plain = element->plain;
        return Add(t);
    }
    // No native size is set, because the length differs from value to value. The content is held
    // in the Value, as elements for arrays and sets or as bytes for strings.
    const TypeDef* Collection(const aafUID_t& id, const char16_t* name, eAAFTypeCategory_t cat, const TypeDef* element)
    {
        auto t = New(id, name, cat);
        t->element = element;
        return Add(t);
    }
    // A strong reference owns an object, which its Value holds directly. A weak one is plain data
    // that GetDefRef looks up in the file's dictionary.
    const TypeDef* ObjectRef(const aafUID_t& id, const char16_t* name, bool strong, const aafUID_t& cls)
    {
        auto t = New(id, name, strong ? kAAFTypeCatStrongObjRef : kAAFTypeCatWeakObjRef);
        t->referencedClass = cls;
        if (!strong) {
            // Weak references hold the referenced definition's AUID.
            t->nativeSize = sizeof(aafUID_t);
            t->nativeAlign = 4;
            t->plain = true;
        }
        return Add(t);
    }

    // Native structure layout: each member at its alignment, the whole padded to the largest.
    static void LayOut(TypeDef& t, const std::vector<std::pair<Text, const TypeDef*>>& members)
    {
        // Starting at alignment 1 keeps the final rounding valid even for a record without
        // members, which gets size 0.
        std::uint32_t offset = 0, align = 1;
        t.plain = true;
        for (const auto& [name, type] : members) {
            // Rounds up to the next multiple of the member's alignment: offset 6 with alignment 4
            // gives (6 + 3) / 4 * 4 = 8. The alignment is a divisor, so it must not be 0.
            offset = (offset + type->nativeAlign - 1) / type->nativeAlign * type->nativeAlign;
            t.members.push_back({name, type, offset});
            offset += type->nativeSize;
            align = std::max(align, type->nativeAlign);
            // One member that is not plain makes the whole record not plain, and SetPlain then
            // refuses it.
            t.plain = t.plain && type->plain;
        }
        t.nativeAlign = align;
        // Padding at the end keeps the next element of an array aligned: 9 bytes with alignment 4
        // become 12.
        t.nativeSize = (offset + align - 1) / align * align;
    }

private:
    Prototype& m_p;
};

// The order of the statements matters: integers come first, then the records and arrays made from
// them, then the references and their collections.
void BuildTypes(TypeBuilder& b)
{
    const TypeDef* u8 = b.Int(kAAFTypeID_UInt8, u"UInt8", 1, false);
    const TypeDef* u16 = b.Int(kAAFTypeID_UInt16, u"UInt16", 2, false);
    const TypeDef* u32 = b.Int(kAAFTypeID_UInt32, u"UInt32", 4, false);
    b.Int(kAAFTypeID_UInt64, u"UInt64", 8, false);
    const TypeDef* i8 = b.Int(kAAFTypeID_Int8, u"Int8", 1, true);
    const TypeDef* i16 = b.Int(kAAFTypeID_Int16, u"Int16", 2, true);
    const TypeDef* i32 = b.Int(kAAFTypeID_Int32, u"Int32", 4, true);
    const TypeDef* i64 = b.Int(kAAFTypeID_Int64, u"Int64", 8, true);
    (void)i8;
    // Both are Int64 under another name, so GetInt and SetInt work on them through the rename.
    b.Rename(kAAFTypeID_PositionType, u"PositionType", i64);
    b.Rename(kAAFTypeID_LengthType, u"LengthType", i64);

    // No builder method covers this category, so the type is filled in by hand. The size of 2 is
    // what StoredText requires of a string's element.
    auto ch = TypeBuilder::New(kAAFTypeID_Character, u"Character", kAAFTypeCatCharacter);
    ch->nativeSize = ch->nativeAlign = 2;
    ch->plain = true;
    const TypeDef* character = b.Add(ch);
    b.Collection(kAAFTypeID_String, u"String", kAAFTypeCatString, character);

    const TypeDef* u8x8 = b.Fixed(kAAFTypeID_UInt8Array8, u"UInt8Array8", u8, 8);
    // The members land at offsets 0, 4, 6 and 8, which gives 16 bytes with alignment 4, the layout
    // of aafUID_t.
    const TypeDef* auid = b.Record(kAAFTypeID_AUID, u"AUID", {{u"Data1", u32}, {u"Data2", u16}, {u"Data3", u16}, {u"Data4", u8x8}});
    const TypeDef* u8x12 = b.Fixed(aafid::TypeID(0x04010200), u"UInt8Array12", u8, 12);
    // The label takes bytes 0 to 11 and the four single bytes 12 to 15, so material starts at 16
    // without padding and the whole is 32 bytes.
    b.Record(kAAFTypeID_MobIDType, u"MobIDType",
             {{u"SMPTELabel", u8x12}, {u"length", u8}, {u"instanceHigh", u8}, {u"instanceMid", u8}, {u"instanceLow", u8}, {u"material", auid}});
    b.Enum(kAAFTypeID_Boolean, u"Boolean", u8, {{u"kAAFFalse", 0}, {u"kAAFTrue", 1}});

    // The enumerations on i32 take four bytes. Values are written out one by one because some
    // lists have gaps, such as EtHeaderSize, which is 8 right after a 3.
    b.Enum(kAAFTypeID_FilmType, u"FilmType", i32, {{u"FtNull", 0}, {u"Ft35MM", 1}, {u"Ft16MM", 2}, {u"Ft8MM", 3}, {u"Ft65MM", 4}});
    b.Enum(kAAFTypeID_EdgeType, u"EdgeType", i32,
           {{u"EtNull", 0}, {u"EtKeycode", 1}, {u"EtEdgenum4", 2}, {u"EtEdgenum5", 3}, {u"EtHeaderSize", 8}});
    b.Enum(kAAFTypeID_ColorSiting, u"ColorSitingType", i32,
           {{u"CoSiting", 0}, {u"Averaging", 1}, {u"ThreeTap", 2}, {u"Quincunx", 3}, {u"Rec601", 4}, {u"UnknownSiting", 255}});
    b.Enum(kAAFTypeID_FrameLayout, u"LayoutType", i32,
           {{u"FullFrame", 0}, {u"SeparateFields", 1}, {u"OneField", 2}, {u"MixedFields", 3}, {u"SegmentedFrame", 4}});
    b.Enum(kAAFTypeID_AlphaTransparency, u"AlphaTransparencyType", i32, {{u"MinValueTransparent", 0}, {u"MaxValueTransparent", 1}});
    b.Enum(kAAFTypeID_ElectroSpatialFormulation, u"ElectroSpatialFormulation", i32,
           {{u"Default", 0}, {u"TwoChannelMode", 1}, {u"SingleChannelMode", 2}, {u"PrimarySecondaryMode", 3},
            {u"StereophonicMode", 4}, {u"SingleChannelDoubleFrequencyMode", 7}, {u"StereoLeftChannelDoubleFrequencyMode", 8},
            {u"StereoRightChannelDoubleFrequencyMode", 9}, {u"MultiChannelMode", 15}});
    b.Enum(kAAFTypeID_ScanningDirection, u"ScanningDirectionType", i32,
           {{u"LeftToRightTopToBottom", 0}, {u"RightToLeftTopToBottom", 1}, {u"LeftToRightBottomToTop", 2},
            {u"RightToLeftBottomToTop", 3}, {u"TopToBottomLeftToRight", 4}, {u"TopToBottomRightToLeft", 5},
            {u"BottomToTopLeftToRight", 6}, {u"BottomToTopRightToLeft", 7}});
    // This one is stored in a single byte, unlike the enumerations on i32 above.
    b.Enum(kAAFTypeID_FieldNumber, u"FieldNumber", u8, {{u"UnspecifiedField", 0}, {u"FieldOne", 1}, {u"FieldTwo", 2}});
    b.ExtEnum(kAAFTypeID_CodingEquations, u"CodingEquationsType",
              {{u"CodingEquations_ITU601", kAAFCodingEquations_ITU601},
               {u"CodingEquations_ITU709", kAAFCodingEquations_ITU709},
               {u"CodingEquations_SMPTE240M", kAAFCodingEquations_SMPTE240M}});

    b.Record(kAAFTypeID_Rational, u"Rational", {{u"Numerator", i32}, {u"Denominator", i32}});
    // Four 16-bit members fill bytes 0 to 7, so type falls on offset 8 and the size is 12.
    b.Record(kAAFTypeID_ProductVersion, u"ProductVersion",
             {{u"major", u16}, {u"minor", u16}, {u"tertiary", u16}, {u"patchLevel", u16}, {u"type", i32}});
    b.Record(kAAFTypeID_VersionType, u"VersionType", {{u"major", i8}, {u"minor", i8}});
    const TypeDef* rgba = b.Record(kAAFTypeID_RGBAComponent, u"RGBAComponent", {{u"Code", u8}, {u"Size", u8}});
    const TypeDef* date = b.Record(kAAFTypeID_DateStruct, u"DateStruct", {{u"year", i16}, {u"month", u8}, {u"day", u8}});
    const TypeDef* time =
        b.Record(kAAFTypeID_TimeStruct, u"TimeStruct", {{u"hour", u8}, {u"minute", u8}, {u"second", u8}, {u"fraction", u8}});
    // Both members are 4 bytes long. The date has alignment 2 because of its 16-bit year, so the
    // whole is 8 bytes with alignment 2.
    b.Record(kAAFTypeID_TimeStamp, u"TimeStamp", {{u"date", date}, {u"time", time}});

    b.Collection(kAAFTypeID_UInt8Array, u"UInt8Array", kAAFTypeCatVariableArray, u8);
    b.Collection(kAAFTypeID_Int32Array, u"Int32Array", kAAFTypeCatVariableArray, i32);
    b.Collection(kAAFTypeID_AUIDArray, u"AUIDArray", kAAFTypeCatVariableArray, auid);
    b.Collection(kAAFTypeID_RGBALayout, u"RGBALayout", kAAFTypeCatVariableArray, rgba);
    b.Collection(kAAFTypeID_AUIDSet, u"AUIDSet", kAAFTypeCatSet, auid);
    // It has the same shape as UInt8Array but an id of its own, so that a property's type tells
    // the two apart.
    b.Collection(kAAFTypeID_DataValue, u"DataValue", kAAFTypeCatVariableArray, u8);
    // Stream and Indirect have no element type; a stream's bytes are in its Value or in the
    // storage behind it.
    b.Add(TypeBuilder::New(kAAFTypeID_Stream, u"Stream", kAAFTypeCatStream));
    b.Add(TypeBuilder::New(kAAFTypeID_Indirect, u"Indirect", kAAFTypeCatIndirect));

    b.ObjectRef(kAAFTypeID_DataDefRef, u"DataDefinitionWeakReference", false, kAAFClassID_DataDefinition);
    b.ObjectRef(kAAFTypeID_OperationDefRef, u"OperationDefinitionWeakReference", false, kAAFClassID_OperationDefinition);
    // A row for a property that owns a single object; cls is the class that object must be or
    // derive from, which Adopt checks.
    struct Strong {
        aafUID_t id;
        const char16_t* name;
        aafUID_t cls;
    };
    const Strong strong[] = {
        {kAAFTypeID_ContentStorageStrong, u"ContentStorageStrongReference", kAAFClassID_ContentStorage},
        {kAAFTypeID_EssenceDescriptorStrong, u"EssenceDescriptorStrongReference", kAAFClassID_EssenceDescriptor},
        {kAAFTypeID_OperationGroupStrong, u"OperationGroupStrongReference", kAAFClassID_OperationGroup},
        {kAAFTypeID_SegmentStrong, u"SegmentStrongReference", kAAFClassID_Segment},
        {kAAFTypeID_SourceReferenceStrong, u"SourceReferenceStrongReference", kAAFClassID_SourceReference},
        {kAAFTypeID_TaggedValueStrong, u"TaggedValueStrongReference", kAAFClassID_TaggedValue},
        {kAAFTypeID_NetworkLocatorStrong, u"NetworkLocatorStrongReference", kAAFClassID_NetworkLocator},
    };
    for (const auto& s : strong)
        b.ObjectRef(s.id, s.name, true, s.cls);
    // A row for a set or vector of owned objects; the loop below makes the reference type of the
    // elements as well as the collection.
    struct Many {
        aafUID_t id;
        const char16_t* name;
        eAAFTypeCategory_t cat;
        aafUID_t cls;
    };
    const Many many[] = {
        {kAAFTypeID_MobSet, u"MobStrongReferenceSet", kAAFTypeCatSet, kAAFClassID_Mob},
        {kAAFTypeID_EssenceDataSet, u"EssenceDataStrongReferenceSet", kAAFTypeCatSet, kAAFClassID_EssenceData},
        {kAAFTypeID_ComponentVector, u"ComponentStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_Component},
        {kAAFTypeID_ControlPointVector, u"ControlPointStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_ControlPoint},
        {kAAFTypeID_IdentificationVector, u"IdentificationStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_Identification},
        {kAAFTypeID_LocatorVector, u"LocatorStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_Locator},
        {kAAFTypeID_MobSlotVector, u"MobSlotStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_MobSlot},
        {kAAFTypeID_SegmentVector, u"SegmentStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_Segment},
        {kAAFTypeID_ParameterVector, u"ParameterStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_Parameter},
        {kAAFTypeID_TaggedValueVector, u"TaggedValueStrongReferenceVector", kAAFTypeCatVariableArray, kAAFClassID_TaggedValue},
    };
    for (const auto& m : many) {
        // Tagged values have their own reference type, which callers use to make elements.
        aafUID_t refId = m.id;
        // refId is a copy, so m.id stays intact as the id of the collection itself. The two types
        // share a name and differ only in this field of the id.
        refId.Data3 = 0x0001; // the element reference type of a collection
        // Get finds the tagged value reference only because the loop over strong has already run.
        const TypeDef* ref = m.cls == kAAFClassID_TaggedValue ? b.Get(kAAFTypeID_TaggedValueStrong)
                                                              : b.ObjectRef(refId, m.name, true, m.cls);
        b.Collection(m.id, m.name, m.cat, ref);
    }
}

// Native sizes that the typed methods rely on.
void CheckNativeSizes(const TypeBuilder& b)
{
    // GetPlain and SetPlain copy these structures byte for byte, so the size computed by LayOut
    // has to equal sizeof. For AUID both are 16.
    struct Check {
        aafUID_t id;
        std::uint32_t size;
    };
    const Check checks[] = {{kAAFTypeID_AUID, sizeof(aafUID_t)},
                            {kAAFTypeID_MobIDType, sizeof(aafMobID_t)},
                            {kAAFTypeID_Rational, sizeof(aafRational_t)},
                            {kAAFTypeID_TimeStamp, sizeof(aafTimeStamp_t)},
                            {kAAFTypeID_ProductVersion, sizeof(aafProductVersion_t)},
                            {kAAFTypeID_RGBAComponent, sizeof(aafRGBAComponent_t)}};
    for (const auto& c : checks)
        if (b.Get(c.id)->nativeSize != c.size)
            std::abort(); // the tables and the value structures disagree: a build fault
}

// Needs all types in place, since each property looks its type up by id. Classes are created first
// and the properties are then attached to them.
void BuildClasses(Prototype& p, const TypeBuilder& b)
{
    // The tables become data that one loop reads: expanded into statements,
    // they made one function of hundreds of blocks that took the compiler
    // longer than the rest of the library.
    struct ClassRow {
        aafUID_t id;
        const char16_t* name;
        aafUID_t parent;
        bool concrete;
    };
// A table entry for a class X becomes {kAAFClassID_X, u"X", parent id, flag}. The name is first
// turned into a string literal and then joined with the u prefix to make it char16_t.
#define AAF_PROTO_CLASS(cname, code, parent, isConcrete)                                                               \
    {kAAFClassID_##cname, u## #cname, kAAFClassID_##parent, isConcrete},
    static constexpr ClassRow classRows[] = {AAF_CLASS_TABLE(AAF_PROTO_CLASS)};
#undef AAF_PROTO_CLASS
    for (const ClassRow& row : classRows) {
        ClassDef c;
        c.id = row.id;
        c.name = row.name;
        c.concrete = row.concrete;
        // Both vectors get their entry in the same pass, which keeps the indexes paired for
        // NewFileCtx.
        p.classes.push_back(std::move(c));
        p.parents.push_back(row.parent);
    }
    // Returns a reference into p.classes, which stays valid because no class is added from here
    // on. A property whose owner is not in the class table ends the process.
    auto classIndex = [&](const aafUID_t& id) -> ClassDef& {
        for (auto& c : p.classes)
            if (c.id == id)
                return c;
        std::abort();
    };
    struct PropertyRow {
        aafUID_t id;
        const char16_t* name;
        aafUID_t type;
        bool optional;
        aafUID_t owner;
    };
// The d1, d2, d3 and ver columns are not used here; the property's id comes from the constant
// named after class and property.
#define AAF_PROTO_PROPERTY(cls, pname, d1, d2, d3, ver, ptype, isOptional)                                             \
    {kAAFPropID_##cls##_##pname, u## #pname, kAAFTypeID_##ptype, isOptional, kAAFClassID_##cls},
    static constexpr PropertyRow propertyRows[] = {AAF_PROPERTY_TABLE(AAF_PROTO_PROPERTY)};
#undef AAF_PROTO_PROPERTY
    for (const PropertyRow& row : propertyRows) {
        auto def = std::make_shared<PropertyDef>();
        def->id = row.id;
        def->name = row.name;
        def->type = b.Get(row.type);
        def->optional = row.optional;
        def->owner = row.owner;
        // A property is listed only with the class that declares it. Derived classes find it
        // through FindProperty, which climbs the parents.
        classIndex(row.owner).properties.push_back(def);
    }
}

// The tables are built by the first caller while other threads wait in call_once. After that the
// prototype is only read, so no lock is needed.
const Prototype& TheProto()
{
    static Prototype proto;
    static std::once_flag once;
    std::call_once(once, [] {
        TypeBuilder b(proto);
        BuildTypes(b);
        CheckNativeSizes(b);
        BuildClasses(proto, b);
    });
    return proto;
}

// Describes a definition object that every file has from the start; kind selects both its class
// and the dictionary map it goes into.
struct BuiltinDef {
    DefKind kind;
    aafUID_t id;
    const char16_t* name;
};

// Only data and container definitions are listed, so the maps of the other kinds start empty in a
// new file.
const BuiltinDef kBuiltinDefs[] = {
    {DefKind::Data, kAAFDataDef_Picture, u"Picture"},
    {DefKind::Data, kAAFDataDef_Sound, u"Sound"},
    {DefKind::Data, kAAFDataDef_Data, u"Data"},
    {DefKind::Data, kAAFDataDef_Timecode, u"Timecode"},
    {DefKind::Data, kAAFDataDef_DescriptiveMetadata, u"DescriptiveMetadata"},
    {DefKind::Data, kAAFDataDef_Auxiliary, u"Auxiliary"},
    {DefKind::Data, kAAFDataDef_LegacyPicture, u"LegacyPicture"},
    {DefKind::Data, kAAFDataDef_LegacySound, u"LegacySound"},
    {DefKind::Data, kAAFDataDef_LegacyTimecode, u"LegacyTimecode"},
    {DefKind::Data, kAAFDataDef_Edgecode, u"Edgecode"},
    {DefKind::Data, kAAFDataDef_Matte, u"Matte"},
    {DefKind::Data, kAAFDataDef_PictureWithMatte, u"PictureWithMatte"},
    {DefKind::Container, kAAFContainerDef_External, u"External"},
    {DefKind::Container, kAAFContainerDef_AAF, u"AAF"},
    {DefKind::Container, kAAFContainerDef_AAFKLV, u"AAFKLV"},
};

// The kind is used as an index, so the order of this array must match the values of DefKind.
const aafUID_t& DefClass(DefKind k)
{
    static const aafUID_t classes[] = {kAAFClassID_DataDefinition, kAAFClassID_ContainerDefinition,
                                       kAAFClassID_OperationDefinition, kAAFClassID_ParameterDefinition,
                                       kAAFClassID_InterpolationDefinition};
    return classes[static_cast<int>(k)];
}

} // namespace

// Gives each file its own classes and definition objects. They are made in that order, because
// CreateObject and the property setters look the class up in this file's dictionary.
std::shared_ptr<FileCtx> NewFileCtx()
{
    const Prototype& proto = TheProto();
    auto ctx = std::make_shared<FileCtx>();
    Dictionary& d = ctx->dict;
    // Copies the map but shares the TypeDefs, so a type added to one file's map does not show up
    // in another file.
    d.types = proto.types;
    // Each ClassDef is a separate copy, so a file can link or extend its classes alone. Its
    // address must hold still, because other classes and objects point to it.
    for (const auto& c : proto.classes)
        d.classes[c.id] = std::make_unique<ClassDef>(c);
    // Parents are linked in a second pass because a row may name a class that comes later in the
    // table.
    for (std::size_t i = 0; i < proto.classes.size(); ++i) {
        ClassDef* c = d.Class(proto.classes[i].id);
        // The root class names itself as its parent and gets null here, which ends every climb
        // through the parents.
        c->parent = proto.parents[i] == c->id ? nullptr : d.Class(proto.parents[i]);
        for (const auto& prop : c->properties)
            d.propertyIndex[prop->id] = prop.get();
    }
    for (const auto& def : kBuiltinDefs) {
        Ref<ObjNode> obj;
        CreateObject(ctx, DefClass(def.kind), obj);
        SetPlain(obj.get(), kAAFPropID_DefinitionObject_Identification, &def.id, sizeof def.id);
        SetText(obj.get(), kAAFPropID_DefinitionObject_Name, def.name);
        // Marks the definition as attached, so that Adopt refuses to put it under another object.
        obj->inFile = true;
        // SetDefRef accepts only the very object registered here, not another one with the same
        // id.
        d.Defs(def.kind)[def.id] = obj;
    }
    return ctx;
}

} // namespace aafimpl
