// The element tree of an opened AAF file: one file element ("Root"), under it
// the file's project with its bins and their entries, or, for a file without
// project, its master and composition mobs. Each level is listed by an element
// enumerator; children hold their parents, so a leaf keeps its whole chain.
#pragma once

#include "tessel/aaf/object.h"
#include "tessel/aaf/project_extensions.h"

#include <cstdint>

namespace KA {

// The base of every element: the file it belongs to and its parent (null at the top).
class CElement : public virtual HJ::ElementIF, public virtual Object {
public:
    using Object::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT GetAttribute(const std::wstring& name, std::wstring* out) override;
    HRESULT GetColumnTimecode(ULONG type, HJ::TimeCode* out) override;
    HRESULT GetColumnText(ULONG type, std::wstring* out) override;
    HRESULT GetParent(HJ::ElementIF** out) override;
    HRESULT GetFile(IUnknown** out) override;

protected:
    CElement() = default;
    ~CElement() override = default;

    HRESULT InitializeElement(IUnknown* file, HJ::ElementIF* parent, HJ::ContainerIF* container);
    bool Initialized() const { return static_cast<bool>(m_file); }
    // The file as the toolkit's IUnknown, with a reference.
    HRESULT FileUnknown(platform::ComPtr<IUnknown>& out) const;

    platform::ComPtr<IAAFFile> m_file;
    HJ::IFPtr<HJ::ElementIF> m_parent;
};

class CFileElement : public virtual HJ::FileElementIF, public CElement {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using CElement::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize(IUnknown* file, HJ::ElementIF* parent, HJ::ContainerIF* container) override;
    HRESULT GetViewSettings(HJ::ViewSettingsIF** out) override;
    // The project enumerator when the file carries a project, else the mob enumerator.
    HRESULT EnumChildren(HJ::EnumElementsIF** out) override;
    HRESULT GetName(std::wstring* out) override;

    CFileElement() = default;

protected:
    ~CFileElement() override = default;
};

class CProjectElement : public virtual HJ::ProjectElementIF, public CElement {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using CElement::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize(IUnknown* file, IUnknown* project, HJ::ElementIF* parent, HJ::ContainerIF* container) override;
    HRESULT GetProject(IUnknown** out) override;
    HRESULT GetViewSettings(HJ::ViewSettingsIF** out) override;
    // The bins of the project.
    HRESULT EnumChildren(HJ::EnumElementsIF** out) override;
    HRESULT GetName(std::wstring* out) override;

    CProjectElement() = default;

protected:
    ~CProjectElement() override = default;

private:
    platform::ComPtr<IAAFZRKProject> m_project;
};

class CBinElement : public virtual HJ::BinElementIF, public CElement {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using CElement::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize(IUnknown* file, IUnknown* bin, HJ::ElementIF* parent, HJ::ContainerIF* container) override;
    HRESULT GetBin(HJ::BinIF** out) override;
    HRESULT GetViewSettings(HJ::ViewSettingsIF** out) override;
    // The bin's entries.
    HRESULT EnumChildren(HJ::EnumElementsIF** out) override;
    // The bin's name, as the bin wrapper reads it.
    HRESULT GetName(std::wstring* out) override;

    CBinElement() = default;

protected:
    ~CBinElement() override = default;

private:
    platform::ComPtr<IAAFZRKBin> m_bin;
    HJ::IFPtr<HJ::BinIF> m_binWrapper;
};

class CMobElement : public virtual HJ::MobElementIF, public CElement {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using CElement::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize(IUnknown* file, IUnknown* mob, IUnknown* attributes, HJ::ElementIF* parent,
                       HJ::ContainerIF* container) override;
    HRESULT GetMob(HJ::MobIF** out) override;
    HRESULT GetViewSettings(HJ::ViewSettingsIF** out) override;
    // A mob is a leaf: S_FALSE and no enumerator.
    HRESULT EnumChildren(HJ::EnumElementsIF** out) override;
    // The mob's name; a group clip's (usage 4) ends in "(Group)".
    HRESULT GetName(std::wstring* out) override;

    CMobElement() = default;

protected:
    ~CMobElement() override = default;

private:
    HJ::IFPtr<HJ::MobIF> m_mob;
};

// The base of the element enumerators: the element whose children are listed
// and the position of the next one.
class CEnumElements : public virtual HJ::EnumElementsIF, public virtual Object {
public:
    using Object::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT Initialize(HJ::ElementIF* element, HJ::ContainerIF* container) override;
    // No bound check: a later Next simply finds nothing.
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(HJ::EnumElementsIF** out) override;

protected:
    CEnumElements() = default;
    ~CEnumElements() override = default;

    // Wide enough that no Skip wraps it back to the start.
    std::uint64_t m_position = 0;
    HJ::IFPtr<HJ::ElementIF> m_element;
};

// The base of the files and project enumerators: one element over the
// enumerated element's file between resets, whatever the count above 0 is.
class CEnumSingleElement : public CEnumElements {
public:
    using CEnumElements::Initialize;
    HRESULT Initialize(HJ::ElementIF* element, HJ::ContainerIF* container) override;
    HRESULT Next(ULONG count, HJ::ElementIF** out, ULONG* fetched) override;

protected:
    CEnumSingleElement() = default;
    ~CEnumSingleElement() override = default;

    // The one element, under the enumerated element.
    virtual HRESULT MakeOne(IUnknown* file, HJ::ElementIF** out) = 0;

private:
    platform::ComPtr<IAAFFile> m_file;
};

// One file element over the enumerated element's file, whose parent it is.
class CEnumFileElements : public CEnumSingleElement {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    CEnumFileElements() = default;

protected:
    ~CEnumFileElements() override = default;
    HRESULT MakeOne(IUnknown* file, HJ::ElementIF** out) override;
};

// The file's project element.
class CEnumProjectElements : public CEnumSingleElement {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    CEnumProjectElements() = default;

protected:
    ~CEnumProjectElements() override = default;
    HRESULT MakeOne(IUnknown* file, HJ::ElementIF** out) override;
};

// The bins of a project element, in the order of the project's bin list.
class CEnumBinElements : public CEnumElements {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using CEnumElements::Initialize;
    HRESULT Initialize(HJ::ElementIF* element, HJ::ContainerIF* container) override;
    HRESULT Next(ULONG count, HJ::ElementIF** out, ULONG* fetched) override;

    CEnumBinElements() = default;

protected:
    ~CEnumBinElements() override = default;

private:
    platform::ComPtr<IAAFZRKProject> m_project;
    platform::ComPtr<IAAFFile> m_file;
};

// The mobs under a file element without project (file mode: the master and
// composition mobs, in the header's order), or the entries of a bin element
// (bin mode).
class CEnumMobElements : public CEnumElements {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using CEnumElements::Initialize;
    HRESULT Initialize(HJ::ElementIF* element, HJ::ContainerIF* container) override;
    HRESULT Next(ULONG count, HJ::ElementIF** out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

    CEnumMobElements() = default;

protected:
    ~CEnumMobElements() override = default;

private:
    HRESULT NextInBin(ULONG count, HJ::ElementIF** out, ULONG* fetched);
    HRESULT NextInFile(ULONG count, HJ::ElementIF** out, ULONG* fetched);

    platform::ComPtr<IEnumAAFMobs> m_mobs;
    HJ::IFPtr<HJ::BinIF> m_bin;
    platform::ComPtr<IUnknown> m_file;
};

// The result of every element enumerator but the file-mode mob list at its end.
inline constexpr HRESULT kEndOfElements = static_cast<HRESULT>(0x80120107u);

} // namespace KA
