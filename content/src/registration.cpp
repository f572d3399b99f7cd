// What the module writes to the registry and removes from it. Classes are
// registered in the order of the module's registration chain; a class joins
// it when the module serves it.
#include "module.h"

#include "class_table.h"
#include "plugin_folders.h"

#include <corbel/generic_objects.h>
#include <corbel/preference_defaults.h>
#include <corbel/ro_string.h>

#include <kestral/com_registration.h>

namespace dovrik {

namespace {

// The first failure of the steps whose results are remembered.
class Outcome {
public:
    void Remember(HRESULT hr)
    {
        m_last = hr;
        if (FAILED(hr) && SUCCEEDED(m_firstFailure))
            m_firstFailure = hr;
    }
    HRESULT Result() const { return FAILED(m_firstFailure) ? m_firstFailure : m_last; }

private:
    HRESULT m_firstFailure = S_OK;
    HRESULT m_last = S_OK;
};

HRESULT RegisterDefault(const wchar_t* name, const VARIANT& value, unsigned long persistable)
{
    return KQRegisterPreferenceDefaultValue(name, &value, persistable, ModuleInstance(), 0);
}

} // namespace

} // namespace dovrik

STDAPI DllRegisterServer()
{
    using namespace dovrik;
    HINSTANCE module = ModuleInstance();
    Outcome outcome;

    outcome.Remember(KSRegisterCOMObject(CLSID_KQGlobalErrorManager, module, L"KQ Global Error Manager"));
    KQRegisterGenericObj(CLSID_KQGlobalErrorManager, L"KQ Global Error Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQLUTManager, module, L"KQ LUT Manager"));
    KQRegisterGenericObj(CLSID_KQLUTManager, L"KQ LUT Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQFolderMonitor, module, L"KQ Folder Monitor"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQProjectManager, module, L"KQ Project Manager"));
    KQRegisterGenericObj(CLSID_KQProjectManager, L"KQ Project Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQContent, module, L"KQ Content"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQMasterClip, module, L"KQ Master Clip Content"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQContentThirdKind, module, L"KQ Content (third kind)"));

    // A failure in this chain ends registration.
    CKQROString name(module, IDS_XTHREAD_NOTIFIER);
    HRESULT hr = KSRegisterCOMObject(CLSID_KQXThreadNotifier, module, name);
    if (FAILED(hr))
        return hr;
    name.LoadStringW(module, IDS_NOTIFICATION_MANAGER);
    if (FAILED(hr = KQRegisterGenericObj(CLSID_KqNotifier, name, TRUE, module)))
        return hr;
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KqNotifier, module, name)))
        return hr;
    name.LoadStringW(module, IDS_CURRENT_PROPERTIES_MANAGER);
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KQCurrentProperties, module, name)))
        return hr;
    outcome.Remember(hr);

    RegisterQVTPlugInFolders();

    VARIANT layout;
    VariantInit(&layout);
    layout.vt = VT_BSTR;
    layout.bstrVal = SysAllocString(L"Classic Layouts");
    RegisterDefault(L"KQ Layout Preferences", layout, 1);
    VariantClear(&layout);

    VARIANT dumps;
    VariantInit(&dumps);
    dumps.vt = VT_I4;
    dumps.lVal = 21;
    RegisterDefault(L"KQ_MiniDump_Max_File", dumps, 0);

    return outcome.Result();
}

STDAPI DllUnregisterServer()
{
    using namespace dovrik;
    HINSTANCE module = ModuleInstance();
    HRESULT result = S_OK;
    auto step = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    };
    step(KSUnregisterCOMObject(CLSID_KQGlobalErrorManager));
    step(KQUnRegisterGenericObj(CLSID_KQGlobalErrorManager, module));
    step(KSUnregisterCOMObject(CLSID_KQLUTManager));
    step(KQUnRegisterGenericObj(CLSID_KQLUTManager, module));
    step(KSUnregisterCOMObject(CLSID_KQFolderMonitor));
    step(KSUnregisterCOMObject(CLSID_KQProjectManager));
    step(KQUnRegisterGenericObj(CLSID_KQProjectManager, module));
    step(KSUnregisterCOMObject(CLSID_KQContent));
    step(KSUnregisterCOMObject(CLSID_KQMasterClip));
    step(KSUnregisterCOMObject(CLSID_KQContentThirdKind));
    step(KSUnregisterCOMObject(CLSID_KQXThreadNotifier));
    step(KQUnRegisterGenericObj(CLSID_KqNotifier, module));
    step(KSUnregisterCOMObject(CLSID_KqNotifier));
    step(KSUnregisterCOMObject(CLSID_KQCurrentProperties));
    KQUnRegisterPreferenceDefaultValue(L"KQ Layout Preferences", module);
    KQUnRegisterPreferenceDefaultValue(L"KQ_MiniDump_Max_File", module);
    return result;
}
