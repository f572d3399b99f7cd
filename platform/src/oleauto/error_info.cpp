/*
 * Keeps at most one error object per thread behind COM-style functions. CreateErrorInfo makes a
 * record, the caller fills it through ICreateErrorInfo, asks it for IErrorInfo and hands that to
 * SetErrorInfo, which keeps a counted reference in a thread-local slot. GetErrorInfo moves that
 * reference out to the reader and leaves the slot empty, so a stored error is fetched once and
 * other threads do not see it.
 */
#include "platform/error_info.h"

#include "platform/simple_object.h"

#include <atomic>
#include <new>
#include <string>

namespace platform::error_info_detail {

class ErrorRecord final : public RefCounted<IErrorInfo, ICreateErrorInfo> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return AnswerFaces(riid, ppv,
                           {{IID_IErrorInfo, static_cast<IErrorInfo*>(this)},
                            {IID_ICreateErrorInfo, static_cast<ICreateErrorInfo*>(this)}});
    }

    STDMETHODIMP GetGUID(GUID* guid) override
    {
        if (!guid)
            return E_INVALIDARG;
        *guid = m_guid;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override { return Copy(m_source, source); }
    STDMETHODIMP GetDescription(BSTR* description) override { return Copy(m_description, description); }
    STDMETHODIMP GetHelpFile(BSTR* helpFile) override { return Copy(m_helpFile, helpFile); }
    STDMETHODIMP GetHelpContext(DWORD* context) override
    {
        if (!context)
            return E_INVALIDARG;
        *context = m_helpContext;
        return S_OK;
    }

    STDMETHODIMP SetGUID(REFGUID guid) override
    {
        m_guid = guid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPOLESTR source) override { return Store(m_source, source); }
    STDMETHODIMP SetDescription(LPOLESTR description) override { return Store(m_description, description); }
    STDMETHODIMP SetHelpFile(LPOLESTR helpFile) override { return Store(m_helpFile, helpFile); }
    STDMETHODIMP SetHelpContext(DWORD context) override
    {
        m_helpContext = context;
        return S_OK;
    }

private:
    ~ErrorRecord() = default;

    // An empty text still gives an allocated, empty BSTR, so a null result here means that memory
    // ran out. The caller owns the string.
    static HRESULT Copy(const std::wstring& text, BSTR* out)
    {
        if (!out)
            return E_INVALIDARG;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Null text is stored as an empty string. A failed allocation becomes a result code because an
    // exception must not cross a COM method.
    static HRESULT Store(std::wstring& field, const wchar_t* text)
    {
        try {
            field = text ? text : L"";
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    GUID m_guid = GUID_NULL;

    std::wstring m_source;
    std::wstring m_description;
    std::wstring m_helpFile;
    DWORD m_helpContext = 0;
};

// The thread's record, released when the thread ends.
struct ThreadRecord {
    IErrorInfo* info = nullptr;
    ~ThreadRecord()
    {
        if (info)
            info->Release();
    }
};
thread_local ThreadRecord t_record;

} // namespace platform::error_info_detail

HRESULT CreateErrorInfo(ICreateErrorInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    auto* record = new (std::nothrow) platform::error_info_detail::ErrorRecord();
    *info = record;
    return record ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info)
{
    if (reserved != 0)
        return E_INVALIDARG;
    auto& record = platform::error_info_detail::t_record;
    // The new object is referenced before the old one is released: setting the record that is
    // already in the slot could otherwise drop its last reference and store a dangling pointer. A
    // null info just clears the slot.
    if (info)
        info->AddRef();
    if (record.info)
        record.info->Release();
    record.info = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info)
{
    if (!info || reserved != 0)
        return E_INVALIDARG;
    // The slot's reference passes to the caller, hence neither AddRef nor Release here. A second
    // call without a new SetErrorInfo in between finds null and returns S_FALSE.
    auto& record = platform::error_info_detail::t_record;
    *info = record.info;
    record.info = nullptr;
    return *info ? S_OK : S_FALSE;
}
