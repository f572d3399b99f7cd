/*
 * Places timeline entries on picture and sound tracks in answer to the parser's callbacks.
 * clipRange matches a mob with the wanted clip and restarts track numbering; StartSlot picks the
 * track and its origin. The component callbacks measure a length and pass it down to addEntries,
 * which appends one entry, none, or recurses through expandComposition. A transition cuts back the
 * entry before it and leaves its length in m_pendingTrim for what follows. EndSlot brings a sound
 * track to one rate, so it belongs after the slot's last entry. SetParser must precede StartSlot,
 * which refuses to run without a parser.
 */
#include "playlist/playlist_parser_output.h"

#include "interface_query.h"
#include "tessel/module_entry.h"

#include <cwchar>
#include <string>
#include <vector>

namespace HJ {

namespace {

// Composition mobs may reference compositions; a chain deeper than this is a cycle.
constexpr int kMaxPlaylistDepth = 64;

// Compares field by field, unlike the operator for Rational, which compares quotients: 48000/1 and
// 96000/2 differ here.
bool SameFields(const Rational& a, const Rational& b)
{
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A count of `from` units as a count of `to` units.
LONGLONG ConvertCount(LONGLONG count, Rational from, Rational to)
{
    // Such a rate gives no unit to convert from, so the count passes through unchanged.
    if (from.numerator <= 0 || from.denominator <= 0)
        return count;
    // 48 units at 24/1 become 48 * 48000 / 24 = 96000 units at 48000/1.
    TimeCode value = TimeCode(from, false, 0, 0, 0, 0) + count;
    value.MapOffset(to, 0, from);
    return value.Position();
}

// Works on its own copy of the timecode, so the caller's value keeps its rate. sourceRate is the
// exact rate behind the whole fps of the value, which MapOffset needs when it goes from frames to
// samples.
LONGLONG Converted(TimeCode value, Rational rate, Rational sourceRate)
{
    value.MapOffset(rate, 0, sourceRate);
    return value.Position();
}

} // namespace

CPlaylistParserOutput::CPlaylistParserOutput(PlaylistIF* playlist, const MobID& clipID)
    : m_playlist(playlist), m_clipID(clipID)
{
    if (m_playlist)
        m_playlist->AddRef();
}

CPlaylistParserOutput::~CPlaylistParserOutput()
{
    if (m_playlist)
        m_playlist->Release();
    if (m_parser)
        m_parser->Release();
}

HRESULT CPlaylistParserOutput::SetParser(ParserIF* parser)
{
    // The new parser is referenced before the old one is released; the other way round, setting
    // the same parser again could drop its last reference. Null just clears the member.
    if (parser)
        parser->AddRef();
    if (m_parser)
        m_parser->Release();
    m_parser = parser;
    return S_OK;
}

// Reset clears the time fields only, so the result keeps the fps and drop flag of the slot start.
// Sums take both from their left operand, which is why counts are added to this value.
TimeCode CPlaylistParserOutput::zero() const
{
    TimeCode value = m_slotStart;
    value.Reset();
    return value;
}

HRESULT CPlaylistParserOutput::lengthOf(ComponentIF* component, TimeCode* out) const
{
    return component->GetLengthTimecode(m_slotStart.GetFPS(), out);
}

HRESULT CPlaylistParserOutput::clipRange(MobIF* mob)
{
    if (!mob || !m_playlist)
        return E_POINTER;
    MobID id;
    if (FAILED(mob->GetMobID(&id)))
        return E_FAIL;
    // S_FALSE tells a mob other than the clip; the range and the track counters stay as they are.
    if (!(id == m_clipID))
        return S_FALSE;
    // Any answer but S_OK, S_FALSE included, counts as no mark, and -1 is handed on for it.
    LONGLONG markIn = -1, markOut = -1;
    if (mob->GetMarkIn(&markIn) != S_OK)
        markIn = -1;
    if (mob->GetMarkOut(&markOut) != S_OK)
        markOut = -1;
    Rational rate{1, 1};
    const HRESULT hr = mob->GetEditRate(&rate.numerator, &rate.denominator);
    if (FAILED(hr))
        return hr;
    // Both kinds number their tracks from 0 again for the clip.
    m_pictureTrackCount = 0;
    m_soundTrackCount = 0;
    return m_playlist->SetRange(markIn, markOut, &rate);
}

HRESULT CPlaylistParserOutput::StartMasterMob(MasterMobIF* mob)
{
    return clipRange(mob);
}

HRESULT CPlaylistParserOutput::StartCompositionMob(CompositionMobIF* mob)
{
    return clipRange(mob);
}

HRESULT CPlaylistParserOutput::StartSlot(SlotIF* slot, ULONG)
{
    if (!slot)
        return E_POINTER;
    // Without the parser there is no position to place entries at.
    if (!m_parser)
        return E_UNEXPECTED;
    const bool picture = slot->IsPicture();
    if (!picture && !slot->IsSound())
        return S_FALSE;
    // A trim left by a transition at the end of one slot must not shorten the first entry of the
    // next.
    m_pendingTrim = 0;
    if (picture) {
        // Pictures are kind 0 and sounds kind 1, each with its own running index: a picture, a
        // sound and another picture slot give picture 0, sound 0 and picture 1.
        m_trackIndex = m_pictureTrackCount++;
        m_trackKind = 0;
    } else {
        m_trackIndex = m_soundTrackCount++;
        m_trackKind = 1;
    }
    void* raw = nullptr;
    HRESULT hr = slot->QueryInterface(IID_TimelineSlotIF, &raw);
    if (FAILED(hr))
        return hr;
    auto timeline = Adopt(static_cast<TimelineSlotIF*>(raw));
    hr = timeline->GetEditRate(&m_slotEditRate);
    // The origin of the track. addEntries subtracts it from the parser's current timecode, so
    // entry positions count from the start of the slot.
    if (SUCCEEDED(hr))
        m_slotStart = m_parser->GetCurrentTimecode();
    return hr;
}

HRESULT CPlaylistParserOutput::EndSlot(SlotIF*)
{
    if (m_trackKind != 1 || !m_playlist)
        return S_OK;
    const ULONG track = static_cast<ULONG>(m_trackIndex);
    // The pointers lead to the playlist's own entries; the changes below are made in place.
    std::vector<PlaylistEntry*> entries;
    m_playlist->Rewind(1, track);
    PlaylistEntry* entry = nullptr;
    while (SUCCEEDED(m_playlist->GetNextEntry(1, track, &entry)) && entry)
        entries.push_back(entry);

    // The first entry with more than 1000 units per second sets the rate of the track. A track of
    // blanks alone, counted in slot frames, falls back to 44100.
    Rational trackRate{44100, 1};
    for (const PlaylistEntry* e : entries)
        if (e->rate.denominator != 0 && e->rate.numerator / e->rate.denominator > 1000) {
            trackRate = e->rate;
            break;
        }
    // Tracks are built for 48000 and 44100 per second; another rate is
    // reported rather than taken for one of them.
    const auto isRate = [&](LONGLONG perSecond) {
        // Cross-multiplied, so no remainder is lost: 96000/2 passes for 48000, 48000000/1001 does
        // not. The check comes before any entry is altered.
        return trackRate.denominator > 0 &&
               static_cast<LONGLONG>(trackRate.numerator) == perSecond * trackRate.denominator;
    };
    if (!isRate(48000) && !isRate(44100)) {
        AddConformLogEntry(kUnsupportedSoundRateText, 2);
        return kUnsupportedSoundRate;
    }
    // A previous entry still at its own rate ends after its length in track
    // units; adding its unconverted length would mix units.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PlaylistEntry* e = entries[i];
        if (SameFields(e->rate, trackRate))
            continue;
        if (i == 0) {
            e->position = ConvertCount(e->position, e->rate, trackRate);
            continue;
        }
        const PlaylistEntry* previous = entries[i - 1];
        const LONGLONG previousLength = SameFields(previous->rate, trackRate)
                                            ? previous->length
                                            : ConvertCount(previous->length, previous->rate, trackRate);
        e->position = previous->position + previousLength;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PlaylistEntry* e = entries[i];
        if (SameFields(e->rate, trackRate))
            continue;
        // Second pass: a length is the distance to the next position, so rounding opens no gap
        // between neighbours. A blank of 50 frames at 25 from 0, followed by sound at 96000, gets
        // length 96000. The last entry has no neighbour and is converted by itself.
        e->length = i + 1 < entries.size() ? entries[i + 1]->position - e->position
                                           : ConvertCount(e->length, e->rate, trackRate);
        e->rate = trackRate;
    }
    return S_OK;
}

HRESULT CPlaylistParserOutput::addClipEntries(SourceClipIF* clip, const TimeCode& length, const TimeCode* offset,
                                              int depth)
{
    MobIF* rawMob = nullptr;
    HRESULT hr = clip->ResolveRef(&rawMob);
    // Adopted before the result is tested, so a reference handed out is released on each path.
    // Success without a mob goes on as null, and addEntries makes a blank of it.
    auto mob = Adopt(rawMob);
    if (FAILED(hr))
        return hr;
    SourcePosition reference;
    if (FAILED(hr = clip->GetSourcePosition(&reference)))
        return hr;
    return addEntries(mob, reference.slotID, reference.start, length, offset, depth);
}

HRESULT CPlaylistParserOutput::StartSourceClip(SourceClipIF* clip)
{
    if (!clip)
        return E_POINTER;
    TimeCode length;
    HRESULT hr = lengthOf(clip, &length);
    if (FAILED(hr))
        return hr;
    hr = addClipEntries(clip, length, nullptr, 0);
    // Success is answered as S_FALSE, whatever success code the inner call gave.
    return FAILED(hr) ? hr : S_FALSE;
}

HRESULT CPlaylistParserOutput::addEntries(MobIF* mob, ULONG slotID, TimeCode start, const TimeCode& length,
                                          const TimeCode* offset, int depth)
{
    if (!m_parser || !m_playlist)
        return E_UNEXPECTED;
    if (depth > kMaxPlaylistDepth)
        return E_UNEXPECTED;
    const LONGLONG lengthUnits = length.Position();
    // The transition covers this whole piece: no entry is made and the rest of the trim waits for
    // the next one. A trim of 30 over a piece of 10 leaves 20.
    if (static_cast<ULONGLONG>(m_pendingTrim) > static_cast<ULONGLONG>(lengthUnits)) {
        m_pendingTrim -= lengthUnits;
        return S_OK;
    }
    if (mob && Ask<CompositionMobIF>(mob, IID_CompositionMobIF))
        return expandComposition(mob, slotID, depth + 1);

    PlaylistEntry entry;
    entry.rate = m_slotEditRate;
    Rational sourceRate{1, 1};
    std::wstring path;
    if (mob) {
        IFPtr<MobIF> current(mob);
        IFPtr<FileMobIF> file;
        HRESULT hr = S_OK;
        // Each step moves start and slotID on to the next mob in the chain, until a file mob is
        // reached. The step limit ends a chain that goes round.
        for (int step = 0; !(file = Ask<FileMobIF>(current, IID_FileMobIF)); ++step) {
            if (step > kMaxPlaylistDepth)
                return E_UNEXPECTED;
            MobIF* next = nullptr;
            hr = current->FindSource(&start, &slotID, &next, nullptr);
            auto held = Adopt(next);
            if (FAILED(hr))
                return hr;
            // The chain ends without a file, which is no error but adds no entry.
            if (hr == S_FALSE || !held)
                return S_OK;
            current = held;
        }
        if (slotID >= 2)
            return S_OK;
        IFPtr<FileDescriptorIF> descriptor;
        // An entry with a file counts in the file's sample rate, while a blank keeps the slot's
        // edit rate. sourceRate becomes the edit rate of the file's slot and stays 1/1 for a
        // blank.
        if (FAILED(hr = DescriptorOf(file, &descriptor)) || FAILED(hr = descriptor->GetSampleRate(&entry.rate)) ||
            FAILED(hr = file->GetFilePath(&path)))
            return hr;
        IFPtr<SlotIF> slot;
        if (FAILED(hr = LookupSlot(file, slotID, &slot)))
            return hr;
        void* raw = nullptr;
        if (FAILED(hr = slot->QueryInterface(IID_TimelineSlotIF, &raw)))
            return hr;
        auto timeline = Adopt(static_cast<TimelineSlotIF*>(raw));
        if (FAILED(hr = timeline->GetEditRate(&sourceRate)))
            return hr;
        // A path cut to the field would name another file.
        if (path.size() >= kPlaylistFileNameUnits)
            return E_INVALIDARG;
    }

    // The length check above leaves room for the terminator; a blank has an empty path and gets
    // only the terminator.
    std::wmemcpy(entry.fileName, path.c_str(), path.size());
    entry.fileName[path.size()] = L'\0';
    // The trim and the offset are counted in slot frames like the placement;
    // a sound file's entry counts in samples, so they are converted alike.
    const TimeCode placed = m_parser->GetCurrentTimecode() - m_slotStart;
    const LONGLONG trim = Converted(zero() + m_pendingTrim, entry.rate, sourceRate);
    // The trim moves the position and the source start forward and shortens the length by the same
    // amount, so the end stays put: an entry at 200 with length 100 and trim 30 covers 230 to 300.
    // The offset places pieces of a nested composition.
    entry.position = Converted(placed, entry.rate, sourceRate) + trim +
                     (offset ? Converted(*offset, entry.rate, sourceRate) : 0);
    entry.length = Converted(length, entry.rate, sourceRate) - trim;
    entry.sourceStart = Converted(start, entry.rate, sourceRate) + trim;
    // A refused entry (one over a stretch the track already covers) fails
    // the walk rather than leaving a hole in the playlist.
    const HRESULT appended = m_playlist->AppendEntry(m_trackKind, static_cast<ULONG>(m_trackIndex), &entry);
    if (FAILED(appended))
        return appended;
    // The trim is used up by the first entry that is appended after the transition.
    m_pendingTrim = 0;
    return S_OK;
}

HRESULT CPlaylistParserOutput::expandComposition(MobIF* mob, ULONG slotID, int depth)
{
    IFPtr<SlotIF> slot;
    IFPtr<SegmentIF> segment;
    HRESULT hr = LookupSlot(mob, slotID, &slot);
    if (FAILED(hr) || FAILED(hr = SegmentOf(slot, &segment)))
        return hr;
    TimeCode segmentLength;
    // Measured at the fps of the outer slot, so nested lengths add up in the unit of its
    // positions.
    if (FAILED(hr = lengthOf(segment, &segmentLength)))
        return hr;

    if (auto sequence = Ask<SequenceIF>(segment, IID_SequenceIF)) {
        // Runs along the nested sequence, since all its pieces share one current timecode: lengths
        // 10, 20 and 5 are placed at 0, 10 and 30. A component that is no source clip becomes a
        // blank and still moves the offset on.
        TimeCode offset = zero();
        return ForEachComponent(sequence, [&](ComponentIF* component) {
            TimeCode length;
            HRESULT step = lengthOf(component, &length);
            if (FAILED(step))
                return step;
            if (auto clip = Ask<SourceClipIF>(component, IID_SourceClipIF))
                step = addClipEntries(clip, length, &offset, depth);
            else
                step = addEntries(nullptr, 0, zero(), length, &offset, depth);
            offset = offset + length;
            return step;
        });
    }
    if (auto clip = Ask<SourceClipIF>(segment, IID_SourceClipIF)) {
        const TimeCode offset = zero();
        return addClipEntries(clip, segmentLength, &offset, depth);
    }
    // A segment that is neither a sequence nor a source clip becomes one blank of its full length.
    return addEntries(nullptr, 0, zero(), segmentLength, nullptr, depth);
}

// An effect is represented by its render when there is one. A failed GetRender and a missing
// render both give a blank of the same length; the effect's inputs are not followed.
HRESULT CPlaylistParserOutput::addEffectEntries(OperationGroupIF* group, const TimeCode& length)
{
    SourceClipIF* rawRender = nullptr;
    const HRESULT renderResult = group->GetRender(&rawRender);
    auto render = Adopt(rawRender);
    if (SUCCEEDED(renderResult) && render)
        return addClipEntries(render, length, nullptr, 0);
    return addEntries(nullptr, 0, zero(), length, nullptr, 0);
}

HRESULT CPlaylistParserOutput::StartTransition(TransitionIF* transition)
{
    if (!transition)
        return E_POINTER;
    if (!m_parser || !m_playlist)
        return E_UNEXPECTED;
    TimeCode length;
    HRESULT hr = lengthOf(transition, &length);
    if (FAILED(hr))
        return hr;

    const ULONG track = static_cast<ULONG>(m_trackIndex);
    PlaylistEntry last;
    // The last entry is put back only as far as it lies before the transition. With a start at 80,
    // an entry from 0 with length 100 returns with length 80, one ending before 80 returns whole,
    // and one starting at 80 or later is left out. Empty entries are not put back.
    if (SUCCEEDED(m_playlist->TakeLastEntry(m_trackKind, track, &last))) {
        // The start is a count of slot frames; an entry of a sound file counts
        // in samples, so the start is compared in the entry's own unit.
        LONGLONG transitionStart = m_parser->GetCurrentTimecode().Position() - m_slotStart.Position();
        if (!SameFields(last.rate, m_slotEditRate))
            transitionStart = Converted(zero() + transitionStart, last.rate, m_slotEditRate);
        if (last.position + last.length < transitionStart) {
            if (last.length != 0)
                m_playlist->AppendEntry(m_trackKind, track, &last);
        } else if (last.position < transitionStart) {
            last.length = transitionStart - last.position;
            if (last.length != 0)
                m_playlist->AppendEntry(m_trackKind, track, &last);
        }
    }

    OperationGroupIF* rawGroup = nullptr;
    hr = transition->GetOperationGroup(&rawGroup);
    auto group = Adopt(rawGroup);
    if (FAILED(hr))
        return hr;
    if (!group)
        return E_UNEXPECTED;
    if (FAILED(hr = addEffectEntries(group, length)))
        return hr;
    // Set only once the transition's own entry is in; set earlier, addEntries would trim that
    // entry by its full length and use up the trim.
    m_pendingTrim = length.Position();
    return S_FALSE;
}

HRESULT CPlaylistParserOutput::EndTransition(TransitionIF*)
{
    m_pendingTrim = 0;
    return S_OK;
}

HRESULT CPlaylistParserOutput::addBlank(ComponentIF* component)
{
    if (!component)
        return E_POINTER;
    TimeCode length;
    HRESULT hr = lengthOf(component, &length);
    if (SUCCEEDED(hr))
        hr = addEntries(nullptr, 0, zero(), length, nullptr, 0);
    return FAILED(hr) ? hr : S_FALSE;
}

HRESULT CPlaylistParserOutput::StartFiller(FillerIF* filler)
{
    return addBlank(filler);
}

HRESULT CPlaylistParserOutput::StartScopeRef(ScopeRefIF* scopeRef)
{
    return addBlank(scopeRef);
}

HRESULT CPlaylistParserOutput::StartOperationGroup(OperationGroupIF* group)
{
    if (!group)
        return E_POINTER;
    TimeCode length;
    HRESULT hr = lengthOf(group, &length);
    if (SUCCEEDED(hr))
        hr = addEffectEntries(group, length);
    return FAILED(hr) ? hr : S_FALSE;
}

} // namespace HJ
