// Opens arbitrary bytes as an interchange file and walks every mob: its
// timecodes, its timeline slots, their segments, the components at a few
// positions, the timecode segments and each source clip's chain. Then reads
// what opened as a description, with its format records, and plays the
// composition parser over it into a playlist.
#include "mobchain/mob_chain_info.h"
#include "playlist/playlist_parser_output.h"

#include <tessel/aaf/helper.h>
#include <tessel/aaf/segments.h>
#include <tessel/module_entry.h>

#include <aafsdk/aaf_client.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace {


// Puts an opened container through three kinds of reading. WalkMobs goes from mobs to slots to
// components, ReadChain builds descriptions from the container under several options, and
// ParseIntoPlaylist runs the composition parser. The entry point calls them in that order on the
// same container. Take and Ask turn returned pointers into held ones, and fixed limits on mobs,
// slots, components and clips bound the work a small input can cause. Most results are ignored on
// purpose, as the calls themselves are what is exercised.
template <typename T> HJ::IFPtr<T> Take(T* raw)
{
    HJ::IFPtr<T> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

// The interface asked for by iid must be I, because the returned void pointer is cast without a
// check. A null source or a refused query gives an empty pointer, so callers can test the result
// directly.
template <typename I> HJ::IFPtr<I> Ask(HJ::UnknownIF* from, const GUID& iid)
{
    void* raw = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, &raw)))
        return {};
    return Take(static_cast<I*>(raw));
}

// Called for a slot's segment and again for each component of a sequence. The queries choose what
// else is read: a timecode's start or a source clip's references.
void WalkComponent(HJ::ComponentIF* component, int fps)
{
    HJ::TimeCode length;
    LONG kind = 0;
    component->GetLengthTimecode(fps, &length);
    component->GetDataKind(&kind);
    ULONG size = 0;
    component->GetAttributeDataSize(L"_ALL_OBJECT_ATTRS", &size);
    if (auto timecode = Ask<HJ::TimecodeIF>(component, HJ::IID_TimecodeIF)) {
        HJ::TimeCode start;
        // Only S_OK counts here; other success codes leave start unformatted.
        if (timecode->GetTimecode(&start) == S_OK)
            start.Text();
    }
    if (auto clip = Ask<HJ::SourceClipIF>(component, HJ::IID_SourceClipIF)) {
        HJ::SourcePosition position;
        clip->GetSourcePosition(&position);
        HJ::MobID tree;
        clip->GetFxTree(&tree);
        // Down the chain: to the physical source, its timecodes and range.
        HJ::MobIF* physical = nullptr;
        // The holder is a temporary, so the returned mob is released at the end of the statement;
        // the master mob below is treated the same way.
        if (SUCCEEDED(clip->GetPhysicalSourceMob(&physical)))
            Take(physical);
        HJ::MasterMobIF* master = nullptr;
        if (SUCCEEDED(clip->GetMasterMob(&master)))
            Take(master);
        HJ::TimeCode first, second;
        clip->GetSourceTimecodes(fps, &first, &second);
        clip->GetSourceRange(fps, &first, &second);
    }
}

void WalkSlot(HJ::SlotIF* slot)
{
    HJ::TimeCode length;
    ULONG value = 0;
    std::wstring name;
    slot->GetLengthTimecode(&length);
    slot->GetSlotID(&value);
    slot->GetPhysicalNumber(&value);
    slot->GetName(&name);
    // Everything after this needs an edit rate, so slots of other kinds end here.
    auto timeline = Ask<HJ::TimelineSlotIF>(slot, HJ::IID_TimelineSlotIF);
    if (!timeline)
        return;
    // Serves twice: it supplies the frame rate, and it is the origin to which the positions below
    // are added.
    HJ::TimeCode zero;
    if (FAILED(timeline->GetEditRateTimecode(&zero)))
        return;
    const int fps = zero.GetFPS();
    HJ::SegmentIF* rawSegment = nullptr;
    if (SUCCEEDED(slot->GetSegment(&rawSegment))) {
        auto segment = Take(rawSegment);
        // The segment is walked as a component itself before its parts, so a lone clip is covered
        // without a sequence.
        WalkComponent(segment.get(), fps);
        if (auto sequence = Ask<HJ::SequenceIF>(segment.get(), HJ::IID_SequenceIF)) {
            HJ::EnumComponentsIF* rawEnum = nullptr;
            if (SUCCEEDED(sequence->GetComponents(&rawEnum))) {
                auto components = Take(rawEnum);
                HJ::ComponentIF* next = nullptr;
                // The temporary holder lives until WalkComponent returns, then releases the
                // component. The limit stops the loop if the enumerator does not end.
                for (int i = 0; i < 1000 && components->NextOne(&next) == S_OK; ++i)
                    WalkComponent(Take(next).get(), fps);
            }
        }
    }
    // The start, a point inside, and a point just before midnight.
    const LONGLONG positions[] = {0, length.Position() / 2, 24LL * 3600 * fps - 1};
    // At 25 frames a second the last position is 24 * 3600 * 25 - 1 = 2,159,999.
    for (const LONGLONG at : positions) {
        std::vector<HJ::ComponentIF*> chain;
        HJ::TimeCode start;
        timeline->GetComponentChainAt(zero + at, 10, &chain, &start);
        // The chain comes back as raw pointers, each with a reference this loop must give up.
        for (auto* item : chain)
            item->Release();
        // Only span starts with a value, ten past zero; the other two are default timecodes for
        // the call to fill.
        HJ::TimeCode overlap, offset, span = zero + 10;
        timeline->LocateSourceClip(zero + at, &overlap, &offset, &span);
    }
    LONGLONG mark = 0;
    timeline->GetMarkIn(&mark);
}

void WalkMobs(HJ::ContainerIF* container)
{
    std::list<HJ::MobID> ids;
    container->GetMobIDs(&ids, 0);
    int walked = 0;
    for (const auto& id : ids) {
        // Counts before the mob is fetched, so identifiers whose mob cannot be had use up the
        // limit too: the 1,001st ends the walk.
        if (++walked > 1000)
            break;
        HJ::MobIF* rawMob = nullptr;
        if (FAILED(container->GetMob(id, &rawMob)))
            continue;
        auto mob = Take(rawMob);
        LONG kind = 0;
        mob->GetMobKind(&kind);
        // The mob's own timecodes at the usual rates.
        for (const LONG rate : {24, 25, 30}) {
            // Asked for each rate whatever the mob's own rate is, so mismatched rates are covered.
            HJ::TimeCode at;
            mob->GetPositionTimecode(rate, 0, &at);
            mob->GetPositionTimecode(rate, 1, &at);
        }
        HJ::EnumSlotsIF* rawSlots = nullptr;
        if (FAILED(mob->GetSlots(&rawSlots)))
            continue;
        auto slots = Take(rawSlots);
        HJ::SlotIF* slot = nullptr;
        for (int s = 0; s < 1000 && slots->NextOne(&slot) == S_OK; ++s)
            WalkSlot(Take(slot).get());
    }
}

void ReadChain(HJ::ContainerIF* container)
{
    // A fresh description for each option value, so nothing read in one pass carries over to the
    // next.
    for (const ULONG options : {0u, 1u, 2u}) {
        HJ::MobChainInfoIF* raw = nullptr;
        if (FAILED(HJ::CreateMobChainInfo(&raw)))
            return;
        auto info = Take(raw);
        info->SetOptionFlags(3, options);
        // The reading calls are made through the concrete class; info keeps the object alive while
        // this pointer is used.
        auto* description = dynamic_cast<HJ::MobChainInfo*>(raw);
        description->ReadContainer(container);
        // Room for 34 and 10 four-byte values, 136 and 40 bytes, zeroed beforehand. The format
        // reads are tried even if ReadContainer failed.
        std::vector<BYTE> picture(34 * 4), sound(10 * 4);
        description->ReadPictureFormat(container, picture.data());
        description->ReadSoundFormat(container, sound.data());
    }
}

void ParseIntoPlaylist(HJ::ContainerIF* container)
{
    std::list<HJ::MobID> clips;
    container->GetMobIDs(&clips, 3);
    container->GetMobIDs(&clips, 4);
    HJ::ParserIF* rawParser = nullptr;
    if (FAILED(HJ::CreateParser(&rawParser)))
        return;
    // One parser, initialised once, serves all the clips; only the playlist and its output are new
    // each time.
    auto parser = Take(rawParser);
    if (FAILED(parser->Initialize(container)))
        return;
    int parsed = 0;
    for (const auto& id : clips) {
        if (++parsed > 8)
            break;
        HJ::PlaylistIF* rawPlaylist = nullptr;
        if (FAILED(HJ::CreatePlaylist(&rawPlaylist)))
            return;
        auto playlist = Take(rawPlaylist);
        // The output is tied to one playlist and one mob identifier, so it cannot be shared
        // between clips. Declared after the playlist, it is destroyed before it.
        HJ::CPlaylistParserOutput output(playlist.get(), id);
        output.SetParser(parser.get());
        parser->ExtractElements(&output);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The size is narrowed to 32 bits below, so anything larger is turned away first.
    if (size > 0xFFFFFFFFu)
        return 0;
    HJ::HelperIF* made = nullptr;
    if (FAILED(KA::CreateHelper(&made)))
        return 0;
    auto helper = Take(made);
    auto* aafHelper = dynamic_cast<KA::Helper*>(made);
    HJ::ContainerBufferIF* buffer = nullptr;
    if (FAILED(aafHelper->CreateBufferFromData(data, static_cast<std::uint32_t>(size), &buffer)))
        return 0;
    // Held in the outer scope, so the buffer outlives the container opened on it.
    auto heldBuffer = Take(buffer);
    HJ::ContainerIF* container = nullptr;
    if (SUCCEEDED(aafHelper->OpenContainerOnBuffer(buffer, 1, &container))) {
        // Keeps the container alive through all three walks, which receive the plain pointer.
        auto heldContainer = Take(container);
        WalkMobs(container);
        ReadChain(container);
        ParseIntoPlaylist(container);
    }
    return 0;
}
