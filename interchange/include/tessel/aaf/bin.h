// One bin of the editing system's project inside an AAF file, read through the
// plug-in's bin object: its name and font from the bin information, and its
// entries, each a mob of the file with an optional attribute object.
#pragma once

#include "tessel/aaf/object.h"
#include "tessel/aaf/project_extensions.h"

#include <zrk/aaf_definitions.h>

namespace KA {

class Bin : public virtual HJ::BinIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using Object::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize(IUnknown* file, IUnknown* bin, HJ::ContainerIF* container) override;
    HRESULT SetName(std::wstring name) override;
    // A name of length 0 leaves `out` as it was.
    HRESULT GetName(std::wstring* out) override;
    HRESULT SetFontName(std::wstring name) override;
    HRESULT GetFontName(std::wstring* out) override;
    HRESULT SetFontSize(LONG size) override;
    HRESULT GetFontSize(LONG* out) override;
    // Asked of the plug-in once; a failed count is asked again next time.
    HRESULT GetElementCount(LONG* out) override;
    // The entry's mob, looked up in the file by the entry's mob ID.
    HRESULT GetElement(ULONG index, IUnknown** mob, IUnknown** attributes) override;

    Bin() = default;

protected:
    ~Bin() override;

private:
    HRESULT BinInfo(platform::ComPtr<IAAFZRKXGBinInfo>& out) const;
    template <typename Length, typename Read> HRESULT ReadInfoText(Length length, Read read, std::wstring* out);

    platform::ComPtr<IAAFZRKBin> m_bin;
    platform::ComPtr<IAAFFile> m_file;
    LONG m_elementCount = -1;
};

// The property of a bin entry that names its mob, and the entry's attribute object.
// The effect library registers them with the bin classes.
inline constexpr const GUID& kBinElementMobIDProperty = zrkaaf::kPropBinElementMobID;
inline constexpr const GUID& kBinElementAttributeListProperty = zrkaaf::kPropBinElementAttributes;

} // namespace KA
