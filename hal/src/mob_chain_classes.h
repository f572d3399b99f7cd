// The two classes of the mob-chain server that the MXF parser creates by
// class identifier (their faces are the server's, pirvel/mob_chain.h).
#pragma once

#include <pirvel/mob_chain.h>

#include <aafsdk/aaf_interfaces.h>

#include <functional>

namespace zandor {

// Creation by class identifier; tests put their own classes here.
using MobChainClassFactory = std::function<HRESULT(REFCLSID clsid, REFIID iid, void** out)>;
void SetMobChainClassFactoryForTesting(MobChainClassFactory factory);
HRESULT CreateMobChainClass(REFCLSID clsid, REFIID iid, void** out);

} // namespace zandor
