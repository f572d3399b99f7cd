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

HRESULT CFENNIXDiskSinkObject::AcquireWriter(DWORD, IKQHwFileParser** writer)
{
    return FENNIXCreateFileParser(writer);
}

void CFENNIXDiskSinkObject::ReleaseWriter(DWORD, IKQHwFileParser** writer)
{
    if (writer && *writer) {
        (*writer)->Release();
        *writer = nullptr;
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
