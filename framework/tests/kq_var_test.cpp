/*
 * Checks animatable variables of double, float and long type: clamping, rounding, keys, trims, the
 * saved format, copying and notices to the owner. For an animated variable a test creates an
 * Animated, which puts a fake source behind it, then sets keys or a constant on that source and
 * reads back what the variable did to it. Where a set value ends up depends on the state: in the
 * variable itself without a source, in the source's constant without keys, and in a temporary
 * value once there are keys.
 */
#include "fake_anim_source.h"

#include <pendra/kq_var.h>

#include <corbel/base_child.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <corbel/stream_helper.h>
#include <platform/storage.h>
#include <rask/fcurve.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using platform::ComPtr;

namespace {

// The lowest finite double, which the key queries store as the time when there is no such key.
constexpr double kNever = -1.7976931348623157e308;

// The owning component's side: counts the animation notices.
class OwnerSink final : public IKqAnimNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid != IID_IUnknown && riid != IID_IKqAnimNotifySink) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    // The sink lives on the test's stack, so counting is faked and Release deletes nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnAnimChanged(IUnknown* curve, LONG dispid) override
    {
        // The curve pointer is kept for comparison only. Null tells the owner that no animation is
        // behind the variable.
        m_notices.push_back({curve, dispid});
        return S_OK;
    }
    std::vector<std::pair<IUnknown*, LONG>> m_notices;
};

// Reads the whole stream into memory; the tests call it right after writing, without rewinding
// first.
std::vector<BYTE> Bytes(IStream* stream)
{
    std::vector<BYTE> out;
    platform::ReadWholeStream(stream, out);
    return out;
}

ComPtr<IStream> Stream(const std::vector<BYTE>& bytes = {})
{
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put());
    return stream;
}

} // namespace

TEST(KqVarLocks, IndicesRunOneToThirtyOneThenWrap)
{
    // The counter is static and shared by all variables, so it is reset to make the result
    // independent of the tests that ran before.
    CKqVar::s_nNextCS = 1;
    std::vector<std::unique_ptr<CKqDoubleVar>> variables;
    for (int i = 0; i < 32; ++i)
        variables.push_back(std::make_unique<CKqDoubleVar>());
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(variables[i]->GetLockIndex(), i + 1);
    // The 32nd variable gets 1 again, not 32 and not 0.
    EXPECT_EQ(variables[31]->GetLockIndex(), 1);
}

TEST(KqVarValues, ConstraintClampsAndRefusesAnEmptyRange)
{
    CKqDoubleVar v(0.0);
    // The minimum 5 lies above the maximum 1, so the call is refused and the full range of a
    // double stays in force.
    EXPECT_FALSE(v.SetValConstraint(5, 1));
    double lo = 0;
    double hi = 0;
    v.GetValConstraint(&lo, &hi);
    EXPECT_EQ(lo, -1.7976931348623157e308);
    EXPECT_EQ(hi, 1.7976931348623157e308);
    EXPECT_TRUE(v.SetValConstraint(1, 5));
    // With the range 1 to 5, a set of 7 is stored as 5 and a later -2 as 1.
    v.SetVal(7.0);
    EXPECT_EQ(v.GetVal(), 5.0);
    EXPECT_EQ(v.Eval(0.0), 5.0);
    v.SetVal(-2.0);
    EXPECT_EQ(v.GetVal(), 1.0);
    EXPECT_TRUE(std::isnan(CKqDoubleVar(std::nan("")).GetVal())); // NaN passes unchanged
    EXPECT_EQ(v.IsDirty(), S_OK);

    CKqFloatVar f;
    float flo = 0;
    // Either bound may be left out by passing null.
    f.GetValConstraint(&flo, nullptr);
    EXPECT_EQ(flo, -3.4028234663852886e38f);
}

TEST(KqVarValues, LongVariablesRoundHalfAwayFromZero)
{
    // Both signs are checked because truncation or rounding half to even would give 2 and -2 here.
    EXPECT_EQ(KqVarRound(2.5), 3);
    EXPECT_EQ(KqVarRound(-2.5), -3);
    EXPECT_EQ(KqVarRound(2.4), 2);
    CKqLongVar v;
    Animated animated(v);
    animated.source->m_keys = {{0.0, 2.5}, {1.0, -2.5}};
    EXPECT_EQ(v.Eval(0.0, 1), 3);
    EXPECT_EQ(v.Eval(1.0, 1), -3);
    // The last evaluation time is where GetVal reads.
    EXPECT_EQ(v.GetVal(), -3);
}

TEST(KqVarValues, StaticVariablesStayStatic)
{
    CKqDoubleVar v(2.0);
    EXPECT_EQ(v.Eval(3.0), 2.0);
    EXPECT_FALSE(v.IsAnimated());
    double t = 0;
    EXPECT_EQ(v.GetFirstKey(&t), S_FALSE);
    EXPECT_EQ(t, kNever);
    // Starts at 7 so that the zero below must have been written by the call, although it answers
    // S_FALSE.
    ULONG keys = 7;
    EXPECT_EQ(v.GetNumKeys(&keys), S_FALSE);
    EXPECT_EQ(keys, 0u);
    // With a duration of 4, time 2 lies inside and time 5 outside; bit 0x1 is the only difference
    // between the two states.
    v.SetDuration(4.0);
    ULONG state = 0;
    v.GetState(2.0, &state, 0);
    EXPECT_EQ(state, 0x21u);
    v.GetState(5.0, &state, 0);
    EXPECT_EQ(state, 0x20u);
    // Without a registered default source a key cannot animate it.
    EXPECT_TRUE(FAILED(v.SetKey(1.0, 5.0, 0, 0.0)));
    EXPECT_FALSE(v.IsAnimated());
    ComPtr<IUnknown> curve;
    EXPECT_EQ(v.GetFCurve(IID_IUnknown, curve.put_void(), FALSE), S_FALSE);
    EXPECT_EQ(curve.get(), nullptr);
}

TEST(KqVarValues, SettingAKeyedVariableUsesTheTemporaryValue)
{
    CKqDoubleVar v;
    Animated animated(v);
    animated.source->m_keys = {{0.0, 4.0}};
    v.Eval(0.0);
    // The key keeps its value 4 and the 6 goes into the temporary value. Evaluating with 1 as the
    // second argument sees the 6, with 0 it sees the key.
    ASSERT_EQ(v.SetVal(6.0), S_OK);
    EXPECT_EQ(animated.source->m_temp, 6.0);
    EXPECT_EQ(v.Eval(0.0, 1), 6.0);
    EXPECT_EQ(v.Eval(0.0, 0), 4.0);
    // Setting the committed value again drops the temporary one.
    animated.source->m_temp.reset();
    // 4 is what the key gives at the last evaluated time, 0, so no temporary value is needed and
    // the source is told to remove its own.
    v.SetVal(4.0);
    EXPECT_FALSE(animated.source->m_temp.has_value());
    EXPECT_EQ(animated.source->m_tempRemovals, 1);

    // Without keys the value is the source's constant.
    animated.source->m_keys.clear();
    v.SetVal(9.0);
    EXPECT_EQ(animated.source->m_constant, 9.0);
}

TEST(KqVarKeys, KeyWalksAndState)
{
    CKqDoubleVar v;
    OwnerSink owner;
    // Set before the source is attached, because the dispatch id and the owner are passed on to
    // the source at that moment.
    v.SetDispID(1200);
    v.SetOwnerAnimSink(&owner);
    Animated animated(v);
    EXPECT_EQ(animated.source->m_varSink, static_cast<IKQVarNotifySink*>(&v));
    EXPECT_EQ(animated.source->m_varSinkKey.Data1, 1200u);
    EXPECT_EQ(animated.source->m_parent, static_cast<IUnknown*>(&owner));
    ASSERT_EQ(owner.m_notices.size(), 1u);
    EXPECT_EQ(owner.m_notices[0].second, 1200);
    EXPECT_NE(owner.m_notices[0].first, nullptr);

    ASSERT_EQ(v.SetKey(1.0, 5.0, 0, 0.0), S_OK);
    v.SetKey(3.0, 7.0, 0, 0.0);
    ULONG count = 0;
    EXPECT_EQ(v.GetNumKeys(&count), S_OK);
    EXPECT_EQ(count, 2u);
    double t = 0;
    EXPECT_EQ(v.GetNextKey(1.0, &t, 0), S_OK);
    EXPECT_EQ(t, 3.0);
    // No key lies before the one at 1, so the walk answers S_FALSE and overwrites the time with
    // kNever.
    EXPECT_EQ(v.GetPrevKey(1.0, &t, 0), S_FALSE);
    EXPECT_EQ(t, kNever);
    v.SetDuration(4.0);
    ULONG state = 0;
    v.GetState(1.0, &state, 0);
    // 0x20 and 0x1 are what a static variable also reports inside its duration; the other bits
    // come with the keyed source.
    EXPECT_EQ(state, 0x20u | 0x1 | 0x2 | 0x4 | 0x10 | 0x200);

    // The variable's own change reaches its owner.
    v.VarChanged(GUID{}, nullptr);
    EXPECT_EQ(owner.m_notices.size(), 2u);

    // Removing the animation lets go of the source and tells the owner.
    EXPECT_EQ(v.RemoveAnimation(), S_OK);
    EXPECT_FALSE(v.IsAnimated());
    EXPECT_EQ(animated.source->m_varSink, nullptr);
    EXPECT_EQ(animated.source->m_parent, nullptr);
    ASSERT_EQ(owner.m_notices.size(), 3u);
    EXPECT_EQ(owner.m_notices[2].first, nullptr);
}

TEST(KqVarKeys, TrimsMoveOrScaleTheKeys)
{
    struct Case {
        bool start;
        // All cases start with duration 4. Moving the start by 1 leaves 3: mode 0 shifts the keys
        // by -1, mode 1 scales them by 3 / 4 = 0.75. Moving the end by 2 gives 6 and the scale 6 /
        // 4 = 1.5, and moving it by -4 leaves 0 and removes the keys.
        double delta;
        int mode;
        double duration;
        int removed;
        double scale;
        double offset;
    };
    const Case cases[] = {
        {true, 10, 1, 0, 1, 0, 0},   // past the end: nothing left
        {true, 1, 0, 3, 0, 0, -1},   // moved with the start
        {true, 1, 1, 3, 0, 0.75, 0}, // scaled to the new span
        {false, -4, 1, 0, 1, 0, 0},  // cut to nothing
        {false, 2, 1, 6, 0, 1.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.start ? "start " : "end ") << c.delta << " mode " << c.mode);
        CKqDoubleVar v;
        v.SetDuration(4.0);
        Animated animated(v);
        animated.source->m_keys = {{1.0, 1.0}, {2.0, 2.0}};
        if (c.start)
            v.TrimStart(c.delta, c.mode);
        else
            v.TrimEnd(c.delta, c.mode);
        double duration = -1;
        v.GetDuration(&duration);
        EXPECT_EQ(duration, c.duration);
        EXPECT_EQ(animated.source->m_removeAllCalls, c.removed);
        EXPECT_EQ(animated.source->m_scale, c.scale);
        EXPECT_EQ(animated.source->m_offset, c.offset);
        // The depth must be back at 0 in each case, also where all keys were removed.
        EXPECT_EQ(animated.source->m_depth, 0);
        if (!c.start) {
            EXPECT_EQ(animated.source->m_duration, c.duration);
        }
    }
}

TEST(KqVarPersistence, StaticChunksRoundTrip)
{
    CKqDoubleVar saved(2.75, KQSEGMENT_LINEAR);
    saved.SetDuration(8.0);
    saved.SetVal(2.75);
    ComPtr<IStream> stream = Stream();
    ASSERT_EQ(saved.Save(stream.get(), TRUE), S_OK);
    // Saving with TRUE clears the dirty state.
    EXPECT_EQ(saved.IsDirty(), S_FALSE);
    std::vector<BYTE> bytes = Bytes(stream.get());
    // Typed chunk "Q4NU" version "0100", its double, then "CKqV" "0200".
    ASSERT_GE(bytes.size(), 44u);
    // The tag and the version are 32-bit values with the low byte first: 30 30 31 30 is
    // 0x30313030, the constant the old-chunk test below writes.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 8),
              (std::vector<BYTE>{0x51, 0x34, 0x4E, 0x55, 0x30, 0x30, 0x31, 0x30}));
    // The second chunk starts at byte 20, after a chunk head of 12 bytes and the double's 8.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 20, bytes.begin() + 28),
              (std::vector<BYTE>{'C', 'K', 'q', 'V', 0x30, 0x30, 0x32, 0x30}));

    CKqDoubleVar loaded;
    ComPtr<IStream> in = Stream(bytes);
    ASSERT_EQ(loaded.Load(in.get()), S_OK);
    EXPECT_EQ(loaded.GetVal(), 2.75);
    double duration = 0;
    loaded.GetDuration(&duration);
    EXPECT_EQ(duration, 8.0);
    int kind = 0;
    loaded.GetDefaultSegmentType(&kind);
    EXPECT_EQ(kind, KQSEGMENT_LINEAR);
    EXPECT_FALSE(loaded.IsAnimated());

    // Each truncation answers a read error and loads nothing it cannot finish.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CKqDoubleVar partial(1.0);
        ComPtr<IStream> short_ = Stream(std::vector<BYTE>(bytes.begin(), bytes.begin() + cut));
        EXPECT_TRUE(FAILED(partial.Load(short_.get()))) << cut;
    }
    // A chunk of another type is refused.
    CKqLongVar other;
    ComPtr<IStream> again = Stream(bytes);
    EXPECT_EQ(other.Load(again.get()), STG_E_INVALIDHEADER);
}

TEST(KqVarPersistence, OldBaseChunkWithoutAnimationLeavesTheVariableStatic)
{
    // Typed long chunk holding 42, then a "0100" base chunk: duration 3,
    // segment kind 2, animated byte 0.
    ComPtr<IStream> written = Stream();
    {
        CKQStreamHelper helper(written.get());
        helper.ChunkWriteOpen(0x554E3452, 0x30313030);
        helper.PutInt32(42);
        // Opened before the first chunk is closed, so the base chunk lies inside the typed one.
        helper.ChunkWriteOpen(KQVAR_CHUNK, 0x30313030);
        helper.PutDouble(3.0);
        helper.PutUInt16(2);
        helper.PutUInt8(0);
        helper.ChunkWriteClose();
        ASSERT_EQ(helper.ChunkWriteClose(), S_OK);
    }
    const std::vector<BYTE> bytes = Bytes(written.get());
    // The outer head, the 4-byte long, the inner head, and 11 bytes for duration 8, segment kind 2
    // and the animated byte 1.
    ASSERT_EQ(bytes.size(), 12u + 4 + 12 + 11);
    CKqLongVar v;
    ComPtr<IStream> in = Stream(bytes);
    ASSERT_EQ(v.Load(in.get()), S_OK);
    EXPECT_EQ(v.GetVal(), 42);
    double duration = 0;
    v.GetDuration(&duration);
    EXPECT_EQ(duration, 3.0);
    EXPECT_FALSE(v.IsAnimated());
}

TEST(KqVarPersistence, ASourceWithoutKeysIsSavedAsItsValue)
{
    CKqDoubleVar v(1.0);
    Animated animated(v);
    // Differs from the variable's first value of 1, which shows that Save asks the source.
    animated.source->m_constant = 6.5;
    ComPtr<IStream> stream = Stream();
    v.Save(stream.get(), FALSE); // the fake source cannot be written; the value is taken first
    std::vector<BYTE> bytes = Bytes(stream.get());
    ASSERT_GE(bytes.size(), 20u);
    double written = 0;
    // The value follows the 12-byte chunk head.
    std::memcpy(&written, &bytes[12], 8);
    EXPECT_EQ(written, 6.5);
}

TEST(KqVarCopies, AssignmentClonesTheSourceAndKeepsIdentity)
{
    CKqDoubleVar from(3.0);
    from.SetDispID(7);
    from.SetDuration(5.0);
    Animated animated(from);
    animated.source->m_keys = {{0.0, 1.0}, {2.0, 4.0}};
    CKqDoubleVar to;
    to.SetDispID(9);
    // Copies the animation but not the identity: the dispatch id stays 9 and the duration stays 0
    // instead of becoming 5.
    to = from;
    EXPECT_EQ(to.GetDispID(), 9);
    double duration = -1;
    to.GetDuration(&duration);
    EXPECT_EQ(duration, 0.0);
    ASSERT_TRUE(to.IsAnimated());
    EXPECT_EQ(to.Eval(2.0), 4.0);
    EXPECT_EQ(to.GetVal(), 4.0);
    to.RemoveAnimation();

    // From a static variable the value is copied and own keys are dropped.
    CKqDoubleVar plain(8.0);
    CKqDoubleVar keyed;
    Animated own(keyed);
    own.source->m_keys = {{1.0, 1.0}};
    // The target stays animated by its own source: the keys are removed and 8 becomes that
    // source's constant.
    keyed = plain;
    EXPECT_EQ(own.source->m_removeAllCalls, 1);
    EXPECT_EQ(own.source->m_constant, 8.0);
    EXPECT_EQ(own.source->m_depth, 0);
}

TEST(KqVarKeys, ReducingKeysThinsAStandardCurveOnly)
{
    CKqDoubleVar v;
    Animated animated(v);
    EXPECT_FALSE(v.ReduceNumKeys(0.01)); // no curve behind the source
    RaskStdFCurve line(0.0, FSK_Linear);
    // Five keys from (0, 0) to (4, 8) on a straight line, so the three inner ones add nothing and
    // only the two ends remain.
    for (int k = 0; k <= 4; ++k)
        line.CreateKey(k, k * 2.0);
    animated.source->m_curve = &line;
    EXPECT_TRUE(v.ReduceNumKeys(0.01));
    EXPECT_EQ(line.GetNumKeys(), 2);
    EXPECT_EQ(animated.source->m_changesClosed, 1);
    EXPECT_FALSE(v.ReduceNumKeys(0.01)); // nothing more to remove
    // A call that removes no key must not report a change, so the count stays at 1.
    EXPECT_EQ(animated.source->m_changesClosed, 1);
    EXPECT_EQ(animated.source->m_depth, 0);

    RaskBooleanFCurve flags;
    animated.source->m_curve = &flags;
    // A boolean curve is not of the standard kind, so it is refused.
    EXPECT_FALSE(v.ReduceNumKeys(0.01));
    animated.source->m_curve = nullptr;
}

TEST(KqVarKeys, ASourceThatIsNoCurveIsProbed)
{
    CKqDoubleVar v;
    Animated animated(v);
    // Hides the curve interface, so GetState has to put its questions to the source as requests.
    animated.source->m_hasCurveFace = false;
    animated.source->m_answersRequests = true;
    ULONG state = 0;
    ASSERT_EQ(v.GetState(-1.0, &state, 0), S_OK);
    // The first probe answers zero, the second does not.
    EXPECT_EQ(state, 0x20u | 0x2 | 0x200 | 0x10000 | 0x4000000);
    ASSERT_EQ(animated.source->m_requests.probes.size(), 2u);
    EXPECT_EQ(animated.source->m_requests.probes[0].Data1, 0x38832DB5u);
    EXPECT_EQ(animated.source->m_requests.probes[1].Data1, 0xB08AA5ACu);
}

TEST(KqVarValues, TimedSetsAreSilentUnlessAsked)
{
    CKqDoubleVar v;
    OwnerSink owner;
    v.SetOwnerAnimSink(&owner);
    // Without a source a notifying set tells the owner, a silent one does not.
    v.SetVal(1.0, 2.0, FALSE);
    EXPECT_TRUE(owner.m_notices.empty());
    v.SetVal(1.0, 3.0, TRUE);
    ASSERT_EQ(owner.m_notices.size(), 1u);
    EXPECT_EQ(owner.m_notices[0].first, nullptr);
    EXPECT_EQ(v.GetVal(), 3.0);

    Animated animated(v);
    // Attaching the source has already told the owner once.
    owner.m_notices.clear();
    // A silent set still changes the source, but names the owner as originator; a notifying set
    // passes null, so nobody is left out.
    v.SetVal(1.0, 4.0, FALSE);
    EXPECT_EQ(animated.source->m_constant, 4.0);
    EXPECT_EQ(animated.source->m_lastOriginator, static_cast<IUnknown*>(&owner)); // left out of the notice
    v.SetVal(1.0, 5.0, TRUE);
    EXPECT_EQ(animated.source->m_lastOriginator, nullptr);
    animated.source->m_keys = {{0.0, 1.0}};
    v.SetVal(1.0, 6.0, TRUE);
    EXPECT_EQ(animated.source->m_temp, 6.0);
    // The owner is declared after the variable and so is destroyed before it. Removing the
    // animation here sends the last notice while the owner still exists.
    v.RemoveAnimation();
}
