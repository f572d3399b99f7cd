/*
 * Turns a set of inspected objects into animation objects and passes key, curve and clipboard
 * commands on to them. SetObjects takes references to the inspected objects and rebuilds the map
 * of animation objects, trying the marked parameters first and then whole effects, component
 * hierarchies or property trees. Store puts each finished object in the map under its own hash
 * key, and the map owns it from then on. Commands and queries then walk that map with ForEach:
 * edits run between OpenEvent and CloseEvent, while queries merge the objects' answers into one.
 * The undo objects are created at first use and shared by the animation objects that need them.
 */
#include <tamsk/anim_component_mgr.h>
#include <tamsk/motion_path_anim.h>

#include <corbel/command_maps.h>
#include <corbel/mark_params.h>
#include <corbel/message_box.h>
#include <corbel/meta_curve.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/object_identity.h>
#include <corbel/property.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>
#include <corbel/shape_meta_curve.h>
#include <corbel/udv_hierarchy.h>
#include <corbel/variant.h>
#include <pendra/effects.h>
#include <pendra/prop_tree.h>
#include <platform/inproc.h>
#include <platform/winuser.h>

#include <cfloat>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Capability bits of a component. The excluded bit makes ParseHierarchy skip the component with
// its whole subtree, and the meta-curve bit makes it try a user curve object before it looks at
// the animatable bit.
constexpr USHORT kCapAnimatable = 0x1;
constexpr USHORT kCapExcluded = 0x8;
constexpr USHORT kCapMetaCurve = 0x100;
constexpr ULONG kTreeRequest = 0x5D;
constexpr ULONG kEnumFields = 0x31;
// Bits of an animation object's state. They pick the objects a command touches: Cut wants the key
// bit, RemoveAnimation the animated bit without the expression bit, RemoveExpression the
// expression bit.
constexpr ULONG kStateAnimated = 0x2;
constexpr ULONG kStateKey = 0x4;
constexpr ULONG kStateAtDefault = 0x4000;
constexpr ULONG kStateExpression = 0x10000;
constexpr ULONG kStateExpressionFlag = 0x4000000;

const wchar_t kLockedKeyText[] = L"There is at least one key that is locked. Do you still want to delete it?";
const wchar_t kLockedAnimationText[] = L"Deleting this animation will also delete all locked keys.\nDo you want to continue?";

// Takes the pointer by reference and nulls it, so releasing twice or releasing a face that was
// never obtained does nothing.
template <class T> void ReleaseOf(T*& face)
{
    if (face)
        face->Release();
    face = nullptr;
}

// Whether a hierarchy's animation objects keep default values: a root that
// holds a user-defined-value hierarchy object says so.
int IsFullHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& root)
{
    // The variant goes in holding the class identifier and is read back for an object. A failed
    // call, another type or a null object gives 0, and CreateAnimObj then builds the light kind of
    // hierarchy object.
    CKQVariant value(CLSID_KQUDVHierarchy);
    if (FAILED(hierarchy->GetComponentAttribute(root, KQATTR_UDVHierarchy, value)))
        return 0;
    const KQVARIANT& read = value.Get();
    return read.vt == VT_UNKNOWN && read.punkVal ? 1 : 0;
}

// The object's component hierarchy: that of the wrapped object when it is a wrapper.
HRESULT FindHierarchy(IUnknown* object, IKQComponentHierarchy** hierarchy)
{
    *hierarchy = nullptr;
    void* wrapper = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IKQEffectWrapper, &wrapper)) && wrapper) {
        auto* face = static_cast<IKQObjectWrapper*>(wrapper);
        void* wrapped = nullptr;
        HRESULT hr = face->GetInnerObject(IID_IUnknown, &wrapped);
        face->Release();
        // A wrapper that succeeds without handing out an object is turned into E_FAIL, so a
        // missing inner object is never reported as success.
        if (FAILED(hr) || !wrapped)
            return FAILED(hr) ? hr : E_FAIL;
        hr = KqGetInnermostEffectOperator(static_cast<IUnknown*>(wrapped), IID_IKQComponentHierarchy,
                                          reinterpret_cast<void**>(hierarchy));
        // Released only after the hierarchy has been asked for, because the wrapped object must
        // stay alive during that call.
        static_cast<IUnknown*>(wrapped)->Release();
        return hr;
    }
    return KqGetInnermostEffectOperator(object, IID_IKQComponentHierarchy, reinterpret_cast<void**>(hierarchy));
}

} // namespace

CKQAnimComponentMgr::CKQAnimComponentMgr() : m_AnimObjects(10)
{
    m_AnimObjects.InitHashTable(41);
}

CKQAnimComponentMgr::~CKQAnimComponentMgr()
{
    ReleaseOf(m_pAnimationUndo);
    ReleaseOf(m_pAnimUndo);
    ReleaseOf(m_pHierarchyUndo);
    ReleaseInspectedObjects();
    ClearAnimObjects();
}

// Creates the undo object on the first call. A failed creation leaves the member null, so the next
// call tries again. The pointer returned is borrowed: the manager's reference is dropped in the
// destructor, and callers must check for null.
IKQAnimationUndo* CKQAnimComponentMgr::GetAnimationUndo()
{
    if (!m_pAnimationUndo)
        CoCreateInstance(CLSID_KQAnimationUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQAnimationUndo,
                         reinterpret_cast<void**>(&m_pAnimationUndo));
    return m_pAnimationUndo;
}

IKqAnimUndo* CKQAnimComponentMgr::GetAnimUndo()
{
    if (!m_pAnimUndo)
        CoCreateInstance(CLSID_KqAnimUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKqAnimUndo,
                         reinterpret_cast<void**>(&m_pAnimUndo));
    return m_pAnimUndo;
}

// Uses the same class as GetAnimationUndo but a creation call and an interface of its own, so the
// two members are created and released independently.
IKQAnimHierarchyUndo* CKQAnimComponentMgr::GetHierarchyUndo()
{
    if (!m_pHierarchyUndo)
        CoCreateInstance(CLSID_KQAnimationUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQAnimHierarchyUndo,
                         reinterpret_cast<void**>(&m_pHierarchyUndo));
    return m_pHierarchyUndo;
}

// The objects are destroyed first and the map emptied right after. Between the two steps the map
// holds dangling pointers, so nothing may look anything up there.
void CKQAnimComponentMgr::ClearAnimObjects()
{
    ForEach([](CKqBaseAnimObject* object) { KQDestructElements(&object, 1); });
    m_AnimObjects.RemoveAll();
}

void CKQAnimComponentMgr::ReleaseInspectedObjects()
{
    KQPOSITION position = m_InspectedObjects.GetHeadPosition();
    while (position) {
        IUnknown* object = m_InspectedObjects.GetNext(position);
        // Null entries are possible, because SetObjects keeps the nulls of the caller's array.
        if (object)
            object->Release();
    }
    m_InspectedObjects.RemoveAll();
}

// Takes ownership of the object, which must already be initialised so that its hash key is final.
// The caller must not use the pointer afterwards: when the key is taken the new object is deleted
// here and the stored one stays.
void CKQAnimComponentMgr::Store(CKqBaseAnimObject* object)
{
    CKqBaseAnimObject* existing = nullptr;
    void* key = object->GetHashKey();
    // One object per key: a second would be lost from the map and never destroyed.
    if (m_AnimObjects.Lookup(key, existing) && existing) {
        delete object;
        return;
    }
    m_AnimObjects.SetAt(key, object);
}

void CKQAnimComponentMgr::OpenEvent()
{
    if (IKQAnimHierarchyUndo* undo = GetHierarchyUndo())
        undo->OpenComplexEvent();
}

// Tests the member instead of calling the getter, so closing never creates an undo object. Each
// path out of a command that called OpenEvent has to come through here, the cancelled ones
// included.
void CKQAnimComponentMgr::CloseEvent()
{
    if (m_pHierarchyUndo)
        m_pHierarchyUndo->CloseComplexEvent();
}

HRESULT CKQAnimComponentMgr::SetObjects(ULONG count, IUnknown** objects)
{
    // The old set is dropped before the new one is referenced, so the caller needs its own
    // references to the objects it passes. A refused call also leaves the manager empty.
    ReleaseInspectedObjects();
    ClearAnimObjects();
    if (count == 0)
        return S_OK;
    // Refused before anything is held: a count with no array names nothing to read.
    if (!objects)
        return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        if (objects[i])
            objects[i]->AddRef();
        // Nulls are added too, so the list keeps the order and length of the caller's array, and
        // GetInspectedObjects gives the nulls back in place.
        m_InspectedObjects.AddTail(objects[i]);
    }
    return SetAnimationObjects();
}

// Hands out a CoTaskMemAlloc array with one reference per non-null entry; the caller releases the
// entries and frees the array. An empty list is S_OK with 0 and null, and the outputs stay 0 and
// null when memory runs out.
HRESULT CKQAnimComponentMgr::GetInspectedObjects(ULONG* count, IUnknown*** objects)
{
    if (!count || !objects)
        return E_POINTER;
    *count = 0;
    *objects = nullptr;
    const int held = m_InspectedObjects.GetCount();
    if (held == 0)
        return S_OK;
    auto* array = static_cast<IUnknown**>(CoTaskMemAlloc(sizeof(IUnknown*) * static_cast<size_t>(held)));
    if (!array)
        return E_OUTOFMEMORY;
    ULONG i = 0;
    KQPOSITION position = m_InspectedObjects.GetHeadPosition();
    while (position) {
        IUnknown* object = m_InspectedObjects.GetNext(position);
        if (object)
            object->AddRef();
        array[i++] = object;
    }
    *count = i;
    *objects = array;
    return S_OK;
}

// Works in two passes. The first runs when parameters are marked and builds objects for those
// alone. The second builds objects for everything animatable, and runs when nothing is marked or
// when the marks matched nothing in the hierarchies that were met.
HRESULT CKQAnimComponentMgr::SetAnimationObjects()
{
    ClearAnimObjects();
    wchar_t* marks = nullptr;
    if (SUCCEEDED(KQGetMarkedParameters(&marks)) && marks && *marks) {
        bool metHierarchy = false;
        KQPOSITION position = m_InspectedObjects.GetHeadPosition();
        while (position) {
            IUnknown* object = m_InspectedObjects.GetNext(position);
            if (!object)
                continue;
            IKQComponentHierarchy* hierarchy = nullptr;
            if (SUCCEEDED(KqGetInnermostEffectOperator(object, IID_IKQComponentHierarchy,
                                                       reinterpret_cast<void**>(&hierarchy))) &&
                hierarchy) {
                AddMarkedComponents(hierarchy, marks);
                hierarchy->Release();
                metHierarchy = true;
                continue;
            }
            void* properties = nullptr;
            const HRESULT hr = object->QueryInterface(IID_IKQProperties, &properties);
            // An object with neither a hierarchy nor properties ends the whole call with its
            // error. The marks are freed first, and objects stored before this point stay in the
            // map.
            if (FAILED(hr)) {
                CoTaskMemFree(marks);
                return hr;
            }
            AddProperties(static_cast<IKQProperties*>(properties));
            static_cast<IKQProperties*>(properties)->Release();
        }
        CoTaskMemFree(marks);
        // With a hierarchy met and an empty map, the marks belong to something else and the full
        // pass follows. Without any hierarchy the answer is S_OK even if no object was made.
        if (!metHierarchy || m_AnimObjects.GetCount() > 0)
            return S_OK;
    } else if (marks) {
        // An empty mark list is still an allocated string and has to be freed.
        CoTaskMemFree(marks);
    }

    KQPOSITION position = m_InspectedObjects.GetHeadPosition();
    while (position) {
        IUnknown* object = m_InspectedObjects.GetNext(position);
        if (!object)
            continue;
        void* effect = nullptr;
        // An effect that is itself an animation object gets one proxy for the whole of it, and its
        // hierarchy is not parsed.
        if (KQGetInnerMostEffect(object, false, IID_IKQAnimObject, &effect) == S_OK && effect) {
            auto* target = static_cast<IKQAnimObject*>(effect);
            Store(new CKQProxyAnimObject(target));
            target->Release();
            continue;
        }
        IKQComponentHierarchy* hierarchy = nullptr;
        if (FAILED(FindHierarchy(object, &hierarchy)) || !hierarchy) {
            void* tree = nullptr;
            if (SUCCEEDED(object->QueryInterface(IID_IKqPropertyTree, &tree)) && tree) {
                tagKQPropTreeNode* root = nullptr;
                if (SUCCEEDED(static_cast<IKqPropertyTree*>(tree)->GetTreeData(&root, kTreeRequest)) && root) {
                    // The parent links must be set before AddProperties runs, because it climbs
                    // them to find the object that owns a property and to build its path.
                    KqSetPropTreeNodeParent(root);
                    AddProperties(root);
                    KqReleasePropTreeNode(root);
                }
                static_cast<IKqPropertyTree*>(tree)->Release();
            }
            // An object with neither a hierarchy nor a property tree adds nothing and is not an
            // error in this pass.
            continue;
        }
        tagKQComponent root{};
        const HRESULT hr = hierarchy->GetRootComponent(&root);
        if (FAILED(hr)) {
            hierarchy->Release();
            return hr;
        }
        // The result is ignored on purpose of the count below: a hierarchy without animatable
        // parts returns a failure, yet the other inspected objects must still be parsed.
        ParseHierarchy(hierarchy, root, IsFullHierarchy(hierarchy, root));
        hierarchy->Release();
    }
    return m_AnimObjects.GetCount() > 0 ? S_OK : S_FALSE;
}

HRESULT CKQAnimComponentMgr::AddMarkedComponents(IKQComponentHierarchy* hierarchy, const wchar_t* marks)
{
    tagKQComponent root{};
    HRESULT hr = hierarchy->GetRootComponent(&root);
    if (FAILED(hr))
        return hr;
    const int full = IsFullHierarchy(hierarchy, root);
    // The marks are strings laid end to end and closed by an empty one. For "A", "BC" and the
    // closing empty string the pointer moves from 0 to 2 to 5, where it meets the terminator and
    // stops.
    for (const wchar_t* mark = marks; *mark; mark += std::wcslen(mark) + 1) {
        tagKQComponent component{};
        wchar_t* rest = nullptr;
        hr = KQGetComponentFromMarkParameter(hierarchy, mark, &component, &rest);
        // Text left over means the mark was resolved only in part in this hierarchy, so it is
        // skipped just like an unknown mark.
        if (FAILED(hr) || (rest && *rest))
            continue;
        KQComponentHierarchyList list;
        hr = KQGetChildComponent(hierarchy, component, kCapAnimatable, 32, list);
        KQPOSITION position = list.GetHeadPosition();
        while (position) {
            tagComponentHierarchy* pair = list.GetNext(position);
            CKQBaseAnimHierarchy* object = nullptr;
            // A mark on a group yields a pair for each animatable component found under it.
            // S_FALSE means that an existing object took the component, which leaves nothing to
            // store.
            hr = CreateAnimObj(pair->hierarchy, pair->component, full, &object);
            if (hr == S_OK && object)
                Store(object);
        }
        KQFreeComponentList(list);
    }
    return hr;
}

// Walks the component tree depth first and builds objects for its leaves. The tests run in a fixed
// order: excluded, has children, has a nested hierarchy, then the leaf itself. S_OK means that
// something animatable was found in the subtree, a failure that nothing was or that a call failed.
HRESULT CKQAnimComponentMgr::ParseHierarchy(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                            int full)
{
    USHORT capabilities = 0;
    // A failed capability read does not stop the walk here; a leaf reads its capabilities again
    // below and does fail then.
    if (SUCCEEDED(hierarchy->GetComponentCapabilities(component, &capabilities)) && (capabilities & kCapExcluded))
        return E_FAIL;
    tagKQComponent child{};
    if (SUCCEEDED(hierarchy->GetFirstChildComponent(component, &child))) {
        bool any = false;
        do {
            // One success is enough for the parent, but the loop goes on, since each sibling has
            // to add its own objects.
            if (SUCCEEDED(ParseHierarchy(hierarchy, child, full)))
                any = true;
        } while (SUCCEEDED(hierarchy->GetNextSiblingComponent(child, &child)));
        return any ? S_OK : E_FAIL;
    }
    IKQComponentHierarchy* nested = nullptr;
    if (SUCCEEDED(hierarchy->GetNestedHierarchy(component, IID_IKQComponentHierarchy,
                                                reinterpret_cast<void**>(&nested))) &&
        nested) {
        CKQVariant relationship;
        // Only the success of this read counts, not the value: a component that cannot state its
        // nested relationship is not descended into.
        HRESULT hr = hierarchy->GetComponentAttribute(component, KQATTR_NestedRelationship, relationship);
        tagKQComponent nestedRoot{};
        if (SUCCEEDED(hr))
            hr = nested->GetRootComponent(&nestedRoot);
        // The nested hierarchy decides afresh whether its objects keep default values; the outer
        // flag is not handed down.
        if (SUCCEEDED(hr))
            hr = ParseHierarchy(nested, nestedRoot, IsFullHierarchy(nested, nestedRoot));
        nested->Release();
        return hr;
    }
    HRESULT hr = hierarchy->GetComponentCapabilities(component, &capabilities);
    if (FAILED(hr))
        return hr;
    // The curve is reached by turning the component into its property and index and asking the
    // animation for that source. If any step fails, or the curve object refuses to initialise,
    // control falls through to the ordinary animatable test.
    if (capabilities & kCapMetaCurve) {
        void* components = nullptr;
        void* animation = nullptr;
        IKQMetaCurve* curve = nullptr;
        GUID property = GUID_NULL;
        ULONG index = 0;
        if (SUCCEEDED(hierarchy->QueryInterface(IID_IKQPropComponent, &components)) &&
            SUCCEEDED(hierarchy->QueryInterface(IID_IKQAnimation, &animation)) &&
            SUCCEEDED(static_cast<IKQPropComponent*>(components)->GetPropertyID(component, &property, &index))) {
            CKQIndexParam parameters(index);
            static_cast<IKQAnimation*>(animation)->GetSource(property, parameters, IID_IKQMetaCurve,
                                                             reinterpret_cast<void**>(&curve));
        }
        if (components)
            static_cast<IKQPropComponent*>(components)->Release();
        if (animation)
            static_cast<IKQAnimation*>(animation)->Release();
        if (curve) {
            auto* object = new CQBUserAnimObject;
            hr = object->Init(curve);
            curve->Release();
            if (SUCCEEDED(hr)) {
                Store(object);
                return S_OK;
            }
            delete object;
        }
    }
    if (!(capabilities & kCapAnimatable))
        return E_FAIL;
    CKQBaseAnimHierarchy* object = nullptr;
    if (CreateAnimObj(hierarchy, component, full, &object) == S_OK && object)
        Store(object);
    // S_OK says that the component is animatable, not that a new object was stored: CreateAnimObj
    // may have added it to an existing object or failed.
    return S_OK;
}

// Returns S_OK with a new object that the caller must store or delete, S_FALSE with null when an
// existing hierarchy object took the component, or a failure. A hierarchy with an animation proxy
// always gets an object of its own and is tried first.
HRESULT CKQAnimComponentMgr::CreateAnimObj(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                           int full, CKQBaseAnimHierarchy** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* proxy = nullptr;
    if (SUCCEEDED(KQGetSetValueProxy(hierarchy, KQPROXY_AnimSetValue, reinterpret_cast<void**>(&proxy))) && proxy) {
        void* animationProxy = nullptr;
        const HRESULT found = proxy->QueryInterface(IID_IKQAnimationProxy, &animationProxy);
        proxy->Release();
        if (SUCCEEDED(found) && animationProxy) {
            auto* object = new CKQAnimProxyHierarchy;
            const HRESULT hr = object->Init(hierarchy, component, static_cast<IKQAnimationProxy*>(animationProxy));
            static_cast<IKQAnimationProxy*>(animationProxy)->Release();
            if (FAILED(hr)) {
                delete object;
                return hr;
            }
            *out = object;
            return S_OK;
        }
    }
    IKQAnimHierarchyUndo* undo = GetHierarchyUndo();
    // ForEach cannot be left early, so this flag turns the remaining visits into no-ops. Without
    // it several objects could take the same component and each edit would reach it more than
    // once.
    bool taken = false;
    ForEach([&](CKqBaseAnimObject* existing) {
        if (taken || existing->GetAnimObjType() != KQANIMOBJ_HIERARCHY)
            return;
        // Proxy hierarchies bind once; only the undo-keeping kinds take more components.
        if (auto* light = dynamic_cast<CKQLightAnimHierarchy*>(existing))
            taken = light->Init(hierarchy, component, undo) >= 0;
    });
    if (taken)
        return S_FALSE;
    // The full kind derives from the light one, so both can later be found by the cast above and
    // take further components.
    CKQLightAnimHierarchy* object = full ? new CKQAnimHierarchy : new CKQLightAnimHierarchy;
    const HRESULT hr = object->Init(hierarchy, component, undo);
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    *out = object;
    return S_OK;
}

// Properties without animation support are refused with the query's error, while those lacking a
// component hierarchy count as S_OK with nothing added. Otherwise the animatable properties are
// enumerated and grouped by hash key.
HRESULT CKQAnimComponentMgr::AddProperties(IKQProperties* properties)
{
    if (!properties)
        return E_POINTER;
    void* animation = nullptr;
    HRESULT hr = properties->QueryInterface(IID_IKQAnimation, &animation);
    if (FAILED(hr))
        return hr;
    // The interface was queried only to learn whether animation is supported, so its reference is
    // dropped at once.
    static_cast<IKQAnimation*>(animation)->Release();
    IKQComponentHierarchy* hierarchy = nullptr;
    IKQPropComponent* components = nullptr;
    if (FAILED(properties->QueryInterface(IID_IKQComponentHierarchy, reinterpret_cast<void**>(&hierarchy))) ||
        FAILED(properties->QueryInterface(IID_IKQPropComponent, reinterpret_cast<void**>(&components)))) {
        ReleaseOf(hierarchy);
        ReleaseOf(components);
        return S_OK;
    }
    IKQEnumProperties* enumerator = nullptr;
    hr = properties->EnumProperties(&enumerator, kEnumFields);
    if (FAILED(hr) || !enumerator) {
        ReleaseOf(hierarchy);
        ReleaseOf(components);
        return FAILED(hr) ? hr : E_FAIL;
    }
    tagKQComponent root{};
    int full = 0;
    if (SUCCEEDED(hierarchy->GetRootComponent(&root)))
        full = IsFullHierarchy(hierarchy, root);
    IKQAnimHierarchyUndo* undo = GetHierarchyUndo();
    enumerator->Reset();
    for (;;) {
        CKQProperty property(kEnumFields);
        ULONG fetched = 0;
        hr = enumerator->Next(1, property, &fetched);
        // Leaving the loop keeps the enumerator's last code, which becomes the result; by the COM
        // enumerator convention a normal end is S_FALSE, so callers should test with FAILED.
        if (hr != S_OK)
            break;
        tagKqProperty* record = property;
        tagKQComponent component{};
        if ((record->usCapabilities & kCapAnimatable) &&
            SUCCEEDED(components->GetComponent(record->guidDefinition, KQGetIndexPosition(&record->params),
                                               &component))) {
            CKQLightAnimHierarchy* object = full ? new CKQAnimHierarchy : new CKQLightAnimHierarchy;
            if (FAILED(object->Init(hierarchy, component, undo))) {
                delete object;
            } else {
                // The hash key is read from an initialised object, so one is built before the
                // lookup. If a light hierarchy already has that key and accepts the component, the
                // new object is surplus and is deleted; otherwise Store decides whether it is
                // kept.
                CKqBaseAnimObject* existing = nullptr;
                auto* light = m_AnimObjects.Lookup(object->GetHashKey(), existing)
                                  ? dynamic_cast<CKQLightAnimHierarchy*>(existing)
                                  : nullptr;
                if (light && light->Init(hierarchy, component, undo) >= 0)
                    delete object;
                else
                    Store(object);
            }
        }
        KQPropertyClear(record, 1);
    }
    enumerator->Release();
    hierarchy->Release();
    components->Release();
    return hr;
}

// Visits a property tree from the given node down. A node that holds an object is handled through
// that object's properties; a node with an animation state from 1 to 3 is a property of the
// nearest ancestor holding an object, and the state picks the kind of animation object.
HRESULT CKQAnimComponentMgr::AddProperties(tagKQPropTreeNode* node)
{
    if (!node)
        return E_FAIL;
    HRESULT result = E_FAIL;
    if (node->vValue.vt == VT_UNKNOWN && node->vValue.punkVal) {
        IUnknown* object = node->vValue.punkVal;
        void* inner = nullptr;
        void* properties = nullptr;
        // A wrapped object is unwrapped first, so that the properties come from the inner object
        // and not from its wrapper.
        if (SUCCEEDED(object->QueryInterface(IID_IKQObjectWrapper, &inner)) && inner) {
            static_cast<IKQObjectWrapper*>(inner)->GetInnerObject(IID_IKQProperties, &properties);
            static_cast<IKQObjectWrapper*>(inner)->Release();
        } else {
            object->QueryInterface(IID_IKQProperties, &properties);
        }
        if (properties) {
            result = AddProperties(static_cast<IKQProperties*>(properties));
            static_cast<IKQProperties*>(properties)->Release();
        }
    } else if (node->lDISPID != 0 && node->sAnimationState >= 1 && node->sAnimationState <= 3) {
        tagKQPropTreeNode* ownerNode = node->pParent;
        while (ownerNode && !(ownerNode->vValue.vt == VT_UNKNOWN && ownerNode->vValue.punkVal))
            ownerNode = ownerNode->pParent;
        if (ownerNode) {
            IUnknown* owner = ownerNode->vValue.punkVal;
            if (node->sAnimationState == 1) {
                // The names of the ancestors, nearest first, up to the owner's.
                std::wstring path;
                // The node's own name is left out and unnamed ancestors are skipped. The climb
                // ends at a node whose lDISPID is -1 or that has no parent. A node under
                // "Position" under "Shape", the latter with -1, gives "Position.Shape".
                for (tagKQPropTreeNode* at = node; at->lDISPID != -1 && at->pParent;) {
                    at = at->pParent;
                    if (at->pszName) {
                        if (!path.empty())
                            path += L'.';
                        path += at->pszName;
                    }
                }
                if (IKqAnimUndo* undo = GetAnimUndo()) {
                    auto* object = new CKqAnimObject(undo);
                    result = object->Init(node->lDISPID, owner, path.c_str());
                    if (FAILED(result)) {
                        delete object;
                    } else {
                        CKqBaseAnimObject* existing = nullptr;
                        // The type is checked before the static_cast, since the map mixes kinds of
                        // objects. An existing object with this key takes the further property,
                        // and the new one is then deleted.
                        if (m_AnimObjects.Lookup(object->GetHashKey(), existing) && existing &&
                            existing->GetAnimObjType() == KQANIMOBJ_OLE &&
                            static_cast<CKqAnimObject*>(existing)->Init(node->lDISPID, owner, nullptr) >= 0)
                            delete object;
                        else
                            Store(object);
                    }
                } else {
                    result = E_FAIL;
                }
            } else if (node->sAnimationState == 2) {
                auto* object = new CKq3DMotionPathAnimObject;
                result = object->Init(node->lDISPID, owner);
                if (SUCCEEDED(result))
                    Store(object);
                else
                    delete object;
            } else {
                IKqAnim* anim = nullptr;
                // For state 3 the owner itself supplies the curve, and the user animation object
                // is built on that curve rather than on the property.
                if (SUCCEEDED(owner->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(&anim))) && anim) {
                    IKQMetaCurve* curve = nullptr;
                    anim->GetSource(node->lDISPID, IID_IKQMetaCurve, reinterpret_cast<void**>(&curve), 1);
                    auto* object = new CQBUserAnimObject;
                    result = object->Init(curve);
                    ReleaseOf(curve);
                    anim->Release();
                    if (SUCCEEDED(result))
                        Store(object);
                    else
                        delete object;
                }
            }
        }
    }
    // Children are visited whatever became of the node itself, and each overwrites the result.
    // SetAnimationObjects therefore goes by the number of stored objects and not by this value.
    for (USHORT i = 0; node->ppChildren && i < node->usNbChildren; ++i)
        result = AddProperties(node->ppChildren[i]);
    return result;
}

HRESULT CKQAnimComponentMgr::GetState(double t, ULONG* state)
{
    if (!state)
        return E_POINTER;
    // With no objects the output is left untouched, so callers must look for S_FALSE before they
    // read the state.
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    ULONG combined = 0;
    ForEach([&](CKqBaseAnimObject* object) {
        const ULONG bits = object->GetStateEx(t);
        combined |= bits;
        // One object off its keys marks the whole set. Bits 0x2 (animated only) set the flag; 0x6
        // (also on a key) do not. An expression, 0x10000, sets it too unless 0x4000000 comes with
        // it.
        if (!(bits & (kStateAtDefault | kStateKey)) && (!(bits & kStateExpression) || !(bits & kStateExpressionFlag)))
            combined |= KQANIMMGR_STATE_NOTATKEY;
    });
    *state = combined;
    return S_OK;
}

void CKQAnimComponentMgr::SetKey(double t, tagKQAnim_SetKeyType type)
{
    if (m_AnimObjects.GetCount() == 0)
        return;
    OpenEvent();
    CKqBaseAnimObject* first = nullptr;
    ForEach([&](CKqBaseAnimObject* object) {
        // The first object visited opens the brace before its own key is set, and the same object
        // closes it after the last one, so the keys of all objects fall inside one brace.
        if (!first) {
            first = object;
            first->OpenBrace();
        }
        object->SetKeyEx(t, type);
    });
    if (first)
        first->CloseBrace();
    CloseEvent();
}

void CKQAnimComponentMgr::SetCurveType(unsigned int type)
{
    OpenEvent();
    ForEach([&](CKqBaseAnimObject* object) { object->SetCurveType(type); });
    CloseEvent();
}

void CKQAnimComponentMgr::RemoveKey(double t)
{
    OpenEvent();
    bool locked = false;
    // Asks about the single time t, and looks at all objects before any key goes, so the user is
    // asked once and Cancel leaves the keys as they were.
    ForEach([&](CKqBaseAnimObject* object) { locked = locked || object->IsKeyLocked(t, t, 0, 0); });
    if (locked && KQMessageBox(kLockedKeyText, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        // The event is already open at the question, so the cancelled path has to close it as
        // well.
        CloseEvent();
        return;
    }
    ForEach([&](CKqBaseAnimObject* object) { object->RemoveKey(t); });
    CloseEvent();
}

void CKQAnimComponentMgr::RemoveAnimation(double t)
{
    OpenEvent();
    // Objects driven by an expression are left to RemoveExpression. Collecting the candidates
    // first lets the question below be settled before the first animation is removed.
    std::vector<CKqBaseAnimObject*> candidates;
    ForEach([&](CKqBaseAnimObject* object) {
        const ULONG bits = object->GetStateEx(t);
        if ((bits & kStateAnimated) && !(bits & kStateExpression))
            candidates.push_back(object);
    });
    for (CKqBaseAnimObject* object : candidates) {
        double first = 0;
        double last = 0;
        if (object->GetFirstKey(&first) && object->GetLastKey(&last) && object->IsKeyLocked(first, last, 0, 0)) {
            if (KQMessageBox(kLockedAnimationText, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
                CloseEvent();
                return;
            }
            // One confirmation covers all candidates, so the search stops at the first object with
            // a locked key between its first and last key.
            break;
        }
    }
    for (CKqBaseAnimObject* object : candidates)
        object->RemoveAnimation(t);
    CloseEvent();
}

void CKQAnimComponentMgr::RemoveExpression(double t)
{
    OpenEvent();
    ForEach([&](CKqBaseAnimObject* object) {
        // Removal goes through the same call as for keyed animation; the expression bit alone
        // selects the objects.
        if (object->GetStateEx(t) & kStateExpression)
            object->RemoveAnimation(t);
    });
    CloseEvent();
}

HRESULT CKQAnimComponentMgr::GetNextKey(double t, double* key)
{
    if (!key)
        return E_POINTER;
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    // Starts above any real key time so that the first answer wins. Next keys at 2.0 and 3.5 give
    // 2.0. If no object has a later key the output is DBL_MAX with S_FALSE, so the result must be
    // checked before the time is used.
    double best = DBL_MAX;
    bool found = false;
    ForEach([&](CKqBaseAnimObject* object) {
        double next = 0;
        if (object->GetNextKey(t, &next)) {
            found = true;
            best = next < best ? next : best;
        }
    });
    *key = best;
    return found ? S_OK : S_FALSE;
}

HRESULT CKQAnimComponentMgr::GetPrevKey(double t, double* key)
{
    if (!key)
        return E_POINTER;
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    // The negated maximum is needed because DBL_MIN is the smallest positive normal value and
    // would beat key times at or below zero.
    double best = -DBL_MAX;
    bool found = false;
    ForEach([&](CKqBaseAnimObject* object) {
        double previous = 0;
        if (object->GetPrevKey(t, &previous)) {
            found = true;
            best = previous > best ? previous : best;
        }
    });
    *key = best;
    return found ? S_OK : S_FALSE;
}

// The earliest first key over all objects. Without any key the output is DBL_MAX and the result
// S_FALSE; with no objects the output is not written.
HRESULT CKQAnimComponentMgr::GetFirstKey(double* key)
{
    if (!key)
        return E_POINTER;
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    double best = DBL_MAX;
    bool found = false;
    ForEach([&](CKqBaseAnimObject* object) {
        double first = 0;
        if (object->GetFirstKey(&first)) {
            found = true;
            best = first < best ? first : best;
        }
    });
    *key = best;
    return found ? S_OK : S_FALSE;
}

// The latest last key over all objects: last keys at 4.0 and 9.0 give 9.0. Without any key the
// output is -DBL_MAX with S_FALSE.
HRESULT CKQAnimComponentMgr::GetLastKey(double* key)
{
    if (!key)
        return E_POINTER;
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    double best = -DBL_MAX;
    bool found = false;
    ForEach([&](CKqBaseAnimObject* object) {
        double last = 0;
        if (object->GetLastKey(&last)) {
            found = true;
            best = last > best ? last : best;
        }
    });
    *key = best;
    return found ? S_OK : S_FALSE;
}

HRESULT CKQAnimComponentMgr::Cut(double t)
{
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    OpenEvent();
    CWriteMultiCurveClipData data;
    ForEach([&](CKqBaseAnimObject* object) {
        // Objects without a key at t are passed over. The others add to the same clip data, which
        // is written once after the loop, so that the clipboard holds the keys of all of them
        // together.
        if (static_cast<ULONG>(object->GetState(t)) & kStateKey)
            object->CutKeyToClipDataObject(t, &data);
    });
    const HRESULT hr = data.WriteDataToClipboard() ? S_OK : S_FALSE;
    CloseEvent();
    return hr;
}

// Changes no animation, so unlike Cut it opens no undo event. It does not test for a key at t
// itself but leaves that to each object.
HRESULT CKQAnimComponentMgr::Copy(double t)
{
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    CWriteMultiCurveClipData data;
    ForEach([&](CKqBaseAnimObject* object) { object->CopyKeyToClipDataObject(t, &data); });
    return data.WriteDataToClipboard() ? S_OK : S_FALSE;
}

HRESULT CKQAnimComponentMgr::Paste(double t)
{
    CReadMultiCurveClipData data;
    if (!data.IsCurveOnClipboard() || m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    int users = 0;
    const bool userClip = data.PasteAvailableForClipType(KQMETACURVE_TYPE_Shape, 1) != 0;
    if (userClip)
        ForEach([&](CKqBaseAnimObject* object) { users += object->GetAnimObjType() == KQANIMOBJ_QBUSER; });
    OpenEvent();
    ForEach([&](CKqBaseAnimObject* object) {
        // The single flag is set when the clipboard holds a shape curve and exactly one user curve
        // object can receive it. One user object beside two hierarchies gets 1 and the hierarchies
        // 0; with two user objects both get 0.
        const int single = userClip && users == 1 && object->GetAnimObjType() == KQANIMOBJ_QBUSER ? 1 : 0;
        object->PasteKeyFromClipDataObject(t, &data, single);
    });
    CloseEvent();
    return S_OK;
}

HRESULT CKQAnimComponentMgr::GetContextState(double t, SHORT* flags)
{
    if (!flags)
        return E_INVALIDARG;
    *flags = 0;
    if (m_AnimObjects.GetCount() == 0)
        return S_FALSE;
    GUID remembered = GUID_NULL;
    // Counts the null entries of the inspected list as well.
    const int inspected = m_InspectedObjects.GetCount();
    ForEach([&](CKqBaseAnimObject* object) {
        GUID effect = GUID_NULL;
        object->GetEffectCLSID(&effect);
        // The clipboard is asked again only when the effect differs from the last one asked about,
        // and no more once pasting is known to be possible. One object that can take the clip is
        // enough to offer Paste.
        if (effect != remembered && !(*flags & KQANIMMGR_CONTEXT_PASTE)) {
            CReadMultiCurveClipData data;
            if (data.PasteAvailableForEffect(effect, 1, 0))
                *flags |= KQANIMMGR_CONTEXT_PASTE;
            remembered = effect;
        }
        // Cut and copy are offered only while fewer than two objects are inspected, and then one
        // object that allows them at t is enough. This governs the flag alone: Cut and Copy do not
        // check the count.
        if (inspected < 2 && !(*flags & KQANIMMGR_CONTEXT_CUTCOPY) && object->IsCutCopyEnabled(t))
            *flags |= KQANIMMGR_CONTEXT_CUTCOPY;
    });
    return S_OK;
}
