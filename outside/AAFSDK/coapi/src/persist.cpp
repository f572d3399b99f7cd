// The KLV file kind: header partition (primer and one local set per object,
// the header first), a body partition with one clip-wrapped essence KLV, a
// footer partition with the index segments, and the random index pack.
#include "persist.h"

#include <aafsdk/klv.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace aafimpl {

using namespace aafsdk::klv;

namespace {

// One text per thread, so a failure in one thread does not overwrite the words of another. Fail
// sets it together with the result code. A code returned without Fail leaves the earlier text
// standing, so the text belongs only to a failure that has just gone through Fail.
thread_local std::u16string t_errorText;

// ---- constants ------------------------------------------------------------------

constexpr std::uint64_t kBodyKag = 8192;   // the essence value starts on this grid
constexpr std::uint64_t kFooterKag = 512;  // the footer's index
constexpr std::uint64_t kHeaderKag = 8192; // the header area ends on this grid
// A file with little metadata still gets 65,536 bytes before its next partition, which leaves room
// for later saves that rewrite the header in place.
constexpr std::uint64_t kMinHeaderArea = 64 * 1024;
constexpr unsigned kPackSize = 16 + 4 + 88 + 8; // partition pack without labels: key, BER, fields, batch header
// The 16-byte key plus a BER length written in nine bytes, whatever its value. The fixed width
// lets SaveFile put the real length in place of the zero written by ReserveBody without moving the
// essence.
constexpr std::uint64_t kEssenceHeadSize = 16 + 9;
constexpr std::uint64_t kRunInMax = 65536;
// These two identifiers tie the parts together: the body pack carries the first, a footer with an
// index the second, and the essence data's set names both. SetStreamValues refuses any other
// number.
constexpr std::uint32_t kBodySID = 1;
constexpr std::uint32_t kIndexSID = 2;

const aafUID_t kOpAtom = {0x0D010201, 0x1003, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02}};
// The essence element of a clip-wrapped stream: one element, number 1.
const Key kEssenceElement = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                             0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
const std::uint8_t kStructuredStorage[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Items the writer adds of its own (not object properties), and their labels for the primer.
constexpr std::uint16_t kTagInstance = 0x3C0A;
// BuildSet drops the version and the two stream identifier items when it reads a header or essence
// data set, because WriteObject adds them anew. If they were kept as raw items too, each save
// would write them twice.
constexpr std::uint16_t kTagVersion = 0x3B05;
constexpr std::uint16_t kTagIndexSID = 0x3F06;
constexpr std::uint16_t kTagBodySID = 0x3F07;
const aafUID_t kItemInstance = {0x01011502, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};
const aafUID_t kItemVersion = {0x03010201, 0x0500, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
// The class of an object written under an ancestor's set key (a plug-in's class
// or a vendor's subclass), so that it comes back as its own class once defined.
constexpr std::uint16_t kTagObjectClass = 0x0101;
const aafUID_t kItemObjectClass = {0x06010104, 0x0101, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
const aafUID_t kItemIndexSID = {0x01030405, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x04}};
const aafUID_t kItemBodySID = {0x01030404, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x04}};

// The fixed local tags of the built-in properties; every other property gets a dynamic tag.
struct StaticTag {
    const aafUID_t* pid;
    std::uint16_t tag;
};
// Searched both ways: by property in StaticTagOf when writing, by tag in PidOfStaticTag when
// reading. Both take the first match, so a property or a tag may stand here once only. A new tag
// must be non-zero, since 0 means "none", and below 0x8000, since ResolveTag treats the tags from
// there up as dynamic.
const StaticTag kStaticTags[] = {
    {&kAAFPropID_InterchangeObject_Generation, 0x0102},
    {&kAAFPropID_Component_DataDefinition, 0x0201},
    {&kAAFPropID_Component_Length, 0x0202},
    {&kAAFPropID_Edgecode_Start, 0x0401},
    {&kAAFPropID_Edgecode_FilmKind, 0x0402},
    {&kAAFPropID_Edgecode_CodeFormat, 0x0403},
    {&kAAFPropID_Edgecode_Header, 0x0404},
    {&kAAFPropID_Sequence_Components, 0x1001},
    {&kAAFPropID_SourceReference_SourceID, 0x1101},
    {&kAAFPropID_SourceReference_SourceMobSlotID, 0x1102},
    {&kAAFPropID_SourceClip_StartTime, 0x1201},
    {&kAAFPropID_Timecode_Start, 0x1501},
    {&kAAFPropID_Timecode_FPS, 0x1502},
    {&kAAFPropID_Timecode_Drop, 0x1503},
    {&kAAFPropID_ContentStorage_Mobs, 0x1901},
    {&kAAFPropID_ContentStorage_EssenceData, 0x1902},
    {&kAAFPropID_EssenceData_MobID, 0x2701},
    {&kAAFPropID_EssenceDescriptor_Locator, 0x2F01},
    {&kAAFPropID_FileDescriptor_SampleRate, 0x3001},
    {&kAAFPropID_FileDescriptor_Length, 0x3002},
    {&kAAFPropID_FileDescriptor_ContainerFormat, 0x3004},
    {&kAAFPropID_DigitalImageDescriptor_Compression, 0x3201},
    {&kAAFPropID_DigitalImageDescriptor_StoredHeight, 0x3202},
    {&kAAFPropID_DigitalImageDescriptor_StoredWidth, 0x3203},
    {&kAAFPropID_DigitalImageDescriptor_SampledHeight, 0x3204},
    {&kAAFPropID_DigitalImageDescriptor_SampledWidth, 0x3205},
    {&kAAFPropID_DigitalImageDescriptor_SampledXOffset, 0x3206},
    {&kAAFPropID_DigitalImageDescriptor_SampledYOffset, 0x3207},
    {&kAAFPropID_DigitalImageDescriptor_DisplayHeight, 0x3208},
    {&kAAFPropID_DigitalImageDescriptor_DisplayWidth, 0x3209},
    {&kAAFPropID_DigitalImageDescriptor_DisplayXOffset, 0x320A},
    {&kAAFPropID_DigitalImageDescriptor_DisplayYOffset, 0x320B},
    {&kAAFPropID_DigitalImageDescriptor_FrameLayout, 0x320C},
    {&kAAFPropID_DigitalImageDescriptor_VideoLineMap, 0x320D},
    {&kAAFPropID_DigitalImageDescriptor_ImageAspectRatio, 0x320E},
    {&kAAFPropID_DigitalImageDescriptor_AlphaTransparency, 0x320F},
    {&kAAFPropID_DigitalImageDescriptor_Gamma, 0x3210},
    {&kAAFPropID_DigitalImageDescriptor_ImageAlignmentFactor, 0x3211},
    {&kAAFPropID_DigitalImageDescriptor_FieldDominance, 0x3212},
    {&kAAFPropID_DigitalImageDescriptor_FieldStartOffset, 0x3213},
    {&kAAFPropID_DigitalImageDescriptor_FieldEndOffset, 0x3214},
    {&kAAFPropID_DigitalImageDescriptor_CodingEquations, 0x321A},
    {&kAAFPropID_CDCIDescriptor_ComponentWidth, 0x3301},
    {&kAAFPropID_CDCIDescriptor_HorizontalSubsampling, 0x3302},
    {&kAAFPropID_CDCIDescriptor_ColorSiting, 0x3303},
    {&kAAFPropID_CDCIDescriptor_BlackReferenceLevel, 0x3304},
    {&kAAFPropID_CDCIDescriptor_WhiteReferenceLevel, 0x3305},
    {&kAAFPropID_CDCIDescriptor_ColorRange, 0x3306},
    {&kAAFPropID_CDCIDescriptor_PaddingBits, 0x3307},
    {&kAAFPropID_CDCIDescriptor_VerticalSubsampling, 0x3308},
    {&kAAFPropID_RGBADescriptor_PixelLayout, 0x3401},
    {&kAAFPropID_RGBADescriptor_ScanningDirection, 0x3405},
    {&kAAFPropID_Header_ByteOrder, 0x3B01},
    {&kAAFPropID_Header_LastModified, 0x3B02},
    {&kAAFPropID_Header_Content, 0x3B03},
    {&kAAFPropID_Header_IdentificationList, 0x3B06},
    {&kAAFPropID_Header_OperationalPattern, 0x3B09},
    {&kAAFPropID_Header_EssenceContainers, 0x3B0A},
    {&kAAFPropID_Header_DescriptiveSchemes, 0x3B0B},
    {&kAAFPropID_Identification_CompanyName, 0x3C01},
    {&kAAFPropID_Identification_ProductName, 0x3C02},
    {&kAAFPropID_Identification_ProductVersion, 0x3C03},
    {&kAAFPropID_Identification_ProductVersionString, 0x3C04},
    {&kAAFPropID_Identification_ProductID, 0x3C05},
    {&kAAFPropID_Identification_Date, 0x3C06},
    {&kAAFPropID_Identification_Platform, 0x3C08},
    {&kAAFPropID_Identification_GenerationAUID, 0x3C09},
    {&kAAFPropID_NetworkLocator_URLString, 0x4001},
    {&kAAFPropID_Mob_MobID, 0x4401},
    {&kAAFPropID_Mob_Name, 0x4402},
    {&kAAFPropID_Mob_Slots, 0x4403},
    {&kAAFPropID_Mob_LastModified, 0x4404},
    {&kAAFPropID_Mob_CreationTime, 0x4405},
    {&kAAFPropID_Mob_UserComments, 0x4406},
    {&kAAFPropID_Mob_UsageCode, 0x4408},
    {&kAAFPropID_SourceMob_EssenceDescription, 0x4701},
    {&kAAFPropID_MobSlot_SlotID, 0x4801},
    {&kAAFPropID_MobSlot_SlotName, 0x4802},
    {&kAAFPropID_MobSlot_Segment, 0x4803},
    {&kAAFPropID_MobSlot_PhysicalTrackNumber, 0x4804},
    {&kAAFPropID_EventMobSlot_EditRate, 0x4901},
    {&kAAFPropID_TimelineMobSlot_EditRate, 0x4B01},
    {&kAAFPropID_TimelineMobSlot_Origin, 0x4B02},
    {&kAAFPropID_TaggedValue_Name, 0x5001},
    {&kAAFPropID_TaggedValue_Value, 0x5003},
    {&kAAFPropID_SoundDescriptor_QuantizationBits, 0x3D01},
    {&kAAFPropID_SoundDescriptor_Locked, 0x3D02},
    {&kAAFPropID_SoundDescriptor_AudioSamplingRate, 0x3D03},
    {&kAAFPropID_SoundDescriptor_AudioRefLevel, 0x3D04},
    {&kAAFPropID_SoundDescriptor_ElectroSpatial, 0x3D05},
    {&kAAFPropID_SoundDescriptor_Compression, 0x3D06},
    {&kAAFPropID_SoundDescriptor_Channels, 0x3D07},
    {&kAAFPropID_PCMDescriptor_AverageBPS, 0x3D09},
    {&kAAFPropID_PCMDescriptor_BlockAlign, 0x3D0A},
    {&kAAFPropID_PCMDescriptor_SequenceOffset, 0x3D0B},
    {&kAAFPropID_SoundDescriptor_DialNorm, 0x3D0C},
    {&kAAFPropID_PCMDescriptor_PeakEnvelopeVersion, 0x3D29},
    {&kAAFPropID_PCMDescriptor_PeakEnvelopeFormat, 0x3D2A},
    {&kAAFPropID_PCMDescriptor_PointsPerPeakValue, 0x3D2B},
    {&kAAFPropID_PCMDescriptor_PeakEnvelopeBlockSize, 0x3D2C},
    {&kAAFPropID_PCMDescriptor_PeakChannels, 0x3D2D},
    {&kAAFPropID_PCMDescriptor_PeakFrames, 0x3D2E},
    {&kAAFPropID_PCMDescriptor_PeakOfPeaksPosition, 0x3D2F},
    {&kAAFPropID_PCMDescriptor_PeakEnvelopeTimestamp, 0x3D30},
    {&kAAFPropID_PCMDescriptor_PeakEnvelopeData, 0x3D31},
};

// Labels files of this library written before used for properties that carry no fixed tag,
// with the registered labels that replaced them.
struct FormerLabel {
    aafUID_t former;
    const aafUID_t* current;
};
// Applied by ResolveTag to labels that come from a primer, so an old file's item lands on the
// current property. The writer puts the current label into the primer, and the old one disappears
// with the next save of that object.
const FormerLabel kFormerLabels[] = {
    {{0x06010106, 0x0200, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}},
     &kAAFPropID_OperationGroup_InputSegments},
    {{0x07020103, 0x1002, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}}, &kAAFPropID_ControlPoint_Time},
    {{0x03020301, 0x0200, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}},
     &kAAFPropID_DefinitionObject_Description},
    {{0x05300501, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}},
     &kAAFPropID_OperationDefinition_IsTimeWarp},
    {{0x05300504, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}},
     &kAAFPropID_OperationDefinition_NumberInputs},
};

const aafUID_t& CurrentLabelOf(const aafUID_t& label)
{
    for (const auto& f : kFormerLabels)
        if (f.former == label)
            return *f.current;
    return label;
}

// Returns 0 when the property has no fixed tag, which tells TagFor to hand out a dynamic one.
std::uint16_t StaticTagOf(const aafUID_t& pid)
{
    for (const auto& s : kStaticTags)
        if (*s.pid == pid)
            return s.tag;
    return 0;
}
const aafUID_t* PidOfStaticTag(std::uint16_t tag)
{
    for (const auto& s : kStaticTags)
        if (s.tag == tag)
            return s.pid;
    return nullptr;
}

// Random InstanceUIDs (version 4 UUIDs), from one generator shared by every thread.
aafUID_t NewInstanceId()
{
    // The generator changes its state with each draw, so the lock covers both draws of one
    // identifier.
    static std::mutex lock;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    std::uint64_t a = gen(), b = gen();
    aafUID_t id{};
    id.Data1 = static_cast<std::uint32_t>(a);
    id.Data2 = static_cast<std::uint16_t>(a >> 32);
    // The top four bits of Data3 become the version, 4, and below, the top two bits of Data4[0]
    // become the variant, binary 10. A random 0xFF in that byte turns into 0xBF. The other 122
    // bits stay random.
    id.Data3 = static_cast<std::uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<std::uint8_t>(b >> (8 * i));
    id.Data4[0] = static_cast<std::uint8_t>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

bool IsZero(const aafUID_t& id)
{
    return id == aafUID_t{};
}

// ---- storage access ------------------------------------------------------------------

// Moves `size` bytes in chunks the storage interface takes; `step` moves one chunk and says how much it moved.
template <typename Step> HRESULT WholeTransfer(std::size_t size, HRESULT shortResult, Step step)
{
    // A step may move less than it was asked to; the loop goes on from where it stopped. Size 0
    // returns S_OK without calling the storage at all.
    std::size_t done = 0;
    while (done < size) {
        // The interface counts in 32 bits, so a chunk is at most 1 GiB: a transfer of 2.5 GiB
        // takes at least three steps.
        const auto chunk = static_cast<aafUInt32>(std::min<std::size_t>(size - done, 1u << 30));
        aafUInt32 moved = 0;
        if (HRESULT hr = step(done, chunk, moved); FAILED(hr))
            return hr;
        // A step that succeeds but moves nothing would repeat without end; it becomes the caller's
        // short-read or short-write result instead.
        if (moved == 0)
            return shortResult;
        done += moved;
    }
    return S_OK;
}

HRESULT ReadExact(IAAFRandomRawStorage* s, std::uint64_t pos, std::uint8_t* out, std::size_t size)
{
    return WholeTransfer(size, aafres::kShortRead, [&](std::size_t done, aafUInt32 chunk, aafUInt32& moved) {
        return s->ReadAt(pos + done, out + done, chunk, &moved);
    });
}

HRESULT WriteExact(IAAFRandomRawStorage* s, std::uint64_t pos, const std::uint8_t* data, std::size_t size)
{
    return WholeTransfer(size, aafres::kShortWrite, [&](std::size_t done, aafUInt32 chunk, aafUInt32& moved) {
        return s->WriteAt(pos + done, data + done, chunk, &moved);
    });
}

std::uint64_t SizeOf(IAAFRandomRawStorage* s)
{
    // A storage that cannot tell its size counts as empty here. SaveFile calls GetSize itself
    // because it has to see that failure.
    aafUInt64 size = 0;
    return SUCCEEDED(s->GetSize(&size)) ? size : 0;
}

// Returns the code it was given, so that a caller can record the text and leave in one statement.
HRESULT Fail(HRESULT hr, std::u16string text)
{
    SetErrorText(std::move(text));
    return hr;
}

std::u16string Ascii(const std::string& s)
{
    // Widens char by char, which is right for ASCII text; the messages passed in are literals and
    // numbers of that kind.
    return std::u16string(s.begin(), s.end());
}

} // namespace

// ---- the file's persistence ------------------------------------------------------------

struct Persistence {
    IAAFRandomRawStorage* storage = nullptr;
    bool writable = false;
    bool existing = false;          // read from bytes: Save rewrites the header in place only
    // The offsets below count from the header partition, as the offsets in the file's own packs
    // do. Each storage access therefore adds `runIn`: with a run-in of 100 bytes, a body pack at
    // 65536 lies at byte 65636 of the storage.
    std::uint64_t runIn = 0;        // bytes before the header partition
    std::uint64_t headerArea = 0;   // bytes from the header partition to the next partition
    std::uint64_t bodyPack = 0;     // 0 = no body partition yet
    std::uint64_t essenceValue = 0; // first byte of the essence value
    std::uint64_t footer = 0;       // 0 = none yet
    std::vector<Bytes> unknownSets; // items of the header that are no sets, written back unchanged
    // Sets no object reached (their class unknown here): written back unchanged, and made objects
    // when a kept item refers to them and their class is defined later.
    struct KeptSet {
        aafUID_t id{};
        Bytes raw;
        std::size_t valueAt = 0;
    };
    std::vector<KeptSet> keptSets;
    std::map<std::uint16_t, aafUID_t> primer; // of the file as read
    std::vector<aafUID_t> containers;         // essence-container labels of the partition packs
    Key essenceKey{};                         // set by the stream's label, else made from the file mob
    bool essenceKeySet = false;
    std::uint64_t bodyKag = kBodyKag;
    std::uint64_t footerKag = kFooterKag;
    // 0 stands for "no index", and StreamItems then reports no position for the index stream.
    std::uint64_t indexStart = 0; // first byte of the index in the footer, once written or read

    ~Persistence()
    {
        // Balances the AddRef in AttachNewFile and ReadExistingFile. The last shared_ptr to this
        // struct lets go of the storage.
        if (storage)
            storage->Release();
    }
};

namespace {

// Essence bytes in the file's storage, from the essence value's first byte.
struct StorageStream final : StreamBacking {
    // Weak on purpose: a stream value that outlives its file does not keep the storage open. Reads
    // and writes then return kNotOpen.
    std::weak_ptr<Persistence> file;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    bool writable = false;
    std::uint64_t Size() const override { return size; }
    HRESULT ReadAt(std::uint64_t pos, std::uint8_t* out, std::uint32_t count, std::uint32_t& read) override
    {
        read = 0;
        auto p = file.lock();
        if (!p)
            return aafres::kNotOpen;
        // Reading at or past the end is no error: it succeeds with `read` at 0. A read that starts
        // before the end is cut to what is left, so 100 bytes asked for at 10 before the end give
        // 10.
        if (pos >= size)
            return S_OK;
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - pos));
        if (HRESULT hr = ReadExact(p->storage, base + pos, out, n); FAILED(hr))
            return hr;
        // Set after the transfer, so a failed read reports no bytes.
        read = n;
        return S_OK;
    }
    HRESULT WriteAt(std::uint64_t pos, const std::uint8_t* data, std::uint32_t count) override
    {
        auto p = file.lock();
        if (!p || !writable)
            return aafres::kNotOpen;
        if (HRESULT hr = WriteExact(p->storage, base + pos, data, count); FAILED(hr))
            return hr;
        // Writing past the end makes the stream longer, while overwriting inside it leaves the
        // size alone. SaveFile takes the essence length, and from it the footer's place, from this
        // number.
        size = std::max(size, pos + count);
        return S_OK;
    }
};

// ---- encoding values ------------------------------------------------------------------------

const TypeDef* Unrenamed(const TypeDef* t)
{
    // Follows a chain of renamed types down to the first real one. Null goes in and comes out as
    // null, so callers test the result and not the argument.
    while (t && t->category == kAAFTypeCatRename)
        t = t->element;
    return t;
}

// AUIDs, weak references and extendible enumerations: 16 bytes written as a UL.
bool HeldAsUL(const TypeDef* t)
{
    return t->category == kAAFTypeCatWeakObjRef || t->category == kAAFTypeCatExtEnum || t->id == kAAFTypeID_AUID;
}

// Enumerations are written in one byte, as the file format's enumerations are.
HRESULT EncodeNative(const TypeDef* t, const std::uint8_t* p, Bytes& out)
{
    t = Unrenamed(t);
    if (!t)
        return aafres::kInvalidPropertyType;
    switch (t->category) {
    case kAAFTypeCatInt: {
        std::uint64_t v = 0;
        // The native image holds integers in little-endian order, so the copied bytes land in the
        // low end of `v`, and PutBE turns the number round. A 4-byte 1 held as 01 00 00 00 is
        // written as 00 00 00 01.
        std::memcpy(&v, p, t->intSize);
        PutBE(out, v, t->intSize);
        return S_OK;
    }
    case kAAFTypeCatCharacter: {
        std::uint16_t c = 0;
        std::memcpy(&c, p, 2);
        PutBE(out, c, 2);
        return S_OK;
    }
    case kAAFTypeCatEnum: {
        std::int64_t v = 0;
        std::memcpy(&v, p, t->element->intSize);
        out.push_back(static_cast<std::uint8_t>(v));
        return S_OK;
    }
    case kAAFTypeCatWeakObjRef:
    case kAAFTypeCatExtEnum:
    case kAAFTypeCatRecord: {
        // Tested before the member loop below: the AUID type must go out as one 16-byte label, not
        // member by member.
        if (HeldAsUL(t)) {
            aafUID_t id{};
            std::memcpy(&id, p, sizeof id);
            PutUL(out, id);
            return S_OK;
        }
        if (t->id == kAAFTypeID_ProductVersion) {
            aafProductVersion_t v{};
            std::memcpy(&v, p, sizeof v);
            for (std::uint16_t x : {v.major, v.minor, v.tertiary, v.patchLevel, static_cast<std::uint16_t>(v.type)})
                PutBE(out, x, 2);
            return S_OK;
        }
        // Members are written one after another without the padding of the native struct; `offset`
        // finds each in the image.
        for (const auto& m : t->members)
            if (HRESULT hr = EncodeNative(m.type, p + m.offset, out); FAILED(hr))
                return hr;
        return S_OK;
    }
    case kAAFTypeCatFixedArray:
        for (std::uint32_t i = 0; i < t->fixedCount; ++i)
            if (HRESULT hr = EncodeNative(t->element, p + i * t->element->nativeSize, out); FAILED(hr))
                return hr;
        return S_OK;
    default: return aafres::kInvalidPropertyType;
    }
}

// Reads one value of a plain type into its native image; false when the bytes do not fit.
bool DecodeNative(const TypeDef* t, const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* native)
{
    t = Unrenamed(t);
    if (!t)
        return false;
    // `p` moves forward with every value read, so the test is against what is left. DecodeValue
    // later checks that `p` has reached the end exactly.
    auto need = [&](std::size_t n) { return static_cast<std::size_t>(end - p) >= n; };
    switch (t->category) {
    case kAAFTypeCatInt: {
        if (!need(t->intSize))
            return false;
        const std::uint64_t v = GetBE(p, t->intSize);
        // Copies just the low `intSize` bytes. A negative number needs no sign extension, because
        // its two's complement pattern already has the width of the target.
        std::memcpy(native, &v, t->intSize);
        p += t->intSize;
        return true;
    }
    case kAAFTypeCatCharacter: {
        if (!need(2))
            return false;
        const auto c = static_cast<std::uint16_t>(GetBE(p, 2));
        std::memcpy(native, &c, 2);
        p += 2;
        return true;
    }
    case kAAFTypeCatEnum: {
        if (!need(1))
            return false;
        // One stored byte has to fill a wider native integer. 0xFF becomes -1 when the underlying
        // integer is signed and 255 when it is not.
        std::int64_t v = static_cast<std::int8_t>(*p);
        if (!t->element->isSigned)
            v = *p;
        std::memcpy(native, &v, t->element->intSize);
        p += 1;
        return true;
    }
    case kAAFTypeCatWeakObjRef:
    case kAAFTypeCatExtEnum:
    case kAAFTypeCatRecord: {
        if (HeldAsUL(t)) {
            if (!need(16))
                return false;
            const aafUID_t id = GetUL(p);
            std::memcpy(native, &id, sizeof id);
            p += 16;
            return true;
        }
        if (t->id == kAAFTypeID_ProductVersion) {
            // Ten bytes (five 16-bit fields), or nine when the release type is one byte.
            const std::size_t n = static_cast<std::size_t>(end - p);
            // Takes all the remaining bytes and judges the form by their number, so a product
            // version fits here only as the last thing in its item.
            if (n != 10 && n != 9)
                return false;
            aafProductVersion_t v{};
            v.major = static_cast<aafUInt16>(GetBE(p, 2));
            v.minor = static_cast<aafUInt16>(GetBE(p + 2, 2));
            v.tertiary = static_cast<aafUInt16>(GetBE(p + 4, 2));
            v.patchLevel = static_cast<aafUInt16>(GetBE(p + 6, 2));
            v.type = static_cast<aafProductReleaseType_t>(n == 10 ? GetBE(p + 8, 2) : p[8]);
            std::memcpy(native, &v, sizeof v);
            p += n;
            return true;
        }
        for (const auto& m : t->members)
            if (!DecodeNative(m.type, p, end, native + m.offset))
                return false;
        return true;
    }
    case kAAFTypeCatFixedArray:
        for (std::uint32_t i = 0; i < t->fixedCount; ++i)
            if (!DecodeNative(t->element, p, end, native + i * t->element->nativeSize))
                return false;
        return true;
    default: return false;
    }
}

bool IsByteElement(const TypeDef* e)
{
    e = Unrenamed(e);
    return e && e->category == kAAFTypeCatInt && e->intSize == 1;
}

// The file format's pixel layout is a fixed field of eight (code, depth) byte
// pairs, closed by a zero code when shorter, with no batch header: readers take
// the pairs from the item's first byte.
constexpr std::size_t kRGBALayoutPairs = 8;

HRESULT EncodeValue(const Value& v, const TypeDef* declared, Bytes& out);

HRESULT EncodeRGBALayout(const Value& v, const TypeDef* t, Bytes& out)
{
    // Refused before anything is written. The second test, inside the loop, catches elements that
    // encode to more than two bytes each.
    if (v.elements.size() > kRGBALayoutPairs)
        return aafres::kBadSize;
    const std::size_t at = out.size();
    for (const auto& e : v.elements) {
        if (HRESULT hr = EncodeValue(*e, t->element, out); FAILED(hr))
            return hr;
        if (out.size() - at > 2 * kRGBALayoutPairs)
            return aafres::kBadSize;
    }
    // Pads with zeros to the full 16 bytes: a layout of three pairs gives 6 bytes and 10 zeros.
    // Without the size tests above, this resize would cut off pairs that do not fit.
    out.resize(at + 2 * kRGBALayoutPairs, 0);
    return S_OK;
}

// Writes a value as an item's bytes. Strong references become the children's InstanceUIDs.
HRESULT EncodeValue(const Value& v, const TypeDef* declared, Bytes& out)
{
    // The type the value itself carries goes before the one the property declares.
    const TypeDef* t = Unrenamed(v.type ? v.type : declared);
    if (!t)
        return aafres::kInvalidPropertyType;
    if (t->plain) {
        // Plain types go through their native image, and its size is checked first, because
        // EncodeNative copies from it without a length of its own.
        Bytes image;
        if (!NativeOf(v, image) || image.size() != t->nativeSize)
            return aafres::kInvalidPropertyType;
        return EncodeNative(t, image.data(), out);
    }
    switch (t->category) {
    case kAAFTypeCatString:
        // A text read without a terminator is written back as it was read.
        for (std::size_t i = 0; i + 1 < v.bytes.size() - (v.terminatorAdded ? 2 : 0); i += 2) {
            // Text is held as little-endian UTF-16 and written big-endian, so each pair is
            // swapped: an "A" held as 41 00 becomes 00 41.
            out.push_back(v.bytes[i + 1]);
            out.push_back(v.bytes[i]);
        }
        return S_OK;
    case kAAFTypeCatStrongObjRef:
        // A reference has to point at an object here. WriteObject has given the child its
        // InstanceUID before this runs, so the label written is the one the child's own set will
        // carry.
        if (!v.object)
            return aafres::kInvalidPropertyType;
        PutUL(out, v.object->instanceId);
        return S_OK;
    case kAAFTypeCatVariableArray:
    case kAAFTypeCatSet: {
        // Byte arrays are written bare, without count or element size. They can be held as one
        // value per byte or as one run in `v.bytes`; the run is used when there are no elements.
        if (IsByteElement(t->element)) {
            for (const auto& e : v.elements)
                out.insert(out.end(), e->bytes.begin(), e->bytes.end());
            if (v.elements.empty())
                out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            return S_OK;
        }
        if (t->id == kAAFTypeID_RGBALayout)
            return EncodeRGBALayout(v, t, out);
        // The batch header is written with an element size of 0 first, which is patched once an
        // element has shown its size. Three references give count 3, size 16 and 56 bytes in all;
        // an empty batch is just 8 zero bytes.
        const std::size_t at = out.size();
        PutBE(out, v.elements.size(), 4);
        PutBE(out, 0, 4);
        std::size_t elementSize = 0;
        for (std::size_t i = 0; i < v.elements.size(); ++i) {
            const std::size_t before = out.size();
            if (HRESULT hr = EncodeValue(*v.elements[i], t->element, out); FAILED(hr))
                return hr;
            const std::size_t size = out.size() - before;
            if (i && size != elementSize)
                return aafres::kInvalidPropertyType; // a batch holds elements of one size
            elementSize = size;
        }
        PatchBE(out, at + 4, elementSize, 4);
        return S_OK;
    }
    case kAAFTypeCatStream:
        // A stream kept in the storage has no bytes in memory to put into a set. WriteObject
        // leaves the essence and index properties out before it gets here.
        if (v.backing)
            return aafres::kInvalidPropertyType;
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
        return S_OK;
    case kAAFTypeCatIndirect:
    case kAAFTypeCatOpaque:
        if (!v.actual)
            return aafres::kInvalidPropertyType;
        out.push_back(0x4C); // contents in little-endian order, as held
        PutUL(out, v.actual->id);
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
        return S_OK;
    default: return aafres::kInvalidPropertyType;
    }
}

// A batch header (count, element size 2) that accounts for the item exactly. A
// pixel layout in pairs cannot look like one: its first code would be zero.
bool IsBatchOfPairs(const std::uint8_t* p, std::size_t n)
{
    // Three pairs written as a batch are 8 + 6 = 14 bytes with count 3. The fixed 16-byte field
    // would have to begin with count 4, whose first byte is zero, where a layout in use has its
    // first code.
    return n >= 8 && GetBE(p + 4, 4) == 2 && 8 + 2 * GetBE(p, 4) == n;
}

// Resolves an InstanceUID met in a strong reference; null when it does not resolve to a known set.
using ChildResolver = std::function<HRESULT(const aafUID_t&, Ref<ObjNode>&)>;

HRESULT DecodeValue(const Dictionary& dict, const TypeDef* declared, const std::uint8_t* p, std::size_t n,
                    const ChildResolver& child, ValuePtr& out)
{
    const TypeDef* t = Unrenamed(declared);
    if (!t)
        return aafres::kInvalidPropertyType;
    const std::uint8_t* end = p + n;
    if (t->plain) {
        Bytes native(t->nativeSize);
        // An enumeration is normally one byte, but one written at the full width of its integer is
        // taken too: 00 02 for a 16-bit enumeration reads as 2. Every other plain value must use
        // up its item exactly.
        if (t->category == kAAFTypeCatEnum && n == t->element->intSize && n > 1) {
            const std::uint64_t v = GetBE(p, static_cast<unsigned>(n));
            std::memcpy(native.data(), &v, n);
        } else if (!DecodeNative(t, p, end, native.data()) || p != end) {
            return aafres::kBadSize;
        }
        out = PlainFromNative(declared, native.data());
        return S_OK;
    }
    out = MakeValue(declared);
    switch (t->category) {
    case kAAFTypeCatString:
        if (n % 2)
            return aafres::kBadSize;
        for (std::size_t i = 0; i < n; i += 2) {
            out->bytes.push_back(p[i + 1]);
            out->bytes.push_back(p[i]);
        }
        // Makes sure the text in memory ends in a zero character, also when the item is empty. The
        // flag records that the terminator was not in the file, so EncodeValue leaves it out
        // again.
        if (out->bytes.size() < 2 || out->bytes[out->bytes.size() - 1] || out->bytes[out->bytes.size() - 2]) {
            out->bytes.push_back(0);
            out->bytes.push_back(0);
            out->terminatorAdded = true;
        }
        return S_OK;
    case kAAFTypeCatStrongObjRef: {
        if (n != 16)
            return aafres::kBadSize;
        // Under BuildSet this call goes down into the child's set and builds it. A child whose
        // class is unknown comes back as success with a null object, which is why the class test
        // below asks for the object first.
        if (HRESULT hr = child(GetUL(p), out->object); FAILED(hr))
            return hr;
        // The readers take a referenced object to be of the class its reference
        // names; a set of another class in its place is a damaged file.
        if (out->object && t->referencedClass != aafUID_t{} && !out->object->cls->IsA(t->referencedClass))
            return aafres::kWrongObjectKind;
        return S_OK;
    }
    case kAAFTypeCatVariableArray:
    case kAAFTypeCatSet: {
        if (IsByteElement(t->element)) {
            for (std::size_t i = 0; i < n; ++i)
                out->elements.push_back(PlainFromNative(t->element, p + i));
            return S_OK;
        }
        if (t->id == kAAFTypeID_RGBALayout && !IsBatchOfPairs(p, n)) {
            // Pairs up to the first zero code; files of this library before the
            // fixed field was kept wrote a batch, which the code below reads.
            if (n % 2)
                return aafres::kBadSize;
            // Stops at the first pair whose code is zero: of a 16-byte field with three pairs in
            // use, 6 bytes become elements and the padding is dropped.
            for (std::size_t i = 0; i < n && p[i] != 0; i += 2) {
                ValuePtr e;
                if (HRESULT hr = DecodeValue(dict, t->element, p + i, 2, child, e); FAILED(hr))
                    return hr;
                out->elements.push_back(e);
            }
            return S_OK;
        }
        if (n < 8)
            return aafres::kBadSize;
        const std::uint64_t count = GetBE(p, 4), size = GetBE(p + 4, 4);
        // Dividing instead of multiplying keeps a huge count from overflowing the test. Then the
        // sizes must add up exactly: count 2 and size 16 call for an item of 40 bytes. An empty
        // batch may state any element size but must be 8 bytes long.
        if ((count && size == 0) || (count && count > (n - 8) / size) || 8 + count * size != n)
            return aafres::kBadSize;
        for (std::uint64_t i = 0; i < count; ++i) {
            ValuePtr e;
            if (HRESULT hr = DecodeValue(dict, t->element, p + 8 + i * size, static_cast<std::size_t>(size), child, e);
                FAILED(hr))
                return hr;
            out->elements.push_back(e);
        }
        return S_OK;
    }
    case kAAFTypeCatStream: out->bytes.assign(p, end); return S_OK;
    case kAAFTypeCatIndirect:
    case kAAFTypeCatOpaque: {
        // One byte for the byte order, 16 for the label of the actual type, then the contents,
        // which may be empty: 17 bytes at the least.
        if (n < 17 || (p[0] != 0x4C && p[0] != 0x42))
            return aafres::kBadSize;
        const TypeDef* actual = dict.Type(GetUL(p + 1));
        if (!actual)
            return aafres::kNoSuchDefinition;
        out->actual = actual;
        out->bytes.assign(p + 17, end);
        if (p[0] == 0x42) { // big-endian contents: to the order held in memory
            const TypeDef* a = Unrenamed(actual);
            if (a->category == kAAFTypeCatInt)
                std::reverse(out->bytes.begin(), out->bytes.end());
            else if (a->category == kAAFTypeCatString)
                for (std::size_t i = 0; i + 1 < out->bytes.size(); i += 2)
                    std::swap(out->bytes[i], out->bytes[i + 1]);
        }
        return S_OK;
    }
    default: return aafres::kInvalidPropertyType;
    }
}

// ---- writing the header metadata ----------------------------------------------------------

Key SetKeyOf(const aafUID_t& classId)
{
    Key k = KeyOf(classId);
    // Byte 5 tells a class label (0x06) from the key of a local set with two-byte tags and lengths
    // (0x53). ClassOfKey makes the reverse change when reading.
    k[5] = 0x53;
    return k;
}

bool IsSmpteClass(const aafUID_t& classId)
{
    const Key k = KeyOf(classId);
    return k[0] == 0x06 && k[1] == 0x0E && k[2] == 0x2B && k[3] == 0x34 && k[4] == 0x02 && k[5] == 0x06;
}

// The class whose set key an object is written under: its own, or for a class
// registered with a private identifier (a vendor's subclass) its nearest
// ancestor with a SMPTE label, which every reader knows how to take. The
// object's own items are written all the same. Null when no class up the
// chain has a label.
const ClassDef* LabelledClassOf(const ClassDef* cls)
{
    // A root class can be its own parent; the test turns that into the end of the chain, as the
    // loop would not stop otherwise. CheckRequired walks the chain in the same way.
    for (const ClassDef* c = cls; c; c = c->parent == c ? nullptr : c->parent)
        if (IsSmpteClass(c->id))
            return c;
    return nullptr;
}

// Turns the object tree into primer and local sets. Write starts at the header, WriteObject goes
// down the strong references, and TagFor collects the tags met on the way, from which the primer
// is made at the end. The tags and the primer belong to the writer, so each pass over the tree
// uses a new one. It also leaves a mark on the objects: those without an InstanceUID get one and
// keep it for later saves.
class MetadataWriter {
public:
    MetadataWriter(FileCtx& ctx, Persistence& file) : m_ctx(ctx), m_file(file) {}

    // Primer pack and every set, the header's first. `check` refuses missing required properties.
    HRESULT Write(bool check, Bytes& out)
    {
        m_check = check;
        m_missing.clear();
        // The sets are built first although the primer stands before them in the file: which tags
        // the primer must list is known only when the last object is written.
        Bytes sets;
        if (HRESULT hr = WriteObject(m_ctx.header.get(), true, sets); FAILED(hr))
            return hr;
        // The names are gathered over the whole tree, so one error text lists all that is missing.
        // `out` is untouched in that case.
        if (!m_missing.empty()) {
            std::u16string text = u"required properties are missing:";
            for (const auto& m : m_missing)
                text += u" " + m;
            return Fail(aafres::kRequiredPropertyMissing, text);
        }
        for (const auto& k : m_file.keptSets)
            sets.insert(sets.end(), k.raw.begin(), k.raw.end());
        for (const auto& s : m_file.unknownSets)
            sets.insert(sets.end(), s.begin(), s.end());
        AddPrimer(kTagInstance, kItemInstance);
        Bytes primer;
        PutKey(primer,
               {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00});
        // A batch header of 8 bytes and 18 per entry, two for the tag and 16 for the label: 100
        // entries give 1,808 bytes.
        PutBER(primer, 8 + 18 * m_primer.size(), 4);
        PutBE(primer, m_primer.size(), 4);
        PutBE(primer, 18, 4);
        for (const auto& [tag, ul] : m_primer) {
            PutBE(primer, tag, 2);
            PutUL(primer, ul);
        }
        out = std::move(primer);
        out.insert(out.end(), sets.begin(), sets.end());
        return S_OK;
    }

private:
    void AddPrimer(std::uint16_t tag, const aafUID_t& ul) { m_primer[tag] = ul; }

    std::uint16_t TagFor(const aafUID_t& pid)
    {
        // A property has one tag throughout the file: the one given before, else its fixed tag,
        // else the next free dynamic tag counting down from 0xFFFF. The tag goes into the primer
        // at the same moment, so no item can be written under a tag the primer lacks.
        if (auto it = m_tags.find(pid); it != m_tags.end())
            return it->second;
        std::uint16_t tag = StaticTagOf(pid);
        if (!tag) {
            while (m_primer.count(m_nextDynamic) || UsedByKeptItem(m_nextDynamic))
                --m_nextDynamic;
            tag = m_nextDynamic--;
        }
        m_tags[pid] = tag;
        AddPrimer(tag, pid);
        return tag;
    }
    bool UsedByKeptItem(std::uint16_t tag) const { return m_keptTags.count(tag) != 0; }

    static void Item(Bytes& out, std::uint16_t tag, const Bytes& value)
    {
        PutBE(out, tag, 2);
        // The length field has two bytes. WriteObject refuses longer property values before
        // calling this, as the length would lose its upper bits here.
        PutBE(out, value.size(), 2);
        out.insert(out.end(), value.begin(), value.end());
    }

    HRESULT WriteObject(ObjNode* obj, bool isHeader, Bytes& out)
    {
        const ClassDef* labelled = LabelledClassOf(obj->cls);
        if (!labelled)
            return Fail(aafres::kWrongObjectKind,
                        u"the class " + obj->cls->name + u" has no SMPTE label and cannot be written");
        // Given once and then kept with the object: a second save, or the measuring pass in
        // PrepareStream, finds the same identifier again.
        if (IsZero(obj->instanceId))
            obj->instanceId = NewInstanceId();
        // Items without a known property must go back under the tag they came with, so those tags
        // are barred from dynamic use.
        for (const auto& r : obj->rawItems)
            if (!r.hasId)
                m_keptTags.insert(r.tag);
        if (m_check)
            CheckRequired(obj);
        // Children are named by their InstanceUIDs before their own sets follow.
        for (const auto& [pid, v] : obj->props) {
            if (v->object && IsZero(v->object->instanceId))
                v->object->instanceId = NewInstanceId();
            for (const auto& e : v->elements)
                if (e->object && IsZero(e->object->instanceId))
                    e->object->instanceId = NewInstanceId();
        }
        Bytes value, item;
        PutUL(item, obj->instanceId);
        Item(value, kTagInstance, item);
        // Two cases need the class item: an object written under an ancestor's key, and an object
        // read under an ancestor's key whose real class is still undefined here. The second keeps
        // its name through `namedClass`, so saving does not reduce it to the ancestor. ClassOfSet
        // reads the item back.
        if (labelled != obj->cls || !IsZero(obj->namedClass)) {
            item.clear();
            PutUL(item, labelled != obj->cls ? obj->cls->id : obj->namedClass);
            AddPrimer(kTagObjectClass, kItemObjectClass);
            Item(value, kTagObjectClass, item);
        }
        std::vector<ObjNode*> children;
        Bytes wrapper;
        for (const auto& [pid, v] : obj->props) {
            const PropertyDef* def = PropOf(obj, pid);
            if (!def)
                continue;
            if (pid == kAAFPropID_EssenceData_Data || pid == kAAFPropID_EssenceData_SampleIndex)
                continue; // in the body and footer partitions
            item.clear();
            // The slot's item gets the identifier of a sequence made for this save, and the
            // sequence's set goes into `wrapper`. The segment is still added to `children` below,
            // so its own set follows. The objects in memory do not change.
            if (pid == kAAFPropID_MobSlot_Segment && v->object && !v->object->cls->IsA(kAAFClassID_Sequence)) {
                // A file-format track refers to a sequence; a slot whose segment stands
                // alone gets a sequence of that one component in the file.
                aafUID_t sequenceId = NewInstanceId();
                if (HRESULT hr = SequenceSetFor(v->object.get(), sequenceId, wrapper); FAILED(hr))
                    return hr;
                PutUL(item, sequenceId);
            } else if (HRESULT hr = EncodeValue(*v, def->type, item); FAILED(hr))
                return Fail(hr, u"the property " + def->name + u" of " + obj->cls->name + u" cannot be written");
            if (item.size() > 0xFFFF)
                return Fail(aafres::kBadSize,
                            u"the property " + def->name + u" of " + obj->cls->name + u" exceeds 65,535 bytes");
            Item(value, TagFor(pid), item);
            if (v->object)
                children.push_back(v->object.get());
            for (const auto& e : v->elements)
                if (e->object)
                    children.push_back(e->object.get());
        }
        // Items kept from reading go out with their bytes as they were. One whose label is known
        // goes through TagFor, since its tag in this primer may differ from the one it was read
        // with.
        for (const auto& r : obj->rawItems)
            Item(value, r.hasId ? TagFor(r.pid) : r.tag, r.bytes);
        if (isHeader) {
            Bytes version;
            PutBE(version, 0x0102, 2);
            AddPrimer(kTagVersion, kItemVersion);
            Item(value, kTagVersion, version);
        }
        if (obj->cls->IsA(kAAFClassID_EssenceData)) {
            Bytes sid;
            PutBE(sid, kIndexSID, 4);
            AddPrimer(kTagIndexSID, kItemIndexSID);
            Item(value, kTagIndexSID, sid);
            sid.clear();
            PutBE(sid, kBodySID, 4);
            AddPrimer(kTagBodySID, kItemBodySID);
            Item(value, kTagBodySID, sid);
        }
        // The set goes out before the sets of its children, which is what puts the header's set
        // first. A parent can name children that come later because their InstanceUIDs were fixed
        // above.
        const Key key = SetKeyOf(labelled->id);
        out.insert(out.end(), key.begin(), key.end());
        PutBER(out, value.size(), 4);
        out.insert(out.end(), value.begin(), value.end());
        out.insert(out.end(), wrapper.begin(), wrapper.end());
        for (ObjNode* c : children)
            if (HRESULT hr = WriteObject(c, false, out); FAILED(hr))
                return hr;
        return S_OK;
    }

    // The set of a sequence `id` holding `component` alone, with its data kind and length.
    HRESULT SequenceSetFor(ObjNode* component, const aafUID_t& id, Bytes& out)
    {
        if (IsZero(component->instanceId))
            component->instanceId = NewInstanceId();
        Bytes value, item;
        PutUL(item, id);
        Item(value, kTagInstance, item);
        // Copies what the sequence must share with its one component. A component that lacks
        // either property gives a sequence without it, not an error.
        for (const aafUID_t* pid : {&kAAFPropID_Component_DataDefinition, &kAAFPropID_Component_Length}) {
            const PropertyDef* def = PropOf(component, *pid);
            ValuePtr v = component->Find(*pid);
            if (!def || !v)
                continue;
            item.clear();
            if (HRESULT hr = EncodeValue(*v, def->type, item); FAILED(hr))
                return Fail(hr, u"the property " + def->name + u" of " + component->cls->name + u" cannot be written");
            Item(value, TagFor(*pid), item);
        }
        // A batch written by hand: one element of 16 bytes, the component's InstanceUID.
        item.clear();
        PutBE(item, 1, 4);
        PutBE(item, 16, 4);
        PutUL(item, component->instanceId);
        Item(value, TagFor(kAAFPropID_Sequence_Components), item);
        const Key key = SetKeyOf(kAAFClassID_Sequence);
        out.insert(out.end(), key.begin(), key.end());
        PutBER(out, value.size(), 4);
        out.insert(out.end(), value.begin(), value.end());
        return S_OK;
    }

    void CheckRequired(ObjNode* obj)
    {
        // Required properties are those of the object's class and of all its ancestors. The loop
        // collects names and leaves the decision to Write.
        for (const ClassDef* c = obj->cls; c; c = c->parent == c ? nullptr : c->parent)
            for (const auto& p : c->properties) {
                if (p->optional || p->id == kAAFPropID_EssenceData_Data)
                    continue;
                const TypeDef* t = Unrenamed(p->type);
                const bool collection = t->category == kAAFTypeCatVariableArray || t->category == kAAFTypeCatSet;
                bool present = false;
                // A property kept as a raw item counts as present, since it will be written.
                // Absent arrays and sets are not reported: absent is taken to mean empty.
                for (const auto& [pid, v] : obj->props)
                    present = present || pid == p->id;
                for (const auto& r : obj->rawItems)
                    present = present || (r.hasId && r.pid == p->id);
                if (!present && !collection)
                    m_missing.push_back(obj->cls->name + u"." + p->name);
            }
    }

    FileCtx& m_ctx;
    Persistence& m_file;
    bool m_check = true;
    std::vector<std::u16string> m_missing;
    std::map<aafUID_t, std::uint16_t> m_tags;
    std::map<std::uint16_t, aafUID_t> m_primer;
    std::set<std::uint16_t> m_keptTags;
    std::uint16_t m_nextDynamic = 0xFFFF;
};

// ---- partition packs -----------------------------------------------------------------------

struct PackFields {
    std::uint8_t kind = 0x02;   // 02 header, 03 body, 04 footer
    std::uint8_t status = 0x04; // 01 open incomplete ... 04 closed complete
    std::uint32_t kag = 1;
    std::uint64_t self = 0, previous = 0, footer = 0, headerBytes = 0, indexBytes = 0;
    std::uint32_t indexSid = 0, bodySid = 0;
};

Bytes PartitionPack(const PackFields& f, const aafUID_t& pattern, const std::vector<aafUID_t>& containers)
{
    Bytes out;
    PutKey(out, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, f.kind, f.status, 0x00});
    // 88 bytes of fixed fields and 16 per container label. All fields have a fixed width, so the
    // pack's length depends on the number of labels alone; HeaderBytes relies on that when it
    // measures with a pack not yet filled in.
    PutBER(out, 88 + 16 * containers.size(), 4);
    PutBE(out, 1, 2);
    PutBE(out, 2, 2);
    PutBE(out, f.kag, 4);
    PutBE(out, f.self, 8);
    PutBE(out, f.previous, 8);
    PutBE(out, f.footer, 8);
    PutBE(out, f.headerBytes, 8);
    PutBE(out, f.indexBytes, 8);
    PutBE(out, f.indexSid, 4);
    PutBE(out, 0, 8); // body offset
    PutBE(out, f.bodySid, 4);
    PutUL(out, pattern);
    PutBE(out, containers.size(), 4);
    PutBE(out, 16, 4);
    for (const auto& c : containers)
        PutUL(out, c);
    return out;
}

// Decides which object owns the body partition: the first essence data in the content storage.
// PrepareStream, SaveFile, the reader and RoleOf all ask here, so they agree on it. The pointer is
// not an owning one and null means there is no such object.
ObjNode* BodyEssence(FileCtx& ctx)
{
    Ref<ObjNode> content;
    if (!ctx.header || FAILED(GetRef(ctx.header.get(), kAAFPropID_Header_Content, content)))
        return nullptr;
    for (const auto& e : RefsOf(content.get(), kAAFPropID_ContentStorage_EssenceData))
        return e.get(); // the file's one essence stream
    return nullptr;
}

aafUID_t PatternOf(FileCtx& ctx)
{
    aafUID_t op{};
    if (SUCCEEDED(GetPlain(ctx.header.get(), kAAFPropID_Header_OperationalPattern, &op, sizeof op)))
        return op;
    return kOpAtom;
}

std::vector<aafUID_t> ContainersOf(FileCtx& ctx)
{
    std::vector<aafUID_t> out;
    if (ValuePtr v = ctx.header->Find(kAAFPropID_Header_EssenceContainers))
        for (const auto& e : v->elements) {
            aafUID_t id{};
            // An element of another size is passed over, as it cannot be a label.
            if (e->bytes.size() == sizeof id) {
                std::memcpy(&id, e->bytes.data(), sizeof id);
                out.push_back(id);
            }
        }
    return out;
}

void DeriveContainers(FileCtx& ctx);

// Properties the library keeps itself: modification times, the operational pattern, the containers.
void FillAutomatic(FileCtx& ctx)
{
    const aafTimeStamp_t now = NowStamp();
    // Renewed with every save. The other values here are filled in only where they are absent, so
    // what a caller or an earlier save has set stays.
    SetPlain(ctx.header.get(), kAAFPropID_Header_LastModified, &now, sizeof now);
    if (!ctx.header->Find(kAAFPropID_Header_ByteOrder))
        SetInt(ctx.header.get(), kAAFPropID_Header_ByteOrder, 0x4949);
    if (!ctx.header->Find(kAAFPropID_Header_OperationalPattern))
        SetPlain(ctx.header.get(), kAAFPropID_Header_OperationalPattern, &kOpAtom, sizeof kOpAtom);
    for (const auto& id : RefsOf(ctx.header.get(), kAAFPropID_Header_IdentificationList)) {
        if (!id->Find(kAAFPropID_Identification_Date))
            SetPlain(id.get(), kAAFPropID_Identification_Date, &now, sizeof now);
        if (!id->Find(kAAFPropID_Identification_GenerationAUID)) {
            const aafUID_t g = NewInstanceId();
            SetPlain(id.get(), kAAFPropID_Identification_GenerationAUID, &g, sizeof g);
        }
    }
    Ref<ObjNode> content;
    if (FAILED(GetRef(ctx.header.get(), kAAFPropID_Header_Content, content)))
        return;
    DeriveContainers(ctx);
    for (const auto& mob : RefsOf(content.get(), kAAFPropID_ContentStorage_Mobs)) {
        if (!mob->Find(kAAFPropID_Mob_CreationTime))
            SetPlain(mob.get(), kAAFPropID_Mob_CreationTime, &now, sizeof now);
        if (!mob->Find(kAAFPropID_Mob_LastModified))
            SetPlain(mob.get(), kAAFPropID_Mob_LastModified, &now, sizeof now);
    }
}

// The essence containers: the SMPTE labels the file descriptors name, when the header names none.
void DeriveContainers(FileCtx& ctx)
{
    Ref<ObjNode> content;
    if (FAILED(GetRef(ctx.header.get(), kAAFPropID_Header_Content, content)))
        return;
    // Leaves a list that is already in the header alone. Otherwise each label from a descriptor is
    // taken once, in the order of the mobs, and when none qualifies the property stays absent
    // instead of becoming an empty list.
    if (!ctx.header->Find(kAAFPropID_Header_EssenceContainers)) {
        std::vector<aafUID_t> labels;
        for (const auto& mob : RefsOf(content.get(), kAAFPropID_ContentStorage_Mobs)) {
            Ref<ObjNode> desc;
            aafUID_t label{};
            if (SUCCEEDED(GetRef(mob.get(), kAAFPropID_SourceMob_EssenceDescription, desc)) &&
                SUCCEEDED(GetPlain(desc.get(), kAAFPropID_FileDescriptor_ContainerFormat, &label, sizeof label)) &&
                KeyOf(label)[0] == 0x06 && KeyOf(label)[4] == 0x04 &&
                std::find(labels.begin(), labels.end(), label) == labels.end())
                labels.push_back(label);
        }
        if (!labels.empty()) {
            std::vector<std::uint8_t> bytes(labels.size() * sizeof(aafUID_t));
            std::memcpy(bytes.data(), labels.data(), bytes.size());
            SetBytes(ctx.header.get(), kAAFPropID_Header_EssenceContainers, bytes.data(), bytes.size());
        }
    }
}

std::uint64_t RoundUp(std::uint64_t x, std::uint64_t grid)
{
    // Rounds up to a multiple of `grid`, which must not be 0: with 8192, 8193 becomes 16384 and
    // 8192 stays as it is.
    return (x + grid - 1) / grid * grid;
}

// The bytes from the header partition pack to the body partition: room for twice the
// metadata so far, the pack and the fill that puts the primer on the grid.
std::uint64_t HeaderAreaFor(std::uint64_t metadataSize)
{
    // 10,000 bytes of metadata come to 8192 + 2 * 10,180 = 28,552, so the minimum of 65,536 holds.
    // 40,000 bytes come to 88,552, which rounds up to 90,112. The body partition starts at this
    // offset, so the area cannot grow once the body is placed.
    return RoundUp(std::max<std::uint64_t>(kMinHeaderArea, kHeaderKag + 2 * (kPackSize + 16 * 4 + metadataSize)),
                   kHeaderKag);
}

// The header partition: pack, fill to the grid, primer and sets, fill to the end of its
// area. A header area of an earlier file too small for the aligning fill keeps the primer
// after the pack and declares no grid.
HRESULT HeaderBytes(FileCtx& ctx, Persistence& file, const Bytes& metadata, bool closed, Bytes& out)
{
    PackFields f;
    f.kind = 0x02;
    f.status = closed ? 0x04 : 0x01;
    f.kag = static_cast<std::uint32_t>(kHeaderKag);
    f.footer = closed ? file.footer : 0;
    const Bytes probe = PartitionPack(f, PatternOf(ctx), file.containers);
    // The final fill item needs a minimum size of its own, so metadata that would leave a smaller
    // rest is refused as well. Nothing has been written at this point.
    if (probe.size() + metadata.size() + kFillMinimum > file.headerArea)
        return Fail(aafres::kHeaderTooLarge, u"the header metadata has outgrown the area reserved for it");
    const bool aligned = kHeaderKag + metadata.size() + kFillMinimum <= file.headerArea;
    const std::uint64_t metadataStart = aligned ? kHeaderKag : probe.size();
    if (!aligned)
        f.kag = 1;
    // Counts from the primer to the end of the area and includes the fill at the end but not the
    // fill before the primer. In an area of 65,536 with the primer on the grid it is 57,344.
    f.headerBytes = file.headerArea - metadataStart;
    out = PartitionPack(f, PatternOf(ctx), file.containers);
    if (aligned)
        PutFill(out, metadataStart - out.size());
    out.insert(out.end(), metadata.begin(), metadata.end());
    PutFill(out, file.headerArea - out.size());
    return S_OK;
}

Bytes BodyPackBytes(FileCtx& ctx, Persistence& file, bool closed)
{
    PackFields f;
    f.kind = 0x03;
    f.status = closed ? 0x04 : 0x01;
    f.kag = static_cast<std::uint32_t>(file.bodyKag);
    f.self = file.bodyPack;
    // The header partition lies at offset 0, so the body's predecessor is 0.
    f.previous = 0;
    f.footer = closed ? file.footer : 0;
    f.bodySid = kBodySID;
    return PartitionPack(f, PatternOf(ctx), file.containers);
}

// The file mob of the essence data.
Ref<ObjNode> FileMobOf(FileCtx& ctx, const ObjNode* essence)
{
    aafMobID_t id{};
    Ref<ObjNode> content;
    // Null covers each way the search can fail: no mob identifier in the essence data, or no
    // content storage. EssenceKeyOf then keeps its default key.
    if (FAILED(GetPlain(essence, kAAFPropID_EssenceData_MobID, &id, sizeof id)) ||
        FAILED(GetRef(ctx.header.get(), kAAFPropID_Header_Content, content)))
        return Ref<ObjNode>();
    return FindByMobID(RefsOf(content.get(), kAAFPropID_ContentStorage_Mobs), kAAFPropID_Mob_MobID, id);
}

// The essence element key: its last four bytes are the file mob's track number (the physical
// number of its essence slot) when that is a full element number, else one picture element.
Key EssenceKeyOf(FileCtx& ctx, const ObjNode* essence)
{
    Key key = kEssenceElement;
    Ref<ObjNode> mob = essence ? FileMobOf(ctx, essence) : Ref<ObjNode>();
    if (!mob)
        return key;
    for (const auto& slot : RefsOf(mob.get(), kAAFPropID_Mob_Slots)) {
        std::int64_t number = 0;
        // A smaller number is an ordinary track number and leaves the default key in place. From
        // 0x01000000 up, all four bytes are in use: 0x16010201 gives the ending 16 01 02 01. The
        // first slot that qualifies decides.
        if (SUCCEEDED(GetInt(slot.get(), kAAFPropID_MobSlot_PhysicalTrackNumber, number)) && number >= 0x01000000) {
            for (int i = 0; i < 4; ++i)
                key[12 + i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
            break;
        }
    }
    return key;
}

// Fixes the body partition: the header area before it, the essence value on the grid.
HRESULT ReserveBody(FileCtx& ctx, Persistence& file, std::uint64_t metadataSize, const ObjNode* essence)
{
    file.headerArea = HeaderAreaFor(metadataSize);
    file.bodyPack = file.headerArea;
    const std::uint64_t packSize = kPackSize + 16 * file.containers.size();
    // With the smallest header area, the default grid and few labels, the body pack lies at 65,536
    // and the essence value at 73,728. The element key is then at 73,703 and its length at 73,719.
    // Later steps count back from `essenceValue` to find both.
    file.essenceValue = file.bodyPack + RoundUp(packSize + kFillMinimum + kEssenceHeadSize, file.bodyKag);
    Bytes head;
    PackFields f;
    f.kind = 0x02;
    f.status = 0x01;
    f.kag = static_cast<std::uint32_t>(kHeaderKag);
    head = PartitionPack(f, PatternOf(ctx), file.containers);
    // The header area holds an open, incomplete pack and fill for now, so the storage is a chain
    // of whole KLV items from the start. SaveFile writes the metadata over it.
    PutFill(head, file.headerArea - head.size());
    Bytes body = BodyPackBytes(ctx, file, false);
    PutFill(body, file.essenceValue - file.bodyPack - kEssenceHeadSize - body.size());
    if (!file.essenceKeySet)
        file.essenceKey = EssenceKeyOf(ctx, essence);
    const Key key = file.essenceKey;
    body.insert(body.end(), key.begin(), key.end());
    // Length 0 in nine bytes, because the essence is still to come.
    PutBER(body, 0, 9);
    if (HRESULT hr = WriteExact(file.storage, file.runIn, head.data(), head.size()); FAILED(hr))
        return hr;
    return WriteExact(file.storage, file.runIn + file.bodyPack, body.data(), body.size());
}

} // namespace

void SetErrorText(std::u16string text)
{
    t_errorText = std::move(text);
}

const std::u16string& ErrorText()
{
    return t_errorText;
}

StoredKind KindOfStorage(IAAFRandomRawStorage* storage)
{
    std::uint8_t head[16] = {};
    const std::uint64_t size = SizeOf(storage);
    if (size == 0)
        return StoredKind::Empty;
    // Tested before the search below, so that such a file gets an answer of its own and the reader
    // can say why it does not take it.
    if (size >= 8 && SUCCEEDED(ReadExact(storage, 0, head, 8)) && std::equal(head, head + 8, kStructuredStorage))
        return StoredKind::StructuredStorage;
    // The header partition pack within the run-in.
    Bytes window(static_cast<std::size_t>(std::min<std::uint64_t>(size, kRunInMax + 16)));
    if (FAILED(ReadExact(storage, 0, window.data(), window.size())))
        return StoredKind::Unknown;
    // The run-in may be up to 65,536 bytes, so the window has 16 more for a key that starts right
    // after the longest one. Only a header partition counts, byte 13 of the key being 0x02.
    for (std::size_t i = 0; i + 16 <= window.size(); ++i)
        if (IsPartitionKey(&window[i]) && window[i + 13] == 0x02)
            return StoredKind::Klv;
    return StoredKind::Unknown;
}

HRESULT AttachNewFile(const std::shared_ptr<FileCtx>& ctx, IAAFRandomRawStorage* storage)
{
    auto p = std::make_shared<Persistence>();
    // The file keeps the caller's storage for itself; the destructor of Persistence gives this
    // reference back.
    storage->AddRef();
    p->storage = storage;
    p->writable = true;
    ctx->persist = p;
    return S_OK;
}

// Moves the essence stream of a new file from memory to the storage. It is called when the
// stream's grid is set and again by SaveFile for essence still in memory. Values that need no such
// move return S_OK unchanged: a file without storage, a stream already placed, another property.
HRESULT PrepareStream(ObjNode* obj, const aafUID_t& pid, Value& v)
{
    auto file = obj->ctx ? obj->ctx->persist : nullptr;
    if (!file || v.backing || pid != kAAFPropID_EssenceData_Data)
        return S_OK;
    if (!file->writable || file->existing)
        return S_OK; // essence of a file opened for reading or modifying stays where it is
    // A body partition exists already but this value is not the one placed in it, so it belongs to
    // a second stream.
    if (file->bodyPack)
        return Fail(aafres::kIllegalValue, u"the file holds one essence stream");
    if (obj != BodyEssence(*obj->ctx))
        return S_OK; // not yet part of the file: held in memory until Save
    // A trial pass that only measures the metadata, to size the header area; its bytes are
    // dropped. Required properties are not checked, since the caller may still be filling the
    // objects in.
    MetadataWriter writer(*obj->ctx, *file);
    Bytes metadata;
    if (HRESULT hr = writer.Write(false, metadata); FAILED(hr))
        return hr;
    DeriveContainers(*obj->ctx);
    // The labels have to be settled before ReserveBody, because the room kept for the body pack
    // depends on their number.
    file->containers = ContainersOf(*obj->ctx);
    if (HRESULT hr = ReserveBody(*obj->ctx, *file, metadata.size(), obj); FAILED(hr))
        return hr;
    auto stream = std::make_shared<StorageStream>();
    stream->file = file;
    stream->base = file->runIn + file->essenceValue;
    stream->writable = true;
    // Bytes written before the stream joined the file go first.
    if (!v.bytes.empty()) {
        if (HRESULT hr = stream->WriteAt(0, v.bytes.data(), static_cast<std::uint32_t>(v.bytes.size())); FAILED(hr))
            return hr;
        v.bytes.clear();
    }
    // Set last, so a failed write above leaves the value with its bytes in memory.
    v.backing = stream;
    return S_OK;
}

// Completes the file. An existing file gets a new header and nothing else. For a new one the order
// is: make the metadata, place the essence if it is still in memory, check that all fits, then
// write essence length, fill, footer with index and random index pack, and last the closed header
// and body packs.
HRESULT SaveFile(const std::shared_ptr<FileCtx>& ctxPtr)
{
    FileCtx& ctx = *ctxPtr;
    auto file = ctx.persist;
    if (!file)
        return S_OK; // memory files without storage keep their objects only
    if (!file->writable)
        return aafres::kNotOpen;
    FillAutomatic(ctx);
    // An existing file keeps the labels of its own packs when it has any, as its other packs are
    // not rewritten here.
    if (file->containers.empty() || !file->existing)
        file->containers = ContainersOf(ctx);
    MetadataWriter writer(ctx, *file);
    Bytes metadata;
    if (HRESULT hr = writer.Write(true, metadata); FAILED(hr))
        return hr;

    if (file->existing) {
        // Modify: the header is rewritten in its own area or not at all.
        Bytes header;
        if (HRESULT hr = HeaderBytes(ctx, *file, metadata, true, header); FAILED(hr))
            return hr;
        // The bytes are exactly as long as the header area, so the partition after it keeps its
        // place and the offsets in the file stay right.
        if (HRESULT hr = WriteExact(file->storage, file->runIn, header.data(), header.size()); FAILED(hr))
            return hr;
        return file->storage->Synchronize();
    }

    ObjNode* essence = BodyEssence(ctx);
    ValuePtr data = essence ? essence->Find(kAAFPropID_EssenceData_Data) : nullptr;
    // An OP-Atom file holds one essence stream: bytes of a second one would be lost.
    Ref<ObjNode> content;
    if (SUCCEEDED(GetRef(ctx.header.get(), kAAFPropID_Header_Content, content)))
        for (const auto& other : RefsOf(content.get(), kAAFPropID_ContentStorage_EssenceData))
            if (other.get() != essence)
                if (ValuePtr v = other->Find(kAAFPropID_EssenceData_Data); v && StreamSize(*v))
                    return Fail(aafres::kIllegalValue, u"the file holds one essence stream; a second one has bytes");
    if (data && !data->backing) {
        // Essence held in memory: the body partition is fixed now.
        if (HRESULT hr = PrepareStream(essence, kAAFPropID_EssenceData_Data, *data); FAILED(hr))
            return hr;
    }
    // Without a body the area can be sized afresh at each save. With one it was fixed by
    // ReserveBody.
    if (!file->bodyPack)
        file->headerArea = HeaderAreaFor(metadata.size());
    // Made only to learn whether the metadata fits, before the essence length and the footer are
    // written. The real header is built below, when the footer's offset is known.
    Bytes probe;
    if (HRESULT hr = HeaderBytes(ctx, *file, metadata, true, probe); FAILED(hr))
        return hr;
    // The room between pack and essence was fixed when the body was reserved, and container labels
    // may have been added since. The pack, a fill and the element's key and length must still go
    // in.
    if (file->bodyPack &&
        BodyPackBytes(ctx, *file, true).size() + kFillMinimum + kEssenceHeadSize > file->essenceValue - file->bodyPack)
        return Fail(aafres::kHeaderTooLarge, u"the body partition pack has outgrown the space before the essence");

    // The essence length, then the footer after the essence on the body grid.
    std::uint64_t essenceLength = data && data->backing ? data->backing->Size() : 0;
    std::uint64_t footer = file->headerArea;
    if (file->bodyPack) {
        Bytes length;
        PutBER(length, essenceLength, 9);
        if (HRESULT hr = WriteExact(file->storage, file->runIn + file->essenceValue - 9, length.data(), length.size());
            FAILED(hr))
            return hr;
        const std::uint64_t end = file->essenceValue + essenceLength;
        // The grid counts from the body pack, not from the start of the file. Without a body the
        // footer follows the header area directly.
        footer = end + FillTo(end - file->bodyPack, file->bodyKag);
        if (footer > end) {
            Bytes fill;
            PutFill(fill, footer - end);
            if (HRESULT hr = WriteExact(file->storage, file->runIn + end, fill.data(), fill.size()); FAILED(hr))
                return hr;
        }
    }
    file->footer = footer;

    Bytes index;
    if (essence)
        if (ValuePtr idx = essence->Find(kAAFPropID_EssenceData_SampleIndex))
            index = idx->bytes;
    PackFields f;
    f.kind = 0x04;
    f.status = 0x04;
    f.kag = static_cast<std::uint32_t>(file->footerKag);
    f.self = footer;
    // Without a body partition `bodyPack` is 0, which is also the offset of the header partition,
    // the footer's predecessor in that case.
    f.previous = file->bodyPack;
    f.footer = footer;
    f.indexSid = index.empty() ? 0 : kIndexSID;
    Bytes tail = PartitionPack(f, PatternOf(ctx), file->containers);
    file->indexStart = 0;
    if (!index.empty()) {
        // Fill puts the first index segment on the footer's grid. With one container label the
        // pack is 124 bytes, so a grid of 512 takes 388 bytes of fill and the index starts 512
        // bytes into the footer.
        if (std::uint64_t gap = FillTo(tail.size(), file->footerKag))
            PutFill(tail, gap);
        file->indexStart = footer + tail.size();
        tail.insert(tail.end(), index.begin(), index.end());
    }
    // The random index pack ends the file; a shorter tail than before is padded to the old end.
    const std::size_t partitions = file->bodyPack ? 3 : 2;
    // Key, length, 12 bytes per partition and the closing four-byte size: 60 bytes with a body
    // partition, 48 without.
    const std::uint64_t ripSize = 16 + 4 + 12 * partitions + 4;
    std::uint64_t gap = FillTo(tail.size(), file->footerKag);
    // The size counts what the storage still holds back: a failure to write that out is the save's.
    aafUInt64 oldSize = 0;
    if (HRESULT hr = file->storage->GetSize(&oldSize); FAILED(hr))
        return hr;
    const std::uint64_t fileEnd = file->runIn + footer + tail.size() + gap + ripSize;
    // The random index pack has to end where the storage ends, as the reader looks for nothing
    // after it. When this save is shorter than the last, the fill grows by the difference. A
    // difference too small for a fill item is stretched by whole grid steps, and the file then
    // ends past the old end.
    if (fileEnd < oldSize) {
        gap += oldSize - fileEnd;
        while (gap < kFillMinimum)
            gap += file->footerKag;
    }
    if (gap)
        PutFill(tail, gap);
    // IndexByteCount runs from the first index segment to the end of the fill after
    // it; the fill that puts the segment on the grid belongs to the pack. Counted
    // from the pack's end, readers look for the index past the end of the file and
    // take it for truncated.
    if (!index.empty())
        PatchBE(tail, 16 + 4 + 40, tail.size() - static_cast<std::size_t>(file->indexStart - footer), 8);
    PutKey(tail, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00});
    PutBER(tail, 12 * partitions + 4, 4);
    // Each entry is a stream identifier and an offset from the header partition. Header and footer
    // carry no essence and are listed under 0.
    PutBE(tail, 0, 4);
    PutBE(tail, 0, 8);
    if (file->bodyPack) {
        PutBE(tail, kBodySID, 4);
        PutBE(tail, file->bodyPack, 8);
    }
    PutBE(tail, 0, 4);
    PutBE(tail, footer, 8);
    PutBE(tail, ripSize, 4);
    // The footer goes out before the closed header, so the header does not point to a footer that
    // is not there yet. On a first save that fails up to here, the packs in the storage are still
    // those marked open.
    if (HRESULT hr = WriteExact(file->storage, file->runIn + footer, tail.data(), tail.size()); FAILED(hr))
        return hr;

    Bytes header;
    if (HRESULT hr = HeaderBytes(ctx, *file, metadata, true, header); FAILED(hr))
        return hr;
    if (HRESULT hr = WriteExact(file->storage, file->runIn, header.data(), header.size()); FAILED(hr))
        return hr;
    if (file->bodyPack) {
        // The pack and the fill up to the essence key: the pack grows with the container labels.
        Bytes body = BodyPackBytes(ctx, *file, true);
        // Ends right before the element key, 25 bytes ahead of the essence. The key from
        // ReserveBody or SetStreamLabel and the length patched above stay as they are.
        PutFill(body, file->essenceValue - kEssenceHeadSize - file->bodyPack - body.size());
        if (HRESULT hr = WriteExact(file->storage, file->runIn + file->bodyPack, body.data(), body.size()); FAILED(hr))
            return hr;
    }
    return file->storage->Synchronize();
}

// ---- reading -----------------------------------------------------------------------------------

namespace {

// One local set of the header, cut into items but not yet made an object. `raw` and the offsets
// belong together: the item positions count within it, so it must not be changed once they are
// taken.
struct ParsedSet {
    Key key{};
    Bytes raw; // the whole KLV, for sets kept unchanged
    std::size_t valueAt = 0;
    struct RawTagItem {
        std::uint16_t tag;
        std::size_t offset, size; // within raw
    };
    std::vector<RawTagItem> items;
    int state = 0; // 0 unbuilt, 1 building, 2 built
};

// Builds the objects of a file in stages that share the members below: Walk goes through the KLV
// items and notes partitions, essence, index and metadata; ParseMetadata reads the primer and
// sorts the sets by InstanceUID; Build makes objects from the preface down. DecodeLateItem uses it
// a second way, without a storage: it loads the kept sets and builds single ones on demand, which
// reads nothing from the storage.
class FileReader {
public:
    FileReader(IAAFRandomRawStorage* storage, std::shared_ptr<FileCtx> ctx, std::shared_ptr<Persistence> file)
        : m_s(storage), m_ctx(std::move(ctx)), m_file(std::move(file))
    {
    }

    HRESULT Read()
    {
        const std::uint64_t size = SizeOf(m_s);
        // Asked first because such a file would otherwise fail with no more than "no header
        // partition".
        if (KindOfStorage(m_s) == StoredKind::StructuredStorage)
            return Fail(aafres::kFileKindNotSupported,
                        u"structured-storage AAF files are not read by this library; only the KLV (MXF) kind is");
        if (HRESULT hr = FindRunIn(size); FAILED(hr))
            return hr;
        if (HRESULT hr = Walk(size); FAILED(hr))
            return hr;
        if (HRESULT hr = ParseMetadata(); FAILED(hr))
            return hr;
        return Build();
    }

    // Later decoding: the sets a file kept, read with its primer, made objects on demand.
    void TakeKeptSets(const Persistence& file)
    {
        m_primer = file.primer;
        for (const auto& k : file.keptSets)
            AddSet(k.raw, k.valueAt);
    }
    HRESULT BuildKept(const aafUID_t& id, Ref<ObjNode>& out)
    {
        // A set whose class is still unknown is a failure here, unlike in a normal read. It makes
        // DecodeValue fail, so the raw item stays where it is and can be tried again after a class
        // is registered.
        bool unknown = false;
        HRESULT hr = BuildSet(id, out, unknown);
        return SUCCEEDED(hr) && unknown ? aafres::kNoSuchDefinition : hr;
    }
    bool Built(const aafUID_t& id) const
    {
        auto it = m_sets.find(id);
        return it != m_sets.end() && it->second.state == 2;
    }

private:
    HRESULT Bad(const std::string& what) { return Fail(aafres::kBadFile, Ascii("not a readable MXF file: " + what)); }

    HRESULT FindRunIn(std::uint64_t size)
    {
        Bytes window(static_cast<std::size_t>(std::min<std::uint64_t>(size, kRunInMax + 16)));
        if (window.size() < 16)
            return Bad("too short");
        if (FAILED(ReadExact(m_s, 0, window.data(), window.size())))
            return Bad("unreadable");
        for (std::size_t i = 0; i + 16 <= window.size(); ++i)
            if (IsPartitionKey(&window[i]) && window[i + 13] == 0x02) {
                m_file->runIn = i;
                return S_OK;
            }
        return Bad("no header partition");
    }

    struct Partition {
        std::uint64_t offset = 0, headerBytes = 0, indexBytes = 0, footer = 0;
        std::uint32_t bodySid = 0, indexSid = 0;
        std::uint8_t kind = 0;
        std::vector<aafUID_t> containers;
    };

    HRESULT Walk(std::uint64_t size)
    {
        std::uint64_t pos = m_file->runIn;
        Partition* current = nullptr;
        bool sawRip = false;
        while (pos < size) {
            if (sawRip)
                return Bad("bytes after the random index pack");
            std::uint8_t head[25] = {};
            // A key of 16 bytes and the longest BER length, nine. The last item of a file may be
            // shorter than that, so 17 bytes are enough to go on: the key and a one-byte length.
            const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(25, size - pos));
            if (avail < 17)
                return Bad("truncated key");
            if (FAILED(ReadExact(m_s, pos, head, avail)))
                return Bad("unreadable");
            if (!HasPrefix(head, {0x06, 0x0E, 0x2B, 0x34}))
                return Bad("lost KLV sync");
            std::uint64_t length = 0;
            unsigned used = 0;
            if (!GetBER(head + 16, avail - 16, length, used))
                return Bad("bad BER length");
            const std::uint64_t value = pos + 16 + used;
            // Written as a subtraction, since adding a huge length to the position could wrap
            // round and pass.
            if (length > size - value)
                return Bad("truncated item");
            const std::uint8_t* key = head;
            if (IsPartitionKey(key)) {
                Partition p;
                if (length < 88 || length > (1u << 20))
                    return Bad("bad partition pack");
                Bytes v(static_cast<std::size_t>(length));
                if (FAILED(ReadExact(m_s, value, v.data(), v.size())))
                    return Bad("unreadable");
                p.kind = key[13];
                p.offset = pos - m_file->runIn;
                // Offsets in a pack count from the header partition, so a pack that states another
                // place than its own shows a damaged or shifted file.
                if (GetBE(&v[8], 8) != p.offset)
                    return Bad("ThisPartition does not match its place");
                if (GetBE(&v[16], 8) > p.offset)
                    return Bad("PreviousPartition points forward");
                p.footer = GetBE(&v[24], 8);
                p.headerBytes = GetBE(&v[32], 8);
                p.indexBytes = GetBE(&v[40], 8);
                p.indexSid = static_cast<std::uint32_t>(GetBE(&v[48], 4));
                p.bodySid = static_cast<std::uint32_t>(GetBE(&v[60], 4));
                const std::uint64_t count = GetBE(&v[80], 4), elementSize = GetBE(&v[84], 4);
                if (count > (length - 88) / 16 || (count && elementSize != 16))
                    return Bad("bad essence-container batch");
                for (std::uint64_t i = 0; i < count; ++i)
                    p.containers.push_back(GetUL(&v[88 + 16 * i]));
                if (p.headerBytes > size - value - length)
                    return Bad("header byte count past the end");
                m_partitions.push_back(p);
                // Taken anew after each push_back, because a growing vector moves its elements and
                // an older pointer would dangle.
                current = &m_partitions.back();
                if (p.kind == 0x04)
                    m_file->footer = p.offset;
                // The first partition that is not a header marks the end of the header area, which
                // is all the room a later save in place has.
                if (p.kind != 0x02 && m_partitions.size() > 1 && m_file->headerArea == 0)
                    m_file->headerArea = p.offset;
                // Metadata is read from the first partition that has any; copies in later
                // partitions are walked over.
                if (!m_metaPartition && p.headerBytes) {
                    m_metaPartition = true;
                    m_metaStart = value + length;
                    m_metaEnd = m_metaStart + p.headerBytes;
                    m_metaBytes = p.headerBytes;
                }
            } else if (!current) {
                return Bad("an item before the header partition");
            } else if (IsRipKey(key)) {
                if (length < 4 || (length - 4) % 12 || pos + 16 + used + length != size)
                    return Bad("bad random index pack");
                sawRip = true;
            } else if (IsEssenceKey(key)) {
                // The first essence element in a partition with a body stream is taken as the
                // file's essence, and only its place and length are noted. The bytes are read
                // later through StorageStream.
                if (current->bodySid && !m_haveEssence) {
                    m_haveEssence = true;
                    m_file->bodyPack = current->offset;
                    m_file->essenceValue = value - m_file->runIn;
                    std::memcpy(m_file->essenceKey.data(), key, 16);
                    m_file->essenceKeySet = true;
                    m_essenceLength = length;
                }
            } else if (IsIndexKey(key) && current->indexSid) {
                if (length > (64u << 20))
                    return Bad("index segment too large");
                Bytes seg(16 + used + static_cast<std::size_t>(length));
                if (FAILED(ReadExact(m_s, pos, seg.data(), seg.size())))
                    return Bad("unreadable");
                if (m_index.empty())
                    m_file->indexStart = pos - m_file->runIn;
                // Segments are joined with their keys and lengths, and SaveFile writes such a run
                // back as it is. The two lists keep each segment's place in it for CheckIndex.
                m_index.insert(m_index.end(), seg.begin(), seg.end());
                m_indexSegments.push_back({value - pos, seg.size()});
                m_indexBytesAt.push_back(m_index.size() - seg.size());
            } else if (m_metaPartition && pos == m_metaStart && IsFillKey(key) && !m_metaSeen) {
                // Fill after the pack: the header byte count starts after it.
                m_metaStart = value + length;
                m_metaEnd = m_metaStart + m_metaBytes;
            } else if (m_metaPartition && pos >= m_metaStart && pos < m_metaEnd) {
                m_metaSeen = true;
                if (value + length > m_metaEnd)
                    return Bad("a header item runs past the header");
                if (!IsFillKey(key)) {
                    if (length > (64u << 20))
                        return Bad("header item too large");
                    Bytes klvBytes(16 + used + static_cast<std::size_t>(length));
                    if (FAILED(ReadExact(m_s, pos, klvBytes.data(), klvBytes.size())))
                        return Bad("unreadable");
                    m_metaItems.push_back({klvBytes, 16 + used});
                }
            }
            pos = value + length;
        }
        if (m_partitions.empty())
            return Bad("no partitions");
        // A file with no partition after the header gives the header all of the remaining bytes.
        if (!m_file->headerArea)
            m_file->headerArea = size - m_file->runIn;
        if (!m_metaPartition)
            return Bad("no header metadata");
        if (m_file->footer == 0 && m_partitions.back().kind == 0x04)
            m_file->footer = m_partitions.back().offset;
        return CheckIndex();
    }

    // Every index entry must point inside the essence.
    HRESULT CheckIndex()
    {
        for (std::size_t s = 0; s < m_indexSegments.size(); ++s) {
            const std::uint8_t* v = m_index.data() + m_indexBytesAt[s] + m_indexSegments[s].first;
            const std::uint8_t* end = m_index.data() + m_indexBytesAt[s] + m_indexSegments[s].second;
            while (v < end) {
                if (end - v < 4)
                    return Bad("truncated index item");
                const std::uint16_t tag = static_cast<std::uint16_t>(GetBE(v, 2));
                const std::uint16_t len = static_cast<std::uint16_t>(GetBE(v + 2, 2));
                // The length is checked against what is left of the segment before the item is
                // looked at, so the steps through `v` stay inside the buffer.
                if (len > end - v - 4)
                    return Bad("an index item runs past its set");
                if (tag == 0x3F0A) {
                    if (len < 8)
                        return Bad("bad index entry array");
                    const std::uint64_t count = GetBE(v + 4, 4), entry = GetBE(v + 8, 4);
                    // An entry has three bytes before its 8-byte stream offset, so fewer than 11
                    // cannot hold it. The offset is read at 12 + i * entry + 3: four bytes of item
                    // header, eight of batch header, then the entries. An offset equal to the
                    // essence length is accepted.
                    if (entry < 11 || count > (len - 8u) / entry)
                        return Bad("bad index entry array");
                    for (std::uint64_t i = 0; i < count; ++i)
                        if (GetBE(v + 12 + i * entry + 3, 8) > m_essenceLength)
                            return Bad("an index offset past the essence");
                }
                v += 4 + len;
            }
        }
        return S_OK;
    }

    HRESULT ParseMetadata()
    {
        bool primerSeen = false;
        // Only sorts and checks. No item is decoded here, because the decoding needs the whole
        // primer, and that must not depend on where the primer stands among the items.
        for (auto& [bytes, valueAt] : m_metaItems) {
            const std::uint8_t* key = bytes.data();
            const std::uint8_t* v = bytes.data() + valueAt;
            const std::size_t n = bytes.size() - valueAt;
            if (IsPrimerKey(key)) {
                if (n < 8)
                    return Bad("bad primer pack");
                const std::uint64_t count = GetBE(v, 4), size = GetBE(v + 4, 4);
                if (size != 18 || count > (n - 8) / 18)
                    return Bad("bad primer pack");
                for (std::uint64_t i = 0; i < count; ++i)
                    m_primer[static_cast<std::uint16_t>(GetBE(v + 8 + 18 * i, 2))] = GetUL(v + 10 + 18 * i);
                primerSeen = true;
                continue;
            }
            if (!IsLocalSetKey(key)) {
                m_darkItems.push_back(bytes); // kept unchanged
                continue;
            }
            if (HRESULT hr = AddSet(bytes, valueAt); FAILED(hr))
                return hr;
        }
        if (!primerSeen)
            return Bad("no primer pack");
        if (IsZero(m_preface))
            return Bad("no preface");
        return S_OK;
    }

    // A local set's items, by InstanceUID.
    HRESULT AddSet(const Bytes& bytes, std::size_t valueAt)
    {
        const std::uint8_t* key = bytes.data();
        const std::uint8_t* v = bytes.data() + valueAt;
        const std::size_t n = bytes.size() - valueAt;
        ParsedSet set;
        std::memcpy(set.key.data(), key, 16);
        aafUID_t instance{};
        bool hasInstance = false;
        std::size_t at = 0;
        while (at < n) {
            if (n - at < 4)
                return Bad("truncated set item");
            const std::uint16_t tag = static_cast<std::uint16_t>(GetBE(v + at, 2));
            const std::uint16_t len = static_cast<std::uint16_t>(GetBE(v + at + 2, 2));
            if (len > n - at - 4)
                return Bad("an item runs past its set");
            // The InstanceUID becomes the set's key in `m_sets` and is not listed among the items,
            // as WriteObject writes it from the object. One of another length than 16 is an
            // ordinary item, and the set then fails for want of an identifier.
            if (tag == kTagInstance && len == 16) {
                instance = GetUL(v + at + 4);
                hasInstance = true;
            } else {
                set.items.push_back({tag, valueAt + at + 4, len});
            }
            at += 4 + len;
        }
        set.raw = bytes;
        if (!hasInstance)
            return Bad("a set without InstanceUID");
        // References go by InstanceUID, so with two sets under one identifier it would be open
        // which of them is meant.
        if (m_sets.count(instance))
            return Bad("two sets with one InstanceUID");
        // Recognises the preface by its key and remembers it as the root from which Build starts.
        if (key[13] == 0x01 && key[14] == 0x2F && key[12] == 0x01)
            m_preface = instance;
        m_order.push_back(instance);
        set.valueAt = valueAt;
        m_sets.emplace(instance, std::move(set));
        return S_OK;
    }

    ClassDef* ClassOfKey(const Key& key)
    {
        Key k = key;
        if (k[5] != 0x53)
            return nullptr;
        k[5] = 0x06;
        k[7] = 0x01; // set keys are registered under version 1
        ClassDef* c = m_ctx->dict.Class(GetUL(k.data()));
        // An abstract class cannot be the class of an object, so its key counts as unknown.
        return c && c->concrete ? c : nullptr;
    }

    // The class an object-class item names, when this dictionary defines it as a
    // concrete class under the set key's class; else the set key's own class.
    ClassDef* ClassOfSet(const ParsedSet& set)
    {
        // The counterpart of the class item from WriteObject. The named class must descend from
        // the class of the key; otherwise the item could turn a set into an object of an unrelated
        // kind. In each case that does not fit, the set key decides.
        for (const auto& item : set.items) {
            if (item.tag != kTagObjectClass || item.size != 16)
                continue;
            ClassDef* named = m_ctx->dict.Class(GetUL(set.raw.data() + item.offset));
            if (!named || !named->concrete)
                break;
            Key k = set.key;
            if (k[5] != 0x53)
                break;
            k[5] = 0x06;
            k[7] = 0x01;
            const ClassDef* keyed = m_ctx->dict.Class(GetUL(k.data()));
            if (keyed && named->IsA(keyed->id))
                return named;
            break;
        }
        return ClassOfKey(set.key);
    }

    // The property an item's tag stands for: by the primer, else a fixed tag we know.
    HRESULT ResolveTag(std::uint16_t tag, bool& hasId, aafUID_t& pid)
    {
        // Fixed tags mean the same in every file, whatever label another writer's primer gives them.
        if (tag < 0x8000)
            if (const aafUID_t* p = PidOfStaticTag(tag)) {
                hasId = true;
                pid = *p;
                return S_OK;
            }
        if (auto it = m_primer.find(tag); it != m_primer.end()) {
            hasId = true;
            pid = CurrentLabelOf(it->second);
            return S_OK;
        }
        // A dynamic tag has a meaning only through the primer of its file. Without an entry the
        // item cannot even be kept under a label, so the file is refused. An unlisted tag below
        // 0x8000 is kept by its number instead.
        if (tag >= 0x8000)
            return Bad("dynamic tag missing from the primer");
        if (const aafUID_t* p = PidOfStaticTag(tag)) {
            hasId = true;
            pid = *p;
            return S_OK;
        }
        hasId = false;
        return S_OK;
    }

    // Builds the object of a set; strong references form a tree, so each set is taken once.
    HRESULT BuildSet(const aafUID_t& instance, Ref<ObjNode>& out, bool& unknown)
    {
        unknown = false;
        auto it = m_sets.find(instance);
        if (it == m_sets.end())
            return Bad("a dangling strong reference");
        ParsedSet& set = it->second;
        // State 1 means the set is still being built further up the call chain, so it refers back
        // to itself. State 2 means it already has an owner, and an object can have just one.
        if (set.state == 1)
            return Bad("a cycle of strong references");
        if (set.state == 2)
            return Bad("a set referenced twice");
        if (m_depth >= kMaxNesting)
            return Bad("sets nested too deeply");
        ClassDef* cls = ClassOfSet(set);
        if (!cls) {
            unknown = true; // kept as it stands with the item referring to it
            return S_OK;
        }
        // Marked before the items are decoded, as their references lead back into this method.
        set.state = 1;
        ++m_depth;
        // Counts the level down again on each way out, the early returns included.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        Ref<ObjNode> obj(new ObjNode(m_ctx, cls));
        obj->instanceId = instance;
        for (const auto& item : set.items)
            if (item.tag == kTagObjectClass && item.size == 16) {
                const aafUID_t named = GetUL(set.raw.data() + item.offset);
                // The file names a class this dictionary does not know. The name is kept with the
                // object, so WriteObject can write it again and AdoptRegisteredClass can change
                // the object over once the class is defined.
                if (named != cls->id && !m_ctx->dict.Class(named))
                    obj->namedClass = named;
            }
        const bool isHeader = cls->id == kAAFClassID_Header;
        const bool isEssence = cls->IsA(kAAFClassID_EssenceData);
        for (const auto& item : set.items) {
            if (item.tag == kTagObjectClass)
                continue; // written anew when the class needs it
            if ((isHeader && item.tag == kTagVersion) ||
                (isEssence && (item.tag == kTagIndexSID || item.tag == kTagBodySID)))
                continue; // written anew by each save
            bool hasId = false;
            aafUID_t pid{};
            if (HRESULT hr = ResolveTag(item.tag, hasId, pid); FAILED(hr))
                return hr;
            const std::uint8_t* p = set.raw.data() + item.offset;
            const PropertyDef* def = hasId ? cls->FindProperty(pid) : nullptr;
            bool keptChild = false;
            ValuePtr value;
            if (def) {
                // Called by DecodeValue for each strong reference in the item. A child of an
                // unknown class does not stop the read: the flag makes the code below keep this
                // item as raw bytes.
                ChildResolver child = [&](const aafUID_t& id, Ref<ObjNode>& c) -> HRESULT {
                    bool unknownChild = false;
                    if (HRESULT hr = BuildSet(id, c, unknownChild); FAILED(hr))
                        return hr;
                    if (unknownChild) {
                        keptChild = true;
                        m_keptByItem.insert(id);
                    }
                    return S_OK;
                };
                HRESULT hr = DecodeValue(m_ctx->dict, def->type, p, item.size, child, value);
                // A bad-file result comes from a set further down and has its text already, so it
                // is passed on. Other failures get a text that names the item's tag.
                if (hr == aafres::kBadFile)
                    return hr;
                if (FAILED(hr))
                    return Bad("the item " + std::to_string(item.tag) + " does not fit its property");
            }
            // Kept raw when the class does not have this property or a child could not be built.
            // DecodeLateItem tries these items again after the dictionary has grown.
            if (!def || keptChild) {
                ObjNode::RawItem raw;
                raw.tag = item.tag;
                raw.hasId = hasId;
                raw.pid = pid;
                raw.bytes.assign(p, p + item.size);
                obj->rawItems.push_back(std::move(raw));
                continue;
            }
            // The owner is set when the value is known to stay with this object.
            if (value->object)
                value->object->owner = obj.get();
            for (const auto& e : value->elements)
                if (e->object)
                    e->object->owner = obj.get();
            obj->props.emplace_back(pid, value);
        }
        set.state = 2;
        out = obj;
        return S_OK;
    }

    HRESULT Build()
    {
        Ref<ObjNode> header;
        bool unknown = false;
        if (HRESULT hr = BuildSet(m_preface, header, unknown); FAILED(hr))
            return hr;
        if (unknown || !header || header->cls->id != kAAFClassID_Header)
            return Bad("no preface");
        header->inFile = true;
        m_ctx->header = header;
        Ref<ObjNode> content;
        if (FAILED(GetRef(header.get(), kAAFPropID_Header_Content, content)))
            return Bad("no content storage");
        for (const auto& mob : RefsOf(content.get(), kAAFPropID_ContentStorage_Mobs))
            mob->inFile = true;
        // Sets the objects do not reach stay as they are and are written back unchanged.
        for (const auto& id : m_order) {
            ParsedSet& s = m_sets.at(id);
            if (s.state != 2)
                m_file->keptSets.push_back({id, s.raw, s.valueAt});
        }
        for (auto& d : m_darkItems)
            m_file->unknownSets.push_back(d);
        // Labels come from the first partition pack. Keeping the primer with the file is what lets
        // DecodeLateItem resolve tags long after this reader is gone.
        m_file->containers = m_partitions.front().containers;
        m_file->primer = m_primer;
        // The essence and its index belong to the first essence data.
        if (ObjNode* essence = BodyEssence(*m_ctx)) {
            essence->inFile = true;
            const PropertyDef* dataDef = PropOf(essence, kAAFPropID_EssenceData_Data);
            const PropertyDef* indexDef = PropOf(essence, kAAFPropID_EssenceData_SampleIndex);
            if (!dataDef || !indexDef)
                return Bad("the essence data is not of its class");
            auto data = MakeValue(dataDef->type);
            // The essence stays in the storage and is read on demand through a stream that refuses
            // writing. A file without an essence element gets an empty data value, so the property
            // is present all the same.
            if (m_haveEssence) {
                auto stream = std::make_shared<StorageStream>();
                stream->file = m_file;
                stream->base = m_file->runIn + m_file->essenceValue;
                stream->size = m_essenceLength;
                stream->writable = false;
                data->backing = stream;
            }
            essence->props.emplace_back(kAAFPropID_EssenceData_Data, data);
            if (!m_index.empty()) {
                auto index = MakeValue(indexDef->type);
                index->bytes = m_index;
                essence->props.emplace_back(kAAFPropID_EssenceData_SampleIndex, index);
            }
        }
        return S_OK;
    }

    IAAFRandomRawStorage* m_s;
    std::shared_ptr<FileCtx> m_ctx;
    std::shared_ptr<Persistence> m_file;
    std::vector<Partition> m_partitions;
    bool m_metaPartition = false;
    std::uint64_t m_metaStart = 0, m_metaEnd = 0, m_metaBytes = 0;
    bool m_metaSeen = false;
    std::vector<std::pair<Bytes, std::size_t>> m_metaItems;
    std::vector<Bytes> m_darkItems;
    bool m_haveEssence = false;
    std::uint64_t m_essenceLength = 0;
    Bytes m_index;
    std::vector<std::pair<std::size_t, std::size_t>> m_indexSegments; // value offset within the KLV, KLV size
    std::vector<std::size_t> m_indexBytesAt;
    std::map<std::uint16_t, aafUID_t> m_primer;
    std::map<aafUID_t, ParsedSet> m_sets;
    std::vector<aafUID_t> m_order;
    std::set<aafUID_t> m_keptByItem;
    int m_depth = 0;
    static constexpr int kMaxNesting = 200; // far deeper than any chain; bounds the reader's stack
    aafUID_t m_preface{};
};

} // namespace

HRESULT ReadExistingFile(IAAFRandomRawStorage* storage, bool writable, std::shared_ptr<FileCtx>& out)
{
    auto ctx = NewFileCtx();
    auto file = std::make_shared<Persistence>();
    storage->AddRef();
    file->storage = storage;
    file->writable = writable;
    // Limits what saving does: SaveFile then rewrites the header alone, and PrepareStream leaves
    // the essence where it is.
    file->existing = true;
    // Set before reading, because the reader fills in the same Persistence through its own
    // pointer.
    ctx->persist = file;
    FileReader reader(storage, ctx, file);
    if (HRESULT hr = reader.Read(); FAILED(hr)) {
        ctx->Teardown();
        return hr;
    }
    ctx->writable = writable;
    // Handed out on success only; after a failure the caller's pointer is as it was.
    out = ctx;
    return S_OK;
}

namespace {

enum class StreamRole { Other, Essence, Index };

// Tells a stream's part in the file by the address of its value among the properties of the file's
// essence data. An equal copy of the value would be Other, and so is any stream of a second
// essence data.
StreamRole RoleOf(FileCtx& ctx, const Value* stream)
{
    ObjNode* essence = ctx.header ? BodyEssence(ctx) : nullptr;
    if (!essence || !stream)
        return StreamRole::Other;
    for (const auto& [pid, v] : essence->props)
        if (v.get() == stream)
            return pid == kAAFPropID_EssenceData_Data          ? StreamRole::Essence
                   : pid == kAAFPropID_EssenceData_SampleIndex ? StreamRole::Index
                                                               : StreamRole::Other;
    return StreamRole::Other;
}

} // namespace

HRESULT SetStreamLabel(FileCtx& ctx, const Value* stream, const aafUID_t& label)
{
    auto file = ctx.persist;
    if (!file || RoleOf(ctx, stream) != StreamRole::Essence)
        return S_OK; // the index is written as the segments it holds; other streams stay in their sets
    const Key key = KeyOf(label);
    if (!IsEssenceKey(key.data()))
        return Fail(aafres::kIllegalValue, u"an essence stream is written under an essence element key");
    file->essenceKey = key;
    file->essenceKeySet = true;
    // The body partition has its key already, and SaveFile does not write that key again, so it is
    // replaced in place, 25 bytes before the essence. When no body exists yet, ReserveBody uses
    // the remembered key.
    if (file->bodyPack && file->writable && !file->existing)
        return WriteExact(file->storage, file->runIn + file->essenceValue - kEssenceHeadSize, key.data(), key.size());
    return S_OK;
}

HRESULT SetStreamNumber(FileCtx& ctx, const Value* stream, std::uint32_t number)
{
    auto file = ctx.persist;
    if (!file)
        return S_OK;
    // The number is a grid size and RoundUp divides by it, so 0 is refused. The upper limit is
    // 1,048,576.
    if (number == 0 || number > (1u << 20))
        return aafres::kIllegalValue;
    switch (RoleOf(ctx, stream)) {
    case StreamRole::Essence: {
        if (file->bodyPack) // fixed once the body partition is written
            return S_OK;
        // Must be set before PrepareStream, whose ReserveBody places the essence by it. After that
        // the grid is fixed, and a later call succeeds without effect.
        file->bodyKag = number;
        // Setting the grid places the stream: its offset is known from now on.
        ObjNode* essence = BodyEssence(ctx);
        ValuePtr v = essence->Find(kAAFPropID_EssenceData_Data);
        return v ? PrepareStream(essence, kAAFPropID_EssenceData_Data, *v) : S_OK;
    }
    // Just remembered: the footer is laid out anew at each save of a new file.
    case StreamRole::Index: file->footerKag = number; return S_OK;
    default: return S_OK;
    }
}

bool IsFileEssence(FileCtx& ctx, const ObjNode* obj)
{
    return ctx.persist && obj && BodyEssence(ctx) == obj;
}

HRESULT GetStreamLabel(FileCtx& ctx, const Value* stream, aafUID_t& label)
{
    static constexpr Key kIndexSegmentKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    auto file = ctx.persist;
    Key key{};
    switch (file ? RoleOf(ctx, stream) : StreamRole::Other) {
    case StreamRole::Essence:
        // A new file has no key of its own until one is set or the body partition is reserved.
        if (!file->essenceKeySet)
            return aafres::kPropertyNotPresent;
        key = file->essenceKey;
        break;
    case StreamRole::Index: key = kIndexSegmentKey; break;
    default: return aafres::kPropertyNotPresent;
    }
    // Labels travel as AUIDs in the form the library's set classes take (byte 5 0x06 for 0x53).
    if (key[4] == 0x02 && key[5] == 0x53)
        key[5] = 0x06;
    label = GetUL(key.data());
    return S_OK;
}

HRESULT GetStreamNumber(FileCtx& ctx, const Value* stream, aafUInt32& number)
{
    auto file = ctx.persist;
    switch (file ? RoleOf(ctx, stream) : StreamRole::Other) {
    case StreamRole::Essence: number = static_cast<aafUInt32>(file->bodyKag); return S_OK;
    case StreamRole::Index: number = static_cast<aafUInt32>(file->footerKag); return S_OK;
    default: return aafres::kPropertyNotPresent;
    }
}

HRESULT SetStreamValues(FileCtx& ctx, const Value* stream, std::uint32_t kag, std::uint32_t streamID)
{
    const StreamRole role = ctx.persist ? RoleOf(ctx, stream) : StreamRole::Other;
    if (role == StreamRole::Other)
        return S_OK;
    // The identifiers are constants, so the caller may confirm 1 for the essence or 2 for the
    // index but not choose others.
    if (streamID != (role == StreamRole::Essence ? kBodySID : kIndexSID))
        return aafres::kIllegalValue; // a file of one essence keeps its stream identifiers
    return SetStreamNumber(ctx, stream, kag);
}

void StreamItems(FileCtx& ctx, const Value* stream, std::vector<std::uint64_t>& items,
                 std::vector<std::int32_t>& extended)
{
    items.clear();
    extended.clear();
    auto file = ctx.persist;
    if (!file)
        return;
    switch (RoleOf(ctx, stream)) {
    case StreamRole::Essence:
        if (file->bodyPack) {
            // Positions here are absolute in the storage, run-in included. The second list gives
            // the size of the head that lies before each position, 25 bytes for the essence
            // element.
            items.push_back(file->runIn + file->essenceValue);
            extended.push_back(static_cast<std::int32_t>(kEssenceHeadSize));
        }
        return;
    case StreamRole::Index:
        if (file->indexStart) {
            items.push_back(file->runIn + file->indexStart);
            extended.push_back(0); // the stream's bytes are whole index segments, keys included
        }
        return;
    default: return;
    }
}

// Turns an item kept raw at reading into a property, once the object's class defines it. Null
// means there is no such item, the class still lacks the property, or the bytes do not decode; the
// raw item then stays and is written back as before. `pid` is used again after the item is erased,
// so it must not refer into `rawItems`.
ValuePtr DecodeLateItem(ObjNode* obj, const aafUID_t& pid)
{
    for (auto it = obj->rawItems.begin(); it != obj->rawItems.end(); ++it) {
        if (!it->hasId || it->pid != pid)
            continue;
        const PropertyDef* def = PropOf(obj, pid);
        if (!def)
            return nullptr;
        ValuePtr value;
        // Sets the item refers to are made objects when their classes are defined by now.
        auto file = obj->ctx->persist;
        // Gets no storage: the sets it builds come from memory. It is made new for each call, so a
        // failed try leaves no half-built state behind for the next one.
        FileReader kept(nullptr, obj->ctx, file);
        if (file)
            kept.TakeKeptSets(*file);
        ChildResolver child = [&](const aafUID_t& id, Ref<ObjNode>& out) -> HRESULT { return kept.BuildKept(id, out); };
        if (FAILED(DecodeValue(obj->ctx->dict, def->type, it->bytes.data(), it->bytes.size(), child, value)))
            return nullptr;
        // Sets that are objects now are written by WriteObject. Left in the list, they would go
        // into the file a second time under the same InstanceUID, which AddSet refuses on reading.
        if (file)
            std::erase_if(file->keptSets, [&](const Persistence::KeptSet& k) { return kept.Built(k.id); });
        if (value->object)
            value->object->owner = obj;
        for (const auto& e : value->elements)
            if (e->object) {
                e->object->owner = obj;
                e->object->inFile = pid == kAAFPropID_ContentStorage_Mobs; // mobs of the file, as when read
            }
        // Ends the use of `it`, which the erase invalidates; the method returns without going on
        // in the loop.
        obj->rawItems.erase(it);
        obj->props.emplace_back(pid, value);
        return value;
    }
    return nullptr;
}

void AdoptRegisteredClass(FileCtx& ctx, ClassDef* cls)
{
    if (!ctx.header || !cls || !cls->concrete)
        return;
    // Walks the whole tree with a list instead of recursion, so its depth does not load the call
    // stack. `seen` keeps an object from being visited twice.
    std::vector<ObjNode*> pending{ctx.header.get()};
    std::set<ObjNode*> seen;
    while (!pending.empty()) {
        ObjNode* obj = pending.back();
        pending.pop_back();
        if (!seen.insert(obj).second)
            continue;
        // Changes over just the objects that named this class when read, and only to a descendant
        // of the class they have now, so the properties they hold stay defined. With `namedClass`
        // cleared, WriteObject takes the name from the class itself.
        if (obj->namedClass == cls->id && cls->IsA(obj->cls->id)) {
            obj->cls = cls;
            obj->namedClass = aafUID_t{};
        }
        for (const auto& [pid, v] : obj->props) {
            if (v->object)
                pending.push_back(v->object.get());
            for (const auto& e : v->elements)
                if (e->object)
                    pending.push_back(e->object.get());
        }
    }
}

void DecodeLateItems(ObjNode* obj)
{
    // The identifiers are copied first, because DecodeLateItem erases from `rawItems` and would
    // upset a loop over it. An item that does not decode stays raw, and the others are still
    // tried.
    std::vector<aafUID_t> ids;
    for (const auto& r : obj->rawItems)
        if (r.hasId && PropOf(obj, r.pid))
            ids.push_back(r.pid);
    for (const auto& id : ids)
        DecodeLateItem(obj, id);
}

} // namespace aafimpl
