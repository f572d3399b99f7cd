// Feeds arbitrary bytes to the AAF helper's container test, and reads every
// property of the header of what opens through the raw property reader.
#include <tessel/aaf/helper.h>

#include <aafsdk/aaf_client.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using platform::ComPtr;

// Exercises the helper on untrusted bytes, from recognition to opening to reading properties. The
// entry point tests the data, wraps it in a buffer and opens a container on it, and
// ReadHeaderProperties then reads each header property in raw form. HoldsWrappers decides from the
// property's type whether those raw bytes are object pointers that must be released, using Query
// to try interfaces and CategoryOf to classify types.
template <typename I> ComPtr<I> Query(IUnknown* from)
{
    ComPtr<I> to;
    if (from)
        from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    return to;
}

// Stays at unknown for a null type, so a caller can pass the result of a failed lookup without
// testing it.
eAAFTypeCategory_t CategoryOf(IAAFTypeDef* type)
{
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    if (type)
        type->GetTypeCategory(&category);
    return category;
}

// Whether the raw form of a property holds wrapper pointers the reader handed out.
bool HoldsWrappers(IAAFPropertyDef* definition)
{
    ComPtr<IAAFTypeDef> type;
    definition->GetTypeDef(type.put());
    const eAAFTypeCategory_t category = CategoryOf(type.get());
    // References are wrappers themselves, and a set counts as holding them whatever its element
    // type.
    if (category == kAAFTypeCatStrongObjRef || category == kAAFTypeCatWeakObjRef || category == kAAFTypeCatSet)
        return true;
    ComPtr<IAAFTypeDef> element;
    // For arrays the element type decides. A type that is neither kind of array leaves element
    // empty, which ends as unknown and therefore false.
    if (auto fixed = Query<IAAFTypeDefFixedArray>(type.get()))
        fixed->GetType(element.put());
    else if (auto variable = Query<IAAFTypeDefVariableArray>(type.get()))
        variable->GetType(element.put());
    const eAAFTypeCategory_t elementCategory = CategoryOf(element.get());
    return elementCategory == kAAFTypeCatStrongObjRef || elementCategory == kAAFTypeCatWeakObjRef;
}

void ReadHeaderProperties(KA::Container* container)
{
    IAAFObject* header = container->AAFObject();
    ComPtr<IEnumAAFProperties> properties;
    if (!header || FAILED(header->GetProperties(properties.put())))
        return;
    ComPtr<IAAFProperty> property;
    while (properties->NextOne(property.put()) == S_OK) {
        ComPtr<IAAFPropertyDef> definition;
        if (FAILED(property->GetDefinition(definition.put())))
            continue;
        auto meta = Query<IAAFMetaDefinition>(definition.get());
        aafUID_t id{};
        if (!meta || FAILED(meta->GetAUID(&id)))
            continue;
        aafUID_t type{};
        std::uint32_t size = 0;
        // The size is needed first to allocate the buffer; empty properties have nothing to read.
        if (container->GetPropertyDataSize(id, &type, &size) != S_OK || size == 0)
            continue;
        std::vector<std::uint8_t> buffer(size);
        std::uint32_t read = 0;
        // The read comes first in the condition, so plain values are fetched too, though only
        // wrapper properties go on to the loop.
        if (FAILED(container->GetPropertyData(id, nullptr, size, buffer.data(), &read)) ||
            !HoldsWrappers(definition.get()))
            continue;
        // Walks whole pointers only: with 8-byte pointers and 20 bytes read it visits 0 and 8 and
        // ignores the last four bytes.
        for (std::uint32_t at = 0; at + sizeof(void*) <= read; at += sizeof(void*)) {
            HJ::ObjectIF* wrapper = nullptr;
            // Copied out because a byte buffer is not an array of pointers.
            std::memcpy(&wrapper, buffer.data() + at, sizeof wrapper);
            // Gives back the reference the reader handed out; null places are passed over.
            if (wrapper)
                wrapper->Release();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The helper takes a 32-bit size, and a larger one would be cut: 2^32 would become 0.
    if (size > 0xFFFFFFFFu)
        return 0;
    HJ::HelperIF* made = nullptr;
    if (FAILED(KA::CreateHelper(&made)))
        return 0;
    auto* helper = dynamic_cast<KA::Helper*>(made);
    // Run for its own sake; the input is opened below whatever the answer.
    helper->IsContainerData(data, static_cast<std::uint32_t>(size));
    HJ::ContainerBufferIF* buffer = nullptr;
    if (SUCCEEDED(helper->CreateBufferFromData(data, static_cast<std::uint32_t>(size), &buffer))) {
        HJ::ContainerIF* container = nullptr;
        if (SUCCEEDED(helper->OpenContainerOnBuffer(buffer, 1, &container))) {
            ReadHeaderProperties(dynamic_cast<KA::Container*>(container));
            container->Release();
        }
        // Released after the container that was opened on it.
        buffer->Release();
    }
    made->Release();
    return 0;
}
