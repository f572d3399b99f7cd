// The AAF layer's entry object: it makes containers and container buffers,
// opens them and hands them to the caller.
#pragma once

#include "tessel/aaf/container.h"
#include "tessel/aaf/container_buffer.h"

namespace KA {

class Helper : public virtual HJ::HelperIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // Opens by path: reading and modifying need an existing AAF or MXF file (E_FAIL, out null otherwise).
    HRESULT OpenContainer(const wchar_t* path, LONG mode, LONG flag, LONG unused, HJ::ContainerIF** out) override;
    // A storage that answers IAAFRawStorage.
    HRESULT OpenContainer(IStorage* storage, LONG mode, LONG flag, HJ::ContainerIF** out) override;
    HRESULT OpenContainerOnStorage(IUnknown* storage, LONG mode, HJ::ContainerIF** out);
    HRESULT OpenContainerOnBuffer(HJ::ContainerBufferIF* buffer, LONG mode, HJ::ContainerIF** out);

    HRESULT CreateBuffer(std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT LoadBuffer(const std::wstring& path, HJ::ContainerBufferIF** out);
    HRESULT CopyBuffer(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out);
    // True when the bytes open for reading as a container.
    bool IsContainerData(const std::uint8_t* data, std::uint32_t size);
    LONG GetType() const { return HJ::ContainerIF::kAAF; }

protected:
    Helper() = default;
    ~Helper() override = default;
};

HRESULT CreateHelper(HJ::HelperIF** out);

} // namespace KA
