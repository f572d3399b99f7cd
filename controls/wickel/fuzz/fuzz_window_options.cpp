// Window texts into the option parser and onto a control's property map:
// any text must parse and apply without reading or writing out of bounds.
#include <wickel/kq_wnd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One byte a character: the parser's rules are all about ASCII separators.
    // A window text ends at its first NUL, as every call below reads it.
    const std::uint8_t* end = std::find(data, data + size, std::uint8_t{0});
    std::wstring text(data, end);
    const auto options = KQCtlParseOptions(text.c_str());
    for (const auto& [key, value] : options)
        if (key.find(L';') != std::wstring::npos)
            __builtin_trap(); // a key never holds the separator
    CString display;
    CString rest;
    KQCtlSplitWindowText(text.c_str(), display, rest);
    if (display.size() + rest.size() != text.size())
        __builtin_trap();
    auto* control = new CKqEmptyWnd;
    control->ApplyOptions(text.c_str());
    control->Release();
    return 0;
}
