// The two classes of the mob-chain server that the MXF parser creates by
// class identifier, and the face of its KLV storage.
#pragma once

#include <pirvel/mob_chain.h>

#include <functional>

// The KLV storage of the mob-chain server: the MXF file on disk, with one
// handle for the header metadata and one for the essence. Slots in order;
// the parser uses the first, third, fourth and fifth.
struct IKLVStorage : IUnknown {
    STDMETHOD(OpenForRead)(const wchar_t* path, DWORD fileFlags) PURE;
    STDMETHOD(Slot2)() PURE;
    STDMETHOD(CreateForWrite)(const wchar_t* path, DWORD fileFlags, BOOL essence) PURE;
    STDMETHOD(CloseStorage)() PURE;
    STDMETHOD(GetEssenceHandle)(HANDLE* out) PURE;
    STDMETHOD(Slot6)() PURE;
    STDMETHOD(Slot7)() PURE;
    STDMETHOD(Slot8)() PURE;

protected:
    ~IKLVStorage() = default;
};

// The raw-storage face the mob chain writes the header and footer through:
// {F45FA9E1-7166-11D4-B80D-0000863F2C27}
DEFINE_GUID(IID_ZandorAAFRawStorage, 0xF45FA9E1, 0x7166, 0x11D4, 0xB8, 0x0D, 0x00, 0x00, 0x86, 0x3F, 0x2C, 0x27);

namespace zandor {

// Creation by class identifier; tests put their own classes here.
using MobChainClassFactory = std::function<HRESULT(REFCLSID clsid, REFIID iid, void** out)>;
void SetMobChainClassFactoryForTesting(MobChainClassFactory factory);
HRESULT CreateMobChainClass(REFCLSID clsid, REFIID iid, void** out);

} // namespace zandor
