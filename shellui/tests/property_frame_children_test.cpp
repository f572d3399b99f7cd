// The child effects of a compound effect: the operator the frame finds above
// the one inspected object, the combo box of its children, the output and
// isolation boxes and the deferred opening of a child's inspector.
#include "property_frame_fixture.h"

#include <tamsk/expandable_operator.h>

#include <corbel/desktop.h>
#include <tovaline_testing/desktop_double.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>

#include <cwchar>

namespace {

using namespace tamsk_test;

// {3D7D0B41-6E0A-4C55-9C1F-0A3B5D6E7F21} and neighbours
constexpr GUID kOperatorClass = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x21}};
// Differs from the operator's class id only in the last byte. AddChild() stamps it on every
// record, so a child's inspector must be opened with this family.
constexpr GUID kChildFamily = {0x3D7D0B41, 0x6E0A, 0x4C55, {0x9C, 0x1F, 0x0A, 0x3B, 0x5D, 0x6E, 0x7F, 0x22}};
// The family expected when "General" opens the operator itself, where no child record supplies
// one.
constexpr GUID kDefaultChildFamily = {0xB735E5AF, 0xD02F, 0x11D2, {0xA9, 0x67, 0x00, 0xA0, 0xC9, 0xAC, 0x17, 0x4C}};

// A compound effect of the hosting system: its records, its mode, and its selection.
class FakeOperator final : public IKQExpandableOperator,
                           public IPersistStream,
                           public IDispatch,
                           public tovaline_test::SelectionProviderDefaults,
                           public IKQSelectionEditor,
                           public tovaline_test::SelectionHierarchyDefaults,
                           public IKQChild {
public:
    // Each interface is a separate base with its own pointer, so every id needs its own cast.
    // IUnknown always goes through IKQExpandableOperator, as in Unk(), which keeps the object's
    // identity comparable by pointer. The two selection editing interfaces are offered only while
    // "editing" is set.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQExpandableOperator)
            *out = static_cast<IKQExpandableOperator*>(this);
        else if (iid == IID_IPersist || iid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IKQSelectionProvider)
            *out = static_cast<IKQSelectionProvider*>(this);
        else if (iid == IID_IKQSelectionEditor && editing)
            *out = static_cast<IKQSelectionEditor*>(this);
        else if (iid == IID_IKQSelectionHierarchy && editing)
            *out = static_cast<IKQSelectionHierarchy*>(this);
        else if (iid == IID_IKQChild)
            *out = static_cast<IKQChild*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes: the operators here are a fixture member and a local variable, and the count
    // is there to be checked.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    IUnknown* Unk() { return static_cast<IKQExpandableOperator*>(this); }

    STDMETHODIMP Collapse() override { return E_NOTIMPL; }
    STDMETHODIMP GetChildNodes(tagKQEffectNode** out, ULONG* count) override
    {
        // The caller receives the vector's own storage, not a copy. A test may therefore edit a
        // record in place while the frame holds the array, but adding a record could move it.
        ++handedOut;
        *out = records.data();
        *count = static_cast<ULONG>(records.size());
        return S_OK;
    }
    STDMETHODIMP ReleaseChildNodes(tagKQEffectNode* given, ULONG count) override
    {
        // The frame must hand back the very array and count it was given. Each return is counted
        // so that it can be matched with the fetches.
        EXPECT_EQ(given, records.data());
        EXPECT_EQ(count, records.size());
        ++takenBack;
        return S_OK;
    }
    STDMETHODIMP SetChildOutput(IUnknown* node, ULONG what, BOOL on) override
    {
        // Recorded before the result is chosen, so a switch told to fail still appears in the
        // list.
        outputs.push_back({node, what, on});
        return failOutput ? E_FAIL : S_OK;
    }
    // Keeps the whole history, so a test sees both the order and the number of the notices.
    STDMETHODIMP SetInspected(BOOL on) override { return inspected.push_back(on), S_OK; }
    STDMETHODIMP HasExpandButton(BOOL* has) override { return *has = expand, S_OK; }
    STDMETHODIMP HasGeneralPage(BOOL* has) override { return *has = general, S_OK; }

    STDMETHODIMP GetClassID(CLSID* out) override { return *out = kOperatorClass, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        // The mode is the only property reached by dispatch. A read returns it as VT_I4; a write
        // must bring a VT_I4 argument, or it is refused as a type mismatch.
        if (id != DISPID_KQEXPANDABLE_MODE)
            return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYGET) {
            result->vt = VT_I4;
            result->lVal = mode;
            return S_OK;
        }
        if (!params || params->cArgs < 1 || params->rgvarg[0].vt != VT_I4)
            return DISP_E_TYPEMISMATCH;
        // A write is noted but leaves "mode" unchanged, so later reads still give the value the
        // test set.
        written.push_back(params->rgvarg[0].lVal);
        return S_OK;
    }

    // Consumers are kept as bare pointers without a reference. TearDown expects the set to be
    // empty, so every frame has to unadvise before it goes.
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer* consumer) override { return consumers.insert(consumer), S_OK; }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer* consumer) override
    {
        // Removing a consumer that was not registered fails, which catches a second unadvise.
        return consumers.erase(consumer) ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFGUID, ULONG* count, void** out) override
    {
        *count = 0;
        *out = nullptr;
        return S_OK;
    }

    STDMETHODIMP Select(ULONG count, IKQSelectionIdentifier** ids) override
    {
        // The identifiers are stored as the raw pointers they came as. This works because
        // FindEntry() returns the object itself as its entry, so a test can compare them directly
        // with a child's Unk().
        selectedIds.assign(reinterpret_cast<IUnknown**>(ids), reinterpret_cast<IUnknown**>(ids) + count);
        return S_OK;
    }
    STDMETHODIMP Navigate(IKQSelectionIdentifier*, const GUID*, const GUID*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ClearSelection() override { return ++clears, S_OK; }
    STDMETHODIMP FindEntry(IUnknown* object, IUnknown** entry, const GUID*) override
    {
        // The entry is handed out with a reference of its own, which the caller releases.
        object->AddRef();
        *entry = object;
        return S_OK;
    }
    STDMETHODIMP GetEntryText(IUnknown*, int, const GUID*, BSTR* text) override { return *text = nullptr, E_NOTIMPL; }

    STDMETHODIMP SetParent(IUnknown*) override { return S_OK; }
    STDMETHODIMP GetParent(REFIID, IUnknown** parent) override { return *parent = nullptr, S_FALSE; }

    void AddChild(IUnknown* node, const wchar_t* name, ULONG flags = 0)
    {
        tagKQEffectNode record{};
        record.node = node;
        // At most 39 characters are copied into a zeroed record. The node is stored without a
        // reference, so the child has to outlive its use through the record.
        std::wcsncpy(record.name, name, 39);
        record.flags = flags;
        record.family = kChildFamily;
        records.push_back(record);
    }

    struct Output {
        IUnknown* node;
        ULONG what;
        BOOL on;
    };
    std::vector<tagKQEffectNode> records;
    std::vector<Output> outputs;
    std::vector<BOOL> inspected;
    std::vector<LONG> written;
    std::vector<IUnknown*> selectedIds;
    std::set<IKQSelectionConsumer*> consumers;
    BOOL expand = FALSE;
    BOOL general = FALSE;
    bool editing = true;
    bool failOutput = false;
    // Matches the row in the frame's mode box: 0 is "Normal", 1 "Solo" and 2 "Isolation".
    LONG mode = 0;
    int handedOut = 0;
    int takenBack = 0;
    int clears = 0;
    std::atomic<ULONG> refs{1};
};

// A frame whose template has the child-effect controls.
class ChildFxFrame : public TestFrame {
public:
    ChildFxFrame()
    {
        children = new QComboBox(this);
        // The frame finds its controls by these ids, so each widget needs its id before the frame
        // is created and activated.
        tamsk::SetControlId(children, tamsk::frame_ids::ChildEffect);
        modes = new QComboBox(this);
        modes->addItems({"Normal", "Solo", "Isolation"});
        tamsk::SetControlId(modes, tamsk::frame_ids::Mode);
        output = new QCheckBox(this);
        tamsk::SetControlId(output, tamsk::frame_ids::OutputChild);
        isolation = new QCheckBox(this);
        tamsk::SetControlId(isolation, tamsk::frame_ids::Isolation);
        expand = new QPushButton(this);
        tamsk::SetControlId(expand, tamsk::frame_ids::Expand);
    }
    // The visible texts in row order, including the "*" in front of an output child, so one
    // comparison covers order, names and marks.
    QStringList Entries() const
    {
        QStringList list;
        for (int i = 0; i < children->count(); ++i)
            list << children->itemText(i);
        return list;
    }
    QComboBox* children;
    QComboBox* modes;
    QCheckBox* output;
    QCheckBox* isolation;
    QPushButton* expand;
};

class PropertyFrameChildEffects : public PropertyFrameTest {
protected:
    void SetUp() override
    {
        PropertyFrameTest::SetUp();
        desktop = new tovaline_test::DesktopDouble();
        // The desktop double is registered as the global desktop object, which is where the
        // inspectors opened by the frame end up being recorded.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, static_cast<IKQGeneric*>(desktop)), S_OK);
        for (const wchar_t* name : {L"Blur", L"Glow", L"Tint"}) {
            FakeObject& child = Object(kBlurClass, name);
            // This parent link is how the frame gets from the one inspected object up to the
            // operator. All three children have it, even when a test lists only some of them as
            // records.
            child.parentObject = op.Unk();
            kids.push_back(&child);
        }
    }
    void TearDown() override
    {
        // A test that destroys its frame itself sets the pointer to null, and this block is then
        // skipped.
        if (frame) {
            frame->FrameFace()->Deactivate();
            frame->FrameFace()->Release();
            frame = nullptr;
        }
        // Checked after the frame is gone: one reference is the fixture's own, so any more would
        // be one the frame kept.
        EXPECT_EQ(op.refs, 1u);
        EXPECT_TRUE(op.consumers.empty());
        // The global registration is withdrawn before the fixture gives up its own reference to
        // the desktop.
        KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr);
        desktop->Release();
        PropertyFrameTest::TearDown();
    }
    ChildFxFrame* Make()
    {
        // The frame comes back active but without objects, so a test fills the operator's records
        // first and then triggers the lookup with Give().
        frame = new ChildFxFrame();
        EXPECT_EQ(frame->CreateChild(kChildFrameClass), S_OK);
        EXPECT_EQ(frame->InspectorFace()->SetFamily(kEffectFamily), S_OK);
        EXPECT_EQ(frame->FrameFace()->Activate(&Host(), 5, 6, 0, FALSE), S_OK);
        return frame;
    }
    // The frame defers opening an inspector to a queued call, which runs only when the Qt events
    // are processed here.
    static void Pump() { QCoreApplication::processEvents(); }

    FakeOperator op;
    std::vector<FakeObject*> kids;
    ChildFxFrame* frame = nullptr;
    tovaline_test::DesktopDouble* desktop = nullptr;
};

TEST_F(PropertyFrameChildEffects, ThreeChildrenAndAGeneralPageGiveFourEntriesWithTheInspectedOneSelected)
{
    op.general = TRUE;
    op.expand = TRUE;
    op.AddChild(kids[0]->Unk(), L"Blur");
    op.AddChild(kids[1]->Unk(), L"Glow", KQEFFECTNODE_OUTPUT);
    op.AddChild(kids[2]->Unk(), L"Tint");
    Make();
    ASSERT_EQ(Give(frame, {kids[1]}), S_OK);
    EXPECT_EQ(frame->Entries(), (QStringList{"General", "Blur", "*Glow", "Tint"}));
    // "General" takes row 0, so the three records fill rows 1 to 3 and the inspected "Glow", the
    // second record, is row 2.
    EXPECT_EQ(frame->children->currentIndex(), 2);
    EXPECT_EQ(frame->children->currentData().toInt(), 2);
    EXPECT_FALSE(frame->children->isHidden());
    EXPECT_TRUE(frame->output->isChecked());
    EXPECT_FALSE(frame->output->isHidden());
    EXPECT_FALSE(frame->expand->isHidden());
    EXPECT_TRUE(frame->isolation->isHidden());
    // The operator is told once that it is inspected, and the frame registers as a single
    // selection consumer.
    EXPECT_EQ(op.inspected, (std::vector<BOOL>{TRUE}));
    EXPECT_EQ(op.consumers.size(), 1u);
    // Nothing was opened: the inspected child was already selected.
    Pump();
    EXPECT_TRUE(desktop->inspectors.empty());
}

TEST_F(PropertyFrameChildEffects, ALoneChildIsSelectedAndOpenedLaterWithItsFamilyAndTheOperatorsProvider)
{
    FakeObject& other = Object(kGlowClass, L"Other");
    op.AddChild(kids[0]->Unk(), L"Blur");
    op.AddChild(other.Unk(), L"Hidden", KQEFFECTNODE_ONLY_WHEN_INSPECTED);
    Make();
    // The inspected child has the operator as parent but is not among its records, so no row
    // matches it and the frame picks the only listed one.
    ASSERT_EQ(Give(frame, {kids[1]}), S_OK);
    // The second record is listed only while it is the inspected object.
    EXPECT_EQ(frame->Entries(), (QStringList{"Blur"}));
    // With a single entry there is nothing to choose, so the box is hidden even though its entry
    // is selected.
    EXPECT_TRUE(frame->children->isHidden());
    EXPECT_TRUE(desktop->inspectors.empty()) << "the choice waits for the queued call";
    Pump();
    ASSERT_EQ(desktop->inspectors.size(), 1u);
    EXPECT_EQ(desktop->inspectors[0].family, kChildFamily);
    EXPECT_EQ(desktop->inspectors[0].object, kids[0]->Unk());
    // The provider is the operator and not the host, since the child's selection lives in the
    // operator.
    EXPECT_EQ(desktop->inspectors[0].provider, static_cast<IKQSelectionProvider*>(&op));
    EXPECT_EQ(op.selectedIds, (std::vector<IUnknown*>{kids[0]->Unk()}));
}

TEST_F(PropertyFrameChildEffects, GeneralOpensTheOperatorWithTheDefaultFamilyAndClearsItsSelection)
{
    op.general = TRUE;
    op.AddChild(kids[0]->Unk(), L"Blur");
    op.AddChild(kids[1]->Unk(), L"Glow");
    Make();
    ASSERT_EQ(Give(frame, {kids[2]}), S_OK);
    EXPECT_EQ(frame->Entries(), (QStringList{"General", "Blur", "Glow"}));
    frame->children->setCurrentIndex(0);
    // The row is set from code, so the handler is called directly in place of a user's choice.
    frame->OnSelectChild();
    Pump();
    // Guards back() on an empty list. Only the last inspector counts, because the frame may
    // already have opened one when it found no row for the inspected child.
    ASSERT_FALSE(desktop->inspectors.empty());
    EXPECT_EQ(desktop->inspectors.back().family, kDefaultChildFamily);
    EXPECT_EQ(desktop->inspectors.back().object, op.Unk());
    // Only a lower bound, as the number of times the frame clears the selection is not part of the
    // rule.
    EXPECT_GE(op.clears, 1);
    // Without a general page selected, the output box shows only for a child entry.
    EXPECT_TRUE(frame->output->isHidden());
}

TEST_F(PropertyFrameChildEffects, TheOutputBoxSwitchesOneChildAndAFailureLeavesTheControls)
{
    op.AddChild(kids[0]->Unk(), L"Blur", KQEFFECTNODE_OUTPUT);
    op.AddChild(kids[1]->Unk(), L"Glow");
    Make();
    ASSERT_EQ(Give(frame, {kids[1]}), S_OK);
    EXPECT_EQ(frame->Entries(), (QStringList{"*Blur", "Glow"}));
    // The handler takes the new state from the box, so the box is set first, as a click would do.
    frame->output->setChecked(true);
    frame->OnOutputChild();
    ASSERT_EQ(op.outputs.size(), 1u);
    EXPECT_EQ(op.outputs[0].node, kids[1]->Unk());
    EXPECT_EQ(op.outputs[0].what, 1u);
    EXPECT_EQ(op.outputs[0].on, TRUE);
    // Bit 0 was cleared on every record before the switch; the rebuild shows it.
    EXPECT_EQ(frame->Entries(), (QStringList{"Blur", "Glow"}));

    // The output bit is put back on the first record and the controls are rebuilt, so that a
    // failed switch has a mark to lose. The entries must then be the same before and after the
    // call.
    op.failOutput = true;
    op.records[0].flags |= KQEFFECTNODE_OUTPUT;
    frame->SetChildFXUI();
    const QStringList before = frame->Entries();
    frame->OnOutputChild();
    EXPECT_EQ(frame->Entries(), before);
}

TEST_F(PropertyFrameChildEffects, InIsolationModeTheIsolationBoxFollowsThePseudoChildOfTheSelection)
{
    FakeObject& iso = Object(kGlowClass, L"Iso");
    FakeObject& effIso = Object(kGlowClass, L"EffIso");
    // Set before the frame exists, so that it is read when the operator is found. The value 2
    // selects the "Isolation" row.
    op.mode = 2;
    op.general = TRUE;
    op.AddChild(kids[0]->Unk(), L"Blur");
    op.AddChild(iso.Unk(), L"Show Isolation", KQEFFECTNODE_ONLY_WHEN_INSPECTED);
    op.AddChild(effIso.Unk(), L"Show Effect Isolation", KQEFFECTNODE_ONLY_WHEN_INSPECTED | KQEFFECTNODE_OUTPUT);
    Make();
    ASSERT_EQ(Give(frame, {kids[0]}), S_OK);
    EXPECT_EQ(frame->modes->currentIndex(), 2);
    EXPECT_TRUE(frame->output->isHidden());
    EXPECT_FALSE(frame->isolation->isHidden());
    // Of the two pseudo-children only "Show Effect Isolation" has the output bit, yet the box is
    // checked while "Blur" is selected.
    EXPECT_TRUE(frame->isolation->isChecked());

    // "General" selected: the isolation applies to the effect's pseudo-child.
    frame->children->setCurrentIndex(0);
    frame->isolation->setChecked(false);
    frame->OnShowIsolation();
    ASSERT_EQ(op.outputs.size(), 1u);
    EXPECT_EQ(op.outputs[0].node, effIso.Unk());
    EXPECT_EQ(op.outputs[0].on, FALSE);
    // Row 1 is "Blur", a real child, so the switch now goes to "Show Isolation" and no longer to
    // the effect's own pseudo-child.
    frame->children->setCurrentIndex(1);
    frame->isolation->setChecked(true);
    frame->OnShowIsolation();
    ASSERT_EQ(op.outputs.size(), 2u);
    EXPECT_EQ(op.outputs[1].node, iso.Unk());

    // Choosing a mode in the box writes it to the operator.
    frame->modes->setCurrentIndex(1);
    // No handler is called by hand here: the change of row alone must cause the write, and exactly
    // one.
    EXPECT_EQ(op.written, (std::vector<LONG>{1}));
}

TEST_F(PropertyFrameChildEffects, TwoObjectsDropTheOperatorAndEmptyTheControls)
{
    op.AddChild(kids[0]->Unk(), L"Blur");
    op.AddChild(kids[1]->Unk(), L"Glow");
    Make();
    ASSERT_EQ(Give(frame, {kids[0]}), S_OK);
    EXPECT_EQ(frame->Entries().size(), 2);
    ASSERT_EQ(Give(frame, {kids[0], kids[1]}), S_OK);
    // Going from one object to two ends the inspection, so the notice TRUE is followed by FALSE.
    EXPECT_EQ(op.inspected, (std::vector<BOOL>{TRUE, FALSE}));
    // Every array fetched must have been returned by now, however many fetches the frame made.
    EXPECT_EQ(op.takenBack, op.handedOut);
    EXPECT_TRUE(op.consumers.empty());
    EXPECT_EQ(frame->children->count(), 0);
    EXPECT_TRUE(frame->children->isHidden());
    EXPECT_TRUE(frame->expand->isHidden());
}

TEST_F(PropertyFrameChildEffects, ACompoundChildIsNotListedAndARenameFetchesTheRecordsAgain)
{
    // This child answers IID_IKQExpandableOperator itself, which makes it a compound effect and
    // keeps it out of the list.
    FakeOperator inner;
    op.AddChild(kids[0]->Unk(), L"Blur");
    op.AddChild(inner.Unk(), L"Nested");
    op.AddChild(kids[1]->Unk(), L"Glow");
    Make();
    ASSERT_EQ(Give(frame, {kids[0]}), S_OK);
    EXPECT_EQ(frame->Entries(), (QStringList{"Blur", "Glow"}));
    // "Glow" is record 2 although it is shown in row 1, because "Nested" uses up a record but no
    // row. The name is changed in place, so the array the frame holds stays valid.
    std::wcsncpy(op.records[2].name, L"Bloom", 39);
    const int before = op.handedOut;
    frame->PropNotifySinkFace()->OnChanged(5303);
    // The change notice is followed by a run of the notifier before the results are read.
    notifier->Pump();
    // One notice costs exactly one new fetch.
    EXPECT_EQ(op.handedOut, before + 1);
    EXPECT_EQ(frame->Entries(), (QStringList{"Blur", "Bloom"}));
}

TEST_F(PropertyFrameChildEffects, TheFrameLetsTheOperatorGoWhenItIsDestroyed)
{
    op.AddChild(kids[0]->Unk(), L"Blur");
    Make();
    ASSERT_EQ(Give(frame, {kids[0]}), S_OK);
    frame->FrameFace()->Deactivate();
    frame->FrameFace()->Release();
    // Tells TearDown that the frame has already been released, so it is not released twice.
    frame = nullptr;
    // Destruction has to end the inspection just as a change of objects does: the last notice is
    // FALSE and the records are returned.
    EXPECT_EQ(op.inspected.back(), FALSE);
    EXPECT_EQ(op.takenBack, op.handedOut);
}

} // namespace
