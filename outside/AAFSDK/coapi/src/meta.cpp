// The dictionary and the meta-definitions: classes, properties, types and values.
#include "meta_nodes.h"

#include "aafsdk/aaf_plugin.h"
#include "persist.h"

#include <algorithm>

namespace aafimpl {

// The node factories hand back a bare pointer, so the caller must take a reference before using
// the node. Each node gets a share of the file context, and comparing that context is how later
// calls refuse nodes that belong to another file.
Node* NewDictionaryNode(std::shared_ptr<FileCtx> ctx)
{
    return new DictNode(std::move(ctx));
}
// A non-null owned marks a class that is not yet in the dictionary, with cls pointing into it.
// Null means something else, normally the dictionary, keeps the class alive. The checks on owned
// in RegisterClassDef, Initialize and CreateInstance all depend on this.
Node* NewClassDefNode(std::shared_ptr<FileCtx> ctx, ClassDef* cls, std::unique_ptr<ClassDef> owned)
{
    return new ClassDefNode(std::move(ctx), cls, std::move(owned));
}
Node* NewTypeDefNode(std::shared_ptr<FileCtx> ctx, const TypeDef* type, std::shared_ptr<TypeDef> owned)
{
    return new TypeDefNode(std::move(ctx), type, std::move(owned));
}
Node* NewPropertyDefNode(std::shared_ptr<FileCtx> ctx, const PropertyDef* def)
{
    return new PropDefNode(std::move(ctx), def);
}
Node* NewValueNode(std::shared_ptr<FileCtx> ctx, ValuePtr value)
{
    return new ValueNode(std::move(ctx), std::move(value));
}
Node* NewPropertyNode(std::shared_ptr<FileCtx> ctx, const PropertyDef* def, ValuePtr value)
{
    return new PropertyNode(std::move(ctx), def, std::move(value));
}

// Gives null when the interface does not belong to a ValueNode. Unlike TypeOfNode, it does not
// compare file contexts, so a caller that cares which file a value came from has to check that
// itself.
ValuePtr ValueOf(IAAFPropertyValue* value)
{
    auto* node = NodeAs<ValueNode>(value);
    return node ? node->v : nullptr;
}

const PropertyDef* PropDefOf(IAAFPropertyDef* def)
{
    auto* node = NodeAs<PropDefNode>(def);
    return node ? node->def : nullptr;
}

// A type of another file gives null, just as a foreign kind of node does. Property definitions
// keep the bare TypeDef pointer, so a type must not cross from one file's dictionary to another's.
const TypeDef* TypeOfNode(IAAFTypeDef* type, const std::shared_ptr<FileCtx>& ctx)
{
    auto* node = NodeAs<TypeDefNode>(type);
    return node && node->ctx == ctx ? node->t : nullptr;
}

namespace {

HRESULT GiveNew(Node* node, REFIID iid, void** out)
{
    // The reference held here lasts for the query. Afterwards the node lives on only through the
    // interface handed to the caller, so a refused iid leaves no node behind.
    Ref<Node> hold(node);
    return node->QueryInterface(iid, out);
}

template <typename I>
HRESULT GiveNewAs(Node* node, I** out)
{
    if (!out)
        return aafres::kNullParameter;
    Ref<Node> hold(node);
    return node->Give(out);
}

// The meta-definition face: identifier and name.
template <typename N, typename I = IAAFMetaDefinition>
struct MetaFacet final : Facet<I, N> {
    using Facet<I, N>::Facet;
    STDMETHODIMP GetAUID(aafUID_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = Id(this->n);
        return S_OK;
    }
    STDMETHODIMP GetNameBufLen(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = TextBytes(Name(this->n));
        return S_OK;
    }
    STDMETHODIMP GetName(aafCharacter* p, aafUInt32 size) override { return CopyText(Name(this->n), p, size); }
    // The overloads of Id and Name pick the field by node type, which lets one template serve
    // classes, types and properties. A new kind of definition node needs one overload of each.
    static aafUID_t Id(const ClassDefNode* n) { return n->cls->id; }
    static aafUID_t Id(const TypeDefNode* n) { return n->t->id; }
    static aafUID_t Id(const PropDefNode* n) { return n->def->id; }
    static const Text& Name(const ClassDefNode* n) { return n->cls->name; }
    static const Text& Name(const TypeDefNode* n) { return n->t->name; }
    static const Text& Name(const PropDefNode* n) { return n->def->name; }
};

// ---- dictionary ------------------------------------------------------------

struct DictCategory {
    // Pairs the identifier of a type's meta-class with the category that a blank TypeDef of that
    // kind starts with.
    aafUID_t metaClass;
    eAAFTypeCategory_t category;
};
// CreateMetaInstance scans this table from top to bottom. Class definitions are handled before the
// scan, so apart from those, an identifier missing here ends in kNoSuchDefinition.
const DictCategory kTypeMetaClasses[] = {
    {kAAFClassID_TypeDefInt, kAAFTypeCatInt},
    {kAAFClassID_TypeDefCharacter, kAAFTypeCatCharacter},
    {kAAFClassID_TypeDefStrongObjRef, kAAFTypeCatStrongObjRef},
    {kAAFClassID_TypeDefWeakObjRef, kAAFTypeCatWeakObjRef},
    {kAAFClassID_TypeDefRename, kAAFTypeCatRename},
    {kAAFClassID_TypeDefEnum, kAAFTypeCatEnum},
    {kAAFClassID_TypeDefFixedArray, kAAFTypeCatFixedArray},
    {kAAFClassID_TypeDefVariableArray, kAAFTypeCatVariableArray},
    {kAAFClassID_TypeDefSet, kAAFTypeCatSet},
    {kAAFClassID_TypeDefRecord, kAAFTypeCatRecord},
    {kAAFClassID_TypeDefStream, kAAFTypeCatStream},
    {kAAFClassID_TypeDefString, kAAFTypeCatString},
    {kAAFClassID_TypeDefExtEnum, kAAFTypeCatExtEnum},
    {kAAFClassID_TypeDefIndirect, kAAFTypeCatIndirect},
};

// Tests with IsA, so a class derived from one of the five definition classes gets the kind of its
// ancestor. Plug-in definitions are not among them, as they have a map and a registration path of
// their own.
DefKind KindOfDefClass(const ClassDef* cls, bool& ok)
{
    ok = true;
    if (cls->IsA(kAAFClassID_DataDefinition))
        return DefKind::Data;
    if (cls->IsA(kAAFClassID_ContainerDefinition))
        return DefKind::Container;
    if (cls->IsA(kAAFClassID_OperationDefinition))
        return DefKind::Operation;
    if (cls->IsA(kAAFClassID_ParameterDefinition))
        return DefKind::Parameter;
    if (cls->IsA(kAAFClassID_InterpolationDefinition))
        return DefKind::Interpolation;
    // Data is returned here merely to return something, so the result means nothing unless ok is
    // true.
    ok = false;
    return DefKind::Data;
}

// Works on the one Dictionary held by the file context, so all dictionary nodes of a file see the
// same content. Class and type lookups wrap the entry in a new node each time, while definition
// and plug-in lookups give out the stored object itself.
struct DictionaryFacet final : Facet<IAAFDictionary, DictNode> {
    using Facet::Facet;
    Dictionary& D() { return n->ctx->dict; }

    STDMETHODIMP CreateInstance(aafUID_constref classId, REFIID iid, IUnknown** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        Ref<ObjNode> obj;
        if (HRESULT hr = CreateObject(n->ctx, classId, obj); FAILED(hr))
            return hr;
        return obj->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP CreateMetaInstance(aafUID_constref classId, REFIID iid, IUnknown** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        if (classId == kAAFClassID_ClassDef) {
            auto cls = std::make_unique<ClassDef>();
            // The raw pointer is taken before the move. Reading cls.get() among the constructor
            // arguments could happen after ownership had already left cls, because the order in
            // which arguments are evaluated is not fixed.
            ClassDef* raw = cls.get();
            return GiveNew(new ClassDefNode(n->ctx, raw, std::move(cls)), iid, reinterpret_cast<void**>(out));
        }
        for (const auto& m : kTypeMetaClasses)
            if (m.metaClass == classId) {
                // The blank type belongs to its node until RegisterTypeDef moves it into the
                // dictionary. Here t is copied, not moved, so t.get() is valid in the same
                // argument list.
                auto t = std::make_shared<TypeDef>();
                t->category = m.category;
                return GiveNew(new TypeDefNode(n->ctx, t.get(), t), iid, reinterpret_cast<void**>(out));
            }
        return aafres::kNoSuchDefinition;
    }
    // Moves a class from its node into the dictionary. All checks come before the first change, so
    // a refused class leaves the dictionary as it was. On success the node's owned becomes null,
    // which ends Initialize and RegisterNewPropertyDef for that class and allows CreateInstance.
    STDMETHODIMP RegisterClassDef(IAAFClassDef* def) override
    {
        if (!def)
            return aafres::kNullParameter;
        auto* c = NodeAs<ClassDefNode>(def);
        if (!c || c->ctx != n->ctx)
            return aafres::kWrongObjectKind;
        // Without ownership, the node came from a lookup or was registered earlier. It is reported
        // as a duplicate if the dictionary knows its identifier, and as the wrong kind of object
        // otherwise.
        if (!c->owned)
            return D().Class(c->cls->id) ? aafres::kDuplicateDefinition : aafres::kWrongObjectKind;
        // A class that never went through Initialize has no parent and stops here.
        if (c->cls->id == GUID_NULL || !c->cls->parent)
            return aafres::kNotInitialized;
        if (D().Class(c->cls->id))
            return aafres::kDuplicateDefinition;
        // Property identifiers must be unique across the whole dictionary. Two unregistered
        // classes may both carry property P: the first to register puts P in the index, and the
        // second is then refused here. This loop finishes before the next one writes, so no
        // half-indexed class can remain.
        for (const auto& p : c->cls->properties)
            if (D().propertyIndex.count(p->id))
                return aafres::kDuplicateDefinition;
        // The index holds bare pointers. They stay valid because the class keeps its properties by
        // shared pointer and goes into the dictionary itself just below.
        for (const auto& p : c->cls->properties)
            D().propertyIndex[p->id] = p.get();
        ClassDef* registered = c->cls;
        // Only ownership moves; the ClassDef stays at the same address, so the node's cls and the
        // pointer saved above remain good.
        D().classes[c->cls->id] = std::move(c->owned);
        // Objects read before the class was defined again take it now.
        AdoptRegisteredClass(*n->ctx, registered);
        return S_OK;
    }
    STDMETHODIMP LookupClassDef(aafUID_constref id, IAAFClassDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        ClassDef* c = D().Class(id);
        if (!c)
            return aafres::kNoSuchDefinition;
        return GiveNewAs(new ClassDefNode(n->ctx, c, nullptr), out);
    }
    STDMETHODIMP RegisterTypeDef(IAAFTypeDef* def) override
    {
        if (!def)
            return aafres::kNullParameter;
        auto* t = NodeAs<TypeDefNode>(def);
        if (!t || t->ctx != n->ctx)
            return aafres::kWrongObjectKind;
        // The identifier is tested before ownership, so registering a type obtained from
        // LookupTypeDef reports a duplicate, not a wrong kind of object.
        if (D().Type(t->t->id))
            return aafres::kDuplicateDefinition;
        if (!t->owned)
            return aafres::kWrongObjectKind;
        if (t->t->id == GUID_NULL)
            return aafres::kNotInitialized;
        // The node keeps its plain pointer t, which still works because the dictionary now holds
        // the type.
        D().types[t->t->id] = std::move(t->owned);
        return S_OK;
    }
    STDMETHODIMP LookupTypeDef(aafUID_constref id, IAAFTypeDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        const TypeDef* t = D().Type(id);
        if (!t)
            return aafres::kNoSuchDefinition;
        return GiveNewAs(new TypeDefNode(n->ctx, t, nullptr), out);
    }
    // Common path for data, operation, parameter and interpolation definitions. The object has to
    // belong to this file, be of the expected kind and already carry its identification property,
    // because that property becomes the key.
    HRESULT RegisterDef(IUnknown* def, DefKind kind)
    {
        if (!def)
            return aafres::kNullParameter;
        ObjNode* d = DefNodeOf(def, n->ctx);
        bool ok = false;
        // The order matters: KindOfDefClass sets ok before ok is read. For DefKind::Data, an
        // unrelated class also returns Data and passes the first comparison, so only the test of
        // ok rejects it.
        if (!d || KindOfDefClass(d->cls, ok) != kind || !ok)
            return aafres::kWrongObjectKind;
        aafUID_t id{};
        if (FAILED(GetPlain(d, kAAFPropID_DefinitionObject_Identification, &id, sizeof id)))
            return aafres::kNotInitialized;
        auto& defs = D().Defs(kind);
        // Each kind has its own map, so one identifier may serve once as a data definition and
        // once as an operation definition. An object already in the file or owned by another
        // object is refused even when its identifier is free.
        if (defs.count(id) || d->inFile || d->owner)
            return aafres::kDuplicateDefinition;
        // Marks the object as placed, so a second registration fails even if its identification
        // was changed in between.
        d->inFile = true;
        defs[id] = Ref<ObjNode>(d);
        return S_OK;
    }
    template <typename I>
    HRESULT LookupDef(const aafUID_t& id, DefKind kind, I** out)
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        auto& defs = D().Defs(kind);
        auto it = defs.find(id);
        if (it == defs.end())
            return aafres::kNoSuchDefinition;
        // Returns the registered object, not a copy, so a change made through one lookup is seen
        // by all the others.
        return it->second->Give(out);
    }
    STDMETHODIMP RegisterDataDef(IAAFDataDef* def) override { return RegisterDef(def, DefKind::Data); }
    STDMETHODIMP LookupDataDef(aafUID_constref id, IAAFDataDef** out) override { return LookupDef(id, DefKind::Data, out); }
    STDMETHODIMP LookupContainerDef(aafUID_constref id, IAAFContainerDef** out) override
    {
        return LookupDef(id, DefKind::Container, out);
    }
    STDMETHODIMP RegisterOperationDef(IAAFOperationDef* def) override { return RegisterDef(def, DefKind::Operation); }
    STDMETHODIMP LookupOperationDef(aafUID_constref id, IAAFOperationDef** out) override
    {
        return LookupDef(id, DefKind::Operation, out);
    }
    STDMETHODIMP RegisterParameterDef(IAAFParameterDef* def) override { return RegisterDef(def, DefKind::Parameter); }
    STDMETHODIMP LookupParameterDef(aafUID_constref id, IAAFParameterDef** out) override
    {
        return LookupDef(id, DefKind::Parameter, out);
    }
    STDMETHODIMP RegisterInterpolationDef(IAAFInterpolationDef* def) override
    {
        return RegisterDef(def, DefKind::Interpolation);
    }
    STDMETHODIMP LookupInterpolationDef(aafUID_constref id, IAAFInterpolationDef** out) override
    {
        return LookupDef(id, DefKind::Interpolation, out);
    }
    // Several plug-ins may describe themselves with one identifier (files carry it): the first
    // descriptor registered under it stands for all, and a later one is taken as that one.
    STDMETHODIMP RegisterPluginDef(IAAFPluginDef* def) override
    {
        if (!def)
            return aafres::kNullParameter;
        auto* obj = NodeAs<ObjNode>(def);
        // The class is tested directly, since KindOfDefClass does not know plug-in definitions.
        if (!obj || obj->ctx != n->ctx || !obj->cls->IsA(kAAFClassID_PluginDefinition))
            return aafres::kWrongObjectKind;
        aafUID_t id{};
        if (FAILED(GetPlain(obj, kAAFPropID_DefinitionObject_Identification, &id, sizeof id)))
            return aafres::kNotInitialized;
        // emplace leaves an existing entry alone. If A and then B arrive with the same identifier,
        // both calls return S_OK and LookupPluginDef keeps giving A.
        D().plugins.emplace(id, Ref<ObjNode>(obj));
        return S_OK;
    }
    STDMETHODIMP LookupPluginDef(aafUID_constref id, IAAFPluginDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        auto it = D().plugins.find(id);
        if (it == D().plugins.end())
            return aafres::kNoSuchDefinition;
        return it->second->Give(out);
    }
};

// ---- class definitions -------------------------------------------------------

struct ClassDefFacet final : Facet<IAAFClassDef, ClassDefNode> {
    using Facet::Facet;
    Dictionary& D() { return n->ctx->dict; }

    // May be repeated until the class is registered, each call replacing the earlier values.
    // Whether the identifier is already taken is not tested here but in RegisterClassDef.
    STDMETHODIMP Initialize(aafUID_constref id, IAAFClassDef* parent, aafCharacter_constptr name, aafBool concrete) override
    {
        if (!parent || !name)
            return aafres::kNullParameter;
        if (!n->owned)
            return aafres::kObjectAlreadyAttached;
        auto* p = NodeAs<ClassDefNode>(parent);
        // The parent must no longer be owned by its own node, meaning it has been registered. This
        // also stops a class from becoming its own parent, because an unregistered class always
        // fails this test.
        if (!p || p->ctx != n->ctx || p->owned)
            return aafres::kWrongObjectKind;
        n->cls->id = id;
        n->cls->parent = p->cls;
        n->cls->name = name;
        n->cls->concrete = concrete != kAAFFalse;
        return S_OK;
    }
    STDMETHODIMP GetParent(IAAFClassDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        // A root class and a class not yet initialized give the same answer, so code that walks up
        // the ancestors can take this result as the end of the chain.
        if (!n->cls->parent)
            return aafres::kNotInitialized;
        return GiveNewAs(new ClassDefNode(n->ctx, n->cls->parent, nullptr), out);
    }
    STDMETHODIMP IsConcrete(aafBool* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->cls->concrete ? kAAFTrue : kAAFFalse;
        return S_OK;
    }
    STDMETHODIMP CountPropertyDefs(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        aafUInt32 count = 0;
        // Counts inherited properties too. A class with 3 properties of its own, under a parent
        // with 5 and a root with 2, gives 10.
        for (const ClassDef* c = n->cls; c; c = c->parent)
            count += static_cast<aafUInt32>(c->properties.size());
        *out = count;
        return S_OK;
    }
    STDMETHODIMP LookupPropertyDef(aafUID_constref id, IAAFPropertyDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        const PropertyDef* def = n->cls->FindProperty(id);
        // A missing property is reported as kNoMoreObjects, unlike the dictionary lookups with
        // their kNoSuchDefinition, so callers must test for this code.
        if (!def)
            return aafres::kNoMoreObjects;
        return GiveNewAs(new PropDefNode(n->ctx, def), out);
    }
    // Shared by both registration calls. Whether the class may still take the property is decided
    // by the caller; this method checks the type and the identifier, then links the property into
    // the class.
    HRESULT AddProperty(aafUID_constref id, aafCharacter_constptr name, IAAFTypeDef* type, bool optional, IAAFPropertyDef** out)
    {
        if (!name || !type)
            return aafres::kNullParameter;
        const TypeDef* t = TypeOfNode(type, n->ctx);
        // The type has to come from this file, and its identifier must already be in the
        // dictionary, so types are registered before the properties that use them.
        if (!t || !D().Type(t->id))
            return aafres::kWrongObjectKind;
        // Two tests are needed: propertyIndex covers registered classes, while FindProperty also
        // sees properties added to this class before its registration, which are not indexed yet.
        if (D().propertyIndex.count(id) || n->cls->FindProperty(id))
            return aafres::kDuplicateDefinition;
        auto def = std::make_shared<PropertyDef>();
        def->id = id;
        def->name = name;
        def->type = t;
        def->optional = optional;
        // The owner is copied from the class identifier as it is now, so Initialize must come
        // before any property is added.
        def->owner = n->cls->id;
        n->cls->properties.push_back(def);
        // A registered class gets its index entry at once. For an unregistered one the entry waits
        // for RegisterClassDef, which would otherwise find the class's own property in the index
        // and refuse it as a duplicate.
        if (!n->owned)
            D().propertyIndex[id] = def.get();
        // The caller may pass null for out when it does not need the new definition; the property
        // has been added either way.
        if (out)
            return GiveNewAs(new PropDefNode(n->ctx, def.get()), out);
        return S_OK;
    }
    STDMETHODIMP RegisterNewPropertyDef(aafUID_constref id, aafCharacter_constptr name, IAAFTypeDef* type, aafBool optional,
                                        aafBool, IAAFPropertyDef** out) override
    {
        // Required properties only join a class that is not yet in the dictionary.
        if (!n->owned)
            return aafres::kObjectAlreadyAttached;
        return AddProperty(id, name, type, optional != kAAFFalse, out);
    }
    STDMETHODIMP RegisterOptionalPropertyDef(aafUID_constref id, aafCharacter_constptr name, IAAFTypeDef* type,
                                             IAAFPropertyDef** out) override
    {
        // Open to registered classes as well: objects that already exist lack the new property,
        // and since it is optional they remain valid.
        return AddProperty(id, name, type, true, out);
    }
    STDMETHODIMP CreateInstance(REFIID iid, IUnknown** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        // Objects are created by class identifier through the file context, so a class still owned
        // by its node cannot be instantiated yet.
        if (n->owned)
            return aafres::kNotInitialized;
        Ref<ObjNode> obj;
        if (HRESULT hr = CreateObject(n->ctx, n->cls->id, obj); FAILED(hr))
            return hr;
        return obj->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
};

struct PropertyDefFacet final : Facet<IAAFPropertyDef, PropDefNode> {
    using Facet::Facet;
    STDMETHODIMP GetTypeDef(IAAFTypeDef** out) override
    {
        return GiveNewAs(new TypeDefNode(n->ctx, n->def->type, nullptr), out);
    }
    STDMETHODIMP GetIsOptional(aafBoolean_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->def->optional ? 1 : 0;
        return S_OK;
    }
};

struct PropertyValueFacet final : Facet<IAAFPropertyValue, ValueNode> {
    using Facet::Facet;
    STDMETHODIMP GetType(IAAFTypeDef** out) override
    {
        return GiveNewAs(new TypeDefNode(n->ctx, n->v->type, nullptr), out);
    }
    // Defined: the value's type is the one the file's dictionary holds under its identifier.
    STDMETHODIMP IsDefinedType(aafBoolean_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // Compares addresses, not identifiers. A type that merely shares its identifier with a
        // registered one counts as undefined, and so does a missing value or type.
        const TypeDef* type = n->v ? n->v->type : nullptr;
        *out = type && n->ctx->dict.Type(type->id) == type ? 1 : 0;
        return S_OK;
    }
};

struct PropertyFacet final : Facet<IAAFProperty, PropertyNode> {
    using Facet::Facet;
    STDMETHODIMP GetDefinition(IAAFPropertyDef** out) override
    {
        return GiveNewAs(new PropDefNode(n->ctx, n->def), out);
    }
    STDMETHODIMP GetValue(IAAFPropertyValue** out) override { return GiveNewAs(new ValueNode(n->ctx, n->v), out); }
};

} // namespace

// IUnknown is answered by the node's main facet, here and in the other MakeFacet methods of this
// file that name it. Null means the node does not offer the interface.
FacetBase* DictNode::MakeFacet(REFIID iid)
{
    return iid == IID_IAAFDictionary || iid == IID_IUnknown ? new DictionaryFacet(this) : nullptr;
}

FacetBase* ClassDefNode::MakeFacet(REFIID iid)
{
    if (iid == IID_IAAFClassDef || iid == IID_IUnknown)
        return new ClassDefFacet(this);
    if (iid == IID_IAAFDefObject) // a plug-in hands out the class it defines as a definition object
        return new MetaFacet<ClassDefNode, IAAFDefObject>(this);
    return iid == IID_IAAFMetaDefinition ? new MetaFacet<ClassDefNode>(this) : nullptr;
}

FacetBase* PropDefNode::MakeFacet(REFIID iid)
{
    if (iid == IID_IAAFPropertyDef || iid == IID_IUnknown)
        return new PropertyDefFacet(this);
    return iid == IID_IAAFMetaDefinition ? new MetaFacet<PropDefNode>(this) : nullptr;
}

FacetBase* ValueNode::MakeFacet(REFIID iid)
{
    return iid == IID_IAAFPropertyValue || iid == IID_IUnknown ? new PropertyValueFacet(this) : nullptr;
}

namespace {

// The KLV file kind's view of a stream property: its label, number and place in the file.
bool IsOpenStream(const PropertyNode* n)
{
    // The order of the tests guards each pointer before it is followed. The property must hold a
    // stream value and the context's open must be set; otherwise the stream calls below have
    // nothing to work on.
    return n->v && n->v->type && n->v->type->category == kAAFTypeCatStream && n->ctx && n->ctx->open;
}

struct PropertyMXFFacet final : Facet<IAAFPropertyMXF, PropertyNode> {
    using Facet::Facet;
    bool IsStream() const { return IsOpenStream(n); }
    STDMETHODIMP GetLabel(aafUID_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        return IsStream() ? GetStreamLabel(*n->ctx, n->v.get(), *out) : aafres::kPropertyNotPresent;
    }
    // On anything but an open stream the setters do nothing and return S_OK, while GetLabel and
    // GetNumber return kPropertyNotPresent. S_OK from a setter is therefore no proof that a label
    // was stored.
    STDMETHODIMP SetLabel(aafUID_constref label) override { return IsStream() ? SetStreamLabel(*n->ctx, n->v.get(), label) : S_OK; }
    STDMETHODIMP GetNumber(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        return IsStream() ? GetStreamNumber(*n->ctx, n->v.get(), *out) : aafres::kPropertyNotPresent;
    }
    STDMETHODIMP SetNumber(aafUInt32 number) override { return IsStream() ? SetStreamNumber(*n->ctx, n->v.get(), number) : S_OK; }
    STDMETHODIMP CountItems(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        std::vector<std::uint64_t> items;
        std::vector<std::int32_t> extended;
        // StreamItems fills both lists in one call, though only the first is counted. When the
        // property is not an open stream the lists stay empty and the count is 0.
        if (IsStream())
            StreamItems(*n->ctx, n->v.get(), items, extended);
        *out = static_cast<aafUInt32>(items.size());
        return S_OK;
    }
    STDMETHODIMP ReadItems(aafUInt64* out, aafUInt32 count, aafUInt32* read) override
    {
        if (!out || !read)
            return aafres::kNullParameter;
        std::vector<std::uint64_t> items;
        std::vector<std::int32_t> extended;
        if (IsStream())
            StreamItems(*n->ctx, n->v.get(), items, extended);
        *read = static_cast<aafUInt32>(std::min<std::size_t>(count, items.size()));
        // The copy starts at the first item on every call, as no position is kept between calls.
        // With 6 items and room for 4, the first 4 are copied and read is 4; with room for 10,
        // read is 6.
        std::copy_n(items.begin(), *read, out);
        return S_OK;
    }
};

struct PropertyMXF2Facet final : Facet<IAAFPropertyMXF2, PropertyNode> {
    using Facet::Facet;
    STDMETHODIMP GetValue(aafUInt64* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // Despite its name, this method returns the size of the stream, not the property's value,
        // which PropertyFacet gives out.
        if (!IsOpenStream(n))
            return aafres::kPropertyNotPresent;
        *out = StreamSize(*n->v);
        return S_OK;
    }
    STDMETHODIMP ReadExtendedItems(aafInt32* out, aafUInt32 count, aafUInt32* read) override
    {
        if (!out || !read)
            return aafres::kNullParameter;
        std::vector<std::uint64_t> items;
        std::vector<std::int32_t> extended;
        if (IsOpenStream(n))
            StreamItems(*n->ctx, n->v.get(), items, extended);
        *read = static_cast<aafUInt32>(std::min<std::size_t>(count, extended.size()));
        // The limit is the length of the extended list itself. CountItems measures the other list,
        // so callers should go by the number returned in read.
        std::copy_n(extended.begin(), *read, out);
        return S_OK;
    }
};

struct PropertyMXF3Facet final : Facet<IAAFPropertyMXF3, PropertyNode> {
    using Facet::Facet;
    STDMETHODIMP SetLabelAndValues(aafUID_constref label, aafUInt32 kag, aafUInt32 streamID) override
    {
        if (!IsOpenStream(n))
            return S_OK;
        // The values are set first, and a failure returns before the label is touched. If setting
        // the label fails afterwards, the new values stay in place.
        if (HRESULT hr = SetStreamValues(*n->ctx, n->v.get(), kag, streamID); FAILED(hr))
            return hr;
        return SetStreamLabel(*n->ctx, n->v.get(), label);
    }
    STDMETHODIMP SetValues(aafUInt32 kag, aafUInt32 streamID) override
    {
        return IsOpenStream(n) ? SetStreamValues(*n->ctx, n->v.get(), kag, streamID) : S_OK;
    }
};

} // namespace

// The three MXF interfaces are offered for every property, stream or not, since the test for an
// open stream is made in each call. Getting one of them says nothing about the kind of property.
FacetBase* PropertyNode::MakeFacet(REFIID iid)
{
    if (iid == IID_IAAFPropertyMXF)
        return new PropertyMXFFacet(this);
    if (iid == IID_IAAFPropertyMXF2)
        return new PropertyMXF2Facet(this);
    if (iid == IID_IAAFPropertyMXF3)
        return new PropertyMXF3Facet(this);
    return iid == IID_IAAFProperty || iid == IID_IUnknown ? new PropertyFacet(this) : nullptr;
}

// Type definitions answer their category's interface; see types.cpp.
FacetBase* MakeTypeFacet(TypeDefNode* node, REFIID iid);
// MetaFacet sits in an unnamed namespace, so code outside this source can build the identifier and
// name face of a type only through this function.
FacetBase* MakeTypeMetaFacet(TypeDefNode* node)
{
    return new MetaFacet<TypeDefNode>(node);
}

FacetBase* TypeDefNode::MakeFacet(REFIID iid)
{
    // Every interface request for a type is passed on, including IUnknown and the meta-definition,
    // so MakeTypeFacet has to answer those as well as the category's own interface.
    return MakeTypeFacet(this, iid);
}

} // namespace aafimpl
