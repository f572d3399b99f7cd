// Named attributes: tagged values in an object's attribute-list property,
// grouped into named lists by marker values.
#include "tessel/aaf/conversions.h"
#include "tessel/aaf/object.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

#include <limits>
#include <vector>

namespace KA {

namespace {

// The default list is the object itself: FindAttributeList answers this name with m_aaf and reads
// no property, so attributes in it sit directly on the object and not under a marker.
const std::wstring kDefaultList = L"_ALL_OBJECT_ATTRS";
// The text that turns a string tagged value into the head of a named list. Stored markers are
// recognised by an exact match, so changing it would hide the lists of existing files.
const std::wstring kListMarker = L"__AttributeList";
const std::wstring kPortableObject = L"__PortableObject";
// Stands for "no list property". It is accepted together with kDefaultList only; with another list
// name FindAttributeList answers E_INVALIDARG.
constexpr aafUID_t kZeroAUID{};
// The property GetObjectAttribute reads from a tagged value whose text is kPortableObject, and
// below it the type it passes along for that read.
constexpr aafUID_t kPortableProperty = {0xB6BB5F4E, 0x7B37, 0x11D3, {0xA0, 0x44, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kPortableType = {0xF9A74D0A, 0x7B30, 0x11D3, {0xA0, 0x44, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
// A property lookup that ends with this code means the class has no such property.
// ReadAttributeList turns it into S_FALSE, so it counts as "no attributes" and not as a failure.
constexpr HRESULT kEnumerationEnd = static_cast<HRESULT>(0x80120111u);

// The units of a tagged value's buffer up to the first null.
std::u16string UnitsOf(const std::vector<std::uint8_t>& bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 units. Each unit is put together low byte first,
    // matching SetTaggedValueString, so 41 00 42 00 00 00 becomes 'A', 'B', 0 and is then cut to
    // "AB".
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (const auto end = units.find(u'\0'); end != std::u16string::npos)
        units.resize(end);
    return units;
}

// Whether the type of a tagged value answers to the type interface `I`.
template <typename I> bool TaggedTypeAnswers(IAAFTaggedValue* value)
{
    platform::ComPtr<IAAFTypeDef> type;
    if (!value || FAILED(value->GetTypeDefinition(type.put())))
        return false;
    // Starts as a failure so that the answer rests on the query alone; the returned pointer is
    // dropped at once because only the result matters.
    HRESULT hr = E_FAIL;
    QueryAAF<I>(type.get(), &hr);
    return hr == S_OK;
}

} // namespace

// Sets the attribute on the object itself. For a new name "Gain" and the value 5, SetListAttribute
// gets m_aaf as owner, finds no such value, attaches an integer value holding 0 and then stores 5
// in it.
HRESULT Object::SetIntAttribute(const std::wstring& name, std::int64_t value)
{
    return SetListIntAttribute(kZeroAUID, kDefaultList, name, value);
}

HRESULT Object::SetStringAttribute(const std::wstring& name, const std::wstring& text)
{
    return SetListStringAttribute(kZeroAUID, kDefaultList, name, text);
}

// Answers S_FALSE both when the attribute is missing and when the search for it fails;
// E_UNEXPECTED means that it exists with a type that is not an integer.
HRESULT Object::GetIntAttribute(const std::wstring& name, std::int64_t* out)
{
    return GetListIntAttribute(kZeroAUID, kDefaultList, name, out);
}

// Unlike the integer getter, this one passes on the error of a failed search, and S_FALSE means
// only that nothing was found.
HRESULT Object::GetStringAttribute(const std::wstring& name, std::wstring* out)
{
    return GetListStringAttribute(kZeroAUID, kDefaultList, name, out);
}

// Finds the object that carries the attributes of a list: m_aaf itself for the default list,
// otherwise the marker value bearing the list's name. S_FALSE means there is no such list yet,
// which SetListAttribute takes as the sign to create it. The caller owns the reference handed out.
HRESULT Object::FindAttributeList(const aafUID_t& listProperty, const std::wstring& list, IAAFObject** out)
{
    if (!m_aaf || !out)
        return E_POINTER;
    *out = nullptr;
    // Must come before the zero check below, since the default list is asked for with a zero
    // property ID.
    if (list == kDefaultList) {
        m_aaf->AddRef();
        *out = m_aaf.get();
        return S_OK;
    }
    if (SameAUID(listProperty, kZeroAUID))
        return E_INVALIDARG;
    TaggedValueList values;
    HRESULT hr = ReadAttributeList(m_aaf.get(), listProperty, &values);
    if (hr != S_OK)
        return hr;
    return FindAttributeListByName(values, list, out);
}

// Collects the tagged values held in an object's list property by following each strong reference
// of the array. S_OK means the read went through and S_FALSE that there is nothing to read.
// Elements are appended to `out` and the final answer looks at the whole of it, so pass an empty
// list.
HRESULT Object::ReadAttributeList(IUnknown* object, const aafUID_t& listProperty, TaggedValueList* out)
{
    if (!object || !out)
        return E_POINTER;
    HRESULT hr = S_OK;
    auto aaf = QueryAAF<IAAFObject>(object, &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> classDef;
    if (FAILED(hr = aaf->GetDefinition(classDef.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> definition;
    // A class that does not know the requested property is tried once more with the list property
    // of tagged values. Only when that lookup ends in kEnumerationEnd is the object taken to have
    // no attributes; other errors go to the caller.
    if (FAILED(classDef->LookupPropertyDef(listProperty, definition.put()))) {
        hr = classDef->LookupPropertyDef(kTaggedValueAttributeList, definition.put());
        if (FAILED(hr))
            return hr == kEnumerationEnd ? S_FALSE : hr;
    }
    platform::ComPtr<IAAFPropertyValue> value;
    hr = aaf->GetPropertyValue(definition.get(), value.put());
    // An absent optional property is the normal state of an object without attributes. This test
    // has to precede the FAILED check, which would otherwise report the absence as an error.
    if (hr == kPropertyNotPresent || hr > 0)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = value->GetType(type.put())))
        return hr;
    auto vector = QueryAAF<IAAFTypeDefVariableArray>(type.get());
    // A property that is not a variable array leaves `out` as it was and still gives S_OK; a
    // search by name over the empty list then ends in S_FALSE.
    if (!vector)
        return S_OK;
    platform::ComPtr<IEnumAAFPropertyValues> elements;
    if (FAILED(hr = vector->GetElements(value.get(), elements.put())))
        return hr;
    platform::ComPtr<IAAFPropertyValue> element;
    while (elements->NextOne(element.put()) == S_OK) {
        platform::ComPtr<IAAFTypeDef> elementType;
        if (FAILED(hr = element->GetType(elementType.put())))
            return hr;
        auto reference = QueryAAF<IAAFTypeDefObjectRef>(elementType.get(), &hr);
        // A success code other than S_OK becomes E_FAIL, because callers would read S_FALSE as "no
        // attributes" although the array has an element that could not be followed.
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        platform::ComPtr<IUnknown> referenced;
        if (FAILED(hr = reference->GetObject(element.get(), IID_IAAFObject, referenced.put())))
            return hr;
        auto tagged = QueryAAF<IAAFTaggedValue>(referenced.get(), &hr);
        if (FAILED(hr))
            return hr;
        out->push_back(tagged);
    }
    return out->empty() ? S_FALSE : S_OK;
}

// Searches the attributes directly on `object`. `out` receives a reference of its own on S_OK and
// is not touched on S_FALSE.
HRESULT Object::FindTaggedValue(IUnknown* object, const std::wstring& name, IAAFTaggedValue** out)
{
    if (!object || !out)
        return E_POINTER;
    // Tagged values keep their nested attributes under a different property than other objects do.
    // A named list is itself a tagged value, so this choice makes the same call work for a marker
    // and for m_aaf. AddTaggedValueTo makes the same choice, and the two must agree or written
    // attributes would not be found again.
    const aafUID_t& listProperty = IsTaggedValue(object) ? kTaggedValueAttributeList : *GetAttributeListPropertyID();
    TaggedValueList values;
    const HRESULT hr = ReadAttributeList(object, listProperty, &values);
    if (hr != S_OK)
        return hr;
    return FindTaggedValueByName(values, name, out);
}

// The first value with the name wins, and the comparison is exact. A name that cannot be read ends
// the search with its error, even if a later value would have matched.
HRESULT Object::FindTaggedValueByName(const TaggedValueList& list, const std::wstring& name, IAAFTaggedValue** out)
{
    if (!out)
        return E_POINTER;
    for (const auto& value : list) {
        std::wstring found;
        const HRESULT hr = ReadTaggedValueName(value.get(), &found);
        if (FAILED(hr))
            return hr;
        if (found == name) {
            value->AddRef();
            *out = value.get();
            return S_OK;
        }
    }
    return S_FALSE;
}

// Only markers can match, so a plain attribute that shares the list's name is passed over. A value
// whose name cannot be read is skipped here, where FindTaggedValueByName would stop.
HRESULT Object::FindAttributeListByName(const TaggedValueList& list, const std::wstring& name, IAAFObject** out)
{
    if (!out)
        return E_POINTER;
    for (const auto& value : list) {
        std::wstring found;
        if (!IsStringTaggedValue(value.get()) || !IsAttributeListMarker(value.get()) ||
            FAILED(ReadTaggedValueName(value.get(), &found)) || found != name)
            continue;
        return value->QueryInterface(IID_IAAFObject, reinterpret_cast<void**>(out));
    }
    return S_FALSE;
}

// Wraps `value` in a strong reference and appends it to `vector`, or to a new empty array when
// `vector` is null. Nothing is stored in an object yet: the caller has to write the result back
// with SetPropertyValue.
HRESULT Object::AppendToTaggedValueVector(IAAFTaggedValue* value, IAAFPropertyValue* vector, IAAFPropertyValue** out)
{
    if (!out || !m_aaf)
        return E_POINTER;
    platform::ComPtr<IAAFTypeDef> vectorType;
    platform::ComPtr<IAAFTypeDef> referenceType;
    HRESULT hr = LookupDictionaryType(kAAFTypeID_TaggedValueVector, vectorType.put());
    if (FAILED(hr) || FAILED(hr = LookupDictionaryType(kAAFTypeID_TaggedValueStrong, referenceType.put())))
        return hr;
    auto array = QueryAAF<IAAFTypeDefVariableArray>(vectorType.get(), &hr);
    if (FAILED(hr))
        return hr;
    auto reference = QueryAAF<IAAFTypeDefObjectRef>(referenceType.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyValue> target(vector);
    if (!target && FAILED(hr = array->CreateEmptyValue(target.put())))
        return hr;
    platform::ComPtr<IAAFPropertyValue> element;
    if (FAILED(hr = reference->CreateValue(value, element.put())) ||
        FAILED(hr = array->AppendElement(target.get(), element.get())))
        return hr;
    *out = target.detach();
    return S_OK;
}

// Reads the list property, appends and writes it back. The last step is what makes the value part
// of the object; without it the append would change only the property value held here.
HRESULT Object::AddTaggedValueTo(IAAFObject* object, IAAFTaggedValue* value)
{
    if (!object || !value)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = object->GetDefinition(classDef.put());
    if (FAILED(hr))
        return hr;
    const aafUID_t& listProperty = IsTaggedValue(object) ? kTaggedValueAttributeList : *GetAttributeListPropertyID();
    platform::ComPtr<IAAFPropertyDef> definition;
    if (FAILED(hr = classDef->LookupPropertyDef(listProperty, definition.put())))
        return hr;
    platform::ComPtr<IAAFPropertyValue> existing;
    // With no existing value the pointer stays null, which tells AppendToTaggedValueVector to
    // start an empty array. This is how the first attribute of an object is added.
    if (FAILED(object->GetPropertyValue(definition.get(), existing.put())))
        existing.reset();
    platform::ComPtr<IAAFPropertyValue> vector;
    if (FAILED(hr = AppendToTaggedValueVector(value, existing.get(), vector.put())))
        return hr;
    return object->SetPropertyValue(definition.get(), vector.get());
}

HRESULT Object::AddTaggedValue(IUnknown* value)
{
    if (!value || !m_aaf)
        return E_POINTER;
    HRESULT hr = S_OK;
    auto tagged = QueryAAF<IAAFTaggedValue>(value, &hr);
    if (FAILED(hr))
        return hr;
    return AddTaggedValueTo(m_aaf.get(), tagged.get());
}

// Makes a tagged value that belongs to no object yet; AddTaggedValueTo attaches it. `size` may be
// at most 4, the length of the zero buffer Initialize reads from; the callers here pass 2 for a
// text and 4 for an integer. The type and class come from the dictionary of m_aaf, so the object
// must be initialized first.
HRESULT Object::CreateTaggedValue(const std::wstring& name, const aafUID_t& typeID, std::uint32_t size,
                                  IAAFTaggedValue** out)
{
    if (!m_aaf || !out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IAAFDictionary> dictionary;
    HRESULT hr = m_aaf->GetDictionary(dictionary.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> classDef;
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = dictionary->LookupClassDef(kAAFClassID_TaggedValue, classDef.put())) ||
        FAILED(hr = dictionary->LookupTypeDef(typeID, type.put())))
        return hr;
    platform::ComPtr<IAAFTaggedValue> created;
    // Anything but S_OK is an error here, so that no success code without an instance gets through
    // to Initialize.
    if ((hr = classDef->CreateInstance(IID_IAAFTaggedValue, reinterpret_cast<IUnknown**>(created.put()))) != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    const std::u16string units = platform::ToUtf16(name);
    // A zero value of the type's size: an empty text, or the integer 0.
    std::uint8_t zero[4] = {0, 0, 0, 0};
    if (FAILED(hr = created->Initialize(units.c_str(), type.get(), size, zero)))
        return hr;
    *out = created.detach();
    return S_OK;
}

// The 2 bytes are a single null character, so the new value is a complete, empty text until
// SetTaggedValueString fills it.
HRESULT Object::CreateStringTaggedValue(const std::wstring& name, IAAFTaggedValue** out)
{
    return CreateTaggedValue(name, kAAFTypeID_String, 2, out);
}

HRESULT Object::CreateIntTaggedValue(const std::wstring& name, IAAFTaggedValue** out)
{
    return CreateTaggedValue(name, kAAFTypeID_Int32, 4, out);
}

// A list is a string tagged value with the list's name and kListMarker as its text. For "Notes"
// that gives a value named "Notes" with the text "__AttributeList", and the list's attributes are
// later nested under it. The caller still has to attach it with AddTaggedValue.
HRESULT Object::CreateAttributeList(const std::wstring& name, IAAFObject** out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFTaggedValue> marker;
    HRESULT hr = CreateStringTaggedValue(name, marker.put());
    if (FAILED(hr) || FAILED(hr = SetTaggedValueString(marker.get(), kListMarker)))
        return hr;
    return marker->QueryInterface(IID_IAAFObject, reinterpret_cast<void**>(out));
}

HRESULT Object::SetTaggedValueString(IAAFTaggedValue* value, const std::wstring& text)
{
    if (!value)
        return E_POINTER;
    const std::u16string units = platform::ToUtf16(text);
    // The terminating null is counted: "AB" takes (2 + 1) * 2 = 6 bytes. The sum is kept in 64
    // bits so that a text too long for the 32-bit length is refused before the cast below could
    // cut it.
    const std::uint64_t bytes = (units.size() + 1) * sizeof(char16_t);
    if (bytes > std::numeric_limits<std::uint32_t>::max())
        return E_INVALIDARG;
    // The buffer starts zeroed and the loop fills all but the last two bytes, which remain as the
    // terminator.
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        data[2 * i] = static_cast<std::uint8_t>(units[i]);
        data[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return value->SetValue(static_cast<std::uint32_t>(bytes), data.data());
}

HRESULT Object::SetTaggedValueInt(IAAFTaggedValue* value, std::int64_t number)
{
    if (!value)
        return E_POINTER;
    // The stored value is 32 bits: a number outside that range is refused, never cut.
    if (number > std::numeric_limits<std::int32_t>::max() || number < std::numeric_limits<std::int32_t>::min())
        return E_INVALIDARG;
    const auto stored = static_cast<std::int32_t>(number);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &stored, 4);
    return value->SetValue(4, bytes);
}

// Reads the text up to its first null. An empty value returns with success and leaves `out`
// unchanged, so callers should pass a string that is already empty.
HRESULT Object::ReadTaggedValueString(IAAFTaggedValue* value, std::wstring* out)
{
    if (!value || !out)
        return E_POINTER;
    aafUInt32 size = 0;
    HRESULT hr = value->GetValueBufLen(&size);
    if (FAILED(hr) || size == 0)
        return hr;
    // Rounds down to whole characters, 7 bytes to 6. The same is done below with the number of
    // bytes actually read, so that unread zeros never reach the conversion.
    std::vector<std::uint8_t> bytes(size / 2 * 2);
    aafUInt32 read = 0;
    if (FAILED(hr = value->GetValue(static_cast<aafUInt32>(bytes.size()), bytes.data(), &read)))
        return hr;
    bytes.resize(read / 2 * 2);
    *out = ReadString(UnitsOf(bytes));
    return hr;
}

HRESULT Object::ReadTaggedValueName(IAAFTaggedValue* value, std::wstring* out)
{
    if (!value || !out)
        return E_POINTER;
    aafUInt32 size = 0;
    HRESULT hr = value->GetNameBufLen(&size);
    if (FAILED(hr) || size == 0)
        return hr;
    // One character more than the reported length, zeroed beforehand: a length of 10 bytes gives 6
    // characters, and a name delivered without its null still ends.
    std::vector<aafCharacter> name(size / 2 + 1, 0);
    if (FAILED(hr = value->GetName(name.data(), static_cast<aafUInt32>(name.size() * sizeof(aafCharacter)))))
        return hr;
    *out = ReadString(std::u16string(name.data()));
    return hr;
}

HRESULT Object::ReadTaggedValueInt(IAAFTaggedValue* value, std::int64_t* out)
{
    if (!value || !out)
        return E_POINTER;
    aafUInt32 size = 0;
    HRESULT hr = value->GetValueBufLen(&size);
    if (FAILED(hr) || size == 0)
        return hr;
    // Zeroed so that bytes the call does not fill count as 0. The four bytes are copied in the
    // machine's own order, as SetTaggedValueInt wrote them, and widened with their sign: FF FF FF
    // FF becomes -1.
    std::uint8_t bytes[4] = {};
    aafUInt32 read = 0;
    if (FAILED(hr = value->GetValue(4, bytes, &read)))
        return hr;
    std::int32_t number = 0;
    std::memcpy(&number, bytes, 4);
    *out = number;
    return hr;
}

bool Object::IsStringTaggedValue(IAAFTaggedValue* value)
{
    return TaggedTypeAnswers<IAAFTypeDefString>(value);
}

bool Object::IsIntTaggedValue(IAAFTaggedValue* value)
{
    return TaggedTypeAnswers<IAAFTypeDefInt>(value);
}

// The type is checked before the text, so an integer value is never read as a string. A value that
// cannot be read is simply no marker.
bool Object::IsAttributeListMarker(IAAFTaggedValue* value)
{
    std::wstring text;
    return value && IsStringTaggedValue(value) && SUCCEEDED(ReadTaggedValueString(value, &text)) && text == kListMarker;
}

// Shared path of both setters: find or create the list, find or create the attribute, then write
// the value. `isString` picks which of `text` and `number` is used; the other is ignored.
HRESULT Object::SetListAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                 bool isString, const std::wstring& text, std::int64_t number)
{
    platform::ComPtr<IAAFObject> owner;
    HRESULT hr = FindAttributeList(listProperty, list, owner.put());
    if (FAILED(hr))
        return hr;
    // S_FALSE is a success code, so it passes the FAILED check above and has to be asked for by
    // itself. The new marker is attached to m_aaf before attributes are put under it.
    if (hr == S_FALSE) {
        if (FAILED(hr = CreateAttributeList(list, owner.put())) || FAILED(hr = AddTaggedValue(owner.get())))
            return hr;
    }
    platform::ComPtr<IAAFTaggedValue> value;
    if (FAILED(hr = FindTaggedValue(owner.get(), name, value.put())))
        return hr;
    if (hr == S_FALSE) {
        hr = isString ? CreateStringTaggedValue(name, value.put()) : CreateIntTaggedValue(name, value.put());
        // The new value is attached while it still holds its zero value. The actual content is
        // written in the last step, which thus serves new and existing attributes alike.
        if (FAILED(hr) || FAILED(hr = AddTaggedValueTo(owner.get(), value.get())))
            return hr;
    }
    return isString ? SetTaggedValueString(value.get(), text) : SetTaggedValueInt(value.get(), number);
}

HRESULT Object::SetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                       const std::wstring& text)
{
    return SetListAttribute(listProperty, list, name, true, text, 0);
}

HRESULT Object::SetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                    std::int64_t number)
{
    // Checked first, so a refused value leaves no new list or attribute behind.
    if (number > std::numeric_limits<std::int32_t>::max() || number < std::numeric_limits<std::int32_t>::min())
        return E_INVALIDARG;
    return SetListAttribute(listProperty, list, name, false, {}, number);
}

// S_FALSE tells that the list or the attribute is missing, E_UNEXPECTED that the attribute is not
// a string. In both cases `out` is left alone.
HRESULT Object::GetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                       std::wstring* out)
{
    platform::ComPtr<IAAFObject> owner;
    HRESULT hr = FindAttributeList(listProperty, list, owner.put());
    if (hr != S_OK)
        return hr;
    platform::ComPtr<IAAFTaggedValue> value;
    if ((hr = FindTaggedValue(owner.get(), name, value.put())) != S_OK)
        return hr;
    if (!IsStringTaggedValue(value.get()))
        return E_UNEXPECTED;
    return ReadTaggedValueString(value.get(), out);
}

HRESULT Object::GetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                    std::int64_t* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFObject> owner;
    // A getter does not create what it misses, and a failed search is reported like a missing
    // list, as S_FALSE.
    if (FindAttributeList(listProperty, list, owner.put()) != S_OK || !owner)
        return S_FALSE;
    platform::ComPtr<IAAFTaggedValue> value;
    if (FindTaggedValue(owner.get(), name, value.put()) != S_OK || !value)
        return S_FALSE;
    if (!IsIntTaggedValue(value.get()))
        return E_UNEXPECTED;
    return ReadTaggedValueInt(value.get(), out);
}

// Reads an attribute that refers to an object. Such an attribute is a string tagged value with the
// text kPortableObject, and the reference lies in a property of that value. A missing attribute or
// one of another shape gives S_FALSE with 0 in `out`.
HRESULT Object::GetObjectAttribute(const std::wstring& name, std::uint64_t* out)
{
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = Container(&hr);
    // The container's own error is preferred when there is one; a null `out`, or a missing object
    // without such an error, gives E_POINTER.
    if (!container || !m_aaf || !out)
        return FAILED(hr) && out ? hr : E_POINTER;
    *out = 0;
    platform::ComPtr<IAAFTaggedValue> value;
    if ((hr = FindTaggedValue(m_aaf.get(), name, value.put())) != S_OK)
        return FAILED(hr) ? hr : S_FALSE;
    platform::ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    if (FAILED(value->GetTypeDefinition(type.put())) || FAILED(type->GetTypeCategory(&category)) ||
        category != kAAFTypeCatString)
        return S_FALSE;
    std::wstring text;
    if (FAILED(ReadTaggedValueString(value.get(), &text)) || text != kPortableObject)
        return S_FALSE;
    auto object = QueryAAF<IAAFObject>(value.get(), &hr);
    if (FAILED(hr))
        return hr;
    // Room for a wrapper pointer: an object reference is read as one.
    std::uint8_t raw[sizeof(std::uint64_t)] = {};
    aafUID_t typeOut{};
    hr = ReadPropertyData(object.get(), container, kPortableProperty, &kPortableType, &typeOut, nullptr, sizeof raw,
                          raw);
    std::memcpy(out, raw, sizeof raw);
    return hr;
}

// Names are appended in list order, duplicates included, and `out` is not cleared first.
HRESULT Object::GetAttributeListNames(const TaggedValueList& list, std::vector<std::wstring>* out)
{
    if (!out)
        return E_POINTER;
    for (const auto& value : list) {
        if (!IsAttributeListMarker(value.get()))
            continue;
        std::wstring name;
        const HRESULT hr = ReadTaggedValueName(value.get(), &name);
        if (FAILED(hr))
            return hr;
        out->push_back(name);
    }
    return S_OK;
}

// Markers are strings too and are left out here, as they stand for lists and not for attributes.
// When a name occurs twice the later value stays in the map, whereas FindTaggedValueByName finds
// the first.
HRESULT Object::GetStringAttributes(const TaggedValueList& list, std::map<std::wstring, std::wstring>* out)
{
    if (!out)
        return E_POINTER;
    for (const auto& value : list) {
        if (!IsStringTaggedValue(value.get()) || IsAttributeListMarker(value.get()))
            continue;
        std::wstring name;
        std::wstring text;
        HRESULT hr = ReadTaggedValueName(value.get(), &name);
        if (FAILED(hr) || FAILED(hr = ReadTaggedValueString(value.get(), &text)))
            return hr;
        (*out)[name] = text;
    }
    return S_OK;
}

// Integer values only; a marker is a string and drops out by its type. An error stops the loop,
// and entries gathered before it remain in `out`.
HRESULT Object::GetIntAttributes(const TaggedValueList& list, std::map<std::wstring, std::int64_t>* out)
{
    if (!out)
        return E_POINTER;
    for (const auto& value : list) {
        if (!IsIntTaggedValue(value.get()))
            continue;
        std::wstring name;
        // Set anew for each value, since ReadTaggedValueInt leaves it untouched for a value of
        // length 0, which is thus listed as 0.
        std::int64_t number = 0;
        HRESULT hr = ReadTaggedValueName(value.get(), &name);
        if (FAILED(hr) || FAILED(hr = ReadTaggedValueInt(value.get(), &number)))
            return hr;
        (*out)[name] = number;
    }
    return S_OK;
}

} // namespace KA
