// The in-memory tree of a compound file and the document that writes it back.
#pragma once

#include "platform/propvariant.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::detail {

using Bytes = std::vector<BYTE>;

struct Element {
    std::wstring name;
    bool isStorage = false;
    CLSID clsid = GUID_NULL;
    DWORD stateBits = 0;
    FILETIME created{};
    FILETIME modified{};
    FILETIME accessed{};
    std::shared_ptr<Bytes> data = std::make_shared<Bytes>(); // streams
    std::vector<std::shared_ptr<Element>> children;           // storages, in creation order

    // Case-insensitive lookup, as compound files compare names.
    std::shared_ptr<Element> Find(const std::wstring& childName) const;
    void Remove(const std::wstring& childName);
};

// One compound file: the tree, where it came from and whether it changed.
class Document {
public:
    // A document on lock bytes (held) or on a path (replaced through a
    // temporary file when written).
    Document(ILockBytes* lockBytes, std::wstring path, DWORD mode);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads the compound file; STG_E_FILEALREADYEXISTS when the bytes are not one.
    HRESULT Load();
    // Writes the whole image when the tree changed since the last write.
    HRESULT Flush();
    void Touch() { m_dirty = true; }
    bool Writable() const { return m_writable; }
    // The file the document was opened on; empty for one on lock bytes.
    const std::wstring& Path() const { return m_path; }
    // What the lock bytes the document lies on call themselves; empty without a name.
    std::wstring LockBytesName() const;

    std::shared_ptr<Element> root;

private:
    HRESULT WriteImage(const Bytes& image);

    ILockBytes* m_lockBytes;
    std::wstring m_path;
    bool m_writable;
    bool m_dirty = false;
};

// Serialises the tree as a compound file image.
HRESULT WriteCompoundImage(const Element& root, Bytes& image);
// Parses an image; false when it is not a compound file.
bool ReadCompoundImage(const Bytes& image, Element& root);

// A property set held in memory, read from and written to its stream.
struct PropertySet {
    FMTID fmtid = GUID_NULL;
    CLSID clsid = GUID_NULL;
    DWORD flags = 0;
    std::vector<std::pair<PROPID, PROPVARIANT>> values;
    std::vector<std::pair<PROPID, std::wstring>> names;

    PropertySet() = default;
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;
    ~PropertySet() { Clear(); }
    void Clear();
};

// STG_E_INVALIDHEADER for bytes that are no property set; every offset and
// count is checked against the stream's size.
HRESULT ParsePropertySet(const Bytes& bytes, PropertySet& set);
HRESULT SerializePropertySet(const PropertySet& set, Bytes& bytes);
// STG_E_INVALIDPARAMETER for a type a simple property set cannot hold.
bool IsStorableType(VARTYPE vt);

HRESULT CreateStorageObject(std::shared_ptr<Document> document, std::shared_ptr<Element> element, DWORD mode,
                            IStorage** out);

} // namespace platform::detail
