// The audio module's in-process server: its module object, the static
// factories of the audio data object and the audio control, the table of the
// classes it serves with their registration, and the module's string table.
#include "anim_update.h"
#include "audio_cache.h"
#include "audio_clip.h"
#include "audio_data.h"
#include "audio_reader.h"
#include "audio_timeline.h"
#include "audio_track.h"
#include "effect_families.h"
#include "effect_host.h"
#include "eq_op.h"
#include "hw_control.h"
#include "level_ops.h"
#include "module_instance.h"
#include "module_tables.h"
#include "operator_factory.h"
#include "pages/page_classes.h"
#include "views/view_factories.h"
#include "views/view_strings.h"

#include <corbel/class_factory.h>
#include <corbel/class_registration.h>
#include <corbel/family_registration.h>
#include <corbel/generic_objects.h>
#include <corbel/guid_filter.h>
#include <corbel/hal.h>
#include <corbel/preference_defaults.h>
#include <corbel/user_preferences.h>
#include <kestral/com_registration.h>
#include <kestral/family_version.h>
#include <pendra/module.h>
#include <platform/class_factory.h>
#include <platform/module.h>
#include <platform/resource.h>
#include <platform/sync.h>
#include <sonvar/audio_classes.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <new>

// Serves the audio module's COM classes: hands out their factories, writes and removes their
// registration, and answers whether the library may unload. DllGetClassObject tries the classes
// with a branch of their own first, then searches the table of ServedClasses. DllRegisterServer
// and DllUnregisterServer handle the entries kept outside that table, then walk the table through
// KQUpdateOperatorRegistry. Static objects register the strings and dialogs and start the module
// object while the library loads, so their order of definition matters. The module lock and the
// live-object counts are the shared state that DllCanUnloadNow reads.
KQ_FAMILY_VERSION_BLOCK(L"Audio module")

namespace sonvar {

namespace {

// A plain LONG because its address goes to the factories and, through ModuleLockCount, to other
// code. It is constant-initialised, so it is valid before the static factories below take its
// address.
LONG g_moduleLock = 0;
// Moved by ObjectCreated and ObjectDestroyed; a value other than zero holds the library in memory
// even when nobody locks the module.
std::atomic<long> g_liveObjects{0};

// Some entries pack a list into one string with '|' between the items. The 5.1 labels
// "L|R|C|LFE|LS|RS" hold six, and the matching outputs string names the same six in the same
// order, so a change to one list must be made in the other. Entries with %d or %s are format
// strings: the number, type and order of their placeholders must agree with the arguments given
// where they are used.
constexpr platform::StringResource kStrings[] = {
    {IDS_GENERAL, L"General"},
    {IDS_GAIN_PROPERTY, L"Gain"},
    {IDS_GAIN_NAME, L"Gain"},
    {IDS_EQ_NAME, L"Parametric EQ"},
    {IDS_EQ_GAIN, L"Gain"},
    {IDS_EQ_Q, L"Q"},
    {IDS_EQ_FREQUENCY, L"Frequency"},
    {IDS_EQ_FILTER_TYPE, L"Filter Type"},
    {IDS_EQ_OUTPUT_GAIN, L"Output Gain"},
    {IDS_AUDIO_MIXER, L"Audio Mixer"},
    {IDS_INSERT_EFFECT, L"Insert Effect"},
    {IDS_DELETE_EFFECT, L"Delete Effect"},
    {IDS_FADE_NAME, L"Fade"},
    {IDS_FADE_CURVE, L"Fade Curve"},
    {IDS_FADE_SLIDER, L"Fade Slider"},
    {IDS_PB_GAIN, L"PB Gain"},
    {IDS_FREQUENCY_LABEL, L"Frequency"},
    {IDS_Q_LABEL, L"Q"},
    {IDS_FILTER_TYPE_LABEL, L"Filter Type"},
    {IDS_OUTPUT_GAIN_LABEL, L"Output Gain"},
    {IDS_PEAKING, L"Peaking"},
    {IDS_GAIN_VALUE, L"Gain Value"},
    {IDS_UNITY, L"Unity"},
    {IDS_SAVE_AUDIO_PRESET, L"Save Audio Preset"},
    {IDS_AUDIO_PLUGIN_EFFECT, L"Audio Plug-in Effect"},
    {IDS_FILTER_HOST_NAME, L"Audio Filter Effect Host"},
    {IDS_TB_HOST_NAME, L"Audio Time-based Effect Host"},
    {IDS_SAMPLE_RATE_CONVERSION, L"Sample Rate Conversion"},
    {IDS_WAVEFORM_GENERATION, L"Waveform Generation"},
    {IDS_EFFECTS_NOT_REGISTERED,
     L"Unable to load one or more effects.  Please verify that these effects are available on this system."},
    {IDS_INVERT_PHASE, L"Invert phase"},
    {IDS_INVERT_PHASE_LABEL, L"Invert phase"},
    {IDS_INPUT_MONITOR_NAME, L"Audio Input Monitor"},
    {IDS_MIXER_NAME, L"Mixer"},
    {IDS_AUDIO_CACHE_NAME, L"Audio Cache"},
    {IDS_AUDIO_SOURCE_NAME, L"Audio Source Operator"},
    {IDS_LEVEL_METERS, L"Level Meters"},
    {IDS_OUTPUT_MONITOR_NAME, L"Audio Output Monitor"},
    {IDS_SURROUND_PANNER_NAME, L"Surround Panner"},
    {IDS_AUDIO_SETTING_UP, L"Setting up audio processing, please wait ..."},
    {IDS_AUDIO_PROCESSING, L"Audio processing %d/%d"},
    {IDS_AUDIO_FAILED, L"Unable to complete the processing of the audio."},
    {IDS_HW_NOT_CONFIGURED, L"Audio Hw has not been properly configured (running in null hw mode)."},
    {IDS_HW_INIT_FAILED, L"Errors encountered while initializing the currently configured Audio Hw (continuing in null "
                         L"hw mode).\nPlease verify your hw installation."},
    {IDS_LABELS_MONO, L"M"},
    {IDS_LABELS_STEREO, L"L|R"},
    {IDS_LABELS_QUAD, L"L|R|Lr|Rr"},
    {IDS_LABELS_LCRS, L"L|R|C|S"},
    {IDS_LABELS_51, L"L|R|C|LFE|LS|RS"},
    {IDS_LABELS_61, L"L|R|C|LFE|SC|SL|SR"},
    {IDS_LABELS_71, L"L|R|C|LFE|LS|RS|LC|RC"},
    {IDS_LABELS_4STREAMS, L"1|2|3|4"},
    {IDS_LABELS_8STREAMS, L"1|2|3|4|5|6|7|8"},
    {IDS_INSPECTOR_TITLE, L"|%s| on strip %s"},
    {IDS_MIXER_HELP_FILE, L"KQHELP.HLP"},
    {IDS_OUTPUTS_MONO, L"MONO"},
    {IDS_OUTPUTS_STEREO, L"Left|Right"},
    {IDS_OUTPUTS_QUAD, L"Left|Right|Left rear|Right rear"},
    {IDS_OUTPUTS_LCRS, L"Left|Right|Center|Surround"},
    {IDS_OUTPUTS_51, L"Left|Right|Center|LFE|Left Surround |Right Surround"},
    {IDS_OUTPUTS_61, L"Left|Right|Center|LFE|Surround Center|Side Left|Side Right"},
    {IDS_OUTPUTS_71, L"Left|Right|Center|LFE|Left Surround|Right Surround|Left Center|Right Center"},
    {IDS_OUTPUTS_4STREAMS, L"Output 1|Output 2|Output 3|Output 4"},
    {IDS_OUTPUTS_8STREAMS, L"Output 1|Output 2|Output 3|Output 4|Output 5|Output 6|Output 7|Output 8"},
    {IDS_FORMAT_MONO, L"Mono"},
    {IDS_FORMAT_STEREO, L"Stereo"},
    {IDS_FORMAT_QUAD, L"Quad"},
    {IDS_FORMAT_LCRS, L"LCRS"},
    {IDS_FORMAT_4STREAM, L"4 Stream"},
    {IDS_FORMAT_51, L"5.1"},
    {IDS_FORMAT_71, L"7.1"},
    {IDS_FORMAT_8STREAM, L"8 Stream"},
    {IDS_FORMAT_61, L"6.1"},
};

// The string table is the module's from load to unload.
struct StringTableLifetime {
    // Runs during static initialisation. g_strings is defined ahead of g_app and the static
    // factories, so within this file the strings and dialogs are registered before those objects
    // are built, and are taken away after them, because statics are destroyed in reverse order.
    StringTableLifetime()
    {
        platform::RegisterStringTable(ModuleInstance(), kStrings, std::size(kStrings));
        KQRegisterPageDialogs();
        KQRegisterVuPageDialog();
    }
    ~StringTableLifetime()
    {
        KQUnregisterPageDialogs();
        platform::UnregisterStringTable(ModuleInstance());
    }
} g_strings;

// The object families of the level and EQ operators: the audio effects and
// the first of the default families.
constexpr const GUID& kAudioOperatorFamily = KQ_DEFAULT_FAMILY_1;

// Writes or removes an effect's entry and its two families. Removal takes the families first,
// drops that result and returns the result for the effect entry. When registering, a failed effect
// entry stops the work before any family is written; a failure of the families is returned but
// leaves the effect entry in place.
HRESULT RegisterOperator(REFCLSID clsid, UINT nameId, bool reg)
{
    // Both family calls pass the literal count 2, which must change together with this list.
    GUID families[] = {kAudioEffectFamily, kAudioOperatorFamily};
    if (!reg) {
        KQUnregisterObjectFamilies(clsid, 2, families, ModuleInstance());
        return KQUnregisterCOMEffect(clsid);
    }
    HRESULT hr = KQRegisterCOMEffect(clsid, ModuleInstance(), nameId);
    if (FAILED(hr))
        return hr;
    wchar_t name[260] = {};
    // The 260 counts characters, not bytes. The buffer starts zeroed, so an id without a string
    // leaves an empty, terminated name rather than stray memory.
    LoadStringW(ModuleInstance(), nameId, name, 260);
    // RegisterHost passes FALSE where this call passes TRUE, so the two helpers cannot simply be
    // merged.
    return KQRegisterObjectFamilies(clsid, 2, families, TRUE, name, ModuleInstance());
}

} // namespace

// Finds the library by the address of this very function, which gives the module that contains
// this code and not the host program's executable. The function-local static is set on first use,
// so static constructors such as that of g_strings can call this at load time.
HINSTANCE ModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleInstance));
        // The module stays loaded while its server runs; the lookup's reference is not kept.
        if (self)
            FreeLibrary(self);
        // A failed lookup yields null, and the static keeps that null for later calls too.
        return self;
    }();
    return instance;
}

// Must be paired with one ObjectDestroyed per object. A missing decrement keeps the library loaded
// for good; a missing increment lets it unload while an object's code is still needed. The counter
// is atomic, so calls may come from different threads.
void ObjectCreated()
{
    ++g_liveObjects;
}

void ObjectDestroyed()
{
    --g_liveObjects;
}

// A snapshot: another thread may change the count as soon as it has been read.
long LiveObjects()
{
    return g_liveObjects.load();
}

// The operator factories differ in the creation function they pass to COperatorFactory.
// UpdateRegistry is static, so the class table can register the class without building a factory.
class CATEqOpFactory final : public COperatorFactory {
public:
    CATEqOpFactory() : COperatorFactory(&KQCreateOperator<CATEqOp>) {}
    static HRESULT UpdateRegistry(bool reg);
};

class CATFadeOpFactory final : public COperatorFactory {
public:
    CATFadeOpFactory() : COperatorFactory(&KQCreateOperator<CATFadeOp>) {}
    static HRESULT UpdateRegistry(bool reg);
};

class CATGainOpFactory final : public COperatorFactory {
public:
    CATGainOpFactory() : COperatorFactory(&KQCreateOperator<CATGainOp>) {}
    static HRESULT UpdateRegistry(bool reg);
};

// Has no UpdateRegistry of its own: its row in the class table goes through RegisterEffect, which
// writes the effect entry without any family.
class CAudioReaderFactory final : public COperatorFactory {
public:
    CAudioReaderFactory() : COperatorFactory(&KQCreateOperator<CAudioReader>) {}
};

class CAudioTBHostFactory final : public COperatorFactory {
public:
    CAudioTBHostFactory() : COperatorFactory(&KQCreateOperator<CAudioTBHost>) {}
    static HRESULT UpdateRegistry(bool reg);
};

class CAtFilterHostFactory final : public COperatorFactory {
public:
    CAtFilterHostFactory() : COperatorFactory(&KQCreateOperator<CAtFilterHost>) {}
    static HRESULT UpdateRegistry(bool reg);
};

// A track is made afresh for each request; without the host's transport its
// construction fails and so does the request.
class CAudioTrackFactory final : public COperatorFactory {
public:
    CAudioTrackFactory() : COperatorFactory(&KQCreateOperator<CAudioTrack>) {}
};

constexpr const GUID& kTimeBasedFamily = KQFAMILY_AudioTimeBased;

// The one-family counterpart of RegisterOperator, with the same order of steps. The family is
// taken by value so that the address of the parameter can serve as an array of length 1.
HRESULT RegisterHost(REFCLSID clsid, UINT nameId, GUID family, bool reg)
{
    if (!reg) {
        KQUnregisterObjectFamilies(clsid, 1, &family, ModuleInstance());
        return KQUnregisterCOMEffect(clsid);
    }
    HRESULT hr = KQRegisterCOMEffect(clsid, ModuleInstance(), nameId);
    if (FAILED(hr))
        return hr;
    wchar_t name[260] = {};
    LoadStringW(ModuleInstance(), nameId, name, 260);
    return KQRegisterObjectFamilies(clsid, 1, &family, FALSE, name, ModuleInstance());
}

HRESULT CAudioTBHostFactory::UpdateRegistry(bool reg)
{
    return RegisterHost(CLSID_AudioTBHost, IDS_TB_HOST_NAME, kTimeBasedFamily, reg);
}

HRESULT CAtFilterHostFactory::UpdateRegistry(bool reg)
{
    // The filter host has a name of its own; string 601 is the preset command's text.
    return RegisterHost(CLSID_AtFilterHost, IDS_FILTER_HOST_NAME, kAudioEffectFamily, reg);
}

HRESULT CATEqOpFactory::UpdateRegistry(bool reg)
{
    return RegisterOperator(CLSID_ATEqOp, IDS_EQ_NAME, reg);
}

HRESULT CATFadeOpFactory::UpdateRegistry(bool reg)
{
    return RegisterOperator(CLSID_ATFadeOp, IDS_FADE_NAME, reg);
}

HRESULT CATGainOpFactory::UpdateRegistry(bool reg)
{
    return RegisterOperator(CLSID_ATGainOp, IDS_GAIN_NAME, reg);
}

// Lets code elsewhere lock the module on the same count that DllCanUnloadNow reads. Change it
// through interlocked operations, since locks can come from several threads.
LONG* ModuleLockCount()
{
    return &g_moduleLock;
}

namespace {

// The module object: built when the library loads, after the tables it reads.
class CSonvarApp {
public:
    // Runs while the library loads, so whatever InitInstance calls has to be allowed at that time.
    CSonvarApp() { InitInstance(); }
    ~CSonvarApp() { ExitInstance(); }
    CSonvarApp(const CSonvarApp&) = delete;
    CSonvarApp& operator=(const CSonvarApp&) = delete;

    // The results of ModuleMessages and ModuleHeap are dropped here; the calls are made for what
    // they set up, so they must not be removed as unused.
    void InitInstance()
    {
        ModuleMessages();
        // The framework library's resources and classes become reachable from here.
        PendraInitModule();
        // The pool's heap exists before the first block is asked for.
        ModuleHeap();
    }
    void ExitInstance() {}
};

// Follows g_strings on purpose of order: within this file it is built later and destroyed earlier.
// The language fixes no such order against statics of other source files.
CSonvarApp g_app;

// The two static factories: their references are locks on the module.
class CStaticFactory : public platform::ClassFactory<CStaticFactory, platform::FactoryCount::ModuleLock> {
public:
    static constexpr HRESULT kQueryNullOut = E_INVALIDARG;
    // Because references count on g_moduleLock, a client that holds one of these factories keeps
    // DllCanUnloadNow at S_FALSE.
    CStaticFactory() : ClassFactory(&g_moduleLock) {}
    // Gets the object from the derived class's MakeObject, then lets HandOut answer for the
    // requested interface. The outer object is not used here, and a failure of MakeObject is
    // returned before ppv is touched.
    HRESULT Make(IUnknown*, REFIID riid, void** ppv)
    {
        IUnknown* object = nullptr;
        const HRESULT made = MakeObject(&object);
        if (FAILED(made))
            return made;
        return HandOut(object, riid, ppv);
    }

protected:
    // Protected and not virtual: nothing can delete a factory through this base, and the two
    // derived factories are static objects.
    ~CStaticFactory() = default;
    // An implementation must set the pointer before it returns a success code, since Make passes
    // it straight on.
    virtual HRESULT MakeObject(IUnknown** out) = 0;
};

class ATDataFactory final : public CStaticFactory {
public:
    static HRESULT UpdateRegistry(bool reg)
    {
        return reg ? KSRegisterCOMObject(CLSID_KQAudioData, ModuleInstance(), L"KQ.Audio Data")
                   : KSUnregisterCOMObject(CLSID_KQAudioData);
    }

protected:
    // Makes a new data object per request, unlike the control factory. The cast through IKQAudio
    // settles which base supplies the IUnknown pointer.
    HRESULT MakeObject(IUnknown** out) override
    {
        // The block comes from the module's pool.
        auto* block = new (std::nothrow) CKQAudioData();
        // The nothrow form turns a failed allocation into a result code, so no allocation
        // exception crosses the COM boundary.
        if (!block)
            return E_OUTOFMEMORY;
        *out = static_cast<IKQAudio*>(block);
        return S_OK;
    }
} g_audioDataFactory;

constexpr wchar_t kAudioHalName[] = L"QB Audio Hal";

class SonvarControlFactory final : public CStaticFactory {
public:
    // Registering writes the HAL entry, the generic object and the cache storage preference, then
    // the HAL key's own value. Removal drops the HAL result and returns that of the generic
    // object.
    static HRESULT UpdateRegistry(bool reg)
    {
        HINSTANCE module = ModuleInstance();
        if (!reg) {
            KQUnregisterAudioHAL(kAudioHalName, &CLSID_KQHwAudioControl, module);
            return KQUnRegisterGenericObj(CLSID_KQHwAudioControl, module);
        }
        HKEY hal = KQRegisterAudioHAL(kAudioHalName, &CLSID_KQHwAudioControl, module, 1);
        const HRESULT generic = KQRegisterGenericObj(CLSID_KQHwAudioControl, kAudioHalName, TRUE, module);
        VARIANT storage;
        // A VT_I4 variant owns no memory, so setting the type and value by hand is enough and
        // nothing has to be cleared afterwards.
        storage.vt = VT_I4;
        storage.lVal = 1;
        KQRegisterPreferenceDefaultValue(L"KQ Project Audio Cache Storage", &storage, 1, nullptr, 0);
        // Tested this late so that the generic object and the preference are written even without
        // a HAL key. E_FAIL then replaces the generic object's result, and those two entries stay.
        if (!hal)
            return E_FAIL;
        const DWORD shown = 0;
        // Registering again overwrites an existing value with 0.
        RegSetValueExW(hal, L"Hw Warning Displayed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shown), sizeof shown);
        // The key comes back open from KQRegisterAudioHAL, and this function has to close it.
        RegCloseKey(hal);
        return generic;
    }

protected:
    // The one control of the process, made and started on first request.
    HRESULT MakeObject(IUnknown** out) override
    {
        sonvar::SonvarControl* control = nullptr;
        // A failure to obtain the control goes back to the client as it is, with the out pointer
        // left unset.
        const HRESULT hr = sonvar::SonvarControl::Obtain(&control);
        if (FAILED(hr))
            return hr;
        *out = static_cast<IKQGeneric*>(control);
        return S_OK;
    }
} g_controlFactory;

// ---- registration hooks of the served classes ----

HRESULT RegisterObject(REFCLSID clsid, const wchar_t* name, bool reg)
{
    // The name may be null, as it is for the property pages, and plays no part in removal.
    return reg ? KSRegisterCOMObject(clsid, ModuleInstance(), name) : KSUnregisterCOMObject(clsid);
}

// Unlike RegisterOperator and RegisterHost, this writes no object families.
HRESULT RegisterEffect(REFCLSID clsid, UINT nameId, bool reg)
{
    return reg ? KQRegisterCOMEffect(clsid, ModuleInstance(), nameId) : KQUnregisterCOMEffect(clsid);
}

// A view class: its view entry, then (only when that was written) its class
// without a name; removal in the reverse order. Fails unless both steps did.
HRESULT RegisterViewClass(REFCLSID clsid, bool reg, HRESULT (*view)(REFCLSID))
{
    // If the class entry fails after the view entry was written, the view entry is not taken back.
    if (reg) {
        HRESULT hr = view(clsid);
        if (hr == S_OK)
            hr = KSRegisterCOMObject(clsid, ModuleInstance(), nullptr);
        // The tests compare with S_OK, not SUCCEEDED. If the view step returns S_FALSE, the class
        // step is skipped and the caller gets E_FAIL, while a real failure code passes through
        // unchanged.
        return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
    }
    HRESULT hr = KSUnregisterCOMObject(clsid);
    // The view entry goes only after the class entry is gone, so a failed first step leaves the
    // view registered.
    if (hr == S_OK)
        hr = KQUnRegisterView(clsid, ModuleInstance());
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

// Has the signature RegisterViewClass expects of its view step, so the class table can pass it as
// a pointer; MixerView does the same.
HRESULT MonitorView(REFCLSID clsid)
{
    // A RECT holds left, top, right and bottom, so this is 640 wide and 480 high.
    const RECT size = {0, 0, 640, 480};
    return KQRegisterView(36, clsid, ModuleInstance(), 10, IDS_INPUT_MONITOR_NAME, -1, -1, nullptr, nullptr, &size, 0,
                          TRUE, GUID_AudioMonitorViewFamily);
}

HRESULT MixerView(REFCLSID clsid)
{
    // Passes null where MonitorView passes a size.
    return KQRegisterView(8, clsid, ModuleInstance(), 1, IDS_MIXER_NAME, -1, -1, nullptr, nullptr, nullptr, 0xFFFFFFFF,
                          FALSE, GUID_NULL);
}

// A factory object of the module's own, made for one class request.
template <class Factory> IClassFactory* MakeFactory()
{
    // Returns null when memory runs out, which DllGetClassObject turns into E_OUTOFMEMORY.
    return new (std::nothrow) Factory;
}

} // namespace

// The table is a function-local static: callers get a pointer to it and must not free it, and
// count must not be null. The name in a row is not what gets registered, since the hook beside it
// passes its own text or string id; the equalizer page's row has a name, yet its hook passes null.
// To change a registered name, edit the hook.
const ServedClass* ServedClasses(std::size_t* count)
{
    // In the module's lookup order; a class whose maker is null is registered
    // but not yet made by this module.
    static const ServedClass kClasses[] = {
        {&CLSID_AudioCache, L"KQ.Audio Cache Operator", &MakeFactory<CAudioCacheFactory>,
         [](bool reg) { return RegisterOperator(CLSID_AudioCache, IDS_AUDIO_CACHE_NAME, reg); }},
        {&CLSID_ATEqOp, L"KQ.Audio Equalizer Operator", &MakeFactory<CATEqOpFactory>, &CATEqOpFactory::UpdateRegistry},
        {&CLSID_ATFadeOp, L"KQ.Audio Fade Operator", &MakeFactory<CATFadeOpFactory>, &CATFadeOpFactory::UpdateRegistry},
        {&CLSID_ATGainOp, L"KQ.Audio Gain Operator", &MakeFactory<CATGainOpFactory>, &CATGainOpFactory::UpdateRegistry},
        {&CLSID_AudioTBHost, L"KQ.Audio Time-Based Effect Host", &MakeFactory<CAudioTBHostFactory>,
         &CAudioTBHostFactory::UpdateRegistry},
        {&CLSID_AtFilterHost, L"KQ.AudioFilterHost", &MakeFactory<CAtFilterHostFactory>,
         &CAtFilterHostFactory::UpdateRegistry},
        {&CLSID_TLAudioNucleusOper, L"KQ.Audio Nucleus Operator", &MakeFactory<CTLAudioNucleusOperFactory>,
         [](bool reg) { return RegisterObject(CLSID_TLAudioNucleusOper, L"KQ.Audio Nucleus Operator", reg); }},
        {&CLSID_AudioClip, L"KQ.Audio Clip", &MakeFactory<CAudioClipFactory>,
         [](bool reg) { return RegisterObject(CLSID_AudioClip, L"KQ.Audio Clip", reg); }},
        {&CLSID_AudioTrack, L"KQ.Audio Track", &MakeFactory<CAudioTrackFactory>,
         [](bool reg) { return RegisterObject(CLSID_AudioTrack, L"KQ.Audio Track", reg); }},
        {&CLSID_AudioTimeline, L"KQ.Audio Timeline", &MakeFactory<CAudioTimelineFactory>,
         [](bool reg) { return RegisterObject(CLSID_AudioTimeline, L"KQ.Audio Timeline", reg); }},
        {&CLSID_ATEqOpPropPage, L"KQ.Audio Equalizer PPg", [] { return KQCreatePageFactory(CLSID_ATEqOpPropPage); },
         [](bool reg) { return RegisterObject(CLSID_ATEqOpPropPage, nullptr, reg); }},
        {&CLSID_ATFadeOpPropPage, L"KQ.Audio Fade PPg", [] { return KQCreatePageFactory(CLSID_ATFadeOpPropPage); },
         [](bool reg) { return RegisterObject(CLSID_ATFadeOpPropPage, nullptr, reg); }},
        {&CLSID_ATGainOpPropPage, L"KQ.Audio Gain PPg", [] { return KQCreatePageFactory(CLSID_ATGainOpPropPage); },
         [](bool reg) { return RegisterObject(CLSID_ATGainOpPropPage, nullptr, reg); }},
        {&CLSID_AudioReader, L"KQ.Audio Source Operator", &MakeFactory<CAudioReaderFactory>,
         [](bool reg) { return RegisterEffect(CLSID_AudioReader, IDS_AUDIO_SOURCE_NAME, reg); }},
        {&CLSID_MonViewCtrl, L"KQ.Audio Monitor View ", &KQCreateMonitorViewFactory,
         [](bool reg) { return RegisterViewClass(CLSID_MonViewCtrl, reg, &MonitorView); }},
        {&CLSID_MixerVFrame, L"KQ.Audio Mixer View Controller", &KQCreateMixerViewFactory,
         [](bool reg) { return RegisterViewClass(CLSID_MixerVFrame, reg, &MixerView); }},
    };
    *count = std::size(kClasses);
    return kClasses;
}

// When registering stops at a failure, the rows already written stay; nothing is rolled back.
HRESULT KQUpdateOperatorRegistry(bool reg)
{
    // Every row in table order; registering stops at the first failure,
    // removal goes on and reports the first failure.
    std::size_t count = 0;
    const ServedClass* classes = ServedClasses(&count);
    HRESULT result = S_OK;
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT hr = classes[i].updateRegistry(reg);
        if (FAILED(hr)) {
            if (reg)
                return hr;
            // Keeps the earliest failure. If the third and fifth rows fail to be removed, the
            // third row's code is returned, and the rows after both are still tried.
            if (SUCCEEDED(result))
                result = hr;
        }
    }
    return result;
}

} // namespace sonvar

using namespace sonvar;

namespace {

// The module's own entries that registration writes outside the class table.
HRESULT RegisterModuleObjects()
{
    // The result speaks for the surround view alone. The steps before it do not stop the function
    // when they fail, and their codes are not returned.
    HINSTANCE module = ModuleInstance();
    KSRegisterCOMObject(CLSID_AudioAnimUpdate, module, L"KQ.Audio AnimUpdate");
    ATDataFactory::UpdateRegistry(true);
    SonvarControlFactory::UpdateRegistry(true);
    // The preference page and the level meter defaults depend on this class entry and are skipped
    // when it cannot be written.
    if (SUCCEEDED(KSRegisterCOMObject(CLSID_KQVuUserPrefPPG, module, L"Audio VU User Preferences PPG"))) {
        KQRegisterUserPreferencePPG(module, CLSID_KQVuUserPrefPPG, IDS_LEVEL_METERS);
        KQRegisterPreferenceDefaultValues(VuPreferenceMap(), module);
    }
    VARIANT mute;
    mute.vt = VT_I4;
    // The default for the master mute is 0.
    mute.lVal = 0;
    KQRegisterPreferenceDefaultValue(L"Audio Master Mute", &mute, 0, module, 0);
    if (SUCCEEDED(KSRegisterCOMObject(CLSID_AudioOutputView, module, L"Audio Output Monitor"))) {
        const RECT size = {0, 0, 500, 400};
        KQRegisterView(12, CLSID_AudioOutputView, module, 1, IDS_OUTPUT_MONITOR_NAME, -1, -1, nullptr, nullptr, &size,
                       0xFFFFFFFF, FALSE, GUID_NULL);
    }
    // The view entry is written only if the class entry was, and hr then takes the view's result.
    HRESULT hr = KSRegisterCOMObject(CLSID_SurroundView, module, L"Surround Panner");
    if (SUCCEEDED(hr)) {
        const RECT size = {0, 0, 200, 500};
        hr = KQRegisterView(12, CLSID_SurroundView, module, 1, IDS_SURROUND_PANNER_NAME, 193, 192, nullptr, nullptr,
                            &size, 0xFFFFFFFF, FALSE, GUID_NULL);
    }
    return hr;
}

HRESULT UnregisterModuleObjects()
{
    // No step depends on the one before: an entry that is already absent does not keep the rest
    // from being removed. The code returned is that of the last call.
    HINSTANCE module = ModuleInstance();
    KSUnregisterCOMObject(CLSID_AudioAnimUpdate);
    ATDataFactory::UpdateRegistry(false);
    SonvarControlFactory::UpdateRegistry(false);
    // Only this module's own entries go: the class entry of another module's
    // effect that lies in the same table is left alone.
    KSUnregisterCOMObject(CLSID_KQVuUserPrefPPG);
    KQUnRegisterUserPreferencePPG(CLSID_KQVuUserPrefPPG, module);
    KQUnRegisterPreferenceDefaultValues(VuPreferenceMap(), module);
    KSUnregisterCOMObject(CLSID_AudioOutputView);
    KQUnRegisterView(CLSID_AudioOutputView, module);
    KSUnregisterCOMObject(CLSID_SurroundView);
    return KQUnRegisterView(CLSID_SurroundView, module);
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A new factory for each call; an interface it lacks leaves nothing alive.
    if (clsid == CLSID_AudioAnimUpdate) {
        // Takes the module lock's address, as the static factories do.
        auto* factory = new (std::nothrow) CKqClassFactory<CAudioAnimUpdate, 1, 0>(&g_moduleLock);
        if (!factory)
            return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(riid, out);
        // Gives up the reference the factory was created with. On success QueryInterface has added
        // the client's, so the count goes 1, 2, 1; on failure it goes from 1 to 0 and the factory
        // is destroyed.
        factory->Release();
        return hr;
    }
    if (clsid == CLSID_KQVuUserPrefPPG || clsid == CLSID_AudioOutputView || clsid == CLSID_SurroundView) {
        // These classes have no row in the table, so a class added to this condition needs its own
        // arm here and its own entries in RegisterModuleObjects and UnregisterModuleObjects.
        IClassFactory* factory = clsid == CLSID_KQVuUserPrefPPG ? KQCreateVuPageFactory()
                                 : clsid == CLSID_AudioOutputView ? KQCreateOutputViewFactory()
                                                                  : KQCreateSurroundViewFactory();
        if (!factory)
            return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(riid, out);
        factory->Release();
        return hr;
    }
    // No Release follows for this factory or the control's: both are static objects, and no
    // reference was taken here beyond the client's.
    if (clsid == CLSID_KQAudioData)
        return g_audioDataFactory.QueryInterface(riid, out);
    if (clsid == CLSID_KQHwAudioControl)
        return g_controlFactory.QueryInterface(riid, out);
    std::size_t count = 0;
    const ServedClass* classes = ServedClasses(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // Compares the identifiers by value. The first match ends the search, so a second row with
        // the same class would never be reached.
        if (*classes[i].clsid != clsid)
            continue;
        // Keeps two cases apart: a row without a maker gives CLASS_E_CLASSNOTAVAILABLE, while a
        // maker that returns null gives E_OUTOFMEMORY.
        IClassFactory* factory = classes[i].makeFactory ? classes[i].makeFactory() : nullptr;
        if (!factory)
            return classes[i].makeFactory ? E_OUTOFMEMORY : CLASS_E_CLASSNOTAVAILABLE;
        const HRESULT hr = factory->QueryInterface(riid, out);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // Adding 0 reads the lock count atomically without changing it. All three counts must be zero
    // for S_OK: with no locks but one live audio data object, the answer is S_FALSE.
    return InterlockedExchangeAdd(&g_moduleLock, 0) != 0 || sonvar::LiveAudioDataObjects() != 0 ||
                   sonvar::LiveObjects() != 0
               ? S_FALSE
               : S_OK;
}

STDAPI DllRegisterServer()
{
    // The table is registered even when this step failed. A failure in the table takes precedence
    // and is reported as SELFREG_E_CLASS; otherwise this step's own code is returned.
    const HRESULT hr = RegisterModuleObjects();
    if (FAILED(KQUpdateOperatorRegistry(true)))
        return SELFREG_E_CLASS;
    return hr;
}

STDAPI DllUnregisterServer()
{
    // Removal follows the same rule as registration: both parts run, and a failure in the table
    // hides the code of this one.
    const HRESULT hr = UnregisterModuleObjects();
    if (FAILED(KQUpdateOperatorRegistry(false)))
        return SELFREG_E_CLASS;
    return hr;
}
