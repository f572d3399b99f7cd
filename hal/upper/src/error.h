// The error object the control hands out for IKQHwError. It lives as long as
// the control; an outside reference to it keeps the control alive.
#pragma once

#include <fennix/hw_control.h>

#include "owner_kept_count.h"

namespace fennix {

class CFENNIXError final : public COwnerKeptCount<CFENNIXHwControl, IKQHwError> {
public:
    explicit CFENNIXError(CFENNIXHwControl* control);
    ~CFENNIXError() override;
    CFENNIXError(const CFENNIXError&) = delete;
    CFENNIXError& operator=(const CFENNIXError&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD(SetErrorCode)(HRESULT code) override;
    STDMETHOD(GetErrorCode)() override;
    STDMETHOD(GetErrorText)(wchar_t** text) override;
    STDMETHOD(ClearErrors)() override;

private:
    CFENNIXHwControl* m_control;
};

} // namespace fennix
