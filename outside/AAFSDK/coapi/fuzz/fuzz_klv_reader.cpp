// Reads arbitrary bytes as a KLV file on memory storage and walks what opens.
#include "aafsdk/aaf_entry_points.h"
#include "aafsdk/aaf_ids.h"

#include <platform/com.h>

#include <cstddef>
#include <cstdint>

// Feeds the input bytes to the file reader through memory storage, opens them read-only and, if
// that works, visits the mobs and the start of the first essence data. Failures are normal
// outcomes here; the run looks for crashes, not for particular results.
#define AAF_FUZZ_DECLARE(name, params, args) extern "C" HRESULT name params;
AAF_ENTRY_POINT_TABLE(AAF_FUZZ_DECLARE)
#undef AAF_FUZZ_DECLARE

namespace {

void Walk(IAAFHeader* header)
{
    aafUInt32 count = 0;
    header->CountMobs(kAAFAllMob, &count);
    platform::ComPtr<IEnumAAFMobs> mobs;
    if (SUCCEEDED(header->GetMobs(nullptr, mobs.put()))) {
        platform::ComPtr<IAAFMob> mob;
        // Ends on any result but S_OK, so a failing enumerator cannot keep the loop going.
        while (mobs->NextOne(mob.put()) == S_OK) {
            aafNumSlots_t slots = 0;
            mob->CountSlots(&slots);
            aafCharacter name[64];
            // The size is in bytes, as GetName expects, not the 64 characters.
            mob->GetName(name, sizeof name);
            mob = nullptr;
        }
    }
    platform::ComPtr<IEnumAAFEssenceData> data;
    if (SUCCEEDED(header->EnumEssenceData(data.put()))) {
        platform::ComPtr<IAAFEssenceData> d;
        if (data->NextOne(d.put()) == S_OK) {
            std::uint8_t buf[256];
            aafUInt32 read = 0;
            d->Read(sizeof buf, buf, &read);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs above 4 MiB (4,194,304 bytes) are skipped, which also keeps the cast of size to 32
    // bits exact.
    if (size > (1u << 22))
        return 0;
    platform::ComPtr<IAAFRawStorage> storage;
    if (FAILED(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put())))
        return 0;
    platform::ComPtr<IAAFRandomRawStorage> random;
    storage->QueryInterface(IID_IAAFRandomRawStorage, random.put_void());
    aafUInt32 written = 0;
    // An empty input writes nothing, so the open is tried on empty storage.
    if (size)
        random->WriteAt(0, data, static_cast<aafUInt32>(size), &written);
    platform::ComPtr<IAAFFile> file;
    if (FAILED(AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0,
                                            nullptr, file.put())))
        return 0;
    if (SUCCEEDED(file->Open())) {
        platform::ComPtr<IAAFHeader> header;
        if (SUCCEEDED(file->GetHeader(header.put())))
            Walk(header.get());
        file->Close();
    }
    return 0;
}
