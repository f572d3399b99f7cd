// The control's own disk-sink node and what it asks of the control.
#include "capture/disk_sink_object.h"

#include "stores/store_owner.h"

#include <fennix/hw_control.h>

#include <corbel/system_time.h>
#include <platform/debug_output.h>
#include <platform/text.h>

#include <new>

namespace fennix {

CFENNIXDiskSinkObject::CFENNIXDiskSinkObject(CFENNIXHwControl* control)
    : m_control(control), m_node(new (std::nothrow) CFENNIXDiskSinkNode(this))
{
}

CFENNIXDiskSinkObject::~CFENNIXDiskSinkObject()
{
    if (m_node) {
        m_node->Shutdown();
        m_node->Release();
    }
}

HRESULT CFENNIXDiskSinkObject::Shutdown()
{
    return m_node ? m_node->Shutdown() : S_OK;
}

HRESULT CFENNIXDiskSinkObject::SetState(LONG state, LONG a, LONG b)
{
    return m_node ? m_node->SetState(state, a, b) : E_UNEXPECTED;
}

HRESULT CFENNIXDiskSinkObject::Advise(IKQHwAdviseSink* sink, LONG a, LONG, ULONG)
{
    return m_node ? m_node->SetClient(sink, a, 0) : E_UNEXPECTED;
}

HRESULT CFENNIXDiskSinkObject::AddErrorMessage(UINT id, HRESULT code)
{
    return m_control ? m_control->AddErrorMessage(id, nullptr, code) : E_UNEXPECTED;
}

HRESULT CFENNIXDiskSinkObject::AcquireWriter(DWORD key, IKQHwFileParser** writer)
{
    if (!writer)
        return E_POINTER;
    *writer = nullptr;
    CFENNIXGraphCtrl* graph = m_control ? m_control->GraphControl() : nullptr;
    if (!graph)
        return E_UNEXPECTED;
    // The writer is a file parser of the graph control's pool, counted on the
    // disk-sink record of the key's context.
    IUnknown* resource = nullptr;
    const HRESULT hr = graph->AcquireResource(key, kObjectDiskSink, kResourceParser, &resource, 3);
    if (FAILED(hr))
        return hr;
    *writer = reinterpret_cast<IKQHwFileParser*>(resource);
    return S_OK;
}

void CFENNIXDiskSinkObject::ReleaseWriter(DWORD key, IKQHwFileParser** writer)
{
    if (!writer || !*writer)
        return;
    CFENNIXGraphCtrl* graph = m_control ? m_control->GraphControl() : nullptr;
    IUnknown* resource = reinterpret_cast<IUnknown*>(*writer);
    *writer = nullptr;
    // A key whose record has gone no longer counts the writer: it is only let go.
    if (!graph || graph->ReleaseResource(key, kObjectDiskSink, kResourceParser, &resource) != S_OK) {
        if (resource)
            resource->Release();
    }
}

ULONGLONG CFENNIXDiskSinkObject::FreeBytes(const std::wstring& folder)
{
    ULONGLONG bytes = 0;
    if (FAILED(CFENNIXHwControl::GetDiskSpace(folder.c_str(), &bytes, nullptr, nullptr)))
        return ~0ull;
    return bytes;
}

void CFENNIXDiskSinkObject::PostMessage(const std::wstring& text)
{
    OutputDebugStringA(platform::ToUtf8(text).c_str());
}

int64_t CFENNIXDiskSinkObject::TicksPerSecond()
{
    return static_cast<int64_t>(KQGetSystemTicksPerSec());
}

int64_t CFENNIXDiskSinkObject::Now()
{
    return KQGetSystemTicks();
}

} // namespace fennix
