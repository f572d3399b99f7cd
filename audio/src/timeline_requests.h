// What the audio timeline and its tracks answer alike: rendering the nodes
// they hold over the part of a span each one covers, naming a mix state as
// one content over all time, handing aliases out within a span, and wrapping
// what a node below answered in an expression of their own.
#pragma once

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <kestral/span.h>
#include <kestral/time_span.h>
#include <pendra/expression.h>
#include <platform/com.h>

#include <vector>

namespace sonvar {

// Each node's IKqRenderData renders the part of `span` the node's span
// covers; nodes outside the span or without the face are skipped. The first
// failure ends the walk and is returned.
HRESULT RenderNodesOver(const std::vector<platform::ComPtr<IUnknown>>& nodes, const CKQTimeSpan& span);

// `aliases` replaced by one alias over the two days of a timeline naming
// `state`, its source time 0.
void AliasOfState(const CKQSimpleExecutionState& state, CKQDataAliasArray& aliases);

// A new enumerator of the aliases within `span`, moved later by `offset`.
HRESULT EnumerateAliases(const CKQDataAliasArray& aliases, const CKQSpan& span, double offset,
                         IKQEnumGraphDataAliases** out);

// A new expression of `type` on `owner`, holding the expression `below`
// answered (when it is one) as its first sub-expression.
HRESULT WrapExpression(IUnknown* owner, const tagKQExprType& type, IUnknown* below, IKQExpression** out);

// The expression record of nine 32-bit words an audio node gives its
// expressions: value, kind, producer (the channel count), storage offset,
// mode, class, flags (the layout code) and the quality pair.
tagKQExprType ExprTypeOfWords(const ULONG* words, REFGUID type);

} // namespace sonvar
