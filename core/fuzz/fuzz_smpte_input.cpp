// Drives the time-code entry model with arbitrary keystrokes, edits and texts,
// and feeds time-code fields to KQGetParsedTimecode. The text always fits its
// field, and a finished entry stays within the limits of entered times.
#include <corbel/smpte_input.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Aborts in every build type, unlike assert, which NDEBUG removes, so the fuzzer sees a broken
// rule as a crash.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const wchar_t kKeys[] = {L'0', L'1', L'2', L'5', L'9', L':', L';', L'.', L'+', L'-',
                         L'/', L' ', L'<', L'>', L'{', L'}', 8,    0x25, 0x27, L'a'};

// Called only after EndEdit, since the time limits are for finished entries.
void CheckLimits(CKQSmpteInput& input)
{
    Check(std::wcslen(input.GetText()) <= CKQSmpteInput::MaxText);
    const double seconds = input.GetTimeInSeconds();
    // A NaN would fail both comparisons below, so a non-finite time skips them.
    if (std::isfinite(seconds)) {
        Check(seconds <= 48.0 * 3600.0 + 1e-6);
        if (!input.m_bAllowNegative)
            Check(seconds >= 0.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Bytes 0 and 1 choose the setup; with fewer, size - 2 below would wrap around.
    if (size < 2)
        return 0;
    CKQSmpteInput input;
    input.SetFormat(static_cast<tagKQTIMEFORMAT>(data[0] % 34), 1.0 + (data[1] % 60));
    input.m_bAllowNegative = (data[0] & 0x80) ? TRUE : FALSE;
    input.BeginEdit();
    for (size_t i = 2; i < size; ++i) {
        const uint8_t b = data[i];
        // The top three bits pick the action, so bytes from 0x80 up are keystrokes: 0x93 (147)
        // gives 147 % 20 = 7, the L'.' key, with shift from bit 0x10.
        switch (b >> 5) {
        case 0: input.BeginEdit(); break;
        case 1:
            input.EndEdit(FALSE);
            CheckLimits(input);
            break;
        case 2: input.RevertEdit(); break;
        // The edges may arrive reversed: 0x6A passes 2 and 1, yet the selection read back must be
        // ordered.
        case 3: input.SetSelectionEdges(b & 7, (b >> 3) & 3); break;
        default: input.ProcessInput(kKeys[b % std::size(kKeys)], (b & 0x10) ? CKQSmpteInput::ModifierShift : 0); break;
        }
        unsigned start = 0, end = 0;
        input.GetSelection(start, end);
        Check(start <= end);
        Check(std::wcslen(input.GetText()) <= CKQSmpteInput::MaxText);
    }
    input.EndEdit(FALSE);
    CheckLimits(input);

    // The bytes as a text typed in one go.
    wchar_t text[64] = {};
    // At most 63 characters, so the zeroed last element still ends the text.
    const size_t n = size - 2 < 63 ? size - 2 : 63;
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<wchar_t>(data[2 + i] & 0x7F);
    CKQSmpteInput typed(static_cast<tagKQTIMEFORMAT>(data[1] % 34));
    typed.SetText(text);
    typed.EndEdit(FALSE);
    CheckLimits(typed);

    // The call reads up to data[6]; its result goes unchecked, so only a crash or sanitizer report
    // counts.
    if (size >= 7) {
        CKQTime time;
        const double rates[] = {-1.0, 0.0, 0.4, 23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0, 1e9, NAN};
        KQGetParsedTimecode(static_cast<int8_t>(data[2]), data[3], data[4], data[5], rates[data[6] % std::size(rates)],
                            (data[6] & 0x80) != 0, time);
    }
    return 0;
}
