// corbel's module object: made when the library is loaded into a process and
// torn down when it is unloaded. It owns the module's private heap and one
// module-wide lock, keeps the module handle, initialises the property
// dictionary and puts the paths of the media-core family into the
// environment.
#pragma once

#include <platform/sync.h>
#include <platform/wintypes.h>

class CKQSDKApp {
public:
    CKQSDKApp();
    ~CKQSDKApp();
    CKQSDKApp(const CKQSDKApp&) = delete;
    CKQSDKApp& operator=(const CKQSDKApp&) = delete;

    // TRUE when the module is ready.
    BOOL InitInstance();
    int ExitInstance();

    // The one module object of the loaded library.
    static CKQSDKApp& Get();
    HANDLE GetModuleHeap() const { return m_heap; }
    HINSTANCE GetInstanceHandle() const { return m_instance; }
    CRITICAL_SECTION* GetModuleLock() { return m_lockReady ? &m_lock : nullptr; }

private:
    HANDLE m_heap = nullptr;
    HINSTANCE m_instance = nullptr;
    CRITICAL_SECTION m_lock{};
    bool m_lockReady = false;
};

// Puts "<application path variable>=<application path>" and
// "BRAMELPATH=<family path>" from the coexistence record into the process
// environment ('|' becoming '\'), then adds the family's client library to
// "CLASSPATH". S_FALSE when there is no record (nothing is changed).
HRESULT KQSetUpFamilyEnvironment();
