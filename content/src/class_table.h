// The module class table: which class identifier is served by which factory.
#pragma once

#include "cpm/cpm.h"
#include "gem/gem.h"
#include "lut/lut_manager.h"
#include "monitor/folder_monitor.h"
#include "notifier/notifier.h"
#include "scripting/simple_parser.h"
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
using UndoManagerFactory = CKqClassFactory<CKqUndoManager, 1, 1>;
using PropertiesUndoFactory = CKqClassFactory<CKQPropertiesUndo, 0, 0>;
using ComponentHierarchyUndoFactory = CKqClassFactory<CKQComponentHierarchyUndo, 0, 0>;
using DispatchUndoFactory = CKqClassFactory<CKqDispatchUndo, 0, 1>;
using TemporaryValueManagerFactory = CKqClassFactory<CKQTemporaryValueManager, 1, 0>;
using SyncHelperFactory = CKqClassFactory<CKQSyncHelper, 0, 0>;

// The parser's second construction step makes its first symbol table.
class SimpleParserFactory : public CKqClassFactory<CSimpleParser, 0, 0> {
public:
    using CKqClassFactory::CKqClassFactory;
    HRESULT CreateObject(CSimpleParser** out) override;
};

struct ClassTableRow {
    const GUID* clsid;
    IClassFactory* (*make)();
};

extern const ClassTableRow kClassTable[];
extern const std::size_t kClassTableSize;

} // namespace dovrik
