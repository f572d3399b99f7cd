// Takes one input as a pattern or single-file path into the sequence naming:
// the frame range, the digit count and the names of the first, last and a
// middle frame. No file is touched.
#include "file_sequence.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring path;
    for (std::size_t i = 0; i < size && i < 4096; ++i)
        path.push_back(static_cast<wchar_t>(data[i] ? data[i] : L'/'));
    zandor::CFileSequenceRegistry registry;
    zandor::CUHALFileSequence* sequence = nullptr;
    DWORD first = 0, last = 0;
    if (FAILED(registry.GetSequence(path, 4096, &sequence, &first, &last)))
        return 0;
    if (!sequence || last < first)
        std::abort();
    for (DWORD frame : {first, last, static_cast<DWORD>(first + (last - first) / 2)}) {
        const std::wstring name = sequence->BuildFramePath(frame);
        // A padded number is never shorter than its digit count.
        if (sequence->Digits() > 0 && name.size() < static_cast<std::size_t>(sequence->Digits()))
            std::abort();
    }
    // The same path again is the same sequence.
    zandor::CUHALFileSequence* again = nullptr;
    if (FAILED(registry.GetSequence(path, 512, &again, &first, &last)) || again != sequence ||
        registry.SequenceCount() != 1)
        std::abort();
    registry.ReleaseSequence(again);
    again->Release();
    registry.ReleaseSequence(sequence);
    sequence->Release();
    if (registry.SequenceCount() != 0)
        std::abort();
    return 0;
}
