// The live-object count of the OpenEXR server: factories, parsers, stream
// parsers and server locks keep the library loaded.
#pragma once

#include <platform/com.h>

namespace olvaris {

void LockModule();
void UnlockModule();
LONG ModuleCount();

class ModuleReference {
public:
    ModuleReference() { LockModule(); }
    ~ModuleReference() { UnlockModule(); }
    ModuleReference(const ModuleReference&) = delete;
    ModuleReference& operator=(const ModuleReference&) = delete;
};

} // namespace olvaris
