/*
 * Turns a file's objects into a compact binary store and back, either as a file of its own or as
 * the last chunk of a WAVE or AIFF file. ParseFile locates the store and ParseStore rebuilds the
 * records; SaveFile serializes them again and writes a whole new file, copying the media in front.
 * Objects refer to each other by one-based number, which is their place in the file's list, so
 * that list must not be reordered. Dynamic property handles belong to the process, and are
 * exchanged for positions in a table inside the store on saving and back on loading.
 */
#include "store.h"

#include <platform/file.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace plimsol::detail {
namespace {

constexpr char kSignature[8] = {'P', 'L', 'I', 'M', 'S', 'O', 'L', '\0'};
constexpr char kTrailerMagic[8] = {'P', 'L', 'I', 'M', 'S', 'E', 'N', 'D'};
constexpr std::uint16_t kFormVersion = 1;
// Signature 8, form 2, revision 2, then the dynamic count, object count and head number at 4 each:
// 24 bytes. The trailer adds 8 for the length and 8 for its magic, so no store is shorter than 40
// bytes.
constexpr std::size_t kHeaderBytes = 8 + 2 + 2 + 4 + 4 + 4;
constexpr std::size_t kTrailerBytes = 16;
constexpr char kChunkID[4] = {'P', 'L', 'M', 'S'};

struct Registry {
    std::mutex lock;
    // Grows only at the end: a handle is kDynamicBase plus the index here, so removing or moving
    // an entry would change what existing handles mean.
    std::vector<DynamicProperty> properties;
    std::map<std::string, std::string> classes;
};

Registry& State()
{
    static Registry registry;
    return registry;
}

// Maps each class to its parent, with an empty parent for a root. CDCI, for instance, leads to
// DIDD, MDFL and MDES, where the climb ends.
const std::map<std::string, std::string>& BuiltInClasses()
{
    static const std::map<std::string, std::string> classes = {
        {"HEAD", ""},     {"MOBJ", ""},     {"CMOB", "MOBJ"}, {"MMOB", "MOBJ"}, {"SMOB", "MOBJ"}, {"TRAK", ""},
        {"ESLT", ""},     {"CPNT", ""},     {"SEGM", "CPNT"}, {"TRAN", "CPNT"}, {"SEQU", "SEGM"}, {"FILL", "SEGM"},
        {"SCLP", "SEGM"}, {"TCCP", "SEGM"}, {"ECCP", "SEGM"}, {"SLCT", "SEGM"}, {"TRKG", "SEGM"}, {"MASK", "TRKG"},
        {"RSET", "SEGM"}, {"MDES", ""},     {"MDFL", "MDES"}, {"DIDD", "MDFL"}, {"CDCI", "DIDD"}, {"RGBA", "DIDD"},
        {"WAVD", "MDFL"}, {"AIFD", "MDFL"}, {"MDTP", "MDES"}, {"MDFM", "MDES"}, {"LOCR", ""},     {"WINL", "LOCR"},
        {"TXTL", "LOCR"}, {"MACL", "LOCR"}, {"UNXL", "LOCR"}, {"DOSL", "LOCR"}, {"ATTR", ""},     {"ATTB", ""},
        {"DDEF", ""},     {"EDEF", ""},
    };
    return classes;
}

// Little-endian fields, each checked against what is left.
class Reader {
public:
    // Keeps a pointer and no copy, so the data must outlive the reader.
    Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Left() const { return size_ - at_; }
    // A read that doesn't fit returns false and leaves both the position and the output as they
    // were. A null out just skips the bytes.
    bool Bytes(std::size_t n, std::string* out)
    {
        if (n > Left())
            return false;
        if (out)
            out->assign(data_ + at_, n);
        at_ += n;
        return true;
    }
    template <typename T> bool Number(T* out)
    {
        if (sizeof(T) > Left())
            return false;
        // Built up from the low byte, so the host's byte order doesn't matter: 34 12 gives 0x1234.
        // Casting back to T restores the sign, so four FF bytes read as a 32-bit signed number
        // give -1.
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= std::uint64_t(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
        at_ += sizeof(T);
        *out = static_cast<T>(v);
        return true;
    }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Writes exactly sizeof(T) bytes, low byte first, so callers name T to fix the width of the field.
// A negative value keeps its two's complement form: -2 as 32 bits becomes FE FF FF FF.
template <typename T> void Put(std::string& out, T value)
{
    const auto v = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// RIFF sizes are little-endian and FORM sizes big-endian: the bytes 00 00 01 00 mean 65536 in the
// first and 256 in the second. The caller must make sure that four bytes are there.
std::uint32_t ChunkSize(const std::string& bytes, std::size_t at, bool bigEndian)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<unsigned char>(bytes[at + i]);
        v |= std::uint32_t(b) << (bigEndian ? 8 * (3 - i) : 8 * i);
    }
    return v;
}

void PutChunkSize(std::string& out, std::size_t at, std::uint32_t size, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((size >> (bigEndian ? 8 * (3 - i) : 8 * i)) & 0xFF);
}

bool IsOmfInterchange(const std::string& bytes)
{
    // The container label at the end of an OMF Interchange file begins with these bytes.
    static const char label[7] = {'\xA4', 'C', 'M', '\xA5', 'H', 'd', 'r'};
    const std::size_t window = bytes.size() < 64 ? bytes.size() : 64;
    const std::string tail = bytes.substr(bytes.size() - window);
    return tail.find(std::string(label, sizeof label)) != std::string::npos;
}

// The field order and widths must match the switch in SerializeStore. A kind that isn't listed
// passes through the switch and ends as a wrong type.
omfErr_t ReadValue(Reader& in, std::size_t objectCount, Value* value)
{
    std::uint8_t kind = 0;
    if (!in.Number(&value->type) || !in.Number(&kind))
        return OM_ERR_TRUNCATED;
    value->kind = static_cast<Kind>(kind);
    std::uint32_t count = 0;
    switch (value->kind) {
    case Kind::Integer: return in.Number(&value->number) ? OM_ERR_NONE : OM_ERR_TRUNCATED;
    case Kind::Rational:
        return in.Number(&value->rational.numerator) && in.Number(&value->rational.denominator) ? OM_ERR_NONE
                                                                                                : OM_ERR_TRUNCATED;
    case Kind::UID:
        return in.Number(&value->uid.prefix) && in.Number(&value->uid.major) && in.Number(&value->uid.minor)
                   ? OM_ERR_NONE
                   : OM_ERR_TRUNCATED;
    case Kind::Bytes:
        if (!in.Number(&count))
            return OM_ERR_TRUNCATED;
        // Checked before the copy, so a damaged count can't ask for more memory than the input
        // could fill.
        if (count > in.Left())
            return OM_ERR_LENGTH_TOO_LARGE;
        in.Bytes(count, &value->bytes);
        return OM_ERR_NONE;
    case Kind::References:
    case Kind::UIDs:
    case Kind::Positions: {
        if (!in.Number(&count))
            return OM_ERR_TRUNCATED;
        const std::size_t element = value->kind == Kind::References ? 4 : value->kind == Kind::UIDs ? 12 : 8;
        // Dividing what is left avoids a product that could overflow: 40 bytes hold at most three
        // 12-byte UIDs. Once this passes, the reads in the loop can't run short, so their results
        // are not tested.
        if (count > in.Left() / element)
            return OM_ERR_LENGTH_TOO_LARGE;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (value->kind == Kind::References) {
                std::uint32_t r = 0;
                in.Number(&r);
                // Compared with the declared object count, not with the objects read so far, so an
                // object may refer to a later one. Zero is never a valid number.
                if (r < 1 || r > objectCount)
                    return OM_ERR_BAD_REFERENCE;
                value->references.push_back(r);
            } else if (value->kind == Kind::UIDs) {
                omfUID_t u{};
                in.Number(&u.prefix);
                in.Number(&u.major);
                in.Number(&u.minor);
                value->uids.push_back(u);
            } else {
                std::int64_t p = 0;
                in.Number(&p);
                value->positions.push_back(p);
            }
        }
        return OM_ERR_NONE;
    }
    }
    return OM_ERR_WRONG_TYPE;
}

// Objects own what they reference; a chain that comes back to an object is no store.
bool HasCycle(const omfFileRecord& file)
{
    // Walks depth first with its own stack, so a long chain of references can't exhaust the call
    // stack. Meeting an object still on the path means a cycle: 1 to 2 to 1. Meeting a finished
    // one is only sharing: when 1 refers to 2 and 3, and 2 also to 3, there is no cycle.
    const std::size_t n = file.objects.size();
    std::vector<std::uint8_t> state(n + 1, 0); // 0 new, 1 on the path, 2 done
    struct Frame {
        std::uint32_t object;
        std::vector<std::uint32_t> next;
        std::size_t at = 0;
    };
    for (std::uint32_t start = 1; start <= n; ++start) {
        if (state[start])
            continue;
        std::vector<Frame> path;
        auto enter = [&](std::uint32_t number) {
            // Gathers the references of all properties; values of other kinds have an empty list
            // and add nothing.
            Frame frame{number, {}, 0};
            for (const auto& [property, value] : file.objects[number - 1]->properties)
                frame.next.insert(frame.next.end(), value.references.begin(), value.references.end());
            state[number] = 1;
            path.push_back(std::move(frame));
        };
        enter(start);
        while (!path.empty()) {
            Frame& top = path.back();
            if (top.at == top.next.size()) {
                state[top.object] = 2;
                path.pop_back();
                continue;
            }
            // The position advances before enter is called, because enter may grow the path and
            // move its frames, which leaves top dangling. It is not used again in this round.
            const std::uint32_t next = top.next[top.at++];
            if (state[next] == 1)
                return true;
            if (state[next] == 0)
                enter(next);
        }
    }
    return false;
}

omfErr_t ParseStore(const char* data, std::size_t size, omfFileRecord& file)
{
    // The trailer is tested first. If it is missing, a good signature at the front means a store
    // that was cut short, and anything else is a foreign file.
    if (size < kTrailerBytes || std::memcmp(data + size - 8, kTrailerMagic, 8) != 0)
        return size >= 8 && std::memcmp(data, kSignature, 8) == 0 ? OM_ERR_TRUNCATED : OM_ERR_BAD_SIGNATURE;
    std::uint64_t length = 0;
    Reader trailer(data + size - kTrailerBytes, 8);
    trailer.Number(&length);
    // The length covers the whole store with its trailer, and the start is counted back from the
    // end: a length of 60 in 100 bytes starts at 40. The upper limit keeps the start inside the
    // data; the lower one guarantees a full header, so the header reads below go unchecked.
    if (length > size || length < kHeaderBytes + kTrailerBytes)
        return OM_ERR_BAD_TRAILER;
    const char* start = data + (size - length);
    Reader in(start, length - kTrailerBytes);
    std::string signature;
    std::uint16_t form = 0, revision = 0;
    std::uint32_t dynamicCount = 0, objectCount = 0, headNumber = 0;
    in.Bytes(8, &signature);
    if (signature != std::string(kSignature, 8))
        return OM_ERR_BAD_SIGNATURE;
    in.Number(&form);
    in.Number(&revision);
    if (form != kFormVersion || revision > kOmfRev2x)
        return OM_ERR_BAD_VERSION;
    in.Number(&dynamicCount);
    in.Number(&objectCount);
    in.Number(&headNumber);
    // A dynamic entry takes at least 12 bytes, an object at least 8.
    if (dynamicCount > in.Left() / 12)
        return OM_ERR_COUNT_TOO_LARGE;
    // Translates this store's table positions into handles of the running process. The entries
    // stay registered even if a later step fails.
    std::vector<omfProperty_t> dynamicHandles;
    for (std::uint32_t i = 0; i < dynamicCount; ++i) {
        DynamicProperty entry;
        std::uint32_t n = 0;
        if (!in.Number(&n))
            return OM_ERR_TRUNCATED;
        if (n > in.Left())
            return OM_ERR_LENGTH_TOO_LARGE;
        in.Bytes(n, &entry.name);
        if (!in.Number(&n))
            return OM_ERR_TRUNCATED;
        if (n > in.Left())
            return OM_ERR_LENGTH_TOO_LARGE;
        in.Bytes(n, &entry.className);
        if (!in.Number(&entry.type))
            return OM_ERR_TRUNCATED;
        dynamicHandles.push_back(RegisterDynamic(entry.name, entry.className, entry.type));
    }
    if (objectCount > in.Left() / 8)
        return OM_ERR_COUNT_TOO_LARGE;
    // Refuses a store without objects too, since no head number can then be in range.
    if (headNumber < 1 || headNumber > objectCount)
        return OM_ERR_BAD_REFERENCE;
    // The record is emptied only once the header and table have passed. An error after this point
    // leaves it partly filled, so callers must not use the objects of a failed parse.
    file.objects.clear();
    file.objects.reserve(objectCount);
    for (std::uint32_t i = 0; i < objectCount; ++i) {
        auto object = std::make_unique<omfObjectRecord>();
        object->file = &file;
        object->number = i + 1;
        std::uint32_t propertyCount = 0;
        if (!in.Bytes(4, &object->tag) || !in.Number(&propertyCount))
            return OM_ERR_TRUNCATED;
        // A property takes at least 9 bytes before its payload.
        if (propertyCount > in.Left() / 9)
            return OM_ERR_COUNT_TOO_LARGE;
        for (std::uint32_t p = 0; p < propertyCount; ++p) {
            omfProperty_t property = 0;
            if (!in.Number(&property))
                return OM_ERR_TRUNCATED;
            // In the store a dynamic property is kDynamicBase plus its place in the table, so
            // kDynamicBase + 2 is the third entry and becomes whatever handle this process gave
            // it.
            if (property >= kDynamicBase) {
                if (property - kDynamicBase >= dynamicHandles.size())
                    return OM_ERR_BAD_REFERENCE;
                property = dynamicHandles[property - kDynamicBase];
            }
            Value value;
            if (const omfErr_t status = ReadValue(in, objectCount, &value); status != OM_ERR_NONE)
                return status;
            // If a property appears twice in one object, the later value replaces the earlier.
            object->properties[property] = std::move(value);
        }
        file.objects.push_back(std::move(object));
    }
    file.head = file.objects[headNumber - 1].get();
    if (file.head->tag != "HEAD")
        return OM_ERR_BAD_REFERENCE;
    // Must come after the objects are complete, because it follows each reference without a range
    // check and relies on ReadValue having made one.
    if (HasCycle(file))
        return OM_ERR_REFERENCE_CYCLE;
    file.revision = revision;
    return OM_ERR_NONE;
}

// The size excludes the 8-byte chunk header, as both container formats expect. No pad byte is
// added, which works because SerializeStore returns an even length. SaveFile makes sure the size
// fits 32 bits before it calls this.
std::string ChunkOf(const std::string& store, bool bigEndian)
{
    std::string chunk(kChunkID, 4);
    chunk.append(4, '\0');
    PutChunkSize(chunk, 4, static_cast<std::uint32_t>(store.size()), bigEndian);
    return chunk + store;
}

} // namespace

// Name, class and type must all match, so the same name with another type gets its own handle. The
// lock spans both search and append; otherwise two threads could add the same property twice.
omfProperty_t RegisterDynamic(const std::string& name, const std::string& className, omfType_t type)
{
    Registry& registry = State();
    std::lock_guard<std::mutex> hold(registry.lock);
    for (std::size_t i = 0; i < registry.properties.size(); ++i) {
        const DynamicProperty& p = registry.properties[i];
        if (p.name == name && p.className == className && p.type == type)
            return kDynamicBase + static_cast<omfProperty_t>(i);
    }
    registry.properties.push_back({name, className, type});
    return kDynamicBase + static_cast<omfProperty_t>(registry.properties.size() - 1);
}

// Hands out a copy, since a reference into the list could dangle as soon as the lock is released
// and another thread registers a property. Handles below the base or past the end return false.
bool LookupDynamic(omfProperty_t handle, DynamicProperty* entry)
{
    Registry& registry = State();
    std::lock_guard<std::mutex> hold(registry.lock);
    if (handle < kDynamicBase || handle - kDynamicBase >= registry.properties.size())
        return false;
    *entry = registry.properties[handle - kDynamicBase];
    return true;
}

std::string ParentClass(const std::string& tag)
{
    // The built-in table never changes after it is made and needs no lock. An unknown tag gives an
    // empty parent just as a root does, so a climb ends there as well.
    const auto& builtIn = BuiltInClasses();
    if (auto found = builtIn.find(tag); found != builtIn.end())
        return found->second;
    Registry& registry = State();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.classes.find(tag);
    return found == registry.classes.end() ? std::string() : found->second;
}

void DeclareClass(const std::string& tag, const std::string& parent)
{
    // Built-in classes keep their parents whatever is declared. For other tags the last
    // declaration counts.
    if (BuiltInClasses().count(tag))
        return;
    Registry& registry = State();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.classes[tag] = parent;
}

// A class counts as its own kind: "LOCR" matches at once, "WINL" after one step. ParentClass takes
// the registry lock on its own, so this must not be called while that lock is held.
bool IsKindOf(const std::string& tag, const std::string& ancestor)
{
    std::string at = tag;
    // Declared classes cannot loop back, but a bound keeps a bad declaration harmless.
    for (int depth = 0; depth < 32 && !at.empty(); ++depth) {
        if (at == ancestor)
            return true;
        at = ParentClass(at);
    }
    return false;
}

omfObjectRecord* NewObject(omfFileRecord& file, const std::string& tag)
{
    auto object = std::make_unique<omfObjectRecord>();
    object->file = &file;
    // The number is the place the object is about to take, which is what ObjectAt expects: the
    // first object gets 1.
    object->number = static_cast<std::uint32_t>(file.objects.size() + 1);
    // The store writes tags without a length, so each must be exactly four bytes: "AB" is padded
    // with two spaces and a longer tag is cut.
    object->tag = tag.substr(0, 4);
    object->tag.resize(4, ' ');
    file.objects.push_back(std::move(object));
    // The list owns its objects through pointers, so this address stays valid as the list grows.
    return file.objects.back().get();
}

omfObjectRecord* ObjectAt(const omfFileRecord& file, std::uint32_t number)
{
    return number >= 1 && number <= file.objects.size() ? file.objects[number - 1].get() : nullptr;
}

namespace {

class MemorySource : public Source {
public:
    // Keeps a reference, so the string must outlive the source.
    explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::size_t n, std::string* out) override
    {
        // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow.
        if (offset > bytes_.size() || n > bytes_.size() - offset)
            return false;
        out->assign(bytes_, static_cast<std::size_t>(offset), n);
        return true;
    }

private:
    const std::string& bytes_;
};

class FileSource : public Source {
public:
    // The size is taken once at opening, and later reads are held to it. If the end can't be
    // found, the source counts as not open.
    explicit FileSource(const std::string& path) : in_(path, std::ios::binary)
    {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const auto end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
            open_ = end >= 0;
        }
    }
    bool IsOpen() const { return open_; }
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::size_t n, std::string* out) override
    {
        if (offset > size_ || n > size_ - offset)
            return false;
        out->resize(n);
        // An earlier short read leaves error bits on the stream, and the seek would fail until
        // they are cleared.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(out->data(), static_cast<std::streamsize>(n));
        // A short count, as when the file has shrunk since it was opened, fails the read, and the
        // output must then not be used.
        return in_.gcount() == static_cast<std::streamsize>(n);
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    bool open_ = false;
};

} // namespace

omfErr_t ParseFile(Source& source, omfFileRecord& file)
{
    const std::uint64_t total = source.Size();
    std::string head;
    source.Read(0, static_cast<std::size_t>(std::min<std::uint64_t>(total, 12)), &head);
    // Twelve bytes cover the container ID, its size and the form type. A shorter file matches
    // neither container and is judged as a plain store.
    const bool riff = head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0;
    const bool form = head.size() == 12 && head.compare(0, 4, "FORM") == 0 &&
                      (head.compare(8, 4, "AIFF") == 0 || head.compare(8, 4, "AIFC") == 0);
    if (!riff && !form) {
        file.container = omfContainer::Store;
        // Only the store is read: the trailer says where it begins.
        std::string tail;
        if (total >= kTrailerBytes && source.Read(total - kTrailerBytes, kTrailerBytes, &tail) &&
            tail.compare(8, 8, kTrailerMagic, 8) == 0) {
            Reader trailer(tail.data(), 8);
            std::uint64_t length = 0;
            trailer.Number(&length);
            std::string store;
            // The length is checked before it is subtracted or read, so the offset can't wrap and
            // the buffer is never larger than the file.
            if (length > total || length < kHeaderBytes + kTrailerBytes ||
                !source.Read(total - length, static_cast<std::size_t>(length), &store))
                return OM_ERR_BAD_TRAILER;
            return ParseStore(store.data(), store.size(), file);
        }
        // Reached only when there is no store trailer. The interchange label near the end is tried
        // before the signature, which then tells a cut-off store from an unknown file.
        const std::uint64_t window = std::min<std::uint64_t>(total, 64);
        if (source.Read(total - window, static_cast<std::size_t>(window), &tail) && IsOmfInterchange(tail))
            return OM_ERR_OMF_INTERCHANGE;
        return head.size() >= 8 && head.compare(0, 8, kSignature, 8) == 0 ? OM_ERR_TRUNCATED : OM_ERR_BAD_SIGNATURE;
    }
    // Recorded before the walk, because a file without a store is still useful to WrapMediaFile
    // and SaveFile needs to know its container.
    file.container = riff ? omfContainer::Wave : omfContainer::Aiff;
    const bool bigEndian = form;
    // The chunks are walked by their headers; the sound itself is never read.
    std::uint64_t at = 12;
    std::uint64_t storeAt = 0;
    std::uint32_t storeSize = 0;
    bool haveStore = false;
    std::string chunk;
    while (at + 8 <= total && source.Read(at, 8, &chunk)) {
        const std::uint32_t size = ChunkSize(chunk, 4, bigEndian);
        // The loop condition guarantees that at + 8 is within the file, so the subtraction can't
        // wrap.
        if (size > total - at - 8)
            return haveStore ? OM_ERR_STORE_NOT_LAST : OM_ERR_TRUNCATED;
        // No chunk may follow the store. SaveFile copies only the bytes before the store and would
        // lose it.
        if (haveStore)
            return OM_ERR_STORE_NOT_LAST;
        if (chunk.compare(0, 4, kChunkID, 4) == 0) {
            haveStore = true;
            storeAt = at;
            storeSize = size;
        }
        // Chunks start on even offsets: a 5-byte chunk takes 8 + 5 + 1 = 14 bytes. The sum is 64
        // bits wide, so a size close to 4 GB can't wrap.
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    // A final odd chunk without its pad byte is accepted: the position then lies one past the end,
    // and CopyMedia adds the byte on saving.
    if (!haveStore) {
        // Bytes after the last whole chunk would hide a chunk appended behind them.
        if (at < total)
            return OM_ERR_TRUNCATED;
        file.mediaBytes = total;
        return OM_ERR_NO_STORE;
    }
    if (storeAt + 8 + storeSize != total)
        return OM_ERR_STORE_NOT_LAST;
    // The media ends where the store chunk begins, so the next save copies up to here and replaces
    // the old store with the new one.
    file.mediaBytes = storeAt;
    std::string store;
    if (!source.Read(storeAt + 8, storeSize, &store))
        return OM_ERR_TRUNCATED;
    return ParseStore(store.data(), store.size(), file);
}

omfErr_t ParseFile(const std::string& bytes, omfFileRecord& file)
{
    MemorySource source(bytes);
    return ParseFile(source, file);
}

// Reports a file that can't be opened separately from one whose contents are wrong.
omfErr_t ParseFileAt(const std::string& path, omfFileRecord& file)
{
    FileSource source(path);
    if (!source.IsOpen())
        return OM_ERR_BADOPEN;
    return ParseFile(source, file);
}

std::string SerializeStore(const omfFileRecord& file)
{
    std::string out(kSignature, 8);
    Put<std::uint16_t>(out, kFormVersion);
    Put<std::uint16_t>(out, static_cast<std::uint16_t>(file.revision));
    // The dynamic properties the objects use, numbered in the order first met.
    std::vector<DynamicProperty> dynamics;
    std::map<omfProperty_t, std::uint32_t> dynamicIndex;
    for (const auto& object : file.objects)
        for (const auto& [property, value] : object->properties) {
            DynamicProperty entry;
            // A handle the registry doesn't know gets no index, so its property is skipped both in
            // the count and in the objects below.
            if (property >= kDynamicBase && !dynamicIndex.count(property) && LookupDynamic(property, &entry)) {
                dynamicIndex[property] = static_cast<std::uint32_t>(dynamics.size());
                dynamics.push_back(entry);
            }
        }
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(dynamics.size()));
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(file.objects.size()));
    // Without a head this writes 0, which ParseStore refuses.
    Put<std::uint32_t>(out, file.head ? file.head->number : 0);
    for (const DynamicProperty& entry : dynamics) {
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(entry.name.size()));
        out += entry.name;
        Put<std::uint32_t>(out, static_cast<std::uint32_t>(entry.className.size()));
        out += entry.className;
        Put<std::int32_t>(out, entry.type);
    }
    for (const auto& object : file.objects) {
        out += object->tag;
        // Counted with the same test the next loop uses to skip properties. The two must agree, or
        // the reader would take the next object's tag for a property.
        std::uint32_t count = 0;
        for (const auto& [property, value] : object->properties)
            count += property < kDynamicBase || dynamicIndex.count(property) ? 1 : 0;
        Put<std::uint32_t>(out, count);
        for (const auto& [property, value] : object->properties) {
            if (property >= kDynamicBase && !dynamicIndex.count(property))
                continue;
            // The process handle would mean nothing elsewhere. If the first dynamic property met
            // has handle kDynamicBase + 17, it is written as kDynamicBase + 0, the first row of
            // the table.
            Put<std::uint32_t>(out, property >= kDynamicBase ? kDynamicBase + dynamicIndex[property] : property);
            Put<std::int32_t>(out, value.type);
            Put<std::uint8_t>(out, static_cast<std::uint8_t>(value.kind));
            // Each case must write the same fields in the same order and width as ReadValue reads
            // them, as the store holds no payload length that would let a reader recover.
            switch (value.kind) {
            case Kind::Integer: Put<std::int64_t>(out, value.number); break;
            case Kind::Rational:
                Put<std::int32_t>(out, value.rational.numerator);
                Put<std::int32_t>(out, value.rational.denominator);
                break;
            case Kind::UID:
                Put<std::int32_t>(out, value.uid.prefix);
                Put<std::uint32_t>(out, value.uid.major);
                Put<std::uint32_t>(out, value.uid.minor);
                break;
            case Kind::Bytes:
                Put<std::uint32_t>(out, static_cast<std::uint32_t>(value.bytes.size()));
                out += value.bytes;
                break;
            case Kind::References:
                Put<std::uint32_t>(out, static_cast<std::uint32_t>(value.references.size()));
                for (std::uint32_t r : value.references)
                    Put<std::uint32_t>(out, r);
                break;
            case Kind::UIDs:
                Put<std::uint32_t>(out, static_cast<std::uint32_t>(value.uids.size()));
                for (const omfUID_t& u : value.uids) {
                    Put<std::int32_t>(out, u.prefix);
                    Put<std::uint32_t>(out, u.major);
                    Put<std::uint32_t>(out, u.minor);
                }
                break;
            case Kind::Positions:
                Put<std::uint32_t>(out, static_cast<std::uint32_t>(value.positions.size()));
                for (std::int64_t p : value.positions)
                    Put<std::int64_t>(out, p);
                break;
            }
        }
    }
    // An even length lets the store be a chunk without a pad byte after its trailer.
    if ((out.size() + kTrailerBytes) % 2)
        out.push_back('\0');
    // The sum is worked out before anything is appended, and it counts the trailer itself: after
    // 84 bytes the length written is 100. A pad byte before the trailer is harmless, since
    // ParseStore stops after the last object.
    Put<std::uint64_t>(out, out.size() + kTrailerBytes);
    out.append(kTrailerMagic, 8);
    return out;
}

namespace {

// Copies the first `count` bytes of the media, with the container's size field
// replaced, then pads to an even length.
bool CopyMedia(const std::string& path, std::uint64_t count, const std::string& sizeField,
               platform::WholeFileWriter& out)
{
    // Works in blocks of 1 MiB, so the media need not fit in memory. Bytes 4 to 7 lie in the first
    // block; in later blocks the replacing loop has nothing to do.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t done = 0;
    while (in && done < count) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), count - done));
        in.read(block.data(), n);
        if (in.gcount() != n)
            return false;
        // The size field lies in bytes 4 to 7.
        for (std::uint64_t i = std::max<std::uint64_t>(done, 4); i < 8 && i < done + std::uint64_t(n); ++i)
            block[i - done] = sizeField[i - 4];
        if (!out.Write(std::string_view(block.data(), static_cast<std::size_t>(n))))
            return false;
        done += std::uint64_t(n);
    }
    // Catches a file that could not be opened, where the loop never runs.
    if (done != count)
        return false;
    // The literal's own terminating zero is the pad byte, taken by giving the length explicitly.
    return count % 2 == 0 || out.Write(std::string_view("", 1));
}

} // namespace

omfErr_t SaveFile(const omfFileRecord& file)
{
    const std::string store = SerializeStore(file);
    const std::wstring finalPath = platform::FromNativePath(file.path);
    // The store is written into a partial file this call makes, and only through it.
    platform::WholeFileWriter out(finalPath);
    bool written = false;
    if (file.container == omfContainer::Store) {
        // A file that is only a store is replaced whole, with nothing copied from the old one.
        written = out.Write(store);
    } else {
        const bool bigEndian = file.container == omfContainer::Aiff;
        // Rounds up for the pad byte that CopyMedia adds: 1001 bytes of media take 1002. The
        // recorded media size itself stays 1001, so a second save copies the same part and pads it
        // again.
        const std::uint64_t media = file.mediaBytes + (file.mediaBytes % 2);
        const std::uint64_t total = media + 8 + store.size();
        std::string sizeField(4, '\0');
        // The container's size field leaves out its own first 8 bytes and holds 32 bits. A larger
        // result, or media shorter than the 12-byte container header, writes nothing and ends as a
        // failed write.
        if (file.mediaBytes >= 12 && total - 8 <= 0xFFFFFFFFu) {
            PutChunkSize(sizeField, 0, static_cast<std::uint32_t>(total - 8), bigEndian);
            written = CopyMedia(file.path, file.mediaBytes, sizeField, out) && out.Write(ChunkOf(store, bigEndian));
        }
    }
    // Commit must come last: CopyMedia reads the media from the very path being replaced, so the
    // old file has to stay in place until the new one is complete.
    if (!written || !out.Commit())
        return OM_ERR_WRITE_FAILED;
    return OM_ERR_NONE;
}

} // namespace plimsol::detail
