// The file monitor: watches one file through its folder and reports when the
// file's attributes or last-write time change, and when it is gone, after
// which it ends.
#pragma once

#include "monitor/monitor_base.h"

namespace dovrik {

class CKQFileMonitor final : public CKQMonitorBase {
public:
    CKQFileMonitor(IKQFolderListener* listener, std::wstring path, DWORD interval, DWORD flags);
    ~CKQFileMonitor() override;

    // STG_E_FILENOTFOUND when the file is missing.
    HRESULT Start() override;

protected:
    HRESULT MainLoop() override;

private:
    int m_notify = -1; // made by Start, closed by the thread when it ends
    DWORD m_attributes = 0;
    KQFileTime m_lastWrite = 0;
};

} // namespace dovrik
