/*
 * Decodes the byte form of an essence description into its struct, each field from its own fixed
 * offset. No length is passed, so all 144 bytes must be readable. The struct is reset first, which
 * leaves index null.
 */
#include "essence_labels.h"

#include "byte_fields.h"

#include <cstring>

namespace zandor {

void ReadEssenceDescription(const BYTE* b, EssenceDescription* d)
{
    *d = EssenceDescription{};
    d->height = Le32At(b + 0);
    d->width = Le32At(b + 4);
    d->storedBytes = Le32At(b + 8);
    d->frameCount = Le64At(b + 16);
    d->totalBytes = Le64At(b + 24);
    d->compressionId = Le32At(b + 52);
    d->singleChannel = Le32At(b + 56);
    d->standard = static_cast<LONG>(Le32At(b + 64));
    d->rate = DoubleAt(b + 72);
    d->aspectX = Le32At(b + 80);
    d->aspectY = Le32At(b + 84);
    d->sectorSize = Le32At(b + 88);
    d->prefix = Le32At(b + 92);
    d->pixelFormat = GuidAt(b + 96);
    d->fieldDominance = static_cast<LONG>(Le32At(b + 112));
    d->extraLines = Le32At(b + 116);
    d->dataStart = Le64At(b + 120);
    d->lutId = GuidAt(b + 128);
}

} // namespace zandor
