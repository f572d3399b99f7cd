// The process's own running-object table: binding a moniker of the server
// finds the media source already loaded in this process instead of loading a
// second copy. Media sources register themselves under their monikers.
//
// Monikers are compared by their Hash and IsEqual, which are called without
// the table's lock held (they may call into other objects that come back to
// the table); a lookup compares against the registrations it saw and tries
// again when the table changed meanwhile.
#pragma once

#include <platform/moniker.h>

#include <atomic>
#include <mutex>
#include <vector>

class CProcROT final : public IRunningObjectTable {
public:
    // The module's one table, which lives as long as the module.
    static CProcROT& Get();

    CProcROT() = default;
    CProcROT(const CProcROT&) = delete;
    CProcROT& operator=(const CProcROT&) = delete;
    // Releases every registration's moniker and kept-alive object.
    ~CProcROT();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // These count and never destroy the table.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Flags 0, or ROTFLAGS_REGISTRATIONKEEPSALIVE to hold a reference to the
    // object. MK_S_MONIKERALREADYREGISTERED, without registering or writing the
    // cookie, when an equal moniker is registered. Cookies start at 1 and are
    // never reused.
    STDMETHODIMP Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) override;
    // E_INVALIDARG for a cookie that is not registered.
    STDMETHODIMP Revoke(DWORD cookie) override;
    // S_OK when an equal moniker is registered, S_FALSE when not.
    STDMETHODIMP IsRunning(IMoniker* name) override;
    // The registered object with a reference added; MK_E_UNAVAILABLE when none.
    STDMETHODIMP GetObject(IMoniker* name, IUnknown** object) override;
    STDMETHODIMP NoteChangeTime(DWORD cookie, FILETIME* time) override;
    STDMETHODIMP GetTimeOfLastChange(IMoniker* name, FILETIME* time) override;
    STDMETHODIMP EnumRunning(IEnumMoniker** monikers) override;

private:
    struct Registration {
        IMoniker* moniker;
        IUnknown* object;
        DWORD cookie;
        bool keepAlive;
        DWORD bucket;
    };
    // The cookie of the registration whose moniker (in the bucket of `name`'s
    // hash) equals `name`, 0 when none; returns with the lock held so that the
    // answer stays true.
    DWORD FindLocked(IMoniker* name, DWORD bucket, std::unique_lock<std::mutex>& lock);
    std::vector<Registration>::iterator ByCookie(DWORD cookie);

    std::atomic<LONG> m_refCount{0};
    std::mutex m_lock;
    std::vector<Registration> m_registrations;
    DWORD m_nextCookie = 1;
    // Changes with every registration and revocation.
    unsigned long m_generation = 0;
};
