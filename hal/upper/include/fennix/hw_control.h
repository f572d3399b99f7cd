// The video HAL's control object as far as the module needs it: the shared
// instance the class factory hands out, and the error collection that every
// part of the HAL reports into and clients read through IKQHwError.
#pragma once

#include <corbel/class_factory.h>
#include <corbel/hal_records.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

// {B7A7CC11-1B05-11D1-8BF8-080036030E03}
DEFINE_GUID(CLSID_KQVideoHal, 0xB7A7CC11, 0x1B05, 0x11D1, 0x8B, 0xF8, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);

// The lower HAL refused to start: the user lacks the privileges it needs.
constexpr HRESULT KQHW_E_PRIVILEGES = static_cast<HRESULT>(0xD62E341D);

namespace fennix {

// The module lock count behind DllCanUnloadNow.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// The text of error id 1 to 67, null for any other id.
const wchar_t* ErrorString(UINT id);

class CFENNIXError;
class CFENNIXHwControl;

// The HAL's class factory: one control per process while it lives.
using CFENNIXHwControlFactory = CKqClassFactory<CFENNIXHwControl, 1, 0>;
// The module lock count the factory and the HAL's objects share.
LONG* ModuleLock();

class CFENNIXHwControl final : public IUnknown {
public:
    CFENNIXHwControl();
    ~CFENNIXHwControl();

    // The process's one control with a reference added, made on first use;
    // null without memory.
    static CFENNIXHwControl* CreateSharedInstance();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // Replaces whatever was collected by the text of id; returns 0.
    HRESULT SetError(UINT id, HRESULT code);
    // Appends the text of id (once until cleared) or the given text (unless
    // already collected). The text is task memory and is always freed; the
    // caller's pointer is cleared.
    HRESULT AddErrorMessage(UINT id, wchar_t** text, HRESULT code);
    HRESULT ClearErrors();
    // Returns the previous switch.
    BOOL SetErrorCollection(BOOL on);

    // The stream description of the current output format: S_FALSE (and a
    // zeroed record) before one is chosen.
    HRESULT GetVideoStorageFormat(tagKQHwVideoStorageFormat* out);
    // Records the output format the format change settled on.
    void SetCurrentStorageFormat(const tagKQHwVideoStorageFormat& format);

    // Read by the error object.
    HRESULT FirstErrorCode();
    void SetFirstErrorCode(HRESULT code);
    // The collected text in task memory, null when empty.
    HRESULT CopyErrorText(wchar_t** out);

private:
    CFENNIXHwControl(const CFENNIXHwControl&) = delete;
    CFENNIXHwControl& operator=(const CFENNIXHwControl&) = delete;

    std::atomic<LONG> m_refs{1};
    std::recursive_mutex m_lock;
    CFENNIXError* m_error = nullptr;
    BOOL m_collect = TRUE;
    HRESULT m_firstError = 0;
    std::wstring m_errorText;
    std::set<UINT> m_reportedIds;
    tagKQHwVideoStorageFormat m_storageFormat{};
    bool m_hasStorageFormat = false;
};

} // namespace fennix
