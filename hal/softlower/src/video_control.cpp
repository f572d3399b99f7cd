/*
 * Implements the reference-counted singleton that hands out the video input, video output and
 * resizer nodes and holds the current storage format. CreateResource makes a node on first demand
 * and keeps a reference to it, while ReleaseResource gives the slot back and drops that reference
 * once no other holder is left. Two locks split the work: g_singletonLock covers the singleton's
 * pointer and lifetime, and m_lock covers the nodes, their free slots and the reported
 * capabilities. The free functions keep the module count, build the default format and check a
 * format against an enumerator.
 */
#include "video_control.h"

#include "enumerators.h"
#include "format_table.h"
#include "nodes.h"

#include <corbel/hal.h>
#include <platform/registry.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace druvel {
namespace {

// Covers g_control and also the final countdown in Release, so GetInstance cannot hand out a
// control whose count has already reached zero.
std::mutex g_singletonLock;
CLHALVideoControl* g_control = nullptr;
LONG g_moduleCount = 0;

bool IsInput(REFGUID id)
{
    return id == RESOURCE_VideoIn || id == RESOURCE_VideoIn2;
}

bool IsOutput(REFGUID id)
{
    return id == RESOURCE_VideoOut || id == RESOURCE_VideoOut2;
}

} // namespace

void LockModule()
{
    InterlockedIncrement(&g_moduleCount);
}

void UnlockModule()
{
    InterlockedDecrement(&g_moduleCount);
}

LONG ModuleCount()
{
    // Adding zero reads the count atomically without changing it.
    return InterlockedExchangeAdd(&g_moduleCount, 0);
}

LONG* ModuleLockCount()
{
    return &g_moduleCount;
}

// Takes its values from the front of the format table, which must therefore not be empty. With
// asEnumerated the format part comes from MakeFormatRecord and vcid and dRatio are set; otherwise
// the fields are copied one by one and those two stay zero from the memset.
void DefaultStorageFormat(tagKQHwVideoStorageFormat* format, bool asEnumerated)
{
    std::memset(format, 0, sizeof *format);
    format->dwSize = sizeof *format;
    const FormatEntry& first = FormatTable().front();
    tagKQHwVideoFormat& f = format->format;
    if (asEnumerated) {
        f = MakeFormatRecord(first);
    } else {
        f.dwSize = sizeof f;
        f.videoConfig = first.kind;
        f.dFrameRate = first.rate;
        f.dwWidth = first.width;
        f.dwHeight = first.height;
        f.idImageFormat = *first.imageFormat;
        // Looks up the alpha partner of the id stored on the line before, so the order of these
        // two matters.
        KQHWFindAssociateImageFormatWithAlpha(f.idImageFormat, &f.idImageFormatAlpha);
        f.fieldDominance = first.dominance;
        f.dwAspectNumerator = first.aspectX;
        f.dwAspectDenominator = first.aspectY;
        f.dwAttributes = first.flags;
    }
    // The compression part: its size, uncompressed, ratio 1.
    format->dwHalFields[0] = 288;
    if (asEnumerated) {
        format->vcid = 1;
        format->dRatio = 1.0;
    }
}

// Reads forward from wherever the enumerator stands and does not reset it, so formats already
// passed are not considered. After a match the position is just behind the matching record. A null
// or exhausted enumerator counts as an unsupported format.
HRESULT ValidateFormat(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& wanted)
{
    tagKQHwVideoFormat record{};
    ULONG fetched = 0;
    if (!formats || formats->Next(1, &record, &fetched) != S_OK)
        return KQHW_E_FORMAT_NOT_SUPPORTED;
    do {
        // Of the attributes, just bits 20 and up have to agree. Rates are compared in whole
        // hundredths: 30000/1001 becomes 2997 and differs from 30, which becomes 3000, while
        // 25.004 and 25 both become 2500 and match.
        if ((record.dwAttributes >> 20) == (wanted.dwAttributes >> 20) && record.videoConfig == wanted.videoConfig &&
            static_cast<LONG>(record.dFrameRate * 100) == static_cast<LONG>(wanted.dFrameRate * 100) &&
            record.dwAspectDenominator == wanted.dwAspectDenominator &&
            record.dwAspectNumerator == wanted.dwAspectNumerator && record.fieldDominance == wanted.fieldDominance &&
            record.dwWidth == wanted.dwWidth && record.dwHeight == wanted.dwHeight &&
            record.idImageFormat == wanted.idImageFormat)
            return S_OK;
    } while (formats->Next(1, &record, &fetched) == S_OK);
    return KQHW_E_FORMAT_NOT_SUPPORTED;
}

CLHALVideoControl* CLHALVideoControl::GetInstance()
{
    std::lock_guard guard(g_singletonLock);
    if (g_control) {
        g_control->AddRef();
        return g_control;
    }
    // A new control starts with a count of 1, which is the caller's reference, so AddRef is needed
    // just for an existing one. Building it under the lock keeps two first callers from making two
    // controls; the constructor must not call GetInstance or Current, because this mutex is not
    // recursive.
    g_control = new (std::nothrow) CLHALVideoControl;
    return g_control;
}

// The pointer stays usable only while some other holder keeps its reference, so it should not be
// stored.
CLHALVideoControl* CLHALVideoControl::Current()
{
    std::lock_guard guard(g_singletonLock);
    return g_control;
}

CLHALVideoControl::CLHALVideoControl()
{
    LockModule();
    DefaultStorageFormat(&m_current, false);
    wchar_t path[128];
    std::swprintf(path, 128, L"%ls\\%ls", L"Hardware\\Lower Video", L"SW");
    HKEY key = nullptr;
    // A missing key or value leaves m_sampleHasAlpha false; any nonzero value turns it on.
    if (SUCCEEDED(KQOpenHALRegKey(0, path, KEY_READ, &key)) && key) {
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegQueryValueExW(key, L"SampleHasAlpha", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            value != 0)
            m_sampleHasAlpha = true;
        RegCloseKey(key);
    }
    // QueryInterface provides the reference that m_nodeMill keeps, so the one from new is given up
    // right after. On failure the pointer stays null, which GetNodeMill later reports as
    // E_POINTER.
    if (auto* mill = new (std::nothrow) ntNodeMill) {
        if (FAILED(mill->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&m_nodeMill))))
            m_nodeMill = nullptr;
        mill->Release();
    }
}

CLHALVideoControl::~CLHALVideoControl()
{
    Shutdown();
    if (m_input)
        static_cast<IKQIdentify*>(m_input)->Release();
    if (m_output)
        static_cast<IKQIdentify*>(m_output)->Release();
    if (m_resizer)
        static_cast<IKQIdentify*>(m_resizer)->Release();
    if (m_nodeMill)
        m_nodeMill->Release();
    // Comes last so that the module still counts as in use while the nodes and the mill are
    // released.
    UnlockModule();
}

STDMETHODIMP CLHALVideoControl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQLHwVideoControl)
        return E_NOINTERFACE;
    *out = static_cast<IKQLHwVideoControl*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CLHALVideoControl::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CLHALVideoControl::Release()
{
    std::unique_lock guard(g_singletonLock);
    const LONG n = --m_refs;
    if (n == 0) {
        if (g_control == this)
            g_control = nullptr;
        // Unlocked before the delete because the destructor releases nodes, and a call to
        // Current() from there would block on this same mutex.
        guard.unlock();
        delete this;
    }
    // The count comes from the local copy, as the object may be gone by now.
    return static_cast<ULONG>(n);
}

STDMETHODIMP CLHALVideoControl::GetDescription(tagKQLHwDescription* description)
{
    if (!description)
        return E_POINTER;
    std::memset(description, 0, sizeof *description);
    description->dwSize = sizeof *description;
    description->clsidHal = CLSID_SoftwareLowerHAL;
    description->dwValue1 = description->dwValue2 = description->dwValue3 = 1;
    const char16_t name[] = u"Software Lower HAL";
    // Copies the 18 characters without their terminator; the zero after them is left from the
    // memset.
    for (size_t i = 0; i + 1 < sizeof name / sizeof name[0] && i < 64; ++i)
        description->szName[i] = name[i];
    return S_OK;
}

STDMETHODIMP CLHALVideoControl::Op5(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return E_NOTIMPL;
}

// Reports fixed limits, whatever is in use. An unknown resource gives 0 with S_OK here, while
// GetAvailableResources answers E_FAIL and leaves the count unwritten.
STDMETHODIMP CLHALVideoControl::GetMaxResources(REFGUID resource, DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = IsInput(resource) ? 1 : IsOutput(resource) ? 2 : resource == RESOURCE_Resizer ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CLHALVideoControl::GetAvailableResources(REFGUID resource, DWORD* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (IsInput(resource))
        *count = static_cast<DWORD>(m_inputAvailable);
    else if (IsOutput(resource))
        *count = static_cast<DWORD>(m_outputAvailable);
    else if (resource == RESOURCE_Resizer)
        *count = static_cast<DWORD>(m_resizerAvailable);
    else
        return E_FAIL;
    return S_OK;
}

// The first request creates the node and sets the slots that remain; later ones take a slot and
// get the same node. For the output, the first call leaves 1 slot, the second leaves 0 and a third
// fails with E_FAIL. The control keeps the reference from new, and the caller's comes from
// QueryInterface.
STDMETHODIMP CLHALVideoControl::CreateResource(REFGUID resource, REFIID iid, DWORD count, void** out)
{
    if (count != 1)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard guard(m_lock);
    IKQIdentify* node = nullptr;
    if (IsInput(resource)) {
        if (m_input) {
            if (m_inputAvailable == 0)
                return E_FAIL;
            // Reached when ReleaseResource freed the slot but other references kept the node in
            // place, so the same node goes out again.
            --m_inputAvailable;
        } else {
            m_input = new (std::nothrow) CVideoInNode;
            m_inputAvailable = 0;
        }
        node = m_input;
    } else if (IsOutput(resource)) {
        if (m_output) {
            if (m_outputAvailable == 0)
                return E_FAIL;
            --m_outputAvailable;
        } else {
            m_output = new (std::nothrow) CVideoOutNode;
            m_outputAvailable = 1;
        }
        node = m_output;
    } else if (resource == RESOURCE_Resizer) {
        if (m_resizer) {
            if (m_resizerAvailable == 0)
                return E_FAIL;
            --m_resizerAvailable;
        } else {
            m_resizer = new (std::nothrow) CResizerNode;
            m_resizerAvailable = 0;
        }
        node = m_resizer;
    } else {
        return E_FAIL;
    }
    if (!node)
        return E_POINTER;
    return node->QueryInterface(iid, out);
}

STDMETHODIMP CLHALVideoControl::ReleaseResource(REFGUID resource, IUnknown** object)
{
    if (!object || !*object)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    // m_lock is recursive, so a node that reports back from this Release through
    // OnOutputNodeReleased or OnInputNodeReleased can take it again on this thread.
    const ULONG left = (*object)->Release();
    *object = nullptr;
    if (IsInput(resource)) {
        // The control's own reference is the one left when every holder let go.
        if (left <= 1 && m_input) {
            static_cast<IKQIdentify*>(m_input)->Release();
            m_input = nullptr;
        }
        m_inputAvailable = 1;
    } else if (IsOutput(resource)) {
        // With two holders and the control there are three references: the first release leaves 2
        // and frees one slot, the second leaves 1, so the control lets go as well and both slots
        // are free.
        if (left > 1) {
            m_outputAvailable = std::min<LONG>(m_outputAvailable + 1, 2);
        } else {
            if (m_output)
                static_cast<IKQIdentify*>(m_output)->Release();
            m_output = nullptr;
            m_outputAvailable = 2;
        }
    } else if (resource == RESOURCE_Resizer) {
        if (left <= 1 && m_resizer) {
            static_cast<IKQIdentify*>(m_resizer)->Release();
            m_resizer = nullptr;
        }
        m_resizerAvailable = 1;
    } else {
        // By now the object has been released and the caller's pointer cleared, even though the
        // resource is unknown.
        return E_FAIL;
    }
    return S_OK;
}

// Forgets the node without calling Release on it, and frees both slots. A report that is not the
// last changes nothing.
void CLHALVideoControl::OnOutputNodeReleased(bool last)
{
    if (!last)
        return;
    std::lock_guard guard(m_lock);
    m_output = nullptr;
    m_outputAvailable = 2;
}

void CLHALVideoControl::OnInputNodeReleased(bool last)
{
    if (!last)
        return;
    std::lock_guard guard(m_lock);
    m_input = nullptr;
    m_inputAvailable = 1;
}

STDMETHODIMP CLHALVideoControl::GetStorageCapabilities(DWORD* capabilities, const tagKQHwVideoStorageFormat*)
{
    if (!capabilities)
        return E_POINTER;
    // The answer follows the current format, not the one passed in: 3, or 387 when attribute bit
    // 0x4 is set.
    std::lock_guard guard(m_lock);
    *capabilities = 3 + ((m_current.format.dwAttributes & 0x4) ? 384 : 0);
    return S_OK;
}

STDMETHODIMP CLHALVideoControl::Op12(DWORD* out)
{
    if (out)
        *out = 0;
    return S_OK;
}

STDMETHODIMP CLHALVideoControl::GetNodeMill(IUnknown** mill)
{
    if (!mill)
        return E_INVALIDARG;
    *mill = m_nodeMill;
    if (!m_nodeMill)
        return E_POINTER;
    m_nodeMill->AddRef();
    return S_OK;
}

STDMETHODIMP CLHALVideoControl::Op15(DWORD* out)
{
    if (out)
        *out = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CLHALVideoControl::Op17(DWORD, DWORD* out)
{
    if (out)
        *out = 3;
    return S_OK;
}

STDMETHODIMP CLHALVideoControl::Op20(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
}

// The caller must provide room for three DWORDs. They are filled in even though the result is
// S_FALSE.
STDMETHODIMP CLHALVideoControl::Op22(DWORD* record)
{
    if (!record)
        return E_POINTER;
    record[0] = 12;
    record[1] = 0;
    record[2] = 5;
    return S_FALSE;
}

} // namespace druvel
