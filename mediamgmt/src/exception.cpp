/*
 * Turns an error code into a message when the exception is constructed, and later copies that
 * message into a caller's buffer, cut to fit. Both texts always end with a null.
 */
#include <vusk/exception.h>

#include <platform/hresult.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace {

// The system's texts of the codes media management raises.
const wchar_t* VuskSystemMessage(HRESULT code)
{
    switch (static_cast<uint32_t>(code)) {
    case 0x80070002u: return L"The system cannot find the file specified.";
    case 0x80070003u: return L"The system cannot find the path specified.";
    case 0x80070005u: return L"Access is denied.";
    case 0x8007000Eu: return L"Not enough memory resources are available to complete this operation.";
    case 0x80004001u: return L"Not implemented";
    case 0x80004003u: return L"Invalid pointer";
    case 0x80004005u: return L"Unspecified error";
    case 0x80070057u: return L"The parameter is incorrect.";
    case 0x8000FFFFu: return L"Catastrophic failure";
    default: return nullptr;
    }
}

} // namespace

CVUSKException::CVUSKException(HRESULT code, const wchar_t* /*reserved*/, const wchar_t* message)
    : m_sc(code), m_message{}
{
    // The storage codes for a missing file or path are not in the table, so they borrow the
    // matching system codes. m_sc keeps the code as given.
    HRESULT lookup = code;
    if (code == STG_E_FILENOTFOUND)
        lookup = static_cast<HRESULT>(0x80070002u);
    else if (code == STG_E_PATHNOTFOUND)
        lookup = static_cast<HRESULT>(0x80070003u);
    const wchar_t* text = VuskSystemMessage(lookup);
    // The caller's message is only a fallback: for a code in the table it is ignored.
    if (!text || !*text)
        text = message;
    if (text && *text) {
        const std::size_t n = std::min<std::size_t>(std::wcslen(text), 1023);
        std::wmemcpy(m_message, text, n);
        m_message[n] = 0;
    } else
        std::swprintf(m_message, 1024, L"Error code: 0x%08x.", static_cast<unsigned>(lookup));
    m_message[1023] = 0;
}

BOOL CVUSKException::GetErrorMessage(wchar_t* buffer, UINT size, UINT* /*helpContext*/) const
{
    if (!buffer || size == 0)
        return TRUE;
    // One place is kept for the terminator, so a size of 4 turns "Access is denied." into "Acc".
    const std::size_t n = std::min<std::size_t>(std::wcslen(m_message), size - 1);
    std::wmemcpy(buffer, m_message, n);
    buffer[n] = 0;
    return TRUE;
}
