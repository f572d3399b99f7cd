// The error value that the interchange model's value types throw.
#pragma once

#include <platform/wintypes.h>

#include <string>

namespace HJ {

// Interchange error codes: 0 no error; the others name a failure of the model
// or of the container layers (14 an unknown rate code, 21 drop frame at 25 fps).
using ErrorCode = std::int32_t;

constexpr ErrorCode kErrorNone = 0;
constexpr ErrorCode kErrorUnknownRateCode = 14;
constexpr ErrorCode kErrorDropFrameAt25 = 21;

class ErrorIF {
public:
    ErrorIF();
    explicit ErrorIF(ErrorCode code);
    ErrorIF(const ErrorIF& other);
    ErrorIF& operator=(const ErrorIF& other);
    virtual ~ErrorIF();

    ErrorCode GetCode() const { return m_code; }
    // Stores the code, then lets a derived class fill the message for it.
    void SetCode(ErrorCode code);
    std::wstring GetMsgText() const { return m_message; }
    explicit operator bool() const { return m_code != kErrorNone; }

protected:
    // Fills m_message from m_code; the base knows no texts.
    virtual void FetchMessageText();

    ErrorCode m_code;
    std::wstring m_message;
};

} // namespace HJ
