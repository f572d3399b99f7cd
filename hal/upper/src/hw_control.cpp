// The control's error collection and the error object.
#include "error.h"

#include <platform/com.h>

#include <cstring>
#include <cwchar>
#include <new>

namespace fennix {
namespace {

// Error id whose text carries the codec's result code.
constexpr UINT kCodecErrorId = 60;

} // namespace

// Replaces what was collected, where AddErrorMessage adds to it. An id without a string changes
// only the code and leaves the old text standing.
HRESULT CFENNIXHwControl::SetError(UINT id, HRESULT code)
{
    std::lock_guard hold(m_lock);
    if (!m_collect)
        return 0;
    m_firstError = code;
    if (const wchar_t* text = ErrorString(id)) {
        m_errorText = text;
        // The old text is gone, so the ids it contained may be reported again; only the new one
        // counts as already shown.
        m_reportedIds.clear();
        m_reportedIds.insert(id);
    }
    return 0;
}

// Takes over the string in `*text`: it is freed with CoTaskMemFree and the caller's pointer is set
// to null, even when collection is off or the text is a duplicate.
HRESULT CFENNIXHwControl::AddErrorMessage(UINT id, wchar_t** text, HRESULT code)
{
    wchar_t* given = text ? *text : nullptr;
    {
        std::lock_guard hold(m_lock);
        if (m_collect) {
            // The first non-zero code wins: after 0, E_FAIL and E_OUTOFMEMORY the stored code is
            // E_FAIL.
            if (m_firstError == 0)
                m_firstError = code;
            if (!given || !*given) {
                const wchar_t* loaded = id ? ErrorString(id) : nullptr;
                if (loaded && !m_reportedIds.count(id)) {
                    std::wstring line = loaded;
                    if (id == kCodecErrorId) {
                        // The code is always shown: a literal "%X" tells the reader nothing.
                        wchar_t formatted[512];
                        // The cast lets a failure code print as plain hex digits, E_FAIL as
                        // 80004005 under %X. When the result does not fit the buffer, swprintf
                        // returns a negative value and the loaded text is used unformatted.
                        if (std::swprintf(formatted, std::size(formatted), loaded, static_cast<unsigned>(code)) > 0)
                            line = formatted;
                    }
                    m_errorText += line;
                    m_errorText += L"\n";
                    m_reportedIds.insert(id);
                }
            } else if (m_errorText.find(given) == std::wstring::npos) {
                // Given texts have no id, so they are compared by content. The search finds
                // substrings too: "lost" is not added when "signal lost" is already there.
                m_errorText += given;
                m_errorText += L"\n";
            }
        }
    }
    if (given)
        CoTaskMemFree(given);
    if (text)
        *text = nullptr;
    return 0;
}

HRESULT CFENNIXHwControl::ClearErrors()
{
    std::lock_guard hold(m_lock);
    m_firstError = 0;
    m_errorText.clear();
    m_reportedIds.clear();
    return 0;
}

// Hands back the earlier setting so that a caller can switch collection off for a while and then
// restore it.
BOOL CFENNIXHwControl::SetErrorCollection(BOOL on)
{
    std::lock_guard hold(m_lock);
    const BOOL previous = m_collect;
    m_collect = on;
    return previous;
}

HRESULT CFENNIXHwControl::FirstErrorCode()
{
    std::lock_guard hold(m_lock);
    return m_firstError;
}

void CFENNIXHwControl::SetFirstErrorCode(HRESULT code)
{
    std::lock_guard hold(m_lock);
    if (m_collect)
        m_firstError = code;
}

// No collected text gives S_OK with a null pointer, so callers must test the pointer as well as
// the result. A returned copy is the caller's to free with CoTaskMemFree.
HRESULT CFENNIXHwControl::CopyErrorText(wchar_t** out)
{
    std::lock_guard hold(m_lock);
    *out = nullptr;
    if (m_errorText.empty())
        return S_OK;
    // Counts the terminator: a text of 5 characters needs 6.
    const size_t count = m_errorText.size() + 1;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(count * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, m_errorText.c_str(), count);
    *out = copy;
    return S_OK;
}

CFENNIXError::CFENNIXError(CFENNIXHwControl* control) : COwnerKeptCount(control), m_control(control)
{
    LockModule();
}

CFENNIXError::~CFENNIXError()
{
    UnlockModule();
}

STDMETHODIMP CFENNIXError::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQHwErrorInfo)
        return E_NOINTERFACE;
    *out = static_cast<IKQHwError*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CFENNIXError::SetErrorCode(HRESULT code)
{
    if (!m_control)
        return E_POINTER;
    m_control->SetFirstErrorCode(code);
    return S_OK;
}

// The result is the stored code itself, so a failure value normally describes the collected error
// and not this call.
STDMETHODIMP CFENNIXError::GetErrorCode()
{
    if (!m_control)
        return E_POINTER;
    return m_control->FirstErrorCode();
}

STDMETHODIMP CFENNIXError::GetErrorText(wchar_t** text)
{
    if (!text)
        return E_POINTER;
    if (!m_control)
        return E_NOINTERFACE;
    return m_control->CopyErrorText(text);
}

STDMETHODIMP CFENNIXError::ClearErrors()
{
    if (!m_control)
        return E_POINTER;
    return m_control->ClearErrors();
}

// The format has its own lock, apart from the one for errors. Value and flag change together under
// it.
void CFENNIXHwControl::SetCurrentStorageFormat(const tagKQHwVideoStorageFormat& format)
{
    std::lock_guard hold(m_formatLock);
    m_storageFormat = format;
    m_hasStorageFormat = true;
}

} // namespace fennix
