/*
 * Helpers for code that runs inside a host application: dialog sizes, snapping times to frames,
 * shortcut texts in menus, nested message loops and a wait cursor. The frame functions take a time
 * format directly or read it from a content object, and both forms end in the same calculation.
 * The shortcut, loop and cursor helpers first ask for the desktop object and pass the work to it.
 */
#include <corbel/content.h>
#include <corbel/ui_helpers.h>

#include <platform/resource.h>

#include <cwchar>
#include <vector>

namespace {

constexpr tagKQTIMEFORMAT kFirstMediaFormat = KQTF_SMPTE_FILM_24;
constexpr tagKQTIMEFORMAT kLastMediaFormat = KQTF_HD_2397_I_DF;
constexpr UINT kShortcutCapacity = 30;

bool isMediaFormat(tagKQTIMEFORMAT format)
{
    // Relies on the enum keeping its frame-based formats together between these two ends; a value
    // outside them, such as one read from a content, is refused.
    return format >= kFirstMediaFormat && format <= kLastMediaFormat;
}

HRESULT desktopHost(platform::ComPtr<IKQDesktop>& host)
{
    return KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, host.put_void());
}

WORD templateWord(const std::vector<BYTE>& bytes, std::size_t at)
{
    // Low byte first: 0x2C, 0x01 gives 0x012C, or 300. The caller must make sure that at + 1 lies
    // inside the bytes.
    return static_cast<WORD>(bytes[at] | (bytes[at + 1] << 8));
}

// The content's frame rate: the given content, or the current one.
HRESULT contentFormat(IKQContent* content, tagKQTIMEFORMAT& format)
{
    platform::ComPtr<IKQContent> held(content);
    if (!held) {
        if (HRESULT hr = KQContentGetContent(held.put()); FAILED(hr))
            return hr;
        // A call that succeeds without delivering a content is still a failure here, as there is
        // nothing to read from.
        if (!held)
            return E_FAIL;
    }
    VARIANT rate;
    VariantInit(&rate);
    if (HRESULT hr = held->GetProperty(L"Project Frame Rate", &rate); FAILED(hr))
        return hr;
    // A rate stored as another type is converted in place, because only lVal is read below.
    if (rate.vt != VT_I4 && FAILED(VariantChangeType(&rate, &rate, 0, VT_I4))) {
        VariantClear(&rate);
        return E_UNEXPECTED;
    }
    // The number is not checked here; the functions that use the format test it with
    // isMediaFormat.
    format = static_cast<tagKQTIMEFORMAT>(rate.lVal);
    return S_OK;
}

double halfUnits(double halves, double rate)
{
    // Counts half units at twice the rate, so midpoints are whole numbers: the middle between
    // frames 10 and 11 at 24 a second is 21 halves at 48, or 0.4375 s.
    return CKQTime(KQTF_VIDEO_FRAMES, halves, 2 * rate).GetSeconds();
}

} // namespace

HRESULT KQGetDialogSize(HINSTANCE module, UINT dialogId, long* width, long* height)
{
    if (!width || !height)
        return E_POINTER;
    std::vector<BYTE> bytes;
    if (!platform::FindDialogTemplate(module, dialogId, bytes))
        return E_FAIL;
    // An extended template begins 1, 0xFFFF and keeps its size at bytes 22
    // and 24; a classic one at bytes 14 and 16.
    const bool extended = bytes.size() >= 4 && templateWord(bytes, 2) == 0xFFFF;
    const std::size_t at = extended ? 22 : 14;
    // Covers both words read below, so a truncated template is refused before any access past its
    // end.
    if (bytes.size() < at + 4)
        return E_INVALIDARG;
    const auto unitsX = static_cast<SHORT>(templateWord(bytes, at));
    const auto unitsY = static_cast<SHORT>(templateWord(bytes, at + 2));
    // No "Arial" 11 pt font is made here, so the system's base units stand in.
    const LONG base = GetDialogBaseUnits();
    // The low word is the average character width and the high word the height. A dialog unit is a
    // quarter of the one and an eighth of the other: with 8 and 16, 200 by 100 units become 400 by
    // 200 pixels.
    const LONG baseX = base & 0xFFFF;
    const LONG baseY = (base >> 16) & 0xFFFF;
    *width = static_cast<long>(static_cast<LONGLONG>(unitsX) * baseX / 4);
    *height = static_cast<long>(static_cast<LONGLONG>(unitsY) * baseY / 8);
    return S_OK;
}

HRESULT KQGetAnimationTimeAndBounds(double t, double* time, double* low, double* high, tagKQTIMEFORMAT format)
{
    if (!time || !low || !high)
        return E_POINTER;
    *time = *low = *high = t;
    // By now all three results hold t, so a format without frames leaves the time unrounded along
    // with the error.
    if (!isMediaFormat(format))
        return E_UNEXPECTED;
    const CKQTime rounded = CKQTime(format, CKQTime(t)).Round();
    const double n = rounded.GetTime(format);
    const double r = rounded.GetTicksPerSecond();
    const double middle = halfUnits(2 * n + 1, r); // the midpoint after unit n
    double unit = n;
    // A time on or past the midpoint belongs to the next unit. With n 10 at 24 a second, 0.4375
    // goes to unit 11, with bounds at 21 and 23 halves; anything earlier stays in 10, between 19
    // and 21.
    if (t >= middle) {
        unit = n + 1;
        *low = middle;
        *high = halfUnits(2 * n + 3, r);
    } else {
        *low = halfUnits(2 * n - 1, r);
        *high = middle;
    }
    *time = CKQTime(format, unit).GetSeconds();
    return S_OK;
}

HRESULT KQGetAnimationTimeAndBounds(double t, double* time, double* low, double* high, IKQContent* content)
{
    tagKQTIMEFORMAT format = KQTF_SECONDS;
    // If the content's format cannot be read, the results are left unwritten.
    if (HRESULT hr = contentFormat(content, format); FAILED(hr))
        return hr;
    return KQGetAnimationTimeAndBounds(t, time, low, high, format);
}

HRESULT KQRoundFrameBoundery(double t, double* time, tagKQTIMEFORMAT format)
{
    if (!time)
        return E_POINTER;
    *time = t;
    if (!isMediaFormat(format))
        return E_UNEXPECTED;
    *time = CKQTime(format, CKQTime(t)).Round().GetSeconds();
    return S_OK;
}

HRESULT KQRoundFrameBoundery(double t, double* time, IKQContent* content)
{
    tagKQTIMEFORMAT format = KQTF_SECONDS;
    if (HRESULT hr = contentFormat(content, format); FAILED(hr))
        return hr;
    return KQRoundFrameBoundery(t, time, format);
}

HRESULT KQAppendCommandMappingToString(CString& text, REFGUID cmdMap, REFGUID cmd)
{
    platform::ComPtr<IKQDesktop> host;
    const HRESULT hr = desktopHost(host);
    if (FAILED(hr))
        return hr;
    wchar_t shortcut[kShortcutCapacity + 1] = {};
    // A command without a shortcut is no error: the text stays as it is and the success code of
    // the host lookup is returned.
    if (host->GetCommandShortcut(cmdMap, cmd, kShortcutCapacity, shortcut) != 0)
        return hr;
    shortcut[kShortcutCapacity] = L'\0'; // whatever the host wrote, the text ends here
    const std::wstring_view added(shortcut);
    // The ends_with test keeps a repeated call from adding the same shortcut twice.
    if (added.empty() || added.find(L"Undefined") != std::wstring_view::npos || text.ends_with(added))
        return hr;
    text.append(added);
    return hr;
}

HRESULT KQAppendCommandMapShortcutToMenuItem(CKqMenu& menu, UINT commandId, REFGUID cmdMap, REFGUID cmd)
{
    CString text;
    menu.GetMenuString(commandId, text, MF_BYCOMMAND);
    // The result is not needed: if no shortcut is found, the item gets its own text back.
    KQAppendCommandMappingToString(text, cmdMap, cmd);
    ModifyMenuW(menu.GetSafeHmenu(), commandId, MF_BYCOMMAND | MF_STRING, commandId, text.c_str());
    return S_OK;
}

HRESULT KQRunSubMessageLoop(DWORD flags)
{
    platform::ComPtr<IKQDesktop> host;
    if (HRESULT hr = desktopHost(host); FAILED(hr))
        return hr;
    return host->RunMessageLoop(flags);
}

HRESULT KQRunSubMessageLoopforCapture(DWORD flags, HWND capture)
{
    platform::ComPtr<IKQDesktop> host;
    if (HRESULT hr = desktopHost(host); FAILED(hr))
        return hr;
    return host->RunCaptureMessageLoop(flags, capture);
}

CKQWaitCursor::CKQWaitCursor()
{
    platform::ComPtr<IKQDesktop> host;
    if (SUCCEEDED(desktopHost(host)) && host) {
        host->BeginWaitCursor();
        // The reference is kept so that the destructor ends the wait cursor on the same object
        // that began it, and releases it only afterwards.
        m_pDesktop = host.detach();
    }
}

CKQWaitCursor::~CKQWaitCursor()
{
    if (!m_pDesktop)
        return;
    m_pDesktop->EndWaitCursor();
    m_pDesktop->Release();
}
