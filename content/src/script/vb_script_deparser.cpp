/*
 * Turns a recorded command or comment into one line of VBScript text. Callers reach the work
 * directly through the interface or by name through GetIDsOfNames and Invoke, which checks the
 * arguments, unpacks them and calls the same methods. DeparseCommand asks ArgumentText for the
 * text of each argument and joins the pieces; ReturnLine makes the BSTR that the caller then owns.
 * The object keeps no state between calls, but its lifetime is counted in the module's lock count.
 */
#include "script/vb_script_deparser.h"

#include "module.h"

#include <platform/text.h>

#include <charconv>
#include <cwctype>
#include <string>

namespace dovrik {

namespace {

// Tested as a bit, so a call flagged both as a method and as a property get (3) is accepted, while
// a pure property get (2) is not.
constexpr WORD kDispatchMethod = 1;
constexpr DISPID kUnknownName = -1;

struct DispatchName {
    const wchar_t* name;
    DISPID id;
};

// GetIDsOfNames searches this table and Invoke switches on the same identifiers, so a new member
// needs a row here and a case there.
const DispatchName kNames[] = {
    {L"GetFlags", DISPID_QBDEPARSER_GETFLAGS},
    {L"DeparseComment", DISPID_QBDEPARSER_DEPARSECOMMENT},
    {L"DeparseCommand", DISPID_QBDEPARSER_DEPARSECOMMAND},
};

// Three decimals as every recorded script has had them, unless they would
// change the number; then the shortest text that reads back to it. Neither
// depends on the process's locale.
std::wstring NumberText(double value)
{
    // Room for the longest fixed notation of a double: the largest has 309 digits before the
    // point, and the smallest need a little over 320 places after it.
    char text[400];
    // 1.5 becomes 1.500, which reads back as 1.5 and is kept. 0.0001 becomes 0.000, which reads
    // back as 0, so the second form, 0.0001, is used.
    std::to_chars_result made = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    double back = 0;
    if (made.ec != std::errc() || std::from_chars(text, made.ptr, back).ec != std::errc() || back != value)
        made = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::wstring(text, made.ec == std::errc() ? made.ptr : text);
}

// Asked about the argument's original type, since after conversion everything is a BSTR and
// numbers would be quoted too.
bool IsStringType(VARTYPE type)
{
    return type == VT_BSTR || type == VT_LPSTR || type == VT_LPWSTR;
}

// The text of one argument; empty text means the argument is left out.
HRESULT ArgumentText(const VARIANT& argument, LONG flags, std::wstring& text)
{
    text.clear();
    switch (argument.vt) {
    case VT_EMPTY:
    case VT_DISPATCH:
    case VT_UNKNOWN: return S_OK;
    case VT_R4: text = NumberText(argument.fltVal); return S_OK;
    case VT_R8: text = NumberText(argument.dblVal); return S_OK;
    case VT_BOOL: text = argument.boolVal ? L"TRUE" : L"FALSE"; return S_OK;
    default: break;
    }
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT hr = VariantChangeType(&converted, &argument, 0, VT_BSTR);
    if (FAILED(hr))
        return hr;
    // Takes the length from the BSTR, so embedded null characters survive; a null BSTR counts as
    // empty text.
    std::wstring raw = converted.bstrVal ? std::wstring(converted.bstrVal, SysStringLen(converted.bstrVal)) : L"";
    // The text has been copied, so freeing it here covers all the returns below.
    VariantClear(&converted);
    // A statement ends at the end of its line.
    if (raw.find_first_of(L"\r\n") != std::wstring::npos)
        return E_INVALIDARG;
    // Empty strings leave here without quotes, which makes DeparseCommand treat them as left out.
    if (raw.empty() || !IsStringType(argument.vt) || (flags & QBDEPARSE_UNQUOTED)) {
        text = std::move(raw);
        return S_OK;
    }
    text = L"\"";
    // A quote inside a VBScript literal is written twice: say "hi" becomes "say ""hi""".
    for (wchar_t c : raw) {
        if (c == L'"')
            text += L'"';
        text += c;
    }
    text += L'"';
    return S_OK;
}

// Sets the caller's pointer only on success; the new BSTR is then the caller's to free.
HRESULT ReturnLine(const std::wstring& text, BSTR* line)
{
    BSTR made = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!made)
        return E_OUTOFMEMORY;
    *line = made;
    return S_OK;
}

// An argument of Invoke by position (the caller's first argument is the last
// in the array), or null when there are too few.
VARIANT* Argument(DISPPARAMS* params, UINT position)
{
    if (!params || position >= params->cArgs)
        return nullptr;
    // With six arguments, position 0 is element 5 and position 5 is element 0.
    return &params->rgvarg[params->cArgs - 1 - position];
}

} // namespace

// Adds this object to the module's lock count atomically, as objects may be made on several
// threads; the destructor takes it off again.
CQBVBScriptDeparser::CQBVBScriptDeparser()
{
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_add(1);
}

CQBVBScriptDeparser::~CQBVBScriptDeparser()
{
    std::atomic_ref<LONG>(*ModuleLockCount()).fetch_sub(1);
}

STDMETHODIMP CQBVBScriptDeparser::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CQBVBScriptDeparser::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo)
{
    if (!typeInfo)
        return E_POINTER;
    *typeInfo = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP CQBVBScriptDeparser::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (count == 0 || !names[0])
        return E_INVALIDARG;
    // Argument names are not known.
    for (UINT i = 0; i < count; ++i)
        ids[i] = kUnknownName;
    for (const DispatchName& row : kNames) {
        if (platform::CompareNoCase(row.name, names[0]) == 0) {
            ids[0] = row.id;
            // With further names the member's identifier is still filled in, but the call reports
            // the argument names as unknown.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

// The arguments come as the interface takes them: the command's arguments and
// their flags by reference to their first elements, the line by reference.
STDMETHODIMP CQBVBScriptDeparser::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO*, UINT* argumentError)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!(flags & kDispatchMethod))
        return DISP_E_MEMBERNOTFOUND;
    const UINT given = params ? params->cArgs : 0;
    switch (member) {
    case DISPID_QBDEPARSER_GETFLAGS: {
        if (given != 0)
            return DISP_E_BADPARAMCOUNT;
        LONG value = 0;
        const HRESULT hr = GetFlags(&value);
        if (SUCCEEDED(hr) && result) {
            VariantClear(result);
            result->vt = VT_I4;
            result->lVal = value;
        }
        return hr;
    }
    case DISPID_QBDEPARSER_DEPARSECOMMENT: {
        if (given != 1)
            return DISP_E_BADPARAMCOUNT;
        VARIANT text;
        VariantInit(&text);
        if (FAILED(VariantChangeType(&text, Argument(params, 0), 0, VT_BSTR))) {
            if (argumentError)
                *argumentError = 0;
            return DISP_E_TYPEMISMATCH;
        }
        BSTR line = nullptr;
        const HRESULT hr = DeparseComment(text.bstrVal, &line);
        VariantClear(&text);
        if (SUCCEEDED(hr)) {
            if (result) {
                VariantClear(result);
                result->vt = VT_BSTR;
                // The line passes to the result without a copy; with no result to receive it, it
                // is freed below.
                result->bstrVal = line;
            } else {
                SysFreeString(line);
            }
        }
        return hr;
    }
    case DISPID_QBDEPARSER_DEPARSECOMMAND: {
        if (given != 6)
            return DISP_E_BADPARAMCOUNT;
        // Position 3 is missing because the reserved argument may be of any type. DeparseCommand
        // ignores it.
        const struct {
            UINT position;
            VARTYPE type;
        } expected[] = {
            {0, VT_BSTR}, {1, VT_I4}, {2, VT_BYREF | VT_VARIANT}, {4, VT_BYREF | VT_I4}, {5, VT_BYREF | VT_BSTR}};
        for (const auto& e : expected) {
            if (Argument(params, e.position)->vt != e.type) {
                // Reports the index in the reversed array: a wrong type at position 0 of six gives
                // 5.
                if (argumentError)
                    *argumentError = params->cArgs - 1 - e.position;
                return DISP_E_TYPEMISMATCH;
            }
        }
        VARIANT* reserved = Argument(params, 3);
        BSTR* line = static_cast<BSTR*>(Argument(params, 5)->byref);
        if (!line)
            return E_POINTER;
        // The line is built aside, so on failure the caller's old string stays. On success that
        // string is freed and replaced, so it must be null or a valid BSTR.
        BSTR made = nullptr;
        const HRESULT hr =
            DeparseCommand(Argument(params, 0)->bstrVal, Argument(params, 1)->lVal, Argument(params, 2)->pvarVal,
                           reserved, static_cast<LONG*>(Argument(params, 4)->byref), &made);
        if (SUCCEEDED(hr)) {
            SysFreeString(*line);
            *line = made;
        }
        return hr;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

STDMETHODIMP CQBVBScriptDeparser::GetFlags(LONG* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    return S_OK;
}

STDMETHODIMP CQBVBScriptDeparser::DeparseComment(BSTR text, BSTR* line)
{
    if (!text || !line)
        return E_POINTER;
    return ReturnLine(L"'" + std::wstring(text, SysStringLen(text)), line);
}

STDMETHODIMP CQBVBScriptDeparser::DeparseCommand(BSTR name, LONG count, VARIANT* arguments, VARIANT*,
                                                 LONG* argumentFlags, BSTR* line)
{
    // With a count of zero or less the loop does not run, so both arrays may then be null.
    if (!name || !line || (count > 0 && (!arguments || !argumentFlags)))
        return E_POINTER;
    std::wstring text(name, SysStringLen(name));
    bool written = false;
    LONG skipped = 0;
    for (LONG i = 0; i < count; ++i) {
        std::wstring argument;
        if (HRESULT hr = ArgumentText(arguments[i], argumentFlags[i], argument); FAILED(hr))
            return hr;
        // Left-out arguments keep their places between written ones and vanish at the end.
        if (argument.empty()) {
            ++skipped;
            continue;
        }
        // For A, empty, B, empty the result is "Name A, , B": the held-back comma is written only
        // once B arrives, and the last gap never is. For empty, B it is "Name , B".
        text += written ? L", " : L" ";
        for (; skipped > 0; --skipped)
            text += L", ";
        text += argument;
        written = true;
    }
    return ReturnLine(text, line);
}

} // namespace dovrik
