// Reads arbitrary bytes as a store alone or wrapped in a WAVE or AIFF file.
// A store that opens must walk through the toolkit's calls without fault, and
// its bytes written again must open to the same objects.
#include "store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Walk(omfHdl_t file, omfSegObj_t segment, int depth)
{
    // Bounds the recursion at nine levels, 0 to 8, however deeply the input nests its components.
    if (!segment || depth > 8)
        return;
    omfDDefObj_t kind = nullptr;
    omfLength_t length = 0;
    // The status is ignored on purpose of coverage: if the call fails, kind may still be null when
    // it reaches the next check.
    omfiComponentGetInfo(file, segment, &kind, &length);
    omfErr_t status = OM_ERR_NONE;
    omfiIsPictureKind(file, kind, 0, &status);
    omfIterHdl_t it = nullptr;
    // Each level needs its own iterator, since the caller's is still partway through its sequence.
    if (omfiIteratorAlloc(file, &it) != OM_ERR_NONE)
        return;
    omfCpntObj_t part = nullptr;
    omfPosition_t offset = 0;
    while (omfiSequenceGetNextCpnt(it, segment, nullptr, &offset, &part) == OM_ERR_NONE)
        Walk(file, part, depth + 1);
    omfiIteratorDispose(file, it);
    omfSegObj_t selected = nullptr;
    // Segments of every class are tried here and as effects below; a failing status simply ends
    // that branch.
    if (omfiSelectorGetInfo(file, segment, nullptr, nullptr, &selected) == OM_ERR_NONE)
        Walk(file, selected, depth + 1);
    const omfInt32 inputs = omfsLengthObjRefArray(file, segment, OMTRKGTracks);
    for (omfInt32 i = 1; i <= inputs; ++i) {
        omfObject_t input = nullptr, inner = nullptr;
        // The array holds tracks or slots, not components, so a second read fetches the segment
        // inside. It relies on the first having filled input.
        if (omfsGetNthObjRefArray(file, segment, OMTRKGTracks, &input, i) == OM_ERR_NONE &&
            omfsReadObjRef(file, input, OMTRAKTrackComponent, &inner) == OM_ERR_NONE)
            Walk(file, inner, depth + 1);
    }
}

} // namespace

// Input that doesn't parse is a normal result and returns 0; abort is kept for broken
// expectations, so that the fuzzer records them as crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    omfFileRecord file;
    if (plimsol::detail::ParseFile(bytes, file) != OM_ERR_NONE)
        return 0;
    omfIterHdl_t mobs = nullptr;
    if (omfiIteratorAlloc(&file, &mobs) != OM_ERR_NONE)
        std::abort();
    omfMobObj_t mob = nullptr;
    while (omfiGetNextMob(mobs, nullptr, &mob) == OM_ERR_NONE) {
        char name[64];
        omfiMobGetInfo(&file, mob, nullptr, sizeof name, name, nullptr, nullptr);
        omfErr_t status = OM_ERR_NONE;
        omfiIsAFileMob(&file, mob, &status);
        omfMediaHdl_t media = nullptr;
        if (ompvtMediaOpenFromFileMob(&file, mob, 1, 0, nullptr, 0, 0, &media) == OM_ERR_NONE) {
            omfInt64 offset = 0;
            // The lookup itself is the work, so the body is empty. It runs before the limit is
            // tested, so frame 64 is still looked up, but none after it.
            for (omfInt64 frame = 1; omfmGetFrameOffset(media, frame, &offset) == OM_ERR_NONE && frame < 64; ++frame) {
            }
            omfmMediaClose(media);
        }
        omfIterHdl_t slots = nullptr;
        // The mob iterator is still in use by the outer loop, so slots get a separate one for each
        // mob.
        if (omfiIteratorAlloc(&file, &slots) != OM_ERR_NONE)
            std::abort();
        omfMSlotObj_t slot = nullptr;
        while (omfiMobGetNextSlot(slots, mob, nullptr, &slot) == OM_ERR_NONE) {
            omfSegObj_t segment = nullptr;
            omfTrackID_t id = 0;
            if (omfiTrackGetInfo(&file, mob, slot, nullptr, 0, nullptr, nullptr, &id, &segment) == OM_ERR_NONE)
                Walk(&file, segment, 0);
        }
        omfiIteratorDispose(&file, slots);
    }
    omfiIteratorDispose(&file, mobs);

    omfFileRecord again;
    // The order matters: the second record is compared only once it has parsed. Object count and
    // revision must match those of the first.
    if (plimsol::detail::ParseFile(plimsol::detail::SerializeStore(file), again) != OM_ERR_NONE ||
        again.objects.size() != file.objects.size() || again.revision != file.revision)
        std::abort();
    return 0;
}
