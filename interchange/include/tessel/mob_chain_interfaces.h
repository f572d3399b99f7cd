// The mob-chain description of a media file: its chunks, streams, attributes and sources.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

// What WriteToStorageEx takes: the storage, ten values for the essence file
// mob (the last eight are its two 16-byte essence labels) and the container
// handed back, its pointer sign-extended into 64 bits.
struct WriteToStorageExRecord {
    // Raw pointers in a plain struct: the record has no destructor, so filling or dropping it
    // neither adds nor releases a reference, and whoever fills it keeps the storage alive for the
    // call.
    IStorage* storage = nullptr;
    // The two labels occupy indexes 2 to 9: eight values of 4 bytes are 32 bytes, so 2 to 5 form
    // the first 16-byte label and 6 to 9 the second.
    ULONG values[10] = {};
    // Sign extension matters to a 32-bit caller: a container at 0x80001000 arrives as
    // 0xFFFFFFFF80001000, so narrow the value to pointer size before casting it back, and do not
    // compare it with a zero-extended address.
    LONGLONG* outContainer = nullptr;
};

// What WriteWithIndexEntries takes: the container written by WriteToStorageEx,
// the index entries (count records of 32 bytes) and the essence size.
struct WriteWithIndexEntriesRecord {
    // In a 32-bit process this is the value from outContainer after narrowing; the two records do
    // not share a field type for it.
    ContainerIF* container = nullptr;
    void* second = nullptr;
    // The count, countHigh, essenceSize and entries fields have the names and types of the
    // arguments of BaseMobChainIF::CompleteEssenceFile, so a change of width here has to be made
    // there too.
    ULONG count = 0;
    LONGLONG countHigh = 0;
    LONGLONG essenceSize = 0;
    LONGLONG reserved = 0;
    // The pointer carries no length; its extent is count * 32 bytes, so 250 entries need 8000. Do
    // that product in 64 bits, because in a ULONG it wraps to 0 at 134217728 entries.
    const BYTE* entries = nullptr;
};

// The root of the description. Channels hold streams, streams hold chunks, and the sources those
// chunks came from sit beside them in a separate list. The base is virtual, so an object that
// implements several of these interfaces has one UnknownIF part; the price is that static_cast
// cannot go from UnknownIF down to this class. The methods are called through a table laid out in
// declaration order, so inserting or moving one breaks callers that are not rebuilt.
class MobChainInfoIF : public virtual UnknownIF {
public:
    virtual HRESULT InitializeFromFile(const wchar_t* path) = 0;
    virtual HRESULT InitializeFromStorage(IStorage* storage) = 0;
    virtual HRESULT HasChannels(BOOL* out) = 0;
    virtual HRESULT GetPictureFormatOfFile(const wchar_t* path, void* record) = 0;
    virtual HRESULT GetPictureFormatOfStorage(IStorage* storage, void* record) = 0;
    virtual HRESULT GetSoundFormatOfStorage(IStorage* storage, void* record) = 0;
    virtual HRESULT WriteToStorage(IStorage* storage) = 0;
    virtual HRESULT WriteToFile(const wchar_t* path, LONG option) = 0;
    virtual HRESULT CreatePlaylistFromFile(const wchar_t* path, PlaylistIF** out) = 0;
    virtual HRESULT WriteToStorageEx(WriteToStorageExRecord* record) = 0;
    // Runs after WriteToStorageEx, because the container its record needs is the one that call
    // hands back.
    virtual HRESULT WriteWithIndexEntries(WriteWithIndexEntriesRecord* record) = 0;
    virtual HRESULT GetFirstContainerValue(LONGLONG* out) = 0;
    virtual HRESULT GetSecondContainerValue(LONGLONG* out) = 0;
    // Returns a bare pointer, with neither a count nor an HRESULT, so the caller has to know the
    // number of entries by other means.
    virtual const BYTE* GetIndexEntries() = 0;
    virtual HRESULT SetClipName(const wchar_t* name) = 0;
    virtual HRESULT SetClipID(const MobID& id) = 0;
    // Strings returned by value cross the interface as std::wstring objects, so caller and
    // implementer must be built with the same library and settings. There is also no result code
    // to tell a failure from an empty name.
    virtual std::wstring GetClipName() = 0;
    virtual MobID GetClipID() = 0;
    // The name set here cannot be read back while the description has files: after
    // SetTapeName(L"A001"), GetTapeName gives "A001" without files but "File" or "File Still" with
    // them.
    virtual HRESULT SetTapeName(const wchar_t* name) = 0;
    // "File" or "File Still" when the description has files, else the stored name.
    virtual std::wstring GetTapeName() = 0;
    virtual HRESULT SetAuxiliaryName(const wchar_t* name) = 0;
    virtual std::wstring GetAuxiliaryName() = 0;
    virtual HRESULT SetHeaderString(const wchar_t* text) = 0;
    virtual std::wstring GetHeaderString() = 0;
    virtual HRESULT SetOptionFlags(ULONG mask, ULONG value) = 0;
    virtual HRESULT GetOptionFlags(ULONG* out) = 0;
    virtual LONG GetSoundChannelCount() = 0;
    // Takes a position in the list, whereas FindSoundChannel takes the number a channel carries.
    // That number can be changed with SetChannelNumber, so the two need not agree.
    virtual MobChainChannelInfoIF* GetSoundChannelAt(LONG index) = 0;
    virtual MobChainChannelInfoIF* FindSoundChannel(LONG channelNumber) = 0;
    virtual HRESULT GetStreamInfo(LONG streamID, MobChainChannelInfoIF** outChannel,
                                  MobChainStreamInfoIF** outStream) = 0;
    // Takes a channel number, as FindSoundChannel does, and not a list index.
    virtual HRESULT SelectSoundChannel(LONG channelNumber) = 0;
    virtual HRESULT GetSelectedSoundChannel(LONG* out) = 0;
    virtual HRESULT GetSelectedSoundChannelInfo(MobChainChannelInfoIF** out) = 0;
    virtual HRESULT GetSelectedSoundChunk(MobChainChunkIF** out) = 0;
    virtual HRESULT AddPictureChannel(MobChainChannelInfoIF* channel) = 0;
    virtual HRESULT ClearPictureChannels() = 0;
    virtual HRESULT ClearSoundChannels() = 0;
    virtual HRESULT AddSoundChannel(MobChainChannelInfoIF* channel) = 0;
    // Has no index, and there is no count or lookup by number for picture channels as there is for
    // sound, so callers work with a single picture channel.
    virtual MobChainChannelInfoIF* GetPictureChannel() = 0;
    virtual HRESULT FindStreamInfo(LONG streamID, MobChainStreamInfoIF** out) = 0;
    virtual HRESULT SelectPictureStream(LONG streamID) = 0;
    virtual HRESULT GetSelectedPictureStream(MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk) = 0;
    virtual HRESULT SetAttachedObject(UnknownIF* object) = 0;
    virtual UnknownIF* GetAttachedObject() = 0;
    virtual HRESULT SetAutoDither(BOOL value) = 0;
    virtual BOOL GetAutoDither() = 0;
    virtual HRESULT SetFitToFrame(BOOL value) = 0;
    virtual BOOL GetFitToFrame() = 0;
    virtual HRESULT SetPreserveAspect(BOOL value) = 0;
    virtual BOOL GetPreserveAspect() = 0;
    virtual HRESULT SetCenterImage(BOOL value) = 0;
    virtual BOOL GetCenterImage() = 0;
    virtual HRESULT SetUseAlpha(BOOL value) = 0;
    virtual BOOL GetUseAlpha() = 0;
    virtual HRESULT SetConvertFrameRate(BOOL value) = 0;
    virtual BOOL GetConvertFrameRate() = 0;
    virtual BOOL HasFiles() = 0;
    virtual BOOL HasNoSourceName() = 0;
    virtual BOOL HasSourceNameOnly() = 0;
    virtual BOOL GetCacheFlag() = 0;
    // In the list forms below, ";" ends a name rather than separating two: "a.tif;b.tif" yields
    // just a.tif, while "a.tif;b.tif;" yields both. A name that itself contains ";" is cut in two.
    // GetFileNameList appends, so clear the string first if it is reused.
    virtual HRESULT AddFileName(const wchar_t* name) = 0;
    virtual HRESULT AddFileNameCopy(const wchar_t* name) = 0;
    virtual const wchar_t* GetFileName(LONG index) = 0;
    // Takes every name that a ";" follows.
    virtual HRESULT SetFileNameList(const wchar_t* text) = 0;
    // Appends each non-empty name and a ";" to `out`.
    virtual HRESULT GetFileNameList(std::wstring* out) = 0;
    virtual HRESULT SetFilePattern(const wchar_t* pattern) = 0;
    virtual std::wstring GetFilePattern() = 0;
    virtual BOOL IsStillImage() = 0;
    virtual BOOL IsPictureSequence() = 0;
    // This flag, the dominance, the sample rate and the colour level flag match the arguments of
    // FileSourceMobIF::SetSourceSettings. That call puts the rate before the dominance, and its
    // comment speaks of the rate as a pixel ratio, so do not take it for a frame rate.
    virtual HRESULT SetDescriptorFlag(BOOL value) = 0;
    virtual BOOL GetDescriptorFlag() = 0;
    virtual HRESULT SetDominance(LONG value) = 0;
    virtual LONG GetDominance() = 0;
    virtual HRESULT SetSampleRate(LONG numerator, LONG denominator) = 0;
    virtual Rational GetSampleRate() = 0;
    virtual HRESULT SetColourLevelFlag(BOOL value) = 0;
    virtual BOOL GetColourLevelFlag() = 0;
    virtual HRESULT SetCacheFlag(BOOL value) = 0;
    // The first and second values and the cache flag correspond to CacheMobIF::SetCacheValues,
    // which passes them on as processing resolution, precision match mode and export. It stops at
    // the first failure and leaves the earlier settings applied. It casts the values to ULONG, so
    // -1 becomes 4294967295, and turns a non-zero flag into 1.
    virtual HRESULT SetCacheValue1(LONG value) = 0;
    virtual LONG GetCacheValue1() = 0;
    virtual HRESULT SetCacheValue2(LONG value) = 0;
    virtual LONG GetCacheValue2() = 0;
    // The rate alone does not fix the numbering, hence the flag. An hour at 30000/1001 has 107892
    // frames, but plain 30-count numbering reaches the hour at 108000; drop-frame numbering skips
    // 108 numbers an hour to close that gap.
    virtual HRESULT SetSourceTimecodeRate(Rational rate, BOOL dropFrame) = 0;
    virtual Rational GetSourceTimecodeRate() = 0;
    virtual BOOL GetSourceTimecodeDropFrame() = 0;
    virtual LONGLONG GetLength() = 0;
    // One block of *count source records, allocated with GlobalAlloc; the caller frees it.
    virtual HRESULT ExportSourceRecords(BYTE** outBuffer, LONG* outCount) = 0;
    virtual HRESULT ResetChannels() = 0;
    virtual HRESULT AddChannelItem(const BYTE* record, LONG channelNumber) = 0;
    virtual HRESULT SetItemLimit(LONG limit) = 0;
    virtual HRESULT GetItemLimit(LONG* out) = 0;
    virtual BOOL GetSecondWriterFlag() = 0;
    virtual HRESULT LocateChunk(void* reserved, MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk) = 0;
    virtual HRESULT CopyChannelsFrom(MobChainInfoIF* other) = 0;
    // A rate and flag pair of its own, kept apart from the source timecode rate above; setting one
    // through this interface is no substitute for setting the other.
    virtual HRESULT SetClipEditRate(Rational rate, BOOL dropFrame) = 0;
    virtual Rational GetClipEditRate() = 0;
    virtual BOOL GetClipDropFrame() = 0;
    virtual HRESULT SetDIFlag(BOOL value) = 0;
    virtual BOOL GetDIFlag() = 0;
    // The three calls from here take the same arguments as Initialize of the tape, film and DI
    // source interfaces. dropFrame is a LONG here but a BOOL in SetClipEditRate; these are
    // distinct types, so an implementation that mixes them up declares a new function instead of
    // an override.
    virtual HRESULT AddTapeSource(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame) = 0;
    virtual HRESULT AddFilmSource(const MobID& id, Rational rate, const EdgeCode* edgeCode) = 0;
    virtual HRESULT AddDISource(const MobID& id, Rational rate, LONG dropFrame) = 0;
    // The arguments narrow down in steps: `id` picks the source, `kind` and `trackNumber` pick its
    // slot, and the remaining five make up one reference. MobChainSourceListIF::AddSlotSegment has
    // the same list, MobChainSourceIF::AddReference drops the first, and
    // MobChainSourceSlotIF::AddReference takes just the last five.
    virtual HRESULT AddSourceReference(const MobID& id, LONG kind, LONG trackNumber, LONGLONG start,
                                       const MobID& referenceID, LONG sourceTrack, LONGLONG sourceStart, LONG flag) = 0;
    virtual HRESULT FindSource(const MobID& id, MobChainSourceIF** out) = 0;
    virtual HRESULT GetSourceList(MobChainSourceListIF** out) = 0;
    virtual HRESULT GetFirstSourceID(MobID* out) = 0;

protected:
    // Protected and not virtual, so `delete` on an interface pointer does not compile; an object's
    // lifetime is governed by its references. The other interfaces here follow the same pattern.
    ~MobChainInfoIF() = default;
};

// Turns a description into mobs in a container. The write calls have no parameter for the
// description, so SetMobChainInfo comes before WriteMobChain. An essence file is done in two steps
// on the same container: its mob first, then the index entries and size once they are known.
class BaseMobChainIF : public virtual UnknownIF {
public:
    virtual HRESULT SetMobChainInfo(MobChainInfoIF* info) = 0;
    virtual HRESULT WriteMobChain(ContainerIF* container, LONG option, MobID* outClipID, LONG physicalFiles) = 0;
    // `labels` is really a pointer, so the compiler does not check that eight values are behind
    // it. The matching part of WriteToStorageExRecord::values starts at index 2, not at 0.
    virtual HRESULT WriteEssenceFileMob(ContainerIF* container, LONG ignored1, LONG ignored2,
                                        const ULONG labels[8]) = 0;
    virtual HRESULT CompleteEssenceFile(ContainerIF* container, ULONG count, LONGLONG countHigh, LONGLONG essenceSize,
                                        const BYTE* entries) = 0;

protected:
    ~BaseMobChainIF() = default;
};

// One picture or sound channel, holding two collections with different ownership rules: streams
// are reference-counted interfaces, while segment sources are plain objects handed over to the
// channel.
class MobChainChannelInfoIF : public virtual UnknownIF {
public:
    // The rate is a fraction so that 30000/1001 stays exact; rounded to 29.97 it would drift over
    // a long clip.
    virtual HRESULT SetEditRate(LONG numerator, LONG denominator) = 0;
    virtual Rational GetEditRate() = 0;
    virtual LONGLONG GetLength() = 0;
    // "gen", "omf", "mxf", "wav", "aif" by the first chunk's attributes; "???" without one.
    virtual std::wstring GetFileKindName() = 0;
    virtual LONG HasAlpha() = 0;
    virtual LONG GetChannelNumber() = 0;
    virtual HRESULT SetChannelNumber(LONG number) = 0;
    virtual HRESULT AddStream(MobChainStreamInfoIF* stream) = 0;
    virtual LONG GetStreamCount() = 0;
    // No reference is added; null out of range.
    virtual MobChainStreamInfoIF* GetStreamAt(LONG index) = 0;
    // Looks up by the stream's identifier, not by the position that GetStreamAt takes.
    virtual MobChainStreamInfoIF* FindStream(LONG streamID) = 0;
    virtual LONG GetSourceCount() = 0;
    virtual MobChainSegmentSource* FindSource(const GUID& id) = 0;
    // Takes ownership of the source.
    virtual HRESULT AddSource(MobChainSegmentSource* source) = 0;
    // The channel owns what AddSource was given, so the pointer returned here must not be deleted,
    // and one source must not be added to two channels, or both would own it.
    virtual MobChainSegmentSource* GetSourceAt(LONG index) = 0;
    // Hands back two results: the segment entry as the return value and the source it belongs to
    // through `outSource`.
    virtual MobChainSegmentEntry* FindSegment(LONGLONG position, MobChainSegmentSource** outSource) = 0;
    // `record` is one source record of kSourceRecordSize bytes.
    virtual HRESULT AddChunk(const BYTE* record) = 0;
    // `record` has no length argument, so the buffer must hold the full kSourceRecordSize bytes. A
    // derived class that declares just one of the two AddChunk overloads hides the other from
    // calls made through that class.
    virtual HRESULT AddChunk(const BYTE* record, LONG streamID, MobChainChunkIF** outChunk) = 0;
    virtual HRESULT ReleaseChunks() = 0;
    virtual HRESULT Clone(MobChainChannelInfoIF** out) = 0;
    virtual HRESULT Merge(MobChainChannelInfoIF* other) = 0;

protected:
    ~MobChainChannelInfoIF() = default;
};

// A range of one media file, together with the identifier, path and attributes of that file.
class MobChainChunkIF : public virtual UnknownIF {
public:
    // An all-zero identifier is replaced by a fresh one.
    virtual HRESULT Initialize(const MobID& id, LONGLONG start, LONGLONG length) = 0;
    virtual HRESULT SetMobID(const MobID& id) = 0;
    // Initialize may have replaced the identifier it was given, so read it back here instead of
    // reusing the argument.
    virtual const MobID* GetMobID() = 0;
    virtual LONGLONG GetStart() = 0;
    virtual LONGLONG GetEnd() = 0;
    // Extend can make this larger than the sum of the parts added: [100, 200] extended with start
    // 250 and length 50 becomes [100, 300], so the length is 200 although 200 to 250 was not
    // passed in.
    virtual LONGLONG GetLength() = 0;
    // Widens the range to the hull of itself and [start, start + length].
    virtual HRESULT Extend(LONGLONG start, LONGLONG length) = 0;
    virtual const wchar_t* GetPath() = 0;
    virtual HRESULT SetPath(const wchar_t* path) = 0;
    // A separate value from GetLength, which belongs to the range; the file length has its own
    // setter.
    virtual LONGLONG GetFileLength() = 0;
    virtual HRESULT SetFileLength(LONGLONG length) = 0;
    virtual HRESULT SetAttributes(MobChainMediaAttributesIF* attributes) = 0;
    virtual HRESULT GetAttributes(MobChainMediaAttributesIF** out) = 0;
    virtual BOOL IsPhysical() = 0;
    virtual HRESULT SetPhysical(BOOL physical) = 0;
    virtual HRESULT Clone(MobChainChunkIF** out) = 0;
    virtual HRESULT Merge(MobChainChunkIF* other) = 0;
    virtual HRESULT SetStart(LONGLONG start) = 0;
    virtual HRESULT SetLength(LONGLONG length) = 0;
    virtual BOOL GetAuxiliaryFlag() = 0;
    virtual HRESULT SetAuxiliaryFlag(BOOL flag) = 0;

protected:
    ~MobChainChunkIF() = default;
};

// Groups the chunks that share one stream identifier and essence kind, with attributes for the
// stream as a whole in addition to those each chunk can carry.
class MobChainStreamInfoIF : public virtual UnknownIF {
public:
    // Essence kinds: 0 picture, 1 sound.
    virtual HRESULT SetKind(LONG kind) = 0;
    // Not the same numbering as MobChainMediaAttributesIF::GetContainerKind: a picture is 0 here
    // and 2 there, sound is 1 here and 3 there, so the two values must not be compared directly.
    virtual LONG GetKind() = 0;
    virtual HRESULT SetStreamID(LONG id) = 0;
    virtual LONG GetStreamID() = 0;
    virtual LONGLONG GetTotalLength() = 0;
    virtual HRESULT SetFileLength(LONGLONG length) = 0;
    virtual HRESULT SetAttributes(MobChainMediaAttributesIF* attributes) = 0;
    virtual HRESULT GetAttributes(MobChainMediaAttributesIF** out) = 0;
    // Still pure virtual, so an implementation has to define it or the class stays abstract. It
    // also occupies a place in the method table, which removing it would shift for the methods
    // after it.
    virtual HRESULT Reserved(LONG a, LONG b, LONG c) = 0;
    virtual LONG GetChunkCount() = 0;
    // No reference is added; null out of range.
    virtual MobChainChunkIF* GetChunkAt(LONG index) = 0;
    virtual HRESULT AddChunk(MobChainChunkIF* chunk) = 0;
    virtual HRESULT ReleaseChunks() = 0;
    virtual MobChainChunkIF* FindChunk(const MobID& id) = 0;
    virtual HRESULT Clone(MobChainStreamInfoIF** out) = 0;
    virtual HRESULT Merge(MobChainStreamInfoIF* other) = 0;
    virtual HRESULT Reserved2(LONG a, LONG b, LONG c) = 0;

protected:
    ~MobChainStreamInfoIF() = default;
};

// What picture and sound attributes have in common, so that streams and chunks can store either
// through one pointer type. GetContainerKind tells which of the two is behind it.
class MobChainMediaAttributesIF : public virtual UnknownIF {
public:
    virtual HRESULT MarkModified() = 0;
    virtual LONGLONG GetLength() = 0;
    virtual HRESULT SetLength(LONGLONG length) = 0;
    // 2 for picture attributes, 3 for sound attributes.
    virtual LONG GetContainerKind() = 0;
    // The copy comes back as the common type. Because the audio and video interfaces derive from
    // it virtually, reaching their methods takes a dynamic_cast or an interface query; static_cast
    // does not compile.
    virtual HRESULT Clone(MobChainMediaAttributesIF** out) = 0;
    // 0 when `other` describes essence that can stand in for this one.
    virtual HRESULT CheckCompatible(MobChainMediaAttributesIF* other) = 0;
    virtual HRESULT SetEssenceID(const tagHJUMID& id) = 0;
    virtual HRESULT GetEssenceID(tagHJUMID* out) = 0;

protected:
    ~MobChainMediaAttributesIF() = default;
};

class MobChainAudioAttributesIF : public virtual MobChainMediaAttributesIF {
public:
    // Stores the code and marks the attributes modified.
    virtual HRESULT SetChannelLayout(LONG code) = 0;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT InitializeFromCodedSoundDescriptor(SoundDescriptorIF* descriptor) = 0;
    virtual HRESULT InitializeFromPCMDescriptor(PCMDescriptorIF* descriptor) = 0;
    virtual HRESULT InitializeFromWaveFormat(WaveDescriptorIF* source) = 0;
    virtual HRESULT WriteToDescriptor(PCMDescriptorIF* descriptor) = 0;
    // The sampling rate and the quantization bits are stored through different methods from the
    // sample rate and bits per sample further down, so updating one pair should not be taken to
    // update the other.
    virtual Rational GetSamplingRate() = 0;
    virtual HRESULT SetSamplingRate(LONG numerator, LONG denominator) = 0;
    virtual LONG GetQuantizationBits() = 0;
    virtual HRESULT SetQuantizationBits(LONG bits) = 0;
    // For PCM the format values depend on one another: 2 channels of 24 bits give a block of 2 *
    // 24 / 8 = 6 bytes, and at 48000 samples a second 288000 bytes a second. They have separate
    // setters, so a change to one calls for a check of the rest.
    virtual SHORT GetBlockAlign() = 0;
    virtual HRESULT SetBlockAlign(SHORT align) = 0;
    virtual LONG GetAverageBytesPerSecond() = 0;
    virtual HRESULT SetAverageBytesPerSecond(LONG value) = 0;
    virtual LONG GetChannelCount() = 0;
    virtual HRESULT SetChannelCount(LONG count) = 0;
    virtual LONG GetChannelLayout() = 0;
    // Takes the same code as SetChannelLayout, which also marks the attributes modified, so the
    // two setters are not interchangeable.
    virtual HRESULT SetChannelLayoutOnly(LONG code) = 0;
    virtual LONG GetDescriptorFlag() = 0;
    virtual Rational GetSampleRate() = 0;
    virtual HRESULT SetSampleRate(Rational rate) = 0;
    virtual LONG GetBitsPerSample() = 0;
    virtual HRESULT SetBitsPerSample(LONG bits) = 0;

protected:
    ~MobChainAudioAttributesIF() = default;
};

class MobChainVideoAttributesIF : public virtual MobChainMediaAttributesIF {
public:
    virtual HRESULT InitializeFromDescriptor(DigitalImageDescriptorIF* descriptor) = 0;
    virtual HRESULT WriteToDescriptor(DigitalImageDescriptorIF* descriptor) = 0;
    virtual HRESULT GetCompressionID(ULONG* out) = 0;
    virtual HRESULT SetCompressionID(ULONG id) = 0;
    virtual HRESULT GetCodingValues(LONG* first, LONG* second) = 0;
    virtual HRESULT SetCodingValues(LONG first, LONG second) = 0;
    // Views and stored size are frame sized; with perField set and a two-field
    // layout the setters take field-sized heights and y offsets.
    virtual HRESULT GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    // In a two-field layout, a height of 540 passed with perField set reads back from
    // GetSampledView as 1080. Passing the frame height 1080 with the flag set would therefore
    // describe a picture twice as tall. A view that was read with the getter goes back with
    // perField FALSE.
    virtual HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height, BOOL perField) = 0;
    virtual HRESULT GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height, BOOL perField) = 0;
    virtual HRESULT GetStoredSize(LONG* width, LONG* height) = 0;
    virtual HRESULT SetStoredSize(LONG width, LONG height, BOOL perField) = 0;
    virtual HRESULT SetFramePadding(LONG padding) = 0;
    virtual HRESULT GetFramePadding(LONG* out) = 0;
    virtual HRESULT SetFrameLayout(LONG layout) = 0;
    virtual HRESULT GetFrameLayout(LONG* out) = 0;
    // Carries the field dominance along with the lines, although SetFieldDominance also exists, so
    // the order of these two calls can matter.
    virtual HRESULT SetLineMap(ULONG count, const LONG* values, LONG dominance) = 0;
    // Fills an array the caller provides, so ask GetLineMapCount first and allocate that many LONG
    // values.
    virtual HRESULT GetLineMap(ULONG count, LONG* values) = 0;
    virtual HRESULT GetLineMapCount(ULONG* out) = 0;
    virtual HRESULT GetFieldDominance(LONG* out) = 0;
    virtual HRESULT SetFieldDominance(LONG dominance) = 0;
    virtual HRESULT GetImageSize(LONG* out) = 0;
    virtual HRESULT SetImageSize(LONG size) = 0;
    virtual HRESULT GetAspectRatio(Rational* out) = 0;
    virtual HRESULT SetAspectRatio(LONG numerator, LONG denominator) = 0;
    virtual HRESULT GetPixelFormat(MobChainPixelFormat* out) = 0;
    virtual HRESULT SetPixelFormat(const MobChainPixelFormat& format) = 0;
    virtual HRESULT GetAlignmentFactor(LONG* out) = 0;
    virtual HRESULT SetAlignmentFactor(LONG factor) = 0;
    virtual HRESULT SetColourSiting(LONG siting) = 0;
    virtual HRESULT GetColourSiting(LONG* out) = 0;
    virtual BOOL HasAlpha() = 0;
    // The [4] is not enforced: the parameter is a plain pointer, and the caller must supply room
    // for four LONG values.
    virtual HRESULT GetReferenceLevels(LONG out[4]) = 0;
    virtual HRESULT SetReferenceLevels(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT GetDescriptorLength(LONGLONG* out) = 0;

protected:
    ~MobChainVideoAttributesIF() = default;
};

// Common part of tape, film and DI sources: an identifier, a rate and slots found by essence kind
// and track number. Each derived interface has its own Initialize, so code that creates a source
// must know its type, while code that walks it need not.
class MobChainSourceIF : public virtual UnknownIF {
public:
    virtual const MobID* GetMobID() = 0;
    virtual HRESULT AddReference(LONG kind, LONG trackNumber, LONGLONG start, const MobID& mobID, LONG sourceTrack,
                                 LONGLONG sourceStart, LONG flag) = 0;
    virtual HRESULT FindSlot(LONG kind, LONG trackNumber, MobChainSourceSlotIF** out) = 0;
    virtual HRESULT GetRate(Rational* out) = 0;
    virtual HRESULT GetFlag(BYTE* out) = 0;
    // The walk position is kept in the object, since NextSlot takes none. Call this before a walk,
    // and do not nest two walks over the same source, because the inner one moves the outer one's
    // position.
    virtual HRESULT ResetSlots() = 0;
    virtual HRESULT NextSlot(MobChainSourceSlotIF** out) = 0;

protected:
    ~MobChainSourceIF() = default;
};

class MobChainTapeSourceIF : public virtual MobChainSourceIF {
public:
    virtual HRESULT Initialize(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame) = 0;
    virtual HRESULT GetTapeName(std::wstring* out) = 0;

protected:
    ~MobChainTapeSourceIF() = default;
};

class MobChainFilmSourceIF : public virtual MobChainSourceIF {
public:
    // A null edge code gives an all-zero record.
    virtual HRESULT Initialize(const MobID& id, Rational rate, const EdgeCode* edgeCode) = 0;
    // A source initialised without an edge code gives an all-zero record, so look at the contents
    // as well as the result code.
    virtual HRESULT GetEdgeCode(EdgeCode* out) = 0;

protected:
    ~MobChainFilmSourceIF() = default;
};

class MobChainDISourceIF : public virtual MobChainSourceIF {
public:
    virtual HRESULT Initialize(const MobID& id, Rational rate, LONG dropFrame) = 0;

protected:
    ~MobChainDISourceIF() = default;
};

// Collects the sources by identifier and passes references down to their slots. Like the sources
// and slots themselves, it is walked with a reset and next pair that shares one position per
// object.
class MobChainSourceListIF : public virtual UnknownIF {
public:
    virtual HRESULT Initialize() = 0;
    virtual HRESULT AddSource(MobChainSourceIF* source) = 0;
    virtual HRESULT AddSlotSegment(const MobID& mobID, LONG kind, LONG trackNumber, LONGLONG start,
                                   const MobID& referenceID, LONG sourceTrack, LONGLONG sourceStart, LONG flag) = 0;
    virtual HRESULT FindSource(const MobID& mobID, MobChainSourceIF** out) = 0;
    virtual HRESULT ResetSources() = 0;
    virtual HRESULT NextSource(MobChainSourceIF** out) = 0;
    virtual HRESULT GetReferenceCount(LONG* out) = 0;

protected:
    ~MobChainSourceListIF() = default;
};

class MobChainSourceSlotIF : public virtual UnknownIF {
public:
    // Sets the two values that MobChainSourceIF::FindSlot searches by; there are no separate
    // setters for them.
    virtual HRESULT Initialize(LONG kind, LONG trackNumber) = 0;
    virtual LONG GetTrackNumber() = 0;
    virtual LONG GetEssenceKind() = 0;
    virtual HRESULT AddReference(LONGLONG start, const MobID& mobID, LONG sourceTrack, LONGLONG sourceStart,
                                 LONG flag) = 0;
    virtual HRESULT ResetReferences() = 0;
    // Returns the five values that AddReference took, in the same order. The HRESULT is the only
    // channel for the end of the list, so test it before using the outputs.
    virtual HRESULT NextReference(LONGLONG* start, MobID* mobID, LONG* sourceTrack, LONGLONG* sourceStart,
                                  LONG* flag) = 0;

protected:
    ~MobChainSourceSlotIF() = default;
};

} // namespace HJ
