// The generic-object registry: process-wide singletons of the media-core
// modules, each named by its class identifier, created on first query,
// initialised when created and terminated in reverse order of creation; and
// object creation by class identifier through one cached class factory per
// class.
//
// Entries come from the registry key "Desktop Generic Object" (read by
// KQInitGenericObjects from the application's and the family's version keys)
// or from KQSetGenericObject. A program calls KQInitGenericObjects once at
// start-up and KQTermGenericObjects once at shut-down.
#pragma once

#include <platform/com.h>

// {A845DF60-55EE-11CF-86B3-00AA006297D6}
DEFINE_GUID(IID_IKQGeneric, 0xA845DF60, 0x55EE, 0x11CF, 0x86, 0xB3, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// The interface of every generic object.
struct IKQGeneric : IUnknown {
    STDMETHOD(Init)() PURE;
    STDMETHOD(Term)() PURE;

protected:
    ~IKQGeneric() = default;
};

// Builds the tables and reads the registry entries: S_OK, S_FALSE when already
// initialised, or the failure of building the version keys (the registry then
// counts as initialised all the same).
HRESULT KQInitGenericObjects();
// Initialises when needed and creates every entry that is neither delayed nor
// created; S_FALSE when already loaded.
HRESULT KQLoadGenericObjects();
// The entry's object, created and initialised on first use, asked for `riid`.
// E_POINTER; E_FAIL for an unknown class or an object that cannot be created.
// A query made while another thread initialises the object waits for it.
HRESULT KQQueryGenericObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT KQQueryGenericObject(REFCLSID clsid, IUnknown** ppv);
// S_OK when the entry's object exists and is initialised, S_FALSE when it
// does not, E_FAIL when there is no entry.
HRESULT KQGenericObjectIsInstantiated(REFCLSID clsid);
// Makes sure the entry exists and, with an object, installs and initialises it.
HRESULT KQSetGenericObject(REFCLSID clsid, BOOL flushWhenReset, IUnknown* object);
// Terminates the objects of the entries marked flush-when-reset (re-created by their next query).
HRESULT KQFlushGenericObjects();
// Terminates every object from the last created to the first, empties the
// tables, releases the cached class factories and ends the component-framework
// host with its plug-in libraries. S_FALSE when not initialised.
HRESULT KQTermGenericObjects();
// Creates an object through the class's cached factory (loading its server
// on first use). E_UNEXPECTED before initialisation or after termination
// unless the factory is cached.
HRESULT KQCoCreateInstance(REFCLSID clsid, REFIID riid, void** ppv);

// Registry entries under the registering module's key of category "Desktop Generic Object".
HRESULT KQRegisterGenericObj(REFCLSID clsid, const wchar_t* name, BOOL delayedLoad, HINSTANCE module);
HRESULT KQRegisterGenericObjEx(REFCLSID clsid, const wchar_t* name, BOOL flushWhenReset, REFGUID container,
                               HINSTANCE module);
HRESULT KQUnRegisterGenericObj(REFCLSID clsid, HINSTANCE module);
HRESULT KQUnRegisterGenericObjEx(REFCLSID clsid, HINSTANCE module);
