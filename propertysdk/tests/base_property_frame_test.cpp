// The base property frame over a fake child frame: objects of its family
// only, advised on their root components while active; component changes
// carried to the user-interface thread; the page's filter keywords; the
// hatch of a disabled frame; captions, sizes, modal use and a missing child.
#include "frame_fixture.h"

#include <corbel/desktop_accessors.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

namespace {

using namespace nornik_test;

class BasePropertyFrame : public FrameTest {
protected:
    // Passes the objects through the frame's public interface, in the order given and without any
    // pages. The pointers are only lent for the call; an empty list gives a count of 0.
    HRESULT Give(TestFrame* frame, std::vector<InspectedObject*> objects)
    {
        std::vector<IUnknown*> given;
        for (InspectedObject* object : objects)
            given.push_back(object->Unk());
        return frame->Face()->SetObjects(static_cast<ULONG>(given.size()), given.data(), 0, nullptr, nullptr);
    }
};

TEST_F(BasePropertyFrame, AcceptsObjectsOfItsFamilyOnlyAndAdvisesTheirRootsWhileActive)
{
    TestFrame* frame = Make();
    InspectedObject& blur = Object(kBlurClass);
    InspectedObject& glow = Object(kGlowClass);
    ASSERT_EQ(Give(frame, {&blur, &glow}), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 2u);
    EXPECT_EQ(frame->InspectedObjects().size(), 2u);
    // The child gets the same objects in the same order as the frame.
    EXPECT_EQ(child.objects, (std::vector<IUnknown*>{blur.Unk(), glow.Unk()}));
    EXPECT_TRUE(blur.advised.empty()) << "objects set before activation are advised by Activate";

    ASSERT_EQ(frame->Face()->Activate(&Host(), 5, 6, 0, FALSE), S_OK);
    EXPECT_TRUE(frame->IsActive());
    // The child is activated inside the frame's own window, at its place at 10, 20, while the
    // frame itself goes to 5, 6 in the host.
    EXPECT_EQ(child.activatedIn, static_cast<HWND>(static_cast<QWidget*>(frame)));
    EXPECT_EQ(child.at.x, 10);
    EXPECT_EQ(child.at.y, 20);
    EXPECT_EQ(child.activatedModal, FALSE);
    EXPECT_EQ(frame->pos(), QPoint(5, 6));
    // Compared with the frame's identity, so each root must have been advised exactly once and
    // with this frame.
    EXPECT_EQ(blur.advised, (std::vector<IUnknown*>{frame->Identity()}));
    EXPECT_EQ(glow.advised, (std::vector<IUnknown*>{frame->Identity()}));

    // A first object outside the family: a clear code, and the frame holds nothing.
    InspectedObject& clip = Object(kClipClass);
    // The frame held blur and glow until now. The refused call must also let those go, which the
    // empty advise list and the counts back at 1 show.
    EXPECT_EQ(Give(frame, {&clip, &blur}), E_INVALIDARG);
    EXPECT_EQ(frame->ObjectCount(), 0u);
    EXPECT_TRUE(frame->InspectedObjects().empty());
    EXPECT_TRUE(blur.advised.empty());
    EXPECT_EQ(blur.refs, 1u);
    EXPECT_EQ(clip.refs, 1u);

    // A missing list with a count changes nothing.
    ASSERT_EQ(Give(frame, {&glow}), S_OK);
    // Remembered so that the next check can show the refused call never reached the child.
    const int childCalls = child.setObjectsCalls;
    EXPECT_EQ(frame->Face()->SetObjects(2, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(frame->ObjectCount(), 1u);
    EXPECT_EQ(frame->InspectedObjects().size(), 1u);
    EXPECT_EQ(glow.advised.size(), 1u);
    EXPECT_EQ(child.setObjectsCalls, childCalls);

    // No objects: all released and unadvised, the child cleared.
    EXPECT_EQ(frame->Face()->SetObjects(0, nullptr, 0, nullptr, nullptr), S_OK);
    EXPECT_TRUE(glow.advised.empty());
    EXPECT_TRUE(child.objects.empty());
    EXPECT_EQ(glow.refs, 1u);

    // Deactivation is tested with an object in place, to see that it is unadvised although nobody
    // took it out of the frame first.
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    EXPECT_EQ(frame->Face()->Deactivate(), S_OK);
    EXPECT_TRUE(blur.advised.empty());
    EXPECT_EQ(child.deactivations, 1);
    EXPECT_FALSE(frame->IsActive());
    HWND window = nullptr;
    // Once the window is gone, asking for it is answered with S_FALSE and not with a failure code.
    EXPECT_EQ(frame->Face()->GetHWnd(&window), S_FALSE);
}

TEST_F(BasePropertyFrame, ObjectsThatCannotBeInspectedOrConnectedAreClearFailures)
{
    TestFrame* frame = Make();
    // Active from the start, so that SetObjects has to connect each object to its hierarchy at
    // once.
    ASSERT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    // An object without properties ends the call; those before it stay.
    InspectedObject& blur = Object(kBlurClass);
    InspectedObject& bare = Object(kBlurClass);
    bare.withProperties = false;
    // blur comes first and is accepted, then bare stops the call, which leaves one object in the
    // list.
    EXPECT_EQ(Give(frame, {&blur, &bare}), E_NOINTERFACE);
    EXPECT_EQ(frame->InspectedObjects().size(), 1u);

    // An object without a hierarchy cannot be connected: the frame stops
    // inspecting and the caller hears the failure.
    InspectedObject& flat = Object(kGlowClass);
    flat.withHierarchy = false;
    EXPECT_EQ(Give(frame, {&flat}), E_NOINTERFACE);
    // The failure ends the inspection on its own: the test never calls Deactivate, yet the child
    // has been deactivated once.
    EXPECT_FALSE(frame->IsActive());
    EXPECT_EQ(child.deactivations, 1);

    // A child that shows nothing leaves the count at 0.
    child.setObjectsResult = S_FALSE;
    // Tells the two numbers apart: ObjectCount follows what the child accepted and is 0, while the
    // list still holds blur. The child's S_FALSE is no failure for the caller.
    EXPECT_EQ(Give(frame, {&blur}), S_OK);
    EXPECT_EQ(frame->ObjectCount(), 0u);
    EXPECT_EQ(frame->InspectedObjects().size(), 1u);
}

TEST_F(BasePropertyFrame, ComponentChangesFromAWorkerArriveOnceLaterOnTheUiThreadAndNoneAfterDeactivate)
{
    TestFrame* frame = Make();
    InspectedObject& blur = Object(kBlurClass);
    ASSERT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    // The worker calls the frame through the interface a hierarchy would use.
    auto* sink = static_cast<IKQComponentHierarchyNotifySink*>(frame);

    CKQParams params;
    KQVARIANT value{};
    value.vt = VT_I4;
    value.lVal = 3;
    // Makes room for one parameter. Only the second change carries it, so the count of 1 found
    // later shows which change arrived.
    ASSERT_EQ(params.SetSize(1), S_OK);
    ASSERT_EQ(params.AddParam(GUID_NULL, &value, 0), S_OK);
    tagKQComponent component{};
    component.kind = 9;
    // Two changes are reported back to back, differing in word2 (2, then 4) and in their
    // parameters, with nothing pumped in between.
    std::thread worker([&] {
        EXPECT_EQ(sink->ComponentChanged(component, blur.Unk(), 1, 2, nullptr), S_OK);
        EXPECT_EQ(sink->ComponentChanged(component, blur.Unk(), 1, 4, params), S_OK);
    });
    // Joining before the checks means both reports are complete and the lists are read without a
    // race.
    worker.join();
    EXPECT_TRUE(frame->changes.empty()) << "nothing is handled on the reporting thread";
    EXPECT_EQ(notifier->lastFlags, 3u);
    EXPECT_EQ(notifier->Waiting(), 1u) << "a later change replaces the one still waiting";
    EXPECT_EQ(notifier->Pump(), 1);
    ASSERT_EQ(frame->changes.size(), 1u);
    // Pump runs on the test's thread, so the handler must have run there and not on the worker.
    EXPECT_EQ(frame->changes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(frame->changes[0].kind, 9);
    EXPECT_EQ(frame->changes[0].object, blur.Unk());
    EXPECT_EQ(frame->changes[0].word1, 1);
    // The 4 of the second report; the 2 of the first was replaced before anyone handled it.
    EXPECT_EQ(frame->changes[0].word2, 4);
    EXPECT_EQ(frame->changes[0].params, 1u);
    EXPECT_EQ(blur.refs, 2u) << "the records' references are gone; the frame's own stays";

    // Leaves a change waiting when the frame is deactivated; Deactivate must withdraw it, so
    // pumping afterwards delivers nothing.
    std::thread late([&] { sink->ComponentChanged(component, blur.Unk(), 1, 8, nullptr); });
    late.join();
    EXPECT_EQ(frame->Face()->Deactivate(), S_OK);
    EXPECT_EQ(notifier->Waiting(), 0u);
    EXPECT_EQ(notifier->Pump(), 0);
    EXPECT_EQ(frame->changes.size(), 1u);
    // Still the test's reference and the frame's: deactivation keeps the object list, and the
    // withdrawn record has given up its own reference.
    EXPECT_EQ(blur.refs, 2u);

    // When the post fails the change is handled at once.
    notifier->failPosts = true;
    EXPECT_EQ(sink->ComponentChanged(component, blur.Unk(), 0, 16, nullptr), S_OK);
    // No pump is needed here: the change is already recorded when ComponentChanged returns.
    ASSERT_EQ(frame->changes.size(), 2u);
    EXPECT_EQ(frame->changes[1].word2, 16);
    EXPECT_EQ(blur.refs, 2u);
}

TEST_F(BasePropertyFrame, FilterKeywordsReachTheInspectorPage)
{
    TestFrame* frame = Make();
    auto* editor = static_cast<IKQEditor*>(frame);
    // Starts as a pointer that is not null, so the check below can tell that the frame really
    // clears it when there are no keywords.
    wchar_t* keywords = reinterpret_cast<wchar_t*>(this);
    EXPECT_EQ(editor->GetFilterKeywords(&keywords), S_FALSE);
    EXPECT_EQ(keywords, nullptr);
    EXPECT_EQ(editor->GetFilterKeywords(nullptr), E_POINTER);

    EXPECT_EQ(editor->SetFilterKeywords(L"blur radius"), S_OK);
    ASSERT_FALSE(child.page.filters.empty());
    EXPECT_EQ(child.page.filters.back(), L"blur radius");
    ASSERT_EQ(editor->GetFilterKeywords(&keywords), S_OK);
    EXPECT_STREQ(keywords, L"blur radius");
    // The caller owns the returned text and frees it with the COM allocator.
    CoTaskMemFree(keywords);

    // Activation and new objects give the page the keywords again.
    child.page.filters.clear();
    ASSERT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    InspectedObject& blur = Object(kBlurClass);
    IUnknown* objects[] = {blur.Unk()};
    ASSERT_EQ(frame->Face()->SetObjects(1, objects, 0, nullptr, nullptr), S_OK);
    // One entry comes from Activate and one from SetObjects; the list was cleared before both.
    EXPECT_EQ(child.page.filters, (std::vector<std::wstring>{L"blur radius", L"blur radius"}));

    SIZE minimum{};
    SIZE maximum{};
    EXPECT_EQ(static_cast<IKQRequestViewSize*>(frame)->GetMinMaxSize(&minimum, &maximum), S_OK);
    // These sizes come from the child's page, as the failure without a page further down confirms.
    EXPECT_EQ(minimum.cy, 20);
    EXPECT_EQ(maximum.cx, 300);
    // Without a page the keywords still stick, and the sizes are a failure.
    child.withPage = false;
    // The call succeeds without a page because the frame stores the keywords itself and can hand
    // them on later.
    EXPECT_EQ(editor->SetFilterKeywords(L"glow"), S_OK);
    EXPECT_EQ(frame->FilterKeywords(), L"glow");
    EXPECT_EQ(static_cast<IKQRequestViewSize*>(frame)->GetMinMaxSize(&minimum, &maximum), E_FAIL);
}

TEST_F(BasePropertyFrame, ADisabledFrameIsHatchedInTheBackgroundColour)
{
    TestFrame* frame = Make();
    ASSERT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    // An enabled frame has no overlay at all, not merely a hidden one.
    EXPECT_EQ(frame->Overlay(), nullptr);
    frame->setEnabled(false);
    CKQDisabledOverlayWnd* overlay = frame->Overlay();
    ASSERT_NE(overlay, nullptr);
    // The overlay covers the frame's whole area of 320 by 200.
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 320, 200));
    EXPECT_FALSE(overlay->isEnabled());
    frame->setEnabled(true);
    frame->setEnabled(false);
    // Fetched again, because enabling the frame took the first overlay away and the old pointer
    // must not be used.
    overlay = frame->Overlay();
    ASSERT_NE(overlay, nullptr);
    frame->setEnabled(false);
    EXPECT_EQ(frame->Overlay(), overlay) << "no second overlay";

    // The hatch alone over white: its lines in the background colour, the gaps untouched.
    EXPECT_FALSE(overlay->HasBrush());
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The empty render flags leave out the widget's background and children, so the white fill
    // shows wherever the overlay paints nothing.
    overlay->render(&image, QPoint(), QRegion(0, 0, 64, 36), QWidget::RenderFlags());
    EXPECT_TRUE(overlay->HasBrush());
    const COLORREF colour = KQGetBackgroundColor();
    // COLORREF and QRgb hold their colour bytes in opposite orders, so the colour is taken apart
    // and put together again.
    const QRgb hatch = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    int lines = 0;
    int gaps = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            lines += pixel == hatch ? 1 : 0;
            gaps += pixel == qRgb(255, 255, 255) ? 1 : 0;
        }
    EXPECT_GT(lines, 0);
    // Two diagonals one pixel wide would take 16 of the 64 pixels in a cell of 8 by 8 and leave 48
    // free.
    EXPECT_GT(gaps, lines) << "a diagonal cross-hatch leaves most of the area as it was";
    // Every pixel is either hatch or white, so no blended colours from smoothing are allowed.
    EXPECT_EQ(lines + gaps, image.width() * image.height());
    // Both diagonals through a cell: the pattern repeats every 8 pixels and is symmetric.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(image.pixel(x, y), image.pixel(x + 8, y + 8));
    // Mirrors each row of the first cell: column 0 must equal column 7, column 1 column 6, and so
    // on.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(image.pixel(x, y), image.pixel(7 - x, y));

    // A partial repaint hatches only its own part.
    QImage part(64, 36, QImage::Format_RGB32);
    part.fill(Qt::white);
    // Only the left 16 by 16 pixels are asked for, so every column from 16 on must keep its white.
    overlay->render(&part, QPoint(), QRegion(0, 0, 16, 16), QWidget::RenderFlags());
    for (int y = 0; y < part.height(); ++y)
        for (int x = 16; x < part.width(); ++x)
            EXPECT_EQ(part.pixel(x, y), qRgb(255, 255, 255));

    frame->setEnabled(true);
    // Enabling the frame removes the overlay again.
    EXPECT_EQ(frame->Overlay(), nullptr);
}

TEST_F(BasePropertyFrame, CaptionsKeepTheTextAndTheViewGetsItWithoutTheTwoBars)
{
    // Covers bars at the start, middle and end, two in a row, and none. With three bars only the
    // first two go: a|b|c|d becomes abc|d.
    const struct {
        const wchar_t* given;
        const wchar_t* shown;
    } cases[] = {
        {L"a|b|cd", L"abcd"}, {L"plain", L"plain"}, {L"a|", L"a"},      {L"ab|", L"ab"},
        {L"|", L""},          {L"a||b", L"ab"},     {L"a|b|c|d", L"abc|d"}, {L"", L""},
    };
    for (const auto& c : cases) {
        CString text = c.given;
        // TRUE is expected in every case, also for texts with no bar to remove.
        EXPECT_EQ(RemoveSeparators(text, L'|'), TRUE);
        EXPECT_EQ(text, c.shown) << "from " << platform::ToUtf8(c.given);
    }
    TestFrame* frame = Make();
    EXPECT_EQ(frame->Face()->SetCaption(L"Blur|Clip 1|2"), S_OK);
    // The frame keeps the caption with both bars; taking them out concerns only what is shown.
    EXPECT_EQ(frame->Caption(), L"Blur|Clip 1|2");
    EXPECT_EQ(frame->Face()->SetCaption(nullptr), E_POINTER);
}

TEST_F(BasePropertyFrame, BeforeActivationShowAndMoveAreUnexpectedAndTheSizeFollowsTheWindow)
{
    TestFrame* frame = Make();
    IKqPropertyFrame* face = frame->Face();
    // Before activation there is no window to act on, so these calls are refused as out of order.
    EXPECT_EQ(face->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(face->Move(1, 2), E_UNEXPECTED);
    SIZE size{};
    EXPECT_EQ(face->GetSize(&size), S_OK);
    // A size of -1 by -1 with a success code stands for a window that does not exist yet.
    EXPECT_EQ(size.cx, -1);
    EXPECT_EQ(size.cy, -1);
    EXPECT_EQ(face->GetSize(nullptr), E_POINTER);
    EXPECT_EQ(face->SetSize(nullptr), E_POINTER);
    EXPECT_EQ(face->GetHWnd(nullptr), E_POINTER);
    // A missing parent is refused, and the frame can still be activated properly afterwards.
    EXPECT_EQ(face->Activate(nullptr, 0, 0, 0, FALSE), E_INVALIDARG);

    ASSERT_EQ(face->Activate(&Host(), 0, 0, 0, FALSE), S_OK);
    EXPECT_EQ(face->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 200);
    SIZE bigger{400, 260};
    // Forgets any sizes the child was given during activation, so the single entry below belongs
    // to SetSize.
    child.sizes.clear();
    EXPECT_EQ(face->SetSize(&bigger), S_OK);
    EXPECT_EQ(frame->size(), QSize(400, 260));
    // The child has no window of its own: it is given its place's size.
    ASSERT_EQ(child.sizes.size(), 1u);
    EXPECT_EQ(child.sizes[0].cx, 180);
    EXPECT_EQ(child.sizes[0].cy, 150);
    EXPECT_EQ(face->Move(30, 40), S_OK);
    // Move changes the position only; the size set before it stays.
    EXPECT_EQ(frame->geometry(), QRect(30, 40, 400, 260));
    EXPECT_EQ(face->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(frame->isVisible());
    // The child is given the same show command as the frame.
    EXPECT_EQ(child.shown, (std::vector<UINT>{static_cast<UINT>(SW_HIDE)}));
    EXPECT_EQ(face->Revert(), S_OK);
    EXPECT_EQ(face->Apply(), S_OK);
    EXPECT_EQ(child.reverts, 1);
    EXPECT_EQ(child.applies, 1);
}

TEST_F(BasePropertyFrame, AChildFrameThatCannotBeMadeLeavesEveryPassedOnOperationFailing)
{
    TestFrame* frame = Make(kMissingChildClass);
    // The frame itself can still be made and used; only its child is missing.
    EXPECT_EQ(frame->ChildFrame(), nullptr);
    IKqPropertyFrame* face = frame->Face();
    // A valid host is passed, so the failure is due to the missing child alone.
    EXPECT_EQ(face->Activate(&Host(), 0, 0, 0, FALSE), E_FAIL);
    EXPECT_EQ(face->IsDirty(), E_FAIL);
    EXPECT_EQ(face->Apply(), E_FAIL);
    EXPECT_EQ(face->Help(), E_FAIL);
    EXPECT_EQ(face->Revert(), E_FAIL);
    EXPECT_EQ(face->SetPageMode(KQPROPERTYPAGEMODE_IMMEDIATE), E_FAIL);
    EXPECT_EQ(frame->SetInspectorPageFilters(), E_FAIL);
    IUnknown** sets = nullptr;
    ULONG count = 0;
    EXPECT_EQ(frame->GetInspectorPagePSets(&sets, &count), E_FAIL);
    InspectedObject& blur = Object(kBlurClass);
    IUnknown* objects[] = {blur.Unk()};
    // The object is of the right family, yet the frame must not keep it when there is no child to
    // show it.
    EXPECT_EQ(face->SetObjects(1, objects, 0, nullptr, nullptr), E_FAIL);
    EXPECT_TRUE(frame->InspectedObjects().empty());
}

TEST_F(BasePropertyFrame, AFailedChildActivationTakesTheWindowAway)
{
    TestFrame* frame = Make();
    child.activateResult = E_ABORT;
    // The child's own error code reaches the caller unchanged.
    EXPECT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, FALSE), E_ABORT);
    EXPECT_FALSE(frame->IsActive());
    HWND window = nullptr;
    EXPECT_EQ(frame->Face()->GetHWnd(&window), S_FALSE);
    // The frame is also taken out of the host, so no empty window stays behind in it.
    EXPECT_EQ(frame->parentWidget(), nullptr);
}

TEST_F(BasePropertyFrame, ModalActivationRunsTheFrameInADialogOfItsSize)
{
    TestFrame* frame = Make();
    QSize client;
    bool inside = false;
    // Activate with the modal flag does not return until the dialog closes, so the checks are
    // queued beforehand and run inside the dialog's event loop.
    QTimer::singleShot(0, &Host(), [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // The values are only collected here and compared after the call, once the dialog is gone.
        client = dialog->size();
        inside = frame->parentWidget() == dialog && frame->IsActive();
        // Ends the modal loop; without it Activate would not return.
        dialog->close();
    });
    EXPECT_EQ(frame->Face()->Activate(&Host(), 0, 0, 0, TRUE), S_OK);
    EXPECT_EQ(frame->modalRuns, 1);
    EXPECT_EQ(client, QSize(320, 200));
    EXPECT_TRUE(inside);
    // Only the frame runs modally; its child is activated as an ordinary one inside it.
    EXPECT_EQ(child.activatedModal, FALSE);
    // The dialog took the frame's window with it.
    EXPECT_FALSE(frame->IsActive());
    EXPECT_EQ(child.deactivations, 1);
}

TEST_F(BasePropertyFrame, EveryFaceAnswersForTheWholeFrame)
{
    TestFrame* frame = Make();
    // The interfaces through which hosts, hierarchies and notifiers reach the frame; a new one
    // belongs in this list too.
    const GUID* faces[] = {&IID_IKqPropertyFrame,
                           &IID_IKQXThreadNotifySink,
                           &IID_IKqNotifySink,
                           &IID_IKQInspector,
                           &IID_IKQComponentHierarchyNotifySink,
                           &IID_IKQEditor,
                           &IID_IKQRequestViewSize};
    for (const GUID* iid : faces) {
        IUnknown* face = nullptr;
        ASSERT_EQ(frame->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        IUnknown* identity = nullptr;
        ASSERT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        // COM requires that asking any interface of an object for IUnknown gives the same pointer,
        // although the faces themselves may have different addresses.
        EXPECT_EQ(identity, frame->Identity());
        // Each successful query added a reference, so both are given back to keep the frame's
        // count even.
        identity->Release();
        face->Release();
    }
    // Again a pointer that is not null, to show that a refused query clears the output.
    void* none = this;
    EXPECT_EQ(frame->QueryInterface(IID_IKqFilterPropertyFrame, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(frame->QueryInterface(IID_IKQInspector, nullptr), E_POINTER);
    auto* inspector = static_cast<IKQInspector*>(frame);
    EXPECT_EQ(inspector->SetFamily(kOtherFamily), S_OK);
    EXPECT_EQ(frame->Family(), kOtherFamily);
    EXPECT_EQ(inspector->SetInspectingMode(4), E_NOTIMPL);
    EXPECT_EQ(inspector->ConnectToSelection(), S_OK);
    EXPECT_EQ(inspector->RegisterNotifications(TRUE), S_OK);
}

} // namespace
