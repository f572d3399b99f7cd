#include <corbel/command_maps.h>

namespace {

// Command -> row of the static table; 17 buckets (the command's first 32
// bits modulo 17), as the map's default.
using CommandTable = CKQMap<GUID, const GUID&, const KQCMDENTRY2*, const KQCMDENTRY2*>;
constexpr UINT kCommandBuckets = 17;
constexpr int kCmdTableBlockSize = 10;

CommandTable* newCommandTable()
{
    auto* table = new CommandTable(kCmdTableBlockSize);
    table->InitHashTable(kCommandBuckets, false);
    return table;
}

} // namespace

CKQBaseCmdMapClient2::CKQBaseCmdMapClient2() : m_cmdMaps(kCmdTableBlockSize)
{
}

CKQBaseCmdMapClient2::CKQBaseCmdMapClient2(const CKQBaseCmdMapClient2& other) : m_cmdMaps(kCmdTableBlockSize)
{
    CopyTable(other);
}

CKQBaseCmdMapClient2& CKQBaseCmdMapClient2::operator=(const CKQBaseCmdMapClient2& other)
{
    if (this != &other) {
        DeleteTable();
        CopyTable(other);
    }
    return *this;
}

CKQBaseCmdMapClient2::~CKQBaseCmdMapClient2()
{
    DeleteTable();
}

void CKQBaseCmdMapClient2::CopyTable(const CKQBaseCmdMapClient2& other)
{
    KQPOSITION position = other.m_cmdMaps.GetStartPosition();
    while (position) {
        GUID cmdMap;
        void* inner = nullptr;
        other.m_cmdMaps.GetNextAssoc(position, cmdMap, inner);
        auto* copy = newCommandTable();
        const auto* source = static_cast<const CommandTable*>(inner);
        KQPOSITION rows = source->GetStartPosition();
        while (rows) {
            GUID cmd;
            const KQCMDENTRY2* row = nullptr;
            source->GetNextAssoc(rows, cmd, row);
            copy->SetAt(cmd, row);
        }
        m_cmdMaps.SetAt(cmdMap, copy);
    }
}

void CKQBaseCmdMapClient2::DeleteTable()
{
    KQPOSITION position = m_cmdMaps.GetStartPosition();
    while (position) {
        GUID cmdMap;
        void* inner = nullptr;
        m_cmdMaps.GetNextAssoc(position, cmdMap, inner);
        delete static_cast<CommandTable*>(inner);
    }
    m_cmdMaps.RemoveAll();
}

const KQCMDENTRY2* CKQBaseCmdMapClient2::GetCmdEntries()
{
    return nullptr;
}

void CKQBaseCmdMapClient2::InitializeCmdCollection()
{
    const KQCMDENTRY2* rows = GetCmdEntries();
    if (!rows)
        return;
    for (const KQCMDENTRY2* row = rows; row->pfnHandler; ++row) {
        if (!row->pCmdMap || !row->pCmd)
            continue;
        void* inner = nullptr;
        if (!m_cmdMaps.Lookup(*row->pCmdMap, inner)) {
            inner = newCommandTable();
            m_cmdMaps.SetAt(*row->pCmdMap, inner);
        }
        static_cast<CommandTable*>(inner)->SetAt(*row->pCmd, row);
    }
}

STDMETHODIMP CKQBaseCmdMapClient2::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQCmdMapClient2) {
        *ppv = static_cast<IKQCmdMapClient2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQBaseCmdMapClient2::ExecuteCmd(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context)
{
    void* inner = nullptr;
    if (!m_cmdMaps.Lookup(cmdMap, inner))
        return E_FAIL;
    const KQCMDENTRY2* row = nullptr;
    if (!static_cast<CommandTable*>(inner)->Lookup(cmd, row) || !row)
        return E_FAIL;
    return (this->*row->pfnHandler)(cmdMap, cmd, context);
}

STDMETHODIMP CKQBaseCmdMapClient2::GetCmdEnableState(REFGUID, REFGUID, WORD*)
{
    return E_NOTIMPL;
}

CKQBaseCmdMapClient3::CKQBaseCmdMapClient3() = default;
CKQBaseCmdMapClient3::CKQBaseCmdMapClient3(const CKQBaseCmdMapClient3& other) = default;
CKQBaseCmdMapClient3& CKQBaseCmdMapClient3::operator=(const CKQBaseCmdMapClient3& other) = default;
CKQBaseCmdMapClient3::~CKQBaseCmdMapClient3() = default;

STDMETHODIMP CKQBaseCmdMapClient3::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQCmdMapClient3) {
        *ppv = static_cast<IKQCmdMapClient3*>(this);
        static_cast<IKQCmdMapClient2*>(this)->AddRef();
        return S_OK;
    }
    return CKQBaseCmdMapClient2::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQBaseCmdMapClient3::GetCmdStateWithContext(REFGUID, REFGUID, IKQExecContext*, ULONG*)
{
    return E_NOTIMPL;
}
