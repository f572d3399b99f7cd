// A whole interchange file held in memory: an AAF memory raw storage that a
// container can be opened on, filled from bytes, a file or another buffer,
// and written out again.
#pragma once

#include "tessel/aaf/object.h"

#include <memory>
#include <string>

namespace KA {

// Results of the buffers: not a buffer of this layer, a short write, a file
// that cannot be opened or created, a short read.
inline constexpr HRESULT kForeignBuffer = static_cast<HRESULT>(0x80120014u);
inline constexpr HRESULT kShortWrite = static_cast<HRESULT>(0x80120020u);
inline constexpr HRESULT kCannotOpenFile = static_cast<HRESULT>(0x80120021u);
inline constexpr HRESULT kShortRead = static_cast<HRESULT>(0x8012009Eu);

class ContainerBuffer : public virtual HJ::ContainerBufferIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    HRESULT QueryInterface(const GUID& iid, void** out) override;
    LONG GetContainerType() override { return HJ::ContainerIF::kAAF; }

    // A new, empty storage of that extent.
    HRESULT Create(std::uint64_t extent, std::uint32_t growStep);
    HRESULT CreateFromMemory(const std::uint8_t* bytes, std::uint64_t size, std::uint32_t growStep);
    HRESULT LoadFile(std::wstring path, std::uint32_t growStep);
    HRESULT CopyFrom(HJ::ContainerBufferIF* other);

    std::uint64_t GetExtent();
    // A copy of the storage, valid until the next GetData, fill or destruction; null on failure.
    const std::uint8_t* GetData();
    std::uint64_t GetSize();
    std::uint32_t GetGrowStep() const { return m_growStep; }
    HRESULT SetExtent(std::uint64_t extent);
    HRESULT Grow();
    // Writes the first min(limit, extent) bytes. The shared form sets `inUse`
    // and writes nothing when another writer holds the file.
    HRESULT SaveToFile(std::wstring path, std::uint64_t limit);
    HRESULT SaveToFileShared(std::wstring path, std::uint64_t limit, bool* inUse);

    IAAFRawStorage* RawStorage() const { return m_storage.get(); }

protected:
    ContainerBuffer() = default;
    ~ContainerBuffer() override = default;

private:
    HRESULT CopyOut(int descriptor, std::uint64_t limit);

    platform::ComPtr<IAAFRawStorage> m_storage;
    platform::ComPtr<IAAFRandomRawStorage> m_randomStorage;
    std::uint32_t m_growStep = 0;
    std::unique_ptr<std::uint8_t[]> m_data;
};

// The extended buffer: a container buffer that also answers its size in 32 bits.
// Asked for the buffer identifier it hands out its plain buffer part, as every
// caller of that identifier expects; the helper gives out the extended part.
class ContainerBufferPlus : public virtual HJ::ContainerBufferPlusIF, public virtual ContainerBuffer {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    ULONG GetSize() override;

protected:
    ContainerBufferPlus() = default;
    ~ContainerBufferPlus() override = default;
};

} // namespace KA
