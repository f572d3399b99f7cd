// Effect parameter values of the AAF layer made through a container's
// dictionary: typed readers, constant values decoded by the effect library's
// definitions, parameter types, the parameter enumerator, and bad input.
#include "aaf_test_file.h"

#include "tessel/aaf/parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace aaftest;

// An identifier the effect library does not know, one per made parameter.
aafUID_t UnknownParameter(std::uint32_t n)
{
    // Only the first field varies with n, so different numbers give different identifiers: n = 900
    // gives 0xA1B20384. The tests use 900 and up for identifiers they pick by hand, which keeps
    // them clear of the small numbers that Value counts through.
    return aafUID_t{0xA1B20000u + n, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}};
}

// "ScaleY": the second rational of the 16-byte scale record, its 4-byte units swapped by the library.
constexpr aafUID_t kScaleYParameter = {0x3228B0E1, 0xBA0C, 0x489B, {0x87, 0x0F, 0xF3, 0x7D, 0x6C, 0xCA, 0x1C, 0x96}};

// Gives each test a container on memory storage and the helpers that build a constant in steps:
// Definition registers the parameter's type, Constant stores the bytes under it, and Wrapped turns
// the result into the ParameterIF under test. Value does all of this with a new identifier.
class AAFParameters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        container = OpenContainerOn(storage.get(), 0);
        ASSERT_TRUE(container);
        dictionary = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
        ASSERT_TRUE(dictionary);
    }

    // Returns the registered definition when the identifier is already known, and in that case
    // ignores the type argument. A test that needs another type must therefore use another
    // identifier.
    ComPtr<IAAFParameterDef> Definition(const aafUID_t& id, const aafUID_t& type)
    {
        ComPtr<IAAFParameterDef> definition;
        if (SUCCEEDED(dictionary->LookupParameterDef(id, definition.put())))
            return definition;
        ComPtr<IAAFTypeDef> typeDef;
        EXPECT_EQ(dictionary->LookupTypeDef(type, typeDef.put()), S_OK);
        definition = CreateIn<IAAFParameterDef>(dictionary.get(), kAAFClassID_ParameterDefinition);
        EXPECT_EQ(definition->Initialize(id, u"Parameter", u"", typeDef.get()), S_OK);
        EXPECT_EQ(dictionary->RegisterParameterDef(definition.get()), S_OK);
        return definition;
    }

    // The bytes are taken by value, which gives Initialize a writable buffer without touching the
    // caller's data. The size passed on is the stored size, and it need not match what the
    // parameter's definition expects; some tests rely on that.
    ComPtr<IAAFConstantValue> Constant(const aafUID_t& id, const aafUID_t& type, std::vector<BYTE> bytes)
    {
        auto constant = CreateIn<IAAFConstantValue>(dictionary.get(), kAAFClassID_ConstantValue);
        EXPECT_EQ(constant->Initialize(Definition(id, type).get(), static_cast<aafUInt32>(bytes.size()), bytes.data()),
                  S_OK);
        return constant;
    }

    // A constant wrapped for its own parameter identifier.
    HJ::IFPtr<HJ::ParameterIF> Wrapped(IUnknown* value, const aafUID_t& parameter, LONG flag = 0,
                                       const aafUID_t& effect = KA::kNullAUID)
    {
        // This local hides the fixture's counter of the same name. WrapConstantValue returns a
        // reference that the caller owns, so the smart pointer takes its own first and the Release
        // afterwards drops the extra one; in the reverse order the object could be destroyed in
        // between.
        HJ::ConstantValueIF* made = nullptr;
        EXPECT_EQ(KA::WrapConstantValue(value, effect, parameter, flag, &made), S_OK);
        HJ::IFPtr<HJ::ConstantValueIF> held(made);
        if (made)
            made->Release();
        HJ::ParameterIF* parameterIF = nullptr;
        // When wrapping failed there is nothing to query, and the function returns an empty
        // pointer, which the table-driven tests check for before they use the value.
        if (made) {
            EXPECT_EQ(made->QueryInterface(HJ::IID_ParameterIF, reinterpret_cast<void**>(&parameterIF)), S_OK);
        }
        HJ::IFPtr<HJ::ParameterIF> out(parameterIF);
        if (parameterIF)
            parameterIF->Release();
        return out;
    }

    HJ::IFPtr<HJ::ParameterIF> Value(const aafUID_t& type, std::vector<BYTE> bytes)
    {
        // A new identifier for each value is required, because a definition ties its identifier to
        // one type. With a shared one, the second row of a type table would get the definition,
        // and so the type, of the first.
        const aafUID_t id = UnknownParameter(++made);
        return Wrapped(Constant(id, type, std::move(bytes)).get(), id);
    }

    // Copies the value as it lies in memory, in the byte order of the machine, so T must be
    // trivially copyable. On a little-endian machine the int16 value -2 becomes FE FF.
    template <typename T> static std::vector<BYTE> Bytes(const T& value)
    {
        std::vector<BYTE> out(sizeof value);
        std::memcpy(out.data(), &value, sizeof value);
        return out;
    }

    // Members are destroyed in reverse order, so the dictionary goes before the container and the
    // storage goes last. The save test lets go of them in the same order by hand.
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
    ComPtr<IAAFDictionary> dictionary;
    std::uint32_t made = 0;
};

// The integer reading of a rational is a flag and not a quotient: 30000/1001 gives 1, not 29, and
// 0/5 gives 0. An unsigned 32-bit value keeps its bits, so 0xFFFFFFFF reads as -1 in a LONG, yet
// as 4294967295 in a double. The 16-bit 0xFFFF fits and stays 65535.
TEST_F(AAFParameters, ReadersWidenEachTypeAsStored)
{
    const aafRational_t ntsc{30000, 1001};
    const struct {
        const char* name;
        aafUID_t type;
        std::vector<BYTE> bytes;
        HRESULT doubleResult;
        double asDouble;
        HRESULT intResult;
        LONG asInt;
    } cases[] = {
        {"rational", KA::kTypeRational, Bytes(ntsc), S_OK, 30000.0 / 1001.0, S_OK, 1},
        {"zero rational", KA::kTypeRational, Bytes(aafRational_t{0, 5}), S_OK, 0.0, S_OK, 0},
        {"uint32", KA::kTypeUInt32, Bytes(std::uint32_t{0xFFFFFFFFu}), S_OK, 4294967295.0, S_OK, -1},
        {"int32", KA::kTypeInt32, Bytes(std::int32_t{-1}), S_OK, -1.0, S_OK, -1},
        {"int16", KA::kTypeInt16, Bytes(std::int16_t{-2}), S_OK, -2.0, S_OK, -2},
        {"uint16", KA::kTypeUInt16, Bytes(std::uint16_t{0xFFFF}), S_OK, 65535.0, S_OK, 65535},
        {"int8", KA::kTypeInt8, Bytes(std::int8_t{-128}), S_OK, -128.0, S_OK, -128},
        {"uint8", KA::kTypeUInt8, Bytes(std::uint8_t{200}), S_OK, 200.0, S_OK, 200},
        // A Boolean is one stored byte: nothing past it is read into the integer.
        {"boolean", KA::kTypeBoolean, Bytes(std::uint8_t{1}), E_INVALIDARG, 0.0, S_OK, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = Value(c.type, c.bytes);
        ASSERT_TRUE(value);
        // The start value does not occur among the expected results, so a refused reading, as for
        // the Boolean, can be seen to leave the output alone.
        double d = 123.0;
        EXPECT_EQ(KA::ReadValueAsDouble(value.get(), c.type, &d), c.doubleResult);
        if (c.doubleResult == S_OK)
            EXPECT_DOUBLE_EQ(d, c.asDouble);
        else
            EXPECT_EQ(d, 123.0);
        LONG i = 77;
        EXPECT_EQ(KA::ReadValueAsInt32(value.get(), c.type, &i), c.intResult);
        EXPECT_EQ(i, c.asInt);
    }
}

TEST_F(AAFParameters, ReadersRefuseBadTypesAndValuesLeavingOutputs)
{
    // A zero denominator is accepted when the constant is stored and refused only when a double is
    // asked for, since that reading has to divide.
    auto rational = Value(KA::kTypeRational, Bytes(aafRational_t{5, 0}));
    double d = 9.0;
    LONG i = 9;
    EXPECT_EQ(KA::ReadValueAsDouble(rational.get(), KA::kTypeRational, &d), E_UNEXPECTED);
    EXPECT_EQ(d, 9.0);
    // The flag reading of a rational does not divide.
    EXPECT_EQ(KA::ReadValueAsInt32(rational.get(), KA::kTypeRational, &i), S_OK);
    EXPECT_EQ(i, 1);

    auto number = Value(KA::kTypeInt32, Bytes(std::int32_t{5}));
    // Set again because the flag reading above has just written 1; the check after the refused
    // types needs a known value.
    i = 9;
    // The type argument decides the reading, not the type of the stored constant: the value is a
    // valid int32, but it is refused when it is named as a float or a string.
    EXPECT_EQ(KA::ReadValueAsInt32(number.get(), KA::kTypeFloat8, &i), E_INVALIDARG);
    EXPECT_EQ(KA::ReadValueAsInt32(number.get(), KA::kTypeString, &i), E_INVALIDARG);
    EXPECT_EQ(KA::ReadValueAsDouble(number.get(), KA::kTypeString, &d), E_INVALIDARG);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(KA::ReadValueAsDouble(nullptr, KA::kTypeInt32, &d), E_POINTER);
    EXPECT_EQ(KA::ReadValueAsInt32(number.get(), KA::kTypeInt32, nullptr), E_POINTER);
    HJ::Rational detail{25, 1};
    EXPECT_EQ(KA::ReadElementAsDouble(number.get(), KA::kTypeInt32, 0, nullptr, &d), E_POINTER);
    // The positioned integer reader is narrower than the plain one. A rational, which
    // ReadValueAsInt32 turns into a flag, is refused here with E_INVALIDARG.
    EXPECT_EQ(KA::ReadElementAsInt32(number.get(), KA::kTypeRational, 0, &detail, &i), E_INVALIDARG);
    EXPECT_EQ(KA::ReadElementAsInt32(number.get(), KA::kTypeFloat8, 0, &detail, &i), E_INVALIDARG);
    // A constant has no value at a position.
    EXPECT_EQ(KA::ReadElementAsDouble(number.get(), KA::kTypeInt32, 0, &detail, &d), E_FAIL);
    EXPECT_EQ(d, 9.0);
}

// Codes without an entry of their own map to 1. That takes in the general failure 0x80004005 and
// also 0x00000001, which is a success code in COM terms, so a caller must not pass S_FALSE and
// expect 0.
TEST(AAFResultCodes, MapToInterchangeErrors)
{
    const struct {
        std::uint32_t result;
        HJ::ErrorCode code;
    } cases[] = {
        {0x00000000u, 0},  {0x80120114u, 2},  {0x80120111u, 3},  {0x8012015Eu, 5},  {0x8012001Du, 6},
        {0x80120021u, 7},  {0x80120020u, 8},  {0x80120017u, 10}, {0x80120018u, 11}, {0x8012009Eu, 12},
        {0x8012007Eu, 13}, {0x80120196u, 14}, {0x801200D0u, 15}, {0x80120117u, 16}, {0x80120164u, 17},
        {0x80004001u, 18}, {0x801200CFu, 24}, {0x80004005u, 1},  {0x00000001u, 1},  {0x80120115u, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KA::ResultToErrorCode(static_cast<HRESULT>(c.result)), c.code) << std::hex << c.result;
}

TEST_F(AAFParameters, DefinitionPicksTheSwappedFieldOfTheStoredRecord)
{
    // Each byte holds its own offset, so the output shows directly where a byte came from. The
    // field starts at offset 8 and is 8 bytes long; swapping its two 4-byte units turns 8 9 10 11
    // into 11 10 9 8 and 12 13 14 15 into 15 14 13 12.
    const std::vector<BYTE> stored = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    auto constant = Constant(kScaleYParameter, KA::kTypeVornBagOfBits, stored);
    auto swapped = Wrapped(constant.get(), kScaleYParameter, 1);
    BYTE field[8] = {};
    ASSERT_EQ(swapped->GetValue8(field), S_OK);
    const BYTE expected[8] = {11, 10, 9, 8, 15, 14, 13, 12};
    EXPECT_EQ(std::memcmp(field, expected, 8), 0);

    // With flag 0 the same field is picked from offset 8, but its bytes stay in stored order. The
    // flag controls the swap, not the choice of the field.
    auto plain = Wrapped(constant.get(), kScaleYParameter, 0);
    ASSERT_EQ(plain->GetValue8(field), S_OK);
    EXPECT_EQ(std::memcmp(field, stored.data() + 8, 8), 0);

    BYTE untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The requested size has to equal the size of the defined field. Both 4 and 16 are refused,
    // although 16 bytes are stored; the second call depends on that, because its buffer has room
    // for just 8.
    EXPECT_EQ(swapped->GetValue4(untouched), E_UNEXPECTED);
    EXPECT_EQ(swapped->GetValue(16, field), E_UNEXPECTED);
    EXPECT_EQ(untouched[0], 0xEE);
    ULONG size = 0;
    EXPECT_EQ(swapped->GetValueSize(&size), S_OK);
    // The size reported is that of the whole stored record, not of the 8-byte field, so it is not
    // the size to pass to GetValue for this parameter.
    EXPECT_EQ(size, 16u);
}

TEST_F(AAFParameters, FieldPastTheStoredBytesIsRefusedNotOverRead)
{
    // Twelve stored bytes cannot hold an 8-byte field at offset 8.
    auto constant = Constant(kScaleYParameter, KA::kTypeVornBagOfBits, std::vector<BYTE>(12, 0x5A));
    auto value = Wrapped(constant.get(), kScaleYParameter, 1);
    // Filled with ones, which differ from the stored 0x5A, so a partial copy of the four bytes
    // that do exist from offset 8 would show in the first byte.
    BYTE field[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(value->GetValue8(field), E_UNEXPECTED);
    EXPECT_EQ(field[0], 1);
}

TEST_F(AAFParameters, UnknownParameterCopiesStoredBytesUnswapped)
{
    const std::vector<BYTE> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const aafUID_t id = UnknownParameter(900);
    // The flag is 1, yet nothing is swapped: the effect library has no definition for this
    // identifier, so there is no unit size to swap by. Without a definition there is also no fixed
    // field, and a shorter read returns the leading bytes. A read longer than the 16 stored bytes
    // is refused.
    auto value = Wrapped(Constant(id, KA::kTypeVornBagOfBits, stored).get(), id, 1);
    BYTE all[16] = {};
    ASSERT_EQ(value->GetValue16(all), S_OK);
    EXPECT_EQ(std::memcmp(all, stored.data(), 16), 0);
    BYTE lead[4] = {};
    ASSERT_EQ(value->GetValue4(lead), S_OK);
    EXPECT_EQ(std::memcmp(lead, stored.data(), 4), 0);
    BYTE more[32] = {};
    EXPECT_EQ(value->GetValue32(more), E_UNEXPECTED);
    EXPECT_EQ(value->GetValue(16, nullptr), E_POINTER);
    // No definition: the converting reads have no type to go by.
    double d = 0;
    EXPECT_EQ(value->GetDouble(&d), E_INVALIDARG);
}

TEST_F(AAFParameters, ConstantAnswersNoControlPointsAndNoPositionedReads)
{
    // "Level" is a rational parameter of the effect library.
    const aafUID_t level = {0xE4962320, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};
    auto value = Wrapped(Constant(level, KA::kTypeRational, Bytes(aafRational_t{30000, 1001})).get(), level);
    ULONG count = 99;
    // Counting control points on a constant succeeds with zero, while a read at a position fails,
    // so a caller can use the count to choose between the two kinds of read.
    EXPECT_EQ(value->CountControlPoints(&count), S_OK);
    EXPECT_EQ(count, 0u);
    HJ::Rational detail{25, 1};
    double d = 5.0;
    EXPECT_EQ(value->GetDoubleAt(0, &detail, &d), E_FAIL);
    EXPECT_EQ(d, 5.0);
    EXPECT_EQ(value->GetDouble(&d), S_OK);
    EXPECT_NEAR(d, 29.97002997, 1e-8);
    LONG i = 0;
    // The same value that reads as about 29.97 gives 1 here, because the integer reading of a
    // rational is a non-zero flag.
    EXPECT_EQ(value->GetInt32A(&i), S_OK);
    EXPECT_EQ(i, 1);
    GUID id{};
    EXPECT_EQ(value->GetParameterDefinitionID(&id), S_OK);
    EXPECT_TRUE((std::memcmp(&id, &level, 16) == 0));
}

TEST_F(AAFParameters, InitializeRefusesUnknownEffectsAndNullObjects)
{
    const aafUID_t id = UnknownParameter(901);
    auto constant = Constant(id, KA::kTypeInt32, Bytes(std::int32_t{3}));
    // A marker address that must not be dereferenced. It shows that a refused effect leaves the
    // output pointer unwritten, so callers have to set theirs to null beforehand.
    HJ::ConstantValueIF* out = reinterpret_cast<HJ::ConstantValueIF*>(0x1);
    EXPECT_EQ(KA::WrapConstantValue(constant.get(), UnknownParameter(902), id, 0, &out), E_INVALIDARG);
    EXPECT_EQ(out, reinterpret_cast<HJ::ConstantValueIF*>(0x1));
    EXPECT_EQ(KA::WrapConstantValue(nullptr, KA::kNullAUID, id, 0, &out), E_POINTER);
    // A known effect ("Picture-In-Picture") is taken.
    const aafUID_t pip = {0xD94E75C2, 0x6ADF, 0x11D3, {0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
    HJ::ConstantValueIF* known = nullptr;
    // The parameter identifier is still one the library does not know; a known effect is enough
    // for the wrapping to succeed.
    const HRESULT hr = KA::WrapConstantValue(constant.get(), pip, id, 0, &known);
    if (known)
        known->Release();
    EXPECT_EQ(hr, S_OK);
}

TEST_F(AAFParameters, TypeIDNamesTheListedTypesOnly)
{
    const struct {
        const char* name;
        aafUID_t type;
        std::vector<BYTE> bytes;
        aafUID_t reported;
    } cases[] = {
        {"rational", KA::kTypeRational, Bytes(aafRational_t{1, 2}), KA::kTypeRational},
        {"uint8", KA::kTypeUInt8, {1}, KA::kTypeUInt8},
        {"uint16", KA::kTypeUInt16, {1, 0}, KA::kTypeUInt16},
        {"uint32", KA::kTypeUInt32, {1, 0, 0, 0}, KA::kTypeUInt32},
        {"uint64", KA::kTypeUInt64, std::vector<BYTE>(8, 1), KA::kTypeUInt64},
        {"int8", KA::kTypeInt8, {1}, KA::kTypeInt8},
        {"int16", KA::kTypeInt16, {1, 0}, KA::kTypeInt16},
        {"int32", KA::kTypeInt32, {1, 0, 0, 0}, KA::kTypeInt32},
        {"int64", KA::kTypeInt64, std::vector<BYTE>(8, 1), KA::kTypeInt64},
        {"string", KA::kTypeString, {'a', 0, 0, 0}, KA::kTypeString},
        {"bag of bits", KA::kTypeVornBagOfBits, {1, 2, 3}, KA::kTypeVornBagOfBits},
        {"boolean", KA::kTypeBoolean, {1}, KA::kTypeBoolean},
        {"other record", kAAFTypeID_ProductVersion, std::vector<BYTE>(sizeof(aafProductVersion_t), 0), KA::kNullAUID},
        {"enumeration", kAAFTypeID_FrameLayout, {0, 0, 0, 0}, KA::kNullAUID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = Value(c.type, c.bytes);
        ASSERT_TRUE(value);
        // Preset to an identifier that is not in the table. A type outside the list still answers
        // S_OK, so the null identifier has to be seen as written by the call, not left over.
        GUID id = UnknownParameter(7);
        EXPECT_EQ(value->GetTypeID(&id), S_OK);
        EXPECT_TRUE((std::memcmp(&id, &c.reported, 16) == 0));
    }
}

TEST_F(AAFParameters, EnumeratorWrapsEachKindUntilTheEnd)
{
    const aafUID_t levelID = UnknownParameter(950);
    auto constant = Constant(levelID, KA::kTypeRational, Bytes(aafRational_t{1, 2}));
    auto interpolation = CreateIn<IAAFInterpolationDef>(dictionary.get(), kAAFClassID_InterpolationDefinition);
    const aafUID_t interpolationID = UnknownParameter(951);
    ASSERT_EQ(interpolation->Initialize(interpolationID, u"Linear", u""), S_OK);
    ASSERT_EQ(dictionary->RegisterInterpolationDef(interpolation.get()), S_OK);
    auto varying = CreateIn<IAAFVaryingValue>(dictionary.get(), kAAFClassID_VaryingValue);
    // A varying value needs its interpolation definition, which is why that definition is created
    // and registered first.
    ASSERT_EQ(varying->Initialize(Definition(UnknownParameter(952), KA::kTypeRational).get(), interpolation.get()),
              S_OK);
    // Adds the points at times 0/2, 1/2 and 2/2 with the values 0/4, 1/4 and 2/4, which gives the
    // count of 3 expected below.
    for (int i = 0; i < 3; ++i) {
        auto point = CreateIn<IAAFControlPoint>(dictionary.get(), kAAFClassID_ControlPoint);
        aafRational_t v{i, 4};
        ASSERT_EQ(
            point->Initialize(varying.get(), aafRational_t{i, 2}, sizeof v, reinterpret_cast<aafDataBuffer_t>(&v)),
            S_OK);
        ASSERT_EQ(varying->AddControlPoint(point.get()), S_OK);
    }
    auto group = CreateIn<IAAFOperationGroup>(dictionary.get(), kAAFClassID_OperationGroup);
    // The order of adding matters: the loop below expects the constant first and the varying value
    // second.
    ASSERT_EQ(group->AddParameter(As<IAAFParameter>(constant.get()).get()), S_OK);
    ASSERT_EQ(group->AddParameter(As<IAAFParameter>(varying.get()).get()), S_OK);
    ComPtr<IEnumAAFParameters> aafEnum;
    ASSERT_EQ(group->GetParameters(aafEnum.put()), S_OK);

    HJ::EnumParametersIF* raw = nullptr;
    ASSERT_EQ(KA::EnumParameters::CreateInstance(HJ::IID_EnumParametersIF, reinterpret_cast<void**>(&raw)), S_OK);
    HJ::IFPtr<HJ::EnumParametersIF> enumerator(raw);
    raw->Release();
    ASSERT_EQ(enumerator->InitializeEnumerator(aafEnum.get(), container.get(), 0, KA::kNullAUID), S_OK);

    // The second pass repeats the checks after Reset, which shows that the enumerator starts again
    // from the first parameter even after it has run past the end.
    for (int pass = 0; pass < 2; ++pass) {
        HJ::ParameterIF* first = nullptr;
        ASSERT_EQ(enumerator->NextOne(&first), S_OK);
        HJ::IFPtr<HJ::ParameterIF> constantIF(first);
        // The smart pointer already holds its own reference, so the raw pointer stays valid for
        // the calls below after the returned reference is given up.
        first->Release();
        HJ::ConstantValueIF* asConstant = nullptr;
        ASSERT_EQ(first->QueryInterface(HJ::IID_ConstantValueIF, reinterpret_cast<void**>(&asConstant)), S_OK);
        asConstant->Release();
        BYTE half[8] = {};
        EXPECT_EQ(first->GetValue8(half), S_OK);
        EXPECT_EQ(std::memcmp(half, Bytes(aafRational_t{1, 2}).data(), 8), 0);

        HJ::ParameterIF* second = nullptr;
        ASSERT_EQ(enumerator->NextOne(&second), S_OK);
        HJ::IFPtr<HJ::ParameterIF> varyingIF(second);
        second->Release();
        HJ::VaryingValueIF* asVarying = nullptr;
        ASSERT_EQ(second->QueryInterface(HJ::IID_VaryingValueIF, reinterpret_cast<void**>(&asVarying)), S_OK);
        asVarying->Release();
        ULONG count = 0;
        EXPECT_EQ(second->CountControlPoints(&count), S_OK);
        EXPECT_EQ(count, 3u);

        HJ::ParameterIF* past = reinterpret_cast<HJ::ParameterIF*>(0x1);
        // The end is reported as a failure code and not as S_FALSE, and the output keeps its
        // marker. A loop over the parameters has to stop on the result, not on a null pointer.
        EXPECT_EQ(enumerator->NextOne(&past), static_cast<HRESULT>(0x80120111));
        EXPECT_EQ(past, reinterpret_cast<HJ::ParameterIF*>(0x1));
        ASSERT_EQ(enumerator->Reset(), S_OK);
    }
}

// The parameters of the one operation group of a file's one composition; the
// file keeps a slot's segment inside a sequence.
ComPtr<IEnumAAFParameters> ParametersInFile(IAAFHeader* header)
{
    // Stays empty when a step fails, so the caller has a single check to make.
    ComPtr<IEnumAAFParameters> parameters;
    ComPtr<IEnumAAFMobs> mobs;
    ComPtr<IAAFMob> mob;
    ComPtr<IAAFMobSlot> slot;
    ComPtr<IAAFSegment> segment;
    // The order is fixed: each call uses the pointer that the one before it filled in, and the
    // short circuit stops at the first failure, before an empty pointer is used.
    if (FAILED(header->GetMobs(nullptr, mobs.put())) || FAILED(mobs->NextOne(mob.put())) ||
        FAILED(mob->GetSlotAt(0, slot.put())) || FAILED(slot->GetSegment(segment.put())))
        return parameters;
    ComPtr<IAAFComponent> component;
    if (auto sequence = As<IAAFSequence>(segment.get()))
        sequence->GetComponentAt(0, component.put());
    // Falls back to the segment itself when it is not a sequence, so a group placed directly in
    // the slot is found too. The cast to IUnknown gives both branches of the conditional a common
    // type.
    if (auto group = As<IAAFOperationGroup>(component ? static_cast<IUnknown*>(component.get()) : segment.get()))
        group->GetParameters(parameters.put());
    return parameters;
}

// Writes a constant through one container, closes it and reads it back through a second one on the
// same storage. The storage is what carries the data across.
TEST_F(AAFParameters, ConstantReadsBackAfterTheFileIsSavedAndReopened)
{
    const aafUID_t level = {0xE4962320, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};
    const aafUID_t operationID = {0x0C3BEA40, 0xFC05, 0x11D2, {0x8A, 0x29, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};
    // Definitions are not kept in the file: writer and reader register those they know.
    auto registerDefinitions = [&](IAAFDictionary* into) {
        ComPtr<IAAFDataDef> picture;
        EXPECT_EQ(into->LookupDataDef(kAAFDataDef_Picture, picture.put()), S_OK);
        auto operation = CreateIn<IAAFOperationDef>(into, kAAFClassID_OperationDefinition);
        EXPECT_EQ(operation->Initialize(operationID, u"Dissolve", u""), S_OK);
        EXPECT_EQ(operation->SetDataDef(picture.get()), S_OK);
        EXPECT_EQ(operation->SetIsTimeWarp(0), S_OK);
        EXPECT_EQ(operation->SetNumberInputs(2), S_OK);
        EXPECT_EQ(into->RegisterOperationDef(operation.get()), S_OK);
        ComPtr<IAAFTypeDef> rational;
        EXPECT_EQ(into->LookupTypeDef(KA::kTypeRational, rational.put()), S_OK);
        auto definition = CreateIn<IAAFParameterDef>(into, kAAFClassID_ParameterDefinition);
        EXPECT_EQ(definition->Initialize(level, u"Level", u"", rational.get()), S_OK);
        EXPECT_EQ(into->RegisterParameterDef(definition.get()), S_OK);
        return std::make_pair(operation, definition);
    };
    const aafRational_t stored{30000, 1001};
    {
        // The block ends before the container is closed, so the references to the group, slot and
        // mob built here are gone by then.
        auto [operation, definition] = registerDefinitions(dictionary.get());
        ComPtr<IAAFDataDef> picture;
        ASSERT_EQ(dictionary->LookupDataDef(kAAFDataDef_Picture, picture.put()), S_OK);
        auto group = CreateIn<IAAFOperationGroup>(dictionary.get(), kAAFClassID_OperationGroup);
        ASSERT_EQ(group->Initialize(picture.get(), 25, operation.get()), S_OK);
        auto constant = CreateIn<IAAFConstantValue>(dictionary.get(), kAAFClassID_ConstantValue);
        // A copy, because Initialize takes a writable buffer and the original is const; the
        // original is compared with the bytes read back at the end.
        aafRational_t value = stored;
        ASSERT_EQ(constant->Initialize(definition.get(), sizeof value, reinterpret_cast<aafDataBuffer_t>(&value)),
                  S_OK);
        ASSERT_EQ(group->AddParameter(As<IAAFParameter>(constant.get()).get()), S_OK);
        auto slot = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
        ASSERT_EQ(slot->Initialize(), S_OK);
        ASSERT_EQ(slot->SetEditRate(aafRational_t{25, 1}), S_OK);
        ASSERT_EQ(slot->SetOrigin(0), S_OK);
        ASSERT_EQ(As<IAAFMobSlot>(slot.get())->SetSlotID(1), S_OK);
        ASSERT_EQ(As<IAAFMobSlot>(slot.get())->SetSegment(As<IAAFSegment>(group.get()).get()), S_OK);
        auto composition = CreateIn<IAAFCompositionMob>(dictionary.get(), kAAFClassID_CompositionMob);
        ASSERT_EQ(composition->Initialize(u"Effect"), S_OK);
        auto mob = As<IAAFMob>(composition.get());
        aafMobID_t mobID{};
        mobID.length = 0x13;
        mobID.material.Data1 = 0x4C;
        ASSERT_EQ(mob->SetMobID(mobID), S_OK);
        ASSERT_EQ(mob->AppendSlot(As<IAAFMobSlot>(slot.get()).get()), S_OK);
        // This ties the whole chain to the file: parameter in group, group in slot, slot in
        // composition. ParametersInFile walks the same chain from the header down.
        ASSERT_EQ(HeaderOf(dynamic_cast<KA::Container*>(container.get()))->AddMob(mob.get()), S_OK);
    }
    // The dictionary belongs to the open container, so its reference is dropped first. The
    // container is then closed and released before a new one is opened on the same storage.
    dictionary.reset();
    ASSERT_EQ(container->Close(), S_OK);
    container = nullptr;

    container = OpenContainerOn(storage.get(), 2);
    auto* c = dynamic_cast<KA::Container*>(container.get());
    dictionary = DictionaryOfContainer(c);
    // Has to come before the parameters are read, since the new dictionary does not know the
    // "Level" definition that the stored constant refers to.
    registerDefinitions(dictionary.get());
    auto parameters = ParametersInFile(HeaderOf(c).get());
    ASSERT_TRUE(parameters);
    HJ::EnumParametersIF* raw = nullptr;
    ASSERT_EQ(KA::EnumParameters::CreateInstance(HJ::IID_EnumParametersIF, reinterpret_cast<void**>(&raw)), S_OK);
    HJ::IFPtr<HJ::EnumParametersIF> enumerator(raw);
    raw->Release();
    ASSERT_EQ(enumerator->InitializeEnumerator(parameters.get(), container.get(), 0, KA::kNullAUID), S_OK);
    HJ::ParameterIF* read = nullptr;
    ASSERT_EQ(enumerator->NextOne(&read), S_OK);
    HJ::IFPtr<HJ::ParameterIF> value(read);
    read->Release();
    BYTE bytes[8] = {};
    // The enumerator was initialized with flag 0, so the rational comes back in stored byte order
    // and can be compared with the original in memory.
    ASSERT_EQ(value->GetValue8(bytes), S_OK);
    EXPECT_EQ(std::memcmp(bytes, &stored, 8), 0);
    GUID id{};
    EXPECT_EQ(value->GetParameterDefinitionID(&id), S_OK);
    EXPECT_EQ(std::memcmp(&id, &level, 16), 0);
}

} // namespace
