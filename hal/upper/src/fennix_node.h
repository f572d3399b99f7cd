// The control face of the HAL's active graph members (player, stream
// manager, disk-sink node): how the graph control and the player start,
// stop and format them besides their part in an execution graph.
#pragma once

#include <corbel/hal_records.h>
#include <platform/com.h>

#include <cstdint>

class ExecNode;

class CFENNIXNode {
public:
    virtual HRESULT Initialize(DWORD key, void* parameters) = 0;
    virtual HRESULT Shutdown() = 0;
    virtual HRESULT SetGraphKey(DWORD key) = 0;
    virtual HRESULT ReleaseResource(LONG kind, LONG reserved) = 0;
    virtual HRESULT SetClient(IUnknown* client, int64_t value, DWORD cookie) = 0;
    virtual HRESULT SetState(LONG state, LONG reserved1, LONG reserved2) = 0;
    virtual HRESULT SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                               BOOL force) = 0;
    virtual HRESULT GetStorageFormat(tagKQHwVideoStorageFormat* format) = 0;
    virtual HRESULT GetSample(int64_t a, int64_t b, void* c, void* d, void* e) = 0;
    virtual HRESULT GetDroppedCount(DWORD* count) = 0;
    virtual HRESULT GetFillLevel(DWORD* percent, DWORD* segment) = 0;
    // The object behind the face: the execution-graph node of a node, the player itself.
    virtual void* GetObject() = 0;

protected:
    virtual ~CFENNIXNode() = default;
};
