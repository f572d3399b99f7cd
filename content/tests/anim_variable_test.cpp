// The animatable variable made through the module: creation by either class
// identifier (also aggregated), keys and their tolerances, clamped values,
// temporary values with the temporary-value manager, the saved chunk and the
// older ones, batched announcements, clipboard ranges with the paste
// settings, the output aliases, the graph requests, and the film log curves'
// evaluator and key sampling run on the variable.
#include "undo_test_support.h"

#include <dovrik/anim_variable.h>

#include <corbel/alias_enumerator.h>
#include <corbel/dpx_curves.h>
#include <corbel/expression_links.h>
#include <corbel/graph_connections.h>
#include <corbel/stream_helper.h>
#include <corbel/variables.h>
#include <platform/gdi.h>
#include <platform/storage.h>

#include <rask/fcurve.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

using platform::ComPtr;

// Declared here so that the aggregation test can take the class factory itself and pass an outer
// object to CreateInstance. The helper used by Make takes no outer.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace anim_variable_test {

// Counts the announcements a variable sends it, with the senders.
class VarSink final : public dovrik_test::StackUnknown<IKQVarNotifySink, IID_IKQVarNotifySink> {
public:
    STDMETHODIMP VarChanged(REFGUID key, IUnknown* sender) override
    {
        ++calls;
        lastKey = key;
        lastSender = sender;
        // Leaves from inside the announcement, so the variable has to cope with its sink list
        // changing while it is walking it.
        if (unadviseFrom)
            unadviseFrom->UnadviseVarSink(this);
        return S_OK;
    }
    int calls = 0;
    GUID lastKey = GUID_NULL;
    // Held without a reference and used for comparing addresses; do not call through it after the
    // announcement.
    IUnknown* lastSender = nullptr;
    IKQVarDoubleToDouble2* unadviseFrom = nullptr;
};

// Counts the curve changes a component is told of.
class CurveSink final : public dovrik_test::StackUnknown<IKqAnimNotifySink, IID_IKqAnimNotifySink> {
public:
    STDMETHODIMP OnAnimChanged(IUnknown*, LONG dispid) override
    {
        ++calls;
        lastDispid = dispid;
        return S_OK;
    }
    int calls = 0;
    long lastDispid = 0;
};

// Counts property changes.
class PropertySink final : public dovrik_test::StackUnknown<IKQPropertyNotifySink, IID_IKQPropertyNotifySink> {
public:
    STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return S_OK; }
    // Records the identifier and ignores the value, so a test has to read the value back through
    // GetValue.
    STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        ++calls;
        last = id;
        return S_OK;
    }
    STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override { return S_OK; }
    STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override { return S_OK; }
    STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return S_OK; }
    int calls = 0;
    GUID last = GUID_NULL;
};

// An object that aggregates a variable and forwards everything else to it.
class Outer final : public IUnknown {
public:
    // Answers IUnknown with itself, which makes this object the identity of the whole aggregate.
    // Other interfaces come from the inner unknown, which must answer on its own and not ask the
    // outer again, or the two would call each other forever.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // A plain count with no deletion at zero, because the object lives on the test's stack. It
    // starts at 1 for the stack's own hold, so a balanced test ends at 1 again.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ComPtr<IUnknown> inner;
    ULONG refs = 1;
};

// {C0DE0080-0000-4000-8000-000000000001}
DEFINE_GUID(kSinkKey, 0xC0DE0080, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {C0DE0080-0000-4000-8000-000000000002}
DEFINE_GUID(kPropertyId, 0xC0DE0080, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

// The size is asked for first and the write must then fill exactly that many bytes. A curve whose
// announced and written sizes differ fails here, before its buffer gets into a chunk.
std::vector<BYTE> BufferOf(const RaskBaseFCurve& curve)
{
    std::vector<BYTE> bytes(curve.GetBufferSize());
    EXPECT_EQ(curve.WriteToBuffer(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// Reads the whole stream whatever its position was, and rewinds it afterwards. Callers rely on
// that second rewind: the save test loads from the same stream straight after measuring it.
std::vector<BYTE> BytesOf(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return bytes;
}

// The returned pointer owns the stream. Passing StreamOf(bytes).get() straight to Load works
// because the temporary lives until the end of the full expression.
ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
    return stream;
}

// A chunk of the given version with the fields that version holds, a curve
// buffer (may be empty) and a parameter identity.
std::vector<BYTE> Chunk(ULONG version, const std::vector<BYTE>& curve, ULONG propertyWord = 0, bool identity = true)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    CKQStreamHelper h(stream.get());
    h.ChunkWriteOpen(KQVAR_CHUNK_ID, version);
    h.PutUInt32(7); // state word
    // The oldest layout has one more word here. Its conspicuous value would turn up in the start
    // time if a loader failed to skip it.
    if (version < KQVAR_VERSION_2010)
        h.PutUInt32(0xDEADBEEF);
    // Global start and duration; the test of the older versions reads 1.5 and 4.0 back through
    // GetGlobalTimeSpan.
    h.PutDouble(1.5);
    h.PutDouble(4.0);
    h.PutUInt16(0);
    // Two further doubles that exist in this version alone. A loader that does not step over them
    // would look for the curve 16 bytes too early.
    if (version == KQVAR_VERSION_0010) {
        h.PutDouble(99.0);
        h.PutDouble(98.0);
    }
    // The property identifier grew with the versions: absent at first, then this single word, then
    // the full GUID written below. The two conditions exclude each other, so a chunk carries one
    // form at most.
    if (version == KQVAR_VERSION_2010)
        h.PutUInt32(propertyWord);
    if (version >= KQVAR_VERSION_3010)
        h.PutGUID(GUID_NULL);
    // Without a curve nothing is written in its place, not even a zero length. The loader has to
    // tell from what is left in the chunk that no curve follows.
    if (!curve.empty())
        h.PutUByteArray(curve.data(), static_cast<ULONG>(curve.size()));
    // Leaving the identity out makes the curve body the last thing in the chunk. A shortened body
    // then really runs into the chunk's end instead of borrowing its missing bytes from the
    // identity.
    if (identity)
        h.PutGUID(GUID_NULL);
    h.ChunkWriteClose();
    EXPECT_EQ(h.GetStatus(), S_OK);
    return BytesOf(stream.get());
}

class AnimVariable : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
    }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one. After a failed creation the caller gets a null pointer and
    // carries on, so tests that dereference it depend on creation having worked.
    static ComPtr<IKQVarDoubleToDouble2> Make(REFCLSID clsid = CLSID_KQVarDoubleToDouble)
    {
        ComPtr<IKQVarDoubleToDouble2> variable;
        EXPECT_EQ(KQCoCreateInstance(clsid, IID_IKQVarDoubleToDouble2, variable.put_void()), S_OK);
        return variable;
    }
    // A standard linear curve with keys 0 -> 0 and 10 -> 100.
    static ComPtr<IKQVarDoubleToDouble2> Ramp()
    {
        ComPtr<IKQVarDoubleToDouble2> variable = Make();
        // The curve has to exist before the first key, since SetKeyEx on a variable without one
        // answers E_UNEXPECTED. The finished ramp is worth ten times the time, so 5 gives 50 and
        // 2.5 gives 25; many expectations below rest on this.
        EXPECT_EQ(variable->CreateStdCurve(0.0, FSK_Linear, L"Ramp"), S_OK);
        EXPECT_EQ(variable->SetKeyEx(0.0, 0.0, 0.0, FALSE, nullptr), S_OK);
        EXPECT_EQ(variable->SetKeyEx(10.0, 100.0, 0.0, FALSE, nullptr), S_OK);
        return variable;
    }
    // The returned pointer holds its own reference, so a face can be used within one expression or
    // kept for longer than the pointer it was asked from.
    template <class Face> static ComPtr<Face> As(IUnknown* object, REFIID iid)
    {
        ComPtr<Face> face;
        EXPECT_EQ(object->QueryInterface(iid, face.put_void()), S_OK);
        return face;
    }
    // Reads what a client would see, with a temporary value and the value range applied. To see
    // the permanent curve beneath a temporary value, use Eval with FALSE instead. The starting -1
    // shows up if the call reports success without writing a value.
    static double At(IKQVarDoubleToDouble2* variable, double t)
    {
        double value = -1.0;
        EXPECT_EQ(variable->GetValueAt(t, &value), S_OK);
        return value;
    }
    // Starts at -1 so that a count left unwritten cannot pass for an empty curve. Not for
    // variables without a curve, where GetNumKeys fails and so does the expectation.
    static LONG Keys(IKQVarDoubleToDouble2* variable)
    {
        LONG count = -1;
        EXPECT_EQ(variable->GetNumKeys(&count), S_OK);
        return count;
    }
    // Writes a user setting that the variable looks up for itself. A failed ASSERT leaves this
    // helper and not the calling test, so the test would go on with the old setting.
    void SetLong(const wchar_t* name, long value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetValue(name, &v)));
    }
    // Collects the content identifiers over a span wide enough for the keys used here, ignoring
    // the times that come with them. Asking also has a side effect: the variable remembers the
    // rate and takes its frame length from it for tolerance -1.
    static std::vector<GUID> Aliases(IUnknown* variable, double rate)
    {
        auto aliases = As<IKQGraphDataAliases2>(variable, IID_IKQGraphDataAliases2);
        ComPtr<IKQEnumGraphDataAliases> list;
        EXPECT_EQ(aliases->GetOutputAliasesAtRate(0, -1e6, 1e6, rate, list.put()), S_OK);
        std::vector<GUID> ids;
        tagKQGRAPHDATAALIAS alias{};
        ULONG fetched = 0;
        while (list && list->Next(1, &alias, &fetched) == S_OK && fetched == 1)
            ids.push_back(alias.idContent);
        return ids;
    }
};

TEST_F(AnimVariable, EitherClassIdentifierMakesAVariableWithoutCurve)
{
    for (const GUID* clsid : {&CLSID_KQVarDoubleToDouble, &CLSID_KQVarDoubleToDoubleOld}) {
        ComPtr<IKQVarDoubleToDouble2> variable = Make(*clsid);
        ASSERT_TRUE(variable);
        double value = 0.0;
        // No curve is an error for a reader, not a value of zero.
        EXPECT_EQ(variable->GetValueAt(0.0, &value), E_FAIL);
        auto persist = As<IPersistStream>(variable.get(), IID_IPersistStream);
        CLSID id{};
        EXPECT_EQ(persist->GetClassID(&id), S_OK);
        // Both identifiers report the current one, so a variable made through the old identifier
        // is stored under the new.
        EXPECT_EQ(id, CLSID_KQVarDoubleToDouble);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        // The interfaces a host asks for, checked for both identifiers because each one is a
        // separate way into the module.
        for (const IID* iid : {&IID_IKQVar, &IID_IFCurve, &IID_IKQFCurveInfo, &IID_IKQTemporaryValue,
                               &IID_IKQGraphDataAliases, &IID_IKQProperties, &IID_IKQMediaNode, &IID_IKQInnerUnknown})
            EXPECT_TRUE(As<IUnknown>(variable.get(), *iid)) << "face missing";
        auto node = As<IKQMediaNode>(variable.get(), IID_IKQMediaNode);
        ComPtr<IUnknown> port;
        EXPECT_EQ(node->FindMediaPort(L"Animation Output", IID_IUnknown, port.put_void()), S_OK);
    }
}

TEST_F(AnimVariable, AggregatedVariableAnswersThroughItsOuterAndClonesThroughIt)
{
    Outer outer;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQVarDoubleToDouble, IID_IClassFactory, factory.put_void()), S_OK);
    // COM allows only IUnknown to be asked for when an outer is given. What comes back is the
    // variable's own unknown, which the outer keeps for forwarding and which decides how long the
    // variable lives.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.put_void()), S_OK);
    auto variable = As<IKQVarDoubleToDouble2>(&outer, IID_IKQVarDoubleToDouble2);
    ComPtr<IUnknown> identity;
    // Asking a face of the variable for IUnknown must lead to the outer; otherwise the aggregate
    // would have two identities and comparing objects by IUnknown would fail.
    ASSERT_EQ(variable->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
    // This pointer counts on the outer, so it has to go before the reference count is checked at
    // the end of the test.
    identity.reset();
    ASSERT_EQ(variable->CreateStdCurve(3.0, FSK_Cubic, nullptr), S_OK);

    // The outer hands the cloning face on to the variable: the copy stands alone.
    ComPtr<IKQVarDoubleToDouble2> copy;
    ASSERT_EQ(variable->Clone(IID_IKQVarDoubleToDouble2, copy.put_void()), S_OK);
    ComPtr<IUnknown> copyIdentity;
    ASSERT_EQ(copy->QueryInterface(IID_IUnknown, copyIdentity.put_void()), S_OK);
    EXPECT_NE(copyIdentity.get(), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(At(copy.get(), 0.0), 3.0);
    // The order matters: the face goes first, then the inner unknown that keeps the variable
    // alive. The other way round, this pointer would be left on a destroyed object. A count of 1
    // afterwards also shows that the copy, still alive here, holds nothing of the outer.
    variable.reset();
    outer.inner.reset();
    EXPECT_EQ(outer.refs, 1u);
}

TEST_F(AnimVariable, ClonesCarryCurveRangeAndNameButNoTemporaryValueForKind2)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    ASSERT_EQ(variable->SetValueRange(-5.0, 50.0), S_OK);
    auto temporary = As<IKQTemporaryValue>(variable.get(), IID_IKQTemporaryValue);
    // The ramp is worth 50 at time 5, so a value of 7 there tells a copy with the temporary value
    // from one without it.
    ASSERT_EQ(temporary->SetTempValue(5.0, 7.0, 0.0, nullptr), S_OK);

    ComPtr<IKQVarDoubleToDouble2> live, permanent;
    // The last argument chooses what is copied: 1 takes the variable as it stands, temporary value
    // included, and 2 takes the permanent curve. Time 5 therefore reads 7 in the first copy and 50
    // in the second.
    ASSERT_EQ(variable->CloneVariable(IID_IKQVarDoubleToDouble2, live.put_void(), 1), S_OK);
    ASSERT_EQ(variable->CloneVariable(IID_IKQVarDoubleToDouble2, permanent.put_void(), 2), S_OK);
    EXPECT_EQ(At(live.get(), 5.0), 7.0);
    EXPECT_EQ(At(permanent.get(), 5.0), 50.0); // 50 clamped to the copied range
    EXPECT_EQ(At(permanent.get(), 2.0), 20.0);
    // The first field says which information is wanted. The name comes back in memory that the
    // caller has to free with CoTaskMemFree.
    tagKQVARINFO info{KQVARINFO_TYPE, nullptr, 0};
    ASSERT_EQ(live->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.pszName, L"Ramp");
    CoTaskMemFree(info.pszName);
    EXPECT_EQ(temporary->RemoveTempValue(nullptr), S_OK);
}

TEST_F(AnimVariable, KeysWithEachToleranceAndClampedValues)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Make();
    // 4 is not an interpolation. The refused call leaves the variable without a curve, which is
    // why the next line gets E_UNEXPECTED for its key.
    ASSERT_EQ(variable->CreateStdCurve(0.0, 4, nullptr), E_INVALIDARG);
    ASSERT_EQ(variable->SetKeyEx(0.0, 1.0, 0.0, FALSE, nullptr), E_UNEXPECTED);
    ASSERT_EQ(variable->CreateStdCurve(2.0, FSK_Linear, nullptr), S_OK);
    double value = 0.0;
    // Works while the curve has no keys. Further down the same call fails, because by then the
    // value depends on the time.
    EXPECT_EQ(variable->GetConstantValue(&value), S_OK);
    EXPECT_EQ(value, 2.0);

    // Tolerance 0: keys exactly at their times.
    EXPECT_EQ(variable->SetKeyEx(1.0, 10.0, 0.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(variable->SetKeyEx(1.0, 10.0, 0.0, FALSE, nullptr), S_OK); // unchanged, still S_OK
    EXPECT_EQ(variable->SetKeyEx(2.0, 20.0, 0.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(Keys(variable.get()), 2);
    EXPECT_EQ(variable->IsKeyAt(1.0, 0.0), S_OK);
    EXPECT_EQ(variable->IsKeyAt(1.01, 0.0), S_FALSE);

    // Tolerance d merges the keys of [t - d, t + d) into one at t.
    EXPECT_EQ(variable->SetKeyEx(1.05, 30.0, 0.1, FALSE, nullptr), S_OK);
    EXPECT_EQ(Keys(variable.get()), 2);
    EXPECT_EQ(variable->IsKeyAt(1.05, 0.0), S_OK);
    EXPECT_EQ(variable->IsKeyAt(1.0, 0.0), S_FALSE);

    // Tolerance -1: the frame around t (25 frames a second once the alias rate says so).
    Aliases(variable.get(), 25.0);
    // 2.0 and 2.01 share a frame, so the old key is replaced and the count stays at 2. The new key
    // keeps its exact time: it is found from 2.0 with the frame tolerance, but not with tolerance
    // 0.
    EXPECT_EQ(variable->SetKeyEx(2.01, 40.0, -1.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(Keys(variable.get()), 2);
    EXPECT_EQ(variable->IsKeyAt(2.0, -1.0), S_OK);
    EXPECT_EQ(variable->IsKeyAt(2.0, 0.0), S_FALSE);
    // Unlike SetKeyEx above, a step key set with the frame tolerance moves to the frame's time, so
    // asking for 3.01 gives a key at exactly 3.0. It keeps two values, one for each side of the
    // jump.
    EXPECT_EQ(variable->SetStepKey(3.01, 1.0, 2.0, -1.0, nullptr), S_OK);
    EXPECT_EQ(variable->IsKeyAt(3.0, 0.0), S_OK);
    double left = 0.0, right = 0.0;
    EXPECT_EQ(variable->GetKeyValues(3.0, &left, &right), S_OK);
    EXPECT_EQ(left, 1.0);
    EXPECT_EQ(right, 2.0);

    // Values are clamped to the range; a reversed range is refused.
    EXPECT_EQ(variable->SetValueRange(0.0, 35.0), S_OK);
    // The key at 2.01 holds 40 and reads as 35. At -100 the curve holds the value of its first
    // key, 30, which is within the range and passes unchanged.
    EXPECT_EQ(At(variable.get(), 2.01), 35.0);
    EXPECT_EQ(At(variable.get(), -100.0), 30.0);
    // S_FALSE is a success code, so a caller testing with SUCCEEDED does not notice the refusal.
    // The old range stays in force, as the upper limit read back shows.
    EXPECT_EQ(variable->SetValueRange(5.0, 1.0), S_FALSE);
    double low = 0.0, high = 0.0;
    EXPECT_EQ(variable->GetValueRange(&low, &high), S_OK);
    EXPECT_EQ(high, 35.0);
    EXPECT_EQ(variable->GetConstantValue(&value), E_FAIL);

    EXPECT_EQ(variable->RemoveKey(3.0, 0.0, nullptr), S_OK);
    // The two removals report nothing to remove differently: a single missing key is a failure,
    // while clearing a curve that is already empty is S_FALSE.
    EXPECT_EQ(variable->RemoveKey(3.0, 0.0, nullptr), E_FAIL);
    EXPECT_EQ(variable->RemoveAllKeys(nullptr), S_OK);
    EXPECT_EQ(variable->RemoveAllKeys(nullptr), S_FALSE);
}

TEST_F(AnimVariable, CreationDefaultsComeFromTheUserSettings)
{
    // Both settings have to be in place before the keys are made, because SetKey takes the
    // interpolation and the tangent type from them. SetKeyEx, used elsewhere, gets its
    // interpolation from the curve instead.
    SetLong(kKQKeyInsertionType, FSK_Constant);
    SetLong(kKQKeyTangentTypeAtCreation, 2);
    ComPtr<IKQVarDoubleToDouble2> variable = Make();
    ASSERT_EQ(variable->CreateStdCurve(0.0, FSK_Linear, nullptr), S_OK);
    ASSERT_EQ(variable->SetKey(0.0, 0.0, 0.0, nullptr), S_OK);
    ASSERT_EQ(variable->SetKey(10.0, 10.0, 0.0, nullptr), S_OK);
    // The segment leaving the first key holds its value.
    EXPECT_EQ(At(variable.get(), 5.0), 0.0);
    BOOL flat = FALSE;
    // The tangent setting shows up on the key as constraint 64. One constraint is asked for at a
    // time, so 3, which has two bits set, is refused.
    EXPECT_EQ(variable->GetKeyConstraint(0.0, 64, &flat, 0.0), S_OK);
    EXPECT_TRUE(flat);
    EXPECT_EQ(variable->GetKeyConstraint(0.0, 3, &flat, 0.0), E_INVALIDARG);
}

TEST_F(AnimVariable, CurveKindsAndBadArguments)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Make();
    auto fcurve = As<IFCurve>(variable.get(), IID_IFCurve);
    // Starts as a pointer that is not null, so the check below proves that the failing call itself
    // cleared it.
    RaskBaseFCurve* curve = reinterpret_cast<RaskBaseFCurve*>(1);
    EXPECT_EQ(fcurve->GetOrCreateCurve(0.0, 0, &curve), E_INVALIDARG);
    EXPECT_EQ(curve, nullptr);
    // S_OK means that a curve was made and S_FALSE that one was there already. The second call
    // hands out the same object and leaves its keys alone.
    EXPECT_EQ(fcurve->GetOrCreateCurve(1.0, 0x22, &curve), S_OK);
    RaskBaseFCurve* again = nullptr;
    EXPECT_EQ(fcurve->GetOrCreateCurve(1.0, 0x22, &again), S_FALSE);
    EXPECT_EQ(again, curve);
    EXPECT_EQ(curve->GetKind(), RaskBaseFCurve::Standard);

    // A bad kind or interpolation keeps the curve.
    ASSERT_EQ(variable->SetKeyEx(1.0, 5.0, 0.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(variable->CreateCurve(0.0, 12, 0, nullptr), E_FAIL);
    EXPECT_EQ(variable->CreateCurve(0.0, RaskBaseFCurve::Standard, 7, nullptr), E_INVALIDARG);
    EXPECT_EQ(Keys(variable.get()), 1);

    RaskBooleanFCurve boolean;
    // Assigning does not convert between kinds: a boolean curve cannot take the place of a
    // standard one, and the existing key survives the attempt.
    EXPECT_EQ(fcurve->AssignCurve(&boolean), E_FAIL);
    EXPECT_EQ(Keys(variable.get()), 1);

    for (LONG method : {1, 2, 3, 4}) {
        ASSERT_EQ(variable->SetExtrapolation(method, nullptr), S_OK);
        LONG read = 0;
        EXPECT_EQ(variable->GetExtrapolation(&read), S_OK);
        EXPECT_EQ(read, method);
    }
    EXPECT_EQ(variable->SetExtrapolation(5, nullptr), E_INVALIDARG);
    // The step must stay below a quarter of the range. Here 4 / 4 = 1 is just too large, whereas
    // the resampling test further down uses 2 on a range of 10, where the limit is 2.5.
    EXPECT_EQ(variable->ResampleRange(0.0, 4.0, 1.0, 0), E_INVALIDARG); // a quarter of the range
    EXPECT_EQ(variable->ReduceKeys(0.0, 4.0, 0.0), E_INVALIDARG);
    // The sixth argument picks the smoothing kernel. 1 and 2 exist, as the smoothing test shows,
    // and 3 does not.
    EXPECT_EQ(variable->SmoothRange(0.0, 20.0, 2.0, 1.0, 0.5, 3, 1.0, 1.0), E_INVALIDARG);
    EXPECT_EQ(variable->SetKeyConstraint(1.0, 1024, 0.0, nullptr), E_INVALIDARG);
    // Shifting by nothing counts as no change, not as an error.
    EXPECT_EQ(fcurve->ShiftKeys(0.0), S_FALSE);

    // A valid kind does replace the curve, and the standard one with its key is gone from here on.
    // The integer curve then gives 1 for a key set to 1.4.
    ASSERT_EQ(variable->CreateCurve(0.0, RaskBaseFCurve::Integer, 0, nullptr), S_OK);
    unsigned type = 0;
    EXPECT_EQ(variable->GetCurveType(&type), E_FAIL); // standard only
    ASSERT_EQ(variable->SetKeyEx(0.0, 1.4, 0.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(At(variable.get(), 0.0), 1.0);
}

TEST_F(AnimVariable, GetCurveHandsTheLiveCurveOnlyInsideTheEditBracket)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    auto fcurve = As<IFCurve>(variable.get(), IID_IFCurve);
    auto section = As<IKQCriticalSection>(variable.get(), IID_IKQCriticalSection);

    RaskBaseFCurve* copy = nullptr;
    ASSERT_EQ(fcurve->GetCurve(&copy), S_OK);
    // Outside the bracket the caller gets its own copy, so this key does not reach the variable
    // and its count stays at 2.
    copy->CreateKey(5.0, 0.0);
    EXPECT_EQ(Keys(variable.get()), 2); // a copy: the variable did not change

    // While the section is locked GetCurve hands out the variable's own curve. The pointer is
    // meant for use up to the matching unlock.
    ASSERT_EQ(section->LockSection(), S_OK);
    RaskBaseFCurve* live = nullptr;
    ASSERT_EQ(fcurve->GetCurve(&live), S_OK);
    EXPECT_NE(live, copy);
    live->CreateKey(5.0, 0.0);
    ASSERT_EQ(section->UnlockSection(), S_OK);
    // Advised after the edit on purpose: the one call counted below can then come from
    // CurveChanged alone, which is how an editor reports what it did to the live curve directly.
    VarSink sink;
    ASSERT_EQ(variable->AdviseVarSink(kSinkKey, &sink), S_OK);
    EXPECT_EQ(fcurve->CurveChanged(nullptr, FALSE), S_OK);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(Keys(variable.get()), 3);
    // Locks and unlocks must pair up; an unlock without its lock is reported rather than ignored.
    EXPECT_EQ(section->UnlockSection(), E_UNEXPECTED);
    // The sink sits on the stack and is destroyed before the variable, so it has to leave the
    // variable's list first. The other tests with sinks end the same way.
    variable->UnadviseVarSink(&sink);
}

TEST_F(AnimVariable, TemporaryValuesRegisterWithTheManagerAndEndWithIt)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    auto temporary = As<IKQTemporaryValue>(variable.get(), IID_IKQTemporaryValue);
    ASSERT_EQ(temporary->SetTempValue(5.0, 80.0, 0.0, nullptr), S_OK);
    BOOL has = FALSE;
    EXPECT_EQ(temporary->HasTempValue(&has), S_OK);
    EXPECT_TRUE(has);
    double value = 0.0;
    // The flag decides whether the temporary value counts: TRUE gives 80, FALSE the 50 of the ramp
    // underneath. Setting a temporary value therefore leaves the permanent curve as it was.
    EXPECT_EQ(temporary->Eval(5.0, TRUE, &value), S_OK);
    EXPECT_EQ(value, 80.0);
    EXPECT_EQ(temporary->Eval(5.0, FALSE, &value), S_OK);
    EXPECT_EQ(value, 50.0);

    // The value the permanent curve already has reverts the temporary one.
    EXPECT_EQ(temporary->SetTempValue(5.0, 50.0, 0.0, nullptr), S_FALSE);
    EXPECT_EQ(temporary->HasTempValue(&has), S_OK);
    EXPECT_FALSE(has);

    // The manager ends every temporary value when it flushes.
    ASSERT_EQ(temporary->SetTempValue(5.0, 80.0, 0.0, nullptr), S_OK);
    ComPtr<IKQTemporaryValueManager> manager;
    ASSERT_EQ(KQGetTemporaryValueManager(manager.put_void()), S_OK);
    EXPECT_EQ(manager->FlushTemporaryValues(), S_OK);
    EXPECT_EQ(temporary->HasTempValue(&has), S_OK);
    EXPECT_FALSE(has);
    EXPECT_EQ(At(variable.get(), 5.0), 50.0);
    // S_FALSE means the manager no longer had this variable on its list, so the flush took it off
    // as well as ending its value.
    EXPECT_EQ(manager->UnregisterTemporaryValue(temporary.get()), S_FALSE);

    // A key set over a temporary value commits it.
    ASSERT_EQ(temporary->SetTempValue(5.0, 80.0, 0.0, nullptr), S_OK);
    // The temporary value becomes permanent before the new key goes in. Without that, the curve
    // from 0 at time 0 to 0 at time 8 would read 0 at time 5; it reads 80 because the value there
    // was kept.
    ASSERT_EQ(variable->SetKeyEx(8.0, 0.0, 0.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(temporary->HasTempValue(&has), S_OK);
    EXPECT_FALSE(has);
    EXPECT_EQ(At(variable.get(), 5.0), 80.0);
    EXPECT_EQ(manager->UnregisterTemporaryValue(temporary.get()), S_FALSE);
    EXPECT_EQ(temporary->CommitTempValue(), S_FALSE);
}

TEST_F(AnimVariable, SavesVersion3010AndLoadsItBackWithoutTheTemporaryValue)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    auto fcurve = As<IFCurve>(variable.get(), IID_IFCurve);
    fcurve->SetCurveState(9);
    fcurve->SetGlobalStart(2.5);
    fcurve->SetDuration(12.0);
    auto temporary = As<IKQTemporaryValue>(variable.get(), IID_IKQTemporaryValue);
    // Set before saving so that the loaded variable can show which value was stored: it reads 50
    // at time 5, not 80.
    ASSERT_EQ(temporary->SetTempValue(5.0, 80.0, 0.0, nullptr), S_OK);

    auto persist = As<IPersistStream>(variable.get(), IID_IPersistStream);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    // TRUE asks for the dirty mark to be cleared once the data is written, which the next check
    // confirms.
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    std::vector<BYTE> bytes = BytesOf(stream.get());
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    // The size is exact and not just an upper limit, so a container may reserve precisely this
    // much.
    EXPECT_EQ(size.QuadPart, bytes.size());
    ASSERT_GE(bytes.size(), 12u);
    // The version follows the first four bytes of the chunk as readable characters in reading
    // order.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 4, bytes.begin() + 8), (std::vector<BYTE>{'3', '0', '1', '0'}));
    EXPECT_EQ(temporary->RemoveTempValue(nullptr), S_OK);

    ComPtr<IKQVarDoubleToDouble2> loaded = Make();
    auto loadedPersist = As<IPersistStream>(loaded.get(), IID_IPersistStream);
    ASSERT_EQ(loadedPersist->Load(StreamOf(bytes).get()), S_OK);
    EXPECT_EQ(At(loaded.get(), 5.0), 50.0);
    EXPECT_EQ(Keys(loaded.get()), 2);
    // Loading must not count as an edit, or a project would want saving as soon as it is opened.
    EXPECT_EQ(loadedPersist->IsDirty(), S_FALSE);
    auto loadedCurve = As<IFCurve>(loaded.get(), IID_IFCurve);
    ULONG state = 0;
    double duration = 0.0;
    EXPECT_EQ(loadedCurve->GetCurveState(&state), S_OK);
    EXPECT_EQ(state, 9u);
    EXPECT_EQ(loadedCurve->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 12.0);

    // Without a curve the chunk holds no curve bytes and loads as no curve.
    ComPtr<IKQVarDoubleToDouble2> empty = Make();
    ComPtr<IStream> blank;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, blank.put()), S_OK);
    ASSERT_EQ(As<IPersistStream>(empty.get(), IID_IPersistStream)->Save(blank.get(), TRUE), S_OK);
    // The 12 bytes of the chunk header, then the state word, start, duration, a 16-bit word and
    // two GUIDs, which makes 66. A stray length or curve byte would change the sum.
    EXPECT_EQ(BytesOf(blank.get()).size(), 12u + 4 + 8 + 8 + 2 + 16 + 16);
    ComPtr<IKQVarDoubleToDouble2> reloaded = Make();
    EXPECT_EQ(As<IPersistStream>(reloaded.get(), IID_IPersistStream)->Load(blank.get()), S_OK);
    // The missing pointer is noticed before the missing curve, so the answer is E_POINTER here and
    // E_FAIL with a proper pointer.
    EXPECT_EQ(reloaded->GetNumKeys(nullptr), E_POINTER);
    LONG count = 0;
    EXPECT_EQ(reloaded->GetNumKeys(&count), E_FAIL);
}

TEST_F(AnimVariable, LoadsTheOlderVersionsAndTheOlderChunk)
{
    RaskStdFCurve curve(0.0, FSK_Linear);
    // The line from 1 at time 0 to 9 at time 4 rises by 2 a second, so time 2 gives 5 in both
    // versions.
    curve.CreateKey(0.0, 1.0);
    curve.CreateKey(4.0, 9.0);
    const std::vector<BYTE> buffer = BufferOf(curve);
    // Chunks are loaded inside a project load, while the properties manager
    // keeps loaded identifiers as they are.
    ComPtr<IKQPropertiesManager> properties;
    // Fetched before the notification goes out, so that the manager is there to hear it; the test
    // does not use the pointer again.
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, properties.put_void()), S_OK);
    VARIANT loadState;
    VariantInit(&loadState);
    loadState.vt = VT_I4;
    loadState.lVal = 1;
    m_notifier->Notify(L"Project Load State", 1, &loadState, nullptr);
    for (ULONG version : {KQVAR_VERSION_0010, KQVAR_VERSION_2010}) {
        ComPtr<IKQVarDoubleToDouble2> variable = Make();
        // The word 0x1234 is passed for both versions, but Chunk writes it for the newer one
        // alone. The identifier read back below is therefore 0 for the older.
        ASSERT_EQ(As<IPersistStream>(variable.get(), IID_IPersistStream)
                      ->Load(StreamOf(Chunk(version, buffer, 0x1234)).get()),
                  S_OK);
        EXPECT_EQ(At(variable.get(), 2.0), 5.0);
        auto fcurve = As<IFCurve>(variable.get(), IID_IFCurve);
        double start = 0.0, duration = 0.0;
        EXPECT_EQ(fcurve->GetGlobalTimeSpan(&start, &duration), S_OK);
        EXPECT_EQ(start, 1.5);
        EXPECT_EQ(duration, 4.0);
        // The property identifier: none in "0010", one 32-bit word in "2010".
        tagKQGRAPHQUERYPARAM param;
        KQGraphQueryParamInit(&param, KQREQUEST_GETPROPERTYID);
        tagKQQUERYRESULT result;
        KQQueryResultInit(&result, nullptr);
        ASSERT_EQ(As<IKQRequestData>(variable.get(), IID_IKQRequestData)->RequestData(nullptr, &param, &result), S_OK);
        EXPECT_EQ(result.idProperty.Data1, version == KQVAR_VERSION_2010 ? 0x1234u : 0u);
    }
    // Ends the load state again; what follows does not run as part of a project load.
    loadState.lVal = 0;
    m_notifier->Notify(L"Project Load State", 1, &loadState, nullptr);
    ComPtr<IKQVarDoubleToDouble2> tooOld = Make();
    // A version outside the known ones is refused outright, even though a readable curve follows
    // in the chunk.
    EXPECT_EQ(As<IPersistStream>(tooOld.get(), IID_IPersistStream)->Load(StreamOf(Chunk(0x30303030, buffer)).get()),
              STG_E_OLDFORMAT);

    // The older chunk: a word, the dispatch identifier, a false flag, has-curve, length and body.
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        CKQStreamHelper h(stream.get());
        h.ChunkWriteOpen(KQVAR_OLD_CHUNK_ID, 0);
        h.PutUInt32(0);
        h.PutInt32(42);
        h.PutBool(FALSE);
        h.PutBool(TRUE);
        h.PutUByteArray(buffer.data(), static_cast<ULONG>(buffer.size()));
        h.ChunkWriteClose();
    }
    LARGE_INTEGER zero{};
    // Writing left the position at the end of the stream, and Load reads from wherever the stream
    // stands.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ComPtr<IKQVarDoubleToDouble2> old = Make();
    ASSERT_EQ(As<IPersistStream>(old.get(), IID_IPersistStream)->Load(stream.get()), S_OK);
    EXPECT_EQ(At(old.get(), 4.0), 9.0);
    long dispid = 0;
    EXPECT_EQ(As<IFCurve>(old.get(), IID_IFCurve)->GetDispatchId(&dispid), S_OK);
    EXPECT_EQ(dispid, 42);
}

// The load fuzz target's seeds: every saved chunk (first byte 0) and every
// body in a chunk (first byte 1 to 3) of each curve class loads a curve.
TEST_F(AnimVariable, TheFuzzSeedsLoad)
{
    const std::filesystem::path folder = std::filesystem::path(TOVALINE_TEST_DATA) / "../../fuzz/corpus/anim_variable";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        // The first byte belongs to the fuzz target and says how the rest is to be used. It is not
        // part of the chunk, so it is cut off below before loading.
        if (bytes[0] != 0)
            continue; // wrapped by the target itself
        ComPtr<IKQVarDoubleToDouble2> variable = Make();
        const std::vector<BYTE> chunk(bytes.begin() + 1, bytes.end());
        // EXPECT lets the loop go on after a seed that fails, and the path names the seed.
        EXPECT_EQ(As<IPersistStream>(variable.get(), IID_IPersistStream)->Load(StreamOf(chunk).get()), S_OK)
            << entry.path();
        LONG count = -1;
        EXPECT_EQ(variable->GetNumKeys(&count), S_OK) << entry.path();
        ++seeds;
    }
    // Keeps the test from passing on a folder that has lost its seeds, where the loop would have
    // little or nothing to check.
    EXPECT_GE(seeds, 20);
}

TEST_F(AnimVariable, BodiesThatAreNotOursOrDoNotFitLoadAsNoCurve)
{
    RaskStdFCurve curve(0.0, FSK_Linear);
    curve.CreateKey(0.0, 1.0);
    std::vector<BYTE> good = BufferOf(curve);

    std::vector<BYTE> foreign = good; // another library's body behind a valid length
    // Starts at 4 to leave the length at the front valid, so the loader gets past the size check
    // and has to reject the body by its content.
    for (std::size_t i = 4; i < foreign.size(); ++i)
        foreign[i] = static_cast<BYTE>(0xA5 ^ i);
    std::vector<BYTE> oversized = good; // claims more than the chunk holds
    // The length at the front is stored low byte first, so these two bytes alone make it at least
    // 65535, far beyond the small chunk.
    oversized[0] = 0xFF;
    oversized[1] = 0xFF;
    std::vector<BYTE> truncated(good.begin(), good.end() - 3); // the chunk ends inside the body

    for (const auto& [name, body, expected] :
         {std::tuple{"foreign", foreign, STG_E_INVALIDHEADER}, std::tuple{"oversized", oversized, STG_E_READFAULT}}) {
        ComPtr<IKQVarDoubleToDouble2> variable = Make();
        // The two errors differ so that a caller can tell a body that was read but not recognised
        // from one that could not be read. Either way the variable is left without a curve.
        EXPECT_EQ(As<IPersistStream>(variable.get(), IID_IPersistStream)
                      ->Load(StreamOf(Chunk(KQVAR_VERSION_3010, body)).get()),
                  expected)
            << name;
        LONG count = 0;
        EXPECT_EQ(variable->GetNumKeys(&count), E_FAIL) << name;
    }
    // A variable with a curve keeps it when the body cannot be read.
    ComPtr<IKQVarDoubleToDouble2> keyed = Ramp();
    // Written without the identity, so the three missing bytes cannot be made up from what would
    // follow.
    EXPECT_TRUE(FAILED(As<IPersistStream>(keyed.get(), IID_IPersistStream)
                           ->Load(StreamOf(Chunk(KQVAR_VERSION_3010, truncated, 0, false)).get())));
    EXPECT_EQ(Keys(keyed.get()), 2);
    EXPECT_EQ(At(keyed.get(), 5.0), 50.0);
}

TEST_F(AnimVariable, BatchedEditsAnnounceOncePerSinkAndSkipTheSender)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    VarSink first, second, sender;
    ASSERT_EQ(variable->AdviseVarSink(kSinkKey, &first), S_OK);
    // Advising the same sink twice is S_FALSE and adds no second entry; the batch below still
    // calls it once.
    ASSERT_EQ(variable->AdviseVarSink(kSinkKey, &first), S_FALSE);
    ASSERT_EQ(variable->AdviseVarSink(GUID_NULL, &second), S_OK);
    ASSERT_EQ(variable->AdviseVarSink(GUID_NULL, &sender), S_OK);

    // The edits up to EndChanges are collected. The count of 0 just before the end shows that none
    // of the three was announced on its own.
    ASSERT_EQ(variable->BeginChanges(0), S_OK);
    variable->SetKeyEx(1.0, 1.0, 0.0, FALSE, nullptr);
    variable->SetKeyEx(2.0, 2.0, 0.0, FALSE, nullptr);
    variable->RemoveKey(1.0, 0.0, nullptr);
    LONG depth = 0;
    EXPECT_EQ(variable->GetChangeDepth(&depth), S_OK);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(first.calls, 0);
    // FALSE does not claim a change, yet the edits made inside are reason enough to announce. The
    // object passed as sender is left out, so an editor does not hear its own changes.
    ASSERT_EQ(variable->EndChanges(FALSE, &sender), S_OK);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.lastKey, kSinkKey);
    EXPECT_EQ(first.lastSender, static_cast<IUnknown*>(&sender));
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(sender.calls, 0);

    // "Changed" announces even without an edit; a sink may leave during its call.
    first.unadviseFrom = variable.get();
    variable->BeginChanges(0);
    variable->EndChanges(TRUE, nullptr);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 2);
    variable->SetKeyEx(3.0, 3.0, 0.0, FALSE, nullptr);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(second.calls, 3);
    variable->UnadviseVarSink(&second);
    variable->UnadviseVarSink(&sender);
}

// The curve evaluator reads the variable through its own value operation:
// an identity over percent, a constant below zero, a variable without curve.
TEST_F(AnimVariable, TheCurveEvaluatorReadsTheVariablesValue)
{
    ComPtr<IKQVarDoubleToDouble2> identity = Make();
    ASSERT_EQ(identity->CreateStdCurve(0.0, FSK_Linear, nullptr), S_OK);
    ASSERT_EQ(identity->SetKeyEx(0.0, 0.0, 0.0, FALSE, nullptr), S_OK);
    ASSERT_EQ(identity->SetKeyEx(100.0, 100.0, 0.0, FALSE, nullptr), S_OK);
    ComPtr<IKQVarDoubleToDouble2> below = Make();
    ASSERT_EQ(below->CreateStdCurve(-50.0, FSK_Linear, nullptr), S_OK);

    CCurveEvaluator evaluator;
    EXPECT_EQ(evaluator.SetCurve(nullptr), E_INVALIDARG);
    ULONG out = 7;
    EXPECT_EQ(evaluator.Evaluate(512, 0, 1024, 0, 1000, out, 0), E_POINTER) << "no variable yet";
    ASSERT_EQ(evaluator.SetCurve(identity.get()), S_OK);
    const struct {
        ULONG in, inMin, inMax, outMin, outMax;
        int clamp;
        ULONG expected;
    } rows[] = {
        {512, 0, 1024, 0, 1000, 0, 500},   // 50 % of the way
        {0, 0, 1024, 64, 940, 0, 64},      // the bottom of the range
        {1024, 0, 1024, 64, 940, 0, 940},  // the top
        {300, 100, 300, 0, 1023, 0, 1023}, // a range that does not start at 0
        {103, 100, 300, 0, 1023, 0, 15},   // 1.5 % of 1023 rounds to 15
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        // The input's place in its range becomes a percentage, the variable turns it into another,
        // and that is laid over the output range. With the identity curve, 300 in 100 to 300 is
        // 100 % and gives the top, 1023.
        ASSERT_EQ(evaluator.Evaluate(row.in, row.inMin, row.inMax, row.outMin, row.outMax, out, row.clamp), S_OK);
        EXPECT_EQ(out, row.expected);
    }
    // An input range of no width has no percentage, as it would mean dividing by zero, so it is
    // refused before the curve is read.
    EXPECT_EQ(evaluator.Evaluate(3, 3, 3, 0, 1000, out, 0), E_INVALIDARG);

    ASSERT_EQ(evaluator.SetCurve(below.get()), S_OK);
    // The curve gives -50 % of the 900 between the limits, so 100 - 450 = -350. The result is
    // unsigned and must stop at 0 instead of wrapping round; with the clamp flag it stops at 100.
    ASSERT_EQ(evaluator.Evaluate(512, 0, 1024, 100, 1000, out, 0), S_OK);
    EXPECT_EQ(out, 0u) << "never below zero";
    ASSERT_EQ(evaluator.Evaluate(512, 0, 1024, 100, 1000, out, 1), S_OK);
    EXPECT_EQ(out, 100u) << "clamped to the output minimum";

    // A copy shares the variable; the variable's failure is the evaluator's.
    CCurveEvaluator copy(evaluator);
    ASSERT_EQ(copy.Evaluate(512, 0, 1024, 100, 1000, out, 1), S_OK);
    EXPECT_EQ(out, 100u);
    // The temporary from Make is gone after this statement, so the evaluator needs a reference of
    // its own for the next call to reach the variable.
    ASSERT_EQ(evaluator.SetCurve(Make().get()), S_OK);
    EXPECT_EQ(evaluator.Evaluate(512, 0, 1024, 0, 1000, out, 0), E_FAIL) << "a variable without curve";
}

// A film log curve sampled into the variable: its keys replace the old ones
// and the listeners hear of it once.
TEST_F(AnimVariable, ALogCurveBuildsFiveHundredKeysAnnouncedOnce)
{
    const CLog2LinCurve curve(1.0, 0.6, 95, 685, 0, 1023, 0, 1023, 0, 1023, 0, true);
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    VarSink sink;
    ASSERT_EQ(variable->AdviseVarSink(kSinkKey, &sink), S_OK);
    ASSERT_EQ(curve.BuildCurve(variable.get()), S_OK);
    EXPECT_EQ(sink.calls, 1);
    ASSERT_EQ(Keys(variable.get()), 500);
    double first = 0.0, last = 0.0;
    ASSERT_EQ(variable->GetFirstKey(&first), S_OK);
    ASSERT_EQ(variable->GetLastKey(&last), S_OK);
    // The span, about 2389.2, is divided by the number of keys and not by the gaps between them,
    // giving a step of about 4.778. The last key is thus 499 steps from the first and one step
    // short of the end. The factor goes through float because its rounding, multiplied by 1023,
    // can exceed the tolerance below.
    const double step = (0 + static_cast<double>(1.678f) * 1023 - (0 - 0.6575 * 1023)) / 500.0;
    EXPECT_DOUBLE_EQ(first, 0 - 0.6575 * 1023);
    EXPECT_NEAR(last, first + 499 * step, 1e-9);
    // The two ends and two keys between them. The value at a key's own time must be the log
    // curve's value, with no interpolation involved.
    for (LONG i : {0, 150, 300, 499}) {
        double t = 0.0;
        ASSERT_EQ(variable->GetKeyTime(i, &t), S_OK);
        EXPECT_NEAR(At(variable.get(), t), curve.Evaluate(t), 1e-6) << "key " << i;
    }
    LONG depth = -1;
    ASSERT_EQ(variable->GetChangeDepth(&depth), S_OK);
    EXPECT_EQ(depth, 0) << "the batch was closed";
    EXPECT_EQ(curve.BuildCurve(nullptr), E_INVALIDARG);
    variable->UnadviseVarSink(&sink);
}

TEST_F(AnimVariable, CopyCutAndPasteRanges)
{
    ComPtr<IKQVarDoubleToDouble2> source = Make();
    ASSERT_EQ(source->CreateStdCurve(0.0, FSK_Linear, nullptr), S_OK);
    for (double t : {0.0, 5.0, 10.0})
        source->SetKeyEx(t, t * 2, 0.0, FALSE, nullptr);
    BYTE* buffer = nullptr;
    ULONG size = 0;
    ASSERT_EQ(source->CopyRange(0.0, 10.0, TRUE, FALSE, &buffer, &size, nullptr), S_OK);
    // The copied buffer belongs to the caller and comes from the task allocator. Wrapping it at
    // once frees it even when a later ASSERT leaves the test.
    std::unique_ptr<BYTE, decltype(&CoTaskMemFree)> whole(buffer, CoTaskMemFree);

    // Insert mode (the default) at one time: the end is t0 plus the buffer's span.
    ComPtr<IKQVarDoubleToDouble2> target = Ramp();
    double end = 0.0;
    // Equal times mean that nothing is scaled. The copied keys span 10, so they land at 20, 25 and
    // 30, and the two keys of the ramp stay, which makes five.
    ASSERT_EQ(target->PasteRange(20.0, 20.0, FALSE, whole.get(), &end, nullptr), S_OK);
    EXPECT_EQ(end, 30.0);
    EXPECT_EQ(Keys(target.get()), 5);

    // Replace mode from the settings: [t0, t1] takes the keys scaled into it.
    SetLong(kKQPasteInsertOrReplace, 1);
    ComPtr<IKQVarDoubleToDouble2> replaced = Ramp();
    ASSERT_EQ(replaced->PasteRange(0.0, 10.0, FALSE, whole.get(), &end, nullptr), S_OK);
    EXPECT_EQ(end, 10.0);
    EXPECT_EQ(Keys(replaced.get()), 3);
    // The source rises by 2 a second and gives 10 here, where the ramp would give 50, so the old
    // keys are really gone.
    EXPECT_NEAR(At(replaced.get(), 5.0), 10.0, 1e-9);

    // A one-key buffer at one time changes only the key there.
    BYTE* single = nullptr;
    // Of the source's keys only the one at time 5 lies between 4 and 6; its value is 10.
    ASSERT_EQ(source->CopyRange(4.0, 6.0, FALSE, FALSE, &single, &size, nullptr), S_OK);
    std::unique_ptr<BYTE, decltype(&CoTaskMemFree)> one(single, CoTaskMemFree);
    ComPtr<IKQVarDoubleToDouble2> keyed = Ramp();
    // The ramp's key at 10 drops from 100 to the copied 10 on both sides. No key is added and the
    // one at 0 keeps its value, although the copied key came from time 5.
    ASSERT_EQ(keyed->PasteRange(10.0, 10.0, FALSE, one.get(), &end, nullptr), S_OK);
    EXPECT_EQ(Keys(keyed.get()), 2);
    double left = 0.0, right = 0.0;
    EXPECT_EQ(keyed->GetKeyValues(10.0, &left, &right), S_OK);
    EXPECT_EQ(left, 10.0);
    EXPECT_EQ(right, 10.0);
    EXPECT_EQ(At(keyed.get(), 0.0), 0.0);

    // A buffer of another kind, and no buffer.
    RaskBooleanFCurve boolean;
    boolean.CreateKey(1.0, 1.0);
    std::vector<BYTE> other = BufferOf(boolean);
    EXPECT_EQ(keyed->PasteRange(0.0, 0.0, FALSE, other.data(), &end, nullptr), E_INVALIDARG);
    EXPECT_EQ(keyed->PasteRange(0.0, 0.0, FALSE, nullptr, &end, nullptr), E_POINTER);

    // Cutting the whole curve leaves no keys; the buffer holds them all.
    BYTE* cut = nullptr;
    // TRUE asks for the whole curve, so the two times, both 0, do not limit the cut. Reading the
    // buffer back gives the three keys that the source has lost.
    ASSERT_EQ(source->CutRange(0.0, 0.0, TRUE, FALSE, &cut, &size, nullptr), S_OK);
    std::unique_ptr<BYTE, decltype(&CoTaskMemFree)> all(cut, CoTaskMemFree);
    EXPECT_EQ(Keys(source.get()), 0);
    RaskBaseFCurve* read = nullptr;
    ASSERT_TRUE(RaskBaseFCurve_CreateFromBuffer(all.get(), size, &read, nullptr));
    std::unique_ptr<RaskBaseFCurve> held(read);
    EXPECT_EQ(held->GetNumKeys(), 3);
    EXPECT_EQ(source->CopyRange(0.0, 1.0, FALSE, FALSE, &cut, nullptr, nullptr), E_POINTER);
}

TEST_F(AnimVariable, AliasesNameEqualCurvesAlikeAndFollowEdits)
{
    ComPtr<IKQVarDoubleToDouble2> a = Make(), b = Make();
    ASSERT_EQ(a->CreateStdCurve(3.0, FSK_Linear, nullptr), S_OK);
    ASSERT_EQ(b->CreateStdCurve(3.0, FSK_Cubic, nullptr), S_OK);
    // The two curves differ in interpolation but have no keys, so each is 3 at all times. The
    // identifiers go by the resulting values and not by how the curve is set up.
    EXPECT_EQ(Aliases(a.get(), 25.0), Aliases(b.get(), 25.0)); // constant values
    ASSERT_EQ(b->SetConstantValue(0.0, 4.0, nullptr), S_OK);
    EXPECT_NE(Aliases(a.get(), 25.0), Aliases(b.get(), 25.0));

    ComPtr<IKQVarDoubleToDouble2> c = Ramp(), d = Ramp();
    // The two numbers differ as doubles, but by too little to matter. Equal identifiers let cached
    // results be shared between curves that differ by rounding alone.
    d->SetKeyEx(10.0, 100.0 + 1e-12, 0.0, FALSE, nullptr);
    const std::vector<GUID> ramp = Aliases(c.get(), 25.0);
    EXPECT_EQ(ramp, Aliases(d.get(), 25.0));
    EXPECT_GE(ramp.size(), 3u);
    c->SetKeyEx(5.0, 7.0, 0.0, FALSE, nullptr);
    EXPECT_NE(Aliases(c.get(), 25.0), ramp);
    // Taking the key out again brings the old identifiers back, so they depend on the curve's
    // content and not on a count of edits.
    c->RemoveKey(5.0, 0.0, nullptr);
    EXPECT_EQ(Aliases(c.get(), 25.0), ramp);
    // A rate of 0 or above 1e9 works as 1e9.
    EXPECT_EQ(Aliases(c.get(), 0.0), Aliases(c.get(), 2e9));

    // With constant extrapolation the spans outside the keys carry value-only aliases.
    auto aliases = As<IKQGraphDataAliases2>(c.get(), IID_IKQGraphDataAliases2);
    ComPtr<IKQEnumGraphDataAliases> list;
    // This span lies wholly before the first key at 0. A source time that is not a number marks an
    // alias whose content does not depend on time.
    ASSERT_EQ(aliases->GetOutputAliasesAtRate(0, -100.0, -50.0, 25.0, list.put()), S_OK);
    tagKQGRAPHDATAALIAS before{};
    ULONG fetched = 0;
    ASSERT_EQ(list->Next(1, &before, &fetched), S_OK);
    EXPECT_TRUE(std::isnan(before.dSource));
    EXPECT_EQ(aliases->SetInputAliases(nullptr, nullptr), E_UNEXPECTED);
}

TEST_F(AnimVariable, GraphRequestsCheckTheirRecords)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    auto request = As<IKQRequestData>(variable.get(), IID_IKQRequestData);
    tagKQGRAPHQUERYPARAM param;
    KQGraphQueryParamInit(&param, KQREQUEST_VARIABLEVALUE);
    param.tTime = CKQTime(2.5);
    tagKQOBJECTRESULT value;
    KQObjectResultInit(&value, nullptr);
    ASSERT_EQ(request->RequestData(nullptr, &param, &value), S_OK);
    EXPECT_EQ(value.dValue, 25.0);

    // Records too short for what is read from them.
    param.cbSize = 100;
    EXPECT_EQ(request->RequestData(nullptr, &param, &value), S_FALSE);
    // Restored so that the next refusal can come from the short result record alone.
    param.cbSize = KQGRAPHQUERYPARAM_SIZE;
    value.cbSize = 24;
    EXPECT_EQ(request->RequestData(nullptr, &param, &value), S_FALSE);
    KQGraphQueryParamInit(&param, KQREQUEST_SETPROPERTYID);
    KQObjectResultInit(&value, nullptr);
    // Setting an identifier needs a query result record to take it from; the object result given
    // here is the wrong type.
    EXPECT_EQ(request->RequestData(nullptr, &param, &value), E_FAIL);

    // The property identifier, and whether a node is this variable.
    tagKQQUERYRESULT query;
    KQQueryResultInit(&query, nullptr);
    query.idProperty = kPropertyId;
    ASSERT_EQ(request->RequestData(nullptr, &param, &query), S_OK);
    EXPECT_EQ(As<IPersistStream>(variable.get(), IID_IPersistStream)->IsDirty(), S_OK);
    KQGraphQueryParamInit(&param, KQREQUEST_GETPROPERTYID);
    KQQueryResultInit(&query, nullptr);
    ASSERT_EQ(request->RequestData(nullptr, &param, &query), S_OK);
    EXPECT_EQ(query.idProperty, kPropertyId);
    KQGraphQueryParamInit(&param, KQREQUEST_FINDNODE);
    // The node to look for travels in the result record and bFound carries the answer. Not being
    // the node is still S_OK, so callers have to look at the flag.
    KQQueryResultInit(&query, variable.get());
    ASSERT_EQ(request->RequestData(nullptr, &param, &query), S_OK);
    EXPECT_TRUE(query.bFound);
    ComPtr<IKQVarDoubleToDouble2> other = Make();
    KQQueryResultInit(&query, other.get());
    ASSERT_EQ(request->RequestData(nullptr, &param, &query), S_OK);
    EXPECT_FALSE(query.bFound);
}

TEST_F(AnimVariable, CurveSinksAndPropertySinksHearChangesButNotTheirOwn)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    auto fcurve = As<IFCurve>(variable.get(), IID_IFCurve);
    CurveSink component, editor;
    ASSERT_EQ(fcurve->SetDispatchId(17), S_OK);
    ASSERT_EQ(fcurve->AdviseCurveSink(&component), S_OK);
    // Unlike AdviseVarSink, a repeated advise is S_OK here, but it still adds no second entry: the
    // component hears the edit below once.
    ASSERT_EQ(fcurve->AdviseCurveSink(&component), S_OK);
    ASSERT_EQ(fcurve->AdviseCurveSink(&editor), S_OK);
    // The editor goes in as the sender and is passed over, while the component gets the dispatch
    // identifier set above.
    ASSERT_EQ(variable->SetKeyEx(3.0, 3.0, 0.0, FALSE, &editor), S_OK);
    EXPECT_EQ(component.calls, 1);
    EXPECT_EQ(component.lastDispid, 17);
    EXPECT_EQ(editor.calls, 0);
    fcurve->UnadviseCurveSink(&component);
    fcurve->UnadviseCurveSink(&editor);

    // Unlocking a range of keys is one announcement.
    VarSink sink;
    ASSERT_EQ(variable->AdviseVarSink(kSinkKey, &sink), S_OK);
    // Constraint 1 locks the key. One locked key out of the three in the range is enough for
    // AreKeysLocked to answer TRUE with these flags.
    ASSERT_EQ(variable->SetKeyConstraint(3.0, 1, 0.0, nullptr), S_OK);
    BOOL locked = FALSE;
    EXPECT_EQ(variable->AreKeysLocked(0.0, 10.0, FALSE, FALSE, 0.0, &locked), S_OK);
    EXPECT_TRUE(locked);
    sink.calls = 0;
    EXPECT_EQ(variable->UnlockKeys(0.0, 10.0, FALSE, FALSE, 0.0, nullptr), S_OK);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(variable->AreKeysLocked(0.0, 10.0, FALSE, FALSE, 0.0, &locked), S_OK);
    EXPECT_FALSE(locked);
    variable->UnadviseVarSink(&sink);

    // The index property: a change is broadcast to every sink but the one that made it.
    auto properties = As<IKQProperties>(variable.get(), IID_IKQProperties);
    PropertySink watcher, setter;
    ASSERT_EQ(properties->Advise(&watcher), S_OK);
    ASSERT_EQ(properties->Advise(&setter), S_OK);
    KQVARIANT index{};
    index.vt = VT_UI4;
    index.ulVal = 4;
    EXPECT_EQ(properties->SetValue(KQPROPID_VarIndex, &index, nullptr, &setter), S_OK);
    // Setting the value it already has succeeds but is not broadcast, which is why the watcher
    // still counts 1 after both calls.
    EXPECT_EQ(properties->SetValue(KQPROPID_VarIndex, &index, nullptr, &setter), S_OK);
    EXPECT_EQ(watcher.calls, 1);
    EXPECT_EQ(setter.calls, 0);
    KQVARIANT read{};
    EXPECT_EQ(properties->GetValue(KQPROPID_VarIndex, &read, nullptr), S_OK);
    EXPECT_EQ(read.ulVal, 4u);
    EXPECT_EQ(properties->GetValue(kSinkKey, &read, nullptr), DISP_E_MEMBERNOTFOUND);
    // Room for eight characters and the terminator, so a longer name arrives cut to fit and
    // properly ended.
    wchar_t name[9];
    EXPECT_EQ(properties->GetShortName(name, 9), S_OK);
    EXPECT_STREQ(name, L"Animatio");
    properties->Unadvise(&watcher);
    properties->Unadvise(&setter);
}

TEST_F(AnimVariable, TheThumbnailIsTheModulesAnimationCurveBitmap)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    auto properties = As<IKQProperties>(variable.get(), IID_IKQProperties);
    EXPECT_EQ(properties->GetThumbnail(nullptr), E_POINTER);
    HBITMAP thumbnail = nullptr;
    ASSERT_EQ(properties->GetThumbnail(&thumbnail), S_OK);
    ASSERT_TRUE(thumbnail);
    BITMAP shape{};
    // On success GetObjectW returns the number of bytes it filled in, hence the comparison with
    // the size of the structure.
    ASSERT_EQ(GetObjectW(thumbnail, sizeof shape, &shape), static_cast<int>(sizeof shape));
    EXPECT_EQ(shape.bmWidth, 16);
    EXPECT_EQ(shape.bmHeight, 16);

    BITMAPINFO rows{};
    rows.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    rows.bmiHeader.biWidth = 16;
    // A negative height asks for the rows from top to bottom. With a positive one the picture
    // would arrive upside down and the positions checked below would not match.
    rows.bmiHeader.biHeight = -16;
    rows.bmiHeader.biPlanes = 1;
    rows.bmiHeader.biBitCount = 32;
    // Four bytes a pixel make each row 64 bytes, already a multiple of four, so there is no
    // padding for the index below to allow for.
    std::vector<BYTE> pixels(16 * 16 * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDIBits(dc, thumbnail, 0, 16, pixels.data(), &rows, DIB_RGB_COLORS), 16);
    DeleteDC(dc);
    // Blue, green, red of the pixel at (x, y), y from the top.
    auto at = [&](int x, int y) {
        const BYTE* p = &pixels[(static_cast<std::size_t>(y) * 16 + x) * 4];
        return std::make_tuple(p[0], p[1], p[2]);
    };
    using Bgr = std::tuple<BYTE, BYTE, BYTE>;
    EXPECT_EQ(at(0, 0), Bgr(0xC0, 0xC0, 0xC0));   // background
    EXPECT_EQ(at(15, 15), Bgr(0xC0, 0xC0, 0xC0)); // background
    EXPECT_EQ(at(2, 12), Bgr(0x00, 0x00, 0xFF));  // the first key, red
    EXPECT_EQ(at(13, 3), Bgr(0x00, 0x00, 0xFF));  // the last key, red
    EXPECT_EQ(at(8, 7), Bgr(0x80, 0x00, 0x00));   // the curve between them, blue
    // Each call hands out a bitmap of the caller's own.
    HBITMAP second = nullptr;
    ASSERT_EQ(properties->GetThumbnail(&second), S_OK);
    EXPECT_NE(second, thumbnail);
    // Both deletions must succeed, which shows that the two handles are separate bitmaps and that
    // freeing one leaves the other valid.
    EXPECT_TRUE(DeleteObject(thumbnail));
    EXPECT_TRUE(DeleteObject(second));
}

TEST_F(AnimVariable, SmoothingAndResamplingWorkOnTheRange)
{
    for (LONG kernel : {1, 2}) {
        ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
        // The neighbours 0 and 100 are far below this 200, so averaging has to pull the peak down.
        // The bounds leave room for both kernels: below 195 shows that smoothing happened, above
        // 150 that the peak is still there.
        ASSERT_EQ(variable->SetKeyEx(5.0, 200.0, 0.0, FALSE, nullptr), S_OK); // a spike
        VarSink sink;
        ASSERT_EQ(variable->AdviseVarSink(kSinkKey, &sink), S_OK);
        ASSERT_EQ(variable->SmoothRange(0.0, 10.0, 2.0, 1.0, 0.5, kernel, 1.0, 1.0), S_OK) << kernel;
        // Smoothing rewrites many keys but counts as one change to the listeners.
        EXPECT_EQ(sink.calls, 1);
        EXPECT_LT(At(variable.get(), 5.0), 195.0) << kernel; // the peak is flattened
        EXPECT_GT(At(variable.get(), 5.0), 150.0) << kernel;
        EXPECT_EQ(variable->IsKeyAt(0.5, 0.0), S_OK) << kernel; // resampled at the output step
        variable->UnadviseVarSink(&sink);
    }
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    // A step of 2 gives keys at 0, 2, 4, 6, 8 and 10, both ends included, so six. The curve is
    // straight, so resampling leaves its values alone.
    ASSERT_EQ(variable->ResampleRange(0.0, 10.0, 2.0, 0), S_OK);
    EXPECT_EQ(Keys(variable.get()), 6);
    EXPECT_NEAR(At(variable.get(), 4.0), 40.0, 1e-9);
}

TEST_F(AnimVariable, KeyDragsAndMoves)
{
    ComPtr<IKQVarDoubleToDouble2> variable = Ramp();
    const double times[] = {10.0};
    void* handle = nullptr;
    ASSERT_EQ(variable->BeginKeyDrag(times, 1, 0.0, &handle), S_OK);
    void* second = nullptr;
    // One drag at a time: a second is refused until the first has ended, and a handle that did not
    // come from BeginKeyDrag is refused as well.
    EXPECT_EQ(variable->BeginKeyDrag(times, 1, 0.0, &second), E_ABORT);
    int other = 0;
    EXPECT_EQ(variable->DragKeys(&other, 1.0, 0.0, TRUE, nullptr), E_ABORT);
    // Each drag states the whole distance from where the key started. Adding up would leave the
    // key at 13 with 105, while the checks below find it at 11 with 100.
    EXPECT_EQ(variable->DragKeys(handle, 2.0, 5.0, TRUE, nullptr), S_OK);
    EXPECT_EQ(variable->DragKeys(handle, 1.0, 0.0, TRUE, nullptr), S_OK); // from the start, not the last drag
    EXPECT_EQ(variable->EndKeyDrag(handle, nullptr), S_OK);
    EXPECT_EQ(variable->IsKeyAt(11.0, 0.0), S_OK);
    EXPECT_EQ(At(variable.get(), 11.0), 100.0);
    // Moving by nothing in both time and value is an invalid request here, whereas ShiftKeys
    // answers 0 with S_FALSE.
    EXPECT_EQ(variable->MoveKeys(times, 1, 0.0, 0.0, 0.0, nullptr), E_INVALIDARG);
    const double moved[] = {11.2};
    // The tolerance of 0.5 lets 11.2 find the key at 11. The shift of -1 applies to the key's real
    // time, so it lands on 10 and not on 10.2.
    EXPECT_EQ(variable->MoveKeys(moved, 1, 0.5, -1.0, 0.0, nullptr), S_OK);
    EXPECT_EQ(variable->IsKeyAt(10.0, 0.0), S_OK);
}

} // namespace anim_variable_test
