// The text-expression operator (see dovrik/text_expression.h): its inputs,
// compilation, evaluation, persistence and the faces through which it stands
// in for an animated value.
#pragma once

#include "expressions/expression_tree.h"
#include "undo/property_sink_helper.h"

#include <corbel/alias_enumerator.h>
#include <corbel/animation_curves.h>
#include <corbel/data_alias.h>
#include <corbel/expression_links.h>
#include <corbel/fcurve.h>
#include <corbel/identify.h>
#include <corbel/operator.h>
#include <corbel/persistence.h>
#include <corbel/property_container.h>
#include <dovrik/text_expression.h>
#include <platform/property_pages.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dovrik {

// The name a new or unnamed operator has.
inline constexpr const wchar_t* kKQExpressionNodeName = L"KQ Expression";

// An input as the page and the undo client list them.
struct KQExpressionInput {
    std::wstring name;
    IUnknown* source; // referenced by the list's owner, or null
};

class CKQTextExpression : public CKQLeanOperator,
                          public IKQVarDoubleToDouble2,
                          public IKQPresetPersistStream,
                          public ISpecifyPropertyPages,
                          public IKQIdentify,
                          public IKQProperties,
                          public IKQTemporaryValue,
                          public IKQGraphDataAliases2,
                          public IKQFCurveInfo,
                          public IKQPropertyExpressionTreeOwner,
                          public IKQPropertyExpression {
public:
    CKQTextExpression();
    // A copy: texts, result, default value, range, name and a bound copy of
    // the tree; bypass off, no identifier, no inputs.
    CKQTextExpression(const CKQTextExpression& other);
    CKQTextExpression& operator=(const CKQTextExpression&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQLeanOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQLeanOperator::Release(); }
    void OnFinalRelease() override;
    void GetNodeId(GUID& id) const override { id = CLSID_KQTextExpression; }

    // Media node, notify and request faces.
    STDMETHODIMP OnConnectMediaPort(IUnknown* port) override;
    STDMETHODIMP OnDisconnectMediaPort(IUnknown* port) override;
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    STDMETHODIMP SetParent(IUnknown* parent) override;

    // IKQPropertyExpression
    STDMETHODIMP GetInputPortIndex(const wchar_t* name, long* index) override;
    STDMETHODIMP GetExpressionText(BSTR* text) override;
    STDMETHODIMP SetExpressionText(const wchar_t* text) override;
    STDMETHODIMP AddInput(wchar_t* name, ULONG size) override;
    STDMETHODIMP AddNamedInput(const wchar_t* name) override;
    STDMETHODIMP RemoveInput(const wchar_t* name) override;
    STDMETHODIMP EnumInputs(IKQEnumExpressionInputs** out) override;
    STDMETHODIMP GetPropertyPath(IUnknown* object, BSTR* path) override;

    // The tree's owner face.
    STDMETHODIMP ResolveInput(ULONG mode, const wchar_t* name, LONG* number) override;
    STDMETHODIMP EvaluateInput(ULONG flags, LONG number, double time, double* result) override;
    STDMETHODIMP GetInputName(LONG number, BSTR* name) override;
    STDMETHODIMP_(BOOL) IsInputSourceFixed(LONG number) override;
    STDMETHODIMP GetInputName(LONG number, wchar_t* name, ULONG size) override;
    STDMETHODIMP IsInputAnimated(LONG number, BOOL* animated) override;
    STDMETHODIMP GetInputDataAliases(LONG number, ULONG mode, double start, double stop, double rate,
                                     IKQEnumGraphDataAliases** out) override;

    // For the page and the undo client.
    HRESULT CheckExpressionText(const wchar_t* text, std::wstring* message);
    HRESULT GetStatusText(std::wstring* text);
    // Sorted by name in natural order; each source carries a reference.
    HRESULT ListInputs(std::vector<KQExpressionInput>* inputs);
    LONG GetCompileResult();

    // Value face (the curve faces of an animated property).
    STDMETHODIMP GetCurveType(unsigned* type) override;
    STDMETHODIMP Clone(REFIID riid, void** out) override;
    STDMETHODIMP AdviseVarSink(REFGUID key, IKQVarNotifySink* sink) override;
    STDMETHODIMP UnadviseVarSink(IKQVarNotifySink* sink) override;
    STDMETHODIMP CreateStdCurve(double, int, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValueRange(double minimum, double maximum) override;
    STDMETHODIMP GetValueRange(double* minimum, double* maximum) override;
    STDMETHODIMP ResetValueRange() override;
    STDMETHODIMP SetKey(double time, double value, double tolerance, IUnknown* originator) override;
    STDMETHODIMP SetConstantValue(double time, double value, IUnknown* originator) override;
    STDMETHODIMP GetValueAt(double time, double* value) override;
    STDMETHODIMP GetConstantValue(double* value) override;
    STDMETHODIMP IsKeyAt(double time, double tolerance) override;
    STDMETHODIMP IsAnimated(BOOL* animated) override;
    STDMETHODIMP RemoveKey(double time, double tolerance, IUnknown* originator) override;
    STDMETHODIMP RemoveAllKeys(IUnknown* originator) override;
    STDMETHODIMP GetFirstKey(double* time) override;
    STDMETHODIMP GetLastKey(double* time) override;
    STDMETHODIMP GetPreviousKey(double time, double* out, double tolerance) override;
    STDMETHODIMP GetNextKey(double time, double* out, double tolerance) override;
    STDMETHODIMP ScaleTime(double factor, IUnknown* originator) override;
    STDMETHODIMP ShiftTime(double delta, IUnknown* originator) override;
    STDMETHODIMP SetSegmentKind(double, LONG, double, IUnknown*) override { return S_FALSE; }
    STDMETHODIMP CloneVariable(REFIID riid, void** out, LONG kind) override;

    // Temporary value face.
    STDMETHODIMP SetTempValue(double time, double value, double tolerance, IUnknown* sender) override;
    STDMETHODIMP RemoveTempValue(IUnknown* sender) override;
    STDMETHODIMP HasTempValue(BOOL* has) override;
    STDMETHODIMP Eval(double time, int live, double* value) override;
    STDMETHODIMP CommitTempValue() override;
    STDMETHODIMP Clone(ULONG kind, REFIID riid, void** out) override;

    // Data-alias face.
    STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override;
    STDMETHODIMP GetOutputAliasesAtRate(ULONG flags, double start, double stop, double rate,
                                        IKQEnumGraphDataAliases** out) override;
    // The aliases of what `source` (connected to an input) gives over a span.
    HRESULT UpdateInputAliases(IUnknown* source, double start, double stop, IKQEnumGraphDataAliases* aliases);

    // Curve information: the one input's, when edits can reach it.
    STDMETHODIMP GetCurveInfo(tagKQFCURVEINFO* info) override;
    STDMETHODIMP GetKeyInfoAtTime(double, tagKQFKEYINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetKeyInfo(UINT, tagKQFKEYINFO*) override { return E_NOTIMPL; }

    // IPersistStream and the preset form.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP IsPresetDirty() override { return IsDirty(); }
    STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override;
    STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;
    STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override { return GetSizeMax(size); }

    // ISpecifyPropertyPages, IKQIdentify
    STDMETHODIMP GetPages(CAUUID* pages) override;
    void* ClassCast(REFGUID clsid) override;

    // IKQProperties
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetLongName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetThumbnail(HBITMAP* out) override;
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS* params) override;
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS* params,
                          IKQPropertyNotifySink* sink) override;
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override;
    STDMETHODIMP Unadvise(IKQPropertyNotifySink* sink) override;
    STDMETHODIMP About(HWND owner) override;
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    // Closes the operator for good (also on the last release).
    void Shutdown();

    ~CKQTextExpression() override;

private:
    IUnknown* Identity() { return static_cast<IKQMediaNode*>(this); }
    // The compile step, under the lock: parse, bind and check the inputs.
    HRESULT Compile(const wchar_t* text);
    void CheckInputs();
    HRESULT AddInputNumber(LONG number, wchar_t* name, ULONG size);
    void RemoveAllInputs();
    // The port index of an input number, or -1.
    LONG PortIndexOf(LONG number) const;
    LONG NumberAtPort(ULONG index) const;
    IUnknown* SourceOf(LONG number) const;
    LONG InputOfPort(IUnknown* port) const;
    // An input port connected or disconnected: its source is taken afresh (or dropped)
    // and the change is sent.
    HRESULT ReconnectInput(IUnknown* port, bool connected);
    // The value, the bypassed or evaluated one, clamped; `flags` 0 values,
    // 1 or 2 temporary values.
    HRESULT ComputeValue(ULONG flags, double time, double* value);
    double Clamp(double value) const;
    // Where an edit of the output goes: the source face `riid` of the input
    // the expression depends on, with the time and value mapped.
    HRESULT FindEditTarget(double* time, double* value, REFIID riid, void** target);
    HRESULT KeyQuery(int which, double time, double* out, double tolerance);
    void SendChange(IUnknown* originator);
    void SendEvent(REFGUID event);
    BOOL TreeIsInvertible();
    HRESULT DoLoad(IStream* stream, bool preset);

    std::vector<CKQDataAliasArray> m_inputAliases;
    CKQDataAliasArray m_outputAliases;
    CKQPropertyNotifySinkHelper m_changeNotifier;
    BYTE m_frameBlock[16] = {};
    std::vector<std::pair<GUID, IKQVarNotifySink*>> m_advised;
    IKQPropertiesManager* m_manager = nullptr;
    std::wstring m_text;
    std::wstring m_status;
    std::wstring m_warning;
    LONG m_invalid = 0;
    double m_default = 0;
    double m_minimum = -KQEXPR_DBL_MAX;
    double m_maximum = KQEXPR_DBL_MAX;
    GUID m_propertyId = GUID_NULL;
    std::vector<GUID> m_sourceIds;
    std::vector<IUnknown*> m_sources;
    bool m_modified = true;
    bool m_closed = false;
    bool m_binding = true;
    bool m_presetLoad = false;
    LONG m_invertible = 0;
    bool m_bypass = false;
    ULONG m_frameValue = 0xFFFFFFFFu;
    CKQExpressionTree* m_tree = nullptr;
    std::map<LONG, ULONG> m_inputMap; // input number -> port index
};

} // namespace dovrik
