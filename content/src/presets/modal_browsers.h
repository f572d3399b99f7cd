// The modal file browser and preset browser as objects other modules create
// by class identifier: texts and entries are set on them, the browse call
// shows the browser, and the chosen texts come back within the caller's
// buffers. Without a user (no application, or a run without user interface)
// every browse answers cancel.
#pragma once

#include <corbel/presets.h>
#include <platform/simple_object.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik {

// One entry of a browser's check list.
struct tagQKQCheckList {
    LONG id;
    std::wstring text;
    LONG value;
};

// The browser's answer for a cancel.
constexpr HRESULT KQ_E_BROWSE_CANCELLED = E_FAIL;

class CKQModalBrowser final : public platform::CountedObject<E_INVALIDARG, IKQModalBrowser, IID_IKQModalBrowser> {
public:
    CKQModalBrowser();
    ~CKQModalBrowser() override;

    STDMETHODIMP BrowseOpen(wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength) override;
    STDMETHODIMP BrowseSave(wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength) override;
    STDMETHODIMP SetTitle(const wchar_t* title) override;
    STDMETHODIMP SetFilter(const wchar_t* filter) override;
    STDMETHODIMP AddEntry(ULONG reserved, LONG id, const wchar_t* text, LONG value) override;
    STDMETHODIMP GetFirstEntryId(ULONG reserved, LONG* id) override;

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

private:
    HRESULT Browse(bool save, wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength);

    BOOL m_moduleLocked;
    std::wstring m_filter;
    std::wstring m_title;
    std::vector<tagQKQCheckList> m_entries;
};

class CKQPresetBrowser final : public platform::CountedObject<E_INVALIDARG, IKQPresetBrowser, IID_IKQPresetBrowser> {
public:
    CKQPresetBrowser();
    ~CKQPresetBrowser() override;

    STDMETHODIMP BrowseLoad(wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength, wchar_t* extra,
                            ULONG extraLength, IKQPreset** preset) override;
    STDMETHODIMP BrowseSave(wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength, wchar_t* extra,
                            ULONG extraLength, IKQPreset** preset) override;
    STDMETHODIMP SetFamily(const GUID* family) override;
    STDMETHODIMP SetObjectClass(const GUID* objectClass) override;
    STDMETHODIMP SetFilter(const wchar_t* filter) override;
    STDMETHODIMP AddEntry(ULONG reserved, LONG id, const wchar_t* text, LONG value) override;
    STDMETHODIMP GetFirstEntryId(ULONG reserved, LONG* id) override;

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

private:
    HRESULT Browse(bool save, wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength, wchar_t* extra,
                   ULONG extraLength, IKQPreset** preset);

    BOOL m_moduleLocked;
    GUID m_family = GUID_NULL;
    GUID m_objectClass = GUID_NULL;
    // A copy: the caller's text may be gone by the time the browser runs.
    std::wstring m_filter;
    std::vector<tagQKQCheckList> m_entries;
};

} // namespace dovrik
