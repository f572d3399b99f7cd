// The compiled form of a text expression: a tree of reference-counted nodes
// under a CKQExpressionTree, which holds the declared variables and the root.
// The tree evaluates at a time (seconds), regenerates its text, binds input
// names to the inputs of its owner (the expression operator), solves simple
// arithmetic for its one input so that edits can be written back, maps times
// through time modifiers and combines the data aliases of its inputs.
#pragma once

#include "expressions/expression_vocabulary.h"

#include <corbel/data_alias.h>
#include <platform/com.h>

#include <atomic>
#include <string>
#include <vector>

struct IKQEnumGraphDataAliases;

namespace dovrik {

// What the tree asks of the operator that owns it. Mode 0 of ResolveInput
// binds, mode 1 only checks; flags 0 read input values, 1 and 2 temporary ones.
struct IKQPropertyExpressionTreeOwner : IUnknown {
    STDMETHOD(ResolveInput)(ULONG mode, const wchar_t* name, LONG* number) PURE;
    STDMETHOD(EvaluateInput)(ULONG flags, LONG number, double time, double* result) PURE;
    STDMETHOD(GetInputName)(LONG number, BSTR* name) PURE;
    STDMETHOD_(BOOL, IsInputSourceFixed)(LONG number) PURE;
    // `size` counts characters with the terminator.
    STDMETHOD(GetInputName)(LONG number, wchar_t* name, ULONG size) PURE;
    STDMETHOD(IsInputAnimated)(LONG number, BOOL* animated) PURE;
    STDMETHOD(GetInputDataAliases)
    (LONG number, ULONG mode, double start, double stop, double rate, IKQEnumGraphDataAliases** out) PURE;

protected:
    ~IKQPropertyExpressionTreeOwner() = default;
};

// Names collected by BindInputs, each once.
using KQExpressionNameList = std::vector<std::wstring>;

// The project rate (frames per second of the project's time format) and the
// conversions with it; a failure when the project's rate cannot be read.
HRESULT KQExpressionProjectRate(double* rate);
HRESULT KQExpressionFramesToSeconds(double frames, double* seconds);
// The frame count of a "HH:MM:SS:FF" text in the project's format.
HRESULT KQExpressionSmpteToFrames(const wchar_t* text, double* frames);

// The language's table of 65536 values spread evenly over [0, 1].
double KQExpressionRandomValue(unsigned index);
// rand_0_1 at frame f (unrounded) and the B-spline value noise.
double KQExpressionRand01(double seed, double frame);
double KQExpressionNoise(double x, double y, double z);

class CKQExpressionTreeInputNode;

class CKQExpressionTreeBaseNode {
public:
    ULONG AddRef() { return static_cast<ULONG>(++m_refs); }
    ULONG Release();

    virtual HRESULT SetOwner(IKQPropertyExpressionTreeOwner* owner);
    virtual bool IsInvertible();
    virtual HRESULT Evaluate(ULONG flags, double time, double* result) = 0;
    virtual HRESULT InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input);
    virtual HRESULT InvertToInput(double* time, double* value, LONG* number);
    virtual HRESULT MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time);
    virtual bool IsTimeInvertible(bool* dependsOnTime);
    virtual HRESULT InvertTime(double* time, bool* dependsOnTime);
    virtual HRESULT Clone(CKQExpressionTreeBaseNode** out) = 0;
    virtual HRESULT ToText(ULONG mode, std::wstring* text) = 0;
    virtual bool IsInput() const { return false; }
    virtual bool UsesInput(LONG number);
    virtual bool IsAnimated(bool withInputs);
    virtual HRESULT BindInputs(ULONG mode, KQExpressionNameList* missing, KQExpressionNameList* unconnected);
    virtual HRESULT RefreshNames();
    virtual HRESULT GetDataAliases(ULONG mode, double start, double stop, double rate, CKQDataAliasArray* out);
    virtual bool IsConstant(bool ignoreTime);
    virtual ~CKQExpressionTreeBaseNode() = default;

protected:
    CKQExpressionTreeBaseNode() = default;
    CKQExpressionTreeBaseNode(const CKQExpressionTreeBaseNode&) = delete;
    CKQExpressionTreeBaseNode& operator=(const CKQExpressionTreeBaseNode&) = delete;

private:
    std::atomic<LONG> m_refs{1};
};

class CKQExpressionTreeInputNode : public CKQExpressionTreeBaseNode {
public:
    explicit CKQExpressionTreeInputNode(const wchar_t* name) : m_name(name ? name : L"") {}

    HRESULT SetOwner(IKQPropertyExpressionTreeOwner* owner) override;
    bool IsInvertible() override;
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input) override;
    HRESULT MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsInput() const override { return true; }
    bool UsesInput(LONG number) override { return number == m_number; }
    bool IsAnimated(bool withInputs) override;
    HRESULT BindInputs(ULONG mode, KQExpressionNameList* missing, KQExpressionNameList* unconnected) override;
    HRESULT RefreshNames() override;
    HRESULT GetDataAliases(ULONG mode, double start, double stop, double rate, CKQDataAliasArray* out) override;
    bool IsConstant(bool) override { return false; }

    LONG GetNumber() const { return m_number; }
    const std::wstring& GetName() const { return m_name; }

private:
    std::wstring m_name;
    LONG m_number = -1;
    IKQPropertyExpressionTreeOwner* m_owner = nullptr; // not referenced
};

class CKQExpressionTreeStringFunctionNode : public CKQExpressionTreeBaseNode {
public:
    CKQExpressionTreeStringFunctionNode(long function, const wchar_t* text)
        : m_function(function), m_text(text ? text : L"")
    {
    }
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsConstant(bool) override { return false; }

private:
    long m_function;
    std::wstring m_text;
};

class CKQExpressionTreeVariableNode : public CKQExpressionTreeBaseNode {
public:
    CKQExpressionTreeVariableNode(long kind) : m_kind(kind) {}
    ~CKQExpressionTreeVariableNode() override;

    HRESULT SetOwner(IKQPropertyExpressionTreeOwner* owner) override;
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool UsesInput(LONG number) override;
    bool IsAnimated(bool withInputs) override;
    HRESULT GetDataAliases(ULONG mode, double start, double stop, double rate, CKQDataAliasArray* out) override;
    bool IsConstant(bool) override { return false; }

    HRESULT BindDefinition(ULONG mode, KQExpressionNameList* missing, KQExpressionNameList* unconnected);
    HRESULT RefreshDefinition();
    // E_UNEXPECTED when already defined; takes a reference on the definition.
    HRESULT Define(const wchar_t* name, CKQExpressionTreeBaseNode* definition);

    // The tree's pass before the root: evaluates a var once and caches it.
    HRESULT Compute(double time);
    const std::wstring& GetName() const { return m_name; }
    long GetKind() const { return m_kind; }
    CKQExpressionTreeBaseNode* GetDefinition() const { return m_definition; }

private:
    CKQExpressionTreeBaseNode* m_definition = nullptr;
    std::wstring m_name;
    double m_cached = 0;
    long m_kind;
};

class CKQExpressionTreeBaseConstantNode : public CKQExpressionTreeBaseNode {};

class CKQExpressionTreeNumericConstantNode : public CKQExpressionTreeBaseConstantNode {
public:
    explicit CKQExpressionTreeNumericConstantNode(double value) : m_value(value) {}
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    bool IsTimeInvertible(bool* dependsOnTime) override;
    HRESULT InvertTime(double* time, bool* dependsOnTime) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsConstant(bool) override { return true; }

private:
    double m_value;
};

class CKQExpressionTreePredefinedConstantNode : public CKQExpressionTreeBaseConstantNode {
public:
    explicit CKQExpressionTreePredefinedConstantNode(long constant) : m_constant(constant) {}
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    bool IsTimeInvertible(bool* dependsOnTime) override;
    HRESULT InvertTime(double* time, bool* dependsOnTime) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsAnimated(bool withInputs) override;
    bool IsConstant(bool ignoreTime) override;

private:
    long m_constant;
};

// Nodes with arguments; one with a wrong argument count answers E_UNEXPECTED.
class CKQExpressionTreeBaseFunctionNode : public CKQExpressionTreeBaseNode {
public:
    ~CKQExpressionTreeBaseFunctionNode() override;

    HRESULT SetOwner(IKQPropertyExpressionTreeOwner* owner) override;
    HRESULT MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time) override;
    bool UsesInput(LONG number) override;
    bool IsAnimated(bool withInputs) override;
    HRESULT BindInputs(ULONG mode, KQExpressionNameList* missing, KQExpressionNameList* unconnected) override;
    HRESULT RefreshNames() override;
    HRESULT GetDataAliases(ULONG mode, double start, double stop, double rate, CKQDataAliasArray* out) override;
    bool IsConstant(bool ignoreTime) override;
    virtual bool IsValidArgCount(ULONG count) const = 0;

    // Takes a reference on each argument.
    HRESULT AddArgument(CKQExpressionTreeBaseNode* argument);
    ULONG GetArgCount() const { return static_cast<ULONG>(m_args.size()); }
    CKQExpressionTreeBaseNode* GetArg(ULONG i) const { return m_args[i]; }
    bool HasValidArgs() const { return IsValidArgCount(GetArgCount()); }

protected:
    // Gives `copy` (just made, null when out of memory) a clone of every argument
    // and hands it out; on failure the copy goes. E_INVALIDARG when it has arguments.
    HRESULT CompleteClone(CKQExpressionTreeBaseFunctionNode* copy, CKQExpressionTreeBaseNode** out) const;
    HRESULT EvaluateArgs(ULONG flags, double time, double* values);

    std::vector<CKQExpressionTreeBaseNode*> m_args;
};

class CKQExpressionTreeOperator : public CKQExpressionTreeBaseFunctionNode {
public:
    explicit CKQExpressionTreeOperator(long op) : m_operator(op) {}
    bool IsInvertible() override;
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input) override;
    bool IsTimeInvertible(bool* dependsOnTime) override;
    HRESULT InvertTime(double* time, bool* dependsOnTime) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsValidArgCount(ULONG count) const override;

private:
    bool IsUnary() const { return m_operator == KQOP_NEGATE || m_operator == KQOP_NOT; }
    bool IsArithmetic() const;
    long m_operator;
};

class CKQExpressionTreeFunctionNode : public CKQExpressionTreeBaseFunctionNode {
public:
    explicit CKQExpressionTreeFunctionNode(long function) : m_function(function) {}
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsAnimated(bool withInputs) override;
    bool IsConstant(bool ignoreTime) override;
    bool IsValidArgCount(ULONG count) const override;

private:
    bool IsRandom() const { return m_function >= KQFUNC_RANDBOOL && m_function <= KQFUNC_NOISE; }
    long m_function;
};

// at_frame( expression, time expression ), or Input<n>( time expression ).
class CKQExpressionTreeParamModifierNode : public CKQExpressionTreeBaseFunctionNode {
public:
    CKQExpressionTreeParamModifierNode(long modifier, bool named) : m_modifier(modifier), m_named(named) {}
    bool IsInvertible() override;
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input) override;
    HRESULT MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsAnimated(bool withInputs) override;
    HRESULT GetDataAliases(ULONG mode, double start, double stop, double rate, CKQDataAliasArray* out) override;
    bool IsValidArgCount(ULONG count) const override { return count == 2; }

    // KQEXPR_S_TIME_NOT_INVERTIBLE when the time expression cannot be inverted.
    HRESULT SetArguments(CKQExpressionTreeBaseNode* expression, CKQExpressionTreeBaseNode* timeExpression);
    bool IsTimeModifierInvertible() const { return m_timeInvertible; }

private:
    HRESULT ModifiedTime(ULONG flags, double time, double* modified);
    long m_modifier;
    bool m_named;
    bool m_timeInvertible = false;
};

class CKQExpressionTreeParenthesis : public CKQExpressionTreeBaseFunctionNode {
public:
    bool IsInvertible() override;
    HRESULT Evaluate(ULONG flags, double time, double* result) override;
    HRESULT InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input) override;
    bool IsTimeInvertible(bool* dependsOnTime) override;
    HRESULT InvertTime(double* time, bool* dependsOnTime) override;
    HRESULT Clone(CKQExpressionTreeBaseNode** out) override;
    HRESULT ToText(ULONG mode, std::wstring* text) override;
    bool IsValidArgCount(ULONG count) const override { return count == 1; }
};

class CKQExpressionTree {
public:
    CKQExpressionTree() = default;
    ULONG AddRef() { return static_cast<ULONG>(++m_refs); }
    ULONG Release();

    virtual HRESULT SetOwner(IKQPropertyExpressionTreeOwner* owner);
    virtual bool IsInvertible();
    virtual HRESULT Evaluate(ULONG flags, double time, double* result);
    virtual HRESULT InvertValue(double* time, double* value, CKQExpressionTreeInputNode** input);
    virtual HRESULT InvertToInput(double* time, double* value, LONG* number);
    virtual bool IsAnimated(bool withInputs);
    virtual bool UsesInput(LONG number);
    virtual bool IsTimeInvertible(bool* dependsOnTime);
    virtual HRESULT MapTimeToInput(CKQExpressionTreeBaseNode* input, double* time);
    virtual HRESULT Clone(CKQExpressionTree** out);
    virtual HRESULT ToText(std::wstring* text);
    virtual HRESULT BindInputs(ULONG mode, KQExpressionNameList* missing, KQExpressionNameList* unconnected);
    virtual HRESULT RefreshNames();
    virtual bool IsDefined(const wchar_t* name);
    virtual HRESULT GetDataAliases(double start, double stop, double rate, IKQEnumGraphDataAliases** out);
    virtual ~CKQExpressionTree();

    // E_POINTER for null, E_UNEXPECTED when a root exists; takes a reference.
    HRESULT SetRoot(CKQExpressionTreeBaseNode* root);
    // KQEXPR_E_ALREADY_DEFINED when the name exists; takes a reference.
    HRESULT AddVariable(CKQExpressionTreeVariableNode* variable);
    // KQEXPR_E_UNDECLARED and null when there is none; no reference added.
    HRESULT FindVariable(const wchar_t* name, CKQExpressionTreeVariableNode** variable);
    CKQExpressionTreeBaseNode* GetRoot() const { return m_root; }

    // The arrays of aliases themselves, for the operator.
    HRESULT GetDataAliasArray(double start, double stop, double rate, CKQDataAliasArray* out);

private:
    CKQExpressionTree(const CKQExpressionTree&) = delete;
    CKQExpressionTree& operator=(const CKQExpressionTree&) = delete;
    HRESULT ComputeVariables(double time);

    std::atomic<LONG> m_refs{1};
    std::vector<CKQExpressionTreeVariableNode*> m_variables;
    CKQExpressionTreeBaseNode* m_root = nullptr;
};

} // namespace dovrik
