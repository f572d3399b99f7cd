// The toolkit's file, mob, component, property and media calls over the store.
#include "store.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

using plimsol::detail::Kind;
using plimsol::detail::Value;

// The place of one walk through a list of references. It keeps an index, not a pointer into the
// list, and the list is looked up again at each step, so appending to it during a walk does not
// invalidate the iterator. The file handle is borrowed and must still be open when the iterator is
// advanced.
struct omfIteratorRecord {
    omfHdl_t file = nullptr;
    omfObject_t over = nullptr; // the mob, sequence or effect being walked; none for mobs
    std::size_t next = 0;
};

// One opened media stream. The pointers are borrowed from the file, so the media has to be closed
// before the file is.
struct omfMediaRecord {
    omfHdl_t file = nullptr;
    omfObject_t mob = nullptr;
    omfObject_t descriptor = nullptr;
    // Frames count from 1; 0 means that no frame has been chosen yet.
    omfInt32 frame = 0;
};

namespace {

// The gate before properties are touched: an object belongs to exactly one file record, and a
// handle from another open file is refused as a null one is. The object is dereferenced here, so
// it must belong to a file that is still open.
bool Owned(omfHdl_t file, omfObject_t object)
{
    return file && object && object->file == file;
}

// The lookup under the typed readers. It checks ownership, then presence, then kind, so a caller
// can tell a missing property from one of another shape. The pointer it hands out leads into the
// object's map: it stays good until that property is removed or the file is closed, and a later
// write to the same property changes what it shows.
omfErr_t Find(omfHdl_t file, omfObject_t object, omfProperty_t property, Kind kind, const Value** value)
{
    if (!Owned(file, object))
        return OM_ERR_NULL_PARAM;
    const auto found = object->properties.find(property);
    if (found == object->properties.end())
        return OM_ERR_PROP_NOT_PRESENT;
    // The kind is compared here, not the type code; readers that care about the exact code test it
    // themselves.
    if (found->second.kind != kind)
        return OM_ERR_WRONG_TYPE;
    *value = &found->second;
    return OM_ERR_NONE;
}

// The common end of the typed writers. The change stays in memory until omfsCloseFile saves the
// file.
omfErr_t Store(omfHdl_t file, omfObject_t object, omfProperty_t property, Value value)
{
    if (!Owned(file, object))
        return OM_ERR_NULL_PARAM;
    if (!file->writable)
        return OM_ERR_READ_ONLY;
    // Replaces the whole value, its kind and type code included, so a property can change shape
    // when it is written again.
    object->properties[property] = std::move(value);
    return OM_ERR_NONE;
}

// Integers of each width share one kind and a 64-bit number; the type code alone remembers the
// width the caller wrote. That is why a value written as OMInt16 can be read back through
// omfsReadInt32.
Value Integer(omfType_t type, std::int64_t number)
{
    Value v;
    v.type = type;
    v.kind = Kind::Integer;
    v.number = number;
    return v;
}

// Reads a number whatever integer type code it was stored under. On failure *out is left
// untouched, which lets callers substitute a default.
omfErr_t ReadNumber(omfHdl_t file, omfObject_t object, omfProperty_t property, std::int64_t* out)
{
    const Value* value = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::Integer, &value); status != OM_ERR_NONE)
        return status;
    *out = value->number;
    return OM_ERR_NONE;
}

// An integer property into a narrower integer or enumeration.
template <typename T> omfErr_t ReadAs(omfHdl_t file, omfObject_t object, omfProperty_t property, T* out)
{
    std::int64_t n = 0;
    if (!out)
        return OM_ERR_NULL_PARAM;
    // Reading into a local 64-bit number first means *out is written only after the lookup has
    // succeeded.
    if (const omfErr_t status = ReadNumber(file, object, property, &n); status != OM_ERR_NONE)
        return status;
    *out = static_cast<T>(n);
    return OM_ERR_NONE;
}

// Follows a property that holds exactly one reference. A missing property, another kind, and an
// empty or longer list all give null, so callers that need to know the reason use Find or
// omfsReadObjRef instead.
omfObject_t Reference(omfHdl_t file, omfObject_t object, omfProperty_t property)
{
    const Value* value = nullptr;
    if (Find(file, object, property, Kind::References, &value) != OM_ERR_NONE || value->references.size() != 1)
        return nullptr;
    return plimsol::detail::ObjectAt(*file, value->references[0]);
}

// The object numbers behind a reference property, or null when it is absent or of another kind. An
// empty list gives a non-null pointer, so callers must treat both as "nothing there". The vector
// belongs to the object and must not be kept across a write to that property.
const std::vector<std::uint32_t>* References(omfHdl_t file, omfObject_t object, omfProperty_t property)
{
    const Value* value = nullptr;
    if (Find(file, object, property, Kind::References, &value) != OM_ERR_NONE)
        return nullptr;
    return &value->references;
}

// Copies text into a caller's buffer whose size includes the terminator. The result is terminated
// even when it is cut, and OM_ERR_SMALL_BUFFER then tells that characters were lost.
omfErr_t CopyText(const std::string& text, omfInt32 size, char* out)
{
    if (!out || size <= 0)
        return OM_ERR_NULL_PARAM;
    // One byte is held back for the terminator. Eight characters into a buffer of 5 copy min(8, 4)
    // = 4 and report a small buffer; into a buffer of 9 all eight fit.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n < text.size() ? OM_ERR_SMALL_BUFFER : OM_ERR_NONE;
}

// A missing property and an empty one look the same to the caller, which suits names and
// identifiers that are compared or copied out.
std::string Text(omfHdl_t file, omfObject_t object, omfProperty_t property)
{
    const Value* value = nullptr;
    return Find(file, object, property, Kind::Bytes, &value) == OM_ERR_NONE ? value->bytes : std::string();
}

// Ends the yes-or-no calls: the reason goes into the optional status and the answer is the return
// value. An error forces the answer to false, so a caller that passes no status cannot mistake a
// failure for a yes.
omfBool Answer(omfErr_t* status, omfErr_t code, bool result)
{
    if (status)
        *status = code;
    return code == OM_ERR_NONE && result;
}

// Tests by ancestry, so an object of a class derived from the tag passes too, including classes
// declared in the session.
omfBool ClassTest(omfHdl_t file, omfObject_t object, omfErr_t* status, const char* tag)
{
    if (!Owned(file, object))
        return Answer(status, OM_ERR_NULL_PARAM, false);
    return Answer(status, OM_ERR_NONE, plimsol::detail::IsKindOf(object->tag, tag));
}

// Kinds of mob: a source mob's kind is its descriptor's class.
omfMobKind_t KindOf(omfHdl_t file, omfObject_t mob)
{
    if (mob->tag == "MMOB")
        return kMasterMob;
    if (mob->tag == "CMOB")
        return kCompMob;
    omfObject_t descriptor = Reference(file, mob, OMSMOBMediaDescription);
    // kAllMob doubles as "no particular kind" here: a mob with no descriptor, or with one of
    // another class, matches none of the master, composition, file, tape or film tests.
    if (!descriptor)
        return kAllMob;
    // Descriptors are tested by ancestry, so the more specific file descriptors count as files
    // without being named here.
    if (plimsol::detail::IsKindOf(descriptor->tag, "MDFL"))
        return kFileMob;
    if (plimsol::detail::IsKindOf(descriptor->tag, "MDTP"))
        return kTapeMob;
    if (plimsol::detail::IsKindOf(descriptor->tag, "MDFM"))
        return kFilmMob;
    return kAllMob;
}

// Compares KindOf with the wanted kind. The class check comes first because KindOf reads the tag
// without checking the handle.
omfBool MobKindTest(omfHdl_t file, omfObject_t mob, omfErr_t* status, omfMobKind_t kind)
{
    // An object of this file that is not a mob gives OM_ERR_WRONG_CLASS; a null or foreign handle
    // gives OM_ERR_NULL_PARAM.
    if (!Owned(file, mob) || !plimsol::detail::IsKindOf(mob->tag, "MOBJ"))
        return Answer(status, Owned(file, mob) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM, false);
    return Answer(status, OM_ERR_NONE, KindOf(file, mob) == kind);
}

// The filter used by omfiGetNextMob. No criteria at all means that every mob matches, while a
// search tag not handled here matches nothing.
bool MatchesMob(omfHdl_t file, omfObject_t mob, const omfSearchCrit_t* criteria)
{
    if (!criteria || criteria->searchTag == kNoSearch)
        return true;
    if (criteria->searchTag == kByMobID) {
        // A mob without an ID, or with one stored as another kind, does not match; it does not
        // stop the search.
        const Value* id = nullptr;
        return Find(file, mob, OMMOBJMobID, Kind::UID, &id) == OM_ERR_NONE && id->uid == criteria->mobID;
    }
    if (criteria->searchTag == kByMobKind) {
        if (criteria->mobKind == kAllMob)
            return true;
        // Being primary is not a property of the mob: it is decided by whether its number is in
        // the head object's list. A file without that list has no primary mobs.
        if (criteria->mobKind == kPrimaryMob) {
            const auto* primary = References(file, file->head, OMHEADPrimaryMobs);
            return primary && std::find(primary->begin(), primary->end(), mob->number) != primary->end();
        }
        return KindOf(file, mob) == criteria->mobKind;
    }
    return false;
}

// One step of a walk through a reference property, shared by the slot and component iterators. The
// end of the list and a missing list both give OM_ERR_NO_MORE_OBJECTS, so an object without
// children simply walks as empty.
omfErr_t NextOf(omfIterHdl_t iterator, omfObject_t over, omfProperty_t property, omfObject_t* out)
{
    if (!iterator || !out || !Owned(iterator->file, over))
        return OM_ERR_NULL_PARAM;
    // An iterator handed a different object starts again from the first entry, so one iterator can
    // serve several walks in turn. Alternating between two objects restarts it on each change.
    // After the end it stays at the end as long as the object is the same.
    if (iterator->over != over) {
        iterator->over = over;
        iterator->next = 0;
    }
    const auto* list = References(iterator->file, over, property);
    if (!list || iterator->next >= list->size())
        return OM_ERR_NO_MORE_OBJECTS;
    *out = plimsol::detail::ObjectAt(*iterator->file, (*list)[iterator->next++]);
    return OM_ERR_NONE;
}

// A missing list counts as 0 and is no error; only a bad handle or a null count is.
omfErr_t CountOf(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32* count)
{
    if (!Owned(file, object) || !count)
        return OM_ERR_NULL_PARAM;
    const auto* list = References(file, object, property);
    *count = list ? static_cast<omfInt32>(list->size()) : 0;
    return OM_ERR_NONE;
}

// The part common to the segment calls. Both outputs are optional, but they differ when absent in
// the file: a missing datakind gives null with success, while a missing length, if asked for,
// fails the call. The datakind may already have been written by then.
omfErr_t SegmentInfo(omfHdl_t file, omfObject_t segment, omfDDefObj_t* datakind, omfLength_t* length)
{
    if (!Owned(file, segment))
        return OM_ERR_NULL_PARAM;
    if (datakind)
        *datakind = Reference(file, segment, OMCPNTDatakind);
    if (length) {
        std::int64_t n = 0;
        const omfErr_t status = ReadNumber(file, segment, OMCPNTLength, &n);
        if (status != OM_ERR_NONE)
            return status;
        *length = n;
    }
    return OM_ERR_NONE;
}

// Datakinds are recognised by their full name, compared exactly and with case. The datakind must
// be a DDEF object of this same file.
omfBool KindTest(omfHdl_t file, omfDDefObj_t datakind, omfErr_t* status, const char* name)
{
    if (!Owned(file, datakind) || datakind->tag != "DDEF")
        return Answer(status, OM_ERR_NULL_PARAM, false);
    return Answer(status, OM_ERR_NONE, Text(file, datakind, OMDDEFName) == name);
}

// Opens a file that must already exist and parses its store into memory.
omfErr_t OpenExisting(const char* path, bool writable, omfHdl_t* out)
{
    if (!path || !out)
        return OM_ERR_NULL_PARAM;
    *out = nullptr;
    // The record stays owned here until parsing succeeds, so a failed open frees it and leaves the
    // caller's handle null.
    auto file = std::make_unique<omfFileRecord>();
    file->path = path;
    if (const omfErr_t status = plimsol::detail::ParseFileAt(path, *file); status != OM_ERR_NONE)
        return status;
    // This flag does two jobs later: Store and the other writing calls refuse to change a file
    // without it, and omfsCloseFile saves only when it is set.
    file->writable = writable;
    *out = file.release();
    return OM_ERR_NONE;
}

} // namespace

// Files.

omfErr_t omfsOpenFile(const char* path, omfSessionHdl_t, omfHdl_t* file)
{
    return OpenExisting(path, false, file);
}

// Edits are made on the objects in memory; the file on disk is rewritten when the handle is
// closed.
omfErr_t omfsModifyFile(const char* path, omfSessionHdl_t, omfHdl_t* file)
{
    return OpenExisting(path, true, file);
}

// Sets up an empty store in memory with only its head object. Nothing is put on disk here; that
// happens when the file is closed.
omfErr_t omfsCreateFile(const char* path, omfSessionHdl_t, omfFileRev_t revision, omfHdl_t* out)
{
    if (!path || !out)
        return OM_ERR_NULL_PARAM;
    *out = nullptr;
    if (revision < kOmfRev1x || revision > kOmfRev2x)
        return OM_ERR_BAD_VERSION;
    // Creating never overwrites: the file could be another application's media.
    struct stat info {};
    // Unlike stat, lstat does not follow a symbolic link, so a link whose target is missing also
    // counts as an existing file.
    if (::lstat(path, &info) == 0)
        return OM_ERR_FILE_EXISTS;
    auto file = std::make_unique<omfFileRecord>();
    file->path = path;
    file->writable = true;
    file->created = true;
    file->revision = revision;
    // The head has to exist before the handle is given out: the mob search begins there.
    file->head = plimsol::detail::NewObject(*file, "HEAD");
    *out = file.release();
    return OM_ERR_NONE;
}

// Closing is what makes changes lasting. The handle is gone afterwards even if saving failed, so
// the returned status is the only news of a failed save and the call cannot be repeated. All
// objects, and the strings and lists inside them, go with it; media must be closed earlier.
omfErr_t omfsCloseFile(omfHdl_t file)
{
    if (!file)
        return OM_ERR_NULL_PARAM;
    const omfErr_t status = file->writable ? plimsol::detail::SaveFile(*file) : OM_ERR_NONE;
    delete file;
    return status;
}

// The head stays owned by the file, as do the other objects handed out, and the caller does not
// free it.
omfErr_t omfsGetHeadObject(omfHdl_t file, omfObject_t* head)
{
    if (!file || !head)
        return OM_ERR_NULL_PARAM;
    *head = file->head;
    return OM_ERR_NONE;
}

omfErr_t omfsFileGetRev(omfHdl_t file, omfFileRev_t* revision)
{
    if (!file || !revision)
        return OM_ERR_NULL_PARAM;
    *revision = file->revision;
    return OM_ERR_NONE;
}

// Mobs.

omfErr_t omfiIteratorAlloc(omfHdl_t file, omfIterHdl_t* iterator)
{
    // The caller owns the iterator and ends it with omfiIteratorDispose.
    if (!file || !iterator)
        return OM_ERR_NULL_PARAM;
    *iterator = new omfIteratorRecord{file, nullptr, 0};
    return OM_ERR_NONE;
}

// Frees the iterator without looking at its file, so it may also be disposed of after the file is
// closed.
omfErr_t omfiIteratorDispose(omfHdl_t, omfIterHdl_t iterator)
{
    if (!iterator)
        return OM_ERR_NULL_PARAM;
    delete iterator;
    return OM_ERR_NONE;
}

// Advances to the next mob that fits the criteria. Entries that do not fit are consumed on the
// way, so changing the criteria in mid-walk continues from the current place and does not go back
// over those skipped.
omfErr_t omfiGetNextMob(omfIterHdl_t iterator, const omfSearchCrit_t* criteria, omfMobObj_t* mob)
{
    if (!iterator || !mob)
        return OM_ERR_NULL_PARAM;
    omfHdl_t file = iterator->file;
    // The head object stands for "walking the mobs". An iterator last used on a sequence or a
    // mob's slots therefore starts over here, and the reverse holds in NextOf.
    if (iterator->over != file->head) {
        iterator->over = file->head;
        iterator->next = 0;
    }
    const auto* mobs = References(file, file->head, OMHEADMobs);
    while (mobs && iterator->next < mobs->size()) {
        omfObject_t candidate = plimsol::detail::ObjectAt(*file, (*mobs)[iterator->next++]);
        // The list comes from the file, so an entry is passed over when it resolves to no object
        // or to one that is not a mob.
        if (candidate && plimsol::detail::IsKindOf(candidate->tag, "MOBJ") && MatchesMob(file, candidate, criteria)) {
            *mob = candidate;
            return OM_ERR_NONE;
        }
    }
    return OM_ERR_NO_MORE_OBJECTS;
}

// Finds a mob of whatever kind by its ID. Absence is an error here, OM_ERR_NO_MORE_OBJECTS,
// whereas omfiIsMobInFile reports it as a plain no.
omfErr_t omfsFindSourceMobByID(omfHdl_t file, omfUID_t id, omfMobObj_t* mob)
{
    if (!file || !mob)
        return OM_ERR_NULL_PARAM;
    omfErr_t status = OM_ERR_NONE;
    if (!omfiIsMobInFile(file, id, mob, &status))
        return status == OM_ERR_NONE ? OM_ERR_NO_MORE_OBJECTS : status;
    return OM_ERR_NONE;
}

omfErr_t omfiMobGetMobID(omfHdl_t file, omfMobObj_t mob, omfUID_t* id)
{
    return omfsReadUID(file, mob, OMMOBJMobID, id);
}

// Each output may be null to skip it. A missing ID fails the call, but a missing name comes back
// as an empty string and missing times as 0.
omfErr_t omfiMobGetInfo(omfHdl_t file, omfMobObj_t mob, omfUID_t* id, omfInt32 nameSize, char* name,
                        omfUInt32* lastModified, omfUInt32* created)
{
    if (!Owned(file, mob))
        return OM_ERR_NULL_PARAM;
    if (id)
        if (const omfErr_t status = omfiMobGetMobID(file, mob, id); status != OM_ERR_NONE)
            return status;
    // The copy's status is not passed on: a name longer than the buffer is cut to fit and the call
    // still succeeds.
    if (name && nameSize > 0)
        CopyText(Text(file, mob, OMMOBJName), nameSize, name);
    std::int64_t n = 0;
    if (lastModified)
        *lastModified = ReadNumber(file, mob, OMMOBJLastModified, &n) == OM_ERR_NONE ? static_cast<omfUInt32>(n) : 0;
    if (created)
        *created = ReadNumber(file, mob, OMMOBJCreationTime, &n) == OM_ERR_NONE ? static_cast<omfUInt32>(n) : 0;
    return OM_ERR_NONE;
}

// Searches by ID from the start of the mob list; the first match wins. Not finding one is a valid
// answer, so status is then OM_ERR_NONE, the result false and *mob null.
omfBool omfiIsMobInFile(omfHdl_t file, omfUID_t id, omfMobObj_t* mob, omfErr_t* status)
{
    if (!file)
        return Answer(status, OM_ERR_NULL_PARAM, false);
    omfSearchCrit_t criteria;
    criteria.searchTag = kByMobID;
    criteria.mobID = id;
    // An iterator on the stack is enough for one search, with nothing to dispose of and no effect
    // on iterators the caller holds.
    omfIteratorRecord iterator{file, nullptr, 0};
    omfMobObj_t found = nullptr;
    const bool present = omfiGetNextMob(&iterator, &criteria, &found) == OM_ERR_NONE;
    if (mob)
        *mob = present ? found : nullptr;
    return Answer(status, OM_ERR_NONE, present);
}

omfBool omfiIsAMasterMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status)
{
    return MobKindTest(file, mob, status, kMasterMob);
}

omfBool omfiIsAFileMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status)
{
    return MobKindTest(file, mob, status, kFileMob);
}

omfBool omfiIsATapeMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status)
{
    return MobKindTest(file, mob, status, kTapeMob);
}

omfBool omfiIsAFilmMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status)
{
    return MobKindTest(file, mob, status, kFilmMob);
}

// Asks for the class only, so a source mob passes even without a descriptor. The file, tape and
// film tests need the descriptor as well.
omfBool omfiIsASourceMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status)
{
    return ClassTest(file, mob, status, "SMOB");
}

omfBool omfiIsACompositionMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status)
{
    return MobKindTest(file, mob, status, kCompMob);
}

// Tracks and components.

omfErr_t omfiMobGetNumSlots(omfHdl_t file, omfMobObj_t mob, omfInt32* count)
{
    return CountOf(file, mob, OMMOBJSlots, count);
}

// Slots come in the order of the mob's list. The search criteria are not used.
omfErr_t omfiMobGetNextSlot(omfIterHdl_t iterator, omfMobObj_t mob, const omfSearchCrit_t*, omfMSlotObj_t* slot)
{
    return NextOf(iterator, mob, OMMOBJSlots, slot);
}

// Reads the rate and the segment of a slot, each optional. Both are required in the file when
// asked for, except for the rate of an effect slot.
omfErr_t omfiMobSlotGetInfo(omfHdl_t file, omfMSlotObj_t slot, omfRational_t* editRate, omfSegObj_t* segment)
{
    if (!Owned(file, slot))
        return OM_ERR_NULL_PARAM;
    if (editRate) {
        // An effect slot takes its rate from the effect's track; it has none of its own.
        if (slot->tag == "ESLT")
            *editRate = omfRational_t{};
        else if (const omfErr_t status = omfsReadRational(file, slot, OMTRAKEditRate, editRate); status != OM_ERR_NONE)
            return status;
    }
    // The segment reference is looked up under the same property for tracks and effect slots,
    // which lets omfiEffectSlotGetInfo share this call.
    if (segment) {
        *segment = Reference(file, slot, OMTRAKTrackComponent);
        if (!*segment)
            return OM_ERR_PROP_NOT_PRESENT;
    }
    return OM_ERR_NONE;
}

// A slot becomes a track by carrying a label, the number source clips refer to. A TRAK object
// without one is a slot but no track, and that is an answer, not an error.
omfBool omfiMobSlotIsTrack(omfHdl_t file, omfMSlotObj_t slot, omfErr_t* status)
{
    if (!Owned(file, slot))
        return Answer(status, OM_ERR_NULL_PARAM, false);
    return Answer(status, OM_ERR_NONE, slot->tag == "TRAK" && slot->properties.count(OMTRAKLabel));
}

// Like omfiMobSlotGetInfo, with the track's own name, origin and label added. A missing origin
// reads as 0 and a missing name as empty, but a missing label fails the call when trackID is asked
// for, since 0 could be taken for a real label.
omfErr_t omfiTrackGetInfo(omfHdl_t file, omfMobObj_t mob, omfMSlotObj_t slot, omfRational_t* editRate,
                          omfInt32 nameSize, char* name, omfPosition_t* origin, omfTrackID_t* trackID,
                          omfSegObj_t* segment)
{
    if (!Owned(file, mob) || !Owned(file, slot))
        return OM_ERR_NULL_PARAM;
    // Belonging to the same file is not enough: the slot must be in this mob's own list, or the
    // caller would get the track of another mob.
    const auto* slots = References(file, mob, OMMOBJSlots);
    if (!slots || std::find(slots->begin(), slots->end(), slot->number) == slots->end())
        return OM_ERR_WRONG_CLASS;
    if (const omfErr_t status = omfiMobSlotGetInfo(file, slot, editRate, segment); status != OM_ERR_NONE)
        return status;
    if (name && nameSize > 0)
        CopyText(Text(file, slot, OMTRAKName), nameSize, name);
    std::int64_t n = 0;
    if (origin)
        *origin = ReadNumber(file, slot, OMTRAKOrigin, &n) == OM_ERR_NONE ? n : 0;
    if (trackID) {
        if (const omfErr_t status = ReadNumber(file, slot, OMTRAKLabel, &n); status != OM_ERR_NONE)
            return status;
        *trackID = static_cast<omfTrackID_t>(n);
    }
    return OM_ERR_NONE;
}

// The number is required both as an argument and in the file. The datakind is optional and comes
// from the segment the track holds, since the slot has none itself; it is null when there is no
// segment.
omfErr_t omfiTrackGetPhysicalNum(omfHdl_t file, omfMSlotObj_t slot, omfDDefObj_t* datakind, omfInt32* number)
{
    if (!number)
        return OM_ERR_NULL_PARAM;
    // Read through a 16-bit local because the property is a 16-bit number while the caller's
    // variable is wider.
    omfInt16 value = 0;
    if (const omfErr_t status = omfsReadInt16(file, slot, OMTRAKPhysicalNum, &value); status != OM_ERR_NONE)
        return status;
    *number = value;
    if (datakind) {
        omfObject_t segment = Reference(file, slot, OMTRAKTrackComponent);
        *datakind = segment ? Reference(file, segment, OMCPNTDatakind) : nullptr;
    }
    return OM_ERR_NONE;
}

omfErr_t omfiComponentGetInfo(omfHdl_t file, omfCpntObj_t component, omfDDefObj_t* datakind, omfLength_t* length)
{
    return SegmentInfo(file, component, datakind, length);
}

// Searches all objects of the file, not a list in the head. When two definitions have the same
// name, the one earlier in the object table is returned.
omfBool omfiDatakindLookup(omfHdl_t file, const char* name, omfDDefObj_t* datakind, omfErr_t* status)
{
    if (!file || !name || !datakind)
        return Answer(status, OM_ERR_NULL_PARAM, false);
    for (const auto& object : file->objects)
        if (object->tag == "DDEF" && Text(file, object.get(), OMDDEFName) == name) {
            *datakind = object.get();
            return Answer(status, OM_ERR_NONE, true);
        }
    *datakind = nullptr;
    // Not found is reported as a status here, unlike in omfiIsMobInFile, and *datakind has been
    // cleared.
    return Answer(status, OM_ERR_NO_MORE_OBJECTS, false);
}

// This and the three tests below compare the definition's name; the integer argument plays no part
// in the answer.
omfBool omfiIsPictureKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32, omfErr_t* status)
{
    return KindTest(file, datakind, status, "omfi:data:Picture");
}

omfBool omfiIsSoundKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32, omfErr_t* status)
{
    return KindTest(file, datakind, status, "omfi:data:Sound");
}

omfBool omfiIsTimecodeKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32, omfErr_t* status)
{
    return KindTest(file, datakind, status, "omfi:data:Timecode");
}

omfBool omfiIsEdgecodeKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32, omfErr_t* status)
{
    return KindTest(file, datakind, status, "omfi:data:Edgecode");
}

// The class tests from here to omfiIsATransition go by ancestry, whereas the calls that read a
// clip's or selector's details ask for the exact tag.
omfBool omfiIsASourceClip(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    return ClassTest(file, object, status, "SCLP");
}

omfBool omfiIsATimecodeClip(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    return ClassTest(file, object, status, "TCCP");
}

omfBool omfiIsASequence(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    return ClassTest(file, object, status, "SEQU");
}

omfBool omfiIsAFiller(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    return ClassTest(file, object, status, "FILL");
}

omfBool omfiIsASelector(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    return ClassTest(file, object, status, "SLCT");
}

omfBool omfiIsATransition(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    return ClassTest(file, object, status, "TRAN");
}

// Pulldown shows up in two forms: as an object of the mask class, or as a general effect whose
// definition carries one of two identifiers.
omfBool omfsIsPulldownEffect(omfHdl_t file, omfObject_t object, omfErr_t* status)
{
    if (!Owned(file, object))
        return Answer(status, OM_ERR_NULL_PARAM, false);
    // The class settles it without a definition, so a mask object need not have one.
    if (plimsol::detail::IsKindOf(object->tag, "MASK"))
        return Answer(status, OM_ERR_NONE, true);
    omfObject_t definition = Reference(file, object, OMEFFEEffectDef);
    // An object with no definition yields an empty identifier, which equals neither name, so the
    // answer is no rather than an error.
    const std::string id = definition ? Text(file, definition, OMEDEFEffectID) : std::string();
    return Answer(status, OM_ERR_NONE, id == "omfi:effect:VideoPullDown" || id == "omfi:effect:VideoFrameMask");
}

// Lets a caller test against a class tag of its own choosing, by ancestry.
omfBool omfsIsTypeOf(omfHdl_t file, omfObject_t object, const char* classID, omfErr_t* status)
{
    if (!classID)
        return Answer(status, OM_ERR_NULL_PARAM, false);
    // At most four characters are read, so a tag held in a four-byte array without a terminator
    // can be passed.
    return ClassTest(file, object, status, std::string(classID, strnlen(classID, 4)).c_str());
}

omfErr_t omfiSequenceGetNumCpnts(omfHdl_t file, omfSegObj_t sequence, omfInt32* count)
{
    return CountOf(file, sequence, OMSEQUSequence, count);
}

// Steps through a sequence and, when asked, tells where the component starts within it. With
// lengths 10, 20 and 5 the three calls give offsets 0, 10 and 30. The sum is formed anew on each
// call, so a full walk with offsets takes quadratic time; pass a null offset when it is not
// needed.
omfErr_t omfiSequenceGetNextCpnt(omfIterHdl_t iterator, omfSegObj_t sequence, const omfSearchCrit_t*,
                                 omfPosition_t* offset, omfCpntObj_t* component)
{
    // Must be taken before NextOf, which moves the index on. An iterator that was over another
    // object will be restarted there, so its old index does not count and 0 is used.
    const std::size_t before = iterator && iterator->over == sequence ? iterator->next : 0;
    const omfErr_t status = NextOf(iterator, sequence, OMSEQUSequence, component);
    if (status != OM_ERR_NONE || !offset)
        return status;
    // The component's offset is the length of those before it.
    const auto* list = References(iterator->file, sequence, OMSEQUSequence);
    // The list is known to be present and to hold at least `before` entries, because NextOf has
    // just taken the entry after them.
    std::int64_t at = 0;
    for (std::size_t i = 0; i < before; ++i) {
        std::int64_t n = 0;
        // A component without a readable length adds nothing to the offset. Lengths come from the
        // file, so the sum is checked as it grows instead of being allowed to wrap.
        if (ReadNumber(iterator->file, plimsol::detail::ObjectAt(*iterator->file, (*list)[i]), OMCPNTLength, &n) ==
                OM_ERR_NONE &&
            __builtin_add_overflow(at, n, &at))
            return OM_ERR_OVERFLOW;
    }
    *offset = at;
    return OM_ERR_NONE;
}

// Reads what a clip points to: a mob by its ID, a track in it by label and a start in that track.
// The ID is returned as it is, without looking for the mob in this file.
omfErr_t omfiSourceClipGetInfo(omfHdl_t file, omfSegObj_t clip, omfDDefObj_t* datakind, omfLength_t* length,
                               omfUID_t* sourceID, omfTrackID_t* sourceTrack, omfPosition_t* startTime)
{
    if (!Owned(file, clip) || clip->tag != "SCLP")
        return Owned(file, clip) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    if (const omfErr_t status = SegmentInfo(file, clip, datakind, length); status != OM_ERR_NONE)
        return status;
    // A clip without a source ID fails when the ID is asked for; a missing track or start time is
    // only read as 0.
    if (sourceID)
        if (const omfErr_t status = omfsReadUID(file, clip, OMSCLPSourceID, sourceID); status != OM_ERR_NONE)
            return status;
    std::int64_t n = 0;
    if (sourceTrack)
        *sourceTrack = ReadNumber(file, clip, OMSCLPSourceTrack, &n) == OM_ERR_NONE ? static_cast<omfTrackID_t>(n) : 0;
    if (startTime)
        *startTime = ReadNumber(file, clip, OMSCLPStartTime, &n) == OM_ERR_NONE ? n : 0;
    return OM_ERR_NONE;
}

// Outputs are optional. The start frame and rate fall back to 0 and the drop flag to false, so a
// caller that divides by fps has to check it for 0 first.
omfErr_t omfiTimecodeGetInfo(omfHdl_t file, omfSegObj_t clip, omfDDefObj_t* datakind, omfLength_t* length,
                             omfPosition_t* startFrame, omfUInt16* fps, omfBool* drop)
{
    if (!Owned(file, clip) || clip->tag != "TCCP")
        return Owned(file, clip) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    if (const omfErr_t status = SegmentInfo(file, clip, datakind, length); status != OM_ERR_NONE)
        return status;
    std::int64_t n = 0;
    if (startFrame)
        *startFrame = ReadNumber(file, clip, OMTCCPStartFrame, &n) == OM_ERR_NONE ? n : 0;
    if (fps)
        *fps = ReadNumber(file, clip, OMTCCPFPS, &n) == OM_ERR_NONE ? static_cast<omfUInt16>(n) : 0;
    if (drop)
        *drop = ReadNumber(file, clip, OMTCCPDrop, &n) == OM_ERR_NONE && n != 0;
    return OM_ERR_NONE;
}

// Gives the one segment the selector has chosen. If asked for and absent, that is an error, since
// the selector then stands for nothing.
omfErr_t omfiSelectorGetInfo(omfHdl_t file, omfSegObj_t selector, omfDDefObj_t* datakind, omfLength_t* length,
                             omfSegObj_t* selected)
{
    if (!Owned(file, selector) || selector->tag != "SLCT")
        return Owned(file, selector) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    if (const omfErr_t status = SegmentInfo(file, selector, datakind, length); status != OM_ERR_NONE)
        return status;
    if (selected) {
        *selected = Reference(file, selector, OMSLCTSelected);
        if (!*selected)
            return OM_ERR_PROP_NOT_PRESENT;
    }
    return OM_ERR_NONE;
}

// Reads a frame mask with its input, bits and phase. Classes derived from the mask are accepted,
// unlike for source clips and selectors.
omfErr_t omfeVideoFrameMaskGetInfo(omfHdl_t file, omfSegObj_t mask, omfDDefObj_t* datakind, omfLength_t* length,
                                   omfSegObj_t* input, omfUInt32* maskBits, omfInt32* phaseOffset)
{
    if (!Owned(file, mask) || !plimsol::detail::IsKindOf(mask->tag, "MASK"))
        return Owned(file, mask) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    if (const omfErr_t status = SegmentInfo(file, mask, datakind, length); status != OM_ERR_NONE)
        return status;
    // The mask's input is not held directly: it is the segment inside the first entry of its track
    // list, counted from 1. Without a first track the call fails.
    if (input) {
        omfObject_t slot = nullptr;
        if (const omfErr_t status = omfsGetNthObjRefArray(file, mask, OMTRKGTracks, &slot, 1); status != OM_ERR_NONE)
            return status;
        *input = Reference(file, slot, OMTRAKTrackComponent);
    }
    std::int64_t n = 0;
    if (maskBits)
        *maskBits = ReadNumber(file, mask, OMMASKMaskBits, &n) == OM_ERR_NONE ? static_cast<omfUInt32>(n) : 0;
    if (phaseOffset)
        *phaseOffset = ReadNumber(file, mask, OMMASKPhaseOffset, &n) == OM_ERR_NONE ? static_cast<omfInt32>(n) : 0;
    return OM_ERR_NONE;
}

// Works for any class derived from the track group, so a mask or a more specific effect may be
// passed too. The definition is required only if asked for.
omfErr_t omfiEffectGetInfo(omfHdl_t file, omfSegObj_t effect, omfDDefObj_t* datakind, omfLength_t* length,
                           omfEDefObj_t* definition)
{
    if (!Owned(file, effect) || !plimsol::detail::IsKindOf(effect->tag, "TRKG"))
        return Owned(file, effect) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    if (const omfErr_t status = SegmentInfo(file, effect, datakind, length); status != OM_ERR_NONE)
        return status;
    if (definition) {
        *definition = Reference(file, effect, OMEFFEEffectDef);
        if (!*definition)
            return OM_ERR_PROP_NOT_PRESENT;
    }
    return OM_ERR_NONE;
}

// An effect with no inputs has no track list and counts 0.
omfErr_t omfiEffectGetNumSlots(omfHdl_t file, omfSegObj_t effect, omfInt32* count)
{
    return CountOf(file, effect, OMTRKGTracks, count);
}

omfErr_t omfiEffectGetNextSlot(omfIterHdl_t iterator, omfSegObj_t effect, const omfSearchCrit_t*, omfESlotObj_t* slot)
{
    return NextOf(iterator, effect, OMTRKGTracks, slot);
}

// A missing argument number reads as 0, but a missing segment is an error if asked for.
omfErr_t omfiEffectSlotGetInfo(omfHdl_t file, omfESlotObj_t slot, omfInt32* argumentID, omfSegObj_t* segment)
{
    if (!Owned(file, slot))
        return OM_ERR_NULL_PARAM;
    std::int64_t n = 0;
    if (argumentID)
        *argumentID = ReadNumber(file, slot, OMESLTArgID, &n) == OM_ERR_NONE ? static_cast<omfInt32>(n) : 0;
    // The rate is passed as null because an effect slot has none of its own.
    return omfiMobSlotGetInfo(file, slot, nullptr, segment);
}

// Copies out the parts of an effect definition that the caller has given room for. Texts that are
// too long are cut without an error, and absent ones come back empty.
omfErr_t omfiEffectDefGetInfo(omfHdl_t file, omfEDefObj_t definition, omfInt32 idSize, char* effectID,
                              omfInt32 nameSize, char* name, omfInt32 descriptionSize, char* description,
                              omfInt32* bypass, omfBool* isTimeWarp)
{
    if (!Owned(file, definition) || definition->tag != "EDEF")
        return Owned(file, definition) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    if (effectID && idSize > 0)
        CopyText(Text(file, definition, OMEDEFEffectID), idSize, effectID);
    if (name && nameSize > 0)
        CopyText(Text(file, definition, OMEDEFName), nameSize, name);
    if (description && descriptionSize > 0)
        CopyText(Text(file, definition, OMEDEFDescription), descriptionSize, description);
    std::int64_t n = 0;
    if (bypass)
        *bypass = ReadNumber(file, definition, OMEDEFBypass, &n) == OM_ERR_NONE ? static_cast<omfInt32>(n) : 0;
    if (isTimeWarp)
        *isTimeWarp = ReadNumber(file, definition, OMEDEFTimeWarp, &n) == OM_ERR_NONE && n != 0;
    return OM_ERR_NONE;
}

// Properties.

omfErr_t omfsReadObjRef(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t* value)
{
    // Stricter than Reference: the type code must be that of a single reference, so an array is
    // refused even when it holds one entry.
    if (!value)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::References, &stored); status != OM_ERR_NONE)
        return status;
    if (stored->type != OMObjRef || stored->references.size() != 1)
        return OM_ERR_WRONG_TYPE;
    *value = plimsol::detail::ObjectAt(*file, stored->references[0]);
    return OM_ERR_NONE;
}

// Only the target's number is stored, so the target must be in the same file, where that number
// has its meaning.
omfErr_t omfsWriteObjRef(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t value)
{
    if (!Owned(file, value))
        return OM_ERR_NULL_PARAM;
    Value v;
    v.type = OMObjRef;
    v.kind = Kind::References;
    v.references = {value->number};
    return Store(file, object, property, std::move(v));
}

// Gives 0 both for an empty list and for an absent one or a bad handle; omfsNumAttributes and the
// other counting calls report a bad handle separately.
omfInt32 omfsLengthObjRefArray(omfHdl_t file, omfObject_t object, omfProperty_t property)
{
    const auto* list = References(file, object, property);
    return list ? static_cast<omfInt32>(list->size()) : 0;
}

// The index counts from 1 and is checked against the list: with three entries 1 to 3 are valid,
// while 0 and 4 give OM_ERR_BAD_INDEX. A single reference may be read this way as well, as a list
// of one.
omfErr_t omfsGetNthObjRefArray(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t* value,
                               omfInt32 index)
{
    if (!value)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::References, &stored); status != OM_ERR_NONE)
        return status;
    if (index < 1 || static_cast<std::size_t>(index) > stored->references.size())
        return OM_ERR_BAD_INDEX;
    *value = plimsol::detail::ObjectAt(*file, stored->references[index - 1]);
    return OM_ERR_NONE;
}

// Adds one entry at the end and creates the list on first use. It does not go through Store,
// because the existing list is extended in place, so the ownership and writable checks are made
// here. The same object can be appended more than once.
omfErr_t omfsAppendObjRefArray(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t value)
{
    if (!Owned(file, object) || !Owned(file, value))
        return OM_ERR_NULL_PARAM;
    if (!file->writable)
        return OM_ERR_READ_ONLY;
    Value& stored = object->properties[property];
    // A property just created by operator[] has the default integer kind, so it takes this path
    // too. Starting from a fresh Value drops what another kind left behind; a single reference is
    // likewise discarded, not turned into the first entry.
    if (stored.kind != Kind::References || stored.type != OMObjRefArray) {
        stored = Value{};
        stored.type = OMObjRefArray;
        stored.kind = Kind::References;
    }
    stored.references.push_back(value->number);
    return OM_ERR_NONE;
}

// As with reference arrays, 0 stands for an empty, absent or differently typed property.
omfInt32 omfsLengthObjIndex(omfHdl_t file, omfObject_t object, omfProperty_t property)
{
    const Value* stored = nullptr;
    return Find(file, object, property, Kind::UIDs, &stored) == OM_ERR_NONE ? static_cast<omfInt32>(stored->uids.size())
                                                                            : 0;
}

omfErr_t omfsGetNthObjIndex(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t* value, omfInt32 index)
{
    if (!value)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::UIDs, &stored); status != OM_ERR_NONE)
        return status;
    if (index < 1 || static_cast<std::size_t>(index) > stored->uids.size())
        return OM_ERR_BAD_INDEX;
    *value = stored->uids[index - 1];
    return OM_ERR_NONE;
}

// Replaces an entry or adds one directly after the last; the list cannot have gaps.
omfErr_t omfsPutNthObjIndex(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t value, omfInt32 index)
{
    if (!Owned(file, object))
        return OM_ERR_NULL_PARAM;
    if (!file->writable)
        return OM_ERR_READ_ONLY;
    Value& stored = object->properties[property];
    if (stored.kind != Kind::UIDs) {
        stored = Value{};
        stored.type = OMUIDArray;
        stored.kind = Kind::UIDs;
    }
    // With two entries, index 1 or 2 overwrites, 3 appends and 4 is refused.
    if (index < 1 || static_cast<std::size_t>(index) > stored.uids.size() + 1)
        return OM_ERR_BAD_INDEX;
    if (static_cast<std::size_t>(index) == stored.uids.size() + 1)
        stored.uids.push_back(value);
    else
        stored.uids[index - 1] = value;
    return OM_ERR_NONE;
}

omfErr_t omfsReadUID(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t* value)
{
    if (!value)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::UID, &stored); status != OM_ERR_NONE)
        return status;
    *value = stored->uid;
    return OM_ERR_NONE;
}

omfErr_t omfsWriteUID(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t value)
{
    Value v;
    v.type = OMUID;
    v.kind = Kind::UID;
    v.uid = value;
    return Store(file, object, property, std::move(v));
}

// The size counts the terminator, so a buffer needs omfsLengthString plus 1. A shorter one still
// receives the start of the text, along with OM_ERR_SMALL_BUFFER.
omfErr_t omfsReadString(omfHdl_t file, omfObject_t object, omfProperty_t property, char* text, omfInt32 size)
{
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::Bytes, &stored); status != OM_ERR_NONE)
        return status;
    // Object tags and raw values share the Bytes kind with strings; the type code keeps them from
    // being read as text.
    if (stored->type != OMString)
        return OM_ERR_WRONG_TYPE;
    return CopyText(stored->bytes, size, text);
}

// The length without the terminator. Errors give 0, the same as an empty string.
omfInt32 omfsLengthString(omfHdl_t file, omfObject_t object, omfProperty_t property)
{
    const Value* stored = nullptr;
    if (Find(file, object, property, Kind::Bytes, &stored) != OM_ERR_NONE || stored->type != OMString)
        return 0;
    // The cap keeps the cast from turning a very long string into a negative length.
    return static_cast<omfInt32>(std::min<std::size_t>(stored->bytes.size(), 0x7FFFFFFF));
}

// The text is copied, so the caller may free its buffer after the call.
omfErr_t omfsWriteString(omfHdl_t file, omfObject_t object, omfProperty_t property, const char* text)
{
    if (!text)
        return OM_ERR_NULL_PARAM;
    Value v;
    v.type = OMString;
    v.kind = Kind::Bytes;
    v.bytes = text;
    return Store(file, object, property, std::move(v));
}

omfErr_t omfsReadInt16(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt16* value)
{
    return ReadAs(file, object, property, value);
}

// The typed integer writers differ only in the type code they record, which omfsIsPropPresent
// later compares.
omfErr_t omfsWriteInt16(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt16 value)
{
    return Store(file, object, property, Integer(OMInt16, value));
}

omfErr_t omfsReadInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32* value)
{
    return ReadAs(file, object, property, value);
}

omfErr_t omfsReadUInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUInt32* value)
{
    return ReadAs(file, object, property, value);
}

omfErr_t omfsWriteInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32 value)
{
    return Store(file, object, property, Integer(OMInt32, value));
}

omfErr_t omfsWriteUInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUInt32 value)
{
    return Store(file, object, property, Integer(OMUInt32, value));
}

omfErr_t omfsReadRational(omfHdl_t file, omfObject_t object, omfProperty_t property, omfRational_t* value)
{
    if (!value)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::Rational, &stored); status != OM_ERR_NONE)
        return status;
    *value = stored->rational;
    return OM_ERR_NONE;
}

// The numerator and denominator are kept as given, with no reduction or check here.
omfErr_t omfsWriteRational(omfHdl_t file, omfObject_t object, omfProperty_t property, omfRational_t value)
{
    Value v;
    v.type = OMRational;
    v.kind = Kind::Rational;
    v.rational = value;
    return Store(file, object, property, std::move(v));
}

// Rates are stored as a ratio already, so the exact rate is the plain rational value.
omfErr_t omfsReadExactEditRate(omfHdl_t file, omfObject_t object, omfProperty_t property, omfRational_t* value)
{
    return omfsReadRational(file, object, property, value);
}

// Lengths are 64-bit, so the number needs no narrowing and ReadNumber writes straight into the
// caller's variable.
omfErr_t omfsReadLength(omfHdl_t file, omfObject_t object, omfProperty_t property, omfLength_t* value)
{
    if (!value)
        return OM_ERR_NULL_PARAM;
    return ReadNumber(file, object, property, value);
}

omfErr_t omfsWriteLength(omfHdl_t file, omfObject_t object, omfProperty_t property, omfLength_t value)
{
    return Store(file, object, property, Integer(OMLength, value));
}

omfErr_t omfsReadLayoutType(omfHdl_t file, omfObject_t object, omfProperty_t property, omfFrameLayout_t* value)
{
    return ReadAs(file, object, property, value);
}

omfErr_t omfsWriteLayoutType(omfHdl_t file, omfObject_t object, omfProperty_t property, omfFrameLayout_t value)
{
    return Store(file, object, property, Integer(OMLayoutType, value));
}

// Copies exactly four bytes and adds no terminator, so the result must not be handled as a C
// string. A stored value of another length is refused.
omfErr_t omfsReadObjectTag(omfHdl_t file, omfObject_t object, omfProperty_t property, omfClassID_t value)
{
    const Value* stored = nullptr;
    if (!value)
        return OM_ERR_NULL_PARAM;
    if (const omfErr_t status = Find(file, object, property, Kind::Bytes, &stored); status != OM_ERR_NONE)
        return status;
    if (stored->bytes.size() != 4)
        return OM_ERR_WRONG_TYPE;
    std::memcpy(value, stored->bytes.data(), 4);
    return OM_ERR_NONE;
}

// Stores a tag of four characters whatever the length of the input: "ABCDE" becomes "ABCD" and
// "AB" becomes "AB" and two spaces. omfsReadObjectTag relies on that length.
omfErr_t omfsWriteObjectTag(omfHdl_t file, omfObject_t object, omfProperty_t property, const char* value)
{
    if (!value)
        return OM_ERR_NULL_PARAM;
    Value v;
    v.type = OMObjectTag;
    v.kind = Kind::Bytes;
    // strnlen stops at four, so the argument may be a four-byte array without a terminator.
    v.bytes.assign(value, strnlen(value, 4));
    v.bytes.resize(4, ' ');
    return Store(file, object, property, std::move(v));
}

// The class is not kept among the properties but as the object's tag, so this call answers from
// there and Find would not see it. The result is four bytes without a terminator.
omfErr_t omfsReadClassID(omfHdl_t file, omfObject_t object, omfProperty_t property, omfClassID_t value)
{
    if (!Owned(file, object) || !value)
        return OM_ERR_NULL_PARAM;
    // OMF 1 keeps the class in property 1, OMF 2 in property 155.
    const bool present = property == (file->revision == kOmfRev2x ? OMOOBJObjClass : OMObjID);
    if (!present)
        return OM_ERR_PROP_NOT_PRESENT;
    std::memcpy(value, object->tag.data(), 4);
    return OM_ERR_NONE;
}

// The type code has to match exactly: a value written as OMInt16 is reported absent when asked for
// as OMInt32, although omfsReadInt32 would read it.
omfBool omfsIsPropPresent(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type)
{
    if (!Owned(file, object))
        return false;
    const auto found = object->properties.find(property);
    return found != object->properties.end() && found->second.type == type;
}

// The element size matters for raw bytes alone, where 12 bytes in elements of 4 count as 3 and a
// remainder is dropped. Lists give their number of entries.
omfInt32 omfsGetArrayLength(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t, omfInt32 elementSize)
{
    if (!Owned(file, object) || elementSize <= 0)
        return 0;
    const auto found = object->properties.find(property);
    if (found == object->properties.end())
        return 0;
    const Value& v = found->second;
    switch (v.kind) {
    case Kind::Bytes: return static_cast<omfInt32>(v.bytes.size() / static_cast<std::size_t>(elementSize));
    case Kind::References: return static_cast<omfInt32>(v.references.size());
    case Kind::UIDs: return static_cast<omfInt32>(v.uids.size());
    case Kind::Positions: return static_cast<omfInt32>(v.positions.size());
    // Integers, rationals and single UIDs count as one element.
    default: return 1;
    }
}

omfErr_t omfsReadAttrKind(omfHdl_t file, omfObject_t attribute, omfInt32* kind)
{
    return omfsReadInt32(file, attribute, OMATTBKind, kind);
}

// Attributes are an ordinary reference array, so counting and indexing follow the same rules: none
// gives 0 and the first index is 1.
omfErr_t omfsNumAttributes(omfHdl_t file, omfObject_t attributes, omfInt32* count)
{
    return CountOf(file, attributes, OMATTRAttrRefs, count);
}

omfErr_t omfsGetNthAttribute(omfHdl_t file, omfObject_t attributes, omfObject_t* attribute, omfInt32 index)
{
    return omfsGetNthObjRefArray(file, attributes, OMATTRAttrRefs, attribute, index);
}

namespace {

// Decides which raw values are integers whose byte order matters. It goes by size with two types
// set apart, which are kept as plain bytes. EncodeRaw and DecodeRaw must both use this one rule,
// or a value would come back with its bytes in another order on a big-endian machine.
bool IsIntegerCode(omfType_t type, omfInt32 size)
{
    return (size == 2 || size == 4 || size == 8) && type != OMObjectTag && type != OMVideoLineMap;
}

// Turns a value from memory into its stored bytes. Integers are put in little-endian order on any
// machine: the 16-bit number 0x1234 is kept as 34 12. Everything else is copied as it lies in
// memory.
std::string EncodeRaw(omfType_t type, omfInt32 size, const void* data)
{
    std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(size));
    if (IsIntegerCode(type, size)) {
        std::uint64_t v = 0;
        if (size == 2)
            v = *static_cast<const std::uint16_t*>(data);
        else if (size == 4)
            v = *static_cast<const std::uint32_t*>(data);
        else
            v = *static_cast<const std::uint64_t*>(data);
        for (omfInt32 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// The reverse of EncodeRaw. The size comes from the stored bytes, so the caller must have checked
// that its buffer is that large, as OMReadBaseProp does.
void DecodeRaw(omfType_t type, const std::string& bytes, void* data)
{
    const auto size = static_cast<omfInt32>(bytes.size());
    if (!IsIntegerCode(type, size)) {
        std::memcpy(data, bytes.data(), bytes.size());
        return;
    }
    std::uint64_t v = 0;
    // The cast to unsigned char is needed: a negative char would be sign-extended and set all the
    // higher bits. For the bytes 34 12 this gives 0x34 + 0x12 * 256 = 0x1234.
    for (omfInt32 i = 0; i < size; ++i)
        v |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    if (size == 2)
        *static_cast<std::uint16_t*>(data) = static_cast<std::uint16_t>(v);
    else if (size == 4)
        *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(v);
    else
        *static_cast<std::uint64_t*>(data) = v;
}

} // namespace

// Reads a whole raw value written by OMWriteBaseProp. Numbers, strings and UIDs written with their
// own typed calls are not all of the Bytes kind: an integer from omfsWriteInt32 gives
// OM_ERR_WRONG_TYPE here.
omfErr_t OMReadBaseProp(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type, omfInt32 size,
                        void* data)
{
    if (!data || size <= 0)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::Bytes, &stored); status != OM_ERR_NONE)
        return status;
    if (stored->type != type)
        return OM_ERR_WRONG_TYPE;
    // The size has to be equal, not merely sufficient, since DecodeRaw writes as many bytes as are
    // stored. A buffer that is too large gets the same error as one too small.
    if (stored->bytes.size() != static_cast<std::size_t>(size))
        return OM_ERR_SMALL_BUFFER;
    DecodeRaw(type, stored->bytes, data);
    return OM_ERR_NONE;
}

// Keeps a value under any type code, with its size taken from the caller. The bytes are copied,
// and omfsReadString can read them when the type is OMString.
omfErr_t OMWriteBaseProp(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type, omfInt32 size,
                         const void* data)
{
    if (!data || size <= 0)
        return OM_ERR_NULL_PARAM;
    Value v;
    v.type = type;
    v.kind = Kind::Bytes;
    v.bytes = EncodeRaw(type, size, data);
    return Store(file, object, property, std::move(v));
}

// Reads part of a raw value from a byte offset. The bytes are handed over in stored order without
// DecodeRaw, so integers come out little-endian on any machine.
omfErr_t OMReadProp(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32 offset, omfInt32,
                    omfType_t type, omfInt32 size, void* data)
{
    if (!data || size < 0 || offset < 0)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    if (const omfErr_t status = Find(file, object, property, Kind::Bytes, &stored); status != OM_ERR_NONE)
        return status;
    if (stored->type != type)
        return OM_ERR_WRONG_TYPE;
    // The offset is tested first so that the subtraction cannot wrap below zero. Of 10 stored
    // bytes, offset 8 leaves 2: a size of 2 is read and 3 is refused. Offset 10 with size 0 is
    // still valid.
    if (static_cast<std::size_t>(offset) > stored->bytes.size() ||
        static_cast<std::size_t>(size) > stored->bytes.size() - static_cast<std::size_t>(offset))
        return OM_ERR_SMALL_BUFFER;
    std::memcpy(data, stored->bytes.data() + offset, static_cast<std::size_t>(size));
    return OM_ERR_NONE;
}

// Media.

omfErr_t ompvtMediaOpenFromFileMob(omfHdl_t file, omfMobObj_t fileMob, omfInt32, omfInt32, omfDDefObj_t datakind,
                                   omfInt32, omfInt32, omfMediaHdl_t* media)
{
    // Opens the media a file mob describes and marks the mob as open, so that it has one media
    // handle at a time. The checks all come before the mark: a failed open leaves nothing to undo
    // and *media null.
    if (!Owned(file, fileMob) || !media)
        return OM_ERR_NULL_PARAM;
    *media = nullptr;
    if (KindOf(file, fileMob) != kFileMob)
        return OM_ERR_WRONG_CLASS;
    // Not null at this point, because KindOf gives kFileMob only for a mob whose descriptor was
    // found.
    omfObject_t descriptor = Reference(file, fileMob, OMSMOBMediaDescription);
    // The descriptor's class says what the media holds: pictures or sound.
    if (datakind) {
        // The datakind is optional. If given, only the picture and sound names are held against
        // the descriptor; other names are not checked.
        const std::string kind = Text(file, datakind, OMDDEFName);
        const bool picture = plimsol::detail::IsKindOf(descriptor->tag, "DIDD");
        const bool sound = descriptor->tag == "WAVD" || descriptor->tag == "AIFD";
        if ((kind == "omfi:data:Picture" && !picture) || (kind == "omfi:data:Sound" && !sound))
            return OM_ERR_WRONG_CLASS;
    }
    // The list holds mob numbers and belongs to the file, so opening the same mob twice is caught
    // even from different callers. The mob can be opened again after omfmMediaClose.
    if (std::find(file->openMedia.begin(), file->openMedia.end(), fileMob->number) != file->openMedia.end())
        return OM_ERR_MEDIA_OPENED;
    file->openMedia.push_back(fileMob->number);
    *media = new omfMediaRecord{file, fileMob, descriptor, 0};
    return OM_ERR_NONE;
}

// Takes the mob off the open list and frees the handle. Both need the file record, so this has to
// come before omfsCloseFile.
omfErr_t omfmMediaClose(omfMediaHdl_t media)
{
    if (!media)
        return OM_ERR_NULL_PARAM;
    auto& open = media->file->openMedia;
    open.erase(std::remove(open.begin(), open.end(), media->mob->number), open.end());
    delete media;
    return OM_ERR_NONE;
}

namespace {

// The frame offsets kept with the descriptor. An empty index is treated like a missing one, so
// callers may rely on at least one entry.
const std::vector<std::int64_t>* FrameIndex(omfMediaHdl_t media)
{
    const Value* stored = nullptr;
    if (Find(media->file, media->descriptor, OMMDFLFrameIndex, Kind::Positions, &stored) != OM_ERR_NONE ||
        stored->positions.empty())
        return nullptr;
    return &stored->positions;
}

} // namespace

// Chooses the frame whose position omfmGetMediaFilePos will give. With four offsets for three
// frames, 1 to 3 are accepted and 4 is refused, since it is the end and not a frame. A refused
// call keeps the earlier choice.
omfErr_t omfmGotoShortFrameNumber(omfMediaHdl_t media, omfInt32 frame)
{
    if (!media)
        return OM_ERR_NULL_PARAM;
    const auto* index = FrameIndex(media);
    if (!index)
        return OM_ERR_NOT_POSITIONABLE;
    // The index holds N + 1 offsets for N frames: the last is the end of the media.
    if (frame < 1 || static_cast<std::size_t>(frame) >= index->size())
        return OM_ERR_BAD_INDEX;
    media->frame = frame;
    return OM_ERR_NONE;
}

// Gives the offset of the chosen frame. Until omfmGotoShortFrameNumber has succeeded there is
// none, and the call says so instead of assuming the first. It does not move on to the next frame.
omfErr_t omfmGetMediaFilePos(omfMediaHdl_t media, omfInt64* position)
{
    if (!media || !position)
        return OM_ERR_NULL_PARAM;
    const auto* index = FrameIndex(media);
    if (!index || media->frame < 1)
        return OM_ERR_NOT_POSITIONABLE;
    *position = (*index)[static_cast<std::size_t>(media->frame) - 1];
    return OM_ERR_NONE;
}

// Gives the offset of any frame without changing the chosen one.
omfErr_t omfmGetFrameOffset(omfMediaHdl_t media, omfInt64 frame, omfInt64* offset)
{
    if (!media || !offset)
        return OM_ERR_NULL_PARAM;
    const auto* index = FrameIndex(media);
    if (!index)
        return OM_ERR_NOT_POSITIONABLE;
    // One past the last frame is allowed here, unlike in omfmGotoShortFrameNumber, and gives the
    // end of the media. A frame's size is thus the difference of two calls: with offsets 100, 150
    // and 230, frame 2 has 230 - 150 = 80 bytes.
    if (frame < 1 || static_cast<std::uint64_t>(frame) > index->size())
        return OM_ERR_BAD_INDEX;
    *offset = (*index)[static_cast<std::size_t>(frame) - 1];
    return OM_ERR_NONE;
}

// Fills in the value for each opcode the caller lists. An opcode that was not stored gets 0 with
// no error, so it cannot be told from a stored 0.
omfErr_t omfmGetVideoInfoArray(omfMediaHdl_t media, omfmVideoOpList_t* items, omfInt32 count)
{
    if (!media || (!items && count > 0) || count < 0)
        return OM_ERR_NULL_PARAM;
    const Value* stored = nullptr;
    const bool have = Find(media->file, media->descriptor, OMMDFLVideoInfo, Kind::Positions, &stored) == OM_ERR_NONE;
    for (omfInt32 i = 0; i < count; ++i) {
        items[i].value = 0;
        // Kept as pairs of opcode and value.
        for (std::size_t at = 0; have && at + 1 < stored->positions.size(); at += 2)
            if (stored->positions[at] == items[i].opcode)
                items[i].value = stored->positions[at + 1];
    }
    return OM_ERR_NONE;
}

// Merges the caller's pairs into those stored: known opcodes get the new value, others are added
// at the end, and ones not mentioned stay. From the pairs 5, 10 the items (5, 12) and (7, 1) make
// 5, 12, 7, 1.
omfErr_t omfmPutVideoInfoArray(omfMediaHdl_t media, const omfmVideoOpList_t* items, omfInt32 count)
{
    if (!media || (!items && count > 0) || count < 0)
        return OM_ERR_NULL_PARAM;
    if (!media->file->writable)
        return OM_ERR_READ_ONLY;
    Value& stored = media->descriptor->properties[OMMDFLVideoInfo];
    // Also true for a property that operator[] has just created, whose default kind is an integer.
    if (stored.kind != Kind::Positions) {
        stored = Value{};
        stored.type = OMPositionArray;
        stored.kind = Kind::Positions;
    }
    for (omfInt32 i = 0; i < count; ++i) {
        bool replaced = false;
        // Steps over pairs, so a value that happens to equal an opcode is not taken for one. The
        // search includes pairs added earlier in this call, so when an opcode is listed twice the
        // later value stands.
        for (std::size_t at = 0; at + 1 < stored.positions.size(); at += 2)
            if (stored.positions[at] == items[i].opcode) {
                stored.positions[at + 1] = items[i].value;
                replaced = true;
            }
        if (!replaced) {
            // Opcode and value must be added together, in this order, because
            // omfmGetVideoInfoArray finds them by even and odd position.
            stored.positions.push_back(items[i].opcode);
            stored.positions.push_back(items[i].value);
        }
    }
    return OM_ERR_NONE;
}

// Gives the text that tells where the media is. The locator's class decides which property holds
// it: a path name for WINL and a name for the others.
omfErr_t omfmLocatorGetInfo(omfHdl_t file, omfObject_t locator, omfClassID_t, omfInt32 size, char* path)
{
    if (!Owned(file, locator) || !plimsol::detail::IsKindOf(locator->tag, "LOCR"))
        return Owned(file, locator) ? OM_ERR_WRONG_CLASS : OM_ERR_NULL_PARAM;
    const omfProperty_t property = locator->tag == "WINL" ? OMWINLPathName : OMTXTLName;
    const Value* stored = nullptr;
    // A missing text and one stored as another kind are reported alike, as having no path.
    if (Find(file, locator, property, Kind::Bytes, &stored) != OM_ERR_NONE)
        return OM_ERR_NO_PATH_TEXT;
    return CopyText(stored->bytes, size, path);
}
