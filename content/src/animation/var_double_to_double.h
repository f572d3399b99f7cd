// The animatable variable in two objects: the shell the class factory makes
// (lock, reference count, aggregation, cloning) and the implementation, a
// media node with every curve face, whose IUnknown delegates to the
// controlling unknown.
#pragma once

#include "undo/object_views.h"
#include "undo/property_sink_helper.h"

#include <dovrik/anim_variable.h>

#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/property_container.h>
#include <platform/persist_stream.h>
#include <platform/sync.h>

#include <rask/fcurve.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dovrik {

// Represents an animatable number as a COM object: a curve from time to double that can be edited,
// evaluated, streamed and cloned. The shell owns the lock and builds the implementation in
// SetOuterUnknown; the implementation holds the curve, its value range and its sinks, and offers
// an embedded IFCurve face to code that works on the curve itself. Both routes share m_curve and
// guard it with Hold on one lock. An edit usually changes the curve inside such a scope and then
// reports through Announce after the scope has ended. Key drags and change batches span several
// calls and have to be opened and closed in pairs.
class CKQVarDoubleToDouble;
class CKQImplVarDoubleToDouble;

// The IFCurve face embedded in each variable.
class CKQVarIFCurve final : public IFCurve {
public:
    // Stores the pointer and does not use it, so the face can be built while the variable around
    // it is still under construction. The face is a member of the variable and dies with it, so
    // the pointer needs no reference.
    explicit CKQVarIFCurve(CKQImplVarDoubleToDouble* variable) : m_variable(variable) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetOrCreateCurve(double initialValue, long curveType, RaskBaseFCurve** curve) override;
    STDMETHODIMP GetCurve(RaskBaseFCurve** curve) override;
    STDMETHODIMP AssignCurve(RaskBaseFCurve* curve) override;
    STDMETHODIMP SetCurveState(ULONG state) override;
    STDMETHODIMP GetCurveState(ULONG* state) override;
    STDMETHODIMP SetDispatchId(long dispid) override;
    STDMETHODIMP GetDispatchId(long* dispid) override;
    STDMETHODIMP GetGlobalTimeSpan(double* start, double* duration) override;
    STDMETHODIMP SetGlobalStart(double start) override;
    STDMETHODIMP SetDuration(double duration) override;
    STDMETHODIMP GetDuration(double* duration) override;
    STDMETHODIMP ShiftKeys(double offset) override;
    STDMETHODIMP AdviseCurveSink(IUnknown* sink) override;
    STDMETHODIMP UnadviseCurveSink(IUnknown* sink) override;
    STDMETHODIMP CurveChanged(IUnknown* skip, BOOL commit) override;
    STDMETHODIMP SetAnimOwner(IUnknown* owner) override;
    STDMETHODIMP GetNumKeys(long* count) override;

    view::IKqAnim* Owner() const { return m_owner; }

private:
    // A member of the variable set or read under its lock.
    template <class T> HRESULT Store(T CKQImplVarDoubleToDouble::*member, T value);
    // Store and Read are templates whose bodies stand in var_edits.cpp, so they can be used from
    // that file; a call from another source file would find no definition to link to.
    template <class T> HRESULT Read(T CKQImplVarDoubleToDouble::*member, T* out);

    CKQImplVarDoubleToDouble* m_variable;
    // GetGlobalTimeSpan calls through this pointer. An owner therefore has to withdraw itself with
    // SetAnimOwner(nullptr) before it goes away.
    view::IKqAnim* m_owner = nullptr; // no reference
    // Counts the references taken through this face. Each of them is passed on to the variable as
    // well, and this count reaching zero destroys nothing.
    std::atomic<LONG> m_refs{0};
};

// Each interface base brings its own IUnknown, so a plain cast of this object to IUnknown is
// ambiguous; Identity gives the one pointer to use. The single set of QueryInterface, AddRef and
// Release overrides serves all the bases at once.
class CKQImplVarDoubleToDouble final : public CKQBaseMediaNode,
                                       public IPersistStream,
                                       public IKQGeneric,
                                       public IKQVarDoubleToDouble2,
                                       public IKQFCurveInfo,
                                       public IKQTemporaryValue,
                                       public view::IKQObjectCopy,
                                       public IKQGraphDataAliases2,
                                       public IKQProperties {
public:
    CKQImplVarDoubleToDouble(CKQVarDoubleToDouble* shell, IUnknown* controlling);
    // The copy a clone starts from (see Clone): curve, name, range, dirty.
    CKQImplVarDoubleToDouble(const CKQImplVarDoubleToDouble& other, CKQVarDoubleToDouble* shell, IUnknown* controlling);
    ~CKQImplVarDoubleToDouble() override;
    // False when the copy of the curve or the port could not be made.
    bool IsWhole() const { return m_whole; }

    // The faces the shell hands out; E_NOINTERFACE for others.
    HRESULT FindFace(REFIID riid, void** ppv);
    // Exchanges the pointer without AddRef or Release on either object. Under the COM aggregation
    // rules the inner object keeps no reference to its outer, since the two would then keep each
    // other alive.
    void SetControllingUnknown(IUnknown* controlling) { m_controlling = controlling; }
    LONG InnerCount() const { return m_innerCount.load(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQCriticalSection: the variable's lock, the edit bracket of IFCurve.
    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;

    // Media node.
    ULONG GetNumOutputPorts() const override { return m_port ? 1 : 0; }
    // The index is ignored because there is at most one port. The result is null exactly when
    // GetNumOutputPorts returns 0.
    CKQPortOut* GetOutputPort(ULONG) const override { return m_port; }
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* id) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IKQGeneric
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    // IKQVarDoubleToDouble
    STDMETHODIMP GetInfo(tagKQVARINFO* info) override;
    STDMETHODIMP GetCurveType(unsigned* type) override;
    STDMETHODIMP Clone(REFIID riid, void** out) override;
    STDMETHODIMP AdviseVarSink(REFGUID key, IKQVarNotifySink* sink) override;
    STDMETHODIMP UnadviseVarSink(IKQVarNotifySink* sink) override;
    STDMETHODIMP CreateStdCurve(double value, int kind, const wchar_t* name) override;
    STDMETHODIMP SetValueRange(double minimum, double maximum) override;
    STDMETHODIMP GetValueRange(double* minimum, double* maximum) override;
    STDMETHODIMP ResetValueRange() override;
    // SetKey, SetStepKey and RemoveKey read the tolerance in three ways: 0 means the exact time,
    // -1.0 the frame around it, and another value a distance to either side. The sender goes to
    // Announce.
    STDMETHODIMP SetKey(double time, double value, double tolerance, IUnknown* sender) override;
    STDMETHODIMP SetStepKey(double time, double left, double right, double tolerance, IUnknown* sender) override;
    STDMETHODIMP SetConstantValue(double time, double value, IUnknown* sender) override;
    STDMETHODIMP GetValueAt(double time, double* value) override;
    STDMETHODIMP GetKeyValues(double time, double* left, double* right) override;
    STDMETHODIMP GetConstantValue(double* value) override;
    STDMETHODIMP IsKeyAt(double time, double tolerance) override;
    STDMETHODIMP IsAnimated(BOOL* animated) override;
    STDMETHODIMP RemoveKey(double time, double tolerance, IUnknown* sender) override;
    STDMETHODIMP RemoveAllKeys(IUnknown* sender) override;
    STDMETHODIMP GetFirstKey(double* time) override;
    STDMETHODIMP GetLastKey(double* time) override;
    STDMETHODIMP GetPreviousKey(double time, double* out, double tolerance) override;
    STDMETHODIMP GetNextKey(double time, double* out, double tolerance) override;
    STDMETHODIMP SetKeyTangentHandles(double time, double lx, double ly, double rx, double ry) override;
    STDMETHODIMP ScaleTime(double factor, IUnknown* sender) override;
    STDMETHODIMP ShiftTime(double offset, IUnknown* sender) override;

    // IKQVarDoubleToDouble2
    STDMETHODIMP GetNumKeys(LONG* count) override;
    // Replaces the curve that is there, keys included. The interpolation is checked and used for
    // the standard kind only.
    STDMETHODIMP CreateCurve(double value, LONG kind, LONG interpolation, const wchar_t* name) override;
    STDMETHODIMP GetExtrapolation(LONG* method) override;
    STDMETHODIMP SetExtrapolation(LONG method, IUnknown* sender) override;
    STDMETHODIMP SetKeyConstraint(double time, LONG code, double tolerance, IUnknown* sender) override;
    STDMETHODIMP ClearKeyConstraint(double time, LONG code, double tolerance, IUnknown* sender) override;
    STDMETHODIMP GetKeyConstraint(double time, LONG code, BOOL* on, double tolerance) override;
    STDMETHODIMP SetKeyUserData(double time, REFGUID id, const void* data, ULONG size, double tolerance,
                                IUnknown* sender) override;
    STDMETHODIMP GetKeyUserData(double time, REFGUID id, void** data, ULONG* size, double tolerance) override;
    STDMETHODIMP RemoveKeyUserData(double time, REFGUID id, double tolerance, IUnknown* sender) override;
    STDMETHODIMP GetKeyTangentHandles(double time, double tolerance, double* lx, double* ly, double* rx,
                                      double* ry) override;
    STDMETHODIMP SmoothRange(double start, double end, double width, double spacing, double step, LONG kernel,
                             double sigma, double check) override;
    STDMETHODIMP ResampleRange(double start, double end, double step, LONG flag) override;
    STDMETHODIMP ReduceKeys(double start, double end, double tolerance) override;
    STDMETHODIMP SetDefaultSegmentType(LONG kind, IUnknown* sender) override;
    STDMETHODIMP SetSegmentKind(double time, LONG kind, double tolerance, IUnknown* sender) override;
    STDMETHODIMP SetKeyEx(double time, double value, double tolerance, BOOL defaults, IUnknown* sender) override;
    STDMETHODIMP GetKeyTime(LONG index, double* time) override;
    STDMETHODIMP MoveKeys(const double* times, ULONG count, double tolerance, double dt, double dv,
                          IUnknown* sender) override;
    // A drag runs as BeginKeyDrag, any number of DragKeys, then EndKeyDrag with the same handle.
    // The handle is the address of m_mover, so it is worthless after EndKeyDrag, and one variable
    // carries one drag at a time.
    STDMETHODIMP BeginKeyDrag(const double* times, ULONG count, double tolerance, void** handle) override;
    STDMETHODIMP DragKeys(void* handle, double dt, double dv, BOOL announce, IUnknown* sender) override;
    STDMETHODIMP EndKeyDrag(void* handle, IUnknown* sender) override;
    STDMETHODIMP AreKeysLocked(double start, double end, BOOL excludeStart, BOOL excludeEnd, double tolerance,
                               BOOL* locked) override;
    STDMETHODIMP UnlockKeys(double start, double end, BOOL excludeStart, BOOL excludeEnd, double tolerance,
                            IUnknown* sender) override;
    STDMETHODIMP CloneVariable(REFIID riid, void** out, LONG kind) override;
    // Has to be matched by an EndChanges on each path out. In between, Announce marks the change
    // as pending, which lets a method make many small edits under the lock and have them reported
    // together, as UnlockKeys does.
    STDMETHODIMP BeginChanges(LONG unused) override;
    STDMETHODIMP EndChanges(BOOL changed, IUnknown* sender) override;
    STDMETHODIMP GetChangeDepth(LONG* depth) override;
    STDMETHODIMP CopyRange(double start, double end, BOOL whole, BOOL boundaryKeys, BYTE** buffer, ULONG* size,
                           IUnknown* sender) override;
    STDMETHODIMP CutRange(double start, double end, BOOL whole, BOOL boundaryKeys, BYTE** buffer, ULONG* size,
                          IUnknown* sender) override;
    STDMETHODIMP PasteRange(double start, double end, BOOL replaceWhole, const BYTE* buffer, double* endTime,
                            IUnknown* sender) override;

    // IKQFCurveInfo
    STDMETHODIMP GetCurveInfo(tagKQFCURVEINFO* info) override;
    STDMETHODIMP GetKeyInfoAtTime(double time, tagKQFKEYINFO* key) override;
    STDMETHODIMP GetKeyInfo(UINT index, tagKQFKEYINFO* key) override;

    // IKQTemporaryValue
    STDMETHODIMP SetTempValue(double time, double value, double tolerance, IUnknown* sender) override;
    STDMETHODIMP RemoveTempValue(IUnknown* sender) override;
    STDMETHODIMP HasTempValue(BOOL* has) override;
    STDMETHODIMP Eval(double time, int live, double* value) override;
    STDMETHODIMP CommitTempValue() override;
    STDMETHODIMP GetFCurve(ULONG kind, RaskBaseFCurve** out) override;
    STDMETHODIMP SetFCurve(ULONG mode, RaskBaseFCurve* curve, IUnknown* sender) override;
    STDMETHODIMP Clone(ULONG kind, REFIID riid, void** out) override;

    // IKQGraphDataAliases2
    STDMETHODIMP GetOutputAliases(IUnknown* requester, double start, double stop,
                                  IKQEnumGraphDataAliases** out) override;
    // Refused for whatever is passed: this node hands aliases out and takes none in.
    STDMETHODIMP SetInputAliases(IUnknown*, IKQEnumGraphDataAliases*) override { return E_UNEXPECTED; }
    STDMETHODIMP GetOutputAliasesAtRate(ULONG requester, double start, double stop, double rate,
                                        IKQEnumGraphDataAliases** out) override;

    // IKQProperties
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetLongName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetThumbnail(HBITMAP* out) override;
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    // Properties cannot be enumerated or described, so a caller has to know the GUID it passes to
    // GetValue or SetValue.
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS* params) override;
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS* params,
                          IKQPropertyNotifySink* sink) override;
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override;
    STDMETHODIMP Unadvise(IKQPropertyNotifySink* sink) override;
    STDMETHODIMP About(HWND owner) override;
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    // Announces a change to the sinks and down the output port, or marks it
    // pending inside a batch. Takes the lock for its bookkeeping only.
    void Announce(IUnknown* sender);

    // The variable's lock for the life of a scope (or until Release).
    class Hold {
    public:
        // Taking the lock here and giving it back in the destructor makes the many early returns
        // of the edit methods unlock by themselves. Holds nest on one thread, as when SetKeyEx
        // calls SetKeyCore, so the lock has to be recursive.
        explicit Hold(CKQImplVarDoubleToDouble& variable) : m_variable(variable) { m_variable.Lock(); }
        ~Hold() { Release(); }
        // The flag lets a scope unlock early: the destructor calls Release again, finds m_held
        // false and does not unlock a second time.
        void Release()
        {
            if (m_held)
                m_variable.Unlock();
            m_held = false;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CKQImplVarDoubleToDouble& m_variable;
        bool m_held = true;
    };

private:
    // The face writes m_curve, m_dirty and m_aliasesValid directly, so a change to how an edit
    // marks these fields has to be made in CKQVarIFCurve too.
    friend class CKQVarIFCurve;
    struct VarSink {
        GUID key;
        IKQVarNotifySink* sink;
    };
    void Lock();
    void Unlock();
    bool HeldInBracket() const;
    // The live curve for a caller inside the edit bracket, else a kept copy.
    RaskBaseFCurve* HandOut(RaskBaseFCurve* curve);
    // Call it with the lock held, as the counter is a plain integer. It tells HandOut that the
    // copy given out last no longer matches the curve.
    void CurveEdited() { ++m_generation; }

    double Clamp(double value) const;
    void FrameOf(double t, double& frame, double& low, double& high);
    // Turns a time and a tolerance into the interval in which keys count as being at that time.
    void Window(double t, double tolerance, double& low, double& high);
    HRESULT SetKeyCore(double t, double v, double tolerance, BOOL defaults);
    HRESULT Revert(bool announce);
    void Commit();
    HRESULT CopyCore(double start, double end, BOOL whole, BOOL boundaryKeys, BYTE** buffer, ULONG* size);
    HRESULT ConstraintCore(double time, LONG code, int on, double tolerance, IUnknown* sender);
    // Uses m_curve without testing it, so the caller holds the lock and has made sure that a curve
    // exists.
    HRESULT KeySet(const double* times, ULONG count, double tolerance, RaskDoubleArray& keys);
    HRESULT KeyRange(double start, double end, BOOL excludeStart, BOOL excludeEnd, double tolerance, double& low,
                     double& high);
    HRESULT LoadOld(class CKQStreamHelper& helper);
    HRESULT ReadBody(class CKQStreamHelper& helper, ULONG length);
    void GenerateAliases(double rate);
    void RegisterWithPropertiesManager();
    void DropFromPropertiesManager();
    // COM identifies an object by its IUnknown pointer, so under aggregation this has to be the
    // controlling unknown and not one of the bases of this class.
    IUnknown* Identity() { return m_controlling; }

    CKQDataAliasArray m_aliases;
    // FrameOf derives its time format from this rate too, so it also decides how wide a frame is
    // when a tolerance of -1.0 is used.
    double m_aliasRate = 0.0;
    // Curve edits set this to 0 instead of touching m_aliases, so the list is not rebuilt for each
    // of a series of edits.
    std::atomic<LONG> m_aliasesValid{0};
    CKQVarIFCurve m_fcurve;
    LONG m_dirty = 0;
    ULONG m_curveState = 0;
    double m_globalStart = 0.0;
    double m_duration = 0.0;
    // The pointers are held without a reference; a sink has to unadvise itself before it is
    // destroyed.
    std::vector<IKqAnimNotifySink*> m_curveSinks;
    // SetDispatchId keeps its number in the first four bytes of this GUID, so the two uses share
    // storage and a new dispatch id changes the GUID.
    GUID m_parameter = GUID_NULL;
    // The range starts as wide as a finite double allows. It is applied when a value is read and
    // as the limit for key moves; narrowing it leaves the keys already in the curve as they are.
    double m_minimum = -1.7976931348623157e308;
    double m_maximum = 1.7976931348623157e308;
    // Null until a curve is created, assigned or loaded, which is why the methods test it after
    // taking the lock.
    std::unique_ptr<RaskBaseFCurve> m_curve;
    std::wstring m_name;
    // Tells a curve created without a name from one created with an empty name; m_name is empty in
    // both cases.
    bool m_hasName = false;
    // Non-null exactly while a key drag is open. It is declared after m_curve so that destruction,
    // which runs in reverse order, removes the mover before the curve it was built on.
    std::unique_ptr<RaskFCurveKeyMover> m_mover;
    CKQVarDoubleToDouble* m_shell;
    IUnknown* m_controlling;
    CKQPropertyNotifySinkHelper m_propertySinks;
    std::vector<VarSink> m_varSinks;
    std::atomic<LONG> m_innerCount{0};
    CKQPortOut* m_port = nullptr;
    std::unique_ptr<RaskBaseFCurve> m_permanent;
    LONG m_changeDepth = 0;
    bool m_changePending = false;
    GUID m_propertyId = GUID_NULL;
    ULONG m_indexProperty = 0xFFFFFFFF;

    bool m_whole = true;
    bool m_registeredWithManager = false;
    // The edit bracket: the thread inside LockSection and how deep.
    std::atomic<std::thread::id> m_bracketOwner{};
    LONG m_bracketDepth = 0;
    // Copies handed out outside the bracket, kept until destruction; the
    // last one is handed out again while the curve has not changed.
    std::vector<std::unique_ptr<RaskBaseFCurve>> m_handedOut;
    const RaskBaseFCurve* m_lastSource = nullptr;
    ULONG m_lastGeneration = 0;
    ULONG m_generation = 0;
};

// Stays an empty shell until SetOuterUnknown has made the implementation, so m_impl is null before
// that.
class CKQVarDoubleToDouble final : public IKQAggregatableClone {
public:
    CKQVarDoubleToDouble();
    virtual ~CKQVarDoubleToDouble();
    // A copy would duplicate the critical section and the raw pointer to the implementation. Clone
    // is the way to get a second variable.
    CKQVarDoubleToDouble(const CKQVarDoubleToDouble&) = delete;
    CKQVarDoubleToDouble& operator=(const CKQVarDoubleToDouble&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Clone(IUnknown* outer, REFIID riid, void** out) override;

    // Makes the implementation with `outer` (or the shell) as controlling unknown.
    HRESULT SetOuterUnknown(IUnknown* outer);

    // The critical section is a member, so the pointer is valid only as long as the shell lives.
    CRITICAL_SECTION* GetLock() { return &m_lock; }
    CKQImplVarDoubleToDouble* Impl() const { return m_impl; }

private:
    // The non-delegating unknown an aggregating outer keeps.
    class XInner final : public IKQInnerUnknown {
    public:
        // Has no count of its own: it is part of the shell and forwards all three IUnknown calls,
        // so a reference held on it is a reference on the shell.
        explicit XInner(CKQVarDoubleToDouble* shell) : m_shell(shell) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_shell->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_shell->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_shell->Release(); }
        STDMETHODIMP ReplaceOuter(IUnknown* outer, LONG* count) override;

    private:
        CKQVarDoubleToDouble* m_shell;
    };

    BOOL m_holdsModuleLock = FALSE;
    CKQImplVarDoubleToDouble* m_impl = nullptr;
    CRITICAL_SECTION m_lock;
    // Starts at 1, so whoever creates the shell owns the first reference and has to release it.
    std::atomic<LONG> m_refs{1};
    // Passing this here is fine although the shell is not yet fully built, because the constructor
    // of XInner only stores the pointer.
    XInner m_inner{this};
};

} // namespace dovrik
