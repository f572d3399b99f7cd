// The part the library's themes share: a COM object that follows the
// current look. Once it calls FollowLook it is registered with the notifier
// for "LookManagerCurrentTheme" until it stops or goes, and every change of
// the look reaches its PropertyChanged.
#pragma once

#include <corbel/com_object.h>
#include <corbel/notifier.h>

#include <platform/com.h>

class CKQLookFollower : public CKQCOMObject, public IKqNotifySink {
public:
    // The property whose change means a new look.
    static constexpr const wchar_t* LookChange = L"LookManagerCurrentTheme";
    // Exactly that name (letter case counts).
    static bool IsLookChange(const wchar_t* name);

    // Answers IKqNotifySink with the sink; every other face as the object does.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    // The notifier's delivery: forwards to PropertyChanged.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    virtual HRESULT PropertyChanged(const wchar_t* name, DWORD kind, const VARIANT* value) = 0;

protected:
    CKQLookFollower() = default;
    ~CKQLookFollower() override;
    void FollowLook();
    // Unregisters (again a no-op); a theme stops before it lets its images go.
    void StopFollowingLook();

private:
    BOOL m_bRegistered = FALSE;
};
