// Mapping geometry between project world sizes, and the coordinate manager.
#include <corbel/world_conversion.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace world_conversion_test {

// A project whose properties the test sets.
class Project : public IKQContent {
public:
    // Accepts the two interface identifiers this class implements. Any other request clears the
    // caller's pointer before it fails, as COM requires.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQContent) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IKQContent*>(this);
        // The pointer handed out is a new reference, so it has to be counted. The last check of
        // the second test depends on this count being exact.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only the count changes. The object lives on the test's stack, so reaching zero must not
    // delete it.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTopContainer(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentContainer(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    // Looks the name up in the map the test filled. A name that was never set fails with
    // E_INVALIDARG and leaves the output untouched. The plain VARIANT copy is enough because the
    // stored types are numbers that own no memory.
    STDMETHODIMP GetProperty(const wchar_t* name, VARIANT* value) override
    {
        const auto found = values.find(name);
        if (found == values.end())
            return E_INVALIDARG;
        *value = found->second;
        return S_OK;
    }
    STDMETHODIMP GetService(REFCLSID, REFIID, void**) override { return E_NOTIMPL; }

    // Sets both sizes as doubles. Calling it again replaces both entries, which also undoes a type
    // the test changed by hand.
    void World(double x, double y)
    {
        values[L"Project Frame World Size (X)"] = Double(x);
        values[L"Project Frame World Size (Y)"] = Double(y);
    }
    void Mode(SHORT mode)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I2;
        v.iVal = mode;
        values[L"World to World Conversion Mode"] = v;
    }
    static VARIANT Double(double d)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = d;
        return v;
    }

    // Starts at 1 for the test's own hold, so whatever exceeds 1 is held by converters.
    ULONG refs = 1;
    std::map<std::wstring, VARIANT> values;
};

TEST(WorldConversion, ModesMapTheOldWorldOntoTheNew)
{
    Project project;
    project.World(1920, 1080);
    struct Case {
        KQW2WConversionMode mode;
        double scaleX, scaleY, shiftX, shiftY;
    };
    // The old world is 720 by 540 and the new one 1920 by 1080. Keeping the size centres it: (1920
    // - 720) / 2 = 600 and (1080 - 540) / 2 = 270. Fitting inside takes the smaller ratio, 2, so
    // the width becomes 1440 and the shift (1920 - 1440) / 2 = 240. Fitting the width makes the
    // height 1440, and (1080 - 1440) / 2 = -180 crops top and bottom equally. An unlisted mode
    // such as 7 acts like no conversion.
    const Case cases[] = {
        {KQW2W_KEEP_SIZE, 1, 1, 600, 270},
        {KQW2W_STRETCH, 1920.0 / 720, 2, 0, 0},
        {KQW2W_FIT_INSIDE, 2, 2, 240, 0},
        {KQW2W_FIT_WIDTH, 1920.0 / 720, 1920.0 / 720, 0, -180},
        {KQW2W_FIT_HEIGHT, 2, 2, 240, 0},
        {KQW2W_NONE, 1, 1, 0, 0},
        {static_cast<KQW2WConversionMode>(7), 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CKQW2WConverter w2w(720, 540, c.mode, &project);
        EXPECT_NEAR(w2w.GetScaleX(), c.scaleX, 1e-12);
        EXPECT_NEAR(w2w.GetScaleY(), c.scaleY, 1e-12);
        EXPECT_NEAR(w2w.GetShiftX(), c.shiftX, 1e-12);
        EXPECT_NEAR(w2w.GetShiftY(), c.shiftY, 1e-12);
    }
    // Equal ratios fit by height: no horizontal shift.
    CKQW2WConverter equal(720, 540, KQW2W_FIT_INSIDE, &project);
    // 960 by 540 has the same shape as 1920 by 1080, and the new size must take effect on a
    // converter that is already built.
    equal.SetOldWorld(960, 540);
    EXPECT_EQ(equal.GetScaleX(), 2.0);
    EXPECT_EQ(equal.GetShiftX(), 0.0);
    CKQW2WConverter stretch(720, 540, KQW2W_STRETCH, &project);
    EXPECT_NEAR(stretch.W2WSize(3), 8.0, 1e-12); // the horizontal scale
    EXPECT_NEAR(stretch.W2WPointY(3), 6.0, 1e-12);

    CKQW2WConverter keep(720, 540, KQW2W_KEEP_SIZE, &project);
    // The first argument governs the scale and the second the shift, and each can be turned off
    // without disturbing the other.
    keep.EnableScaleAndShift(0, 1);
    EXPECT_EQ(keep.GetShiftX(), 600.0);
    EXPECT_EQ(keep.GetScaleX(), 1.0);
    CKQW2WConverter width(720, 540, KQW2W_FIT_WIDTH, &project);
    width.EnableScaleAndShift(1, 0);
    EXPECT_NEAR(width.GetScaleY(), 1920.0 / 720, 1e-12);
    EXPECT_EQ(width.GetShiftY(), 0.0);
    CKQW2WConverter copy;
    copy = width;
    EXPECT_EQ(copy.GetScaleX(), width.GetScaleX());
    EXPECT_EQ(copy.GetMode(), KQW2W_FIT_WIDTH);
}

TEST(WorldConversion, TheProjectModeIsReadOnceAndBadSizesGiveTheIdentity)
{
    Project project;
    project.World(720, 540);
    project.Mode(1);
    CKQW2WConverter w2w(1.0, 1.0, KQW2W_PROJECT_MODE, &project);
    // The old world is one unit wide, so the scale is 720 and the point 0.5 lands on 360.
    EXPECT_EQ(w2w.W2WPointX(0.5), 360.0);
    EXPECT_EQ(w2w.GetMode(), KQW2W_STRETCH);
    project.Mode(0);
    // Setting the old world computes the mapping again, which would reveal a second reading of the
    // project's mode.
    w2w.SetOldWorld(1.0, 1.0);
    EXPECT_EQ(w2w.GetMode(), KQW2W_STRETCH); // resolved already

    // Same world, unreadable sizes, a size that is not a double, no old world: the identity.
    CKQW2WConverter same(720, 540, KQW2W_STRETCH, &project);
    EXPECT_EQ(same.GetScaleX(), 1.0);
    // Only the type tag of the height changes. The width is still readable and would give 720 /
    // 360 = 2, yet one bad size must turn the whole mapping into the identity.
    project.values[L"Project Frame World Size (Y)"].vt = VT_I4;
    CKQW2WConverter notDouble(360, 270, KQW2W_STRETCH, &project);
    EXPECT_EQ(notDouble.GetScaleX(), 1.0);
    project.World(720, 540);
    CKQW2WConverter empty(0, 0, KQW2W_STRETCH, &project);
    EXPECT_EQ(empty.GetScaleX(), 1.0);
    EXPECT_EQ(empty.GetShiftX(), 0.0);
    EXPECT_EQ(project.refs, 1u + 4); // each of the four live converters holds the project
}

TEST(WorldConversion, TheCoordinateManagerForwardsToItsConverter)
{
    auto* manager = new CKQCoordMan;
    // A new manager starts with no references, so the test takes the first one. The counts below
    // follow from it: the query raises it to 2, the interface's release returns 1 and the last
    // release returns 0.
    manager->AddRef();
    ASSERT_EQ(manager->Init(2.0, 4.0), S_OK);
    KQCoordConverter direct;
    direct.Init(2.0, 4.0);
    double x = 0, y = 0, ex = 0, ey = 0;
    EXPECT_EQ(manager->W2FPoint(1.5, -0.5, &x, &y), S_OK);
    direct.W2FPoint(1.5, -0.5, &ex, &ey);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);
    LONG rx = 0, ry = 0, erx = 0, ery = 0;
    EXPECT_EQ(manager->W2RPoint(0.3, 0.7, &rx, &ry), S_OK);
    direct.W2RPoint(0.3, 0.7, &erx, &ery);
    EXPECT_EQ(rx, erx);
    EXPECT_EQ(ry, ery);
    EXPECT_EQ(manager->SnapPoint(0.33, 0.66, &x, &y, 1, 1), S_OK);
    direct.WPointSnap(0.33, 0.66, &ex, &ey, 1, 1);
    EXPECT_EQ(x, ex);

    // Starts as a non-null pointer so that the check below proves the failed query cleared it.
    void* other = &x;
    EXPECT_EQ(manager->QueryInterface(IID_IKQContent, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    IKQCoordMan* face = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_IKQCoordMan, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->Release(), 1u);
    EXPECT_EQ(manager->Release(), 0u);
}

} // namespace world_conversion_test
