// The timeline family of media-engine operators. A timeline or a track is a
// shell: its layer 0 holds one nucleus (a media-engine container created by
// class) and its layers from 1 up hold the filters; the nucleus's layer 0
// holds the tracks (of a timeline) or the clips (of a track) and its layers
// from 1 up the effects. A clip has no nucleus: its source is node 0 of its
// own layer 0 and the filters stand above it. A time-warp timeline plays its
// single track through the warp object its nucleus is given.
#pragma once

#include <pendra/me_oper.h>
#include <pendra/me_stacks.h>

#include <corbel/node_time.h>
#include <corbel/time_manager.h>

#include <functional>
#include <mutex>

// {8B8FF260-7F41-11CE-A52E-00AA005FC1F5}
DEFINE_GUID(IID_IMFFilterStack, 0x8B8FF260, 0x7F41, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);
// {26698510-0774-11CF-82F5-0080C7D9E080}
DEFINE_GUID(IID_IMFEffectStack, 0x26698510, 0x0774, 0x11CF, 0x82, 0xF5, 0x00, 0x80, 0xC7, 0xD9, 0xE0, 0x80);
// {2B1E2B40-802A-11CE-A52E-00AA005FC1F5}
DEFINE_GUID(IID_IMFTrack, 0x2B1E2B40, 0x802A, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);
// {F1C72A30-38F2-11CF-832F-0080C7D9E080}
DEFINE_GUID(IID_IMFTimeWarp, 0xF1C72A30, 0x38F2, 0x11CF, 0x83, 0x2F, 0x00, 0x80, 0xC7, 0xD9, 0xE0, 0x80);

// Which of these calls work depends on the operator behind the face: the span pair and Invalidate
// may answer E_NOTIMPL, so a caller has to check the result instead of assuming that the span was
// filled.
struct IMFFilterStack : IUnknown {
    STDMETHOD(GetNumFilters)(ULONG* count) PURE;
    STDMETHOD(GetFilter)(ULONG index, REFIID riid, IUnknown** filter) PURE;
    STDMETHOD(InsertFilter)(ULONG index, IUnknown* filter) PURE;
    STDMETHOD(RemoveFilter)(IUnknown* filter) PURE;
    STDMETHOD(GetFilterSpan)(IUnknown* filter, tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetFilterSpan)(IUnknown* filter, tagKQTIMESPAN* span) PURE;
    STDMETHOD(Invalidate)(ULONG layer, tagKQTIMESPAN* span) PURE;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile; a
    // client gives an object up with Release. The other interfaces here follow the same rule.
    ~IMFFilterStack() = default;
};

// Built like the filter stack, with feeders added: an effect can have named inputs, and each can
// be tied to a node. MEEffectStackFace forwards the span calls unconditionally, so an operator
// that uses it must supply those handlers.
struct IMFEffectStack : IUnknown {
    STDMETHOD(GetNumEffects)(ULONG* count) PURE;
    STDMETHOD(GetEffect)(ULONG index, REFIID riid, IUnknown** effect) PURE;
    STDMETHOD(InsertEffect)(ULONG index, IUnknown* effect) PURE;
    STDMETHOD(RemoveEffect)(IUnknown* effect) PURE;
    STDMETHOD(GetEffectSpan)(IUnknown* effect, tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetEffectSpan)(IUnknown* effect, tagKQTIMESPAN* span) PURE;
    // Reading and writing a feeder are not symmetrical: this call hands back an interface on the
    // node, while SetEffectFeeder takes a node name. The result of one cannot be passed straight
    // to the other.
    STDMETHOD(GetEffectFeeder)(IUnknown* effect, const wchar_t* input, REFIID riid, IUnknown** feeder) PURE;
    // `feeder` names a node of the nucleus (its node name).
    STDMETHOD(SetEffectFeeder)(IUnknown* effect, const wchar_t* input, const wchar_t* feeder) PURE;
    STDMETHOD(Invalidate)(ULONG layer, tagKQTIMESPAN* span) PURE;

protected:
    ~IMFEffectStack() = default;
};

struct IMFTrack : IUnknown {
    STDMETHOD(GetNumClips)(ULONG* count) PURE;
    STDMETHOD(GetClip)(ULONG index, REFIID riid, IUnknown** clip) PURE;
    STDMETHOD(InsertClip)(ULONG index, IUnknown* clip) PURE;
    STDMETHOD(RemoveClip)(IUnknown* clip) PURE;
    STDMETHOD(GetClipSpan)(IUnknown* clip, tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetClipSpan)(IUnknown* clip, tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetClipMask)(IUnknown* clip, IEnumKQTimeSpans** spans) PURE;
    // The two SetClipMask forms differ in their number of arguments, so a call with a null last
    // argument is still unambiguous: four arguments pick this one, three pick the span form.
    STDMETHOD(SetClipMask)(IUnknown* clip, tagTIMEMASKMODE mode, ULONG count, const double* pairs) PURE;
    STDMETHOD(SetClipMask)(IUnknown* clip, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) PURE;
    STDMETHOD(Invalidate)(ULONG layer, tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetName)(const wchar_t* name) PURE;

protected:
    ~IMFTrack() = default;
};

struct IMFTimeWarp : IUnknown {
    STDMETHOD(SetTimeWarp)(IUnknown* warp) PURE;
    STDMETHOD(GetTimeWarp)(REFIID riid, IUnknown** warp) PURE;

protected:
    ~IMFTimeWarp() = default;
};

// Each of the four tags differs from the others in at least one letter, so the kinds can be told
// apart by tag alone; a time-warp timeline has a tag of its own beside the plain timeline's.
constexpr ULONG ME_CHUNK_TIMELINE = MEChunkId('T', 'L', 'O', 'P');
constexpr ULONG ME_CHUNK_TRACK = MEChunkId('T', 'R', 'O', 'P');
constexpr ULONG ME_CHUNK_CLIP = MEChunkId('C', 'L', 'O', 'P');
constexpr ULONG ME_CHUNK_TIMEWARP = MEChunkId('T', 'L', 'W', 'P');

// A face of a derived operator that shares the operator's count.
template <class Outer, class Face> class MENestedFace : public Face {
public:
    // Stores the pointer without AddRef. A face is a member of its operator, so a counted
    // reference would make the operator hold itself and its count could never reach zero. Nothing
    // is called through the pointer here, because the operator is still under construction at this
    // point.
    explicit MENestedFace(Outer* outer) : m_outer(outer) {}
    // Every query goes to the operator, which keeps COM identity: asking any face for IUnknown
    // gives the answer that the operator itself gives, and each face can reach the others.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
    // When this drops the last reference and the operator is destroyed, the face goes with it, so
    // nothing may touch the face after the forwarded call. That is why the result is returned
    // directly.
    STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

protected:
    // Not held. It stays valid because the face lives inside the object it points to; a face must
    // therefore never be copied into another operator.
    Outer* m_outer;
};

// The filter-stack face of a derived operator, forwarding to the operator's
// filter handlers. The span calls answer E_NOTIMPL when `Outer` has no span
// handlers; `Invalidate` calls `InvalidateHook` under the operator's lock, or
// answers E_NOTIMPL when no hook is given.
template <class Outer, auto InvalidateHook = nullptr>
class MEFilterStackFace final : public MENestedFace<Outer, IMFFilterStack> {
public:
    using MENestedFace<Outer, IMFFilterStack>::MENestedFace;
    // The handler returns the count itself and has no way to report an error, so the null check
    // and the HRESULT are added here. With three filters the caller gets 3 and S_OK; with no
    // container yet it gets 0, also with S_OK.
    STDMETHODIMP GetNumFilters(ULONG* count) override
    {
        // The base depends on a template parameter, so m_outer has to be written as this->m_outer
        // throughout these two templates; the bare name would not be found.
        if (!count)
            return E_POINTER;
        *count = this->m_outer->OnGetNumFilters();
        return S_OK;
    }
    STDMETHODIMP GetFilter(ULONG index, REFIID riid, IUnknown** filter) override
    {
        // Passed on unchecked and without taking the lock. In this face only Invalidate locks, so
        // the other handlers are entered without the operator's lock being taken here.
        return this->m_outer->OnGetFilter(index, riid, filter);
    }
    STDMETHODIMP InsertFilter(ULONG index, IUnknown* filter) override
    {
        return this->m_outer->OnInsertFilter(index, filter);
    }
    STDMETHODIMP RemoveFilter(IUnknown* filter) override { return this->m_outer->OnRemoveFilter(filter); }
    STDMETHODIMP GetFilterSpan([[maybe_unused]] IUnknown* filter, [[maybe_unused]] tagKQTIMESPAN* span) override
    {
        // Decided at compile time for each Outer: if the handler call compiles it is used,
        // otherwise the branch is discarded and never instantiated. The handler must be public and
        // accept these arguments; renaming it, hiding it or changing its parameters causes no
        // compile error but turns the call into E_NOTIMPL. The test sits in the body because Outer
        // is still incomplete when the face is declared as its member.
        if constexpr (requires(Outer* o) { o->OnGetFilterSpan(filter, span); })
            return this->m_outer->OnGetFilterSpan(filter, span);
        else
            return E_NOTIMPL;
    }
    STDMETHODIMP SetFilterSpan([[maybe_unused]] IUnknown* filter, [[maybe_unused]] tagKQTIMESPAN* span) override
    {
        // Tested separately from the getter, so an Outer with only one of the two handlers gets
        // one working call and one E_NOTIMPL.
        if constexpr (requires(Outer* o) { o->OnSetFilterSpan(filter, span); })
            return this->m_outer->OnSetFilterSpan(filter, span);
        else
            return E_NOTIMPL;
    }
    STDMETHODIMP Invalidate([[maybe_unused]] ULONG layer, [[maybe_unused]] tagKQTIMESPAN* span) override
    {
        // Without a hook the template argument is a plain nullptr, which cannot be used with ->*.
        // The other branch must be discarded at compile time; an ordinary if would not build.
        if constexpr (InvalidateHook == nullptr) {
            return E_NOTIMPL;
        } else {
            // The lock is held until the hook has returned, so a hook must not wait for another
            // thread that needs the same lock. The hooks used in this header are virtual members,
            // so the call through the pointer reaches the most derived override.
            std::lock_guard hold(this->m_outer->GetMainLock());
            return (this->m_outer->*InvalidateHook)(layer, span);
        }
    }
};

// The effect-stack face of a derived operator, forwarding to the operator's
// effect handlers; `Invalidate` calls `InvalidateHook` under the operator's lock.
template <class Outer, auto InvalidateHook>
class MEEffectStackFace final : public MENestedFace<Outer, IMFEffectStack> {
public:
    using MENestedFace<Outer, IMFEffectStack>::MENestedFace;
    // Unlike the filter count, the pointer is handed on unchecked: OnGetNumEffects returns an
    // HRESULT and fills the count itself, so dealing with a null pointer is left to the handler.
    STDMETHODIMP GetNumEffects(ULONG* count) override { return this->m_outer->OnGetNumEffects(count); }
    STDMETHODIMP GetEffect(ULONG index, REFIID riid, IUnknown** effect) override
    {
        return this->m_outer->OnGetEffect(index, riid, effect);
    }
    STDMETHODIMP InsertEffect(ULONG index, IUnknown* effect) override
    {
        return this->m_outer->OnInsertEffect(index, effect);
    }
    STDMETHODIMP RemoveEffect(IUnknown* effect) override { return this->m_outer->OnRemoveEffect(effect); }
    STDMETHODIMP GetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span) override
    {
        return this->m_outer->OnGetEffectSpan(effect, span);
    }
    STDMETHODIMP SetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span) override
    {
        return this->m_outer->OnSetEffectSpan(effect, span);
    }
    STDMETHODIMP GetEffectFeeder(IUnknown* effect, const wchar_t* input, REFIID riid, IUnknown** feeder) override
    {
        return this->m_outer->OnGetEffectFeeder(effect, input, riid, feeder);
    }
    STDMETHODIMP SetEffectFeeder(IUnknown* effect, const wchar_t* input, const wchar_t* feeder) override
    {
        return this->m_outer->OnSetEffectFeeder(effect, input, feeder);
    }
    STDMETHODIMP Invalidate(ULONG layer, tagKQTIMESPAN* span) override
    {
        // The hook has no default in this template, so no branch for a missing one is needed. The
        // lock covers the whole hook call, as in the filter face.
        std::lock_guard hold(this->m_outer->GetMainLock());
        return (this->m_outer->*InvalidateHook)(layer, span);
    }
};

// What timelines and tracks share: the nucleus in layer 0 and the two stacks.
class MEShellOper : public MEOper {
public:
    // The nucleus, not held; null until initialised.
    IMEContainer* GetNucleus() const { return m_pNucleus; }

    // The way back from the shared code to the concrete operator: the node helpers below change
    // the nucleus and report the affected span through this call. Being pure, it also keeps the
    // shell from being instantiated by itself.
    virtual HRESULT OnInvalidateShell(ULONG layer, tagKQTIMESPAN* span) = 0;
    // The count itself; 0 while the stack has no container.
    virtual ULONG OnGetNumFilters();
    virtual HRESULT OnGetFilter(ULONG index, REFIID riid, IUnknown** filter);
    // Virtual because the faces call these handlers through a base pointer. A derived operator
    // changes what a client's call does by overriding the handler, without needing a face of its
    // own.
    virtual HRESULT OnInsertFilter(ULONG index, IUnknown* filter);
    virtual HRESULT OnRemoveFilter(IUnknown* filter);
    virtual HRESULT OnGetNumEffects(ULONG* count);
    virtual HRESULT OnGetEffect(ULONG index, REFIID riid, IUnknown** effect);
    virtual HRESULT OnInsertEffect(ULONG index, IUnknown* effect);
    virtual HRESULT OnRemoveEffect(IUnknown* effect);
    virtual HRESULT OnGetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span);
    virtual HRESULT OnSetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span);
    virtual HRESULT OnGetEffectFeeder(IUnknown* effect, const wchar_t* input, REFIID riid, IUnknown** feeder);
    virtual HRESULT OnSetEffectFeeder(IUnknown* effect, const wchar_t* input, const wchar_t* feeder);
    // The nucleus is bracketed with the shell.
    HRESULT OnOpenEditBrace(ULONG modes) override;
    HRESULT OnCloseEditBrace() override;

protected:
    // Leaves the nucleus pointers null. A shell is usable only after BuildShell has run, which a
    // derived class has to arrange.
    MEShellOper() = default;
    // Copies the MEOper part only. The nucleus pointers get their null initialisers and both
    // stacks are default-constructed, so a copy never shares the source's nucleus through these
    // pointers and starts without one.
    MEShellOper(const MEShellOper& source) : MEOper(source) {}
    ~MEShellOper() override;

    // Creates the nucleus of `clsid`, puts it in layer 0 and binds the stacks.
    HRESULT BuildShell(REFCLSID clsid);
    // The union of the spans before and after `change`, invalidated in the shell.
    HRESULT ChangeNucleusNode(IUnknown* node, const std::function<HRESULT()>& change);
    HRESULT NucleusInvalidate(ULONG layer, tagKQTIMESPAN* span);
    // Layer 0 of the nucleus: the tracks of a timeline, the clips of a track. A change that moves a node
    // invalidates its span in the shell through `OnInvalidateShell`.
    HRESULT NodeCount(ULONG* count);
    // The index counts within layer 0 of the nucleus, so OnGetTrack(2, ...) on a timeline and
    // OnGetClip(2, ...) on a track both end here with index 2.
    HRESULT NodeAt(ULONG index, REFIID riid, IUnknown** node);
    HRESULT InsertNodeAt(ULONG index, IUnknown* node);
    HRESULT RemoveNodeOf(IUnknown* node);
    HRESULT NodeSpan(IUnknown* node, tagKQTIMESPAN* span);
    HRESULT SetNodeSpanOf(IUnknown* node, tagKQTIMESPAN* span);
    HRESULT NodeMask(IUnknown* node, IEnumKQTimeSpans** spans);
    HRESULT SetNodeMaskOf(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs);
    HRESULT SetNodeMaskOf(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span);
    HRESULT SaveNucleus(IStream* stream, BOOL clearDirty);
    HRESULT LoadNucleus(IStream* stream);

    // The null initialisers of these four pointers matter beyond the default constructor: the copy
    // constructor names none of them and relies on the initialisers to start the copy empty.
    IMEContainer* m_pNucleus = nullptr;
    IKQMediaNode* m_pNucleusNode = nullptr;
    IKQTimeSpan* m_pNucleusSpan = nullptr;
    IKQRequestData* m_pNucleusOutput = nullptr;
    // The two stacks work on different containers: effects belong to the layers of the nucleus,
    // filters to the layers of the shell itself. Mixing them up would put a node on the wrong side
    // of the nucleus's output.
    MEEffectStack m_effects;
    MEFilterStack m_filters;
};

// The track handlers are thin names over the shell's node helpers, since a track is simply a node
// in layer 0 of the nucleus. They remain separate virtuals so that a derived timeline can restrict
// one of them, as the time-warp timeline does for insertion.
class CTLOper : public MEShellOper {
public:
    CTLOper();
    CTLOper(const CTLOper& source);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    virtual HRESULT OnGetNumTracks(ULONG* count) { return NodeCount(count); }
    virtual HRESULT OnGetTrack(ULONG index, REFIID riid, IUnknown** track) { return NodeAt(index, riid, track); }
    virtual HRESULT OnInsertTrack(ULONG index, IUnknown* track) { return InsertNodeAt(index, track); }
    virtual HRESULT OnRemoveTrack(IUnknown* track) { return RemoveNodeOf(track); }
    virtual HRESULT OnGetTrackSpan(IUnknown* track, tagKQTIMESPAN* span) { return NodeSpan(track, span); }
    virtual HRESULT OnSetTrackSpan(IUnknown* track, tagKQTIMESPAN* span) { return SetNodeSpanOf(track, span); }
    virtual HRESULT OnGetTrackMask(IUnknown* track, IEnumKQTimeSpans** spans) { return NodeMask(track, spans); }
    // Both mask forms share one name. A derived class that overrides only one of them hides the
    // other for calls made through the derived type, unless it adds a using declaration.
    virtual HRESULT OnSetTrackMask(IUnknown* track, tagTIMEMASKMODE mode, ULONG count, const double* pairs)
    {
        return SetNodeMaskOf(track, mode, count, pairs);
    }
    virtual HRESULT OnSetTrackMask(IUnknown* track, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
    {
        return SetNodeMaskOf(track, mode, span);
    }
    HRESULT OnInvalidateShell(ULONG layer, tagKQTIMESPAN* span) override;
    virtual HRESULT OnInvalidateNucleus(ULONG layer, tagKQTIMESPAN* span);
    // Virtual, so that a derived timeline can name another nucleus class. Such an override is not
    // reached from the constructor of CTLOper, where dispatch still stops at this class.
    // CTLWarpOper does not override it.
    virtual HRESULT OnGetNucleusCLSID(GUID* clsid);

    HRESULT OnInvalidate(ULONG layer, tagKQTIMESPAN* span) override;
    HRESULT OnSynchronize() override;
    HRESULT OnInitialize(void* data) override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnSetDuration(double duration) override;
    HRESULT OnGetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnSetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoad(IStream* stream) override;
    // Has to stay in step with OnLoad: what one writes to the stream, the other must read in the
    // same order and with the same sizes.
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

    // Reads the flag without the operator's lock. The answer is a snapshot that another thread may
    // change at once, and any non-zero value counts as true.
    bool TracksNeedSynchronization() const { return m_trackSync.load() != 0; }

protected:
    // Protected, so code outside the class hierarchy cannot name this face and gets at it as an
    // IMFTimeline instead. The base is a concrete type here, so its constructor can be inherited
    // without spelling out the template arguments.
    class XMFTimeline final : public MENestedFace<CTLOper, IMFTimeline> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP GetNumTracks(ULONG* count) override;
        STDMETHODIMP GetTrack(ULONG index, REFIID riid, IUnknown** track) override;
        STDMETHODIMP InsertTrack(ULONG index, IUnknown* track) override;
        STDMETHODIMP RemoveTrack(IUnknown* track) override;
        STDMETHODIMP GetTrackSpan(IUnknown* track, tagKQTIMESPAN* span) override;
        STDMETHODIMP SetTrackSpan(IUnknown* track, tagKQTIMESPAN* span) override;
        STDMETHODIMP GetTrackMask(IUnknown* track, IEnumKQTimeSpans** spans) override;
        STDMETHODIMP SetTrackMask(IUnknown* track, tagTIMEMASKMODE mode, ULONG count, const double* pairs) override;
        STDMETHODIMP SetTrackMask(IUnknown* track, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) override;
        STDMETHODIMP Invalidate(ULONG layer, tagKQTIMESPAN* span) override;
    };
    using XMFFilterStack = MEFilterStackFace<CTLOper>;
    using XMFEffectStack = MEEffectStackFace<CTLOper, &CTLOper::OnInvalidate>;

    // Each initialiser binds a face to the operator that contains it. A copied operator needs
    // these initialisers to run again: copying a face would copy its m_outer, and calls on the
    // copy would then act on the source.
    XMFTimeline m_xTimeline{this};
    XMFFilterStack m_xFilterStack{this};
    XMFEffectStack m_xEffectStack{this};
    // Atomic because it is read without a lock; it starts at 0, meaning that no synchronisation is
    // due.
    std::atomic<LONG> m_trackSync{0};
};

// The counterpart of the timeline with clips as the nodes of layer 0. It also declares span
// handlers for its filters, which CTLOper does not.
class CTrackOper : public MEShellOper {
public:
    CTrackOper();
    CTrackOper(const CTrackOper& source);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    virtual HRESULT OnGetNumClips(ULONG* count) { return NodeCount(count); }
    virtual HRESULT OnGetClip(ULONG index, REFIID riid, IUnknown** clip) { return NodeAt(index, riid, clip); }
    virtual HRESULT OnInsertClip(ULONG index, IUnknown* clip) { return InsertNodeAt(index, clip); }
    virtual HRESULT OnRemoveClip(IUnknown* clip) { return RemoveNodeOf(clip); }
    virtual HRESULT OnGetClipSpan(IUnknown* clip, tagKQTIMESPAN* span) { return NodeSpan(clip, span); }
    virtual HRESULT OnSetClipSpan(IUnknown* clip, tagKQTIMESPAN* span) { return SetNodeSpanOf(clip, span); }
    virtual HRESULT OnGetClipMask(IUnknown* clip, IEnumKQTimeSpans** spans) { return NodeMask(clip, spans); }
    virtual HRESULT OnSetClipMask(IUnknown* clip, tagTIMEMASKMODE mode, ULONG count, const double* pairs)
    {
        return SetNodeMaskOf(clip, mode, count, pairs);
    }
    virtual HRESULT OnSetClipMask(IUnknown* clip, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
    {
        return SetNodeMaskOf(clip, mode, span);
    }
    HRESULT OnInvalidateShell(ULONG layer, tagKQTIMESPAN* span) override;
    // Declaring this pair with these signatures is what makes the span calls of the filter face
    // forward; the face finds them by name, not through an interface or a base class.
    virtual HRESULT OnGetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span);
    virtual HRESULT OnSetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span);
    virtual HRESULT OnInvalidateNucleus(ULONG layer, tagKQTIMESPAN* span);

    HRESULT OnInitialize(void* data) override;
    HRESULT OnSetDuration(double duration) override;
    HRESULT OnGetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnSetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

protected:
    class XMFTrack final : public MENestedFace<CTrackOper, IMFTrack> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP GetNumClips(ULONG* count) override;
        STDMETHODIMP GetClip(ULONG index, REFIID riid, IUnknown** clip) override;
        STDMETHODIMP InsertClip(ULONG index, IUnknown* clip) override;
        STDMETHODIMP RemoveClip(IUnknown* clip) override;
        STDMETHODIMP GetClipSpan(IUnknown* clip, tagKQTIMESPAN* span) override;
        STDMETHODIMP SetClipSpan(IUnknown* clip, tagKQTIMESPAN* span) override;
        STDMETHODIMP GetClipMask(IUnknown* clip, IEnumKQTimeSpans** spans) override;
        STDMETHODIMP SetClipMask(IUnknown* clip, tagTIMEMASKMODE mode, ULONG count, const double* pairs) override;
        STDMETHODIMP SetClipMask(IUnknown* clip, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) override;
        STDMETHODIMP Invalidate(ULONG layer, tagKQTIMESPAN* span) override;
        // The one call of this face without a matching handler declared in the operator, so a
        // derived track has no virtual of CTrackOper to override for it.
        STDMETHODIMP SetName(const wchar_t* name) override;
    };
    using XMFFilterStack = MEFilterStackFace<CTrackOper, &CTrackOper::OnInvalidateShell>;
    using XMFEffectStack = MEEffectStackFace<CTrackOper, &CTrackOper::OnInvalidateNucleus>;

    // The aliases above name their hooks inside the class, so those handlers must be declared
    // before the aliases. The hooks differ because the stacks do: invalidating a filter layer
    // concerns the shell, an effect layer the nucleus.
    XMFTrack m_xTrack{this};
    XMFFilterStack m_xFilterStack{this};
    XMFEffectStack m_xEffectStack{this};
};

// Derives from MEOper directly, so it has no nucleus, no effect stack and none of the shell's node
// helpers. Its filter handlers repeat the names and signatures of the shell's because
// MEFilterStackFace looks for exactly those.
class CClipOper : public MEOper {
public:
    CClipOper();
    CClipOper(const CClipOper& source);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    virtual HRESULT OnGetSource(REFIID riid, IUnknown** source);
    virtual HRESULT OnSetSource(IUnknown* source);
    // Takes no layer, unlike OnInvalidateStack, which serves as the Invalidate hook of the filter
    // face and therefore must keep the layer and span parameters.
    virtual HRESULT OnInvalidateClip(tagKQTIMESPAN* span);
    // Has to return the count itself, not an HRESULT: the face stores the returned value as the
    // number of filters, so an error code would be reported as a huge count.
    virtual ULONG OnGetNumFilters();
    virtual HRESULT OnGetFilter(ULONG index, REFIID riid, IUnknown** filter);
    virtual HRESULT OnInsertFilter(ULONG index, IUnknown* filter);
    virtual HRESULT OnRemoveFilter(IUnknown* filter);
    virtual HRESULT OnGetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span);
    virtual HRESULT OnSetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span);
    virtual HRESULT OnInvalidateStack(ULONG layer, tagKQTIMESPAN* span);

    HRESULT OnPropagateNotification(tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnSetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnGetRenderingTime(tagKQTIMESPAN* rendering) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

protected:
    class XMFClip final : public MENestedFace<CClipOper, IMFClip> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP GetSource(REFIID riid, IUnknown** source) override;
        STDMETHODIMP SetSource(IUnknown* source) override;
        STDMETHODIMP InvalidateClip(tagKQTIMESPAN* span) override;
    };
    using XMFFilterStack = MEFilterStackFace<CClipOper, &CClipOper::OnInvalidateStack>;

    XMFClip m_xClip{this};
    XMFFilterStack m_xFilterStack{this};
    // Constructed after the two faces. That order is harmless because a face only stores the
    // operator's address while it is being built and uses the stack no earlier than its first
    // call.
    MEFilterStack m_filters;
};

// Adds one face and otherwise changes behaviour by overriding handlers. The inherited faces still
// point to it as a CTLOper, but their handler calls are virtual: InsertEffect on the effect-stack
// face arrives at OnInsertEffect of this class.
class CTLWarpOper : public CTLOper {
public:
    CTLWarpOper() = default;
    // Leaves m_xTimeWarp out of the list on purpose of its initialiser, which then binds the new
    // face to the copy. No warp object is taken over here either.
    CTLWarpOper(const CTLWarpOper& source) : CTLOper(source) {}

    // Also answers queries made on the faces inherited from CTLOper, since those forward to the
    // virtual QueryInterface of the whole object.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    virtual HRESULT OnSetTimeWarp(IUnknown* warp);
    virtual HRESULT OnGetTimeWarp(REFIID riid, IUnknown** warp);

    HRESULT OnGetRenderingTime(tagKQTIMESPAN* rendering) override;
    HRESULT OnInsertTrack(ULONG index, IUnknown* track) override;
    // Insertion and removal of effects are overridden as a pair, while counting, fetching, spans
    // and feeders keep the shell's versions. A change to what one of the pair sets up has to be
    // matched in the other.
    HRESULT OnInsertEffect(ULONG index, IUnknown* effect) override;
    HRESULT OnRemoveEffect(IUnknown* effect) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

protected:
    // Typed on CTLWarpOper instead of CTLOper, because the two warp handlers exist only from this
    // class down and could not be called through a CTLOper pointer.
    class XMFTimeWarp final : public MENestedFace<CTLWarpOper, IMFTimeWarp> {
    public:
        using MENestedFace::MENestedFace;
        STDMETHODIMP SetTimeWarp(IUnknown* warp) override;
        STDMETHODIMP GetTimeWarp(REFIID riid, IUnknown** warp) override;
    };

    XMFTimeWarp m_xTimeWarp{this};
};
