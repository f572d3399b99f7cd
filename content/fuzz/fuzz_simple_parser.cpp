// Feeds arbitrary text to the simple parser: first byte the parser's flags,
// the rest the text (one byte a character), tokenized, evaluated as a number
// and parsed as an item block.
#include <corbel/simple_parser.h>

#include <platform/com.h>
#include <platform/variant.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Takes one parser through three uses of the same text, with a reset before the second and third
// because each consumes tokens.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

struct Record {
    VARIANT width;
    VARIANT name;
};

// Offsets tie each row to a Record field; the row with the null name ends the table.
const tagParserItem kItems[] = {
    {VT_R8, L"w", offsetof(Record, width), 0},
    {VT_BSTR, L"n", offsetof(Record, name), 0},
    {VT_EMPTY, nullptr, 0, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    platform::ComPtr<IClassFactory> factory;
    if (DllGetClassObject(CLSID_SimpleParser, IID_IClassFactory, factory.put_void()) != S_OK)
        return 0;
    platform::ComPtr<ISimpleParser> parser;
    if (factory->CreateInstance(nullptr, IID_ISimpleParser, parser.put_void()) != S_OK)
        return 0;
    parser->SetFlags(3, data[0] & 3);
    // Each byte widens to one character; no terminator is added, so the length goes along.
    std::vector<wchar_t> text(data + 1, data + size);
    const LONG length = static_cast<LONG>(text.size());

    parser->SetText(nullptr, text.data(), length);
    BSTR token = nullptr;
    while (parser->GetToken(&token, TRUE) == S_OK)
        SysFreeString(token);

    parser->Reset();
    VARIANT value;
    VariantInit(&value);
    // Bit 2 picks the requested type: a first byte of 5 gives flags 1 and VT_EMPTY, 2 gives flags
    // 2 and VT_R8.
    value.vt = (data[0] & 4) ? VT_EMPTY : VT_R8;
    parser->Evaluate(&value);
    VariantClear(&value);

    parser->Reset();
    Record record;
    // Record starts uninitialized, so its variants must be set up before parsing or clearing.
    parser->InitItems(reinterpret_cast<BYTE*>(&record), kItems);
    while (parser->HasMoreTokens()) {
        // A failed parse must skip a token, or the loop might never advance.
        if (parser->ParseItems(nullptr, reinterpret_cast<BYTE*>(&record), kItems) != S_OK && parser->Skip() != S_OK)
            break;
    }
    parser->ClearItems(reinterpret_cast<BYTE*>(&record), kItems);
    // The vector is destroyed before the parser is released, so its text is withdrawn first.
    parser->SetText(nullptr, nullptr, 0);
    return 0;
}
