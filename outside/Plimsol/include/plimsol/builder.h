// Our own calls for writing a store, beside the toolkit's write calls: each
// makes one object of the store, fills its usual properties and links it to
// its owner. They need a file opened for writing.
#pragma once

#include "plimsol/omf_toolkit.h"

namespace plimsol {

// Any object of a class tag, unlinked.
omfErr_t NewObject(omfHdl_t file, const char* classTag, omfObject_t* object);
// A mob of class "MMOB", "CMOB" or "SMOB", appended to the head's mobs.
omfErr_t NewMob(omfHdl_t file, const char* classTag, omfUID_t id, const char* name, omfMobObj_t* mob);
// Makes the mob the file's primary mob: the head's object index in revisions
// 0 and 1, its primary mobs in revision 2.
omfErr_t SetPrimaryMob(omfHdl_t file, omfMobObj_t mob);
// The data kind of that name ("omfi:data:Picture", ...), made once per file.
omfErr_t DataKind(omfHdl_t file, const char* name, omfDDefObj_t* datakind);
// A track of the mob holding the segment; physical number 0 leaves property 108 out.
omfErr_t NewTrack(omfHdl_t file, omfMobObj_t mob, omfTrackID_t id, const char* name, omfRational_t editRate,
                  omfInt32 physicalNumber, omfSegObj_t segment, omfMSlotObj_t* track);
// A component of a class ("SEQU", "FILL", "SCLP", "TCCP", "SLCT", "TRKG", "MASK", "RSET", "TRAN", ...).
omfErr_t NewComponent(omfHdl_t file, const char* classTag, const char* datakindName, omfLength_t length,
                      omfCpntObj_t* component);
omfErr_t AppendComponent(omfHdl_t file, omfSegObj_t sequence, omfCpntObj_t component);
omfErr_t NewSourceClip(omfHdl_t file, const char* datakindName, omfLength_t length, omfUID_t source,
                       omfTrackID_t sourceTrack, omfPosition_t start, omfSegObj_t* clip);
omfErr_t NewTimecodeClip(omfHdl_t file, omfLength_t length, omfPosition_t startFrame, omfUInt16 fps, bool drop,
                         omfSegObj_t* clip);
omfErr_t NewEffectDef(omfHdl_t file, const char* effectID, const char* name, bool timeWarp, omfEDefObj_t* definition);
// An effect's input: a track holding the segment in revisions 0 and 1, an
// effect slot in revision 2; appended to the effect's property 117.
omfErr_t AddEffectInput(omfHdl_t file, omfSegObj_t effect, omfSegObj_t segment, omfRational_t editRate,
                        omfObject_t* input);
// The mob's media descriptor of a class ("CDCI", "DIDD", "WAVD", "AIFD", "MDTP", "MDFM", ...).
omfErr_t NewDescriptor(omfHdl_t file, omfMobObj_t mob, const char* classTag, omfObject_t* descriptor);
// A locator of the descriptor: "WINL" keeps the path in property 199, any other
// class as its path text; a null path makes a locator without path text.
omfErr_t NewLocator(omfHdl_t file, omfObject_t descriptor, const char* classTag, const char* path,
                    omfObject_t* locator);
// The picture media's frame index: count + 1 offsets for count frames.
omfErr_t SetFrameIndex(omfHdl_t file, omfObject_t descriptor, const omfInt64* offsets, omfInt32 count);
// The object's attribute array (property 29 in revisions 0 and 1, 74 in 2), made when missing.
omfErr_t AttributeList(omfHdl_t file, omfObject_t owner, omfObject_t* list);
// A member of an attribute array: kind 1 integer, 2 string, 3 a list whose
// members list comes back in `members`.
omfErr_t AddAttribute(omfHdl_t file, omfObject_t list, const char* name, omfInt32 kind, omfInt32 integer,
                      const char* text, omfObject_t* members);

// Opens a WAVE or AIFF/AIFC file for writing a store into it: its own store
// when it has one, else an empty one that closing appends as its last chunk.
omfErr_t WrapMediaFile(const char* path, omfSessionHdl_t session, omfFileRev_t revision, omfHdl_t* file);

// Closes a file without writing anything: the file on disk stays as it was.
omfErr_t DiscardFile(omfHdl_t file);

} // namespace plimsol
