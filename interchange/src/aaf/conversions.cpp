/*
 * Tests which AAF interface an object answers to, maps mob kinds, and converts text and labels.
 * The Is... tests share AnswersInterface, and the text functions depend on the current C locale,
 * so the same bytes can convert differently after a locale change.
 */
#include "tessel/aaf/conversions.h"

#include "aaf/aaf_query.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace KA {

namespace {

constexpr std::size_t kWideBufferSize = 260;

// True for exactly S_OK. With `out` the caller owns the reference found, or gets null; without it
// the reference is released and the call is a plain test.
template <typename I> bool AnswersInterface(IUnknown* object, I** out)
{
    I* found = nullptr;
    const HRESULT hr =
        object ? object->QueryInterface(AAFInterfaceID<I>::value, reinterpret_cast<void**>(&found)) : E_POINTER;
    if (hr != S_OK && found) {
        found->Release();
        found = nullptr;
    }
    if (out)
        *out = found;
    else if (found)
        found->Release();
    return hr == S_OK;
}

// Converts in the current locale into 260 wide characters, cut at 259.
std::wstring LocaleToWide(const char* text)
{
    wchar_t buffer[kWideBufferSize] = {};
    std::mbstate_t state{};
    const char* source = text;
    // Text that is invalid in the locale gives an empty string, not the part before the bad byte.
    const std::size_t converted = std::mbsrtowcs(buffer, &source, kWideBufferSize - 1, &state);
    if (converted == static_cast<std::size_t>(-1))
        return {};
    buffer[converted < kWideBufferSize ? converted : kWideBufferSize - 1] = L'\0';
    return buffer;
}

} // namespace

bool IsSequence(IUnknown* object, IAAFSequence** out)
{
    return AnswersInterface(object, out);
}

bool IsTaggedValue(IUnknown* object, IAAFTaggedValue** out)
{
    return AnswersInterface(object, out);
}

bool IsPulldown(IUnknown* object, IAAFPulldown** out)
{
    return AnswersInterface(object, out);
}

bool IsTimecode(IUnknown* object, IAAFTimecode** out)
{
    return AnswersInterface(object, out);
}

// Unknown kinds give -1, which callers must check before searching.
int ToAAFMobKind(int kind)
{
    switch (kind) {
    case 0: return kAAFAllMob;
    case 1: return kAAFTapeMob;
    case 2: return kAAFFileMob;
    case 3: return kAAFMasterMob;
    case 4: return kAAFCompMob;
    default: return -1;
    }
}

std::wstring ToWString(std::wstring& out, const char* text)
{
    out = text ? LocaleToWide(text) : std::wstring();
    return out;
}

void CopyLabel(Label& to, const std::uint8_t* from)
{
    std::memcpy(to.data(), from, to.size());
}

// Both pointers must have 16 readable bytes.
bool SameLabel(const std::uint8_t* a, const std::uint8_t* b)
{
    return std::memcmp(a, b, 16) == 0;
}

} // namespace KA

std::wstring& NarrowToWide(std::wstring& out, const char* text)
{
    out = text ? KA::LocaleToWide(text) : std::wstring();
    return out;
}

// Returns the bytes written without the terminator, or -1. Text that does not fit is cut: "abcdef"
// with size 4 gives "abc" and 3.
int WideToNarrow(const std::wstring& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return -1;
    const std::size_t written = std::wcstombs(buffer, text.c_str(), size - 1);
    if (written == static_cast<std::size_t>(-1)) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[written] = '\0';
    return static_cast<int>(written);
}
