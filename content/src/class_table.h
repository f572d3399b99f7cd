// The module class table: which class identifier is served by which factory.
#pragma once

#include "animation/anim_manager.h"
#include "animation/anim_source_undo.h"
#include "animation/anim_undo.h"
#include "animation/meta_curve_mgr.h"
#include "animation/var_double_to_double.h"
#include "content/content.h"
#include "contexts/context_manager.h"
#include "cpm/cpm.h"
#include "dictionary/param_dict.h"
#include "expressions/expression_page.h"
#include "expressions/expression_undo.h"
#include "expressions/properties_manager.h"
#include "expressions/text_expression.h"
#include "families/families_manager.h"
#include "gem/gem.h"
#include "logs/event_log_manager.h"
#include "logs/log_engine.h"
#include "lut/lut_manager.h"
#include "monitor/folder_monitor.h"
#include "notifier/notifier.h"
#include "presets/modal_browsers.h"
#include "presets/preset.h"
#include "presets/preset_undo.h"
#include "script/vb_script_deparser.h"
#include "scripting/dictionary.h"
#include "scripting/script_command.h"
#include "scripting/script_handler.h"
#include "scripting/script_manager.h"
#include "project/project_manager.h"
#include "scripting/simple_parser.h"
#include "selection/mark_param_mgr.h"
#include "selection/selection_manager.h"
#include "services/complex_commands.h"
#include "services/emailer.h"
#include "services/look_manager.h"
#include "services/test_runner.h"
#include "services/toolbars_commands.h"
#include "sharedfx/shared_effect_manager.h"
#include "sharedfx/sharedfx_factories.h"
#include "units/unit_manager.h"
#include "units/unit_settings_page.h"
#include "units/unit_suppliers.h"
#include "sync/sync_helper.h"
#include "temporary/temporary_value_manager.h"
#include "undo/component_undo.h"
#include "undo/dispatch_undo.h"
#include "undo/properties_undo.h"
#include "undo/undo_manager.h"
#include "xthread/xthread_notifier.h"

#include <corbel/class_factory.h>

#include <cstddef>

namespace dovrik {

using GemFactory = CKqClassFactory<CGEM, 0, 0>;
using NotifierFactory = CKqClassFactory<CKqNotifier, 1, 1>;
using XThreadNotifierFactory = CKqClassFactory<CKQXThreadNotifier, 1, 0>;
using CpmFactory = CKqClassFactory<CPM, 1, 1>;
using LutManagerFactory = CKqClassFactory<CKQLUTManager, 0, 0>;
using FolderMonitorFactory = CKqClassFactory<CKQFolderMonitor, 0, 0>;
using ComplexCmdServerFactory = CKqClassFactory<CKQComplexCmdServer, 0, 0>;
using ComplexCmdMgrFactory = CKqClassFactory<CKQComplexCmdMgr, 1, 0>;
using EventLogMgrFactory = CKqClassFactory<CKQEventLogMgr, 1, 0>;
using EmailerFactory = CKqClassFactory<CKQEmailer, 0, 0>;
using ScriptCommandFactory = CKqClassFactory<CKQScriptCommand, 0, 0>;
using LookMgrFactory = CKqClassFactory<CKQLookMgr, 1, 0>;
using ToolbarsCommandsFactory = CKqClassFactory<CKQToolbarsCommands, 1, 0>;
using LogEngineFactory = CKqClassFactory<CKQLogEngine, 1, 0>;
using UtHelperFactory = CKqClassFactory<CUtHelper, 1, 0>;
using UnitManagerFactory = CKqClassFactory<CKQUnitManager, 1, 0>;
using LengthUnitFactory = CKqClassFactory<CLengthUnit, 0, 0>;
using AngleUnitFactory = CKqClassFactory<CAngleUnit, 0, 0>;
using TimeUnitFactory = CKqClassFactory<CTimeUnit, 0, 0>;
using UnitManagerPPGFactory = CKqClassFactory<CUnitManagerPPG, 0, 0>;
using FamiliesManagerFactory = CKqClassFactory<CKQFamiliesManager, 0, 0>;
using ParamDictFactory = CKqClassFactory<CComAggObject, 2, 0>;
using VBScriptDeparserFactory = CKqClassFactory<CQBVBScriptDeparser, 0, 0>;
using UndoManagerFactory = CKqClassFactory<CKqUndoManager, 1, 1>;
using PropertiesUndoFactory = CKqClassFactory<CKQPropertiesUndo, 0, 0>;
using ComponentHierarchyUndoFactory = CKqClassFactory<CKQComponentHierarchyUndo, 0, 0>;
using DispatchUndoFactory = CKqClassFactory<CKqDispatchUndo, 0, 1>;
using TemporaryValueManagerFactory = CKqClassFactory<CKQTemporaryValueManager, 1, 0>;
using AnimationManagerFactory = CKqClassFactory<CAnimationManager, 1, 0>;
using SyncHelperFactory = CKqClassFactory<CKQSyncHelper, 0, 0>;
using ScriptHandlerFactory = CKqClassFactory<CScriptHandler, 2, 0>;
using DictionaryFactory = CKqClassFactory<CQBVTCollection, 2, 0>;
using ProjectManagerFactory = CKqClassFactory<CKQProjMgr, 0, 0>;
using VarDoubleToDoubleFactory = CKqClassFactory<CKQVarDoubleToDouble, 2, 0>;
using SelectionManagerFactory = CKqClassFactory<CKQSelectionManager, 0, 0>;
using MarkParamMgrFactory = CKqClassFactory<CKQMarkParamMgr, 1, 0>;
using AnimUndoFactory = CKqClassFactory<CKqAnimUndo, 0, 1>;
using AnimationUndoFactory = CKqClassFactory<CKQAnimationUndo, 0, 0>;
using PresetFactory = CKqClassFactory<CKQPreset, 0, 0>;
using PresetUndoFactory = CKqClassFactory<CKQPresetUndo, 0, 0>;
using TextExpressionFactory = CKqClassFactory<CKQTextExpression, 0, 0>;
using ModalBrowserFactory = CKqClassFactory<CKQModalBrowser, 0, 0>;
using PresetBrowserFactory = CKqClassFactory<CKQPresetBrowser, 0, 0>;
using ContextManagerFactory = CKqClassFactory<CKQContextManager, 1, 0>;
using SharedEffectManagerFactory = CKqClassFactory<CSharedEffectMan, 0, 0>;
using PropertiesManagerFactory = CKqClassFactory<CKQPropertiesManager, 1, 0>;
using ExpressionUndoFactory = CKqClassFactory<CKQExpressionUndo, 0, 0>;
using TextExpressionPageFactory = CKqClassFactory<CKQTextExpressionPPG, 0, 0>;

// A manager is made whole (notifications, summary curve) before it is handed out.
class MetaCurveMgrFactory : public CKqClassFactory<CKQMetaCurveMgr, 0, 0> {
public:
    using CKqClassFactory::CKqClassFactory;
    // The base factory's creation step is replaced here because this manager needs work after its
    // constructor, and that work can fail. The HRESULT carries the failure, which a constructor
    // could not return. A table row must make this derived factory: one that made a plain
    // CKqClassFactory<CKQMetaCurveMgr, 0, 0> would still compile, but would skip this step.
    HRESULT CreateObject(CKQMetaCurveMgr** out) override;
};

// The parser's second construction step makes its first symbol table.
class SimpleParserFactory : public CKqClassFactory<CSimpleParser, 0, 0> {
public:
    using CKqClassFactory::CKqClassFactory;
    // The out parameter is the concrete class, not an interface, and it must match the base's
    // virtual exactly. The override keyword turns any drift in the template's signature into a
    // compile error, where a silent new overload would leave the parser without its second step.
    HRESULT CreateObject(CSimpleParser** out) override;
};

// One row pairs an identifier with a plain function that makes the factory. Both members are
// addresses, so a row owns nothing and needs no constructor or destructor.
struct ClassTableRow {
    // Held by address, so the GUID must outlive the table. A search has to compare the GUID's
    // value, not this pointer, because a caller's equal identifier normally lies at another
    // address.
    const GUID* clsid;
    // The function takes no arguments, so a factory that needs some, such as a lock counter or a
    // content mode, has to get them inside the function. It returns no HRESULT either, which
    // leaves a null pointer as its only way to report failure.
    IClassFactory* (*make)();
};

// A const object at namespace scope has internal linkage by default in C++. The extern lets every
// file that includes this header refer to the one table. Its bound is not declared here, so sizeof
// cannot be applied to it from this declaration.
extern const ClassTableRow kClassTable[];
// The number of rows, which a search needs as its bound. It has to follow the table's definition:
// a larger value would read past the last row, and a smaller one would leave the last classes
// unserved.
extern const std::size_t kClassTableSize;

} // namespace dovrik
