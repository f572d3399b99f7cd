// Deparsers turn recorded commands and comments into lines of a scripting
// language's source. The script manager finds one by language name under the
// "Script Deparser" key of the module that registered it.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

// {4A972FC6-D0B4-11D2-ACEF-00A024189A69}
DEFINE_GUID(CLSID_QBVBScriptDeparser, 0x4A972FC6, 0xD0B4, 0x11D2, 0xAC, 0xEF, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// This system's own identifier: no type library declares the interface here.
// {B1E6AA87-257E-4BF6-8EEB-D73D9173BFB2}
DEFINE_GUID(IID_IQBScriptDeparser, 0xB1E6AA87, 0x257E, 0x4BF6, 0x8E, 0xEB, 0xD7, 0x3D, 0x91, 0x73, 0xBF, 0xB2);

// Bit 0 of an argument's flags: a string argument is written without quotes.
constexpr LONG QBDEPARSE_UNQUOTED = 1;

// Dispatch identifiers of the deparser's automation face, in slot order.
constexpr DISPID DISPID_QBDEPARSER_GETFLAGS = 1;
constexpr DISPID DISPID_QBDEPARSER_DEPARSECOMMENT = 2;
constexpr DISPID DISPID_QBDEPARSER_DEPARSECOMMAND = 3;

struct IQBScriptDeparser : IDispatch {
    STDMETHOD(GetFlags)(LONG* flags) PURE;
    // A comment line of the language.
    STDMETHOD(DeparseComment)(BSTR text, BSTR* line) PURE;
    // `argumentFlags` holds one value per argument and is required whenever
    // `count` is above 0. `reserved` belongs to the script manager and is
    // not read by a deparser.
    STDMETHOD(DeparseCommand)
    (BSTR name, LONG count, VARIANT* arguments, VARIANT* reserved, LONG* argumentFlags, BSTR* line) PURE;

protected:
    ~IQBScriptDeparser() = default;
};
