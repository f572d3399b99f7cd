// What the table adapters tell their table beside data sources: scan marks
// and the peers of channels, through the table's debug face; and the stop of
// the adapters' background threads.
#include "indexing_queue.h"
#include "server_adapter.h"

#include <vusk/table_adapters.h>

#include <platform/guid.h>
#include <platform/variant.h>

#include <cstring>
#include <string>

namespace {

// Hands one command to the table's debug interface and throws away the command's own result value,
// so callers see only the HRESULT. A table that lacks the interface gives back the failure of its
// QueryInterface. The parameters stay the caller's to clear.
HRESULT Debug(IVUSKTable* table, ULONG command, ULONG count, VARIANT* params)
{
    platform::ComPtr<IVUSKDebug> debug;
    HRESULT hr = table->QueryInterface(IID_IVUSKDebug, debug.put_void());
    if (FAILED(hr))
        return hr;
    VARIANT result;
    VariantInit(&result);
    hr = debug->DebugCommand(command, count, params, &result);
    VariantClear(&result);
    return hr;
}

// Refuses a null table and an rtid of zero before anything is sent. The rtid travels as a VT_I4,
// which owns no memory, so the variant needs no clearing afterwards.
HRESULT ScanMark(IVUSKTable* table, ULONG rtid, ULONG command)
{
    if (!table)
        return E_POINTER;
    if (rtid == 0)
        return E_INVALIDARG;
    VARIANT scan;
    VariantInit(&scan);
    scan.vt = VT_I4;
    scan.lVal = static_cast<LONG>(rtid);
    return Debug(table, command, 1, &scan);
}

bool SetText(VARIANT& value, const std::wstring& text)
{
    // The type is set before the allocation, so a failed one leaves a BSTR variant holding null,
    // which VariantClear accepts.
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return value.bstrVal != nullptr;
}

} // namespace

HRESULT VUSKScanStarted(IVUSKTable* table, ULONG rtid)
{
    return ScanMark(table, rtid, 7);
}

HRESULT VUSKScanEnded(IVUSKTable* table, ULONG rtid)
{
    return ScanMark(table, rtid, 8);
}

HRESULT VUSKSetCMDPeerInfo(IVUSKTable* table, const tagVUSKChannel& channel, REFGUID peer, const wchar_t* name,
                           const BYTE* label)
{
    // A missing label is allowed only together with a null peer; the label then goes out as an
    // all-zero GUID.
    if (!table || (!label && peer != GUID_NULL))
        return E_POINTER;
    // The table takes the label's sixteen bytes in order as the text of a GUID.
    BYTE bytes[16] = {};
    if (label)
        std::memcpy(bytes, label, 16);
    // The fields are built high byte first, so bytes 01 02 03 04 give Data1 = 0x01020304 and print
    // in that order. A plain copy on a little-endian machine would print 04030201.
    GUID asGuid{static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                    static_cast<uint32_t>(bytes[2]) << 8 | bytes[3],
                static_cast<uint16_t>(bytes[4] << 8 | bytes[5]), static_cast<uint16_t>(bytes[6] << 8 | bytes[7]), {}};
    std::memcpy(asGuid.Data4, bytes + 8, 8);
    VARIANT params[5];
    // All five are initialised first, because the chain of SetText calls stops at the first
    // failure while the cleanup clears every one.
    for (auto& p : params)
        VariantInit(&p);
    params[0].vt = VT_I4;
    params[0].lVal = static_cast<LONG>(channel.type);
    const bool made = SetText(params[1], platform::GuidToString(channel.id)) &&
                      SetText(params[2], platform::GuidToString(peer)) && SetText(params[3], name ? name : L"") &&
                      SetText(params[4], platform::GuidToString(asGuid));
    const HRESULT hr = made ? Debug(table, 0, 5, params) : E_OUTOFMEMORY;
    for (auto& p : params)
        VariantClear(&p);
    return hr;
}

void VUSKTerminateTryAgainThreads()
{
    vusk::StopIndexingWorkers(false);
    vusk::VUSKServerTableAdapter::StopTryAgainThread(false);
}
