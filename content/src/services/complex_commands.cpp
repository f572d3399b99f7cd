// Complex commands, their maps, the server that keeps them in a compound file
// and the manager that loads the default file at start.
#include "services/complex_commands.h"

#include <platform/file.h>

#include "class_table.h"

#include <corbel/os_access_helper.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <algorithm>
#include <new>

namespace dovrik {

namespace {

constexpr ULONG kCommandChunk = ComplexCmdTag("CPLC");
constexpr ULONG kMapChunk = ComplexCmdTag("CPCM");
constexpr ULONG kServerChunk = ComplexCmdTag("CPCS");
constexpr ULONG kVersion0100 = ComplexCmdTag("0100");
constexpr ULONG kVersion0101 = ComplexCmdTag("0101");

// The smallest stored forms, which bound every count before it is used.
constexpr ULONGLONG kChunkHeaderBytes = 12;
constexpr ULONGLONG kStepBytes = 32;
constexpr ULONGLONG kTextBytes = 8;  // index and an empty string
constexpr ULONG kTextCapacity = 201; // 200 characters and the terminator

HRESULT ClassIdOut(CLSID* out, REFCLSID id)
{
    if (!out)
        return E_POINTER;
    *out = id;
    return S_OK;
}

bool IsNull(const GUID* id)
{
    return !id || *id == GUID_NULL;
}

bool CountFits(CKQStreamHelper& helper, ULONG count, ULONGLONG each)
{
    return ULONGLONG(count) * each <= helper.BytesLeft();
}

template <class Interface> auto FindIn(ComplexCmdTable<Interface>& table, const GUID& id)
{
    return std::find_if(table.begin(), table.end(), [&id](const auto& entry) { return entry.first == id; });
}

// Adds or replaces the entry of `id`.
template <class Interface> void Put(ComplexCmdTable<Interface>& table, const GUID& id, Interface* value)
{
    auto it = FindIn(table, id);
    if (it != table.end())
        it->second = platform::ComPtr<Interface>(value);
    else
        table.emplace_back(id, platform::ComPtr<Interface>(value));
}

template <class Interface> POSITION StartOf(const ComplexCmdTable<Interface>& table)
{
    return table.empty() ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t{1});
}

template <class Interface> HRESULT NextIn(const ComplexCmdTable<Interface>& table, POSITION* position, Interface** out)
{
    if (!position || !*position || !out)
        return E_POINTER;
    *out = nullptr;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(*position) - 1;
    if (at >= table.size() || !table[at].second)
        return E_UNEXPECTED;
    *out = table[at].second.get();
    (*out)->AddRef();
    *position = at + 1 < table.size() ? reinterpret_cast<POSITION>(at + 2) : nullptr;
    return S_OK;
}

template <class Object, class Interface> HRESULT CreateOne(Interface* (Object::*face)(), Interface** out)
{
    if (!out)
        return E_POINTER;
    auto* object = new (std::nothrow) Object();
    if (!object) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = (object->*face)();
    return S_OK; // the object's birth reference is the caller's
}

HRESULT SaveObject(IUnknown* object, IStream* stream)
{
    platform::ComPtr<IPersistStream> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, persist.put_void());
    return FAILED(hr) ? hr : persist->Save(stream, TRUE);
}

HRESULT LoadObject(IUnknown* object, IStream* stream)
{
    platform::ComPtr<IPersistStream> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, persist.put_void());
    return FAILED(hr) ? hr : persist->Load(stream);
}

} // namespace

HRESULT CreateComplexCmd(IKQComplexCmd** out)
{
    return CreateOne(&CKQComplexCmd::Command, out);
}
HRESULT CreateComplexCmdMap(IKQComplexCmdMap** out)
{
    return CreateOne(&CKQComplexCmdMap::Map, out);
}
HRESULT CreateComplexCmdServer(IKQComplexCmdServer** out)
{
    return CreateOne(&CKQComplexCmdServer::Server, out);
}

// ---- the command -------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQComplexCmd, CKQCOMObject)
KQ_INTERFACE_PART(CKQComplexCmd, IID_IKQComplexCmd, m_xCmd)
KQ_INTERFACE_PART(CKQComplexCmd, IID_IPersistStream, m_xPersist)
KQ_END_INTERFACE_MAP()

STDMETHODIMP CKQComplexCmd::XCmd::GetText(long index, const wchar_t** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (index < 0 || index >= KQ_COMPLEX_CMD_TEXT_COUNT)
        return E_INVALIDARG;
    auto it = m_owner->m_texts.find(index);
    if (it == m_owner->m_texts.end())
        return S_FALSE;
    *text = it->second.c_str();
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XCmd::SetText(long index, const wchar_t* text)
{
    if (index < 0 || index >= KQ_COMPLEX_CMD_TEXT_COUNT)
        return E_INVALIDARG;
    if (text)
        m_owner->m_texts[index] = text;
    else
        m_owner->m_texts.erase(index);
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XCmd::GetIds(GUID* mapId, GUID* commandId)
{
    if (!mapId || !commandId)
        return E_POINTER;
    *mapId = m_owner->m_mapId;
    *commandId = m_owner->m_commandId;
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XCmd::SetIds(const GUID* mapId, const GUID* commandId)
{
    if (IsNull(mapId) || IsNull(commandId))
        return E_INVALIDARG;
    m_owner->m_mapId = *mapId;
    m_owner->m_commandId = *commandId;
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XCmd::AddStep(const GUID* mapId, const GUID* commandId)
{
    if (!mapId || !commandId)
        return E_POINTER;
    m_owner->m_steps.emplace_back(*mapId, *commandId);
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XCmd::ClearSteps()
{
    m_owner->m_steps.clear();
    return S_OK;
}

STDMETHODIMP_(unsigned) CKQComplexCmd::XCmd::GetStepCount()
{
    return static_cast<unsigned>(m_owner->m_steps.size());
}

STDMETHODIMP CKQComplexCmd::XCmd::GetStep(unsigned index, GUID* mapId, GUID* commandId)
{
    if (!mapId || !commandId)
        return E_POINTER;
    if (index >= m_owner->m_steps.size())
        return E_INVALIDARG;
    *mapId = m_owner->m_steps[index].first;
    *commandId = m_owner->m_steps[index].second;
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQComplexCmd::XCmd::IsCommand(const GUID* mapId, const GUID* commandId)
{
    return mapId && commandId && *mapId == m_owner->m_mapId && *commandId == m_owner->m_commandId;
}

STDMETHODIMP CKQComplexCmd::XCmd::SetFlags(DWORD mask, DWORD value)
{
    m_owner->m_flags = (m_owner->m_flags & ~mask) | value;
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XCmd::GetFlags(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_owner->m_flags;
    return S_OK;
}

STDMETHODIMP CKQComplexCmd::XPersist::GetClassID(CLSID* classId)
{
    return ClassIdOut(classId, CLSID_KQComplexCmdPersist);
}

STDMETHODIMP CKQComplexCmd::XPersist::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    CKQComplexCmd* self = m_owner;
    CKQStreamHelper out(stream);
    out.ChunkWriteOpen(kCommandChunk, kVersion0101);
    out.PutGUID(self->m_mapId);
    HRESULT hr = out.PutGUID(self->m_commandId);
    if (FAILED(hr))
        return hr;
    out.PutUInt32(static_cast<ULONG>(self->m_steps.size()));
    for (const auto& [map, command] : self->m_steps) {
        out.PutGUID(map);
        out.PutGUID(command);
    }
    out.PutUInt32(static_cast<ULONG>(self->m_texts.size()));
    for (const auto& [index, text] : self->m_texts) {
        out.PutInt32(index);
        out.PutUnicodeString(text.c_str(), static_cast<LONG>(text.size()));
    }
    out.PutUInt32(self->m_flags);
    out.ChunkWriteClose();
    return out.GetStatus();
}

STDMETHODIMP CKQComplexCmd::XPersist::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQComplexCmd* self = m_owner;
    self->m_steps.clear();
    self->m_texts.clear();
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kCommandChunk, &version);
    if (FAILED(hr))
        return hr;
    HRESULT result = S_OK;
    DWORD flags = 0;
    if (version >= kVersion0100) {
        GUID map{};
        GUID command{};
        in.GetGUID(&map);
        if (FAILED(hr = in.GetGUID(&command)))
            return hr;
        self->m_mapId = map;
        self->m_commandId = command;

        ULONG steps = 0;
        if (FAILED(hr = in.GetUInt32(&steps)))
            return hr;
        if (!CountFits(in, steps, kStepBytes))
            return STG_E_INVALIDHEADER;
        for (ULONG i = 0; i < steps; ++i) {
            GUID stepMap{};
            GUID stepCommand{};
            in.GetGUID(&stepMap);
            if (FAILED(in.GetGUID(&stepCommand)) || stepMap == GUID_NULL || stepCommand == GUID_NULL) {
                // A broken step ends the steps; what follows is still read.
                result = E_UNEXPECTED;
                break;
            }
            self->m_steps.emplace_back(stepMap, stepCommand);
        }

        ULONG texts = 0;
        if (FAILED(in.GetUInt32(&texts)))
            result = E_UNEXPECTED;
        else if (!CountFits(in, texts, kTextBytes))
            return STG_E_INVALIDHEADER;
        for (ULONG i = 0; i < texts; ++i) {
            LONG index = 0;
            wchar_t text[kTextCapacity] = {};
            in.GetInt32(&index);
            if (FAILED(in.GetUnicodeString(text, kTextCapacity))) {
                result = E_UNEXPECTED;
                break;
            }
            self->m_xCmd.SetText(index, text);
        }
        if (version > kVersion0100 && FAILED(in.GetUInt32(&flags)))
            result = E_UNEXPECTED;
    }
    self->m_flags = flags;
    hr = in.ChunkReadClose();
    return FAILED(result) ? result : hr;
}

// ---- the map -----------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQComplexCmdMap, CKQCOMObject)
KQ_INTERFACE_PART(CKQComplexCmdMap, IID_IKQComplexCmdMap, m_xMap)
KQ_INTERFACE_PART(CKQComplexCmdMap, IID_IPersistStream, m_xPersist)
KQ_END_INTERFACE_MAP()

STDMETHODIMP CKQComplexCmdMap::XMap::GetMapId(GUID* id)
{
    if (!id)
        return E_POINTER;
    *id = m_owner->m_mapId;
    return S_OK;
}

STDMETHODIMP CKQComplexCmdMap::XMap::SetMapId(const GUID* id)
{
    if (IsNull(id))
        return E_INVALIDARG;
    m_owner->m_mapId = *id;
    return S_OK;
}

STDMETHODIMP CKQComplexCmdMap::XMap::AddCommand(const GUID* commandId, IKQComplexCmd** command)
{
    if (!command)
        return E_POINTER;
    *command = nullptr;
    if (!commandId)
        return E_INVALIDARG;
    auto& table = m_owner->m_commands;
    if (FindIn(table, *commandId) != table.end())
        return E_INVALIDARG;
    platform::ComPtr<IKQComplexCmd> created;
    HRESULT hr = CreateComplexCmd(created.put());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = created->SetIds(&m_owner->m_mapId, commandId)))
        return hr;
    table.emplace_back(*commandId, created);
    *command = created.detach();
    return S_OK;
}

STDMETHODIMP CKQComplexCmdMap::XMap::RemoveCommand(const GUID* commandId)
{
    auto& table = m_owner->m_commands;
    auto it = commandId ? FindIn(table, *commandId) : table.end();
    if (it == table.end())
        return E_INVALIDARG;
    table.erase(it);
    return S_OK;
}

STDMETHODIMP_(unsigned) CKQComplexCmdMap::XMap::GetCount()
{
    return static_cast<unsigned>(m_owner->m_commands.size());
}

STDMETHODIMP_(POSITION) CKQComplexCmdMap::XMap::GetStartPosition()
{
    return StartOf(m_owner->m_commands);
}

STDMETHODIMP CKQComplexCmdMap::XMap::GetNextCommand(POSITION* position, IKQComplexCmd** command)
{
    return NextIn(m_owner->m_commands, position, command);
}

STDMETHODIMP CKQComplexCmdMap::XMap::FindCommand(const GUID* commandId, IKQComplexCmd** command)
{
    if (!command)
        return E_POINTER;
    *command = nullptr;
    auto& table = m_owner->m_commands;
    auto it = commandId ? FindIn(table, *commandId) : table.end();
    if (it == table.end())
        return E_INVALIDARG;
    *command = it->second.get();
    (*command)->AddRef();
    return S_OK;
}

STDMETHODIMP CKQComplexCmdMap::XPersist::GetClassID(CLSID* classId)
{
    return ClassIdOut(classId, CLSID_KQComplexCmdMapPersist);
}

STDMETHODIMP CKQComplexCmdMap::XPersist::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    CKQComplexCmdMap* self = m_owner;
    CKQStreamHelper out(stream);
    out.ChunkWriteOpen(kMapChunk, kVersion0100);
    out.PutGUID(self->m_mapId);
    out.PutUInt32(static_cast<ULONG>(self->m_commands.size()));
    HRESULT result = S_OK;
    for (const auto& entry : self->m_commands) {
        if (FAILED(out.ChunkWriteOpen(kCommandChunk, kVersion0100)))
            break;
        if (!entry.second)
            result = E_UNEXPECTED;
        else if (HRESULT hr = SaveObject(entry.second.get(), stream); FAILED(hr))
            result = hr;
        out.ChunkWriteClose();
    }
    out.ChunkWriteClose();
    return FAILED(out.GetStatus()) ? out.GetStatus() : result;
}

STDMETHODIMP CKQComplexCmdMap::XPersist::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQComplexCmdMap* self = m_owner;
    self->m_commands.clear();
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kMapChunk, &version);
    if (FAILED(hr))
        return hr;
    GUID mapId{};
    ULONG count = 0;
    in.GetGUID(&mapId);
    if (FAILED(hr = in.GetUInt32(&count)))
        return hr;
    if (!CountFits(in, count, 2 * kChunkHeaderBytes))
        return STG_E_INVALIDHEADER;
    self->m_mapId = mapId;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IKQComplexCmd> command;
        if (FAILED(hr = CreateComplexCmd(command.put())))
            return hr;
        ULONG wrapper = 0;
        // A command that cannot be found ends the map, and says so.
        if (FAILED(hr = in.ChunkReadOpen(kCommandChunk, &wrapper)))
            return hr;
        LoadObject(command.get(), stream);
        if (FAILED(hr = in.ChunkReadClose()))
            return hr;
        GUID loadedMap{};
        GUID loadedCommand{};
        command->GetIds(&loadedMap, &loadedCommand);
        Put(self->m_commands, loadedCommand, command.get());
    }
    return in.ChunkReadClose();
}

// ---- the server ----------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQComplexCmdServer, CKQCOMObject)
KQ_INTERFACE_PART(CKQComplexCmdServer, IID_IKQComplexCmdServer, m_xServer)
KQ_INTERFACE_PART(CKQComplexCmdServer, IID_IPersistStorage, m_xPersist)
KQ_END_INTERFACE_MAP()

STDMETHODIMP_(BOOL) CKQComplexCmdServer::XServer::HasCommand(const GUID* mapId, const GUID* commandId)
{
    platform::ComPtr<IKQComplexCmd> command;
    return SUCCEEDED(FindCommand(mapId, commandId, command.put()));
}

STDMETHODIMP CKQComplexCmdServer::XServer::CreateMap(const GUID* mapId, IKQComplexCmdMap** map)
{
    if (!map)
        return E_POINTER;
    *map = nullptr;
    if (!mapId)
        return E_INVALIDARG;
    auto& table = m_owner->m_maps;
    if (FindIn(table, *mapId) != table.end())
        return E_INVALIDARG;
    platform::ComPtr<IKQComplexCmdMap> created;
    HRESULT hr = CreateComplexCmdMap(created.put());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = created->SetMapId(mapId)))
        return hr;
    table.emplace_back(*mapId, created);
    *map = created.detach();
    return S_OK;
}

STDMETHODIMP CKQComplexCmdServer::XServer::RemoveMap(const GUID* mapId)
{
    auto& table = m_owner->m_maps;
    auto it = mapId ? FindIn(table, *mapId) : table.end();
    if (it == table.end())
        return E_INVALIDARG;
    table.erase(it);
    return S_OK;
}

STDMETHODIMP CKQComplexCmdServer::XServer::RemoveAllMaps()
{
    m_owner->m_maps.clear();
    return S_OK;
}

STDMETHODIMP_(POSITION) CKQComplexCmdServer::XServer::GetStartPosition()
{
    return StartOf(m_owner->m_maps);
}

STDMETHODIMP CKQComplexCmdServer::XServer::GetNextMap(POSITION* position, IKQComplexCmdMap** map)
{
    return NextIn(m_owner->m_maps, position, map);
}

STDMETHODIMP CKQComplexCmdServer::XServer::FindCommand(const GUID* mapId, const GUID* commandId,
                                                       IKQComplexCmd** command)
{
    if (!command)
        return E_POINTER;
    *command = nullptr;
    auto& table = m_owner->m_maps;
    auto it = mapId ? FindIn(table, *mapId) : table.end();
    if (it == table.end() || !it->second)
        return E_INVALIDARG;
    return it->second->FindCommand(commandId, command);
}

STDMETHODIMP CKQComplexCmdServer::XPersist::GetClassID(CLSID* classId)
{
    return ClassIdOut(classId, CLSID_KQComplexCmdServer);
}

STDMETHODIMP CKQComplexCmdServer::XPersist::Save(IStorage* storage, BOOL)
{
    if (!storage)
        return E_POINTER;
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(storage, &mode);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IStream> stream;
    if (FAILED(hr = storage->CreateStream(KQ_COMPLEX_CMD_STREAM, mode | STGM_CREATE, 0, 0, stream.put())))
        return hr;
    CKQStreamHelper out(stream.get());
    out.ChunkWriteOpen(kServerChunk, kVersion0100);
    out.PutUInt32(static_cast<ULONG>(m_owner->m_maps.size()));
    HRESULT result = S_OK;
    for (const auto& entry : m_owner->m_maps) {
        if (FAILED(out.ChunkWriteOpen(kMapChunk, kVersion0100)))
            break;
        GUID id{};
        if (entry.second && SUCCEEDED(entry.second->GetMapId(&id))) {
            out.PutGUID(id);
            if (HRESULT saved = SaveObject(entry.second.get(), stream.get()); FAILED(saved))
                result = saved;
        }
        out.ChunkWriteClose();
    }
    out.ChunkWriteClose();
    return FAILED(out.GetStatus()) ? out.GetStatus() : result;
}

// Everything is read into a table of its own first, so that a file that
// cannot be read leaves the maps in memory as they were.
STDMETHODIMP CKQComplexCmdServer::XPersist::Load(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(storage, &mode);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IStream> stream;
    if (FAILED(hr = storage->OpenStream(KQ_COMPLEX_CMD_STREAM, nullptr, mode, 0, stream.put())))
        return hr;
    CKQStreamHelper in(stream.get());
    ULONG version = 0;
    if (FAILED(hr = in.ChunkReadOpen(kServerChunk, &version)))
        return hr;
    ULONG count = 0;
    if (FAILED(hr = in.GetUInt32(&count)))
        return hr;
    if (!CountFits(in, count, kChunkHeaderBytes))
        return STG_E_INVALIDHEADER;
    ComplexCmdTable<IKQComplexCmdMap> loaded;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IKQComplexCmdMap> map;
        if (FAILED(hr = CreateComplexCmdMap(map.put())))
            return hr;
        ULONG mapVersion = 0;
        if (FAILED(hr = in.ChunkReadOpen(kMapChunk, &mapVersion)))
            return hr;
        GUID id{};
        if (FAILED(in.GetGUID(&id))) {
            in.ChunkReadClose();
            continue;
        }
        if (FAILED(hr = LoadObject(map.get(), stream.get())))
            return hr;
        if (FAILED(hr = in.ChunkReadClose()))
            return hr;
        Put(loaded, id, map.get());
    }
    if (FAILED(hr = in.ChunkReadClose()))
        return hr;
    m_owner->m_maps.swap(loaded);
    return S_OK;
}

// ---- the manager ---------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQComplexCmdMgr, CKQCOMObject)
KQ_INTERFACE_PART(CKQComplexCmdMgr, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CKQComplexCmdMgr, IID_IKQComplexCmdMgr, m_xMgr)
KQ_END_INTERFACE_MAP()

STDMETHODIMP_(ULONG) CKQComplexCmdMgr::Release()
{
    return ComplexCmdMgrFactory::ReleaseSingle(this, m_lRefCount);
}

STDMETHODIMP CKQComplexCmdMgr::XGeneric::Init()
{
    CKQComplexCmdMgr* self = m_owner;
    HRESULT hr = CreateComplexCmdServer(self->m_server.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IPersistStorage> persist;
    if (FAILED(hr = self->m_server->QueryInterface(IID_IPersistStorage, persist.put_void())))
        return hr;
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(hr = KQIOGetCommandMapsRoot(folder, MAX_PATH, TRUE)))
        return hr;
    const std::wstring path = platform::JoinPath(folder, KQ_COMPLEX_CMD_DEFAULT_FILE);
    platform::ComPtr<IStorage> root;
    hr = KQGetRootStorageForRead(path.c_str(), root.put());
    // A fresh installation has no default file yet: it has no complex commands.
    if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND)
        return S_OK;
    if (FAILED(hr))
        return hr;
    return persist->Load(root.get());
}

STDMETHODIMP CKQComplexCmdMgr::XGeneric::Term()
{
    m_owner->m_server.reset();
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQComplexCmdMgr::XMgr::HasCommand(const GUID* mapId, const GUID* commandId)
{
    return m_owner->m_server ? m_owner->m_server->HasCommand(mapId, commandId) : FALSE;
}

STDMETHODIMP CKQComplexCmdMgr::XMgr::FindCommand(const GUID* mapId, const GUID* commandId, IKQComplexCmd** command)
{
    if (!m_owner->m_server) {
        if (command)
            *command = nullptr;
        return E_FAIL;
    }
    return m_owner->m_server->FindCommand(mapId, commandId, command);
}

STDMETHODIMP CKQComplexCmdMgr::XMgr::GetServer(IKQComplexCmdServer** server)
{
    if (!server)
        return E_POINTER;
    *server = m_owner->m_server.get();
    if (!*server)
        return E_FAIL;
    (*server)->AddRef();
    return S_OK;
}

} // namespace dovrik
