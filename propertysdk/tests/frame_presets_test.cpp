// The base frame's buttons and thumbnail: presets loaded into the inspected
// objects (or the page's property sets) through the browser, saved through
// the preset browser object, help from the child frame, and the thumbnail's
// picture or text.
#include "frame_fixture.h"

#include <nornik/module.h>

#include <corbel/presets.h>

#include <corbel/guid_filter.h>
#include <corbel/running_mode.h>

#include <platform/gdi.h>
#include <platform/guid.h>

#include <QAbstractButton>
#include <QImage>
#include <QPainter>

namespace {

using namespace nornik_test;

// A preset of one class and family that records what it was applied to.
class PresetDouble final : public IKQPreset {
public:
    PresetDouble(const GUID& clsid, const GUID& family) : clsid(clsid), family(family) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQPreset)
            return E_NOINTERFACE;
        *out = static_cast<IKQPreset*>(this);
        AddRef();
        return S_OK;
    }
    // The count alone is kept and nothing is ever deleted, since tests create this double as a
    // local. A test can therefore compare refs with 1 afterwards to see that the frame gave back
    // whatever it took.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Initialize(const wchar_t*, const wchar_t*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadObject(IPersistStream* object) override
    {
        // The class is compared before anything is recorded. An object of another class gives
        // E_INVALIDARG and leaves no trace in loaded, while a matching object is recorded even
        // when loadResult is a failure.
        CLSID of{};
        object->GetClassID(&of);
        if (of != clsid)
            return E_INVALIDARG;
        // No reference is taken, so the entries serve for comparing addresses and order, not for
        // calling through later.
        loaded.push_back(object);
        return loadResult;
    }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAVIPreview(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnail(HBITMAP) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAVIPreview(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormatTag(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectCLSID(GUID* out, BOOL raw) override
    {
        // Only the raw form of the question is answered, so a caller that passes FALSE gets a
        // failure instead of the class.
        if (!raw)
            return E_INVALIDARG;
        *out = clsid;
        return S_OK;
    }
    STDMETHODIMP GetObjectFamilies(GUID*, ULONG*) override { return E_NOTIMPL; }
    // S_FALSE is a success code, so a caller has to compare with S_OK. Testing with SUCCEEDED
    // would accept a preset of any family.
    STDMETHODIMP IsObjectOfFamily(const GUID* asked) override { return *asked == family ? S_OK : S_FALSE; }
    STDMETHODIMP GetTimeSpan(double*, double*) override { return E_NOTIMPL; }

    GUID clsid;
    GUID family;
    HRESULT loadResult = S_OK;
    std::vector<IPersistStream*> loaded; // borrowed
    // Starts at 1 for the test that owns the double, so a balanced use ends at 1 again.
    std::atomic<ULONG> refs{1};
};

// The preset browser object: what it is given and the save dialog's answer.
class PresetBrowserDouble final : public IKQPresetBrowser {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQPresetBrowser)
            return E_NOINTERFACE;
        *out = static_cast<IKQPresetBrowser*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP BrowseLoad(wchar_t*, ULONG, wchar_t*, ULONG, wchar_t*, ULONG, IKQPreset**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP BrowseSave(wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength, wchar_t* extra,
                            ULONG extraLength, IKQPreset** preset) override
    {
        // The lengths are noted before the answer is chosen, so a cancelled or failed call is
        // recorded as well. The order is folder, name, extra.
        lengths = {folderLength, nameLength, extraLength};
        hadPresetSlot = preset != nullptr;
        // Any answer but S_OK returns with the three buffers untouched, as when the user cancels
        // with S_FALSE.
        if (saveAnswer != S_OK)
            return saveAnswer;
        wcscpy(folder, L"/presets/blur");
        wcscpy(name, L"Soft");
        wcscpy(extra, L"for faces");
        return S_OK;
    }
    // The comma operator stores the value first and then yields S_OK as the result. The two
    // setters below work the same way.
    STDMETHODIMP SetFamily(const GUID* given) override { return family = *given, S_OK; }
    STDMETHODIMP SetObjectClass(const GUID* given) override { return objectClass = *given, S_OK; }
    STDMETHODIMP SetFilter(const wchar_t* given) override { return filter = given, S_OK; }
    STDMETHODIMP AddEntry(ULONG box, LONG state, const wchar_t* text, LONG enabled) override
    {
        entries.push_back({box, state, text, enabled});
        return S_OK;
    }
    STDMETHODIMP GetFirstEntryId(ULONG, LONG* state) override
    {
        // Without an entry there is no state to report. With one, the answer is the test's ticked
        // value and not the state passed to AddEntry, so a test can play a user who changed the
        // box.
        if (entries.empty())
            return E_FAIL;
        *state = ticked;
        return S_OK;
    }
    struct Entry {
        ULONG box;
        LONG state;
        std::wstring text;
        LONG enabled;
    };
    // Starts at 0, unlike the preset's count, because the fixture takes no reference for itself.
    // The count is then exactly what callers still hold, which TearDown expects to be 0.
    std::atomic<ULONG> refs{0};
    GUID family = GUID_NULL;
    GUID objectClass = GUID_NULL;
    std::wstring filter;
    std::vector<Entry> entries;
    std::vector<ULONG> lengths;
    bool hadPresetSlot = false;
    HRESULT saveAnswer = S_OK;
    LONG ticked = 0;
};

// The browser of the running test. MakeBrowser is a free function and gets no fixture, so it finds
// the double through this pointer, which is null between tests.
PresetBrowserDouble* g_browser = nullptr;

// Stands in for class creation. The QueryInterface call adds the reference that the caller then
// owns, and any other class, or a call while no test is running, is refused.
HRESULT MakeBrowser(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid != CLSID_KQPresetBrowser || !g_browser)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_browser->QueryInterface(iid, out);
}

// The text the frame is expected to pass as the browser's filter for a family. It is copied into a
// string because the pointer comes from the local filter object, which is gone once the function
// returns.
std::wstring FilterText(const GUID& family)
{
    CGUIDFilter filter(family, false);
    return static_cast<const wchar_t*>(filter);
}

// Makes the preset browser double creatable by its class id for the length of one test, and offers
// ready-made frames. Tests then either click a real button or call the handler directly.
class FramePresets : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        g_browser = &browser;
        g_otherClasses = &MakeBrowser;
        Serve(CLSID_KQPresetBrowser);
    }
    void TearDown() override
    {
        // The base fixture is torn down first, so references given back during that step are
        // already off the count when it is checked. Only then is the pointer cleared, after which
        // MakeBrowser refuses every request.
        FrameTest::TearDown();
        EXPECT_EQ(browser.refs, 0u);
        g_browser = nullptr;
    }
    // An active frame inspecting `objects`.
    TestFrame* Inspecting(std::vector<InspectedObject*> objects)
    {
        // The frame is activated before it gets its objects. An empty list is allowed and passes a
        // count of 0, which the help and thumbnail tests rely on.
        TestFrame* frame = Make();
        EXPECT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
        std::vector<IUnknown*> given;
        for (InspectedObject* object : objects)
            given.push_back(object->Unk());
        EXPECT_EQ(frame->Face()->SetObjects(static_cast<ULONG>(given.size()), given.data(), 0, nullptr, nullptr),
                  S_OK);
        return frame;
    }
    // Goes through the button itself, so a test that uses it also covers the connection from
    // button to handler. A missing button fails the test but ends only this helper, because
    // ASSERT_NE returns from the function it stands in.
    static void Click(TestFrame* frame, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(tamsk::FindControl(*frame, id));
        ASSERT_NE(button, nullptr);
        button->click();
    }
    PresetBrowserDouble browser;
};

TEST_F(FramePresets, ALoadedPresetGoesIntoEveryObjectBetweenTheTwoNotifications)
{
    // Two objects of the same class show that the preset is applied per object while the
    // notifications come once for the whole load.
    InspectedObject& first = Object(kBlurClass);
    InspectedObject& second = Object(kBlurClass);
    TestFrame* frame = Inspecting({&first, &second});
    PresetDouble preset(kBlurClass, kEffectFamily);
    frame->offered = &preset;
    Click(frame, nornik::frame_ids::LoadPreset);
    EXPECT_EQ(frame->browsedFamily, kEffectFamily);
    EXPECT_EQ(frame->browsedClass, kBlurClass);
    EXPECT_EQ(frame->browsedFilter, FilterText(kEffectFamily));
    // LoadObject recorded IPersistStream pointers. An inspected object has several interfaces
    // whose addresses can differ, so the expected values are cast to that same interface.
    EXPECT_EQ(preset.loaded,
              (std::vector<IPersistStream*>{static_cast<IPersistStream*>(&first), static_cast<IPersistStream*>(&second)}));
    EXPECT_EQ(frame->events, (std::vector<std::wstring>{L"pre", L"post"}));
    EXPECT_TRUE(frame->messages.empty());
    // One reference is the test's own, so the frame has released the preset it was handed.
    EXPECT_EQ(preset.refs, 1u);
}

TEST_F(FramePresets, ThePagesPropertySetsAreTheTargetsWhenItHasAny)
{
    InspectedObject& blur = Object(kBlurClass);
    InspectedObject& set = Object(kBlurClass);
    TestFrame* frame = Inspecting({&blur});
    PresetDouble preset(kBlurClass, kEffectFamily);
    frame->offered = &preset;
    // The sets are added after the frame got its objects, so this passes only if the page is asked
    // at the time of the load.
    child.page.withSets = true;
    child.page.sets = {set.Unk()};
    frame->OnLoadPreset();
    EXPECT_EQ(preset.loaded, (std::vector<IPersistStream*>{static_cast<IPersistStream*>(&set)}));
    // A page with no sets leaves the inspected objects as the targets.
    child.page.sets.clear();
    // Emptied so that the next comparison sees the second load alone. withSets stays true, so it
    // is the empty list that brings back the inspected objects.
    preset.loaded.clear();
    frame->OnLoadPreset();
    EXPECT_EQ(preset.loaded, (std::vector<IPersistStream*>{static_cast<IPersistStream*>(&blur)}));
}

TEST_F(FramePresets, APresetThatAppliesNothingSaysSo)
{
    InspectedObject& blur = Object(kBlurClass);
    TestFrame* frame = Inspecting({&blur});
    // Another class of the same family: both notifications, nothing applied, the user told.
    PresetDouble glow(kGlowClass, kEffectFamily);
    frame->offered = &glow;
    frame->OnLoadPreset();
    EXPECT_TRUE(glow.loaded.empty());
    EXPECT_EQ(frame->events, (std::vector<std::wstring>{L"pre", L"post"}));
    // The fatal form is needed here, because the next line indexes the first message.
    ASSERT_EQ(frame->messages.size(), 1u);
    EXPECT_NE(frame->messages[0].find(L"nothing was applied"), std::wstring::npos);

    // A preset that cannot be applied is reported too.
    PresetDouble broken(kBlurClass, kEffectFamily);
    // The class matches this time, so LoadObject gets past its class check and returns this
    // failure, which leads to a different message from the one for the glow preset.
    broken.loadResult = E_ACCESSDENIED;
    frame->offered = &broken;
    frame->OnLoadPreset();
    // Messages add up over the test: one from the glow preset and one from this load, so the new
    // one is at index 1.
    ASSERT_EQ(frame->messages.size(), 2u);
    EXPECT_EQ(frame->messages[1], L"Load Preset: The preset could not be applied.");
}

TEST_F(FramePresets, APresetOfAnotherFamilyOrACancelledBrowserChangesNothing)
{
    InspectedObject& blur = Object(kBlurClass);
    TestFrame* frame = Inspecting({&blur});
    // The class fits the object and only the family is wrong, so the refusal has to come from the
    // family check.
    PresetDouble other(kBlurClass, kOtherFamily);
    frame->offered = &other;
    frame->OnLoadPreset();
    // No preset offered is how a cancelled browser looks to the frame.
    frame->offered = nullptr;
    frame->OnLoadPreset();
    EXPECT_TRUE(other.loaded.empty());
    EXPECT_TRUE(frame->events.empty());
    EXPECT_TRUE(frame->messages.empty());
    EXPECT_EQ(other.refs, 1u);

    // Without objects neither handler does anything.
    TestFrame* empty = Make();
    // A preset is on offer, so only the lack of objects can stop the load. The class still being
    // GUID_NULL below shows that the browser was not even reached.
    empty->offered = &other;
    empty->OnLoadPreset();
    empty->OnSavePreset();
    EXPECT_EQ(empty->browsedClass, GUID_NULL);
    EXPECT_TRUE(empty->saved.empty());
}

TEST_F(FramePresets, TheModalPresetBrowserWithoutAUserAnswersAsCancelled)
{
    InspectedObject& blur = Object(kBlurClass);
    TestFrame* frame = Inspecting({&blur});
    frame->realBrowser = true;
    // Without this mode the modal browser would wait for a user and the test would hang. The mode
    // is not tied to this frame, so it is put back right after the call to keep it from reaching
    // later tests.
    KQSetRunningMode(KQRUNMODE_NOUI);
    frame->OnLoadPreset();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    EXPECT_EQ(frame->browsedClass, kBlurClass);
    EXPECT_TRUE(frame->events.empty());
    EXPECT_TRUE(frame->messages.empty());
}

TEST_F(FramePresets, LoadingIntoObjectsStopsAtTheFirstFailure)
{
    TestFrame* frame = Make();
    PresetDouble preset(kBlurClass, kEffectFamily);
    InspectedObject& blur = Object(kBlurClass);
    InspectedObject& glow = Object(kGlowClass);
    // The glow object in the middle is of the wrong class and the third would load. A count of 1
    // below therefore proves that the loop stopped at the second object and did not skip it.
    IUnknown* objects[] = {blur.Unk(), glow.Unk(), blur.Unk()};
    // A count of 0 succeeds without touching the preset, whatever the array holds.
    EXPECT_EQ(frame->LoadObjectsFromPreset(&preset, objects, 0), S_OK);
    EXPECT_TRUE(preset.loaded.empty());
    EXPECT_EQ(frame->LoadObjectsFromPreset(nullptr, objects, 3), E_POINTER);
    EXPECT_EQ(frame->LoadObjectsFromPreset(&preset, objects, 3), E_INVALIDARG);
    // The first object was loaded before the failure and remains recorded, so a failed call can
    // leave some of the objects changed.
    EXPECT_EQ(preset.loaded.size(), 1u);
}

TEST_F(FramePresets, SavingFilesThePresetUnderTheFamilyTheBrowserShowedWithTheObjectsDescription)
{
    InspectedObject& blur = Object(kBlurClass);
    blur.description = L"A soft blur";
    TestFrame* frame = Inspecting({&blur});
    // The frame's own family is not the class's: the browser and the preset agree on the class's.
    static_cast<IKQInspector*>(frame)->SetFamily(kOtherFamily);
    Click(frame, nornik::frame_ids::SavePreset);
    EXPECT_EQ(browser.family, kEffectFamily);
    EXPECT_EQ(browser.objectClass, kBlurClass);
    EXPECT_EQ(browser.filter, FilterText(kEffectFamily));
    // Room for 260 characters each for folder, name and extra text.
    EXPECT_EQ(browser.lengths, (std::vector<ULONG>{260, 260, 260}));
    // The frame adds no check box by default, which is also why the saved bitmap is null below.
    EXPECT_TRUE(browser.entries.empty());
    ASSERT_EQ(frame->saved.size(), 1u);
    const auto& saved = frame->saved[0];
    // Comparing as void pointers compares plain addresses, so the object must first be cast to
    // IKQProperties, the interface it was saved through.
    EXPECT_EQ(static_cast<void*>(saved.object), static_cast<void*>(static_cast<IKQProperties*>(&blur)));
    EXPECT_EQ(saved.folder, L"/presets/blur");
    EXPECT_EQ(saved.name, L"Soft");
    EXPECT_EQ(saved.text, L"for faces");
    EXPECT_EQ(saved.description, L"A soft blur");
    EXPECT_EQ(saved.family, kEffectFamily);
    EXPECT_EQ(saved.bitmap, nullptr);
    EXPECT_TRUE(frame->messages.empty());
}

TEST_F(FramePresets, AFailedSaveIsReportedAndACancelledOneSavesNothing)
{
    InspectedObject& blur = Object(kBlurClass);
    TestFrame* frame = Inspecting({&blur});
    frame->saveResult = E_ACCESSDENIED;
    frame->OnSavePreset();
    // A failed save still leaves its entry in saved, which is the single entry counted at the end
    // of the test.
    EXPECT_EQ(frame->messages, (std::vector<std::wstring>{L"Save Preset: The preset could not be saved."}));
    // S_FALSE passes a SUCCEEDED test, so the frame must look for S_OK or it would go on to save
    // after a cancel.
    browser.saveAnswer = S_FALSE;
    frame->OnSavePreset();
    EXPECT_EQ(frame->saved.size(), 1u);
    EXPECT_EQ(frame->messages.size(), 1u);
}

TEST_F(FramePresets, ADerivedFramesCheckBoxDecidesWhetherThePictureGoesWithThePreset)
{
    InspectedObject& blur = Object(kBlurClass);
    TestFrame* frame = Inspecting({&blur});
    frame->withCheckBox = true;
    // Two rows of two 32-bit pixels take 2 * 2 * 4 = 16 bytes.
    const BYTE pixels[16] = {};
    frame->checkBitmap = CreateBitmap(2, 2, 1, 32, pixels);
    ASSERT_NE(frame->checkBitmap, nullptr);
    browser.ticked = 1;
    frame->OnSavePreset();
    ASSERT_EQ(browser.entries.size(), 1u);
    EXPECT_EQ(browser.entries[0].box, 1u);
    // The box is offered already ticked, while the user's answer comes separately from
    // browser.ticked.
    EXPECT_EQ(browser.entries[0].state, 1);
    EXPECT_EQ(browser.entries[0].text, L"Use the picture");
    EXPECT_EQ(browser.entries[0].enabled, TRUE);
    ASSERT_EQ(frame->saved.size(), 1u);
    EXPECT_EQ(frame->saved[0].bitmap, frame->checkBitmap);
    // In the ticked case the picture is still the test's to delete after the save.
    DeleteObject(frame->checkBitmap);

    // Unticked: the preset is saved without it (the frame deletes the picture).
    frame->checkBitmap = CreateBitmap(2, 2, 1, 32, pixels);
    browser.ticked = 0;
    frame->OnSavePreset();
    ASSERT_EQ(frame->saved.size(), 2u);
    EXPECT_EQ(frame->saved[1].bitmap, nullptr);
    // The frame has already deleted this picture, so the handle is dropped. It also makes the
    // bitmap passed to the base method below a null one.
    frame->checkBitmap = nullptr;

    // The values start out non-empty and non-zero, so the checks show that the base method resets
    // them and does not merely leave them alone.
    CString text = L"left";
    int show = 5;
    int value = 5;
    HBITMAP bitmap = frame->checkBitmap;
    // The qualified name calls the base class's own version, bypassing the override that supplies
    // the check box.
    EXPECT_EQ(frame->CKQBasePropertyFrame::GetBrowserCheckInfo(&show, &text, &value, &bitmap), S_OK);
    EXPECT_EQ(show, 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(value, 0);
    EXPECT_EQ(frame->CKQBasePropertyFrame::GetBrowserCheckInfo(nullptr, &text, &value, &bitmap), E_POINTER);
}

TEST_F(FramePresets, HelpComesFromTheChildFrameOrSaysThereIsNone)
{
    // No objects are inspected, so help does not depend on having any.
    TestFrame* frame = Inspecting({});
    Click(frame, nornik::frame_ids::Help);
    EXPECT_EQ(child.helps, 1);
    EXPECT_TRUE(frame->messages.empty());
    // The child frame's E_NOTIMPL is turned into a message for the user. The earlier click
    // succeeded and added none, so exactly one is expected.
    child.helpResult = E_NOTIMPL;
    Click(frame, nornik::frame_ids::Help);
    EXPECT_EQ(frame->messages, (std::vector<std::wstring>{L"Help: No help."}));
}

TEST_F(FramePresets, TheThumbnailReadsNoVisualOrTooManyObjects)
{
    const QRgb background = qRgb(126, 124, 122);
    const QRgb text = qRgb(207, 206, 204);
    // Draws one control into a canvas that starts white. White is neither the background nor the
    // text colour, so white pixels left over mark what was not painted.
    auto draw = [](TestFrame* frame, int id) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        frame->OnDrawItem(id, painter, QRect(0, 0, 64, 36));
        // Painting is ended before the image is returned, because a QImage should not be copied
        // while a painter is still active on it.
        painter.end();
        return image;
    };
    // Whole pixel values can be compared, since qRgb sets alpha to 255 and pixel() reports an
    // opaque pixel for Format_RGB32.
    auto count = [](const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    };
    TestFrame* none = Inspecting({});
    QImage image = draw(none, 5000);
    EXPECT_EQ(none->ThumbnailText(), L"No visual.");
    EXPECT_EQ(image.pixel(0, 0), background);
    // Only the presence of the exact text colour is tested, not a number of pixels, because glyph
    // shapes and smoothing depend on the font.
    EXPECT_GT(count(image, text), 0);

    InspectedObject& blur = Object(kBlurClass);
    InspectedObject& glow = Object(kGlowClass);
    TestFrame* two = Inspecting({&blur, &glow});
    image = draw(two, 5000);
    EXPECT_EQ(two->ThumbnailText(), L"Too many objects.");
    // The bottom right corner of the 64 by 36 item; with the top left one above, it shows that the
    // background reaches both ends.
    EXPECT_EQ(image.pixel(63, 35), background);

    // One object: its picture, no text.
    TestFrame* one = Inspecting({&blur});
    image = draw(one, 5000);
    EXPECT_TRUE(one->ThumbnailText().IsEmpty());
    EXPECT_EQ(count(image, qRgb(255, 255, 255)), 0) << "the picture covers the whole item";
    // Another control is not drawn here.
    image = draw(one, 1030);
    // All 64 * 36 = 2304 pixels are still white, so OnDrawItem left the canvas alone for an id
    // other than the thumbnail's.
    EXPECT_EQ(count(image, qRgb(255, 255, 255)), 64 * 36);

    // The thumbnail control itself paints through the frame.
    QWidget* control = two->GetThumbnailWnd();
    // Grabbing renders the widget into a pixmap through its normal paint event, so this covers the
    // path that the direct OnDrawItem calls skip.
    const QImage shown = control->grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), background);
}

} // namespace
