// The animation object of one property of a property container.
#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>

#include "anim_state.h"

#include <corbel/animation_curves.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/node_time.h>
#include <corbel/property.h>
#include <corbel/property_container.h>

#include <algorithm>

using platform::ComPtr;

namespace {

// Binds one property of a container, with its parameters, to the source that animates it. Init
// must succeed first: it stores the container's IKQAnimation interface, through which sources are
// fetched, attached and detached, and without it the source methods answer E_UNEXPECTED.
// RemoveAnimation and ReplaceAnimation open an undo event before they touch the source.
// GetMetaCurve keeps the curve it fetched, so code that swaps the source has to drop that cached
// pointer.
constexpr std::size_t kNameLength = 260;

// These three ids name no single property, so Init refuses them before it changes any member.
bool CannotAnimateAlone(const GUID& property)
{
    return property == GUID_NULL || property == KQPROPID_NoProperty || property == KQPROPID_AllProperties;
}

// The property's component in the container's hierarchy, when it has one.
bool FindComponent(IKQAnimation* animation, const GUID& property, const KQPARAMS* params,
                   ComPtr<IKQComponentHierarchy>& hierarchy, tagKQComponent* component)
{
    ComPtr<IKQPropComponent> components;
    if (!animation || FAILED(animation->QueryInterface(IID_IKQPropComponent, components.put_void())) || !components)
        return false;
    if (FAILED(components->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())) || !hierarchy)
        return false;
    return components->GetComponent(property, KQGetIndexPosition(params), component) == S_OK;
}

} // namespace

CQBAnimObject::CQBAnimObject(const CQBAnimObject& other) : CKQBaseAnimObjectEx(other)
{
    *this = other;
}

// The copy shares the other object's container, animation, undo manager and cached meta-curve
// rather than cloning them, so both objects then act on the same source.
CQBAnimObject& CQBAnimObject::operator=(const CQBAnimObject& other)
{
    if (this == &other)
        return *this;
    CKQBaseAnimObjectEx::operator=(other);
    m_name = other.m_name;
    KQAnimHold(m_container, other.m_container);
    KQAnimHold(m_animation, other.m_animation);
    KQAnimHold(m_metaCurve, other.m_metaCurve);
    KQAnimHold(m_undo, other.m_undo);
    m_property = other.m_property;
    m_params = other.m_params;
    m_wholeAnimation = other.m_wholeAnimation;
    return *this;
}

CQBAnimObject::~CQBAnimObject()
{
    ReleaseAll();
}

// Brings the object back to the state in which GetSource and CreateSource answer E_UNEXPECTED and
// RegisterUndo does nothing. m_property keeps its value.
void CQBAnimObject::ReleaseAll()
{
    KQAnimHold<IKQProperties>(m_container, nullptr);
    KQAnimHold<IKQAnimation>(m_animation, nullptr);
    KQAnimHold<IKQAnimationUndo>(m_undo, nullptr);
    KQAnimHold<IKQMetaCurve>(m_metaCurve, nullptr);
    m_params = static_cast<const KQPARAMS*>(nullptr);
    m_name.clear();
}

HRESULT CQBAnimObject::Init(IKQProperties* container, const GUID& property, KQPARAMS* parameters,
                            IKQAnimationUndo* undo)
{
    if (!container)
        return E_POINTER;
    if (CannotAnimateAlone(property))
        return E_INVALIDARG;
    KQAnimHold(m_undo, undo);
    KQAnimHold(m_container, container);
    // The old interface has to go first, because QueryInterface writes straight over the pointer
    // and would lose its reference.
    KQAnimHold<IKQAnimation>(m_animation, nullptr);
    HRESULT hr = container->QueryInterface(IID_IKQAnimation, reinterpret_cast<void**>(&m_animation));
    if (FAILED(hr)) {
        m_animation = nullptr;
        return hr;
    }
    m_property = property;
    // A property without parameters keeps an empty list.
    m_params = static_cast<const KQPARAMS*>(nullptr);
    hr = parameters ? KQParamsCopy(m_params, parameters) : S_OK;

    ComPtr<IKQComponentHierarchy> hierarchy;
    tagKQComponent component{};
    // The name is optional: a failure in this block leaves hr alone, so Init reports the result of
    // the parameter copy. A component directly below the root gets no name, since its parent is
    // the root itself.
    if (FindComponent(m_animation, m_property, m_params, hierarchy, &component)) {
        tagKQComponent root{}, parent{};
        if (SUCCEEDED(hierarchy->GetRootComponent(&root)) &&
            SUCCEEDED(hierarchy->GetParentComponent(component, &parent)) && !KQIsEqualComponent(parent, root)) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(hierarchy->GetComponentNamePath(parent, root, 0, 0, 0, &path)) && path) {
                // Cuts the path at kNameLength characters, so a path of 300 keeps its first 260.
                // GetStringIdentifier relies on this bound.
                m_name.assign(path, std::min(kNameLength, std::char_traits<wchar_t>::length(path)));
                CoTaskMemFree(path);
            }
        }
    }
    return hr;
}

HRESULT CQBAnimObject::GetSource(const GUID& iid, void** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    if (!m_animation)
        return E_UNEXPECTED;
    return m_animation->GetSource(m_property, m_params, iid, source);
}

// Tries the component hierarchy first, which picks the curve to suit the component. When there is
// no component, or no curve can be made for it, a plain double curve is attached to the property
// instead.
HRESULT CQBAnimObject::CreateSource(const GUID& iid, void** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    if (!m_animation)
        return E_UNEXPECTED;
    ComPtr<IKQComponentHierarchy> hierarchy;
    tagKQComponent component{};
    if (FindComponent(m_animation, m_property, m_params, hierarchy, &component)) {
        ComPtr<IKQMediaNode> node;
        if (SUCCEEDED(KQCreateCurveFromHierarchy(hierarchy.get(), component, IID_IKQMediaNode, node.put_void())) &&
            node) {
            // The requested interface is fetched before the curve is attached, so an iid the curve
            // lacks leaves the hierarchy as it was.
            HRESULT hr = node->QueryInterface(iid, source);
            if (FAILED(hr))
                return hr;
            hr = hierarchy->SetComponentSource(component, node.get());
            if (FAILED(hr)) {
                // A curve that is not attached would take keys nobody sees.
                static_cast<IUnknown*>(*source)->Release();
                *source = nullptr;
            }
            return hr;
        }
    }
    ComPtr<IKQVarDoubleToDouble> variable;
    HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble, variable.put_void());
    if (FAILED(hr))
        return hr;
    if (!variable)
        return E_FAIL;
    variable->CreateStdCurve(0.0, 3, L"Bezier");
    ComPtr<IKQMediaNode> node;
    hr = variable->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    // A curve that is not attached would take keys nobody sees.
    hr = m_animation->SetSource(m_property, m_params, node.get());
    if (FAILED(hr))
        return hr;
    return variable->QueryInterface(iid, source);
}

HRESULT CQBAnimObject::GetValue(double* localTime, KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    // Clearing comes before the write, so the caller must pass an initialised variant. It is also
    // left empty when the container is missing.
    KQVariantClear(value);
    if (!m_container)
        return E_UNEXPECTED;
    if (!localTime)
        return m_container->GetValue(m_property, value, m_params);
    // The time goes into a copy of the parameters; added to m_params, it would stick to later
    // calls. A null localTime reads with the stored parameters alone.
    CKQParams when(m_params);
    CKQTimeParam time(*localTime);
    when |= *static_cast<KQPARAMS*>(time);
    return m_container->GetValue(m_property, value, when);
}

double CQBAnimObject::ConvertToLocalTime(double t)
{
    return KQAnimToLocalTime(m_container, t);
}

double CQBAnimObject::ConvertToGlobalTime(double t)
{
    return KQAnimToGlobalTime(m_container, t);
}

double CQBAnimObject::GetLocalGlobalTimeOffset()
{
    return KQAnimTimelineOffset(m_container);
}

// Opens and closes one undo event for the property, and has to run before the source changes.
// Failures are silent: the edit then goes ahead without an event.
void CQBAnimObject::RegisterUndo()
{
    if (!m_undo || !m_animation)
        return;
    CKQParams params(m_params);
    CKQVariant whole(m_wholeAnimation, VT_I4);
    // The extra parameter goes behind the existing ones: with two parameters the list grows to
    // three and the new one takes position 2.
    const ULONG position = params.GetCount();
    if (FAILED(params.SetSize(position + 1)) || FAILED(params.AddParam(KQPARAM_WholeAnimation, whole, position)))
        return;
    tagKqUndoEvent* event = nullptr;
    IKQAnimation* animations[] = {m_animation};
    if (FAILED(m_undo->OpenEvent(1, animations, m_property, params, &event)))
        return;
    tagKqProperty info;
    KQPropertyInit(&info);
    info.dwFlags = KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME;
    const ULONG index = KQGetIndexPosition(m_params);
    // An index of 0xFFFFFFFF is looked up as element 0. If the lookup fails the event is still
    // closed, just without names.
    if (m_container && SUCCEEDED(m_container->GetPropertyInfo(m_property, index == 0xFFFFFFFFu ? 0 : index, &info))) {
        m_undo->SetEventName(event, info.pszLongName);
        m_undo->SetEventAltName(event, info.pszShortName);
    }
    // The event names point into info, so it is cleared after they have been handed over.
    KQPropertyClear(&info, 1);
    m_undo->SetEventFlags(event, 2);
    m_undo->CloseEvent(event);
}

// Freezes the property at the value its curve has at global time t. A source without
// IKQVarDoubleToDouble2 is left in place.
void CQBAnimObject::RemoveAnimation(double t)
{
    ComPtr<IKQVarDoubleToDouble2> curve;
    if (GetSource(IID_IKQVarDoubleToDouble2, curve.put_void()) != S_OK || !curve)
        return;
    const LONG saved = m_wholeAnimation;
    // RegisterUndo reads this flag into the event's parameters, so it is raised for that one call
    // and then put back.
    m_wholeAnimation = 1;
    RegisterUndo();
    m_wholeAnimation = saved;
    const double local = ConvertToLocalTime(t);
    double value = 0.0;
    curve->GetValueAt(local, &value);
    // The value was read above because the curve is out of reach once detached. It is written back
    // after the detach, when the curve no longer drives the property.
    m_animation->SetSource(m_property, m_params, nullptr);
    CKQParams when(m_params);
    CKQTimeParam time(local);
    when |= *static_cast<KQPARAMS*>(time);
    CKQVariant kept(value);
    m_container->SetValue(m_property, kept, when, nullptr);
}

void CQBAnimObject::ReplaceAnimation(double, IUnknown* source)
{
    if (!source || !m_animation)
        return;
    ComPtr<IKQMediaNode> node;
    if (FAILED(source->QueryInterface(IID_IKQMediaNode, node.put_void())) || !node)
        return;
    const LONG saved = m_wholeAnimation;
    m_wholeAnimation = 1;
    RegisterUndo();
    m_wholeAnimation = saved;
    m_animation->SetSource(m_property, m_params, node.get());
    // The cached meta-curve belongs to the old source; dropping it makes the next GetMetaCurve ask
    // the new one.
    KQAnimHold<IKQMetaCurve>(m_metaCurve, nullptr);
}

int CQBAnimObject::GetStringIdentifier(wchar_t* buffer, unsigned long size)
{
    // Buffers of 340 characters or fewer are refused. The longest text is a GUID of 38 characters,
    // a dot and 260 of name, 299 in all, so an accepted buffer has room for it and the terminator.
    if (!buffer || size <= 340)
        return 0;
    StringFromGUID2(m_property, buffer, static_cast<int>(kKQGuidTextLength));
    if (!m_name.empty()) {
        std::wstring text(buffer);
        text += L'.';
        text += m_name;
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::copy_n(text.c_str(), n, buffer);
        buffer[n] = L'\0';
    }
    return 1;
}

int CQBAnimObject::GetEffectCLSID(GUID* clsid)
{
    if (!clsid)
        return 0;
    ComPtr<IPersist> persist;
    if (m_container && SUCCEEDED(m_container->QueryInterface(IID_IPersist, persist.put_void())) && persist)
        persist->GetClassID(clsid);
    return 1;
}

// A property driven by an expression yields S_FALSE and a null curve. Otherwise the first call
// fetches the curve and later calls reuse it; the caller gets a reference of its own, apart from
// the cached one.
HRESULT CQBAnimObject::GetMetaCurve(IKQMetaCurve** curve)
{
    if (!curve)
        return E_POINTER;
    if (GetStateEx(0.0) & KQANIMSTATE_EXPRESSION) {
        *curve = nullptr;
        return S_FALSE;
    }
    HRESULT hr = S_OK;
    if (!m_metaCurve) {
        hr = GetSource(IID_IKQMetaCurve, reinterpret_cast<void**>(&m_metaCurve));
        if (FAILED(hr)) {
            m_metaCurve = nullptr;
            return hr;
        }
    }
    if (m_metaCurve) {
        m_metaCurve->AddRef();
        *curve = m_metaCurve;
    }
    return hr;
}
