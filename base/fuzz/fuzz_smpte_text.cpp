// Timecode text comes from file names, metadata and user entry: parsing any
// text must neither crash nor read or write outside its buffers, and every
// parsed value must print into any buffer size.
#include <kestral/time_value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto format = static_cast<tagKQTIMEFORMAT>(data[0] % 40);
    const double rate = 1.0 + data[1] * 997.0;
    std::wstring text;
    for (std::size_t k = 2; k < size; ++k)
        text.push_back(static_cast<wchar_t>(data[k]));

    CKQTime t;
    t.ParseSMPTE(text.c_str(), format, rate);
    for (ULONG length = 1; length <= 24; ++length) {
        std::vector<wchar_t> buffer(length);
        t.GetString(buffer.data(), length, format, rate);
        if (buffer[length - 1] != L'\0')
            __builtin_trap();
    }
    unsigned word = 0;
    if (t.GetBCDTimecode(word) == S_OK)
        t.ParseBCDTimecode(word, rate, data[1] & 1, data[1] & 2);
    return 0;
}
