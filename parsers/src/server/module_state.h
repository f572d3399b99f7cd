// Module-wide state of the parser server: the count of live objects, class
// factories and server locks that decides whether the module may be unloaded.
#pragma once

#include <platform/com.h>

namespace harlen {

void LockModule();
void UnlockModule();
LONG ModuleCount();

// Raises the module count for the lifetime of the object that holds it.
class ModuleReference {
public:
    ModuleReference() { LockModule(); }
    ~ModuleReference() { UnlockModule(); }
    ModuleReference(const ModuleReference&) = delete;
    ModuleReference& operator=(const ModuleReference&) = delete;
};

} // namespace harlen
