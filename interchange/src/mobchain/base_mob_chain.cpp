/*
 * Writes a described clip into a container as linked mobs: a master mob, the file mobs its tracks
 * point at, and the source mobs behind those. SetMobChainInfo must come first, because every
 * writing call reads the description it stores. WriteMobChain goes from the far end of the chain
 * towards the master, since later steps find earlier mobs in the container by identifier. For an
 * essence file, WriteEssenceFileMob places a file mob before the essence is complete, and
 * CompleteEssenceFile then gives it its length and identifier and calls WriteMobChain to build the
 * rest.
 */
#include "mobchain/mob_chain.h"
#include "tessel/file_url.h"
#include "tessel/module_entry.h"
#include "tessel/sound_rate.h"

#include <kestral/com_registration.h>
#include <platform/guid.h>

#include <algorithm>

namespace HJ {

namespace {

// addTrack accepts kinds from kPicture to kTimecodeKind by a range test, so these three have to
// stay consecutive, with the edge code kind outside the range.
constexpr LONG kPicture = 0;
constexpr LONG kSound = 1;
constexpr LONG kTimecodeKind = 2;
constexpr LONG kEdgeCodeKind = 3;
// Stills stand for this many edit units in a clip.
constexpr LONGLONG kStillLength = 1440;
// The effect that keys a fill stream through a matte stream.
constexpr LONG kMatteKeyEffect = 153;

// A timecode value at a rate; drop frame at 25 fps has no such value.
HRESULT timecodeAt(Rational rate, bool drop, short h, short m, short s, int f, TimeCode& out)
{
    // The TimeCode constructor reports a bad combination by throwing, while the code here passes
    // HRESULTs, so the exception is turned into E_INVALIDARG at this one place. On failure out
    // keeps its old value.
    try {
        out = TimeCode(rate, drop, h, m, s, f);
    } catch (const ErrorIF&) {
        return E_INVALIDARG;
    }
    return S_OK;
}

// The last edit unit of a day at the rate: 24:00:00:00 minus one frame.
HRESULT dayLength(Rational rate, bool drop, LONGLONG& out)
{
    // At 25 fps a day has 86400 * 25 = 2160000 frames, so the result is 2159999. At a sound rate
    // of 48000 it is 4147199999, which is more than a signed 32-bit count can hold, hence
    // LONGLONG.
    TimeCode day;
    HRESULT hr = timecodeAt(rate, drop, 24, 0, 0, 0, day);
    if (SUCCEEDED(hr))
        out = day.Position() - 1;
    return hr;
}

// Builds zero at the rate and adds the offset to it, so that the result carries the rate and drop
// flag as well as the position.
HRESULT positionAt(Rational rate, bool drop, LONGLONG offset, TimeCode& out)
{
    HRESULT hr = timecodeAt(rate, drop, 0, 0, 0, 0, out);
    if (SUCCEEDED(hr))
        out = out + offset;
    return hr;
}

// Marks a clip that refers to nothing further. addTrack pairs it with slot 0 when a track has no
// recorded source.
MobID endOfChain()
{
    return MobID(tagHJUMID{});
}

// Holds no state about the container: each call receives it and looks up in it what earlier steps
// wrote. What stays between calls is the clip description, and m_onlyChannel is set just while
// CompleteEssenceFile runs WriteMobChain.
class BaseMobChain final : public virtual BaseMobChainIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        TESSEL_ANSWER(BaseMobChainIF)
        return Unknown::QueryInterface(iid, out);
    }
    // A null is not refused here; the three writing methods test m_info and return E_POINTER.
    HRESULT SetMobChainInfo(MobChainInfoIF* info) override
    {
        m_info = info;
        return S_OK;
    }
    HRESULT WriteMobChain(ContainerIF* container, LONG option, MobID* outClipID, LONG physicalFiles) override;
    HRESULT WriteEssenceFileMob(ContainerIF* container, LONG, LONG, const ULONG labels[8]) override;
    HRESULT CompleteEssenceFile(ContainerIF* container, ULONG count, LONGLONG countHigh, LONGLONG essenceSize,
                                const BYTE* entries) override;

private:
    HRESULT addTrack(ContainerIF* c, MobIF* mob, LONG kind, LONG track, Rational rate, bool drop, LONGLONG length);
    HRESULT writeImportSettings(MasterMobIF* master);
    HRESULT writeSourceList(ContainerIF* c);
    HRESULT writeChannel(ContainerIF* c, MasterMobIF* master, MobChainChannelInfoIF* channel, LONG option,
                         LONG physicalFiles);
    HRESULT writeChannelSource(ContainerIF* c, MobChainChannelInfoIF* channel, MobChainSegmentSource* source);
    HRESULT importTracks(ContainerIF* c, MobIF* mob, MobChainChannelInfoIF* channel, MobChainSegmentSource* source);
    HRESULT writeTapeMob(ContainerIF* c, const MobID& id, const std::wstring& tapeName, Rational pictureRate,
                         Rational soundRate, bool drop, const GUID& capture, bool left);
    HRESULT writeFilmMob(ContainerIF* c, const MobID& id, Rational rate, const EdgeCode& edgeCode);
    HRESULT writeDIMob(ContainerIF* c, const MobID& id, Rational rate);
    HRESULT writeCapture(MobIF* mob, const GUID& capture, bool left);
    HRESULT writeFileSourceMobs(ContainerIF* c, MobChainChannelInfoIF* channel, LONG option, LONG physicalFiles);
    HRESULT writeChunkClip(ContainerIF* c, MobChainChannelInfoIF* channel, MobChainStreamInfoIF* stream,
                           MobChainChunkIF* chunk, MobIF* sourceMob, ULONG sourceSlotID,
                           const MobChainSegmentSource* source, const MobChainSegmentEntry* entry);
    HRESULT makeDescriptor(ContainerIF* c, MobChainChannelInfoIF* channel, MobChainStreamInfoIF* stream,
                           MobChainChunkIF* chunk, LONGLONG defaultLength, EssenceDescriptorIF** out);
    HRESULT writeMatteKey(ContainerIF* c, MasterMobIF* master);

    // Read by nearly every helper without a test, which is why the public methods check it before
    // they call one.
    IFPtr<MobChainInfoIF> m_info;
    // While a sound essence file is completed: its own channel, the only one
    // its master mob and file mobs describe.
    MobChainChannelInfoIF* m_onlyChannel = nullptr;
};

// Adds one track to a mob: a timecode track gets a timecode component, a picture or sound track
// gets source clips. The clips come from the references that the description records under this
// mob's identifier, so the caller must have called SetMobID before adding media tracks. Without
// any reference the track gets a single end-of-chain clip.
HRESULT BaseMobChain::addTrack(ContainerIF* c, MobIF* mob, LONG kind, LONG track, Rational rate, bool drop,
                               LONGLONG length)
{
    if (kind < kPicture || kind > kTimecodeKind)
        return E_UNEXPECTED;
    Received<TimelineSlotIF> slot;
    HRESULT hr = c->CreateTimelineSlot(rate, 0, slot.put());
    if (SUCCEEDED(hr))
        hr = slot->SetPhysicalNumberAndName(static_cast<ULONG>(track), kind);
    if (SUCCEEDED(hr))
        hr = mob->AppendSlot(slot);
    if (FAILED(hr))
        return hr;

    // Serves both as the start of a timecode track and as the base to which the start of each
    // reference is added, so both carry the track's rate and drop flag.
    TimeCode zero;
    if (FAILED(hr = timecodeAt(rate, drop, 0, 0, 0, 0, zero)))
        return hr;
    if (kind == kTimecodeKind) {
        Received<TimecodeIF> timecode;
        if (FAILED(hr = c->CreateTimecode(length, zero, timecode.put())))
            return hr;
        return slot->AppendComponent(timecode);
    }

    bool wrote = false;
    MobID mobID;
    if (FAILED(hr = mob->GetMobID(&mobID)))
        return hr;
    Received<MobChainSourceIF> source;
    Received<MobChainSourceSlotIF> sourceSlot;
    // A mob that is not in the source list, or that has no such track there, is no error; wrote
    // stays false and the end-of-chain clip is written below.
    if (SUCCEEDED(m_info->FindSource(mobID, source.put())) && source &&
        SUCCEEDED(source->FindSlot(kind, track, sourceSlot.put())) && sourceSlot) {
        // The references are read through a cursor kept in the slot, so it is rewound before the
        // loop.
        sourceSlot->ResetReferences();
        LONGLONG start = 0, sourceStart = 0;
        MobID referenced;
        LONG sourceTrack = 0, flag = 0;
        while (SUCCEEDED(sourceSlot->NextReference(&start, &referenced, &sourceTrack, &sourceStart, &flag))) {
            Received<MobIF> referencedMob;
            Received<SlotIF> referencedSlot;
            ULONG slotID = 0;
            // The referenced mob must already be in the container. This is the reason why
            // writeSourceList writes its list from the back.
            if (FAILED(hr = c->GetMob(referenced, referencedMob.put())) ||
                FAILED(hr = referencedMob->LookupSlotByPhysicalNumber(static_cast<ULONG>(sourceTrack), kind,
                                                                      referencedSlot.put())) ||
                FAILED(hr = referencedSlot->GetSlotID(&slotID)))
                return hr;
            // The description names a track by its physical number while a source position needs
            // the slot identifier, hence the lookup just before.
            SourcePosition position{referenced, slotID, zero + sourceStart};
            if (referencedMob->IsFilmMob() && start != 0) {
                // A film reference that starts later is led in by filler.
                Received<SequenceIF> sequence;
                // With a start of 100 the sequence holds 100 units of filler and then the clip,
                // whose length is the whole clip's and not the length argument. A film reference
                // that starts at 0 takes the plain branch below.
                Received<FillerIF> filler;
                Received<SourceClipIF> clip;
                if (FAILED(hr = c->CreateSequence(kPicture, sequence.put())) ||
                    FAILED(hr = c->CreateFiller(kPicture, start, filler.put())) ||
                    FAILED(hr = c->CreateSourceClip(kind, m_info->GetLength(), position, clip.put())) ||
                    FAILED(hr = sequence->AppendComponent(filler)) || FAILED(hr = sequence->AppendComponent(clip)) ||
                    FAILED(hr = slot->AppendComponent(sequence)))
                    return hr;
            } else {
                Received<SourceClipIF> clip;
                if (FAILED(hr = c->CreateSourceClip(kind, length, position, clip.put())) ||
                    FAILED(hr = slot->AppendComponent(clip)))
                    return hr;
            }
            wrote = true;
        }
    }
    // Covers the full length, so a track without a known origin still has its proper duration.
    if (!wrote) {
        Received<SourceClipIF> clip;
        if (FAILED(hr = c->CreateSourceClip(kind, length, SourcePosition{endOfChain(), 0, zero}, clip.put())))
            return hr;
        hr = slot->AppendComponent(clip);
    }
    return hr;
}

// Each setting is written only while the ones before it succeeded, so the first failure is the one
// returned.
HRESULT BaseMobChain::writeImportSettings(MasterMobIF* master)
{
    HRESULT hr = master->SetImportPictSeq(m_info->IsPictureSequence());
    if (SUCCEEDED(hr))
        hr = master->SetAutoDither(m_info->GetAutoDither());
    if (SUCCEEDED(hr))
        hr = master->SetFitToFrame(m_info->GetFitToFrame());
    // Centring is written only when the image is not fitted to the frame.
    if (SUCCEEDED(hr) && !m_info->GetFitToFrame())
        hr = master->SetCenterImage(m_info->GetCenterImage());
    if (SUCCEEDED(hr))
        hr = master->SetPreserveAspect(m_info->GetPreserveAspect());
    // The master mob keeps the opposite sense of the description: use alpha set means ignore alpha
    // cleared.
    if (SUCCEEDED(hr))
        hr = master->SetIgnoreAlpha(!m_info->GetUseAlpha());
    if (SUCCEEDED(hr))
        hr = master->SetCvtFrameRate(!m_info->GetConvertFrameRate());
    return hr;
}

// Writes the mobs for the tape, film and digital intermediate sources named in the description. No
// list at all is a normal case and counts as success.
HRESULT BaseMobChain::writeSourceList(ContainerIF* c)
{
    Received<MobChainSourceListIF> list;
    if (FAILED(m_info->GetSourceList(list.put())) || !list)
        return S_OK;
    list->ResetSources();
    std::vector<IFPtr<MobChainSourceIF>> sources;
    MobChainSourceIF* next = nullptr;
    while (SUCCEEDED(list->NextSource(&next))) {
        // The vector takes a reference of its own, and the one handed out by NextSource is then
        // released, so that each source is held exactly once until the vector goes.
        sources.emplace_back(next);
        next->Release();
    }
    // Each source is written after the ones that follow it in the list.
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        // The order matters because addTrack looks up referenced mobs in the container: for a tape
        // listed before the film it came from, the film mob is written first and the tape's clips
        // can then point at it.
        MobChainSourceIF* source = it->get();
        Rational rate;
        BYTE flag = 0;
        source->GetRate(&rate);
        source->GetFlag(&flag);
        const MobID id = *source->GetMobID();
        HRESULT hr = S_OK;
        Received<MobChainTapeSourceIF> tape;
        Received<MobChainFilmSourceIF> film;
        Received<MobChainDISourceIF> di;
        if (SUCCEEDED(source->QueryInterface(IID_MobChainTapeSourceIF, tape.putVoid()))) {
            std::wstring name;
            tape->GetTapeName(&name);
            // The one rate of the source serves for picture and sound, and its flag is taken as
            // drop frame. The empty GUID makes writeCapture return without adding attributes.
            hr = writeTapeMob(c, id, name, rate, rate, flag != 0, GUID{}, false);
        } else if (SUCCEEDED(source->QueryInterface(IID_MobChainFilmSourceIF, film.putVoid()))) {
            EdgeCode edgeCode;
            film->GetEdgeCode(&edgeCode);
            hr = writeFilmMob(c, id, rate, edgeCode);
        } else if (SUCCEEDED(source->QueryInterface(IID_MobChainDISourceIF, di.putVoid()))) {
            // A source that offers none of the three interfaces leaves hr at success and is passed
            // over.
            hr = writeDIMob(c, id, rate);
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Creates the master mob, then the sources, then the channels, and finally the clip's timecode
// track and the matte key composition where they apply. A nonzero option together with nonzero
// physicalFiles lets writeFileSourceMobs write physical file mobs, while option 0 allows the matte
// key. outClipID may be null. On failure, mobs already added to the container are not taken out
// again.
HRESULT BaseMobChain::WriteMobChain(ContainerIF* c, LONG option, MobID* outClipID, LONG physicalFiles)
{
    if (!c || !m_info)
        return E_POINTER;
    Received<MasterMobIF> master;
    HRESULT hr = c->CreateMasterMob(master.put());
    if (SUCCEEDED(hr))
        hr = master->SetName(m_info->GetClipName().c_str());
    if (SUCCEEDED(hr))
        hr = master->SetMobID(m_info->GetClipID());
    // Import settings apply to pictures only, and to clips that came from files or have no source
    // name.
    if (SUCCEEDED(hr) && (m_info->HasFiles() || m_info->HasNoSourceName()) && m_info->GetPictureChannel())
        hr = writeImportSettings(master);
    // Has to run before the channels: writeChannelSource first looks for an existing mob with the
    // source's identifier and builds one only if there is none.
    if (SUCCEEDED(hr))
        hr = writeSourceList(c);
    if (FAILED(hr))
        return hr;

    const Rational rate = m_info->GetClipEditRate();
    // With m_onlyChannel set, the picture channel is left out and the loop below lets a single
    // sound channel through.
    if (MobChainChannelInfoIF* picture = m_info->GetPictureChannel(); picture && !m_onlyChannel)
        if (FAILED(hr = writeChannel(c, master, picture, option, physicalFiles)))
            return hr;
    for (LONG i = 0; i < m_info->GetSoundChannelCount(); ++i) {
        MobChainChannelInfoIF* sound = m_info->GetSoundChannelAt(i);
        // The channels are compared by address, so m_onlyChannel has to be the same object that
        // GetSoundChannelAt returns.
        if (m_onlyChannel && sound != m_onlyChannel)
            continue;
        if (FAILED(hr = writeChannel(c, master, sound, option, physicalFiles)))
            return hr;
    }

    if (FAILED(hr = c->SetMasterMob(master)) || FAILED(hr = c->SetProjectName(m_info->GetHeaderString().c_str())) ||
        FAILED(hr = c->SetProjectEditRate(rate)))
        return hr;

    // A timecode track is added only when the clip's timecode differs from the source's in rate or
    // in drop frame. The double negation reduces the flags to true or false first, so that 1 and
    // another nonzero value count as equal.
    if (m_info->GetSourceTimecodeRate() != rate ||
        !m_info->GetSourceTimecodeDropFrame() != !m_info->GetClipDropFrame()) {
        // The clip's own timecode, as long as its first media track.
        LONGLONG length = 0;
        std::vector<ULONG> media;
        if (FAILED(hr = master->GetMediaSlotIDs(&media)))
            return hr;
        // Without media tracks the length stays 0 and the timecode track is still added.
        if (!media.empty()) {
            Received<SlotIF> slot;
            Received<TimelineSlotIF> timeline;
            TimeCode slotLength;
            Rational slotRate;
            if (FAILED(hr = master->LookupSlotByID(media.front(), slot.put())) ||
                FAILED(hr = slot->QueryInterface(IID_TimelineSlotIF, timeline.putVoid())) ||
                FAILED(hr = timeline->GetLengthTimecode(&slotLength)) || FAILED(hr = timeline->GetEditRate(&slotRate)))
                return hr;
            // This is counted in units of the track's own rate. For 96000 samples at 48000/1 and a
            // clip at 25/1 the conversion below gives 96000 * 25 / 48000 = 50 frames. It works in
            // double, so the products cannot overflow 64 bits, and the tests on the rates keep the
            // divisor from being zero.
            length = slotLength.Position();
            // A sound file's first track counts samples; the timecode counts the clip's frames.
            if (slotRate != rate && slotRate.numerator > 0 && rate.denominator > 0)
                length = static_cast<LONGLONG>(static_cast<double>(length) * rate.numerator * slotRate.denominator /
                                               (static_cast<double>(rate.denominator) * slotRate.numerator));
        }
        if (FAILED(hr = addTrack(c, master, kTimecodeKind, 1, rate, m_info->GetClipDropFrame() != FALSE, length)))
            return hr;
    }

    MobChainChannelInfoIF* picture = m_info->GetPictureChannel();
    // A picture with two or more streams is treated as fill and matte. This comes after the
    // channels because writeMatteKey reads the finished tracks of the master mob.
    if (option == 0 && picture && picture->GetStreamCount() >= 2)
        if (FAILED(hr = writeMatteKey(c, master)))
            return hr;
    if (outClipID)
        hr = master->GetMobID(outClipID);
    return hr;
}

// Works in three steps that depend on each other: source mobs first, then the physical file mobs
// whose clips point at them, then the master's own tracks, which point at the file mobs through
// the chunk identifiers.
HRESULT BaseMobChain::writeChannel(ContainerIF* c, MasterMobIF* master, MobChainChannelInfoIF* channel, LONG option,
                                   LONG physicalFiles)
{
    HRESULT hr = S_OK;
    for (LONG i = 0; i < channel->GetSourceCount(); ++i)
        if (FAILED(hr = writeChannelSource(c, channel, channel->GetSourceAt(i))))
            return hr;
    if (FAILED(hr = writeFileSourceMobs(c, channel, option, physicalFiles)))
        return hr;

    const Rational rate = channel->GetEditRate();
    TimeCode zero;
    if (FAILED(hr = timecodeAt(rate, false, 0, 0, 0, 0, zero)))
        return hr;
    for (LONG j = 0; j < channel->GetStreamCount(); ++j) {
        MobChainStreamInfoIF* stream = channel->GetStreamAt(j);
        // A stream without chunks gets no track, so the master may have fewer tracks than the
        // channel has streams.
        if (stream->GetChunkCount() == 0)
            continue;
        Received<TimelineSlotIF> slot;
        if (FAILED(hr = c->CreateTimelineSlot(rate, 0, slot.put())) ||
            FAILED(hr = slot->SetPhysicalNumberAndName(static_cast<ULONG>(stream->GetStreamID()), stream->GetKind())))
            return hr;
        // Runs along the channel in edit units and serves to find the segment that each chunk
        // falls in; a chunk that starts where no segment lies makes the call fail.
        LONGLONG position = 0;
        for (LONG k = 0; k < stream->GetChunkCount(); ++k) {
            MobChainChunkIF* chunk = stream->GetChunkAt(k);
            MobChainSegmentSource* holder = nullptr;
            if (!channel->FindSegment(position, &holder))
                return E_UNEXPECTED;
            // Sound streams are numbered by their place in the channel, so the stream at index 1
            // refers to slot 2 of its file mob; a picture stream always refers to slot 1.
            const ULONG slotID = stream->GetKind() == kSound ? static_cast<ULONG>(j + 1) : 1;
            // A still is shown for the fixed length whatever its file holds.
            const LONGLONG length = holder->GetFlag() ? kStillLength : chunk->GetFileLength();
            Received<SourceClipIF> clip;
            if (FAILED(hr = c->CreateSourceClip(stream->GetKind(), length,
                                                SourcePosition{*chunk->GetMobID(), slotID, zero}, clip.put())) ||
                FAILED(hr = slot->AppendComponent(clip)))
                return hr;
            // Moves on by the file's length and not by the clip length above: a still whose file
            // length is 1 gets a clip of 1440 units but moves the position by 1.
            position = WrappingAdd(position, chunk->GetFileLength());
        }
        if (FAILED(hr = master->AppendSlot(slot)))
            return hr;
    }
    return S_OK;
}

// Makes sure that the container has a mob for this source. A source shared by several channels is
// built once; later calls find it and at most add capture attributes. Otherwise the first matching
// property of the description decides the kind: files, a source name, the DI flag, or no source
// name. When none applies, nothing is written and the call succeeds.
HRESULT BaseMobChain::writeChannelSource(ContainerIF* c, MobChainChannelInfoIF* channel, MobChainSegmentSource* source)
{
    const MobID& id = source->GetID();
    Received<MobIF> existing;
    if (SUCCEEDED(c->GetMob(id, existing.put())) && existing)
        return writeCapture(existing, source->GetCapture(), source->IsLeftSide());

    HRESULT hr = S_OK;
    const std::wstring header = m_info->GetHeaderString();
    if (m_info->HasFiles()) {
        Received<FileMobIF> mob;
        // A missing first name is turned into an empty string, because FileURL is built from it
        // directly.
        const wchar_t* firstName = m_info->GetFileName(0);
        const FileURL url(firstName ? firstName : L"");
        const std::wstring pattern = m_info->GetFilePattern();
        if (FAILED(hr = c->CreateFileSourceMob(mob.put(), header.c_str())) || FAILED(hr = mob->SetMobID(id)) ||
            FAILED(hr = mob->SetURL(url.GetURL())))
            return hr;
        // The URL names just the first file of a picture sequence; the pattern that covers the
        // others is kept beside it as an attribute.
        if (m_info->IsPictureSequence() && !pattern.empty())
            if (FAILED(hr = mob->SetStringAttribute(L"PatternedFileList", pattern.c_str())))
                return hr;
        if (FAILED(hr = mob->SetName(url.GetFileName().c_str())))
            return hr;
        // Comes after SetMobID, since addTrack uses the mob's identifier to find its references.
        return importTracks(c, mob, channel, source);
    }
    if (m_info->HasSourceNameOnly()) {
        const Rational pictureRate = m_info->GetSourceTimecodeRate();
        // Used as it is when the clip has no sound channel; otherwise the sampling rate of the
        // first sound stream replaces it.
        Rational soundRate = pictureRate;
        if (MobChainChannelInfoIF* sound = m_info->GetSoundChannelAt(0)) {
            MobChainStreamInfoIF* first = sound->GetStreamAt(0);
            if (!first)
                return E_UNEXPECTED;
            Received<MobChainMediaAttributesIF> attributes;
            first->GetAttributes(attributes.put());
            // The attributes may be held by the stream or by its chunks, so the first chunk is
            // asked when the stream has none.
            if (!attributes && first->GetChunkCount() > 0)
                first->GetChunkAt(0)->GetAttributes(attributes.put());
            Received<MobChainAudioAttributesIF> audio;
            if (!attributes || FAILED(attributes->QueryInterface(IID_MobChainAudioAttributesIF, audio.putVoid())))
                return E_UNEXPECTED;
            soundRate = audio->GetSamplingRate();
        }
        // The stored name, not the "File" that GetTapeName gives for files.
        std::wstring tapeName = m_info->GetTapeName();
        return writeTapeMob(c, id, tapeName, pictureRate, soundRate, m_info->GetClipDropFrame() != FALSE,
                            source->GetCapture(), source->IsLeftSide());
    }
    if (m_info->GetDIFlag()) {
        // The picture sets the edit rate where there is one, and the first sound channel does
        // otherwise. With neither there is no rate to write and the call fails.
        MobChainChannelInfoIF* ratedBy = m_info->GetPictureChannel();
        if (!ratedBy)
            ratedBy = m_info->GetSoundChannelAt(0);
        if (!ratedBy)
            return E_UNEXPECTED;
        return writeDIMob(c, id, ratedBy->GetEditRate());
    }
    if (m_info->HasNoSourceName()) {
        Received<CacheMobIF> mob;
        if (FAILED(hr = c->CreateCacheMob(mob.put(), header.c_str())) || FAILED(hr = mob->SetMobID(id)) ||
            FAILED(hr =
                       mob->SetCacheValues(m_info->GetCacheValue1(), m_info->GetCacheValue2(), m_info->GetCacheFlag())))
            return hr;
        return importTracks(c, mob, channel, source);
    }
    return S_OK;
}

// Gives a file or cache mob its settings, then a track for each picture stream, each sound stream
// and the source timecode. Tracks are added for all channels of the clip, not only for the one
// passed in, because later channels that share the source find the mob present and do not come
// here again. The channel argument supplies the rate in which the source's end is counted.
HRESULT BaseMobChain::importTracks(ContainerIF* c, MobIF* mob, MobChainChannelInfoIF* channel,
                                   MobChainSegmentSource* source)
{
    Received<FileSourceMobIF> fileSource;
    HRESULT hr = mob->QueryInterface(IID_FileSourceMobIF, fileSource.putVoid());
    if (SUCCEEDED(hr))
        hr = fileSource->SetSourceSettings(m_info->GetDescriptorFlag(), m_info->GetSampleRate(), m_info->GetDominance(),
                                           m_info->GetColourLevelFlag());
    if (FAILED(hr))
        return hr;

    // Gives the source's length in units of a track's rate. The end of the source is in the
    // channel's edit units and is mapped to the track's rate. A still has no natural end and gets
    // 23:59:59:00, which at 25 fps without drop frame is 86399 * 25 = 2159975 units.
    auto trackLength = [&](Rational trackRate, bool drop, LONGLONG& out) -> HRESULT {
        TimeCode length;
        HRESULT result = S_OK;
        if (source->GetFlag()) {
            result = timecodeAt(trackRate, drop, 23, 59, 59, 0, length);
        } else {
            result = positionAt(channel->GetEditRate(), false, source->GetEnd(), length);
            if (SUCCEEDED(result))
                result = length.MapOffset(trackRate, 0, channel->GetEditRate());
        }
        if (SUCCEEDED(result))
            out = length.Position();
        return result;
    };

    // Media tracks follow the clip's drop frame flag, while the timecode track at the end follows
    // the source's own rate and flag.
    const bool clipDrop = m_info->GetClipDropFrame() != FALSE;
    LONGLONG length = 0;
    if (MobChainChannelInfoIF* picture = m_info->GetPictureChannel()) {
        for (LONG i = 0; i < picture->GetStreamCount(); ++i)
            if (FAILED(hr = trackLength(picture->GetEditRate(), clipDrop, length)) ||
                FAILED(hr = addTrack(c, mob, kPicture, picture->GetStreamAt(i)->GetStreamID(), picture->GetEditRate(),
                                     clipDrop, length)))
                return hr;
    }
    // Each track's length is worked out anew, as the channels may run at different edit rates.
    for (LONG s = 0; s < m_info->GetSoundChannelCount(); ++s) {
        MobChainChannelInfoIF* sound = m_info->GetSoundChannelAt(s);
        for (LONG i = 0; i < sound->GetStreamCount(); ++i)
            if (FAILED(hr = trackLength(sound->GetEditRate(), clipDrop, length)) ||
                FAILED(hr = addTrack(c, mob, kSound, sound->GetStreamAt(i)->GetStreamID(), sound->GetEditRate(),
                                     clipDrop, length)))
                return hr;
    }
    const bool sourceDrop = m_info->GetSourceTimecodeDropFrame() != FALSE;
    if (FAILED(hr = trackLength(m_info->GetSourceTimecodeRate(), sourceDrop, length)))
        return hr;
    return addTrack(c, mob, kTimecodeKind, 1, m_info->GetSourceTimecodeRate(), sourceDrop, length);
}

// Writes a tape as one picture track and eight sound tracks, each a day less one unit long,
// whatever part of the tape the clip uses. The drop flag goes with the picture rate only; the
// sound tracks are built without it.
HRESULT BaseMobChain::writeTapeMob(ContainerIF* c, const MobID& id, const std::wstring& tapeName, Rational pictureRate,
                                   Rational soundRate, bool drop, const GUID& capture, bool left)
{
    LONGLONG pictureLength = 0, soundLength = 0;
    TimeCode start;
    HRESULT hr = S_OK;
    if (FAILED(hr = dayLength(pictureRate, drop, pictureLength)) ||
        FAILED(hr = dayLength(soundRate, false, soundLength)) ||
        FAILED(hr = timecodeAt(pictureRate, drop, 0, 0, 0, 0, start)))
        return hr;
    Received<TapeMobIF> tape;
    // The identifier is set right after creation and before any addTrack, which reads it back to
    // look for a film behind the tape.
    if (FAILED(hr = c->CreateTapeMob(tapeName.c_str(), m_info->GetHeaderString().c_str(), pictureRate, start,
                                     pictureLength, tape.put())) ||
        FAILED(hr = tape->SetMobID(id)) ||
        FAILED(hr = addTrack(c, tape, kPicture, 1, pictureRate, drop, pictureLength)))
        return hr;
    for (LONG track = 1; track <= 8; ++track)
        if (FAILED(hr = addTrack(c, tape, kSound, track, soundRate, false, soundLength)))
            return hr;
    // Comes last and does nothing when the capture identifier is all zero.
    return writeCapture(tape, capture, left);
}

// Writes a film as a picture track and an edge code track, both a day less one unit long and
// counted without drop frame.
HRESULT BaseMobChain::writeFilmMob(ContainerIF* c, const MobID& id, Rational rate, const EdgeCode& edgeCode)
{
    LONGLONG length = 0;
    HRESULT hr = dayLength(rate, false, length);
    Received<FilmMobIF> film;
    if (FAILED(hr) || FAILED(hr = c->CreateFilmMob(film.put(), m_info->GetHeaderString().c_str())) ||
        FAILED(hr = film->SetMobID(id)) || FAILED(hr = addTrack(c, film, kPicture, 1, rate, false, length)))
        return hr;
    // The edge code track is put together here because addTrack refuses this kind with
    // E_UNEXPECTED.
    Received<TimelineSlotIF> slot;
    Received<EdgecodeIF> edge;
    if (FAILED(hr = c->CreateTimelineSlot(rate, 0, slot.put())) ||
        FAILED(hr = slot->SetPhysicalNumberAndName(1, kEdgeCodeKind)) || FAILED(hr = film->AppendSlot(slot)) ||
        FAILED(hr = c->CreateEdgecode(length, edgeCode, edge.put())))
        return hr;
    return slot->AppendComponent(edge);
}

// A single picture track without timecode. Its clips come from the source list when the mob is
// recorded there, and from the end-of-chain case of addTrack otherwise.
HRESULT BaseMobChain::writeDIMob(ContainerIF* c, const MobID& id, Rational rate)
{
    LONGLONG length = 0;
    HRESULT hr = dayLength(rate, false, length);
    Received<DIMobIF> di;
    if (FAILED(hr) || FAILED(hr = c->CreateDIMob(di.put(), m_info->GetHeaderString().c_str())) ||
        FAILED(hr = di->SetMobID(id)))
        return hr;
    return addTrack(c, di, kPicture, 1, rate, false, length);
}

// Tags a tape mob with its capture identifier and its side, left or right. Attributes already
// present are kept, so for a tape shared by several sources the first values written stay.
HRESULT BaseMobChain::writeCapture(MobIF* mob, const GUID& capture, bool left)
{
    // Tested before the interface is asked for, so that file and cache mobs, which may not be
    // tapes, pass through here without an error when there is no capture.
    if (IsZeroGuid(capture))
        return S_OK;
    Received<TapeMobIF> tape;
    HRESULT hr = mob->QueryInterface(IID_TapeMobIF, tape.putVoid());
    if (FAILED(hr))
        return hr;
    std::wstring present;
    if (FAILED(tape->GetStringAttribute(L"_CAPTURE_ID", &present)))
        if (FAILED(hr = tape->SetStringAttribute(L"_CAPTURE_ID", platform::GuidToString(capture).c_str())))
            return hr;
    // Looked up apart from the identifier, so a tape that has just one of the two attributes gets
    // the other.
    if (FAILED(tape->GetStringAttribute(L"_CAPTURE_TYPE", &present)))
        hr = tape->SetStringAttribute(L"_CAPTURE_TYPE", left ? L"$$L" : L"$$R");
    return hr;
}

// Walks the channel segment by segment and, within each, the chunks of every stream that meet it,
// so a chunk spanning two segments gets a clip for each. The walk ends with success at the first
// position that no segment covers. The source mobs must be in the container by now, because a
// failed lookup is returned as an error.
HRESULT BaseMobChain::writeFileSourceMobs(ContainerIF* c, MobChainChannelInfoIF* channel, LONG option,
                                          LONG physicalFiles)
{
    LONGLONG position = 0;
    for (;;) {
        MobChainSegmentSource* source = nullptr;
        const MobChainSegmentEntry* entry = channel->FindSegment(position, &source);
        if (!entry)
            return S_OK;
        Received<MobIF> sourceMob;
        HRESULT hr = c->GetMob(source->GetID(), sourceMob.put());
        if (FAILED(hr))
            return hr;
        const LONGLONG entryStart = entry->essencePosition;
        const LONGLONG entryEnd = WrappingAdd(entryStart, entry->length);
        for (LONG s = 0; s < channel->GetStreamCount(); ++s) {
            MobChainStreamInfoIF* stream = channel->GetStreamAt(s);
            // The source's track is looked up only for a chunk that is written: a
            // source without a track for every stream (a tape's one picture track
            // under a fill and a matte stream) is no fault otherwise.
            Received<SlotIF> sourceSlot;
            ULONG sourceSlotID = 0;
            for (LONG k = 0; k < stream->GetChunkCount(); ++k) {
                MobChainChunkIF* chunk = stream->GetChunkAt(k);
                const LONGLONG chunkStart = chunk->GetStart();
                const LONGLONG chunkEnd = WrappingAdd(chunkStart, chunk->GetFileLength());
                // Stops at the first chunk beyond the segment, which relies on the chunks of a
                // stream being in ascending order of their start.
                if (chunkStart > entryEnd)
                    break;
                if (chunkEnd < entryStart)
                    continue;
                // File mobs are written only when the caller asked for them through both arguments
                // and the chunk is a physical file. Otherwise the walk just passes over the
                // chunks.
                if (!option || !physicalFiles || !chunk->IsPhysical())
                    continue;
                // Done once per stream and segment; further chunks reuse the slot and its
                // identifier.
                if (!sourceSlot &&
                    (FAILED(hr = sourceMob->LookupSlotByPhysicalNumber(static_cast<ULONG>(stream->GetStreamID()),
                                                                       stream->GetKind(), sourceSlot.put())) ||
                     FAILED(hr = sourceSlot->GetSlotID(&sourceSlotID))))
                    return hr;
                if (FAILED(hr = writeChunkClip(c, channel, stream, chunk, sourceMob, sourceSlotID, source, entry)))
                    return hr;
            }
        }
        // Entries of no length, or of a length that does not move on, end the walk.
        if (entry->length <= 0)
            return S_OK;
        // The next segment is looked up where this one ends: after an entry at 0 with length 100
        // the search goes on at 100.
        position = entryEnd;
    }
}

// Links one physical file to its source. The file mob and its track are created only if the
// container lacks them, so several segments, and several streams in one file, add to the same mob.
// A clip that points at the source mob is then appended to the track.
HRESULT BaseMobChain::writeChunkClip(ContainerIF* c, MobChainChannelInfoIF* channel, MobChainStreamInfoIF* stream,
                                     MobChainChunkIF* chunk, MobIF* sourceMob, ULONG sourceSlotID,
                                     const MobChainSegmentSource* source, const MobChainSegmentEntry* entry)
{
    HRESULT hr = S_OK;
    Received<MobIF> fileMob;
    // For an essence file being completed this lookup finds the mob that CompleteEssenceFile has
    // just given the chunk's identifier, and no second one is made.
    if (FAILED(c->GetMob(*chunk->GetMobID(), fileMob.put())) || !fileMob) {
        Received<EssenceDescriptorIF> descriptor;
        Received<FileMobIF> made;
        const FileURL url(chunk->GetPath());
        // The 0 is the fallback length, which is not used here because a chunk is given and
        // supplies its own.
        if (FAILED(hr = makeDescriptor(c, channel, stream, chunk, 0, descriptor.put())) ||
            FAILED(hr = c->CreateFileMob(descriptor, made.put())) || FAILED(hr = made->SetMobID(*chunk->GetMobID())) ||
            FAILED(hr = c->SetEssenceFileMob(made)) || FAILED(hr = made->SetURL(url.GetURL())) ||
            FAILED(hr = made->SetName((url.GetFileName() + L".PHYS").c_str())) || FAILED(hr = made->SetMobUsage(0)) ||
            FAILED(hr = made->QueryInterface(IID_MobIF, fileMob.putVoid())))
            return hr;
    }

    const LONG kind = stream->GetKind();
    const ULONG streamID = static_cast<ULONG>(stream->GetStreamID());
    Received<SlotIF> slot;
    // The track is found by stream number and kind; if it exists, the new clip goes behind those
    // already in it.
    if (FAILED(fileMob->LookupSlotByPhysicalNumber(streamID, kind, slot.put())) || !slot) {
        Received<TimelineSlotIF> made;
        if (FAILED(hr = c->CreateTimelineSlot(channel->GetEditRate(), 0, made.put())) ||
            FAILED(hr = made->SetPhysicalNumberAndName(streamID, kind)) || FAILED(hr = fileMob->AppendSlot(made)) ||
            FAILED(hr = made->QueryInterface(IID_SlotIF, slot.putVoid())))
            return hr;
    }

    const LONGLONG entryStart = entry->essencePosition;
    const LONGLONG entryEnd = WrappingAdd(entryStart, entry->length);
    const LONGLONG chunkStart = chunk->GetStart();
    const LONGLONG chunkEnd = WrappingAdd(chunkStart, chunk->GetFileLength());
    // The length shared by chunk and segment: a chunk from 150 to 250 and a segment from 100 to
    // 200 share 200 - 150 = 50 units. The subtraction is done unsigned because signed overflow
    // would be undefined.
    const LONGLONG overlap = static_cast<LONGLONG>(static_cast<ULONGLONG>(std::min(chunkEnd, entryEnd)) -
                                                   static_cast<ULONGLONG>(std::max(chunkStart, entryStart)));
    const LONGLONG offset = chunkStart <= entryStart ? 0 : chunkStart;
    TimeCode start;
    MobID sourceID;
    if (FAILED(hr = positionAt(channel->GetEditRate(), false, offset + entry->sourceStart, start)) ||
        FAILED(hr = sourceMob->GetMobID(&sourceID)))
        return hr;
    Received<SourceClipIF> clip;
    // A still takes the fixed length here too, in step with the clip that writeChannel puts into
    // the master mob.
    if (FAILED(hr = c->CreateSourceClip(kind, source->GetFlag() ? kStillLength : overlap,
                                        SourcePosition{sourceID, sourceSlotID, start}, clip.put())))
        return hr;
    return slot->AppendComponent(clip);
}

// Chooses the descriptor type from the media attributes, fills it from them and hands it out as
// EssenceDescriptorIF. channel must not be null, since its edit rate is used in every case. chunk
// may be null, and then the attributes come from the stream and the length from defaultLength. out
// is cleared first, so it is null after a failure before the final QueryInterface.
HRESULT BaseMobChain::makeDescriptor(ContainerIF* c, MobChainChannelInfoIF* channel, MobChainStreamInfoIF* stream,
                                     MobChainChunkIF* chunk, LONGLONG defaultLength, EssenceDescriptorIF** out)
{
    *out = nullptr;
    Received<MobChainMediaAttributesIF> attributes;
    // A given chunk is the only place asked; the stream does not stand in for a chunk without
    // attributes. Without a chunk the stream comes first and its first chunk second.
    if (chunk)
        chunk->GetAttributes(attributes.put());
    else if (stream) {
        stream->GetAttributes(attributes.put());
        if (!attributes && stream->GetChunkCount() > 0)
            stream->GetChunkAt(0)->GetAttributes(attributes.put());
    }
    if (!attributes)
        return E_UNEXPECTED;
    const Rational rate = channel->GetEditRate();
    HRESULT hr = S_OK;

    Received<MobChainVideoAttributesIF> video;
    if (SUCCEEDED(attributes->QueryInterface(IID_MobChainVideoAttributesIF, video.putVoid()))) {
        // A still counts as one unit, whatever length its chunk or the caller gives.
        LONGLONG length = chunk ? chunk->GetFileLength() : defaultLength;
        if (m_info->IsStillImage())
            length = 1;
        MobChainPixelFormat pixel;
        video->GetPixelFormat(&pixel);
        Received<DigitalImageDescriptorIF> descriptor;
        // Kind 2 is what the reading side stores for CDCI descriptors, and kind 1 is what it
        // stores for run-length and RGBA ones. Any other kind is refused.
        if (pixel.pixelKind == 2) {
            // The widths 16 and 32 get the VornYUV descriptor, and all others, such as 8 or 10,
            // the plain CDCI one.
            if (pixel.componentWidth == 16 || pixel.componentWidth == 32) {
                Received<VornYUVDescriptorIF> made;
                if (SUCCEEDED(hr = c->CreateVornYUVDescriptor(rate, length, made.put())))
                    hr = made->QueryInterface(IID_DigitalImageDescriptorIF, descriptor.putVoid());
            } else {
                Received<CDCIDescriptorIF> made;
                if (SUCCEEDED(hr = c->CreateCDCIDescriptor(rate, length, made.put())))
                    hr = made->QueryInterface(IID_DigitalImageDescriptorIF, descriptor.putVoid());
            }
        } else if (pixel.pixelKind == 1) {
            // Both values count: 16-bit with layout code 1 takes this descriptor, while 16-bit
            // run-length pictures, which are read with layout code 2, get the plain RGBA one.
            if (pixel.componentWidth == 16 && pixel.layoutCode == 1) {
                Received<S214RGBADescriptorIF> made;
                if (SUCCEEDED(hr = c->CreateS214RGBADescriptor(rate, length, made.put())))
                    hr = made->QueryInterface(IID_DigitalImageDescriptorIF, descriptor.putVoid());
            } else {
                Received<RGBADescriptorIF> made;
                if (SUCCEEDED(hr = c->CreateRGBADescriptor(rate, length, made.put())))
                    hr = made->QueryInterface(IID_DigitalImageDescriptorIF, descriptor.putVoid());
            }
        } else {
            return E_UNEXPECTED;
        }
        // The first test catches a failure in any of the branches above, before the descriptor is
        // used. The length set last is the one kept in the attributes, and it replaces the length
        // given at creation.
        if (FAILED(hr) || FAILED(hr = video->WriteToDescriptor(descriptor)) ||
            FAILED(hr = descriptor->SetLength(video->GetLength())))
            return hr;
        // The query gives the caller a reference of its own, which keeps the object alive when the
        // local holders let go.
        return descriptor->QueryInterface(IID_EssenceDescriptorIF, reinterpret_cast<void**>(out));
    }

    Received<MobChainAudioAttributesIF> audio;
    if (SUCCEEDED(attributes->QueryInterface(IID_MobChainAudioAttributesIF, audio.putVoid()))) {
        const LONGLONG length = chunk ? chunk->GetFileLength() : defaultLength;
        // Only a rate some sound file can hold is written: any other came from a damaged source.
        const Rational samplingRate = audio->GetSamplingRate();
        // Tested before the descriptor is created, so a refused rate leaves nothing behind in the
        // container.
        if (!IsSoundSampleRate(samplingRate.numerator, samplingRate.denominator))
            return E_INVALIDARG;
        Received<PCMDescriptorIF> descriptor;
        // The length is set once more after the attributes have been written, so that the value
        // chosen above is the one that stays.
        if (FAILED(hr = c->CreatePCMDescriptor(rate, length, audio->GetChannelCount(), samplingRate,
                                               audio->GetQuantizationBits(), audio->GetBlockAlign(),
                                               descriptor.put())) ||
            FAILED(hr = audio->WriteToDescriptor(descriptor)) || FAILED(hr = descriptor->SetLength(length)))
            return hr;
        return descriptor->QueryInterface(IID_EssenceDescriptorIF, reinterpret_cast<void**>(out));
    }
    return E_UNEXPECTED;
}

// Builds a composition that keys the first track of the master mob through the second. The master
// must have exactly two media tracks. Rate, origin and length are taken from the first of them and
// used for the whole effect.
HRESULT BaseMobChain::writeMatteKey(ContainerIF* c, MasterMobIF* master)
{
    std::vector<ULONG> media;
    HRESULT hr = master->GetMediaSlotIDs(&media);
    if (FAILED(hr))
        return hr;
    if (media.size() != 2)
        return E_UNEXPECTED;
    Received<SlotIF> first;
    Received<TimelineSlotIF> timeline;
    Rational rate;
    LONGLONG origin = 0;
    TimeCode lengthCode;
    if (FAILED(hr = master->LookupSlotByID(media.front(), first.put())) ||
        FAILED(hr = first->QueryInterface(IID_TimelineSlotIF, timeline.putVoid())) ||
        FAILED(hr = timeline->GetEditRate(&rate)) || FAILED(hr = timeline->GetOrigin(&origin)) ||
        FAILED(hr = timeline->GetLengthTimecode(&lengthCode)))
        return hr;
    const LONGLONG length = lengthCode.Position();

    // The composition is a mob of its own beside the master, so it needs a new identifier and
    // cannot share the clip's.
    GUID fresh{};
    if (FAILED(hr = KSGenerateOMFGuid(&fresh)))
        return hr;
    const std::wstring clipName = m_info->GetClipName();
    Received<CompositionMobIF> composition;
    if (FAILED(hr = c->CreateCompositionMob(composition.put())) ||
        FAILED(hr = composition->SetName((L"Matte Key: " + clipName).c_str())) ||
        FAILED(hr = composition->SetMobID(MobID(fresh))) || FAILED(hr = composition->SetMobUsage(3)))
        return hr;

    Received<TimelineSlotIF> slot;
    if (FAILED(hr = c->CreateTimelineSlot(rate, 0, slot.put())) ||
        FAILED(hr = slot->SetPhysicalNumberAndName(1, kPicture)) || FAILED(hr = slot->SetName(clipName.c_str())) ||
        FAILED(hr = composition->AppendSlot(slot)))
        return hr;
    Received<OperationGroupIF> effect;
    if (FAILED(hr = c->CreateOperationGroup(kPicture, kMatteKeyEffect, length, effect.put())) ||
        FAILED(hr = slot->AppendComponent(effect)))
        return hr;

    // The clips start at the origin of the master's track and not at zero, so they cover the same
    // material as the track does.
    TimeCode start;
    MobID masterID;
    if (FAILED(hr = positionAt(rate, false, origin, start)) || FAILED(hr = master->GetMobID(&masterID)))
        return hr;
    Received<SequenceIF> sequence;
    Received<ScopeRefIF> scope;
    Received<SourceClipIF> fill, matte;
    // The effect gets its inputs in the order scope reference, fill, matte. Both clips refer to
    // the master mob, the fill to slot 1 and the matte to slot 2, so the order of the appends must
    // stay as it is.
    if (FAILED(hr = c->CreateSequence(kPicture, sequence.put())) ||
        FAILED(hr = c->CreateScopeRef(kPicture, length, 1, 1, scope.put())) ||
        FAILED(hr = sequence->AppendComponent(scope)) || FAILED(hr = effect->AppendInputSegment(sequence)) ||
        FAILED(hr = c->CreateSourceClip(kPicture, length, SourcePosition{masterID, 1, start}, fill.put())) ||
        FAILED(hr = effect->AppendInputSegment(fill)) ||
        FAILED(hr = c->CreateSourceClip(kPicture, length, SourcePosition{masterID, 2, start}, matte.put())) ||
        FAILED(hr = effect->AppendInputSegment(matte)))
        return hr;
    // The master's usage is changed only after the composition is complete; any earlier failure
    // leaves it as it was.
    return master->SetMobUsage(1);
}

// Prepares the container for an essence file before the essence is finished. It describes the
// selected picture stream or, without one, the first stream of the selected sound channel. The mob
// gets no identifier here; CompleteEssenceFile sets it later from the chunk.
HRESULT BaseMobChain::WriteEssenceFileMob(ContainerIF* c, LONG, LONG, const ULONG labels[8])
{
    if (!c || !labels || !m_info)
        return E_POINTER;
    MobChainChannelInfoIF* channel = nullptr;
    MobChainStreamInfoIF* stream = nullptr;
    // These two own the references behind the plain pointers channel and stream, so they have to
    // live until the descriptor has been made.
    Received<MobChainStreamInfoIF> picked;
    Received<MobChainChannelInfoIF> sound;
    // Any failure to get a picture stream leads to the sound branch; only when that finds nothing
    // either does the call fail.
    if (m_info->GetPictureChannel() && SUCCEEDED(m_info->GetSelectedPictureStream(picked.put(), nullptr)) && picked) {
        channel = m_info->GetPictureChannel();
        stream = picked;
    } else {
        if (FAILED(m_info->GetSelectedSoundChannelInfo(sound.put())) || !sound || sound->GetStreamCount() == 0)
            return E_FAIL;
        channel = sound;
        stream = sound->GetStreamAt(0);
    }
    Received<EssenceDescriptorIF> descriptor;
    // No chunk is passed, so the attributes are those of the stream, or of its first chunk if the
    // stream has none.
    HRESULT hr = makeDescriptor(c, channel, stream, nullptr, 0, descriptor.put());
    if (FAILED(hr))
        return hr;
    Received<FileDescriptorIF> file;
    if (SUCCEEDED(descriptor->QueryInterface(IID_FileDescriptorIF, file.putVoid())))
        if (FAILED(hr = file->SetContainerFormatAAFKLV()))
            return hr;
    Received<FileMobIF> mob;
    if (FAILED(hr = c->CreateFileMob(descriptor, mob.put())) || FAILED(hr = c->SetEssenceFileMob(mob)))
        return hr;
    return c->SetEssenceLabels(labels);
}

// Finishes the file begun by WriteEssenceFileMob, whose file mob it fetches from the container. It
// sets the final length and identifier, writes the attributes again now that the essence is
// complete, builds the mob chain around the file mob and writes the index table last.
HRESULT BaseMobChain::CompleteEssenceFile(ContainerIF* c, ULONG count, LONGLONG countHigh, LONGLONG essenceSize,
                                          const BYTE* entries)
{
    if (!c || !m_info)
        return E_POINTER;
    Received<FileMobIF> fileMob;
    Received<EssenceDescriptorIF> descriptor;
    Received<FileDescriptorIF> file;
    // The unit count arrives in two halves: a high part of 1 and a low part of 5 give 4294967301.
    // The high part is made unsigned so that the shift is well defined for every value.
    const LONGLONG units = static_cast<LONGLONG>((static_cast<ULONGLONG>(countHigh) << 32) | count);
    HRESULT hr = S_OK;
    if (FAILED(hr = c->SetEssenceLength(essenceSize)) || FAILED(hr = c->GetEssenceFileMob(fileMob.put())) ||
        FAILED(hr = fileMob->GetFileDescriptor(file.put())) ||
        FAILED(hr = file->QueryInterface(IID_EssenceDescriptorIF, descriptor.putVoid())) ||
        FAILED(hr = file->SetLength(units)))
        return hr;

    Received<MobChainStreamInfoIF> stream;
    Received<MobChainChunkIF> chunk;
    int reserved = 0;
    if (FAILED(m_info->LocateChunk(&reserved, stream.put(), chunk.put())) || !chunk)
        return E_POINTER;
    // The chunk's identifier has to be in place before WriteMobChain runs, because the master's
    // clips refer to it and writeChunkClip searches for it.
    if (FAILED(hr = fileMob->SetMobID(*chunk->GetMobID())) || FAILED(hr = c->SetEssenceFileMob(fileMob)))
        return hr;

    Received<MobChainMediaAttributesIF> attributes;
    chunk->GetAttributes(attributes.put());
    // A chunk without attributes is accepted, and the descriptor then stays as WriteEssenceFileMob
    // filled it.
    if (attributes) {
        Received<MobChainVideoAttributesIF> video;
        Received<MobChainAudioAttributesIF> audio;
        if (SUCCEEDED(attributes->QueryInterface(IID_MobChainVideoAttributesIF, video.putVoid()))) {
            Received<DigitalImageDescriptorIF> image;
            // The descriptor was chosen from the stream's attributes. If it is not of the kind the
            // chunk's attributes call for, this query fails and the call ends here.
            if (FAILED(hr = descriptor->QueryInterface(IID_DigitalImageDescriptorIF, image.putVoid())) ||
                FAILED(hr = video->WriteToDescriptor(image)))
                return hr;
        } else if (SUCCEEDED(attributes->QueryInterface(IID_MobChainAudioAttributesIF, audio.putVoid()))) {
            Received<PCMDescriptorIF> pcm;
            if (FAILED(hr = descriptor->QueryInterface(IID_PCMDescriptorIF, pcm.putVoid())) ||
                FAILED(hr = audio->WriteToDescriptor(pcm)))
                return hr;
        }
    }
    // The attributes carry the length they were described with, which a writer
    // need not have kept up to date; the descriptor's length is the count of
    // units the essence holds.
    if (FAILED(hr = file->SetLength(units)))
        return hr;
    // An OP-Atom sound file holds one channel: its master mob has that channel's
    // track (under the clip's identifier, name and track number, so that the
    // editing system joins the clip's files), not the tracks of files beside it.
    Received<MobChainChannelInfoIF> sound;
    // For a picture file sound stays null, so m_onlyChannel is null as well and the chain is
    // written with all its channels.
    if (stream->GetKind() == kSound)
        if (FAILED(hr = m_info->GetSelectedSoundChannelInfo(sound.put())) || !sound)
            return FAILED(hr) ? hr : E_UNEXPECTED;
    // A plain pointer without a reference of its own; the local sound keeps the channel alive
    // during the call. It is cleared before the result is tested, so that a failed run does not
    // limit a later WriteMobChain.
    m_onlyChannel = sound;
    // Option 1 with physicalFiles 1 lets the file mob be linked to its source and leaves out the
    // matte key. The master's identifier is not needed here, hence the null.
    hr = WriteMobChain(c, 1, nullptr, 1);
    m_onlyChannel = nullptr;
    if (FAILED(hr))
        return hr;
    return c->WriteIndexTable(entries, count);
}

} // namespace

// Hands out the writer through its interface, the only way to reach the class from outside its
// unnamed namespace. The new object has no clip description yet, so SetMobChainInfo must be called
// before it can write.
HRESULT CreateBaseMobChain(BaseMobChainIF** out)
{
    return CreateAndQuery<BaseMobChain>(IID_BaseMobChainIF, reinterpret_cast<void**>(out));
}

} // namespace HJ
