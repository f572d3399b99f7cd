// The audio module's in-process server: the audio data object, the EQ, fade
// and gain operators and the two effect hosts by class identifier, with the
// module's string table.
#include "audio_data.h"
#include "audio_reader.h"
#include "effect_host.h"
#include "eq_op.h"
#include "level_ops.h"
#include "module_instance.h"
#include "operator_factory.h"
#include "pages/op_pages.h"

#include <corbel/class_factory.h>
#include <corbel/class_registration.h>
#include <corbel/family_registration.h>
#include <kestral/com_registration.h>
#include <kestral/family_version.h>
#include <platform/module.h>
#include <platform/resource.h>
#include <platform/sync.h>

#include <atomic>
#include <iterator>
#include <new>

KQ_FAMILY_VERSION_BLOCK(L"Audio module")

namespace sonvar {

namespace {

LONG g_moduleLock = 0;
std::atomic<long> g_liveObjects{0};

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
    {IDS_AUDIO_READER_NAME, L"Audio Source Operator"},
    {IDS_SAMPLE_RATE_CONVERSION, L"Sample Rate Conversion"},
    {IDS_WAVEFORM_GENERATION, L"Waveform Generation"},
    {IDS_EFFECTS_NOT_REGISTERED,
     L"Unable to load one or more effects.  Please verify that these effects are available on this system."},
    {IDS_INVERT_PHASE, L"Invert phase"},
    {IDS_INVERT_PHASE_LABEL, L"Invert phase"},
};

// The string table is the module's from load to unload.
struct StringTableLifetime {
    StringTableLifetime()
    {
        platform::RegisterStringTable(ModuleInstance(), kStrings, std::size(kStrings));
        KQRegisterPageDialogs();
    }
    ~StringTableLifetime()
    {
        KQUnregisterPageDialogs();
        platform::UnregisterStringTable(ModuleInstance());
    }
} g_strings;

// The object families of the level and EQ operators.
// {AE0D7C30-95AA-11D0-B685-00A024191AE0}
const GUID kAudioEffectFamily = {0xAE0D7C30, 0x95AA, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}};
// {183E3834-D79D-11D0-A7AE-00A0C9068107}
const GUID kAudioOperatorFamily = {0x183E3834, 0xD79D, 0x11D0, {0xA7, 0xAE, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x07}};

HRESULT RegisterOperator(REFCLSID clsid, UINT nameId, bool reg)
{
    GUID families[] = {kAudioEffectFamily, kAudioOperatorFamily};
    if (!reg) {
        KQUnregisterObjectFamilies(clsid, 2, families, ModuleInstance());
        return KQUnregisterCOMEffect(clsid);
    }
    HRESULT hr = KQRegisterCOMEffect(clsid, ModuleInstance(), nameId);
    if (FAILED(hr))
        return hr;
    wchar_t name[260] = {};
    LoadStringW(ModuleInstance(), nameId, name, 260);
    return KQRegisterObjectFamilies(clsid, 2, families, TRUE, name, ModuleInstance());
}

} // namespace

HINSTANCE ModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleInstance));
        // The module stays loaded while its server runs; the lookup's reference is not kept.
        if (self)
            FreeLibrary(self);
        return self;
    }();
    return instance;
}

void ObjectCreated()
{
    ++g_liveObjects;
}

void ObjectDestroyed()
{
    --g_liveObjects;
}

long LiveObjects()
{
    return g_liveObjects.load();
}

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

class CAudioReaderFactory final : public COperatorFactory {
public:
    CAudioReaderFactory() : COperatorFactory(&KQCreateOperator<CAudioReader>) {}
    static HRESULT UpdateRegistry(bool reg)
    {
        return reg ? KQRegisterCOMEffect(CLSID_AudioReader, ModuleInstance(), IDS_AUDIO_READER_NAME)
                   : KQUnregisterCOMEffect(CLSID_AudioReader);
    }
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

// {BBA80194-9F03-11D0-896A-080036720803}: the family of time-based audio effects
const GUID kTimeBasedFamily = {0xBBA80194, 0x9F03, 0x11D0, {0x89, 0x6A, 0x08, 0x00, 0x36, 0x72, 0x08, 0x03}};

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

LONG* ModuleLockCount()
{
    return &g_moduleLock;
}

IClassFactory* KQCreateOperatorFactory(REFCLSID clsid)
{
    if (clsid == CLSID_ATEqOp)
        return new (std::nothrow) CATEqOpFactory;
    if (clsid == CLSID_ATFadeOp)
        return new (std::nothrow) CATFadeOpFactory;
    if (clsid == CLSID_ATGainOp)
        return new (std::nothrow) CATGainOpFactory;
    if (clsid == CLSID_AudioTBHost)
        return new (std::nothrow) CAudioTBHostFactory;
    if (clsid == CLSID_AtFilterHost)
        return new (std::nothrow) CAtFilterHostFactory;
    if (clsid == CLSID_AudioReader)
        return new (std::nothrow) CAudioReaderFactory;
    return KQCreatePageFactory(clsid);
}

HRESULT KQUpdateOperatorRegistry(bool reg)
{
    HRESULT (*const updates[])(bool) = {&CATEqOpFactory::UpdateRegistry, &CATFadeOpFactory::UpdateRegistry,
                                        &CATGainOpFactory::UpdateRegistry, &CAudioTBHostFactory::UpdateRegistry,
                                        &CAtFilterHostFactory::UpdateRegistry, &CAudioReaderFactory::UpdateRegistry};
    HRESULT result = S_OK;
    if (reg) {
        for (auto update : updates)
            if (HRESULT hr = update(true); FAILED(hr))
                return hr;
        return KQUpdatePageRegistry(true);
    }
    KQUpdatePageRegistry(false);
    for (auto it = std::rbegin(updates); it != std::rend(updates); ++it)
        if (HRESULT hr = (*it)(false); FAILED(hr))
            result = hr;
    return result;
}

} // namespace sonvar

using namespace sonvar;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_KQAudioData)
        factory = new (std::nothrow) CKqClassFactory<sonvar::CKQAudioData, 0, 0>(&g_moduleLock);
    else
        factory = KQCreateOperatorFactory(clsid);
    if (!factory)
        return clsid == CLSID_KQAudioData ? E_OUTOFMEMORY : CLASS_E_CLASSNOTAVAILABLE;
    const HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return InterlockedExchangeAdd(&g_moduleLock, 0) <= 0 && sonvar::LiveAudioDataObjects() == 0 &&
                   sonvar::LiveObjects() == 0
               ? S_OK
               : S_FALSE;
}

STDAPI DllRegisterServer()
{
    HRESULT hr = KSRegisterCOMObject(CLSID_KQAudioData, ModuleInstance(), L"KQ.Audio Data");
    if (SUCCEEDED(hr))
        hr = KQUpdateOperatorRegistry(true);
    return hr;
}

STDAPI DllUnregisterServer()
{
    KQUpdateOperatorRegistry(false);
    return KSUnregisterCOMObject(CLSID_KQAudioData);
}
