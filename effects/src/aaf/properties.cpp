/*
 * Reads and writes properties of AAF objects through the SDK's generic interfaces, going by
 * property identifier instead of a dedicated accessor. An access resolves the identifier to a
 * definition through the object's class, obtains a type definition, and lets that type convert
 * between C++ data and a property value. The helpers in the unnamed namespace do this for object
 * references and variable arrays, and the functions after them bind the helpers to particular
 * properties or handle strings, integers, booleans and mob IDs. Writers end with SetPropertyValue,
 * because a newly created value belongs to no object until then. No state is kept between calls.
 */
#include "zrk/aaf_definitions.h"
#include "zrk/aaf_extensions.h"

#include <aafsdk/aaf_ids.h>
#include <platform/com.h>

using platform::ComPtr;
using namespace zrkaaf;

namespace {

// The interface identifier is derived from I, so the identifier asked for and the pointer type
// that receives the result cannot drift apart. The source pointer is dereferenced untested and
// must not be null.
template <typename I> ComPtr<I> queryAs(IUnknown* from)
{
    ComPtr<I> out;
    zrkCheck(from->QueryInterface(AAFInterfaceID<I>::value, out.put_void()));
    return out;
}

// The lookup goes through the object's own class definition, so the property has to be known to
// that class. The object is not tested here; callers check it first.
ComPtr<IAAFPropertyDef> resolveProperty(IAAFObject* object, const aafUID_t& property)
{
    ComPtr<IAAFClassDef> cls;
    zrkCheck(object->GetDefinition(cls.put()));
    ComPtr<IAAFPropertyDef> def;
    zrkCheck(cls->LookupPropertyDef(property, def.put()));
    return def;
}

// Takes the type from the property's definition, so it works before the object holds a value. The
// setters for strings, integers and booleans depend on that.
template <typename I> ComPtr<I> propertyType(IAAFPropertyDef* def)
{
    ComPtr<IAAFTypeDef> type;
    zrkCheck(def->GetTypeDef(type.put()));
    return queryAs<I>(type.get());
}

ComPtr<IAAFPropertyValue> propertyValue(IAAFObject* object, IAAFPropertyDef* def)
{
    ComPtr<IAAFPropertyValue> value;
    zrkCheck(object->GetPropertyValue(def, value.put()));
    return value;
}

// Takes the type from a value already read, unlike propertyType, which asks the definition. The
// reference and array readers use this one.
template <typename I> ComPtr<I> valueType(IAAFPropertyValue* value)
{
    ComPtr<IAAFTypeDef> type;
    zrkCheck(value->GetType(type.put()));
    return queryAs<I>(type.get());
}

// Finds a reference type by its identifier in the dictionary. The type must be an object reference
// type, or the interface query for IAAFTypeDefObjectRef fails.
ComPtr<IAAFTypeDefObjectRef> referenceType(IAAFDictionary* dictionary, const aafUID_t& typeId)
{
    ComPtr<IAAFTypeDef> type;
    zrkCheck(dictionary->LookupTypeDef(typeId, type.put()));
    return queryAs<IAAFTypeDefObjectRef>(type.get());
}

// Wraps the target in a reference value and stores that in the owner's property. The type comes
// from the dictionary rather than from a stored value, so a property that is still unset can be
// given its first reference.
void setReference(IAAFDictionary* dictionary, IUnknown* owner, const aafUID_t& property, const aafUID_t& typeId,
                  IAAFObject* target)
{
    zrkCheckCondition(dictionary && owner && target, kZRKNullParam);
    ComPtr<IAAFTypeDefObjectRef> type = referenceType(dictionary, typeId);
    ComPtr<IAAFPropertyValue> value;
    zrkCheck(type->CreateValue(target, value.put()));
    // The owner may arrive as some other interface of the object; property access needs its
    // IAAFObject side.
    ComPtr<IAAFObject> object = queryAs<IAAFObject>(owner);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object.get(), property);
    zrkCheck(object->SetPropertyValue(def.get(), value.get()));
}

// Follows the stored reference back to its object. The property must hold a value, since the
// reference type is taken from that value and not from a dictionary, which is why no dictionary is
// needed here.
void getReference(IUnknown* owner, const aafUID_t& property, IAAFObject** out)
{
    zrkCheckCondition(owner && out, kZRKNullParam);
    ComPtr<IAAFObject> object = queryAs<IAAFObject>(owner);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object.get(), property);
    ComPtr<IAAFPropertyValue> value = propertyValue(object.get(), def.get());
    ComPtr<IAAFTypeDefObjectRef> type = valueType<IAAFTypeDefObjectRef>(value.get());
    // The identifier passed must stay IID_IAAFObject: the cast hides the real pointer type from
    // the compiler, and the caller will use the result as an IAAFObject. By COM convention the
    // caller releases it.
    zrkCheck(type->GetObject(value.get(), IID_IAAFObject, reinterpret_cast<IUnknown**>(out)));
}

// Reads the array value, appends a reference to the element, and stores the array again. The
// element is wrapped first because AppendElement takes a property value, not an object.
void appendElement(IAAFDictionary* dictionary, IUnknown* owner, const aafUID_t& property, const aafUID_t& typeId,
                   IAAFObject* element)
{
    zrkCheckCondition(dictionary && owner && element, kZRKNullParam);
    ComPtr<IAAFTypeDefObjectRef> type = referenceType(dictionary, typeId);
    ComPtr<IAAFPropertyValue> elementValue;
    zrkCheck(type->CreateValue(element, elementValue.put()));
    ComPtr<IAAFObject> object = queryAs<IAAFObject>(owner);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object.get(), property);
    // The append starts from the array the property holds now; nothing here creates a first, empty
    // one.
    ComPtr<IAAFPropertyValue> vector = propertyValue(object.get(), def.get());
    ComPtr<IAAFTypeDefVariableArray> vectorType = valueType<IAAFTypeDefVariableArray>(vector.get());
    zrkCheck(vectorType->AppendElement(vector.get(), elementValue.get()));
    // AppendElement works on the value object, and this call sets that extended value as the
    // owner's property.
    zrkCheck(object->SetPropertyValue(def.get(), vector.get()));
}

// The count comes from the array's own type definition, applied to the value just read, so it
// reflects the property at the time of the call.
void countElements(IUnknown* owner, const aafUID_t& property, aafUInt32* count)
{
    zrkCheckCondition(owner && count, kZRKNullParam);
    ComPtr<IAAFObject> object = queryAs<IAAFObject>(owner);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object.get(), property);
    ComPtr<IAAFPropertyValue> vector = propertyValue(object.get(), def.get());
    ComPtr<IAAFTypeDefVariableArray> vectorType = valueType<IAAFTypeDefVariableArray>(vector.get());
    zrkCheck(vectorType->GetCount(vector.get(), count));
}

// Two type definitions take part: the array type picks out the element's value, and the element
// type turns that value into an object. The index is handed to GetElementValue as it is, and the
// result of that call is what reports a bad one.
void elementAt(IUnknown* owner, const aafUID_t& property, aafUInt32 index, IAAFObject** out)
{
    zrkCheckCondition(owner && out, kZRKNullParam);
    ComPtr<IAAFObject> object = queryAs<IAAFObject>(owner);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object.get(), property);
    ComPtr<IAAFPropertyValue> vector = propertyValue(object.get(), def.get());
    ComPtr<IAAFTypeDefVariableArray> vectorType = valueType<IAAFTypeDefVariableArray>(vector.get());
    ComPtr<IAAFTypeDef> element;
    // On an array type, GetType yields the type of the elements, not of the array.
    zrkCheck(vectorType->GetType(element.put()));
    ComPtr<IAAFTypeDefObjectRef> elementType = queryAs<IAAFTypeDefObjectRef>(element.get());
    ComPtr<IAAFPropertyValue> elementValue;
    zrkCheck(vectorType->GetElementValue(vector.get(), index, elementValue.put()));
    zrkCheck(elementType->GetObject(elementValue.get(), IID_IAAFObject, reinterpret_cast<IUnknown**>(out)));
}

} // namespace

// The string must end in a zero character, because its length is found by scanning for one.
void zrkSetStringProperty(IAAFObject* object, const aafUID_t& property, aafCharacter_constptr value)
{
    zrkCheckCondition(object && value, kZRKNullParam);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFTypeDefString> type = propertyType<IAAFTypeDefString>(def.get());
    aafUInt32 count = 0;
    while (value[count])
        ++count;
    ComPtr<IAAFPropertyValue> stored;
    // The size is given in bytes, at two per character, without the terminator: a three-character
    // string passes 6.
    zrkCheck(type->CreateValueFromCString(reinterpret_cast<aafMemConstPtr_t>(value), count * 2, stored.put()));
    zrkCheck(object->SetPropertyValue(def.get(), stored.get()));
}

// Gives the buffer size that zrkGetStringProperty demands, in bytes and with room for a
// terminator. Three characters give 2 * 3 + 2 = 8, and an empty string gives 2.
void zrkGetStringPropertyBufLen(IAAFObject* object, const aafUID_t& property, aafUInt32* byteCount)
{
    zrkCheckCondition(object && byteCount, kZRKNullParam);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFPropertyValue> value = propertyValue(object, def.get());
    ComPtr<IAAFTypeDefString> type = propertyType<IAAFTypeDefString>(def.get());
    aafUInt32 count = 0;
    zrkCheck(type->GetCount(value.get(), &count));
    *byteCount = 2 * count + 2;
}

void zrkGetStringProperty(IAAFObject* object, const aafUID_t& property, aafCharacter* buffer, aafUInt32 bufferBytes)
{
    zrkCheckCondition(object && buffer, kZRKNullParam);
    aafUInt32 needed = 0;
    // The length is measured again here instead of relying on a size the caller obtained earlier,
    // as the property may have changed since.
    zrkGetStringPropertyBufLen(object, property, &needed);
    // The characters and their terminator must fit before anything is written.
    zrkCheckCondition(bufferBytes >= needed, static_cast<HRESULT>(0x8012006F));
    const aafUInt32 characters = needed / 2;
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFPropertyValue> value = propertyValue(object, def.get());
    ComPtr<IAAFTypeDefString> type = propertyType<IAAFTypeDefString>(def.get());
    zrkCheck(type->GetElements(value.get(), reinterpret_cast<aafMemPtr_t>(buffer), bufferBytes));
    // The terminator is set explicitly, after the copy so that the copy cannot overwrite it. With
    // needed at 8, characters is 4 and index 3 is cleared; an empty string clears index 0.
    buffer[characters - 1] = 0;
}

// The definition is resolved before presence is asked, so a property the class does not know is a
// failed lookup, not a false result.
bool zrkIsPropertyPresent(IAAFObject* object, const aafUID_t& property)
{
    zrkCheckCondition(object != nullptr, kZRKNullParam);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    aafBoolean_t present = kAAFFalse;
    zrkCheck(object->IsPropertyPresent(def.get(), &present));
    return present == kAAFTrue;
}

// Absence is an ordinary outcome, reported by return code with *value left untouched; other
// failures go through zrkCheck. The object's null test happens inside zrkIsPropertyPresent.
HRESULT zrkGetUInt32Property(IAAFObject* object, const aafUID_t& property, aafUInt32* value)
{
    zrkCheckCondition(value != nullptr, kZRKNullParam);
    if (!zrkIsPropertyPresent(object, property))
        return kZRKPropertyNotPresent;
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFPropertyValue> stored = propertyValue(object, def.get());
    ComPtr<IAAFTypeDefInt> type = propertyType<IAAFTypeDefInt>(def.get());
    // The size tells the type how wide the destination is, so it must stay tied to what value
    // points to.
    zrkCheck(type->GetInteger(stored.get(), reinterpret_cast<aafMemPtr_t>(value), sizeof *value));
    return S_OK;
}

// The type comes from the definition, so the property need not be present beforehand.
void zrkSetUInt32Property(IAAFObject* object, const aafUID_t& property, const aafUInt32* value)
{
    zrkCheckCondition(object && value, kZRKNullParam);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFTypeDefInt> type = propertyType<IAAFTypeDefInt>(def.get());
    ComPtr<IAAFPropertyValue> stored;
    zrkCheck(type->CreateValue(reinterpret_cast<aafMemConstPtr_t>(value), sizeof *value, stored.put()));
    zrkCheck(object->SetPropertyValue(def.get(), stored.get()));
}

// AAF models booleans as an enumeration, hence the enum type and the wide integer. A nonzero
// number becomes kAAFTrue, so callers see just the two constants. Absence is reported as in
// zrkGetUInt32Property.
HRESULT zrkGetBooleanProperty(IAAFObject* object, const aafUID_t& property, aafBoolean_t* value)
{
    zrkCheckCondition(value != nullptr, kZRKNullParam);
    if (!zrkIsPropertyPresent(object, property))
        return kZRKPropertyNotPresent;
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFPropertyValue> stored = propertyValue(object, def.get());
    ComPtr<IAAFTypeDefEnum> type = propertyType<IAAFTypeDefEnum>(def.get());
    aafInt64 number = 0;
    zrkCheck(type->GetIntegerValue(stored.get(), &number));
    *value = number != 0 ? kAAFTrue : kAAFFalse;
    return S_OK;
}

void zrkSetBooleanProperty(IAAFObject* object, const aafUID_t& property, const aafBoolean_t* value)
{
    zrkCheckCondition(object && value, kZRKNullParam);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object, property);
    ComPtr<IAAFTypeDefEnum> type = propertyType<IAAFTypeDefEnum>(def.get());
    ComPtr<IAAFPropertyValue> stored;
    // The value is chosen by its enumeration name, so these strings must match the names in the
    // type definition exactly.
    zrkCheck(type->CreateValueFromName(*value ? u"kAAFTrue" : u"kAAFFalse", stored.put()));
    zrkCheck(object->SetPropertyValue(def.get(), stored.get()));
}

// Stores the mob's identifier, not a reference to the mob, so the element does not hold the mob
// object itself. The identifier is a record type, which is looked up in the dictionary.
void zrkSetBinElementMobID(IAAFDictionary* dictionary, IAAFObject* element, IAAFMob* mob)
{
    zrkCheckCondition(dictionary && element && mob, kZRKNullParam);
    ComPtr<IAAFPropertyDef> def = resolveProperty(element, kPropBinElementMobID);
    ComPtr<IAAFTypeDef> found;
    zrkCheck(dictionary->LookupTypeDef(kAAFTypeID_MobIDType, found.put()));
    ComPtr<IAAFTypeDefRecord> type = queryAs<IAAFTypeDefRecord>(found.get());
    aafMobID_t id{};
    zrkCheck(mob->GetMobID(&id));
    ComPtr<IAAFPropertyValue> stored;
    // The record is built from the raw bytes of the structure, so the size must cover the whole
    // aafMobID_t.
    zrkCheck(type->CreateValueFromStruct(reinterpret_cast<aafMemConstPtr_t>(&id), sizeof id, stored.put()));
    zrkCheck(element->SetPropertyValue(def.get(), stored.get()));
}

// The property and the reference type are a matched pair; changing one means changing the other.
// Null arguments are caught in setReference.
void zrkSetXGBinInfo(IAAFDictionary* d, IUnknown* bin, IAAFObject* info)
{
    setReference(d, bin, kPropBinInfo, kTypeXGBinInfoRef, info);
}
void zrkGetXGBinInfo(IUnknown* bin, IAAFObject** info)
{
    getReference(bin, kPropBinInfo, info);
}
void zrkSetXGProjectInfo(IAAFDictionary* d, IUnknown* project, IAAFObject* info)
{
    setReference(d, project, kPropProjectInfo, kTypeXGProjectInfoRef, info);
}
void zrkGetXGProjectInfo(IUnknown* project, IAAFObject** info)
{
    getReference(project, kPropProjectInfo, info);
}

// Generates the append, count and indexed-get functions for one array property. The arguments Bin
// and Bins give zrkAppendBin, zrkCountBins and zrkGetBinAt. The plural is a separate argument
// because it is not formed by rule: SiftCriteria serves as both.
#define ZRK_VECTOR_GROUP(Name, Count, Property, ElementType)                                                           \
    void zrkAppend##Name(IAAFDictionary* d, IUnknown* owner, IAAFObject* element)                                      \
    {                                                                                                                  \
        appendElement(d, owner, Property, ElementType, element);                                                       \
    }                                                                                                                  \
    void zrkCount##Count(IUnknown* owner, aafUInt32* count)                                                            \
    {                                                                                                                  \
        countElements(owner, Property, count);                                                                         \
    }                                                                                                                  \
    void zrkGet##Name##At(IUnknown* owner, aafUInt32 index, IAAFObject** element)                                      \
    {                                                                                                                  \
        elementAt(owner, Property, index, element);                                                                    \
    }
ZRK_VECTOR_GROUP(BinElement, BinElements, kPropBinElements, kTypeZRKBinElementRef)
ZRK_VECTOR_GROUP(Bin, Bins, kPropBins, kTypeZRKBinRef)
ZRK_VECTOR_GROUP(BinColumn, BinColumns, kPropBinColumns, kTypeBinColumnRef)
ZRK_VECTOR_GROUP(SortColumn, SortColumns, kPropSortColumns, kTypeSortColumnRef)
ZRK_VECTOR_GROUP(SiftCriteria, SiftCriteria, kPropSiftCriteria, kTypeSiftCriteriaRef)
#undef ZRK_VECTOR_GROUP

void zrkEnumerateBins(IUnknown* owner, IEnumAAFPropertyValues** values)
{
    zrkCheckCondition(owner && values, kZRKNullParam);
    ComPtr<IAAFObject> object = queryAs<IAAFObject>(owner);
    ComPtr<IAAFPropertyDef> def = resolveProperty(object.get(), kPropBins);
    ComPtr<IAAFPropertyValue> vector = propertyValue(object.get(), def.get());
    ComPtr<IAAFTypeDefVariableArray> vectorType = valueType<IAAFTypeDefVariableArray>(vector.get());
    ComPtr<IAAFTypeDef> element;
    zrkCheck(vectorType->GetType(element.put()));
    // The enumerator yields property values rather than bins, so a caller still has to resolve an
    // entry through its reference type to reach the object. The caller releases the enumerator.
    zrkCheck(vectorType->GetElements(vector.get(), values));
}
