// The module class table: which class identifier is served by which factory.
#pragma once

#include "content/content.h"
#include "cpm/cpm.h"
#include "gem/gem.h"
#include "lut/lut_manager.h"
#include "monitor/folder_monitor.h"
#include "notifier/notifier.h"
#include "project/project_manager.h"
#include "scripting/simple_parser.h"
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
using ProjectManagerFactory = CKqClassFactory<CKQProjMgr, 0, 0>;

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
