// Header metadata sets and partition packs of a single-clip MXF file, each
// read, written or measured by one codec over the field routines of the KLV
// layer. Records come from the C heap; the free routines release what they own.
#pragma once

#include "tessel/mxf_klv.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct MxfString {
    std::uint16_t byteLength; // UTF-16BE bytes including the terminating zero
    std::uint8_t* bytes;
};

// Count and size of 16-byte items (labels or references).
struct MxfBatch {
    std::uint32_t count;
    std::uint32_t itemSize;
    std::uint8_t* items;
};

struct MxfTimestamp {
    std::uint16_t year;
    std::uint8_t month, day, hour, minute, second, quarterMs;
};

struct MxfVersionRecord {
    std::uint16_t major, minor, patch, build, release;
};

struct MxfRationalValue {
    std::int32_t numerator;
    std::int32_t denominator;
};

// Every set starts with its key and its length (0x83000000 | value length).
struct MxfSetHead {
    std::uint8_t key[16];
    std::uint32_t length;
};

struct MxfPreface {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    MxfTimestamp lastModified;
    std::uint16_t version;
    std::uint32_t objectModelVersion;
    std::uint8_t primaryPackage[16];
    MxfBatch identifications;
    std::uint8_t contentStorage[16];
    std::uint8_t operationalPattern[16];
    MxfBatch essenceContainers; // exactly 1
    MxfBatch dmSchemes;
};

struct MxfIdentification {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t thisGenerationUID[16];
    MxfString companyName;
    MxfString productName;
    MxfVersionRecord productVersion;
    MxfString versionString;
    std::uint8_t productUID[16];
    MxfTimestamp modificationDate;
    MxfVersionRecord toolkitVersion;
    MxfString platform;
};

struct MxfContentStorage {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
    MxfBatch packages;             // exactly 3
    MxfBatch essenceContainerData; // exactly 1
};

// Material and source packages; the descriptor is written for source packages only.
struct MxfPackage {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t packageUID[32];
    std::uint8_t generationUID[16];
    MxfString name;
    MxfTimestamp creationDate;
    MxfTimestamp modifiedDate;
    MxfBatch tracks; // exactly 2
    std::uint8_t descriptor[16];
};

struct MxfTrack {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
    std::uint32_t trackID;
    std::uint32_t trackNumber;
    MxfString name;
    MxfRationalValue editRate;
    std::int64_t origin;
    std::uint8_t sequence[16];
};

struct MxfSequence {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
    std::uint8_t dataDefinition[16];
    std::int64_t duration;
    MxfBatch components; // exactly 1
};

struct MxfSourceClip {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
    std::uint8_t dataDefinition[16];
    std::int64_t startPosition;
    std::int64_t duration;
    std::uint8_t sourcePackageID[32];
    std::uint32_t sourceTrackID;
};

struct MxfTimecodeComponent {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
    std::uint8_t dataDefinition[16];
    std::int64_t duration;
    std::uint16_t roundedBase;
    std::int64_t startTimecode;
    std::uint8_t dropFrame;
};

// One record for the three descriptor sets; byte 14 of the key (0x28 CDCI,
// 0x29 RGBA, 0x42 sound) decides which items travel.
struct MxfDescriptor {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
    std::uint32_t linkedTrackID;
    MxfRationalValue sampleRate;
    std::int64_t containerDuration;
    std::uint8_t essenceContainer[16];
    std::uint8_t codec[16];
    MxfBatch locators;
    // picture
    std::uint8_t signalStandard;
    std::uint8_t frameLayout;
    std::uint32_t storedWidth, storedHeight;
    std::int32_t storedF2Offset;
    std::uint32_t sampledWidth, sampledHeight;
    std::int32_t sampledXOffset, sampledYOffset;
    std::uint32_t displayHeight, displayWidth;
    std::int32_t displayXOffset, displayYOffset, displayF2Offset;
    MxfRationalValue aspectRatio;
    std::uint8_t activeFormatDescriptor;
    std::uint32_t videoLineMap[4]; // count, item size, two line numbers
    std::uint8_t alphaTransparency;
    std::uint8_t transferCharacteristic[16];
    std::uint32_t imageAlignmentOffset, imageStartOffset, imageEndOffset;
    std::uint8_t fieldDominance;
    std::uint8_t pictureCoding[16];
    // CDCI
    std::uint32_t componentDepth, horizontalSubsampling, verticalSubsampling;
    std::uint8_t colorSiting;
    std::uint16_t paddingBits;
    std::uint32_t alphaSampleDepth, blackRefLevel, whiteRefLevel, colorRange;
    // RGBA
    std::uint32_t componentMaxRef, componentMinRef, alphaMaxRef, alphaMinRef;
    std::uint8_t scanningDirection;
    std::uint8_t pixelLayout[16];
    // sound
    MxfRationalValue audioSamplingRate;
    std::uint8_t locked;
    std::int8_t audioRefLevel;
    std::uint8_t electroSpatial;
    std::uint32_t channelCount;
    std::uint32_t quantizationBits;
    std::int8_t dialNorm;
    std::uint8_t soundCompression[16];
};

// A tape's physical descriptor: only its identifiers.
struct MxfTapeDescriptor {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t generationUID[16];
};

// Links the file package to the essence stream and its index.
struct MxfEssenceContainerData {
    MxfSetHead head;
    std::uint8_t instanceUID[16];
    std::uint8_t linkedPackageUID[32];
    std::uint32_t indexSID;
    std::uint32_t bodySID;
};

struct MxfPartitionPack {
    std::uint8_t key[16];
    std::uint32_t length;
    std::uint16_t majorVersion, minorVersion;
    std::uint32_t kagSize;
    std::uint64_t thisPartition, previousPartition, footerPartition;
    std::uint64_t headerByteCount, indexByteCount;
    std::uint32_t indexSID;
    std::uint64_t bodyOffset;
    std::uint32_t bodySID;
    std::uint8_t operationalPattern[16];
    MxfBatch essenceContainers;
};

enum MxfSetKind : int {
    kMxfSetPreface,
    kMxfSetIdentification,
    kMxfSetContentStorage,
    kMxfSetMaterialPackage,
    kMxfSetSourcePackage,
    kMxfSetTrack,
    kMxfSetSequence,
    kMxfSetSourceClip,
    kMxfSetTimecode,
    kMxfSetPictureDescriptor, // CDCI or RGBA, by the record's key
    kMxfSetSoundDescriptor,
    kMxfSetTapeDescriptor,
    kMxfSetEssenceContainerData,
};

// Reads, writes or measures one set of the kind given at the cursor. Reading
// clears the record first and takes items in any order; unknown tags are
// skipped. Reading takes every BER length form; writing uses the 4-byte form.
int MxfSetCodec(MxfCursor* cursor, int mode, int kind, void* record);
// Measures the set, stores 0x83000000 | value length in its head and returns the value length.
int MxfSetMeasure(int kind, void* record, std::uint32_t* valueLength);
// Releases what the set owns (strings and batches), not the record itself.
void MxfSetRelease(int kind, void* record);

int MxfPartitionPackCodec(MxfCursor* cursor, int mode, MxfPartitionPack* pack);
int MxfPartitionPackMeasure(MxfPartitionPack* pack, std::uint32_t* valueLength);
void MxfPartitionPackFree(MxfPartitionPack* pack);

// Writes the key of a set kind (a picture descriptor keeps RGBA when its key says so).
void MxfSetKey(int kind, std::uint8_t key[16]);

// The set key for an essence kind: 0 RGBA (xx 29), 3 sound (42), else CDCI (28).
void MxfDescriptorKey(std::uint8_t key[16], int kind);

// Strings: UTF-8 in, UTF-16BE with a terminating zero in the record.
int MxfToUtf16BE(const char* text, MxfString* out);
std::string MxfFromUtf16BE(const MxfString& text);
void MxfStringFree(MxfString* text);

// The current time in UTC.
MxfTimestamp MxfNow();

struct MxfIndexTableSegment;

// One single-clip header as the reader fills it, in file order of its slots.
// Everything in it belongs to it and goes with MxfHeaderDescriptionFree.
struct MxfHeaderDescription {
    MxfPartitionPack headerPartition;
    MxfPreface preface;
    MxfContentStorage contentStorage;
    MxfPackage materialPackage;
    MxfPackage filePackage;
    MxfPackage tapePackage;
    MxfTrack firstTrack;
    MxfSequence firstSequence;
    MxfSourceClip sourceClip;
    MxfTrack secondTrack;
    MxfSequence secondSequence;
    MxfTimecodeComponent timecode;
    MxfDescriptor descriptor;
    MxfTapeDescriptor tapeDescriptor;
    MxfEssenceContainerData essenceContainerData;
    std::uint32_t identificationCount;
    MxfIdentification* identifications;
    MxfIndexTableSegment* indexSegment;
    MxfPartitionPack bodyPartition;
    // Reader state between chunks: the bytes of a packet not yet complete.
    std::uint8_t* carry;
    std::size_t carryLength;
    int searching;     // no partition key found yet
    std::size_t runIn; // bytes passed before the first partition key
};

MxfHeaderDescription* MxfHeaderDescriptionNew();
void MxfHeaderDescriptionFree(MxfHeaderDescription* description);
// Appends a copy of the record; the list takes over what the record owns.
int MxfAppendIdentification(MxfHeaderDescription* description, const MxfIdentification* identification);
