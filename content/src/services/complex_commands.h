// The complex-command objects (see corbel/complex_commands.h).
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <platform/persist_stream.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dovrik {

// A chunk id or version of four characters, the first in the top byte, so
// that "CPCS" is stored as the bytes S, C, P, C.
constexpr ULONG ComplexCmdTag(const char (&c)[5])
{
    // The cast through BYTE matters where char is signed: a character of 0x80 or more would
    // otherwise widen with its sign and fill the bits above it. For "CPCS" the result is
    // 0x43504353. The array parameter takes four characters plus the terminator, so a literal of
    // another length does not compile.
    return (ULONG(BYTE(c[0])) << 24) | (ULONG(BYTE(c[1])) << 16) | (ULONG(BYTE(c[2])) << 8) | ULONG(BYTE(c[3]));
}

// One object with two interfaces, each implemented by a nested class that is embedded as a member.
// The nested classes declare no fields of their own: ids, steps, texts and flags live out here,
// where both can reach the same data.
class CKQComplexCmd : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQComplexCmd() : m_xCmd(this), m_xPersist(this) {}
    // Points into this object and adds no reference, so the pointer is good only while the object
    // lives. A caller that keeps it must take a reference of its own.
    IKQComplexCmd* Command() { return &m_xCmd; }

private:
    // Fixes the owner type, so that a nested class names just its interface and IID. The IID is a
    // reference template argument and therefore has to be an object with static storage.
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQComplexCmd, I, kIid>;
    class XCmd final : public CFace<IKQComplexCmd, IID_IKQComplexCmd> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetText(long index, const wchar_t** text) override;
        STDMETHODIMP SetText(long index, const wchar_t* text) override;
        STDMETHODIMP GetIds(GUID* mapId, GUID* commandId) override;
        STDMETHODIMP SetIds(const GUID* mapId, const GUID* commandId) override;
        STDMETHODIMP AddStep(const GUID* mapId, const GUID* commandId) override;
        STDMETHODIMP ClearSteps() override;
        STDMETHODIMP_(unsigned) GetStepCount() override;
        STDMETHODIMP GetStep(unsigned index, GUID* mapId, GUID* commandId) override;
        STDMETHODIMP_(BOOL) IsCommand(const GUID* mapId, const GUID* commandId) override;
        STDMETHODIMP SetFlags(DWORD mask, DWORD value) override;
        STDMETHODIMP GetFlags(DWORD* flags) override;
    };
    class XPersist final : public CFace<IPersistStream, IID_IPersistStream> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        // A failure code is neither S_OK (changed) nor S_FALSE (unchanged), and no field here
        // records changes, so a caller cannot use this to decide whether to save.
        STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        // The argument is left unwritten. A caller has to give Save a stream that can grow instead
        // of sizing one beforehand.
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    };
    friend class XCmd;
    friend class XPersist;

    XCmd m_xCmd;
    XPersist m_xPersist;
    // Keeps the order of insertion and accepts duplicates. Both halves of a pair have the same
    // type, so swapping them still compiles; every user must agree on which id comes first.
    std::vector<std::pair<GUID, GUID>> m_steps;
    // Sparse, and walked in ascending index whatever the order of insertion. Look texts up with
    // find: operator[] would add an empty entry for an index that has none.
    std::map<long, std::wstring> m_texts;
    // Both ids are all zeros until they are set.
    GUID m_mapId{};
    GUID m_commandId{};
    DWORD m_flags = 0;
};

// Entries keep the order in which they were added; a position is an index + 1.
template <class Interface> using ComplexCmdTable = std::vector<std::pair<GUID, platform::ComPtr<Interface>>>;

class CKQComplexCmdMap : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQComplexCmdMap() : m_xMap(this), m_xPersist(this) {}
    IKQComplexCmdMap* Map() { return &m_xMap; }

private:
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQComplexCmdMap, I, kIid>;
    class XMap final : public CFace<IKQComplexCmdMap, IID_IKQComplexCmdMap> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetMapId(GUID* id) override;
        STDMETHODIMP SetMapId(const GUID* id) override;
        STDMETHODIMP AddCommand(const GUID* commandId, IKQComplexCmd** command) override;
        STDMETHODIMP RemoveCommand(const GUID* commandId) override;
        STDMETHODIMP_(unsigned) GetCount() override;
        STDMETHODIMP_(POSITION) GetStartPosition() override;
        // Positions are shifted indexes, so a removal during a walk moves them: with three
        // entries, position 2 names the second, but once the first is erased it names the former
        // third.
        STDMETHODIMP GetNextCommand(POSITION* position, IKQComplexCmd** command) override;
        STDMETHODIMP FindCommand(const GUID* commandId, IKQComplexCmd** command) override;
    };
    class XPersist final : public CFace<IPersistStream, IID_IPersistStream> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    };
    friend class XMap;
    friend class XPersist;

    XMap m_xMap;
    XPersist m_xPersist;
    // Each entry holds a reference to its command until it is erased or the map goes. The vector
    // does not refuse a second entry with the same GUID; code that inserts has to look first.
    ComplexCmdTable<IKQComplexCmd> m_commands;
    GUID m_mapId{};
};

class CKQComplexCmdServer : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQComplexCmdServer() : m_xServer(this), m_xPersist(this) {}
    IKQComplexCmdServer* Server() { return &m_xServer; }

private:
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQComplexCmdServer, I, kIid>;
    class XServer final : public CFace<IKQComplexCmdServer, IID_IKQComplexCmdServer> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP_(BOOL) HasCommand(const GUID* mapId, const GUID* commandId) override;
        STDMETHODIMP CreateMap(const GUID* mapId, IKQComplexCmdMap** map) override;
        STDMETHODIMP RemoveMap(const GUID* mapId) override;
        STDMETHODIMP RemoveAllMaps() override;
        STDMETHODIMP_(POSITION) GetStartPosition() override;
        STDMETHODIMP GetNextMap(POSITION* position, IKQComplexCmdMap** map) override;
        STDMETHODIMP FindCommand(const GUID* mapId, const GUID* commandId, IKQComplexCmd** command) override;
    };
    // The server persists to a storage, which can hold several named streams, whereas a command or
    // a map persists to a single stream.
    class XPersist final : public CFace<IPersistStorage, IID_IPersistStorage> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
        STDMETHODIMP InitNew(IStorage*) override { return E_NOTIMPL; }
        STDMETHODIMP Load(IStorage* storage) override;
        STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
        STDMETHODIMP SaveCompleted(IStorage*) override { return E_NOTIMPL; }
        // No field keeps a storage pointer, so a storage is in use only during the Load or Save
        // call that receives it.
        STDMETHODIMP HandsOffStorage() override { return E_NOTIMPL; }
    };
    friend class XServer;
    friend class XPersist;

    XServer m_xServer;
    XPersist m_xPersist;
    // Declared after the two faces and so destroyed before them: the references to the maps are
    // released while the faces still exist.
    ComplexCmdTable<IKQComplexCmdMap> m_maps;
};

// Differs from the other three classes in having its own Release and an Init/Term pair in place of
// persistence.
class CKQComplexCmdMgr : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQComplexCmdMgr() : m_xGeneric(this), m_xMgr(this) {}
    // The last reference goes together with the factory's pointer to it.
    STDMETHODIMP_(ULONG) Release() override;

private:
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQComplexCmdMgr, I, kIid>;
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    class XMgr final : public CFace<IKQComplexCmdMgr, IID_IKQComplexCmdMgr> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP_(BOOL) HasCommand(const GUID* mapId, const GUID* commandId) override;
        STDMETHODIMP FindCommand(const GUID* mapId, const GUID* commandId, IKQComplexCmd** command) override;
        STDMETHODIMP GetServer(IKQComplexCmdServer** server) override;
    };
    friend class XGeneric;
    friend class XMgr;

    XGeneric m_xGeneric;
    XMgr m_xMgr;
    // Null in a new manager, so code that can run before a server is stored here has to test it.
    platform::ComPtr<IKQComplexCmdServer> m_server;
};

// A new command, map or server, with the caller's reference.
HRESULT CreateComplexCmd(IKQComplexCmd** out);
HRESULT CreateComplexCmdMap(IKQComplexCmdMap** out);
HRESULT CreateComplexCmdServer(IKQComplexCmdServer** out);

} // namespace dovrik
