// Feeds arbitrary bytes to the dialog template reader: it must never read
// outside the bytes, and whatever it accepts must have its fields inside them.
#include <corbel/dialog_template.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KQDIALOGTEMPLATEINFO info;
    if (!KQReadDialogTemplate(data, size, &info))
        return 0;
    // A face name is made of whole 16-bit characters of the template.
    if (info.faceName.size() * 2 > size)
        __builtin_trap();
    if (info.hasFont != ((info.style & 0x40) != 0))
        __builtin_trap();
    return 0;
}
