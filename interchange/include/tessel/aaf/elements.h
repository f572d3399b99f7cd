// The element tree of an opened AAF file: one file element ("Root"), under it
// the file's project with its bins and their entries, or, for a file without
// project, its master and composition mobs. Each level is listed by an element
// enumerator; children hold their parents, so a leaf keeps its whole chain.
#pragma once

#include "tessel/aaf/object.h"
#include "tessel/aaf/project_extensions.h"

#include "tessel/filelist.h"

#include <cstdint>
#include <memory>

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
    // Only the name column (201).
    HRESULT GetColumnText(ULONG type, std::wstring* out) override;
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
    // The mob's attribute of that name.
    HRESULT GetAttribute(const std::wstring& name, std::wstring* out) override;
    // The column values of the mob, by column type code (0 to 204).
    HRESULT GetColumnTimecode(ULONG type, HJ::TimeCode* out) override;
    HRESULT GetColumnText(ULONG type, std::wstring* out) override;
    HRESULT GetViewSettings(HJ::ViewSettingsIF** out) override;
    // A mob is a leaf: S_FALSE and no enumerator.
    HRESULT EnumChildren(HJ::EnumElementsIF** out) override;
    // The mob's name; a group clip's (usage 4) ends in "(Group)".
    HRESULT GetName(std::wstring* out) override;

    CMobElement();

    static constexpr ULONG kColumnTypes = 205;

protected:
    ~CMobElement() override;

private:
    using TimecodeGetter = HRESULT (CMobElement::*)(HJ::TimeCode*);
    using TextGetter = HRESULT (CMobElement::*)(std::wstring*);

    // The master mob's clip entry, made on the first column request; other mobs have none.
    HRESULT EnsureSourceList();
    HRESULT NoTimecode(HJ::TimeCode* out);
    HRESULT NoText(std::wstring* out);
    HRESULT SourceStart(HJ::TimeCode* out);
    HRESULT SourceEnd(HJ::TimeCode* out);
    HRESULT StartPlusMark(bool out, HJ::TimeCode* timecode);
    HRESULT StartPlusMarkIn(HJ::TimeCode* out) { return StartPlusMark(false, out); }
    HRESULT StartPlusMarkOut(HJ::TimeCode* out) { return StartPlusMark(true, out); }
    // Auxiliary timecodes 1 to 5, and 6 for the alternate 25p timecode, of a tape source.
    template <int Which> HRESULT TapeTimecode(HJ::TimeCode* out);
    template <LONG Rate> HRESULT PositionTimecode(HJ::TimeCode* out);
    template <ULONG Type> HRESULT TimecodeText(std::wstring* out);
    HRESULT TapeName(std::wstring* out);
    HRESULT EditRateText(std::wstring* out);
    HRESULT CreationDateText(std::wstring* out);
    HRESULT ModificationDateText(std::wstring* out);
    HRESULT InkNumberText(std::wstring* out);
    HRESULT AuxiliaryInkNumberText(std::wstring* out);
    template <HRESULT (HJ::MobIF::*Read)(std::wstring*)> HRESULT MobText(std::wstring* out);
    HRESULT NameText(std::wstring* out) { return GetName(out); }

    // The getters of every column type, as timecode and as text; E_NOTIMPL where a type has none.
    struct MobColumnGetters {
        TimecodeGetter timecode[kColumnTypes];
        TextGetter text[kColumnTypes];
    };

    MobColumnGetters m_getters;
    std::unique_ptr<HJ::Filelist> m_sourceList;
    HJ::IFPtr<HJ::MobIF> m_mob;
};

// A mob's date column: `seconds` since 1970 broken down as local time with the
// offset in force at that date, "%m/%d/%Y %H:%M:%S"; "[unknown]" when it cannot be broken down.
HRESULT FormatMobDate(LONGLONG seconds, std::wstring* out);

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
