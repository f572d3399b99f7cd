// A project's client table (a media table in the project's "system" folder
// whose adapters say where its media is indexed), the reading, copying and
// inserting of table adapters, the registry list of adapter classes, and the
// workgroup table that joins the adapters of every project.
#pragma once

#include <vusk/table_adapters.h>

struct IVUSKConsumerManager2;

// The client table's file of a project folder ("<folder>\system\client.vusk";
// the current project's for a null folder). A name that does not fit `size`
// characters is refused (ERROR_INSUFFICIENT_BUFFER) and the buffer emptied.
HRESULT VUSKGetClientTableFileName(const wchar_t* projectFolder, wchar_t* buffer, UINT size);
// Starts the table and loads it from the file (the current project's client
// table for a null name). A table that holds no adapter gets the local
// indexing-service adapter and is saved, unless bit 1 of the flags (2) asks
// to keep it in memory or the process runs as a server.
HRESULT VUSKInitClientTable(IVUSKTable* table, ULONG flags, const wchar_t* fileName);
// The process's client table, started on its first use.
HRESULT VUSKGetClientTable(const wchar_t* fileName, REFIID iid, void** out);

// The adapters that a table file names, neither started nor added anywhere
// (a CoTaskMemAlloc block of references the caller releases). No file: S_OK
// with none. An entry that cannot be made (a class not registered under
// "vusk\Adapters", or data it refuses) fails the whole call.
HRESULT VUSKLoadAdaptersFromTable(const wchar_t* tableFile, IVUSKTableAdapter*** adapters, ULONG* count);
// Adds copies of a table file's adapters to the manager: at the end, or with
// `keepOrder` at 0, 1, 2 ... in the file's order; the first failure is answered.
HRESULT VUSKInsertAdaptersFrom(IVUSKTableAdapterManager* manager, const wchar_t* tableFile, BOOL keepOrder);
// Adds a new adapter of the same class and state; the adapter given is not inserted.
HRESULT VUSKAddAdapterToTable(IVUSKTableAdapterManager* manager, ULONG index, IVUSKTableAdapter* adapter,
                              ULONG* rtid);
HRESULT VUSKCloneAdapter(IVUSKTableAdapter* source, IVUSKTableAdapter** clone);
// The target loads what the source saves.
HRESULT VUSKTransferAdapterState(IVUSKTableAdapter* source, IVUSKTableAdapter* target);
// S_OK when every adapter of the manager gives its status.
HRESULT VUSKGetTableStorageStatus(IVUSKTableAdapterManager* manager);

// "vusk\Adapters\{class}" with its "Name" and "Version".
HRESULT VUSKRegisterTableAdapter(REFCLSID clsid, const wchar_t* name, const wchar_t* version);
HRESULT VUSKUnregisterTableAdapter(REFCLSID clsid);
// Every registered adapter class (a CoTaskMemAlloc block).
HRESULT VUSKGetRegisteredTableAdapters(tagVUSK_ADAPTER_INFO** adapters, ULONG* count);

// Hears the workgroup table's progress, one line at a time.
using VUSKProgressCallback = void (*)(void* user, const wchar_t* text);
// A new media table with the indexing-service adapter of every machine and
// the file-system adapter of every root that any project uses, each once;
// S_FALSE (and no table) when there are no projects.
HRESULT VUSKGetWorkgroupTable(ULONG flags, REFIID iid, void** out, VUSKProgressCallback progress, void* user);
// The same over the projects that `consumers` knows.
HRESULT VUSKBuildWorkgroupTable(IVUSKConsumerManager2* consumers, ULONG flags, REFIID iid, void** out,
                                VUSKProgressCallback progress, void* user);

// Shows the storage configuration dialog of the table, modal over `parent`
// (a widget, or null); E_POINTER for a null table.
HRESULT VUSKConfigureTable(const wchar_t* tableName, HWND parent, IVUSKTable* table);
