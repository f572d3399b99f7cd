// The implementation classes of the mob-chain description. Other modules reach
// them only through the interfaces and the factories of module_entry.h.
#pragma once

#include "tessel/interfaces.h"
#include "tessel/source_record.h"

#include <memory>
#include <vector>

namespace HJ {

// Creates an object of class T with its count at 0 and hands out `iid`; the
// object is destroyed when the query fails.
template <typename T> HRESULT CreateAndQuery(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T();
    if (!object)
        return E_OUTOFMEMORY;
    // The reference taken by the query is the caller's only one. A failed query has taken none, so
    // the object can be deleted directly instead of released.
    HRESULT hr = object->QueryInterface(iid, out);
    if (FAILED(hr))
        delete object;
    return hr;
}

// `I` must be the interface that `iid` names, because the pointer travels as void* and is cast
// back without any adjustment. `out` is null after a failure; `object` itself must not be null.
template <typename I> HRESULT QueryAs(UnknownIF* object, const GUID& iid, I** out)
{
    void* p = nullptr;
    HRESULT hr = object->QueryInterface(iid, &p);
    *out = SUCCEEDED(hr) ? static_cast<I*>(p) : nullptr;
    return hr;
}

// A new copy of `from`, held in `to`; `to` is left as it was when the copy fails.
template <typename I> HRESULT CloneInto(I* from, IFPtr<I>& to)
{
    I* made = nullptr;
    const HRESULT hr = from->Clone(&made);
    if (SUCCEEDED(hr)) {
        // The assignment takes a reference of its own, so the one received from Clone is released
        // and `to` is left as the sole holder.
        to = made;
        made->Release();
    }
    return hr;
}

// Appends a new copy of `from` to `list`.
template <typename I> HRESULT AppendCloneOf(I* from, std::vector<IFPtr<I>>& list)
{
    // The copy is made in a local holder first, so the list grows only when cloning has succeeded.
    IFPtr<I> made;
    const HRESULT hr = CloneInto(from, made);
    if (SUCCEEDED(hr))
        list.push_back(made);
    return hr;
}

// Takes the media attributes of `other` into `mine`: a copy while there are
// none yet, else the check that the two agree.
template <typename Other> HRESULT MergeAttributesOf(Other* other, IFPtr<MobChainMediaAttributesIF>& mine)
{
    MobChainMediaAttributesIF* theirs = nullptr;
    const HRESULT hr = other->GetAttributes(&theirs);
    // No attributes on the other side is no conflict: the successful result is passed on and
    // `mine` stays as it is.
    if (FAILED(hr) || !theirs)
        return hr;
    IFPtr<MobChainMediaAttributesIF> held(theirs);
    theirs->Release();
    if (mine)
        return mine->CheckCompatible(theirs);
    // A copy rather than a shared pointer, so that later changes to one owner's attributes do not
    // show in the other's.
    return CloneInto(theirs, mine);
}

// A zero GUID stands for "none given" here: a chunk initialised with one generates an id, and a
// source whose capture is zero has no side.
bool IsZeroGuid(const GUID& id);

// Sums of edit-unit counts that callers may have set to anything: they wrap
// instead of overflowing.
inline LONGLONG WrappingAdd(LONGLONG a, LONGLONG b)
{
    // Signed overflow is undefined in C++ while unsigned arithmetic wraps, hence the casts. The
    // largest LONGLONG plus 1 gives the smallest one.
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) + static_cast<ULONGLONG>(b));
}

// One reference received through an out argument, released on every path.
template <typename T> class Received {
public:
    Received() = default;
    // Copying is ruled out because two holders of the same pointer would both release the one
    // reference.
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;
    ~Received() { reset(); }
    // Releases what is held before handing out the address, so one object can be used for several
    // calls in turn. A pointer obtained earlier from get() may be dead afterwards.
    T** put()
    {
        reset();
        return &m_p;
    }
    // For calls that take void**, such as QueryInterface. The callee must store exactly a T*, as
    // nothing converts the pointer afterwards.
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset()
    {
        if (m_p)
            static_cast<UnknownIF*>(m_p)->Release();
        // Cleared so that the destructor, or another reset, does not release the same reference
        // again.
        m_p = nullptr;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    // The pointer given out is borrowed: the holder still releases it, so the receiver must not.
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};

// Answers one interface of the object in a QueryInterface.
#define TESSEL_ANSWER(IFACE)                                                                                           \
    if (iid == IID_##IFACE) {                                                                                          \
        *out = static_cast<IFACE*>(this);                                                                              \
        AddRef();                                                                                                      \
        return S_OK;                                                                                                   \
    }

// ---- attributes -----------------------------------------------------------

class MobChainMediaAttributes : public virtual MobChainMediaAttributesIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT MarkModified() override;
    LONGLONG GetLength() override { return m_length; }
    HRESULT SetLength(LONGLONG length) override;
    HRESULT SetEssenceID(const tagHJUMID& id) override;
    HRESULT GetEssenceID(tagHJUMID* out) override;

protected:
    // Protected, because objects exist only as the video or audio class, which supply
    // GetContainerKind, Clone and CheckCompatible.
    MobChainMediaAttributes();
    void copyCommon(const MobChainMediaAttributes& from);

    LONG m_values[2] = {0, 0};
    LONGLONG m_length = 0;
    tagHJUMID m_essenceID;
    // A fixed buffer of 260 characters including the terminator, so a name stored here can have at
    // most 259.
    wchar_t m_name[260] = {};
    bool m_modified = false;
};

// Reached from a general attributes pointer by querying for MobChainVideoAttributesIF, as the
// channel's HasAlpha does; an object that does not answer it is not treated as video there.
class MobChainVideoAttributes final : public MobChainMediaAttributes, public virtual MobChainVideoAttributesIF {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    LONG GetContainerKind() override { return m_containerKind; }
    HRESULT Clone(MobChainMediaAttributesIF** out) override;
    HRESULT CheckCompatible(MobChainMediaAttributesIF* other) override;

    HRESULT InitializeFromDescriptor(DigitalImageDescriptorIF* descriptor) override;
    HRESULT WriteToDescriptor(DigitalImageDescriptorIF* descriptor) override;
    HRESULT GetCompressionID(ULONG* out) override;
    HRESULT SetCompressionID(ULONG id) override;
    HRESULT GetCodingValues(LONG* first, LONG* second) override;
    HRESULT SetCodingValues(LONG first, LONG second) override;
    HRESULT GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height) override;
    HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height, BOOL perField) override;
    HRESULT GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height) override;
    HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height, BOOL perField) override;
    HRESULT GetStoredSize(LONG* width, LONG* height) override;
    HRESULT SetStoredSize(LONG width, LONG height, BOOL perField) override;
    HRESULT SetFramePadding(LONG padding) override;
    HRESULT GetFramePadding(LONG* out) override;
    HRESULT SetFrameLayout(LONG layout) override;
    HRESULT GetFrameLayout(LONG* out) override;
    HRESULT SetLineMap(ULONG count, const LONG* values, LONG dominance) override;
    HRESULT GetLineMap(ULONG count, LONG* values) override;
    HRESULT GetLineMapCount(ULONG* out) override;
    HRESULT GetFieldDominance(LONG* out) override;
    HRESULT SetFieldDominance(LONG dominance) override;
    HRESULT GetImageSize(LONG* out) override;
    HRESULT SetImageSize(LONG size) override;
    HRESULT GetAspectRatio(Rational* out) override;
    HRESULT SetAspectRatio(LONG numerator, LONG denominator) override;
    HRESULT GetPixelFormat(MobChainPixelFormat* out) override;
    HRESULT SetPixelFormat(const MobChainPixelFormat& format) override;
    HRESULT GetAlignmentFactor(LONG* out) override;
    HRESULT SetAlignmentFactor(LONG factor) override;
    HRESULT SetColourSiting(LONG siting) override;
    HRESULT GetColourSiting(LONG* out) override;
    BOOL HasAlpha() override;
    HRESULT GetReferenceLevels(LONG out[4]) override;
    HRESULT SetReferenceLevels(LONG a, LONG b, LONG c, LONG d) override;
    HRESULT GetDescriptorLength(LONGLONG* out) override;

    // The bytes of one frame when the descriptor named none: fixed sizes for the
    // DV compressions, else from the stored geometry and pixel format.
    void DeriveImageSize();

private:
    // Layout codes 2, 3 and 5 count as two fields. The initial 0, like 1 and 4, does not.
    bool twoFields() const { return m_frameLayout == 2 || m_frameLayout == 3 || m_frameLayout == 5; }

    ULONG m_compressionID = 170;
    LONG m_coding[2] = {0, 0};
    // Starts as 0/0, unlike the audio rates, which start as 0/1. Test the denominator before
    // dividing.
    Rational m_aspect{0, 0};
    LONG m_sampled[4] = {0, 0, 0, 0};
    LONG m_display[4] = {0, 0, 0, 0};
    LONG m_stored[2] = {0, 0};
    LONG m_frameLayout = 0;
    LONG m_dominance = 0;
    // There is room for two values, while SetLineMap and GetLineMap take a count from the caller.
    // Whatever copies here has to stay within 2.
    LONG m_lineMap[2] = {0, 0};
    ULONG m_lineMapCount = 0;
    LONG m_imageSize = 0;
    LONG m_framePadding = 0;
    LONG m_alignment = 1;
    MobChainPixelFormat m_pixel;
    // The kind is an index into the names of the channel's GetFileKindName, where 2 gives "mxf". A
    // change to either numbering has to be made in both places.
    LONG m_containerKind = 2;
    LONG m_colourSiting = 255;
    LONG m_referenceLevels[4] = {0, 0, 0, 0};
    LONGLONG m_descriptorLength = 0;
};

class MobChainAudioAttributes final : public MobChainMediaAttributes, public virtual MobChainAudioAttributesIF {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    LONG GetContainerKind() override { return m_containerKind; }
    HRESULT Clone(MobChainMediaAttributesIF** out) override;
    HRESULT CheckCompatible(MobChainMediaAttributesIF* other) override;

    HRESULT SetChannelLayout(LONG code) override;
    // These two accept the call and do nothing, so success from them says nothing about the
    // object.
    HRESULT Reserved1() override { return S_OK; }
    HRESULT Reserved2() override { return S_OK; }
    HRESULT InitializeFromCodedSoundDescriptor(SoundDescriptorIF* descriptor) override;
    HRESULT InitializeFromPCMDescriptor(PCMDescriptorIF* descriptor) override;
    HRESULT InitializeFromWaveFormat(WaveDescriptorIF* source) override;
    HRESULT WriteToDescriptor(PCMDescriptorIF* descriptor) override;
    Rational GetSamplingRate() override { return m_samplingRate; }
    HRESULT SetSamplingRate(LONG numerator, LONG denominator) override;
    LONG GetQuantizationBits() override { return m_quantizationBits; }
    HRESULT SetQuantizationBits(LONG bits) override;
    SHORT GetBlockAlign() override { return m_blockAlign; }
    HRESULT SetBlockAlign(SHORT align) override;
    LONG GetAverageBytesPerSecond() override { return m_averageBytesPerSecond; }
    HRESULT SetAverageBytesPerSecond(LONG value) override;
    LONG GetChannelCount() override { return m_channelCount; }
    HRESULT SetChannelCount(LONG count) override;
    LONG GetChannelLayout() override { return m_channelLayout; }
    HRESULT SetChannelLayoutOnly(LONG code) override;
    LONG GetDescriptorFlag() override { return m_descriptorFlag; }
    Rational GetSampleRate() override { return m_sampleRate; }
    HRESULT SetSampleRate(Rational rate) override;
    LONG GetBitsPerSample() override { return m_bitsPerSample; }
    HRESULT SetBitsPerSample(LONG bits) override;

private:
    std::vector<IFPtr<UnknownIF>> m_ownList;
    // Kept apart from m_sampleRate despite the similar name: GetSamplingRate reads this one and
    // GetSampleRate the other.
    Rational m_samplingRate{0, 1};
    // Likewise distinct from m_bitsPerSample, which has its own getter and setter.
    LONG m_quantizationBits = 0;
    // A signed 16-bit value, so the largest alignment it can hold is 32767.
    SHORT m_blockAlign = 0;
    LONG m_averageBytesPerSecond = 0;
    LONG m_channelCount = 0;
    BYTE m_pcmByte = 0;
    GUID m_codingID{};
    LONG m_channelLayout = 0;
    BYTE m_levels[2] = {0, 0};
    // Gives "wav" in GetFileKindName, where the video default of 2 gives "mxf".
    LONG m_containerKind = 3;
    LONG m_descriptorFlag = 0;
    Rational m_sampleRate{0, 1};
    LONG m_bitsPerSample = 0;
};

// The short label of a sound channel layout code ("ST" for 4), empty for others.
const wchar_t* ChannelLayoutLabel(LONG code);

// ---- sources, lists, slots, streams --------------------------------------

struct MobChainSegmentEntry {
    // One length serves two ranges: essencePosition 100, sourceStart 500 and length 50 end at 150
    // and 550. AddChunk checks both ends for overflow before it makes an entry.
    LONGLONG essencePosition = 0;
    LONGLONG sourceStart = 0;
    LONGLONG length = 0;
    // AddChunk sets it when the caller asked for no chunk in return.
    bool flag = false;
    // Compares all four members, the flag included, so equal ranges with different flags are
    // unequal. A member added later joins the comparison by itself.
    bool operator==(const MobChainSegmentEntry&) const = default;
};

// Not reference counted: a source has one owner, normally a channel's list, and the pointers from
// FindSource and GetSourceAt are valid only while that owner keeps it.
class MobChainSegmentSource {
public:
    void Initialize(const MobID& id, bool flag);
    void SetCapture(const GUID& capture, bool leftSide);
    // 1 and the entry not taken when one with the same start and end is present.
    HRESULT AddSegment(std::unique_ptr<MobChainSegmentEntry>& entry);
    LONG GetSegmentCount() const { return static_cast<LONG>(m_segments.size()); }
    // FindSegment uses the result without a null test, so every index from 0 to GetSegmentCount()
    // - 1 has to yield an entry.
    MobChainSegmentEntry* GetSegmentAt(LONG index);
    LONGLONG GetEnd() const;
    LONGLONG GetTotalLength() const;
    // Left and right are not opposites: without a capture both are false, whatever m_leftSide
    // holds. A false answer here does not mean the right side.
    bool IsLeftSide() const { return !IsZeroGuid(m_capture) && m_leftSide; }
    bool IsRightSide() const { return !IsZeroGuid(m_capture) && !m_leftSide; }
    // Hands out a plain pointer that the caller owns. The channel puts it straight into a
    // unique_ptr.
    HRESULT Clone(MobChainSegmentSource** out) const;
    // The answer is an HRESULT, not a bool. S_OK is 0, so it has to be tested with SUCCEEDED or
    // FAILED and not as a condition.
    HRESULT IsEqual(const MobChainSegmentSource* other) const;

    const MobID& GetID() const { return m_id; }
    bool GetFlag() const { return m_flag; }
    const GUID& GetCapture() const { return m_capture; }

private:
    MobID m_id;
    bool m_flag = false;
    // Entries are allocated one by one, so a pointer from GetSegmentAt or FindSegment stays valid
    // when the vector grows.
    std::vector<std::unique_ptr<MobChainSegmentEntry>> m_segments;
    GUID m_capture{};
    bool m_leftSide = false;
};

class MobChainSourceSlot final : public virtual MobChainSourceSlotIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(LONG kind, LONG trackNumber) override;
    LONG GetTrackNumber() override { return m_trackNumber; }
    LONG GetEssenceKind() override { return m_kind; }
    HRESULT AddReference(LONGLONG start, const MobID& mobID, LONG sourceTrack, LONGLONG sourceStart,
                         LONG flag) override;
    HRESULT ResetReferences() override;
    HRESULT NextReference(LONGLONG* start, MobID* mobID, LONG* sourceTrack, LONGLONG* sourceStart, LONG* flag) override;

private:
    // The numbers have no default values, so whoever makes a reference must fill in all of them.
    struct Reference {
        LONGLONG start;
        LONGLONG one;
        MobID mobID;
        LONG sourceTrack;
        LONGLONG sourceStart;
        LONG flag;
    };
    LONG m_trackNumber = 0;
    LONG m_kind = 0;
    std::vector<Reference> m_references;
    // The slot has a single cursor, so two readers walking the same slot at once would share it.
    // The sources and the source list are built in the same way.
    std::size_t m_cursor = 0;
};

class MobChainSource : public virtual MobChainSourceIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    const MobID* GetMobID() override { return &m_id; }
    HRESULT AddReference(LONG kind, LONG trackNumber, LONGLONG start, const MobID& mobID, LONG sourceTrack,
                         LONGLONG sourceStart, LONG flag) override;
    HRESULT FindSlot(LONG kind, LONG trackNumber, MobChainSourceSlotIF** out) override;
    HRESULT GetRate(Rational* out) override;
    HRESULT GetFlag(BYTE* out) override;
    HRESULT ResetSlots() override;
    HRESULT NextSlot(MobChainSourceSlotIF** out) override;

protected:
    // The fields it fills are private, so this is the way for the tape, film and DI classes to set
    // them from their differing Initialize arguments.
    void setCommon(const MobID& id, Rational rate, LONG dropFrame);

private:
    MobID m_id;
    // Starts as 0/1, so the denominator can be divided by even before a rate is set, though the
    // rate itself is then 0.
    Rational m_rate{0, 1};
    LONG m_dropFrame = 0;
    std::vector<IFPtr<MobChainSourceSlotIF>> m_slots;
    std::size_t m_cursor = 0;
};

class MobChainTapeSource final : public MobChainSource, public virtual MobChainTapeSourceIF {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame) override;
    HRESULT GetTapeName(std::wstring* out) override;

private:
    std::wstring m_tapeName;
};

class MobChainFilmSource final : public MobChainSource, public virtual MobChainFilmSourceIF {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(const MobID& id, Rational rate, const EdgeCode* edgeCode) override;
    HRESULT GetEdgeCode(EdgeCode* out) override;

private:
    tagEDGECODE m_edgeCode{};
};

class MobChainDISource final : public MobChainSource, public virtual MobChainDISourceIF {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(const MobID& id, Rational rate, LONG dropFrame) override;
};

class MobChainSourceList final : public virtual MobChainSourceListIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // There is nothing to prepare: the members' initial values already make an empty list, and
    // calling it again does not empty a filled one.
    HRESULT Initialize() override { return S_OK; }
    HRESULT AddSource(MobChainSourceIF* source) override;
    HRESULT AddSlotSegment(const MobID& mobID, LONG kind, LONG trackNumber, LONGLONG start, const MobID& referenceID,
                           LONG sourceTrack, LONGLONG sourceStart, LONG flag) override;
    HRESULT FindSource(const MobID& mobID, MobChainSourceIF** out) override;
    HRESULT ResetSources() override;
    HRESULT NextSource(MobChainSourceIF** out) override;
    HRESULT GetReferenceCount(LONG* out) override;

private:
    std::vector<IFPtr<MobChainSourceIF>> m_sources;
    std::size_t m_cursor = 0;
    LONG m_referenceCount = 0;
};

class MobChainStreamInfo final : public virtual MobChainStreamInfoIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT SetKind(LONG kind) override;
    LONG GetKind() override { return m_kind; }
    HRESULT SetStreamID(LONG id) override;
    LONG GetStreamID() override { return m_streamID; }
    LONGLONG GetTotalLength() override;
    HRESULT SetFileLength(LONGLONG length) override;
    HRESULT SetAttributes(MobChainMediaAttributesIF* attributes) override;
    HRESULT GetAttributes(MobChainMediaAttributesIF** out) override;
    // Refuses with E_NOTIMPL, whereas Reserved2 below succeeds without doing anything. Callers can
    // tell the two apart by the result.
    HRESULT Reserved(LONG, LONG, LONG) override { return E_NOTIMPL; }
    LONG GetChunkCount() override { return static_cast<LONG>(m_chunks.size()); }
    // The channel code uses the result as a borrowed pointer and does not release it.
    MobChainChunkIF* GetChunkAt(LONG index) override;
    HRESULT AddChunk(MobChainChunkIF* chunk) override;
    HRESULT ReleaseChunks() override;
    MobChainChunkIF* FindChunk(const MobID& id) override;
    HRESULT Clone(MobChainStreamInfoIF** out) override;
    HRESULT Merge(MobChainStreamInfoIF* other) override;
    HRESULT Reserved2(LONG, LONG, LONG) override { return S_OK; }

private:
    LONG m_kind = 0;
    // Needed because 0 is itself a kind, the one channels handle as picture, so m_kind alone
    // cannot show whether it was set.
    bool m_kindSet = false;
    LONG m_streamID = 0;
    // A chunk can stand in the lists of several streams, as in a sound channel, so a change made
    // through one stream is then seen through the others.
    std::vector<IFPtr<MobChainChunkIF>> m_chunks;
    IFPtr<MobChainMediaAttributesIF> m_attributes;
};

// ---- channels and chunks --------------------------------------------------

class MobChainChunk final : public virtual MobChainChunkIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT Initialize(const MobID& id, LONGLONG start, LONGLONG length) override;
    HRESULT SetMobID(const MobID& id) override;
    // Points at the chunk's own field, so the value seen through it changes with SetMobID or
    // Initialize.
    const MobID* GetMobID() override { return &m_id; }
    LONGLONG GetStart() override { return m_start; }
    // The end is exclusive: start 10 and length 5 give 15. It wraps because SetStart and SetLength
    // accept any value, while Extend refuses ranges that do not fit.
    LONGLONG GetEnd() override { return WrappingAdd(m_start, m_length); }
    LONGLONG GetLength() override { return m_length; }
    HRESULT Extend(LONGLONG start, LONGLONG length) override;
    // Points into m_path, so it becomes invalid when SetPath or Merge changes the path or the
    // chunk goes away. Copy it to keep it, as Merge does.
    const wchar_t* GetPath() override { return m_path.c_str(); }
    HRESULT SetPath(const wchar_t* path) override;
    LONGLONG GetFileLength() override { return m_fileLength; }
    HRESULT SetFileLength(LONGLONG length) override;
    HRESULT SetAttributes(MobChainMediaAttributesIF* attributes) override;
    HRESULT GetAttributes(MobChainMediaAttributesIF** out) override;
    BOOL IsPhysical() override { return m_physical; }
    HRESULT SetPhysical(BOOL physical) override;
    HRESULT Clone(MobChainChunkIF** out) override;
    HRESULT Merge(MobChainChunkIF* other) override;
    HRESULT SetStart(LONGLONG start) override;
    HRESULT SetLength(LONGLONG length) override;
    BOOL GetAuxiliaryFlag() override { return m_auxiliary; }
    HRESULT SetAuxiliaryFlag(BOOL flag) override;

private:
    MobID m_id;
    LONGLONG m_start = 0;
    LONGLONG m_length = 0;
    LONGLONG m_fileLength = 0;
    LONGLONG m_further = 0;
    // Kept whole: a path is never cut to a fixed buffer.
    std::wstring m_path;
    IFPtr<MobChainMediaAttributesIF> m_attributes;
    // Any nonzero value means true, so two flags must be compared through `!`, as Merge does; 1
    // and 2 would otherwise differ.
    BOOL m_physical = FALSE;
    // Set by Initialize and carried over by Clone. SetMobID, SetStart and SetLength leave it
    // alone.
    bool m_initialised = false;
    BOOL m_auxiliary = FALSE;
};

class MobChainChannelInfo final : public virtual MobChainChannelInfoIF, public virtual Unknown {
public:
    ~MobChainChannelInfo() override;
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT SetEditRate(LONG numerator, LONG denominator) override;
    Rational GetEditRate() override { return m_editRate; }
    LONGLONG GetLength() override;
    std::wstring GetFileKindName() override;
    LONG HasAlpha() override;
    LONG GetChannelNumber() override { return m_channelNumber; }
    HRESULT SetChannelNumber(LONG number) override;
    HRESULT AddStream(MobChainStreamInfoIF* stream) override;
    LONG GetStreamCount() override { return static_cast<LONG>(m_streams.size()); }
    MobChainStreamInfoIF* GetStreamAt(LONG index) override;
    MobChainStreamInfoIF* FindStream(LONG streamID) override;
    LONG GetSourceCount() override { return static_cast<LONG>(m_sources.size()); }
    MobChainSegmentSource* FindSource(const GUID& id) override;
    HRESULT AddSource(MobChainSegmentSource* source) override;
    MobChainSegmentSource* GetSourceAt(LONG index) override;
    MobChainSegmentEntry* FindSegment(LONGLONG position, MobChainSegmentSource** outSource) override;
    // The short form passes -1 and no out pointer on to the other, so the piece is spread over all
    // streams and its segment is flagged.
    HRESULT AddChunk(const BYTE* record) override;
    HRESULT AddChunk(const BYTE* record, LONG streamID, MobChainChunkIF** outChunk) override;
    HRESULT ReleaseChunks() override;
    HRESULT Clone(MobChainChannelInfoIF** out) override;
    HRESULT Merge(MobChainChannelInfoIF* other) override;

private:
    HRESULT spreadOverStreams(const SourceRecord& record, const MobID& fileID);

    // With the channel number of 1 below, this lets two channels that were never configured agree
    // in Merge.
    Rational m_editRate{1, 1};
    LONG m_channelNumber = 1;
    // Order matters: the first stream decides between sound and picture handling and receives the
    // file id of a record.
    std::vector<IFPtr<MobChainStreamInfoIF>> m_streams;
    // Sole ownership, in contrast to the counted streams above, which is why Clone and Merge have
    // to copy each source.
    std::vector<std::unique_ptr<MobChainSegmentSource>> m_sources;
};

} // namespace HJ
