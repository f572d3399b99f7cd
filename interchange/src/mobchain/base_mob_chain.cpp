// The base mob chain: its binding works; its writing operations need the
// container, mob and descriptor operations of the container layer and answer
// E_NOTIMPL until those exist.
#include "mobchain/mob_chain.h"
#include "tessel/module_entry.h"

namespace HJ {

namespace {

class BaseMobChain final : public virtual BaseMobChainIF, public virtual Unknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        TESSEL_ANSWER(BaseMobChainIF)
        return Unknown::QueryInterface(iid, out);
    }
    HRESULT SetMobChainInfo(MobChainInfoIF* info) override
    {
        m_info = info;
        return S_OK;
    }
    HRESULT WriteMobChain(ContainerIF* container, LONG, MobID*, LONG) override
    {
        return container ? E_NOTIMPL : E_POINTER;
    }
    HRESULT WriteEssenceFileMob(ContainerIF* container, LONG, LONG, const ULONG*) override
    {
        return container ? E_NOTIMPL : E_POINTER;
    }
    HRESULT CompleteEssenceFile(ContainerIF* container, ULONG, LONGLONG, LONGLONG, const BYTE*) override
    {
        return container ? E_NOTIMPL : E_POINTER;
    }

private:
    IFPtr<MobChainInfoIF> m_info;
};

} // namespace

HRESULT CreateBaseMobChain(BaseMobChainIF** out)
{
    return CreateAndQuery<BaseMobChain>(IID_BaseMobChainIF, reinterpret_cast<void**>(out));
}

} // namespace HJ
