// Feeds arbitrary bytes to an effect's Load and LoadPreset (the world-size
// chunk, then the property data, then the host's chunk) and to a data-alias
// block. A failed load keeps the world the effect had; what loads is saved
// and loaded again.
#include "../tests/param_dict_double.h"

#include <corbel/data_alias.h>
#include <corbel/plugin_effect.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

// Checks what an effect and an alias array look like after loads that fail and loads that succeed.
// The effect class adds two mapped members to the plug-in base, and its bytes are tried first
// through Load and then through LoadPreset, each on a new object. The alias array is tested last,
// on its own stream. A trap marks a state that changed after a failed load, or a saved effect that
// cannot be read back.
HINSTANCE g_fuzzModule = nullptr;

// {7E570116-1234-5678-0102-030405060708}
DEFINE_GUID(CLSID_FuzzEffect, 0x7E570116, 0x1234, 0x5678, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08);

IKQParamDef* Def(ULONG n, VARTYPE vt, WORD caps)
{
    // Zero-initialised, so the fields not set below, the default value among them, stay null or
    // zero. Def(1) gets an id starting with 0x7E570101.
    QKQDefinition d{};
    d.guid = GUID{0x7E570100u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    d.usCapabilities = caps;
    d.vt = vt;
    d.pszShortName = L"S";
    d.pszLongName = L"Long";
    return new CKQParamDef(&d);
}

class CFuzzEffect : public CKQPlugInEffect {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    // The comma operator stores the class id first and then yields S_OK as the return value.
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_FuzzEffect, S_OK; }
    double m_dPosition = 1.5;
    LONG m_lCount = 7;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CFuzzEffect, CKQPlugInEffect, &g_fuzzModule)
    KQ_PROPERTY_ENTRY(Def(1, VT_R8, 0x0005), KQ_MEMBER_OFFSET(CFuzzEffect, m_dPosition), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(2, VT_I4, 0x0004), KQ_MEMBER_OFFSET(CFuzzEffect, m_lCount), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

void TryEffect(const std::uint8_t* data, std::size_t size, bool preset)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return;
    auto* effect = new CFuzzEffect;
    // Taken before the load, as the reference for the comparison after a failure.
    const double oldX = effect->GetW2WConverter().GetOldWorldX();
    const HRESULT hr = preset ? effect->LoadPreset(stream, 0) : effect->Load(stream);
    if (FAILED(hr) && effect->GetW2WConverter().GetOldWorldX() != oldX)
        __builtin_trap();
    if (hr == S_OK) {
        IStream* copy = nullptr;
        if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, &copy))) {
            // The round trip uses the preset pair even when the bytes came in through Load, so an
            // effect filled either way must survive it.
            if (effect->SavePreset(copy, TRUE, 0) == S_OK) {
                LARGE_INTEGER zero{};
                // The save leaves the position at the end; without this the second load would
                // start there.
                copy->Seek(zero, STREAM_SEEK_SET, nullptr);
                auto* again = new CFuzzEffect;
                if (again->LoadPreset(copy, 0) != S_OK)
                    __builtin_trap();
                again->Release();
            }
            copy->Release();
        }
    }
    effect->Release();
    stream->Release();
}

// The array under test begins as a copy holding one alias. A failed load must leave that count at
// 1; a successful one may give any count.
void TryAliases(const std::uint8_t* data, std::size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return;
    CKQDataAliasArray kept;
    kept.AddAlias(tagKQGRAPHDATAALIAS{0, 1, 0, GUID_NULL});
    CKQDataAliasArray loaded(kept);
    if (FAILED(loaded.Load(stream)) && loaded.GetNumAliases() != 1)
        __builtin_trap();
    stream->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Stays in scope for all three attempts, so the definitions' dictionary outlives the effects.
    corbel_test::ScopedParamDict dict;
    TryEffect(data, size, false);
    TryEffect(data, size, true);
    TryAliases(data, size);
    return 0;
}
