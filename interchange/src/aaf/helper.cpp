#include "tessel/aaf/helper.h"

#include "tessel/aaf/binding.h"

#include "aaf/aaf_query.h"

#include <HJFileIO/HJFileIO.h>

#include <new>

namespace KA {

namespace {

class HelperObject final : public Helper {};

// Makes a new object of the class `T`, runs `fill` on it and hands it out only when that succeeds.
template <typename T, typename IF, typename Fill> HRESULT MakeAndFill(const GUID& iid, IF** out, Fill fill)
{
    if (!out)
        return E_POINTER;
    IF* made = nullptr;
    HRESULT hr = T::CreateInstance(iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr))
        return hr;
    hr = fill(*dynamic_cast<T*>(made));
    if (SUCCEEDED(hr)) {
        *out = made;
        return hr;
    }
    made->Release();
    return hr;
}

// An extended buffer filled by `fill`, handed out as its extended part.
template <typename Fill> HRESULT MakeBufferPlus(HJ::ContainerBufferPlusIF** out, Fill fill)
{
    if (!out)
        return E_POINTER;
    HJ::ContainerBufferIF* made = nullptr;
    HRESULT hr = MakeAndFill<ContainerBufferPlus>(HJ::IID_ContainerBufferIF, &made, [&](ContainerBufferPlus& b) {
        return fill(static_cast<ContainerBuffer&>(b));
    });
    if (FAILED(hr))
        return hr;
    *out = dynamic_cast<HJ::ContainerBufferPlusIF*>(made);
    return hr;
}

} // namespace

HRESULT Helper::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<HelperObject>(iid, out);
}

HRESULT CreateHelper(HJ::HelperIF** out)
{
    return Helper::CreateInstance(HJ::IID_HelperIF, reinterpret_cast<void**>(out));
}

HRESULT Helper::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_HelperIF) {
        *out = static_cast<HJ::HelperIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Helper::OpenContainer(const wchar_t* path, LONG mode, LONG, LONG, HJ::ContainerIF** out)
{
    if (!out)
        return E_POINTER;
    const std::wstring file = path ? path : L"";
    if ((mode == 1 || mode == 2) && (!HJFileIO::DoesFileExist(file.c_str()) || !IsAAFFile(file))) {
        *out = nullptr;
        return E_FAIL;
    }
    return MakeAndFill<KA::Container>(HJ::IID_ContainerIF, out, [&](KA::Container& c) { return c.Open(file, mode); });
}

HRESULT Helper::OpenContainer(IStorage* storage, LONG mode, LONG, HJ::ContainerIF** out)
{
    return OpenContainerOnStorage(storage, mode, out);
}

HRESULT Helper::OpenContainerOnStorage(IUnknown* storage, LONG mode, HJ::ContainerIF** out)
{
    return MakeAndFill<KA::Container>(HJ::IID_ContainerIF, out,
                                      [&](KA::Container& c) { return c.OpenRawStorage(storage, mode); });
}

HRESULT Helper::OpenContainerOnBuffer(HJ::ContainerBufferIF* buffer, LONG mode, HJ::ContainerIF** out)
{
    return MakeAndFill<KA::Container>(HJ::IID_ContainerIF, out,
                                      [&](KA::Container& c) { return c.OpenBuffer(buffer, mode); });
}

HRESULT Helper::OpenContainerOnBufferEx(HJ::ContainerBufferIF* buffer, LONG mode, LONG, HJ::ContainerIF** out)
{
    return OpenContainerOnBuffer(buffer, mode, out);
}

HRESULT Helper::OpenContainerEx(const std::wstring& path, LONG mode, LONG option, LONG, HJ::ContainerIF** out)
{
    return OpenContainer(path.c_str(), mode, option, 0, out);
}

HRESULT Helper::CreateBuffer(std::uint32_t size, HJ::ContainerBufferIF** out)
{
    return CreateBuffer(size, 0, out);
}

HRESULT Helper::CreateBuffer(std::uint32_t size, std::uint32_t tag, HJ::ContainerBufferIF** out)
{
    return MakeAndFill<ContainerBuffer>(HJ::IID_ContainerBufferIF, out,
                                        [&](ContainerBuffer& b) { return b.Create(size, tag); });
}

HRESULT Helper::CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out)
{
    return CreateBufferFromData(data, size, 0, out);
}

HRESULT Helper::CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, std::uint32_t tag,
                                     HJ::ContainerBufferIF** out)
{
    return MakeAndFill<ContainerBuffer>(HJ::IID_ContainerBufferIF, out,
                                        [&](ContainerBuffer& b) { return b.CreateFromMemory(data, size, tag); });
}

HRESULT Helper::LoadBuffer(const std::wstring& path, HJ::ContainerBufferIF** out)
{
    return LoadBuffer(path, 0, out);
}

HRESULT Helper::LoadBuffer(const std::wstring& path, std::uint32_t tag, HJ::ContainerBufferIF** out)
{
    return MakeAndFill<ContainerBuffer>(HJ::IID_ContainerBufferIF, out,
                                        [&](ContainerBuffer& b) { return b.LoadFile(path, tag); });
}

HRESULT Helper::CopyBufferPlus(HJ::ContainerBufferPlusIF* source, HJ::ContainerBufferPlusIF** out)
{
    return MakeBufferPlus(out, [&](ContainerBuffer& b) { return b.CopyFrom(source); });
}

HRESULT Helper::CreateBufferPlus(std::uint32_t size, std::uint32_t tag, HJ::ContainerBufferPlusIF** out)
{
    return MakeBufferPlus(out, [&](ContainerBuffer& b) { return b.Create(size, tag); });
}

HRESULT Helper::LoadBufferPlus(const std::wstring& path, std::uint32_t tag, HJ::ContainerBufferPlusIF** out)
{
    return MakeBufferPlus(out, [&](ContainerBuffer& b) { return b.LoadFile(path, tag); });
}

HRESULT Helper::CreateBufferPlusFromData(const std::uint8_t* data, std::uint32_t size, std::uint32_t tag,
                                         HJ::ContainerBufferPlusIF** out)
{
    return MakeBufferPlus(out, [&](ContainerBuffer& b) { return b.CreateFromMemory(data, size, tag); });
}

HRESULT Helper::CopyBuffer(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out)
{
    return MakeAndFill<ContainerBuffer>(HJ::IID_ContainerBufferIF, out,
                                        [&](ContainerBuffer& b) { return b.CopyFrom(source); });
}

bool Helper::IsContainerData(const std::uint8_t* data, std::uint32_t size)
{
    HJ::ContainerBufferIF* buffer = nullptr;
    if (FAILED(CreateBufferFromData(data, size, &buffer)))
        return false;
    HJ::ContainerIF* container = nullptr;
    const bool opened = SUCCEEDED(OpenContainerOnBuffer(buffer, 1, &container));
    if (container)
        container->Release();
    buffer->Release();
    return opened;
}

} // namespace KA
