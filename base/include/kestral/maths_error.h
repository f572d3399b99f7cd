// An error value of the maths library: 0 is no error, 0x0001xxxx fatal
// errors, 0x0002xxxx warnings; other codes are neither.
#pragma once

#include <platform/wintypes.h>

// Wraps one code, stored unchecked, and sorts it by range only when asked, so a value such as 5
// answers 0 to all three tests.
class vemtError {
public:
    // Being explicit, it leaves a comparison with a plain number to operator ULONG.
    explicit vemtError(ULONG code = 0) : m_code(code) {}
    vemtError(const vemtError& other) : m_code(other.m_code) {}
    virtual ~vemtError() { Trash(); }
    vemtError& operator=(const vemtError& other)
    {
        if (this != &other)
            m_code = other.m_code;
        return *this;
    }
    BOOL operator==(const vemtError& other) const { return m_code == other.m_code; }
    // In a condition any non-zero code counts as true, warnings included.
    operator ULONG() const { return m_code; }

    ULONG GetErrorCode() const { return m_code; }
    void SetErrorCode(ULONG code) { m_code = code; }
    BOOL IsNoError() const { return m_code == 0; }
    BOOL IsFatalError() const { return m_code >= 0x00010000u && m_code <= 0x0001FFFFu; }
    // Both bounds belong to the range: 0x0002FFFF is a warning, 0x00030000 is not.
    BOOL IsWarning() const { return m_code >= 0x00020000u && m_code <= 0x0002FFFFu; }

private:
    void Init() { m_code = 0; }
    void Trash() {}
    const char* GetIlClassName() const { return m_ClassName; }
    static const char m_ClassName[];

    ULONG m_code;
};
