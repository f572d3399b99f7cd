/*
 * Ties an object to the notifier's look-change property: registration is held at most once, each
 * notification goes on to PropertyChanged, and destruction ends it.
 */
#include "ctrl/look_follower.h"

#include <string_view>

bool CKQLookFollower::IsLookChange(const wchar_t* name)
{
    // The null test comes first because a wstring_view cannot be built from null.
    return name && std::wstring_view(name) == LookChange;
}

STDMETHODIMP CKQLookFollower::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKqNotifySink) {
        *ppv = static_cast<IKqNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQLookFollower::Notify(const wchar_t* name, ULONG, const VARIANT* values)
{
    // The name is passed on unfiltered.
    return PropertyChanged(name, 1, values);
}

CKQLookFollower::~CKQLookFollower()
{
    StopFollowingLook();
}

void CKQLookFollower::FollowLook()
{
    // A failed registration leaves the flag false, so a later call tries again.
    if (!m_bRegistered)
        m_bRegistered =
            SUCCEEDED(CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 1, LookChange));
}

void CKQLookFollower::StopFollowingLook()
{
    if (m_bRegistered)
        CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 1, LookChange);
    m_bRegistered = FALSE;
}
