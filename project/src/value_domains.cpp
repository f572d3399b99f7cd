#include "value_domains.h"

#include <boost/container/small_vector.hpp>

#include <cmath>
#include <cwctype>
#include <sstream>

namespace Quaymark {
namespace {

std::wstring Invalid(const std::wstring& element, const std::wstring& value)
{
    return L"Invalid " + element + L" (" + value + L")";
}

// The digit groups of a timecode text, as the SMPTE reader takes them: a text
// of digits alone is read two digits a field. A label has four; the room for
// eight keeps every clip's start off the heap.
using DigitGroupList = boost::container::small_vector<long, 8>;

DigitGroupList DigitGroups(const std::wstring& text)
{
    DigitGroupList groups;
    bool separated = false;
    for (wchar_t c : text)
        separated = separated || !std::iswdigit(c);
    if (!separated) {
        // Padded on the left with zeros to eight digits.
        const std::size_t padding = text.size() < 8 ? 8 - text.size() : 0;
        const std::size_t size = padding + text.size();
        const auto digit = [&](std::size_t i) { return i < padding ? 0L : static_cast<long>(text[i - padding] - L'0'); };
        for (std::size_t i = 0; i + 2 <= size; i += 2)
            groups.push_back(digit(i) * 10 + digit(i + 1));
        return groups;
    }
    long value = 0;
    std::size_t digits = 0;
    const auto endGroup = [&] {
        if (digits > 0) {
            groups.push_back(digits <= 6 ? value : 1000000);
            value = 0;
            digits = 0;
        }
    };
    for (wchar_t c : text) {
        if (std::iswdigit(c)) {
            // Six digits already exceed every field.
            if (++digits <= 6)
                value = value * 10 + (c - L'0');
        } else {
            endGroup();
        }
    }
    endGroup();
    return groups;
}

// A number as the stream writes it, in the words of a value outside its domain.
std::wstring InvalidNumber(const std::wstring& element, double value)
{
    std::wostringstream text;
    text << value;
    return Invalid(element, text.str());
}

} // namespace

bool CheckRange(const std::wstring& element, long long value, long long low, long long high, std::wstring& error)
{
    if (value >= low && value <= high)
        return true;
    error = Invalid(element, std::to_wstring(value));
    return false;
}

bool CheckPositive(const std::wstring& element, double value, bool zeroAllowed, std::wstring& error)
{
    if (std::isfinite(value) && (value > 0.0 || (zeroAllowed && value == 0.0)))
        return true;
    error = InvalidNumber(element, value);
    return false;
}

bool IsPixelRatio(double value)
{
    return std::isfinite(value) && value >= kLeastPixelRatio && value <= kMostPixelRatio;
}

bool CheckPixelRatio(const std::wstring& element, double value, std::wstring& error)
{
    if (IsPixelRatio(value))
        return true;
    error = InvalidNumber(element, value);
    return false;
}

bool CheckBitDepth(const std::wstring& element, int bits, std::wstring& error, int most)
{
    for (int known : {0, 1, 2, 4, 8, 10, 12, 16, 24, 32, 64})
        if (bits == known && bits <= most)
            return true;
    error = Invalid(element, std::to_wstring(bits));
    return false;
}

bool IsSoundChannelCount(long long channels)
{
    return channels >= 1 && channels <= kMaxAudioChannels;
}

bool IsSideAudioChannelCount(long long channels)
{
    return channels >= 1 && channels <= kMaxSideAudioChannels;
}

bool CheckSideAudioChannelCount(const std::wstring& element, long long channels, std::wstring& error)
{
    if (IsSideAudioChannelCount(channels))
        return true;
    error = Invalid(element, std::to_wstring(channels));
    return false;
}

bool CheckSoundSampleDepth(const std::wstring& element, int bits, std::wstring& error)
{
    if (bits != 0)
        return CheckBitDepth(element, bits, error, kMaxReadBitDepth);
    error = Invalid(element, std::to_wstring(bits));
    return false;
}

unsigned long long SoundFrameBytes(unsigned channels, unsigned bits)
{
    return static_cast<unsigned long long>(channels) * ((bits + 7u) / 8u);
}

bool MarksDropFrame(const std::wstring& text)
{
    const std::size_t last = text.find_last_not_of(L"0123456789");
    return last != std::wstring::npos && text[last] == L';' && last + 1 < text.size();
}

bool CheckTimecodeFields(const std::wstring& element, const std::wstring& text, const tagKQTIME& time,
                         std::wstring& error)
{
    int fields[4] = {};
    // A time without timecode labels (seconds, samples) has no fields to compare.
    if (FAILED(CKQTime(time).GetTimecode(fields[0], fields[1], fields[2], fields[3])))
        return true;
    // The fields the text spells, right-aligned onto hours, minutes, seconds and
    // frames; each must come back unchanged from the time it parsed to, which it
    // does not when it overflows into the next field or past a day.
    const DigitGroupList groups = DigitGroups(text);
    // A label that counts drop frame is one only at a rate that has a drop-frame count.
    bool same = groups.size() <= 4 && fields[0] < 24 && (!MarksDropFrame(text) || CKQTime(time).IsDropFrame());
    for (std::size_t i = 0; same && i < groups.size(); ++i)
        same = groups[groups.size() - 1 - i] == fields[3 - i];
    if (same)
        return true;
    error = Invalid(element, text);
    return false;
}

bool CheckTimecodeLimits(const std::wstring& element, const std::wstring& text, std::wstring& error)
{
    // Only a label of digits and separators has fields; a time kept in another
    // form (seconds, the text for no timecode) is left to the time reader.
    for (wchar_t c : text)
        if (!std::iswdigit(c) && c != L':' && c != L';')
            return true;
    const DigitGroupList groups = DigitGroups(text);
    const long limits[4] = {24, 60, 60, 60};
    bool inside = groups.size() <= 4;
    for (std::size_t i = 0; inside && i < groups.size(); ++i)
        inside = groups[groups.size() - 1 - i] < limits[3 - i];
    if (inside)
        return true;
    error = Invalid(element, text);
    return false;
}

} // namespace Quaymark
