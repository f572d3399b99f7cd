/*
 * Checks the conversion of coordinates from an old world size to that of a project, for plain
 * numbers, variables, curves, motion paths and whole transforms. W2WProject supplies the new size
 * through named properties and counts its references, and Fitted joins it to a manager with scale
 * 2 and x shift 5, from which most expected values follow. For animated cases Transfo attaches a
 * fake source to each of its eight variables, and SourceOf gets that source back so that a test
 * can plant keys before the conversion and read them afterwards.
 */
#include "fake_anim_source.h"

#include <pendra/marks.h>
#include <pendra/w2w_coord_man.h>

#include <corbel/content.h>
#include <rask/fcurve.h>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

using platform::ComPtr;

namespace {

// A project of a given frame world size.
class W2WProject final : public IKQContent {
public:
    W2WProject(double x, double y)
    {
        // The manager finds the size under these exact names. GetProperty answers E_INVALIDARG for
        // any other.
        m_values[L"Project Frame World Size (X)"] = x;
        m_values[L"Project Frame World Size (Y)"] = y;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQContent) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IKQContent*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Never deletes, because the tests keep the project on the stack. The count is only there to
    // be checked.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetTopContainer(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        const auto found = m_values.find(name);
        if (found == m_values.end())
            return E_INVALIDARG;
        VariantInit(value);
        value->vt = VT_R8;
        value->dblVal = found->second;
        return S_OK;
    }
    STDMETHODIMP GetService(REFCLSID, REFIID, void**) override { return E_NOTIMPL; }

    // Starts at one for the test's own reference, so a count of 2 means that one manager holds the
    // project.
    ULONG m_refs = 1;
    std::map<std::wstring, double> m_values;
};

// Old world 100 x 50 fitted by height into 210 x 100: scale 2, shift x 5.
struct Fitted {
    // The project comes first so that it is built before the manager and destroyed after it, as
    // the manager holds a reference to it. The shift is half of the width left over: 100 * 2 = 200
    // of 210 leaves 10, so 5 on each side.
    W2WProject project{210, 100};
    CKQW2WCoordMan man{100, 50, KQW2W_FIT_HEIGHT, &project};
};

// Valid only for a variable that has an Animated attached, since the cast takes its source to be a
// FakeSource. The ComPtr drops its reference on return, so the raw pointer is good only while
// something else keeps the source alive.
FakeSource* SourceOf(CKqDoubleVar& variable)
{
    ComPtr<IKQVarDoubleToDouble2> source;
    variable.GetFCurve(IID_IKQVarDoubleToDouble2, source.put_void(), FALSE);
    return static_cast<FakeSource*>(source.get());
}

// Eight variables of a transform, each with a source (keyless unless keyed later).
struct Transfo {
    // Values go in the order that W2WTransfo takes them: 0 and 1 are the position, 2 and 3 the
    // scales, 5 the angle in degrees, 6 and 7 the pivot.
    explicit Transfo(const std::array<double, 8>& values)
    {
        for (int i = 0; i < 8; ++i) {
            animated[i] = std::make_unique<Animated>(vars[i]);
            vars[i].SetVal(values[i]);
        }
    }
    HRESULT Convert(IKQW2WCoordMan& man)
    {
        return man.W2WTransfo(&vars[0], &vars[1], &vars[2], &vars[3], &vars[4], &vars[5], &vars[6], &vars[7]);
    }
    std::array<CKqDoubleVar, 8> vars;
    // Declared after vars and so destroyed before them, because each Animated was built on a
    // reference to its variable.
    std::array<std::unique_ptr<Animated>, 8> animated;
};

} // namespace

TEST(W2WCoordMan, PointsShiftAndSizesOnlyScale)
{
    Fitted f;
    ASSERT_EQ(f.man.GetConverter().GetScaleX(), 2.0);
    ASSERT_EQ(f.man.GetConverter().GetShiftX(), 5.0);
    double v = 10;
    EXPECT_EQ(f.man.W2WPointX(&v), S_OK);
    // A point takes both steps, 10 * 2 + 5 = 25, while the size below is only scaled to 20. There
    // is no y shift, because the height fits exactly.
    EXPECT_EQ(v, 25.0);
    v = 10;
    f.man.W2WSizeX(&v);
    EXPECT_EQ(v, 20.0);
    v = 3;
    f.man.W2WPointY(&v);
    EXPECT_EQ(v, 6.0);
    double x = 1, y = 1, w = 4, h = 4;
    // The corner converts as a point and the extent as a size: x becomes 1 * 2 + 5 = 7, but w just
    // 4 * 2 = 8.
    EXPECT_EQ(f.man.W2WRegion(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(w, 8.0);
    EXPECT_EQ(h, 8.0);
    double ox = 0, oy = 0;
    EXPECT_EQ(f.man.W2WPoint(0, 1, &ox, &oy), S_OK);
    EXPECT_EQ(ox, 5.0);
    EXPECT_EQ(oy, 2.0);

    EXPECT_EQ(f.man.W2WPointX(nullptr), E_POINTER);
    EXPECT_EQ(f.man.W2WSizeY(nullptr), E_POINTER);
    EXPECT_EQ(f.man.W2WRegion(&x, nullptr, &w, &h), E_POINTER);
    EXPECT_EQ(f.man.W2WPoint(0, 0, nullptr, &oy), E_POINTER);
    EXPECT_EQ(f.man.W2WKqDoubleVarX(nullptr), E_POINTER);
    EXPECT_EQ(f.man.W2WMotionPath(nullptr), E_POINTER);

    // The settings recompute the conversion.
    f.man.EnableScaleAndShift(TRUE, FALSE);
    v = 10;
    f.man.W2WPointX(&v);
    EXPECT_EQ(v, 20.0);
    f.man.SetMode(KQW2W_NONE);
    EXPECT_EQ(f.man.GetConverter().GetScaleX(), 1.0);
    f.man.SetMode(KQW2W_STRETCH);
    // Stretching scales each axis by itself. With the old width at 105, x gets 210 / 105 = 2.
    f.man.SetOldWorld(105, 50);
    EXPECT_EQ(f.man.GetConverter().GetScaleX(), 2.0);
    f.man.SetCurrentWorld(nullptr);
}

TEST(W2WCoordMan, ReferencesAndCopies)
{
    W2WProject project(210, 100);
    // A new manager starts with no references. The two successful QueryInterface calls below bring
    // it to two, so the releases further down answer 1 and 0, and the last one deletes it.
    auto* man = new CKQW2WCoordMan(100, 50, KQW2W_FIT_HEIGHT, &project);
    EXPECT_EQ(project.m_refs, 2u);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(man->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IKQW2WCoordMan* face = nullptr;
    EXPECT_EQ(man->QueryInterface(IID_IKQW2WCoordMan, reinterpret_cast<void**>(&face)), S_OK);
    // Starts non-null so that the check below can see that a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(man->QueryInterface(IID_IKQContent, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(man->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // A copy converts alike, holds the content too, and counts from zero.
    auto* copy = new CKQW2WCoordMan(*man);
    EXPECT_EQ(project.m_refs, 3u);
    EXPECT_EQ(copy->AddRef(), 1u);
    double v = 10;
    copy->W2WPointX(&v);
    EXPECT_EQ(v, 25.0);
    EXPECT_EQ(copy->Release(), 0u); // deleted here
    EXPECT_EQ(project.m_refs, 2u);

    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(face->Release(), 0u); // and the original here
    EXPECT_EQ(project.m_refs, 1u);

    CKQW2WCoordMan assigned;
    // The temporary dies at the end of this statement and gives its reference back. The count of 2
    // therefore shows that the assigned manager took one of its own.
    assigned = CKQW2WCoordMan(100, 50, KQW2W_FIT_HEIGHT, &project);
    EXPECT_EQ(assigned.GetConverter().GetShiftX(), 5.0);
    EXPECT_EQ(project.m_refs, 2u);
}

TEST(W2WCoordMan, DoubleVariablesConvertStaticValuesAndWholeCurves)
{
    Fitted f;
    CKqDoubleVar x(10.0), y(10.0), size(10.0);
    EXPECT_EQ(f.man.W2WKqDoubleVarX(&x), S_OK);
    EXPECT_EQ(f.man.W2WKqDoubleVarY(&y), S_OK);
    EXPECT_EQ(f.man.W2WKqDoubleVarSize(&size), S_OK);
    EXPECT_EQ(x.GetVal(), 25.0);
    EXPECT_EQ(y.GetVal(), 20.0);
    EXPECT_EQ(size.GetVal(), 20.0);

    // An animated variable maps its curve, inside one change bracket.
    CKqDoubleVar keyed;
    Animated animated(keyed);
    animated.source->m_keys = {{0.0, 1.0}};
    RaskStdFCurve curve(0.0, FSK_Linear);
    curve.CreateKey(0.0, 1.0);
    curve.CreateKey(2.0, 3.0);
    animated.source->m_curve = &curve;
    EXPECT_EQ(f.man.W2WKqDoubleVarX(&keyed), S_OK);
    // Both keys are mapped, 1 to 7 and 3 to 11, so the linear middle moves from 2 to 9 = 2 * 2 +
    // 5.
    EXPECT_EQ(curve.Eval(0.0, RASK_SIDE_RIGHT), 7.0);
    EXPECT_EQ(curve.Eval(1.0, RASK_SIDE_RIGHT), 9.0);
    // A depth of zero means that the bracket opened for the change was closed again, and the count
    // shows that there was only one.
    EXPECT_EQ(animated.source->m_depth, 0);
    EXPECT_EQ(animated.source->m_changesClosed, 1);
    EXPECT_EQ(f.man.W2WKqDoubleVarSize(&keyed), S_OK);
    // The curve still holds the result of the first conversion, so the key goes from 7 to 14. As a
    // size it gets no shift.
    EXPECT_EQ(curve.Eval(0.0, RASK_SIDE_RIGHT), 14.0);

    // A curve face without a curve: nothing, and no failure.
    animated.source->m_curve = nullptr;
    EXPECT_EQ(f.man.W2WKqDoubleVarY(&keyed), S_OK);
    // Checks only that a null variable is tolerated.
    KQScaleAndShiftKqDoubleVar(2, 1, nullptr);
}

TEST(W2WCoordMan, TheIdentityTouchesNothing)
{
    W2WProject project(100, 50);
    // The old world equals the project's, so the scale is 1 and the shift 0. W2WTransfo reports
    // that nothing changed with S_FALSE, whereas W2WMotionPath answers S_OK.
    CKQW2WCoordMan man(100, 50, KQW2W_FIT_HEIGHT, &project);
    Transfo t({1, 2, 1, 1, 0, 30, 0, 0});
    EXPECT_EQ(t.Convert(man), S_FALSE);
    EXPECT_EQ(t.vars[0].GetVal(), 1.0);
    EXPECT_EQ(t.vars[5].GetVal(), 30.0);

    CKq3DMotionPathVar path;
    path.SetKey(0, {1, 2, 3}, 0, 0, 0);
    const RaskMotionPath3d before = *path.GetMotionPath(FALSE);
    EXPECT_EQ(man.W2WMotionPath(&path), S_OK);
    EXPECT_TRUE(*path.GetMotionPath(FALSE) == before);
    EXPECT_EQ(t.Convert(man), S_FALSE);
    // Pointers are checked even when the conversion would do nothing, so a null variable gives
    // E_POINTER here and not S_FALSE.
    EXPECT_EQ(
        man.W2WTransfo(nullptr, &t.vars[1], &t.vars[2], &t.vars[3], &t.vars[4], &t.vars[5], &t.vars[6], &t.vars[7]),
        E_POINTER);
}

TEST(W2WCoordMan, MotionPathsMoveAsPointsDo)
{
    Fitted f;
    CKq3DMotionPathVar still;
    still.SetVal({10, 3, 7});
    EXPECT_EQ(f.man.W2WMotionPath(&still), S_OK);
    CKq3DMotionPathVar::Point p;
    still.GetVal(p);
    // Only x and y belong to the world; z stays at 7.
    EXPECT_EQ(p, (CKq3DMotionPathVar::Point{25, 6, 7}));

    CKq3DMotionPathVar moving;
    moving.SetKey(0, {0, 0, 1}, 0, 0, 0);
    moving.SetKey(1, {10, 3, 2}, 0, 0, 0);
    EXPECT_EQ(f.man.W2WMotionPath(&moving), S_OK);
    const RaskMotionPath3d& path = *moving.GetMotionPath(FALSE);
    EXPECT_EQ(path.GetPoint(0), (CKq3DMotionPathVar::Point{5, 0, 1}));
    // Two keys make one cubic segment of four points, the middle two being its control points. The
    // second key is therefore point 3.
    EXPECT_EQ(path.GetPoint(3), (CKq3DMotionPathVar::Point{25, 6, 2}));
    moving.GetVal(p);
    EXPECT_EQ(p, (CKq3DMotionPathVar::Point{})); // the static point is not the path's
}

TEST(W2WCoordMan, StaticTransformsKeepTheirWholeTurns)
{
    Fitted f;
    Transfo t({10, 20, 1, 1, 0, 725, 0, 0});
    EXPECT_EQ(t.Convert(f.man), S_OK);
    const double expected[8] = {25, 40, 2, 2, 0, 725, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(t.vars[i].GetVal(), expected[i], 1e-9) << i;
    // 725 degrees are two whole turns and 5 degrees. A matrix holds just the 5, so the turns have
    // to be carried over from the old angle for the result to stay in the third turn.
    EXPECT_GE(t.vars[5].GetVal(), 720.0);
    EXPECT_LT(t.vars[5].GetVal(), 1080.0);

    // A pivot goes into the position: the transform is the same one.
    Transfo pivoted({0, 0, 2, 1, 0, 90, 1, 1});
    EXPECT_EQ(pivoted.Convert(f.man), S_OK);
    // Point (1, 0) about pivot (1, 1): (1, 1) + R90 · diag(2, 1) · (0, -1) = (2, 1); then the world: (9, 2).
    const RaskTransfo4 m = RecomposeXY({pivoted.vars[0].GetVal(), pivoted.vars[1].GetVal()}, pivoted.vars[2].GetVal(),
                                       pivoted.vars[3].GetVal(), pivoted.vars[4].GetVal(), pivoted.vars[5].GetVal(),
                                       {pivoted.vars[6].GetVal(), pivoted.vars[7].GetVal()});
    // The matrix works on row vectors, with the translation in its last row. This is the x of
    // point (1, 0) after the converted transform, and the next line is its y.
    EXPECT_NEAR(1 * m.m[0][0] + 0 * m.m[1][0] + m.m[3][0], 9, 1e-9);
    EXPECT_NEAR(1 * m.m[0][1] + 0 * m.m[1][1] + m.m[3][1], 2, 1e-9);

    // Variables whose animation cannot be made: the failure is answered and
    // the values are still converted.
    std::array<CKqDoubleVar, 8> bare;
    const double values[8] = {10, 20, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        bare[i].SetVal(values[i]);
    const HRESULT hr = f.man.W2WTransfo(&bare[0], &bare[1], &bare[2], &bare[3], &bare[4], &bare[5], &bare[6], &bare[7]);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NEAR(bare[0].GetVal(), 25, 1e-9);
    EXPECT_NEAR(bare[3].GetVal(), 2, 1e-9);
}

TEST(W2WCoordMan, AnimatedTransformsGetKeysAtTheUnionOfTheirKeyTimes)
{
    Fitted f;
    Transfo t({0, 20, 1, 1, 0, 0, 0, 0});
    SourceOf(t.vars[0])->m_keys = {{1.0, 10.0}, {3.0, 30.0}};
    SourceOf(t.vars[5])->m_keys = {{2.0, 725.0}};
    SourceOf(t.vars[2])->m_keys = {{3.0, 1.0}, {1e8, 4.0}}; // outside the walk
    // Keys planted at 1, 2 and 3 s on different variables give each variable a key at all three
    // times, since the transform is converted as a whole at each of them.
    EXPECT_EQ(t.Convert(f.man), S_OK);

    using Keys = std::map<double, double>;
    // The fake source answers 10 at 2 s, the value of its key at 1 s, so the new key there is 10 *
    // 2 + 5 = 25. At 3 s it is 30 * 2 + 5 = 65.
    EXPECT_EQ(SourceOf(t.vars[0])->m_keys, (Keys{{1, 25}, {2, 25}, {3, 65}}));
    EXPECT_EQ(SourceOf(t.vars[1])->m_keys, (Keys{{1, 40}, {2, 40}, {3, 40}}));
    // The key at 1e8 keeps its unconverted 4, and its time is not passed on to the other
    // variables.
    EXPECT_EQ(SourceOf(t.vars[2])->m_keys, (Keys{{1, 2}, {2, 2}, {3, 2}, {1e8, 4}}));
    for (auto [time, angle] : SourceOf(t.vars[5])->m_keys)
        EXPECT_NEAR(angle, 725, 1e-9) << time;
    // The pivot had no keys at all and still gets the three.
    EXPECT_EQ(SourceOf(t.vars[7])->m_keys.size(), 3u);
}

TEST(W2WCoordMan, TheLastKeyOfACyclingCurveConvertsItsArrivingValue)
{
    struct Case {
        LONG extrapolation;
        double lastKey;
    };
    // Arriving at 3 s the curve is at 7; it leaves at 30 (then cycles).
    const Case cases[] = {{3, 2 * 7 + 5}, {1, 2 * 30 + 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extrapolation);
        Fitted f;
        Transfo t({0, 0, 1, 1, 0, 0, 0, 0});
        FakeSource* px = SourceOf(t.vars[0]);
        px->m_keys = {{1.0, 10.0}, {3.0, 30.0}};
        // Gives each key a second value, reached from the left, that differs from the one it
        // leaves with. Without that difference both cases would end in the same number.
        px->m_arriving = {{1.0, 4.0}, {3.0, 7.0}};
        px->m_hasInfoFace = true;
        px->m_extrapolation = c.extrapolation;
        EXPECT_EQ(t.Convert(f.man), S_OK);
        const std::map<double, double>& keys = SourceOf(t.vars[0])->m_keys;
        // The arriving 4 recorded for this key must not be used, whatever the extrapolation.
        EXPECT_EQ(keys.at(1.0), 2 * 10 + 5); // the first key always leaves
        EXPECT_EQ(keys.at(3.0), c.lastKey);
    }
}

TEST(VariableHelpers, LongCurvesCarryOverToDoubleVariables)
{
    CKqLongVar from;
    CKqDoubleVar to;
    EXPECT_EQ(KQConvertKQLongVarToKQDoubleVar(from, nullptr), E_POINTER);
    from.SetDuration(8.0);
    from.SetDefaultSegmentType(KQSEGMENT_LINEAR);
    // No curve on the source: the settings only, and S_FALSE.
    EXPECT_EQ(KQConvertKQLongVarToKQDoubleVar(from, &to), S_FALSE);
    double duration = 0;
    to.GetDuration(&duration);
    EXPECT_EQ(duration, 8.0);
    int kind = 0;
    to.GetDefaultSegmentType(&kind);
    EXPECT_EQ(kind, KQSEGMENT_LINEAR);

    // Sources are attached only now, because the call above needed a variable without a curve.
    Animated source(from);
    Animated target(to);
    RaskIntegerFCurve steps(0.0);
    steps.CreateKey(1.0, 4.0);
    source.source->m_curve = &steps;
    EXPECT_EQ(KQConvertKQLongVarToKQDoubleVar(from, &to), S_OK);
    // Compared by address: the target's source is handed the integer curve object itself.
    EXPECT_EQ(target.source->m_assigned, &steps);
}
