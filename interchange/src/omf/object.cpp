/*
 * Binds wrapped toolkit handles to the container they came from and builds segment objects from a
 * file's components. A handle travels inside a COMFObject; Object::Initialize copies it out and
 * records the container with a token of its lifetime. Later toolkit calls start from File(), which
 * refuses once that token has expired. CreateSegment ties the parts together: it finds the
 * component that really counts, wraps it, creates the matching class, initializes it and passes on
 * slot and parent through LinkOwners.
 */
#include "tessel/omf/object.h"

#include "tessel/omf/components.h"
#include "tessel/omf/container.h"
#include "tessel/omf/operation_group.h"
#include "tessel/omf/segments.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

#include <platform/text.h>

#include <climits>
#include <new>
#include <vector>

namespace KO {

namespace {

// Counts COMFObject and Object instances together, so a segment whose wrapper is still held adds
// two.
std::atomic<long> g_live{0};

// The longest attribute name the toolkit keeps, with its terminator.
constexpr omfInt32 kAttributeNameSize = 64;

// The attribute array of an object: property 29 in files of revision 0 and 1, 74 in later ones.
omfProperty_t AttributeArrayProperty(omfHdl_t file)
{
    // Preset to the later revision, so a file whose revision cannot be read is treated as one of
    // those and gets the user attribute property.
    omfFileRev_t revision = kOmfRev2x;
    if (omfsFileGetRev(file, &revision) == OM_ERR_NONE && (revision == kOmfRev1x || revision == kOmfRevIMA))
        return OMCPNTAttributes;
    return OMMOBJUserAttributes;
}

// Whether the attribute's name is `name`, compared byte by byte.
HRESULT NameMatches(omfHdl_t file, omfObject_t attribute, const std::string& name, bool* out)
{
    // An unreadable name is an error, not a mismatch: FindAttribute stops at it instead of going
    // on to later attributes.
    char text[kAttributeNameSize] = {};
    if (omfsReadString(file, attribute, OMATTBName, text, kAttributeNameSize) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = name == text;
    return S_OK;
}

} // namespace

long LiveObjectCount()
{
    return g_live.load();
}

std::string ToToolkitText(const std::wstring& text)
{
    return platform::ToUtf8(text);
}

std::wstring FromToolkitText(const char* text)
{
    // A null pointer gives an empty string, so callers need no test of their own.
    return text ? platform::FromUtf8(text) : std::wstring();
}

// ---- COMFObject ----

COMFObject::COMFObject() : RefCounted(0)
{
    ++g_live;
}

COMFObject::~COMFObject()
{
    --g_live;
}

HRESULT COMFObject::CreateInstance(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) COMFObject;
    if (!made)
        return E_OUTOFMEMORY;
    // The count starts at zero, so this reference holds the object during the query. On success
    // the reference QueryInterface added outlives the Release below; on failure none is left.
    made->AddRef();
    const HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    return hr;
}

HRESULT COMFObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Both identifiers answer with the IUnknown pointer. Initialize and WrapHandle receive it in
    // an IUnknown* and cast it down to COMFObject, so returning any other pointer type here would
    // break them.
    if (iid == IID_COMFObject || iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// ---- Object ----

Object::Object()
{
    ++g_live;
}

Object::~Object()
{
    --g_live;
}

// The container is recorded before the wrapper is looked at. A null container is accepted and only
// makes File() fail later, while a null wrapper is refused with E_POINTER.
HRESULT Object::Initialize(IUnknown* wrapper, HJ::ContainerIF* container)
{
    SetOwner(container);
    m_hasContainer = container != nullptr;
    if (container) {
        // Only this layer's own Container can supply a toolkit file handle, so another ContainerIF
        // implementation is rejected.
        auto* owner = dynamic_cast<Container*>(container);
        if (!owner)
            return E_INVALIDARG;
        omfHdl_t file = nullptr;
        // The handle is fetched only to prove that the container can give one. It is not kept;
        // File() asks again on each call.
        const HRESULT hr = owner->GetNativeHandle(&file);
        if (FAILED(hr))
            return hr;
        m_containerAlive = owner->LifetimeToken();
    }
    if (!wrapper)
        return E_POINTER;
    IUnknown* raw = nullptr;
    HRESULT hr = wrapper->QueryInterface(IID_COMFObject, reinterpret_cast<void**>(&raw));
    if (FAILED(hr))
        return hr;
    // The cast holds because the wrapper has just answered IID_COMFObject. The handle is copied
    // into m_object, so File-based reads no longer go through the wrapper.
    m_object = static_cast<COMFObject*>(raw)->Handle();
    hr = HJInitialize(raw);
    raw->Release();
    return hr;
}

// Returns null on failure and tells the reasons apart through status: E_UNEXPECTED without a
// container or a usable handle, kContainerGone when the container has been destroyed. Status may
// be null for callers that only test the handle.
omfHdl_t Object::File(HRESULT* status) const
{
    HRESULT hr = S_OK;
    omfHdl_t file = nullptr;
    // The token has to be tested before GetOwner() is cast, because dynamic_cast reads the object
    // it is given and that object may no longer exist.
    if (!m_hasContainer)
        hr = E_UNEXPECTED;
    else if (m_containerAlive.expired())
        hr = KA::kContainerGone;
    else if (auto* owner = dynamic_cast<Container*>(GetOwner());
             !owner || FAILED(owner->GetNativeHandle(&file)) || !file)
        hr = E_UNEXPECTED;
    if (status)
        *status = hr;
    return SUCCEEDED(hr) ? file : nullptr;
}

// Applies the same lifetime test as File() but asks for no native handle, so the product getters
// depend only on the container being alive.
Container* Object::OwningContainer() const
{
    if (!m_hasContainer || m_containerAlive.expired())
        return nullptr;
    return dynamic_cast<Container*>(GetOwner());
}

// On success the caller owns the one reference in *out; CreateSegment attaches it to a ComPtr.
HRESULT Object::WrapHandle(omfObject_t handle, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = COMFObject::CreateInstance(IID_COMFObject, reinterpret_cast<void**>(out));
    if (SUCCEEDED(hr))
        static_cast<COMFObject*>(*out)->SetHandle(handle);
    return hr;
}

// Looks a name up on one or two levels. With an empty list, name is sought among the object's own
// attributes; otherwise list names an attribute that holds further attributes, and name is sought
// among those. Absence gives E_FAIL, while most toolkit errors give E_UNEXPECTED. *out is written
// only on success.
HRESULT Object::FindAttribute(const std::wstring& list, const std::wstring& name, omfObject_t* out)
{
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfObject_t attributes = nullptr;
    const omfErr_t status = omfsReadObjRef(file, m_object, AttributeArrayProperty(file), &attributes);
    // An object without an attribute array simply lacks the attribute, so this is reported as not
    // found rather than as a read error.
    if (status == OM_ERR_PROP_NOT_PRESENT)
        return E_FAIL;
    if (status != OM_ERR_NONE)
        return E_UNEXPECTED;

    // One search serves both forms: it looks for the list when there is one, else for the name
    // itself.
    const std::string wanted = ToToolkitText(list.empty() ? name : list);
    omfObject_t found = nullptr;
    const omfInt32 count = omfsLengthObjRefArray(file, attributes, OMATTRAttrRefs);
    // Toolkit arrays count from 1, so three attributes are read as 1, 2 and 3. The loop ends at
    // the first match, so the earliest of several equal names wins, and a zero or negative count
    // skips it.
    for (omfInt32 index = 1; index <= count && !found; ++index) {
        omfObject_t attribute = nullptr;
        if (omfsGetNthObjRefArray(file, attributes, OMATTRAttrRefs, &attribute, index) != OM_ERR_NONE)
            return E_UNEXPECTED;
        bool same = false;
        if (FAILED(hr = NameMatches(file, attribute, wanted, &same)))
            return hr;
        if (same)
            found = attribute;
    }
    if (!found)
        return E_FAIL;
    if (list.empty()) {
        *out = found;
        return S_OK;
    }

    // The kind is checked before the reference is followed, since only an object attribute has
    // members to search.
    omfInt32 kind = 0;
    if (omfsReadAttrKind(file, found, &kind) != OM_ERR_NONE || kind != kOMFObjectAttribute)
        return E_FAIL;
    omfObject_t members = nullptr;
    if (omfsReadObjRef(file, found, OMATTBObjAttribute, &members) != OM_ERR_NONE)
        return E_FAIL;
    omfInt32 memberCount = 0;
    if (omfsNumAttributes(file, members, &memberCount) != OM_ERR_NONE || memberCount < 1)
        return E_FAIL;
    const std::string member = ToToolkitText(name);
    for (omfInt32 index = 1; index <= memberCount; ++index) {
        omfObject_t attribute = nullptr;
        if (omfsGetNthAttribute(file, members, &attribute, index) != OM_ERR_NONE)
            return E_UNEXPECTED;
        bool same = false;
        if (FAILED(hr = NameMatches(file, attribute, member, &same)))
            return hr;
        if (same) {
            *out = attribute;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT Object::GetListStringAttribute(const std::wstring& list, const std::wstring& name, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    omfObject_t attribute = nullptr;
    HRESULT hr = FindAttribute(list, name, &attribute);
    if (FAILED(hr))
        return hr;
    // FindAttribute returns just the attribute, so the file handle is fetched again here.
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The length is checked before the buffer is made: a store may claim any length.
    const omfInt32 length = omfsLengthString(file, attribute, OMATTBStringAttribute);
    // INT_MAX is refused too, because length + 1 is passed on as a toolkit integer and would
    // overflow.
    if (length < 0 || length >= INT_MAX)
        return E_FAIL;
    // The extra zero byte is the terminator: a length of 5 gives a buffer of 6, and a length of 0
    // still gives a valid empty string.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    if (omfsReadString(file, attribute, OMATTBStringAttribute, text.data(), length + 1) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = FromToolkitText(text.data());
    return S_OK;
}

HRESULT Object::GetListIntAttribute(const std::wstring& list, const std::wstring& name, std::int64_t* out)
{
    if (!out)
        return E_POINTER;
    omfObject_t attribute = nullptr;
    HRESULT hr = FindAttribute(list, name, &attribute);
    if (FAILED(hr))
        return hr;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    // The stored value has 32 bits and is widened with its sign into the 64-bit result.
    omfInt32 value = 0;
    if (omfsReadInt32(file, attribute, OMATTBIntAttribute, &value) != OM_ERR_NONE)
        return E_UNEXPECTED;
    *out = value;
    return S_OK;
}

HRESULT Object::GetStringAttribute(const std::wstring& name, std::wstring* out)
{
    // The empty list name makes FindAttribute search the object's own attributes.
    return GetListStringAttribute(std::wstring(), name, out);
}

HRESULT Object::GetIntAttribute(const std::wstring&, std::int64_t*)
{
    return E_NOTIMPL;
}

HRESULT Object::SetIntAttribute(const std::wstring&, std::int64_t)
{
    return E_NOTIMPL;
}

HRESULT Object::SetStringAttribute(const std::wstring&, const std::wstring&)
{
    return E_NOTIMPL;
}

// The container answers for its objects. E_POINTER here also means that the container is absent or
// gone, as in the two version getters.
HRESULT Object::GetProductName(std::wstring* out)
{
    Container* owner = OwningContainer();
    return owner ? owner->GetProductName(out) : E_POINTER;
}

HRESULT Object::GetProductVersionMajor(WORD* out)
{
    Container* owner = OwningContainer();
    return owner ? owner->GetProductVersionMajor(out) : E_POINTER;
}

HRESULT Object::GetProductVersionMinor(WORD* out)
{
    Container* owner = OwningContainer();
    return owner ? owner->GetProductVersionMinor(out) : E_POINTER;
}

// Gives a newly made object its place in the tree, derived from this one. A segment made by a
// sequence in slot S gets slot S and that sequence as parent; one made by a slot gets the slot
// itself. If this object is neither slot, component nor mob object, nothing is set and the result
// is S_OK.
HRESULT Object::LinkOwners(HJ::UnknownIF* made)
{
    auto target = HJ::Ask<HJ::MobObjectIF>(made, HJ::IID_MobObjectIF);
    if (!target)
        return E_FAIL;
    HRESULT hr = S_OK;
    auto self = static_cast<HJ::UnknownIF*>(this);
    if (auto mine = HJ::Ask<HJ::MobObjectIF>(self, HJ::IID_MobObjectIF)) {
        HJ::TimelineSlotIF* slot = nullptr;
        hr = mine->GetOwnerSlot(&slot);
        // Adopted before the result is tested, so the returned reference is let go on the failure
        // path as well.
        auto held = HJ::Adopt(slot);
        if (SUCCEEDED(hr))
            hr = target->SetOwnerSlot(held.get());
    } else if (auto slot = HJ::Ask<HJ::TimelineSlotIF>(self, HJ::IID_TimelineSlotIF)) {
        hr = target->SetOwnerSlot(slot.get());
    }
    if (FAILED(hr))
        return E_FAIL;
    // Asked first because a component is itself the parent. A mob object that is no component
    // hands on its own parent instead.
    if (auto component = HJ::Ask<HJ::ComponentIF>(self, HJ::IID_ComponentIF)) {
        hr = target->SetParentComponent(component.get());
    } else if (auto mine = HJ::Ask<HJ::MobObjectIF>(self, HJ::IID_MobObjectIF)) {
        HJ::ComponentIF* parent = nullptr;
        hr = mine->GetParentComponent(&parent);
        auto held = HJ::Adopt(parent);
        if (SUCCEEDED(hr))
            hr = target->SetParentComponent(held.get());
    }
    return FAILED(hr) ? E_FAIL : S_OK;
}

namespace {

// The layer's segment classes, by the toolkit's class tests in the order they are tried.
enum class SegmentClass { kSourceClip, kTimecode, kPulldown, kEffect, kSequence, kFiller, kSelector, kNone };

// The first matching test decides, so the order matters. The caller must check status before using
// the class, because a failed test does not stop the later ones.
SegmentClass ClassOf(omfHdl_t file, omfCpntObj_t component, HRESULT* status)
{
    omfErr_t e = OM_ERR_NONE;
    // The toolkit call in the argument runs before this body, so e already holds its result. A
    // failure stays in status even when a later test succeeds.
    auto check = [&](omfBool answer) {
        if (e != OM_ERR_NONE)
            *status = E_UNEXPECTED;
        return answer && e == OM_ERR_NONE;
    };
    *status = S_OK;
    if (check(omfiIsASourceClip(file, component, &e)))
        return SegmentClass::kSourceClip;
    if (check(omfiIsATimecodeClip(file, component, &e)))
        return SegmentClass::kTimecode;
    // Tested ahead of the general effect type below, so a component that passes both tests becomes
    // a Pulldown.
    if (check(omfsIsPulldownEffect(file, component, &e)) || check(omfsIsTypeOf(file, component, "MASK", &e)))
        return SegmentClass::kPulldown;
    if (check(omfsIsTypeOf(file, component, "TRKG", &e)))
        return SegmentClass::kEffect;
    if (check(omfiIsASequence(file, component, &e)))
        return SegmentClass::kSequence;
    if (check(omfiIsAFiller(file, component, &e)))
        return SegmentClass::kFiller;
    if (check(omfiIsASelector(file, component, &e)))
        return SegmentClass::kSelector;
    // Not an error by itself: CreateSegment still checks such a component for a set of renderings.
    return SegmentClass::kNone;
}

// Makes the wrapper of a segment class; E_NOTIMPL for a class the layer does not read.
HRESULT CreateSegmentOfClass(SegmentClass kind, void** out)
{
    switch (kind) {
    case SegmentClass::kSourceClip: return SourceClip::CreateInstance(HJ::IID_SegmentIF, out);
    case SegmentClass::kTimecode: return Timecode::CreateInstance(HJ::IID_SegmentIF, out);
    case SegmentClass::kPulldown: return Pulldown::CreateInstance(HJ::IID_SegmentIF, out);
    case SegmentClass::kEffect: return OperationGroup::CreateInstance(HJ::IID_SegmentIF, out);
    case SegmentClass::kSequence: return Sequence::CreateInstance(HJ::IID_SegmentIF, out);
    case SegmentClass::kFiller: return Filler::CreateInstance(HJ::IID_SegmentIF, out);
    case SegmentClass::kSelector: return Selector::CreateInstance(HJ::IID_SegmentIF, out);
    default: return E_NOTIMPL;
    }
}

// Segments nest a few levels deep; deeper nesting of single-component sequences is a broken file.
constexpr int kMaxUnwrap = 64;

} // namespace

// Returns a segment object with one reference for the caller. *out is null on every failure after
// the pointer check.
HRESULT Object::CreateSegment(omfCpntObj_t component, HJ::SegmentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    SegmentClass kind = SegmentClass::kNone;
    // Each round replaces component by what it stands for and classifies it again, so nested cases
    // resolve in any mixture. On leaving the loop, kind describes the current component.
    for (int depth = 0;; ++depth) {
        // Allows 64 replacements and fails after the 65th, which also ends a chain that leads back
        // to itself.
        if (depth > kMaxUnwrap)
            return E_FAIL;
        kind = ClassOf(file, component, &hr);
        if (FAILED(hr))
            return hr;
        if (kind == SegmentClass::kSequence) {
            // A sequence of one component stands for that component.
            omfInt32 count = 0;
            if (omfiSequenceGetNumCpnts(file, component, &count) != OM_ERR_NONE)
                return E_UNEXPECTED;
            // Empty sequences and those of two or more components stay sequences.
            if (count != 1)
                break;
            omfIterHdl_t iterator = nullptr;
            if (omfiIteratorAlloc(file, &iterator) != OM_ERR_NONE)
                return E_UNEXPECTED;
            omfPosition_t offset = 0;
            omfCpntObj_t only = nullptr;
            const omfErr_t status = omfiSequenceGetNextCpnt(iterator, component, nullptr, &offset, &only);
            // Disposed before the status is tested, so a failed step does not leak the iterator.
            omfiIteratorDispose(file, iterator);
            if (status != OM_ERR_NONE)
                return E_UNEXPECTED;
            component = only;
            continue;
        }
        omfErr_t status = OM_ERR_NONE;
        if (kind == SegmentClass::kNone && omfsIsTypeOf(file, component, "RSET", &status)) {
            // A set of renderings stands for its last one.
            const omfInt32 count = omfsLengthObjRefArray(file, component, OMTRKGTracks);
            omfObject_t last = nullptr;
            omfSegObj_t segment = nullptr;
            if (count < 1 || omfsGetNthObjRefArray(file, component, OMTRKGTracks, &last, count) != OM_ERR_NONE ||
                omfiMobSlotGetInfo(file, last, nullptr, &segment) != OM_ERR_NONE)
                return E_UNEXPECTED;
            component = segment;
            continue;
        }
        break;
    }
    // Reported only after the loop, because a set of renderings also classifies as kNone before it
    // is replaced.
    if (kind == SegmentClass::kNone)
        return E_NOTIMPL;

    IUnknown* rawWrapper = nullptr;
    if (FAILED(hr = WrapHandle(component, &rawWrapper)))
        return hr;
    platform::ComPtr<IUnknown> wrapper;
    // Takes over the reference from WrapHandle without adding one, so the returns below release
    // it.
    wrapper.attach(rawWrapper);
    HJ::SegmentIF* raw = nullptr;
    if (FAILED(hr = CreateSegmentOfClass(kind, reinterpret_cast<void**>(&raw))))
        return hr;
    auto made = HJ::Adopt(raw);
    // The new object needs its handle and container before it is linked. If either step fails, the
    // adopted reference is dropped and *out stays null.
    if (FAILED(hr = dynamic_cast<Object*>(made.get())->Initialize(wrapper.get(), GetOwner())) ||
        FAILED(hr = LinkOwners(made.get())))
        return hr;
    *out = made.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT Object::CreateComponent(omfCpntObj_t component, HJ::ComponentIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    omfHdl_t file = File(&hr);
    if (!file)
        return hr;
    omfErr_t status = OM_ERR_NONE;
    // Transitions are turned away first, as SegmentClass has no entry for them.
    if (omfiIsATransition(file, component, &status))
        return E_NOTIMPL;
    HJ::SegmentIF* segment = nullptr;
    hr = CreateSegment(component, &segment);
    auto held = HJ::Adopt(segment);
    if (FAILED(hr))
        return hr;
    void* raw = nullptr;
    // The query adds the caller's reference; the segment reference in held goes at return.
    hr = held->QueryInterface(HJ::IID_ComponentIF, &raw);
    if (SUCCEEDED(hr))
        *out = static_cast<HJ::ComponentIF*>(raw);
    return hr;
}

} // namespace KO
