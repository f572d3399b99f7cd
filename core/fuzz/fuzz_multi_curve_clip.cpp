// Feeds arbitrary bytes to the clipboard reader as a memory block and asks it
// every question a paste asks, with and without fallback.
#include <corbel/multi_curve_clip_data.h>

#include <cstddef>
#include <cstdint>

namespace {

// {6B1E0A41-2C3D-4E5F-8061-72839405A6B7}: the effect of the seed blocks.
const GUID kEffect = {0x6B1E0A41, 0x2C3D, 0x4E5F, {0x80, 0x61, 0x72, 0x83, 0x94, 0x05, 0xA6, 0xB7}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 0xFFFFFFFFu)
        return 0;
    CReadMultiCurveClipData reader(data, static_cast<unsigned long>(size));
    for (int fallback = 0; fallback < 2; ++fallback) {
        double value = 0;
        reader.GetCurveValueForPaste(kEffect, L"a", fallback, &value);
        reader.GetCurveValueForPaste(kEffect, L"b", fallback, &value);
        int whole = 0;
        void* buffer = nullptr;
        unsigned long length = 0;
        if (reader.GetCurveBufferForPaste(kEffect, L"a", fallback, &whole, &buffer, &length))
            CoTaskMemFree(buffer);
        reader.PasteAvailableForCurve(kEffect, L"a", GUID_NULL, fallback, fallback);
        reader.PasteAvailableForEffect(kEffect, 1, fallback);
        reader.PasteAvailableForClipType(KQCLIPTYPE_PropertyCurve, fallback);
    }
    return 0;
}
