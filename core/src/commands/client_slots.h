// Objects the desktop calls back (command-map clients, room clients) are
// kept as interface values of the current-properties manager, named by a
// GUID in registry form.
#pragma once

#include <platform/com.h>

namespace corbel {

// Stores `client` under the GUID (the manager keeps its own reference) and
// answers the manager lookup's result; the store's own result is not asked.
HRESULT StoreClientSlot(const GUID& key, IUnknown* client);
// Reads the value and, when it holds an interface, lets go of it and stores
// an empty interface value in its place; answers the read's result.
HRESULT ClearClientSlot(const GUID& key);

} // namespace corbel
