/*
 * Builds the objects of an OMF file inside an open file record. Most calls follow one path:
 * NewObject adds a bare object of the given class, property writes follow as long as the status is
 * clean, and a reference from an owner, where there is one, comes last. The first error skips the
 * remaining steps and reaches the caller unchanged. Created objects belong to the file record, so
 * the pointers handed out are borrowed and end with DiscardFile. The file's revision decides which
 * classes and properties some calls use.
 */
#include "plimsol/builder.h"

#include "store.h"

namespace plimsol {
namespace {

// Ends a creation chain: the caller gets the object only if the whole chain succeeded, otherwise
// null next to the first error. A null out is accepted for callers that need just the status. A
// failed chain withholds the pointer but leaves the object in the file's list.
omfErr_t Linked(omfErr_t status, omfObject_t made, omfObject_t* out)
{
    if (out)
        *out = status == OM_ERR_NONE ? made : nullptr;
    return status;
}

} // namespace

// Callers that begin with this inherit its null and read-only checks, so they don't repeat them.
// The null test must come first because the writable flag is read through the handle. The new
// object has no properties and nothing refers to it yet.
omfErr_t NewObject(omfHdl_t file, const char* classTag, omfObject_t* object)
{
    if (!file || !classTag || !object)
        return OM_ERR_NULL_PARAM;
    if (!file->writable)
        return OM_ERR_READ_ONLY;
    *object = detail::NewObject(*file, classTag);
    return OM_ERR_NONE;
}

omfErr_t NewMob(omfHdl_t file, const char* classTag, omfUID_t id, const char* name, omfMobObj_t* mob)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, classTag, &made);
    // The class is tested on the finished object because its tag has been brought to four
    // characters by then. "CMOB" passes through its parent MOBJ, while "SEQU" climbs to SEGM and
    // CPNT and is refused.
    if (status == OM_ERR_NONE && !detail::IsKindOf(made->tag, "MOBJ"))
        status = OM_ERR_WRONG_CLASS;
    if (status == OM_ERR_NONE)
        status = omfsWriteUID(file, made, OMMOBJMobID, id);
    if (status == OM_ERR_NONE && name)
        status = omfsWriteString(file, made, OMMOBJName, name);
    // The head learns of the mob last, so a mob whose ID or name could not be written is never
    // listed there.
    if (status == OM_ERR_NONE)
        status = omfsAppendObjRefArray(file, file->head, OMHEADMobs, made);
    return Linked(status, made, mob);
}

omfErr_t SetPrimaryMob(omfHdl_t file, omfMobObj_t mob)
{
    if (!file || !mob)
        return OM_ERR_NULL_PARAM;
    // A 2.x head keeps a list of primary mobs. Other revisions enter the mob's ID in the head's
    // object spine, just past its present end: with three entries the new one goes in at position
    // 4.
    if (file->revision == kOmfRev2x)
        return omfsAppendObjRefArray(file, file->head, OMHEADPrimaryMobs, mob);
    omfUID_t id;
    if (const omfErr_t status = omfiMobGetMobID(file, mob, &id); status != OM_ERR_NONE)
        return status;
    return omfsPutNthObjIndex(file, file->head, OMHEADObjectSpine, id,
                              omfsLengthObjIndex(file, file->head, OMHEADObjectSpine) + 1);
}

omfErr_t DataKind(omfHdl_t file, const char* name, omfDDefObj_t* datakind)
{
    if (!file || !name || !datakind)
        return OM_ERR_NULL_PARAM;
    // Looking the name up first lets components of the same kind share one definition instead of
    // adding a DDEF for each call.
    if (omfiDatakindLookup(file, name, datakind, nullptr))
        return OM_ERR_NONE;
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, "DDEF", &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteString(file, made, OMDDEFName, name);
    return Linked(status, made, datakind);
}

// A null name, a zero physical number or a null segment leaves that property out altogether, while
// the origin is written as 0 each time. The track joins the mob's slots only after its own
// properties are in place.
omfErr_t NewTrack(omfHdl_t file, omfMobObj_t mob, omfTrackID_t id, const char* name, omfRational_t editRate,
                  omfInt32 physicalNumber, omfSegObj_t segment, omfMSlotObj_t* track)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, "TRAK", &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteInt32(file, made, OMTRAKLabel, id);
    if (status == OM_ERR_NONE && name)
        status = omfsWriteString(file, made, OMTRAKName, name);
    if (status == OM_ERR_NONE)
        status = omfsWriteRational(file, made, OMTRAKEditRate, editRate);
    if (status == OM_ERR_NONE)
        status = omfsWriteLength(file, made, OMTRAKOrigin, 0);
    // The property is 16 bits wide although the argument is 32, so callers must keep the number
    // within that range.
    if (status == OM_ERR_NONE && physicalNumber != 0)
        status = omfsWriteInt16(file, made, OMTRAKPhysicalNum, static_cast<omfInt16>(physicalNumber));
    if (status == OM_ERR_NONE && segment)
        status = omfsWriteObjRef(file, made, OMTRAKTrackComponent, segment);
    if (status == OM_ERR_NONE)
        status = omfsAppendObjRefArray(file, mob, OMMOBJSlots, made);
    return Linked(status, made, track);
}

// The component is attached to nothing here; the caller does that with AppendComponent, NewTrack
// or AddEffectInput. Without a data kind name the reference is left out, but the length is still
// written.
omfErr_t NewComponent(omfHdl_t file, const char* classTag, const char* datakindName, omfLength_t length,
                      omfCpntObj_t* component)
{
    omfObject_t made = nullptr;
    omfDDefObj_t kind = nullptr;
    omfErr_t status = NewObject(file, classTag, &made);
    if (status == OM_ERR_NONE && datakindName)
        status = DataKind(file, datakindName, &kind);
    if (status == OM_ERR_NONE && kind)
        status = omfsWriteObjRef(file, made, OMCPNTDatakind, kind);
    if (status == OM_ERR_NONE)
        status = omfsWriteLength(file, made, OMCPNTLength, length);
    return Linked(status, made, component);
}

// Components are kept in the order of the calls. No length is passed along, so the sequence's own
// length has to be right when NewComponent makes it.
omfErr_t AppendComponent(omfHdl_t file, omfSegObj_t sequence, omfCpntObj_t component)
{
    return omfsAppendObjRefArray(file, sequence, OMSEQUSequence, component);
}

// The source is named by mob ID and track number, not by an object reference. It may therefore be
// created later or be absent from this file, and no check is made that it exists.
omfErr_t NewSourceClip(omfHdl_t file, const char* datakindName, omfLength_t length, omfUID_t source,
                       omfTrackID_t sourceTrack, omfPosition_t start, omfSegObj_t* clip)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewComponent(file, "SCLP", datakindName, length, &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteUID(file, made, OMSCLPSourceID, source);
    if (status == OM_ERR_NONE)
        status = omfsWriteInt32(file, made, OMSCLPSourceTrack, sourceTrack);
    if (status == OM_ERR_NONE)
        status = omfsWriteLength(file, made, OMSCLPStartTime, start);
    return Linked(status, made, clip);
}

// The start is a frame count, not a clock time: at 25 frames a second, one hour is written as
// 90000. The drop flag is stored beside it and does not change the number.
omfErr_t NewTimecodeClip(omfHdl_t file, omfLength_t length, omfPosition_t startFrame, omfUInt16 fps, bool drop,
                         omfSegObj_t* clip)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewComponent(file, "TCCP", "omfi:data:Timecode", length, &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteLength(file, made, OMTCCPStartFrame, startFrame);
    if (status == OM_ERR_NONE)
        status = omfsWriteInt16(file, made, OMTCCPFPS, static_cast<omfInt16>(fps));
    if (status == OM_ERR_NONE)
        status = omfsWriteInt16(file, made, OMTCCPDrop, drop ? 1 : 0);
    return Linked(status, made, clip);
}

// Nothing refers to the definition yet, so the caller must link it to the effects that use it.
omfErr_t NewEffectDef(omfHdl_t file, const char* effectID, const char* name, bool timeWarp, omfEDefObj_t* definition)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, "EDEF", &made);
    if (status == OM_ERR_NONE && effectID)
        status = omfsWriteString(file, made, OMEDEFEffectID, effectID);
    if (status == OM_ERR_NONE && name)
        status = omfsWriteString(file, made, OMEDEFName, name);
    if (status == OM_ERR_NONE)
        status = omfsWriteInt16(file, made, OMEDEFTimeWarp, timeWarp ? 1 : 0);
    return Linked(status, made, definition);
}

omfErr_t AddEffectInput(omfHdl_t file, omfSegObj_t effect, omfSegObj_t segment, omfRational_t editRate,
                        omfObject_t* input)
{
    if (!file || !effect || !segment)
        return OM_ERR_NULL_PARAM;
    // An input has two shapes: a 2.x file takes an ESLT with an argument number and ignores
    // editRate, other revisions take a TRAK that carries the edit rate.
    const bool slot = file->revision == kOmfRev2x;
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, slot ? "ESLT" : "TRAK", &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteObjRef(file, made, OMTRAKTrackComponent, segment);
    if (status == OM_ERR_NONE && !slot)
        status = omfsWriteRational(file, made, OMTRAKEditRate, editRate);
    // The number comes from the inputs already present, so it must be taken before the append
    // below. With two inputs in place the third gets 3; counted afterwards it would get 4.
    if (status == OM_ERR_NONE && slot)
        status = omfsWriteInt32(file, made, OMESLTArgID, omfsLengthObjRefArray(file, effect, OMTRKGTracks) + 1);
    if (status == OM_ERR_NONE)
        status = omfsAppendObjRefArray(file, effect, OMTRKGTracks, made);
    return Linked(status, made, input);
}

omfErr_t NewDescriptor(omfHdl_t file, omfMobObj_t mob, const char* classTag, omfObject_t* descriptor)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, classTag, &made);
    if (status == OM_ERR_NONE && !detail::IsKindOf(made->tag, "MDES"))
        status = OM_ERR_WRONG_CLASS;
    // The description is a single reference written on the mob, not an entry appended to a list.
    if (status == OM_ERR_NONE)
        status = omfsWriteObjRef(file, mob, OMSMOBMediaDescription, made);
    return Linked(status, made, descriptor);
}

omfErr_t NewLocator(omfHdl_t file, omfObject_t descriptor, const char* classTag, const char* path, omfObject_t* locator)
{
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, classTag, &made);
    if (status == OM_ERR_NONE && !detail::IsKindOf(made->tag, "LOCR"))
        status = OM_ERR_WRONG_CLASS;
    // A WINL has its own path property; the other locator classes keep the path in the text
    // locator's name. The stored tag is compared, since classTag may have had another length.
    if (status == OM_ERR_NONE && path)
        status = omfsWriteString(file, made, made->tag == "WINL" ? OMWINLPathName : OMTXTLName, path);
    if (status == OM_ERR_NONE)
        status = omfsAppendObjRefArray(file, descriptor, OMMDESLocator, made);
    return Linked(status, made, locator);
}

omfErr_t SetFrameIndex(omfHdl_t file, omfObject_t descriptor, const omfInt64* offsets, omfInt32 count)
{
    if (!file || !descriptor || !offsets || count < 0)
        return OM_ERR_NULL_PARAM;
    if (!file->writable)
        return OM_ERR_READ_ONLY;
    detail::Value value;
    value.type = OMPositionArray;
    value.kind = detail::Kind::Positions;
    // Reads count + 1 entries, so a count of 3 needs an array of four offsets. A count of 0 still
    // reads and stores one.
    value.positions.assign(offsets, offsets + count + 1);
    // The value goes straight into the property map instead of through a write call, which is why
    // the read-only check is made above and both type and kind are set by hand. The serializer
    // picks the payload by kind.
    descriptor->properties[OMMDFLFrameIndex] = std::move(value);
    return OM_ERR_NONE;
}

omfErr_t AttributeList(omfHdl_t file, omfObject_t owner, omfObject_t* list)
{
    if (!file || !owner || !list)
        return OM_ERR_NULL_PARAM;
    const omfProperty_t property = file->revision == kOmfRev2x ? OMMOBJUserAttributes : OMCPNTAttributes;
    // An existing list is reused, so repeated calls for one owner give the same list. A failed
    // read, whatever its reason, leads to a new one.
    if (omfsReadObjRef(file, owner, property, list) == OM_ERR_NONE)
        return OM_ERR_NONE;
    omfObject_t made = nullptr;
    omfErr_t status = NewObject(file, "ATTR", &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteObjRef(file, owner, property, made);
    return Linked(status, made, list);
}

// The kind decides which argument is stored: integer or text, or for an object attribute a new
// nested list, returned through members so the caller can fill it. For the other kinds members
// becomes null.
omfErr_t AddAttribute(omfHdl_t file, omfObject_t list, const char* name, omfInt32 kind, omfInt32 integer,
                      const char* text, omfObject_t* members)
{
    omfObject_t made = nullptr;
    omfObject_t nested = nullptr;
    omfErr_t status = NewObject(file, "ATTB", &made);
    if (status == OM_ERR_NONE)
        status = omfsWriteInt32(file, made, OMATTBKind, kind);
    if (status == OM_ERR_NONE && name)
        status = omfsWriteString(file, made, OMATTBName, name);
    if (status == OM_ERR_NONE && kind == kOMFIntegerAttribute)
        status = omfsWriteInt32(file, made, OMATTBIntAttribute, integer);
    if (status == OM_ERR_NONE && kind == kOMFStringAttribute)
        status = omfsWriteString(file, made, OMATTBStringAttribute, text ? text : "");
    if (status == OM_ERR_NONE && kind == kOMFObjectAttribute) {
        status = NewObject(file, "ATTR", &nested);
        if (status == OM_ERR_NONE)
            status = omfsWriteObjRef(file, made, OMATTBObjAttribute, nested);
    }
    if (status == OM_ERR_NONE)
        status = omfsAppendObjRefArray(file, list, OMATTRAttrRefs, made);
    // Linked does not fit here, because the caller gets the nested list and not the attribute that
    // was made.
    if (members)
        *members = status == OM_ERR_NONE ? nested : nullptr;
    return status;
}

// Opens a WAVE or AIFF file so that a store can be added to it or changed. The revision argument
// counts only when the file has no store yet; an existing store keeps its own.
omfErr_t WrapMediaFile(const char* path, omfSessionHdl_t, omfFileRev_t revision, omfHdl_t* out)
{
    if (!path || !out)
        return OM_ERR_NULL_PARAM;
    *out = nullptr;
    if (revision < kOmfRev1x || revision > kOmfRev2x)
        return OM_ERR_BAD_VERSION;
    auto file = std::make_unique<omfFileRecord>();
    file->path = path;
    const omfErr_t status = detail::ParseFileAt(path, *file);
    // This status means the container was walked to its end, so the container kind and media size
    // that SaveFile needs are already set. Clearing the list first makes the new HEAD object
    // number 1.
    if (status == OM_ERR_NO_STORE) {
        file->objects.clear();
        file->revision = revision;
        file->head = detail::NewObject(*file, "HEAD");
    } else if (status != OM_ERR_NONE) {
        return status;
    } else if (file->container == omfContainer::Store) {
        return OM_ERR_NO_STORE;
    }
    // Set at the end because parsing and detail::NewObject do not look at it. On the error returns
    // above, the unique_ptr frees the record.
    file->writable = true;
    *out = file.release();
    return OM_ERR_NONE;
}

// Frees the record and the objects it owns without calling SaveFile, so unsaved changes are lost
// and object pointers taken from it must not be used again.
omfErr_t DiscardFile(omfHdl_t file)
{
    if (!file)
        return OM_ERR_NULL_PARAM;
    delete file;
    return OM_ERR_NONE;
}

} // namespace plimsol
