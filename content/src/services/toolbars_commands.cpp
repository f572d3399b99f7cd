#include "services/toolbars_commands.h"

#include <corbel/class_factory.h>
#include <corbel/command_state.h>
#include <corbel/desktop.h>
#include <ctrl/command_toolbar.h>

#include <platform/com.h>

namespace dovrik {

namespace {

using platform::ComPtr;

const KQCMDENTRY2 kToolbarCommands[] = {
    {&KQCMDMAP_ToolbarCustomize, &KQCMD_ToolbarCustomize,
     static_cast<KQCMDHANDLER2>(&CKQToolbarsCommands::OnCustomizeToolbars)},
    {&GUID_NULL, &GUID_NULL, nullptr},
};

// The later result's failure first, then the earlier one's.
HRESULT Combined(HRESULT first, HRESULT second)
{
    if (FAILED(second))
        return second;
    return FAILED(first) ? first : S_OK;
}

} // namespace

STDMETHODIMP CKQToolbarsCommands::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    const HRESULT hr = CKQBaseCmdMapClient2::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    if (riid != IID_IKQGeneric)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQGeneric*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQToolbarsCommands::Release()
{
    return CKqClassFactory<CKQToolbarsCommands, 1, 0>::ReleaseSingle(this, m_refs);
}

const KQCMDENTRY2* CKQToolbarsCommands::GetCmdEntries()
{
    return kToolbarCommands;
}

STDMETHODIMP CKQToolbarsCommands::Init()
{
    InitializeCmdCollection();
    const HRESULT customize = KQRegisterCmdMapClientNotifySink2(KQCMDMAP_ToolbarCustomize, this);
    const HRESULT complex = KQRegisterCmdMapClientNotifySink2(KQCMDMAP_ComplexToolbar, this);
    return Combined(customize, complex);
}

STDMETHODIMP CKQToolbarsCommands::Term()
{
    const HRESULT customize = KQUnRegisterCmdMapClientNotifySink(KQCMDMAP_ToolbarCustomize);
    const HRESULT complex = KQUnRegisterCmdMapClientNotifySink(KQCMDMAP_ComplexToolbar);
    return Combined(customize, complex);
}

HRESULT CKQToolbarsCommands::OnCustomizeToolbars(REFGUID cmdMap, REFGUID cmd, IKQExecContext*)
{
    ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr))
        return hr;
    if (!server)
        return E_UNEXPECTED;
    // What the server reads back decides, not what was asked of it.
    server->SetCommandState(cmdMap, cmd, KQCMDSTATE_CHECKED, KQCMDSTATE_CHECKED);
    DWORD state = 0;
    hr = server->QueryCommandState(cmdMap, cmd, &state);
    if (FAILED(hr))
        return hr;
    if (!(state & KQCMDSTATE_CHECKED))
        return S_OK;
    // The host's customisation is a command of its old command-map face,
    // run through that face's first operation with no arguments.
    ComPtr<IKQDesktop> legacy;
    hr = KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, legacy.put_void());
    if (FAILED(hr))
        return hr;
    if (!legacy)
        return E_UNEXPECTED;
    hr = legacy->CreateView(KQCMD_LegacyCustomizeToolbars, nullptr, FALSE);
    return FAILED(hr) ? hr : S_OK;
}

} // namespace dovrik
