#include <corbel/content.h>
#include <corbel/notifier.h>
#include <corbel/time_manager.h>

#include "content_property.h"
#include "images/runtime_values.h"

#include <platform/text.h>
#include <platform/variant.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

// Named apart from other files: the unity build joins them into one unit.
namespace corbel_time_manager {

constexpr const wchar_t* kProjectFrameRate = L"Project Frame Rate";
constexpr const wchar_t* kProjectAudioRate = L"Project Audio Sample Rate";

struct FriendlyName {
    const wchar_t* text;
    bool takesRate;
};

const FriendlyName kFriendlyNames[KQ_NUM_TIME_FORMATS] = {
    {L"%.0f common ticks per second", true},
    {L"Seconds", false},
    {L"Milliseconds", false},
    {L"SMPTE 1920 bits per second", false},
    {L"SMPTE 2000 bits per second", false},
    {L"SMPTE DF 2397.6 bits per second", false},
    {L"SMPTE 2400 bits per second", false},
    {L"SMPTE Film (24 fps)", false},
    {L"SMPTE Pal (25 fps)", false},
    {L"SMPTE NTSC (drop frame)", false},
    {L"SMPTE NTSC (non-drop frame)", false},
    {L"%.02f units per second (user)", true},
    {L"Audio samples (%.0f samples per second)", true},
    {L"HDTV 23.97 progressive", false},
    {L"HDTV 23.97 interlaced", false},
    {L"Film/HDTV 24 fps interlaced", false},
    {L"HDTV 25 fps progressive", false},
    {L"HDTV 29.97 fps progressive (non-drop frame)", false},
    {L"HDTV 29.97 fps progressive (drop frame)", false},
    {L"HDTV 30 fps interlaced", false},
    {L"HDTV 30 fps progressive", false},
    {L"HDTV 48 fps interlaced", false},
    {L"HDTV 48 fps progressive", false},
    {L"HDTV 50 fps interlaced", false},
    {L"HDTV 50 fps progressive", false},
    {L"HDTV 59.94 fps interlaced (non-drop frame)", false},
    {L"HDTV 59.94 fps progressive (non-drop frame)", false},
    {L"HDTV 59.94 fps progressive (drop frame)", false},
    {L"HDTV 59.94 fps interlaced (drop frame)", false},
    {L"HDTV 60 fps interlaced", false},
    {L"HDTV 60 fps progressive", false},
    {L"Video Frames (%.0f fps)", true},
    {L"HDTV 23.97 fps progressive (drop frame)", false},
    {L"HDTV 23.97 fps interlaced (drop frame)", false},
};

double OwnRate(tagKQTIMEFORMAT format)
{
    return CKQTime(format, 0.0, 1.0).GetTicksPerSecond();
}

// The 32-bit integer a property holds, whatever integer or real type carries it.
bool LongOf(const VARIANT& value, LONG& out)
{
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_I4)))
        return false;
    out = converted.lVal;
    VariantClear(&converted);
    return true;
}

bool ReadContentLong(const wchar_t* name, LONG& out)
{
    VARIANT value;
    if (FAILED(corbel::ReadContentProperty(nullptr, name, VT_I4, value)))
        return false;
    out = value.lVal;
    return true;
}

// The rate of entry `index` of the standard user list: the project's audio
// rate for the user-unit and sample formats, the project's frame rate for
// video frames, else the format's own.
double StandardUserRate(ULONG index)
{
    const auto format = static_cast<tagKQTIMEFORMAT>(index);
    LONG value = 0;
    if (format == KQTF_USER_UNITS || format == KQTF_AUDIO_SAMPLES) {
        if (ReadContentLong(kProjectAudioRate, value) && static_cast<double>(value) != 1.0)
            return static_cast<double>(value);
    } else if (format == KQTF_VIDEO_FRAMES) {
        if (ReadContentLong(kProjectFrameRate, value)) {
            const double rate = OwnRate(static_cast<tagKQTIMEFORMAT>(value));
            if (rate != 1.0)
                return rate;
        }
    }
    return OwnRate(format);
}

// Writes the friendly name of a known format, cut to the capacity. S_FALSE when cut.
HRESULT WriteFriendlyName(tagKQTIMEFORMAT format, double rate, wchar_t* text, ULONG capacity)
{
    const FriendlyName& row = kFriendlyNames[format];
    wchar_t full[128];
    if (row.takesRate) {
        if (std::swprintf(full, std::size(full), row.text, rate) < 0)
            return E_FAIL; // a rate too large to print in the field
    } else {
        platform::CopyTextToField(row.text, full, platform::FieldFit::Cut);
    }
    const std::size_t length = std::wcslen(full);
    const std::size_t kept = length < capacity ? length : capacity - 1;
    std::wmemcpy(text, full, kept);
    text[kept] = 0;
    return kept == length ? S_OK : S_FALSE;
}

class CKQTimeManager final : public IKQTimeManager, public IKqNotifySink {
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQGeneric || iid == IID_IKQTimeManager)
            *out = static_cast<IKQTimeManager*>(this);
        else if (iid == IID_IKqNotifySink)
            *out = static_cast<IKqNotifySink*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The object lives as long as the module: the count is kept, nothing is freed.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

    // IKQGeneric
    STDMETHODIMP Init() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_initialised)
                return S_FALSE;
            m_initialised = true;
            RestoreStandardFormats();
        }
        CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 1, kProjectFrameRate);
        LONG format = 0;
        const HRESULT read = corbel::detail::GetRuntimeValue(kProjectFrameRate, format);
        if (read != S_OK)
            return read;
        return SetTimeFormat(KQTIMEFORMATTYPE_PROJECT, static_cast<tagKQTIMEFORMAT>(format),
                             OwnRate(static_cast<tagKQTIMEFORMAT>(format)));
    }
    STDMETHODIMP Term() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialised)
                return S_FALSE;
            m_initialised = false;
        }
        CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 1, kProjectFrameRate);
        return S_OK;
    }

    // IKQTimeManager
    STDMETHODIMP OpenChangeBrace() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        ++m_braces;
        return S_OK;
    }
    STDMETHODIMP CloseChangeBrace() override
    {
        bool send = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialised)
                return E_FAIL;
            // A close without an open would leave the count below zero and
            // hold every later change back; it is refused instead.
            if (m_braces == 0)
                return E_UNEXPECTED;
            if (--m_braces == 0 && m_pending) {
                m_pending = false;
                send = true;
            }
        }
        if (send)
            Send();
        return S_OK;
    }
    STDMETHODIMP GetTimeFormatW(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT* format, double* rate) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        return SlotLocked(type, format, rate);
    }
    STDMETHODIMP SetTimeFormat(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT format, double rate) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialised)
                return E_FAIL;
            if (type > KQTIMEFORMATTYPE_SOURCE)
                return E_INVALIDARG;
            if (m_formats[type] == format && m_rates[type] == rate)
                return S_OK;
            m_formats[type] = format;
            m_rates[type] = rate;
        }
        return NotifyFormatChange();
    }
    STDMETHODIMP GetDisplayFormat(KQTIMEDISPLAYFORMAT* display, tagKQTIMEFORMAT* format, double* rate) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        if (!display || !format || !rate)
            return E_POINTER;
        *display = m_display;
        KQTIMEFORMATTYPE slot = KQTIMEFORMATTYPE_DISPLAY;
        if ((m_display & KQTIMEDISPLAY_SELECTOR) == KQTIMEDISPLAY_SLOT1)
            slot = KQTIMEFORMATTYPE_PROJECT;
        else if ((m_display & KQTIMEDISPLAY_SELECTOR) == KQTIMEDISPLAY_SLOT2)
            slot = KQTIMEFORMATTYPE_DISPLAY2;
        return SlotLocked(slot, format, rate);
    }
    STDMETHODIMP SetDisplayFormat(KQTIMEDISPLAYFORMAT display) override { return Store(m_display, display); }
    STDMETHODIMP GetOffsetFlags(KQTIMEOFFSETFLAGS* flags) override { return Fetch(m_offsetFlags, flags); }
    STDMETHODIMP SetOffsetFlags(KQTIMEOFFSETFLAGS flags) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        m_offsetFlags = flags;
        return S_OK;
    }
    STDMETHODIMP GetOffsetToRoot(double* seconds) override { return Fetch(m_offsetToRoot, seconds); }
    STDMETHODIMP SetOffsetToRoot(double seconds) override { return Store(m_offsetToRoot, seconds); }
    STDMETHODIMP GetOffsetToParent(double* seconds) override { return Fetch(m_offsetToParent, seconds); }
    STDMETHODIMP SetOffsetToParent(double seconds) override { return Store(m_offsetToParent, seconds); }
    STDMETHODIMP GetSourceTimeAvailable(BOOL* available) override { return Fetch(m_sourceAvailable, available); }
    STDMETHODIMP SetSourceTimeAvailable(BOOL available) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialised)
                return E_FAIL;
            if (m_sourceAvailable == available)
                return S_OK;
            m_sourceAvailable = available;
        }
        return NotifyFormatChange();
    }
    STDMETHODIMP GetUseSourceTime(BOOL* use) override { return Fetch(m_useSource, use); }
    STDMETHODIMP SetUseSourceTime(BOOL use) override { return Store(m_useSource, use); }
    STDMETHODIMP LockTimeManager(ULONG* cookie) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        if (!cookie)
            return E_POINTER;
        const ULONG start = m_nextCookie;
        while (Held(m_nextCookie)) {
            if (++m_nextCookie == start)
                return E_FAIL;
        }
        m_cookies.push_back(m_nextCookie);
        *cookie = m_nextCookie++;
        return S_OK;
    }
    STDMETHODIMP UnlockTimeManager(ULONG cookie) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it) {
            if (*it == cookie) {
                m_cookies.erase(it);
                return S_OK;
            }
        }
        return E_FAIL;
    }
    STDMETHODIMP IsTimeManagerLocked(ULONG* count) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        if (count)
            *count = static_cast<ULONG>(m_cookies.size());
        return m_cookies.empty() ? S_FALSE : S_OK;
    }
    STDMETHODIMP SetCustomUserFormats(BOOL custom, ULONG count, const tagKQTIMEFORMAT* formats,
                                      const double* rates) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        if (!custom || count > KQ_NUM_TIME_FORMATS) {
            RestoreStandardFormats();
            return S_OK;
        }
        if (count != 0 && (!formats || !rates))
            return E_POINTER;
        for (ULONG i = 0; i < count; ++i) {
            m_userFormats[i] = formats[i];
            m_userRates[i] = rates[i];
        }
        m_userCount = count;
        return S_OK;
    }
    STDMETHODIMP GetNumUserFormats(ULONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = m_userCount;
        return S_OK;
    }
    STDMETHODIMP GetUserFormats(KQTIMEFORMATANDNAME* records) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        if (!records)
            return E_POINTER;
        for (ULONG i = 0; i < m_userCount; ++i) {
            KQTIMEFORMATANDNAME& record = records[i];
            record.format = m_userFormats[i];
            record.ticksPerSecond = m_userRates[i];
            record.name[0] = 0;
            if (static_cast<ULONG>(record.format) < KQ_NUM_TIME_FORMATS)
                WriteFriendlyName(record.format, record.ticksPerSecond, record.name, std::size(record.name));
        }
        return S_OK;
    }
    STDMETHODIMP GetFormatFriendlyName(tagKQTIMEFORMAT format, double rate, wchar_t* text, ULONG capacity) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialised)
                return E_FAIL;
        }
        if (!text)
            return E_POINTER;
        if (static_cast<ULONG>(format) >= KQ_NUM_TIME_FORMATS || capacity == 0)
            return E_INVALIDARG;
        return WriteFriendlyName(format, rate, text, capacity);
    }

    // IKqNotifySink: the project's frame rate decides the project slot.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        if (!name || std::wcscmp(name, kProjectFrameRate) != 0)
            return S_OK;
        LONG format = 0;
        if (count != 1 || !values || !LongOf(values[0], format))
            return E_INVALIDARG;
        const auto value = static_cast<tagKQTIMEFORMAT>(format);
        return SetTimeFormat(KQTIMEFORMATTYPE_PROJECT, value, OwnRate(value));
    }

    // The change notification: held back while a brace is open.
    HRESULT NotifyFormatChange()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_braces != 0) {
                m_pending = true;
                return S_OK;
            }
            m_pending = false;
        }
        Send();
        return S_OK;
    }

private:
    void Send()
    {
        CKQNotifierHelper notifier;
        notifier.Notify(KQTIMEFORMAT_CHANGE, nullptr);
    }

    HRESULT SlotLocked(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT* format, double* rate) const
    {
        if (!format || !rate)
            return E_POINTER;
        if (type > KQTIMEFORMATTYPE_SOURCE) {
            *format = KQTF_SMPTE_NTSC_NDF;
            *rate = 1.0;
            return E_INVALIDARG;
        }
        *format = m_formats[type];
        *rate = m_rates[type];
        return S_OK;
    }

    template <class T> HRESULT Fetch(const T& field, T* out)
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
            return E_FAIL;
        if (!out)
            return E_POINTER;
        *out = field;
        return S_OK;
    }

    // Stores and notifies, also when the value is unchanged.
    template <class T> HRESULT Store(T& field, T value)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_initialised)
                return E_FAIL;
            field = value;
        }
        return NotifyFormatChange();
    }

    bool Held(ULONG cookie) const
    {
        for (ULONG held : m_cookies)
            if (held == cookie)
                return true;
        return false;
    }

    void RestoreStandardFormats()
    {
        for (ULONG i = 0; i < KQ_NUM_TIME_FORMATS; ++i) {
            m_userFormats[i] = static_cast<tagKQTIMEFORMAT>(i);
            m_userRates[i] = StandardUserRate(i);
        }
        m_userCount = KQ_NUM_TIME_FORMATS;
    }

    std::mutex m_mutex;
    bool m_initialised = false;
    LONG m_braces = 0;
    bool m_pending = false;
    KQTIMEDISPLAYFORMAT m_display = 0;
    tagKQTIMEFORMAT m_formats[4] = {KQTF_SMPTE_NTSC_NDF, KQTF_SMPTE_NTSC_NDF, KQTF_SMPTE_NTSC_NDF, KQTF_SMPTE_NTSC_NDF};
    double m_rates[4] = {1.0, 1.0, 1.0, 1.0};
    KQTIMEOFFSETFLAGS m_offsetFlags = 0;
    double m_offsetToRoot = 0.0;
    double m_offsetToParent = 0.0;
    BOOL m_sourceAvailable = FALSE;
    BOOL m_useSource = FALSE;
    std::vector<ULONG> m_cookies;
    ULONG m_nextCookie = 0;
    double m_userRates[KQ_NUM_TIME_FORMATS] = {};
    tagKQTIMEFORMAT m_userFormats[KQ_NUM_TIME_FORMATS] = {};
    ULONG m_userCount = KQ_NUM_TIME_FORMATS;
    std::atomic<ULONG> m_refs{0};
};

CKQTimeManager& TheTimeManager()
{
    static CKQTimeManager manager;
    return manager;
}

std::atomic<LONG> g_registered{0};

} // namespace corbel_time_manager

HRESULT KQGetTimeManager(IKQTimeManager** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto& manager = corbel_time_manager::TheTimeManager();
    if (corbel_time_manager::g_registered.exchange(1) == 0) {
        // Registration initialises the manager. Before the registry exists it
        // fails; the next caller tries again, and the manager is initialised
        // here all the same so that it answers.
        if (FAILED(KQSetGenericObject(CLSID_KQTimeManager, FALSE, static_cast<IKQTimeManager*>(&manager)))) {
            corbel_time_manager::g_registered = 0;
            manager.Init();
        }
    }
    return manager.QueryInterface(IID_IKQTimeManager, reinterpret_cast<void**>(out));
}
