// How times are shown to the user: the process's one time manager (display
// formats and rates, offsets, source time, the list of formats the user may
// choose from), the helper that reaches it and turns seconds into display
// text, the plain formatter that helper uses, and an enumerator of time spans.
// Every change of the display settings is announced as "KQTIMEFORMAT_CHANGE".
#pragma once

#include <corbel/generic_objects.h>
#include <kestral/time_collections.h>
#include <kestral/time_span.h>
#include <platform/com.h>
#include <platform/record_enumerator.h>

#include <new>
#include <string>

// {3BA12BA2-83D8-11D2-8080-00A0C96E63E1}
DEFINE_GUID(CLSID_KQTimeManager, 0x3BA12BA2, 0x83D8, 0x11D2, 0x80, 0x80, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {0F460851-47D4-11D0-B9BD-00A024191B70}
DEFINE_GUID(IID_IKQTimeManager, 0x0F460851, 0x47D4, 0x11D0, 0xB9, 0xBD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {BD4BB031-5A53-11CE-A52E-00AA005FC1F5}
DEFINE_GUID(IID_IEnumKQTimeSpans, 0xBD4BB031, 0x5A53, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);

// The notification every display change sends, with no source information.
inline constexpr const wchar_t* KQTIMEFORMAT_CHANGE = L"KQTIMEFORMAT_CHANGE";

// The four format slots.
using KQTIMEFORMATTYPE = ULONG;
constexpr KQTIMEFORMATTYPE KQTIMEFORMATTYPE_DISPLAY = 0;
constexpr KQTIMEFORMATTYPE KQTIMEFORMATTYPE_PROJECT = 1;
constexpr KQTIMEFORMATTYPE KQTIMEFORMATTYPE_DISPLAY2 = 2;
constexpr KQTIMEFORMATTYPE KQTIMEFORMATTYPE_SOURCE = 3;

// Display-format bits.
using KQTIMEDISPLAYFORMAT = ULONG;
constexpr KQTIMEDISPLAYFORMAT KQTIMEDISPLAY_UNITS = 0x1;
constexpr KQTIMEDISPLAYFORMAT KQTIMEDISPLAY_SELECTOR = 0x300;
constexpr KQTIMEDISPLAYFORMAT KQTIMEDISPLAY_SLOT1 = 0x100;
constexpr KQTIMEDISPLAYFORMAT KQTIMEDISPLAY_SLOT2 = 0x200;
constexpr KQTIMEDISPLAYFORMAT KQTIMEDISPLAY_OFFSET_TO_ROOT = 0x10000;
constexpr KQTIMEDISPLAYFORMAT KQTIMEDISPLAY_OFFSET_TO_PARENT = 0x20000;

// Stored and handed back; the time manager gives them no meaning.
using KQTIMEOFFSETFLAGS = ULONG;

// The number of time formats, and so of entries of the standard user list.
constexpr ULONG KQ_NUM_TIME_FORMATS = 34;

struct KQTIMEFORMATANDNAME {
    tagKQTIMEFORMAT format;
    double ticksPerSecond;
    wchar_t name[64];
};

struct IKQTimeManager : IKQGeneric {
    STDMETHOD(OpenChangeBrace)() PURE;
    STDMETHOD(CloseChangeBrace)() PURE;
    STDMETHOD(GetTimeFormatW)(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT* format, double* rate) PURE;
    STDMETHOD(SetTimeFormat)(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT format, double rate) PURE;
    STDMETHOD(GetDisplayFormat)(KQTIMEDISPLAYFORMAT* display, tagKQTIMEFORMAT* format, double* rate) PURE;
    STDMETHOD(SetDisplayFormat)(KQTIMEDISPLAYFORMAT display) PURE;
    STDMETHOD(GetOffsetFlags)(KQTIMEOFFSETFLAGS* flags) PURE;
    STDMETHOD(SetOffsetFlags)(KQTIMEOFFSETFLAGS flags) PURE;
    STDMETHOD(GetOffsetToRoot)(double* seconds) PURE;
    STDMETHOD(SetOffsetToRoot)(double seconds) PURE;
    STDMETHOD(GetOffsetToParent)(double* seconds) PURE;
    STDMETHOD(SetOffsetToParent)(double seconds) PURE;
    STDMETHOD(GetSourceTimeAvailable)(BOOL* available) PURE;
    STDMETHOD(SetSourceTimeAvailable)(BOOL available) PURE;
    STDMETHOD(GetUseSourceTime)(BOOL* use) PURE;
    STDMETHOD(SetUseSourceTime)(BOOL use) PURE;
    STDMETHOD(LockTimeManager)(ULONG* cookie) PURE;
    STDMETHOD(UnlockTimeManager)(ULONG cookie) PURE;
    // S_FALSE when no lock is held; `count` may be null.
    STDMETHOD(IsTimeManagerLocked)(ULONG* count) PURE;
    STDMETHOD(SetCustomUserFormats)
    (BOOL custom, ULONG count, const tagKQTIMEFORMAT* formats, const double* rates) PURE;
    STDMETHOD(GetNumUserFormats)(ULONG* count) PURE;
    // `formats` holds at least GetNumUserFormats records.
    STDMETHOD(GetUserFormats)(KQTIMEFORMATANDNAME* formats) PURE;
    // `capacity` counts characters; a name cut to it answers S_FALSE.
    STDMETHOD(GetFormatFriendlyName)(tagKQTIMEFORMAT format, double rate, wchar_t* text, ULONG capacity) PURE;

protected:
    ~IKQTimeManager() = default;
};

// The process's time manager with a reference; the first call registers it
// among the generic objects, which initialises it.
HRESULT KQGetTimeManager(IKQTimeManager** out);

// A formatter of one format, rate, offset (seconds) and mode (time code or a
// plain count of units).
class CKQTimeFormatHelper {
public:
    CKQTimeFormatHelper(tagKQTIMEFORMAT format, double rate, double offset, BOOL unitsMode);
    CKQTimeFormatHelper(const CKQTimeFormatHelper&) = default;
    CKQTimeFormatHelper& operator=(const CKQTimeFormatHelper&) = default;
    virtual ~CKQTimeFormatHelper() = default;

    // 0 for a null text or no capacity (the text is left untouched), else 1.
    virtual int FormatTime(double seconds, wchar_t* text, unsigned long capacity) const;
    // "##error" when the time cannot be written.
    virtual std::wstring FormatTime(double seconds) const;

private:
    double m_rate;
    double m_offset;
    tagKQTIMEFORMAT m_format;
    BOOL m_unitsMode;
};

// Reaches the time manager (initialising it first on every call) and formats
// times by the user's display settings. Holds nothing; a derived helper may
// change where formats and offsets come from.
class CKQTimeManagerHelper {
public:
    CKQTimeManagerHelper() = default;
    CKQTimeManagerHelper(const CKQTimeManagerHelper&) {}
    CKQTimeManagerHelper& operator=(const CKQTimeManagerHelper&) { return *this; }
    virtual ~CKQTimeManagerHelper() = default;

    virtual HRESULT OpenChangeBrace();
    virtual HRESULT CloseChangeBrace();
    virtual HRESULT GetTimeFormatW(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT* format, double* rate);
    virtual HRESULT SetTimeFormat(KQTIMEFORMATTYPE type, tagKQTIMEFORMAT format, double rate);
    virtual HRESULT GetDisplayFormat(KQTIMEDISPLAYFORMAT* display, tagKQTIMEFORMAT* format, double* rate);
    virtual HRESULT SetDisplayFormat(KQTIMEDISPLAYFORMAT display);
    virtual HRESULT GetOffsetFlags(KQTIMEOFFSETFLAGS* flags);
    virtual HRESULT SetOffsetFlags(KQTIMEOFFSETFLAGS flags);
    virtual HRESULT GetOffsetToRoot(double* seconds);
    virtual HRESULT SetOffsetToRoot(double seconds);
    virtual HRESULT GetOffsetToParent(double* seconds);
    virtual HRESULT SetOffsetToParent(double seconds);
    virtual HRESULT GetSourceTimeAvailable(BOOL* available);
    virtual HRESULT SetSourceTimeAvailable(BOOL available);
    virtual HRESULT GetUseSourceTime(BOOL* use);
    virtual HRESULT SetUseSourceTime(BOOL use);
    virtual HRESULT LockTimeManager(ULONG* cookie);
    virtual HRESULT UnlockTimeManager(ULONG cookie);
    virtual HRESULT IsTimeManagerLocked(ULONG* count);
    virtual HRESULT SetCustomUserFormats(BOOL custom, ULONG count, const tagKQTIMEFORMAT* formats, const double* rates);
    virtual HRESULT GetNumUserFormats(ULONG* count);
    virtual HRESULT GetUserFormats(KQTIMEFORMATANDNAME* formats);
    virtual HRESULT GetFormatFriendlyName(tagKQTIMEFORMAT format, double rate, wchar_t* text, ULONG capacity);

    // A formatter of the current settings; the caller deletes it.
    virtual CKQTimeFormatHelper* GetFormatHelper(bool useSourceTime);
    virtual int FormatTime(double seconds, wchar_t* text, unsigned long capacity, bool useSourceTime);
    virtual std::wstring FormatTime(double seconds, bool useSourceTime);

private:
    // Never fails: whatever cannot be read keeps the presets (format 10, rate
    // 1.0, no offset, time code).
    void GetFormatParameters(bool useSourceTime, tagKQTIMEFORMAT& format, double& rate, double& offset,
                             BOOL& unitsMode);
};

struct IEnumKQTimeSpans : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQTIMESPAN* spans, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumKQTimeSpans** out) PURE;

protected:
    ~IEnumKQTimeSpans() = default;
};

// An enumerator over its own copy of a list of spans; used by one thread.
// Its calls take the stricter arguments (E_INVALIDARG for a Next of none or
// without a buffer, a Next of more than one without `fetched`, a Skip of none).
class CEnumKQTimeSpans final : public platform::RecordEnumerator<CEnumKQTimeSpans, IEnumKQTimeSpans,
                                                                 IID_IEnumKQTimeSpans, tagKQTIMESPAN, E_INVALIDARG> {
public:
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::Strict;
    static constexpr HRESULT kSkipNone = E_INVALIDARG;
    static HRESULT CreateInstance(const CKQTimeSpans& spans, CEnumKQTimeSpans** out);
    static HRESULT CreateInstance(const CKQTimeRegn& region, CEnumKQTimeSpans** out);

    operator IEnumKQTimeSpans*() { return this; }

    // The records of the enumerator's own list.
    struct View {
        const CKQTimeSpans& spans;
        size_t size() const { return spans.GetNumTimeSpans(); }
        tagKQTIMESPAN operator[](size_t index) const
        {
            return static_cast<tagKQTIMESPAN>(spans[static_cast<unsigned>(index)]);
        }
    };
    View List() const { return {m_spans}; }
    CEnumKQTimeSpans* Copy() const { return new (std::nothrow) CEnumKQTimeSpans(m_spans); }

private:
    explicit CEnumKQTimeSpans(const CKQTimeSpans& spans) : m_spans(spans) {}
    ~CEnumKQTimeSpans() override = default;

    CKQTimeSpans m_spans;
};
