// Consumers and channel names.
#include <ovt/channels.h>

#include "path_text.h"

#include <corbel/parser_interfaces.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Counts the terminator, so a name may have at most kNameChars - 1 characters.
constexpr size_t kNameChars = sizeof(OVT_CHANNEL::name) / sizeof(wchar_t);
constexpr size_t kBaseNameChars = 44;
constexpr double kDefaultConsumerLength = 172800.0; // 48 hours

// The layout codes by index; index 0 ("??") is an unknown layout.
constexpr const wchar_t* kLayoutCodes[] = {L"??", L"MN", L"ST", L"QD", L"LC", L"4S", L"51", L"61", L"71", L"8S",
                                           L"2S", L"SC", L"31", L"41", L"50", L"3S", L"5S", L"6S", L"7S"};

int LayoutIndex(DWORD count, LONG layout)
{
    switch (count) {
    case 1: return 1;
    case 2: return layout ? 2 : 10;
    case 3: return layout ? 11 : 15;
    case 4:
        // The exact values must be tested before the non-zero fallback, or 0x33 would come out as
        // "LC" instead of "QD".
        if (layout == 0x33)
            return 3;
        if (layout == 0x0F)
            return 12;
        return layout ? 4 : 5;
    case 5:
        if (layout == 0x37)
            return 14;
        return layout ? 13 : 16;
    case 6: return layout ? 6 : 17;
    case 7: return layout ? 7 : 18;
    case 8: return layout ? 8 : 9;
    default: return 0;
    }
}

// Copies a composed name into the channel. A name that does not fit keeps
// its identifier, which is what tells channels apart: the text in front of it
// is cut instead.
void StoreName(OVT_CHANNEL& channel, const std::wstring& name)
{
    std::wstring fitted = name;
    if (fitted.size() >= kNameChars) {
        // The search runs from the right because the identifier is the last part, and the base
        // name may itself contain " - {".
        const size_t open = fitted.rfind(L" - {");
        if (open != std::wstring::npos && fitted.back() == L'}') {
            const std::wstring tail = fitted.substr(open);
            fitted = fitted.substr(0, kNameChars - 1 - tail.size()) + tail;
        } else {
            fitted.resize(kNameChars - 1);
        }
    }
    // Clearing the whole field supplies the terminator and removes what is left of a longer
    // earlier name.
    std::wmemset(channel.name, 0, kNameChars);
    std::wmemcpy(channel.name, fitted.data(), fitted.size());
}

// The base name of a channel, after asking the model whether its channels are
// named after a reel; `named` takes the model's value when it gives one. A
// model that cannot tell leaves the file's name.
std::wstring BaseName(IOvtTCSourceModel* model, const wchar_t* path, BOOL& named)
{
    std::wstring base = ovt::text::BaseName(path);
    if (model) {
        IOvtSourceNaming* naming = nullptr;
        if (SUCCEEDED(model->QueryInterface(IID_IOvtSourceNaming, reinterpret_cast<void**>(&naming))) && naming) {
            LONG value = 0;
            if (SUCCEEDED(naming->GetReelNaming(&value)) && value) {
                // A reel-named model replaces the file's name with "$$R", except that a base of
                // "$$L" is kept.
                if (base != L"$$L")
                    base = L"$$R";
                named = value;
            }
            naming->Release();
        }
    }
    // With this limit a full video name is at most 95 characters: 10 for "Video00 - ", 44 for the
    // base, 3 for " - " and 38 for the identifier.
    if (base.size() > kBaseNameChars)
        base.resize(kBaseNameChars);
    return base;
}

// "Clip - 3" gives "Clip": a trailing " - n" with a non-zero number after the
// last '@' is a take number, which the identifier makes unnecessary.
std::wstring ShortName(const std::wstring& base)
{
    const size_t dash = base.rfind(L'-');
    if (dash == std::wstring::npos || dash == 0)
        return base;
    // A dash in front of the last '@' is not taken as the start of a take number, so such a name
    // stays whole.
    const size_t at = base.rfind(L'@');
    if (at != std::wstring::npos && at > dash)
        return base;
    if (base[dash - 1] != L' ' || dash + 1 >= base.size() || base[dash + 1] != L' ')
        return base;
    // wcstol skips the space after the dash and gives 0 for text without a leading number, so
    // "Clip - A" is kept whole.
    if (std::wcstol(base.c_str() + dash + 1, nullptr, 10) == 0)
        return base;
    // Drops the space before the dash as well: in "Clip - 3" the dash is at 5, and the first 4
    // characters remain.
    return base.substr(0, dash - 1);
}

// A null identifier is replaced by a new one, so two calls with GUID_NULL give different texts.
// The 40 characters hold the 38 of a braced GUID and its terminator.
std::wstring IdentifierText(const GUID& id)
{
    GUID chosen = id;
    if (chosen == GUID_NULL)
        CoCreateGuid(&chosen);
    wchar_t text[40] = {};
    StringFromGUID2(chosen, text, 40);
    return text;
}

bool IsAudioName(const wchar_t* name)
{
    return std::wcsncmp(name, L"Audio", 5) == 0;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The number of track digits that follow each packable layout code.
int PackedDigits(int index)
{
    // The cases are positions in kLayoutCodes and must change with that table. The result is the
    // layout's channel count: 6 for "51", 8 for "71".
    switch (index) {
    case 1: return 1;
    case 2:
    case 10: return 2;
    case 3:
    case 4:
    case 5: return 4;
    case 6: return 6;
    case 7: return 7;
    case 8:
    case 9: return 8;
    default: return 0;
    }
}

} // namespace

// Overwrites the consumer without freeing what it held, so one already in use must go through
// OvtReleaseConsumer first. The name allocated here belongs to the consumer.
HRESULT OvtInitConsumer(OVT_CONSUMER* consumer, const OVT_CHANNEL* channel)
{
    if (!consumer)
        return E_POINTER;
    *consumer = OVT_CONSUMER{};
    consumer->length = kDefaultConsumerLength;
    consumer->sourceName = SysAllocString(OVT_CACHE_SOURCE_MODEL);
    if (!consumer->sourceName)
        return E_OUTOFMEMORY;
    if (channel)
        consumer->channel = *channel;
    return S_OK;
}

// Leaves the consumer cleared with a null name, so a second release finds nothing to free.
HRESULT OvtReleaseConsumer(OVT_CONSUMER* consumer)
{
    if (!consumer)
        return E_POINTER;
    if (consumer->sourceName)
        SysFreeString(consumer->sourceName);
    *consumer = OVT_CONSUMER{};
    return S_OK;
}

// The destination must already be initialised or cleared, because its old name is freed.
HRESULT OvtCopyConsumer(OVT_CONSUMER* destination, const OVT_CONSUMER* source)
{
    if (!destination || !source)
        return E_POINTER;
    if (destination == source)
        return S_OK;
    BSTR name = nullptr;
    if (source->sourceName) {
        // The name is duplicated before the destination is touched, so running out of memory
        // leaves the destination as it was. Without its own copy, both consumers would free the
        // same string.
        name = SysAllocStringLen(source->sourceName, SysStringLen(source->sourceName));
        if (!name)
            return E_OUTOFMEMORY;
    }
    // The destination's own name would otherwise be lost with the copy.
    if (destination->sourceName)
        SysFreeString(destination->sourceName);
    *destination = *source;
    destination->sourceName = name;
    return S_OK;
}

BOOL OvtIsStillImageConsumer(const OVT_CONSUMER* consumer)
{
    // The length is a marker compared exactly, not a duration within a tolerance. A null consumer
    // is not a still.
    return consumer && consumer->length == OVT_STILL_LENGTH;
}

HRESULT OvtInitializeVideoChannel(IOvtTCSourceModel* model, const wchar_t* path, OVT_CHANNEL* channel, BOOL named,
                                  GUID id)
{
    if (!channel)
        return E_POINTER;
    // Must run before `named` is tested, since the model's reel naming can switch it on. An
    // unnamed channel is plain "Video00"; a base that starts or ends with a brace is used as it
    // stands; others are shortened and given an identifier.
    const std::wstring base = BaseName(model, path, named);
    channel->type = OVT_CHANNELTYPE_VIDEO;
    if (!named)
        StoreName(*channel, L"Video00");
    else if (!base.empty() && (base.front() == L'{' || base.back() == L'}'))
        StoreName(*channel, L"Video00 - " + base);
    else
        StoreName(*channel, L"Video00 - " + ShortName(base) + L" - " + IdentifierText(id));
    return S_OK;
}

HRESULT OvtInitializeAudioChannel(IOvtTCSourceModel* model, const wchar_t* path, const tagStreamRouteDesc* route,
                                  BOOL named, OVT_CHANNEL* channel, GUID id)
{
    if (!channel || !route)
        return E_POINTER;
    const std::wstring base = BaseName(model, path, named);
    // As used here, word 0 is the channel count, word 1 the layout, and words 4 to 11 hold one bit
    // mask for each of eight outputs, with bit i standing for stream channel i.
    const DWORD count = route->words[0];
    std::wstring name = L"Audio";
    name += kLayoutCodes[LayoutIndex(count, static_cast<LONG>(route->words[1]))];
    // One digit per stream channel: the first output it is routed to.
    for (DWORD i = 0; i < count && i < 32; ++i) {
        // For two channels with a non-zero layout, word 4 = 1 and word 5 = 2, the name begins
        // "AudioST01". A channel routed to none of the outputs adds no digit.
        for (int j = 0; j < 8; ++j) {
            if (route->words[4 + j] & (1u << i)) {
                name += static_cast<wchar_t>(L'0' + j);
                break;
            }
        }
    }
    channel->type = OVT_CHANNELTYPE_AUDIO;
    if (named) {
        // A base that opens with a brace is taken as it stands, without shortening or a further
        // identifier.
        if (!base.empty() && base.front() == L'{')
            name += L" - " + base;
        else
            name += L" - " + ShortName(base) + L" - " + IdentifierText(id);
    }
    StoreName(*channel, name);
    return S_OK;
}

HRESULT OvtGetAudioChannelNumber(const wchar_t* name, int* number)
{
    if (!number)
        return E_POINTER;
    *number = 0;
    if (!name)
        return E_POINTER;
    if (!IsAudioName(name))
        return OVT_E_NOTAUDIOCHANNEL;
    const size_t length = wcsnlen(name, kNameChars);
    // Positions past the end read as a null character, so a short name fails the digit tests
    // instead of being read beyond its end.
    auto at = [&](size_t i) { return i < length ? name[i] : L'\0'; };
    // Without a digit at 7 or 8 there is no layout code with tracks, and the two characters after
    // "Audio" are the number: "Audio07" gives 7. Other text gives 0 with S_OK.
    if (!IsDigit(at(7)) && !IsDigit(at(8))) {
        if (IsDigit(at(5)) && IsDigit(at(6)))
            *number = (at(5) - L'0') * 10 + (at(6) - L'0');
        return S_OK;
    }
    int index = 0;
    // Codes up to index 10 ("2S") are recognised; a name with a later code, such as "SC", leaves
    // the number at 0.
    for (int i = 1; i <= 10; ++i) {
        if (at(5) == kLayoutCodes[i][0] && at(6) == kLayoutCodes[i][1]) {
            index = i;
            break;
        }
    }
    if (index == 0)
        return S_OK;
    const int digits = PackedDigits(index);
    int value = 0;
    int read = 0;
    // The track digits are packed into one decimal number: "AudioST23" gives 23, while "AudioST01"
    // gives 1 because a leading zero adds nothing. Eight digits, the longest case, still fit an
    // int.
    for (; read < digits && IsDigit(at(7 + read)); ++read)
        value = value * 10 + (at(7 + read) - L'0');
    // A digit beyond the layout's own count replaces the packed value: "AudioST012" gives 2.
    if (read == digits && IsDigit(at(7 + read)))
        value = at(7 + read) - L'0';
    *number = value;
    return S_OK;
}

// Track digits start at position 7, after "Audio" and the two-character layout code, and `index`
// counts from 0: index 1 in "AudioST01" gives 1.
HRESULT OvtGetAudioChannelFromIndex(const wchar_t* name, int index, int* track)
{
    if (!track)
        return E_POINTER;
    *track = 0;
    if (!name)
        return E_POINTER;
    if (!IsAudioName(name))
        return OVT_E_NOTAUDIOCHANNEL;
    // A name shorter than the index asks for has no such channel.
    if (index < 0 || static_cast<size_t>(7 + index) >= wcsnlen(name, kNameChars))
        return E_INVALIDARG;
    *track = name[7 + index] - L'0';
    return S_OK;
}
