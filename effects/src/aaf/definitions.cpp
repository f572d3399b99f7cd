#include "zrk/aaf_definitions.h"

#include <aafsdk/aaf_ids.h>
#include <platform/com.h>

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <memory>
#include <vector>

using platform::ComPtr;
using namespace zrkaaf;

void zrkCheck(HRESULT result)
{
    // Success codes other than S_OK (S_FALSE from a lookup, for one) let the operation go on.
    if (FAILED(result))
        throw static_cast<long>(result);
}

void zrkCheckCondition(bool condition, HRESULT result)
{
    if (!condition)
        throw static_cast<long>(result);
}

namespace {

struct PropertyDefinitionRow {
    const aafUID_t* id;
    const aafCharacter* name;
    const aafUID_t* type;
    bool optional;
};

struct ClassDefinitionRow {
    const aafUID_t* id;
    const aafCharacter* name;
    std::vector<PropertyDefinitionRow> properties;
};

const ClassDefinitionRow kProjectClass{&kClassZRKProject,
                                       u"ZRKProject",
                                       {{&kPropProjectInfo, u"XGProjectInfo", &kTypeXGProjectInfoRef, true},
                                        {&kPropBins, u"Bin", &kTypeZRKBinRefVector, false}}};
const ClassDefinitionRow kBinClass{&kClassZRKBin,
                                   u"ZRKBin",
                                   {{&kPropBinInfo, u"XGBinInfo", &kTypeXGBinInfoRef, true},
                                    {&kPropBinElements, u"BinElement", &kTypeZRKBinElementRefVector, false}}};
const ClassDefinitionRow kBinElementClass{
    &kClassZRKBinElement,
    u"ZRKBinElement",
    {{&kPropBinElementMobID, u"BinElementMobID", &kAAFTypeID_MobIDType, false},
     {&kPropBinElementAttributes, u"BinElementAttributeList", &kAAFTypeID_TaggedValueVector, false}}};
const ClassDefinitionRow kContainerClass{&kClassZRKContainer, u"ZRKContainer", {}};
const ClassDefinitionRow kProjectInfoClass{
    &kClassXGProjectInfo,
    u"XGProjectInfo",
    {{&kPropVideoFormat, u"VideoFormat", &kAAFTypeID_UInt32, true},
     {&kPropSourceFormat, u"SourceFormat", &kAAFTypeID_UInt32, true},
     {&kPropFilmType, u"FilmType", &kAAFTypeID_UInt32, true},
     {&kPropIsFilmEditing, u"IsFilmEditing", &kAAFTypeID_Boolean, true},
     {&kPropIsMatchbackEditing, u"IsMatchbackEditing", &kAAFTypeID_Boolean, false}}};
const ClassDefinitionRow kBinInfoClass{&kClassXGBinInfo,
                                       u"XGBinInfo",
                                       {{&kPropBinName, u"BinName", &kAAFTypeID_String, false},
                                        {&kPropDisplayMask, u"DisplayMask", &kAAFTypeID_UInt32, true},
                                        {&kPropDisplayMode, u"DisplayMode", &kAAFTypeID_UInt32, true},
                                        {&kPropIsSifted, u"IsSifted", &kAAFTypeID_Boolean, true},
                                        {&kPropFontName, u"FontName", &kAAFTypeID_String, false},
                                        {&kPropFontSize, u"FontSize", &kAAFTypeID_UInt32, true},
                                        {&kPropImageScale, u"ImageScale", &kAAFTypeID_UInt32, true},
                                        {&kPropBackColor, u"BackColor", &kAAFTypeID_UInt32, true},
                                        {&kPropForeColor, u"ForeColor", &kAAFTypeID_UInt32, true},
                                        {&kPropImageQLscale, u"ImageQLscale", &kAAFTypeID_UInt32, true},
                                        {&kPropIsIconic, u"IsIconic", &kAAFTypeID_Boolean, true},
                                        {&kPropSiftCriteria, u"SiftCriteria", &kTypeSiftCriteriaRefVector, false},
                                        {&kPropSortColumns, u"SortColumn", &kTypeSortColumnRefVector, false},
                                        {&kPropBinColumns, u"BinColumn", &kTypeBinColumnRefVector, false}}};
const ClassDefinitionRow kBinColumnClass{&kClassXGBinColumn,
                                         u"XGBinColumn",
                                         {{&kPropColumnName, u"ColumnName", &kAAFTypeID_String, false},
                                          {&kPropColumnType, u"Type", &kAAFTypeID_UInt32, true},
                                          {&kPropColumnFormat, u"Format", &kAAFTypeID_UInt32, true},
                                          {&kPropIsHidden, u"IsHidden", &kAAFTypeID_Boolean, true}}};
const ClassDefinitionRow kSortColumnClass{&kClassXGSortColumn,
                                          u"XGSortColumn",
                                          {{&kPropSortKey, u"SortKey", &kAAFTypeID_String, false},
                                           {&kPropSortDirection, u"SortDirection", &kAAFTypeID_UInt32, true}}};
const ClassDefinitionRow kSiftCriteriaClass{&kClassXGSiftCriteria,
                                            u"XGSiftCriteria",
                                            {{&kPropSiftString, u"SiftString", &kAAFTypeID_String, false},
                                             {&kPropSiftColumn, u"SiftColumn", &kAAFTypeID_String, false},
                                             {&kPropSiftMethod, u"SiftMethod", &kAAFTypeID_UInt32, true}}};

void registerClass(IAAFDictionary* dictionary, const ClassDefinitionRow& row)
{
    {
        ComPtr<IAAFClassDef> known;
        if (SUCCEEDED(dictionary->LookupClassDef(*row.id, known.put())))
            return;
    }
    ComPtr<IAAFClassDef> created;
    zrkCheck(dictionary->CreateMetaInstance(kAAFClassID_ClassDef, IID_IAAFClassDef,
                                            reinterpret_cast<IUnknown**>(created.put())));
    ComPtr<IAAFClassDef> parent;
    zrkCheck(dictionary->LookupClassDef(kAAFClassID_InterchangeObject, parent.put()));
    zrkCheck(created->Initialize(*row.id, parent.get(), row.name, kAAFTrue));
    std::vector<std::pair<const aafUID_t*, ComPtr<IAAFTypeDef>>> types; // each type looked up once
    for (const PropertyDefinitionRow& p : row.properties) {
        IAAFTypeDef* type = nullptr;
        for (auto& [id, t] : types)
            if (*id == *p.type)
                type = t.get();
        if (!type) {
            ComPtr<IAAFTypeDef> found;
            zrkCheck(dictionary->LookupTypeDef(*p.type, found.put()));
            type = found.get();
            types.emplace_back(p.type, std::move(found));
        }
        ComPtr<IAAFPropertyDef> property;
        zrkCheck(created->RegisterNewPropertyDef(*p.id, p.name, type, p.optional ? kAAFTrue : kAAFFalse, kAAFFalse,
                                                 property.put()));
    }
    zrkCheck(dictionary->RegisterClassDef(created.get()));
}

bool typeKnown(IAAFDictionary* dictionary, const aafUID_t& id)
{
    ComPtr<IAAFTypeDef> known;
    return SUCCEEDED(dictionary->LookupTypeDef(id, known.put()));
}

void registerStrongReference(IAAFDictionary* dictionary, const aafUID_t& id, const aafCharacter* name,
                             const aafUID_t& referenced)
{
    if (typeKnown(dictionary, id))
        return;
    ComPtr<IAAFClassDef> target;
    zrkCheck(dictionary->LookupClassDef(referenced, target.put()));
    ComPtr<IAAFTypeDefStrongObjRef> created;
    zrkCheck(dictionary->CreateMetaInstance(kAAFClassID_TypeDefStrongObjRef, IID_IAAFTypeDefStrongObjRef,
                                            reinterpret_cast<IUnknown**>(created.put())));
    zrkCheck(created->Initialize(id, target.get(), name));
    ComPtr<IAAFTypeDef> type;
    zrkCheck(created->QueryInterface(IID_IAAFTypeDef, type.put_void()));
    zrkCheck(dictionary->RegisterTypeDef(type.get()));
}

void registerVector(IAAFDictionary* dictionary, const aafUID_t& id, const aafCharacter* name, const aafUID_t& element)
{
    if (typeKnown(dictionary, id))
        return;
    ComPtr<IAAFTypeDefVariableArray> created;
    zrkCheck(dictionary->CreateMetaInstance(kAAFClassID_TypeDefVariableArray, IID_IAAFTypeDefVariableArray,
                                            reinterpret_cast<IUnknown**>(created.put())));
    ComPtr<IAAFTypeDef> elementType;
    zrkCheck(dictionary->LookupTypeDef(element, elementType.put()));
    zrkCheck(created->Initialize(id, elementType.get(), name));
    ComPtr<IAAFTypeDef> type;
    zrkCheck(created->QueryInterface(IID_IAAFTypeDef, type.put_void()));
    zrkCheck(dictionary->RegisterTypeDef(type.get()));
}

} // namespace

void zrkRegisterZRKProjectClass(IAAFDictionary* d)
{
    registerClass(d, kProjectClass);
}
void zrkRegisterZRKBinClass(IAAFDictionary* d)
{
    registerClass(d, kBinClass);
}
void zrkRegisterZRKBinElementClass(IAAFDictionary* d)
{
    registerClass(d, kBinElementClass);
}
void zrkRegisterZRKContainerClass(IAAFDictionary* d)
{
    registerClass(d, kContainerClass);
}
void zrkRegisterXGProjectInfoClass(IAAFDictionary* d)
{
    registerClass(d, kProjectInfoClass);
}
void zrkRegisterXGBinInfoClass(IAAFDictionary* d)
{
    registerClass(d, kBinInfoClass);
}
void zrkRegisterXGBinColumnClass(IAAFDictionary* d)
{
    registerClass(d, kBinColumnClass);
}
void zrkRegisterXGSortColumnClass(IAAFDictionary* d)
{
    registerClass(d, kSortColumnClass);
}
void zrkRegisterXGSiftCriteriaClass(IAAFDictionary* d)
{
    registerClass(d, kSiftCriteriaClass);
}

void zrkRegisterXGBinInfoStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeXGBinInfoRef, u"XGBinInfoStrongReference", kClassXGBinInfo);
}
void zrkRegisterXGProjectInfoStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeXGProjectInfoRef, u"XGProjectInfoStrongReference", kClassXGProjectInfo);
}
void zrkRegisterZRKBinStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeZRKBinRef, u"ZRKBinStrongReference", kClassZRKBin);
}
void zrkRegisterZRKBinStrongReferenceVector(IAAFDictionary* d)
{
    registerVector(d, kTypeZRKBinRefVector, u"ZRKBinStrongReferenceVector", kTypeZRKBinRef);
}
void zrkRegisterZRKBinElementStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeZRKBinElementRef, u"ZRKBinElementStrongReference", kClassZRKBinElement);
}
void zrkRegisterZRKBinElementStrongReferenceVector(IAAFDictionary* d)
{
    registerVector(d, kTypeZRKBinElementRefVector, u"ZRKBinElementStrongReferenceVector", kTypeZRKBinElementRef);
}
void zrkRegisterZRKXGBinColumnStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeBinColumnRef, u"ZRKXGBinColumnStrongReference", kClassXGBinColumn);
}
void zrkRegisterZRKXGBinColumnStrongReferenceVector(IAAFDictionary* d)
{
    registerVector(d, kTypeBinColumnRefVector, u"ZRKXGBinColumnStrongReferenceVector", kTypeBinColumnRef);
}
void zrkRegisterZRKXGSortColumnStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeSortColumnRef, u"ZRKXGSortColumnStrongReference", kClassXGSortColumn);
}
void zrkRegisterZRKXGSortColumnStrongReferenceVector(IAAFDictionary* d)
{
    registerVector(d, kTypeSortColumnRefVector, u"ZRKXGSortColumnStrongReferenceVector", kTypeSortColumnRef);
}
void zrkRegisterZRKXGSiftCriteriaStrongReference(IAAFDictionary* d)
{
    registerStrongReference(d, kTypeSiftCriteriaRef, u"ZRKXGSiftCriteriaStrongReference", kClassXGSiftCriteria);
}
void zrkRegisterZRKXGSiftCriteriaStrongReferenceVector(IAAFDictionary* d)
{
    registerVector(d, kTypeSiftCriteriaRefVector, u"ZRKXGSiftCriteriaStrongReferenceVector", kTypeSiftCriteriaRef);
}

void zrkRegisterAllDefinitions(IAAFDictionary* d)
{
    using Step = void (*)(IAAFDictionary*);
    static const Step steps[] = {
        zrkRegisterXGBinColumnClass,
        zrkRegisterZRKXGBinColumnStrongReference,
        zrkRegisterZRKXGBinColumnStrongReferenceVector,
        zrkRegisterXGSiftCriteriaClass,
        zrkRegisterZRKXGSiftCriteriaStrongReference,
        zrkRegisterZRKXGSiftCriteriaStrongReferenceVector,
        zrkRegisterXGSortColumnClass,
        zrkRegisterZRKXGSortColumnStrongReference,
        zrkRegisterZRKXGSortColumnStrongReferenceVector,
        zrkRegisterXGBinInfoClass,
        zrkRegisterXGBinInfoStrongReference,
        zrkRegisterZRKBinElementClass,
        zrkRegisterZRKBinElementStrongReference,
        zrkRegisterZRKBinElementStrongReferenceVector,
        zrkRegisterZRKBinClass,
        zrkRegisterZRKBinStrongReference,
        zrkRegisterZRKBinStrongReferenceVector,
        zrkRegisterXGProjectInfoClass,
        zrkRegisterXGProjectInfoStrongReference,
        zrkRegisterZRKProjectClass,
    };
    for (Step step : steps)
        step(d);
}

void zrkVerifyRegistration(IAAFDictionary* d)
{
    struct Check {
        const char* line;
        bool isClass;
        const aafUID_t* id;
    };
    static const Check checks[] = {
        {"Verifying ZRKBin class has been registered.", true, &kClassZRKBin},
        {"Verifying ZRKXGBinInfo class has been registered.", true, &kClassXGBinInfo},
        {"Verifying ZRKBinElement class has been registered.", true, &kClassZRKBinElement},
        {"Verifying ZRKProject class has been registered.", true, &kClassZRKProject},
        {"Verifying ZRKBinReference type has been registered.", false, &kTypeZRKBinRef},
        {"Verifying ZRKBinElementReference type has been registered.", false, &kTypeZRKBinElementRef},
        {"Verifying ZRKBinElementReferenceVector type has been registered.", false, &kTypeZRKBinElementRefVector},
        {"Verifying ZRKXGBinColumn type has been registered.", true, &kClassXGBinColumn},
        {"Verifying ZRKXGBinColumnStrongReference type has been registered.", false, &kTypeBinColumnRef},
        {"Verifying ZRKXGBinColumnStrongReferenceVector type has been registered.", false, &kTypeBinColumnRefVector},
    };
    for (const Check& c : checks) {
        std::cout << c.line << std::endl;
        if (c.isClass) {
            ComPtr<IAAFClassDef> found;
            zrkCheck(d->LookupClassDef(*c.id, found.put()));
        } else {
            ComPtr<IAAFTypeDef> found;
            zrkCheck(d->LookupTypeDef(*c.id, found.put()));
        }
    }
}

std::ostream& operator<<(std::ostream& out, const wchar_t* text)
{
    if (!text)
        return out;
    // Measure first, so that a character with no narrow form never leaves unconverted bytes behind.
    std::mbstate_t state{};
    const wchar_t* source = text;
    const std::size_t needed = std::wcsrtombs(nullptr, &source, 0, &state);
    if (needed != static_cast<std::size_t>(-1)) {
        std::vector<char> narrow(needed + 1, '\0');
        source = text;
        state = std::mbstate_t{};
        std::wcsrtombs(narrow.data(), &source, needed, &state);
        out << narrow.data();
        return out;
    }
    // Some character has no narrow form: convert one character at a time and leave those out.
    for (const wchar_t* p = text; *p; ++p) {
        char one[MB_LEN_MAX];
        state = std::mbstate_t{};
        const std::size_t n = std::wcrtomb(one, *p, &state);
        if (n != static_cast<std::size_t>(-1))
            out.write(one, static_cast<std::streamsize>(n));
    }
    return out;
}
