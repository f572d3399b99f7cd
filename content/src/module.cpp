// The module's entry: its class table, DllGetClassObject and DllCanUnloadNow.
#include "module.h"

#include "cache/cache_directory_factory.h"
#include "class_table.h"
#include "inspector/property_inspector.h"

#include <corbel/class_registration.h>
#include <dovrik/cache_manager.h>
#include <kestral/family_version.h>

#include <platform/module.h>
#include <platform/resource.h>

#include <atomic>
#include <iterator>
#include <new>

KQ_FAMILY_VERSION_BLOCK(L"Content module")

namespace dovrik {

namespace {

LONG g_moduleLock = 0;

const platform::StringResource kStrings[] = {
    {IDS_NOTIFICATION_MANAGER, L"KQ Notification Manager"},
    {IDS_CURRENT_PROPERTIES_MANAGER, L"KQ Current Properties Manager"},
    {IDS_XTHREAD_NOTIFIER, L"KQ Cross thread notifier"},
    {IDS_EMAILER, L"KQ Emailer"},
    {IDS_PROPERTY_INSPECTOR, L"KQ Generic Property Inspector"},
    {IDS_UNIT_LENGTH, L"Length"},
    {IDS_UNIT_ANGLE, L"Angle"},
    {IDS_UNIT_TIME, L"Time"},
    {IDS_UNIT_SETTINGS, L"Unit Settings"},
    {IDS_UNIT_TYPE, L"Type"},
    {IDS_UNIT_DEFAULT, L"Default"},
    {IDS_COLOR_SPACE, L"Color Space"},
    {IDS_UNDO_PREFIX, L"Undo "},
    {IDS_REDO_PREFIX, L"Redo "},
    {IDS_REPEAT_PREFIX, L"Repeat "},
    {IDS_UNDO_RESULT, L" was undone"},
    {IDS_REDO_RESULT, L" was redone"},
    {IDS_REPEAT_RESULT, L" was repeated"},
    {IDS_DEFAULT_VALUE, L"Default Value"},
    {IDS_ATTRIBUTE_CHANGE, L"Attribute change"},
    {IDS_UNDO_MANAGER, L"KQ Undo Manager"},
    {IDS_SYNC_HELPER, L"SyncMan Helper"},
    {IDS_DISPATCH_UNDO, L"KQ Dispatch Undo Handler"},
    {IDS_PROJECT_DUPLICATE,
     L"The project you want to add is a duplicate of another project. \nOnly one copy of a project "
     L"can exist at a time.\n"},
    {IDS_PROJECT_NO_INDEXER, L"Vorn KQ could not find the Project Indexer, which is needed for some management "
                             L"functions.\nThis may be due to improper service startup or invalid security "
                             L"settings.\nRefer to your installation guide for more information."},
    {IDS_PROJECT_SHARED_TWICE,
     L"The project '%s' is being shared via more than one Windows share.  This may cause "
     L"problems with the Project Indexer.\n\nPlease ensure that projects are shared only once."},
    {IDS_PROJECT_TOO_OLD, L"This project was created with a previous version of Vorn KQ.\nPlease restore the project "
                          L"before opening."},
    {IDS_SEQUENCE_CONVERTED, L"Some settings of the sequence you are opening need to be converted. To preserve the "
                             L"settings of your original sequence, save the current one with a different name."},
    {IDS_SEQUENCE_TOO_NEW, L"The sequence you have selected was edited with a newer version of Vorn KQ. Therefore, it "
                           L"cannot be loaded."},
    {IDS_PROJECT_TOO_NEW, L"The project \"%s\" was created with a newer version of Vorn KQ.\nTherefore, it cannot be "
                          L"used."},
    {IDS_CACHE_NO_STORAGES,
     L"At least one audio or one video writable storage could not be found.\nPlease verify your media stores."},
    {IDS_PRESET_CLASS, L"KQ Preset"},
    {IDS_LOAD_PRESET, L"Load Preset"},
    {IDS_SAMPLE_RATE_FIRST, L"8 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 1, L"11.025 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 2, L"12 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 3, L"14.7 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 4, L"16 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 5, L"22.05 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 6, L"24 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 7, L"29.4 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 8, L"32 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 9, L"44.1 kHz"},
    {IDS_SAMPLE_RATE_FIRST + 10, L"48 kHz"},
    // The property inspector's.
    {IDS_INSPECTOR_UNTITLED_PAGE, L"Untitled"},
    {IDS_INSPECTOR_CONTINUE, L"\nDo you want to continue with the other pages?"},
    {IDS_INSPECTOR_MODE_TITLE, L"Cannot set the property page interactive mode"},
    {IDS_INSPECTOR_MODE_FAILED, L"The \"%s\" page can not be set to \"%s\" interactive mode.%s"},
    {IDS_INSPECTOR_MODE_IMMEDIATE, L"Immediate"},
    {IDS_INSPECTOR_MODE_TRANSACTED, L"Transacted"},
    {IDS_INSPECTOR_MODE_UNKNOWN, L"Unknown"},
    // The expression page's.
    {IDS_EXPRESSION_PAGE_TITLE, L"General"},
    {IDS_EXPRESSION_NOT_APPLIED, L"Changes made to this expression were not saved, do you want to apply them now?"},
    {IDS_EXPRESSION_NOT_APPLIED_CAPTION, L"Expression: Changes not applied"},
};

// The string table is the module's from load to unload.
struct StringTableLifetime {
    StringTableLifetime() { platform::RegisterStringTable(ModuleInstance(), kStrings, std::size(kStrings)); }
    ~StringTableLifetime() { platform::UnregisterStringTable(ModuleInstance()); }
} g_strings;

// The "Unit Settings" page's dialog: a classic template of 260 x 150 dialog
// units without a font; its one control, the table, is made by the page.
const BYTE kUnitSettingsDialog[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 150, 0};

// The module's automation library, declared while the module is loaded.
const KQTYPELIBDESC kTypeLibraries[] = {
    {kTypeLibraryFile, LIBID_KQ, 1, 0, 0, L"KQ Automation Library", nullptr},
};

struct TypeLibraryLifetime {
    TypeLibraryLifetime() { KQDeclareTypeLibs(ModuleInstance(), kTypeLibraries, std::size(kTypeLibraries)); }
    ~TypeLibraryLifetime() { KQForgetTypeLibs(ModuleInstance()); }
} g_typeLibraries;

struct DialogTemplateLifetime {
    DialogTemplateLifetime()
    {
        platform::RegisterDialogTemplate(ModuleInstance(), IDD_UNIT_SETTINGS, kUnitSettingsDialog,
                                         sizeof(kUnitSettingsDialog));
    }
    ~DialogTemplateLifetime() { platform::UnregisterDialogTemplates(ModuleInstance()); }
} g_dialogs;

template <class Factory> IClassFactory* MakeFactory()
{
    return new (std::nothrow) Factory(ModuleLockCount());
}

template <LONG Mode> IClassFactory* MakeContentFactory()
{
    return new (std::nothrow) CKQContentFactory(ModuleLockCount(), Mode);
}

} // namespace

HRESULT SimpleParserFactory::CreateObject(CSimpleParser** out)
{
    *out = new (std::nothrow) CSimpleParser();
    if (!*out)
        return S_OK;
    HRESULT hr = (*out)->FinalConstruct();
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

LONG* ModuleLockCount()
{
    return &g_moduleLock;
}

std::wstring LoadModuleText(UINT id)
{
    wchar_t buffer[256];
    const int length = LoadStringW(ModuleInstance(), id, buffer, 256);
    return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

HINSTANCE ModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleLockCount));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

// The served classes, in the order in which requests are tested.
const ClassTableRow kClassTable[] = {
    {&CLSID_KQGlobalErrorManager, &MakeFactory<GemFactory>},
    {&CLSID_KqNotifier, &MakeFactory<NotifierFactory>},
    {&CLSID_KQXThreadNotifier, &MakeFactory<XThreadNotifierFactory>},
    {&CLSID_KQCurrentProperties, &MakeFactory<CpmFactory>},
    {&CLSID_KQLUTManager, &MakeFactory<LutManagerFactory>},
    {&CLSID_KQFolderMonitor, &MakeFactory<FolderMonitorFactory>},
    {&CLSID_SimpleParser, &MakeFactory<SimpleParserFactory>},
    {&CLSID_KQComplexCmdServer, &MakeFactory<ComplexCmdServerFactory>},
    {&CLSID_KQComplexCmdMgr, &MakeFactory<ComplexCmdMgrFactory>},
    {&CLSID_KQEventLogMgr, &MakeFactory<EventLogMgrFactory>},
    {&CLSID_KQEmailer, &MakeFactory<EmailerFactory>},
    {&CLSID_KQScriptCommand, &MakeFactory<ScriptCommandFactory>},
    {&CLSID_KQLookMgr, &MakeFactory<LookMgrFactory>},
    {&CLSID_KQToolbarsCommands, &MakeFactory<ToolbarsCommandsFactory>},
    {&CLSID_KQLogEngine, &MakeFactory<LogEngineFactory>},
    {&CLSID_UtHelper, &MakeFactory<UtHelperFactory>},
    {&CLSID_KQUnitManager, &MakeFactory<UnitManagerFactory>},
    {&CLSID_LengthUnit, &MakeFactory<LengthUnitFactory>},
    {&CLSID_AngleUnit, &MakeFactory<AngleUnitFactory>},
    {&CLSID_TimeUnit, &MakeFactory<TimeUnitFactory>},
    {&CLSID_UnitManagerPPG, &MakeFactory<UnitManagerPPGFactory>},
    {&CLSID_QBVBScriptDeparser, &MakeFactory<VBScriptDeparserFactory>},
    {&CLSID_KQFamiliesManager, &MakeFactory<FamiliesManagerFactory>},
    {&CLSID_KQParamDict, &MakeFactory<ParamDictFactory>},
    {&CLSID_KQPropertiesUndo, &MakeFactory<PropertiesUndoFactory>},
    {&CLSID_KQComponentHierarchyUndo, &MakeFactory<ComponentHierarchyUndoFactory>},
    {&CLSID_KqUndoManager, &MakeFactory<UndoManagerFactory>},
    {&CLSID_KQSyncHelper, &MakeFactory<SyncHelperFactory>},
    {&CLSID_KqDispatchUndo, &MakeFactory<DispatchUndoFactory>},
    {&CLSID_KQTemporaryValueManager, &MakeFactory<TemporaryValueManagerFactory>},
    {&CLSID_KQAnimationManager, &MakeFactory<AnimationManagerFactory>},
    {&CLSID_KQScriptHandler, &MakeFactory<ScriptHandlerFactory>},
    {&CLSID_QBVTCollection, &MakeFactory<DictionaryFactory>},
    {&CLSID_KQScriptManager, &MakeFactory<ScriptManagerFactory>},
    {&CLSID_KQProjectManager, &MakeFactory<ProjectManagerFactory>},
    {&CLSID_KQContent, &MakeContentFactory<0>},
    {&CLSID_KQMasterClip, &MakeContentFactory<1>},
    {&CLSID_KQContentThirdKind, &MakeContentFactory<2>},
    {&CLSID_KQVarDoubleToDouble, &MakeFactory<VarDoubleToDoubleFactory>},
    {&CLSID_KQTextExpression, &MakeFactory<TextExpressionFactory>},
    {&CLSID_KQPropertiesManager, &MakeFactory<PropertiesManagerFactory>},
    {&CLSID_KQExpressionUndo, &MakeFactory<ExpressionUndoFactory>},
    {&CLSID_KQTextExpressionPPG, &MakeFactory<TextExpressionPageFactory>},
    {&CLSID_KQVarDoubleToDoubleOld, &MakeFactory<VarDoubleToDoubleFactory>},
    {&CLSID_KQSelectionManager, &MakeFactory<SelectionManagerFactory>},
    {&CLSID_KQMarkParamMgr, &MakeFactory<MarkParamMgrFactory>},
    {&CLSID_KqAnimUndo, &MakeFactory<AnimUndoFactory>},
    {&CLSID_KQAnimationUndo, &MakeFactory<AnimationUndoFactory>},
    {&CLSID_KQMetaCurveMgr, &MakeFactory<MetaCurveMgrFactory>},
    {&CLSID_KQPreset, &MakeFactory<PresetFactory>},
    {&CLSID_KQPresetUndo, &MakeFactory<PresetUndoFactory>},
    {&CLSID_KqPropertyInspector, &MakeFactory<PropertyInspectorFactory>},
    {&CLSID_KQModalBrowser, &MakeFactory<ModalBrowserFactory>},
    {&CLSID_KQPresetBrowser, &MakeFactory<PresetBrowserFactory>},
    {&CLSID_KQContextManager, &MakeFactory<ContextManagerFactory>},
    {&CLSID_KQEffectHolder, &MakeEffectHolderFactory},
    {&CLSID_KQSharedEffectManager, &MakeFactory<SharedEffectManagerFactory>},
    {&CLSID_KQSharedShell, &MakeSharedShellFactory},
    {&CLSID_KQCacheMgrDirectory, &MakeCacheMgrDirectoryFactory},
};
const std::size_t kClassTableSize = std::size(kClassTable);

} // namespace dovrik

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const dovrik::ClassTableRow& row : dovrik::kClassTable) {
        if (*row.clsid != clsid)
            continue;
        IClassFactory* factory = row.make();
        if (!factory)
            return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return std::atomic_ref<LONG>(*dovrik::ModuleLockCount()).load() == 0 ? S_OK : S_FALSE;
}
