// The text-expression operator: a media-graph node whose "Animation Output"
// is the value of a formula over its inputs "Input1", "Input2" ... (each fed
// by another animation's "Animation Output"). It answers the animated-value
// faces of a curve, writing edits back to the one input it depends on.
#pragma once

#include <corbel/anim_editor.h> // CLSID_KQTextExpression
#include <corbel/property_container.h>
#include <platform/com.h>

// {55C48A2D-21F5-4208-85FD-0E9D442F04FA}: its property page
DEFINE_GUID(CLSID_KQTextExpressionPPG, 0x55C48A2D, 0x21F5, 0x4208, 0x85, 0xFD, 0x0E, 0x9D, 0x44, 0x2F, 0x04, 0xFA);

// Properties of the operator (IKQProperties).
// {518A1F1C-D5A9-4F5B-B27F-AFE6111FEFF0}: the value answered when none can be computed (VT_R8)
DEFINE_GUID(KQPROPID_ExpressionDefaultValue, 0x518A1F1C, 0xD5A9, 0x4F5B, 0xB2, 0x7F, 0xAF, 0xE6, 0x11, 0x1F, 0xEF,
            0xF0);
// The node name (VT_BSTR)
inline constexpr const GUID& KQPROPID_ExpressionNodeName = KQPROPID_ObjectName;
// 16 bytes kept for the property frame
inline constexpr const GUID& KQPROPID_ExpressionFrameBlock = KQPROPID_AnimatedProperty;
// 32 bits kept for the property frame (VT_UI4)
inline constexpr const GUID& KQPROPID_ExpressionFrameValue = KQPROPID_AnimatedIndex;
// Bypass, passing the first input through (VT_BOOL)
inline constexpr const GUID& KQPROPID_ExpressionBypass = KQPROPID_Bypass;
// Sent when its property identifier changes, under the identifier that stands
// for no property.
inline constexpr const GUID& KQPROPID_ExpressionIdentifierChanged = KQPROPID_NoProperty;
// {0BC13016-EA98-11D1-8D5E-00A0C949876D}: sent when it gets a parent
DEFINE_GUID(KQPROPID_ExpressionParentChanged, 0x0BC13016, 0xEA98, 0x11D1, 0x8D, 0x5E, 0x00, 0xA0, 0xC9, 0x49, 0x87,
            0x6D);

// The saved form: one chunk "EXPR" of version "0103" (older "0100" to "0102" load).
constexpr ULONG KQEXPRESSION_CHUNK_ID = 0x45585052;
constexpr ULONG KQEXPRESSION_VERSION_0100 = 0x30313030;
constexpr ULONG KQEXPRESSION_VERSION_0101 = 0x30313031;
constexpr ULONG KQEXPRESSION_VERSION_0102 = 0x30313032;
constexpr ULONG KQEXPRESSION_VERSION_0103 = 0x30313033;
