// Media management's consumer manager as the project manager and the project
// list reach it: the project indexer's monitor roots, the projects it knows
// and the project locks it arbitrates.
#pragma once

#include <vusk/consumer_manager.h>

namespace dovrik {

// The consumer manager of this machine, as media management registers it
// among the generic objects; E_NOINTERFACE when media management is not
// running in this process.
HRESULT GetConsumerManager(REFIID iid, void** out);

} // namespace dovrik
