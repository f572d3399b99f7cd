// The toolbar commands (see dovrik/toolbars_commands.h).
#pragma once

#include <corbel/command_maps.h>
#include <corbel/generic_objects.h>
#include <dovrik/toolbars_commands.h>

#include <atomic>

namespace dovrik {

class CKQToolbarsCommands final : public CKQBaseCmdMapClient2, public IKQGeneric {
public:
    CKQToolbarsCommands() = default;
    ~CKQToolbarsCommands() override = default;

    // IUnknown and IKQCmdMapClient2 (the base's), IKQGeneric.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override;

    // Registers the object as the client of the customisation command's map
    // and of the complex toolbar commands' map; the second registration's
    // failure wins over the first's.
    STDMETHODIMP Init() override;
    // Ends both registrations, with the same rule for failures.
    STDMETHODIMP Term() override;

    const KQCMDENTRY2* GetCmdEntries() override;

    // "Customize Toolbars...": checks the command and, when the server keeps
    // it checked, runs the host's customisation.
    virtual HRESULT OnCustomizeToolbars(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context);

private:
    std::atomic<LONG> m_refs{1};
};

} // namespace dovrik
