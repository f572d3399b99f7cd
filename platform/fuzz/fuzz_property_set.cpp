// Reads arbitrary bytes as a property set stream of a compound file and as a
// compound file itself, reading back every property found.
#include <platform/propvariant.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

const FMTID kSet = {0x0BADF00D, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};

void ReadAll(IPropertyStorage* set)
{
    IEnumSTATPROPSTG* properties = nullptr;
    if (FAILED(set->Enum(&properties)))
        return;
    STATPROPSTG stat;
    while (properties->Next(1, &stat, nullptr) == S_OK) {
        PROPSPEC spec{};
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = stat.propid;
        PROPVARIANT value;
        if (set->ReadMultiple(1, &spec, &value) == S_OK)
            PropVariantClear(&value);
        CoTaskMemFree(stat.lpwstrName);
    }
    properties->Release();
}

void ReadStorage(IStorage* storage, int depth)
{
    IPropertySetStorage* sets = nullptr;
    if (SUCCEEDED(storage->QueryInterface(IID_IPropertySetStorage, reinterpret_cast<void**>(&sets)))) {
        IEnumSTATPROPSETSTG* found = nullptr;
        if (SUCCEEDED(sets->Enum(&found))) {
            STATPROPSETSTG stat;
            while (found->Next(1, &stat, nullptr) == S_OK) {
                IPropertyStorage* set = nullptr;
                if (SUCCEEDED(sets->Open(stat.fmtid, STGM_READ | STGM_SHARE_EXCLUSIVE, &set))) {
                    ReadAll(set);
                    set->Release();
                }
            }
            found->Release();
        }
        sets->Release();
    }
    IEnumSTATSTG* elements = nullptr;
    if (depth > 4 || FAILED(storage->EnumElements(0, nullptr, 0, &elements)))
        return;
    STATSTG stat;
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        IStorage* child = nullptr;
        if (stat.type == STGTY_STORAGE &&
            SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           &child))) {
            ReadStorage(child, depth + 1);
            child->Release();
        }
        CoTaskMemFree(stat.pwcsName);
    }
    elements->Release();
}

} // namespace

// libgsf keeps the directory entries it read when it rejects a damaged
// compound file (a few hundred bytes each time); that is its own leak, not
// this code's. Full stacks let the suppression see the library's frames.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgsf-1.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as one property set.
    ILockBytes* bytes = nullptr;
    platform::CreateMemoryLockBytes(nullptr, 0, &bytes);
    IStorage* root = nullptr;
    if (SUCCEEDED(StgCreateDocfileOnILockBytes(bytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0,
                                               &root))) {
        IStream* stream = nullptr;
        if (SUCCEEDED(root->CreateStream(platform::PropertySetStreamName(kSet).c_str(),
                                         STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream))) {
            stream->Write(data, static_cast<ULONG>(size), nullptr);
            stream->Release();
        }
        ReadStorage(root, 0);
        root->Release();
    }
    bytes->Release();
    // The bytes as a compound file.
    if (SUCCEEDED(platform::CreateMemoryLockBytes(data, size, &bytes))) {
        if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ, nullptr, 0, &root))) {
            ReadStorage(root, 0);
            root->Release();
        }
        bytes->Release();
    }
    return 0;
}
