// The viewer's settings for scripts: one dispatch object per viewer that
// reads and writes them by name or identifier through the viewer's setters,
// so every change reaches the viewer's property-notify sinks.
#pragma once

#include <glaver/viewer.h>

#include <corbel/common_dispatch.h>
#include <platform/simple_object.h>

DEFINE_GUID(IID_IKQViewerAutomation, 0x6A1F0C52, 0x3E7B, 0x4C19, 0x9D, 0x0E, 0x51, 0xB2, 0x7A, 0x44, 0x13, 0x8C);

class CKQViewerAutomation final : public platform::RefCounted<CKQCommonDispatch> {
public:
    // Holds a reference on the viewer.
    explicit CKQViewerAutomation(CKQViewer* viewer);
    ~CKQViewerAutomation() override;
    CKQViewerAutomation(const CKQViewerAutomation&) = delete;
    CKQViewerAutomation& operator=(const CKQViewerAutomation&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    const CKQCommonDispatchEntry* GetDispatchTable() override { return m_table; }
    GUID GetTypeLibID() override { return GUID_NULL; }
    WORD GetTypeLibMajorVersion() override { return 1; }
    WORD GetTypeLibMinorVersion() override { return 0; }
    GUID GetDispatchIID() override { return IID_IKQViewerAutomation; }
    const KQDISPATCH_NAME* GetDispatchNames() override;

private:
    HRESULT Get(DISPID id, VARIANT* result);
    HRESULT Put(DISPID id, DISPPARAMS* params);
    HRESULT Call(DISPID id, DISPPARAMS* params, VARIANT* result);

    CKQViewer* m_viewer;
    CKQCommonDispatchEntry m_table[2];
};
