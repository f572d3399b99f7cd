#include <corbel/time_manager.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <new>

namespace corbel_time_format {

// Copies text into a buffer of `capacity` characters, cut to fit and always terminated.
void CopyCut(const wchar_t* text, wchar_t* buffer, unsigned long capacity)
{
    const std::size_t length = std::wcslen(text);
    const std::size_t kept = length < capacity ? length : capacity - 1;
    std::wmemcpy(buffer, text, kept);
    buffer[kept] = 0;
}

// The manager, initialised, with a reference; null when it cannot be had.
IKQTimeManager* Manager()
{
    IKQTimeManager* manager = nullptr;
    if (FAILED(KQGetTimeManager(&manager)) || !manager)
        return nullptr;
    manager->Init();
    return manager;
}

template <class Call> HRESULT Forward(Call call)
{
    IKQTimeManager* manager = Manager();
    if (!manager)
        return E_FAIL;
    const HRESULT hr = call(manager);
    manager->Release();
    return hr;
}

} // namespace corbel_time_format

// ---- The formatter ----------------------------------------------------------------

CKQTimeFormatHelper::CKQTimeFormatHelper(tagKQTIMEFORMAT format, double rate, double offset, BOOL unitsMode)
    : m_rate(rate), m_offset(offset), m_format(format), m_unitsMode(unitsMode)
{
}

int CKQTimeFormatHelper::FormatTime(double seconds, wchar_t* text, unsigned long capacity) const
{
    if (!text || capacity == 0)
        return 0;
    CKQTime time(m_format, 0.0, m_rate);
    time.SetSeconds(m_offset + seconds);
    if (!m_unitsMode) {
        time.GetString(text, capacity, m_format, m_rate);
        return 1;
    }
    if (!std::isfinite(time.GetSeconds())) {
        corbel_time_format::CopyCut(L"--", text, capacity);
        return 1;
    }
    wchar_t units[352]; // room for the largest double printed without decimals
    std::swprintf(units, std::size(units), L"%.0lf", time.GetSeconds() * time.GetTicksPerSecond());
    corbel_time_format::CopyCut(units, text, capacity);
    return 1;
}

std::wstring CKQTimeFormatHelper::FormatTime(double seconds) const
{
    wchar_t text[40];
    if (!FormatTime(seconds, text, std::size(text)))
        return L"##error";
    return text;
}

// ---- The time manager's helper ----------------------------------------------------

#define KQ_FORWARD(call) return corbel_time_format::Forward([&](IKQTimeManager* m) { return m->call; })

HRESULT CKQTimeManagerHelper::OpenChangeBrace()
{
    KQ_FORWARD(OpenChangeBrace());
}
HRESULT CKQTimeManagerHelper::CloseChangeBrace()
{
    KQ_FORWARD(CloseChangeBrace());
}
HRESULT CKQTimeManagerHelper::GetTimeFormatW(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT* format, double* rate)
{
    KQ_FORWARD(GetTimeFormatW(type, format, rate));
}
HRESULT CKQTimeManagerHelper::SetTimeFormat(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT format, double rate)
{
    KQ_FORWARD(SetTimeFormat(type, format, rate));
}
HRESULT CKQTimeManagerHelper::GetDisplayFormat(KQTIMEDISPLAYFORMAT* display, tagKQTIMEFORMAT* format, double* rate)
{
    KQ_FORWARD(GetDisplayFormat(display, format, rate));
}
HRESULT CKQTimeManagerHelper::SetDisplayFormat(KQTIMEDISPLAYFORMAT display)
{
    KQ_FORWARD(SetDisplayFormat(display));
}
HRESULT CKQTimeManagerHelper::GetOffsetFlags(KQTIMEOFFSETFLAGS* flags)
{
    KQ_FORWARD(GetOffsetFlags(flags));
}
HRESULT CKQTimeManagerHelper::SetOffsetFlags(KQTIMEOFFSETFLAGS flags)
{
    KQ_FORWARD(SetOffsetFlags(flags));
}
HRESULT CKQTimeManagerHelper::GetOffsetToRoot(double* seconds)
{
    KQ_FORWARD(GetOffsetToRoot(seconds));
}
HRESULT CKQTimeManagerHelper::SetOffsetToRoot(double seconds)
{
    KQ_FORWARD(SetOffsetToRoot(seconds));
}
HRESULT CKQTimeManagerHelper::GetOffsetToParent(double* seconds)
{
    KQ_FORWARD(GetOffsetToParent(seconds));
}
HRESULT CKQTimeManagerHelper::SetOffsetToParent(double seconds)
{
    KQ_FORWARD(SetOffsetToParent(seconds));
}
HRESULT CKQTimeManagerHelper::GetSourceTimeAvailable(BOOL* available)
{
    KQ_FORWARD(GetSourceTimeAvailable(available));
}
HRESULT CKQTimeManagerHelper::SetSourceTimeAvailable(BOOL available)
{
    KQ_FORWARD(SetSourceTimeAvailable(available));
}
HRESULT CKQTimeManagerHelper::GetUseSourceTime(BOOL* use)
{
    KQ_FORWARD(GetUseSourceTime(use));
}
HRESULT CKQTimeManagerHelper::SetUseSourceTime(BOOL use)
{
    KQ_FORWARD(SetUseSourceTime(use));
}
HRESULT CKQTimeManagerHelper::LockTimeManager(ULONG* cookie)
{
    KQ_FORWARD(LockTimeManager(cookie));
}
HRESULT CKQTimeManagerHelper::UnlockTimeManager(ULONG cookie)
{
    KQ_FORWARD(UnlockTimeManager(cookie));
}
HRESULT CKQTimeManagerHelper::IsTimeManagerLocked(ULONG* count)
{
    KQ_FORWARD(IsTimeManagerLocked(count));
}
HRESULT CKQTimeManagerHelper::SetCustomUserFormats(BOOL custom, ULONG count, const tagKQTIMEFORMAT* formats,
                                                   const double* rates)
{
    KQ_FORWARD(SetCustomUserFormats(custom, count, formats, rates));
}
HRESULT CKQTimeManagerHelper::GetNumUserFormats(ULONG* count)
{
    KQ_FORWARD(GetNumUserFormats(count));
}
HRESULT CKQTimeManagerHelper::GetUserFormats(KQTIMEFORMATANDNAME* formats)
{
    KQ_FORWARD(GetUserFormats(formats));
}
HRESULT CKQTimeManagerHelper::GetFormatFriendlyName(tagKQTIMEFORMAT format, double rate, wchar_t* text, ULONG capacity)
{
    KQ_FORWARD(GetFormatFriendlyName(format, rate, text, capacity));
}

#undef KQ_FORWARD

void CKQTimeManagerHelper::GetFormatParameters(bool useSourceTime, tagKQTIMEFORMAT& format, double& rate,
                                               double& offset, BOOL& unitsMode)
{
    offset = 0.0;
    if (useSourceTime) {
        BOOL available = FALSE;
        BOOL use = FALSE;
        if (SUCCEEDED(GetSourceTimeAvailable(&available)) && available && SUCCEEDED(GetUseSourceTime(&use)) && use) {
            GetTimeFormatW(KQTIMEFORMATTYPE_SOURCE, &format, &rate);
            unitsMode = FALSE;
            return;
        }
    }
    KQTIMEDISPLAYFORMAT display = 0;
    if (FAILED(GetDisplayFormat(&display, &format, &rate)))
        return;
    if (display & KQTIMEDISPLAY_OFFSET_TO_ROOT)
        GetOffsetToRoot(&offset);
    else if (display & KQTIMEDISPLAY_OFFSET_TO_PARENT)
        GetOffsetToParent(&offset);
    unitsMode = (display & KQTIMEDISPLAY_UNITS) ? TRUE : FALSE;
}

CKQTimeFormatHelper* CKQTimeManagerHelper::GetFormatHelper(bool useSourceTime)
{
    tagKQTIMEFORMAT format = KQTF_SMPTE_NTSC_NDF;
    double rate = 1.0;
    double offset = 0.0;
    BOOL unitsMode = FALSE;
    GetFormatParameters(useSourceTime, format, rate, offset, unitsMode);
    return new (std::nothrow) CKQTimeFormatHelper(format, rate, offset, unitsMode);
}

int CKQTimeManagerHelper::FormatTime(double seconds, wchar_t* text, unsigned long capacity, bool useSourceTime)
{
    if (!text || capacity == 0)
        return 0;
    tagKQTIMEFORMAT format = KQTF_SMPTE_NTSC_NDF;
    double rate = 1.0;
    double offset = 0.0;
    BOOL unitsMode = FALSE;
    GetFormatParameters(useSourceTime, format, rate, offset, unitsMode);
    return CKQTimeFormatHelper(format, rate, offset, unitsMode).FormatTime(seconds, text, capacity);
}

std::wstring CKQTimeManagerHelper::FormatTime(double seconds, bool useSourceTime)
{
    tagKQTIMEFORMAT format = KQTF_SMPTE_NTSC_NDF;
    double rate = 1.0;
    double offset = 0.0;
    BOOL unitsMode = FALSE;
    GetFormatParameters(useSourceTime, format, rate, offset, unitsMode);
    return CKQTimeFormatHelper(format, rate, offset, unitsMode).FormatTime(seconds);
}

// ---- The span enumerator ----------------------------------------------------------

HRESULT CEnumKQTimeSpans::CreateInstance(const CKQTimeSpans& spans, CEnumKQTimeSpans** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CEnumKQTimeSpans(spans);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CEnumKQTimeSpans::CreateInstance(const CKQTimeRegn& region, CEnumKQTimeSpans** out)
{
    if (!out)
        return E_POINTER;
    return CreateInstance(CKQTimeSpans(region), out);
}
