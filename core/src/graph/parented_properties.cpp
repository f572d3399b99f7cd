// Parented properties: values and curves of an image effect that another
// object owns. The owner pushes them in; the effect reports its own changes
// of them back, and passes the source changes of its properties to its host.
#include "corbel/image_effect.h"

#include <corbel/animation_curves.h>
#include <corbel/anim_hierarchy.h>
#include <corbel/fcurve.h>
#include <corbel/media_node.h>

namespace {

// While the effect works on a parented property its owner entry is null, so
// that the changes it causes do not travel back to the owner.
class CUpdating {
public:
    // Holds a reference to the map and its own copy of the GUID, so the map must outlive this
    // object. The owner is passed in because the constructor overwrites the entry that held it.
    CUpdating(CKQMapGUIDToPtr& map, REFGUID property, void* owner) : m_map(map), m_property(property), m_owner(owner)
    {
        m_map.SetAt(m_property, nullptr);
    }
    // Runs on each way out of the updating method, early failures included, so a failed update
    // does not leave the owner cut off.
    ~CUpdating() { m_map.SetAt(m_property, m_owner); }
    CUpdating(const CUpdating&) = delete;
    CUpdating& operator=(const CUpdating&) = delete;

private:
    CKQMapGUIDToPtr& m_map;
    GUID m_property;
    void* m_owner;
};

// A null object and an object without the interface both give a null node, so the caller passes
// the result on without a test.
platform::ComPtr<IKQMediaNode> NodeOf(IUnknown* object)
{
    platform::ComPtr<IKQMediaNode> node;
    if (object && FAILED(object->QueryInterface(IID_IKQMediaNode, node.put_void())))
        node = nullptr;
    return node;
}

} // namespace

STDMETHODIMP CKQImageEffect::AddParentedProperty(REFGUID property, IKQParentPropertyOwner* owner)
{
    if (!owner)
        return E_POINTER;
    // The key is tested, not the owner: during an update the entry is null, yet the property is
    // still taken.
    if (m_mapParentedProps.IsKeyPresent(property))
        return S_FALSE;
    if (!GetPropertyEntryEx(property))
        return E_INVALIDARG;
    // Stored as a void* with no AddRef, so the owner has to remove the property before it goes
    // away. OnPropertyChanged casts the pointer back to this same interface type.
    m_mapParentedProps.SetAt(property, owner);
    return S_OK;
}

STDMETHODIMP CKQImageEffect::RemoveParentedProperty(REFGUID property)
{
    return m_mapParentedProps.RemoveKey(property) ? S_OK : S_FALSE;
}

// E_INVALIDARG means that the property is not parented. S_FALSE means that an update of it is
// already running, which keeps owner and effect from calling each other in circles.
STDMETHODIMP CKQImageEffect::UpdateChildProperty(REFGUID property, const KQVARIANT& value)
{
    void* owner = nullptr;
    if (!m_mapParentedProps.Lookup(property, owner))
        return E_INVALIDARG;
    if (!owner)
        return S_FALSE;
    CUpdating updating(m_mapParentedProps, property, owner);
    // The source comes off first, so that the value set next is not hidden behind an old curve.
    SetSource(property, nullptr, nullptr);
    return SetValue(property, &value, nullptr, nullptr);
}

STDMETHODIMP CKQImageEffect::UpdateChildProperty(REFGUID property, IFCurve* curve, int replace)
{
    void* owner = nullptr;
    if (!m_mapParentedProps.Lookup(property, owner))
        return E_INVALIDARG;
    if (!owner)
        return S_FALSE;
    CUpdating updating(m_mapParentedProps, property, owner);
    return UpdateCurve(property, curve, replace);
}

// With `replace`, the property must be animated already and its meta-curve receives the content.
// Otherwise an existing curve is overwritten in place, and a property without one gets a new curve
// node.
HRESULT CKQImageEffect::UpdateCurve(REFGUID property, IFCurve* curve, int replace)
{
    const bool animated = IsAnimated(property) == S_OK;
    if (replace) {
        if (!animated)
            return E_UNEXPECTED;
        // The property's meta-curve takes the given curve over as its own.
        if (!curve)
            return E_POINTER;
        platform::ComPtr<IKQTemporaryValue> meta;
        HRESULT hr = GetSource(property, nullptr, IID_IKQTemporaryValue, meta.put_void());
        if (FAILED(hr))
            return hr;
        if (!meta)
            return E_UNEXPECTED;
        RaskBaseFCurve* content = nullptr;
        if (FAILED(hr = curve->GetCurve(&content)))
            return hr;
        constexpr ULONG kKeepLiveCurve = 4;
        return meta->SetFCurve(kKeepLiveCurve, content, static_cast<IKQProperties*>(this));
    }
    if (animated) {
        platform::ComPtr<IFCurve> own;
        // Copying into the existing curve keeps the property's source object the same. If the
        // source offers no IFCurve, control falls through and a new node replaces it.
        if (GetSource(property, nullptr, IID_IFCurve, own.put_void()) == S_OK && own)
            return KQCopyCurve(own.get(), curve);
    }
    SetSource(property, nullptr, nullptr);
    tagKQComponent component{};
    HRESULT hr = GetComponent(property, 0, &component);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQMediaNode> node;
    hr = KQCreateCurveFromHierarchy(static_cast<IKQComponentHierarchy*>(this), component, IID_IKQMediaNode,
                                    node.put_void());
    if (FAILED(hr))
        return hr;
    if (!node)
        return E_UNEXPECTED;
    // The node is filled before it is attached below, so the property never has a half-copied
    // curve as its source.
    if (FAILED(hr = KQCopyCurve(node.get(), curve)))
        return hr;
    return SetSource(property, nullptr, node.get());
}

void CKQImageEffect::TellOwner(IKQParentPropertyOwner* owner, REFGUID property, const KQVARIANT* value)
{
    // The owner may call back into the effect: the container's lock is let go.
    const int holds = PropReleaseLocks();
    // An animated property is reported as its curve, even when a value came with the change.
    if (IsAnimated(property) == S_OK) {
        platform::ComPtr<IFCurve> curve;
        if (SUCCEEDED(GetSource(property, nullptr, IID_IFCurve, curve.put_void())) && curve)
            owner->ChildCurveChanged(property, curve.get());
    } else if (value) {
        owner->ChildValueChanged(property, value);
    } else {
        // No value came with the change, so the current one is read, at time 0.0. If that fails
        // the owner hears nothing.
        CKQVariant now;
        CKQTimeParam atZero(0.0);
        if (SUCCEEDED(GetValue(property, now, atZero)))
            owner->ChildValueChanged(property, now);
    }
    PropRestoreLocks(holds);
}

HRESULT CKQImageEffect::OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                          WORD capabilities, WORD classification)
{
    constexpr VARTYPE kSourceChange = 96;
    const bool sourceChange = id == KQPROPID_SourceChanging || id == KQPROPID_SourceChanged;
    if (sourceChange) {
        platform::ComPtr<IKQEffectHostSourceSink> host;
        // The payload is read only from a variant of the expected type; another type, or a missing
        // host, skips the call.
        if (m_pEffectHost && value && value->vt == kSourceChange &&
            SUCCEEDED(m_pEffectHost->QueryInterface(IID_IKQEffectHostSourceSink, host.put_void())) && host) {
            void* data = const_cast<void*>(static_cast<const void*>(&value->ulVal));
            const platform::ComPtr<IKQMediaNode> node = NodeOf(source);
            if (id == KQPROPID_SourceChanging)
                host->SourceChanging(data, params, node.get());
            else
                host->SourceChanged(data, params, node.get());
        }
    } else {
        void* owner = nullptr;
        // A null owner marks an update that the owner itself started, so the report is left out.
        if (m_mapParentedProps.Lookup(id, owner) && owner)
            TellOwner(static_cast<IKQParentPropertyOwner*>(owner), id, value);
    }
    return CKQPlugInEffect::OnPropertyChanged(id, value, source, params, capabilities, classification);
}
