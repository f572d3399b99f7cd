// Client tables, copies of table adapters, the registry list of adapter
// classes and the workgroup table.
#include "media_table.h"

#include <vusk/client_tables.h>
#include <vusk/consumer_manager.h>

#include <corbel/cpm.h>
#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/persistence.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <platform/com.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/persist.h>
#include <platform/registry.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

// Finds and fills a project's client table, copies adapters between tables, keeps the registry
// list of adapter classes and merges the tables of several projects into one. Adapters travel as
// saved data: LoadAdapter rebuilds one from a stream that starts with its class, while SaveState
// writes the data alone and the class is passed beside it. ReadTableAdapters turns a stored list
// into an array whose references and memory belong to the caller, and the insert and workgroup
// functions consume such arrays. The workgroup path gets project folders from the consumer
// manager, derives each table's file name, loads its adapters and adds every machine or root once.
constexpr ULONG kVersion0100 = 0x30313030;
constexpr ULONG kTableChunk = 0x4D4D4454;    // "MMDT"
constexpr ULONG kAdaptersChunk = 0x41445054; // "ADPT"

// Every saved adapter begins with its class, which picks the adapter made for
// it; only registered adapter classes are made, and the data must load whole.
HRESULT LoadAdapter(IStream* stream, IVUSKTableAdapter** out)
{
    *out = nullptr;
    // The helper and the adapter's own Load share this stream and its position. In a list of
    // adapters, Load must therefore stop exactly at the end of its own data, or the next class is
    // read from the wrong place.
    CKQStreamHelper in(stream);
    GUID clsid{};
    HRESULT hr = in.GetGUID(&clsid);
    if (FAILED(hr))
        return hr;
    // A read can succeed without being S_OK; the class is then not taken as read, and the result
    // becomes a real failure that callers testing with FAILED will notice.
    if (hr != S_OK)
        return STG_E_READFAULT;
    // The class comes from stored data, so it is checked before any object is made from it.
    if (clsid == GUID_NULL || !vusk::IsRegisteredAdapter(clsid))
        return REGDB_E_CLASSNOTREG;
    platform::ComPtr<IPersistStream> persist;
    hr = vusk::MakeAdapter(clsid, IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(hr))
        hr = persist->Load(stream);
    if (SUCCEEDED(hr))
        hr = persist->QueryInterface(IID_IVUSKTableAdapter, reinterpret_cast<void**>(out));
    return hr;
}

// The adapter's own data, without its class, in a memory stream rewound for reading.
HRESULT SaveState(IVUSKTableAdapter* adapter, platform::ComPtr<IStream>* stream)
{
    platform::ComPtr<IPersistStream> persist;
    HRESULT hr = adapter->QueryInterface(IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(hr))
        hr = platform::CreateMemoryStream(nullptr, 0, stream->put());
    if (SUCCEEDED(hr))
        hr = persist->Save(stream->get(), FALSE);
    // Saving leaves the position at the end; without the rewind, the reader would start behind the
    // data it is meant to load.
    if (SUCCEEDED(hr))
        hr = (*stream)->Seek({}, STREAM_SEEK_SET, nullptr);
    return hr;
}

// Builds the registry path of the adapter list, or of one entry when below is given: a class
// string yields "vusk\Adapters\" plus that string as the category. The key is written only on
// success.
HRESULT AdaptersKey(const wchar_t* below, std::wstring* key)
{
    wchar_t family[520] = {};
    std::wstring category = L"vusk\\Adapters";
    if (below)
        category += std::wstring(L"\\") + below;
    const HRESULT hr = KQConstructVersionRegKey(category.c_str(), nullptr, family, 520);
    if (SUCCEEDED(hr))
        *key = family;
    return hr;
}

// Progress reporting is optional, so callers need not test for a null callback themselves.
void Report(VUSKProgressCallback progress, void* user, const wchar_t* text)
{
    if (progress)
        progress(user, text);
}

// Gives one comparable form to machine names and folder roots, so that the workgroup table can
// recognise repeats. Null, which is also a valid empty BSTR, is treated as empty text.
std::wstring Normalised(const wchar_t* path)
{
    return corbel::NormalizePath(path ? path : L"", true);
}

} // namespace

// A null folder means the current project, asked of the project manager; any other text, even an
// empty one, is used as given. On failure after the argument check the buffer holds an empty
// string.
HRESULT VUSKGetClientTableFileName(const wchar_t* projectFolder, wchar_t* buffer, UINT size)
{
    if (!buffer || size == 0)
        return E_POINTER;
    buffer[0] = 0;
    std::wstring folder;
    if (projectFolder) {
        folder = projectFolder;
    } else {
        IKQProjectManager* manager = nullptr;
        HRESULT hr = KQGetIKQProjectManager(&manager);
        if (FAILED(hr))
            return hr;
        if (!manager)
            return E_UNEXPECTED;
        tagKQProjectLinkStruct* link = nullptr;
        hr = manager->GetCurrentProjectLink(&link);
        if (SUCCEEDED(hr) && !link)
            hr = E_FAIL;
        // The folder is copied into a string here because the link that holds it is freed just
        // below.
        if (SUCCEEDED(hr))
            folder = link->localFolder ? link->localFolder : L"";
        // The link and the manager are given back before the result is tested, so the failure path
        // lets them go as well.
        if (link)
            manager->FreeProjectLink(link);
        manager->Release();
        if (FAILED(hr))
            return hr;
    }
    const std::wstring name = platform::JoinPath(folder, L"system/client.vusk");
    // A cut name would open another project's table, or none.
    if (name.size() >= size)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // The size check above counts the terminator: a buffer of 260 takes a name of at most 259
    // characters, and the copy of size() + 1 then fits exactly.
    std::wmemcpy(buffer, name.c_str(), name.size() + 1);
    return S_OK;
}

// Initialises the table, loads its file and, outside server mode, makes sure it has at least one
// adapter by creating a server adapter when the file gave none. A null fileName stands for the
// current project's file.
HRESULT VUSKInitClientTable(IVUSKTable* table, ULONG flags, const wchar_t* fileName)
{
    if (!table)
        return E_POINTER;
    HRESULT hr = table->Init(flags);
    if (FAILED(hr))
        return hr;
    // S_FALSE means there is nothing left to set up: the table is used as it stands, nothing is
    // loaded, and fileName has no effect.
    if (hr == S_FALSE)
        return S_OK;
    wchar_t own[MAX_PATH] = {};
    if (!fileName) {
        hr = VUSKGetClientTableFileName(nullptr, own, MAX_PATH);
        // Init has already succeeded here, so it is undone before the error is returned.
        if (FAILED(hr)) {
            table->Term();
            return hr;
        }
        fileName = own;
    }
    platform::ComPtr<IPersistFile> file;
    hr = table->QueryInterface(IID_IPersistFile, file.put_void());
    if (FAILED(hr))
        return hr;
    // The result is kept apart from hr because a failed load is not an error here; a missing file
    // simply leads to the default adapter below.
    const HRESULT loaded = file->Load(fileName, 0x10);
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    hr = table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void());
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    // The adapter count matters only after a successful load. In server mode the table is accepted
    // even when it is empty or its file did not load, so no default adapter is created or saved
    // there.
    if ((SUCCEEDED(loaded) && SUCCEEDED(manager->GetAdapterCount(&count)) && count > 0) || KQRunningInServerMode())
        return S_OK;

    GUID clsid = CLSID_VUSKServerTableAdapter;
    ULONG rtid = 0;
    hr = manager->CreateAdapter(0, &clsid, nullptr, &rtid);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IVUSKServerTableAdapter> server;
    GUID iid = IID_IVUSKServerTableAdapter;
    hr = manager->GetAdapter(rtid, &iid, server.put_void());
    if (SUCCEEDED(hr))
        hr = server->SetMachineName(nullptr);
    // Flag 2 keeps the default adapter in memory only; without it the table is written to the
    // file, so that the next load finds an adapter.
    if (FAILED(hr) || (flags & 2))
        return hr;
    hr = file->Save(fileName, TRUE);
    if (SUCCEEDED(hr))
        hr = file->SaveCompleted(fileName);
    return hr;
}

// Fetches the global table object and initialises it with flag 1 before handing out the requested
// interface. The local reference is dropped on return, so the caller owns just the one in out.
HRESULT VUSKGetClientTable(const wchar_t* fileName, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IVUSKTable> table;
    HRESULT hr = KQQueryGenericObject(CLSID_GlobalVUSKTable, IID_IVUSKTable, table.put_void());
    if (SUCCEEDED(hr))
        hr = VUSKInitClientTable(table.get(), 1, fileName);
    if (SUCCEEDED(hr))
        hr = table->QueryInterface(iid, out);
    return hr;
}

// Looks for the adapters first in the companion file beside the table, then in the table file
// itself. When neither storage can be opened the answer is S_OK with no adapters, so success does
// not prove that a table exists.
HRESULT VUSKLoadAdaptersFromTable(const wchar_t* tableFile, IVUSKTableAdapter*** adapters, ULONG* count)
{
    if (!adapters || !count)
        return E_POINTER;
    *adapters = nullptr;
    *count = 0;
    if (!tableFile)
        return E_POINTER;
    platform::ComPtr<IStorage> storage;
    platform::ComPtr<IStream> stream;
    const std::wstring companion = vusk::AdaptersPathOf(tableFile);
    HRESULT hr = KQGetRootStorageForRead(companion.c_str(), storage.put());
    if (SUCCEEDED(hr))
        hr = KQGetStreamForRead(storage.get(), L"adapters", stream.put());
    // A companion that is there but cannot be read is an error of its own;
    // reading the table file instead would answer an older table's adapters.
    if (FAILED(hr) && GetFileAttributesW(companion.c_str()) != INVALID_FILE_ATTRIBUTES)
        return hr;
    bool inTable = false;
    if (FAILED(hr)) {
        stream.reset();
        if (FAILED(KQGetRootStorageForRead(tableFile, storage.put())))
            return S_OK;
        hr = KQGetStreamForRead(storage.get(), L"table", stream.put());
        if (FAILED(hr))
            return hr;
        // Tells the reader that the adapters do not start at the beginning of this stream, since
        // other chunks come before them.
        inTable = true;
    }
    return vusk::ReadTableAdapters(stream.get(), inTable, adapters, count);
}

// Returns a CoTaskMemAlloc array holding one reference per adapter; the caller releases each and
// frees the array. It is all or nothing: on failure, or with a stored count of zero, the outputs
// stay null and 0.
HRESULT vusk::ReadTableAdapters(IStream* stream, bool inTableStream, IVUSKTableAdapter*** adapters, ULONG* count)
{
    if (!stream || !adapters || !count)
        return E_POINTER;
    *adapters = nullptr;
    *count = 0;
    HRESULT hr = S_OK;
    if (inTableStream) {
        // Older tables keep their adapters in the table stream, after the
        // quality managers and the channels.
        CKQStreamHelper in(stream);
        ULONG version = 0;
        hr = in.ChunkReadOpen(kTableChunk, &version);
        // Tables above version 0100 have two chunks to pass before the adapters, and a 0100 table
        // has one, so this skip is conditional and the next is not.
        if (SUCCEEDED(hr) && version > kVersion0100)
            hr = in.SkipChunk();
        if (SUCCEEDED(hr))
            hr = in.SkipChunk();
        if (FAILED(hr))
            return hr;
    }
    // A new helper continues at the position the skips left, because the position belongs to the
    // stream.
    CKQStreamHelper in(stream);
    ULONG version = 0;
    hr = in.ChunkReadOpen(kAdaptersChunk, &version);
    if (FAILED(hr))
        return hr;
    ULONG stored = 0;
    hr = in.GetUInt32(&stored);
    if (hr != S_OK)
        return FAILED(hr) ? hr : STG_E_READFAULT;
    // Each entry is at least its class: a count the stream cannot hold is refused
    // before anything is allocated for it.
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        ULARGE_INTEGER position{};
        // Moving by zero from the current position only reports where the stream stands.
        stream->Seek({}, STREAM_SEEK_CUR, &position);
        const ULONGLONG left = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
        // The product is taken in 64 bits, as in 32 bits a count of 0x10000000 times 16 would wrap
        // to 0 and pass. With 100 bytes left, a count of 10 needs 160 and is refused.
        if (static_cast<ULONGLONG>(stored) * sizeof(GUID) > left)
            return STG_E_READFAULT;
    }
    if (stored == 0)
        return S_OK;
    auto* block = static_cast<IVUSKTableAdapter**>(CoTaskMemAlloc(sizeof(IVUSKTableAdapter*) * stored));
    if (!block)
        return E_OUTOFMEMORY;
    ULONG made = 0;
    for (; made < stored; ++made) {
        hr = LoadAdapter(stream, &block[made]);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        // The entry that failed is not counted in made and holds no reference, and the slots after
        // it were never filled, so only the earlier ones are released.
        for (ULONG i = 0; i < made; ++i)
            block[i]->Release();
        CoTaskMemFree(block);
        return hr;
    }
    *adapters = block;
    *count = made;
    return S_OK;
}

// Adds a copy of each adapter stored in tableFile to the manager's table. One that cannot be added
// does not stop the rest; the first such error is returned at the end, so a failure result can
// still mean that adapters were added.
HRESULT VUSKInsertAdaptersFrom(IVUSKTableAdapterManager* manager, const wchar_t* tableFile, BOOL keepOrder)
{
    if (!manager)
        return E_POINTER;
    IVUSKTableAdapter** adapters = nullptr;
    ULONG count = 0;
    HRESULT hr = VUSKLoadAdaptersFromTable(tableFile, &adapters, &count);
    if (FAILED(hr))
        return hr;
    HRESULT first = S_OK;
    ULONG index = 0;
    for (ULONG i = 0; i < count; ++i) {
        ULONG rtid = 0;
        // With keepOrder the index advances only on success, so positions have no gaps: if the
        // second of three fails, the first goes to 0 and the third to 1. Otherwise 0xFFFFFFFF is
        // passed in place of a position.
        hr = VUSKAddAdapterToTable(manager, keepOrder ? index : 0xFFFFFFFFu, adapters[i], &rtid);
        if (SUCCEEDED(hr))
            ++index;
        else if (SUCCEEDED(first))
            first = hr;
        adapters[i]->Release();
    }
    CoTaskMemFree(adapters);
    return first;
}

// The adapter itself does not enter the table. Its class and saved data go to the manager, which
// creates the table's own adapter from them and reports its id in rtid; the caller keeps its
// reference to the original.
HRESULT VUSKAddAdapterToTable(IVUSKTableAdapterManager* manager, ULONG index, IVUSKTableAdapter* adapter, ULONG* rtid)
{
    if (!manager || !adapter || !rtid)
        return E_POINTER;
    platform::ComPtr<IStream> stream;
    HRESULT hr = SaveState(adapter, &stream);
    platform::ComPtr<IPersist> persist;
    if (SUCCEEDED(hr))
        hr = adapter->QueryInterface(IID_IPersist, persist.put_void());
    GUID clsid{};
    if (SUCCEEDED(hr))
        hr = persist->GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    return manager->CreateAdapter(index, &clsid, stream.get(), rtid);
}

// Copies by saving and loading again, so the clone has only what the adapter saves. LoadAdapter's
// class check applies here too: an unregistered class gives REGDB_E_CLASSNOTREG.
HRESULT VUSKCloneAdapter(IVUSKTableAdapter* source, IVUSKTableAdapter** clone)
{
    if (!source || !clone)
        return E_POINTER;
    *clone = nullptr;
    platform::ComPtr<IStream> stream;
    HRESULT hr = platform::CreateMemoryStream(nullptr, 0, stream.put());
    if (SUCCEEDED(hr))
        hr = KQSaveToStream(stream.get(), source, FALSE, 0);
    if (SUCCEEDED(hr))
        hr = stream->Seek({}, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr))
        hr = LoadAdapter(stream.get(), clone);
    return hr;
}

// Overwrites an existing adapter's state with the source's, leaving its identity and its place in
// a table alone. The stream carries no class, so the caller must pass two adapters that share one
// data format.
HRESULT VUSKTransferAdapterState(IVUSKTableAdapter* source, IVUSKTableAdapter* target)
{
    if (!source || !target)
        return E_POINTER;
    platform::ComPtr<IStream> stream;
    HRESULT hr = SaveState(source, &stream);
    platform::ComPtr<IPersistStream> persist;
    if (SUCCEEDED(hr))
        hr = target->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr))
        return hr;
    return persist->Load(stream.get());
}

// Asks the adapters for their status in order and returns the first failure. Other success codes
// are folded into S_OK, which is also the answer for an empty table.
HRESULT VUSKGetTableStorageStatus(IVUSKTableAdapterManager* manager)
{
    if (!manager)
        return E_POINTER;
    ULONG count = 0;
    HRESULT hr = manager->GetAdapterCount(&count);
    for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        platform::ComPtr<IVUSKTableAdapter> adapter;
        GUID iid = IID_IVUSKTableAdapter;
        hr = manager->GetAdapterAt(i, &iid, adapter.put_void());
        if (FAILED(hr))
            break;
        BSTR status = nullptr;
        // Only the result matters here; the status text is freed unread, and SysFreeString accepts
        // null if none was given.
        hr = adapter->GetStatus(0, &status);
        SysFreeString(status);
    }
    return FAILED(hr) ? hr : S_OK;
}

// Creates the class's key or opens the one already there, so registering again overwrites the name
// and version. Both texts are required; a null one gives E_FAIL.
HRESULT VUSKRegisterTableAdapter(REFCLSID clsid, const wchar_t* name, const wchar_t* version)
{
    std::wstring path;
    HRESULT hr = AdaptersKey(platform::GuidToString(clsid).c_str(), &path);
    if (FAILED(hr))
        return hr;
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                           KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return platform::HResultFromRegistry(status);
    hr = S_OK;
    for (const auto& [value, text] : {std::pair{L"Name", name}, std::pair{L"Version", version}}) {
        if (!text) {
            hr = E_FAIL;
            break;
        }
        const LSTATUS written =
            RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
        if (written != ERROR_SUCCESS) {
            hr = platform::HResultFromRegistry(written);
            break;
        }
    }
    RegCloseKey(key);
    return hr;
}

// Opens the list's key and deletes the class's entry below it. A class that was not registered
// also gives S_OK.
HRESULT VUSKUnregisterTableAdapter(REFCLSID clsid)
{
    std::wstring path;
    HRESULT hr = AdaptersKey(nullptr, &path);
    if (FAILED(hr))
        return hr;
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS)
        return platform::HResultFromRegistry(status);
    RegDeleteKeyW(key, platform::GuidToString(clsid).c_str());
    RegCloseKey(key);
    return S_OK;
}

// Returns a CoTaskMemAlloc array, to be freed by the caller, with one record per subkey whose name
// is a class identifier. An empty list gives S_OK with null and 0; a failing registry call while
// listing discards the whole result.
HRESULT VUSKGetRegisteredTableAdapters(tagVUSK_ADAPTER_INFO** adapters, ULONG* count)
{
    if (!adapters || !count)
        return E_POINTER;
    *adapters = nullptr;
    *count = 0;
    std::wstring path;
    HRESULT hr = AdaptersKey(nullptr, &path);
    if (FAILED(hr))
        return hr;
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return platform::HResultFromRegistry(status);
    DWORD subKeys = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        RegCloseKey(key);
        return platform::HResultFromRegistry(status);
    }
    if (subKeys == 0) {
        RegCloseKey(key);
        return S_OK;
    }
    auto* block = static_cast<tagVUSK_ADAPTER_INFO*>(CoTaskMemAlloc(sizeof(tagVUSK_ADAPTER_INFO) * subKeys));
    if (!block) {
        RegCloseKey(key);
        return E_OUTOFMEMORY;
    }
    // Zeroing gives every record empty, terminated texts before any value is read into it.
    std::memset(block, 0, sizeof(tagVUSK_ADAPTER_INFO) * subKeys);
    ULONG filled = 0;
    hr = S_OK;
    for (DWORD i = 0; i < subKeys; ++i) {
        wchar_t name[64] = {};
        // RegEnumKeyExW replaces the length with that of the name it found, so it must be set to
        // the full buffer size again on each pass.
        DWORD length = 64;
        status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // The list may have shrunk since its subkeys were counted; the records gathered so far are
        // still a valid answer.
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS) {
            hr = platform::HResultFromRegistry(status);
            break;
        }
        // The slot is chosen by filled, not by i, so a skipped key leaves no hole and the next
        // valid one reuses its record.
        tagVUSK_ADAPTER_INFO& record = block[filled];
        // A key whose name is no class identifier names no adapter.
        if (!platform::GuidFromString(std::wstring_view(name), record.clsid))
            continue;
        HKEY entry = nullptr;
        status = RegOpenKeyExW(key, name, 0, KEY_QUERY_VALUE, &entry);
        if (status != ERROR_SUCCESS) {
            hr = platform::HResultFromRegistry(status);
            break;
        }
        // One character is held back because registry strings need not be stored with a
        // terminator. The 64-character name is read with room for 63, so 62 characters plus
        // terminator fit, while a longer value makes the query fail and leaves the name blank.
        DWORD size = sizeof(record.name) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(entry, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(record.name), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            std::wmemset(record.name, 0, 64);
        size = sizeof(record.version) - sizeof(wchar_t);
        if (RegQueryValueExW(entry, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(record.version), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            std::wmemset(record.version, 0, 16);
        record.name[63] = 0;
        record.version[15] = 0;
        RegCloseKey(entry);
        ++filled;
    }
    RegCloseKey(key);
    if (FAILED(hr) || filled == 0) {
        CoTaskMemFree(block);
        return hr;
    }
    // Gives back the space of skipped keys. If the reallocation fails the old block is still
    // valid, merely larger than needed, so it is returned as it is.
    if (filled < subKeys)
        if (void* smaller = CoTaskMemRealloc(block, sizeof(tagVUSK_ADAPTER_INFO) * filled))
            block = static_cast<tagVUSK_ADAPTER_INFO*>(smaller);
    *adapters = block;
    *count = filled;
    return S_OK;
}

// Builds a new table from the adapters of all the consumer manager's projects. No projects gives
// S_FALSE with a null out, so callers must not rely on SUCCEEDED alone. A project whose file name
// or adapters cannot be had is passed over, and the table is built from the others.
HRESULT VUSKBuildWorkgroupTable(IVUSKConsumerManager2* consumers, ULONG flags, REFIID iid, void** out,
                                VUSKProgressCallback progress, void* user)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!consumers)
        return E_POINTER;
    platform::ComPtr<IVUSKTable> table;
    HRESULT hr = vusk::VUSKTable::Create(nullptr, IID_IVUSKTable, table.put_void());
    if (SUCCEEDED(hr))
        hr = table->Init(flags);
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    if (SUCCEEDED(hr))
        hr = table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void());
    tagVUSKProjectInfoArray projects{};
    if (SUCCEEDED(hr))
        hr = consumers->GetProjectInfos(&projects);
    if (FAILED(hr)) {
        // Creation itself may be what failed, in which case there is no table to terminate.
        if (table)
            table->Term();
        return hr;
    }
    if (projects.count == 0) {
        VUSKReleaseProjectInfoArray(projects);
        table->Term();
        return S_FALSE;
    }
    // Normalised machine names and roots already taken, shared across all projects: when two
    // projects use the same computer, its adapter is added and reported for the first one only.
    std::set<std::wstring> covered;
    for (uint32_t p = 0; p < projects.count; ++p) {
        const wchar_t* project = projects.ppaths[p] ? projects.ppaths[p] : L"";
        wchar_t file[MAX_PATH] = {};
        if (FAILED(VUSKGetClientTableFileName(project, file, MAX_PATH)))
            continue;
        wchar_t line[512];
        std::swprintf(line, 512, L"Processing project '%ls'", project);
        Report(progress, user, line);
        IVUSKTableAdapter** adapters = nullptr;
        ULONG count = 0;
        if (FAILED(VUSKLoadAdaptersFromTable(file, &adapters, &count))) {
            Report(progress, user, L"   Unable to load adapters");
            Report(progress, user, L"");
            continue;
        }
        bool reported = false;
        for (ULONG i = 0; i < count; ++i) {
            IVUSKTableAdapter* adapter = adapters[i];
            platform::ComPtr<IVUSKServerTableAdapter> server;
            platform::ComPtr<IVUSKFileSystemTableAdapter> files;
            std::wstring key;
            // Stays null for an adapter that is neither a server nor a file system adapter; such
            // an adapter is released without being added.
            const wchar_t* format = nullptr;
            if (SUCCEEDED(adapter->QueryInterface(IID_IVUSKServerTableAdapter, server.put_void()))) {
                BSTR machine = nullptr;
                server->GetMachineName(&machine);
                key = Normalised(machine);
                SysFreeString(machine);
                format = L"   Adding apdater for computer '%ls'";
            } else if (SUCCEEDED(adapter->QueryInterface(IID_IVUSKFileSystemTableAdapter, files.put_void()))) {
                BSTR root = nullptr;
                long readOnly = 0;
                files->GetRoot(&root, &readOnly);
                key = Normalised(root);
                SysFreeString(root);
                format = L"   This Project directly indexes '%ls'. This is not recommended.";
            }
            // The test of format comes first so that an adapter of another kind does not put its
            // empty key into the set.
            if (format && covered.insert(key).second) {
                std::swprintf(line, 512, format, key.c_str());
                Report(progress, user, line);
                reported = true;
                ULONG rtid = 0;
                VUSKAddAdapterToTable(manager.get(), 0xFFFFFFFFu, adapter, &rtid);
            }
            // Each loaded reference is released whether or not the adapter was added, since the
            // table holds its own copy.
            adapter->Release();
        }
        CoTaskMemFree(adapters);
        if (reported)
            Report(progress, user, L"");
    }
    VUSKReleaseProjectInfoArray(projects);
    hr = table->QueryInterface(iid, out);
    // Without the requested interface the caller gets no handle on the table, so it is terminated
    // here.
    if (FAILED(hr))
        table->Term();
    return hr;
}

// Supplies the process's consumer manager to VUSKBuildWorkgroupTable and passes its result on,
// including S_FALSE for no projects. The output is cleared first, so it is null even when no
// manager can be had.
HRESULT VUSKGetWorkgroupTable(ULONG flags, REFIID iid, void** out, VUSKProgressCallback progress, void* user)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IVUSKConsumerManager2> consumers;
    const HRESULT hr = VUSKGetConsumerManager(IID_IVUSKConsumerManager2, consumers.put_void());
    if (FAILED(hr))
        return hr;
    return VUSKBuildWorkgroupTable(consumers.get(), flags, iid, out, progress, user);
}
