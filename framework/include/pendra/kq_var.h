// Animatable variables: the value of one animatable property of a component,
// static or driven over time by an animation source (a media node reached
// through its curve interfaces only). The component that embeds a variable is
// its owner; the variable counts no references of its own.
#pragma once

#include <pendra/component_var.h>

#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <corbel/property_container.h>
#include <platform/com.h>

#include <mutex>

struct IKQMediaNode;
class CKQStreamHelper;

// The source's property naming the variable it drives
inline constexpr const GUID& KQPROP_VarParameterId = KQPROPID_AnimatedProperty;

// The base chunk of every variable ("CKqV" in the stream) and its versions.
constexpr ULONG KQVAR_CHUNK = 0x56714B43;
constexpr ULONG KQVAR_VERSION = 0x30323030;       // "0200": the source as an object
constexpr ULONG KQVAR_TYPED_VERSION = 0x30313030; // "0100"

// The bits GetState reports.
enum : ULONG {
    KQVARSTATE_INSPAN = 0x1,
    KQVARSTATE_ANIMATED = 0x2,
    KQVARSTATE_KEY = 0x4,
    KQVARSTATE_PREVKEY = 0x8,
    KQVARSTATE_NEXTKEY = 0x10,
    KQVARSTATE_ALWAYS = 0x20,
    KQVARSTATE_SEGMENT1 = 0x80,
    KQVARSTATE_SEGMENT2 = 0x100,
    KQVARSTATE_SEGMENT3 = 0x200,
    KQVARSTATE_TEMPORARY = 0x800,
    KQVARSTATE_NOTCURVE = 0x10000,
    KQVARSTATE_PROBE1 = 0x4000000,
    KQVARSTATE_PROBE2 = 0x20000000,
};

// The interpolation a variable asks of the curve it creates (the kit's
// segment kinds).
enum KQSEGMENTKIND : int { KQSEGMENT_CONSTANT = 1, KQSEGMENT_LINEAR = 2, KQSEGMENT_CUBIC = 3 };

class CKqVar : public IKQVarNotifySink, public IKqComponentVar {
public:
    CKqVar();
    explicit CKqVar(KQSEGMENTKIND segmentKind);
    virtual ~CKqVar();

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    // The owner embeds the variable and controls its life.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP VarChanged(REFGUID key, IUnknown* sender) override;

    virtual long ConvertType(int kind) { return kind | 0x20; }
    virtual CKqVar& operator=(const CKqVar& other);
    BOOL IsA(REFGUID type) const override = 0;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT Load(IStream* stream) override;
    virtual ULONG GetSize();
    HRESULT GetSize(ULARGE_INTEGER* size) override;
    HRESULT TrimStart(double delta, int mode) override;
    HRESULT TrimEnd(double delta, int mode) override;
    virtual HRESULT Cut(double, int) { return S_OK; }
    virtual BOOL ReduceNumKeys(double tolerance);
    HRESULT SetSource(IKQMediaNode* node) override;

    // By type, in the order double, long, float; 0 for any other type.
    double Eval(double time) override;
    double Eval(double time, int flag);
    double GetVal();
    HRESULT ResetAnimation(double value) override;

    void SetDispID(DISPID id) override;
    DISPID GetDispID() override;
    HRESULT GetDuration(double* out) override;
    HRESULT SetDuration(double duration) override;
    HRESULT GetGlobalStart(double* out);
    HRESULT SetGlobalStart(double start) override;
    double GetTemporaryValue() const;
    HRESULT IsDirty();
    void SetDirty(BOOL dirty);
    USHORT GetLockIndex() const { return m_usLockIndex; }

    HRESULT SetOwnerAnimSink(IKqAnimNotifySink* sink) override;
    HRESULT RemoveAnimation() override;
    HRESULT GetFCurve(REFIID riid, void** out, BOOL create) override;

    // The mode (KQANIMMODE) is accepted and not used.
    HRESULT SetKey(double time, double value, LONG mode, double tolerance) override;
    HRESULT RemoveKey(double time, double tolerance) override;
    HRESULT GetFirstKey(double* out) override;
    HRESULT GetLastKey(double* out) override;
    HRESULT GetPrevKey(double time, double* out, double tolerance) override;
    HRESULT GetNextKey(double time, double* out, double tolerance) override;
    HRESULT GetNumKeys(ULONG* out);
    BOOL IsKey(double time, double tolerance);
    BOOL IsAnimated() override;
    HRESULT SetDefaultSegmentType(int kind) override;
    HRESULT GetDefaultSegmentType(int* kind);
    HRESULT GetState(double time, ULONG* state, double tolerance) override;

    // The pool of locks all variables share; entry 0 guards the counter.
    static std::recursive_mutex s_KqVarCSPool[32];
    static USHORT s_nNextCS;

protected:
    void Lock() { s_KqVarCSPool[m_usLockIndex].lock(); }
    void Unlock() { s_KqVarCSPool[m_usLockIndex].unlock(); }
    std::recursive_mutex& GetLock() { return s_KqVarCSPool[m_usLockIndex]; }

    HRESULT GetCurveInterface(REFIID riid, void** out);
    IFCurve* GetIFCurve();
    RaskBaseFCurve* GetCurve();
    void PropertyChanged(IUnknown* sink, BOOL flag);
    // The source asked for an interface (null and a failure when not animated).
    template <class T> platform::ComPtr<T> SourceAs(REFIID riid);
    // The keyless value of a source without keys follows the static value.
    void SetValWhenNoKey(double time, double value);
    // The owner sink with one reference, or null.
    platform::ComPtr<IKqAnimNotifySink> OwnerSink();

    double m_dDuration = 0.0;
    LONG m_lDispID = -1;
    IKqAnimNotifySink* m_pOwnerSink = nullptr; // no reference
    struct AnimationRecord {
        double lastTime;
        IUnknown* source; // one reference
    };
    AnimationRecord* m_pAnimation = nullptr;
    USHORT m_usLockIndex;
    USHORT m_usDefaultSegmentKind = 3;
    ULONG m_ulFlags = 0;

    // The base chunk, inside a typed variable's chunk.
    HRESULT SaveBase(CKQStreamHelper& helper, IStream* stream, BOOL clearDirty);
    HRESULT LoadBase(CKQStreamHelper& helper, IStream* stream);

private:
    HRESULT CreateAnimation(double initialValue);
    void DeleteAnimation();
    void InstallSourceLocked(IUnknown* source, bool transferred);
};

constexpr ULONG KQVAR_DIRTY = 0x1;

// Half away from zero, then truncated toward zero.
LONG KqVarRound(double x);

// A typed variable: its static value and the closed range every value read
// passes through.
template <class T> class CKqTypedVar : public CKqVar {
public:
    CKqTypedVar();
    explicit CKqTypedVar(KQSEGMENTKIND segmentKind);
    explicit CKqTypedVar(T value);
    CKqTypedVar(T value, KQSEGMENTKIND segmentKind);

    using CKqVar::operator=;
    CKqVar& operator=(const CKqVar& other) override;
    CKqTypedVar& operator=(const CKqTypedVar& other)
    {
        operator=(static_cast<const CKqVar&>(other));
        return *this;
    }
    BOOL IsA(REFGUID type) const override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT Load(IStream* stream) override;
    ULONG GetSize() override;

    // Eval(time) of the base is Eval(time, 1), as a double.
    using CKqVar::Eval;
    T Eval(double time, int flag);
    T GetVal();
    HRESULT SetVal(T value);
    HRESULT SetVal(double time, T value, BOOL notify);
    using CKqVar::SetKey;

    BOOL SetValConstraint(T minimum, T maximum);
    void GetValConstraint(T* minimum, T* maximum);
    void ResetValConstraint();

    static T Convert(double value);
    static LONG Round(double x) { return KqVarRound(x); }
    static const GUID& TypeId();

protected:
    T EvalWithConstraint(T value);

private:
    CKqTypedVar(const CKqTypedVar&) : CKqTypedVar() {}
    friend class CKqVar;
    T m_value{};
    T m_minimum;
    T m_maximum;
};

using CKqDoubleVar = CKqTypedVar<double>;
using CKqLongVar = CKqTypedVar<LONG>;
using CKqFloatVar = CKqTypedVar<float>;
