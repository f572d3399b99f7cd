// In-memory container buffers of the OMF layer. OMF files are read from disk
// only: the buffers exist so that a buffer of the OMF type can be made, told
// apart and refused, and every data operation answers E_NOTIMPL or nothing.
#pragma once

#include "tessel/omf/object.h"

#include <cstdint>
#include <string>

namespace KO {

class ContainerBuffer : public virtual HJ::ContainerBufferIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    LONG GetContainerType() override { return HJ::ContainerIF::kOMF; }

    HRESULT Create(std::uint64_t, LONG) { return E_NOTIMPL; }
    HRESULT CreateFromMemory(const std::uint8_t*, std::uint64_t, LONG) { return E_NOTIMPL; }
    HRESULT LoadFromFile(std::wstring, LONG) { return E_NOTIMPL; }
    HRESULT CopyFrom(HJ::ContainerBufferIF*) { return E_NOTIMPL; }
    std::uint64_t GetSize() const { return 0; }
    const std::uint8_t* GetData() const { return nullptr; }
    LONG GetType() const { return 0; }

protected:
    ContainerBuffer() = default;
    ~ContainerBuffer() override = default;
};

class ContainerBufferPlus : public virtual HJ::ContainerBufferPlusIF, public virtual ContainerBuffer {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    LONG GetExtraValue() const { return 0; }

protected:
    ContainerBufferPlus() = default;
    ~ContainerBufferPlus() override = default;
};

} // namespace KO
