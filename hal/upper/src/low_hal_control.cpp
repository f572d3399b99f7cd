// The control over every lower HAL: creation in preference order, the
// current lower HAL, forwarding, fan-out calls and the resource proxies.
#include "low_hal_proxies.h"

#include <corbel/content.h>
#include <corbel/event_log_manager.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/running_mode.h>
#include <fennix/hw_control.h>
#include <platform/guid.h>

#include <new>

namespace fennix {
namespace {

// Room for the registered lower HALs' class identifiers.
constexpr ULONG kMaxLowerHals = 6;
// Flags bit of the current lower HAL that needs GPU image processing.
constexpr DWORD kGpuFlag = 0x100;
// The event id of a lower HAL that could not be created or started.
constexpr DWORD kScmError = 0x80080002;

// The resource identifiers collapse to a kind, and the kind picks the proxy slot. Both identifiers
// of the video input, or of the video output, therefore share one proxy.
enum class Kind { None, VideoIn, VideoOut, Resizer };

Kind KindOf(REFGUID resource)
{
    if (resource == LHRES_VideoIn || resource == LHRES_VideoIn2)
        return Kind::VideoIn;
    if (resource == LHRES_VideoOut || resource == LHRES_VideoOut2)
        return Kind::VideoOut;
    if (resource == LHRES_Resizer)
        return Kind::Resizer;
    return Kind::None;
}

// dwSize has to be filled in before the call, since the lower HAL gets the record with nothing
// else to tell its size. A failed query gives an empty identifier instead of an error, so sorting
// can go on.
GUID ClassOf(IKQLHwVideoControl* lower)
{
    tagKQLHwDescription description{};
    description.dwSize = sizeof description;
    if (FAILED(lower->GetDescription(&description)))
        return GUID{};
    return description.clsidHal;
}

} // namespace

// A smaller number is more preferred. A class not listed here gets the largest LONG, so it sorts
// behind the listed ones and is still usable.
LONG LowerHalPreference(REFGUID clsid)
{
    if (clsid == CLSID_PreferredLowerHAL0)
        return 0;
    if (clsid == CLSID_PreferredLowerHAL1)
        return 1;
    if (clsid == CLSID_SoftwareLowerVideoHAL)
        return 2;
    return 0x7FFFFFFF;
}

CLowHalControl::CLowHalControl() = default;

// The control drops its own references on the proxies first, while the lower HALs that made the
// objects behind them are still running. Only then is a lower HAL shut down and released.
CLowHalControl::~CLowHalControl()
{
    if (m_videoOut)
        m_videoOut->Release();
    if (m_videoIn)
        m_videoIn->Release();
    if (m_resizer)
        m_resizer->Release();
    for (IKQLHwVideoControl* lower : m_lowers) {
        lower->Shutdown();
        lower->Release();
        SetLowerHalCount(LowerHalCount() - 1);
    }
}

STDMETHODIMP CLowHalControl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid != IID_IKQLHwVideoControl && iid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<IKQLHwVideoControl*>(this);
    AddRef();
    return S_OK;
}

// Reporting is best effort: without a log manager the text is dropped and the caller goes on. The
// text is the only insertion string of the event, either a class identifier or a lower HAL's name.
void CLowHalControl::Report(const wchar_t* text)
{
    IKQEventLogMgr* log = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr, reinterpret_cast<void**>(&log))) || !log)
        return;
    const wchar_t* strings[] = {text};
    log->ReportEvent(kLowerHalEventCategory, kScmError, strings, 1, FALSE, nullptr);
    log->Release();
}

// One working lower HAL is enough for success. With three classes of which the second fails, the
// failure is logged, two lower HALs are kept and the answer is S_OK. The kept error code is
// returned only when the list stays empty. A repeated call changes nothing and answers S_FALSE.
HRESULT CLowHalControl::CreateLowerHALs()
{
    if (m_created)
        return S_FALSE;
    GUID classes[kMaxLowerHals]{};
    // The count goes in as the room in the array and is then read as the number of identifiers to
    // create.
    ULONG count = kMaxLowerHals;
    // Without a user interface the registered classes are not asked for at all; the software lower
    // HAL is the single candidate.
    if (KQIsAppRunningWithoutUI()) {
        classes[0] = CLSID_SoftwareLowerVideoHAL;
        count = 1;
    } else if (FAILED(KQHWGetLowerVideoHALCLSIDs(classes, &count)) || count == 0) {
        return E_NOINTERFACE;
    }
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        IKQLHwVideoControl* lower = nullptr;
        HRESULT hr = KQCoCreateInstance(classes[i], IID_IKQLHwVideoControl, reinterpret_cast<void**>(&lower));
        if (SUCCEEDED(hr) && lower) {
            m_lowers.push_back(lower);
            SetLowerHalCount(LowerHalCount() + 1);
            continue;
        }
        // Success without an object has to become a failure code here, or the error kept for an
        // empty list would read as success.
        if (SUCCEEDED(hr))
            hr = KQHW_E_PRIVILEGES;
        wchar_t text[80]{};
        StringFromGUID2(classes[i], text, 80);
        Report(text);
        result = hr;
    }
    if (m_lowers.empty())
        return FAILED(result) ? result : E_NOINTERFACE;
    // Sorting comes before the choice of index 0, because a position in this list is the index
    // that the shared state, the format table and the proxies use. After the sort, index 0 is the
    // most preferred lower HAL.
    SortByPreference();
    SetCurrentIndex(0);
    m_current = m_lowers[0];
    m_created = true;
    return S_OK;
}

// The list takes over the caller's reference: there is no AddRef here, and the destructor releases
// it. Adopting also marks the control as created, so a later CreateLowerHALs answers S_FALSE and
// adds nothing.
void CLowHalControl::AdoptLowerHAL(IKQLHwVideoControl* lower)
{
    if (!lower)
        return;
    m_lowers.push_back(lower);
    SetLowerHalCount(LowerHalCount() + 1);
    SortByPreference();
    SetCurrentIndex(0);
    m_current = m_lowers[0];
    m_created = true;
}

// Preferences 2, 0, 1 become 0, 2, 1, then 0, 1, 2, and one last pass finds nothing to swap. The
// comparison is strict, so equal preferences keep their order; swapping those too would restart
// the pass forever. Writing the bound as i + 1 keeps an empty list from underflowing.
void CLowHalControl::SortByPreference()
{
    // Neighbours swap when the earlier one is less preferred; the pass starts
    // again after every swap.
    for (size_t i = 0; i + 1 < m_lowers.size();) {
        if (LowerHalPreference(ClassOf(m_lowers[i])) > LowerHalPreference(ClassOf(m_lowers[i + 1]))) {
            std::swap(m_lowers[i], m_lowers[i + 1]);
            i = 0;
        } else {
            ++i;
        }
    }
}

// The pointer is lent without a reference. An index out of range gives null, which covers the -1
// that FindLowerHalForFormat answers for an unknown format.
IKQLHwVideoControl* CLowHalControl::LowerHAL(LONG index) const
{
    return index >= 0 && index < static_cast<LONG>(m_lowers.size()) ? m_lowers[index] : nullptr;
}

// S_OK means that the current lower HAL changed, S_FALSE that it stays, and E_INVALIDARG that no
// lower HAL was found for the format. With a single lower HAL the format is not even looked at, so
// null passes there but fails when there are several.
HRESULT CLowHalControl::SelectForFormat(const tagKQHwVideoFormat* format)
{
    if (m_lowers.size() == 1)
        return S_FALSE;
    const LONG index = FindLowerHalForFormat(format);
    if (index < 0)
        return E_INVALIDARG;
    if (index == CurrentIndex())
        return S_FALSE;
    // The shared index must be stored before the proxies reselect: SelectCurrent takes no
    // argument, so they learn of the new choice from the shared state.
    SetCurrentIndex(index);
    m_current = LowerHAL(index);
    if (m_videoOut)
        m_videoOut->SelectCurrent();
    if (m_videoIn)
        m_videoIn->SelectCurrent();
    if (m_resizer)
        m_resizer->SelectCurrent();
    return S_OK;
}

// A lower HAL that fails to start is logged, removed and released, and the others still get their
// turn. If the first fails and the second answers S_OK, the result is S_OK, and a later failure
// does not replace it. An empty list gives E_UNEXPECTED.
STDMETHODIMP CLowHalControl::Initialize()
{
    HRESULT result = E_UNEXPECTED;
    for (size_t i = 0; i < m_lowers.size();) {
        IKQLHwVideoControl* lower = m_lowers[i];
        const HRESULT hr = lower->Initialize();
        if (SUCCEEDED(hr)) {
            result = hr;
            ++i;
            continue;
        }
        // The name has to be read before the Release below. The copy stops at 64 characters, so
        // the last of the 65 zeroed elements still ends the string.
        tagKQLHwDescription description{};
        description.dwSize = sizeof description;
        lower->GetDescription(&description);
        wchar_t name[65]{};
        for (size_t c = 0; c < 64 && description.szName[c]; ++c)
            name[c] = description.szName[c];
        Report(name);
        // The index does not advance after an erase, because the next lower HAL slides into the
        // same place.
        m_lowers.erase(m_lowers.begin() + static_cast<std::ptrdiff_t>(i));
        SetLowerHalCount(LowerHalCount() - 1);
        lower->Release();
        if (result != 0)
            result = hr;
        // Erasing shifts the positions behind it, so the selection returns to the first lower HAL
        // left, which is the most preferred one in a sorted list.
        m_current = m_lowers.empty() ? nullptr : m_lowers[0];
        if (!m_lowers.empty())
            SetCurrentIndex(0);
    }
    return result;
}

// A failure does not stop the loop; the first one is returned. The list stays filled, so the
// destructor calls Shutdown on these lower HALs again before it releases them.
STDMETHODIMP CLowHalControl::Shutdown()
{
    HRESULT result = S_OK;
    for (IKQLHwVideoControl* lower : m_lowers) {
        const HRESULT hr = lower->Shutdown();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// The macro holds the return itself, so nothing after it in the same branch runs. E_UNEXPECTED is
// the answer while no lower HAL is current, be it before creation or after all failed to start.
#define FORWARD(call) return m_current ? m_current->call : E_UNEXPECTED

STDMETHODIMP CLowHalControl::Op3()
{
    FORWARD(Op3());
}
STDMETHODIMP CLowHalControl::GetDescription(tagKQLHwDescription* description)
{
    FORWARD(GetDescription(description));
}
STDMETHODIMP CLowHalControl::Op5(DWORD, DWORD*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CLowHalControl::Op6(DWORD value)
{
    FORWARD(Op6(value));
}
STDMETHODIMP CLowHalControl::GetMaxResources(REFGUID resource, DWORD* count)
{
    FORWARD(GetMaxResources(resource, count));
}
STDMETHODIMP CLowHalControl::GetAvailableResources(REFGUID resource, DWORD* count)
{
    FORWARD(GetAvailableResources(resource, count));
}

// The slot holds at most one proxy of a kind, and a filled slot is reused without asking the lower
// HALs again. It is filled only at the end, so a refusal leaves it null and the next request
// starts afresh.
template <class Proxy> HRESULT CLowHalControl::MakeProxy(Proxy*& slot, REFGUID resource, REFIID iid)
{
    if (slot)
        return S_OK;
    auto* made = new (std::nothrow) Proxy;
    if (!made)
        return E_OUTOFMEMORY;
    // All or nothing: one lower HAL's refusal drops the proxy.
    for (IKQLHwVideoControl* lower : m_lowers) {
        IUnknown* object = nullptr;
        const HRESULT hr = lower->CreateResource(resource, iid, 1, reinterpret_cast<void**>(&object));
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
        // Objects are added in the order of m_lowers, which makes a position in the proxy match
        // the lower HAL of the same index. The proxy keeps its own reference, so the one from
        // CreateResource is dropped.
        made->AddLower(object);
        object->Release();
    }
    slot = made;
    return S_OK;
}

// Requests for one kind share a proxy. The control keeps the reference from its creation, and
// QueryInterface adds one for the caller, so the first request leaves the count at 2.
STDMETHODIMP CLowHalControl::CreateResource(REFGUID resource, REFIID iid, DWORD count, void** out)
{
    if (count != 1)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* proxy = nullptr;
    HRESULT hr = S_OK;
    switch (KindOf(resource)) {
    case Kind::VideoIn:
        hr = MakeProxy(m_videoIn, resource, iid);
        proxy = static_cast<IKQLHwVideoIn*>(m_videoIn);
        break;
    case Kind::VideoOut:
        hr = MakeProxy(m_videoOut, resource, iid);
        proxy = static_cast<IKQLHwVideoOut*>(m_videoOut);
        break;
    case Kind::Resizer:
        // The lower HALs are asked for plain IUnknown, since one without the resizer interface
        // would otherwise refuse and drop the whole proxy. The proxy looks for the interface
        // itself.
        hr = MakeProxy(m_resizer, resource, IID_IUnknown);
        proxy = static_cast<IKQLHwEditDisplayResizer*>(m_resizer);
        break;
    case Kind::None: return E_FAIL;
    }
    if (FAILED(hr))
        return hr;
    return proxy->QueryInterface(iid, out);
}

// With two callers the count is 3: the first release leaves 2 and returns early, the second leaves
// 1 and takes the proxy apart. This depends on Release answering the exact count, and on callers
// giving back objects of the kind they name.
STDMETHODIMP CLowHalControl::ReleaseResource(REFGUID resource, IUnknown** object)
{
    if (!object || !*object)
        return E_POINTER;
    const Kind kind = KindOf(resource);
    if (kind == Kind::None)
        return E_FAIL;
    const ULONG left = (*object)->Release();
    *object = nullptr;
    if (left > 1)
        return S_OK;
    // Only the control's own reference is left: each lower HAL gets its object back.
    HRESULT result = S_OK;
    auto giveBack = [&](auto* proxy) {
        // An object must return to the lower HAL that made it, which the matching positions
        // ensure. TakeLower also makes the proxy forget it before it goes back.
        for (size_t i = 0; i < m_lowers.size(); ++i) {
            IUnknown* lower = proxy->TakeLower(static_cast<LONG>(i));
            if (lower)
                result = m_lowers[i]->ReleaseResource(resource, &lower);
        }
        proxy->Release();
    };
    if (kind == Kind::VideoIn && m_videoIn) {
        giveBack(m_videoIn);
        m_videoIn = nullptr;
    } else if (kind == Kind::VideoOut && m_videoOut) {
        giveBack(m_videoOut);
        m_videoOut = nullptr;
    } else if (kind == Kind::Resizer && m_resizer) {
        giveBack(m_resizer);
        m_resizer = nullptr;
    }
    return result;
}

// With a format, the question goes to the lower HAL that serves it, which need not be the current
// one. Without a format the current one answers.
STDMETHODIMP CLowHalControl::GetStorageCapabilities(DWORD* capabilities, const tagKQHwVideoStorageFormat* format)
{
    if (!format)
        FORWARD(GetStorageCapabilities(capabilities, nullptr));
    IKQLHwVideoControl* lower = LowerHAL(FindLowerHalForFormat(&format->format));
    if (!lower)
        return E_UNEXPECTED;
    return lower->GetStorageCapabilities(capabilities, format);
}

STDMETHODIMP CLowHalControl::Op12(DWORD* out)
{
    FORWARD(Op12(out));
}
STDMETHODIMP CLowHalControl::Op13(DWORD value)
{
    FORWARD(Op13(value));
}
STDMETHODIMP CLowHalControl::GetNodeMill(IUnknown** mill)
{
    FORWARD(GetNodeMill(mill));
}
STDMETHODIMP CLowHalControl::Op15(DWORD* out)
{
    FORWARD(Op15(out));
}
STDMETHODIMP CLowHalControl::CheckChain(DWORD* flag, IUnknown* root, const tagKQHwVideoFormat* format,
                                        LONGLONG start, LONGLONG length, DWORD reserved)
{
    FORWARD(CheckChain(flag, root, format, start, length, reserved));
}
STDMETHODIMP CLowHalControl::Op17(DWORD value, DWORD* out)
{
    FORWARD(Op17(value, out));
}
STDMETHODIMP CLowHalControl::Op18(DWORD value)
{
    FORWARD(Op18(value));
}

// Lower HALs other than the current one get 0: with a value of 5, the current one receives 5 and
// the rest are set to 0.
STDMETHODIMP CLowHalControl::Op19(DWORD value)
{
    HRESULT result = S_OK;
    for (IKQLHwVideoControl* lower : m_lowers)
        result = lower->Op19(lower == m_current ? value : 0);
    return result;
}

STDMETHODIMP CLowHalControl::Op20(IUnknown** out)
{
    FORWARD(Op20(out));
}
STDMETHODIMP CLowHalControl::Op21(DWORD value)
{
    FORWARD(Op21(value));
}
STDMETHODIMP CLowHalControl::Op22(DWORD* record)
{
    FORWARD(Op22(record));
}
STDMETHODIMP CLowHalControl::Op23(DWORD value)
{
    FORWARD(Op23(value));
}
STDMETHODIMP CLowHalControl::Op24()
{
    FORWARD(Op24());
}
STDMETHODIMP CLowHalControl::Op25()
{
    FORWARD(Op25());
}
STDMETHODIMP CLowHalControl::Op26(DWORD value)
{
    FORWARD(Op26(value));
}

#undef FORWARD

// The search ends at the first lower HAL that answers true; those behind it are not called.
STDMETHODIMP_(BOOL) CLowHalControl::Op27()
{
    for (IKQLHwVideoControl* lower : m_lowers)
        if (lower->Op27())
            return TRUE;
    return FALSE;
}

// The answer is a plain number, so a missing lower HAL gives 0; the E_UNEXPECTED of FORWARD would
// read as a value with many bits set.
STDMETHODIMP_(DWORD) CLowHalControl::Op28(DWORD value)
{
    return m_current ? m_current->Op28(value) : 0;
}

STDMETHODIMP_(DWORD) CLowHalControl::GetFlags()
{
    if (!m_current)
        return 0;
    // The bit survives only if the process can use the GPU for images as well. Flags of 0x140
    // become 0x40 when it cannot, and the other bits pass unchanged.
    DWORD flags = m_current->GetFlags();
    if (!CKQImageMemoryUsage::IsGPUPossible())
        flags &= ~kGpuFlag;
    return flags;
}

STDMETHODIMP_(BOOL) CLowHalControl::Op30(double value)
{
    return m_current ? m_current->Op30(value) : FALSE;
}

} // namespace fennix
