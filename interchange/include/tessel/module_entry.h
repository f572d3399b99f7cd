// What other modules obtain from the interchange module without knowing its
// classes: the factories, the conform log, the container helpers and a pacer
// for writes.
#pragma once

#include "tessel/interfaces.h"

namespace HJ {

// Every factory: E_POINTER for a null out pointer, E_OUTOFMEMORY when the object
// cannot be made, else one reference to a new object.
HRESULT CreateParser(ParserIF** out);
HRESULT CreateMobChainInfo(MobChainInfoIF** out);
HRESULT CreateMobChainChannelInfo(MobChainChannelInfoIF** out);
HRESULT CreateMobChainStreamInfo(MobChainStreamInfoIF** out);
HRESULT CreateMobChainChunk(MobChainChunkIF** out);
HRESULT CreateMobChainAudioAttributes(MobChainAudioAttributesIF** out);
HRESULT CreateMobChainVideoAttributes(MobChainVideoAttributesIF** out);
HRESULT CreateBaseMobChain(BaseMobChainIF** out);
HRESULT CreatePlaylist(PlaylistIF** out);
HRESULT CreateMobChainDISource(MobChainDISourceIF** out);
HRESULT CreateMobChainFilmSource(MobChainFilmSourceIF** out);
HRESULT CreateMobChainTapeSource(MobChainTapeSourceIF** out);

// The mob a channel's segment source stands for (the origin it was found
// under); null for a null source.
const MobID* GetSegmentSourceID(const MobChainSegmentSource* source);

// The library's start and stop. The module starts itself when it is loaded; a
// program may stop and start it again. The AAF layer starts before the OMF layer
// and stops before it. A second start or stop does nothing. A layer that fails to start makes its own
// operations fail later; the library stays usable.
void StartLibrary();
void StopLibrary();

// The process-wide conform log; null until a caller sets one.
ParserLogIF* GetConformLog();
void SetConformLog(ParserLogIF* log);
// Passes the entry to the log when one is set.
void AddConformLogEntry(const wchar_t* text, unsigned int severity);

// A container layer as the helpers choose it: its helper creation and its file
// test. The AAF and OMF layers enter themselves when the module starts them.
struct ContainerLayer {
    HRESULT (*createHelper)(HelperIF** out) = nullptr;
    bool (*canOpen)(const wchar_t* path) = nullptr;
};
// Replaces the layer of a type (null removes it); a type without a layer
// creates no helper (E_NOTIMPL) and accepts no file.
void SetContainerLayer(ContainerIF::eType type, const ContainerLayer* layer);

// The helper of a layer chosen by type, by an in-memory buffer, by the file's
// content, or by extension and then content.
HRESULT CreateHelper(ContainerIF::eType type, HelperIF** out);
HRESULT CreateHelper(ContainerBufferIF* buffer, HelperIF** out);
HRESULT CreateHelper(const std::wstring& path, HelperIF** out);
HRESULT CreateHelper(const wchar_t* path, unsigned long unused, HelperIF** out);

// Paces writes to `rate` units per second: each request waits until the
// previous one has had its share of time. A rate of 0 never waits.
class ThrottleControl {
public:
    explicit ThrottleControl(long rate);
    ThrottleControl(const ThrottleControl&) = default;
    ThrottleControl& operator=(const ThrottleControl&) = default;

    void RequestWrite(long size);

    // Milliseconds still owed to a previous request of `lastSize` units made at
    // `lastTime`, at time `now` (milliseconds on a clock that does not restart).
    static long WaitMilliseconds(unsigned long rate, unsigned long lastSize, unsigned long lastTime, unsigned long now);

private:
    unsigned long m_rate;
    unsigned long m_lastSize = 0;
    unsigned long m_lastTime = 0;
};

} // namespace HJ
