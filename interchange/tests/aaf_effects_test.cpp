// Effects of AAF compositions made through a container: operation groups and
// their effect numbers, names and maker's parameters, varying values and
// control points with packed and foreign-order values, cache mobs, and what
// the mob-chain writer makes of them, read back from the saved file.
#include "aaf_test_file.h"
#include "tessel/module_entry.h"

#include "tessel/aaf/mobs.h"
#include "tessel/aaf/parameters.h"
#include "tessel/aaf/segments.h"
#include "tessel/source_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace aaftest;

// The container gives this operation to groups whose effect number it does not make. It reads back
// as effect number 0, and so does an identifier absent from the map, so a 0 alone does not tell
// the two apart.
constexpr aafUID_t kUnknownOperation = {0x1575E350, 0xFCA3, 0x11D2, {0x8A, 0x2A, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};
constexpr aafUID_t kMatteKeyOperation = {0xF1DB0F40, 0x8D64, 0x11D3, {0x80, 0xDF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
constexpr aafUID_t kEffectIDParameter = {0x93994BD6, 0xA81D, 0x11D3, {0xA0, 0x5B, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kGlobalKeyFrameParameter = {
    0x09997779, 0x960E, 0x11D3, {0xA0, 0x4E, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
constexpr aafUID_t kLevelParameter = {0xE4962320, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};
// "Picture-In-Picture": an effect of the effect library, and its packed
// settings ("VornScale", 16 bytes of 4-byte units) with the field "ScaleY" at offset 8.
constexpr aafUID_t kPictureInPicture = {0xD94E75C2, 0x6ADF, 0x11D3, {0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
constexpr aafUID_t kScaleParameter = {0x8BC4273A, 0x6BAB, 0x11D3, {0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
constexpr aafUID_t kLinearInterpolation = {
    0x5B6C85A4, 0x0EDE, 0x11D3, {0x80, 0xA9, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};

bool SameID(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Takes over the reference that a creation or lookup call handed out, so no Release may follow,
// and a raw pointer is passed here once per reference. The raw pointer stays usable while the
// returned holder lives. Written as Take(raw).get() inside a call, the holder lasts until the end
// of that statement; a callee that keeps the object needs its own reference.
template <typename T> HJ::IFPtr<T> Take(T* raw)
{
    return Held(raw);
}

// Gives an empty pointer when the segment is not an operation group, so callers assert the result
// before using it.
HJ::IFPtr<HJ::OperationGroupIF> AskFor(HJ::SegmentIF* segment)
{
    return Ask<HJ::OperationGroupIF>(segment, HJ::IID_OperationGroupIF);
}

class AAFEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        container = OpenContainerOn(storage.get(), 0);
        ASSERT_TRUE(container);
        dictionary = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
        ASSERT_TRUE(dictionary);
        // The control points and varying values below refer to linear interpolation, so it must be
        // in the dictionary. It is registered only when the lookup fails, which lets the fixture
        // work whether or not the open container already defines it.
        ComPtr<IAAFInterpolationDef> known;
        if (FAILED(dictionary->LookupInterpolationDef(kLinearInterpolation, known.put()))) {
            auto linear = CreateIn<IAAFInterpolationDef>(dictionary.get(), kAAFClassID_InterpolationDefinition);
            ASSERT_EQ(linear->Initialize(kLinearInterpolation, u"Linear", u""), S_OK);
            ASSERT_EQ(dictionary->RegisterInterpolationDef(linear.get()), S_OK);
        }
    }

    // The argument is the number asked for, which is not necessarily the one the group later
    // reports: 54 and 1 both come back as 0. The kind is 0 and the length 10 throughout.
    HJ::IFPtr<HJ::OperationGroupIF> Group(LONG effect)
    {
        HJ::OperationGroupIF* raw = nullptr;
        EXPECT_EQ(container->CreateOperationGroup(0, effect, 10, &raw), S_OK);
        return Take(raw);
    }

    // A group of an operation definition made in the dictionary, wrapped as the walks wrap it.
    HJ::IFPtr<HJ::OperationGroupIF> GroupOf(const aafUID_t& operation)
    {
        // Goes past CreateOperationGroup, so that a group can be made of any operation, including
        // ones the container would replace by the unknown operation. The definition is looked up
        // first because tests call this more than once for the same identifier, and the later
        // calls must reuse the registered one.
        ComPtr<IAAFOperationDef> definition;
        if (FAILED(dictionary->LookupOperationDef(operation, definition.put()))) {
            definition = CreateIn<IAAFOperationDef>(dictionary.get(), kAAFClassID_OperationDefinition);
            EXPECT_EQ(definition->Initialize(operation, u"Effect", u""), S_OK);
            EXPECT_EQ(dictionary->RegisterOperationDef(definition.get()), S_OK);
        }
        ComPtr<IAAFDataDef> picture;
        EXPECT_EQ(dictionary->LookupDataDef(kAAFDataDef_LegacyPicture, picture.put()), S_OK);
        auto group = CreateIn<IAAFOperationGroup>(dictionary.get(), kAAFClassID_OperationGroup);
        EXPECT_EQ(group->Initialize(picture.get(), 10, definition.get()), S_OK);
        return WrapGroup(group.get());
    }

    // Wrapping takes two steps: CreateInstance makes an empty wrapper, and Initialize ties it to
    // the toolkit object and to the container. Between the two the wrapper answers most calls with
    // E_UNEXPECTED, as ParametersNeedTheirContainerAndAnInitialisedGroup shows.
    HJ::IFPtr<HJ::OperationGroupIF> WrapGroup(IUnknown* group)
    {
        HJ::OperationGroupIF* raw = nullptr;
        EXPECT_EQ(KA::OperationGroup::CreateInstance(HJ::IID_OperationGroupIF, reinterpret_cast<void**>(&raw)), S_OK);
        auto wrapped = Take(raw);
        EXPECT_EQ(dynamic_cast<KA::Object*>(raw)->Initialize(group, container.get()), S_OK);
        return wrapped;
    }

    // A group of the effect library's picture-in-picture effect whose parameters
    // were written in byte order `order`, with a varying "VornScale" of `points`.
    HJ::IFPtr<HJ::OperationGroupIF> PackedGroup(WORD order, const std::vector<std::vector<BYTE>>& points)
    {
        auto made = GroupOf(kPictureInPicture);
        // The byte order is only recorded on the group; the bytes of the points are stored just as
        // the caller passes them. A test that gives 0x4D4D must therefore supply bytes already in
        // that order.
        EXPECT_EQ(made->SetParamByteOrder(order), S_OK);
        HJ::VaryingValueIF* rawVarying = nullptr;
        HJ::ParameterIF* rawParameter = nullptr;
        EXPECT_EQ(container->CreateVaryingParameter(kScaleParameter, KA::kTypeVornBagOfBits, L"VornScale",
                                                    kLinearInterpolation, &rawVarying, &rawParameter),
                  S_OK);
        auto varying = Take(rawVarying);
        auto parameter = Take(rawParameter);
        LONG n = 0;
        for (const auto& bytes : points) {
            // The points get the times 0/4, 1/4, 2/4 and so on in the order of the vector, so the
            // point at index 2 lies at 2/4. An empty vector leaves a varying value without points.
            HJ::ControlPointIF* rawPoint = nullptr;
            EXPECT_EQ(container->CreateControlPoint(varying.get(), HJ::Rational{n++, 4}, bytes.data(),
                                                    static_cast<ULONG>(bytes.size()), &rawPoint),
                      S_OK);
            auto point = Take(rawPoint);
            EXPECT_EQ(varying->AddControlPoint(point.get()), S_OK);
        }
        EXPECT_EQ(made->AddParameter(parameter.get()), S_OK);
        // Wrapped again, so that the group reads the byte order it was given.
        ComPtr<IUnknown> internal;
        EXPECT_EQ(made->GetInternalObject(internal.put()), S_OK);
        return WrapGroup(internal.get());
    }

    // Reverse destruction releases the dictionary first, then the container, then the storage.
    // Tests that close the container midway reset the dictionary by hand for the same reason: it
    // belongs to the file being closed. After a reopen it has to be fetched anew from the new
    // container.
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
    ComPtr<IAAFDictionary> dictionary;
};

// ---- effect numbers -----------------------------------------------------------

TEST_F(AAFEffects, EffectNumbersFollowTheMapAndItsGaps)
{
    // The last row is addressed as rows[7] further down, so inserting a row before it means
    // changing that index. Its 0 and the 0 of the first row come about differently: one identifier
    // is absent from the map, the other is the unknown operation.
    const struct {
        LONG number;
        aafUID_t operation;
    } rows[] = {
        {0, kUnknownOperation},
        {1, {0x0C3BEA40, 0xFC05, 0x11D2, {0x8A, 0x29, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}}},
        {153, kMatteKeyOperation},
        {159, {0xF1DB0F46, 0x8D64, 0x11D3, {0x80, 0xDF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}}},
        {274, {0x93994BD5, 0xA81D, 0x11D3, {0xA0, 0x5B, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}}},
        {285, {0x69FDD0D0, 0x3DF7, 0x4636, {0xAF, 0x9A, 0xF1, 0x39, 0x21, 0x80, 0xBF, 0x76}}},
        {286, {0xB4B2293F, 0xA55A, 0x4BBF, {0x98, 0x77, 0xFD, 0x1D, 0xE0, 0x02, 0x89, 0x26}}},
        // An identifier the map lacks.
        {0, {0x12345678, 0x1111, 0x2222, {0x80, 1, 2, 3, 4, 5, 6, 7}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        auto group = GroupOf(row.operation);
        // Starts at -1 so that the rows expecting 0 prove the number was written.
        LONG number = -1;
        EXPECT_EQ(group->GetEffectNumber(&number), S_OK);
        EXPECT_EQ(number, row.number);
    }
    // The container makes the four effects it knows; a gap number gets the unknown operation.
    const struct {
        LONG effect;
        LONG number;
        aafUID_t operation;
    } made[] = {{153, 153, kMatteKeyOperation}, {54, 0, kUnknownOperation}, {1, 0, kUnknownOperation}};
    // Reading knows more effects than making does. Number 1 has an operation of its own in the
    // table above, yet asking the container to create effect 1 gives the unknown operation, and
    // the group then reports 0. Asking for 153 gives the matte key, which reports 153.
    for (const auto& m : made) {
        SCOPED_TRACE(m.effect);
        auto group = Group(m.effect);
        LONG number = -1;
        GUID id{};
        EXPECT_EQ(group->GetEffectNumber(&number), S_OK);
        EXPECT_EQ(number, m.number);
        EXPECT_EQ(group->GetOperationDefID(&id), S_OK);
        EXPECT_TRUE(SameID(id, m.operation));
    }
    std::wstring name = L"kept";
    // An identifier outside the map still has an effect number, 0, but no name: the call fails and
    // the string keeps its old text.
    EXPECT_EQ(GroupOf(rows[7].operation)->GetEffectName(&name), E_FAIL);
    EXPECT_EQ(name, L"kept");
    EXPECT_EQ(Group(153)->GetEffectName(&name), S_OK);
    EXPECT_EQ(name, L"MatteKey");
    EXPECT_EQ(Group(153)->GetEffectNumber(nullptr), E_POINTER);
}

TEST_F(AAFEffects, TheMapIsFilledOnceWhenGroupsAreMadeOnTwoThreads)
{
    // Making a group wrapper is what fills the shared effect map, so two threads making 20 each
    // may both try to do it. The count afterwards must be exactly 263; any other number would mean
    // rows entered twice or lost.
    auto make = [] {
        for (int i = 0; i < 20; ++i) {
            HJ::OperationGroupIF* raw = nullptr;
            if (SUCCEEDED(KA::OperationGroup::CreateInstance(HJ::IID_OperationGroupIF, reinterpret_cast<void**>(&raw))))
                raw->Release();
        }
    };
    std::thread first(make), second(make);
    first.join();
    second.join();
    EXPECT_EQ(KA::EffectNumberMap::Count(), 263);
    LONG number = -1;
    // A failed lookup in the map returns false and leaves the number at -1. It is the group's
    // GetEffectNumber that turns an absent identifier into a successful 0.
    for (const aafUID_t& gap : {aafUID_t{0x1234, 0, 0, {}}, aafUID_t{}}) {
        EXPECT_FALSE(KA::EffectNumberMap::Lookup(gap, &number));
        EXPECT_EQ(number, -1);
    }
}

TEST_F(AAFEffects, CreationRefusesKindsOtherThanPictureAndSound)
{
    // The bogus start value shows that a refused creation sets the out pointer to null. The
    // lookups of point parameters further down behave the other way and leave theirs untouched.
    HJ::OperationGroupIF* raw = reinterpret_cast<HJ::OperationGroupIF*>(0x1);
    EXPECT_EQ(container->CreateOperationGroup(2, 153, 10, &raw), E_UNEXPECTED);
    EXPECT_EQ(container->CreateOperationGroup(4, 153, 10, &raw), E_UNEXPECTED);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(container->CreateOperationGroup(1, 153, 10, nullptr), E_POINTER);
    // The same number twice finds the definition registered the first time.
    auto first = Group(285);
    auto second = Group(285);
    GUID a{}, b{};
    // Were the definition registered anew for the second group, the registration would meet an
    // identifier already in the dictionary; both groups must share the one operation.
    EXPECT_EQ(first->GetOperationDefID(&a), S_OK);
    EXPECT_EQ(second->GetOperationDefID(&b), S_OK);
    EXPECT_TRUE(SameID(a, b));
}

// ---- the maker's parameters -----------------------------------------------------

TEST_F(AAFEffects, VendorParametersReadBackByteExact)
{
    auto group = Group(274);
    std::wstring id = L"before";
    // An effect without an identifier gives S_FALSE and leaves the string as it was, the same
    // convention as the project name in the header.
    EXPECT_EQ(group->GetEffectID(&id), S_FALSE);
    EXPECT_EQ(id, L"before");
    const std::wstring longID(300, L'q');
    // The identifier is kept in at most 260 bytes with its terminator, so 300 characters are cut
    // to 259. The table below expects 259 letters and one zero byte, while reading gives the 259
    // letters alone.
    ASSERT_EQ(group->SetEffectID(longID.c_str()), S_OK);
    // The two flags are stored differently: 5 becomes a single byte 1, whereas the 7 of the next
    // call is stored as 7. A reader of the key flag therefore cannot assume that it is 0 or 1.
    ASSERT_EQ(group->SetSelected(5), S_OK);
    ASSERT_EQ(group->SetEnableKeyFlag(7), S_OK);
    ASSERT_EQ(group->SetGlobalKeyFrame(), S_OK);
    // Stored as two 32-bit integers, numerator first and least significant byte first: 3/4 becomes
    // 3, 0, 0, 0, 4, 0, 0, 0.
    ASSERT_EQ(group->SetLevel(HJ::Rational{3, 4}), S_OK);

    EXPECT_EQ(group->GetEffectID(&id), S_OK);
    EXPECT_EQ(id, std::wstring(259, L'q'));
    const struct {
        aafUID_t parameter;
        std::vector<BYTE> bytes;
    } stored[] = {
        {kEffectIDParameter, [] {
             std::vector<BYTE> b(259, 'q');
             b.push_back(0);
             return b;
         }()},
        {kGlobalKeyFrameParameter, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}},
        {{0x386E92F8, 0x978E, 0x11D3, {0x80, 0xE1, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}}, {1}},
        {{0x45312ED2, 0xA1B8, 0x11D3, {0xA0, 0x5A, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}}, {7}},
        {kLevelParameter, {3, 0, 0, 0, 4, 0, 0, 0}},
    };
    for (const auto& s : stored) {
        // The stored bytes themselves, before any definition of the effect library cuts them.
        HJ::ParameterIF* raw = nullptr;
        ASSERT_EQ(group->LookupParameter(s.parameter, &raw), S_OK);
        ComPtr<IUnknown> internal;
        // The wrapper is dropped at the end of this statement; the toolkit object stays alive
        // through the reference in internal.
        ASSERT_EQ(Take(raw)->GetInternalObject(internal.put()), S_OK);
        auto constant = As<IAAFConstantValue>(internal.get());
        ASSERT_TRUE(constant);
        aafUInt32 size = 0;
        ASSERT_EQ(constant->GetValueBufLen(&size), S_OK);
        // Must stop the test on a mismatch, because the buffer below is sized from it and then
        // compared byte for byte.
        ASSERT_EQ(size, s.bytes.size());
        std::vector<BYTE> read(size);
        aafUInt32 got = 0;
        ASSERT_EQ(constant->GetValue(size, read.data(), &got), S_OK);
        EXPECT_EQ(read, s.bytes);
    }
    // A cut never splits a character: 200 two-byte characters keep 129 of them (258 bytes).
    auto accented = Group(274);
    ASSERT_EQ(accented->SetEffectID(std::wstring(200, L'\u00E9').c_str()), S_OK);
    EXPECT_EQ(accented->GetEffectID(&id), S_OK);
    EXPECT_EQ(id, std::wstring(129, L'\u00E9'));
    // Text that UTF-8 cannot carry is refused, nothing stored.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    auto other = Group(274);
    EXPECT_EQ(other->SetEffectID(lone), E_INVALIDARG);
    EXPECT_EQ(other->GetEffectID(&id), S_FALSE);
}

TEST_F(AAFEffects, AnEffectIdentifierStoredWithoutItsEndStillEnds)
{
    auto group = Group(274);
    // Four letters without a closing zero, put in through the general parameter call because
    // SetEffectID would add the zero. Reading has to stop at the stored size of 4 and may not
    // search for an end beyond it.
    const BYTE unterminated[4] = {'a', 'b', 'c', 'd'};
    HJ::ParameterIF* raw = nullptr;
    ASSERT_EQ(container->CreateConstantParameter(kEffectIDParameter, KA::kTypeVornBagOfBits, L"VornEffectID",
                                                 unterminated, 4, &raw),
              S_OK);
    ASSERT_EQ(group->AddParameter(Take(raw).get()), S_OK);
    std::wstring id;
    EXPECT_EQ(group->GetEffectID(&id), S_OK);
    EXPECT_EQ(id, L"abcd");
}

TEST_F(AAFEffects, ParametersNeedTheirContainerAndAnInitialisedGroup)
{
    // Never initialised: answers instead of reaching an empty toolkit pointer.
    HJ::OperationGroupIF* raw = nullptr;
    ASSERT_EQ(KA::OperationGroup::CreateInstance(HJ::IID_OperationGroupIF, reinterpret_cast<void**>(&raw)), S_OK);
    auto bare = Take(raw);
    LONG number = 5;
    HJ::ParameterIF* parameter = nullptr;
    HJ::SegmentIF* input = nullptr;
    // Each call must notice the missing toolkit object itself, and the out values stay as they
    // were: number keeps its 5. IsAlphaMatteKey has no status to return, so it answers false.
    EXPECT_EQ(bare->GetEffectNumber(&number), E_UNEXPECTED);
    EXPECT_EQ(bare->LookupParameter(kLevelParameter, &parameter), E_UNEXPECTED);
    EXPECT_EQ(bare->GetInputSegmentAt(0, &input), E_UNEXPECTED);
    EXPECT_EQ(bare->SetLevel(HJ::Rational{1, 2}), E_UNEXPECTED);
    EXPECT_FALSE(bare->IsAlphaMatteKey());
    EXPECT_EQ(number, 5);
    ComPtr<IUnknown> internal;
    ASSERT_EQ(Group(153)->GetInternalObject(internal.put()), S_OK);
    // The toolkit group is a good one, kept alive by internal after its wrapper has gone; the
    // missing container alone makes Initialize refuse.
    EXPECT_EQ(dynamic_cast<KA::Object*>(bare.get())->Initialize(internal.get(), nullptr), E_POINTER);
}

// ---- packed values in foreign byte order ----------------------------------------

TEST_F(AAFEffects, PackedFieldsReadNativeThroughEveryRoad)
{
    // ScaleY (offset 8: numerator 0x01020304, denominator 2), stored most significant byte first.
    auto point = [](BYTE last, BYTE outside) {
        // Builds one 16-byte setting: eight filler bytes, then the field at offset 8 as two 32-bit
        // integers, 01 02 03 last and 00 00 00 02. With last = 4 this is 0x01020304 over 2. The
        // filler varies the surroundings of the field without changing the field.
        std::vector<BYTE> bytes(8, outside);
        for (BYTE b : {BYTE{0x01}, BYTE{0x02}, BYTE{0x03}, last, BYTE{0}, BYTE{0}, BYTE{0}, BYTE{2}})
            bytes.push_back(b);
        return bytes;
    };
    // No parameter with this identifier is added to the group. The lookup has to recognise it as a
    // field of the packed parameter and give a view of bytes 8 to 15 of its points.
    const aafUID_t scaleY = {0x3228B0E1, 0xBA0C, 0x489B, {0x87, 0x0F, 0xF3, 0x7D, 0x6C, 0xCA, 0x1C, 0x96}};
    const std::uint32_t native = 0x01020304u;
    // The fillers AA, BB and CC make the three packed settings different while their field is the
    // same. The field therefore has a common value although its parent has none.
    auto group = PackedGroup(0x4D4D, {point(0x04, 0xAA), point(0x04, 0xBB), point(0x04, 0xCC)});
    // Points that differ only outside the field hold one value.
    HJ::ParameterIF* raw = nullptr;
    ASSERT_EQ(group->LookupParameter(scaleY, &raw), S_OK);
    auto value = Take(raw);
    BYTE bytes[8] = {};
    ASSERT_EQ(value->GetValue8(bytes), S_OK);
    // Copying the bytes into integers reads them in the machine's own order, so the comparison
    // succeeds only if the field was swapped, and swapped separately for each 4-byte unit.
    std::uint32_t numerator = 0, denominator = 0;
    std::memcpy(&numerator, bytes, 4);
    std::memcpy(&denominator, bytes + 4, 4);
    EXPECT_EQ(numerator, native);
    EXPECT_EQ(denominator, 2u);
    HJ::Rational time{};
    std::memset(bytes, 0, sizeof bytes);
    ASSERT_EQ(value->GetValueAt8(2, &time, bytes), S_OK);
    std::memcpy(&numerator, bytes, 4);
    EXPECT_EQ(numerator, native);
    // Index 2 is the third point, which PackedGroup placed at 2/4.
    EXPECT_EQ(time, (HJ::Rational{2, 4}));
    BYTE wrong[4] = {};
    // The field is 8 bytes long; a request for 4 is refused and not answered with the first half.
    EXPECT_EQ(value->GetValueAt4(0, &time, wrong), E_UNEXPECTED);

    // The enumerator gives the stored parent in the same native order as a lookup of it.
    HJ::ParameterIF* rawParent = nullptr;
    ASSERT_EQ(group->LookupParameter(kScaleParameter, &rawParent), S_OK);
    auto parent = Take(rawParent);
    HJ::EnumParametersIF* rawEnum = nullptr;
    ASSERT_EQ(group->GetParameters(&rawEnum), S_OK);
    auto parameters = Take(rawEnum);
    std::vector<BYTE> looked(16), listed(16);
    ASSERT_EQ(parent->GetValue16(looked.data()), S_FALSE); // the points differ outside the field
    // Without this flag the test would pass even if the enumerator never gave the packed
    // parameter, because the comparison sits inside the loop.
    bool found = false;
    for (;;) {
        HJ::ParameterIF* next = nullptr;
        // The enumerator signals its end by a failure code, not by S_FALSE, so the loop leaves on
        // FAILED.
        if (FAILED(parameters->NextOne(&next)))
            break;
        auto held = Take(next);
        GUID id{};
        ASSERT_EQ(held->GetParameterDefinitionID(&id), S_OK);
        if (!SameID(id, kScaleParameter))
            continue;
        found = true;
        HJ::Rational at{};
        // The point at index 1 is read once through the looked-up parent and once through the
        // listed one. If one road swapped the bytes and the other did not, or swapped them twice,
        // the two buffers would differ.
        ASSERT_EQ(parent->GetValueAt16(1, &at, looked.data()), S_OK);
        ASSERT_EQ(held->GetValueAt16(1, &at, listed.data()), S_OK);
        EXPECT_EQ(listed, looked);
    }
    EXPECT_TRUE(found);

    // A second point that differs inside the field: no common value, the buffer untouched.
    auto differing = PackedGroup(0x4D4D, {point(0x04, 0), point(0x05, 0), point(0x04, 0)});
    ASSERT_EQ(differing->LookupParameter(scaleY, &raw), S_OK);
    auto mixed = Take(raw);
    BYTE untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(mixed->GetValue8(untouched), S_FALSE);
    EXPECT_EQ(untouched[0], 9);

    // Native order needs no swap.
    auto plain = PackedGroup(0x4949, {point(0x04, 0)});
    ASSERT_EQ(plain->LookupParameter(scaleY, &raw), S_OK);
    ASSERT_EQ(Take(raw)->GetValue8(bytes), S_OK);
    EXPECT_EQ(std::memcmp(bytes, point(0x04, 0).data() + 8, 8), 0);
}

TEST_F(AAFEffects, ControlPointsOfBadSizesCopyNothing)
{
    const aafUID_t scaleY = {0x3228B0E1, 0xBA0C, 0x489B, {0x87, 0x0F, 0xF3, 0x7D, 0x6C, 0xCA, 0x1C, 0x96}};
    const struct {
        const char* name;
        std::vector<std::vector<BYTE>> points;
    } cases[] = {
        {"sizes differ", {std::vector<BYTE>(16, 1), std::vector<BYTE>(24, 1)}},
        {"too short for the field", {std::vector<BYTE>(12, 1), std::vector<BYTE>(12, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = PackedGroup(0x4D4D, c.points);
        HJ::ParameterIF* raw = nullptr;
        ASSERT_EQ(group->LookupParameter(scaleY, &raw), S_OK);
        auto value = Take(raw);
        BYTE buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(value->GetValue8(buffer), E_UNEXPECTED);
        EXPECT_EQ(buffer[0], 7);
    }
    // A varying value without points has no common value.
    auto empty = PackedGroup(0x4949, {});
    HJ::ParameterIF* raw = nullptr;
    ASSERT_EQ(empty->LookupParameter(scaleY, &raw), S_OK);
    BYTE buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(Take(raw)->GetValue8(buffer), S_FALSE);
    EXPECT_EQ(buffer[0], 7);
}

// ---- varying values and control points --------------------------------------------

TEST_F(AAFEffects, VaryingValuesGiveTheirPointsAndCommonValue)
{
    const aafUID_t id = {0xA1B20077, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}};
    HJ::VaryingValueIF* rawVarying = nullptr;
    HJ::ParameterIF* rawParameter = nullptr;
    ASSERT_EQ(container->CreateVaryingParameter(id, KA::kTypeRational, L"Ratio", kLinearInterpolation, &rawVarying,
                                                &rawParameter),
              S_OK);
    auto varying = Take(rawVarying);
    auto parameter = Take(rawParameter);
    // The ratio 1/2 as two 32-bit integers, least significant byte first. The three points share
    // it, which is why the parameter as a whole has a common value.
    const BYTE half[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    for (LONG n = 0; n < 3; ++n) {
        HJ::ControlPointIF* rawPoint = nullptr;
        ASSERT_EQ(container->CreateRationalControlPoint(varying.get(), HJ::Rational{n, 1}, half, &rawPoint), S_OK);
        ASSERT_EQ(varying->AddControlPoint(Take(rawPoint).get()), S_OK);
    }
    ULONG count = 0;
    EXPECT_EQ(varying->CountControlPoints(&count), S_OK);
    EXPECT_EQ(count, 3u);
    GUID interpolation{};
    EXPECT_EQ(varying->GetInterpolationDefID(&interpolation), S_OK);
    EXPECT_TRUE(SameID(interpolation, kLinearInterpolation));
    BYTE value[8] = {};
    EXPECT_EQ(parameter->GetValue8(value), S_OK);
    EXPECT_EQ(std::memcmp(value, half, 8), 0);
    ULONG size = 0;
    EXPECT_EQ(parameter->GetValueSize(&size), S_OK);
    EXPECT_EQ(size, 8u);
    // No definition of the effect library: the byte count must be the stored size.
    EXPECT_EQ(parameter->GetValue4(value), E_UNEXPECTED);
    HJ::Rational time{};
    EXPECT_EQ(parameter->GetValueAt(0, nullptr, 8, value), E_POINTER);
    // There are three points, so index 7 is out of range. The test accepts any failure code here,
    // unlike the null time pointer above, whose code is fixed.
    EXPECT_TRUE(FAILED(parameter->GetValueAt8(7, &time, value)));

    // Rewrapped for an effect the library does not know: refused; for none: taken, unswapped.
    ComPtr<IUnknown> internal;
    ASSERT_EQ(varying->GetInternalObject(internal.put()), S_OK);
    // Shows that a refused wrap leaves the out pointer untouched.
    HJ::VaryingValueIF* rewrapped = reinterpret_cast<HJ::VaryingValueIF*>(0x1);
    EXPECT_EQ(KA::WrapVaryingValue(internal.get(), {0xA1B2C3D4, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}}, id, 1,
                                   &rewrapped),
              E_INVALIDARG);
    EXPECT_EQ(rewrapped, reinterpret_cast<HJ::VaryingValueIF*>(0x1));
    ASSERT_EQ(KA::WrapVaryingValue(internal.get(), KA::kNullAUID, id, 1, &rewrapped), S_OK);
    // Taking the wrapper without keeping it releases it at once; the call had only to succeed.
    Take(rewrapped);

    HJ::EnumControlPointsIF* rawEnum = nullptr;
    ASSERT_EQ(varying->GetControlPoints(&rawEnum), S_OK);
    auto points = Take(rawEnum);
    // Counts the points and serves as the expected time as well, since they were added at 0/1, 1/1
    // and 2/1. The enumerator thus has to return them in that order.
    LONG seen = 0;
    for (;;) {
        HJ::ControlPointIF* rawPoint = nullptr;
        const HRESULT hr = points->NextOne(&rawPoint);
        if (FAILED(hr)) {
            EXPECT_EQ(hr, static_cast<HRESULT>(0x80120111u));
            break;
        }
        auto point = Take(rawPoint);
        HJ::Rational at{};
        EXPECT_EQ(point->GetTime(&at), S_OK);
        EXPECT_EQ(at, (HJ::Rational{seen, 1}));
        BYTE stored[8] = {};
        // A control point wants exactly its stored size: 4 bytes for a value of 8 is E_INVALIDARG
        // and copies nothing that the next check could mistake for the value.
        EXPECT_EQ(point->GetValue(4, stored), E_INVALIDARG);
        EXPECT_EQ(point->GetValue(8, stored), S_OK);
        EXPECT_EQ(std::memcmp(stored, half, 8), 0);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(points->Reset(), S_OK);
}

TEST_F(AAFEffects, PointParametersAreFoundByTheirDefinition)
{
    // The property has to be defined on the control point class before a point can carry it. It is
    // registered as a vector of parameters, the shape the lookup expects; the next test registers
    // the same identifier with a different type.
    ComPtr<IAAFClassDef> pointClass;
    ASSERT_EQ(dictionary->LookupClassDef(kAAFClassID_ControlPoint, pointClass.put()), S_OK);
    ComPtr<IAAFTypeDef> parameters;
    ASSERT_EQ(dictionary->LookupTypeDef(kAAFTypeID_ParameterVector, parameters.put()), S_OK);
    ComPtr<IAAFPropertyDef> property;
    ASSERT_EQ(pointClass->RegisterOptionalPropertyDef(KA::kPointParameterProperty, u"PointParameters",
                                                      parameters.get(), property.put()),
              S_OK);

    const aafUID_t id = {0xA1B20078, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}};
    HJ::VaryingValueIF* rawVarying = nullptr;
    HJ::ParameterIF* rawParameter = nullptr;
    ASSERT_EQ(container->CreateVaryingParameter(id, KA::kTypeInt32, L"Count", kLinearInterpolation, &rawVarying,
                                                &rawParameter),
              S_OK);
    auto varying = Take(rawVarying);
    // The parameter wrapper is not needed and is released at once; the varying value stays usable
    // through its own wrapper.
    Take(rawParameter);
    const BYTE four[4] = {4, 0, 0, 0};
    HJ::ControlPointIF* rawPoint = nullptr;
    ASSERT_EQ(container->CreateControlPoint(varying.get(), HJ::Rational{0, 1}, four, 4, &rawPoint), S_OK);
    auto point = Take(rawPoint);

    // A point without the property gives S_FALSE and leaves the out pointer alone, so a caller has
    // to compare with S_OK before it uses the pointer.
    HJ::ParameterIF* found = reinterpret_cast<HJ::ParameterIF*>(0x1);
    EXPECT_EQ(point->LookupPointParameter(kLevelParameter, &found), S_FALSE);
    EXPECT_EQ(found, reinterpret_cast<HJ::ParameterIF*>(0x1));

    // Attach a constant "Level" to the point.
    const BYTE level[8] = {1, 0, 0, 0, 3, 0, 0, 0};
    HJ::ParameterIF* rawLevel = nullptr;
    ASSERT_EQ(container->CreateRationalConstantParameter(kLevelParameter, L"Level", level, &rawLevel), S_OK);
    auto attached = Take(rawLevel);
    ComPtr<IUnknown> internalPoint, internalLevel;
    ASSERT_EQ(point->GetInternalObject(internalPoint.put()), S_OK);
    ASSERT_EQ(attached->GetInternalObject(internalLevel.put()), S_OK);
    // The list is built with the library's own types: the vector type supplies its element type,
    // that type makes a reference to the toolkit object of "Level", the reference is appended to
    // an empty vector, and the vector is set on the point. The wrappers take no part until the
    // lookup below reads it back.
    auto object = As<IAAFObject>(internalPoint.get());
    auto array = As<IAAFTypeDefVariableArray>(parameters.get());
    auto reference = ComPtr<IAAFTypeDef>();
    ASSERT_EQ(array->GetType(reference.put()), S_OK);
    ComPtr<IAAFPropertyValue> list, element;
    ASSERT_EQ(array->CreateEmptyValue(list.put()), S_OK);
    ASSERT_EQ(As<IAAFTypeDefObjectRef>(reference.get())->CreateValue(internalLevel.get(), element.put()), S_OK);
    ASSERT_EQ(array->AppendElement(list.get(), element.get()), S_OK);
    ASSERT_EQ(object->SetPropertyValue(property.get(), list.get()), S_OK);

    ASSERT_EQ(point->LookupPointParameter(kLevelParameter, &found), S_OK);
    BYTE read[8] = {};
    EXPECT_EQ(Take(found)->GetValue8(read), S_OK);
    EXPECT_EQ(std::memcmp(read, level, 8), 0);
    found = reinterpret_cast<HJ::ParameterIF*>(0x1);
    // Now the property exists and holds one parameter, but not this one. The answer is the same
    // S_FALSE as for a point without the property.
    EXPECT_EQ(point->LookupPointParameter(id, &found), S_FALSE);
    EXPECT_EQ(found, reinterpret_cast<HJ::ParameterIF*>(0x1));
}

TEST_F(AAFEffects, APointParameterPropertyOfTheWrongShapeIsRefused)
{
    ComPtr<IAAFClassDef> pointClass;
    ASSERT_EQ(dictionary->LookupClassDef(kAAFClassID_ControlPoint, pointClass.put()), S_OK);
    ComPtr<IAAFTypeDef> number;
    ASSERT_EQ(dictionary->LookupTypeDef(kAAFTypeID_UInt32, number.put()), S_OK);
    ComPtr<IAAFPropertyDef> property;
    // Registers the identifier the lookup knows, but as a plain 32-bit number instead of a vector
    // of parameters.
    ASSERT_EQ(pointClass->RegisterOptionalPropertyDef(KA::kPointParameterProperty, u"PointParameters", number.get(),
                                                      property.put()),
              S_OK);
    const aafUID_t id = {0xA1B20079, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}};
    HJ::VaryingValueIF* rawVarying = nullptr;
    HJ::ParameterIF* rawParameter = nullptr;
    ASSERT_EQ(container->CreateVaryingParameter(id, KA::kTypeInt32, L"Count", kLinearInterpolation, &rawVarying,
                                                &rawParameter),
              S_OK);
    auto varying = Take(rawVarying);
    Take(rawParameter);
    const BYTE four[4] = {4, 0, 0, 0};
    HJ::ControlPointIF* rawPoint = nullptr;
    ASSERT_EQ(container->CreateControlPoint(varying.get(), HJ::Rational{0, 1}, four, 4, &rawPoint), S_OK);
    auto point = Take(rawPoint);
    ComPtr<IUnknown> internal;
    ASSERT_EQ(point->GetInternalObject(internal.put()), S_OK);
    ComPtr<IAAFPropertyValue> value;
    const aafUInt32 seven = 7;
    ASSERT_EQ(As<IAAFTypeDefInt>(number.get())->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&seven), 4,
                                                             value.put()),
              S_OK);
    ASSERT_EQ(As<IAAFObject>(internal.get())->SetPropertyValue(property.get(), value.get()), S_OK);
    HJ::ParameterIF* found = reinterpret_cast<HJ::ParameterIF*>(0x1);
    // A property of the wrong type is an error with a code of its own, distinct from the S_FALSE
    // of a property that is merely absent. The out pointer stays untouched here too.
    EXPECT_EQ(point->LookupPointParameter(kLevelParameter, &found), static_cast<HRESULT>(0x801200D5u));
    EXPECT_EQ(found, reinterpret_cast<HJ::ParameterIF*>(0x1));
}


// ---- what the mob-chain writer makes of effects and cache sources --------------

namespace chain {

const GUID kTape = {0x7A9E0001, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID kPictureFile = {0xF11E0001, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};

// The attributes are filled before they are handed to the stream. The length of 24 has to match
// the record that Clip writes, which covers 24 frames.
HJ::IFPtr<HJ::MobChainStreamInfoIF> PictureStream(LONG id)
{
    HJ::MobChainVideoAttributesIF* video = nullptr;
    EXPECT_EQ(HJ::CreateMobChainVideoAttributes(&video), S_OK);
    auto attributes = Take(video);
    HJ::MobChainPixelFormat format;
    format.pixelKind = 2;
    format.componentWidth = 8;
    format.horizontalOrMaximum = 2;
    format.verticalSubsampling = 1;
    attributes->SetPixelFormat(format);
    attributes->SetStoredSize(64, 36, FALSE);
    attributes->SetLength(24);
    HJ::MobChainStreamInfoIF* stream = nullptr;
    EXPECT_EQ(HJ::CreateMobChainStreamInfo(&stream), S_OK);
    stream->SetKind(0);
    stream->SetStreamID(id);
    stream->SetAttributes(attributes.get());
    return Take(stream);
}

// A clip of one picture channel of `streams` streams, 24 frames at 24/1 from a
// source named `tape` (none: a clip without source name).
HJ::IFPtr<HJ::MobChainInfoIF> Clip(int streams, const wchar_t* tape)
{
    HJ::MobChainInfoIF* made = nullptr;
    EXPECT_EQ(HJ::CreateMobChainInfo(&made), S_OK);
    auto info = Take(made);
    info->SetClipName(L"A001C003");
    // Leaving the tape name unset is what makes the writer produce a cache mob as the source of
    // the clip.
    if (tape)
        info->SetTapeName(tape);
    info->SetHeaderString(L"Project");
    info->SetClipEditRate({24, 1}, FALSE);
    info->SetSourceTimecodeRate({24, 1}, FALSE);
    HJ::MobChainChannelInfoIF* rawChannel = nullptr;
    EXPECT_EQ(HJ::CreateMobChainChannelInfo(&rawChannel), S_OK);
    auto picture = Take(rawChannel);
    picture->SetChannelNumber(1);
    picture->SetEditRate(24, 1);
    // Stream numbers start at 1. With two streams the writer makes a composition that keys one
    // over the other.
    for (int i = 1; i <= streams; ++i)
        picture->AddStream(PictureStream(i).get());
    info->AddPictureChannel(picture.get());
    // Describes the whole clip as one record: 24 frames beginning at 86400, which at 24 frames a
    // second is 3600 seconds, or one hour. It is then packed into a buffer of kSourceRecordSize
    // bytes, because the channel takes its items as raw records.
    HJ::SourceRecord r;
    r.length = 24;
    r.sourceUMID = HJ::MobID(kTape);
    r.name = L"Video00";
    r.sourceStart = 86400;
    r.fileUMID = HJ::MobID(kPictureFile);
    std::vector<BYTE> bytes(HJ::kSourceRecordSize);
    EXPECT_EQ(HJ::WriteSourceRecord(r, bytes.data()), S_OK);
    EXPECT_EQ(info->AddChannelItem(bytes.data(), 1), S_OK);
    return info;
}

// Returns the writer's status without judging it, so that the test can assert it; creating the
// writer itself is checked here.
HRESULT Write(HJ::MobChainInfoIF* info, HJ::ContainerIF* container)
{
    HJ::BaseMobChainIF* raw = nullptr;
    EXPECT_EQ(HJ::CreateBaseMobChain(&raw), S_OK);
    auto writer = Take(raw);
    writer->SetMobChainInfo(info);
    return writer->WriteMobChain(container, 0, nullptr, 0);
}

// The file's mobs of one kind, as the container wraps them.
std::vector<HJ::IFPtr<HJ::MobIF>> MobsOfKind(HJ::ContainerIF* container, LONG kind)
{
    std::list<HJ::MobID> ids;
    EXPECT_EQ(container->GetMobIDs(&ids, 0), S_OK);
    // Mobs that cannot be wrapped or give no kind are passed over silently, so the tests assert
    // the size of the result before taking the first element.
    std::vector<HJ::IFPtr<HJ::MobIF>> found;
    for (const auto& id : ids) {
        HJ::MobIF* raw = nullptr;
        if (FAILED(container->GetMob(id, &raw)))
            continue;
        auto mob = Take(raw);
        LONG own = -1;
        if (SUCCEEDED(mob->GetMobKind(&own)) && own == kind)
            found.push_back(mob);
    }
    return found;
}

HJ::IFPtr<HJ::OperationGroupIF> EffectOf(HJ::MobIF* composition)
{
    // Looks at the first slot alone and at its segment as a whole. The result is empty if that
    // segment is not an operation group.
    HJ::EnumSlotsIF* rawSlots = nullptr;
    EXPECT_EQ(composition->GetSlots(&rawSlots), S_OK);
    auto slots = Take(rawSlots);
    HJ::SlotIF* rawSlot = nullptr;
    EXPECT_EQ(slots->NextOne(&rawSlot), S_OK);
    auto slot = Take(rawSlot);
    HJ::SegmentIF* rawSegment = nullptr;
    EXPECT_EQ(slot->GetSegment(&rawSegment), S_OK);
    return AskFor(Take(rawSegment).get());
}

} // namespace chain

TEST_F(AAFEffects, TheWriterKeysFillOverMatteAndTheSavedFileSaysSo)
{
    ASSERT_EQ(chain::Write(chain::Clip(2, L"A001").get(), container.get()), S_OK);
    // The dictionary belongs to the file about to be closed, so its reference is given up first.
    dictionary.reset();
    ASSERT_EQ(container->Close(), S_OK);
    container = OpenContainerOn(storage.get(), 1);

    auto compositions = chain::MobsOfKind(container.get(), 4);
    ASSERT_EQ(compositions.size(), 1u);
    auto effect = chain::EffectOf(compositions[0].get());
    ASSERT_TRUE(effect);
    LONG number = 0;
    EXPECT_EQ(effect->GetEffectNumber(&number), S_OK);
    EXPECT_EQ(number, 153);
    std::wstring name;
    EXPECT_EQ(effect->GetEffectName(&name), S_OK);
    EXPECT_EQ(name, L"MatteKey");
    ULONG inputs = 0;
    EXPECT_EQ(effect->CountInputSegments(&inputs), S_OK);
    EXPECT_EQ(inputs, 3u);
    EXPECT_TRUE(effect->IsAlphaMatteKey());

    // Fill and matte of the same master, but the matte on track 3 or of another length: no key.
    HJ::SegmentIF* rawFill = nullptr;
    // Input 1 of the written effect is the fill. Its position is taken as a pattern for the keys
    // built below, which have two inputs, fill and matte, where the written effect has three.
    ASSERT_EQ(effect->GetInputSegmentAt(1, &rawFill), S_OK);
    auto fill = Ask<HJ::SourceClipIF>(Take(rawFill).get(), HJ::IID_SourceClipIF);
    ASSERT_TRUE(fill);
    HJ::SourcePosition position;
    ASSERT_EQ(fill->GetSourcePosition(&position), S_OK);
    // Released in a statement of its own, because a plain assignment would open the new container
    // while the old one still held the same storage.
    container = nullptr;
    container = OpenContainerOn(storage.get(), 2);
    const struct {
        const char* name;
        ULONG matteTrack;
        LONGLONG matteLength;
    } cases[] = {{"matte on track 3", 3, 24}, {"matte of another length", 2, 23}, {"both as written", 2, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = Group(153);
        HJ::SourceClipIF* rawClip = nullptr;
        ASSERT_EQ(container->CreateSourceClip(0, 24, position, &rawClip), S_OK);
        ASSERT_EQ(key->AppendInputSegment(Take(rawClip).get()), S_OK);
        // The matte starts as a copy of the fill's position, so it refers to the same master, and
        // just the track is changed. This leaves track and length as the two things that can spoil
        // the key.
        HJ::SourcePosition matte = position;
        matte.slotID = c.matteTrack;
        ASSERT_EQ(container->CreateSourceClip(0, c.matteLength, matte, &rawClip), S_OK);
        ASSERT_EQ(key->AppendInputSegment(Take(rawClip).get()), S_OK);
        // Read back from a composition of its own, as a walk meets it.
        HJ::CompositionMobIF* rawComposition = nullptr;
        ASSERT_EQ(container->CreateCompositionMob(&rawComposition), S_OK);
        auto composition = Take(rawComposition);
        HJ::TimelineSlotIF* rawSlot = nullptr;
        ASSERT_EQ(container->CreateTimelineSlot(HJ::Rational{24, 1}, 0, &rawSlot), S_OK);
        auto slot = Take(rawSlot);
        ASSERT_EQ(slot->AppendComponent(key.get()), S_OK);
        ASSERT_EQ(composition->AppendSlot(slot.get()), S_OK);
        auto read = chain::EffectOf(composition.get());
        ASSERT_TRUE(read);
        // Track 2 with the fill's length of 24 is a matte key; track 3, or a length of 23, is not,
        // although the operation is the matte key in all three cases.
        EXPECT_EQ(read->IsAlphaMatteKey(), c.matteTrack == 2 && c.matteLength == 24);
    }
}

TEST_F(AAFEffects, AClipWithoutSourceNameGetsACacheMobThatKeepsItsSettings)
{
    auto clip = chain::Clip(1, nullptr);
    // The three general cache settings of the clip come back under other names: value 1 as the
    // processing resolution, value 2 as the precision match mode and the flag as export. Distinct
    // numbers show that they are not exchanged on the way.
    clip->SetCacheValue1(5);
    clip->SetCacheValue2(6);
    clip->SetCacheFlag(TRUE);
    ASSERT_EQ(chain::Write(clip.get(), container.get()), S_OK);
    dictionary.reset();
    ASSERT_EQ(container->Close(), S_OK);
    container = OpenContainerOn(storage.get(), 1);

    auto caches = chain::MobsOfKind(container.get(), 5);
    ASSERT_EQ(caches.size(), 1u);
    auto cache = Ask<HJ::CacheMobIF>(caches[0].get(), HJ::IID_CacheMobIF);
    ASSERT_TRUE(cache);
    HJ::CacheDescriptorIF* rawDescriptor = nullptr;
    ASSERT_EQ(cache->GetCacheDescriptor(&rawDescriptor), S_OK);
    auto descriptor = Take(rawDescriptor);
    ASSERT_TRUE(descriptor);
    // Three values read through the mob and the same three through its descriptor, in the same
    // order, so the expected list repeats itself: 5, 6, 1 and again 5, 6, 1.
    ULONG through[6] = {};
    EXPECT_EQ(cache->GetProcessingResolution(&through[0]), S_OK);
    EXPECT_EQ(cache->GetPrecisionMatchMode(&through[1]), S_OK);
    EXPECT_EQ(cache->GetExport(&through[2]), S_OK);
    EXPECT_EQ(descriptor->GetProcessingResolution(&through[3]), S_OK);
    EXPECT_EQ(descriptor->GetPrecisionMatchMode(&through[4]), S_OK);
    EXPECT_EQ(descriptor->GetExport(&through[5]), S_OK);
    const ULONG expected[6] = {5, 6, 1, 5, 6, 1};
    EXPECT_TRUE(std::equal(std::begin(through), std::end(through), std::begin(expected)));

    // Preparing the reopened file's dictionary again adds nothing.
    auto reopened = DictionaryOfContainer(dynamic_cast<KA::Container*>(container.get()));
    ComPtr<IAAFClassDef> cacheClass;
    ASSERT_EQ(reopened->LookupClassDef(KA::kCacheDescriptorClass, cacheClass.put()), S_OK);
    // A successful return would not show whether properties were added a second time, so the
    // property definitions of the class are counted before and after.
    aafUInt32 before = 0, after = 0;
    ASSERT_EQ(cacheClass->CountPropertyDefs(&before), S_OK);
    EXPECT_EQ(KA::RegisterCacheDescriptorClass(reopened.get()), S_OK);
    ASSERT_EQ(cacheClass->CountPropertyDefs(&after), S_OK);
    EXPECT_EQ(before, after);
    EXPECT_EQ(KA::RegisterCacheDescriptorClass(nullptr), E_POINTER);
}

TEST_F(AAFEffects, CacheSettingsStartAtZeroAndForwardThroughTheMob)
{
    HJ::CacheMobIF* rawMob = nullptr;
    ASSERT_EQ(container->CreateCacheMob(&rawMob, L"Project"), S_OK);
    auto mob = Take(rawMob);
    LONG kind = 0;
    EXPECT_EQ(mob->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 5);
    // The 9 shows that the zero was really written, as a freshly made cache mob must report 0 and
    // not leave the value alone.
    ULONG value = 9;
    EXPECT_EQ(mob->GetExport(&value), S_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(mob->SetExport(1), S_OK);
    HJ::CacheDescriptorIF* rawDescriptor = nullptr;
    ASSERT_EQ(mob->GetCacheDescriptor(&rawDescriptor), S_OK);
    // The value was set through the mob and is read through the descriptor: the mob keeps no copy
    // of its own but passes the call on.
    EXPECT_EQ(Take(rawDescriptor)->GetExport(&value), S_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(mob->GetExport(nullptr), E_POINTER);

    HJ::CacheDescriptorIF* rawFree = nullptr;
    ASSERT_EQ(container->CreateCacheDescriptor(HJ::Rational{25, 1}, 10, &rawFree), S_OK);
    auto free = Take(rawFree);
    value = 9;
    EXPECT_EQ(free->GetPrecisionMatchMode(&value), S_OK);
    EXPECT_EQ(value, 0u);
    // A descriptor of the import class without the extension is no cache descriptor.
    auto import = CreateIn<IAAFEssenceDescriptor>(dictionary.get(), kAAFClassID_ImportDescriptor);
    EXPECT_FALSE(KA::IsCacheDescriptor(import.get()));
    ComPtr<IUnknown> internal;
    ASSERT_EQ(free->GetInternalObject(internal.put()), S_OK);
    EXPECT_TRUE(KA::IsCacheDescriptor(internal.get()));
    // A cache descriptor's owner must be a file source mob.
    HJ::MasterMobIF* rawMaster = nullptr;
    ASSERT_EQ(container->CreateMasterMob(&rawMaster), S_OK);
    auto master = Take(rawMaster);
    HJ::CacheDescriptorIF* rawOther = nullptr;
    ASSERT_EQ(KA::CacheDescriptor::CreateInstance(HJ::IID_CacheDescriptorIF, reinterpret_cast<void**>(&rawOther)),
              S_OK);
    // The descriptor itself is a real one; the master mob offered as its owner is what makes the
    // call fail.
    EXPECT_EQ(Take(rawOther)->InitializeForMob(internal.get(), master.get(), container.get()), E_NOINTERFACE);

    // A cache mob whose initialisation never ran has no descriptor to forward to.
    HJ::CacheMobIF* rawBare = nullptr;
    ASSERT_EQ(KA::CacheMob::CreateInstance(HJ::IID_CacheMobIF, reinterpret_cast<void**>(&rawBare)), S_OK);
    EXPECT_EQ(Take(rawBare)->SetProcessingResolution(3), E_UNEXPECTED);
}


TEST_F(AAFEffects, InputsAreUnwrappedOnlyBelowAMobWithAnApplicationCode)
{
    // A key whose one input is a sequence of one scope reference.
    auto keyOverScope = [this] {
        // A new key is built on each call, so the cases below do not share segments. The sequence
        // holds a single scope reference of length 10, which is the thing that may be given out in
        // its place.
        auto key = Group(153);
        HJ::SequenceIF* rawSequence = nullptr;
        EXPECT_EQ(container->CreateSequence(0, &rawSequence), S_OK);
        auto sequence = Take(rawSequence);
        HJ::ScopeRefIF* rawScope = nullptr;
        EXPECT_EQ(container->CreateScopeRef(0, 10, 1, 1, &rawScope), S_OK);
        EXPECT_EQ(sequence->AppendComponent(Take(rawScope).get()), S_OK);
        EXPECT_EQ(key->AppendInputSegment(sequence.get()), S_OK);
        return key;
    };
    // Outside any mob the application code is 0: the sequence stays.
    HJ::SegmentIF* rawInput = nullptr;
    ASSERT_EQ(keyOverScope()->GetInputSegmentAt(0, &rawInput), S_OK);
    EXPECT_TRUE(Ask<HJ::SequenceIF>(Take(rawInput).get(), HJ::IID_SequenceIF));

    const struct {
        LONG usage;
        bool unwrapped;
    } cases[] = {{0, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        HJ::CompositionMobIF* rawComposition = nullptr;
        ASSERT_EQ(container->CreateCompositionMob(&rawComposition), S_OK);
        auto composition = Take(rawComposition);
        // Set before the effect is read back, because reading the input depends on the code of the
        // mob the group was reached through.
        ASSERT_EQ(composition->SetMobUsage(c.usage), S_OK);
        HJ::TimelineSlotIF* rawSlot = nullptr;
        ASSERT_EQ(container->CreateTimelineSlot(HJ::Rational{24, 1}, 0, &rawSlot), S_OK);
        auto slot = Take(rawSlot);
        ASSERT_EQ(slot->AppendComponent(keyOverScope().get()), S_OK);
        ASSERT_EQ(composition->AppendSlot(slot.get()), S_OK);
        auto read = chain::EffectOf(composition.get());
        ASSERT_TRUE(read);
        ASSERT_EQ(read->GetInputSegmentAt(0, &rawInput), S_OK);
        auto input = Take(rawInput);
        EXPECT_EQ(static_cast<bool>(Ask<HJ::ScopeRefIF>(input.get(), HJ::IID_ScopeRefIF)), c.unwrapped);
    }
}

TEST_F(AAFEffects, AGroupOfAnOperationTheReaderDoesNotDefineStillWraps)
{
    const aafUID_t dissolve = {0x0C3BEA40, 0xFC05, 0x11D2, {0x8A, 0x29, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}};
    HJ::CompositionMobIF* rawComposition = nullptr;
    ASSERT_EQ(container->CreateCompositionMob(&rawComposition), S_OK);
    auto composition = Take(rawComposition);
    HJ::TimelineSlotIF* rawSlot = nullptr;
    ASSERT_EQ(container->CreateTimelineSlot(HJ::Rational{24, 1}, 0, &rawSlot), S_OK);
    auto slot = Take(rawSlot);
    ASSERT_EQ(slot->AppendComponent(GroupOf(dissolve).get()), S_OK);
    ASSERT_EQ(composition->AppendSlot(slot.get()), S_OK);
    // The remaining wrappers into the file are released together with the dictionary before the
    // container is closed.
    composition = nullptr;
    slot = nullptr;
    dictionary.reset();
    ASSERT_EQ(container->Close(), S_OK);
    // The reader defines only the operations the layer writes itself.
    container = OpenContainerOn(storage.get(), 1);
    auto compositions = chain::MobsOfKind(container.get(), 4);
    ASSERT_EQ(compositions.size(), 1u);
    auto effect = chain::EffectOf(compositions[0].get());
    ASSERT_TRUE(effect);
    LONG number = 77;
    // The group can still be wrapped and reached through its slot, but asking for its number fails
    // and leaves the 77 in place. Calls that do not need the operation definition go on working:
    // the inputs are counted as 0.
    EXPECT_TRUE(FAILED(effect->GetEffectNumber(&number)));
    EXPECT_EQ(number, 77);
    ULONG inputs = 9;
    EXPECT_EQ(effect->CountInputSegments(&inputs), S_OK);
    EXPECT_EQ(inputs, 0u);
    EXPECT_FALSE(effect->IsAlphaMatteKey());
}

} // namespace
