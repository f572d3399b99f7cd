// The operators that place an audio effect plug-in in the audio graph. The
// base holds the effect, gives it the project rate and a float setup in the
// host's layout, forwards graph requests and lets the effect process data
// requests (optionally in whole blocks, carrying what it made beyond a
// request), saves the effect with the host and relays its property changes.
// The time-based host lets the effect produce output from input elsewhere in
// time; the filter host lets it process its input in place.
#pragma once

#include "alias_state.h"

#include <sonvar/audio_effect_host.h>
#include <sonvar/audio_graph.h>

#include <corbel/audio_filter.h>
#include <corbel/component_hierarchy.h>
#include <corbel/property_container.h>
#include <pendra/effect_host.h>
#include <pendra/effects.h>
#include <pendra/filter_oper.h>
#include <platform/simple_object.h>

#include <atomic>
#include <vector>

// Only pointers to this type appear here, so a forward declaration is enough and its header stays
// out.
struct IKQImage;

// What a time-based host holds for an effect it cannot make: the default time warp.
inline constexpr const GUID& CLSID_AudioTBPlaceholder = CLSID_KQDefaultAudioTimewarp;
// {D57FC64C-2CD0-11D2-8D8C-00A0C9615DAF}: the same for a filter host
DEFINE_GUID(CLSID_AudioFilterPlaceholder, 0xD57FC64C, 0x2CD0, 0x11D2, 0x8D, 0x8C, 0x00, 0xA0, 0xC9, 0x61, 0x5D, 0xAF);
// {5E3D73B1-D900-11CF-828E-00A0243F1013}: the kind a host puts in an effect-information record
DEFINE_GUID(KQFXINFO_AudioHost, 0x5E3D73B1, 0xD900, 0x11CF, 0x82, 0x8E, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {0BC5A2F3-5C49-11CF-A04A-00A02418CFB9}: the type an audio effect answers with
DEFINE_GUID(KQFXTYPE_AudioEffect, 0x0BC5A2F3, 0x5C49, 0x11CF, 0xA0, 0x4A, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);

namespace sonvar {

// Automation clients may have these numbers compiled in, so an identifier, once used, has to keep
// its value even if the property behind it changes.
constexpr DISPID KQDISPID_FIXEDSPEED = 3089;
constexpr DISPID KQDISPID_FORWARD = 3090;
constexpr DISPID KQDISPID_HOSTDURATION = 3083;
// The hosts' chunk after the operator's state: version "0010".
constexpr ULONG KQHOST_CHUNK_VERSION = 0x30313030;

// An abstract host: PlaceholderClass is pure, so an object is a CAudioTBHost or a CAtFilterHost.
// The interfaces nested below are small faces stored inside the host. They hold no data of their
// own and hand their calls to the host, often to a virtual operation that a derived host replaces.
class CAtBaseHost : public CFilter {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    // A constructor returns no result, so a failure during it is kept in m_hrConstruct. Code that
    // makes a host has to look at ConstructionResult before using it.
    CAtBaseHost();
    // For cloning: the layout and block size of the other host, no effect.
    CAtBaseHost(const CAtBaseHost& other);
    // The derived part is already destroyed when this runs. A virtual call made from here, such as
    // ReleaseEffect, reaches the base version and not the one in CAudioTBHost, so what a derived
    // host holds must be let go in its own destructor.
    ~CAtBaseHost() override;

    // The faces send their own QueryInterface here, so this one method answers for the whole
    // object. COM identity needs it to give the same IUnknown pointer whichever face was asked.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // ---- the virtual operations the host adds
    virtual HRESULT GetThumbnail(IKQImage* image);
    virtual HRESULT QueryEffectInterface(REFIID riid, void** out);
    virtual HRESULT SetEffect(IUnknown* effect);
    // Both derived hosts replace this step, since it is where they differ: one has its output made
    // from input at other times, the other changes a block in place.
    virtual HRESULT ProcessAudio(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestExecMode(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestBypassToggle(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestReset(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT ForwardRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestChangePoll(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    // The span is built from a start and a stop, not a start and a length: a call for 1.0 to 3.0
    // arrives as CKQSpan(1.0, 3.0).
    virtual HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    virtual HRESULT OnSetInputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    virtual HRESULT NotifyOutputDirty(ULONG flags);
    // The three property operations get only the identifier and the value. XPropertyNotifySink
    // drops the sender, the parameters and the flags, so an override cannot tell who made the
    // change.
    virtual HRESULT OnEffectPropertyChanged(REFGUID id, const KQVARIANT* value);
    virtual HRESULT OnEffectPropertyAdded(REFGUID id, const KQVARIANT* value);
    virtual HRESULT OnEffectPropertyRemoved(REFGUID id, const KQVARIANT* value);
    virtual HRESULT RegisterContentProperties();
    virtual HRESULT UnregisterContentProperties();
    virtual HRESULT GetThumbnailByDispatch(IKQImage* image);
    virtual HRESULT InitializeHost();
    virtual HRESULT ReleaseEffect();
    // The placeholder class an effect that cannot be made is loaded into.
    virtual const GUID& PlaceholderClass() const = 0;

    // ---- framework operations
    HRESULT OnInitialize(void* data) override;
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnByPass() override;
    HRESULT OnSolo() override;
    // E_NOTIMPL is a failure code, so a caller that tests with FAILED sees this request as
    // refused, not as done with nothing to do.
    HRESULT OnRender() override { return E_NOTIMPL; }
    BOOL OnIsIntrinsicallyDynamic() override { return TRUE; }
    // By the COM convention for CAUUID, the array is allocated with CoTaskMemAlloc and the caller
    // frees it.
    HRESULT OnGetPages(CAUUID* pages) override;
    HRESULT OnSetStartTime(double start) override;
    HRESULT OnSetDuration(double duration) override;
    HRESULT OnTrimStart(double delta) override;
    HRESULT OnTrimEnd(double delta) override;
    HRESULT OnSetTrimMode(tagKQTRIMMODE mode) override;
    HRESULT OnArePropertiesAnimated() override;
    HRESULT OnGetTreeData(tagKQPropTreeNode** root, ULONG flags) override;
    HRESULT GetUserNameW(wchar_t** name) override;
    HRESULT OnPropertyChange(DISPID dispid, ULONG flags) override;
    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values) override;
    HRESULT OnHandleEvent(REFGUID eventId, void* data) override;
    HRESULT OnNewSampleRate() override;
    HRESULT OnGenerateStateAliases(CKQDataAliasArray& aliases) override;
    // Loading has to read the fields in the order in which OnSaveState writes them. A field added
    // to one must be added to the other and counted in OnGetSizeMax.
    HRESULT OnLoadState(IStream* stream) override;
    HRESULT OnSaveState(IStream* stream, BOOL clearDirty) override;
    // An upper bound, not an exact size. It must never be less than what OnSaveState writes,
    // because a caller may reserve its storage from this number.
    HRESULT OnGetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT OnLoadPreset(IStream* stream, ULONG flags) override;
    HRESULT OnSavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;
    HRESULT OnGetPresetSizeMax(ULARGE_INTEGER* size) override;

    // ---- the effect's side (IKQAudioEffectHost)
    HRESULT ReadInput(LONGLONG start, LONGLONG count, IKQAudio** out);
    // The effect calls this through XAudioEffectHost. The size is atomic because it may be set on
    // one thread while another processes a request, but that protects this one value and not the
    // carried frames that were made with the old size.
    HRESULT SetBlockSize(ULONG frames);
    HRESULT GetChannelConfig(ULONG* channels, ULONG* mask);
    HRESULT SetChannelConfig(const ULONG* channels, const ULONG* mask);

    // Tells whether construction worked, not whether an effect is present: a host cloned by the
    // copy constructor has none at first.
    HRESULT ConstructionResult() const { return m_hrConstruct; }
    LONG GetExecutionModeValue();
    BOOL IsDisabled() const { return m_bDisabled.load(); }
    // Kept apart from the result of loading the host, so a caller can find out that the effect
    // failed to load although the host itself is usable.
    HRESULT GetEffectLoadResult() const { return m_hrEffectLoad; }
    ULONG GetBlockSize() const { return m_ulBlockSize.load(); }
    // The frames held back for the next request, with a reference.
    platform::ComPtr<IKQAudio> CarryBuffer();
    double GetSampleRate();
    // How often the missing-effect message was given in this process.
    static long MissingEffectReports();

    // The property map calls plain functions, so these are static and get the object as `self`
    // instead of `this`.
    static HRESULT DispGetExecutionMode(COleComponentEx& self, const DISPPARAMS&, VARIANT& value);
    // The value is ignored and success is returned, so writing the property leaves the execution
    // mode as it was.
    static HRESULT DispSetExecutionMode(COleComponentEx&, const VARIANT&) { return S_OK; }
    static HRESULT DispThumbnail(COleComponentEx& self, const VARIANT* args, UINT count, VARIANT& result);

protected:
    CKQTimeSpan HostSpan();
    // A position in frames holds for one sample rate only: a start of 2 seconds is frame 96000 at
    // 48000 and frame 88200 at 44100. Don't keep the result across a rate change.
    LONGLONG HostStartFrames();
    // A new float block in the host's layout at its rate, positioned at `start`.
    HRESULT NewBlock(DWORD type, DWORD channels, DWORD mask, LONGLONG start, IKQAudio** out);
    HRESULT InputRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    // Trims or adopts durations so that the effect and the host cover one span.
    HRESULT AlignEffectSpan(IUnknown* effect);
    void ClearEffectType();
    HRESULT AdviseSink(IUnknown* effect, bool advise);
    // Two results come back. The return value is for reading the host's data, and `effectLoad` is
    // for making and loading the effect. They are separate so that an effect replaced by the
    // placeholder need not make the whole load fail.
    HRESULT LoadEffect(CKQStreamHelper& helper, IStream* stream, HRESULT& effectLoad);

#define KQ_HOST_FACE_IUNKNOWN(wrapperClass, member)                                                                    \
    CAtBaseHost* Owner() const                                                                                         \
    {                                                                                                                  \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<    \
            CAtBaseHost*>(reinterpret_cast<char*>(const_cast<wrapperClass*>(this)) - offsetof(CAtBaseHost, member));   \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }                                                                                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                                                      \
    {                                                                                                                  \
        return Owner()->QueryInterface(riid, ppv);                                                                     \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return Owner()->AddRef();                                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return Owner()->Release();                                                                                     \
    }

    // Both methods reach virtual operations. On a CAudioTBHost, SetEffect therefore runs the
    // override that also looks after its time-based pointer, while GetEffect uses the base version
    // in either host.
    class XManageEffect final : public IKqManagePlugin {
    public:
        KQ_HOST_FACE_IUNKNOWN(XManageEffect, m_xManageEffect)
        STDMETHODIMP GetEffect(REFIID riid, void** out) override { return Owner()->QueryEffectInterface(riid, out); }
        STDMETHODIMP SetEffect(IUnknown* effect) override { return Owner()->SetEffect(effect); }
    };
    // The effect's way back into the host while it works. Neither derived host redefines these
    // four operations, so an effect meets the same behavior in both. Audio is asked for by start
    // and count, unlike the alias calls, which take start and stop.
    class XAudioEffectHost final : public IKQAudioEffectHost {
    public:
        KQ_HOST_FACE_IUNKNOWN(XAudioEffectHost, m_xAudioEffectHost)
        STDMETHODIMP ReadInput(LONGLONG start, LONGLONG count, IKQAudio** out) override
        {
            return Owner()->ReadInput(start, count, out);
        }
        STDMETHODIMP SetBlockSize(ULONG frames) override { return Owner()->SetBlockSize(frames); }
        STDMETHODIMP GetChannelConfig(ULONG* channels, ULONG* mask) override
        {
            return Owner()->GetChannelConfig(channels, mask);
        }
        STDMETHODIMP SetChannelConfig(const ULONG* channels, const ULONG* mask) override
        {
            return Owner()->SetChannelConfig(channels, mask);
        }
    };
    // Registered with the effect to hear of its property changes. BeginChanges and EndChanges do
    // nothing, so changes are not gathered into a group: each one is passed on by itself as it
    // arrives.
    class XPropertyNotifySink final : public IKQPropertyNotifySink {
    public:
        KQ_HOST_FACE_IUNKNOWN(XPropertyNotifySink, m_xPropertyNotifySink)
        STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return S_OK; }
        STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown*, const KQPARAMS*, WORD) override
        {
            return Owner()->OnEffectPropertyChanged(id, value);
        }
        STDMETHODIMP PropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown*, const KQPARAMS*, WORD) override
        {
            return Owner()->OnEffectPropertyAdded(id, value);
        }
        STDMETHODIMP PropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown*, const KQPARAMS*, WORD) override
        {
            return Owner()->OnEffectPropertyRemoved(id, value);
        }
        STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return S_OK; }
    };
    // Shows the effect's component tree as if it were the host's own. Queries for other interfaces
    // still go to the host, so a client that starts from this face stays on the host and does not
    // slip over to the effect. Forward is a template that is only declared here, so its body must
    // be visible wherever these methods are defined.
    class XComponentHierarchy final : public IKQComponentHierarchy {
    public:
        KQ_HOST_FACE_IUNKNOWN(XComponentHierarchy, m_xComponentHierarchy)
        // Each call goes to the same method of the effect's hierarchy.
        template <class Call> HRESULT Forward(Call call);
        STDMETHODIMP GetRootComponent(tagKQComponent* root) override;
        STDMETHODIMP GetFirstChildComponent(const tagKQComponent& parent, tagKQComponent* child) override;
        STDMETHODIMP GetNextSiblingComponent(const tagKQComponent& component, tagKQComponent* next) override;
        STDMETHODIMP GetParentComponent(const tagKQComponent& component, tagKQComponent* parent) override;
        STDMETHODIMP IsDescendantOfComponent(tagKQComponent* list, const tagKQComponent& ancestor, BOOL* results,
                                             UINT count) override;
        STDMETHODIMP HasNestedHierarchy(const tagKQComponent& component, BOOL* has) override;
        STDMETHODIMP GetNestedHierarchy(const tagKQComponent& component, REFIID iid, void** out) override;
        STDMETHODIMP GetNestingOwnerCount(ULONG* count) override;
        STDMETHODIMP GetNestingOwner(ULONG index, REFIID iid, void** out, tagKQComponent* owner) override;
        STDMETHODIMP GetComponentNamePath(const tagKQComponent& component, const tagKQComponent& base,
                                          BOOL includeBase, int a, int b, wchar_t** path) override;
        STDMETHODIMP ParseComponentNamePath(const wchar_t* path, const tagKQComponent& start, int a,
                                            tagKQComponent* found, wchar_t** rest) override;
        STDMETHODIMP GetHierarchyCLSID(GUID* clsid) override;
        STDMETHODIMP IsComponentConnectedToSource(const tagKQComponent& component, REFIID iid,
                                                  BOOL* connected) override;
        STDMETHODIMP GetComponentSource(const tagKQComponent& component, REFIID iid, void** source) override;
        STDMETHODIMP SetComponentSource(const tagKQComponent& component, IKQMediaNode* node) override;
        STDMETHODIMP RemoveComponentSource(const tagKQComponent& component, IKQMediaNode** removed) override;
        STDMETHODIMP GetComponentAttribute(const tagKQComponent& component, REFGUID attribute,
                                           KQVARIANT* value) override;
        STDMETHODIMP SetComponentAttribute(const tagKQComponent& component, REFGUID attribute, const KQVARIANT* value,
                                           IUnknown* sink) override;
        STDMETHODIMP ResetComponentAttribute(const tagKQComponent& component, REFGUID attribute,
                                             IUnknown* sink) override;
        STDMETHODIMP GetComponentTypeID(const tagKQComponent& component, GUID* type) override;
        STDMETHODIMP GetComponentCapabilities(const tagKQComponent& component, USHORT* capabilities) override;
        STDMETHODIMP SetComponentCapabilities(const tagKQComponent& component, USHORT capabilities,
                                              IUnknown* sink) override;
        STDMETHODIMP GetComponentValue(const tagKQComponent& component, double* time, KQVARIANT* value) override;
        STDMETHODIMP SetComponentValue(const tagKQComponent& component, double* time, const KQVARIANT* value,
                                       IUnknown* sink) override;
        STDMETHODIMP BeginComponentChanges() override;
        STDMETHODIMP EndComponentChanges() override;
        STDMETHODIMP Advise(const tagKQComponent& component, WORD a, WORD b, REFIID iid, IUnknown* sink) override;
        STDMETHODIMP Unadvise(const tagKQComponent& component, IUnknown* sink) override;
    };
    // Turns the two times of each call into one CKQSpan and goes on to the virtual operations.
    // CAudioTBHost replaces the one for output aliases; both hosts share the one for input
    // aliases.
    class XKQGraphDataAliases final : public IKQGraphDataAliases {
    public:
        KQ_HOST_FACE_IUNKNOWN(XKQGraphDataAliases, m_xKQGraphDataAliases)
        STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop,
                                      IKQEnumGraphDataAliases** out) override
        {
            return Owner()->OnGetOutputAliases(port, CKQSpan(start, stop), out);
        }
        STDMETHODIMP SetInputAliases(IUnknown* port, double start, double stop,
                                     IKQEnumGraphDataAliases* aliases) override
        {
            return Owner()->OnSetInputAliases(port, CKQSpan(start, stop), aliases);
        }
    };
#undef KQ_HOST_FACE_IUNKNOWN

    // The faces are stored by value, so they need no allocation and live exactly as long as the
    // host. Owner computes its offsets from these names at compile time: the fields may be moved,
    // but a renamed one must also be changed in its KQ_HOST_FACE_IUNKNOWN line.
    XManageEffect m_xManageEffect;
    XAudioEffectHost m_xAudioEffectHost;
    XPropertyNotifySink m_xPropertyNotifySink;
    XComponentHierarchy m_xComponentHierarchy;
    XKQGraphDataAliases m_xKQGraphDataAliases;
    CAudioAliasState m_aliases;
    CKQPortIn* m_pInput = nullptr;
    CKQPortOut* m_pOutput = nullptr;
    // Null while the host has no effect, as in a fresh clone, so code that uses it must allow for
    // that. It is a plain pointer: references are added and released by hand, and a new value does
    // not release the old effect.
    IKQAudioFilter* m_pEffect = nullptr;
    // Count and mask describe one layout together and should change together. A block built from a
    // new count and an old mask would not match what the effect was set up for.
    ULONG m_ulChannels = 1;
    ULONG m_ulChannelMask = 0;
    // Each of these flags can be read and written from different threads without a lock. They are
    // independent of one another, so reading two in a row does not give a consistent picture of
    // both.
    std::atomic<BOOL> m_bAutoKeyMode{FALSE};
    std::atomic<LONG> m_lChanged{0};
    std::atomic<BOOL> m_bDisabled{FALSE};
    std::atomic<BOOL> m_bExecution{FALSE};
    HRESULT m_hrEffectLoad = S_OK;
    // The unit, in frames, for processing in whole blocks. At 1 any request is already whole and
    // nothing is left over. At 1024, a request for 1500 frames with nothing carried takes two
    // blocks, 2048 frames, and leaves 548 to carry.
    std::atomic<ULONG> m_ulBlockSize{1};
    // Frames made beyond the last request. They continue exactly where it stopped: if 1500 frames
    // from 0 were delivered, they fit only a request that goes on at frame 1500. Other code should
    // take them through CarryBuffer, whose reference keeps the block alive even if this pointer is
    // replaced meanwhile.
    IKQAudio* m_pCarry = nullptr;
    double m_dSampleRate = 48000.0;
    std::wstring m_strUserName;
    HRESULT m_hrConstruct = S_OK;
    // Remembers the registration so that it is undone once and not repeated. It has to follow each
    // AdviseSink call that succeeds.
    bool m_bSinkAdvised = false;
};

// The effect kept for one whose class is not on this system: it passes audio
// through and keeps the original class identifier and saved bytes, which it
// writes back unchanged.
class CAudioPlaceholderEffect final : public platform::RefCounted<IKQAudioFilter, IPersistStream> {
public:
    CAudioPlaceholderEffect(const GUID& placeholderClass, const GUID& originalClass);

    // Both base interfaces contain an IUnknown, so a request for IUnknown must always be answered
    // with the same one of the two.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetInfo(tagKQFxInfo* info) override;
    // The setup calls succeed without doing anything, so the host can take the placeholder through
    // the same steps as a real effect. A failure code from one of them could stop the audio that
    // is meant to pass through.
    STDMETHODIMP SetSampleRate(double) override { return S_OK; }
    STDMETHODIMP SetDefaults() override { return S_OK; }
    STDMETHODIMP Setup(WAVEFORMATEX*, ULONG) override { return S_OK; }
    STDMETHODIMP Cleanup() override { return S_OK; }
    STDMETHODIMP SetInput(IUnknown*) override { return S_OK; }
    STDMETHODIMP SetOutput(IUnknown*) override { return S_OK; }
    STDMETHODIMP Verify() override { return S_OK; }
    // Moves no samples. In a host that processes in place, the input left untouched is already the
    // output.
    STDMETHODIMP Execute(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHODIMP SetBypass(int) override { return S_OK; }

    // The original class: a saved host names it again.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // S_FALSE means unchanged, but it is also a success code. Callers have to compare with S_OK; a
    // SUCCEEDED test would take it for dirty.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Takes every byte left in the chunk being read.
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // Call this before Load. A stream does not tell where the current chunk ends, so the reader
    // must say how much is left: of a 200-byte chunk with 16 bytes already read, 184.
    void SetAvailable(ULONGLONG bytes) { m_available = bytes; }
    // The class standing in, whereas GetClassID gives the class that was wanted.
    const GUID& PlaceholderClass() const { return m_placeholder; }
    // Refers to the stored vector itself, so it is valid only while the placeholder lives, and a
    // later Load may change what it shows.
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    // Private, so the object cannot be put on the stack or deleted directly and goes away only
    // through its reference count.
    ~CAudioPlaceholderEffect() override;
    GUID m_placeholder;
    GUID m_original;
    std::vector<BYTE> m_bytes;
    ULONGLONG m_available = 0;
};

// Here input and output times differ, so this host adds what the base lacks: mapping between the
// two, durations for host and effect, and a second pointer to the effect through its time-based
// interface.
class CAudioTBHost final : public CAtBaseHost {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CAudioTBHost() = default;
    // Written out because a memberwise copy would also copy m_pTBEffect, and two hosts would then
    // share a pointer with no reference taken for the second. The base copy brings no effect, so
    // this pointer must be empty too.
    CAudioTBHost(const CAudioTBHost& other);
    ~CAudioTBHost() override;

    HRESULT GetClassID(CLSID* clsid) override;
    const GUID& PlaceholderClass() const override { return CLSID_AudioTBPlaceholder; }
    HRESULT OnSetDuration(double duration) override;
    HRESULT OnNotifyInvalidateProperty(ULONG index) override;
    HRESULT OnGetGlobalTimeSpan(double* start, double* duration) override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    // The four transforms change their argument in place: it holds the time to convert on entry
    // and the result on return. The span and point forms have to agree, and the two directions
    // should undo each other, or the graph would ask for the wrong stretch of input.
    HRESULT OnTransformToInputTimeSpan(ULONG input, tagKQTIMESPAN* span) override;
    HRESULT OnTransformToOutputTimeSpan(ULONG input, tagKQTIMESPAN* span) override;
    HRESULT OnTransformToInputTime(ULONG input, tagKQTIME* time) override;
    HRESULT OnTransformToOutputTime(ULONG input, tagKQTIME* time) override;
    HRESULT OnGetInputTimeSpan(ULONG input, tagKQTIMESPAN* span) override;
    HRESULT OnGetOutputTimeSpan(tagKQTIMESPAN* span) override;
    // Replaced together with ReleaseEffect because this host has two pointers to one effect.
    // m_pEffect and m_pTBEffect must be set and cleared as a pair, or one would outlive the other
    // and point to a released object.
    HRESULT SetEffect(IUnknown* effect) override;
    HRESULT ReleaseEffect() override;
    HRESULT ProcessAudio(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out) override;
    HRESULT OnEffectPropertyChanged(REFGUID id, const KQVARIANT* value) override;
    virtual double GetHostDuration();

    // The automation properties, relayed to the effect's properties.
    double GetFixedSpeed();
    // The speed is a percentage: 200 is twice the normal speed, and 2.0 would be a fiftieth of it.
    HRESULT SetFixedSpeed(double percent);
    BOOL GetForward();
    HRESULT SetForward(BOOL forward);
    double GetEffectDuration();
    HRESULT SetEffectDuration(double seconds);

private:
    // Reports failure by its result, while the property getters above return a bare number or
    // flag. A getter must therefore choose what to return when the effect cannot answer.
    HRESULT GetEffectValue(REFGUID id, KQVARIANT& value);
    HRESULT SetEffectValue(REFGUID id, const KQVARIANT& value);
    HRESULT MapSpan(bool toInput, tagKQTIMESPAN* span, bool shift);

    IKQAudioTBEffect* m_pTBEffect = nullptr;
    double m_dRequestedDuration = 0.0;
    double m_dEffectDuration = 0.0;
    ULONG m_ulPendingFlags = 0;
};

// Input and output cover the same time here, so none of the time mapping is replaced and the base
// behavior serves for everything but identity, cloning and processing.
class CAtFilterHost final : public CAtBaseHost {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CAtFilterHost() = default;
    // The default is enough because this class has no fields of its own. It calls the base copy
    // constructor, so the copy gets layout and block size but no effect.
    CAtFilterHost(const CAtFilterHost& other) = default;

    HRESULT GetClassID(CLSID* clsid) override;
    const GUID& PlaceholderClass() const override { return CLSID_AudioFilterPlaceholder; }
    // Each host has its own version, since only it can create an object of its own type. The copy
    // starts without an effect, so one has to be given to the clone separately.
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT ProcessAudio(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
};

} // namespace sonvar
