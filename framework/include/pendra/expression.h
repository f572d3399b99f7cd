// Expressions: how a picture is produced, as a typed reference to a media
// node with an ordered list of sub-expressions. The type record says what an
// effect or a source is, as the operators, their expressions and the video
// HAL read it; between modules it is 52 bytes, here the value is a pointer.
#pragma once

#include <platform/com.h>

// Kinds of the value.
constexpr ULONG KQEXPRTYPE_KIND_PATH = 1;      // a wide string: the effect's storage path
constexpr ULONG KQEXPRTYPE_KIND_INTERFACE = 2; // an interface held with a reference
constexpr ULONG KQEXPRTYPE_KIND_INTERFACE2 = 4;

struct tagKQExprType {
    void* pValue;       // see the kinds
    ULONG ulKind;       // KQEXPRTYPE_KIND_*
    ULONG ulProducer;   // a 32-bit value of the producer
    ULONG ulStgOffset;  // storage offset, in frames
    ULONG ulMode;       // execution mode
    ULONG ulClass;      // effect class
    ULONG ulFlags;      // 0x4: a source expression
    ULONG ulQuality[2]; // the read format's quality descriptor
    GUID idType;        // type identifier
};

// True when the kind holds an interface with a reference.
inline bool KQExprTypeHoldsInterface(const tagKQExprType& type)
{
    return type.ulKind == KQEXPRTYPE_KIND_INTERFACE || type.ulKind == KQEXPRTYPE_KIND_INTERFACE2;
}

// {A5490D50-CC4C-11CE-B0FC-00AA004A86AB}
DEFINE_GUID(IID_IKQExpression, 0xA5490D50, 0xCC4C, 0x11CE, 0xB0, 0xFC, 0x00, 0xAA, 0x00, 0x4A, 0x86, 0xAB);

struct IKQExpression : IUnknown {
    STDMETHOD(GetNode)(REFIID riid, void** out) PURE;
    STDMETHOD(GetType)(tagKQExprType** type) PURE;
    // Appends a sub-expression, which the expression keeps with a reference.
    STDMETHOD(Add)(IKQExpression* sub) PURE;
    STDMETHOD(GetNum)(ULONG* count) PURE;
    STDMETHOD(GetAt)(ULONG index, IKQExpression** sub) PURE;
    STDMETHOD(ReplaceAt)(ULONG index, IKQExpression* sub) PURE;
    STDMETHOD(MakeSource)() PURE;
    STDMETHOD(GetCache)(IUnknown** cache) PURE;
    STDMETHOD(SetCache)(IUnknown* cache) PURE;

protected:
    ~IKQExpression() = default;
};
