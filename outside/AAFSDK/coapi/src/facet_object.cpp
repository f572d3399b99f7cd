// Objects in general, headers, identifications, tagged values, definitions and parameters.
#include "facets.h"
#include "persist.h"
#include "plugins.h"

#include <aafsdk/klv.h>

#include <algorithm>
#include <limits>

namespace aafimpl {

namespace klv = aafsdk::klv;

// Walks the tables in the order listed and takes the first row that has the wanted interface and a
// class this object belongs to. Because the test is IsA, an object of a derived class also answers
// the interfaces of its base classes. Only when no row fits are the extension facets asked.
FacetBase* ObjNode::MakeFacet(REFIID iid)
{
    struct Group {
        const ObjFacetEntry* entries;
        std::size_t count;
    };
    const Group groups[] = {{kObjectFacets, kObjectFacetCount},
                            {kMobFacets, kMobFacetCount},
                            {kSegmentFacets, kSegmentFacetCount},
                            {kDescriptorFacets, kDescriptorFacetCount},
                            {kPluginFacets, kPluginFacetCount}};
    // A request for IUnknown is served by the IAAFObject row, since the tables are searched by
    // named interface.
    const IID& wanted = iid == IID_IUnknown ? IID_IAAFObject : iid;
    for (const auto& g : groups)
        for (std::size_t i = 0; i < g.count; ++i)
            if (*g.entries[i].iid == wanted && cls->IsA(*g.entries[i].requiredClass))
                return g.entries[i].make(this);
    return MakeExtensionFacet(this, iid);
}

namespace {

// Marks the objects a value holds by strong reference as held by obj; fails when one is held elsewhere.
HRESULT AdoptValue(ObjNode* obj, const ValuePtr& v, bool commit)
{
    // With commit false this only checks; with commit true it also sets the owner.
    // SetPropertyValue runs the check over the whole value first. If the third of three elements
    // is held elsewhere, the first two have therefore not been claimed when the call fails.
    if (v->object) {
        // An owned object must belong to the same file context as its owner.
        if (v->object->ctx != obj->ctx)
            return aafres::kWrongObjectKind;
        // An object already owned by obj is accepted, which lets a value be set again on the
        // object that holds it. One marked inFile is refused whoever its owner is.
        if ((v->object->owner && v->object->owner != obj) || v->object->inFile)
            return aafres::kObjectAlreadyAttached;
        if (commit)
            v->object->owner = obj;
    }
    // Collections keep their objects in nested values, so the same rule is applied to each element
    // in turn until one fails.
    for (const auto& e : v->elements)
        if (HRESULT hr = AdoptValue(obj, e, commit); FAILED(hr))
            return hr;
    return S_OK;
}

// The objects a value held for obj by strong reference are free again.
void LetGo(const ObjNode* obj, const ValuePtr& v)
{
    // The owner is cleared only if it is still obj, so an object that belongs to another owner
    // keeps that owner.
    if (v->object && v->object->owner == obj)
        v->object->owner = nullptr;
    for (const auto& e : v->elements)
        LetGo(obj, e);
}

// Generic access to an object by property definition. The methods that take a definition pass it
// through OwnDef first, and the ones that change which objects are held keep the owner marks in
// step through AdoptValue and LetGo.
struct ObjectFacet final : Facet<IAAFObject, ObjNode> {
    using Facet::Facet;
    // The definition behind the argument, which must be one of this object's class.
    HRESULT OwnDef(IAAFPropertyDef* pd, const PropertyDef*& def) const
    {
        def = PropDefOf(pd);
        // The definitions are compared by address, not just by ID. A definition that merely
        // carries the same ID as one of this object's properties is refused.
        return def && PropOf(n, def->id) == def ? S_OK : aafres::kNoSuchDefinition;
    }
    STDMETHODIMP GetDefinition(IAAFClassDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        Ref<Node> c(NewClassDefNode(n->ctx, n->cls));
        return c->Give(out);
    }
    STDMETHODIMP GetDictionary(IAAFDictionary** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        Ref<Node> d(NewDictionaryNode(n->ctx));
        return d->Give(out);
    }
    STDMETHODIMP GetGenerationAUID(aafUID_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // The tracking flag comes first: with tracking off, a stored generation is reported as not
        // present.
        if (!n->generationTracked)
            return aafres::kPropertyNotPresent;
        return GetPlain(n, kAAFPropID_InterchangeObject_Generation, out, sizeof *out);
    }
    STDMETHODIMP IsGenerationTracked(aafBoolean_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = n->generationTracked ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP EnableGenerationTracking() override
    {
        n->generationTracked = true;
        return S_OK;
    }
    STDMETHODIMP DisableGenerationTracking() override
    {
        // Only the flag changes. A generation already stored stays in the object and can be read
        // again once tracking is enabled.
        n->generationTracked = false;
        return S_OK;
    }
    STDMETHODIMP GetProperties(IEnumAAFProperties** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // Items still waiting to be decoded must become properties before the walk, or the
        // enumerator would miss them.
        DecodeLateItems(n);
        std::vector<Ref<Node>> items;
        // A property whose ID has no definition for this object's class is left out, since a
        // property node needs a definition to describe it.
        for (const auto& [id, v] : n->props)
            if (const PropertyDef* def = PropOf(n, id))
                items.emplace_back(NewPropertyNode(n->ctx, def, v));
        Ref<Node> e(NewEnumerator<IAAFProperty>(std::move(items)));
        return e->Give(out);
    }
    STDMETHODIMP CountProperties(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // Late items are decoded first so that the count includes them.
        DecodeLateItems(n);
        *out = static_cast<aafUInt32>(n->props.size());
        return S_OK;
    }
    STDMETHODIMP GetPropertyValue(IAAFPropertyDef* pd, IAAFPropertyValue** out) override
    {
        if (!pd || !out)
            return aafres::kNullParameter;
        const PropertyDef* def = nullptr;
        if (HRESULT hr = OwnDef(pd, def); FAILED(hr))
            return hr;
        ValuePtr v = n->Find(def->id);
        // A required collection of owned objects nobody has filled yet is there and empty, as in a new object.
        const bool collection = (def->type->category == kAAFTypeCatVariableArray || def->type->category == kAAFTypeCatSet) &&
                                def->type->element && def->type->element->category == kAAFTypeCatStrongObjRef;
        if (!v && !def->optional && collection)
            v = MakeValue(def->type);
        if (!v)
            return aafres::kPropertyNotPresent;
        Ref<Node> node(NewValueNode(n->ctx, v));
        return node->Give(out);
    }
    STDMETHODIMP SetPropertyValue(IAAFPropertyDef* pd, IAAFPropertyValue* value) override
    {
        if (!pd || !value)
            return aafres::kNullParameter;
        const PropertyDef* def = nullptr;
        if (HRESULT hr = OwnDef(pd, def); FAILED(hr))
            return hr;
        // ValueOf gives null when the argument is not a value it can unwrap, and the call ends
        // before the object is touched.
        ValuePtr v = ValueOf(value);
        if (!v)
            return aafres::kWrongObjectKind;
        // The value's declared type must be the property's own type. The types are matched by ID
        // here, unlike the definitions in OwnDef, which are matched by address.
        if (!v->type || v->type->id != def->type->id)
            return aafres::kBadTypeForValue;
        // Trial run: every check that can refuse the value happens here, while the old value is
        // still in place.
        if (HRESULT hr = AdoptValue(n, v, false); FAILED(hr))
            return hr;
        // The old objects are let go before the new ones are claimed. If the old value holds A and
        // B and the new one B and C, A and B are freed, then B and C are taken. In the opposite
        // order B would end without an owner. Setting the very same value again skips this step.
        if (ValuePtr old = n->Find(def->id); old && old != v)
            LetGo(n, old);
        // The result is not checked because the trial run has already passed on this value, and
        // letting go only clears owners, so it cannot create a new conflict.
        AdoptValue(n, v, true);
        n->Put(def->id, v);
        return S_OK;
    }
    STDMETHODIMP IsPropertyPresent(IAAFPropertyDef* pd, aafBoolean_t* out) override
    {
        if (!pd || !out)
            return aafres::kNullParameter;
        const PropertyDef* def = nullptr;
        if (HRESULT hr = OwnDef(pd, def); FAILED(hr))
            return hr;
        *out = n->Find(def->id) ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP RemoveOptionalProperty(IAAFPropertyDef* pd) override
    {
        if (!pd)
            return aafres::kNullParameter;
        const PropertyDef* def = nullptr;
        if (HRESULT hr = OwnDef(pd, def); FAILED(hr))
            return hr;
        // A required property cannot be removed; its value can only be replaced through
        // SetPropertyValue.
        if (!def->optional)
            return aafres::kIllegalValue;
        ValuePtr old = n->Find(def->id);
        if (!old)
            return aafres::kPropertyNotPresent;
        // Objects the value held are freed along with it. If their owner stayed set, AdoptValue
        // would refuse to attach them to another object later.
        LetGo(n, old);
        n->Remove(def->id);
        return S_OK;
    }
    STDMETHODIMP CreateOptionalPropertyValue(IAAFPropertyDef* pd, IAAFPropertyValue** out) override
    {
        if (!pd || !out)
            return aafres::kNullParameter;
        const PropertyDef* def = nullptr;
        if (HRESULT hr = OwnDef(pd, def); FAILED(hr))
            return hr;
        if (!def->optional)
            return aafres::kIllegalValue;
        // The new value is empty and belongs to no property yet. The object gains the property
        // only when the caller passes the value to SetPropertyValue.
        Ref<Node> node(NewValueNode(n->ctx, MakeValue(def->type)));
        return node->Give(out);
    }
};

// Indirect contents: a value of a fixed-size type must have that size; strings and
// arrays take any bytes (callers start a string attribute with a single zero byte).
HRESULT CheckIndirect(const TypeDef* t, aafUInt32 size)
{
    // Callers pass the result of a type lookup straight in, so a type that could not be resolved
    // ends here as kNullParameter.
    if (!t)
        return aafres::kNullParameter;
    // The size must match exactly: a plain type of 8 bytes refuses both 7 and 9.
    if (t->plain)
        return size == t->nativeSize ? S_OK : aafres::kBadSize;
    if (t->category == kAAFTypeCatString || t->category == kAAFTypeCatVariableArray)
        return S_OK;
    // Types of other categories, such as references, cannot be stored as indirect bytes.
    return aafres::kInvalidPropertyType;
}

HRESULT SetIndirect(ObjNode* n, const aafUID_t& pid, const TypeDef* type, aafUInt32 size, const aafUInt8* data)
{
    // A null pointer is accepted only together with size 0, which stores an empty value.
    if (size && !data)
        return aafres::kNullParameter;
    if (HRESULT hr = CheckIndirect(type, size); FAILED(hr))
        return hr;
    const PropertyDef* def = PropOf(n, pid);
    if (!def)
        return aafres::kNoSuchDefinition;
    // The value is built afresh and replaces the old one as a whole. It has the declared type of
    // the property, while actual records the type the bytes are in, which IndirectType and
    // SetValue read back later.
    auto v = MakeValue(def->type);
    v->actual = type;
    v->bytes.assign(data, data + size);
    n->Put(pid, v);
    return S_OK;
}

// Gives the byte count IndirectGet needs, so a caller can size its buffer first. The count is in
// bytes for strings too, not in characters.
HRESULT IndirectLen(const ObjNode* n, const aafUID_t& pid, aafUInt32* out)
{
    if (!out)
        return aafres::kNullParameter;
    ValuePtr v = n->Find(pid);
    if (!v)
        return aafres::kPropertyNotPresent;
    *out = static_cast<aafUInt32>(v->bytes.size());
    return S_OK;
}

HRESULT IndirectGet(const ObjNode* n, const aafUID_t& pid, aafUInt32 size, aafUInt8* out, aafUInt32* read)
{
    if (!out || !read)
        return aafres::kNullParameter;
    ValuePtr v = n->Find(pid);
    if (!v)
        return aafres::kPropertyNotPresent;
    // A buffer that is too small gets nothing: no part is copied and the read count is not set. A
    // 6-byte value needs a size of at least 6, and a larger buffer is filled only as far as the
    // value goes.
    if (size < v->bytes.size())
        return aafres::kSmallBuffer;
    std::copy(v->bytes.begin(), v->bytes.end(), out);
    *read = static_cast<aafUInt32>(v->bytes.size());
    return S_OK;
}

HRESULT IndirectType(const ObjNode* n, const aafUID_t& pid, IAAFTypeDef** out)
{
    if (!out)
        return aafres::kNullParameter;
    ValuePtr v = n->Find(pid);
    // A value with no recorded content type is treated like a missing one, since there is no type
    // to hand out.
    if (!v || !v->actual)
        return aafres::kPropertyNotPresent;
    Ref<Node> t(NewTypeDefNode(n->ctx, v->actual));
    return t->Give(out);
}

// The content type is chosen in Initialize and stays with the value: SetValue swaps the bytes but
// keeps the type, so every later size is checked against the type chosen first.
struct TaggedValueFacet final : Facet<IAAFTaggedValue, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafCharacter_constptr name, IAAFTypeDef* type, aafUInt32 size, aafDataBuffer_t value) override
    {
        if (!name || !type)
            return aafres::kNullParameter;
        // The value goes first because it has the type and size checks. When they fail, the name
        // has not been changed.
        if (HRESULT hr = SetIndirect(n, kAAFPropID_TaggedValue_Value, TypeOfNode(type, n->ctx), size, value); FAILED(hr))
            return hr;
        return SetText(n, kAAFPropID_TaggedValue_Name, name);
    }
    STDMETHODIMP GetNameBufLen(aafUInt32* p) override { return GetTextLen(n, kAAFPropID_TaggedValue_Name, p); }
    STDMETHODIMP GetName(aafCharacter* p, aafUInt32 size) override { return GetText(n, kAAFPropID_TaggedValue_Name, p, size); }
    STDMETHODIMP GetTypeDefinition(IAAFTypeDef** out) override { return IndirectType(n, kAAFPropID_TaggedValue_Value, out); }
    STDMETHODIMP GetValueBufLen(aafUInt32* p) override { return IndirectLen(n, kAAFPropID_TaggedValue_Value, p); }
    STDMETHODIMP GetValue(aafUInt32 size, aafDataBuffer_t p, aafUInt32* read) override
    {
        return IndirectGet(n, kAAFPropID_TaggedValue_Value, size, p, read);
    }
    STDMETHODIMP SetValue(aafUInt32 size, aafDataBuffer_t p) override
    {
        ValuePtr v = n->Find(kAAFPropID_TaggedValue_Value);
        // SetValue has no type argument, so it needs the one recorded by an earlier Initialize;
        // without it there is nothing to check the size against.
        if (!v || !v->actual)
            return aafres::kNotInitialized;
        return SetIndirect(n, kAAFPropID_TaggedValue_Value, v->actual, size, p);
    }
};

struct IdentificationFacet final : Facet<IAAFIdentification, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GET(GetProductID, aafUID_t, kAAFPropID_Identification_ProductID)
    AAF_PLAIN_GET(GetProductVersion, aafProductVersion_t, kAAFPropID_Identification_ProductVersion)
    STDMETHODIMP GetProductNameBufLen(aafUInt32* p) override { return GetTextLen(n, kAAFPropID_Identification_ProductName, p); }
    STDMETHODIMP GetProductName(aafCharacter* p, aafUInt32 size) override
    {
        return GetText(n, kAAFPropID_Identification_ProductName, p, size);
    }
    STDMETHODIMP GetCompanyNameBufLen(aafUInt32* p) override { return GetTextLen(n, kAAFPropID_Identification_CompanyName, p); }
    STDMETHODIMP GetCompanyName(aafCharacter* p, aafUInt32 size) override
    {
        return GetText(n, kAAFPropID_Identification_CompanyName, p, size);
    }
};

// The mob kind of a mob, from its class and, for source mobs, its descriptor.
aafMobKind_t KindOf(const ObjNode* mob)
{
    // The class alone settles master and composition mobs. Source mobs share one class, so the
    // class of their essence descriptor tells file, tape, film and physical sources apart, with
    // the first match taken.
    if (mob->cls->IsA(kAAFClassID_MasterMob))
        return kAAFMasterMob;
    if (mob->cls->IsA(kAAFClassID_CompositionMob))
        return kAAFCompMob;
    Ref<ObjNode> d;
    // GetRef is tried only for a source mob, and d is used only when it succeeded, so a source mob
    // without a descriptor falls through to the end.
    if (mob->cls->IsA(kAAFClassID_SourceMob) && SUCCEEDED(GetRef(mob, kAAFPropID_SourceMob_EssenceDescription, d))) {
        if (d->cls->IsA(kAAFClassID_FileDescriptor))
            return kAAFFileMob;
        if (d->cls->IsA(kAAFClassID_TapeDescriptor))
            return kAAFTapeMob;
        if (d->cls->IsA(kAAFClassID_FilmDescriptor))
            return kAAFFilmMob;
        if (d->cls->IsA(kAAFClassID_PhysicalDescriptor))
            return kAAFPhysicalMob;
    }
    // No kind fits, for example a source mob without a descriptor. A search for a particular kind
    // passes over such a mob, while kAAFAllMob still finds it.
    return -1;
}

Ref<ObjNode> ContentOf(const ObjNode* header)
{
    // The result of GetRef is not needed: a header without content leaves the Ref empty, and Mobs
    // and EssenceData turn that into an empty list.
    Ref<ObjNode> content;
    GetRef(header, kAAFPropID_Header_Content, content);
    return content;
}

struct HeaderFacet final : Facet<IAAFHeader, ObjNode> {
    using Facet::Facet;
    // Builds a new list of references on each call. The lookups, counts and removals below work on
    // that list, so changing the storage does not disturb a loop already running over it.
    std::vector<Ref<ObjNode>> Mobs() const
    {
        Ref<ObjNode> c = ContentOf(n);
        return c ? RefsOf(c.get(), kAAFPropID_ContentStorage_Mobs) : std::vector<Ref<ObjNode>>{};
    }
    static bool Matches(const ObjNode* mob, const aafSearchCrit_t* crit)
    {
        // No criterion and kAAFNoSearch both mean that every mob is wanted.
        if (!crit || crit->searchTag == kAAFNoSearch)
            return true;
        switch (crit->searchTag) {
        case kAAFByMobKind:
            return crit->tags.mobKind == kAAFAllMob || KindOf(mob) == crit->tags.mobKind;
        case kAAFByMobID: {
            // If the mob has no readable ID, the preset ID is what gets compared.
            aafMobID_t id{};
            GetPlain(mob, kAAFPropID_Mob_MobID, &id, sizeof id);
            return id == crit->tags.mobID;
        }
        case kAAFByClass:
            return mob->cls->IsA(crit->tags.objClass);
        default:
            // A tag without a case of its own matches no mob, so the caller gets an empty
            // enumerator and not an error.
            return false;
        }
    }
    STDMETHODIMP LookupMob(aafMobID_constref id, IAAFMob** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        Ref<ObjNode> m = FindByMobID(Mobs(), kAAFPropID_Mob_MobID, id);
        return m ? m->Give(out) : aafres::kMobNotFound;
    }
    STDMETHODIMP CountMobs(aafMobKind_t kind, aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // Builds a by-kind criterion and counts with the same test GetMobs uses, so the count
        // agrees with what that search returns. With kAAFAllMob it is the number of all mobs in
        // the file.
        aafSearchCrit_t crit{};
        crit.searchTag = kAAFByMobKind;
        crit.tags.mobKind = kind;
        auto mobs = Mobs();
        *out = static_cast<aafUInt32>(std::count_if(mobs.begin(), mobs.end(), [&](auto& m) { return Matches(m.get(), &crit); }));
        return S_OK;
    }
    STDMETHODIMP GetMobs(aafSearchCrit_t* crit, IEnumAAFMobs** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // A tag outside the known range is an error and is refused before the mobs are read. A
        // null criterion is allowed and selects everything.
        if (crit && (crit->searchTag < kAAFNoSearch || crit->searchTag > kAAFByMediaCrit))
            return aafres::kIllegalValue;
        std::vector<Ref<Node>> items;
        for (auto& m : Mobs())
            if (Matches(m.get(), crit))
                items.emplace_back(m.get());
        // The enumerator takes over the list of references, so it goes through the mobs found at
        // the time of this call and does not see ones added later.
        Ref<Node> e(NewEnumerator<IAAFMob>(std::move(items)));
        return e->Give(out);
    }
    STDMETHODIMP AddMob(IAAFMob* mob) override
    {
        if (!mob)
            return aafres::kNullParameter;
        // The mob must be an object OwnObject accepts for this file's context; otherwise there is
        // no node to attach.
        ObjNode* m = OwnObject(mob, n->ctx);
        if (!m)
            return aafres::kWrongObjectKind;
        aafMobID_t id{};
        // The mob needs its ID before it is added, because the duplicate test and later lookups go
        // by that ID. Any failure to read it is reported as kNotInitialized.
        if (HRESULT hr = GetPlain(m, kAAFPropID_Mob_MobID, &id, sizeof id); FAILED(hr))
            return aafres::kNotInitialized;
        IAAFMob* existing = nullptr;
        // The lookup serves only to detect a duplicate, but on success it also hands out a
        // reference, which must be released before returning.
        if (SUCCEEDED(LookupMob(id, &existing))) {
            existing->Release();
            return aafres::kDuplicateMobID;
        }
        Ref<ObjNode> c = ContentOf(n);
        return AppendRef(c.get(), kAAFPropID_ContentStorage_Mobs, mob);
    }
    STDMETHODIMP RemoveMob(IAAFMob* mob) override
    {
        if (!mob)
            return aafres::kNullParameter;
        ObjNode* m = OwnObject(mob, n->ctx);
        auto mobs = Mobs();
        for (std::size_t i = 0; i < mobs.size(); ++i)
            if (mobs[i].get() == m)
                return RemoveRefAt(ContentOf(n).get(), kAAFPropID_ContentStorage_Mobs, static_cast<aafUInt32>(i));
        return aafres::kMobNotFound;
    }
    STDMETHODIMP CountIdentifications(aafUInt32* out) override
    {
        return CountRefs(n, kAAFPropID_Header_IdentificationList, out);
    }
    STDMETHODIMP GetIdentificationAt(aafUInt32 index, IAAFIdentification** out) override
    {
        return RefAtAs(n, kAAFPropID_Header_IdentificationList, index, out);
    }
    STDMETHODIMP GetLastIdentification(IAAFIdentification** out) override
    {
        aafUInt32 count = 0;
        CountIdentifications(&count);
        // Without this test, count - 1 on an empty list would wrap round to the largest unsigned
        // index.
        if (!count)
            return aafres::kPropertyNotPresent;
        return GetIdentificationAt(count - 1, out);
    }
    std::vector<Ref<ObjNode>> EssenceData() const
    {
        Ref<ObjNode> c = ContentOf(n);
        return c ? RefsOf(c.get(), kAAFPropID_ContentStorage_EssenceData) : std::vector<Ref<ObjNode>>{};
    }
    STDMETHODIMP LookupEssenceData(aafMobID_constref id, IAAFEssenceData** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        Ref<ObjNode> d = FindByMobID(EssenceData(), kAAFPropID_EssenceData_MobID, id);
        return d ? d->Give(out) : aafres::kMobNotFound;
    }
    // One essence data per file mob, and that mob must be in the file.
    STDMETHODIMP AddEssenceData(IAAFEssenceData* data) override
    {
        if (!data)
            return aafres::kNullParameter;
        ObjNode* d = OwnObject(data, n->ctx);
        if (!d)
            return aafres::kWrongObjectKind;
        // The ID is the one SetFileMob stores, so essence data must be given its file mob before
        // it is added here.
        aafMobID_t id{};
        if (FAILED(GetPlain(d, kAAFPropID_EssenceData_MobID, &id, sizeof id)))
            return aafres::kNotInitialized;
        IAAFEssenceData* existing = nullptr;
        // At most one essence data may carry a given mob ID. The reference from a successful
        // lookup is dropped before the duplicate is reported.
        if (SUCCEEDED(LookupEssenceData(id, &existing))) {
            existing->Release();
            return aafres::kDuplicateMobID;
        }
        IAAFMob* mob = nullptr;
        // The mob has to be added with AddMob before its essence data; if it is not there, the
        // lookup's error goes back to the caller. Only its presence matters, so the reference is
        // released at once.
        if (HRESULT hr = LookupMob(id, &mob); FAILED(hr))
            return hr;
        mob->Release();
        return AppendRef(ContentOf(n).get(), kAAFPropID_ContentStorage_EssenceData, data);
    }
    STDMETHODIMP EnumEssenceData(IEnumAAFEssenceData** out) override
    {
        Ref<ObjNode> c = ContentOf(n);
        return EnumRefs<IAAFEssenceData>(c.get(), kAAFPropID_ContentStorage_EssenceData, out);
    }
};

// AUIDs of a set property handed out into a caller's array.
HRESULT GetAUIDs(const ObjNode* n, const aafUID_t& pid, aafUInt32 max, aafUID_t* out)
{
    if (!out)
        return aafres::kNullParameter;
    Bytes b;
    HRESULT hr = GetBytes(n, pid, b);
    // A property that is absent counts as an empty set and gives S_OK; only other errors are
    // passed on.
    if (hr == aafres::kPropertyNotPresent)
        b.clear();
    else if (FAILED(hr))
        return hr;
    // The limit max counts AUIDs while the stored data is in bytes. Three AUIDs take 48 bytes, so
    // max 2 allows only 32 and gives kSmallBuffer with nothing copied. The widening to size_t
    // keeps the product from wrapping in 32 bits.
    if (std::size_t{max} * sizeof(aafUID_t) < b.size())
        return aafres::kSmallBuffer;
    if (!b.empty())
        std::memcpy(out, b.data(), b.size());
    return S_OK;
}

HRESULT CountAUIDs(const ObjNode* n, const aafUID_t& pid, aafUInt32* out)
{
    HRESULT hr = CountArray<aafUID_t>(n, pid, out);
    // An absent set is reported as having no members, which matches what GetAUIDs does for the
    // same property.
    if (hr == aafres::kPropertyNotPresent) {
        *out = 0;
        return S_OK;
    }
    return hr;
}

// Adds an AUID to a set property; one already present answers `present` and changes nothing.
HRESULT AddToAUIDSet(ObjNode* n, const aafUID_t& pid, const aafUID_t& id, HRESULT present)
{
    aafUInt32 count = 0;
    if (HRESULT hr = CountAUIDs(n, pid, &count); FAILED(hr))
        return hr;
    // One place more than the set holds, for the new member. It also means the vector is never
    // empty, so data() is a valid pointer for GetAUIDs even when the count is 0.
    std::vector<aafUID_t> all(count + 1);
    if (HRESULT hr = GetAUIDs(n, pid, count, all.data()); FAILED(hr))
        return hr;
    for (aafUInt32 i = 0; i < count; ++i)
        if (all[i] == id)
            return present;
    // The new AUID goes last and the whole array is written back. For a property that was absent
    // the count is 0, so this stores an array with one member.
    all[count] = id;
    return SetArray(n, pid, count + 1, all.data());
}

struct Header2Facet final : Facet<IAAFHeader2, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(OperationalPattern, aafUID_t, aafUID_constref, kAAFPropID_Header_OperationalPattern)
    STDMETHODIMP CountEssenceContainers(aafUInt32* out) override { return CountAUIDs(n, kAAFPropID_Header_EssenceContainers, out); }
    STDMETHODIMP GetEssenceContainers(aafUInt32 max, aafUID_t* out) override
    {
        return GetAUIDs(n, kAAFPropID_Header_EssenceContainers, max, out);
    }
    STDMETHODIMP CountDescriptiveSchemes(aafUInt32* out) override { return CountAUIDs(n, kAAFPropID_Header_DescriptiveSchemes, out); }
    STDMETHODIMP GetDescriptiveSchemes(aafUInt32 max, aafUID_t* out) override
    {
        return GetAUIDs(n, kAAFPropID_Header_DescriptiveSchemes, max, out);
    }
    // A set: a scheme already present is not added twice.
    STDMETHODIMP AddDescriptiveScheme(aafUID_constref scheme) override
    {
        // A repeated scheme is reported to the caller as kDuplicateDefinition, unlike a repeated
        // container label, which counts as success.
        return AddToAUIDSet(n, kAAFPropID_Header_DescriptiveSchemes, scheme, aafres::kDuplicateDefinition);
    }
};

// Essence-container labels for the preface and partition packs of KLV files: a set.
struct HeaderMXFFacet final : Facet<IAAFHeaderMXF, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP RegisterEssenceContainerLabel(aafUID_constref label) override
    {
        // Passing S_OK for a label already present makes registering repeatable: a caller may
        // register the same label again and need not ask first whether it is there.
        return AddToAUIDSet(n, kAAFPropID_Header_EssenceContainers, label, S_OK);
    }
};

struct EssenceDataFacet final : Facet<IAAFEssenceData, ObjNode> {
    using Facet::Facet;
    // The accessor is made for each call from the node and the property ID and then dropped, so
    // the facet itself holds no stream state.
    StreamProperty Data() const { return {n, kAAFPropID_EssenceData_Data}; }
    STDMETHODIMP Initialize(IAAFSourceMob* mob) override { return SetFileMob(mob); }
    STDMETHODIMP Write(aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* written) override { return Data().Write(bytes, buffer, written); }
    STDMETHODIMP Read(aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* read) override { return Data().Read(bytes, buffer, read); }
    STDMETHODIMP SetPosition(aafPosition_t offset) override { return Data().SetPosition(offset); }
    STDMETHODIMP GetPosition(aafPosition_t* out) override { return Data().GetPosition(out); }
    STDMETHODIMP GetSize(aafLength_t* out) override { return Data().GetSize(out); }
    STDMETHODIMP SetFileMob(IAAFSourceMob* mob) override
    {
        if (!mob)
            return aafres::kNullParameter;
        ObjNode* m = OwnObject(mob, n->ctx);
        // Only a source mob may be the file mob; a null node and a mob of another class give the
        // same error.
        if (!m || !m->cls->IsA(kAAFClassID_SourceMob))
            return aafres::kWrongObjectKind;
        aafMobID_t id{};
        if (FAILED(GetPlain(m, kAAFPropID_Mob_MobID, &id, sizeof id)))
            return aafres::kNotInitialized;
        Data().Get();
        // The link to the mob is a copy of its ID, not a reference. GetFileMob searches for that
        // ID each time, so giving the mob another ID later breaks the link until SetFileMob is
        // called again.
        return SetPlain(n, kAAFPropID_EssenceData_MobID, &id, sizeof id);
    }
    STDMETHODIMP GetFileMob(IAAFSourceMob** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        aafMobID_t id{};
        if (HRESULT hr = GetPlain(n, kAAFPropID_EssenceData_MobID, &id, sizeof id); FAILED(hr))
            return hr;
        IAAFHeader* header = nullptr;
        // The mob is looked up through the file's header, so a context without a header cannot
        // find one and answers kMobNotFound.
        if (!n->ctx->header || FAILED(n->ctx->header->Give(&header)))
            return aafres::kMobNotFound;
        IAAFMob* mob = nullptr;
        HRESULT hr = header->LookupMob(id, &mob);
        header->Release();
        if (FAILED(hr))
            return hr;
        // LookupMob finds any kind of mob, so asking for the source mob interface is also the test
        // that the mob is of the right class.
        hr = mob->QueryInterface(IID_IAAFSourceMob, reinterpret_cast<void**>(out));
        // QueryInterface has given the caller a reference of its own, so the one from the lookup
        // is released whether or not the query succeeded.
        mob->Release();
        return hr;
    }
    AAF_PLAIN_GET(GetFileMobID, aafMobID_t, kAAFPropID_EssenceData_MobID)
};

struct EssenceData2Facet final : Facet<IAAFEssenceData2, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP GetPlainEssenceData(aafUInt32, IAAFEssenceData** out) override { return n->Give(out); }
};

struct EssenceDataExFacet final : Facet<IAAFEssenceDataEx, ObjNode> {
    using Facet::Facet;
    // Works like Data in EssenceDataFacet but on the sample index property, so these methods do
    // not touch the essence bytes.
    StreamProperty Index() const { return {n, kAAFPropID_EssenceData_SampleIndex}; }
    STDMETHODIMP WriteSampleIndex(aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* written) override
    {
        return Index().Write(bytes, buffer, written);
    }
    STDMETHODIMP ReadSampleIndex(aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* read) override
    {
        return Index().Read(bytes, buffer, read);
    }
    STDMETHODIMP SetSampleIndexPosition(aafPosition_t offset) override { return Index().SetPosition(offset); }
    STDMETHODIMP GetSampleIndexPosition(aafPosition_t* out) override { return Index().GetPosition(out); }
    STDMETHODIMP GetSampleIndexSize(aafLength_t* out) override { return Index().GetSize(out); }
};

// The sample index of the file's essence read as the index table it holds:
// answers only for that essence and only when its index holds at least one
// well-formed segment, so that a reader falls back on the stream's bytes otherwise.
struct EssenceIndexFacet final : Facet<IAAFEssenceIndexMXF, ObjNode> {
    using Facet::Facet;
    // Shared first step of the three methods below. It parses the index again on each call, so
    // they see the property as it is now, and on success the list has at least one segment.
    HRESULT Segments(std::vector<klv::IndexSegment>& out) const
    {
        if (!n->ctx || !IsFileEssence(*n->ctx, n))
            return aafres::kEndOfData;
        ValuePtr v = n->Find(kAAFPropID_EssenceData_SampleIndex);
        // The tests run in this order because each relies on the one before: the value must exist
        // and hold its bytes itself, with no backing, before they can be parsed. Every failure
        // gives the same kEndOfData, so a caller needs one check to fall back.
        if (!v || v->backing || !klv::ReadIndexSegments(v->bytes, out) || out.empty())
            return aafres::kEndOfData;
        return S_OK;
    }
    STDMETHODIMP GetEditUnitCount(aafInt64* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        std::vector<klv::IndexSegment> segments;
        if (HRESULT hr = Segments(segments); FAILED(hr))
            return hr;
        // Durations are the file's numbers: a sum past the largest count answers that count.
        aafInt64 count = 0;
        // Segments with a zero or negative duration are skipped: durations 100, -1 and 50 give
        // 150. The comparison is with the room left above count, since adding first could overflow
        // before the limit was noticed.
        for (const auto& s : segments)
            if (s.duration > 0)
                count = s.duration > std::numeric_limits<aafInt64>::max() - count ? std::numeric_limits<aafInt64>::max()
                                                                                  : count + s.duration;
        *out = count;
        return S_OK;
    }
    STDMETHODIMP GetEditUnitByteCount(aafUInt32* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        std::vector<klv::IndexSegment> segments;
        if (HRESULT hr = Segments(segments); FAILED(hr))
            return hr;
        *out = segments.front().byteCount;
        return S_OK;
    }
    // Entries of consecutive edit units from start, up to the first one no segment lists.
    STDMETHODIMP GetIndexEntries(aafInt64 start, aafUInt32 count, aafMXFIndexEntry_t* out, aafUInt32* read) override
    {
        if (!out || !read)
            return aafres::kNullParameter;
        std::vector<klv::IndexSegment> segments;
        if (HRESULT hr = Segments(segments); FAILED(hr))
            return hr;
        *read = 0;
        // The read count is also the index of the next place in out, so it always equals the
        // number of entries filled. Stopping early is still S_OK: if no segment lists start
        // itself, the caller gets a count of 0.
        while (*read < count) {
            // Stops before start + *read would pass the largest signed value. With start at that
            // maximum, the first unit is still looked up and the second ends the loop.
            if (start > std::numeric_limits<aafInt64>::max() - static_cast<aafInt64>(*read))
                break;
            const aafInt64 unit = start + *read;
            // A segment with start 100 and 25 entries covers units 100 to 124. The test against
            // the start comes first, so the difference is not negative. It is taken in unsigned
            // arithmetic because a very low start could overflow a signed subtraction. Where
            // segments overlap, the first in the list is used.
            auto s = std::find_if(segments.begin(), segments.end(), [&](const klv::IndexSegment& s) {
                return unit >= s.start &&
                       static_cast<std::uint64_t>(unit) - static_cast<std::uint64_t>(s.start) < s.entryCount;
            });
            if (s == segments.end())
                break;
            // The place of the unit within its segment, times the length of one entry: unit 110 in
            // a segment that starts at 100 with 11-byte entries lies 110 bytes in. The stored
            // entry length is used as the step because entries may be longer than the 11 bytes
            // read below.
            const std::uint8_t* e = s->entries + static_cast<std::size_t>(static_cast<std::uint64_t>(unit) -
                                                                          static_cast<std::uint64_t>(s->start)) *
                                                     s->entryLength;
            aafMXFIndexEntry_t& entry = out[*read];
            entry = {};
            // The two offsets are signed, so the byte FF must be read as -1 and not 255.
            entry.temporalOffset = static_cast<aafInt8>(e[0]);
            entry.keyFrameOffset = static_cast<aafInt8>(e[1]);
            entry.flags = e[2];
            // The stream offset is stored with its highest byte first, in the eight bytes after
            // the two offsets and the flags.
            entry.streamOffset = klv::GetBE(e + 3, 8);
            ++*read;
        }
        return S_OK;
    }
};

// ---- definitions ---------------------------------------------------------

// Initialisation shared by the definitions: identification, name, description.
HRESULT InitDef(ObjNode* n, aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr description)
{
    // The name is checked before anything is stored, so a null name leaves the definition
    // unchanged.
    if (!name)
        return aafres::kNullParameter;
    if (HRESULT hr = SetPlain(n, kAAFPropID_DefinitionObject_Identification, &id, sizeof id); FAILED(hr))
        return hr;
    if (HRESULT hr = SetText(n, kAAFPropID_DefinitionObject_Name, name); FAILED(hr))
        return hr;
    // The description is optional: null succeeds and leaves whatever description the object
    // already has.
    return description ? SetText(n, kAAFPropID_DefinitionObject_Description, description) : S_OK;
}

struct DefObjectFacet final : Facet<IAAFDefObject, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GET(GetAUID, aafUID_t, kAAFPropID_DefinitionObject_Identification)
    STDMETHODIMP GetNameBufLen(aafUInt32* p) override { return GetTextLen(n, kAAFPropID_DefinitionObject_Name, p); }
    STDMETHODIMP GetName(aafCharacter* p, aafUInt32 size) override { return GetText(n, kAAFPropID_DefinitionObject_Name, p, size); }
};

// Data kinds: the SMPTE identifier and its legacy twin are one kind.
struct DataKind {
    // The first member is the identifier that Canonical answers with; the second is the other
    // identifier accepted for the same kind.
    aafUID_t a, b;
};
const DataKind kPictureKind{kAAFDataDef_Picture, kAAFDataDef_LegacyPicture};
const DataKind kSoundKind{kAAFDataDef_Sound, kAAFDataDef_LegacySound};
const DataKind kTimecodeKind{kAAFDataDef_Timecode, kAAFDataDef_LegacyTimecode};
// A kind with a single identifier has it in both places, so IsKind can make the same two
// comparisons for all kinds.
const DataKind kMatteKind{kAAFDataDef_Matte, kAAFDataDef_Matte};
const DataKind kPictureWithMatteKind{kAAFDataDef_PictureWithMatte, kAAFDataDef_PictureWithMatte};
const DataKind kEdgecodeKind{kAAFDataDef_Edgecode, kAAFDataDef_Edgecode};
const DataKind kDescriptiveKind{kAAFDataDef_DescriptiveMetadata, kAAFDataDef_DescriptiveMetadata};

HRESULT IsKind(const ObjNode* n, const DataKind& k, aafBoolean_t* out)
{
    if (!out)
        return aafres::kNullParameter;
    aafUID_t id = DefId(n);
    *out = (id == k.a || id == k.b) ? 1 : 0;
    return S_OK;
}

// One kind for both identifiers of a pair; otherwise the identifier itself.
aafUID_t Canonical(const aafUID_t& id)
{
    // Only the pairs whose two identifiers differ need to be listed. kAAFDataDef_LegacySound
    // becomes kAAFDataDef_Sound, while a matte identifier comes back unchanged.
    for (const DataKind* k : {&kPictureKind, &kSoundKind, &kTimecodeKind})
        if (id == k->b)
            return k->a;
    return id;
}

bool ConvertsTo(const aafUID_t& from, const aafUID_t& to)
{
    // Both sides are reduced to one identifier first, so a legacy picture converts to a picture
    // and back. The extra case works one way only: picture with matte converts to picture, but
    // picture does not convert to picture with matte.
    aafUID_t f = Canonical(from), t = Canonical(to);
    return f == t || (f == kAAFDataDef_PictureWithMatte && t == kAAFDataDef_Picture);
}

struct DataDefFacet final : Facet<IAAFDataDef, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr desc) override
    {
        return InitDef(n, id, name, desc);
    }
    STDMETHODIMP IsPictureKind(aafBoolean_t* p) override { return IsKind(n, kPictureKind, p); }
    STDMETHODIMP IsMatteKind(aafBoolean_t* p) override { return IsKind(n, kMatteKind, p); }
    STDMETHODIMP IsPictureWithMatteKind(aafBoolean_t* p) override { return IsKind(n, kPictureWithMatteKind, p); }
    STDMETHODIMP IsSoundKind(aafBoolean_t* p) override { return IsKind(n, kSoundKind, p); }
    STDMETHODIMP IsTimecodeKind(aafBoolean_t* p) override { return IsKind(n, kTimecodeKind, p); }
    STDMETHODIMP IsDataDefOf(IAAFDataDef* other, aafBoolean_t* out) override
    {
        // Equality after reduction, so the two identifiers of a pair count as the same definition.
        // No conversion is considered here.
        return Compare(other, out, [](const aafUID_t& a, const aafUID_t& b) { return Canonical(a) == Canonical(b); });
    }
    STDMETHODIMP DoesDataDefConvertTo(IAAFDataDef* other, aafBoolean_t* out) override
    {
        return Compare(other, out, [](const aafUID_t& a, const aafUID_t& b) { return ConvertsTo(a, b); });
    }
    STDMETHODIMP DoesDataDefConvertFrom(IAAFDataDef* other, aafBoolean_t* out) override
    {
        // The arguments are swapped, which asks whether the other definition converts to this one.
        return Compare(other, out, [](const aafUID_t& a, const aafUID_t& b) { return ConvertsTo(b, a); });
    }
    // Common part of the three comparisons: it checks the pointers, resolves the other definition
    // in this object's context and stores the outcome of the test. The test gets this object's ID
    // first and the other's second, and that order matters for the conversions.
    template <typename F>
    HRESULT Compare(IAAFDataDef* other, aafBoolean_t* out, F test)
    {
        if (!other || !out)
            return aafres::kNullParameter;
        ObjNode* o = DefNodeOf(other, n->ctx);
        if (!o)
            return aafres::kWrongObjectKind;
        *out = test(DefId(n), DefId(o)) ? 1 : 0;
        return S_OK;
    }
};

struct DataDef2Facet final : Facet<IAAFDataDef2, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP IsEdgecodeKind(aafBoolean_t* p) override { return IsKind(n, kEdgecodeKind, p); }
    STDMETHODIMP IsDescriptiveMetadataKind(aafBoolean_t* p) override { return IsKind(n, kDescriptiveKind, p); }
};

struct ContainerDefFacet final : Facet<IAAFContainerDef, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr desc) override
    {
        return InitDef(n, id, name, desc);
    }
};

struct InterpolationDefFacet final : Facet<IAAFInterpolationDef, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr desc) override
    {
        return InitDef(n, id, name, desc);
    }
};

struct OperationDefFacet final : Facet<IAAFOperationDef, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr desc) override
    {
        return InitDef(n, id, name, desc);
    }
    STDMETHODIMP GetDataDef(IAAFDataDef** out) override
    {
        return GetDefAs(n, kAAFPropID_OperationDefinition_DataDefinition, DefKind::Data, out);
    }
    STDMETHODIMP SetDataDef(IAAFDataDef* def) override
    {
        return SetDefRef(n, kAAFPropID_OperationDefinition_DataDefinition, DefKind::Data, def);
    }
    STDMETHODIMP IsTimeWarp(aafBoolean_t* p) override
    {
        if (!p)
            return aafres::kNullParameter;
        std::int64_t x = 0;
        HRESULT hr = GetInt(n, kAAFPropID_OperationDefinition_IsTimeWarp, x);
        *p = SUCCEEDED(hr) && x ? 1 : 0;
        // A definition that does not have the property is not a time warp, and that is a normal
        // answer. For any other read error the output is still set to 0, but the error is
        // returned.
        return hr == aafres::kPropertyNotPresent ? S_OK : hr;
    }
    AAF_INT_SET(SetIsTimeWarp, aafBoolean_t, kAAFPropID_OperationDefinition_IsTimeWarp)
    AAF_INT_GETSET(NumberInputs, aafInt32, kAAFPropID_OperationDefinition_NumberInputs)
};

struct ParameterDefFacet final : Facet<IAAFParameterDef, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(aafUID_constref id, aafCharacter_constptr name, aafCharacter_constptr desc, IAAFTypeDef* type) override
    {
        if (!type)
            return aafres::kNullParameter;
        // The type is resolved before InitDef runs, so a type that cannot be used leaves the
        // definition without a half-finished identity.
        const TypeDef* t = TypeOfNode(type, n->ctx);
        if (!t)
            return aafres::kWrongObjectKind;
        if (HRESULT hr = InitDef(n, id, name, desc); FAILED(hr))
            return hr;
        // Only the type's ID is stored. GetTypeDefinition and ParameterType look it up in the
        // dictionary each time they need the type itself.
        return SetPlain(n, kAAFPropID_ParameterDefinition_Type, &t->id, sizeof t->id);
    }
    STDMETHODIMP GetTypeDefinition(IAAFTypeDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        aafUID_t id{};
        if (HRESULT hr = GetPlain(n, kAAFPropID_ParameterDefinition_Type, &id, sizeof id); FAILED(hr))
            return hr;
        // The ID may be stored while the dictionary has no type for it, so this lookup can fail
        // even after the property was read.
        const TypeDef* t = n->ctx->dict.Type(id);
        if (!t)
            return aafres::kNoSuchDefinition;
        Ref<Node> node(NewTypeDefNode(n->ctx, t));
        return node->Give(out);
    }
};

// ---- parameters ----------------------------------------------------------

const TypeDef* ParameterType(const ObjNode* paramDef)
{
    // Null covers both a definition with no type property and a type the dictionary does not have.
    // CheckIndirect turns that null into kNullParameter, while the parameter's GetTypeDefinition
    // reports kNoSuchDefinition.
    aafUID_t id{};
    if (FAILED(GetPlain(paramDef, kAAFPropID_ParameterDefinition_Type, &id, sizeof id)))
        return nullptr;
    return paramDef->ctx->dict.Type(id);
}

struct ParameterFacet final : Facet<IAAFParameter, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP GetParameterDefinition(IAAFParameterDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        Ref<ObjNode> d;
        if (HRESULT hr = GetDefRef(n, kAAFPropID_Parameter_Definition, DefKind::Parameter, d); FAILED(hr))
            return hr;
        return d->Give(out);
    }
    STDMETHODIMP GetTypeDefinition(IAAFTypeDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // A parameter does not store its type. The path goes from the parameter to its definition
        // and from there to the type, and each step has its own error.
        Ref<ObjNode> d;
        if (HRESULT hr = GetDefRef(n, kAAFPropID_Parameter_Definition, DefKind::Parameter, d); FAILED(hr))
            return hr;
        const TypeDef* t = ParameterType(d.get());
        if (!t)
            return aafres::kNoSuchDefinition;
        Ref<Node> node(NewTypeDefNode(n->ctx, t));
        return node->Give(out);
    }
};

struct ConstantValueFacet final : Facet<IAAFConstantValue, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFParameterDef* def, aafUInt32 size, aafDataBuffer_t value) override
    {
        if (!def)
            return aafres::kNullParameter;
        ObjNode* d = DefNodeOf(def, n->ctx);
        if (!d)
            return aafres::kWrongObjectKind;
        // The value is checked against the type of the definition passed in, as the object's own
        // reference is not set yet. Storing the value first means that a wrong size also leaves
        // the definition reference unset.
        if (HRESULT hr = SetIndirect(n, kAAFPropID_ConstantValue_Value, ParameterType(d), size, value); FAILED(hr))
            return hr;
        // The same property ParameterFacet reads, so a constant value answers
        // GetParameterDefinition and GetTypeDefinition from what is set here.
        return SetDefRef(n, kAAFPropID_Parameter_Definition, DefKind::Parameter, def);
    }
    STDMETHODIMP GetValue(aafUInt32 size, aafDataBuffer_t p, aafUInt32* read) override
    {
        return IndirectGet(n, kAAFPropID_ConstantValue_Value, size, p, read);
    }
    STDMETHODIMP GetValueBufLen(aafUInt32* p) override { return IndirectLen(n, kAAFPropID_ConstantValue_Value, p); }
};

struct VaryingValueFacet final : Facet<IAAFVaryingValue, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize(IAAFParameterDef* def, IAAFInterpolationDef* interp) override
    {
        // Both definitions are required and are checked together, so a missing interpolation does
        // not leave the parameter definition set alone. This must run before any control point is
        // initialised with this object, because the point takes its type from the definition set
        // here.
        if (!def || !interp)
            return aafres::kNullParameter;
        if (HRESULT hr = SetDefRef(n, kAAFPropID_Parameter_Definition, DefKind::Parameter, def); FAILED(hr))
            return hr;
        return SetDefRef(n, kAAFPropID_VaryingValue_Interpolation, DefKind::Interpolation, interp);
    }
    STDMETHODIMP AddControlPoint(IAAFControlPoint* p) override
    {
        // The point goes to the end of the list and its time is not looked at, so
        // GetControlPointAt gives points in the order they were added.
        return AppendRef(n, kAAFPropID_VaryingValue_PointList, p);
    }
    STDMETHODIMP GetControlPoints(IEnumAAFControlPoints** out) override
    {
        return EnumRefs<IAAFControlPoint>(n, kAAFPropID_VaryingValue_PointList, out);
    }
    STDMETHODIMP CountControlPoints(aafUInt32* out) override { return CountRefs(n, kAAFPropID_VaryingValue_PointList, out); }
    STDMETHODIMP GetControlPointAt(aafUInt32 i, IAAFControlPoint** out) override
    {
        return RefAtAs(n, kAAFPropID_VaryingValue_PointList, i, out);
    }
    STDMETHODIMP GetInterpolationDefinition(IAAFInterpolationDef** out) override
    {
        return GetDefAs(n, kAAFPropID_VaryingValue_Interpolation, DefKind::Interpolation, out);
    }
};

struct ControlPointFacet final : Facet<IAAFControlPoint, ObjNode> {
    using Facet::Facet;
    // The varying value is used only to find the type of the data; the point is not attached to
    // it. The caller does that with a separate call to AddControlPoint.
    STDMETHODIMP Initialize(IAAFVaryingValue* vv, const aafRational_t& time, aafUInt32 size, aafDataBuffer_t value) override
    {
        if (!vv)
            return aafres::kNullParameter;
        ObjNode* v = OwnObject(vv, n->ctx);
        if (!v)
            return aafres::kWrongObjectKind;
        Ref<ObjNode> d;
        // Fails when the varying value has no parameter definition yet, since the type of the
        // point's value would then be unknown.
        if (HRESULT hr = GetDefRef(v, kAAFPropID_Parameter_Definition, DefKind::Parameter, d); FAILED(hr))
            return hr;
        // The bytes must suit the parameter's type, just as for a constant value. The time is
        // stored last, so a value that is refused leaves the point's time as it was.
        if (HRESULT hr = SetIndirect(n, kAAFPropID_ControlPoint_Value, ParameterType(d.get()), size, value); FAILED(hr))
            return hr;
        return SetPlain(n, kAAFPropID_ControlPoint_Time, &time, sizeof time);
    }
    AAF_PLAIN_GET(GetTime, aafRational_t, kAAFPropID_ControlPoint_Time)
    STDMETHODIMP GetValueBufLen(aafUInt32* p) override { return IndirectLen(n, kAAFPropID_ControlPoint_Value, p); }
    STDMETHODIMP GetValue(aafUInt32 size, aafDataBuffer_t p, aafUInt32* read) override
    {
        return IndirectGet(n, kAAFPropID_ControlPoint_Value, size, p, read);
    }
};

} // namespace

// MakeFacet searches this table before the others. One class may have several rows, one for each
// interface, and a base-class row also serves its derived classes: a constant value answers
// IAAFParameter through the Parameter row and IAAFConstantValue through its own.
const ObjFacetEntry kObjectFacets[] = {
    AAF_FACET(IAAFObject, InterchangeObject, ObjectFacet),
    AAF_FACET(IAAFTaggedValue, TaggedValue, TaggedValueFacet),
    AAF_FACET(IAAFIdentification, Identification, IdentificationFacet),
    AAF_FACET(IAAFHeader, Header, HeaderFacet),
    AAF_FACET(IAAFHeader2, Header, Header2Facet),
    AAF_FACET(IAAFHeaderMXF, Header, HeaderMXFFacet),
    AAF_FACET(IAAFEssenceData, EssenceData, EssenceDataFacet),
    AAF_FACET(IAAFEssenceData2, EssenceData, EssenceData2Facet),
    AAF_FACET(IAAFEssenceDataEx, EssenceData, EssenceDataExFacet),
    AAF_FACET(IAAFEssenceIndexMXF, EssenceData, EssenceIndexFacet),
    AAF_FACET(IAAFDefObject, DefinitionObject, DefObjectFacet),
    AAF_FACET(IAAFDataDef, DataDefinition, DataDefFacet),
    AAF_FACET(IAAFDataDef2, DataDefinition, DataDef2Facet),
    AAF_FACET(IAAFContainerDef, ContainerDefinition, ContainerDefFacet),
    AAF_FACET(IAAFOperationDef, OperationDefinition, OperationDefFacet),
    AAF_FACET(IAAFParameterDef, ParameterDefinition, ParameterDefFacet),
    AAF_FACET(IAAFInterpolationDef, InterpolationDefinition, InterpolationDefFacet),
    AAF_FACET(IAAFParameter, Parameter, ParameterFacet),
    AAF_FACET(IAAFConstantValue, ConstantValue, ConstantValueFacet),
    AAF_FACET(IAAFVaryingValue, VaryingValue, VaryingValueFacet),
    AAF_FACET(IAAFControlPoint, ControlPoint, ControlPointFacet),
};
// Taken from the table itself, so adding a row needs no change here.
const std::size_t kObjectFacetCount = std::size(kObjectFacets);

// Mob kinds and header content, for the mob group.
aafMobKind_t MobKindOf(const ObjNode* mob)
{
    // KindOf is local to this source, so this function makes it available outside. SearchSource
    // relies on it, so a source search and a header search by kind sort mobs in the same way.
    return KindOf(mob);
}

} // namespace aafimpl
