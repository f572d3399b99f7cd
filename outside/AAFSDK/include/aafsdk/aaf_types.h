// Value types, result codes and enumerations of the AAF object model, as the
// interchange library's AAF layer hands them to and from the library.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

#include <cstdint>

using aafUInt8 = std::uint8_t;
using aafInt8 = std::int8_t;
using aafUInt16 = std::uint16_t;
using aafInt16 = std::int16_t;
using aafUInt32 = std::uint32_t;
using aafInt32 = std::int32_t;
using aafUInt64 = std::uint64_t;
using aafInt64 = std::int64_t;

// The library's true and false (a 32-bit flag), and the 8-bit boolean of stored values.
using aafBool = aafInt32;
constexpr aafBool kAAFTrue = 1;
constexpr aafBool kAAFFalse = 0;
using aafBoolean_t = aafUInt8;

// One UTF-16 code unit: a name of n characters takes (n + 1) * 2 bytes with its terminator.
using aafCharacter = char16_t;
using aafCharacter_constptr = const aafCharacter*;

using aafMemPtr_t = aafUInt8*;
using aafMemConstPtr_t = const aafUInt8*;
using aafPosition_t = aafInt64;
using aafLength_t = aafInt64;
using aafFrameOffset_t = aafInt64;
using aafSlotID_t = aafUInt32;
using aafUInt32_t = aafUInt32;

using aafUID_t = GUID;
using aafUID_constref = const aafUID_t&;
using aafClassID_t = aafUID_t;

// A basic SMPTE UMID: 12-byte label, length, three instance bytes, material.
struct _aafMobID_t {
    BYTE SMPTELabel[12];
    BYTE length;
    BYTE instanceHigh;
    BYTE instanceMid;
    BYTE instanceLow;
    aafUID_t material;
};
using aafMobID_t = _aafMobID_t;
using aafMobID_constref = const aafMobID_t&;

constexpr bool operator==(const aafMobID_t& a, const aafMobID_t& b)
{
    for (int i = 0; i < 12; ++i)
        if (a.SMPTELabel[i] != b.SMPTELabel[i])
            return false;
    return a.length == b.length && a.instanceHigh == b.instanceHigh && a.instanceMid == b.instanceMid &&
           a.instanceLow == b.instanceLow && a.material == b.material;
}

struct aafRational_t {
    aafInt32 numerator;
    aafInt32 denominator;
};

struct aafDateStruct_t {
    aafInt16 year;
    aafUInt8 month;
    aafUInt8 day;
};
struct aafTimeStruct_t {
    aafUInt8 hour;
    aafUInt8 minute;
    aafUInt8 second;
    aafUInt8 fraction;
};
struct aafTimeStamp_t {
    aafDateStruct_t date;
    aafTimeStruct_t time;
};

enum aafProductReleaseType_e : aafInt32 {
    kAAFVersionUnknown = 0,
    kAAFVersionReleased = 1,
    kAAFVersionDebug = 2,
    kAAFVersionPatched = 3,
    kAAFVersionBeta = 4,
    kAAFPrivateBuild = 5
};
using aafProductReleaseType_t = aafInt32;

struct aafProductVersion_t {
    aafUInt16 major;
    aafUInt16 minor;
    aafUInt16 tertiary;
    aafUInt16 patchLevel;
    aafProductReleaseType_t type;
};

struct aafProductIdentification_t {
    aafCharacter* companyName;
    aafCharacter* productName;
    aafProductVersion_t* productVersion;
    aafCharacter* productVersionString;
    aafUID_t productID;
    aafCharacter* platform;
};

using aafDropType_t = aafInt32;
constexpr aafDropType_t kAAFTcNonDrop = 0;
constexpr aafDropType_t kAAFTcDrop = 1;

struct aafTimecode_t {
    aafFrameOffset_t startFrame;
    aafDropType_t drop;
    aafUInt16 fps;
};

enum aafFilmType_e : aafInt32 { kAAFFtNull = 0, kAAFFt35MM = 1, kAAFFt16MM = 2, kAAFFt8MM = 3, kAAFFt65MM = 4 };
using aafFilmType_t = aafInt32;
enum aafEdgeType_e : aafInt32 {
    kAAFEtNull = 0,
    kAAFEtKeycode = 1,
    kAAFEtEdgenum4 = 2,
    kAAFEtEdgenum5 = 3,
    kAAFEtHeaderSize = 8
};
using aafEdgeType_t = aafInt32;

struct aafEdgecode_t {
    aafFrameOffset_t startFrame;
    aafFilmType_t filmKind;
    aafEdgeType_t codeFormat;
    aafUInt8 header[8];
};

enum aafMobKind_e : aafInt32 {
    kAAFCompMob = 0,
    kAAFMasterMob = 1,
    kAAFFileMob = 2,
    kAAFTapeMob = 3,
    kAAFFilmMob = 4,
    kAAFPrimaryMob = 5,
    kAAFAllMob = 6,
    kAAFPhysicalMob = 7
};
using aafMobKind_t = aafInt32;

enum aafSearchTag_e : aafInt32 {
    kAAFNoSearch = 0,
    kAAFByMobID = 1,
    kAAFByMobKind = 2,
    kAAFByName = 3,
    kAAFByClass = 4,
    kAAFByDataDef = 5,
    kAAFByMediaCrit = 6
};
struct aafSearchCrit_t {
    aafInt32 searchTag;
    union {
        aafMobID_t mobID;
        aafMobKind_t mobKind;
        aafCharacter* name;
        aafClassID_t objClass;
        aafUID_t datadef;
    } tags;
};

enum aafCriteriaType_e : aafInt32 {
    kAAFAnyRepresentation = 0,
    kAAFFastestRepresentation = 1,
    kAAFBestFidelityRepresentation = 2,
    kAAFSmallestRepresentation = 3
};
struct aafMediaCriteria_t {
    aafInt32 type;
};
using aafOperationChoice_t = aafInt32;

enum aafTypeCategory_e : aafInt32 {
    kAAFTypeCatUnknown = 0,
    kAAFTypeCatInt = 1,
    kAAFTypeCatCharacter = 2,
    kAAFTypeCatStrongObjRef = 3,
    kAAFTypeCatWeakObjRef = 4,
    kAAFTypeCatRename = 5,
    kAAFTypeCatEnum = 6,
    kAAFTypeCatFixedArray = 7,
    kAAFTypeCatVariableArray = 8,
    kAAFTypeCatSet = 9,
    kAAFTypeCatRecord = 10,
    kAAFTypeCatStream = 11,
    kAAFTypeCatString = 12,
    kAAFTypeCatExtEnum = 13,
    kAAFTypeCatIndirect = 14,
    kAAFTypeCatOpaque = 15,
    kAAFTypeCatEncrypted = 16
};
using eAAFTypeCategory_t = aafInt32;

enum aafFileKind_e : aafInt32 { kAAFFileKind_DontCare = 0, kAAFFileKind_AafKlvBinary = 1, kAAFFileKind_AafMemory = 2 };
enum aafFileExistence_e : aafInt32 { kAAFFileExistence_new = 0, kAAFFileExistence_existing = 1 };
enum aafFileAccess_e : aafInt32 { kAAFFileAccess_none = 0, kAAFFileAccess_read = 1, kAAFFileAccess_write = 2, kAAFFileAccess_modify = 3 };
using aafFileAccess_t = aafInt32;
using aafFileExistence_t = aafInt32;

enum aafFrameLayout_e : aafInt32 {
    kAAFFullFrame = 0,
    kAAFSeparateFields = 1,
    kAAFOneField = 2,
    kAAFMixedFields = 3,
    kAAFSegmentedFrame = 4
};
using aafFrameLayout_t = aafInt32;
enum aafAlphaTransparency_e : aafInt32 { kAAFMinValueTransparent = 0, kAAFMaxValueTransparent = 1 };
using aafAlphaTransparency_t = aafInt32;
enum aafColorSiting_e : aafInt32 { kAAFCoSiting = 0, kAAFAveraging = 1, kAAFThreeTap = 2, kAAFQuincunx = 3, kAAFRec601 = 4 };
using aafColorSiting_t = aafInt32;
enum aafElectroSpatialFormulation_e : aafInt32 { kAAFEsDefault = 0, kAAFEsTwoChannelMode = 1, kAAFEsSingleChannelMode = 2 };
using aafElectroSpatialFormulation_t = aafInt32;
enum aafScanningDirection_e : aafInt32 { kAAFScanningDirection_LeftToRightTopToBottom = 0 };
using aafScanningDirection_t = aafInt32;

struct aafRGBAComponent_t {
    aafUInt8 Code;
    aafUInt8 Size;
};

// Result codes of the library (facility 0x12, the codes its callers test).
using AAFRESULT = HRESULT;
namespace aafres {
constexpr HRESULT kWrongObjectKind = static_cast<HRESULT>(0x80120014);
constexpr HRESULT kShortWrite = static_cast<HRESULT>(0x80120020);
constexpr HRESULT kCannotOpenFile = static_cast<HRESULT>(0x80120021);
constexpr HRESULT kNotOpen = static_cast<HRESULT>(0x80120030);
// KLV files: a damaged or foreign file, a structured-storage file (recognised, not read),
// an object missing required properties at Save, a header that outgrew its reserved area.
constexpr HRESULT kBadFile = static_cast<HRESULT>(0x80120031);
constexpr HRESULT kFileKindNotSupported = static_cast<HRESULT>(0x80120032);
constexpr HRESULT kRequiredPropertyMissing = static_cast<HRESULT>(0x80120033);
constexpr HRESULT kHeaderTooLarge = static_cast<HRESULT>(0x80120034);
constexpr HRESULT kSmallBuffer = static_cast<HRESULT>(0x8012006F);
constexpr HRESULT kShortRead = static_cast<HRESULT>(0x8012009E);
constexpr HRESULT kDuplicateDefinition = static_cast<HRESULT>(0x80120100);
constexpr HRESULT kObjectAlreadyAttached = static_cast<HRESULT>(0x80120101);
constexpr HRESULT kTraversalNotPossible = static_cast<HRESULT>(0x80120104);
constexpr HRESULT kSearchStepLimit = static_cast<HRESULT>(0x80120105);
constexpr HRESULT kMobNotFound = static_cast<HRESULT>(0x80120106);
constexpr HRESULT kEndOfData = static_cast<HRESULT>(0x80120107);
// The end of a stream property's bytes, as its stream type reports it.
constexpr HRESULT kEndOfStream = static_cast<HRESULT>(0x801200CE);
constexpr HRESULT kDuplicateMobID = static_cast<HRESULT>(0x80120108);
constexpr HRESULT kSlotNotFound = static_cast<HRESULT>(0x80120109);
constexpr HRESULT kNoMoreObjects = static_cast<HRESULT>(0x80120111);
constexpr HRESULT kIllegalValue = static_cast<HRESULT>(0x80120112);
constexpr HRESULT kBadIndex = static_cast<HRESULT>(0x80120113);
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x80120114);
constexpr HRESULT kBadTypeForValue = static_cast<HRESULT>(0x801200CC);
constexpr HRESULT kPropertyNotPresent = static_cast<HRESULT>(0x801200CF);
constexpr HRESULT kBadSize = static_cast<HRESULT>(0x801200D0);
constexpr HRESULT kInvalidPropertyType = static_cast<HRESULT>(0x801200D5);
constexpr HRESULT kNoSuchDefinition = static_cast<HRESULT>(0x801200D9);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8012015E);
constexpr HRESULT kNullParameter = static_cast<HRESULT>(0x80120164);
constexpr HRESULT kZeroDivide = static_cast<HRESULT>(0x80120196);
constexpr HRESULT kPluginAlreadyRegistered = static_cast<HRESULT>(0x80120303);
constexpr HRESULT kPluginModuleMissing = static_cast<HRESULT>(0x80120304);
constexpr HRESULT kLibraryNotLoaded = static_cast<HRESULT>(0x80120310);
constexpr HRESULT kLibraryAlreadyLoaded = static_cast<HRESULT>(0x80120311);
constexpr HRESULT kEntryPointMissing = static_cast<HRESULT>(0x80120312);
} // namespace aafres
