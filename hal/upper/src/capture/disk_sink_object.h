// The disk-sink node as a shared object of the graph control's contexts,
// made by a HW control that has no player side of a caller's: the node
// writes through file parsers of its own and reports to the control.
#pragma once

#include "capture/disk_sink_node.h"
#include "graph_ctrl.h"

namespace fennix {

class CFENNIXDiskSinkObject final : public GraphObjectFace, public DiskSinkOwner {
public:
    explicit CFENNIXDiskSinkObject(CFENNIXHwControl* control);
    CFENNIXDiskSinkObject(const CFENNIXDiskSinkObject&) = delete;
    CFENNIXDiskSinkObject& operator=(const CFENNIXDiskSinkObject&) = delete;

    // GraphObjectFace: the node is set up for its target when a record client registers.
    HRESULT InitForContext(ULONG) override { return m_node ? S_OK : E_OUTOFMEMORY; }
    HRESULT Shutdown() override;
    void Close() override { delete this; }
    HRESULT SetState(LONG state, LONG a, LONG b) override;
    HRESULT Advise(IKQHwAdviseSink* sink, LONG a, LONG b, ULONG context) override;
    CFENNIXDiskSinkNode* AsDiskSink() override { return m_node; }

    // DiskSinkOwner.
    HRESULT AddErrorMessage(UINT id, HRESULT code) override;
    // The stores here are file systems the processor writes: buffers in host memory.
    LONG BufferDomainOf(const wchar_t*) override { return 3; }
    HRESULT AcquireWriter(DWORD key, IKQHwFileParser** writer) override;
    void ReleaseWriter(DWORD key, IKQHwFileParser** writer) override;
    ULONGLONG FreeBytes(const std::wstring& folder) override;
    void PostMessage(const std::wstring& text) override;
    int64_t TicksPerSecond() override;
    int64_t Now() override;

private:
    ~CFENNIXDiskSinkObject() override;

    CFENNIXHwControl* m_control;
    CFENNIXDiskSinkNode* m_node;
};

} // namespace fennix
