// The property frame's thumbnail as a drop target and a drag source, the
// crop-curve box over several objects, and the frame run modally.
#include "property_frame_fixture.h"

#include <corbel/guid_filter.h>
#include <corbel/preset_files.h>
#include <corbel/time_window.h>

#include <QCheckBox>
#include <QDrag>
#include <QMimeData>
#include <QTimer>

namespace {

using namespace tamsk_test;

// A frame with the load-preset button and a crop-curve box; drags are run by the test.
class DragFrame : public TestFrame {
public:
    // Both controls are children of the frame, so Qt deletes them with it. The frame finds them by
    // control id, which is why each needs SetControlId.
    DragFrame()
    {
        load = new QPushButton(this);
        tamsk::SetControlId(load, tamsk::frame_ids::LoadPreset);
        crop = new QCheckBox(this);
        tamsk::SetControlId(crop, tamsk::frame_ids::CropCurve);
    }
    // Records the raw pointer without a reference of its own; the tests just ask whether the list
    // is empty.
    HRESULT LoadThisPreset(IKQPreset* preset) override { return loaded.push_back(preset), S_OK; }
    void RunDrag(QDrag& drag) override
    {
        ++drags;
        // The object is read back out of the mime data as a drop target would do it. The reference
        // this yields stays in dragged, and the test gives it back.
        KQGetPresetObjectFromDataObject(drag.mimeData(), IID_IUnknown, reinterpret_cast<void**>(&dragged));
        // Dropped back on the frame's own thumbnail while it is the source.
        DWORD effect = 7;
        // The effect goes in as 7, so a DROPEFFECT_NONE (0) afterwards must have been written by
        // the frame.
        DragEnter(drag.mimeData(), &effect);
        ownEffect = effect;
    }
    void DragEnter(const QMimeData* data, DWORD* effect) { OnDragEnter(data, MK_LBUTTON, POINTL{1, 1}, effect); }
    QPushButton* load;
    QCheckBox* crop;
    std::vector<IKQPreset*> loaded;
    IUnknown* dragged = nullptr;
    // Stays 99 if RunDrag is not reached, so a test that expects DROPEFFECT_NONE cannot pass by
    // the default value.
    DWORD ownEffect = 99;
    int drags = 0;
};

// An object with a trim mode.
class TrimmedObject final : public IKQTimeWindow {
public:
    explicit TrimmedObject(FakeObject& object) : object(object) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // IUnknown is answered by the wrapper itself, so its identity differs from that of the
        // wrapped object. Interfaces outside these two come from the wrapped object and are
        // counted there, not in refs.
        if (iid == IID_IKQTimeWindow || iid == IID_IUnknown) {
            *out = static_cast<IKQTimeWindow*>(this);
            AddRef();
            return S_OK;
        }
        return object.QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the wrappers live on the test's stack and the count is
    // bookkeeping.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTrimMode(tagKQTRIMMODE* out) override { return *out = mode, S_OK; }
    STDMETHODIMP SetTrimMode(tagKQTRIMMODE value) override { return mode = value, S_OK; }
    STDMETHODIMP TrimStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP TrimEnd(double) override { return E_NOTIMPL; }
    STDMETHODIMP Roll(double) override { return E_NOTIMPL; }
    STDMETHODIMP CutAtTime(double, BOOL) override { return E_NOTIMPL; }
    FakeObject& object;
    // A wrapper left at 2 beside others set to 1 is what gives the test its differing modes.
    tagKQTRIMMODE mode = static_cast<tagKQTRIMMODE>(2);
    std::atomic<ULONG> refs{1};
};

// Keeps its own list because the base fixture's MakeFrame builds a plain TestFrame, without the
// load button and the crop box.
class PropertyFrameDragDrop : public PropertyFrameTest {
protected:
    void SetUp() override
    {
        // The base SetUp creates families, so the extra membership can be added only after it.
        PropertyFrameTest::SetUp();
        families->members.push_back({kBlurClass, KQ_DEFAULT_FAMILY_1});
    }
    void TearDown() override
    {
        // The frames must go before the base TearDown, which destroys the host view, empties the
        // generic objects' table and expects the child's count to be zero.
        for (DragFrame* frame : frames) {
            frame->FrameFace()->Deactivate();
            frame->FrameFace()->Release();
        }
        frames.clear();
        PropertyFrameTest::TearDown();
    }
    DragFrame* Make()
    {
        auto* frame = new DragFrame();
        // Listed before the first check, so TearDown releases the frame even when a later step
        // fails.
        frames.push_back(frame);
        EXPECT_EQ(frame->CreateChild(kChildFrameClass), S_OK);
        EXPECT_EQ(frame->InspectorFace()->SetFamily(kEffectFamily), S_OK);
        Activate(frame);
        return frame;
    }
    std::vector<DragFrame*> frames;
};

TEST_F(PropertyFrameDragDrop, AnObjectOfTheFamilyIsAcceptedAndAnotherClassIsNot)
{
    DragFrame* frame = Make();
    FakeObject& blur = Object(kBlurClass, L"Blur");
    FakeObject& clip = Object(kClipClass, L"Clip");
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    // The test enables the button itself, because a disabled load button makes the frame refuse a
    // drop.
    frame->load->setEnabled(true);
    QMimeData ours;
    KQSetPresetObjectData(&ours, blur.Unk());
    DWORD effect = 0;
    frame->DragEnter(&ours, &effect);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    // OnDragOver gets no data object, so the frame must answer from what OnDragEnter decided.
    EXPECT_EQ(frame->OnDragOver(0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    frame->OnDragLeave();
    // The effect still holds DROPEFFECT_COPY here, so NONE shows that leaving cleared the accepted
    // state.
    frame->OnDragOver(0, POINTL{}, &effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);

    QMimeData other;
    KQSetPresetObjectData(&other, clip.Unk());
    // The clip's class belongs to kOtherFamily, while the frame was set to kEffectFamily.
    frame->DragEnter(&other, &effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    // A refused drop loads nothing.
    frame->OnDrop(&other, 0, POINTL{}, &effect);
    EXPECT_TRUE(frame->loaded.empty());
}

TEST_F(PropertyFrameDragDrop, ADropFromAnotherProcessOrOntoADisabledLoadButtonIsRefused)
{
    DragFrame* frame = Make();
    FakeObject& blur = Object(kBlurClass, L"Blur");
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    frame->load->setEnabled(true);
    QMimeData ours;
    KQSetPresetObjectData(&ours, blur.Unk());
    QByteArray bytes = ours.data(QString::fromLatin1(kKQObjectReferenceMime));
    // The first byte is changed next, so there must be one. XOR with a nonzero value such as 0x5A
    // changes the byte whatever it held.
    ASSERT_GE(bytes.size(), 4);
    // The reference names another process.
    bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(kKQObjectReferenceMime), bytes);
    DWORD effect = 0;
    frame->DragEnter(&foreign, &effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    frame->OnDrop(&foreign, 0, POINTL{}, &effect);
    EXPECT_TRUE(frame->loaded.empty());

    frame->load->setEnabled(false);
    // The data is the unaltered reference again, so the disabled button is the one reason left for
    // a refusal.
    frame->DragEnter(&ours, &effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST_F(PropertyFrameDragDrop, PressingTheThumbnailDragsTheInspectedObjectAndItsOwnDropIsRefused)
{
    DragFrame* frame = Make();
    FakeObject& blur = Object(kBlurClass, L"Blur");
    // With neither small pages nor an inner object, FakeObject does not answer IID_IPersistStream,
    // and pressing the thumbnail fails.
    blur.smallPages = nullptr;
    ASSERT_EQ(Give(frame, {&blur}), S_OK);
    frame->load->setEnabled(true);
    // Without a saved object there is nothing to drag.
    EXPECT_EQ(frame->OnThumbnailMouseDown(0, 0), E_FAIL);
    EXPECT_EQ(frame->drags, 0);
    // Enters below the thumbnail handler with the object given directly; the drag then ends in
    // RunDrag above.
    ASSERT_EQ(frame->DragDropThis(blur.Unk()), S_OK);
    EXPECT_EQ(frame->drags, 1);
    EXPECT_EQ(frame->dragged, blur.Unk());
    EXPECT_EQ(frame->ownEffect, DROPEFFECT_NONE);
    if (frame->dragged)
        frame->dragged->Release();
    // The two values are DRAGDROP_S_CANCEL and DRAGDROP_S_DROP. Escape cancels even with the
    // button held, releasing the button drops, and holding it without Escape continues with S_OK.
    EXPECT_EQ(frame->OnQueryContinueDrag(TRUE, MK_LBUTTON), static_cast<HRESULT>(0x00040101));
    EXPECT_EQ(frame->OnQueryContinueDrag(FALSE, 0), static_cast<HRESULT>(0x00040100));
    EXPECT_EQ(frame->OnQueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
}

TEST_F(PropertyFrameDragDrop, DifferingTrimModesMakeTheCropCurveBoxIndeterminateAndCheckingSetsThemAll)
{
    DragFrame* frame = Make();
    FakeObject& a = Object(kBlurClass, L"A");
    FakeObject& b = Object(kBlurClass, L"B");
    FakeObject& c = Object(kBlurClass, L"C");
    TrimmedObject ta(a), tb(b), tc(c);
    // The third wrapper keeps its mode 2, so the set reads 1, 1, 2.
    ta.mode = tb.mode = static_cast<tagKQTRIMMODE>(1);
    IUnknown* objects[] = {&ta, &tb, &tc};
    // Give takes FakeObject pointers, so the wrappers go to SetObjects directly.
    ASSERT_EQ(frame->FrameFace()->SetObjects(3, objects, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(frame->crop->checkState(), Qt::PartiallyChecked);
    frame->crop->setCheckState(Qt::Checked);
    // Changing the check state in code does not run the command, so the test sends it as a click
    // would.
    frame->OnCommand(tamsk::frame_ids::CropCurve);
    EXPECT_EQ(static_cast<int>(tc.mode), 1);
    EXPECT_EQ(frame->crop->checkState(), Qt::Checked);
    // The wrappers are locals and die at the end of this body, while the frame lives until
    // TearDown. Emptying its list here keeps it from releasing dead objects.
    ASSERT_EQ(Give(frame, {}), S_OK);
}

TEST_F(PropertyFrameDragDrop, AModalFrameRunsInADialogOfItsOwnSize)
{
    auto* frame = new DragFrame();
    // Make would activate the frame modelessly, so this test does the first steps by hand.
    frames.push_back(frame);
    ASSERT_EQ(frame->CreateChild(kChildFrameClass), S_OK);
    child.preferred = {280, 150};
    QSize client;
    QWidget* dialog = nullptr;
    // The modal Activate blocks until its dialog closes. A zero timer queued beforehand fires
    // inside the dialog's event loop, takes the size while the dialog exists and then ends it.
    QTimer::singleShot(0, frame, [&] {
        dialog = frame->window();
        client = dialog->size();
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(frame->FrameFace()->Activate(&Host(), 0, 0, 0, TRUE), S_OK);
    // The dialog may be gone by now, so the pointer is compared with null and not followed.
    ASSERT_NE(dialog, nullptr);
    const SIZE size = frame->FrameSize();
    EXPECT_EQ(client, QSize(static_cast<int>(size.cx), static_cast<int>(size.cy)));
    EXPECT_FALSE(frame->IsActive()) << "the frame's window went with the dialog";

    // A frame whose child cannot be activated opens no dialog.
    auto* failing = new DragFrame();
    frames.push_back(failing);
    ASSERT_EQ(failing->CreateChild(kChildFrameClass), S_OK);
    child.activateResult = E_FAIL;
    // No timer is queued this time, so a dialog opened by mistake would leave the test waiting.
    EXPECT_EQ(failing->FrameFace()->Activate(&Host(), 0, 0, 0, TRUE), E_FAIL);
    // The child double is shared by both frames, so its normal answer is put back before TearDown
    // deactivates them.
    child.activateResult = S_OK;
}

} // namespace
