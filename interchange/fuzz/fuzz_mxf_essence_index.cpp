// Feeds arbitrary bytes to the MXF reading layer twice: as the index stream of
// an essence data, and as a whole file opened on a memory storage, asking each
// for its edit units, their offsets and their index entries.
#include <tessel/aaf/mxf_essence_index.h>
#include <tessel/aaf/mxf_file.h>

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using platform::ComPtr;

// Everything the layer answers about the index of one object.
void AskIndex(IAAFObject* object)
{
    // Both callers store or look for their index under this one property, so the same questions
    // fit either object.
    const aafUID_t& property = kAAFPropID_EssenceData_SampleIndex;
    std::int64_t units = 0;
    std::uint32_t unitBytes = 0;
    AafMxfGetEditUnitCount(object, property, &units);
    AafMxfGetEditUnitByteCount(object, property, &unitBytes);
    // A bounded range wherever the index claims to start, so that its count sizes nothing here.
    const std::int64_t start = units > 3 ? units - 3 : 0;
    // Deliberately reaches past the end: with 10 units start is 7, and eight units ask for 7 to
    // 14, five more than exist.
    const std::uint64_t count = 8;
    // Sized by the request and never by the input's own count, which may be enormous.
    std::vector<std::uint64_t> offsets(count), sizes(count);
    std::uint64_t number = 0;
    // A success that reports more units than were asked for would mean more results than the
    // arrays can hold. The trap ends the process, so the fuzzer records the input as a crash.
    if (AafMxfGetEditUnitOffsets(object, property, &start, &count, offsets.data(), sizes.data(), &number) == S_OK &&
        number > count)
        __builtin_trap();
    std::vector<AafMxfIndexEntry> entries(count);
    if (AafMxfGetIndexEntries(object, property, &start, &count, entries.data(), &number) == S_OK && number > count)
        __builtin_trap();
}

// Creates a new AAF file in memory with a single essence data, writes the input as its sample
// index and queries it. No MXF structure surrounds the bytes, so they reach the index reader
// directly.
void AsIndexStream(const std::uint8_t* data, std::size_t size)
{
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ComPtr<IAAFDictionary> dictionary;
    if (FAILED(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put())) ||
        FAILED(AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_new, kAAFFileAccess_modify, nullptr, 0,
                                            nullptr, file.put())) ||
        FAILED(file->Open()) || FAILED(file->GetDictionary(dictionary.put())))
        return;
    ComPtr<IAAFEssenceData> essence;
    if (SUCCEEDED(dictionary->CreateInstance(kAAFClassID_EssenceData, IID_IAAFEssenceData,
                                             reinterpret_cast<IUnknown**>(essence.put())))) {
        aafUInt32 written = 0;
        auto index = KA::QueryAAF<IAAFEssenceDataEx>(essence.get());
        // Questions are asked only once the index has been written; a refused write leaves nothing
        // to read.
        if (index &&
            SUCCEEDED(index->WriteSampleIndex(static_cast<aafUInt32>(size), const_cast<std::uint8_t*>(data), &written)))
            AskIndex(KA::QueryAAF<IAAFObject>(essence.get()).get());
    }
    dictionary.reset();
    file->Close();
}

// Here the input must first pass as an MXF file, so the index comes through the file reader and
// not from a direct write.
void AsFile(const std::uint8_t* data, std::size_t size)
{
    ComPtr<IAAFRawStorage> storage;
    if (FAILED(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put())))
        return;
    aafUInt32 written = 0;
    if (FAILED(storage->Write(data, static_cast<aafUInt32>(size), &written)))
        return;
    ComPtr<IAAFFile> file;
    // Inputs that do not open stop here, before any object is requested.
    if (FAILED(AafMxfOpenRawStorageRead(storage.get(), 0, file.put())) || FAILED(file->Open()))
        return;
    ComPtr<IAAFHeader> header;
    ComPtr<IEnumAAFEssenceData> all;
    ComPtr<IAAFEssenceData> essence;
    // Only the first essence data is queried; a file without one goes straight on to the
    // operational pattern.
    if (SUCCEEDED(file->GetHeader(header.put())) && SUCCEEDED(header->EnumEssenceData(all.put())) &&
        all->NextOne(essence.put()) == S_OK)
        AskIndex(KA::QueryAAF<IAAFObject>(essence.get()).get());
    std::uint8_t pattern[16];
    if (header)
        AafMxfGetOperationalPattern(header.get(), pattern);
    // References into the file are dropped from the inside out before it is closed.
    essence.reset();
    all.reset();
    header.reset();
    file->Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // At most 1 MiB, which keeps runs quick and also makes the casts to 32-bit sizes lossless.
    if (size > (1u << 20))
        return 0;
    // The two readings use separate storages and files, so the first cannot affect the second.
    AsIndexStream(data, size);
    AsFile(data, size);
    return 0;
}
