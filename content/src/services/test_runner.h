// The test-command runner (see dovrik/test_runner.h).
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/command_maps.h>
#include <corbel/generic_objects.h>
#include <dovrik/test_runner.h>

#include <string>

namespace dovrik {

// The library file the runner loads (tests point it elsewhere); empty restores the default.
void SetTestLibraryName(const std::wstring& name);

class CUtHelper : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CUtHelper() : m_xGeneric(this), m_xClient(this) {}
    STDMETHODIMP_(ULONG) Release() override;

    virtual HRESULT ClearTexts();
    virtual HRESULT GetReportText(std::wstring& text) const;
    virtual HRESULT GetResultText(std::wstring& text) const;

private:
    class XGeneric final : public COwnedFace<CUtHelper, IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    class XClient final : public COwnedFace<CUtHelper, IKQCmdMapClient2, IID_IKQCmdMapClient2> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP ExecuteCmd(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override;
        STDMETHODIMP GetCmdEnableState(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }
    };
    friend class XGeneric;
    friend class XClient;

    HRESULT Report(const std::wstring& text);
    HRESULT SetFlag(bool verbose, const std::wstring* text);
    HRESULT RunOrList(const char* entry, int type, const wchar_t* marker, const std::wstring* name);

    XGeneric m_xGeneric;
    XClient m_xClient;
    std::wstring m_report;
    std::wstring m_result;
    platform::ComPtr<IKQCmdMapServer2> m_server;
};

} // namespace dovrik
