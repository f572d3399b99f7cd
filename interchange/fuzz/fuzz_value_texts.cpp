// Feeds arbitrary text to every reader of typed values: edge codes, timecodes,
// mob identifiers, file URLs, sequence names, and arbitrary bytes to the data stream.
#include <tessel/data_stream.h>
#include <tessel/edgecode.h>
#include <tessel/file_url.h>
#include <tessel/image_sequence.h>
#include <tessel/mobid.h>
#include <tessel/timecode.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Turns the input into wide text for the text readers, then hands the raw bytes to the data
// stream. The input's length doubles as the source of the numeric arguments, so film type, format,
// rate and offsets vary with it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    // Each byte becomes one character from 0 to 255; a zero byte ends the text early for readers
    // given c_str().
    for (std::size_t i = 0; i < size; ++i)
        text += static_cast<wchar_t>(data[i]);

    HJ::EdgeCode ec;
    const auto type = static_cast<EDGECODE_FILM_TYPE>(size % 16);
    ec.InitFromString(text.c_str(), type, static_cast<EC_FORMAT_TYPE>(size % 5));
    wchar_t buffer[64];
    ec.GetString(64, buffer, true, true);
    ec += static_cast<LONGLONG>(size);

    HJ::TimeCode tc;
    // The second argument runs from -5 to 64, so negative and zero values occur; size 72 gives -3.
    tc.InitFromString(text.c_str(), static_cast<int>(size % 70) - 5);
    (void)tc.Text();
    (void)(tc + 1);
    tc.MapOffset(static_cast<int>(size % 100), static_cast<LONG>(size), HJ::Rational{1, 1});

    (void)HJ::MobID(text.c_str()).GetString();

    HJ::FileURL url;
    url.SetURL(L"file:///" + text);
    (void)url.GetFilePath();
    (void)HJ::FileURL(text.c_str()).GetFilePath();

    (void)HJ::ImageSequence(text.c_str()).GetFileName(static_cast<int>(size));

    CQVTDataStream stream(data, static_cast<ULONG>(size));
    ULONG u = 0;
    double d = 0;
    char name[16];
    // Reads number, double and string in rotation until one read fails.
    while (SUCCEEDED(stream.Read(u)) && SUCCEEDED(stream.Read(d)) && SUCCEEDED(stream.ReadString(name, 16))) {
    }
    return 0;
}
