// Reading an interchange container into the description: the clip's master
// mob, its slots down to the file mobs that hold the essence, the chunks and
// their attributes, the origin of each piece, the import settings, and the
// format records of the container's first mob.
#include "mobchain/mob_chain_info.h"

#include "interface_query.h"
#include "tessel/aaf/container.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/module_entry.h"

#include <kestral/com_registration.h>
#include <platform/guid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace HJ {

namespace {

// The editing system's own files, files of this library, and the other writer
// whose sound is corrected.
constexpr const GUID& kFirstWriter = KA::kEditorWriterID;
constexpr const GUID& kSecondWriter = KA::kOwnProductID;
// CorrectSound adjusts sound from this writer and from kFirstWriter, and leaves the others as
// read.
constexpr const GUID& kSoundWriter = KA::kEditorSoundWriterID;

// Option bits of the description. Bit 1 accepts a first mob of application
// code 9 and tries every choice of an essence group.
constexpr ULONG kAcceptAllChoices = 1;
// ContainerValues fetches the index entries only when this bit is set, since the default options
// leave it out.
constexpr ULONG kReadIndexEntries = 2;
// Without this bit FollowClip ends the reading at a 720 wide picture of 24 frames from the first
// writer.
constexpr ULONG kKeepSmallPictures = 4;

// Source chains deeper than this are cycles.
constexpr int kMaxChainSteps = 64;

// Results of the slot walk besides success: the reading ends (1), or the
// clip named another mob and the caller goes on (2).
constexpr HRESULT kWalkStop = 1;
// Both walk results are positive and so pass SUCCEEDED. Callers have to compare them by value; a
// test with FAILED alone takes them for plain success.
constexpr HRESULT kWalkOtherMob = 2;

// A byte copy, which relies on both types having the same size and member order.
GUID GuidOf(const aafUID_t& id)
{
    GUID g{};
    std::memcpy(&g, &id, sizeof g);
    return g;
}

// Halves go away from zero: 29.5 gives 30 and -29.5 gives -30.
LONGLONG RoundHalfAway(double value)
{
    return static_cast<LONGLONG>(std::llround(value));
}

// A rate with a zero or negative part gives a default TimeCode, so no timecode is built on a rate
// that cannot be divided by.
TimeCode ZeroAt(Rational rate)
{
    if (rate.numerator <= 0 || rate.denominator <= 0)
        return TimeCode();
    return TimeCode(rate, false, 0, 0, 0, 0);
}

// Only timeline slots have an edit rate; any other slot answers E_NOINTERFACE.
HRESULT RateOfSlot(SlotIF* slot, Rational* out)
{
    auto timeline = Ask<TimelineSlotIF>(slot, IID_TimelineSlotIF);
    if (!timeline)
        return E_NOINTERFACE;
    return timeline->GetEditRate(out);
}

// The timecode segment of a timecode slot: the segment itself, or the first
// timecode component of its sequence; null when there is none.
IFPtr<TimecodeIF> TimecodeOf(SegmentIF* segment)
{
    IFPtr<TimecodeIF> timecode = Ask<TimecodeIF>(segment, IID_TimecodeIF);
    // The sequence is asked for only if the segment is not a timecode itself. The callback visits
    // the remaining components too, but once a timecode is held it no longer replaces it.
    if (auto sequence = timecode ? IFPtr<SequenceIF>() : Ask<SequenceIF>(segment, IID_SequenceIF))
        ForEachComponent(sequence, [&](ComponentIF* component) {
            if (!timecode)
                timecode = Ask<TimecodeIF>(component, IID_TimecodeIF);
            return S_OK;
        });
    return timecode;
}

// A length that cannot be read counts as 0, so the component does not move the position of the
// pieces after it.
LONGLONG LengthOf(ComponentIF* component, int fps)
{
    TimeCode length;
    if (FAILED(component->GetLengthTimecode(fps, &length)))
        return 0;
    return length.Position();
}

// The start of the mob's first timecode slot as a count of that slot's frames,
// with the slot's rate; false where the mob carries no timecode.
bool TimecodeStartOf(MobIF* mob, LONGLONG* frames, Rational* rate)
{
    // The tests depend on their order: the slot needs an ID, and the rate and the segment need the
    // slot. *rate may have been overwritten even when the answer is false, so callers use it only
    // on true.
    std::vector<ULONG> ids;
    IFPtr<SlotIF> slot;
    IFPtr<SegmentIF> segment;
    if (!mob || FAILED(mob->GetTimecodeSlotIDs(&ids)) || ids.empty() || FAILED(LookupSlot(mob, ids.front(), &slot)) ||
        FAILED(RateOfSlot(slot, rate)) || rate->numerator <= 0 || rate->denominator <= 0 ||
        FAILED(SegmentOf(slot, &segment)))
        return false;
    TimeCode start;
    const auto timecode = TimecodeOf(segment);
    if (!timecode || FAILED(timecode->GetTimecode(&start)) || start.Position() < 0)
        return false;
    *frames = start.Position();
    return true;
}

// `count` at rate `from` counted at rate `to`, rounded down: the sample frame at
// or before a timecode's time. False where a rate is none or the count overflows.
bool CountAtRate(LONGLONG count, Rational from, Rational to, LONGLONG* out)
{
    if (count < 0 || from.numerator <= 0 || from.denominator <= 0 || to.numerator <= 0 || to.denominator <= 0)
        return false;
    // Multiplies before dividing so that nothing is lost until the last step. 100 frames at
    // 30000/1001 counted at 48000/1 are 100 * 48000 * 1001 / 30000 = 160160. Each product is
    // checked, because long counts times large rates can pass 64 bits.
    LONGLONG scaled = 0, divisor = 0;
    if (__builtin_mul_overflow(count, static_cast<LONGLONG>(to.numerator), &scaled) ||
        __builtin_mul_overflow(scaled, static_cast<LONGLONG>(from.denominator), &scaled) ||
        __builtin_mul_overflow(static_cast<LONGLONG>(to.denominator), static_cast<LONGLONG>(from.numerator), &divisor))
        return false;
    *out = scaled / divisor;
    return true;
}

} // namespace

// The state of one reading.
class ContainerReader {
public:
    // Keeps a reference and a bare pointer, so the description and the container both have to
    // outlive the reader.
    ContainerReader(MobChainInfo& info, ContainerIF* container) : m_info(info), m_container(container) {}

    HRESULT Read();
    HRESULT FirstMob(IFPtr<FileMobIF>* out);
    // The essence descriptor of the first mob, for the format queries.
    HRESULT FirstDescriptor(IFPtr<FileDescriptorIF>* out);
    // The same descriptor asked for interface `I`; E_NOINTERFACE when it has none.
    template <typename I> HRESULT FirstDescriptorAs(const GUID& iid, IFPtr<FileDescriptorIF>* descriptor, IFPtr<I>* out)
    {
        const HRESULT hr = FirstDescriptor(descriptor);
        if (FAILED(hr))
            return hr;
        *out = Ask<I>(*descriptor, iid);
        return *out ? hr : E_NOINTERFACE;
    }
    HRESULT ContainerValues();

private:
    struct SlotContext {
        bool picture = false;
        // For a sound slot this is the number settled in Read, which becomes both the channel
        // number and the stream ID.
        ULONG physical = 0;
        Rational rate{1, 1};
        // Lengths of components are asked for at this whole frame count, derived from rate.
        int fps = 0;
        // The ID of the container's first mob. Clips that refer to another mob are passed over.
        MobID expected;
    };

    void WriterIdentity();
    HRESULT MasterMob(IFPtr<MasterMobIF>* out);
    HRESULT ClipStart(MasterMobIF* master);
    HRESULT WalkSegment(SegmentIF* segment, LONGLONG position, const SlotContext& slot);
    HRESULT FollowClip(SourceClipIF* clip, LONGLONG position, LONGLONG length, const SlotContext& slot);
    HRESULT BuildChunk(FileMobIF* file, ULONG fileSlotID, const TimeCode& start, LONGLONG length,
                       const SlotContext& slot, MobChainChannelInfoIF** outChannel);
    HRESULT FindOrigin(FileMobIF* file, ULONG fileSlotID, TimeCode start, LONGLONG essencePosition, Rational clipRate,
                       LONGLONG length, MobChainChannelInfoIF* channel);
    HRESULT ClassifyOrigin(MobIF* origin, MobChainSegmentSource* source, Rational rate, BOOL drop);
    HRESULT ImportSettings(MasterMobIF* master);
    static HRESULT EditRateRule(MobIF* mob, Rational* rate, BOOL* drop);
    void TakeFirstChunkAttributes();
    HRESULT CorrectSound();
    MobChainChunkIF* FindChunk(const MobID& id);

    MobChainInfo& m_info;
    ContainerIF* m_container;
    GUID m_writer{};
    MobID m_firstMobID;
};

// Has to run before the slots are walked, because FollowClip and FindOrigin consult the writer
// flags and the version.
void ContainerReader::WriterIdentity()
{
    // Cleared before the identity is looked for, so a container without one counts as written by
    // neither, although a new description starts with m_secondWriter TRUE.
    m_info.m_firstWriter = FALSE;
    m_info.m_secondWriter = FALSE;
    auto* identity = dynamic_cast<KA::ContainerIdentity*>(m_container);
    if (!identity)
        return;
    aafUID_t writer{};
    if (SUCCEEDED(identity->GetWriterProductID(&writer))) {
        m_writer = GuidOf(writer);
        m_info.m_firstWriter = m_writer == kFirstWriter;
        m_info.m_secondWriter = m_writer == kSecondWriter;
    }
    WORD major = 0, minor = 0;
    // Each half of the version is stored only if it can be read; otherwise the value from before
    // stays.
    if (SUCCEEDED(identity->GetProductVersionMajor(&major)))
        m_info.m_writerVersion[0] = static_cast<SHORT>(major);
    if (SUCCEEDED(identity->GetProductVersionMinor(&minor)))
        m_info.m_writerVersion[1] = static_cast<SHORT>(minor);
    // Only the AAF layer's containers carry the header text; other kinds leave it empty.
    std::wstring header;
    if (auto* aaf = dynamic_cast<KA::Container*>(m_container); aaf && SUCCEEDED(aaf->GetProjectName(&header)))
        m_info.SetHeaderString(header.c_str());
}

// Finds the mob the whole reading is built around. A failed call and a null mob both become
// E_FAIL, and so does a mob of application code 9 unless the options accept it.
HRESULT ContainerReader::FirstMob(IFPtr<FileMobIF>* out)
{
    FileMobIF* raw = nullptr;
    const HRESULT hr = m_container->GetEssenceFileMob(&raw);
    *out = Adopt(raw);
    if (FAILED(hr) || !*out)
        return E_FAIL;
    if (!(m_info.m_optionFlags & kAcceptAllChoices) && (*out)->IsAppCode9())
        return E_FAIL;
    return S_OK;
}

HRESULT ContainerReader::FirstDescriptor(IFPtr<FileDescriptorIF>* out)
{
    IFPtr<FileMobIF> first;
    HRESULT hr = FirstMob(&first);
    if (FAILED(hr))
        return hr;
    return DescriptorOf(first, out);
}

// Used by a full reading and by both format queries, which need the essence offset for their
// records.
HRESULT ContainerReader::ContainerValues()
{
    ULONGLONG first = 0;
    HRESULT hr = m_container->GetEssenceOffset(&first);
    if (FAILED(hr))
        return hr;
    m_info.m_containerValues[0] = static_cast<LONGLONG>(first);
    if (m_info.m_optionFlags & kReadIndexEntries) {
        BYTE* entries = nullptr;
        if (FAILED(hr = m_container->GetIndexEntries(&entries)))
            return hr;
        // The old list is freed only after the new one has arrived, so a failing GetIndexEntries
        // leaves the old list in place.
        if (m_info.m_indexEntries)
            CoTaskMemFree(m_info.m_indexEntries);
        m_info.m_indexEntries = entries;
    }
    LONGLONG second = 0;
    // A missing index span is not an error and is stored as 0, unlike a missing essence offset,
    // which ends the reading.
    if (FAILED(m_container->GetIndexByteSpan(&second)))
        second = 0;
    m_info.m_containerValues[1] = second;
    return S_OK;
}

// Prefers the container's own answer and otherwise takes the first mob of a filtered list. It does
// not look further: if that first mob is not a master mob the result is E_NOINTERFACE.
HRESULT ContainerReader::MasterMob(IFPtr<MasterMobIF>* out)
{
    MasterMobIF* raw = nullptr;
    if (SUCCEEDED(m_container->GetMasterMob(&raw)) && raw) {
        *out = Adopt(raw);
        return S_OK;
    }
    std::list<MobID> ids;
    HRESULT hr = m_container->GetMobIDs(&ids, 3);
    if (FAILED(hr))
        return hr;
    if (ids.empty())
        return E_UNEXPECTED;
    MobIF* rawMob = nullptr;
    hr = m_container->GetMob(ids.front(), &rawMob);
    auto mob = Adopt(rawMob);
    if (FAILED(hr))
        return hr;
    *out = Ask<MasterMobIF>(mob, IID_MasterMobIF);
    return *out ? S_OK : E_NOINTERFACE;
}

// The clip's start timecode from the master mob's first timecode slot. A
// sequence there is searched for its first timecode component.
HRESULT ContainerReader::ClipStart(MasterMobIF* master)
{
    std::vector<ULONG> ids;
    HRESULT hr = master->GetTimecodeSlotIDs(&ids);
    // A master mob without a timecode slot is fine and passes. Once there is such a slot, it has
    // to be a timeline slot with a timecode in it, or the reading fails.
    if (FAILED(hr) || ids.empty())
        return S_OK;
    IFPtr<SlotIF> slot;
    if (FAILED(hr = LookupSlot(master, ids.front(), &slot)))
        return hr;
    if (!Ask<TimelineSlotIF>(slot, IID_TimelineSlotIF))
        return E_NOINTERFACE;
    IFPtr<SegmentIF> segment;
    if (FAILED(hr = SegmentOf(slot, &segment)))
        return hr;
    TimeCode start;
    auto timecode = TimecodeOf(segment);
    return timecode ? timecode->GetTimecode(&start) : E_FAIL;
}

// Searches the picture channel and then the sound channels, so a file mob is found whichever
// channel first used it. The pointer is borrowed from its stream.
MobChainChunkIF* ContainerReader::FindChunk(const MobID& id)
{
    auto search = [&](MobChainChannelInfoIF* channel) -> MobChainChunkIF* {
        if (!channel)
            return nullptr;
        for (LONG i = 0; i < channel->GetStreamCount(); ++i)
            if (MobChainStreamInfoIF* stream = channel->GetStreamAt(i))
                if (MobChainChunkIF* chunk = stream->FindChunk(id))
                    return chunk;
        return nullptr;
    };
    if (MobChainChunkIF* chunk = search(m_info.GetPictureChannel()))
        return chunk;
    for (LONG i = 0; i < m_info.GetSoundChannelCount(); ++i)
        if (MobChainChunkIF* chunk = search(m_info.GetSoundChannelAt(i)))
            return chunk;
    return nullptr;
}

// Goes down through sequences, essence groups and effects until it meets source clips, which
// FollowClip turns into chunks. The position is the place in the master slot, counted at that
// slot's rate. kWalkOtherMob means that nothing here refers to the first mob, which lets the
// caller try elsewhere.
HRESULT ContainerReader::WalkSegment(SegmentIF* segment, LONGLONG position, const SlotContext& slot)
{
    HRESULT hr = S_OK;
    if (auto clip = Ask<SourceClipIF>(segment, IID_SourceClipIF))
        return FollowClip(clip, position, LengthOf(clip, slot.fps), slot);
    if (auto sequence = Ask<SequenceIF>(segment, IID_SequenceIF)) {
        EnumComponentsIF* rawEnum = nullptr;
        if (FAILED(hr = sequence->GetComponents(&rawEnum)))
            return hr;
        auto components = Adopt(rawEnum);
        // The starting value for a sequence that holds nothing but filler or clips without a mob:
        // it counts as not referring to the first mob.
        HRESULT result = kWalkOtherMob;
        while (components) {
            ComponentIF* rawComponent = nullptr;
            if (FAILED(components->NextOne(&rawComponent)) || !rawComponent)
                break;
            auto component = Adopt(rawComponent);
            const LONGLONG length = LengthOf(component, slot.fps);
            // Filler yields no chunk but still takes up time. With 50 units of filler in front, a
            // clip in a slot of origin 0 is placed at 50.
            if (Ask<FillerIF>(component, IID_FillerIF)) {
                position += length;
                continue;
            }
            auto clip = Ask<SourceClipIF>(component, IID_SourceClipIF);
            // A sequence may hold only filler and source clips here; another component, such as a
            // transition, ends the reading with E_NOINTERFACE.
            if (!clip)
                return E_NOINTERFACE;
            SourcePosition reference;
            // A clip with the default mob ID refers to no material, so it is stepped over like
            // filler, as is one whose position cannot be read.
            if (FAILED(clip->GetSourcePosition(&reference)) || reference.mobID == MobID()) {
                position += length;
                continue;
            }
            result = FollowClip(clip, position, length, slot);
            if (FAILED(result) || result == kWalkStop)
                return result;
        }
        return result;
    }
    if (auto group = Ask<EssenceGroupIF>(segment, IID_EssenceGroupIF)) {
        ULONG count = 0;
        if (FAILED(hr = group->CountChoices(&count)))
            return hr;
        if (count == 0)
            return kWalkOtherMob;
        const bool all = (m_info.m_optionFlags & kAcceptAllChoices) != 0;
        // Without the option only the last choice is tried: with a count of 3 the loop starts at 2
        // and runs once. With it the choices are tried from 0 up.
        for (ULONG i = all ? 0 : count - 1; i < count; ++i) {
            SegmentIF* rawChoice = nullptr;
            if (FAILED(hr = group->GetChoiceAt(i, &rawChoice)))
                return hr;
            auto choice = Adopt(rawChoice);
            if (!choice)
                return E_UNEXPECTED;
            hr = WalkSegment(choice, position, slot);
            // Only kWalkOtherMob leads on to the next choice. Success, a stop or an error from a
            // choice settles the whole group.
            if (hr != kWalkOtherMob)
                return hr;
        }
        return kWalkOtherMob;
    }
    // An effect is read through its first input alone; further inputs are not looked at.
    if (auto effect = Ask<OperationGroupIF>(segment, IID_OperationGroupIF)) {
        SegmentIF* rawInput = nullptr;
        if (FAILED(hr = effect->GetInputSegmentAt(0, &rawInput)))
            return hr;
        auto input = Adopt(rawInput);
        if (!input)
            return E_UNEXPECTED;
        return WalkSegment(input, position, slot);
    }
    return E_UNEXPECTED;
}

// Turns one source clip into a chunk and an origin, provided it refers to the first mob. The
// clip's start is brought to the file slot's rate before BuildChunk and FindOrigin receive it.
HRESULT ContainerReader::FollowClip(SourceClipIF* clip, LONGLONG position, LONGLONG length, const SlotContext& slot)
{
    SourcePosition reference;
    HRESULT hr = clip->GetSourcePosition(&reference);
    if (FAILED(hr))
        return hr;
    if (!(reference.mobID == slot.expected))
        return kWalkOtherMob;
    MobIF* rawMob = nullptr;
    hr = clip->ResolveRef(&rawMob);
    auto mob = Adopt(rawMob);
    if (FAILED(hr))
        return hr;
    // The ID already matched the first mob, yet the resolved mob still has to be a file mob, since
    // its descriptor and slots are read next.
    auto file = Ask<FileMobIF>(mob, IID_FileMobIF);
    if (!file)
        return E_NOINTERFACE;

    std::vector<ULONG> filePictures;
    // A file with two or more picture slots gets its picture channel here, with a stream for each
    // slot. This happens once, before BuildChunk, which would otherwise make a channel with only
    // the stream of the slot the clip refers to.
    if (slot.picture && SUCCEEDED(file->GetVideoSlotIDs(&filePictures)) && filePictures.size() >= 2 &&
        !m_info.GetPictureChannel()) {
        MobChainChannelInfoIF* rawChannel = nullptr;
        if (FAILED(hr = CreateMobChainChannelInfo(&rawChannel)))
            return hr;
        auto channel = Adopt(rawChannel);
        channel->SetEditRate(slot.rate.numerator, slot.rate.denominator);
        if (FAILED(hr = m_info.AddPictureChannel(channel)))
            return hr;
        for (ULONG id : filePictures) {
            IFPtr<SlotIF> fileSlot;
            if (FAILED(hr = LookupSlot(file, id, &fileSlot)))
                return hr;
            ULONG number = 0;
            // If the number cannot be read it stays 0, and the stream gets ID 0.
            fileSlot->GetPhysicalNumber(&number);
            MobChainStreamInfoIF* rawStream = nullptr;
            if (FAILED(hr = CreateMobChainStreamInfo(&rawStream)))
                return hr;
            auto stream = Adopt(rawStream);
            stream->SetKind(0);
            stream->SetStreamID(static_cast<LONG>(number));
            if (FAILED(hr = channel->AddStream(stream)))
                return hr;
        }
    }

    // The clip's start in the file mob's slot, at that slot's rate.
    IFPtr<SlotIF> fileSlot;
    if (FAILED(hr = LookupSlot(file, reference.slotID, &fileSlot)))
        return hr;
    Rational fileRate{1, 1};
    if (FAILED(hr = RateOfSlot(fileSlot, &fileRate)))
        return hr;
    TimeCode start = reference.start;
    // A start that carries no frame rate is taken as a plain count at the master slot's rate, so
    // that it has a rate before it is mapped to the file's.
    if (start.GetFPS() <= 0)
        start = ZeroAt(slot.rate) + reference.start.Position();
    start.MapOffset(fileRate, 0, slot.rate);

    // The default options contain the keep bit, so this check runs only if a caller has cleared
    // it. It comes before BuildChunk, so the clip that triggers it leaves no chunk behind.
    if (m_info.m_firstWriter && !(m_info.m_optionFlags & kKeepSmallPictures) && slot.picture &&
        ZeroAt(fileRate).GetFPS() == 24) {
        IFPtr<FileDescriptorIF> descriptor;
        DescriptorOf(file, &descriptor);
        LONG x = 0, y = 0, width = 0, height = 0;
        if (auto picture = Ask<DigitalImageDescriptorIF>(descriptor, IID_DigitalImageDescriptorIF);
            picture && SUCCEEDED(picture->GetSampledView(&x, &y, &width, &height)) && width == 720)
            return kWalkStop;
    }

    MobChainChannelInfoIF* channel = nullptr;
    if (FAILED(hr = BuildChunk(file, reference.slotID, start, length, slot, &channel)))
        return hr;
    return FindOrigin(file, reference.slotID, start, position, slot.rate, length, channel);
}

// Finds or makes the channel and the stream for this slot, then adds one chunk for the file mob
// with attributes taken from its descriptor. Kind 0 marks picture streams and kind 1 sound
// streams.
HRESULT ContainerReader::BuildChunk(FileMobIF* file, ULONG fileSlotID, const TimeCode& start, LONGLONG length,
                                    const SlotContext& slot, MobChainChannelInfoIF** outChannel)
{
    HRESULT hr = S_OK;
    IFPtr<SlotIF> fileSlot;
    if (FAILED(hr = LookupSlot(file, fileSlotID, &fileSlot)))
        return hr;
    ULONG number = 0;
    fileSlot->GetPhysicalNumber(&number);
    const LONG channelNumber = static_cast<LONG>(slot.physical);

    MobChainChannelInfoIF* channel = nullptr;
    MobChainStreamInfoIF* stream = nullptr;
    auto newStream = [&](LONG kind, LONG id) -> HRESULT {
        MobChainStreamInfoIF* raw = nullptr;
        HRESULT made = CreateMobChainStreamInfo(&raw);
        if (FAILED(made))
            return made;
        auto held = Adopt(raw);
        held->SetKind(kind);
        held->SetStreamID(id);
        if (FAILED(made = channel->AddStream(held)))
            return made;
        // Looked up again because held gives up its reference at the end of the lambda; from then
        // on the stream lives through the channel.
        stream = channel->FindStream(id);
        return stream ? S_OK : E_UNEXPECTED;
    };
    auto newChannel = [&](bool picture) -> HRESULT {
        MobChainChannelInfoIF* raw = nullptr;
        HRESULT made = CreateMobChainChannelInfo(&raw);
        if (FAILED(made))
            return made;
        auto held = Adopt(raw);
        held->SetEditRate(slot.rate.numerator, slot.rate.denominator);
        if (!picture)
            held->SetChannelNumber(channelNumber);
        made = picture ? m_info.AddPictureChannel(held) : m_info.AddSoundChannel(held);
        // A bare pointer that outlives held, so it depends on the description keeping its own
        // reference to the channel.
        channel = held;
        return made;
    };
    if (slot.picture) {
        channel = m_info.GetPictureChannel();
        if (!channel && FAILED(hr = newChannel(true)))
            return hr;
        // The first picture stream is used whatever its ID. In a file with several picture slots
        // this is the stream FollowClip added first.
        for (LONG i = 0; i < channel->GetStreamCount() && !stream; ++i)
            if (channel->GetStreamAt(i) && channel->GetStreamAt(i)->GetKind() == 0)
                stream = channel->GetStreamAt(i);
        if (!stream && FAILED(hr = newStream(0, static_cast<LONG>(number))))
            return hr;
        m_info.m_selectedPictureStream = stream->GetStreamID();
    } else {
        channel = m_info.FindSoundChannel(channelNumber);
        if (!channel && FAILED(hr = newChannel(false)))
            return hr;
        // A sound stream shares its channel's number. One of another kind under that number does
        // not count, and a new stream is asked for.
        stream = channel->FindStream(channelNumber);
        if (stream && stream->GetKind() != 1)
            stream = nullptr;
        if (!stream && FAILED(hr = newStream(1, channelNumber)))
            return hr;
        m_info.m_selectedSoundChannel = channelNumber;
    }
    *outChannel = channel;

    MobID fileID;
    if (FAILED(hr = file->GetMobID(&fileID)))
        return hr;
    // A file mob gets one chunk in the whole description. A second slot into the same mob still
    // has its channel and stream, and *outChannel is already set, so FindOrigin can record the
    // piece there.
    if (FindChunk(fileID))
        return S_OK;

    MobChainChunkIF* rawChunk = nullptr;
    if (FAILED(hr = CreateMobChainChunk(&rawChunk)))
        return hr;
    auto chunk = Adopt(rawChunk);
    if (FAILED(hr = chunk->Initialize(fileID, start.Position(), length)))
        return hr;
    IFPtr<FileDescriptorIF> descriptor;
    if (FAILED(hr = DescriptorOf(file, &descriptor)))
        return hr;
    LONGLONG fileLength = 0;
    // The result is not checked: a descriptor without a length leaves 0 as the file length.
    descriptor->GetLength(&fileLength);

    IFPtr<MobChainMediaAttributesIF> attributes;
    if (slot.picture) {
        auto picture = Ask<DigitalImageDescriptorIF>(descriptor, IID_DigitalImageDescriptorIF);
        if (!picture)
            return E_UNEXPECTED;
        MobChainVideoAttributesIF* rawVideo = nullptr;
        if (FAILED(hr = CreateMobChainVideoAttributes(&rawVideo)))
            return hr;
        auto video = Adopt(rawVideo);
        if (FAILED(hr = video->InitializeFromDescriptor(picture)))
            return hr;
        LONG dominance = 0;
        // Provisional: ClassifyOrigin may replace it, and ImportSettings sets the master mob's
        // value after all slots are read.
        if (SUCCEEDED(video->GetFieldDominance(&dominance)))
            m_info.SetDominance(dominance);
        attributes = video.get();
    } else {
        MobChainAudioAttributesIF* rawAudio = nullptr;
        if (FAILED(hr = CreateMobChainAudioAttributes(&rawAudio)))
            return hr;
        auto audio = Adopt(rawAudio);
        // The specific descriptors are asked for before the general SoundDescriptorIF, which a PCM
        // descriptor may answer too and would then lose its PCM details.
        if (auto pcm = Ask<PCMDescriptorIF>(descriptor, IID_PCMDescriptorIF))
            hr = audio->InitializeFromPCMDescriptor(pcm);
        else if (auto wave = Ask<WaveDescriptorIF>(descriptor, IID_WaveDescriptorIF))
            hr = audio->InitializeFromWaveFormat(wave);
        else if (auto coded = Ask<SoundDescriptorIF>(descriptor, IID_SoundDescriptorIF))
            hr = audio->InitializeFromCodedSoundDescriptor(coded);
        else
            hr = E_UNEXPECTED;
        if (FAILED(hr))
            return hr;
        LONG rate = 0, bits = 0;
        // The mob's own lowest rate and sample size take precedence over the descriptor's, but
        // only when positive, so a mob that reports 0 does not wipe out what the descriptor gave.
        if (SUCCEEDED(file->GetAudioLowestSampleRate(&rate)) && rate > 0)
            audio->SetSampleRate(Rational{rate, 1});
        if (SUCCEEDED(file->GetAudioLowestSampleSize(&bits)) && bits > 0)
            audio->SetBitsPerSample(bits);
        attributes = audio.get();
    }
    tagHJUMID essence{};
    if (SUCCEEDED(file->GetOriginalFileMobID(&essence)))
        attributes->SetEssenceID(essence);
    chunk->SetAttributes(attributes);
    std::wstring marker;
    if (SUCCEEDED(file->GetStringAttribute(L"_EWC_FILE_MOB", &marker)))
        chunk->SetAuxiliaryFlag(TRUE);
    chunk->SetPhysical(TRUE);
    chunk->SetFileLength(fileLength);
    return stream->AddChunk(chunk);
}

// Follows the file mob down its source chain to the tape, film or file it came from, then records
// the piece under that origin in the channel. The rate found for the origin is stored in the
// description, where ImportSettings and CorrectSound use it later.
HRESULT ContainerReader::FindOrigin(FileMobIF* file, ULONG fileSlotID, TimeCode start, LONGLONG essencePosition,
                                    Rational clipRate, LONGLONG length, MobChainChannelInfoIF* channel)
{
    IFPtr<MobIF> origin(file);
    ULONG slotID = fileSlotID;
    TimeCode position = start;
    for (int step = 0; step < kMaxChainSteps; ++step) {
        // Physical sources end the chain, so the position stays a position on that tape or film.
        if (Ask<TapeMobIF>(origin, IID_TapeMobIF) || Ask<FilmMobIF>(origin, IID_FilmMobIF) ||
            Ask<DIMobIF>(origin, IID_DIMobIF))
            break;
        MobIF* rawNext = nullptr;
        // Position and slot are passed in and updated at each step, so after the loop they belong
        // to the mob reached. Any answer but S_OK, even another success code, means the chain ends
        // here.
        const HRESULT found = origin->FindSource(&position, &slotID, &rawNext, nullptr);
        auto next = Adopt(rawNext);
        if (found != S_OK || !next)
            break;
        origin = next;
    }
    // A file mob that names no source of its own (another writer's file
    // package, with no tape package behind it) starts where the timecode its
    // packages carry puts it: the master mob's at the piece's place in it, as
    // the clip's start is read, else the file mob's own.
    LONGLONG sourceStart = position.Position();
    if (origin.get() == static_cast<MobIF*>(file)) {
        IFPtr<MasterMobIF> master;
        IFPtr<SlotIF> fileSlot;
        Rational fileRate{1, 1}, timecodeRate{1, 1};
        LONGLONG frames = 0, timecodeStart = 0, place = 0;
        if (SUCCEEDED(LookupSlot(file, fileSlotID, &fileSlot)) && SUCCEEDED(RateOfSlot(fileSlot, &fileRate))) {
            if (SUCCEEDED(MasterMob(&master)) && TimecodeStartOf(master, &frames, &timecodeRate) &&
                CountAtRate(frames, timecodeRate, fileRate, &timecodeStart) &&
                CountAtRate(essencePosition, clipRate, fileRate, &place))
                sourceStart = timecodeStart + place;
            else if (TimecodeStartOf(file, &frames, &timecodeRate) &&
                     CountAtRate(frames, timecodeRate, fileRate, &timecodeStart))
                sourceStart += timecodeStart;
        }
    }
    MobID originID;
    HRESULT hr = origin->GetMobID(&originID);
    if (FAILED(hr))
        return hr;

    // Within a channel an origin has one source, and later pieces from the same origin become
    // further segments of it.
    MobChainSegmentSource* source = channel->FindSource(static_cast<GUID>(originID));
    if (!source) {
        auto created = std::make_unique<MobChainSegmentSource>();
        bool single = false;
        if (auto originFile = Ask<FileMobIF>(origin, IID_FileMobIF)) {
            IFPtr<FileDescriptorIF> descriptor;
            DescriptorOf(originFile, &descriptor);
            LONGLONG descriptorLength = 0;
            // A descriptor of length 1 under a clip of 2 or more is a single picture held for the
            // clip's duration, so the source is marked as single.
            if (descriptor && SUCCEEDED(descriptor->GetLength(&descriptorLength)) && descriptorLength == 1)
                single = length >= 2;
            if (!single && m_info.m_secondWriter && m_info.m_writerVersion[0] == 0 && m_info.m_writerVersion[1] == 0 &&
                length < 2) {
                std::wstring pattern, name;
                int still = 0;
                if (FAILED(origin->GetStringAttribute(L"PatternedFileList", &pattern)) &&
                    SUCCEEDED(origin->GetName(&name)) && SUCCEEDED(KSFileIsStillImageExt(name.c_str(), &still)))
                    single = still != 0;
            }
        }
        created->Initialize(originID, single);
        // Taken before release() empties the smart pointer, because the segment is added through
        // it below.
        source = created.get();
        if (FAILED(hr = channel->AddSource(created.release())))
            return hr;
    }
    auto entry = std::make_unique<MobChainSegmentEntry>();
    entry->essencePosition = essencePosition;
    entry->sourceStart = sourceStart;
    // A source with its flag set is listed with length 1 however long the clip shows it: a still
    // held for 250 frames gives 1, not 250.
    entry->length = source->GetFlag() ? 1 : length;
    // A piece read from the file is part of the file's own essence: it is listed among
    // the file records that the file's clip-info blob is made of.
    entry->flag = true;
    source->AddSegment(entry);

    Rational rate{1, 1};
    BOOL drop = FALSE;
    // The rule reports S_FALSE when the mob has no usable timecode slot, hence the comparison with
    // S_OK. The mob's own edit rate is used then, without drop frame, and 1/1 if that cannot be
    // read.
    if (EditRateRule(origin, &rate, &drop) != S_OK) {
        LONG n = 1, d = 1;
        origin->GetEditRate(&n, &d);
        rate = Rational{n, d};
        drop = FALSE;
    }
    m_info.SetSourceTimecodeRate(rate, drop);
    return ClassifyOrigin(origin, source, rate, drop);
}

// Sets the fields that depend on the kind of origin. The order of the questions matters: cache
// mobs and file sources are asked for before plain file mobs, since one that also answers
// FileMobIF would otherwise miss its settings.
HRESULT ContainerReader::ClassifyOrigin(MobIF* origin, MobChainSegmentSource* source, Rational rate, BOOL drop)
{
    MobID id;
    HRESULT hr = origin->GetMobID(&id);
    if (FAILED(hr))
        return hr;
    std::wstring name;
    if (Ask<TapeMobIF>(origin, IID_TapeMobIF)) {
        if (FAILED(origin->GetName(&name)) || name.empty())
            name = L"Unknown Tape";
        std::wstring capture, type;
        GUID captureID{};
        if (SUCCEEDED(origin->GetStringAttribute(L"_CAPTURE_ID", &capture)) &&
            SUCCEEDED(CLSIDFromString(capture.c_str(), &captureID))) {
            // An absent attribute answers S_FALSE, which is no capture type either.
            if (origin->GetStringAttribute(L"_CAPTURE_TYPE", &type) != S_OK)
                return E_UNEXPECTED;
            source->SetCapture(captureID, type.find(L"$$L") != std::wstring::npos);
        }
        m_info.SetTapeName(name.c_str());
        return m_info.AddTapeSource(id, name.c_str(), rate, drop);
    }
    if (Ask<MasterMobIF>(origin, IID_MasterMobIF)) {
        origin->GetName(&name);
        // Only the clip's own master mob may stand as its origin; a different master mob ends the
        // reading.
        if (!(id == m_info.GetClipID()))
            return E_UNEXPECTED;
        // The clip then serves as its own tape, recorded under a copy of its ID with instanceHigh
        // changed to 161.
        tagHJUMID umid = m_info.GetClipID();
        umid.instanceHigh = 161;
        m_info.SetTapeName(name.c_str());
        return m_info.AddTapeSource(MobID(umid), name.c_str(), rate, drop);
    }
    // A value the descriptor cannot give keeps its default and is stored all the same, so a ratio
    // of 1/1 or a cleared flag replaces what an earlier origin set. A mob without the descriptor
    // changes nothing.
    auto readSettings = [&](MobIF* mob) {
        auto fileSource = Ask<FileSourceMobIF>(mob, IID_FileSourceMobIF);
        FileSourceDescriptorIF* rawDescriptor = nullptr;
        if (!fileSource || FAILED(fileSource->GetFileSourceDescriptor(&rawDescriptor)) || !rawDescriptor)
            return;
        auto descriptor = Adopt(rawDescriptor);
        ULONG premultiplied = 0, levels = 0;
        Rational ratio{1, 1};
        LONG field = 0;
        descriptor->GetPremultAlpha(&premultiplied);
        descriptor->GetPixelRatio(&ratio);
        descriptor->GetTopField(&field);
        descriptor->GetGraphicLevels(&levels);
        m_info.SetDescriptorFlag(premultiplied != 0);
        m_info.SetSampleRate(ratio.numerator, ratio.denominator);
        m_info.SetDominance(field);
        m_info.SetColourLevelFlag(levels != 0);
    };
    if (Ask<CacheMobIF>(origin, IID_CacheMobIF)) {
        m_info.SetCacheFlag(TRUE);
        readSettings(origin);
        return S_OK;
    }
    if (Ask<FileSourceMobIF>(origin, IID_FileSourceMobIF)) {
        readSettings(origin);
        // Skipped only when both files and a pattern are already known, so later pieces do not
        // overwrite a complete answer.
        if (!m_info.HasFiles() || m_info.GetFilePattern().empty()) {
            std::wstring pattern, list;
            // A pattern wins over a list and also serves as the tape name. The mob's name is used
            // only when the list turned out to hold no files.
            if (SUCCEEDED(origin->GetStringAttribute(L"PatternedFileList", &pattern)) && !pattern.empty()) {
                m_info.SetFilePattern(pattern.c_str());
                m_info.SetTapeName(pattern.c_str());
            } else if (SUCCEEDED(origin->GetStringAttribute(L"FileList", &list))) {
                m_info.SetFileNameList(list.c_str());
                if (!m_info.HasFiles() && SUCCEEDED(origin->GetName(&name)))
                    m_info.SetTapeName(name.c_str());
            }
        }
        return S_OK;
    }
    if (Ask<FileMobIF>(origin, IID_FileMobIF)) {
        m_info.SetDescriptorFlag(FALSE);
        if (!m_info.HasFiles()) {
            if (FAILED(origin->GetName(&name)))
                name = L"Generated Source";
            m_info.SetTapeName(name.c_str());
        }
        return S_OK;
    }
    if (Ask<DIMobIF>(origin, IID_DIMobIF)) {
        m_info.SetDIFlag(TRUE);
        return m_info.AddDISource(id, rate, drop);
    }
    if (auto film = Ask<FilmMobIF>(origin, IID_FilmMobIF)) {
        // Stored in the description first, because AddFilmSource is given a pointer to it.
        if (FAILED(hr = film->GetEdgeCode(&m_info.m_edgeCode)))
            return hr;
        return m_info.AddFilmSource(id, rate, &m_info.m_edgeCode);
    }
    return E_UNEXPECTED;
}

// Takes the rate from the first picture slot and the drop flag from the first timecode slot. A mob
// with pictures at 24/1 and timecode at 30/1 therefore gives 24/1. Without a picture rate the
// timecode slot's is used, and without a timecode slot the answer is S_FALSE.
HRESULT ContainerReader::EditRateRule(MobIF* mob, Rational* rate, BOOL* drop)
{
    std::vector<ULONG> timecodes;
    if (FAILED(mob->GetTimecodeSlotIDs(&timecodes)) || timecodes.empty())
        return S_FALSE;
    IFPtr<SlotIF> timecodeSlot;
    if (FAILED(LookupSlot(mob, timecodes.front(), &timecodeSlot)))
        return S_FALSE;
    bool found = false;
    std::vector<ULONG> pictures;
    IFPtr<SlotIF> picture;
    if (SUCCEEDED(mob->GetVideoSlotIDs(&pictures)) && !pictures.empty() &&
        SUCCEEDED(LookupSlot(mob, pictures.front(), &picture)))
        found = SUCCEEDED(RateOfSlot(picture, rate));
    if (!found)
        found = SUCCEEDED(RateOfSlot(timecodeSlot, rate));
    *drop = FALSE;
    IFPtr<SegmentIF> segment;
    TimeCode value;
    if (SUCCEEDED(SegmentOf(timecodeSlot, &segment)))
        if (auto timecode = TimecodeOf(segment); timecode && SUCCEEDED(timecode->GetTimecode(&value)))
            *drop = value.GetDrop() ? TRUE : FALSE;
    return found ? S_OK : S_FALSE;
}

// Runs after the slots are walked, because it may need the source timecode rate they set. Coarse
// settings come first and the individual ones afterwards, so an explicit value overrides one
// derived from the colour level or the aspect pair.
HRESULT ContainerReader::ImportSettings(MasterMobIF* master)
{
    LONG level = 0;
    // The level covers two settings: 1 is colour levels without dither, 2 dither without colour
    // levels, 3 both. Other values leave them alone.
    if (SUCCEEDED(master->GetColorLevel(&level))) {
        if (level == 1) {
            m_info.SetAutoDither(FALSE);
            m_info.SetColourLevelFlag(TRUE);
        } else if (level == 2) {
            m_info.SetAutoDither(TRUE);
            m_info.SetColourLevelFlag(FALSE);
        } else if (level == 3) {
            m_info.SetAutoDither(TRUE);
            m_info.SetColourLevelFlag(TRUE);
        }
    }
    LONG aspect = 0, importAspect = 0;
    if (SUCCEEDED(master->GetAspect(&aspect)) && SUCCEEDED(master->GetImportAspect(&importAspect))) {
        // Only these pairs of aspect and import aspect are known. With any other pair, 2 and 3 for
        // example, the three scaling settings stay as they were.
        if ((aspect == 2 && importAspect == 2) || (aspect == 1 && importAspect == 1)) {
            m_info.SetFitToFrame(TRUE);
            m_info.SetPreserveAspect(FALSE);
            m_info.SetCenterImage(FALSE);
        } else if (aspect == 2 && importAspect == 4) {
            m_info.SetFitToFrame(FALSE);
            m_info.SetPreserveAspect(FALSE);
            m_info.SetCenterImage(TRUE);
        } else if (aspect == 3 && importAspect == 3) {
            m_info.SetFitToFrame(TRUE);
            m_info.SetPreserveAspect(TRUE);
            m_info.SetCenterImage(FALSE);
        }
    }
    LONG dominance = 0;
    master->GetDominance(&dominance);
    HRESULT hr = m_info.SetDominance(dominance);
    if (FAILED(hr))
        return hr;
    LONG value = 0;
    // Tested against S_OK and not with SUCCEEDED, so that S_FALSE for an absent setting does not
    // store a leftover value.
    if (master->GetAutoDither(&value) == S_OK)
        m_info.SetAutoDither(value != 0);
    if (master->GetFitToFrame(&value) == S_OK)
        m_info.SetFitToFrame(value != 0);
    if (master->GetPreserveAspect(&value) == S_OK)
        m_info.SetPreserveAspect(value != 0);
    if (master->GetCenterImage(&value) == S_OK)
        m_info.SetCenterImage(value != 0);
    if (master->GetCvtFrameRate(&value) == S_OK)
        m_info.SetConvertFrameRate(value != 0);
    if (master->GetIgnoreAlpha(&value) == S_OK)
        m_info.SetUseAlpha(value == 0);

    Rational rate{1, 1};
    BOOL drop = FALSE;
    if (EditRateRule(master, &rate, &drop) == S_OK)
        return m_info.SetClipEditRate(rate, drop);
    // A master mob without a rate of its own takes over the rate and drop flag of the origin
    // classified last.
    return m_info.SetClipEditRate(m_info.GetSourceTimecodeRate(), m_info.GetSourceTimecodeDropFrame());
}

// Gives each stream that has no attributes those of its first chunk. Streams without a chunk stay
// without.
void ContainerReader::TakeFirstChunkAttributes()
{
    auto fill = [](MobChainChannelInfoIF* channel) {
        if (!channel)
            return;
        for (LONG i = 0; i < channel->GetStreamCount(); ++i) {
            MobChainStreamInfoIF* stream = channel->GetStreamAt(i);
            MobChainMediaAttributesIF* own = nullptr;
            if (!stream || (SUCCEEDED(stream->GetAttributes(&own)) && own)) {
                // GetAttributes hands over a reference even when it is used only as a test, so it
                // has to be released on this path too.
                if (own)
                    own->Release();
                continue;
            }
            MobChainChunkIF* first = stream->GetChunkAt(0);
            MobChainMediaAttributesIF* attributes = nullptr;
            if (first && SUCCEEDED(first->GetAttributes(&attributes)) && attributes) {
                stream->SetAttributes(attributes);
                attributes->Release();
            }
        }
    };
    fill(m_info.GetPictureChannel());
    for (LONG i = 0; i < m_info.GetSoundChannelCount(); ++i)
        fill(m_info.GetSoundChannelAt(i));
}

// Moves the start and the length of the selected sound channel's first segment onto whole video
// frames. It runs last, as it needs the source rate, the selection and the chunks.
HRESULT ContainerReader::CorrectSound()
{
    if (!(m_writer == kFirstWriter || m_writer == kSoundWriter))
        return S_OK;
    MobChainChannelInfoIF* rawChannel = nullptr;
    if (FAILED(m_info.GetSelectedSoundChannelInfo(&rawChannel)) || !rawChannel)
        return S_OK;
    auto channel = Adopt(rawChannel);
    const Rational source = m_info.GetSourceTimecodeRate();
    if (source.numerator == 1)
        return S_OK;
    double thousandths = 0;
    if (source.denominator == 1001) {
        if (source.numerator == 30000)
            thousandths = 29970;
        else if (source.numerator == 24000)
            thousandths = 23976;
        else if (source.numerator == 60000)
            thousandths = 59940;
    }
    // The correction is made for the three NTSC rates; applied to any other
    // rate it would move the start to 0.
    if (thousandths == 0)
        return S_OK;
    const Rational rate = channel->GetEditRate();
    // Only channels counted in samples are corrected. 48000/1 passes, while 30000/1001 divides to
    // 29 and is left alone, being counted in frames already.
    if (rate.denominator <= 0 || rate.numerator / rate.denominator <= 1000)
        return S_OK;
    MobChainChunkIF* rawChunk = nullptr;
    if (FAILED(m_info.GetSelectedSoundChunk(&rawChunk)) || !rawChunk)
        return S_OK;
    auto chunk = Adopt(rawChunk);
    MobChainSegmentSource* first = channel->GetSourceAt(0);
    MobChainSegmentEntry* segment = first ? first->GetSegmentAt(0) : nullptr;
    if (!segment || source.numerator <= 0)
        return E_UNEXPECTED;
    const double soundRate = static_cast<double>(rate.numerator) / rate.denominator;
    const double n = source.numerator, d = source.denominator;
    // Goes to whole frames and back to samples. At 30000/1001 and 48000 samples a second, a start
    // of 48000 is 29.97 frames, rounds to 30, and becomes 48000 * 30 * 1001 / 30000 = 48048.
    const LONGLONG startFrames = RoundHalfAway(thousandths / 1000.0 * segment->sourceStart / soundRate);
    segment->sourceStart = RoundHalfAway(soundRate * startFrames * d / n);
    // The chunk repeats the segment's start, so both have to be changed together.
    chunk->SetStart(segment->sourceStart);
    const LONGLONG lengthFrames = RoundHalfAway(segment->length / soundRate * 29.97);
    segment->length = RoundHalfAway(soundRate * lengthFrames * d / n);
    chunk->SetLength(segment->length);
    chunk->SetFileLength(segment->length);
    return S_OK;
}

// Runs the steps in the order they depend on each other: writer, first mob, container values, clip
// identity, slots, settings, and finally the sound correction. An error returns at once and leaves
// the fields set so far, so a caller that wants the old description intact has to read into
// another object.
HRESULT ContainerReader::Read()
{
    if (!m_container)
        return E_POINTER;
    WriterIdentity();
    IFPtr<FileMobIF> first;
    HRESULT hr = FirstMob(&first);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = first->GetMobID(&m_firstMobID)))
        return hr;
    if (FAILED(hr = ContainerValues()))
        return hr;

    bool readStart = true;
    std::vector<ULONG> media;
    first->GetVideoSlotIDs(&media);
    first->GetAudioSlotIDs(&media);
    if (!media.empty()) {
        TimeCode position;
        ULONG slotID = media.front();
        MobIF* rawNext = nullptr;
        const HRESULT found = first->FindSource(&position, &slotID, &rawNext, nullptr);
        auto next = Adopt(rawNext);
        // The clip's own start matters only if the first mob names no source, because otherwise
        // the chain behind it supplies the position.
        readStart = !(found == S_OK && next);
    }

    IFPtr<MasterMobIF> master;
    if (FAILED(hr = MasterMob(&master)))
        return hr;
    MobID clipID;
    if (FAILED(hr = master->GetMobID(&clipID)))
        return hr;
    // Set before the slots are walked, since ClassifyOrigin compares origins with it.
    m_info.SetClipID(clipID);
    std::wstring clipName;
    if (SUCCEEDED(master->GetName(&clipName)))
        m_info.SetClipName(clipName.c_str());
    if (readStart && FAILED(hr = ClipStart(master)))
        return hr;

    std::vector<ULONG> pictures, sounds;
    if (FAILED(hr = master->GetVideoSlotIDs(&pictures)) || FAILED(hr = master->GetAudioSlotIDs(&sounds)))
        return hr;
    // The numbers the sound slots carry; a writer that numbers none of them
    // (0) leaves each its place among them, the first number no other carries.
    std::vector<ULONG> soundNumbers;
    for (const ULONG id : sounds) {
        IFPtr<SlotIF> slot;
        ULONG number = 0;
        if (SUCCEEDED(LookupSlot(master, id, &slot)))
            slot->GetPhysicalNumber(&number);
        soundNumbers.push_back(number);
    }
    // The search starts at the slot's own place and moves up past numbers in use. Numbers 2 and 0
    // become 2 and 3: the second slot tries 2, finds it taken and gets 3. Filled numbers are seen
    // by later slots, so no two of them get the same.
    for (std::size_t i = 0; i < soundNumbers.size(); ++i)
        for (ULONG place = static_cast<ULONG>(i) + 1; soundNumbers[i] == 0; ++place)
            if (std::find(soundNumbers.begin(), soundNumbers.end(), place) == soundNumbers.end())
                soundNumbers[i] = place;
    // Pictures first, then sounds, in one loop, so index i - pictures.size() is the sound slot's
    // place in both sounds and soundNumbers.
    for (std::size_t i = 0; i < pictures.size() + sounds.size(); ++i) {
        const bool picture = i < pictures.size();
        IFPtr<SlotIF> slot;
        if (FAILED(hr = LookupSlot(master, picture ? pictures[i] : sounds[i - pictures.size()], &slot)))
            return hr;
        auto timeline = Ask<TimelineSlotIF>(slot, IID_TimelineSlotIF);
        if (!timeline)
            return E_NOINTERFACE;
        SlotContext context;
        context.picture = picture;
        context.expected = m_firstMobID;
        LONGLONG origin = 0;
        IFPtr<SegmentIF> segment;
        // The slot's origin is where the walk starts counting, so positions of pieces are relative
        // to the slot and not to zero.
        if (FAILED(hr = timeline->GetEditRate(&context.rate)) || FAILED(hr = timeline->GetOrigin(&origin)) ||
            FAILED(hr = SegmentOf(slot, &segment)))
            return hr;
        context.fps = ZeroAt(context.rate).GetFPS();
        slot->GetPhysicalNumber(&context.physical);
        if (!picture)
            context.physical = soundNumbers[i - pictures.size()];
        hr = WalkSegment(segment, origin, context);
        // kWalkStop is handed on as the result, a success code of 1, and skips the import settings
        // and everything after them. kWalkOtherMob simply leads to the next slot.
        if (FAILED(hr) || hr == kWalkStop)
            return hr;
    }
    if (FAILED(hr = ImportSettings(master)))
        return hr;
    TakeFirstChunkAttributes();
    // A lone picture stream is renumbered from its slot's physical number to 1, and the selection
    // has to follow or it would name a stream that no longer exists. Several streams keep their
    // numbers.
    if (MobChainChannelInfoIF* picture = m_info.GetPictureChannel(); picture && picture->GetStreamCount() == 1) {
        picture->GetStreamAt(0)->SetStreamID(1);
        m_info.m_selectedPictureStream = 1;
    }
    return CorrectSound();
}

HRESULT MobChainInfo::ReadContainer(ContainerIF* container)
{
    return ContainerReader(*this, container).Read();
}

namespace {

// The index counts 32-bit members, and the low byte goes first: 0x01020304 in member 2 fills bytes
// 8 to 11 with 04 03 02 01.
void Put32(BYTE* record, int member, LONG value)
{
    const auto bits = static_cast<ULONG>(value);
    for (int b = 0; b < 4; ++b)
        record[member * 4 + b] = static_cast<BYTE>(bits >> (8 * b));
}

// Takes up two members, low half first, so the next free one is member + 2. 0x100000002 is stored
// as 2 and then 1.
void Put64(BYTE* record, int member, LONGLONG value)
{
    Put32(record, member, static_cast<LONG>(value & 0xFFFFFFFF));
    Put32(record, member + 1, static_cast<LONG>(static_cast<ULONGLONG>(value) >> 32));
}

} // namespace

// The records are the callers' own memory of 32-bit members in the byte
// order of this machine, written member by member.
HRESULT MobChainInfo::ReadPictureFormat(ContainerIF* container, void* record)
{
    if (!container || !record)
        return E_POINTER;
    ContainerReader reader(*this, container);
    IFPtr<FileDescriptorIF> descriptor;
    IFPtr<DigitalImageDescriptorIF> picture;
    HRESULT hr = reader.FirstDescriptorAs(IID_DigitalImageDescriptorIF, &descriptor, &picture);
    if (FAILED(hr))
        return hr;
    MobChainVideoAttributesIF* rawVideo = nullptr;
    if (FAILED(hr = CreateMobChainVideoAttributes(&rawVideo)))
        return hr;
    auto video = Adopt(rawVideo);
    // ContainerValues is needed before the record is filled, because members 28 and 29 come from
    // m_containerValues[0].
    if (FAILED(hr = video->InitializeFromDescriptor(picture)) || FAILED(hr = reader.ContainerValues()))
        return hr;

    auto* out = static_cast<BYTE*>(record);
    // Everything starts at 0 and the calls below are not checked, so a value the attributes cannot
    // give appears in the record as 0.
    LONG x = 0, y = 0, width = 0, height = 0, storedWidth = 0, storedHeight = 0, size = 0;
    video->GetSampledView(&x, &y, &width, &height);
    video->GetStoredSize(&storedWidth, &storedHeight);
    video->GetImageSize(&size);
    Put32(out, 0, height);
    Put32(out, 1, width);
    Put32(out, 2, storedHeight);
    Put32(out, 3, storedWidth);
    Put32(out, 4, size);
    LONGLONG length = 0;
    descriptor->GetLength(&length);
    Put64(out, 6, length);
    LONGLONG total = 0;
    video->GetDescriptorLength(&total);
    // Without a total from the descriptor the size of one image is multiplied by the number of
    // images. The cast makes that a 64-bit product: 829440 bytes times 3000 images is 2488320000,
    // too much for 32 bits.
    Put64(out, 8, total != 0 ? total : static_cast<LONGLONG>(size) * length);
    ULONG compression = 0;
    video->GetCompressionID(&compression);
    Put32(out, 10, static_cast<LONG>(compression));
    // A pointer does not fit a 32-bit member here: the entry list stays with the
    // description (GetIndexEntries) and the member is 0.
    Put32(out, 11, 0);
    // The frame rate, which the readers of the record take as the picture's rate.
    Rational rate{0, 1};
    descriptor->GetSampleRate(&rate);
    Put32(out, 12, rate.numerator);
    Put32(out, 13, rate.denominator);
    LONG value = 0;
    Rational aspect{0, 1};
    video->GetAspectRatio(&aspect);
    Put32(out, 14, aspect.numerator);
    Put32(out, 15, aspect.denominator);
    video->GetAlignmentFactor(&value);
    Put32(out, 16, value);
    // The readers of the record take member 17 as the bytes ahead of each frame's picture.
    value = 0;
    // Only this library's own descriptor class can tell the lead; for other classes the member is
    // 0.
    if (auto* image = dynamic_cast<KA::DigitalImageDescriptor*>(picture.get()))
        image->GetFrameLead(&value);
    Put32(out, 17, value);
    MobChainPixelFormat format;
    video->GetPixelFormat(&format);
    const LONG members[8] = {
        format.layoutCode,          format.componentWidth, format.pixelKind, format.horizontalOrMaximum,
        format.verticalSubsampling, format.alpha,          format.further1,  format.further2};
    for (int i = 0; i < 8; ++i)
        Put32(out, 18 + i, members[i]);
    LONG dominance = 0;
    video->GetFieldDominance(&dominance);
    ULONG lines = 0;
    // If no dominance is stated it is derived from the line map. One line gives 3. With two, lines
    // of different parity such as 0 and 1 give 2, and lines of equal parity such as 21 and 283
    // give 1. Without a map it stays 0.
    if (dominance == 0 && SUCCEEDED(video->GetLineMapCount(&lines)) && lines > 0) {
        LONG map[2] = {0, 0};
        video->GetLineMap(lines >= 2 ? 2 : 1, map);
        dominance = lines == 1 ? 3 : ((map[0] ^ map[1]) & 1) ? 2 : 1;
    }
    Put32(out, 26, dominance);
    Put32(out, 27, y);
    Put64(out, 28, m_containerValues[0]);
    LONG levels[4] = {0, 0, 0, 0};
    video->GetReferenceLevels(levels);
    for (int i = 0; i < 4; ++i)
        Put32(out, 30 + i, levels[i]);
    return S_OK;
}

HRESULT MobChainInfo::ReadSoundFormat(ContainerIF* container, void* record)
{
    if (!container || !record)
        return E_POINTER;
    ContainerReader reader(*this, container);
    IFPtr<FileDescriptorIF> descriptor;
    IFPtr<PCMDescriptorIF> pcm;
    HRESULT hr = reader.FirstDescriptorAs(IID_PCMDescriptorIF, &descriptor, &pcm);
    if (FAILED(hr))
        return hr;
    MobChainAudioAttributesIF* rawAudio = nullptr;
    if (FAILED(hr = CreateMobChainAudioAttributes(&rawAudio)))
        return hr;
    auto audio = Adopt(rawAudio);
    // As with pictures, the container values have to be read before the record is written, here
    // for members 8 and 9.
    if (FAILED(hr = audio->InitializeFromPCMDescriptor(pcm)) || FAILED(hr = reader.ContainerValues()))
        return hr;
    auto* out = static_cast<BYTE*>(record);
    Put32(out, 0, audio->GetChannelCount());
    // The descriptor's block align, which a reader checks against its channels and bits.
    Put32(out, 1, static_cast<USHORT>(audio->GetBlockAlign()));
    const Rational rate = audio->GetSamplingRate();
    // The rate is stored as a double, so 48000/1 becomes 48000.0. A zero denominator gives 0.0
    // instead of a division by zero.
    const double hz = rate.denominator != 0 ? static_cast<double>(rate.numerator) / rate.denominator : 0.0;
    ULONGLONG bits = 0;
    // Copies the bit pattern of the double so that Put64 can write it as an integer; a cast would
    // convert the number instead.
    std::memcpy(&bits, &hz, sizeof bits);
    Put64(out, 2, static_cast<LONGLONG>(bits));
    Put32(out, 4, audio->GetAverageBytesPerSecond());
    Put32(out, 5, audio->GetQuantizationBits());
    LONGLONG length = 0;
    descriptor->GetLength(&length);
    Put64(out, 6, length);
    Put64(out, 8, m_containerValues[0]);
    return S_OK;
}

} // namespace HJ
