// Thumbnails come from project and preset files: whatever bytes the stored
// block or the compound file holds, reading it must neither crash nor read
// outside the block, and a bitmap that came back must be whole.
#include <pendra/thumbnails.h>

#include <corbel/dictionary.h>
#include <corbel/variant.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using platform::ComPtr;

namespace {

void CheckBitmap(HBITMAP bitmap)
{
    if (!bitmap)
        return;
    BITMAP description{};
    if (GetObjectW(bitmap, sizeof description, &description) != int(sizeof description))
        __builtin_trap();
    DeleteObject(bitmap);
}

} // namespace

// The first byte chooses: 0, the rest is the stored "Thumbnail" block of a
// fresh storage; otherwise the rest is a whole compound file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    ComPtr<ILockBytes> bytes;
    ComPtr<IStorage> storage;
    if (data[0] == 0) {
        if (FAILED(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put())) ||
            FAILED(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                                storage.put())))
            return 0;
        std::vector<BYTE> block(data + 1, data + size);
        CKQDictionary dictionary;
        BLOB blob{ULONG(block.size()), block.data()};
        if (FAILED(dictionary.SetProperty(L"Thumbnail", CKQVariant(blob))) ||
            FAILED(KQSavePropertySet(storage.get(), FMTID_KQThumbnail, dictionary)))
            return 0;
    } else {
        if (FAILED(platform::CreateMemoryLockBytes(data + 1, size - 1, bytes.put())) ||
            FAILED(StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                              storage.put())))
            return 0;
    }
    CheckBitmap(KQGetThumbnailFromStorage(storage.get()));
    return 0;
}
