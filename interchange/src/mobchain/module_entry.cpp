// The factories of the model's creatable classes, the conform log, the
// container layers and the write pacer.
#include "tessel/module_entry.h"

#include "mobchain/mob_chain.h"
#include "mobchain/mob_chain_info.h"
#include "parser/parser.h"
#include "playlist/playlist.h"

#include <HJFileIO/HJFileIO.h>
#include <platform/text.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace HJ {

namespace {

// Creates the model's objects behind their interfaces and picks the container layer that makes a
// helper for a file. The create functions go through one template that builds the class and asks
// it for the interface, except the parser and the playlist, which have creators of their own.
// Helpers come from a table of two layers, filled by SetContainerLayer, which therefore has to run
// before CreateHelper can succeed. The rest is a shared log pointer and a pacer that spaces writes
// to a byte rate.
template <typename Class, typename I> HRESULT make(const GUID& iid, I** out)
{
    return CreateAndQuery<Class>(iid, reinterpret_cast<void**>(out));
}

// Borrowed: no reference is added when it is set, so whoever sets the log must set null before the
// log goes away.
ParserLogIF* g_conformLog = nullptr;
ContainerLayer g_layers[2];

// Slot 1 is OMF and any other type lands in slot 0, so createFromLayer has to check the type
// before it comes here.
ContainerLayer& layerOf(LONG type)
{
    return g_layers[type == ContainerIF::kOMF ? 1 : 0];
}

// Answers E_NOTIMPL both for a type that is neither AAF nor OMF and for a layer that has not been
// installed.
HRESULT createFromLayer(LONG type, HelperIF** out)
{
    if (type != ContainerIF::kAAF && type != ContainerIF::kOMF)
        return E_NOTIMPL;
    const ContainerLayer& layer = layerOf(type);
    if (!layer.createHelper)
        return E_NOTIMPL;
    return layer.createHelper(out);
}

// A layer without a canOpen function accepts nothing, so probing goes on to the next layer instead
// of calling a null function.
bool layerAccepts(LONG type, const wchar_t* path)
{
    const ContainerLayer& layer = layerOf(type);
    return layer.canOpen && layer.canOpen(path);
}

} // namespace

HRESULT CreateParser(ParserIF** out)
{
    return CreateParserObject(IID_ParserIF, reinterpret_cast<void**>(out));
}

HRESULT CreatePlaylist(PlaylistIF** out)
{
    return Playlist::Create(IID_PlaylistIF, reinterpret_cast<void**>(out));
}

HRESULT CreateMobChainInfo(MobChainInfoIF** out)
{
    return make<MobChainInfo>(IID_MobChainInfoIF, out);
}

HRESULT CreateMobChainChannelInfo(MobChainChannelInfoIF** out)
{
    return make<MobChainChannelInfo>(IID_MobChainChannelInfoIF, out);
}

HRESULT CreateMobChainStreamInfo(MobChainStreamInfoIF** out)
{
    return make<MobChainStreamInfo>(IID_MobChainStreamInfoIF, out);
}

HRESULT CreateMobChainChunk(MobChainChunkIF** out)
{
    return make<MobChainChunk>(IID_MobChainChunkIF, out);
}

HRESULT CreateMobChainAudioAttributes(MobChainAudioAttributesIF** out)
{
    return make<MobChainAudioAttributes>(IID_MobChainAudioAttributesIF, out);
}

HRESULT CreateMobChainVideoAttributes(MobChainVideoAttributesIF** out)
{
    return make<MobChainVideoAttributes>(IID_MobChainVideoAttributesIF, out);
}

HRESULT CreateMobChainDISource(MobChainDISourceIF** out)
{
    return make<MobChainDISource>(IID_MobChainDISourceIF, out);
}

HRESULT CreateMobChainFilmSource(MobChainFilmSourceIF** out)
{
    return make<MobChainFilmSource>(IID_MobChainFilmSourceIF, out);
}

HRESULT CreateMobChainTapeSource(MobChainTapeSourceIF** out)
{
    return make<MobChainTapeSource>(IID_MobChainTapeSourceIF, out);
}

ParserLogIF* GetConformLog()
{
    return g_conformLog;
}

void SetConformLog(ParserLogIF* log)
{
    g_conformLog = log;
}

void AddConformLogEntry(const wchar_t* text, unsigned int severity)
{
    // Entries are dropped silently while no log is set.
    if (g_conformLog)
        g_conformLog->AddEntry(text, severity);
}

// ---- container helpers ----

void SetContainerLayer(ContainerIF::eType type, const ContainerLayer* layer)
{
    // A null layer puts an empty one in the slot, after which createFromLayer answers E_NOTIMPL
    // for that type.
    layerOf(type) = layer ? *layer : ContainerLayer{};
}

HRESULT CreateHelper(ContainerIF::eType type, HelperIF** out)
{
    if (!out)
        return E_POINTER;
    return createFromLayer(type, out);
}

HRESULT CreateHelper(ContainerBufferIF* buffer, HelperIF** out)
{
    if (!buffer || !out)
        return E_POINTER;
    return createFromLayer(buffer->GetContainerType(), out);
}

HRESULT CreateHelper(const std::wstring& path, HelperIF** out)
{
    if (!out)
        return E_POINTER;
    if (path.empty())
        return E_FAIL;
    // OMF is asked first, so a path that both layers accept is opened as OMF.
    if (layerAccepts(ContainerIF::kOMF, path.c_str()))
        return createFromLayer(ContainerIF::kOMF, out);
    if (layerAccepts(ContainerIF::kAAF, path.c_str()))
        return createFromLayer(ContainerIF::kAAF, out);
    return E_FAIL;
}

// Decides by extension before touching the disk, so a file that does not exist yet still gets a
// helper. Only other names are probed, and those have to exist. The unnamed number has no effect.
HRESULT CreateHelper(const wchar_t* path, unsigned long, HelperIF** out)
{
    if (!path || !out)
        return E_POINTER;
    const std::wstring_view text(path);
    // Only a dot followed by three characters counts. "clip.MXF" has the tail ".MXF" and matches
    // in any case, whereas "clip.aiff" has the tail "aiff" and goes to the probing below.
    if (text.size() >= 4 && text[text.size() - 4] == L'.') {
        const std::wstring_view extension = text.substr(text.size() - 4);
        for (const wchar_t* omf : {L".omf", L".aif", L".wav"})
            if (platform::CompareNoCase(extension, omf) == 0)
                return createFromLayer(ContainerIF::kOMF, out);
        for (const wchar_t* aaf : {L".mxf", L".aaf", L".zrk"})
            if (platform::CompareNoCase(extension, aaf) == 0)
                return createFromLayer(ContainerIF::kAAF, out);
    }
    if (!HJFileIO::DoesFileExist(path))
        return E_NOTIMPL;
    if (layerAccepts(ContainerIF::kOMF, path))
        return createFromLayer(ContainerIF::kOMF, out);
    if (layerAccepts(ContainerIF::kAAF, path))
        return createFromLayer(ContainerIF::kAAF, out);
    return E_NOTIMPL;
}

// ---- write pacing ----

ThrottleControl::ThrottleControl(long rate) : m_rate(static_cast<unsigned long>(rate < 0 ? 0 : rate))
{
}

// The last write is allowed size * 1000 / rate milliseconds, and what is left of that is the wait.
// 500000 bytes at 1000000 bytes a second allow 500 ms; after 200 ms the answer is 300. A rate of 0
// means no pacing.
long ThrottleControl::WaitMilliseconds(unsigned long rate, unsigned long lastSize, unsigned long lastTime,
                                       unsigned long now)
{
    if (rate == 0)
        return 0;
    const auto allowance = static_cast<long long>(std::trunc(static_cast<double>(lastSize) * 1000.0 / rate));
    const long long elapsed = static_cast<long long>(now - lastTime);
    const long long wait = allowance - elapsed;
    // The wait is capped at the allowance, so a clock reading earlier than lastTime, which makes
    // elapsed negative, cannot stretch it.
    return wait > 0 ? static_cast<long>(std::min<long long>(wait, allowance)) : 0;
}

void ThrottleControl::RequestWrite(long size)
{
    auto nowMs = [] {
        return static_cast<unsigned long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    const long wait = WaitMilliseconds(m_rate, m_lastSize, m_lastTime, nowMs());
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    // Read again after the sleep, so the time slept is not counted as time already spent on this
    // write.
    m_lastTime = nowMs();
    m_lastSize = static_cast<unsigned long>(size < 0 ? 0 : size);
}

} // namespace HJ
