// What the module writes to the registry and removes from it. Classes are
// registered in the order of the module's registration chain; a class joins
// it when the module serves it.
#include "module.h"

#include "class_table.h"
#include "plugin_folders.h"
#include "presets/preset_registration.h"
#include "scripting/script_registration.h"

#include <corbel/class_registration.h>
#include <dovrik/cache_manager.h>
#include <corbel/generic_objects.h>
#include <corbel/preference_defaults.h>
#include <corbel/property_frame.h>
#include <corbel/user_preferences.h>
#include <corbel/ro_string.h>

#include <kestral/com_registration.h>

namespace dovrik {

namespace {

// The first failure of the steps whose results are remembered.
class Outcome {
public:
    // Keeps the first failure and lets later steps run on. After S_OK, E_FAIL, E_ACCESSDENIED and
    // S_OK in that order, Result() gives E_FAIL: the second failure finds m_firstFailure already
    // set, and the final success changes only m_last.
    void Remember(HRESULT hr)
    {
        // Stored for successes too, so a success code other than S_OK, such as S_FALSE, can come
        // out of Result() when nothing failed.
        m_last = hr;
        if (FAILED(hr) && SUCCEEDED(m_firstFailure))
            m_firstFailure = hr;
    }
    // A remembered failure wins over anything that came after it; without one, the answer is the
    // code of the latest step.
    HRESULT Result() const { return FAILED(m_firstFailure) ? m_firstFailure : m_last; }

private:
    // S_OK here means that no failure has been seen yet, which is what the test in Remember relies
    // on.
    HRESULT m_firstFailure = S_OK;
    HRESULT m_last = S_OK;
};

// Writes one preference default under this module. The value goes by address and stays the
// caller's, so the caller clears whatever it holds after the call.
HRESULT RegisterDefault(const wchar_t* name, const VARIANT& value, unsigned long persistable)
{
    return KQRegisterPreferenceDefaultValue(name, &value, persistable, ModuleInstance(), 0);
}

} // namespace

} // namespace dovrik

// Runs in stages that treat failure differently. The deparser class, the type library and the
// later chain that reuses hr stop registration at once. The long list between them goes on after a
// failure and reports the first one at the end. Steps called without looking at their result
// cannot change what is returned. Nothing is rolled back on an early return, so entries already
// written stay in the registry. A new class should go into the stage whose failure rule suits it.
STDAPI DllRegisterServer()
{
    using namespace dovrik;
    HINSTANCE module = ModuleInstance();
    // Shared by the long list and by the script classes near the end; an early return does not
    // consult it.
    Outcome outcome;

    // The deparser of recorded scripts: its language entry does not count, its class does.
    wchar_t language[] = L"VBScript";
    KQRegisterScriptDeparser(CLSID_QBVBScriptDeparser, language, module);
    // Nothing is remembered yet, so this code is returned directly and none of the later entries
    // are written.
    if (HRESULT hr = KSRegisterCOMObject(CLSID_QBVBScriptDeparser, module, L"QBVBScriptDeparser Class"); FAILED(hr))
        return hr;
    // The automation library the dictionary's class key names; without it scripts cannot bind.
    if (HRESULT hr = KQRegisterTypeLib(kTypeLibraryFile, module); FAILED(hr))
        return hr;

    // From here a failing class does not keep the following ones from being registered; its code
    // waits in outcome until the end.
    outcome.Remember(KSRegisterCOMObject(CLSID_KQTextExpression, module, L"KQ Expression"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQPropertiesManager, module, L"Properties Manager"));
    // The generic object entry is written besides the COM class entry, and its result is dropped
    // here. A failure in it therefore goes unreported, unlike the generic entries of the later
    // chain.
    KQRegisterGenericObj(CLSID_KQPropertiesManager, L"Properties Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQExpressionUndo, module, L"KQ Expression Undo"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQTextExpressionPPG, module, L"KQ Expression Page"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQFamiliesManager, module, L"KQ Families Manager"));
    KQRegisterGenericObj(CLSID_KQFamiliesManager, L"KQ Families Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQGlobalErrorManager, module, L"KQ Global Error Manager"));
    KQRegisterGenericObj(CLSID_KQGlobalErrorManager, L"KQ Global Error Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQLUTManager, module, L"KQ LUT Manager"));
    KQRegisterGenericObj(CLSID_KQLUTManager, L"KQ LUT Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQFolderMonitor, module, L"KQ Folder Monitor"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQComplexCmdServer, module, L"KQ Complex Command Server"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQComplexCmdMgr, module, L"KQ Complex Command Manager"));
    // The third argument differs between classes, FALSE here and TRUE for the managers above, so a
    // line copied for a new class needs its own choice.
    KQRegisterGenericObj(CLSID_KQComplexCmdMgr, L"KQ Complex Command Manager", FALSE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQEventLogMgr, module, L"KQ Event Log Manager"));
    KQRegisterGenericObj(CLSID_KQEventLogMgr, L"KQ Event Log Manager", FALSE, module);
    // The name comes from the string table. The temporary string lives until the end of the full
    // statement, so its text is still valid while the class is being registered.
    outcome.Remember(KSRegisterCOMObject(CLSID_KQEmailer, module, CKQROString(module, IDS_EMAILER)));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQScriptCommand, module, L"KQ Script Command"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQLookMgr, module, L"KQ Look Manager"));
    KQRegisterGenericObj(CLSID_KQLookMgr, L"KQ Look Manager", FALSE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQToolbarsCommands, module, L"KQ Toolbars Command Map"));
    KQRegisterGenericObj(CLSID_KQToolbarsCommands, L"KQ Toolbars Command Map", FALSE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQLogEngine, module, L"KQ Log Engine"));
    outcome.Remember(KSRegisterCOMObject(CLSID_UtHelper, module, L"KQ Unit Test Helper"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQPropertiesUndo, module, L"IKQProperties undo event handler"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQComponentHierarchyUndo, module, L"Component undo event handler"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQProjectManager, module, L"KQ Project Manager"));
    KQRegisterGenericObj(CLSID_KQProjectManager, L"KQ Project Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQCacheMgrDirectory, module, L"KQ Cache Manager Directory"));
    KQRegisterGenericObj(CLSID_KQCacheMgrDirectory, L"KQ Cache Manager Directory", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQContent, module, L"KQ Content"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQMasterClip, module, L"KQ Master Clip Content"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQContentThirdKind, module, L"KQ Content (third kind)"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQVarDoubleToDouble, module, L"KQ Var Double To Double"));
    // Carries the same display text as the class before it; only the class identifier tells the
    // two entries apart.
    outcome.Remember(KSRegisterCOMObject(CLSID_KQVarDoubleToDoubleOld, module, L"KQ Var Double To Double"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQSelectionManager, module, L"KQ Selection Manager"));
    KQRegisterGenericObj(CLSID_KQSelectionManager, L"KQ Selection Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQMarkParamMgr, module, L"Marked Parameter Manager"));
    KQRegisterGenericObj(CLSID_KQMarkParamMgr, L"Marked Parameter Manager", TRUE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KqAnimUndo, module, L"KQ Animation Undo through IKQAnim"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQAnimationUndo, module, L"Animation undo event handler"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQMetaCurveMgr, module, L"KQ Meta Curve"));
    // The preset class is registered by its own function, but its result counts under the same
    // rule as its neighbours.
    outcome.Remember(RegisterPresetClass(module));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQPresetUndo, module, L"Preset undo event handler"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQModalBrowser, module, L"KQModal Explorer Object"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQPresetBrowser, module, L"KQPreset Explorer Object"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQContextManager, module, L"KQ Context Manager"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQEffectHolder, module, L"KQ Effect Holder"));
    outcome.Remember(KSRegisterCOMObject(CLSID_KQSharedEffectManager, module, L"KQ Shared Effect Manager"));
    KQRegisterGenericObj(CLSID_KQSharedEffectManager, L"KQ Shared Effect Manager", FALSE, module);
    outcome.Remember(KSRegisterCOMObject(CLSID_KQSharedShell, module, L"KQ Shared Shell"));
    // Modal property frames make the inspector by its class.
    outcome.Remember(
        KSRegisterCOMObject(CLSID_KqPropertyInspector, module, CKQROString(module, IDS_PROPERTY_INSPECTOR)));

    // A failure in this chain ends registration.
    CKQROString name(module, IDS_XTHREAD_NOTIFIER);
    // From here on hr carries the result of one step at a time. An early return hands back that
    // step's own code even if outcome already holds a failure: with E_FAIL remembered above and
    // E_ACCESSDENIED here, the caller gets E_ACCESSDENIED.
    HRESULT hr = KSRegisterCOMObject(CLSID_KQXThreadNotifier, module, name);
    if (FAILED(hr))
        return hr;
    // The one string object is reloaded for each class named from the string table. The load has
    // to come before the registration that uses it, or the class would be entered under the
    // previous class's name.
    name.LoadStringW(module, IDS_SYNC_HELPER);
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KQSyncHelper, module, name)))
        return hr;
    name.LoadStringW(module, IDS_NOTIFICATION_MANAGER);
    // Here the generic entry counts: if it fails, the COM class of the same object is not
    // registered either, nor is anything below.
    if (FAILED(hr = KQRegisterGenericObj(CLSID_KqNotifier, name, TRUE, module)))
        return hr;
    // Uses the text loaded for the generic entry, so both entries of the object carry the same
    // name.
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KqNotifier, module, name)))
        return hr;
    name.LoadStringW(module, IDS_CURRENT_PROPERTIES_MANAGER);
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KQCurrentProperties, module, name)))
        return hr;
    // Takes a literal name and leaves the string object alone; the next class that needs it loads
    // its own text first.
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KQParamDict, module, L"Parameter dictionary")))
        return hr;
    name.LoadStringW(module, IDS_UNDO_MANAGER);
    // Like the notifier, the undo manager gets its generic entry first and its class entry second,
    // both from one loaded name.
    if (FAILED(hr = KQRegisterGenericObj(CLSID_KqUndoManager, name, FALSE, module)))
        return hr;
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KqUndoManager, module, name)))
        return hr;
    name.LoadStringW(module, IDS_DISPATCH_UNDO);
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KqDispatchUndo, module, name)))
        return hr;
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KQTemporaryValueManager, module, L"Temporary Value Manager")))
        return hr;
    // The order is reversed for this object: the class is entered first, so a failure here leaves
    // the class registered without its generic entry.
    if (FAILED(hr = KQRegisterGenericObj(CLSID_KQTemporaryValueManager, L"Temporary Value Manager", TRUE, module)))
        return hr;
    if (FAILED(hr = KSRegisterCOMObject(CLSID_KQAnimationManager, module, L"Animation Manager")))
        return hr;
    // The last step that can end registration early. What follows, from the script classes to the
    // preference defaults, is reached only when the whole chain has succeeded.
    if (FAILED(hr = RegisterScriptManager(module)))
        return hr;
    outcome.Remember(hr);
    // This is the last result remembered. If no step failed, its success code is the one
    // DllRegisterServer returns.
    outcome.Remember(RegisterScriptClasses(module));

    // Gives no result to look at, so the outcome does not depend on it.
    RegisterQVTPlugInFolders();

    // The unit manager and its suppliers; their results are not kept.
    KSRegisterCOMObject(CLSID_KQUnitManager, module, L"KQ Unit Manager");
    KQRegisterGenericObj(CLSID_KQUnitManager, L"KQ Unit Manager", TRUE, module);
    // Each supplier is entered by its class and the string that names it. DllUnregisterServer
    // passes the same pairs, so a change to one has to be made in both places.
    RegisterUnitSupplier(CLSID_LengthUnit, IDS_UNIT_LENGTH, 2);
    RegisterUnitSupplier(CLSID_AngleUnit, IDS_UNIT_ANGLE, 2);
    RegisterUnitSupplier(CLSID_TimeUnit, IDS_UNIT_TIME, 2);
    KQRegisterUserPreferencePPG(module, CLSID_UnitManagerPPG, IDS_UNIT_SETTINGS);

    // A string default: the VARIANT owns the allocated BSTR until VariantClear frees it.
    VARIANT layout;
    VariantInit(&layout);
    layout.vt = VT_BSTR;
    layout.bstrVal = SysAllocString(L"Classic Layouts");
    // Must come before VariantClear, which frees the text that the VARIANT passed by address still
    // points to.
    RegisterDefault(L"KQ Layout Preferences", layout, 1);
    VariantClear(&layout);

    // An integer default owns no memory, so no VariantClear is needed after it.
    VARIANT dumps;
    VariantInit(&dumps);
    dumps.vt = VT_I4;
    dumps.lVal = 21;
    // The last argument is 0 here and 1 for the layout default above; it is handed on as the
    // persistable argument.
    RegisterDefault(L"KQ_MiniDump_Max_File", dumps, 0);

    // The unit entries and preference defaults are not part of this result, so registration can
    // succeed although one of them was not written.
    return outcome.Result();
}

// Unlike registration, no failure ends the work: each step is tried, so one entry that cannot be
// removed does not leave the rest behind. The caller gets the first failure among the counted
// steps.
STDAPI DllUnregisterServer()
{
    using namespace dovrik;
    HINSTANCE module = ModuleInstance();
    wchar_t language[] = L"VBScript";
    // This result counts, although registration ignores the matching one. It also seeds the value
    // returned: successes in later steps never replace it, so S_FALSE here stays S_FALSE unless a
    // later step fails.
    HRESULT result = KQUnRegisterScriptDeparser(CLSID_QBVBScriptDeparser, language, module);
    // Takes the result by reference and changes it only on the first failure. The argument is
    // evaluated before the call, so the removal itself has always run by the time its code is
    // judged.
    auto step = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    };
    step(KQUnregisterTypeLib(kTypeLibraryFile, module));
    // The COM class and the generic object entry are removed by separate calls, and a class that
    // has both needs both.
    step(KSUnregisterCOMObject(CLSID_KQFamiliesManager));
    step(KQUnRegisterGenericObj(CLSID_KQFamiliesManager, module));
    step(KSUnregisterCOMObject(CLSID_KQGlobalErrorManager));
    step(KQUnRegisterGenericObj(CLSID_KQGlobalErrorManager, module));
    step(KSUnregisterCOMObject(CLSID_KQLUTManager));
    step(KQUnRegisterGenericObj(CLSID_KQLUTManager, module));
    step(KSUnregisterCOMObject(CLSID_KQFolderMonitor));
    step(KSUnregisterCOMObject(CLSID_KQComplexCmdServer));
    step(KSUnregisterCOMObject(CLSID_KQComplexCmdMgr));
    step(KQUnRegisterGenericObj(CLSID_KQComplexCmdMgr, module));
    step(KSUnregisterCOMObject(CLSID_KQEventLogMgr));
    step(KQUnRegisterGenericObj(CLSID_KQEventLogMgr, module));
    step(KSUnregisterCOMObject(CLSID_KQEmailer));
    step(KSUnregisterCOMObject(CLSID_KQScriptCommand));
    step(KSUnregisterCOMObject(CLSID_KQLookMgr));
    step(KQUnRegisterGenericObj(CLSID_KQLookMgr, module));
    step(KSUnregisterCOMObject(CLSID_KQToolbarsCommands));
    step(KQUnRegisterGenericObj(CLSID_KQToolbarsCommands, module));
    step(KSUnregisterCOMObject(CLSID_KQLogEngine));
    step(KSUnregisterCOMObject(CLSID_UtHelper));
    step(KSUnregisterCOMObject(CLSID_KQProjectManager));
    step(KQUnRegisterGenericObj(CLSID_KQProjectManager, module));
    step(KSUnregisterCOMObject(CLSID_KQCacheMgrDirectory));
    step(KQUnRegisterGenericObj(CLSID_KQCacheMgrDirectory, module));
    step(KSUnregisterCOMObject(CLSID_KqPropertyInspector));
    step(KSUnregisterCOMObject(CLSID_KQContent));
    step(KSUnregisterCOMObject(CLSID_KQMasterClip));
    step(KSUnregisterCOMObject(CLSID_KQContentThirdKind));
    step(KSUnregisterCOMObject(CLSID_KQXThreadNotifier));
    step(KQUnRegisterGenericObj(CLSID_KqNotifier, module));
    step(KSUnregisterCOMObject(CLSID_KqNotifier));
    step(KSUnregisterCOMObject(CLSID_KQCurrentProperties));
    step(KSUnregisterCOMObject(CLSID_KQParamDict));
    step(KSUnregisterCOMObject(CLSID_KQUnitManager));
    step(KQUnRegisterGenericObj(CLSID_KQUnitManager, module));
    // Called outside step, so the removal of the unit suppliers does not influence the value
    // returned.
    UnregisterUnitSupplier(CLSID_LengthUnit, IDS_UNIT_LENGTH);
    UnregisterUnitSupplier(CLSID_AngleUnit, IDS_UNIT_ANGLE);
    UnregisterUnitSupplier(CLSID_TimeUnit, IDS_UNIT_TIME);
    step(KQUnRegisterUserPreferencePPG(CLSID_UnitManagerPPG, module));
    step(KSUnregisterCOMObject(CLSID_KQPropertiesUndo));
    step(KSUnregisterCOMObject(CLSID_KQComponentHierarchyUndo));
    step(KSUnregisterCOMObject(CLSID_KQSyncHelper));
    step(KQUnRegisterGenericObj(CLSID_KqUndoManager, module));
    step(KSUnregisterCOMObject(CLSID_KqUndoManager));
    step(KSUnregisterCOMObject(CLSID_KqDispatchUndo));
    step(KSUnregisterCOMObject(CLSID_KQTemporaryValueManager));
    step(KQUnRegisterGenericObj(CLSID_KQTemporaryValueManager, module));
    step(KSUnregisterCOMObject(CLSID_KQAnimationManager));
    step(KSUnregisterCOMObject(CLSID_KQSelectionManager));
    step(KQUnRegisterGenericObj(CLSID_KQSelectionManager, module));
    step(KSUnregisterCOMObject(CLSID_KQMarkParamMgr));
    step(KQUnRegisterGenericObj(CLSID_KQMarkParamMgr, module));
    step(KSUnregisterCOMObject(CLSID_KqAnimUndo));
    step(KSUnregisterCOMObject(CLSID_KQAnimationUndo));
    step(KSUnregisterCOMObject(CLSID_KQMetaCurveMgr));
    step(UnregisterPresetClass());
    step(KSUnregisterCOMObject(CLSID_KQPresetUndo));
    step(KSUnregisterCOMObject(CLSID_KQModalBrowser));
    step(KSUnregisterCOMObject(CLSID_KQPresetBrowser));
    step(KSUnregisterCOMObject(CLSID_KQContextManager));
    step(KSUnregisterCOMObject(CLSID_KQEffectHolder));
    step(KSUnregisterCOMObject(CLSID_KQSharedEffectManager));
    step(KQUnRegisterGenericObj(CLSID_KQSharedEffectManager, module));
    step(KSUnregisterCOMObject(CLSID_KQSharedShell));
    // Scripting is taken out through one call, where registration makes two.
    step(UnregisterScripting(module));
    // The two names have to match those written by DllRegisterServer letter for letter. Their
    // results are dropped, as they are when the defaults are registered.
    KQUnRegisterPreferenceDefaultValue(L"KQ Layout Preferences", module);
    KQUnRegisterPreferenceDefaultValue(L"KQ_MiniDump_Max_File", module);
    return result;
}
