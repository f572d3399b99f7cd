// The columns with which a bin-like view shows an element's children: the 28
// default columns of a file without project, the one name column of a project,
// and the columns the editing system stored with a bin.
#pragma once

#include "tessel/aaf/object.h"
#include "tessel/aaf/project_extensions.h"

#include <iterator>

namespace KA {

// One row of a fixed column table.
struct DefaultColumn {
    const wchar_t* title;
    LONG type;
    LONG style;
    LONG width;
    LONG flag;
};

inline constexpr DefaultColumn DefaultFileColumns[] = {
    {L"Name", 201, 2, 100, 0},          {L"Start", 2, 100, 100, 0},         {L"In", 5, 100, 100, 0},
    {L"Out", 6, 100, 100, 0},           {L"End", 3, 100, 100, 0},           {L"Tape Name", 8, 2, 100, 0},
    {L"Auxiliary TC1", 25, 2, 100, 0},  {L"Auxiliary TC2", 26, 2, 100, 0},  {L"Auxiliary TC3", 27, 2, 100, 0},
    {L"Auxiliary TC4", 28, 2, 100, 0},  {L"Auxiliary TC5", 29, 2, 100, 0},  {L"Modified Date", 54, 2, 150, 0},
    {L"Creation Date", 12, 2, 150, 0},  {L"FPS", 9, 2, 100, 0},             {L"Camroll", 43, 2, 100, 0},
    {L"Scene", 39, 2, 100, 0},          {L"Labroll", 45, 2, 100, 0},        {L"Take", 41, 2, 100, 0},
    {L"Shoot Date", 44, 2, 100, 0},     {L"TapeID", 50, 2, 100, 0},         {L"Camera", 46, 2, 100, 0},
    {L"Soundroll", 42, 2, 100, 0},
    // The two ink-number titles are spelt with a lower-case L, as stored views hold them.
    {L"Auxiliary lnk", 37, 2, 100, 0},  {L"lnk Number", 30, 2, 100, 0},     {L"TC 24", 56, 2, 100, 0},
    {L"TC 25", 58, 2, 100, 0},          {L"TC 25p", 57, 2, 100, 0},         {L"TC 30", 59, 2, 100, 0},
};

inline constexpr DefaultColumn DefaultProjectColumns[] = {
    {L"Name", 201, 2, 100, 0},
};

// The column operations over one fixed table.
class TableViewSettings : public virtual HJ::ViewSettingsIF, public virtual Object {
public:
    using Object::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT GetColumnWidth(ULONG index, LONG* out) override;
    HRESULT GetColumnName(ULONG index, std::wstring* out) override;
    HRESULT GetColumnCount(LONG* out) override;
    HRESULT GetColumnStyle(ULONG index, LONG* out) override;
    HRESULT GetColumnType(ULONG index, LONG* out) override;
    HRESULT GetColumnVisible(ULONG index, LONG* out) override;
    // Files and projects have no display mask.
    HRESULT GetDisplayMask(LONG* out) override;
    // The flag of the first row of that type, 0 when none has it.
    HRESULT GetColumnTypeFlag(LONG type, LONG* out) override;

protected:
    TableViewSettings(const DefaultColumn* rows, ULONG count) : m_rows(rows), m_count(count) {}
    ~TableViewSettings() override = default;

private:
    const DefaultColumn* Row(ULONG index) const { return index < m_count ? &m_rows[index] : nullptr; }

    const DefaultColumn* m_rows;
    ULONG m_count;
};

// A fixed table over the object it describes, held as its AAF interface `Held` (the two forms
// below are made in the source file).
template <class Held, const auto& Rows> class HeldTableViewSettings : public TableViewSettings {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT Initialize(IUnknown* object, HJ::ContainerIF* container) override;

    HeldTableViewSettings() : TableViewSettings(Rows, std::size(Rows)) {}

protected:
    ~HeldTableViewSettings() override = default;

private:
    platform::ComPtr<Held> m_held;
};

// The file's columns; `object` is the file.
using FileViewSettings = HeldTableViewSettings<IAAFFile, DefaultFileColumns>;
// The project's columns; `object` is the plug-in's project.
using ProjectViewSettings = HeldTableViewSettings<IAAFZRKProject, DefaultProjectColumns>;

// The columns stored in a bin's information; their number is read once, at initialisation.
class BinViewSettings : public virtual HJ::ViewSettingsIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    using Object::Initialize;
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // `object` is the plug-in's bin.
    HRESULT Initialize(IUnknown* object, HJ::ContainerIF* container) override;

    // Every column is 100 wide and of style 2.
    HRESULT GetColumnWidth(ULONG index, LONG* out) override;
    // A stored title of size 0 is E_FAIL with `out` unchanged.
    HRESULT GetColumnName(ULONG index, std::wstring* out) override;
    HRESULT GetColumnCount(LONG* out) override;
    HRESULT GetColumnStyle(ULONG index, LONG* out) override;
    HRESULT GetColumnType(ULONG index, LONG* out) override;
    HRESULT GetColumnVisible(ULONG index, LONG* out) override;
    HRESULT GetDisplayMask(LONG* out) override;
    // 1 for the columns an editor can change in a bin, 0 for every other type.
    HRESULT GetColumnTypeFlag(LONG type, LONG* out) override;

    BinViewSettings() = default;

protected:
    ~BinViewSettings() override;

private:
    HRESULT Column(ULONG index, platform::ComPtr<IAAFZRKXGBinColumn>& out) const;

    platform::ComPtr<IAAFZRKBin> m_bin;
    platform::ComPtr<IAAFZRKXGBinInfo> m_binInfo;
    aafUInt32 m_columnCount = 0;
};

} // namespace KA
