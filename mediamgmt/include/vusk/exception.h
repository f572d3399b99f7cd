// The exception of media management's own code: a result code with a ready
// message of at most 1023 characters.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <exception>

class CVUSKException : public std::exception {
public:
    CVUSKException(HRESULT code, const wchar_t* reserved, const wchar_t* message);
    HRESULT m_sc;
    // Copies at most size - 1 characters; the help context is not touched.
    BOOL GetErrorMessage(wchar_t* buffer, UINT size, UINT* helpContext = nullptr) const;
    const wchar_t* Message() const { return m_message; }
    const char* what() const noexcept override { return "CVUSKException"; }

private:
    wchar_t m_message[1024];
};
