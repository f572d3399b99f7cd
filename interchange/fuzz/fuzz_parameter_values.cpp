// Feeds arbitrary stored bytes, requested sizes, parameter definitions and
// value types to a constant value's reads and to the typed value readers.
// Input: parameter choice, value flag, type choice, two bytes of requested
// size (little-endian), then the stored bytes.
#include <tessel/aaf/container.h>
#include <tessel/aaf/parameters.h>

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

using platform::ComPtr;

// Parameters of the effect library with fields at offsets, whole records,
// plain values, and one the library does not know.
constexpr aafUID_t kParameters[] = {
    {0x3228B0E1, 0xBA0C, 0x489B, {0x87, 0x0F, 0xF3, 0x7D, 0x6C, 0xCA, 0x1C, 0x96}}, // ScaleY
    {0x8BC4273A, 0x6BAB, 0x11D3, {0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}}, // VornScale
    {0xE4962320, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}}, // Level
    {0x9C894BA0, 0x2277, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}}, // Reverse
    {0xEA43D205, 0x7562, 0x496E, {0xBD, 0x51, 0x48, 0xF1, 0x4A, 0x49, 0x2B, 0xF1}}, // Acceleration
    {0x8BC4273D, 0x6BAB, 0x11D3, {0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}}, // VornColor
    {0xA1B2C3D4, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}},                      // unknown
};

// Indexed by the third input byte modulo the entry count, so with eleven entries byte 12 picks
// entry 1, kTypeRational.
const aafUID_t kTypes[] = {KA::kTypeFloat8,  KA::kTypeRational, KA::kTypeInt32, KA::kTypeUInt32,
                           KA::kTypeInt16,   KA::kTypeUInt16,   KA::kTypeInt8,  KA::kTypeUInt8,
                           KA::kTypeBoolean, KA::kTypeString,   KA::kNullAUID};

// One in-memory file whose dictionary serves all inputs. A setup step that fails leaves dictionary
// or bytes null, and the entry point tests both before using them.
struct Session {
    ComPtr<IAAFRawStorage> storage;
    HJ::ContainerIF* container = nullptr;
    ComPtr<IAAFDictionary> dictionary;
    ComPtr<IAAFTypeDef> bytes;

    Session()
    {
        if (FAILED(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put())) ||
            FAILED(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&container))))
            return;
        // ContainerIF is a virtual base of Container, so static_cast cannot go down to the class
        // and dynamic_cast is needed. Mode 0 then opens the empty storage as a new file.
        auto* c = dynamic_cast<KA::Container*>(container);
        ComPtr<IUnknown> unknown;
        if (FAILED(c->OpenRawStorage(storage.get(), 0)) || FAILED(c->GetAAFDictionary(unknown.put())))
            return;
        unknown->QueryInterface(IID_IAAFDictionary, dictionary.put_void());
        if (dictionary)
            dictionary->LookupTypeDef(KA::kTypeVornBagOfBits, bytes.put());
    }

    // Finds the definition or makes and registers one, so an identifier the dictionary lacks is
    // created once and found by later inputs. Definitions already present keep their own type; new
    // ones get the type held in bytes. Returns null on failure.
    ComPtr<IAAFParameterDef> Definition(const aafUID_t& id)
    {
        ComPtr<IAAFParameterDef> definition;
        if (SUCCEEDED(dictionary->LookupParameterDef(id, definition.put())))
            return definition;
        ComPtr<IUnknown> made;
        if (FAILED(dictionary->CreateInstance(kAAFClassID_ParameterDefinition, IID_IAAFParameterDef, made.put())))
            return nullptr;
        made->QueryInterface(IID_IAAFParameterDef, definition.put_void());
        // Initialize has to come before registration, since it gives the definition the identifier
        // that later lookups ask for.
        if (!definition || FAILED(definition->Initialize(id, u"Fuzzed", u"", bytes.get())) ||
            FAILED(dictionary->RegisterParameterDef(definition.get())))
            return nullptr;
        return definition;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and kept for the life of the process, so definitions registered for
    // one input are still there for the next.
    static Session session;
    // The five leading bytes are read without further checks below, so shorter inputs stop here;
    // exactly five pass but leave nothing stored and stop after the copy.
    if (size < 5 || size > 4096 || !session.dictionary || !session.bytes)
        return 0;
    const aafUID_t& parameter = kParameters[data[0] % std::size(kParameters)];
    const LONG flag = data[1] & 1;
    const aafUID_t& type = kTypes[data[2] % std::size(kTypes)];
    // Gives 0 to 599, independent of how many bytes are stored, so a request may be smaller or
    // larger than the value. Bytes 2C 01 give 300; 58 02 make 600 and wrap to 0.
    const ULONG requested = static_cast<ULONG>(data[3] | (data[4] << 8)) % 600;
    std::vector<BYTE> stored(data + 5, data + size);
    if (stored.empty())
        return 0;

    auto definition = session.Definition(parameter);
    if (!definition)
        return 0;
    ComPtr<IUnknown> made;
    if (FAILED(session.dictionary->CreateInstance(kAAFClassID_ConstantValue, IID_IAAFConstantValue, made.put())))
        return 0;
    ComPtr<IAAFConstantValue> constant;
    made->QueryInterface(IID_IAAFConstantValue, constant.put_void());
    if (!constant ||
        FAILED(constant->Initialize(definition.get(), static_cast<aafUInt32>(stored.size()), stored.data())))
        return 0;
    HJ::ConstantValueIF* wrapped = nullptr;
    if (FAILED(KA::WrapConstantValue(constant.get(), KA::kNullAUID, parameter, flag, &wrapped)))
        return 0;
    // Another view of the same object, with no reference of its own, so value must not be used
    // after the single Release on wrapped.
    auto* value = dynamic_cast<HJ::ParameterIF*>(wrapped);

    // A request of 0 still gets a one-byte buffer, so the pointer passed is a real one while the
    // size stays 0.
    std::vector<BYTE> buffer(requested ? requested : 1);
    value->GetValue(requested, buffer.data());
    BYTE record[296];
    value->GetValue296(record);
    value->GetValue88(record);
    value->GetValue32(record);
    value->GetValue24(record);
    value->GetValue16(record);
    value->GetValue8(record);
    value->GetValue4(record);
    double d = 0;
    LONG i = 0;
    value->GetDouble(&d);
    value->GetInt32A(&i);
    // The type comes from its own input byte, not from the parameter, so the readers also meet
    // values whose stored size does not fit the type.
    KA::ReadValueAsDouble(value, type, &d);
    KA::ReadValueAsInt32(value, type, &i);
    HJ::Rational detail{25, 1};
    KA::ReadElementAsDouble(value, type, 0, &detail, &d);
    GUID id{};
    value->GetTypeID(&id);
    wrapped->Release();
    return 0;
}
