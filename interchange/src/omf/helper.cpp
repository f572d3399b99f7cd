/*
 * Creates containers and container buffers and hands them out as interfaces. An open makes a fresh
 * Container, runs the open on it and passes it on only if that succeeds; the buffer calls follow
 * the same pattern with a buffer class chosen by template argument. Opening takes the session
 * lock, which has to be recursive because IsContainerData holds it while calling
 * OpenContainerOnBuffer. Objects handed out carry a reference that the caller must release.
 */
#include "tessel/omf/helper.h"

#include "tessel/omf/session.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

#include <HJFileIO/HJFileIO.h>
#include <platform/text.h>

#include <mutex>

namespace KO {

namespace {

class HelperObject final : public Helper {};

// Compares the last four characters without regard to case, so "A.WAV" passes while "a.aiff" is
// refused because its tail is "aiff".
bool HasOMFExtension(const std::wstring& path)
{
    if (path.size() < 4)
        return false;
    const std::wstring_view extension = std::wstring_view(path).substr(path.size() - 4);
    for (const wchar_t* known : {L".omf", L".aif", L".wav"})
        if (platform::CompareNoCase(extension, known) == 0)
            return true;
    return false;
}

// Makes a buffer of class `T` and runs the buffer operation on it; the layer's
// buffers refuse every operation, so the buffer never leaves.
template <typename T, typename Run> HRESULT RunOnNewBuffer(HJ::ContainerBufferIF** out, Run run)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::ContainerBufferIF* raw = nullptr;
    HRESULT hr = T::CreateInstance(HJ::IID_ContainerBufferIF, reinterpret_cast<void**>(&raw));
    if (FAILED(hr))
        return hr;
    // The adopted pointer owns the creation reference, so a refused operation frees the buffer at
    // return.
    auto buffer = HJ::Adopt(raw);
    hr = run(*dynamic_cast<T*>(buffer.get()));
    // Success adds a second reference for the caller, since `buffer` drops its own on leaving.
    if (SUCCEEDED(hr))
        *out = buffer.get(), buffer->AddRef();
    return hr;
}

// Makes a container, runs the open on it and hands it out when the open succeeds.
template <typename Open> HRESULT OpenNewContainer(HJ::ContainerIF** out, Open open)
{
    // `out` is not tested here, so callers must have refused null and set `*out` to null first; on
    // failure it stays that way.
    HJ::ContainerIF* raw = nullptr;
    HRESULT hr = Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&raw));
    if (FAILED(hr))
        return hr;
    auto container = HJ::Adopt(raw);
    hr = open(*dynamic_cast<Container*>(container.get()));
    if (SUCCEEDED(hr)) {
        *out = container.get();
        (*out)->AddRef();
    }
    return hr;
}

} // namespace

HRESULT Helper::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<HelperObject>(iid, out);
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

// Looks at the existence of the file and its extension, not at its content.
bool Helper::CanOpen(const std::wstring& path)
{
    return HJFileIO::DoesFileExist(path.c_str()) && HasOMFExtension(path);
}

HRESULT Helper::OpenContainer(const wchar_t* path, LONG mode, LONG, LONG, HJ::ContainerIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(SessionLock());
    const std::wstring file = path ? path : L"";
    // Modes 1 and 2 need a file that exists and has a known extension, whereas mode 0 needs a
    // non-empty path. Another mode passes both tests and is left to Container::Open. A null path
    // has become an empty one by now.
    if ((mode == 1 || mode == 2) && !CanOpen(file))
        return E_FAIL;
    // A new file never replaces one that is there.
    if (mode == 0 && (file.empty() || HJFileIO::DoesFileExist(file.c_str())))
        return E_FAIL;
    return OpenNewContainer(out, [&](Container& c) { return c.Open(file, mode); });
}

// A storage is refused, but a given `out` is still cleared so the caller does not read a stale
// pointer.
HRESULT Helper::OpenContainer(IStorage*, LONG, LONG, HJ::ContainerIF** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT Helper::OpenContainerOnBuffer(HJ::ContainerBufferIF* buffer, LONG mode, HJ::ContainerIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(SessionLock());
    return OpenNewContainer(out, [&](Container& c) { return c.OpenBuffer(buffer, mode); });
}

HRESULT Helper::CreateBuffer(std::uint32_t size, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBuffer>(out, [&](ContainerBuffer& b) { return b.Create(size, 0); });
}

HRESULT Helper::CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBuffer>(out, [&](ContainerBuffer& b) { return b.CreateFromMemory(data, size, 0); });
}

HRESULT Helper::LoadBuffer(const std::wstring& path, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBuffer>(out, [&](ContainerBuffer& b) { return b.LoadFromFile(path, 0); });
}

HRESULT Helper::CopyBuffer(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBuffer>(out, [&](ContainerBuffer& b) { return b.CopyFrom(source); });
}

HRESULT Helper::CreateBufferPlus(std::uint32_t size, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBufferPlus>(out, [&](ContainerBufferPlus& b) { return b.Create(size, 0); });
}

HRESULT Helper::CreateBufferPlusFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBufferPlus>(
        out, [&](ContainerBufferPlus& b) { return b.CreateFromMemory(data, size, 0); });
}

HRESULT Helper::LoadBufferPlus(const std::wstring& path, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBufferPlus>(out, [&](ContainerBufferPlus& b) { return b.LoadFromFile(path, 0); });
}

HRESULT Helper::CopyBufferPlus(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out)
{
    return RunOnNewBuffer<ContainerBufferPlus>(out, [&](ContainerBufferPlus& b) { return b.CopyFrom(source); });
}

// Judges the data by trying to open it. A failure at the buffer or at the open reads as false, so
// the caller cannot tell unsuitable data from another error.
bool Helper::IsContainerData(const std::uint8_t* data, std::uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(SessionLock());
    HJ::ContainerBufferIF* buffer = nullptr;
    if (FAILED(CreateBufferFromData(data, size, &buffer)))
        return false;
    auto held = HJ::Adopt(buffer);
    HJ::ContainerIF* container = nullptr;
    const bool opened = SUCCEEDED(OpenContainerOnBuffer(held.get(), 1, &container));
    // The container was wanted only for the verdict, so the temporary drops its reference here;
    // after a failed open the pointer is null.
    HJ::Adopt(container);
    return opened;
}

} // namespace KO
