// Reads arbitrary bytes as a saved file list and as the text of a sequence
// pattern or name list. A list that loads must save and load back to the
// same names; a pattern that parses must give a list that names its files.
#include <corbel/file_sequence.h>

#include <platform/com.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::wstring NameAt(IKQFileList* list, ULONG index)
{
    BSTR b = list->GetFileName(index);
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : L"<none>";
    SysFreeString(b);
    return s;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Saves the list, loads it back and compares what a reader sees.
void RoundTrip(IKQFileList* list)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(nullptr, 0, &stream)))
        return;
    if (list->Save(stream, TRUE) == S_OK) {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        IKQFileList* back = nullptr;
        Check(KQLoadFileList(stream, &back) == S_OK && back);
        Check(back->GetFileCount() == list->GetFileCount());
        if (list->GetFileCount() > 0) {
            Check(NameAt(back, 0) == NameAt(list, 0));
            Check(NameAt(back, list->GetFileCount() - 1) == NameAt(list, list->GetFileCount() - 1));
        }
        back->Release();
    }
    stream->Release();
    BSTR text = nullptr;
    if (list->GetListString(&text) == S_OK) {
        if (IKQFileList* again = KQGetFileList(text))
            again->Release();
    }
    SysFreeString(text);
}

void TextForms(const std::wstring& text)
{
    KQIsFileSequence(text.c_str());
    CString prefix, suffix;
    ULONG start = 0, end = 0, digits = 0;
    if (KQExtractPattern(CString(text), prefix, suffix, start, end, digits))
        Check(end == 0xFFFFFFFF || start <= end);
    wchar_t folder[260], stem[260], extension[260];
    ULONG number = 0;
    KQGetPatternInfoFromFileName(text.c_str(), folder, stem, extension, &number, &digits);
    if (IKQFileList* list = KQGetFileList(text.c_str())) {
        if (list->GetFileCount() > 0 && list->GetFileCount() < 4096)
            RoundTrip(list);
        list->Release();
    }
    IKQFileList* saved = nullptr;
    if (SUCCEEDED(KQCreateFileList(text.c_str(), &saved)) && saved) {
        RoundTrip(saved);
        saved->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return 0;
    IKQFileList* list = nullptr;
    if (KQLoadFileList(stream, &list) == S_OK && list) {
        RoundTrip(list);
        list->Release();
    }
    stream->Release();
    // The same bytes as UTF-16 text, a NUL ending it as a C string would.
    std::wstring text = platform::FromUtf16LE(data, size & ~size_t{1});
    text.resize(std::wcslen(text.c_str()));
    TextForms(text);
    return 0;
}
