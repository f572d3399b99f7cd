// The script manager: the process's scripting service. It loads the type
// libraries of the installation folders, keeps a small cache of loaded script
// hosts by script file, and translates enumeration values to names and back.
#pragma once

#include "module_lock.h"
#include "script_object.h"

#include <corbel/class_factory.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <dovrik/scripting.h>

#include <map>
#include <string>

namespace dovrik {

// The installation folder that the value of the coexistence record of the
// executable's folder names: every non-empty "|"-separated piece followed by
// "\". `folder` has room for `size` characters; E_FAIL when the executable's
// path, the record or the value cannot be read, or the result does not fit.
HRESULT KQScriptGetInstallFolder(const wchar_t* valueName, wchar_t* folder, std::size_t size);
// The last step alone: 'C:|A||B' gives 'C:\A\B\'; a leading "|" (the root of
// a folder here) stays as a leading "\". E_FAIL when it does not fit.
HRESULT KQScriptFolderFromRegistryText(const wchar_t* text, wchar_t* folder, std::size_t size);

// A loaded host kept for a script file; its end closes the host.
class CKQScriptCacheEntry final : public CKQScriptObject<IKQScriptCacheEntry, IID_IKQScriptCacheEntry> {
public:
    CKQScriptCacheEntry(IKQScriptHost* host, IDispatch* dispatch);
    ~CKQScriptCacheEntry() override;

    STDMETHODIMP GetStamp(ULONG* stamp) override;
    STDMETHODIMP GetFileTime(ULONGLONG* time) override;
    STDMETHODIMP GetHost(IKQScriptHost** host) override;
    STDMETHODIMP GetDispatch(IDispatch** dispatch) override;
    STDMETHODIMP SetFileTime(ULONG low, ULONG high) override;
    STDMETHODIMP SetStamp(ULONG stamp) override;

private:
    ULONG m_stamp = 0;
    ULONG m_timeLow = 0;
    ULONG m_timeHigh = 0;
    IDispatch* m_dispatch;
    IKQScriptHost* m_host;
};

class CKQScriptManager final : public CKQCOMObject,
                               public IKQGeneric,
                               public IKqNotifySink,
                               public IKQScriptCache,
                               public IKQScriptEnumHelper {
public:
    CKQScriptManager() = default;
    ~CKQScriptManager() override;
    CKQScriptManager(const CKQScriptManager&) = delete;
    CKQScriptManager& operator=(const CKQScriptManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    STDMETHODIMP AddEntry(const wchar_t* path, IKQScriptCacheEntry* entry) override;
    STDMETHODIMP FindEntry(const wchar_t* path, IKQScriptCacheEntry** entry) override;
    STDMETHODIMP RemoveEntry(const wchar_t* path) override;

    STDMETHODIMP GetEnumName(const wchar_t* type, LONG value, BSTR* name) override;
    STDMETHODIMP GetEnumValue(const wchar_t* type, const wchar_t* constant, LONG* value) override;
    STDMETHODIMP GetTypeLibCollection(IKQScriptTypeLibCollection** collection) override;
    STDMETHODIMP GetTypeInfoCollection(IKQScriptTypeInfoCollection** collection) override;

private:
    // The type named so, through an alias once; its attributes to release with it.
    HRESULT ResolveType(const wchar_t* type, ITypeInfo** info, TYPEATTR** attr);
    void ReleaseEntries();

    ScriptingModuleLock m_moduleLock;
    ULONG m_capacity = 0;
    std::map<std::wstring, IKQScriptCacheEntry*> m_cache;
    IKQScriptTypeInfoCollection* m_typeInfos = nullptr;
    IKQScriptTypeLibCollection* m_typeLibs = nullptr;
};

// One manager per process; its second construction step runs after creation.
class ScriptManagerFactory : public CKqClassFactory<CKQScriptManager, 1, 0> {
public:
    using CKqClassFactory::CKqClassFactory;
    HRESULT CreateObject(CKQScriptManager** out) override;
};

} // namespace dovrik
