// The object store behind the toolkit's handles: objects with a class tag and
// numbered properties, held by an open file, and its byte form.
#pragma once

#include "plimsol/omf_toolkit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plimsol::detail {

// How a value is kept and written; the type code a caller gave travels beside it.
enum class Kind : std::uint8_t {
    Integer = 1,
    Rational = 2,
    Bytes = 3,
    UID = 4,
    References = 5,
    UIDs = 6,
    Positions = 7
};

struct Value {
    omfType_t type = 0;
    Kind kind = Kind::Integer;
    std::int64_t number = 0;
    omfRational_t rational;
    std::string bytes; // strings without terminator, tags, raw values
    omfUID_t uid{};
    std::vector<std::uint32_t> references; // object numbers, from 1
    std::vector<omfUID_t> uids;
    std::vector<std::int64_t> positions;
};

// Dynamic properties get handles from this base on, one per name, class and type.
constexpr omfProperty_t kDynamicBase = 0x40000000;

struct DynamicProperty {
    std::string name;
    std::string className;
    omfType_t type = 0;
};

omfProperty_t RegisterDynamic(const std::string& name, const std::string& className, omfType_t type);
bool LookupDynamic(omfProperty_t handle, DynamicProperty* entry);

// The parent class of a tag, empty at the root; classes declared in the session count too.
std::string ParentClass(const std::string& tag);
void DeclareClass(const std::string& tag, const std::string& parent);
bool IsKindOf(const std::string& tag, const std::string& ancestor);

} // namespace plimsol::detail

namespace plimsol {

// True when a test made calls of that name fail (FailCall).
bool Failing(const std::string& name);

} // namespace plimsol

struct omfObjectRecord {
    omfFileRecord* file = nullptr;
    std::uint32_t number = 0; // position in the object table, from 1
    std::string tag;
    std::map<omfProperty_t, plimsol::detail::Value> properties;
};

enum class omfContainer { Store, Wave, Aiff };

struct omfFileRecord {
    std::string path;
    bool writable = false;
    bool created = false;
    omfFileRev_t revision = kOmfRev2x;
    omfContainer container = omfContainer::Store;
    // For a wrapped file: the bytes of the media before the store chunk.
    std::uint64_t mediaBytes = 0;
    std::vector<std::unique_ptr<omfObjectRecord>> objects;
    omfObjectRecord* head = nullptr;
    std::vector<std::uint32_t> openMedia; // file mobs whose media is open
};

namespace plimsol::detail {

omfObjectRecord* NewObject(omfFileRecord& file, const std::string& tag);
omfObjectRecord* ObjectAt(const omfFileRecord& file, std::uint32_t number);

// The store of a file's bytes: a store alone, or the last chunk of a WAVE or
// AIFF/AIFC file. Every count, length and reference is checked against the
// bytes that hold it before anything is allocated.
// Bytes read by position: a file on disk or bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // The n bytes at offset; false when they are not all there.
    virtual bool Read(std::uint64_t offset, std::size_t n, std::string* out) = 0;
};

omfErr_t ParseFile(Source& source, omfFileRecord& file);
omfErr_t ParseFile(const std::string& bytes, omfFileRecord& file);
// Reads only the chunk headers and the store of the file; 28 when it cannot be read.
omfErr_t ParseFileAt(const std::string& path, omfFileRecord& file);
// The store's bytes, trailer included, padded to an even length.
std::string SerializeStore(const omfFileRecord& file);
// Writes the file beside its path and renames it into place; a wrapped file
// keeps its media bytes and gets the store as its last chunk.
omfErr_t SaveFile(const omfFileRecord& file);

} // namespace plimsol::detail
