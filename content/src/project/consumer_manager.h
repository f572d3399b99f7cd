// Media management's consumer manager as the project manager and the project
// list reach it: the project indexer's monitor roots, the projects it knows
// and the project locks it arbitrates.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

#include <vusk/records.h>

// {C618F564-3E52-11D5-A2F6-08003604371F}
DEFINE_GUID(CLSID_VUSKConsumerManager, 0xC618F564, 0x3E52, 0x11D5, 0xA2, 0xF6, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);
// {12D607ED-E195-4C73-AFC9-08720E8E5D06}
DEFINE_GUID(IID_IVUSKConsumerManager, 0x12D607ED, 0xE195, 0x4C73, 0xAF, 0xC9, 0x08, 0x72, 0x0E, 0x8E, 0x5D, 0x06);
// {84F0B506-608B-429E-985E-8E88EFC7DAA3}
DEFINE_GUID(IID_IVUSKConsumerManager2, 0x84F0B506, 0x608B, 0x429E, 0x98, 0x5E, 0x8E, 0x88, 0xEF, 0xC7, 0xDA, 0xA3);

struct IVUSKConsumerManager : IUnknown {
    STDMETHOD(AddMonitorRoot)(BSTR root) PURE;
    STDMETHOD(RemoveMonitorRoot)(BSTR root) PURE;
    STDMETHOD(GetRoots)(tagVUSKMonitorRootArray* roots) PURE;
    STDMETHOD(GetConsumers)(const void* criteria, tagVUSKChannelConsumerArray* consumers) PURE;
    STDMETHOD(WaitForIndexing)(BSTR* paths, unsigned count, unsigned milliseconds) PURE;

protected:
    ~IVUSKConsumerManager() = default;
};

struct IVUSKConsumerManager2 : IVUSKConsumerManager {
    STDMETHOD(GetProjectInfos)(tagVUSKProjectInfoArray* projects) PURE;
    // Modes: 1 shared, 2 exclusive.
    STDMETHOD(LockProject)(IUnknown* client, BSTR project, unsigned mode, unsigned milliseconds, unsigned* cookie) PURE;
    STDMETHOD(UnlockProject)(unsigned cookie) PURE;

protected:
    ~IVUSKConsumerManager2() = default;
};

namespace dovrik {

// The consumer manager of this machine, as media management registers it
// among the generic objects; E_NOINTERFACE when media management is not
// running in this process.
HRESULT GetConsumerManager(REFIID iid, void** out);

} // namespace dovrik
