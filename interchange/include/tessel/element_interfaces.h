// The browsable tree of a file, its bins and their view columns.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

// The browsable tree of a file: one file element, under it the file's project
// with its bins and their entries, or the file's master and composition mobs.
// Each level is handed out by an element enumerator. Other names of the
// element operations map to these:
//   ElementIF GetChildren -> EnumChildren
class ElementIF : public virtual ObjectIF {
public:
    virtual HRESULT GetAttribute(const std::wstring& name, std::wstring* out) = 0;
    // Column type codes of the bin views; 201 is the name column.
    virtual HRESULT GetColumnTimecode(ULONG type, TimeCode* out) = 0;
    virtual HRESULT GetColumnText(ULONG type, std::wstring* out) = 0;
    virtual HRESULT GetViewSettings(ViewSettingsIF** out) = 0;
    // An element without children answers 1 and leaves the out null.
    virtual HRESULT EnumChildren(EnumElementsIF** out) = 0;
    // A failure leaves the text as it was.
    virtual HRESULT GetName(std::wstring* out) = 0;
    virtual HRESULT GetParent(ElementIF** out) = 0;
    // The toolkit's file object that holds the element.
    virtual HRESULT GetFile(IUnknown** out) = 0;

protected:
    ~ElementIF() = default;
};

class BinElementIF : public virtual ElementIF {
public:
    virtual HRESULT Initialize(IUnknown* file, IUnknown* bin, ElementIF* parent, ContainerIF* container) = 0;
    virtual HRESULT GetBin(BinIF** out) = 0;

protected:
    ~BinElementIF() = default;
};

class FileElementIF : public virtual ElementIF {
public:
    virtual HRESULT Initialize(IUnknown* file, ElementIF* parent, ContainerIF* container) = 0;

protected:
    ~FileElementIF() = default;
};

class MobElementIF : public virtual ElementIF {
public:
    // `attributes` is the bin entry's attribute object, null for a mob outside a bin.
    virtual HRESULT Initialize(IUnknown* file, IUnknown* mob, IUnknown* attributes, ElementIF* parent,
                               ContainerIF* container) = 0;
    virtual HRESULT GetMob(MobIF** out) = 0;

protected:
    ~MobElementIF() = default;
};

class ProjectElementIF : public virtual ElementIF {
public:
    virtual HRESULT Initialize(IUnknown* file, IUnknown* project, ElementIF* parent, ContainerIF* container) = 0;
    // The toolkit's project object.
    virtual HRESULT GetProject(IUnknown** out) = 0;

protected:
    ~ProjectElementIF() = default;
};

class EnumElementsIF : public virtual ObjectIF {
public:
    // Binds the enumerator to the element whose children it lists.
    virtual HRESULT Initialize(ElementIF* element, ContainerIF* container) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    // The next `count` elements (the parser asks for one); a negative result at the end.
    virtual HRESULT Next(ULONG count, ElementIF** out, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(EnumElementsIF** out) = 0;

protected:
    ~EnumElementsIF() = default;
};

// One bin of the editing system's project: its name and font, and its entries,
// each a mob of the file with an optional attribute object.
class BinIF : public virtual ObjectIF {
public:
    virtual HRESULT Initialize(IUnknown* file, IUnknown* bin, ContainerIF* container) = 0;
    virtual HRESULT SetName(std::wstring name) = 0;
    virtual HRESULT GetName(std::wstring* out) = 0;
    virtual HRESULT NotSupported3(const wchar_t*, const wchar_t*, const wchar_t*, LONG) { return E_NOTIMPL; }
    virtual HRESULT NotSupported4(LONG) { return E_NOTIMPL; }
    virtual HRESULT SetFontName(std::wstring name) = 0;
    virtual HRESULT GetFontName(std::wstring* out) = 0;
    virtual HRESULT SetFontSize(LONG size) = 0;
    virtual HRESULT GetFontSize(LONG* out) = 0;
    virtual HRESULT GetElementCount(LONG* out) = 0;
    // The entry's mob and, when `attributes` is given, its attribute object.
    virtual HRESULT GetElement(ULONG index, IUnknown** mob, IUnknown** attributes) = 0;

protected:
    ~BinIF() = default;
};

// The columns of a bin-like view of an element's children: title, type code
// (the mob element's column, 201 the name), width, style and visibility.
class ViewSettingsIF : public virtual ObjectIF {
public:
    virtual HRESULT GetColumnWidth(ULONG index, LONG* out) = 0;
    virtual HRESULT GetColumnName(ULONG index, std::wstring* out) = 0;
    virtual HRESULT GetColumnCount(LONG* out) = 0;
    virtual HRESULT GetColumnStyle(ULONG index, LONG* out) = 0;
    virtual HRESULT GetColumnType(ULONG index, LONG* out) = 0;
    virtual HRESULT GetColumnVisible(ULONG index, LONG* out) = 0;
    virtual HRESULT GetDisplayMask(LONG* out) = 0;
    virtual HRESULT GetColumnTypeFlag(LONG type, LONG* out) = 0;

protected:
    ~ViewSettingsIF() = default;
};

} // namespace HJ
