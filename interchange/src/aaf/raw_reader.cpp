// Any property of an AAF object as a flat byte image.
#include "tessel/aaf/object.h"

#include "aaf/aaf_query.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace KA {

namespace {

// Object references take a pointer's room, so the wrapper pointer is never cut.
constexpr std::uint32_t kReferenceSize = sizeof(void*);

// Sets the byte count of a raw form of `total` bytes: S_FALSE for a size query,
// a failure when it cannot be read into the buffer, S_OK to read.
HRESULT Measure(std::uint64_t total, std::uint32_t bufferSize, const std::uint8_t* buffer, std::uint32_t* bytes)
{
    // Callers multiply counts by sizes in 64 bits, so a product past the 32-bit range is still
    // visible here. For example, 0x40000000 elements of 4 bytes make 2^32, which returns E_NOTIMPL
    // instead of wrapping to 0.
    if (total > std::numeric_limits<std::uint32_t>::max())
        return E_NOTIMPL;
    *bytes = static_cast<std::uint32_t>(total);
    // The count is stored before this test, so a size query and a buffer that is too small both
    // report it. With 12 bytes needed, a 10-byte buffer yields kSmallBuffer and *bytes = 12.
    // Callers turn S_FALSE into S_OK, so it never leaves them as a result.
    if (!buffer)
        return S_FALSE;
    return bufferSize < *bytes ? kSmallBuffer : S_OK;
}

// Takes the width from the type definition, then has the library write the integer straight into
// the buffer. The width is known before the buffer is looked at, which lets array and record
// readers use a null buffer to learn an element's size.
HRESULT ReadIntegerValue(IAAFPropertyValue* value, IAAFTypeDef* type, std::uint32_t bufferSize, std::uint8_t* buffer,
                         std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto integer = QueryAAF<IAAFTypeDefInt>(type, &hr);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = integer->GetSize(bytes)))
        return hr;
    if (!buffer)
        return S_OK;
    if (bufferSize < *bytes)
        return kSmallBuffer;
    // The type's own width is passed, not bufferSize, so the request matches the integer even when
    // the buffer is larger.
    return integer->GetInteger(value, buffer, *bytes);
}

// A character is one two-byte unit in the raw form, so its size is known without reading the
// value.
HRESULT ReadCharacterValue(IAAFPropertyValue* value, IAAFTypeDef* type, std::uint32_t bufferSize, std::uint8_t* buffer,
                           std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto character = QueryAAF<IAAFTypeDefCharacter>(type, &hr);
    if (FAILED(hr))
        return hr;
    *bytes = 2;
    if (!buffer)
        return S_OK;
    if (bufferSize < 2)
        return kSmallBuffer;
    aafCharacter unit = 0;
    if (FAILED(hr = character->GetCharacter(value, &unit)))
        return hr;
    std::memcpy(buffer, &unit, 2);
    return hr;
}

// Stores a pointer to a new Object wrapper rather than any bytes of the referenced object. On
// success the reference from CreateInstance is not released here: it travels in the buffer, and
// whoever takes the bytes must release it.
HRESULT ReadReferenceValue(IAAFPropertyValue* value, IAAFTypeDef* type, HJ::ContainerIF* container,
                           std::uint32_t bufferSize, std::uint8_t* buffer, std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto reference = QueryAAF<IAAFTypeDefObjectRef>(type, &hr);
    if (FAILED(hr))
        return hr;
    *bytes = kReferenceSize;
    // Size queries must leave before the wrapper is created, since without a buffer nobody would
    // receive its reference.
    if (!buffer)
        return S_OK;
    if (bufferSize < kReferenceSize)
        return kSmallBuffer;
    platform::ComPtr<IUnknown> referenced;
    if (FAILED(hr = reference->GetObject(value, IID_IAAFObject, referenced.put())))
        return hr;
    HJ::ObjectIF* wrapper = nullptr;
    if (FAILED(hr = Object::CreateInstance(HJ::IID_ObjectIF, reinterpret_cast<void**>(&wrapper))))
        return hr;
    // Initialize belongs to the concrete Object class, so the interface pointer is cast back to
    // it. The raw pointer has no smart owner, hence the explicit Release when initialization
    // fails.
    if (FAILED(hr = dynamic_cast<Object*>(wrapper)->Initialize(referenced.get(), container))) {
        wrapper->Release();
        return hr;
    }
    // Copies the pointer value itself, byte by byte, so the buffer needs no pointer alignment.
    std::memcpy(buffer, &wrapper, kReferenceSize);
    return hr;
}

// Elements of an array or set, each in `elementSize` bytes of the buffer.
HRESULT ReadElements(IEnumAAFPropertyValues* elements, HJ::ContainerIF* container, std::uint32_t elementSize,
                     std::uint32_t count, std::uint8_t* buffer)
{
    // Slot i starts at i * elementSize, so with 8-byte slots the third element lands at offset 16.
    // Each element is offered just its own slot, so one needing more room fails with kSmallBuffer
    // instead of running into its neighbour. The caller must already have checked that count slots
    // fit.
    for (std::uint32_t i = 0; i < count; ++i) {
        platform::ComPtr<IAAFPropertyValue> element;
        HRESULT hr = elements->NextOne(element.put());
        if (FAILED(hr))
            return hr;
        std::uint32_t written = 0;
        if (FAILED(hr = ReadValueData(element.get(), container, elementSize, buffer + std::size_t{i} * elementSize,
                                      &written)))
            return hr;
    }
    return S_OK;
}

// Fixed and variable arrays share everything but their count.
template <typename ArrayType>
HRESULT ReadArrayValue(IAAFPropertyValue* value, ArrayType* array, std::uint32_t count, HJ::ContainerIF* container,
                       std::uint32_t bufferSize, std::uint8_t* buffer, std::uint32_t* bytes)
{
    // An empty array has no element 0 to measure. The byte count stays at the zero that
    // ReadValueData set before dispatching here.
    if (count == 0)
        return S_OK;
    platform::ComPtr<IAAFTypeDef> elementType;
    HRESULT hr = array->GetType(elementType.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyValue> first;
    if (FAILED(hr = array->GetElementValue(value, 0, first.put())))
        return hr;
    std::uint32_t elementSize = 0;
    // A null buffer makes this a size query on the first element, and its answer stands for all
    // the others. Three 4-byte integers thus measure as 12 bytes. No wrappers are created by this
    // step, even for references.
    if (FAILED(hr = ReadValueData(first.get(), container, 0, nullptr, &elementSize)))
        return hr;
    if (HRESULT room = Measure(std::uint64_t{elementSize} * count, bufferSize, buffer, bytes); room != S_OK)
        return room == S_FALSE ? S_OK : room;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    if (FAILED(hr = elementType->GetTypeCategory(&category)))
        return hr;
    // References cannot be copied in bulk, because each slot must hold a wrapper made by
    // ReadReferenceValue. Other element types go through the library's single GetCArray call
    // below.
    if (category == kAAFTypeCatStrongObjRef || category == kAAFTypeCatWeakObjRef) {
        platform::ComPtr<IEnumAAFPropertyValues> elements;
        if (FAILED(hr = array->GetElements(value, elements.put())))
            return hr;
        return ReadElements(elements.get(), container, elementSize, count, buffer);
    }
    return array->GetCArray(value, buffer, *bytes);
}

// Sizes a set as count slots of kReferenceSize, so five members take 40 bytes where pointers have
// 8. The slots are then filled in the order the library enumerates them.
HRESULT ReadSetValue(IAAFPropertyValue* value, IAAFTypeDef* type, HJ::ContainerIF* container, std::uint32_t bufferSize,
                     std::uint8_t* buffer, std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto set = QueryAAF<IAAFTypeDefSet>(type, &hr);
    if (FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    if (FAILED(hr = set->GetCount(value, &count)))
        return hr;
    if (HRESULT room = Measure(std::uint64_t{kReferenceSize} * count, bufferSize, buffer, bytes); room != S_OK)
        return room == S_FALSE ? S_OK : room;
    // This check follows Measure, which has already stored a byte count of zero, so an empty set
    // succeeds with no enumeration.
    if (count == 0)
        return S_OK;
    platform::ComPtr<IEnumAAFPropertyValues> elements;
    if (FAILED(hr = set->GetElements(value, elements.put())))
        return hr;
    return ReadElements(elements.get(), container, kReferenceSize, count, buffer);
}

// Works in three steps: add up the raw sizes of the members, probe the library for the structure
// size it accepts, then copy the result. Even a size query goes through the probing, because the
// padded size cannot be told from the members alone.
HRESULT ReadRecordValue(IAAFPropertyValue* value, IAAFTypeDef* type, HJ::ContainerIF* container,
                        std::uint32_t bufferSize, std::uint8_t* buffer, std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto record = QueryAAF<IAAFTypeDefRecord>(type, &hr);
    if (FAILED(hr))
        return hr;
    std::uint32_t members = 0;
    if (FAILED(hr = record->GetCount(&members)))
        return hr;
    // Without members the padding allowance would be zero and the probe loop would never run,
    // ending in failure. An empty record is reported as zero bytes instead.
    if (members == 0)
        return S_OK;
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < members; ++i) {
        platform::ComPtr<IAAFPropertyValue> member;
        if (FAILED(hr = record->GetValue(value, i, member.put())))
            return hr;
        std::uint32_t size = 0;
        // Size query only: the member bytes are discarded, and just their total serves as the
        // lower bound of the probe.
        if (FAILED(hr = ReadValueData(member.get(), container, 0, nullptr, &size)))
            return hr;
        sum += size;
    }
    // Allows up to 15 bytes of padding for each member. The range check covers the sum with its
    // allowance, so the narrowing casts of sum + k below cannot lose bits.
    const std::uint64_t padding = std::uint64_t{15} * members;
    if (sum + padding > std::numeric_limits<std::uint32_t>::max())
        return E_NOTIMPL;
    // Probing needs a real destination as large as the biggest size tried, while the caller's
    // buffer may be null or too small.
    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[sum + padding]);
    if (!scratch)
        return E_OUTOFMEMORY;
    // The library takes only the structure's native size, padding included; find it.
    HRESULT last = E_FAIL;
    std::uint64_t accepted = 0;
    bool found = false;
    // Tries sizes upward from the unpadded sum and stops at the first one accepted. Members of 1
    // and 4 bytes give sum 5 and padding 30; if the library wants 8, sizes 5, 6 and 7 are refused
    // and k = 3 succeeds. The scratch block then already holds the structure.
    for (std::uint64_t k = 0; k < padding && !found; ++k) {
        last = record->GetStruct(value, scratch.get(), static_cast<std::uint32_t>(sum + k));
        if (SUCCEEDED(last)) {
            accepted = sum + k;
            found = true;
        }
    }
    // The result of the last refused attempt is passed on, so the caller sees the library's own
    // error code.
    if (!found)
        return last;
    *bytes = static_cast<std::uint32_t>(accepted);
    if (!buffer)
        return S_OK;
    if (bufferSize < *bytes)
        return kSmallBuffer;
    std::memcpy(buffer, scratch.get(), *bytes);
    return S_OK;
}

HRESULT ReadStreamValue(IAAFPropertyValue* value, IAAFTypeDef* type, std::uint32_t bufferSize, std::uint8_t* buffer,
                        std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto stream = QueryAAF<IAAFTypeDefStream>(type, &hr);
    if (FAILED(hr))
        return hr;
    aafInt64 size = 0;
    if (FAILED(hr = stream->GetSize(value, &size)))
        return hr;
    // The library's size is signed; a negative one would turn into a huge unsigned count in the
    // cast below.
    if (size < 0)
        return E_NOTIMPL;
    if (HRESULT room = Measure(static_cast<std::uint64_t>(size), bufferSize, buffer, bytes); room != S_OK)
        return room == S_FALSE ? S_OK : room;
    std::uint32_t read = 0;
    // The count becomes what was actually delivered, which may be less than the size measured
    // before. It is updated even if the read fails.
    hr = stream->Read(value, *bytes, buffer, &read);
    *bytes = read;
    return hr;
}

HRESULT ReadStringValue(IAAFPropertyValue* value, IAAFTypeDef* type, std::uint32_t bufferSize, std::uint8_t* buffer,
                        std::uint32_t* bytes)
{
    HRESULT hr = S_OK;
    auto text = QueryAAF<IAAFTypeDefString>(type, &hr);
    if (FAILED(hr))
        return hr;
    // Counts elements, not bytes; the width of one comes from the element type below. Five
    // two-byte characters therefore need 10 bytes.
    std::uint32_t count = 0;
    if (FAILED(hr = text->GetCount(value, &count)))
        return hr;
    platform::ComPtr<IAAFTypeDef> elementType;
    if (FAILED(hr = text->GetType(elementType.put())))
        return hr;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    if (FAILED(hr = elementType->GetTypeCategory(&category)))
        return hr;
    std::uint32_t elementSize = 0;
    if (category == kAAFTypeCatCharacter) {
        elementSize = 2;
    } else if (category == kAAFTypeCatInt) {
        auto integer = QueryAAF<IAAFTypeDefInt>(elementType.get(), &hr);
        // The short-circuit keeps a failed query from reaching the integer pointer, and either
        // failure leaves its code in hr.
        if (FAILED(hr) || FAILED(hr = integer->GetSize(&elementSize)))
            return hr;
    } else {
        return E_NOTIMPL;
    }
    if (HRESULT room = Measure(std::uint64_t{count} * elementSize, bufferSize, buffer, bytes); room != S_OK)
        return room == S_FALSE ? S_OK : room;
    if (count == 0)
        return S_OK;
    return text->GetElements(value, buffer, *bytes);
}

} // namespace

// Dispatches on the type category and recurses for nested types: renames, array and set elements,
// record members. All readers share one contract: a null buffer asks for the size only, and
// kSmallBuffer comes with the needed size in *bytes. Clearing *bytes first matters, as the readers
// for empty arrays and records return without setting it.
HRESULT ReadValueData(IAAFPropertyValue* value, HJ::ContainerIF* container, std::uint32_t bufferSize,
                      std::uint8_t* buffer, std::uint32_t* bytes)
{
    if (!value || !container || !bytes)
        return E_POINTER;
    *bytes = 0;
    platform::ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    HRESULT hr = TypeCategory(value, type, &category);
    if (FAILED(hr))
        return hr;
    switch (category) {
    case kAAFTypeCatInt: return ReadIntegerValue(value, type.get(), bufferSize, buffer, bytes);
    case kAAFTypeCatCharacter: return ReadCharacterValue(value, type.get(), bufferSize, buffer, bytes);
    case kAAFTypeCatStrongObjRef:
    case kAAFTypeCatWeakObjRef: return ReadReferenceValue(value, type.get(), container, bufferSize, buffer, bytes);
    case kAAFTypeCatRename: {
        auto rename = QueryAAF<IAAFTypeDefRename>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        platform::ComPtr<IAAFPropertyValue> base;
        if (FAILED(hr = rename->GetBaseValue(value, base.put())))
            return hr;
        // The base value goes through the whole dispatch again, so a rename of a rename, or of an
        // array, is unwrapped until a concrete category is reached.
        return ReadValueData(base.get(), container, bufferSize, buffer, bytes);
    }
    case kAAFTypeCatFixedArray: {
        auto array = QueryAAF<IAAFTypeDefFixedArray>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        std::uint32_t count = 0;
        // A fixed array's count belongs to its type, while the variable array below must ask the
        // value for it.
        if (FAILED(hr = array->GetCount(&count)))
            return hr;
        return ReadArrayValue(value, array.get(), count, container, bufferSize, buffer, bytes);
    }
    case kAAFTypeCatVariableArray: {
        auto array = QueryAAF<IAAFTypeDefVariableArray>(type.get(), &hr);
        if (FAILED(hr))
            return hr;
        std::uint32_t count = 0;
        if (FAILED(hr = array->GetCount(value, &count)))
            return hr;
        return ReadArrayValue(value, array.get(), count, container, bufferSize, buffer, bytes);
    }
    case kAAFTypeCatSet: return ReadSetValue(value, type.get(), container, bufferSize, buffer, bytes);
    case kAAFTypeCatRecord: return ReadRecordValue(value, type.get(), container, bufferSize, buffer, bytes);
    case kAAFTypeCatStream: return ReadStreamValue(value, type.get(), bufferSize, buffer, bytes);
    case kAAFTypeCatString: return ReadStringValue(value, type.get(), bufferSize, buffer, bytes);
    // These categories are known but have no raw form here, so they give E_NOTIMPL; a category
    // outside the enumeration gives E_INVALIDARG.
    case kAAFTypeCatUnknown:
    case kAAFTypeCatEnum:
    case kAAFTypeCatExtEnum:
    case kAAFTypeCatIndirect:
    case kAAFTypeCatOpaque:
    case kAAFTypeCatEncrypted: return E_NOTIMPL;
    default: return E_INVALIDARG;
    }
}

// Goes from the object's class definition to the property definition and its type, and only then
// to the value. S_FALSE means that the property is defined for the class but absent from this
// object, in which case *valueOut is not set.
HRESULT LookupTypedPropertyValue(IAAFObject* object, const aafUID_t& id, const aafUID_t* expectedType,
                                 aafUID_t* typeOut, IAAFPropertyValue** valueOut)
{
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = object->GetDefinition(classDef.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyDef> definition;
    if (FAILED(hr = classDef->LookupPropertyDef(id, definition.put())))
        return hr;
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = definition->GetTypeDef(type.put())))
        return hr;
    auto meta = QueryAAF<IAAFMetaDefinition>(type.get(), &hr);
    if (FAILED(hr) || FAILED(hr = meta->GetAUID(typeOut)))
        return hr;
    // *typeOut is filled before this comparison, so the caller learns the actual type on a
    // mismatch, and also when the property is absent.
    if (expectedType && !SameAUID(*typeOut, *expectedType))
        return kUnexpectedType;
    aafBoolean_t present = 0;
    if (FAILED(hr = object->IsPropertyPresent(definition.get(), &present)))
        return hr;
    // Presence is tested first so that an absent optional property is told apart from a real
    // failure of GetPropertyValue.
    if (!present)
        return S_FALSE;
    return object->GetPropertyValue(definition.get(), valueOut);
}

// Combines the lookup with ReadValueData. Outputs are cleared before any lookup, so an early
// return leaves a zero type or size rather than stale data. sizeOut may be null, typeOut may not.
HRESULT ReadPropertyData(IAAFObject* object, HJ::ContainerIF* container, const aafUID_t& id,
                         const aafUID_t* expectedType, aafUID_t* typeOut, std::uint32_t* sizeOut,
                         std::uint32_t bufferSize, std::uint8_t* buffer)
{
    if (!container || !object || !typeOut)
        return E_POINTER;
    *typeOut = aafUID_t{};
    if (sizeOut)
        *sizeOut = 0;
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = LookupTypedPropertyValue(object, id, expectedType, typeOut, value.put());
    // Compares with S_OK instead of using FAILED: S_FALSE counts as success in COM, yet it comes
    // with no value to read.
    if (hr != S_OK)
        return hr;
    std::uint32_t bytes = 0;
    hr = ReadValueData(value.get(), container, bufferSize, buffer, &bytes);
    // The count is reported also when the buffer was too small, so the caller can grow it.
    if ((SUCCEEDED(hr) || hr == kSmallBuffer) && sizeOut)
        *sizeOut = bytes;
    return hr;
}

} // namespace KA
