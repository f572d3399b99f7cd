// The command-map client of the active project content: the viewer's
// field-display commands and the working-resolution commands, their enabled
// and checked states kept in step with the project's properties.
#pragma once

#include "owned_face.h"

#include <corbel/command_maps.h>
#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/hal_records.h>
#include <corbel/notifier.h>
#include <platform/simple_object.h>

#include <atomic>

namespace dovrik {

// {56243E50-1E2E-11D1-B69F-00A024191AE0}
DEFINE_GUID(KQCMDMAP_ContentCommands, 0x56243E50, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(KQCMD_FullWorkingRes, 0x56243E51, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(KQCMD_HalfWorkingRes, 0x56243E52, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(KQCMD_QuarterWorkingRes, 0x56243E53, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(KQCMD_FieldsDisplay0, 0x56243E54, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(KQCMD_FieldsDisplay1, 0x56243E55, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
DEFINE_GUID(KQCMD_FieldsDisplay2, 0x56243E56, 0x1E2E, 0x11D1, 0xB6, 0x9F, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {9F283096-CEE5-4DCA-B002-E25F271EF980}
DEFINE_GUID(KQCMD_HDWorkingRes, 0x9F283096, 0xCEE5, 0x4DCA, 0xB0, 0x02, 0xE2, 0x5F, 0x27, 0x1E, 0xF9, 0x80);

// Get hands out the shared client, and Init ties it to the current content. Commands arrive
// through ExecuteCmd, which writes properties to the content; property changes come back through
// the sink to PropertyChanged, which sets the states on the command server. Term lets go of both
// server and content.
class CKQContentCommandMap final : public platform::RefCounted<IKQCmdMapClient2, IKQGeneric> {
public:
    // The process's one client, made on the first request.
    static HRESULT Get(REFIID iid, void** out);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP ExecuteCmd(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override;
    // States are pushed to the server as they change, so there is nothing to answer when asked for
    // one.
    STDMETHODIMP GetCmdEnableState(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    HRESULT PropertyChanged(const wchar_t* name, const VARIANT* value);

private:
    CKQContentCommandMap();
    ~CKQContentCommandMap() override;
    CKQContentCommandMap(const CKQContentCommandMap&) = delete;
    CKQContentCommandMap& operator=(const CKQContentCommandMap&) = delete;

    // Given to the notifier directly; it answers no other interface.
    class XSink final : public IKqNotifySink {
    public:
        explicit XSink(CKQContentCommandMap* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        // The sink is a member of the client and has no count of its own. A reference to it is a
        // reference to the client, which keeps both alive together.
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    private:
        // Not counted; the sink can't outlive the object that contains it.
        CKQContentCommandMap* m_owner;
    };

    void Disable(REFGUID cmd, bool disabled);
    void Check(REFGUID cmd, bool checked);
    HRESULT SetWorkingResolution(REFGUID cmd);

    // Owned; null until the server has been obtained and again after Term. Disable and Check do
    // nothing while it is null.
    IKQCmdMapServer2* m_server = nullptr;
    // Owned reference to the content of the last Init; null before that and after Term.
    IKQContent* m_content = nullptr;
    // Capability bits read in Init and tested against kFieldMasks; 0 allows no field command.
    DWORD m_fieldCaps = 0;
    BOOL m_hasHD = FALSE;
    // The format in use before the latest switch of raster, kept so that switching back can
    // restore it. All zero until the first switch.
    tagKQHwVideoStorageFormat m_lastFormat{};
    XSink m_xSink;
};

} // namespace dovrik
