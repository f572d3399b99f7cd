#include <ovt/channels.h>

#include <platform/text.h>
#include <traskel/mob_chain.h>
#include <vusk/channels.h>

#include <string>

namespace {

HRESULT NameChannel(OVT_CHANNEL& channel, int32_t type, const std::wstring& name)
{
    OVT_CHANNEL filled{};
    filled.type = type;
    if (!platform::CopyTextToField(name, filled.name))
        return E_INVALIDARG;
    channel = filled;
    return S_OK;
}

} // namespace

HRESULT OvtInitializeVideoChannel(IOvtTCSourceModel*, const wchar_t* name, OVT_CHANNEL& channel, int, GUID)
{
    if (!name)
        return E_POINTER;
    return NameChannel(channel, KQ_MT_IMAGE, std::wstring(L"V1 - ") + name);
}

HRESULT OvtInitializeAudioChannel(IOvtTCSourceModel*, const wchar_t* name, const TRASKEL::tagStreamRouteDesc& route,
                                  int, OVT_CHANNEL& channel, GUID)
{
    if (!name)
        return E_POINTER;
    // The first routed channel: the lowest channel whose mask is set.
    int first = 0;
    for (int k = 0; k < 8; ++k) {
        if (route.channels[k] != 0) {
            for (int bit = 0; bit < 32; ++bit) {
                if (route.channels[k] == (1 << bit)) {
                    first = bit;
                    break;
                }
            }
            break;
        }
    }
    return NameChannel(channel, KQ_MT_AUDIO, L"A" + std::to_wstring(first + 1) + L" - " + name);
}
