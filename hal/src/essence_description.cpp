#include "essence_labels.h"

#include <cstring>

namespace zandor {
namespace {

DWORD EssenceLe32(const BYTE* b, size_t at)
{
    return static_cast<DWORD>(b[at]) | static_cast<DWORD>(b[at + 1]) << 8 | static_cast<DWORD>(b[at + 2]) << 16 |
           static_cast<DWORD>(b[at + 3]) << 24;
}

ULONGLONG EssenceLe64(const BYTE* b, size_t at)
{
    return static_cast<ULONGLONG>(EssenceLe32(b, at)) | static_cast<ULONGLONG>(EssenceLe32(b, at + 4)) << 32;
}

GUID EssenceGuid(const BYTE* b, size_t at)
{
    GUID g{};
    g.Data1 = EssenceLe32(b, at);
    g.Data2 = static_cast<unsigned short>(b[at + 4] | b[at + 5] << 8);
    g.Data3 = static_cast<unsigned short>(b[at + 6] | b[at + 7] << 8);
    std::memcpy(g.Data4, b + at + 8, 8);
    return g;
}

} // namespace

void ReadEssenceDescription(const BYTE* b, EssenceDescription* d)
{
    *d = EssenceDescription{};
    d->height = EssenceLe32(b, 0);
    d->width = EssenceLe32(b, 4);
    d->storedBytes = EssenceLe32(b, 8);
    d->frameCount = EssenceLe64(b, 16);
    d->totalBytes = EssenceLe64(b, 24);
    d->compressionId = EssenceLe32(b, 52);
    d->singleChannel = EssenceLe32(b, 56);
    d->standard = static_cast<LONG>(EssenceLe32(b, 64));
    const ULONGLONG rate = EssenceLe64(b, 72);
    std::memcpy(&d->rate, &rate, 8);
    d->aspectX = EssenceLe32(b, 80);
    d->aspectY = EssenceLe32(b, 84);
    d->sectorSize = EssenceLe32(b, 88);
    d->prefix = EssenceLe32(b, 92);
    d->pixelFormat = EssenceGuid(b, 96);
    d->fieldDominance = static_cast<LONG>(EssenceLe32(b, 112));
    d->extraLines = EssenceLe32(b, 116);
    d->dataStart = EssenceLe64(b, 120);
    d->lutId = EssenceGuid(b, 128);
}

} // namespace zandor
