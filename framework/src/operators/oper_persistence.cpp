// The operator's saved state: the component's chunk wrapped in a "BSOP"
// chunk with the ports that must survive and the proxy graph.
//
// Loading reads and checks the whole operator chunk before it changes
// anything, so a stream that fails leaves the operator as it was, and the
// reader always ends at the chunk's end.
#include <pendra/base_oper.h>

#include "operators/proxy_graph.h"

#include <corbel/persistence.h>
#include <corbel/auto_lock.h>

#include <memory>

// One saved port.
struct KQPortRecord {
    USHORT index = 0;
    tagKQMEDIAPORTINFO info;
};

namespace {

const wchar_t kNullName[] = L"null";

// The smallest record of each form: index and an empty string; index, flag,
// name string, type and flags.
constexpr ULONGLONG kShortRecordBytes = 2 + 4;
constexpr ULONGLONG kFullRecordBytes = 2 + 1 + 4 + 4 + 4;

template <class Port> std::vector<tagKQMEDIAPORTINFO> SavedPorts(std::vector<Port*>& list, BOOL clearDirty)
{
    // Up to and including the last port that must persist; the ones after
    // it are passed over (and count as saved when dirty state is cleared).
    size_t count = 0;
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i] && list[i]->NeedToPersist()) {
            count = i + 1;
            break;
        }
        if (clearDirty && list[i])
            list[i]->ClearDirty();
    }
    std::vector<tagKQMEDIAPORTINFO> records(count);
    for (size_t i = 0; i < count; ++i) {
        if (!list[i])
            continue;
        if (clearDirty)
            list[i]->ClearDirty();
        list[i]->GetInfo(&records[i]);
    }
    return records;
}

void WriteRecords(KQStreamHelper& helper, const std::vector<tagKQMEDIAPORTINFO>& records)
{
    helper.PutUInt16(static_cast<USHORT>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const tagKQMEDIAPORTINFO& info = records[i];
        helper.PutUInt16(static_cast<USHORT>(i));
        const bool hasUserName = info.strUserName.GetLength() > 0;
        helper.PutBool(hasUserName);
        if (hasUserName)
            helper.PutKQROString(info.strUserName);
        if (info.strName.GetLength() > 0)
            helper.PutKQROString(info.strName);
        else
            helper.PutUnicodeString(kNullName);
        helper.PutUInt32(info.dwDataType);
        helper.PutUInt32(info.dwFlags);
    }
}

HRESULT ReadRecords(KQStreamHelper& helper, ULONG version, std::vector<KQPortRecord>& records)
{
    USHORT count = 0;
    HRESULT hr = helper.GetUInt16(&count);
    if (FAILED(hr))
        return hr;
    const bool shortForm = version <= KQVERSION_0100;
    // A count the chunk cannot hold is refused before anything is read for it.
    if (count > helper.BytesLeft() / (shortForm ? kShortRecordBytes : kFullRecordBytes))
        return STG_E_READFAULT;
    records.resize(count);
    for (KQPortRecord& record : records) {
        helper.GetUInt16(&record.index);
        if (shortForm) {
            wchar_t name[MAX_PATH] = {};
            if (FAILED(hr = helper.GetTString(name, MAX_PATH)))
                return hr;
            record.info.strUserName = name;
            continue;
        }
        BOOL hasUserName = FALSE;
        helper.GetBool(&hasUserName);
        if (hasUserName)
            helper.GetKQROString(record.info.strUserName);
        helper.GetKQROString(record.info.strName);
        helper.GetUInt32(&record.info.dwDataType);
        if (FAILED(hr = helper.GetUInt32(&record.info.dwFlags)))
            return hr;
    }
    return S_OK;
}

bool NameMatches(const CKQROString& portName, const CKQROString& recordName)
{
    if (portName.GetLength() == 0)
        return recordName == kNullName || recordName.GetLength() == 0;
    return portName == static_cast<const wchar_t*>(recordName);
}

} // namespace

HRESULT CBaseOper::OnIsDirty()
{
    if (COleComponentEx::OnIsDirty() == S_OK)
        return S_OK;
    CKQAutoLock lock(GetLock());
    for (CKQPortIn* port : m_aInputs)
        if (port && port->IsDirty())
            return S_OK;
    for (CKQPortOut* port : m_aOutputs)
        if (port && port->IsDirty())
            return S_OK;
    return m_pProxyGraph && m_pProxyGraph->IsDirty() ? S_OK : S_FALSE;
}

HRESULT CBaseOper::OnSaveState(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_INVALIDARG;
    PropLock();
    const std::vector<tagKQMEDIAPORTINFO> inputs = SavedPorts(m_aInputs, clearDirty);
    const std::vector<tagKQMEDIAPORTINFO> outputs = SavedPorts(m_aOutputs, clearDirty);
    const bool withChunk = !inputs.empty() || !outputs.empty() || m_pProxyGraph;
    PropUnLock();

    KQStreamHelper helper(stream);
    HRESULT hr = S_OK;
    if (withChunk && FAILED(hr = helper.ChunkWriteOpen(KQCHUNK_BSOP, KQVERSION_0320)))
        return hr;
    if (FAILED(hr = COleComponentEx::OnSaveState(stream, clearDirty)))
        return hr;
    if (!withChunk)
        return S_OK;
    WriteRecords(helper, inputs);
    WriteRecords(helper, outputs);
    if (FAILED(hr = helper.GetStatus()))
        return hr;
    PropLock();
    CKQProxyGraph* graph = m_pProxyGraph;
    helper.PutBool(graph != nullptr);
    if (graph && SUCCEEDED(hr = helper.GetStatus()))
        hr = graph->Save(stream, clearDirty);
    PropUnLock();
    if (FAILED(hr) || FAILED(hr = helper.GetStatus()))
        return hr;
    return helper.ChunkWriteClose();
}

template <class Port>
HRESULT CBaseOper::ApplyPortRecords(const std::vector<KQPortRecord>& records, bool shortForm, BOOL clearDirty)
{
    std::vector<Port*>& list = [this]() -> std::vector<Port*>& {
        if constexpr (std::is_same_v<Port, CKQPortIn>)
            return m_aInputs;
        else
            return m_aOutputs;
    }();
    PropLock();
    for (const KQPortRecord& record : records) {
        const ULONG count = static_cast<ULONG>(list.size());
        if (shortForm) {
            // The oldest form only renames the ports that are there.
            if (record.index < count && list[record.index]) {
                const HRESULT hr = list[record.index]->SetUserName(record.info.strUserName);
                if (FAILED(hr)) {
                    PropUnLock();
                    return hr;
                }
                if (clearDirty)
                    list[record.index]->ClearDirty();
            }
            continue;
        }
        // The record's port is the one at its index when the names agree,
        // else the first of that name; a port of neither is created where
        // its flags put it, so managed ports made by the operator stay
        // behind the unmanaged ones the stream brings back.
        Port* port = nullptr;
        tagKQMEDIAPORTINFO info;
        if (record.index < count && list[record.index] && SUCCEEDED(list[record.index]->GetInfo(&info)) &&
            NameMatches(info.strName, record.info.strName)) {
            port = list[record.index];
        } else {
            for (Port* candidate : list) {
                if (candidate && SUCCEEDED(candidate->GetInfo(&info)) &&
                    NameMatches(info.strName, record.info.strName)) {
                    port = candidate;
                    break;
                }
            }
        }
        HRESULT hr = S_OK;
        if (port) {
            tagKQMEDIAPORTINFO copy = record.info;
            hr = port->Initialize(&copy);
        } else {
            PropUnLock();
            ULONG index = 0;
            if constexpr (std::is_same_v<Port, CKQPortIn>)
                hr = CreatePortIn(record.info.strName, record.info.dwDataType, &port, record.info.strUserName,
                                  record.info.dwFlags, TRUE, &index);
            else
                hr = CreatePortOut(record.info.strName, record.info.dwDataType, &port, record.info.strUserName,
                                   record.info.dwFlags, TRUE, &index);
            PropLock();
        }
        if (FAILED(hr) || !port) {
            PropUnLock();
            return FAILED(hr) ? hr : E_FAIL;
        }
        port->SetNeedToPersist(true);
        if (clearDirty)
            port->ClearDirty();
    }
    PropUnLock();
    return S_OK;
}

HRESULT CBaseOper::OnLoadState(IStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    const BOOL clearDirty = (GetPersistenceFlags() & KQPERSIST_ASCHANGE) ? FALSE : TRUE;

    KQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_BSOP, &version);
    if (hr == STG_E_INVALIDHEADER) {
        hr = COleComponentEx::OnLoadState(stream);
        return FAILED(hr) || hr == KQ_S_LOADED_SPECIAL ? hr : S_OK;
    }
    if (FAILED(hr))
        return hr;

    // Everything after the component's chunk is read and checked first.
    ULONG componentAt = 0;
    std::vector<KQPortRecord> inputs;
    std::vector<KQPortRecord> outputs;
    std::unique_ptr<CKQProxyGraph> graph;
    hr = helper.GetPos(&componentAt);
    if (SUCCEEDED(hr))
        hr = helper.SkipChunk();
    if (SUCCEEDED(hr))
        hr = ReadRecords(helper, version, inputs);
    if (SUCCEEDED(hr))
        hr = ReadRecords(helper, version, outputs);
    if (SUCCEEDED(hr) && (version == KQVERSION_0300 || version == KQVERSION_0310)) {
        ULONG proxies = 0;
        hr = helper.GetUInt32(&proxies);
        if (SUCCEEDED(hr) && proxies != 0)
            hr = E_FAIL;
    } else if (SUCCEEDED(hr) && version > KQVERSION_0310) {
        BOOL present = FALSE;
        hr = helper.GetBool(&present);
        if (SUCCEEDED(hr) && present) {
            graph = std::make_unique<CKQProxyGraph>(&m_xRequestData, &m_xNotify);
            hr = graph->Load(stream, clearDirty);
        }
    }
    ULONG here = 0;
    if (SUCCEEDED(hr))
        hr = helper.GetPos(&here);
    if (SUCCEEDED(hr))
        hr = helper.MovePos(STMHELPER_BACKWARD, here - componentAt);
    if (SUCCEEDED(hr))
        hr = COleComponentEx::OnLoadState(stream);
    if (FAILED(hr) || hr == KQ_S_LOADED_SPECIAL) {
        graph.reset();
        helper.ChunkReadClose();
        return hr;
    }

    const bool shortForm = version <= KQVERSION_0100;
    hr = ApplyPortRecords<CKQPortIn>(inputs, shortForm, clearDirty);
    if (SUCCEEDED(hr))
        hr = ApplyPortRecords<CKQPortOut>(outputs, shortForm, clearDirty);
    if (SUCCEEDED(hr)) {
        PropLock();
        delete m_pProxyGraph;
        m_pProxyGraph = graph.release();
        PropUnLock();
        // Ports the stream brought back are part of the loaded state, not a change.
        if (clearDirty)
            SetDirtyState(FALSE);
    }
    const HRESULT closed = helper.ChunkReadClose();
    return FAILED(hr) ? hr : (FAILED(closed) ? closed : S_OK);
}
