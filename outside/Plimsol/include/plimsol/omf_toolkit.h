// The OMF toolkit as the interchange library calls it: one session per
// process, files that hold an object store, and the calls that walk mobs,
// tracks, components, properties and media in it. Statuses are 0 for success.
// The session calls are also recorded, so that tests can check the start-up
// and shut-down order and make one call fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using omfErr_t = std::int32_t;
constexpr omfErr_t OM_ERR_NONE = 0;
// The status a call answers when a test made it fail.
constexpr omfErr_t OM_ERR_BADSESSIONOPEN = 25;
// The file cannot be opened: missing, unreadable, or no store of ours.
constexpr omfErr_t OM_ERR_BADOPEN = 28;
// The file mob's media is open already.
constexpr omfErr_t OM_ERR_MEDIA_OPENED = 53;
// The locator holds no path text of its own.
constexpr omfErr_t OM_ERR_NO_PATH_TEXT = 89;
// The media has no frame index, so a frame cannot be positioned.
constexpr omfErr_t OM_ERR_NOT_POSITIONABLE = 101;
// The object has no such property.
constexpr omfErr_t OM_ERR_PROP_NOT_PRESENT = 123;
// Statuses of our own, past the toolkit's.
constexpr omfErr_t OM_ERR_NULL_PARAM = 130;       // a required argument is missing
constexpr omfErr_t OM_ERR_NO_MORE_OBJECTS = 131;  // an iterator or array has no further entry
constexpr omfErr_t OM_ERR_WRONG_TYPE = 132;       // the property holds a value of another type
constexpr omfErr_t OM_ERR_BAD_INDEX = 133;        // an array index outside 1..length
constexpr omfErr_t OM_ERR_SMALL_BUFFER = 134;     // the caller's buffer cannot hold the value
constexpr omfErr_t OM_ERR_READ_ONLY = 135;        // a write to a file opened for reading
constexpr omfErr_t OM_ERR_WRONG_CLASS = 136;      // the object is not of the class the call needs
constexpr omfErr_t OM_ERR_NO_SESSION = 137;       // no session, or a registration without name
constexpr omfErr_t OM_ERR_FILE_EXISTS = 140;      // create refused: the path exists already
constexpr omfErr_t OM_ERR_TRUNCATED = 141;        // the store ends before what it announces
constexpr omfErr_t OM_ERR_BAD_SIGNATURE = 142;    // no store signature where the trailer points
constexpr omfErr_t OM_ERR_BAD_VERSION = 143;      // a store form or file revision we do not know
constexpr omfErr_t OM_ERR_BAD_TRAILER = 144;      // the trailer points outside the file
constexpr omfErr_t OM_ERR_BAD_REFERENCE = 145;    // an object reference outside the object table
constexpr omfErr_t OM_ERR_REFERENCE_CYCLE = 146;  // objects that own each other
constexpr omfErr_t OM_ERR_LENGTH_TOO_LARGE = 147; // a string or array longer than the bytes left
constexpr omfErr_t OM_ERR_COUNT_TOO_LARGE = 148;  // a count larger than the bytes left can hold
constexpr omfErr_t OM_ERR_STORE_NOT_LAST = 149;   // the store chunk of a WAVE or AIFF file is not its last
constexpr omfErr_t OM_ERR_OMF_INTERCHANGE = 150;  // an OMF Interchange file, which we do not read
constexpr omfErr_t OM_ERR_NO_STORE = 151;         // a WAVE or AIFF file that carries no store
constexpr omfErr_t OM_ERR_WRITE_FAILED = 152;     // the file could not be written
constexpr omfErr_t OM_ERR_OVERFLOW = 153;         // positions or lengths whose sum leaves the 64-bit range

using omfUInt16 = std::uint16_t;
using omfInt16 = std::int16_t;
using omfInt32 = std::int32_t;
using omfUInt32 = std::uint32_t;
using omfInt64 = std::int64_t;
using omfBool = std::int32_t;
using omfLength_t = std::int64_t;
using omfPosition_t = std::int64_t;
using omfProperty_t = std::uint32_t;
using omfType_t = std::int32_t;
using omfFileRev_t = std::int32_t;
// A class tag or object tag: four characters, no terminator.
using omfClassID_t = char[4];
using omfTrackID_t = std::int32_t;
using omfCodecID_t = const char*;

struct omfProductVersion_t {
    omfUInt16 major = 0;
    omfUInt16 minor = 0;
    omfUInt16 tertiary = 0;
    omfUInt16 patchLevel = 0;
    omfInt32 type = 0;
};

struct omfProductIdentification_t {
    char* companyName = nullptr;
    char* productName = nullptr;
    char* productVersionString = nullptr;
    omfInt32 productID = 0;
    char* platform = nullptr;
    omfProductVersion_t productVersion;
};

struct omfSessionRecord;
using omfSessionHdl_t = omfSessionRecord*;

// Codecs the editing system's OMF files use.
inline constexpr omfCodecID_t omfCodecVrJPED = "VrJPED";
inline constexpr omfCodecID_t omfCodecVornJFIF = "VornJFIF";

omfErr_t omfsBeginSession(const omfProductIdentification_t* identification, omfSessionHdl_t* session);
omfErr_t omfsEndSession(omfSessionHdl_t session);
omfErr_t omfsNewClass(omfSessionHdl_t session, omfInt32 classType, omfInt32 version, const char* className,
                      const char* superClass);
omfErr_t omfsRegisterProp(omfSessionHdl_t session, omfProperty_t property, omfInt32 version, const char* name,
                          const char* className, omfInt32 type, omfInt32 behaviour);
omfErr_t omfmInit(omfSessionHdl_t session);
omfErr_t omfmRegisterCodec(omfSessionHdl_t session, omfCodecID_t codec, omfInt32 flags);

struct omfRational_t {
    omfInt32 numerator = 0;
    omfInt32 denominator = 1;
};

// A mob identifier. The interchange library's identifier header declares the
// same record under the same guard.
#ifndef OMF_UID_T_DECLARED
#define OMF_UID_T_DECLARED
struct omfUID_t {
    std::int32_t prefix;
    std::uint32_t major;
    std::uint32_t minor;
};
#endif
inline bool operator==(const omfUID_t& a, const omfUID_t& b)
{
    return a.prefix == b.prefix && a.major == b.major && a.minor == b.minor;
}

struct omfFileRecord;
struct omfObjectRecord;
struct omfIteratorRecord;
struct omfMediaRecord;
using omfHdl_t = omfFileRecord*;
using omfObject_t = omfObjectRecord*;
using omfMobObj_t = omfObject_t;
using omfMSlotObj_t = omfObject_t;
using omfSegObj_t = omfObject_t;
using omfCpntObj_t = omfObject_t;
using omfDDefObj_t = omfObject_t;
using omfEDefObj_t = omfObject_t;
using omfESlotObj_t = omfObject_t;
using omfIterHdl_t = omfIteratorRecord*;
using omfMediaHdl_t = omfMediaRecord*;

// File revisions: 0 and 1 are OMF 1 layouts, 2 is OMF 2.
constexpr omfFileRev_t kOmfRev1x = 0;
constexpr omfFileRev_t kOmfRevIMA = 1;
constexpr omfFileRev_t kOmfRev2x = 2;

// What omfiGetNextMob searches for: tag 1 an identifier, 2 a mob kind.
enum omfSearchTag_t : omfInt32 { kNoSearch = 0, kByMobID = 1, kByMobKind = 2 };
enum omfMobKind_t : omfInt32 {
    kCompMob = 0,
    kMasterMob = 1,
    kFileMob = 2,
    kTapeMob = 3,
    kFilmMob = 4,
    kPrimaryMob = 5,
    kAllMob = 6
};
struct omfSearchCrit_t {
    omfSearchTag_t searchTag = kNoSearch;
    omfUID_t mobID{};
    omfMobKind_t mobKind = kAllMob;
};

// Attribute kinds (property 10).
constexpr omfInt32 kOMFNullAttribute = 0;
constexpr omfInt32 kOMFIntegerAttribute = 1;
constexpr omfInt32 kOMFStringAttribute = 2;
constexpr omfInt32 kOMFObjectAttribute = 3;

// Frame layouts (property 193).
enum omfFrameLayout_t : omfInt32 { kFullFrame = 0, kSeparateFields = 1, kOneField = 2, kMixedFields = 3 };

// Property numbers. The low ones are the toolkit's own; 300 and up hold what
// the toolkit keeps behind its info calls.
enum : omfProperty_t {
    OMObjID = 1,                // class tag, revisions 0 and 1
    OMATTBKind = 10,            // attribute kind
    OMATTBName = 11,            // attribute name
    OMATTBIntAttribute = 12,    // integer value
    OMATTBStringAttribute = 13, // string value
    OMATTBObjAttribute = 14,    // members of an attribute list
    OMATTRAttrRefs = 16,        // the attributes of an attribute array
    OMCPNTAttributes = 29,      // attribute array, revisions 0 and 1
    OMHEADObjectSpine = 46,     // the head's object index of mob identifiers
    OMMDESLocator = 60,         // a descriptor's locators
    OMMDFLSampleRate = 63,
    OMMDFLLength = 64,
    OMMOBJAppCode = 68,
    OMSMOBMediaDescription = 70,
    OMMOBJUserAttributes = 74,  // attribute array, revision 2
    OMTRAKPhysicalNum = 108,    // 16-bit physical track number
    OMTRAKTrackComponent = 111, // a track's or slot's segment
    OMTRKGTracks = 117,         // an effect's input tracks or slots
    OMOOBJObjClass = 155,       // class tag, revision 2
    OMMOBJMobID = 162,
    OMMDESVendorDescriptor = 177,
    OMDIDDCompression = 182,
    OMDIDDFrameLayout = 193,
    OMDIDDVideoLineMap = 195,
    OMDIDDImageAspectRatio = 196,
    OMWINLPathName = 199,
    OMHEADPrimaryMobs = 204,
    OMLOCRPathText = 220,
    OMHEADMobs = 300, // every mob, in file order
    OMMOBJName = 301,
    OMMOBJCreationTime = 302,
    OMMOBJLastModified = 303,
    OMMOBJSlots = 310,
    OMTRAKEditRate = 311,
    OMTRAKLabel = 312, // track identifier
    OMTRAKName = 313,
    OMTRAKOrigin = 314,
    OMCPNTDatakind = 320,
    OMCPNTLength = 321,
    OMSEQUSequence = 322,
    OMSCLPSourceID = 323,
    OMSCLPSourceTrack = 324,
    OMSCLPStartTime = 325,
    OMTCCPStartFrame = 326,
    OMTCCPFPS = 327,
    OMTCCPDrop = 328,
    OMSLCTSelected = 329,
    OMSLCTAlternates = 330,
    OMEFFEEffectDef = 331,
    OMEDEFEffectID = 332,
    OMEDEFName = 333,
    OMEDEFDescription = 334,
    OMEDEFBypass = 335,
    OMEDEFTimeWarp = 336,
    OMESLTArgID = 337,
    OMMASKMaskBits = 338,
    OMMASKPhaseOffset = 339,
    OMTXTLName = 340,
    OMDDEFName = 341,
    OMMDFLFrameIndex = 342, // 64-bit frame offsets, frames 1 to N + 1
    OMMDFLVideoInfo = 343,
    OMMDFLChannels = 344,
    OMMDFLSampleBits = 345,
};

// Value types of stored properties (omfsGetArrayLength, omfsIsPropPresent,
// OMReadProp take them; the dynamic properties take the caller's type code).
enum : omfType_t {
    OMBoolean = 2,
    OMInt16 = 15,
    OMString = 16,
    OMInt32 = 9,
    OMObjectTag = 13,
    OMInt32Array = 46,
    OMVideoLineMap = 49,
    OMPosition64 = 50,
    OMObjRef = 60,
    OMObjRefArray = 61,
    OMRational = 62,
    OMLength = 63,
    OMUID = 64,
    OMUIDArray = 65,
    OMUInt32 = 66,
    OMClassID = 67,
    OMLayoutType = 68,
    OMPositionArray = 69,
};

// An item of the open media's video information (omfmPutVideoInfoArray).
struct omfmVideoOpList_t {
    omfInt32 opcode = 0;
    omfInt64 value = 0;
};

// Files: narrow paths. Open and modify refuse a missing or unreadable file
// with 28 and a file that is not a store with the status naming why.
omfErr_t omfsOpenFile(const char* path, omfSessionHdl_t session, omfHdl_t* file);
omfErr_t omfsModifyFile(const char* path, omfSessionHdl_t session, omfHdl_t* file);
omfErr_t omfsCreateFile(const char* path, omfSessionHdl_t session, omfFileRev_t revision, omfHdl_t* file);
omfErr_t omfsCloseFile(omfHdl_t file);
omfErr_t omfsGetHeadObject(omfHdl_t file, omfObject_t* head);
omfErr_t omfsFileGetRev(omfHdl_t file, omfFileRev_t* revision);
// Same name, class and type give the same handle, in every session.
omfErr_t omfsRegisterDynamicProp(omfSessionHdl_t session, omfInt32 validity, const char* name, const char* className,
                                 omfType_t type, omfBool optional, omfProperty_t* handle);

// Mobs.
omfErr_t omfiIteratorAlloc(omfHdl_t file, omfIterHdl_t* iterator);
omfErr_t omfiIteratorDispose(omfHdl_t file, omfIterHdl_t iterator);
omfErr_t omfiGetNextMob(omfIterHdl_t iterator, const omfSearchCrit_t* criteria, omfMobObj_t* mob);
omfErr_t omfsFindSourceMobByID(omfHdl_t file, omfUID_t id, omfMobObj_t* mob);
omfErr_t omfiMobGetMobID(omfHdl_t file, omfMobObj_t mob, omfUID_t* id);
omfErr_t omfiMobGetInfo(omfHdl_t file, omfMobObj_t mob, omfUID_t* id, omfInt32 nameSize, char* name,
                        omfUInt32* lastModified, omfUInt32* created);
omfBool omfiIsMobInFile(omfHdl_t file, omfUID_t id, omfMobObj_t* mob, omfErr_t* status);
omfBool omfiIsAMasterMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status);
omfBool omfiIsAFileMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status);
omfBool omfiIsATapeMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status);
omfBool omfiIsAFilmMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status);
omfBool omfiIsASourceMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status);
omfBool omfiIsACompositionMob(omfHdl_t file, omfMobObj_t mob, omfErr_t* status);

// Tracks and components.
omfErr_t omfiMobGetNumSlots(omfHdl_t file, omfMobObj_t mob, omfInt32* count);
omfErr_t omfiMobGetNextSlot(omfIterHdl_t iterator, omfMobObj_t mob, const omfSearchCrit_t* criteria,
                            omfMSlotObj_t* slot);
omfErr_t omfiMobSlotGetInfo(omfHdl_t file, omfMSlotObj_t slot, omfRational_t* editRate, omfSegObj_t* segment);
omfBool omfiMobSlotIsTrack(omfHdl_t file, omfMSlotObj_t slot, omfErr_t* status);
omfErr_t omfiTrackGetInfo(omfHdl_t file, omfMobObj_t mob, omfMSlotObj_t slot, omfRational_t* editRate,
                          omfInt32 nameSize, char* name, omfPosition_t* origin, omfTrackID_t* trackID,
                          omfSegObj_t* segment);
omfErr_t omfiTrackGetPhysicalNum(omfHdl_t file, omfMSlotObj_t slot, omfDDefObj_t* datakind, omfInt32* number);
omfErr_t omfiComponentGetInfo(omfHdl_t file, omfCpntObj_t component, omfDDefObj_t* datakind, omfLength_t* length);
omfBool omfiDatakindLookup(omfHdl_t file, const char* name, omfDDefObj_t* datakind, omfErr_t* status);
// Match mode 0: the exact kind.
omfBool omfiIsPictureKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32 matchMode, omfErr_t* status);
omfBool omfiIsSoundKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32 matchMode, omfErr_t* status);
omfBool omfiIsTimecodeKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32 matchMode, omfErr_t* status);
omfBool omfiIsEdgecodeKind(omfHdl_t file, omfDDefObj_t datakind, omfInt32 matchMode, omfErr_t* status);
omfBool omfiIsASourceClip(omfHdl_t file, omfObject_t object, omfErr_t* status);
omfBool omfiIsATimecodeClip(omfHdl_t file, omfObject_t object, omfErr_t* status);
omfBool omfiIsASequence(omfHdl_t file, omfObject_t object, omfErr_t* status);
omfBool omfiIsAFiller(omfHdl_t file, omfObject_t object, omfErr_t* status);
omfBool omfiIsASelector(omfHdl_t file, omfObject_t object, omfErr_t* status);
omfBool omfiIsATransition(omfHdl_t file, omfObject_t object, omfErr_t* status);
omfBool omfsIsPulldownEffect(omfHdl_t file, omfObject_t object, omfErr_t* status);
// True when the object's class is `classID` or descends from it.
omfBool omfsIsTypeOf(omfHdl_t file, omfObject_t object, const char* classID, omfErr_t* status);
omfErr_t omfiSequenceGetNumCpnts(omfHdl_t file, omfSegObj_t sequence, omfInt32* count);
omfErr_t omfiSequenceGetNextCpnt(omfIterHdl_t iterator, omfSegObj_t sequence, const omfSearchCrit_t* criteria,
                                 omfPosition_t* offset, omfCpntObj_t* component);
omfErr_t omfiSourceClipGetInfo(omfHdl_t file, omfSegObj_t clip, omfDDefObj_t* datakind, omfLength_t* length,
                               omfUID_t* sourceID, omfTrackID_t* sourceTrack, omfPosition_t* startTime);
omfErr_t omfiTimecodeGetInfo(omfHdl_t file, omfSegObj_t clip, omfDDefObj_t* datakind, omfLength_t* length,
                             omfPosition_t* startFrame, omfUInt16* fps, omfBool* drop);
omfErr_t omfiSelectorGetInfo(omfHdl_t file, omfSegObj_t selector, omfDDefObj_t* datakind, omfLength_t* length,
                             omfSegObj_t* selected);
omfErr_t omfeVideoFrameMaskGetInfo(omfHdl_t file, omfSegObj_t mask, omfDDefObj_t* datakind, omfLength_t* length,
                                   omfSegObj_t* input, omfUInt32* maskBits, omfInt32* phaseOffset);
omfErr_t omfiEffectGetInfo(omfHdl_t file, omfSegObj_t effect, omfDDefObj_t* datakind, omfLength_t* length,
                           omfEDefObj_t* definition);
omfErr_t omfiEffectGetNumSlots(omfHdl_t file, omfSegObj_t effect, omfInt32* count);
omfErr_t omfiEffectGetNextSlot(omfIterHdl_t iterator, omfSegObj_t effect, const omfSearchCrit_t* criteria,
                               omfESlotObj_t* slot);
omfErr_t omfiEffectSlotGetInfo(omfHdl_t file, omfESlotObj_t slot, omfInt32* argumentID, omfSegObj_t* segment);
omfErr_t omfiEffectDefGetInfo(omfHdl_t file, omfEDefObj_t definition, omfInt32 idSize, char* effectID,
                              omfInt32 nameSize, char* name, omfInt32 descriptionSize, char* description,
                              omfInt32* bypass, omfBool* isTimeWarp);

// Properties, by number or by dynamic handle. Arrays count from 1.
omfErr_t omfsReadObjRef(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t* value);
omfErr_t omfsWriteObjRef(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t value);
omfInt32 omfsLengthObjRefArray(omfHdl_t file, omfObject_t object, omfProperty_t property);
omfErr_t omfsGetNthObjRefArray(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t* value,
                               omfInt32 index);
omfErr_t omfsAppendObjRefArray(omfHdl_t file, omfObject_t object, omfProperty_t property, omfObject_t value);
omfInt32 omfsLengthObjIndex(omfHdl_t file, omfObject_t object, omfProperty_t property);
omfErr_t omfsGetNthObjIndex(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t* value, omfInt32 index);
// Index length + 1 appends.
omfErr_t omfsPutNthObjIndex(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t value, omfInt32 index);
omfErr_t omfsReadUID(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t* value);
omfErr_t omfsWriteUID(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUID_t value);
// Copies at most size bytes, the terminator included.
omfErr_t omfsReadString(omfHdl_t file, omfObject_t object, omfProperty_t property, char* text, omfInt32 size);
omfInt32 omfsLengthString(omfHdl_t file, omfObject_t object, omfProperty_t property);
omfErr_t omfsWriteString(omfHdl_t file, omfObject_t object, omfProperty_t property, const char* text);
omfErr_t omfsReadInt16(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt16* value);
omfErr_t omfsWriteInt16(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt16 value);
omfErr_t omfsReadInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32* value);
omfErr_t omfsReadUInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUInt32* value);
omfErr_t omfsWriteInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32 value);
omfErr_t omfsWriteUInt32(omfHdl_t file, omfObject_t object, omfProperty_t property, omfUInt32 value);
omfErr_t omfsReadRational(omfHdl_t file, omfObject_t object, omfProperty_t property, omfRational_t* value);
omfErr_t omfsWriteRational(omfHdl_t file, omfObject_t object, omfProperty_t property, omfRational_t value);
omfErr_t omfsReadExactEditRate(omfHdl_t file, omfObject_t object, omfProperty_t property, omfRational_t* value);
omfErr_t omfsReadLength(omfHdl_t file, omfObject_t object, omfProperty_t property, omfLength_t* value);
omfErr_t omfsWriteLength(omfHdl_t file, omfObject_t object, omfProperty_t property, omfLength_t value);
omfErr_t omfsReadLayoutType(omfHdl_t file, omfObject_t object, omfProperty_t property, omfFrameLayout_t* value);
omfErr_t omfsWriteLayoutType(omfHdl_t file, omfObject_t object, omfProperty_t property, omfFrameLayout_t value);
omfErr_t omfsReadObjectTag(omfHdl_t file, omfObject_t object, omfProperty_t property, omfClassID_t value);
omfErr_t omfsWriteObjectTag(omfHdl_t file, omfObject_t object, omfProperty_t property, const char* value);
// Property 1 in revisions 0 and 1, 155 in revision 2: the object's class tag.
omfErr_t omfsReadClassID(omfHdl_t file, omfObject_t object, omfProperty_t property, omfClassID_t value);
omfBool omfsIsPropPresent(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type);
// The number of elements of elementSize bytes that the property holds (0 when absent).
omfInt32 omfsGetArrayLength(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type,
                            omfInt32 elementSize);
omfErr_t omfsReadAttrKind(omfHdl_t file, omfObject_t attribute, omfInt32* kind);
omfErr_t omfsNumAttributes(omfHdl_t file, omfObject_t attributes, omfInt32* count);
omfErr_t omfsGetNthAttribute(omfHdl_t file, omfObject_t attributes, omfObject_t* attribute, omfInt32 index);
// Raw values: integer type codes of 2, 4 and 8 bytes travel in the caller's
// byte order and are stored little-endian; every other type as the bytes given.
omfErr_t OMReadBaseProp(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type, omfInt32 size,
                        void* data);
omfErr_t OMWriteBaseProp(omfHdl_t file, omfObject_t object, omfProperty_t property, omfType_t type, omfInt32 size,
                         const void* data);
omfErr_t OMReadProp(omfHdl_t file, omfObject_t object, omfProperty_t property, omfInt32 offset, omfInt32 swapBytes,
                    omfType_t type, omfInt32 size, void* data);

// Media of a file mob. Frames count from 1; offsets are 64-bit.
omfErr_t ompvtMediaOpenFromFileMob(omfHdl_t file, omfMobObj_t fileMob, omfInt32 trackID, omfInt32 mode,
                                   omfDDefObj_t datakind, omfInt32 compress, omfInt32 flags, omfMediaHdl_t* media);
omfErr_t omfmMediaClose(omfMediaHdl_t media);
omfErr_t omfmGotoShortFrameNumber(omfMediaHdl_t media, omfInt32 frame);
omfErr_t omfmGetMediaFilePos(omfMediaHdl_t media, omfInt64* position);
omfErr_t omfmGetFrameOffset(omfMediaHdl_t media, omfInt64 frame, omfInt64* offset);
omfErr_t omfmGetVideoInfoArray(omfMediaHdl_t media, omfmVideoOpList_t* items, omfInt32 count);
omfErr_t omfmPutVideoInfoArray(omfMediaHdl_t media, const omfmVideoOpList_t* items, omfInt32 count);
// The path text of a locator of any class; 89 when it holds none.
omfErr_t omfmLocatorGetInfo(omfHdl_t file, omfObject_t locator, omfClassID_t classID, omfInt32 size, char* path);

namespace plimsol {

// One line per call since the last clear: the call's name and its arguments.
std::vector<std::string> RecordedCalls();
void ClearRecord();
// Makes every later call of that name answer OM_ERR_BADSESSIONOPEN; an empty name stops it.
void FailCall(const std::string& name);

} // namespace plimsol
