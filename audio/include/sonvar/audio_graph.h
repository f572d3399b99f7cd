// The graph request and notification kinds that the audio operators answer
// and send, and the data types of audio requests.
#pragma once

#include <corbel/coord_converter.h>
#include <corbel/guid_filter.h>
#include <corbel/media_node.h>
#include <pendra/graph_codes.h>
#include <platform/com.h>

// A block of samples
inline constexpr const GUID& KQGRAPHREQ_OBJECT = KQGRAPHREQUEST_IMAGE;
inline constexpr const GUID& KQGRAPHREQ_EXPRESSION = KQREQUEST_Expression;
// {E65416F4-812C-11CF-A059-00A02418CFB9}
DEFINE_GUID(KQGRAPHREQ_CHANGEPOLL, 0xE65416F4, 0x812C, 0x11CF, 0xA0, 0x59, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {0200DB50-658B-11CF-A04D-00A02418CFB9}
DEFINE_GUID(KQGRAPHREQ_EXECMODE, 0x0200DB50, 0x658B, 0x11CF, 0xA0, 0x4D, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {E65416F6-812C-11CF-A059-00A02418CFB9}
DEFINE_GUID(KQGRAPHREQ_RESET, 0xE65416F6, 0x812C, 0x11CF, 0xA0, 0x59, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {35C28740-1D3F-11CF-8A14-00AA005FEE20}: a request and a notification
DEFINE_GUID(KQGRAPH_BYPASSTOGGLE, 0x35C28740, 0x1D3F, 0x11CF, 0x8A, 0x14, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
inline constexpr const GUID& KQGRAPHNOTIFY_DIRTY = KQNOTIFY_DIRTY;

// The events the transport sends to the timeline it plays: play and stop,
// the one after which the output settings are announced (also sent when the
// project is saved), and the one asking it to list what it needs rendered.
// {F7AD0791-416D-11D1-801E-00A024191A84}
DEFINE_GUID(KQEVENT_AudioPlay, 0xF7AD0791, 0x416D, 0x11D1, 0x80, 0x1E, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);
// {F7AD0792-416D-11D1-801E-00A024191A84}
DEFINE_GUID(KQEVENT_AudioStop, 0xF7AD0792, 0x416D, 0x11D1, 0x80, 0x1E, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);
// {04A4A886-0600-4624-8BCA-838C79F8C5DB}
DEFINE_GUID(KQEVENT_AudioOutputsChanged, 0x04A4A886, 0x0600, 0x4624, 0x8B, 0xCA, 0x83, 0x8C, 0x79, 0xF8, 0xC5, 0xDB);
// {0905DE90-87BB-11D1-B640-00A0C906817C}
DEFINE_GUID(KQEVENT_AudioRenderPending, 0x0905DE90, 0x87BB, 0x11D1, 0xB6, 0x40, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);

// {ECCC06BC-9BCA-11D0-8967-080036720803}: 32-bit float samples
DEFINE_GUID(KQDATATYPE_AudioFloat, 0xECCC06BC, 0x9BCA, 0x11D0, 0x89, 0x67, 0x08, 0x00, 0x36, 0x72, 0x08, 0x03);
// {ECCC06BD-9BCA-11D0-8967-080036720803}: 16-bit samples
DEFINE_GUID(KQDATATYPE_Audio16, 0xECCC06BD, 0x9BCA, 0x11D0, 0x89, 0x67, 0x08, 0x00, 0x36, 0x72, 0x08, 0x03);

// The software execution of audio effects; the default families and the
// drivers' category carry the same identifier.
inline constexpr const GUID& KQAUDIOEXECMODE_DEFAULT = KQ_DEFAULT_FAMILY_2;

// An audio data request: the graph's request record with the channel layout
// a float request asks for in its last two fields. The base record's size tag
// does not tell whether those fields are there, so a request that has them
// carries a tag of its own.
struct tagKQAUDIOGRAPHPARAM : tagKQGRAPHPARAM {
    DWORD dwChannels;
    DWORD dwChannelMask;
};
constexpr ULONG KQAUDIOGRAPHPARAM_SIZE = 0x10000 | KQGRAPHPARAM_SIZE;

// The layout a request asks for, or false when it carries none.
inline bool KQAudioRequestLayout(const tagKQGRAPHPARAM* param, DWORD& channels, DWORD& mask)
{
    if (!param || param->cbSize != KQAUDIOGRAPHPARAM_SIZE)
        return false;
    const auto* audio = static_cast<const tagKQAUDIOGRAPHPARAM*>(param);
    channels = audio->dwChannels;
    mask = audio->dwChannelMask;
    return true;
}

// The request flag that asks for the hardware form of an expression.
constexpr DWORD KQGRAPHPARAM_EXECMODE = 0x40;
// The project rate names the operators follow.
inline constexpr const wchar_t* KQPROP_ProjectAudioSampleRate = L"Project Audio Sample Rate";
inline constexpr const wchar_t* KQPROP_SetAutomaticKeyMode = L"Set Automatic Key Mode";
