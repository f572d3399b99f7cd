// A container that records what is written into it, standing in for the AAF
// layer in the tests of the base mob chain.
#pragma once

#include "mobchain/mob_chain.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fake {

using namespace HJ;

// Every fake object: no underlying library object.
#define FAKE_OBJECT_BASICS                                                                                             \
    HRESULT GetInternalObject(IUnknown**) override                                                                     \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    HRESULT GetInternalObjectInterface(const GUID&, IUnknown**) override                                               \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// Segments of every kind: a kind name, values, and children (sequence
// components or effect inputs).
class Segment final : public virtual SequenceIF,
                      public virtual OperationGroupIF,
                      public virtual SourceClipIF,
                      public virtual FillerIF,
                      public virtual ScopeRefIF,
                      public virtual TimecodeIF,
                      public virtual EdgecodeIF,
                      public virtual Unknown {
public:
    // The type string decides which specific interface QueryInterface admits to, so it must match
    // one of the names tested there exactly. A misspelt type still answers as a SegmentIF and a
    // ComponentIF but as nothing more specific.
    Segment(std::string type, LONG kind, LONGLONG length) : type(std::move(type)), kind(kind), length(length) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        // The out pointer is checked before anything is written through it. Every successful
        // branch stores the pointer and adds a reference, which the caller then owns.
        if (!out)
            return E_POINTER;
        // Both identifiers get the same pointer, reached through SequenceIF. The class has several
        // interface bases, so the cast names one path, and every segment answers here whatever its
        // type.
        if (iid == IID_SegmentIF || iid == IID_ComponentIF) {
            *out = static_cast<SegmentIF*>(static_cast<SequenceIF*>(this));
            AddRef();
            return S_OK;
        }
        // The class implements all the segment interfaces at once, so a plain cast would always
        // succeed. These type tests make a "Filler" refuse SequenceIF, which lets code that finds
        // out a segment's kind by querying it see a single kind.
        if (type == "Sequence") {
            TESSEL_ANSWER(SequenceIF)
        }
        if (type == "OperationGroup") {
            TESSEL_ANSWER(OperationGroupIF)
        }
        if (type == "SourceClip") {
            TESSEL_ANSWER(SourceClipIF)
        }
        if (type == "Filler") {
            TESSEL_ANSWER(FillerIF)
        }
        if (type == "ScopeRef") {
            TESSEL_ANSWER(ScopeRefIF)
        }
        if (type == "Timecode") {
            TESSEL_ANSWER(TimecodeIF)
        }
        if (type == "Edgecode") {
            TESSEL_ANSWER(EdgecodeIF)
        }
        // An interface that belongs to another segment type ends up here too, and is treated like
        // any identifier this class does not know.
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT AppendComponent(ComponentIF* component) override
    {
        // The component must be a Segment of this header: dynamic_cast gives null for another
        // implementation, and the null would be stored as a child. The length field is not
        // touched, so a sequence created with length 0 keeps 0 however many children it gets.
        children.push_back(dynamic_cast<Segment*>(component));
        return S_OK;
    }
    HRESULT AppendInputSegment(SegmentIF* segment) override
    {
        // Effect inputs share the vector that holds sequence components. The type tells which
        // meaning applies, and the order of the calls is the order of the inputs.
        children.push_back(dynamic_cast<Segment*>(segment));
        return S_OK;
    }

    std::string type;
    // Uses the numbering of Slot::SetPhysicalNumberAndName, where 0 is "V", 1 is "A", 2 is "TC"
    // and 3 is "EC". Container creates timecodes with 2 and edgecodes with 3 and takes the kind
    // from the caller for the other types.
    LONG kind;
    // For a "Sequence" this stays at the 0 it was created with, so the real length has to be
    // summed from the children, as Slot::GetLengthTimecode does.
    LONGLONG length;
    // Position, effect and start are each filled by the create method whose type needs them: the
    // source clip, the operation group and the timecode. On a segment of another type they keep
    // their initial values.
    SourcePosition position;
    LONG effect = 0;
    TimeCode start;
    // Children are held through IFPtr, so a component stays available to a test after the code
    // that appended it has let go of its own pointer.
    std::vector<IFPtr<Segment>> children;
};

// A timeline slot holds at most one segment, which turns into a sequence when more is appended. It
// gets its ID from Mob::AppendSlot and its number, kind and name from SetPhysicalNumberAndName, so
// the lookups in Mob find it only after both calls.
class Slot final : public virtual TimelineSlotIF, public virtual Unknown {
public:
    Slot(Rational rate, LONGLONG origin) : rate(rate), origin(origin) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        TESSEL_ANSWER(TimelineSlotIF)
        TESSEL_ANSWER(SlotIF)
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT SetPhysicalNumberAndName(ULONG number, LONG k) override
    {
        // The number and kind together are the key that Mob::LookupSlotByPhysicalNumber and
        // Mob::slotByNumber compare. The number alone is not enough, since V1 and A1 share it.
        physical = number;
        kind = k;
        static const char* names[] = {"V", "A", "TC", "EC"};
        // Kind 1 with number 2 gives "A2", and kind 2 with number 1 gives "TC1". The range test
        // keeps the index inside the four names, so a kind of -1 or 7 gives the prefix "XX".
        name = (k >= 0 && k < 4 ? names[k] : "XX") + std::to_string(number);
        return S_OK;
    }
    HRESULT AppendComponent(ComponentIF* s) override
    {
        // The cast recovers the Segment behind the interface, and the IFPtr holds it while the
        // branches below decide where it goes. Only segments of this header can be appended.
        IFPtr<Segment> given(dynamic_cast<Segment*>(s));
        // The slot grows in three stages. The first component is stored bare, the second causes a
        // sequence to be wrapped around both, and later ones join that sequence. If the first
        // component is itself a "Sequence", the second is added straight to it, which changes the
        // object the caller passed in.
        if (!segment)
            segment = given;
        else if (segment->type == "Sequence")
            segment->children.push_back(given);
        else {
            // The wrapper takes the kind of the first component and length 0. Appending clips of
            // 10 and then 5 leaves a "Sequence" with two children, whose lengths GetLengthTimecode
            // adds up to 15.
            IFPtr<Segment> sequence(new Segment("Sequence", segment->kind, 0));
            sequence->children.push_back(segment);
            sequence->children.push_back(given);
            // The assignment comes last because the old segment must first be stored as a child;
            // replacing it earlier would lose the first component.
            segment = sequence;
        }
        return S_OK;
    }
    // The ID is 0 until the slot is appended to a mob, so a caller has to append first and ask
    // afterwards.
    HRESULT GetSlotID(ULONG* out) override
    {
        *out = id;
        return S_OK;
    }
    HRESULT SetName(const wchar_t* n) override
    {
        // Each wide character is narrowed to one char, which keeps plain ASCII names intact but
        // not others. This replaces the name made by SetPhysicalNumberAndName, so the later of the
        // two calls decides what a test sees. The pointer must not be null, since wcslen reads it.
        name = std::string(n, n + std::wcslen(n));
        return S_OK;
    }
    HRESULT GetEditRate(Rational* out) override
    {
        *out = rate;
        return S_OK;
    }
    HRESULT GetOrigin(LONGLONG* out) override
    {
        *out = origin;
        return S_OK;
    }
    HRESULT GetLengthTimecode(TimeCode* out) override
    {
        // Starts at 0, so an empty slot reports a zero timecode and S_OK rather than an error.
        LONGLONG length = 0;
        if (segment) {
            // A sequence's own length field is 0, hence the sum over its children. The sum goes
            // one level deep: a sequence nested inside contributes its own field, not the lengths
            // of its children. The else belongs to this if, not to the loop.
            if (segment->type == "Sequence")
                for (auto& c : segment->children)
                    length += c->length;
            else
                length = segment->length;
        }
        *out = TimeCode(rate, false, 0, 0, 0, 0) + length;
        return S_OK;
    }
    // The clips of the slot in order, whether it holds one or a sequence.
    std::vector<Segment*> clips() const
    {
        // The pointers are borrowed from the slot and are good only while it keeps the segments.
        // An empty slot gives an empty vector. A nested sequence or an operation group appears as
        // one entry and is not opened up.
        std::vector<Segment*> out;
        if (segment && segment->type == "Sequence")
            for (auto& c : segment->children)
                out.push_back(c.get());
        else if (segment)
            out.push_back(segment.get());
        return out;
    }

    // The rate and origin are fixed by the constructor; the getters hand them back, and
    // GetLengthTimecode builds its timecode on the rate.
    Rational rate;
    LONGLONG origin;
    // 0 means not yet appended to a mob, because Mob numbers its slots from 1.
    ULONG id = 0;
    ULONG physical = 0;
    // -1 marks a slot that has not been given a kind. It matches neither 0 nor 1, so
    // Mob::GetMediaSlotIDs passes over such a slot.
    LONG kind = -1;
    std::string name;
    IFPtr<Segment> segment;
};

// One descriptor class plays every picture and sound descriptor, with the type string choosing the
// interfaces it admits to. Writing and reading are kept apart: setters put text into values, while
// most getters look up numbers in a second map, in. A value that was set therefore does not come
// back from its getter unless the same property has also been put into in.
class Descriptor final : public virtual VornYUVDescriptorIF,
                         public virtual S214RGBADescriptorIF,
                         public virtual VornRLEDescriptorIF,
                         public virtual PCMDescriptorIF,
                         public virtual WaveDescriptorIF,
                         public virtual Unknown {
public:
    // The length is recorded as though SetLength had been called, so values holds a "Length" entry
    // from the start, and a later SetLength replaces it.
    Descriptor(std::string type, Rational rate, LONGLONG length) : type(std::move(type)), rate(rate)
    {
        set("Length", length);
    }
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // These three flags model how the interfaces build on one another. "VornYUV" answers as a
        // digital image, as CDCI and as itself, while plain "CDCI" refuses VornYUVDescriptorIF.
        // "RLE" counts as a picture but is neither CDCI nor RGBA. A new sound type has to be
        // excluded here, or it would pass for a picture.
        const bool picture = type != "PCM" && type != "Wave";
        const bool cdci = type == "CDCI" || type == "VornYUV";
        const bool rgba = type == "RGBA" || type == "S214RGBA";
        // Every type answers to these two, sound included, even though the cast passes through the
        // picture interfaces: the object always has those bases, and only the type tests below
        // hide them. Each arm is cast to void* so that each interface keeps its own address,
        // instead of the conditional operator converting both to one pointer type.
        if (iid == IID_EssenceDescriptorIF || iid == IID_FileDescriptorIF) {
            *out = iid == IID_FileDescriptorIF
                       ? static_cast<void*>(static_cast<FileDescriptorIF*>(
                             static_cast<DigitalImageDescriptorIF*>(static_cast<CDCIDescriptorIF*>(this))))
                       : static_cast<void*>(static_cast<EssenceDescriptorIF*>(
                             static_cast<DigitalImageDescriptorIF*>(static_cast<CDCIDescriptorIF*>(this))));
            AddRef();
            return S_OK;
        }
        if (picture) {
            TESSEL_ANSWER(DigitalImageDescriptorIF)
        }
        if (cdci) {
            TESSEL_ANSWER(CDCIDescriptorIF)
        }
        if (type == "VornYUV") {
            TESSEL_ANSWER(VornYUVDescriptorIF)
        }
        if (rgba) {
            TESSEL_ANSWER(RGBADescriptorIF)
        }
        if (type == "S214RGBA") {
            TESSEL_ANSWER(S214RGBADescriptorIF)
        }
        if (type == "RLE") {
            TESSEL_ANSWER(VornRLEDescriptorIF)
        }
        if (type == "Wave") {
            TESSEL_ANSWER(WaveDescriptorIF)
        }
        // "PCM" answers to the general sound interface as well as its own, whereas "Wave" answers
        // only to WaveDescriptorIF among the sound interfaces.
        if (type == "PCM") {
            TESSEL_ANSWER(PCMDescriptorIF)
            TESSEL_ANSWER(SoundDescriptorIF)
        }
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    template <typename T> HRESULT set(const std::string& key, const T& value)
    {
        // Everything is stored as text, so one map can hold numbers, ratios and sizes, and a test
        // compares strings. A second write under the same key replaces the first, and the result
        // is always S_OK, which lets the setters return it directly.
        std::ostringstream text;
        text << value;
        values[key] = text.str();
        return S_OK;
    }
    HRESULT SetLength(LONGLONG v) override { return set("Length", v); }
    HRESULT SetContainerFormatAAFKLV() override { return set("ContainerFormat", "AAF-KLV"); }
    HRESULT SetAlignmentFactor(LONG v) override { return set("AlignmentFactor", v); }
    HRESULT SetImageSize(LONG v) override { return set("ImageSize", v); }
    HRESULT SetAspectRatio(Rational v) override
    {
        // Kept as an unreduced fraction: 16 and 9 give "16/9", and 32 and 18 would give "32/18".
        return set("AspectRatio", std::to_string(v.numerator) + "/" + std::to_string(v.denominator));
    }
    HRESULT SetStoredView(LONG w, LONG h) override
    {
        return set("StoredView", std::to_string(w) + "x" + std::to_string(h));
    }
    // The first two arguments, the position of the view, are not recorded. A width of 720 and a
    // height of 480 are stored as "720x480" whatever the offset.
    HRESULT SetSampledView(LONG, LONG, LONG w, LONG h) override
    {
        return set("SampledView", std::to_string(w) + "x" + std::to_string(h));
    }
    HRESULT SetDisplayView(LONG, LONG, LONG w, LONG h) override
    {
        return set("DisplayView", std::to_string(w) + "x" + std::to_string(h));
    }
    HRESULT SetFieldDominance(LONG v) override { return set("FieldDominance", v); }
    HRESULT SetFramePadding(LONG v) override { return set("FramePadding", v); }
    // Comes from the padding field rather than from in, so it always succeeds. SetFramePadding
    // writes to values and does not change what is returned here.
    HRESULT GetFramePadding(LONG* out) override
    {
        *out = padding;
        return S_OK;
    }
    HRESULT SetCompressionID(ULONG v) override { return set("Compression", v); }
    HRESULT ComputeWriterValues(LONG kind, ULONG, BOOL ntsc, LONG out[4]) override
    {
        // Echoes the first and third inputs into the result, so that a caller passing the array on
        // to SetWriterValues leaves a visible trace of them. Kind 3 with a ntsc value of 1 ends up
        // as "3,1" under "WriterValues". The second argument is ignored and the last two elements
        // are 0.
        out[0] = kind;
        out[1] = ntsc;
        out[2] = out[3] = 0;
        return S_OK;
    }
    HRESULT SetWriterValues(const LONG v[4]) override
    {
        return set("WriterValues", std::to_string(v[0]) + "," + std::to_string(v[1]));
    }
    HRESULT SetFrameLayout(LONG v) override { return set("FrameLayout", v); }
    // Only the number of entries is kept; the line numbers themselves are not read.
    HRESULT SetVideoLineMap(ULONG count, const LONG*) override { return set("LineMapCount", count); }
    HRESULT SetLayoutCode(LONG v) override { return set("LayoutCode", v); }
    // Two widths are recorded under other numbers: 16 becomes 253 and 32 becomes 254, while 8 or
    // 10 is stored unchanged. A test has to expect the converted number. GetComponentWidth does no
    // conversion back and returns what in holds.
    HRESULT SetComponentWidth(LONG v) override { return set("ComponentWidth", v == 16 ? 253 : v == 32 ? 254 : v); }
    HRESULT SetVerticalSubsampling(LONG v) override { return set("VerticalSubsampling", v); }
    HRESULT SetHorizontalSubsampling(LONG v) override { return set("HorizontalSubsampling", v); }
    HRESULT SetAlphaSampleWidth(LONG v) override { return set("AlphaSampleWidth", v); }
    // Setters that merely return S_OK accept the call without a trace, so the caller goes on but a
    // test cannot tell from the descriptor that the call was made.
    HRESULT SetFurtherValues(LONG, LONG) override { return S_OK; }
    HRESULT SetColourSiting(LONG v) override { return set("ColourSiting", v); }
    HRESULT SetCodingValues(LONG, LONG) override { return S_OK; }
    HRESULT SetResetValues(LONG, LONG) override { return S_OK; }
    HRESULT SetPixelLayout(const std::vector<std::pair<char, LONG>>& layout) override
    {
        std::string text;
        // Entries with a zero code are skipped, wherever they stand, and do not end the loop. R 8,
        // G 8, B 8 followed by zero entries give "R8G8B8".
        for (auto& [code, depth] : layout)
            if (code)
                text += code + std::to_string(depth);
        return set("PixelLayout", text);
    }
    HRESULT SetReferenceLevels(const LONG*) override { return S_OK; }
    HRESULT SetLastMember(LONG v) override { return set("LastMember", v); }
    // Only the numerator is recorded, so 48000/1 is stored as "48000".
    HRESULT SetSamplingRate(Rational v) override { return set("SamplingRate", v.numerator); }
    HRESULT SetQuantizationBits(LONG v) override { return set("QuantizationBits", v); }
    HRESULT SetChannelCount(LONG v) override { return set("Channels", v); }
    HRESULT SetAverageBytesPerSecond(LONG v) override { return set("AverageBPS", v); }
    HRESULT SetBlockAlign(LONG v) override { return set("BlockAlign", v); }
    HRESULT SetChannelLayoutCode(LONG v) override { return set("ChannelLayout", v); }
    HRESULT SetPCMByte(BYTE) override { return S_OK; }
    HRESULT SetCodingID(const GUID&) override { return S_OK; }
    HRESULT SetLevels(BYTE, BYTE) override { return S_OK; }

    // Reading: the properties the descriptor holds; a missing one is absent.
    HRESULT get(const std::string& key, LONG* out) const
    {
        // Uses find so that asking for an absent property does not create it. On failure the
        // output is left as it was, which means getters that pass their pointer straight through
        // leave the caller's variable unchanged.
        auto it = in.find(key);
        if (it == in.end())
            return E_FAIL;
        *out = it->second;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* out) override
    {
        // The local starts at 0, so an absent length gives both 0 and the failure code. It is a
        // LONG because in holds that type, which limits the lengths a test can supply to the range
        // of a LONG.
        LONG v = 0;
        HRESULT hr = get("Length", &v);
        *out = v;
        return hr;
    }
    HRESULT GetAlignmentFactor(LONG* out) override { return get("AlignmentFactor", out); }
    // A fixed 4:3 that does not depend on in or on SetAspectRatio.
    HRESULT GetAspectRatio(Rational* out) override
    {
        *out = {4, 3};
        return S_OK;
    }
    HRESULT GetStoredView(LONG* w, LONG* h) override
    {
        // Width and height are separate entries in in, unlike the single "StoredView" text the
        // setter writes. The height is asked for only when the width was found, so the first
        // failure is the one returned.
        HRESULT hr = get("StoredWidth", w);
        return FAILED(hr) ? hr : get("StoredHeight", h);
    }
    HRESULT GetSampledView(LONG* x, LONG* y, LONG* w, LONG* h) override
    {
        *x = *y = 0;
        // The width is shared with the stored view, but the height has its own key, so a test can
        // give a picture a sampled height that differs from its stored height. The display view
        // goes through here as well and so always equals the sampled view.
        HRESULT hr = get("StoredWidth", w);
        return FAILED(hr) ? hr : get("SampledHeight", h);
    }
    HRESULT GetDisplayView(LONG* x, LONG* y, LONG* w, LONG* h) override { return GetSampledView(x, y, w, h); }
    HRESULT GetCompressionID(ULONG* out) override
    {
        LONG v = 0;
        HRESULT hr = get("Compression", &v);
        *out = static_cast<ULONG>(v);
        return hr;
    }
    HRESULT GetImageSize(LONG* out) override { return get("ImageSize", out); }
    HRESULT GetFrameLayout(LONG* out) override { return get("FrameLayout", out); }
    // The count is 0 and GetVideoLineMap fails, so the two agree that there is no line map to
    // read.
    HRESULT GetVideoLineMapCount(ULONG* out) override
    {
        *out = 0;
        return S_OK;
    }
    HRESULT GetVideoLineMap(ULONG, LONG*) override { return E_FAIL; }
    HRESULT GetFieldDominance(LONG* out) override { return get("FieldDominance", out); }
    HRESULT GetLayoutCode(LONG* out) override { return get("LayoutCode", out); }
    HRESULT GetComponentWidth(LONG* out) override { return get("ComponentWidth", out); }
    HRESULT GetVerticalSubsampling(LONG* out) override { return get("VerticalSubsampling", out); }
    HRESULT GetHorizontalSubsampling(LONG* out) override { return get("HorizontalSubsampling", out); }
    HRESULT GetAlphaSampleWidth(LONG* out) override
    {
        *out = 0;
        return S_OK;
    }
    HRESULT GetFurtherValues(LONG* a, LONG* b) override
    {
        *a = *b = 0;
        return S_OK;
    }
    HRESULT GetColourSiting(LONG* out) override
    {
        *out = 0;
        return S_OK;
    }
    HRESULT GetCodingValues(LONG* a, LONG* b) override
    {
        *a = *b = 0;
        return S_OK;
    }
    // Returns the pairs from layoutIn, not the text that SetPixelLayout recorded. An empty layout
    // still counts as success.
    HRESULT GetPixelLayout(std::vector<std::pair<char, LONG>>* out) override
    {
        *out = layoutIn;
        return S_OK;
    }
    HRESULT GetReferenceLevels(LONG levels[4]) override
    {
        levels[0] = levels[1] = levels[2] = levels[3] = 0;
        return S_OK;
    }
    HRESULT GetLastMember(LONG* out) override
    {
        *out = 0;
        return S_OK;
    }
    HRESULT GetFrameIndexOffset(LONGLONG* out) override
    {
        LONG value = 0;
        // The property is looked up under "RunLength", so that is the key to fill in for this
        // getter. When it is absent the offset is 0 and the failure code is returned.
        const HRESULT hr = get("RunLength", &value);
        *out = value;
        return hr;
    }
    HRESULT GetCodingID(GUID* out) override
    {
        *out = GUID{};
        return S_OK;
    }
    HRESULT GetChannelCount(LONG* out) override { return get("Channels", out); }
    HRESULT GetSamplingRate(Rational* out) override
    {
        LONG v = 0;
        HRESULT hr = get("SamplingRate", &v);
        *out = {v, 1};
        return hr;
    }
    HRESULT GetChannelLayoutCode(LONG* out) override { return get("ChannelLayout", out); }
    HRESULT GetLevels(BYTE* a, BYTE* b) override
    {
        *a = *b = 0;
        return S_OK;
    }
    HRESULT GetQuantizationBits(LONG* out) override { return get("QuantizationBits", out); }
    HRESULT GetAverageBitRate(LONG* out) override { return get("AverageBitRate", out); }
    HRESULT GetAverageBytesPerSecond(LONG* out) override { return get("AverageBPS", out); }
    HRESULT GetBlockAlign(LONG* out) override { return get("BlockAlign", out); }
    HRESULT GetPCMByte(BYTE* out) override
    {
        *out = 0;
        return S_OK;
    }
    // A fixed record whose figures agree with one another: 2 times 16 bits is 4 bytes, and 44100
    // times 4 is 176400. Changing one of them means recomputing those that follow from it.
    HRESULT GetWaveFormat(WaveFormatRecord* out) override
    {
        *out = {1, 2, 44100, 176400, 4, 16};
        return S_OK;
    }

    std::string type;
    Rational rate;
    LONG padding = 0;
    // What the code under test wrote, as text under the property's key.
    std::map<std::string, std::string> values;
    // What the getters are to report. Nothing in this class fills it, so a fresh descriptor fails
    // every getter that depends on it, "Length" included.
    std::map<std::string, LONG> in;
    std::vector<std::pair<char, LONG>> layoutIn;
};

// Mob operations the base mob chain does not call: every one answers E_NOTIMPL,
// so that a call the fake does not record shows in a test as a failure.
class UnrecordedMob : public virtual MasterMobIF,
                      public virtual CacheMobIF,
                      public virtual TapeMobIF,
                      public virtual FilmMobIF,
                      public virtual DIMobIF,
                      public virtual CompositionMobIF {
public:
    HRESULT GetName(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetSourceName(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetMobKind(LONG*) override { return E_NOTIMPL; }
    HRESULT GetModTime(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetCreateTime(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetFrameRateKind(LONG) override { return E_NOTIMPL; }
    HRESULT GetFrameRateKind(LONG*) override { return E_NOTIMPL; }
    HRESULT GetEditRateTimecode(TimeCode*) override { return E_NOTIMPL; }
    HRESULT GetEditRate(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetEditRate(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetMarkIn(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetMarkIn(LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetMarkOut(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetMarkOut(LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetUserStringAttributes(std::map<std::wstring, std::wstring>*, const std::wstring&) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetUserIntAttributes(std::map<std::wstring, LONGLONG>*, const std::wstring&) override { return E_NOTIMPL; }
    HRESULT GetUserAttributeNames(std::vector<std::wstring>*) override { return E_NOTIMPL; }
    HRESULT GetMobAttribute(const std::wstring&, std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetCamroll(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetScene(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetLabroll(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetTake(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetShootDate(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetSoundroll(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetTapeID(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetCamera(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetLUT(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetEdgecodeStart1(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetEdgecodeStart2(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStart(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetEnd(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStartEndTimecodes(LONG, LONG, TimeCode*, TimeCode*) override { return E_NOTIMPL; }
    HRESULT GetComments(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetSourceComments(std::wstring*) override { return E_NOTIMPL; }
    HRESULT GetTapeSlotPhysicalNumber(SlotIF*, ULONG*) override { return E_NOTIMPL; }
    HRESULT FindTapeMob(ULONG, MobIF**, ULONG*) override { return E_NOTIMPL; }
    HRESULT FindOriginalSourceMob(ULONG, MobIF**, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetSourceAudioChannel(SlotIF*, ULONG*, LONG*, FileMobIF**) override { return E_NOTIMPL; }
    HRESULT FindSourceMob(ULONG, MasterMobIF**, ULONG*) override { return E_NOTIMPL; }
    HRESULT FindSource(TimeCode*, ULONG*, MobIF**, TimeCode*) override { return E_NOTIMPL; }
    HRESULT GetMobIDString(std::wstring*) override { return E_NOTIMPL; }
    HRESULT SetMobIDFromString(const std::wstring&) override { return E_NOTIMPL; }
    HRESULT GetMobUsage(LONG*) override { return E_NOTIMPL; }
    HRESULT HasMultipleSources(bool*) override { return E_NOTIMPL; }
    HRESULT GetSlotIDs(std::vector<ULONG>*) override { return E_NOTIMPL; }
    HRESULT GetVideoSlotIDs(std::vector<ULONG>*) override { return E_NOTIMPL; }
    HRESULT GetAudioSlotIDs(std::vector<ULONG>*) override { return E_NOTIMPL; }
    HRESULT GetTimecodeSlotIDs(std::vector<ULONG>*) override { return E_NOTIMPL; }
    HRESULT GetEdgecodeSlotIDs(std::vector<ULONG>*) override { return E_NOTIMPL; }
    HRESULT GetSlotAt(LONG, SlotIF**) override { return E_NOTIMPL; }
    HRESULT GetSlots(EnumSlotsIF**) override { return E_NOTIMPL; }
    HRESULT OffsetToTimecode(LONG, LONG, TimeCode*, TimeCode*) override { return E_NOTIMPL; }
    HRESULT SetPosition(const TimeCode&) override { return E_NOTIMPL; }
    HRESULT GetPositionTimecode(LONG, LONG, TimeCode*) override { return E_NOTIMPL; }
    HRESULT GetFirstSlotLengthTimecode(TimeCode*) override { return E_NOTIMPL; }
    // Returns a LONG rather than a status, so it cannot carry E_NOTIMPL, and a call to it looks
    // like an ordinary answer of 0.
    LONG IsAdjustedClipSlot(SlotIF*) override { return 0; }
    // The yes-or-no checks cannot report a failure either. Mob overrides IsFilmMob but not these
    // two, so they answer false for every mob, whatever its type.
    bool IsTapeMob() override { return false; }
    bool IsDIMob() override { return false; }
    // MasterMobIF
    HRESULT Initialize(IUnknown*, IUnknown*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT GetTapeMob(TapeMobIF**) override { return E_NOTIMPL; }
    HRESULT GetFilelist(Filelist**) override { return E_NOTIMPL; }
    // This overload with four arguments is separate from the one Mob implements. The name declared
    // in Mob hides it for calls made on a Mob directly, but not for calls through an interface
    // that declares it.
    HRESULT GetFileDescriptor(const GUID*, ULONG, ULONG, FileDescriptorIF**) override { return E_NOTIMPL; }
    HRESULT GetDominance(LONG*) override { return E_NOTIMPL; }
    HRESULT GetAspect(LONG*) override { return E_NOTIMPL; }
    HRESULT GetImportAspect(LONG*) override { return E_NOTIMPL; }
    HRESULT GetColorLevel(LONG*) override { return E_NOTIMPL; }
    HRESULT GetInvertAlpha(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFormat(LONG*) override { return E_NOTIMPL; }
    HRESULT GetImportPictSeq(LONG*) override { return E_NOTIMPL; }
    HRESULT GetIgnoreAlpha(LONG*) override { return E_NOTIMPL; }
    HRESULT GetAutoDither(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFitToFrame(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPreserveAspect(LONG*) override { return E_NOTIMPL; }
    HRESULT GetCenterImage(LONG*) override { return E_NOTIMPL; }
    HRESULT GetCvtFrameRate(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPremultiply(LONG*) override { return E_NOTIMPL; }
    HRESULT GetCombineAlpha(LONG*) override { return E_NOTIMPL; }
    // FileMobIF, FileSourceMobIF, TapeMobIF, DIMobIF, CompositionMobIF
    HRESULT GetFilePath(std::wstring*) override { return E_NOTIMPL; }
    // The two reserved operations succeed, unlike their neighbours, so a call to them does not
    // show up as a failure.
    HRESULT Reserved4() override { return S_OK; }
    HRESULT Reserved5() override { return S_OK; }
    bool IsAppCode9() override { return false; }
    HRESULT GetFileVitals(FileVitals**) override { return E_NOTIMPL; }
    HRESULT GetAudioLowestSampleRate(LONG*) override { return E_NOTIMPL; }
    HRESULT GetAudioLowestSampleSize(LONG*) override { return E_NOTIMPL; }
    HRESULT GetOriginalFileMobID(tagHJUMID*) override { return E_NOTIMPL; }
    HRESULT GetFileSourceDescriptor(FileSourceDescriptorIF**) override { return E_NOTIMPL; }
    HRESULT GetTapeVitals(TapeVitals**) override { return E_NOTIMPL; }
    HRESULT GetEdgeCode(EdgeCode*) override { return E_NOTIMPL; }
    HRESULT InitializeFromSourceMob(IUnknown*, IUnknown*, ContainerIF*) override { return E_NOTIMPL; }
    HRESULT SetTapeID(const std::wstring&) override { return E_NOTIMPL; }
};

// One class plays every kind of mob. The type string decides which interfaces it answers to, and
// the calls that matter to the tests are recorded in public fields. Operations that are not
// recorded come from UnrecordedMob, so supporting a further one means overriding it here.
class Mob final : public virtual UnrecordedMob, public virtual Unknown {
public:
    explicit Mob(std::string type) : type(std::move(type)) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Every mob answers to MobIF. The path through MasterMobIF only picks one base to convert
        // through and does not make the object a master mob to its callers.
        if (iid == IID_MobIF) {
            *out = static_cast<MobIF*>(static_cast<MasterMobIF*>(this));
            AddRef();
            return S_OK;
        }
        // The file types form a ladder. "EssenceFile" is a FileMobIF only, "File" is also a
        // FileSourceMobIF, and "Cache" is both of these and a CacheMobIF.
        const bool file = type == "File" || type == "Cache" || type == "EssenceFile";
        if (type == "Master") {
            TESSEL_ANSWER(MasterMobIF)
        }
        if (file) {
            TESSEL_ANSWER(FileMobIF)
        }
        if (type == "File" || type == "Cache") {
            TESSEL_ANSWER(FileSourceMobIF)
        }
        if (type == "Cache") {
            TESSEL_ANSWER(CacheMobIF)
        }
        if (type == "Tape") {
            TESSEL_ANSWER(TapeMobIF)
        }
        if (type == "Film") {
            TESSEL_ANSWER(FilmMobIF)
        }
        if (type == "DI") {
            TESSEL_ANSWER(DIMobIF)
        }
        if (type == "Composition") {
            TESSEL_ANSWER(CompositionMobIF)
        }
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT SetName(const wchar_t* n) override
    {
        name = n;
        return S_OK;
    }
    HRESULT SetMobID(const MobID& v) override
    {
        // The ID is what Container::GetMob searches by and what Container::SetMasterMob copies, so
        // it has to be set before either of them is used.
        id = v;
        return S_OK;
    }
    HRESULT GetMobID(MobID* out) override
    {
        *out = id;
        return S_OK;
    }
    HRESULT AppendSlot(SlotIF* s) override
    {
        // The result of the cast is used without a check, so the argument must be a Slot of this
        // header.
        auto* slot = dynamic_cast<Slot*>(s);
        // IDs run from 1 in the order of appending and are unique within one mob only. They are
        // independent of physical numbers: V1, A1 and A2 appended in turn get the IDs 1, 2 and 3.
        slot->id = ++nextSlotID;
        slots.emplace_back(slot);
        return S_OK;
    }
    HRESULT LookupSlotByID(ULONG slotID, SlotIF** out) override
    {
        // The slot is handed out through QueryInterface, so the caller receives a reference of its
        // own. If nothing matches, the output is not written.
        for (auto& s : slots)
            if (s->id == slotID)
                return s->QueryInterface(IID_SlotIF, reinterpret_cast<void**>(out));
        return E_FAIL;
    }
    HRESULT LookupSlotByPhysicalNumber(ULONG number, LONG kind, SlotIF** out) override
    {
        // Both parts must match. If two slots share number and kind, the one appended first is
        // returned.
        for (auto& s : slots)
            if (s->physical == number && s->kind == kind)
                return s->QueryInterface(IID_SlotIF, reinterpret_cast<void**>(out));
        return E_FAIL;
    }
    bool IsFilmMob() override { return type == "Film"; }
    HRESULT GetMediaSlotIDs(std::vector<ULONG>* out) override
    {
        // The outer loop over the kinds puts the IDs of all kind 0 slots before those of kind 1,
        // whatever the order of appending. With A1 as ID 1, V1 as ID 2 and TC1 as ID 3, the result
        // is 2, 1. IDs are added to the caller's vector, which is not cleared first.
        for (LONG kind : {0, 1})
            for (auto& s : slots)
                if (s->kind == kind)
                    out->push_back(s->id);
        return S_OK;
    }
    HRESULT SetMobUsage(LONG code) override
    {
        kindCode = code;
        return S_OK;
    }
    HRESULT SetStringAttribute(const wchar_t* n, const wchar_t* text) override
    {
        // A repeated name replaces the earlier text, so only the last value written can be seen.
        attributes[n] = text;
        return S_OK;
    }
    HRESULT GetStringAttribute(const wchar_t* n, std::wstring* out) override
    {
        // Searches with find because the index operator would insert an empty entry and make an
        // absent attribute look present.
        auto it = attributes.find(n);
        if (it == attributes.end())
            return E_FAIL;
        *out = it->second;
        return S_OK;
    }
    // The import setters all go through importSetting, each with its own entry name. They do not
    // write to attributes, so GetStringAttribute does not find these names.
    HRESULT SetImportPictSeq(LONG v) override { return importSetting(L"_IMPORTPICTSEQ", v); }
    HRESULT SetIgnoreAlpha(LONG v) override { return importSetting(L"_IGNOREALPHA", v); }
    HRESULT SetAutoDither(LONG v) override { return importSetting(L"_AUTO_DITHER", v); }
    HRESULT SetFitToFrame(LONG v) override { return importSetting(L"_FIT_TO_FRAME", v); }
    HRESULT SetPreserveAspect(LONG v) override { return importSetting(L"_PRESERVE_ASPECT", v); }
    HRESULT SetCenterImage(LONG v) override { return importSetting(L"_CENTER_IMAGE", v); }
    HRESULT SetCvtFrameRate(LONG v) override { return importSetting(L"_CVT_FRAME_RATE", v); }
    HRESULT SetURL(std::wstring url) override
    {
        // Locators are collected instead of replaced, so several calls leave several entries in
        // the order they were made.
        locators.emplace_back(std::move(url));
        return S_OK;
    }
    HRESULT GetFileDescriptor(FileDescriptorIF** out) override
    {
        // Only Container::CreateFileMob supplies a descriptor, so mobs made by the other create
        // methods report a failure here.
        if (!descriptor)
            return E_FAIL;
        return descriptor->QueryInterface(IID_FileDescriptorIF, reinterpret_cast<void**>(out));
    }
    HRESULT SetSourceSettings(BOOL, Rational, LONG, BOOL) override
    {
        // Only the number of calls is kept; the arguments are not.
        ++sourceSettings;
        return S_OK;
    }
    HRESULT SetCacheValues(LONG a, LONG b, BOOL) override
    {
        cacheValues = {a, b};
        return S_OK;
    }
    HRESULT importSetting(const wchar_t* entry, LONG value)
    {
        // A vector instead of a map, so a test can check the order of the settings and see
        // repeated ones. Any value other than FALSE is stored as true, so 1 and 2 look the same.
        importSettings.emplace_back(entry, value != FALSE);
        return S_OK;
    }
    // Matches as LookupSlotByPhysicalNumber does but returns the fake itself, without adding a
    // reference, so that a test can read its fields. A null result means there is no such slot.
    Slot* slotByNumber(ULONG number, LONG kind) const
    {
        for (auto& s : slots)
            if (s->physical == number && s->kind == kind)
                return s.get();
        return nullptr;
    }
    std::size_t countKind(LONG kind) const
    {
        std::size_t n = 0;
        for (auto& s : slots)
            n += s->kind == kind;
        return n;
    }

    std::string type;
    std::wstring name;
    MobID id;
    // Raised before each use, so the first ID given out is 1, and 0 stays free to mean a slot
    // without a mob.
    ULONG nextSlotID = 0;
    // -1 shows that no usage was ever set. Container sets 0 itself for master and tape mobs; the
    // other types keep -1 until SetMobUsage is called.
    LONG kindCode = -1;
    std::vector<IFPtr<Slot>> slots;
    std::map<std::wstring, std::wstring> attributes;
    std::vector<std::pair<std::wstring, bool>> importSettings;
    std::vector<std::wstring> locators;
    IFPtr<Descriptor> descriptor;
    int sourceSettings = 0;
    std::pair<LONG, LONG> cacheValues{0, 0};
    // Container::CreateTapeMob puts its first name into the general name field and its second into
    // secondName.
    std::wstring tapeName, secondName;
};

// The factory and the record in one. The create methods build the fakes, keep the mobs and
// descriptors for the test to look at, and hand the caller an interface pointer; the remaining
// calls store their arguments or count themselves in the fields at the end.
class Container : public virtual ContainerIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        TESSEL_ANSWER(ContainerIF)
        return Unknown::QueryInterface(iid, out);
    }
    FAKE_OBJECT_BASICS
    HRESULT GetMobIDs(std::list<MobID>*, LONG) override { return E_NOTIMPL; }
    HRESULT GetSubClipIDs(std::list<MobID>*) override { return E_NOTIMPL; }
    HRESULT GetTopLevelMobIDs(std::list<MobID>*) override { return E_NOTIMPL; }
    HRESULT GetPlainCompositionIDs(std::list<MobID>*) override { return E_NOTIMPL; }
    HRESULT GetMasterMob(MasterMobIF**) override { return E_NOTIMPL; }
    HRESULT RemoveMob(const MobID&) override { return E_NOTIMPL; }
    HRESULT GetIndexEntries(BYTE**) override { return E_NOTIMPL; }
    HRESULT GetIndexByteSpan(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetMob(const MobID& id, MobIF** out) override
    {
        // Compares with each mob's present ID, so a mob is found once SetMobID has given it the ID
        // in question. With equal IDs the mob created first is returned.
        for (auto& m : mobs)
            if (m->id == id)
                return m->QueryInterface(IID_MobIF, reinterpret_cast<void**>(out));
        return E_FAIL;
    }
    template <typename I>
    HRESULT newMob(const std::string& type, const GUID& iid, I** out, const wchar_t* name = nullptr)
    {
        IFPtr<Mob> mob(new Mob(type));
        if (name)
            mob->name = name;
        // The mob is stored before the query, so it is the last element when this returns. The
        // create methods rely on that when they use mobs.back() to finish it, so nothing else may
        // be added in between.
        mobs.push_back(mob);
        return mob->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    HRESULT CreateMasterMob(MasterMobIF** out) override
    {
        HRESULT hr = newMob("Master", IID_MasterMobIF, out);
        mobs.back()->kindCode = 0;
        return hr;
    }
    HRESULT CreateFileSourceMob(FileMobIF** out, const wchar_t* name) override
    {
        return newMob("File", IID_FileMobIF, out, name);
    }
    HRESULT CreateFileMob(EssenceDescriptorIF* d, FileMobIF** out) override
    {
        HRESULT hr = newMob("EssenceFile", IID_FileMobIF, out);
        // The cast recovers the Descriptor that newDescriptor created. A null argument leaves the
        // mob without a descriptor, and its GetFileDescriptor then fails.
        mobs.back()->descriptor = dynamic_cast<Descriptor*>(d);
        return hr;
    }
    HRESULT CreateTapeMob(const wchar_t* tapeName, const wchar_t* secondName, Rational rate, const TimeCode& start,
                          LONGLONG length, TapeMobIF** out) override
    {
        HRESULT hr = newMob("Tape", IID_TapeMobIF, out, tapeName);
        Mob* tape = mobs.back().get();
        // Assigned without a check, so the second name must not be null, whereas newMob accepts a
        // null for the first.
        tape->secondName = secondName;
        tape->kindCode = 0;
        // A tape mob arrives with one slot already in it, numbered 1 and of kind 2, hence named
        // "TC1". It takes the ID 1, so a slot the caller appends later starts at 2.
        IFPtr<Slot> timecode(new Slot(rate, 0));
        timecode->SetPhysicalNumberAndName(1, 2);
        IFPtr<Segment> segment(new Segment("Timecode", 2, length));
        segment->start = start;
        // Going through SequenceIF names the base by which the Segment is passed as a component.
        // It does not change its type, which stays "Timecode".
        timecode->AppendComponent(static_cast<SequenceIF*>(segment.get()));
        tape->AppendSlot(timecode);
        return hr;
    }
    HRESULT CreateFilmMob(FilmMobIF** out, const wchar_t* name) override
    {
        return newMob("Film", IID_FilmMobIF, out, name);
    }
    HRESULT CreateDIMob(DIMobIF** out, const wchar_t* name) override { return newMob("DI", IID_DIMobIF, out, name); }
    HRESULT CreateCacheMob(CacheMobIF** out, const wchar_t* name) override
    {
        return newMob("Cache", IID_CacheMobIF, out, name);
    }
    HRESULT CreateCompositionMob(CompositionMobIF** out) override
    {
        return newMob("Composition", IID_CompositionMobIF, out);
    }
    HRESULT CreateTimelineSlot(Rational rate, LONGLONG origin, TimelineSlotIF** out) override
    {
        // The slot is not added to any list here. It lives on the reference given to the caller,
        // and a test can reach it through the container only after it has been appended to a mob.
        return (new Slot(rate, origin))->QueryInterface(IID_TimelineSlotIF, reinterpret_cast<void**>(out));
    }
    // Segments, like slots, are not listed in the container; they become visible once they are
    // appended. As in newMob, the identifier has to fit the type I.
    template <typename I> HRESULT newSegment(Segment* s, const GUID& iid, I** out)
    {
        return s->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    HRESULT CreateSequence(LONG kind, SequenceIF** out) override
    {
        return newSegment(new Segment("Sequence", kind, 0), IID_SequenceIF, out);
    }
    HRESULT CreateFiller(LONG kind, LONGLONG length, FillerIF** out) override
    {
        return newSegment(new Segment("Filler", kind, length), IID_FillerIF, out);
    }
    HRESULT CreateSourceClip(LONG kind, LONGLONG length, const SourcePosition& position, SourceClipIF** out) override
    {
        auto* s = new Segment("SourceClip", kind, length);
        // The position is filled in before the interface is handed out, so a test can later check
        // which source the clip refers to.
        s->position = position;
        return newSegment(s, IID_SourceClipIF, out);
    }
    // The two unnamed arguments are dropped, so a test can check the kind and length of a scope
    // reference but not what it refers to.
    HRESULT CreateScopeRef(LONG kind, LONGLONG length, LONG, LONG, ScopeRefIF** out) override
    {
        return newSegment(new Segment("ScopeRef", kind, length), IID_ScopeRefIF, out);
    }
    HRESULT CreateOperationGroup(LONG kind, LONG effect, LONGLONG length, OperationGroupIF** out) override
    {
        auto* s = new Segment("OperationGroup", kind, length);
        s->effect = effect;
        return newSegment(s, IID_OperationGroupIF, out);
    }
    HRESULT CreateTimecode(LONGLONG length, const TimeCode& start, TimecodeIF** out) override
    {
        auto* s = new Segment("Timecode", 2, length);
        s->start = start;
        return newSegment(s, IID_TimecodeIF, out);
    }
    // The edge code itself is not kept; only the length and the fixed kind 3 can be checked.
    HRESULT CreateEdgecode(LONGLONG length, const EdgeCode&, EdgecodeIF** out) override
    {
        return newSegment(new Segment("Edgecode", 3, length), IID_EdgecodeIF, out);
    }
    template <typename I>
    HRESULT newDescriptor(const std::string& type, Rational rate, LONGLONG length, const GUID& iid, I** out)
    {
        auto* d = new Descriptor(type, rate, length);
        // The list keeps each descriptor in order of creation, so a test can read its values even
        // if it was never attached to a mob. CreatePCMDescriptor depends on the new one being
        // last.
        descriptors.emplace_back(d);
        return d->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    HRESULT CreateCDCIDescriptor(Rational r, LONGLONG l, CDCIDescriptorIF** out) override
    {
        return newDescriptor("CDCI", r, l, IID_CDCIDescriptorIF, out);
    }
    HRESULT CreateVornYUVDescriptor(Rational r, LONGLONG l, VornYUVDescriptorIF** out) override
    {
        return newDescriptor("VornYUV", r, l, IID_VornYUVDescriptorIF, out);
    }
    HRESULT CreateRGBADescriptor(Rational r, LONGLONG l, RGBADescriptorIF** out) override
    {
        return newDescriptor("RGBA", r, l, IID_RGBADescriptorIF, out);
    }
    HRESULT CreateS214RGBADescriptor(Rational r, LONGLONG l, S214RGBADescriptorIF** out) override
    {
        return newDescriptor("S214RGBA", r, l, IID_S214RGBADescriptorIF, out);
    }
    HRESULT CreatePCMDescriptor(Rational r, LONGLONG l, LONG channels, Rational, LONG, LONG,
                                PCMDescriptorIF** out) override
    {
        HRESULT hr = newDescriptor("PCM", r, l, IID_PCMDescriptorIF, out);
        // Stored under a key of its own, so that the channel count given at creation stays
        // distinct from the "Channels" entry that SetChannelCount writes. The three unnamed
        // arguments are not recorded.
        descriptors.back()->set("CreatedChannels", channels);
        return hr;
    }
    // Copies the ID the mob has at this moment. An ID given to the mob afterwards is not followed,
    // so SetMobID has to come first.
    HRESULT SetMasterMob(MasterMobIF* mob) override { return mob->GetMobID(&masterMobID); }
    HRESULT SetEssenceFileMob(FileMobIF* mob) override
    {
        // A plain pointer that holds no reference. It stays valid for a mob created here because
        // mobs keeps it. Passing null clears it, and GetEssenceFileMob then fails.
        essenceFileMob = dynamic_cast<Mob*>(mob);
        return S_OK;
    }
    HRESULT GetEssenceFileMob(FileMobIF** out) override
    {
        if (!essenceFileMob)
            return E_FAIL;
        return essenceFileMob->QueryInterface(IID_FileMobIF, reinterpret_cast<void**>(out));
    }
    HRESULT SetProjectName(const wchar_t* name) override
    {
        projectName = name;
        return S_OK;
    }
    HRESULT SetProjectEditRate(Rational rate) override
    {
        projectRate = rate;
        return S_OK;
    }
    HRESULT SetEssenceLabels(const ULONG v[8]) override
    {
        // The 8 in the parameter is not enforced by the language, so the caller must really supply
        // eight values. A second call replaces the first set.
        labels.assign(v, v + 8);
        return S_OK;
    }
    HRESULT SetEssenceLength(LONGLONG size) override
    {
        essenceSize = size;
        return S_OK;
    }
    HRESULT WriteIndexTable(const BYTE*, ULONG count) override
    {
        // Records the entry count and never reads the bytes, so the contents of the table cannot
        // be checked here.
        indexCount = count;
        return S_OK;
    }
    // The offset is a fixed number that does not depend on what was created or saved, which makes
    // results that build on it predictable.
    HRESULT GetEssenceOffset(ULONGLONG* out) override
    {
        *out = 4096;
        return S_OK;
    }
    HRESULT Save() override
    {
        // The call is counted before the result is returned, so a save that is made to fail still
        // counts.
        ++saves;
        return saveResult;
    }
    HRESULT Close() override
    {
        ++closes;
        return S_OK;
    }

    // The type must match exactly: "File" does not bring in "Cache" or "EssenceFile" mobs. The
    // result is in order of creation, and its pointers are borrowed from the container.
    std::vector<Mob*> ofType(const std::string& type) const
    {
        std::vector<Mob*> out;
        for (auto& m : mobs)
            if (m->type == type)
                out.push_back(m.get());
        return out;
    }

    std::vector<IFPtr<Mob>> mobs;
    std::vector<IFPtr<Descriptor>> descriptors;
    MobID masterMobID;
    Mob* essenceFileMob = nullptr;
    std::wstring projectName;
    Rational projectRate{0, 0};
    std::vector<ULONG> labels;
    // -1 tells a length that was never set apart from a length of 0.
    LONGLONG essenceSize = -1;
    ULONG indexCount = 0;
    int saves = 0;
    int closes = 0;
    // A test can put a failure code here to see how the code under test behaves when saving fails;
    // Close is not affected by it.
    HRESULT saveResult = S_OK;
};

} // namespace fake
