// The base of the tests' monikers: counted references that never free, and
// every operation E_NOTIMPL until a test moniker gives it a meaning.
#pragma once

#include <platform/moniker.h>

namespace ovt_test {

// A derived moniker overrides just the operations its test needs. The stubs leave their out
// parameters untouched, so a caller must initialise its own variables before the call.
class MonikerDouble : public IMoniker {
public:
    virtual ~MonikerDouble() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Just these two interfaces are granted. A query for IPersistStream fails, although its
        // methods are implemented here.
        if (riid == IID_IUnknown || riid == IID_IMoniker) {
            *ppv = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The new count is returned so that a test can read how many references are held, by calling
    // this and then Release.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Reaching zero destroys nothing, which lets a test keep the moniker on the stack. In return
    // the object must outlive everything that holds a pointer to it.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    // The one stub with a real answer: S_FALSE means there are no unsaved changes.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

    // Starts at 1 for the creator's own reference, so a count of 2 means that one other holder
    // exists.
    ULONG m_refs = 1;
};

} // namespace ovt_test
