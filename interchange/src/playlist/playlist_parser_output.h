// Turns the clip of an interchange file into a playlist while the composition
// parser walks it: one track per picture and sound slot of the clip's mob,
// each source clip followed down to the file that holds its media.
#pragma once

#include "tessel/interfaces.h"

namespace HJ {

// The end of a sound track whose rate is neither 48000 nor 44100 per second:
// the walk fails with this result and the conform log gets the text.
inline constexpr HRESULT kUnsupportedSoundRate = E_NOTIMPL;
inline constexpr const wchar_t* kUnsupportedSoundRateText = L"Sound rate other than 48000 or 44100 Hz.";

class CPlaylistParserOutput final : public ParserOutputIF {
public:
    CPlaylistParserOutput(PlaylistIF* playlist, const MobID& clipID);
    ~CPlaylistParserOutput() override;
    CPlaylistParserOutput(const CPlaylistParserOutput&) = delete;
    CPlaylistParserOutput& operator=(const CPlaylistParserOutput&) = delete;

    HRESULT SetParser(ParserIF* parser) override;
    HRESULT StartFileElement(FileElementIF*) override { return S_OK; }
    HRESULT EndFileElement(FileElementIF*) override { return S_OK; }
    HRESULT StartProjectElement(ProjectElementIF*) override { return S_OK; }
    HRESULT EndProjectElement(ProjectElementIF*) override { return S_OK; }
    HRESULT StartBinElement(BinElementIF*) override { return S_OK; }
    HRESULT EndBinElement(BinElementIF*) override { return S_OK; }
    HRESULT StartMobElement(MobElementIF*) override { return S_OK; }
    HRESULT EndMobElement(MobElementIF*) override { return S_OK; }
    HRESULT StartMasterMob(MasterMobIF* mob) override;
    HRESULT EndMasterMob(MasterMobIF*) override { return S_OK; }
    HRESULT StartCompositionMob(CompositionMobIF* mob) override;
    HRESULT EndCompositionMob(CompositionMobIF*) override { return S_OK; }
    HRESULT StartSlot(SlotIF* slot, ULONG layer) override;
    HRESULT EndSlot(SlotIF* slot) override;
    HRESULT StartSequence(SequenceIF*) override { return S_OK; }
    HRESULT EndSequence(SequenceIF*) override { return S_OK; }
    HRESULT StartSourceClip(SourceClipIF* clip) override;
    HRESULT EndSourceClip(SourceClipIF*) override { return S_OK; }
    HRESULT StartTransition(TransitionIF* transition) override;
    HRESULT EndTransition(TransitionIF* transition) override;
    HRESULT StartFiller(FillerIF* filler) override;
    HRESULT EndFiller(FillerIF*) override { return S_OK; }
    HRESULT StartOperationGroup(OperationGroupIF* group) override;
    HRESULT EndOperationGroup(OperationGroupIF*) override { return S_OK; }
    HRESULT StartOperationInput(ULONG, OperationGroupIF*) override { return E_NOTIMPL; }
    HRESULT EndOperationInput(ULONG, OperationGroupIF*) override { return S_OK; }
    HRESULT StartScopeRef(ScopeRefIF* scopeRef) override;
    HRESULT EndScopeRef(ScopeRefIF*) override { return S_OK; }
    HRESULT StartNestedScope(NestedScopeIF*) override { return E_NOTIMPL; }
    HRESULT EndNestedScope(NestedScopeIF*) override { return S_OK; }
    HRESULT StartEssenceChoice(EssenceGroupIF*, ULONG, SegmentIF*) override { return S_OK; }
    HRESULT EndEssenceChoice(EssenceGroupIF*, ULONG, SegmentIF*) override { return S_OK; }
    HRESULT StartComponent(ComponentIF*) override { return E_NOTIMPL; }
    HRESULT EndComponent(ComponentIF*) override { return E_NOTIMPL; }

private:
    HRESULT clipRange(MobIF* mob);
    // The length of a component at the fps of the slot start.
    HRESULT lengthOf(ComponentIF* component, TimeCode* out) const;
    // Entries for a piece of `mob` (null: black or silence) of `length` from
    // `start` in its slot `slotID`, placed at the current position plus `offset`.
    HRESULT addEntries(MobIF* mob, ULONG slotID, TimeCode start, const TimeCode& length, const TimeCode* offset,
                       int depth);
    HRESULT addClipEntries(SourceClipIF* clip, const TimeCode& length, const TimeCode* offset, int depth);
    HRESULT expandComposition(MobIF* mob, ULONG slotID, int depth);
    HRESULT addEffectEntries(OperationGroupIF* group, const TimeCode& length);
    // An entry without a file for the component's length.
    HRESULT addBlank(ComponentIF* component);
    TimeCode zero() const;

    ParserIF* m_parser = nullptr;
    PlaylistIF* m_playlist = nullptr;
    MobID m_clipID;
    LONG m_trackIndex = 0;
    LONG m_soundTrackCount = 0;
    LONG m_pictureTrackCount = 0;
    LONG m_trackKind = 0;
    TimeCode m_slotStart;
    LONGLONG m_pendingTrim = 0;
    Rational m_slotEditRate{1, 1};
};

} // namespace HJ
