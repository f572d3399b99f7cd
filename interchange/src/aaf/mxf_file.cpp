#include "tessel/aaf/mxf_file.h"

#include "tessel/aaf/mxf_essence_index.h"
#include "tessel/aaf/mxf_labels.h"
#include "tessel/mxf_klv.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>
#include <platform/com.h>

#include <algorithm>
#include <memory>
#include <new>

// Held apart from the rest of the AAF layer, which the unity build compiles beside it.
namespace mxf_file {
namespace {

using platform::ComPtr;

constexpr HRESULT kNullArgument = aafres::kNullParameter;
constexpr HRESULT kNotKLV = static_cast<HRESULT>(0x8012001Eu);
constexpr HRESULT kValueOutOfRange = static_cast<HRESULT>(0x8012016Cu);
constexpr std::uint32_t kBerFieldBytes = 8;
constexpr std::uint32_t kBerSize = 1 + kBerFieldBytes;

HRESULT OnStorage(IAAFRawStorage* storage, aafFileAccess_t access, const aafUID_t* kind, aafUInt32 modeFlags,
                  const aafProductIdentification_t* identification, IAAFFile** file)
{
    return AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_existing, access, kind, modeFlags, identification,
                                        file);
}

// The length of one of the header's label lists.
template <typename Count> HRESULT HeaderCount(IAAFHeader* header, std::uint32_t* count, Count countOf)
{
    if (!header || !count)
        return kNullArgument;
    HRESULT hr = S_OK;
    auto header2 = KA::QueryAAF<IAAFHeader2>(header, &hr);
    return FAILED(hr) ? hr : countOf(header2.get(), count);
}

// The labels of one of the header's label lists, as ULs.
template <typename Get>
HRESULT HeaderLabels(IAAFHeader* header, std::uint8_t (*uls)[16], std::uint32_t count, std::uint32_t* returned, Get get)
{
    if (!header || !uls || !returned || count == 0)
        return kNullArgument;
    HRESULT hr = S_OK;
    auto header2 = KA::QueryAAF<IAAFHeader2>(header, &hr);
    if (FAILED(hr))
        return hr;
    if (count >= (1u << 28))
        return aafres::kOutOfMemory; // its byte size does not fit 32 bits
    std::unique_ptr<aafUID_t[]> labels(new (std::nothrow) aafUID_t[count]);
    if (!labels)
        return aafres::kOutOfMemory;
    if (FAILED(hr = get(header2.get(), count, labels.get())))
        return hr;
    for (std::uint32_t i = 0; i < count; ++i)
        AafMxfAUIDToUL(&labels[i], uls[i]);
    *returned = count;
    return S_OK;
}

// The writers first make the property present; a class without it is left alone.
template <typename Write> HRESULT WriteToStream(IAAFObject* object, const aafUID_t& property, Write write)
{
    if (!object)
        return kNullArgument;
    if (FAILED(AafMxfEnsureProperty(object, property)))
        return S_OK;
    ComPtr<IAAFPropertyValue> value;
    ComPtr<IAAFTypeDefStream> type;
    const HRESULT hr = AafMxfGetStreamProperty(object, property, value.put(), type.put());
    return FAILED(hr) ? hr : write(value.get(), type.get());
}

HRESULT WriteBerLength(IAAFPropertyValue* value, IAAFTypeDefStream* type, std::uint64_t length)
{
    std::uint8_t field[kBerSize];
    AafMxfEncodeBerLength(kBerFieldBytes, length, field);
    return type->Write(value, kBerSize, field);
}

} // namespace
} // namespace mxf_file

HRESULT AafMxfIsKLVFile(aafCharacter_constptr path, aafBool* isKLV)
{
    if (!path || !isKLV)
        return mxf_file::kNullArgument;
    aafBool answer = kAAFFalse;
    const HRESULT hr = AAFFileIsAAFFileKind(path, kAAFFileKindKlv, &answer);
    if (SUCCEEDED(hr))
        *isKLV = answer;
    return hr;
}

HRESULT AafMxfOpenExistingRead(aafCharacter_constptr path, aafUInt32 modeFlags, IAAFFile** file)
{
    if (!path || !file)
        return mxf_file::kNullArgument;
    aafBool klv = kAAFFalse;
    AafMxfIsKLVFile(path, &klv);
    return klv ? AAFFileOpenExistingRead(path, modeFlags, file) : mxf_file::kNotKLV;
}

HRESULT AafMxfOpenExistingModify(aafCharacter_constptr path, aafUInt32 modeFlags,
                                 aafProductIdentification_t* identification, IAAFFile** file)
{
    if (!path || !identification || !file)
        return mxf_file::kNullArgument;
    aafBool klv = kAAFFalse;
    AafMxfIsKLVFile(path, &klv);
    return klv ? AAFFileOpenExistingModify(path, modeFlags, identification, file) : mxf_file::kNotKLV;
}

HRESULT AafMxfOpenNewModify(aafCharacter_constptr path, aafUInt32 modeFlags, aafProductIdentification_t* identification,
                            IAAFFile** file)
{
    if (!path || !identification || !file)
        return mxf_file::kNullArgument;
    return AAFFileOpenNewModifyEx(path, &kAAFFileKindKlv, modeFlags, identification, file);
}

HRESULT AafMxfIsKLVRawStorage(IAAFRawStorage* storage, aafBool* isKLV)
{
    if (!storage || !isKLV)
        return mxf_file::kNullArgument;
    aafBool answer = kAAFFalse;
    *isKLV = SUCCEEDED(AAFRawStorageIsAAFFileKind(storage, kAAFFileKindKlv, &answer)) ? answer : kAAFFalse;
    return S_OK;
}

HRESULT AafMxfOpenRawStorageRead(IAAFRawStorage* storage, aafUInt32 modeFlags, IAAFFile** file)
{
    if (!storage || !file)
        return mxf_file::kNullArgument;
    aafBool klv = kAAFFalse;
    AafMxfIsKLVRawStorage(storage, &klv);
    if (!klv)
        return mxf_file::kNotKLV;
    return mxf_file::OnStorage(storage, kAAFFileAccess_read, nullptr, modeFlags, nullptr, file);
}

HRESULT AafMxfOpenRawStorageModify(IAAFRawStorage* storage, aafUInt32 modeFlags,
                                   aafProductIdentification_t* identification, IAAFFile** file)
{
    if (!storage || !identification || !file)
        return mxf_file::kNullArgument;
    aafBool klv = kAAFFalse;
    AafMxfIsKLVRawStorage(storage, &klv);
    if (!klv)
        return mxf_file::kNotKLV;
    return mxf_file::OnStorage(storage, kAAFFileAccess_modify, nullptr, modeFlags, identification, file);
}

HRESULT AafMxfOpenRawStorageModifyKLV(IAAFRawStorage* storage, aafUInt32 modeFlags,
                                      aafProductIdentification_t* identification, IAAFFile** file)
{
    if (!storage || !identification || !file)
        return mxf_file::kNullArgument;
    return mxf_file::OnStorage(storage, kAAFFileAccess_modify, &kAAFFileKindKlv, modeFlags, identification, file);
}

HRESULT AafMxfGetOperationalPattern(IAAFHeader* header, std::uint8_t* ul)
{
    if (!header || !ul)
        return mxf_file::kNullArgument;
    HRESULT hr = S_OK;
    auto header2 = KA::QueryAAF<IAAFHeader2>(header, &hr);
    if (FAILED(hr))
        return hr;
    aafUID_t pattern{};
    if (FAILED(hr = header2->GetOperationalPattern(&pattern)))
        return hr;
    return AafMxfAUIDToUL(&pattern, ul);
}

HRESULT AafMxfCountEssenceContainers(IAAFHeader* header, std::uint32_t* count)
{
    return mxf_file::HeaderCount(header, count,
                                 [](IAAFHeader2* h, aafUInt32* n) { return h->CountEssenceContainers(n); });
}

HRESULT AafMxfGetEssenceContainers(IAAFHeader* header, std::uint8_t (*uls)[16], std::uint32_t count,
                                   std::uint32_t* returned)
{
    return mxf_file::HeaderLabels(header, uls, count, returned, [](IAAFHeader2* h, aafUInt32 n, aafUID_t* labels) {
        return h->GetEssenceContainers(n, labels);
    });
}

HRESULT AafMxfCountDescriptiveSchemes(IAAFHeader* header, std::uint32_t* count)
{
    return mxf_file::HeaderCount(header, count,
                                 [](IAAFHeader2* h, aafUInt32* n) { return h->CountDescriptiveSchemes(n); });
}

HRESULT AafMxfGetDescriptiveSchemes(IAAFHeader* header, std::uint8_t (*uls)[16], std::uint32_t count,
                                    std::uint32_t* returned)
{
    return mxf_file::HeaderLabels(header, uls, count, returned, [](IAAFHeader2* h, aafUInt32 n, aafUID_t* labels) {
        return h->GetDescriptiveSchemes(n, labels);
    });
}

void AafMxfEncodeBerLength(unsigned fieldBytes, std::uint64_t value, std::uint8_t* destination)
{
    if (!destination)
        return;
    if (fieldBytes == 0) {
        destination[0] = 0x80;
        return;
    }
    // The low bytes of the value: wider values lose their high bytes, as the field has no room for them.
    const std::uint64_t kept = fieldBytes >= 8 ? value : value & ((std::uint64_t{1} << (8 * fieldBytes)) - 1);
    MxfBerEncode(destination, fieldBytes + 1, fieldBytes + 1, kept);
}

HRESULT AafMxfGetStreamProperty(IAAFObject* object, const aafUID_t& property, IAAFPropertyValue** value,
                                IAAFTypeDefStream** type)
{
    platform::ComPtr<IAAFProperty> found;
    HRESULT hr = AafMxfFindProperty(object, property, found.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyValue> held;
    platform::ComPtr<IAAFTypeDef> typeDef;
    if (FAILED(hr = found->GetValue(held.put())) || FAILED(hr = held->GetType(typeDef.put())) ||
        FAILED(hr = typeDef->QueryInterface(IID_IAAFTypeDefStream, reinterpret_cast<void**>(type))))
        return hr;
    *value = held.detach();
    return S_OK;
}

HRESULT AafMxfReadStreamKey(IAAFObject* object, const aafUID_t& property, aafUID_t* key)
{
    if (!object || !key)
        return mxf_file::kNullArgument;
    platform::ComPtr<IAAFPropertyValue> value;
    platform::ComPtr<IAAFTypeDefStream> type;
    const HRESULT hr = AafMxfGetStreamProperty(object, property, value.put(), type.put());
    return FAILED(hr) ? hr : AafMxfReadKey(value.get(), type.get(), key);
}

HRESULT AafMxfReadStreamBerLength(IAAFObject* object, const aafUID_t& property, std::uint64_t* length,
                                  std::uint32_t* counter)
{
    if (!object || !length || !counter)
        return mxf_file::kNullArgument;
    platform::ComPtr<IAAFPropertyValue> value;
    platform::ComPtr<IAAFTypeDefStream> type;
    const HRESULT hr = AafMxfGetStreamProperty(object, property, value.put(), type.put());
    return FAILED(hr) ? hr : AafMxfReadBerLength(value.get(), type.get(), length, counter);
}

HRESULT AafMxfWriteStreamKey(IAAFObject* object, const aafUID_t& property, const aafUID_t& key)
{
    return mxf_file::WriteToStream(object, property, [&key](IAAFPropertyValue* value, IAAFTypeDefStream* type) {
        std::uint8_t ul[16];
        AafMxfAUIDToUL(&key, ul);
        return type->Write(value, sizeof ul, ul);
    });
}

HRESULT AafMxfWriteStreamBerLength(IAAFObject* object, const aafUID_t& property, std::uint64_t length)
{
    return mxf_file::WriteToStream(object, property, [length](IAAFPropertyValue* value, IAAFTypeDefStream* type) {
        return mxf_file::WriteBerLength(value, type, length);
    });
}

HRESULT AafMxfWriteStreamLengthPlaceholder(IAAFObject* object, const aafUID_t& property, std::int64_t* position)
{
    if (!object || !position)
        return mxf_file::kNullArgument;
    return mxf_file::WriteToStream(object, property, [position](IAAFPropertyValue* value, IAAFTypeDefStream* type) {
        aafInt64 at = 0;
        HRESULT hr = type->GetPosition(value, &at);
        if (FAILED(hr) || FAILED(hr = mxf_file::WriteBerLength(value, type, 0)))
            return hr;
        *position = at;
        return S_OK;
    });
}

HRESULT AafMxfPatchStreamBerLength(IAAFObject* object, const aafUID_t& property, std::int64_t position)
{
    return mxf_file::WriteToStream(object, property, [position](IAAFPropertyValue* value, IAAFTypeDefStream* type) {
        aafInt64 current = 0;
        HRESULT hr = type->GetPosition(value, &current);
        if (FAILED(hr))
            return hr;
        if (position < 0 || position > current - static_cast<std::int64_t>(mxf_file::kBerSize))
            return mxf_file::kValueOutOfRange; // the position stays where it is
        const auto written = static_cast<std::uint64_t>(current - position - mxf_file::kBerSize);
        if (FAILED(hr = type->SetPosition(value, position)) ||
            FAILED(hr = mxf_file::WriteBerLength(value, type, written))) {
            type->SetPosition(value, current);
            return hr;
        }
        return type->SetPosition(value, current);
    });
}

HRESULT AafMxfSetEssenceElementKey(IAAFEssenceData* essence, const std::uint8_t* baseKey, std::uint8_t itemType,
                                   std::uint8_t elementCount, std::uint8_t elementType, std::uint8_t elementNumber)
{
    if (!essence || !baseKey)
        return mxf_file::kNullArgument;
    auto object = KA::QueryAAF<IAAFObject>(essence);
    std::uint8_t key[16];
    std::copy(baseKey, baseKey + 12, key);
    key[12] = itemType;
    key[13] = elementCount;
    key[14] = elementType;
    key[15] = elementNumber;
    HRESULT hr = AafMxfSetPropertyLabel(object.get(), kAAFPropID_EssenceData_Data, key);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFSourceMob> fileMob;
    if (FAILED(hr = essence->GetFileMob(fileMob.put())))
        return hr;
    auto mob = KA::QueryAAF<IAAFMob>(fileMob.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFMobSlot> slot;
    if (FAILED(hr = mob->LookupSlot(elementNumber, slot.put())))
        return hr;
    // The four bytes, first the most significant, are the MXF track number.
    return slot->SetPhysicalNum(std::uint32_t{itemType} << 24 | std::uint32_t{elementCount} << 16 |
                                std::uint32_t{elementType} << 8 | elementNumber);
}
