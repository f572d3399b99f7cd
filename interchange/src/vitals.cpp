#include "tessel/vitals.h"

namespace HJ {

HRESULT TapeVitals::SetTimecode(ULONG kind, TimeCode timecode)
{
    if (kind == 1) {
        m_timecode = timecode;
        m_presence |= 1u << kMain;
        return S_OK;
    }
    if (kind < 3 || kind > 13)
        return E_INVALIDARG;
    const ULONG place = kind - 2; // kind 3 is auxiliary 1, place 1
    m_others[place - 1] = timecode;
    m_presence |= 1u << place;
    return S_OK;
}

HRESULT TapeVitals::get(Place place, TimeCode& out) const
{
    out = m_others[place - 1];
    return (m_presence & (1u << place)) ? S_OK : S_FALSE;
}

} // namespace HJ
