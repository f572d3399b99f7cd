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

    // The forms that carry one more argument, which they do not use.
    HRESULT OpenContainerOnBufferEx(HJ::ContainerBufferIF* buffer, LONG mode, LONG extra, HJ::ContainerIF** out);
    HRESULT OpenContainerEx(const std::wstring& path, LONG mode, LONG option, LONG extra, HJ::ContainerIF** out);

    // The buffer keeps `tag` as its grow step; the forms without one pass 0.
    HRESULT CreateBuffer(std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT CreateBuffer(std::uint32_t size, std::uint32_t tag, HJ::ContainerBufferIF** out);
    HRESULT CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, std::uint32_t tag,
                                 HJ::ContainerBufferIF** out);
    HRESULT LoadBuffer(const std::wstring& path, HJ::ContainerBufferIF** out);
    HRESULT LoadBuffer(const std::wstring& path, std::uint32_t tag, HJ::ContainerBufferIF** out);
    HRESULT CopyBuffer(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out);

    // The same for extended buffers.
    HRESULT CopyBufferPlus(HJ::ContainerBufferPlusIF* source, HJ::ContainerBufferPlusIF** out);
    HRESULT CreateBufferPlus(std::uint32_t size, std::uint32_t tag, HJ::ContainerBufferPlusIF** out);
    HRESULT LoadBufferPlus(const std::wstring& path, std::uint32_t tag, HJ::ContainerBufferPlusIF** out);
    HRESULT CreateBufferPlusFromData(const std::uint8_t* data, std::uint32_t size, std::uint32_t tag,
                                     HJ::ContainerBufferPlusIF** out);
    // True when the bytes open for reading as a container.
    bool IsContainerData(const std::uint8_t* data, std::uint32_t size);
    LONG GetType() const { return HJ::ContainerIF::kAAF; }

protected:
    Helper() = default;
    ~Helper() override = default;
};

HRESULT CreateHelper(HJ::HelperIF** out);

} // namespace KA
