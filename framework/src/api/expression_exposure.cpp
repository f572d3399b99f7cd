// Exposure of property expressions as effect ports, effect shells, and
// predicates on expressions.
#include <pendra/base_oper.h>
#include <pendra/component.h>
#include <pendra/effect_host.h>
#include <pendra/effects.h>
#include <pendra/expression_exposure.h>
#include <pendra/kq_var.h>
#include <pendra/mf_nodes.h>
#include <pendra/prop_tree.h>

#include <corbel/anim_editor.h>
#include <corbel/anim_hierarchy.h>
#include <corbel/base_child.h>
#include <corbel/component_hierarchy.h>
#include <corbel/graph_connections.h>
#include <corbel/property.h>
#include <corbel/property_container.h>
#include <pendra/expression.h>
#include <pendra/me_oper.h>
#include <platform/inproc.h>
#include <platform/persist_stream.h>

#include <string>

using platform::ComPtr;

namespace {

// The tree data an exposure reads, and the data a path search reads.
constexpr ULONG kExposureTreeMask = 83;
constexpr ULONG kPathTreeMask = 326;
// The index of the value an animation source drives
const GUID kVarIndexProperty = KQPROPID_AnimatedIndex;
constexpr DWORD kExposedDataType = 32;
constexpr DWORD kExposedInputFlags = 37;
constexpr DWORD kExposedOutputFlags = 38;

// Types without media
const GUID kNoMediaTypes[] = {
    KQEXPR_StreamReaderSource,
    KQEXPR_StreamReaderSource3,
};
// Flush stale caches over a span
const GUID kFlushStaleCaches = KQREQUEST_MEFlushExprCache;

// A property's expression and the text that names the property.
struct PropertyExpression {
    ComPtr<IKQMediaNode> expression;
    CString path;
};

LONG DispidOf(const GUID& property)
{
    return static_cast<LONG>(property.Data1);
}

// A new curve for every component of the property, made from the
// container's component hierarchy and attached to the property.
HRESULT CreateCurveForProperty(IKQAnimation* animation, const GUID& property, ComPtr<IKQMediaNode>& curve)
{
    ComPtr<IKQComponentHierarchy> hierarchy;
    HRESULT hr = animation->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQPropComponent> components;
    hr = animation->QueryInterface(IID_IKQPropComponent, components.put_void());
    if (FAILED(hr))
        return hr;
    tagKQComponent component{};
    hr = components->GetComponent(property, static_cast<ULONG>(-1), &component);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQMediaNode> made;
    hr = KQCreateCurveFromHierarchy(hierarchy.get(), component, IID_IKQMediaNode, made.put_void());
    if (FAILED(hr))
        return hr;
    hr = animation->SetSource(property, nullptr, made.get());
    if (SUCCEEDED(hr))
        curve = std::move(made);
    return hr;
}

HRESULT FindPropertyExpression(IUnknown* innermost, const GUID& property, BOOL create, PropertyExpression& found)
{
    ComPtr<IKqManagePlugin> container;
    if (SUCCEEDED(innermost->QueryInterface(IID_IKqManagePlugin, container.put_void()))) {
        ComPtr<IKQAnimation> animation;
        HRESULT hr = container->GetEffect(IID_IKQAnimation, animation.put_void());
        if (FAILED(hr))
            return hr;
        animation->GetSource(property, nullptr, IID_IKQMediaNode, found.expression.put_void());
        if (!found.expression && create) {
            hr = CreateCurveForProperty(animation.get(), property, found.expression);
            if (FAILED(hr))
                return hr;
        }
        ComPtr<IKQProperties> properties;
        if (SUCCEEDED(innermost->QueryInterface(IID_IKQProperties, properties.put_void()))) {
            tagKqProperty info;
            KQPropertyInit(&info);
            info.dwFlags = KQPROPERTY_SHORTNAME | KQPROPERTY_LONGNAME;
            if (SUCCEEDED(properties->GetPropertyInfo(property, 0, &info)) && info.pszLongName)
                found.path = info.pszLongName;
            KQPropertyClear(&info, 1);
        }
        return S_OK;
    }
    ComPtr<IKqAnim> component;
    HRESULT hr = innermost->QueryInterface(IID_IKqAnim, component.put_void());
    if (FAILED(hr))
        return hr;
    component->GetSource(DispidOf(property), IID_IKQMediaNode, found.expression.put_void(), create);
    ComPtr<IKqPropertyTree> tree;
    if (SUCCEEDED(innermost->QueryInterface(IID_IKqPropertyTree, tree.put_void()))) {
        tagKQPropTreeNode* root = nullptr;
        if (SUCCEEDED(tree->GetTreeData(&root, kExposureTreeMask)) && root) {
            FindPropTreeNodePath(DispidOf(property), root, found.path);
            KqReleasePropTreeNode(root);
        }
    }
    return S_OK;
}

HRESULT PortName(IUnknown* port, CKQROString& name)
{
    tagKQMEDIAPORTINFO info;
    const HRESULT hr = KQGetPortInfo(port, &info);
    if (SUCCEEDED(hr))
        name = info.strName;
    return hr;
}

// Creates the port and maps it, inside the port-build bracket.
HRESULT AddExposedPort(IUnknown* innermost, IKQPropertyProxyPorts* proxy, const GUID& property, ULONG direction,
                       const std::wstring& portName, const std::wstring& userName, const wchar_t* sourcePort)
{
    ComPtr<IKQMediaNodeEx> node;
    HRESULT hr = innermost->QueryInterface(IID_IKQMediaNodeEx, node.put_void());
    if (FAILED(hr))
        return hr;
    CBaseOper::SendPortBuildNotification(node.get(), KQNOTIFY_PortBuildStart);
    const tagKQMEDIAPORTDESC desc{portName.c_str(), userName.c_str(), kExposedDataType,
                                  direction == KQPORT_INPUT ? kExposedInputFlags : kExposedOutputFlags};
    ULONG index = 0;
    ComPtr<IUnknown> port;
    hr = node->CreateMediaPortEx(&desc, &index, port.put_void());
    if (FAILED(hr))
        return hr;
    hr = proxy->MapProperty(property, direction, sourcePort, portName.c_str());
    if (FAILED(hr))
        return hr;
    CBaseOper::SendPortBuildNotification(node.get(), KQNOTIFY_PortBuildEnd);
    return hr;
}

HRESULT RemoveExposedPort(IUnknown* innermost, IUnknown* port)
{
    CKQROString name;
    HRESULT hr = PortName(port, name);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQMediaNode> node;
    hr = innermost->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    CBaseOper::SendPortBuildNotification(node.get(), KQNOTIFY_PortBuildStart);
    hr = node->DeleteMediaPort(name);
    if (SUCCEEDED(hr))
        CBaseOper::SendPortBuildNotification(node.get(), KQNOTIFY_PortBuildEnd);
    return hr;
}

bool IsMapped(IKQPropertyProxyPorts* proxy, const GUID& property, ULONG direction, CKQROString* portName)
{
    std::vector<tagPropertyPortID> mapped;
    if (FAILED(proxy->ListMappedPropertyPorts(direction, mapped)))
        return false;
    for (const tagPropertyPortID& entry : mapped)
        if (entry.idProperty == property) {
            if (portName)
                *portName = entry.strPortName;
            return true;
        }
    return false;
}

HRESULT InnermostProxy(IUnknown* effect, ComPtr<IKQPropertyProxyPorts>& proxy)
{
    return KqGetInnermostEffectOperator(effect, IID_IKQPropertyProxyPorts, proxy.put_void());
}

// Attaches `node` (or nothing) to the property through whichever container
// the innermost effect operator offers.
HRESULT AttachExpression(IUnknown* effect, const GUID& property, IKQMediaNode* node)
{
    ComPtr<IUnknown> innermost;
    HRESULT hr = KqGetInnermostEffectOperator(effect, IID_IUnknown, innermost.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKqManagePlugin> container;
    if (SUCCEEDED(innermost->QueryInterface(IID_IKqManagePlugin, container.put_void()))) {
        ComPtr<IKQAnimation> animation;
        hr = container->GetEffect(IID_IKQAnimation, animation.put_void());
        return FAILED(hr) ? hr : animation->SetSource(property, nullptr, node);
    }
    ComPtr<IKqAnim> component;
    hr = innermost->QueryInterface(IID_IKqAnim, component.put_void());
    return FAILED(hr) ? hr : component->SetSource(DispidOf(property), node);
}

HRESULT ClassOf(IUnknown* object, CLSID& classId)
{
    ComPtr<IPersistStream> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr))
        return hr;
    return persist->GetClassID(&classId);
}

// The parent of `node` that answers iid (one reference), or a failure.
HRESULT ParentWith(IUnknown* node, REFIID riid, IUnknown** out)
{
    *out = nullptr;
    ComPtr<IKQChild> child;
    HRESULT hr = node->QueryInterface(IID_IKQChild, child.put_void());
    if (FAILED(hr))
        return hr;
    hr = child->GetParent(riid, out);
    if (SUCCEEDED(hr) && !*out)
        return E_FAIL;
    return hr;
}

} // namespace

HRESULT KqCreateExprForProperty(IUnknown* effect, const GUID& property, IKQMediaNode** expression)
{
    if (expression)
        *expression = nullptr;
    if (!effect)
        return E_INVALIDARG;
    ComPtr<IKQMediaNode> node;
    HRESULT hr =
        CoCreateInstance(CLSID_KQTextExpression, nullptr, CLSCTX_INPROC_SERVER, IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    hr = AttachExpression(effect, property, node.get());
    if (FAILED(hr))
        return hr;
    if (expression)
        *expression = node.detach();
    return hr;
}

HRESULT KqRemoveExprForProperty(IUnknown* effect, const GUID& property)
{
    if (!effect)
        return E_INVALIDARG;
    return AttachExpression(effect, property, nullptr);
}

HRESULT KqCreateExprAndExposeInputForProperty(IUnknown* effect, const GUID& property)
{
    ComPtr<IKQMediaNode> expression;
    HRESULT hr = KqCreateExprForProperty(effect, property, expression.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> input;
    hr = KQGetInputFromNode(expression.get(), 0, IID_IKQMediaPort, input.put());
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    CKQROString name;
    hr = PortName(input.get(), name);
    if (FAILED(hr))
        return hr;
    return KqExposeInputForProperty(effect, property, name);
}

HRESULT KqExposeInputForProperty(IUnknown* effect, const GUID& property, const wchar_t* portName)
{
    if (!effect || !portName)
        return E_INVALIDARG;
    ComPtr<IKQPropertyProxyPorts> proxy;
    HRESULT hr = InnermostProxy(effect, proxy);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> existing;
    hr = proxy->FindPortForProperty(property, KQPORT_INPUT, portName, IID_IUnknown, existing.put_void());
    if (hr == S_OK)
        return E_UNEXPECTED;
    if (hr != S_FALSE)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    PropertyExpression found;
    hr = FindPropertyExpression(proxy.get(), property, FALSE, found);
    if (FAILED(hr))
        return hr;
    if (!found.expression)
        return E_FAIL;
    return AddExposedPort(proxy.get(), proxy.get(), property, KQPORT_INPUT, found.path + portName, found.path,
                          portName);
}

HRESULT KqExposeOutputForProperty(IUnknown* effect, const GUID& property)
{
    if (!effect)
        return E_INVALIDARG;
    ComPtr<IKQPropertyProxyPorts> proxy;
    HRESULT hr = InnermostProxy(effect, proxy);
    if (FAILED(hr))
        return hr;
    if (IsMapped(proxy.get(), property, KQPORT_OUTPUT, nullptr))
        return E_FAIL;
    PropertyExpression found;
    hr = FindPropertyExpression(proxy.get(), property, TRUE, found);
    if (FAILED(hr))
        return hr;
    if (!found.expression)
        return E_FAIL;
    ComPtr<IUnknown> output;
    hr = KQGetOutputFromNode(found.expression.get(), 0, IID_IKQMediaPort, output.put());
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    CKQROString expressionPort;
    hr = PortName(output.get(), expressionPort);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> existing;
    if (proxy->FindPortForProperty(property, KQPORT_OUTPUT, expressionPort, IID_IUnknown, existing.put_void()) == S_OK)
        return S_OK;
    const std::wstring name = L"OUT_" + found.path;
    return AddExposedPort(proxy.get(), proxy.get(), property, KQPORT_OUTPUT, name, found.path, expressionPort);
}

HRESULT KqUnExposeInputForProperty(IUnknown* effect, const GUID& property, const wchar_t* portName)
{
    if (!effect || !portName)
        return E_INVALIDARG;
    ComPtr<IKQPropertyProxyPorts> proxy;
    HRESULT hr = InnermostProxy(effect, proxy);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> port;
    if (proxy->FindPortForProperty(property, KQPORT_INPUT, portName, IID_IKQMediaPort, port.put_void()) != S_OK ||
        !port)
        return E_UNEXPECTED;
    return RemoveExposedPort(proxy.get(), port.get());
}

HRESULT KqUnExposeOutputForProperty(IUnknown* effect, const GUID& property)
{
    if (!effect)
        return E_INVALIDARG;
    ComPtr<IKQPropertyProxyPorts> proxy;
    HRESULT hr = InnermostProxy(effect, proxy);
    if (FAILED(hr))
        return hr;
    CKQROString recorded;
    if (!IsMapped(proxy.get(), property, KQPORT_OUTPUT, &recorded))
        return E_FAIL;
    ComPtr<IUnknown> port;
    if (proxy->FindPortForProperty(property, KQPORT_OUTPUT, recorded, IID_IKQMediaPort, port.put_void()) != S_OK ||
        !port)
        return E_FAIL;
    return RemoveExposedPort(proxy.get(), port.get());
}

HRESULT KQCloneExpression(IKQExpression* source, IKQExpression** copy)
{
    if (!source || !copy)
        return E_POINTER;
    *copy = nullptr;
    ComPtr<IKQClone> clone;
    if (FAILED(source->QueryInterface(IID_IKQMasterClipFactory, clone.put_void())))
        return E_POINTER;
    return clone->CreateContent(IID_IKQExpression, reinterpret_cast<void**>(copy));
}

HRESULT KQFindExpressionParent(IUnknown* node, IKQComponentHierarchy** hierarchy, IKqPropertyTree** tree)
{
    if (!node || !hierarchy || !tree)
        return E_POINTER;
    *hierarchy = nullptr;
    *tree = nullptr;
    ComPtr<IUnknown> current(node);
    for (int depth = 0; depth < 4096; ++depth) {
        ComPtr<IUnknown> parent;
        if (FAILED(ParentWith(current.get(), IID_IUnknown, parent.put())))
            return S_FALSE;
        if (SUCCEEDED(parent->QueryInterface(IID_IKQComponentHierarchy, reinterpret_cast<void**>(hierarchy))))
            return S_OK;
        if (SUCCEEDED(parent->QueryInterface(IID_IKqPropertyTree, reinterpret_cast<void**>(tree))))
            return S_OK;
        current = parent;
    }
    return S_FALSE;
}

HRESULT KQGetPropertyNodePath(IUnknown* expression, CString& path, IUnknown** owner)
{
    if (owner)
        *owner = nullptr;
    path.clear();
    if (!expression)
        return E_POINTER;
    ComPtr<IKQProperties> properties;
    if (FAILED(expression->QueryInterface(IID_IKQProperties, properties.put_void())))
        return E_INVALIDARG;
    GUID parameter = GUID_NULL;
    ULONG index = 0;
    KQVARIANT value;
    KQVariantInit(&value);
    if (SUCCEEDED(properties->GetValue(KQPROP_VarParameterId, &value, nullptr)) && value.vt == VT_CLSID)
        parameter = value.guid;
    KQVariantClear(&value);
    if (SUCCEEDED(properties->GetValue(kVarIndexProperty, &value, nullptr)) &&
        (value.vt == VT_UI4 || value.vt == VT_I4))
        index = value.ulVal;
    KQVariantClear(&value);

    ComPtr<IKQComponentHierarchy> hierarchy;
    ComPtr<IKqPropertyTree> tree;
    if (KQFindExpressionParent(expression, hierarchy.put(), tree.put()) != S_OK)
        return S_FALSE;
    if (hierarchy) {
        if (owner)
            hierarchy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(owner));
        ComPtr<IKQPropComponent> components;
        tagKQComponent component{};
        tagKQComponent root{};
        if (FAILED(hierarchy->QueryInterface(IID_IKQPropComponent, components.put_void())) ||
            FAILED(components->GetComponent(parameter, index, &component))) {
            path = L"<Unknown>";
            return S_FALSE;
        }
        hierarchy->GetRootComponent(&root);
        wchar_t* text = nullptr;
        HRESULT hr = KQCreatePathTo(hierarchy.get(), component, hierarchy.get(), root, 1, 1, 1, 0, &text);
        if (text) {
            path = text;
            CoTaskMemFree(text);
        }
        return FAILED(hr) ? hr : S_OK;
    }
    if (owner)
        tree->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(owner));
    tagKQPropTreeNode* root = nullptr;
    if (SUCCEEDED(tree->GetTreeData(&root, kPathTreeMask)) && root) {
        CString found;
        if (FindPropTreeNodePath(DispidOf(parameter), root, found) == 0)
            path = CString(root->pszName ? root->pszName : L"") + L"." + found;
        KqReleasePropTreeNode(root);
    }
    return S_OK;
}

HRESULT KQGetExprName(IKQMediaNode* expression, CKQROString& name)
{
    if (!expression)
        return E_FAIL;
    CString path;
    if (SUCCEEDED(KQGetPropertyNodePath(expression, path, nullptr)) && !path.empty()) {
        name = path.c_str();
        return S_OK;
    }
    ComPtr<IKQProperties> properties;
    HRESULT hr = expression->QueryInterface(IID_IKQProperties, properties.put_void());
    if (FAILED(hr))
        return hr;
    KQVARIANT value;
    KQVariantInit(&value);
    hr = properties->GetValue(KQPROP_PlugInName, &value, nullptr);
    if (SUCCEEDED(hr) && (value.vt == VT_BSTR || value.vt == VT_LPWSTR))
        name = value.vt == VT_BSTR ? value.bstrVal : value.pwszVal;
    KQVariantClear(&value);
    return hr;
}

HRESULT KQGetInterfaceOnExprInput(IKQMediaPort* port, const GUID& iid, void** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    if (!port)
        return E_POINTER;
    ComPtr<IKQRequestData> request;
    HRESULT hr = port->QueryInterface(IID_IKQRequestData, request.put_void());
    if (FAILED(hr))
        return hr;
    tagKQGRAPHQUERYPARAM param;
    KQGraphQueryParamInit(&param, iid);
    tagKQOBJECTRESULT result;
    KQObjectResultInit(&result, nullptr);
    hr = request->RequestData(port, &param, &result);
    if (FAILED(hr)) {
        if (result.pUnkResult)
            result.pUnkResult->Release();
        return hr;
    }
    if (!result.pUnkResult)
        return E_FAIL;
    hr = result.pUnkResult->QueryInterface(iid, out);
    result.pUnkResult->Release();
    return hr;
}

HRESULT KQGetExprNameConnectedToInput(IKQMediaPort* port, CKQROString& name)
{
    ComPtr<IKQMediaNode> expression;
    const HRESULT hr = KQGetInterfaceOnExprInput(port, IID_IKQMediaNode, expression.put_void());
    if (FAILED(hr))
        return hr;
    return KQGetExprName(expression.get(), name);
}

HRESULT KQGetOutermostEffectWithInterface(IUnknown* node, const GUID& iid, IUnknown** out)
{
    if (!node || !out)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<IUnknown> current(node);
    ComPtr<IUnknown> last;
    for (int depth = 0; depth < 4096; ++depth) {
        ComPtr<IUnknown> parent;
        if (FAILED(ParentWith(current.get(), iid, parent.put())))
            break;
        last = parent;
        current = parent;
    }
    if (!last)
        return S_FALSE;
    *out = last.detach();
    return S_OK;
}

HRESULT KQGetOutermostEffectShell(IUnknown* node, const GUID& iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<IKQChild> child;
    if (!node || FAILED(node->QueryInterface(IID_IKQChild, child.put_void())))
        return E_INVALIDARG;
    ComPtr<IUnknown> persistable;
    ComPtr<IUnknown> shell;
    if (SUCCEEDED(ParentWith(node, IID_IKQEffectShell, shell.put()))) {
        if (FAILED(ParentWith(shell.get(), IID_IPersistStream, persistable.put())))
            return E_INVALIDARG;
    } else if (FAILED(ParentWith(node, IID_IPersistStream, persistable.put()))) {
        return node->QueryInterface(iid, out);
    }
    CLSID classId = GUID_NULL;
    HRESULT hr = ClassOf(persistable.get(), classId);
    if (FAILED(hr))
        return hr;
    if (classId == CLSID_KQEffectShell || classId == CLSID_KQFilterWrapper)
        return persistable->QueryInterface(iid, out);
    return node->QueryInterface(iid, out);
}

HRESULT KQIsInGoper(IUnknown* node)
{
    if (!node)
        return E_INVALIDARG;
    ComPtr<IUnknown> parent;
    CLSID classId = GUID_NULL;
    if (FAILED(ParentWith(node, IID_IPersistStream, parent.put())) || FAILED(ClassOf(parent.get(), classId)))
        return S_FALSE;
    return classId == CLSID_KQGroupOperator ? S_OK : S_FALSE;
}

HRESULT KQIsInNestedGoper(IUnknown* node)
{
    if (!node)
        return E_INVALIDARG;
    ComPtr<IUnknown> shell;
    if (FAILED(KQGetOutermostEffectShell(node, IID_IUnknown, shell.put_void())) || !shell)
        return S_FALSE;
    if (KQIsInGoper(shell.get()) != S_OK)
        return S_FALSE;
    ComPtr<IUnknown> parent;
    if (FAILED(ParentWith(shell.get(), IID_IUnknown, parent.put())))
        return S_FALSE;
    return KQIsInGoper(parent.get());
}

HRESULT IsExpressionAnimated(IKQExpression* expression)
{
    if (!expression)
        return E_POINTER;
    tagKQExprType* type = nullptr;
    if (FAILED(expression->GetType(&type)) || !type)
        return E_FAIL;
    if (type->ulFlags & 0x1)
        return S_OK;
    ULONG count = 0;
    expression->GetNum(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IKQExpression> sub;
        if (SUCCEEDED(expression->GetAt(i, sub.put())) && sub && IsExpressionAnimated(sub.get()) == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

BOOL AreSameExpressions(IKQExpression* a, IKQExpression* b)
{
    if (!a || !b)
        return FALSE;
    ComPtr<IUnknown> nodeA;
    ComPtr<IUnknown> nodeB;
    a->GetNode(nodeA.put());
    b->GetNode(nodeB.put());
    if (nodeA.get() != nodeB.get() && KQIsSameObject(nodeA.get(), nodeB.get()) != S_OK)
        return FALSE;
    tagKQExprType* typeA = nullptr;
    tagKQExprType* typeB = nullptr;
    if (FAILED(a->GetType(&typeA)) || FAILED(b->GetType(&typeB)) || !typeA || !typeB)
        return FALSE;
    if (typeA->ulKind != typeB->ulKind || typeA->pValue != typeB->pValue || typeA->ulStgOffset != typeB->ulStgOffset ||
        typeA->idType != typeB->idType)
        return FALSE;
    ULONG countA = 0;
    ULONG countB = 0;
    a->GetNum(&countA);
    b->GetNum(&countB);
    if (countA != countB)
        return FALSE;
    for (ULONG i = 0; i < countA; ++i) {
        ComPtr<IKQExpression> subA;
        ComPtr<IKQExpression> subB;
        a->GetAt(i, subA.put());
        b->GetAt(i, subB.put());
        if (!AreSameExpressions(subA.get(), subB.get()))
            return FALSE;
    }
    return TRUE;
}

ULONG KQGetExpressionAlphaFlags(IKQExpression* expression)
{
    tagKQExprType* type = nullptr;
    if (!expression || FAILED(expression->GetType(&type)) || !type)
        return 130;
    if (type->ulFlags & 0x10)
        return 16;
    return (type->ulFlags & 0x80) | 2;
}

HRESULT KQIsExpressionNoMedia(IUnknown* node)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQExpression> expression;
    HRESULT hr = node->QueryInterface(IID_IKQExpression, expression.put_void());
    if (FAILED(hr))
        return hr;
    tagKQExprType* type = nullptr;
    if (FAILED(expression->GetType(&type)) || !type)
        return E_FAIL;
    if (type->ulKind == 0)
        for (const GUID& noMedia : kNoMediaTypes)
            if (type->idType == noMedia)
                return S_OK;
    return S_FALSE;
}

HRESULT KQFlushStaleExprCaches(IUnknown* nodeOrPort, const CKQTimeSpan& span)
{
    if (!nodeOrPort)
        return E_POINTER;
    ComPtr<IUnknown> node;
    HRESULT hr = KQGetNodeFromPort(nodeOrPort, IID_IUnknown, node.put());
    if (FAILED(hr) || !node)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> container;
    if (SUCCEEDED(MFNodeGetNearestMEContainer(node.get(), IID_IUnknown, container.put_void())) && container)
        node = container;
    ComPtr<IUnknown> target;
    if (KQGetOutputFromNode(node.get(), 0, IID_IKQRequestData, target.put()) != S_OK || !target)
        target = node;
    ComPtr<IKQRequestData> request;
    hr = target->QueryInterface(IID_IKQRequestData, request.put_void());
    if (FAILED(hr))
        return hr;
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, span);
    param.idDataType = kFlushStaleCaches;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    hr = request->RequestData(nullptr, &param, &data);
    if (data.pUnkResult)
        data.pUnkResult->Release();
    return hr;
}
