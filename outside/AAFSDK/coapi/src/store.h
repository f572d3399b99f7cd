// The object store: definitions, values and objects of one file. Every typed
// method of the interfaces reads and writes properties here by AUID, so the
// byte layer has one thing to persist.
#pragma once

#include "aafsdk/aaf_ids.h"
#include "aafsdk/aaf_interfaces.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace aafimpl {

using Bytes = std::vector<std::uint8_t>;
using Text = std::u16string;

// ---- COM plumbing --------------------------------------------------------

// One interface of a node, made on first request and kept while the node lives.
struct FacetBase {
    virtual ~FacetBase() = default;
    virtual IUnknown* unknown() = 0;
};

// A reference-counted object that answers several interfaces through facets.
class Node {
public:
    virtual ~Node() = default;
    ULONG AddRef() { return ++m_refs; }
    ULONG Release()
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** out);

    // Hands out interface I with a reference; the result of the query.
    template <typename I>
    HRESULT Give(I** out)
    {
        if (!out)
            return aafres::kNullParameter;
        return QueryInterface(AAFInterfaceID<I>::value, reinterpret_cast<void**>(out));
    }

protected:
    // A new facet for the interface, or null when this node does not answer it.
    virtual FacetBase* MakeFacet(REFIID iid) = 0;

private:
    std::atomic<ULONG> m_refs{0};
    std::vector<std::pair<IID, std::unique_ptr<FacetBase>>> m_facets;
};

// Counted pointer to a node.
template <typename N>
class Ref {
public:
    Ref() = default;
    Ref(N* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(const Ref& o) : Ref(o.m_p) {}
    Ref(Ref&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~Ref()
    {
        if (m_p)
            m_p->Release();
    }
    Ref& operator=(Ref o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    N* get() const { return m_p; }
    N* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const Ref& o) const { return m_p == o.m_p; }

private:
    N* m_p = nullptr;
};

// The facet of interface I on node type N: IUnknown goes to the node.
template <typename I, typename N>
struct Facet : I, FacetBase {
    explicit Facet(N* node) : n(node) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return n->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return n->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return n->Release(); }
    IUnknown* unknown() override { return this; }
    N* n;
};

// Identifier of the private query that yields a node of this library from any of its interfaces.
DEFINE_GUID(IID_AAFImplNode, 0xA7F0FFFF, 0x5D4B, 0x4E21, 0x9C, 0x3A, 0x7A, 0x0F, 0x5D, 0x4B, 0x00, 0x01);

// The node behind an interface pointer of this library, or null for a foreign object.
Node* NodeOf(IUnknown* unknown);
template <typename N>
N* NodeAs(IUnknown* unknown)
{
    return dynamic_cast<N*>(NodeOf(unknown));
}

// ---- definitions ---------------------------------------------------------

struct TypeDef {
    aafUID_t id{};
    Text name;
    eAAFTypeCategory_t category = kAAFTypeCatUnknown;
    std::uint32_t intSize = 0; // integers
    bool isSigned = false;
    const TypeDef* element = nullptr; // enum, arrays, set, string, rename base
    std::uint32_t fixedCount = 0;
    std::vector<std::pair<Text, std::int64_t>> enumElements;
    std::vector<std::pair<Text, aafUID_t>> extElements;
    struct Member {
        Text name;
        const TypeDef* type;
        std::uint32_t offset;
    };
    std::vector<Member> members;
    aafUID_t referencedClass{}; // object references
    std::uint32_t nativeSize = 0; // plain types: size of the value in memory
    std::uint32_t nativeAlign = 1;
    bool plain = false; // held as a native byte image
};

struct ClassDef;
struct PropertyDef {
    aafUID_t id{};
    Text name;
    const TypeDef* type = nullptr;
    bool optional = true;
    aafUID_t owner{};
};

struct ClassDef {
    aafUID_t id{};
    Text name;
    ClassDef* parent = nullptr;
    bool concrete = false;
    std::vector<std::shared_ptr<const PropertyDef>> properties; // own, in registration order
    bool IsA(const aafUID_t& other) const
    {
        for (const ClassDef* c = this; c; c = c->parent == c ? nullptr : c->parent)
            if (c->id == other)
                return true;
        return false;
    }
    const PropertyDef* FindProperty(const aafUID_t& pid) const;
};

// ---- values and objects --------------------------------------------------

class ObjNode;

// Stream contents kept outside memory: essence bytes in the file's own storage.
struct StreamBacking {
    virtual ~StreamBacking() = default;
    virtual std::uint64_t Size() const = 0;
    virtual HRESULT ReadAt(std::uint64_t pos, std::uint8_t* out, std::uint32_t size, std::uint32_t& read) = 0;
    virtual HRESULT WriteAt(std::uint64_t pos, const std::uint8_t* data, std::uint32_t size) = 0;
};

struct Value {
    const TypeDef* type = nullptr;
    Bytes bytes; // native image of plain values, string elements, stream contents, indirect contents
    std::vector<std::shared_ptr<Value>> elements; // arrays and sets of non-plain elements, and plain ones too
    Ref<ObjNode> object; // strong references
    aafUID_t weakId{}; // weak references: the referenced definition's AUID
    const TypeDef* actual = nullptr; // indirect values: the type of the contents
    std::int64_t position = 0; // streams
    std::shared_ptr<StreamBacking> backing; // streams held in the file's storage
    bool terminatorAdded = false; // strings: the reader ended a text the file stored without one
};
using ValuePtr = std::shared_ptr<Value>;

struct Dictionary;
struct FileCtx;
struct Persistence;

class ObjNode final : public Node {
public:
    ObjNode(std::shared_ptr<FileCtx> ctx, ClassDef* cls) : ctx(std::move(ctx)), cls(cls) {}
    ~ObjNode() override
    {
        if (extension)
            extension->Release();
    }

    std::shared_ptr<FileCtx> ctx;
    ClassDef* cls;
    std::vector<std::pair<aafUID_t, ValuePtr>> props;
    ObjNode* owner = nullptr; // the object holding this one by a strong reference
    bool inFile = false; // a mob added to the header, or the header itself
    bool generationTracked = false;
    aafUID_t instanceId{}; // the set's InstanceUID in the file: made at the first save, kept when read
    // The subclass the set's object-class item named when the dictionary did not
    // define it yet: the object takes that class once it is registered, and a
    // save before then writes the item as it was read.
    aafUID_t namedClass{};
    // Items of the file that this dictionary could not decode: kept as bytes, written back unchanged,
    // and decoded when their property is defined later.
    struct RawItem {
        std::uint16_t tag = 0;
        bool hasId = false;
        aafUID_t pid{};
        Bytes bytes;
    };
    std::vector<RawItem> rawItems;
    // The non-delegating IUnknown of a plug-in's class extension aggregated under this object.
    IUnknown* extension = nullptr;

    ValuePtr Find(const aafUID_t& pid) const;
    void Put(const aafUID_t& pid, ValuePtr value);
    bool Remove(const aafUID_t& pid);

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

// Definition objects by kind, each a store object of a definition class.
enum class DefKind { Data, Container, Operation, Parameter, Interpolation };

struct Dictionary {
    std::map<aafUID_t, std::shared_ptr<const TypeDef>> types;
    std::map<aafUID_t, std::unique_ptr<ClassDef>> classes;
    std::map<aafUID_t, const PropertyDef*> propertyIndex;
    std::map<aafUID_t, Ref<ObjNode>> defs[5];
    std::map<aafUID_t, Ref<ObjNode>> plugins; // plug-in descriptors, by identifier

    const TypeDef* Type(const aafUID_t& id) const
    {
        auto it = types.find(id);
        return it == types.end() ? nullptr : it->second.get();
    }
    ClassDef* Class(const aafUID_t& id) const
    {
        auto it = classes.find(id);
        return it == classes.end() ? nullptr : it->second.get();
    }
    std::map<aafUID_t, Ref<ObjNode>>& Defs(DefKind k) { return defs[static_cast<int>(k)]; }
};

// One open file: its dictionary and header. Objects keep it alive; the file
// object clears it when released so that no cycle outlives the file.
struct FileCtx {
    Dictionary dict;
    Ref<ObjNode> header;
    bool open = true;
    bool writable = true;
    std::shared_ptr<Persistence> persist; // the file's bytes: storage and layout (null for none)
    void Teardown();
};

// The dictionary of a new file: the built-in definitions (made once per process).
std::shared_ptr<FileCtx> NewFileCtx();

// ---- value helpers -------------------------------------------------------

ValuePtr MakeValue(const TypeDef* type);
// A plain value from its native image (size must be the type's native size).
ValuePtr PlainFromNative(const TypeDef* type, const void* data);
// Writes a plain value's native image; false when the value is not plain.
bool NativeOf(const Value& v, Bytes& out);
// Integer contents of an integer or enumeration value, widened with its sign.
bool IntegerOf(const Value& v, std::int64_t& out);
// Writes an integer into an integer or enumeration value of that type.
bool SetInteger(Value& v, std::int64_t x);
ValuePtr CopyValue(const ValuePtr& v);
// Stream values: bytes read and written at the value's own position.
HRESULT StreamWrite(Value& v, const std::uint8_t* data, std::size_t size);
std::uint64_t StreamSize(const Value& v);
// Called before bytes go into a stream property: the file may place the stream in its storage.
HRESULT PrepareStream(ObjNode* obj, const aafUID_t& pid, Value& v);
// Decodes a kept item once its property is defined; null when there is none.
ValuePtr DecodeLateItem(ObjNode* obj, const aafUID_t& pid);
// Decodes every kept item whose property is defined by now.
void DecodeLateItems(ObjNode* obj);
// Gives the objects of the file whose sets named the class `cls`, defined only now, that class.
void AdoptRegisteredClass(FileCtx& ctx, ClassDef* cls);
// Reads up to size bytes; 0x80120107 when bytes were asked for at the end.
HRESULT StreamRead(Value& v, std::uint8_t* out, std::size_t size, aafUInt32* read);
HRESULT StreamSeek(Value& v, std::int64_t position);

// ---- object helpers ------------------------------------------------------

// Creates an instance of a concrete class in the file.
HRESULT CreateObject(const std::shared_ptr<FileCtx>& ctx, const aafUID_t& classId, Ref<ObjNode>& out);
// The property definition for pid on the object's class, or null.
const PropertyDef* PropOf(const ObjNode* obj, const aafUID_t& pid);

// Typed access by property AUID, shared by every typed method.
HRESULT GetInt(const ObjNode* obj, const aafUID_t& pid, std::int64_t& out);
HRESULT SetInt(ObjNode* obj, const aafUID_t& pid, std::int64_t x);
HRESULT GetPlain(const ObjNode* obj, const aafUID_t& pid, void* out, std::size_t size);
HRESULT SetPlain(ObjNode* obj, const aafUID_t& pid, const void* data, std::size_t size);
HRESULT GetTextLen(const ObjNode* obj, const aafUID_t& pid, aafUInt32* bytes);
HRESULT GetText(const ObjNode* obj, const aafUID_t& pid, aafCharacter* buffer, aafUInt32 bufferBytes);
HRESULT SetText(ObjNode* obj, const aafUID_t& pid, const aafCharacter* text);
HRESULT GetBytes(const ObjNode* obj, const aafUID_t& pid, Bytes& out);
HRESULT SetBytes(ObjNode* obj, const aafUID_t& pid, const std::uint8_t* data, std::size_t size);
// Strong references: one and vectors/sets of them.
HRESULT GetRef(const ObjNode* obj, const aafUID_t& pid, Ref<ObjNode>& out);
HRESULT SetRef(ObjNode* obj, const aafUID_t& pid, IUnknown* child);
HRESULT CountRefs(const ObjNode* obj, const aafUID_t& pid, aafUInt32* count);
HRESULT RefAt(const ObjNode* obj, const aafUID_t& pid, aafUInt32 index, Ref<ObjNode>& out);
HRESULT AppendRef(ObjNode* obj, const aafUID_t& pid, IUnknown* child);
HRESULT RemoveRefAt(ObjNode* obj, const aafUID_t& pid, aafUInt32 index);
std::vector<Ref<ObjNode>> RefsOf(const ObjNode* obj, const aafUID_t& pid);
// The first of the objects whose mob-identifier property pid equals id, or null.
Ref<ObjNode> FindByMobID(const std::vector<Ref<ObjNode>>& objects, const aafUID_t& pid, const aafMobID_t& id);
// Weak references to definitions, held by AUID.
HRESULT GetDefRef(const ObjNode* obj, const aafUID_t& pid, DefKind kind, Ref<ObjNode>& out);
HRESULT SetDefRef(ObjNode* obj, const aafUID_t& pid, DefKind kind, IUnknown* def);
// The AUID of a definition object.
aafUID_t DefId(const ObjNode* def);
// The definition object of a kind that this interface pointer stands for, or null.
ObjNode* DefNodeOf(IUnknown* unknown, const std::shared_ptr<FileCtx>& ctx);

// Checks an interface pointer to an object of this file; the object or null.
ObjNode* OwnObject(IUnknown* unknown, const std::shared_ptr<FileCtx>& ctx);

// The current time (UTC) as the library records creation and modification times.
aafTimeStamp_t NowStamp();

// Writes text with its terminator into a caller's buffer of bufferBytes bytes.
HRESULT CopyText(const Text& text, aafCharacter* buffer, aafUInt32 bufferBytes);
aafUInt32 TextBytes(const Text& text);
Text TextOf(const aafCharacter* text);

// Wraps nodes of the other kinds.
Node* NewDictionaryNode(std::shared_ptr<FileCtx> ctx);
Node* NewClassDefNode(std::shared_ptr<FileCtx> ctx, ClassDef* cls, std::unique_ptr<ClassDef> owned = nullptr);
Node* NewTypeDefNode(std::shared_ptr<FileCtx> ctx, const TypeDef* type, std::shared_ptr<TypeDef> owned = nullptr);
Node* NewPropertyDefNode(std::shared_ptr<FileCtx> ctx, const PropertyDef* def);
Node* NewValueNode(std::shared_ptr<FileCtx> ctx, ValuePtr value);
Node* NewPropertyNode(std::shared_ptr<FileCtx> ctx, const PropertyDef* def, ValuePtr value);
ValuePtr ValueOf(IAAFPropertyValue* value);
// The definitions behind meta-definition interfaces of this library (null when foreign).
const PropertyDef* PropDefOf(IAAFPropertyDef* def);
const TypeDef* TypeOfNode(IAAFTypeDef* type, const std::shared_ptr<FileCtx>& ctx);
aafMobKind_t MobKindOf(const ObjNode* mob);
// The mob a source clip names, in its file; 0x80120106 when the file lacks it.
HRESULT ResolveMobRef(const ObjNode* clip, Ref<ObjNode>& out);

// Enumerators over a snapshot of nodes, handing out interface I.
template <typename I>
Node* NewEnumerator(std::vector<Ref<Node>> items);

// The search's step bound: a chain longer than this is taken for a cycle.
constexpr int kMaxSearchSteps = 64;

} // namespace aafimpl
