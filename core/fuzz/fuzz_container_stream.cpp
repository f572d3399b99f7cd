// Feeds arbitrary bytes to a property container's Load, as a stream and as a
// preset; what loads is saved, measured and loaded again into a new container.
#include "../tests/param_dict_double.h"

#include <corbel/property_container.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

// Runs the same bytes through two fresh containers, one using Load and the other LoadPreset. The
// container class maps six typed members to parameter definitions, so loaded values land in plain
// C++ fields. After a load that returns S_OK, the state is saved to a second stream, and the
// process traps if the size estimate was too small or the saved copy does not load. A refused
// input simply ends the attempt.
HINSTANCE g_fuzzModule = nullptr;

constexpr GUID Id(ULONG n)
{
    // Only the first field varies: Id(101) starts with 0x7E570065, as 101 is 0x65.
    return GUID{0x7E570000u + n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

IKQParamDef* Def(ULONG n, VARTYPE vt, WORD caps, bool shared = false)
{
    // Static because the definition is given a pointer to this variant's value, which must not
    // dangle once the function returns.
    static const CKQVariant half(0.5);
    QKQDefinition d{};
    d.guid = Id(n);
    d.bShareable = shared;
    d.usCapabilities = caps;
    d.vt = vt;
    d.pszShortName = L"S";
    d.pszLongName = L"Long";
    // Just the VT_R8 entries get a default; the other types pass null.
    d.pDefault = vt == VT_R8 ? &half.Get() : nullptr;
    return new CKQParamDef(&d);
}

// The property layout of the container the test streams were saved from,
// and a string and an object member besides.
class CFuzzContainer : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    // The container owns the string and one reference on the object, both of which a load may have
    // set. SysFreeString accepts null, but the object pointer needs its own test.
    ~CFuzzContainer() override
    {
        SysFreeString(m_bstrName);
        if (m_pObject)
            m_pObject->Release();
    }
    double m_dAnim = 1.5;
    LONG m_lLong = 7;
    double m_dSecret = 2.0;
    BOOL m_bFlag = FALSE;
    BSTR m_bstrName = nullptr;
    IUnknown* m_pObject = nullptr;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CFuzzContainer, CKQPropertyContainer, &g_fuzzModule)
    KQ_PROPERTY_ENTRY(Def(101, VT_R8, 0x0005, true), KQ_MEMBER_OFFSET(CFuzzContainer, m_dAnim), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(102, VT_I4, 0x0001), KQ_MEMBER_OFFSET(CFuzzContainer, m_lLong), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(103, VT_R8, 0x0084), KQ_MEMBER_OFFSET(CFuzzContainer, m_dSecret), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(104, VT_BOOL, 0x0005), KQ_MEMBER_OFFSET(CFuzzContainer, m_bFlag), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(105, VT_BSTR, 0x0004), KQ_MEMBER_OFFSET(CFuzzContainer, m_bstrName), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(106, VT_UNKNOWN, 0x0004), KQ_MEMBER_OFFSET(CFuzzContainer, m_pObject), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

void Try(const std::uint8_t* data, std::size_t size, bool preset)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return;
    auto* container = new CFuzzContainer;
    const HRESULT hr = preset ? container->LoadPreset(stream, 0) : container->Load(stream);
    if (hr == S_OK) {
        IStream* copy = nullptr;
        if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, &copy))) {
            if (container->Save(copy, TRUE) == S_OK) {
                ULARGE_INTEGER max{};
                ULARGE_INTEGER end{};
                LARGE_INTEGER zero{};
                // Moving by zero from the current position reports where the save stopped, which
                // is the number of bytes written to the new stream. GetSizeMax must be an upper
                // bound: 100 for a save that ended at 120 would trap.
                copy->Seek(zero, STREAM_SEEK_CUR, &end);
                if (container->GetSizeMax(&max) == S_OK && max.QuadPart < end.QuadPart)
                    __builtin_trap();
                // Loading starts at the current position, so the copy has to be rewound first.
                copy->Seek(zero, STREAM_SEEK_SET, nullptr);
                auto* again = new CFuzzContainer;
                if (again->Load(copy) != S_OK)
                    __builtin_trap();
                again->Release();
            }
            copy->Release();
        }
    }
    container->Release();
    stream->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Declared first so that it outlives the containers made in both attempts.
    corbel_test::ScopedParamDict dict;
    Try(data, size, false);
    Try(data, size, true);
    return 0;
}
