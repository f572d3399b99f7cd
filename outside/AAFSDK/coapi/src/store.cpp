/*
 * Keeps a file's objects in memory as lists of typed property values and gives the rest of the
 * library checked access to them. A getter or setter finds the property through the object's class
 * and its ancestors, checks the type, and converts between native data and a Value. Strong
 * references own their child and set its back pointer to the one parent, while references to
 * definitions store an AUID that the file's dictionary resolves. The objects of a file share one
 * FileCtx, which is how objects of another file are recognised and refused. Property setters
 * finish their checks before they store anything, so a refused call leaves the old value in place.
 */
#include "store.h"

#include <algorithm>
#include <ctime>

namespace aafimpl {

// Interfaces are made as facets when first asked for and kept in m_facets. References are counted
// on the node, not on the facet.
HRESULT Node::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Lets NodeOf get from an interface pointer back to the node. The caller must not release the
    // result.
    if (iid == IID_AAFImplNode) {
        *out = this; // internal: no reference added
        return S_OK;
    }
    // Asking again for the same interface gives the same pointer as before, as COM clients expect.
    for (auto& [id, facet] : m_facets)
        if (id == iid) {
            AddRef();
            *out = facet->unknown();
            return S_OK;
        }
    FacetBase* made = MakeFacet(iid);
    if (!made)
        return E_NOINTERFACE;
    // The node owns the facet from here on, so an interface pointer is valid only while the node
    // lives. The reference added next keeps the node alive for the caller.
    m_facets.emplace_back(iid, std::unique_ptr<FacetBase>(made));
    AddRef();
    *out = made->unknown();
    return S_OK;
}

// Returns a borrowed pointer, or null for a null argument and for an object that does not know the
// internal id.
Node* NodeOf(IUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    void* node = nullptr;
    if (unknown->QueryInterface(IID_AAFImplNode, &node) != S_OK)
        return nullptr;
    return static_cast<Node*>(node);
}

const PropertyDef* ClassDef::FindProperty(const aafUID_t& pid) const
{
    // The nearest class is searched first. The climb ends at a null parent and also at a class
    // that is its own parent, which would otherwise loop forever.
    for (const ClassDef* c = this; c; c = c->parent == c ? nullptr : c->parent)
        for (const auto& p : c->properties)
            if (p->id == pid)
                return p.get();
    return nullptr;
}

// Values already decoded win; the raw items kept from reading are tried only when the property is
// not among them.
ValuePtr ObjNode::Find(const aafUID_t& pid) const
{
    for (const auto& [id, v] : props)
        if (id == pid)
            return v;
    if (!rawItems.empty())
        return DecodeLateItem(const_cast<ObjNode*>(this), pid); // the node itself is never const
    return nullptr;
}

// Replaces a value in place, so the property keeps its position in the list; a new property goes
// to the end.
void ObjNode::Put(const aafUID_t& pid, ValuePtr value)
{
    // Drops the undecoded form of the same property, so that the old content does not remain
    // beside the new value. Raw items whose id is not known stay.
    std::erase_if(rawItems, [&](const RawItem& r) { return r.hasId && r.pid == pid; });
    for (auto& [id, v] : props)
        if (id == pid) {
            v = std::move(value);
            return;
        }
    props.emplace_back(pid, std::move(value));
}

bool ObjNode::Remove(const aafUID_t& pid)
{
    // The raw item has to go as well, or the next Find would decode it and bring the property
    // back.
    std::erase_if(rawItems, [&](const RawItem& r) { return r.hasId && r.pid == pid; });
    auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == pid; });
    if (it == props.end())
        return false;
    props.erase(it);
    return true;
}

// Objects hold their context by shared pointer, and the context holds the header and the
// definitions. Dropping those references here breaks the cycle, without which neither side would
// ever be freed.
void FileCtx::Teardown()
{
    open = false;
    header = Ref<ObjNode>();
    persist.reset();
    for (auto& d : dict.defs)
        d.clear();
    dict.plugins.clear();
}

// ---- values ----------------------------------------------------------------

ValuePtr MakeValue(const TypeDef* type)
{
    auto v = std::make_shared<Value>();
    v->type = type;
    // Plain values start as zero bytes of the full native size, so an AUID gets 16. Fixed arrays
    // are the exception among plain types and hold one Value per element instead.
    if (type && type->plain && type->category != kAAFTypeCatFixedArray)
        v->bytes.assign(type->nativeSize, 0);
    if (type && type->category == kAAFTypeCatFixedArray)
        for (std::uint32_t i = 0; i < type->fixedCount; ++i)
            v->elements.push_back(MakeValue(type->element));
    return v;
}

// data must point to at least nativeSize bytes. A record is kept as one flat image, even when it
// has an array member; only a type that is itself a fixed array is split.
ValuePtr PlainFromNative(const TypeDef* type, const void* data)
{
    auto v = std::make_shared<Value>();
    v->type = type;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (type->category == kAAFTypeCatFixedArray) {
        // Each element is read at i times the element size: in an array of 4-byte integers,
        // element 2 starts at byte 8.
        for (std::uint32_t i = 0; i < type->fixedCount; ++i)
            v->elements.push_back(PlainFromNative(type->element, p + i * type->element->nativeSize));
    } else {
        v->bytes.assign(p, p + type->nativeSize);
    }
    return v;
}

// The reverse of PlainFromNative: joins the elements of a fixed array back into one image. After
// false, out may hold only part of it.
bool NativeOf(const Value& v, Bytes& out)
{
    if (!v.type || !v.type->plain)
        return false;
    if (v.type->category == kAAFTypeCatFixedArray) {
        out.clear();
        for (const auto& e : v.elements) {
            Bytes part;
            if (!NativeOf(*e, part))
                return false;
            out.insert(out.end(), part.begin(), part.end());
        }
        return true;
    }
    out = v.bytes;
    return true;
}

// Finds the Int type beneath an enumeration or a rename, so PositionType gives Int64. Other
// categories, such as records and characters, give null.
static const TypeDef* IntegerType(const TypeDef* t)
{
    if (t && t->category == kAAFTypeCatEnum)
        return t->element;
    if (t && t->category == kAAFTypeCatRename)
        return IntegerType(t->element);
    return t && t->category == kAAFTypeCatInt ? t : nullptr;
}

bool IntegerOf(const Value& v, std::int64_t& out)
{
    const TypeDef* t = IntegerType(v.type);
    // The stored length must match exactly, so a value with missing bytes is refused rather than
    // read as a smaller number.
    if (!t || v.bytes.size() != t->intSize)
        return false;
    std::uint64_t raw = 0;
    std::memcpy(&raw, v.bytes.data(), t->intSize); // little-endian host: low bytes first
    if (t->isSigned && t->intSize < 8) {
        // Moves the sign bit to bit 63 and shifts back, which copies it downwards. An Int16 of
        // 0xFFFE has a shift of 48 and comes out as -2.
        const unsigned shift = 64 - 8 * t->intSize;
        out = static_cast<std::int64_t>(raw << shift) >> shift;
    } else {
        // Unsigned values narrower than 8 bytes are already right, as raw started at 0. A UInt64
        // above the signed maximum appears as a negative number.
        out = static_cast<std::int64_t>(raw);
    }
    return true;
}

// Keeps just the low bytes of x, so 300 stored in a UInt8 becomes 44. Callers have to keep x
// within the type's range.
bool SetInteger(Value& v, std::int64_t x)
{
    const TypeDef* t = IntegerType(v.type);
    if (!t)
        return false;
    v.bytes.assign(t->intSize, 0);
    std::memcpy(v.bytes.data(), &x, t->intSize);
    return true;
}

ValuePtr CopyValue(const ValuePtr& v)
{
    if (!v)
        return nullptr;
    // This copies the element pointers only, so the loop below replaces each with a copy of its
    // own. Referenced objects and a stream's backing remain shared with the original.
    auto c = std::make_shared<Value>(*v);
    for (auto& e : c->elements)
        e = CopyValue(e);
    return c;
}

std::uint64_t StreamSize(const Value& v)
{
    return v.backing ? v.backing->Size() : v.bytes.size();
}

// Writes at the current position and moves it on by size. If the backing store fails, the position
// stays where it was.
HRESULT StreamWrite(Value& v, const std::uint8_t* data, std::size_t size)
{
    if (v.backing) {
        // The backing store takes a 32-bit count, so a larger block is refused as a whole instead
        // of being cut.
        if (size > 0xFFFFFFFFu)
            return aafres::kIllegalValue;
        if (HRESULT hr = v.backing->WriteAt(static_cast<std::uint64_t>(v.position), data, static_cast<std::uint32_t>(size)); FAILED(hr))
            return hr;
        v.position += static_cast<std::int64_t>(size);
        return S_OK;
    }
    // Overwrites and grows only as needed: 5 bytes written at position 10 of a 12-byte stream end
    // at 15, so the vector is resized to 15.
    const std::size_t end = static_cast<std::size_t>(v.position) + size;
    if (end > v.bytes.size())
        v.bytes.resize(end);
    std::copy_n(data, size, v.bytes.begin() + v.position);
    v.position = static_cast<std::int64_t>(end);
    return S_OK;
}

HRESULT StreamRead(Value& v, std::uint8_t* out, std::size_t size, aafUInt32* read)
{
    if (v.backing) {
        std::uint32_t got = 0;
        // A request beyond the 32-bit range is shortened, and *read tells the caller how much
        // really arrived.
        const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0xFFFFFFFFu));
        if (HRESULT hr = v.backing->ReadAt(static_cast<std::uint64_t>(v.position), out, want, got); FAILED(hr))
            return hr;
        v.position += got;
        *read = got;
        return got || !size ? S_OK : aafres::kEndOfData;
    }
    // With 10 bytes stored and the position at 8, a request for 5 yields 2 and S_OK; the next one
    // yields 0 and kEndOfData. The subtraction relies on the position never being past the end,
    // which StreamSeek ensures for streams in memory.
    const std::size_t count = std::min(size, v.bytes.size() - static_cast<std::size_t>(v.position));
    std::copy_n(v.bytes.begin() + v.position, count, out);
    v.position += static_cast<std::int64_t>(count);
    *read = static_cast<aafUInt32>(count);
    return count || !size ? S_OK : aafres::kEndOfData;
}

// The position just after the last byte is allowed, and a write there appends.
HRESULT StreamSeek(Value& v, std::int64_t position)
{
    // A stream kept in the file's storage seeks past its end as a file does: a
    // caller that wrote the bytes straight into the storage extends it with
    // one write at its last byte.
    if (position < 0 || (!v.backing && static_cast<std::uint64_t>(position) > StreamSize(v)))
        return aafres::kIllegalValue;
    v.position = position;
    return S_OK;
}

// ---- objects ---------------------------------------------------------------

const PropertyDef* PropOf(const ObjNode* obj, const aafUID_t& pid)
{
    // A null object gives null, so the callers report it in the same way as an undefined property.
    return obj ? obj->cls->FindProperty(pid) : nullptr;
}

// The new object has no owner and is not marked as in the file, so it can be attached once.
// Abstract classes are refused, and out changes only on success.
HRESULT CreateObject(const std::shared_ptr<FileCtx>& ctx, const aafUID_t& classId, Ref<ObjNode>& out)
{
    ClassDef* cls = ctx->dict.Class(classId);
    if (!cls)
        return aafres::kNoSuchDefinition;
    if (!cls->concrete)
        return aafres::kWrongObjectKind;
    out = Ref<ObjNode>(new ObjNode(ctx, cls));
    return S_OK;
}

// Gives null both for something that is not an object of this library and for an object of another
// file. The pointer is borrowed.
ObjNode* OwnObject(IUnknown* unknown, const std::shared_ptr<FileCtx>& ctx)
{
    auto* obj = NodeAs<ObjNode>(unknown);
    return obj && obj->ctx == ctx ? obj : nullptr;
}

namespace {

// The property's definition and stored value; absent gives kPropertyNotPresent.
HRESULT Lookup(const ObjNode* obj, const aafUID_t& pid, const PropertyDef*& def, ValuePtr& v)
{
    def = PropOf(obj, pid);
    if (!def)
        return aafres::kNoSuchDefinition;
    v = obj->Find(pid);
    return v ? S_OK : aafres::kPropertyNotPresent;
}

// Used where a missing value is no error, as in the setters and in CountRefs.
HRESULT Defined(const ObjNode* obj, const aafUID_t& pid, const PropertyDef*& def)
{
    def = PropOf(obj, pid);
    return def ? S_OK : aafres::kNoSuchDefinition;
}

} // namespace

HRESULT GetInt(const ObjNode* obj, const aafUID_t& pid, std::int64_t& out)
{
    const PropertyDef* def;
    ValuePtr v;
    if (HRESULT hr = Lookup(obj, pid, def, v); FAILED(hr))
        return hr;
    return IntegerOf(*v, out) ? S_OK : aafres::kInvalidPropertyType;
}

HRESULT SetInt(ObjNode* obj, const aafUID_t& pid, std::int64_t x)
{
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    const TypeDef* t = def->type;
    // An enumeration takes only its listed values: a Boolean accepts 0 and 1 and refuses 2.
    if (t->category == kAAFTypeCatEnum) {
        bool known = std::any_of(t->enumElements.begin(), t->enumElements.end(), [&](const auto& e) { return e.second == x; });
        if (!known)
            return aafres::kIllegalValue;
    }
    auto v = MakeValue(t);
    if (!SetInteger(*v, x))
        return aafres::kInvalidPropertyType;
    obj->Put(pid, v);
    return S_OK;
}

// size must equal the stored image exactly, so a caller that passes the wrong structure gets
// kBadSize and an untouched buffer.
HRESULT GetPlain(const ObjNode* obj, const aafUID_t& pid, void* out, std::size_t size)
{
    if (!out)
        return aafres::kNullParameter;
    const PropertyDef* def;
    ValuePtr v;
    if (HRESULT hr = Lookup(obj, pid, def, v); FAILED(hr))
        return hr;
    Bytes image;
    if (!NativeOf(*v, image))
        return aafres::kInvalidPropertyType;
    if (image.size() != size)
        return aafres::kBadSize;
    std::memcpy(out, image.data(), size);
    return S_OK;
}

// Checks plainness before the size, so strings, collections and strong references are refused
// whatever size is given.
HRESULT SetPlain(ObjNode* obj, const aafUID_t& pid, const void* data, std::size_t size)
{
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    if (!def->type->plain)
        return aafres::kInvalidPropertyType;
    if (def->type->nativeSize != size)
        return aafres::kBadSize;
    obj->Put(pid, PlainFromNative(def->type, data));
    return S_OK;
}

// The time is UTC, and fraction stays 0 because std::time gives whole seconds. tm counts years
// from 1900 and months from 0, hence the two corrections.
aafTimeStamp_t NowStamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    aafTimeStamp_t s{};
    s.date.year = static_cast<aafInt16>(tm.tm_year + 1900);
    s.date.month = static_cast<aafUInt8>(tm.tm_mon + 1);
    s.date.day = static_cast<aafUInt8>(tm.tm_mday);
    s.time.hour = static_cast<aafUInt8>(tm.tm_hour);
    s.time.minute = static_cast<aafUInt8>(tm.tm_min);
    s.time.second = static_cast<aafUInt8>(tm.tm_sec);
    return s;
}

// Counts bytes including the terminator: a text of two characters takes (2 + 1) * 2 = 6.
aafUInt32 TextBytes(const Text& text)
{
    return static_cast<aafUInt32>((text.size() + 1) * sizeof(aafCharacter));
}

Text TextOf(const aafCharacter* text)
{
    return text ? Text(text) : Text();
}

// bufferBytes is in bytes, not characters. The terminator must fit too, and nothing is written
// when the buffer is too small.
HRESULT CopyText(const Text& text, aafCharacter* buffer, aafUInt32 bufferBytes)
{
    if (!buffer)
        return aafres::kNullParameter;
    if (bufferBytes < TextBytes(text))
        return aafres::kSmallBuffer;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return S_OK;
}

// Stored strings hold their UTF-16 units with the terminator; the text is the units before the first null.
static HRESULT StoredText(const ObjNode* obj, const aafUID_t& pid, Text& out)
{
    const PropertyDef* def;
    ValuePtr v;
    if (HRESULT hr = Lookup(obj, pid, def, v); FAILED(hr))
        return hr;
    if (!v->type || v->type->category != kAAFTypeCatString || !v->type->element || v->type->element->nativeSize != 2)
        return aafres::kInvalidPropertyType;
    out.clear();
    // Combines two bytes into one unit, low byte first. The bound i + 1 leaves out a single odd
    // byte at the end.
    for (std::size_t i = 0; i + 1 < v->bytes.size(); i += 2) {
        aafCharacter c = static_cast<aafCharacter>(v->bytes[i] | (v->bytes[i + 1] << 8));
        if (c == 0)
            break;
        out.push_back(c);
    }
    return S_OK;
}

// Returns the size that GetText needs for its buffer, terminator included.
HRESULT GetTextLen(const ObjNode* obj, const aafUID_t& pid, aafUInt32* bytes)
{
    if (!bytes)
        return aafres::kNullParameter;
    Text t;
    if (HRESULT hr = StoredText(obj, pid, t); FAILED(hr))
        return hr;
    *bytes = TextBytes(t);
    return S_OK;
}

HRESULT GetText(const ObjNode* obj, const aafUID_t& pid, aafCharacter* buffer, aafUInt32 bufferBytes)
{
    if (!buffer)
        return aafres::kNullParameter;
    Text t;
    if (HRESULT hr = StoredText(obj, pid, t); FAILED(hr))
        return hr;
    return CopyText(t, buffer, bufferBytes);
}

HRESULT SetText(ObjNode* obj, const aafUID_t& pid, const aafCharacter* text)
{
    if (!text)
        return aafres::kNullParameter;
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    if (def->type->category != kAAFTypeCatString)
        return aafres::kInvalidPropertyType;
    auto v = MakeValue(def->type);
    // The test for 0 comes after the bytes are stored, so the terminator is written too: "A"
    // becomes 41 00 00 00.
    for (const aafCharacter* p = text;; ++p) {
        v->bytes.push_back(static_cast<std::uint8_t>(*p & 0xFF));
        v->bytes.push_back(static_cast<std::uint8_t>(*p >> 8));
        if (*p == 0)
            break;
    }
    obj->Put(pid, v);
    return S_OK;
}

// Joins the bytes of the direct elements. A value without elements, such as a string or a plain
// integer, gives its own bytes instead.
HRESULT GetBytes(const ObjNode* obj, const aafUID_t& pid, Bytes& out)
{
    const PropertyDef* def;
    ValuePtr v;
    if (HRESULT hr = Lookup(obj, pid, def, v); FAILED(hr))
        return hr;
    out.clear();
    for (const auto& e : v->elements)
        out.insert(out.end(), e->bytes.begin(), e->bytes.end());
    if (v->elements.empty())
        out = v->bytes;
    return S_OK;
}

// Splits the data into one Value per element. Size 0 is valid even with null data and stores an
// empty collection.
HRESULT SetBytes(ObjNode* obj, const aafUID_t& pid, const std::uint8_t* data, std::size_t size)
{
    if (!data && size)
        return aafres::kNullParameter;
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    const TypeDef* t = def->type;
    const bool collection = t->category == kAAFTypeCatVariableArray || t->category == kAAFTypeCatSet;
    // The size must be a whole number of elements: for an AUIDArray 32 bytes make two elements and
    // 20 are refused. The test for a plain element also keeps strong references out, as raw bytes
    // cannot express ownership.
    if (!collection || !t->element || !t->element->plain || size % t->element->nativeSize)
        return aafres::kInvalidPropertyType;
    auto v = MakeValue(t);
    for (std::size_t i = 0; i < size; i += t->element->nativeSize)
        v->elements.push_back(PlainFromNative(t->element, data + i));
    obj->Put(pid, v);
    return S_OK;
}

// ---- strong references -----------------------------------------------------

// Takes a child into a strong reference: it must be an object of this file held by nobody.
static HRESULT Adopt(ObjNode* parent, const TypeDef* refType, IUnknown* child, Ref<ObjNode>& out)
{
    if (!child)
        return aafres::kNullParameter;
    ObjNode* c = OwnObject(child, parent->ctx);
    if (!c)
        return aafres::kWrongObjectKind;
    // An object has at most one owner. Definitions are marked inFile without having an owner, so
    // both have to be tested.
    if (c->owner || c->inFile || c == parent)
        return aafres::kObjectAlreadyAttached;
    // Callers pass either the reference type itself or the collection's type, whose element is
    // then the reference type.
    const TypeDef* el = refType->category == kAAFTypeCatStrongObjRef ? refType : refType->element;
    if (!el || el->category != kAAFTypeCatStrongObjRef || !c->cls->IsA(el->referencedClass))
        return aafres::kWrongObjectKind;
    // A parent must not become its own descendant.
    for (ObjNode* a = parent; a; a = a->owner)
        if (a == c)
            return aafres::kObjectAlreadyAttached;
    out = Ref<ObjNode>(c);
    return S_OK;
}

HRESULT GetRef(const ObjNode* obj, const aafUID_t& pid, Ref<ObjNode>& out)
{
    const PropertyDef* def;
    ValuePtr v;
    if (HRESULT hr = Lookup(obj, pid, def, v); FAILED(hr))
        return hr;
    if (!v->object)
        return aafres::kInvalidPropertyType;
    out = v->object;
    return S_OK;
}

HRESULT SetRef(ObjNode* obj, const aafUID_t& pid, IUnknown* child)
{
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    if (def->type->category != kAAFTypeCatStrongObjRef)
        return aafres::kInvalidPropertyType;
    Ref<ObjNode> c;
    // Adopt runs before the old child is let go, so a refused child leaves the old one attached.
    // Setting the current child again is refused too, since it already has an owner.
    if (HRESULT hr = Adopt(obj, def->type, child, c); FAILED(hr))
        return hr;
    // The old child loses its back pointer before Put drops the value that held it, so whoever
    // still holds it can attach it elsewhere.
    if (ValuePtr old = obj->Find(pid); old && old->object)
        old->object->owner = nullptr;
    auto v = MakeValue(def->type);
    v->object = c;
    // The parent holds the child by reference and the child holds only a raw pointer back. A
    // reference in both directions would keep the two alive forever.
    c->owner = obj;
    obj->Put(pid, v);
    return S_OK;
}

// Returns references of its own, so the caller may change the property while walking the result.
// An absent property gives an empty list.
std::vector<Ref<ObjNode>> RefsOf(const ObjNode* obj, const aafUID_t& pid)
{
    std::vector<Ref<ObjNode>> out;
    if (ValuePtr v = obj->Find(pid))
        for (const auto& e : v->elements)
            if (e->object)
                out.push_back(e->object);
    return out;
}

// Objects without a readable id under pid are passed over, and the first match wins. An empty Ref
// means that none was found.
Ref<ObjNode> FindByMobID(const std::vector<Ref<ObjNode>>& objects, const aafUID_t& pid, const aafMobID_t& id)
{
    for (const auto& o : objects) {
        aafMobID_t mid{};
        if (SUCCEEDED(GetPlain(o.get(), pid, &mid, sizeof mid)) && mid == id)
            return o;
    }
    return Ref<ObjNode>();
}

HRESULT CountRefs(const ObjNode* obj, const aafUID_t& pid, aafUInt32* count)
{
    if (!count)
        return aafres::kNullParameter;
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    // A property that is defined but not set counts as 0, whereas an undefined one is an error.
    ValuePtr v = obj->Find(pid);
    *count = v ? static_cast<aafUInt32>(v->elements.size()) : 0;
    return S_OK;
}

HRESULT RefAt(const ObjNode* obj, const aafUID_t& pid, aafUInt32 index, Ref<ObjNode>& out)
{
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    ValuePtr v = obj->Find(pid);
    // An absent property acts as an empty collection, so every index into it is out of range.
    if (!v || index >= v->elements.size())
        return aafres::kBadIndex;
    out = v->elements[index]->object;
    return out ? S_OK : aafres::kInvalidPropertyType;
}

HRESULT AppendRef(ObjNode* obj, const aafUID_t& pid, IUnknown* child)
{
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    const TypeDef* t = def->type;
    if (t->category != kAAFTypeCatVariableArray && t->category != kAAFTypeCatSet)
        return aafres::kInvalidPropertyType;
    Ref<ObjNode> c;
    if (HRESULT hr = Adopt(obj, t, child, c); FAILED(hr))
        return hr;
    ValuePtr v = obj->Find(pid);
    // The first append creates the collection. v and the object share the same Value, so the
    // push_back below also changes what was stored by Put.
    if (!v) {
        v = MakeValue(t);
        obj->Put(pid, v);
    }
    auto e = MakeValue(t->element);
    e->object = c;
    c->owner = obj;
    v->elements.push_back(e);
    return S_OK;
}

HRESULT RemoveRefAt(ObjNode* obj, const aafUID_t& pid, aafUInt32 index)
{
    const PropertyDef* def;
    if (HRESULT hr = Defined(obj, pid, def); FAILED(hr))
        return hr;
    ValuePtr v = obj->Find(pid);
    if (!v || index >= v->elements.size())
        return aafres::kBadIndex;
    // Clears the owner before the element goes, so the removed object can be attached again.
    if (v->elements[index]->object)
        v->elements[index]->object->owner = nullptr;
    // Later elements move down by one, which matters to a caller that removes while counting up.
    // Removing the last one leaves an empty collection, not an absent property.
    v->elements.erase(v->elements.begin() + index);
    return S_OK;
}

// ---- weak references to definitions -----------------------------------------

aafUID_t DefId(const ObjNode* def)
{
    // The id keeps its initial zeros when the object has no readable identification.
    aafUID_t id{};
    GetPlain(def, kAAFPropID_DefinitionObject_Identification, &id, sizeof id);
    return id;
}

ObjNode* DefNodeOf(IUnknown* unknown, const std::shared_ptr<FileCtx>& ctx)
{
    ObjNode* d = OwnObject(unknown, ctx);
    return d && d->cls->IsA(kAAFClassID_DefinitionObject) ? d : nullptr;
}

HRESULT GetDefRef(const ObjNode* obj, const aafUID_t& pid, DefKind kind, Ref<ObjNode>& out)
{
    aafUID_t id{};
    if (HRESULT hr = GetPlain(obj, pid, &id, sizeof id); FAILED(hr))
        return hr;
    // The property stores only the id, so the caller's kind decides which map is searched. An id
    // not registered under that kind gives kNoSuchDefinition.
    auto& defs = obj->ctx->dict.Defs(kind);
    auto it = defs.find(id);
    if (it == defs.end())
        return aafres::kNoSuchDefinition;
    out = it->second;
    return S_OK;
}

HRESULT SetDefRef(ObjNode* obj, const aafUID_t& pid, DefKind kind, IUnknown* def)
{
    if (!def)
        return aafres::kNullParameter;
    ObjNode* d = DefNodeOf(def, obj->ctx);
    if (!d)
        return aafres::kWrongObjectKind;
    aafUID_t id = DefId(d);
    // The definition must be the registered one of its kind, so the reference resolves.
    auto& defs = obj->ctx->dict.Defs(kind);
    auto it = defs.find(id);
    // Comparing the pointer as well refuses a second definition object that carries the same id
    // but was never registered.
    if (it == defs.end() || it->second.get() != d)
        return aafres::kNoSuchDefinition;
    return SetPlain(obj, pid, &id, sizeof id);
}

} // namespace aafimpl
