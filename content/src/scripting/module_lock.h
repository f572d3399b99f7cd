// Objects of the scripting classes hold the module for their lifetime.
#pragma once

#include "module.h"

#include <atomic>

namespace dovrik {

class ScriptingModuleLock {
public:
    ScriptingModuleLock() { std::atomic_ref<LONG>(*ModuleLockCount()).fetch_add(1); }
    ~ScriptingModuleLock() { std::atomic_ref<LONG>(*ModuleLockCount()).fetch_sub(1); }
    ScriptingModuleLock(const ScriptingModuleLock&) = delete;
    ScriptingModuleLock& operator=(const ScriptingModuleLock&) = delete;
};

} // namespace dovrik
