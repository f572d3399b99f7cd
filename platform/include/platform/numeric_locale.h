// Numbers written or read for files and for the user's tables use the C
// conventions (a decimal point) whatever locale the process runs in: the GUI
// takes the user's locale at start-up.
#pragma once

#include <locale.h>

namespace platform {

// Switches the calling thread to the C numeric conventions for its lifetime.
class CNumericLocale {
public:
    CNumericLocale() : m_locale(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr)))
    {
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CNumericLocale()
    {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

} // namespace platform
