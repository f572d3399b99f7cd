/*
 * Holds an error code, 1 by default, and calls a message hook, empty here, after SetCode but not
 * after construction.
 */
#include "tessel/error.h"

namespace HJ {

ErrorIF::ErrorIF() : m_code(1)
{
}

ErrorIF::ErrorIF(ErrorCode code) : m_code(code)
{
}

ErrorIF::ErrorIF(const ErrorIF& other) = default;

ErrorIF& ErrorIF::operator=(const ErrorIF& other) = default;

ErrorIF::~ErrorIF() = default;

void ErrorIF::SetCode(ErrorCode code)
{
    m_code = code;
    FetchMessageText();
}

void ErrorIF::FetchMessageText()
{
}

} // namespace HJ
