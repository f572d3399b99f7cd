// Expressions that drive an effect's properties, exposed as ports of the
// effect; the names of expressions; the shells around effects; and
// predicates on expressions.
#pragma once

#include <pendra/expression.h>

#include <corbel/media_node.h>
#include <corbel/ro_string.h>
#include <kestral/time_span.h>
#include <platform/cstring.h>

// {4907DA52-C2F8-11CF-B966-00AA005C18D7}
DEFINE_GUID(IID_IKQEffectShell, 0x4907DA52, 0xC2F8, 0x11CF, 0xB9, 0x66, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xD7);
// {FC2BDC93-8A26-11D2-B534-00A02418CFB0}: the group operator
DEFINE_GUID(CLSID_KQGroupOperator, 0xFC2BDC93, 0x8A26, 0x11D2, 0xB5, 0x34, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB0);

// Names other parts of the system give to faces this module uses.
//   IKQPropertyTreeContainer  -> IKqAnim (the property-tree container)
//   IKQOperatorPropertyContainer -> IKqManagePlugin (its first operation hands out the container's faces)
//   IKQHierarchyComponent     -> IKQPropComponent
//   IMEContainer              -> IID_IKQTimelineContainer (only asked for)
//   IKQEffectShell            -> IID_IKQEffectShell (only asked for)

// A new text expression attached to the property of the innermost effect
// operator, handed out through `expression` when given.
HRESULT KqCreateExprForProperty(IUnknown* effect, const GUID& property, IKQMediaNode** expression);
HRESULT KqRemoveExprForProperty(IUnknown* effect, const GUID& property);
HRESULT KqCreateExprAndExposeInputForProperty(IUnknown* effect, const GUID& property);
HRESULT KqExposeInputForProperty(IUnknown* effect, const GUID& property, const wchar_t* portName);
HRESULT KqExposeOutputForProperty(IUnknown* effect, const GUID& property);
HRESULT KqUnExposeInputForProperty(IUnknown* effect, const GUID& property, const wchar_t* portName);
HRESULT KqUnExposeOutputForProperty(IUnknown* effect, const GUID& property);
HRESULT KQCloneExpression(IKQExpression* source, IKQExpression** copy);

struct IKQComponentHierarchy;
struct IKqPropertyTree;

// The path of the property the expression drives; S_FALSE when it sits in
// no hierarchy or tree.
HRESULT KQGetPropertyNodePath(IUnknown* expression, CString& path, IUnknown** owner);
HRESULT KQFindExpressionParent(IUnknown* node, IKQComponentHierarchy** hierarchy, IKqPropertyTree** tree);
HRESULT KQGetExprName(IKQMediaNode* expression, CKQROString& name);
HRESULT KQGetInterfaceOnExprInput(IKQMediaPort* port, const GUID& iid, void** out);
HRESULT KQGetExprNameConnectedToInput(IKQMediaPort* port, CKQROString& name);

HRESULT KQGetOutermostEffectWithInterface(IUnknown* node, const GUID& iid, IUnknown** out);
HRESULT KQGetOutermostEffectShell(IUnknown* node, const GUID& iid, void** out);
HRESULT KQIsInGoper(IUnknown* node);
HRESULT KQIsInNestedGoper(IUnknown* node);

HRESULT IsExpressionAnimated(IKQExpression* expression);
BOOL AreSameExpressions(IKQExpression* a, IKQExpression* b);
ULONG KQGetExpressionAlphaFlags(IKQExpression* expression);
HRESULT KQIsExpressionNoMedia(IUnknown* node);
HRESULT KQFlushStaleExprCaches(IUnknown* nodeOrPort, const CKQTimeSpan& span);
