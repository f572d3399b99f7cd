// Reaching property sets inside compound files by path, and finding the sets
// of a storage tree whose property passes a filter.
//
// A storage path is the compound file's path, then sub-storage names, then
// optionally a property set's format identifier in registry form, separated
// by '\'. The file's path ends at the first '\' after the last '.' of the
// whole path, so sub-storage names hold no '.'.
#pragma once

#include <corbel/variant.h>

#include <platform/cstring.h>
#include <platform/propvariant.h>

#include <string>
#include <vector>

class CKQStoragePtr {
public:
    CKQStoragePtr() = default;
    // Holds `storage` (a reference is added) as its only, current storage.
    explicit CKQStoragePtr(IStorage* storage);
    // Copies share every reference.
    CKQStoragePtr(const CKQStoragePtr& other);
    CKQStoragePtr& operator=(const CKQStoragePtr& other);
    CKQStoragePtr& operator=(IStorage* storage);
    ~CKQStoragePtr();

    // Opens the compound file of `path` (E_POINTER when it has no '.'); the
    // same root again only resets to it.
    HRESULT OpenRoot(const wchar_t* path, ULONG mode);
    // Opens each sub-storage of `subPath` below the root; a piece that is no
    // storage but a GUID opens that property set (later pieces are ignored).
    // E_POINTER with nothing open or a null path.
    HRESULT OpenSubStorage(const wchar_t* subPath, ULONG mode);
    HRESULT OpenFullPath(const wchar_t* path, ULONG mode);
    // Back to the root alone (a property set stays open when nothing but the
    // root was open).
    void ResetToRoot();
    void Close();

    // Neither adds a reference.
    operator IStorage*() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    operator IPropertyStorage*() const { return m_propertyStorage; }

private:
    void Share(const CKQStoragePtr& other);

    std::wstring m_rootPath;
    std::wstring m_subPath;
    std::vector<IStorage*> m_stack; // root first; each holds a reference
    IPropertyStorage* m_propertyStorage = nullptr;
};

class PropertyFilter {
public:
    PropertyFilter() = default;
    PropertyFilter(const PropertyFilter&) = default;
    PropertyFilter& operator=(const PropertyFilter&) = default;
    virtual ~PropertyFilter() = default;
    // Whether the set named `name` with that value is wanted; every set here.
    virtual bool Process(const wchar_t* name, CKQVariant value);
};

class PropertyEqual : public PropertyFilter {
public:
    explicit PropertyEqual(const CKQVariant& value) : m_value(value) {}
    bool Process(const wchar_t* name, CKQVariant value) override;

protected:
    CKQVariant m_value;
};

class PropertyNotEqual : public PropertyFilter {
public:
    explicit PropertyNotEqual(const CKQVariant& value) : m_value(value) {}
    bool Process(const wchar_t* name, CKQVariant value) override;

protected:
    CKQVariant m_value;
};

// Both values as text: the given text contains the held one (with case); a
// value that is no text never matches.
class PropertyContain : public PropertyFilter {
public:
    explicit PropertyContain(const CKQVariant& value) : m_value(value) {}
    bool Process(const wchar_t* name, CKQVariant value) override;

protected:
    CKQVariant m_value;
};

// Appends to `found` (may be null) the path, relative to `storage` and
// beginning with '\', of every property set in the tree whose property
// `propertyId` passes the filter; a storage's own sets come before those of
// its sub-storages. Sets and storages that cannot be read are passed over.
HRESULT KQFindPropertyInStorage(IStorage* storage, LONG propertyId, PropertyFilter& filter, CStringArray* found);
