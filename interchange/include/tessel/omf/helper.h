// The OMF layer's entry object: it opens OMF files, and WAVE and AIFF media
// that carry an OMF store, as containers for reading. It makes no files of
// its own and opens no in-memory buffers.
#pragma once

#include "tessel/omf/container.h"
#include "tessel/omf/container_buffer.h"

#include <string>

namespace KO {

// Other names of the helper operations map to these:
//   OpenFile, OpenFileWithOption -> OpenContainer (path)
//   OpenBuffer, OpenBufferNamed -> OpenContainerOnBuffer      OpenStorage -> OpenContainer (storage)
//   CreateBuffer -> CreateBuffer      CreateBufferFromMemory -> CreateBufferFromData
//   CreateBufferFromFile -> LoadBuffer      CreateBufferCopy -> CopyBuffer
//   CreateBufferPlus -> CreateBufferPlus      CanOpenBuffer -> IsContainerData
//   CreateBufferPlusFromMemory -> CreateBufferPlusFromData
//   CreateBufferPlusFromFile -> LoadBufferPlus      CreateBufferPlusCopy -> CopyBufferPlus
class Helper : public virtual HJ::HelperIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // True for an existing file whose name ends in ".omf", ".aif" or ".wav" (any case).
    static bool CanOpen(const std::wstring& path);

    // Reading (1) and modifying (2) need a file CanOpen accepts; making a new
    // file (0) needs a path where nothing is yet. E_FAIL and out null otherwise.
    HRESULT OpenContainer(const wchar_t* path, LONG mode, LONG flag, LONG unused, HJ::ContainerIF** out) override;
    HRESULT OpenContainer(IStorage* storage, LONG mode, LONG flag, HJ::ContainerIF** out) override;
    HRESULT OpenContainerOnBuffer(HJ::ContainerBufferIF* buffer, LONG mode, HJ::ContainerIF** out);

    // The layer keeps nothing in memory: each makes the buffer, which refuses
    // the operation, and hands out nothing (E_NOTIMPL).
    HRESULT CreateBuffer(std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT CreateBufferFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT LoadBuffer(const std::wstring& path, HJ::ContainerBufferIF** out);
    HRESULT CopyBuffer(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out);
    HRESULT CreateBufferPlus(std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT CreateBufferPlusFromData(const std::uint8_t* data, std::uint32_t size, HJ::ContainerBufferIF** out);
    HRESULT LoadBufferPlus(const std::wstring& path, HJ::ContainerBufferIF** out);
    HRESULT CopyBufferPlus(HJ::ContainerBufferIF* source, HJ::ContainerBufferIF** out);
    // Always false: no bytes in memory open as an OMF container.
    bool IsContainerData(const std::uint8_t* data, std::uint32_t size);
    LONG GetType() const { return HJ::ContainerIF::kOMF; }

protected:
    Helper() = default;
    ~Helper() override = default;
};

HRESULT CreateHelper(HJ::HelperIF** out);

} // namespace KO
