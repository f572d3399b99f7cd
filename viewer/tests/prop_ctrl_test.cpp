// The viewer property control: fields read and written under their masks
// through the viewer's automation, the saved chunk and its older forms, and
// what a bad or refused preset leaves behind.
#include <glaver/alignment.h>
#include <glaver/prop_ctrl.h>
#include <glaver/shapes.h>
#include <glaver/viewer.h>
#include <glaver/viewer_automation.h>
#include <glaver/viewer_options.h>

#include <corbel/stream_helper.h>
#include <kestral/threads.h>
#include <pendra/busy.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include "ambient_double.h"
#include "graph_context_double.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Without bytes the stream starts empty, ready for a Save; with bytes it holds a chunk for Load.
// The check is an EXPECT because gtest's ASSERT macros return without a value and don't compile in
// a function that returns one.
platform::ComPtr<IStream> MemoryStream(const std::vector<BYTE>& bytes = {})
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.empty() ? nullptr : bytes.data(), bytes.size(), stream.put()), S_OK);
    return stream;
}

// Copies a stream's contents into a vector, so a test can compare, cut or alter a chunk byte by
// byte before it goes back through MemoryStream.
std::vector<BYTE> Bytes(IStream* stream)
{
    std::vector<BYTE> out;
    EXPECT_TRUE(platform::ReadWholeStream(stream, out));
    return out;
}

// A chunk of an older version written field by field as that version holds them.
std::vector<BYTE> OldChunk(ULONG version, ULONG guideCount = 0)
{
    auto stream = MemoryStream();
    CKQStreamHelper s(stream.get());
    // The fields have no names in the chunk, so their order and width are the format. A Put call
    // moved or changed here shifts what Load reads from there on.
    s.ChunkWriteOpen(CLSID_CVWPropCtrl, version);
    for (BOOL b : {TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE})
        s.PutBool(b);
    // The first number is the horizontal grid step: the 16 that the tests look for after loading
    // an old chunk, and that must not appear when the load is refused.
    for (double d : {16.0, 12.0, 2.0, 3.0, 200.0, 1.0, -5.0, -7.0})
        s.PutDouble(d);
    for (SHORT c : {SHORT(-1), SHORT(0), SHORT(-1), SHORT(0)})
        s.PutInt16(c);
    s.PutInt32(0);
    // The versions differ in one digit character only, so they compare as plain numbers:
    // 0x30323030 adds the guides, 0x30333030 one more flag and 0x30343030 a colour. A chunk of the
    // newest of these holds all three additions.
    if (version >= 0x30323030) {
        // The count is written as given, but at most two positions follow, at 10 and 20. A count
        // above 2 therefore promises more than the chunk holds, which is how the test of bad
        // chunks gets its oversized guide list.
        s.PutUInt32(guideCount);
        for (ULONG i = 0; i < guideCount && i < 2; ++i)
            s.PutDouble(10.0 * (i + 1));
        // The second guide list, empty. It is left out after an oversized count, as a reader has
        // no business getting that far.
        if (guideCount <= 2)
            s.PutUInt32(0);
    }
    if (version >= 0x30333030)
        s.PutBool(TRUE);
    // The tool colour. A chunk below this version has none, and Load must then fall back on
    // 0xFFFFFF.
    if (version >= 0x30343030)
        s.PutInt32(0x00FF00);
    s.ChunkWriteClose();
    EXPECT_EQ(s.GetStatus(), S_OK);
    return Bytes(stream.get());
}

} // namespace

// Sets up a real viewer with the layers whose settings the control reads and writes: grid, output
// area and alignment system. The tests change settings through the control and check them on the
// viewer, or the other way round. The control is built last and released first, since it works on
// the viewer and the alignment system.
struct PropCtrl : ::testing::Test {
    PropCtrl()
    {
        KQInitMainThreadId();
        // The ambient values and the graph context are installed before the viewer is created, so
        // they are in place when it starts up.
        ambient.Install();
        graph.Install();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        EXPECT_EQ(viewer->OnCreate(), S_OK);
        // The onion skin pulls from the context the bottom layer shows.
        graph.Show(viewer, 64, 36);
        CKQVWObject* root = viewer->GetRootObject();
        grid = new CVWGrid();
        area = new CVWOutputArea();
        root->AppendChild(grid);
        root->AppendChild(area);
        // The tree holds its own reference after AppendChild, so the fixture gives its own back.
        // The two pointers stay usable only as long as the tree keeps the layers.
        grid->Release();
        area->Release();
        // Must come before the search below, which finds the alignment system as a descendant of
        // the root.
        viewer->SetDisplayAligSystem(TRUE);
        // The search hands out a reference that the destructor releases. It can come back null,
        // hence the test there.
        alignment = VWFindDescendant(root, CLSID_CAlignmentSystem, -1);
        root->Release();
        control = new CVWPropCtrl(viewer, alignment);
    }
    ~PropCtrl() override
    {
        control->Release();
        if (alignment)
            alignment->Release();
        viewer->Detach();
        viewer->Release();
        KQTermGenericObjects();
    }
    // Reads the record with both masks full. A failing call is reported as a test failure, but the
    // record is still returned.
    CVWPropCtrlData Read()
    {
        CVWPropCtrlData data;
        EXPECT_EQ(control->GetValues(&data, 0xFFFFFFFF, 0xFFFFFFFF), S_OK);
        return data;
    }

    AmbientValues ambient;
    glaver_test::GraphContext graph;
    CKQViewer* viewer = nullptr;
    CVWGrid* grid = nullptr;
    CVWOutputArea* area = nullptr;
    CKQVWObject* alignment = nullptr;
    CVWPropCtrl* control = nullptr;
};

TEST_F(PropCtrl, FieldsAreReadAndWrittenUnderTheirMasks)
{
    // Only the fields named in the masks below are written. The others keep the record's starting
    // values and must not reach the viewer.
    CVWPropCtrlData data;
    data.showGrid = TRUE;
    data.gridStepX = 8;
    data.drawGreen = 0;
    data.zoomPercent = 200;
    data.panX = 3;
    data.framesBefore = 4;
    data.autoSpeed = 2.5;
    EXPECT_EQ(control->SetValues(data, VWPC1_SHOW_GRID | VWPC1_GRID_STEP_X | VWPC1_DRAW_GREEN | VWPC1_ZOOM |
                                           VWPC1_PAN_X | VWPC1_FRAMES_BEFORE,
                                 VWPC2_AUTO_SPEED),
              S_OK);
    // A shown grid reads back as shown: the getter answers what was stored.
    EXPECT_EQ(viewer->GetDisplayGrid(), 1);
    EXPECT_EQ(viewer->GetDrawGreen(), 0);
    // The control speaks in percent and the viewer in factors: 200 percent is a zoom of 2.0.
    EXPECT_NEAR(viewer->GetZoom().cx(), 2.0, 1e-9);
    EXPECT_NEAR(viewer->GetPanX(), -3.0, 1e-9); // pan is negated both ways
    EXPECT_EQ(viewer->Options().framesBefore, 4);
    const CVWPropCtrlData back = Read();
    EXPECT_EQ(back.showGrid, TRUE);
    EXPECT_DOUBLE_EQ(back.gridStepX, 8);
    EXPECT_EQ(back.drawGreen, 0);
    EXPECT_NEAR(back.zoomPercent, 200, 1e-9);
    EXPECT_NEAR(back.panX, 3, 1e-9);
    EXPECT_DOUBLE_EQ(back.autoSpeed, 2.5); // kept in the current properties
    // A field outside the masks is neither read nor written.
    CVWPropCtrlData untouched;
    // A marker that a stray write by the getter would replace. Only the horizontal step is asked
    // for below, so the vertical one must still be -99 afterwards.
    untouched.gridStepY = -99;
    EXPECT_EQ(control->GetValues(&untouched, VWPC1_GRID_STEP_X, 0), S_OK);
    EXPECT_DOUBLE_EQ(untouched.gridStepY, -99);
    EXPECT_EQ(control->GetValues(nullptr, 1, 0), E_POINTER);
}

TEST_F(PropCtrl, ASavedChunkLoadsBackEveryStoredField)
{
    // Starts from the current values because nearly the whole record is written back. Fields the
    // test doesn't set go back as they were read.
    CVWPropCtrlData data = Read();
    data.showGrid = TRUE;
    data.gridStepX = 10;
    data.gridOffsetY = 4;
    data.drawBlue = 0;
    data.toolColour = 0x123456;
    data.onionUsed = TRUE;
    data.framesAfter = 5;
    data.fadeAfter = 7;
    data.stepBefore = 3;
    data.safeTitle = FALSE;
    data.safeAspect = 1.5;
    data.mouseZoomStep = 4;
    data.quickZoom = 250;
    data.autoPan = FALSE;
    data.autoThreshold = 2;
    data.disableLUT = TRUE;
    data.grabOpacity = 80;
    // Writes every field but the frame ratio and the fields display.
    ASSERT_EQ(control->SetValues(data, 0xFFFFFFFF & ~(VWPC1_FRAME_RATIO | VWPC1_FIELDS_DISPLAY), 0xFFFFFFFF), S_OK);
    auto* system = static_cast<CAlignmentSystem*>(alignment);
    ASSERT_NE(system, nullptr);
    // CreateGuide returns a reference for the caller. The alignment system keeps the guide itself,
    // so releasing this one at once doesn't remove it.
    system->CreateGuide(12, VWGUIDE_VERTICAL)->Release();
    system->CreateGuide(20, VWGUIDE_HORIZONTAL)->Release();

    auto stream = MemoryStream();
    ASSERT_EQ(control->Save(stream.get(), FALSE), S_OK);
    const std::vector<BYTE> saved = Bytes(stream.get());
    // The chunk: the class identifier's first part, then the version "0090".
    ASSERT_GE(saved.size(), 12u);
    // The identifier's first part is a 32-bit number stored low byte first, so 0x31560DE6 appears
    // as E6 0D 56 31.
    EXPECT_EQ(std::vector<BYTE>(saved.begin(), saved.begin() + 8),
              (std::vector<BYTE>{0xE6, 0x0D, 0x56, 0x31, '0', '0', '9', '0'}));
    ULARGE_INTEGER size{};
    ASSERT_EQ(control->GetSizeMax(&size), S_OK);
    // The announced size must match the bytes written exactly, and that includes the two guides,
    // whose number can change from save to save.
    EXPECT_EQ(size.QuadPart, saved.size());

    // Everything changes, then the chunk brings it back.
    CVWPropCtrlData other;
    // Each value differs from the saved one, for example 30 against 10 for the grid step, so a
    // Load that did nothing would be noticed.
    other.gridStepX = 30;
    other.drawBlue = -1;
    other.framesAfter = 1;
    other.quickZoom = 400;
    other.disableLUT = FALSE;
    control->SetValues(other, VWPC1_GRID_STEP_X | VWPC1_DRAW_BLUE | VWPC1_FRAMES_AFTER,
                       VWPC2_QUICK_ZOOM | VWPC2_DISABLE_LUT);
    // With the guides gone, the one of each direction counted after the load can only come from
    // the chunk.
    control->ClearGuidelines();
    // The opacity was 80 when the chunk was saved. If it were stored, the load would bring 80 back
    // in place of 33.
    viewer->Options().grabbedImageOpacity = 33;
    auto again = MemoryStream(saved);
    ASSERT_EQ(control->Load(again.get()), S_OK);
    const CVWPropCtrlData back = Read();
    EXPECT_EQ(back.showGrid, TRUE);
    EXPECT_DOUBLE_EQ(back.gridStepX, 10);
    EXPECT_DOUBLE_EQ(back.gridOffsetY, 4);
    EXPECT_EQ(back.drawBlue, 0);
    EXPECT_EQ(back.toolColour, 0x123456);
    EXPECT_EQ(back.onionUsed, TRUE);
    EXPECT_EQ(back.framesAfter, 5);
    EXPECT_DOUBLE_EQ(back.fadeAfter, 7);
    EXPECT_EQ(back.stepBefore, 3);
    EXPECT_EQ(back.safeTitle, FALSE);
    EXPECT_DOUBLE_EQ(back.safeAspect, 1.5);
    EXPECT_EQ(back.mouseZoomStep, 4);
    EXPECT_DOUBLE_EQ(back.quickZoom, 250);
    EXPECT_EQ(back.autoPan, FALSE);
    EXPECT_DOUBLE_EQ(back.autoThreshold, 2);
    EXPECT_EQ(back.disableLUT, TRUE);
    EXPECT_DOUBLE_EQ(viewer->Options().grabbedImageOpacity, 33); // not stored, not loaded
    ASSERT_EQ(system->GetGuideCount(VWGUIDE_VERTICAL), 1);
    ASSERT_EQ(system->GetGuideCount(VWGUIDE_HORIZONTAL), 1);
    EXPECT_DOUBLE_EQ(system->GetGuide(VWGUIDE_VERTICAL, 0)->GetPosition(), 12);
    EXPECT_DOUBLE_EQ(system->GetGuide(VWGUIDE_HORIZONTAL, 0)->GetPosition(), 20);
}

TEST_F(PropCtrl, OlderChunksLoadWithTheDefaultsOfWhatTheyLack)
{
    struct Case {
        ULONG version;
        LONG toolColour;
    };
    // The first version has no colour and must give the default, while the second must give the
    // one OldChunk wrote.
    for (const Case c : {Case{0x30323030, 0xFFFFFF}, Case{0x30343030, 0x00FF00}}) {
        SCOPED_TRACE(c.version);
        // These values differ from the defaults, so the checks can tell two kinds of absent field
        // apart: the onion skin is reset, with 9 frames before going to 2, while the mouse zoom
        // step keeps its 5.
        CVWPropCtrlData before;
        before.onionUsed = TRUE;
        before.framesBefore = 9;
        before.opacityCurrent = 1;
        before.aboveAfter = TRUE;
        before.mouseZoomStep = 5;
        before.quickZoom = 150;
        before.autoZoom = FALSE;
        before.disableLUT = TRUE;
        control->SetValues(before, VWPC1_ONION_USED | VWPC1_FRAMES_BEFORE | VWPC1_OPACITY_CURRENT,
                           VWPC2_ABOVE_AFTER | VWPC2_MOUSE_ZOOM_STEP | VWPC2_QUICK_ZOOM | VWPC2_AUTO_ZOOM |
                               VWPC2_DISABLE_LUT);
        auto stream = MemoryStream(OldChunk(c.version));
        ASSERT_EQ(control->Load(stream.get()), S_OK);
        const CVWPropCtrlData back = Read();
        EXPECT_DOUBLE_EQ(back.gridStepX, 16);
        EXPECT_EQ(back.toolColour, c.toolColour);
        // Onion skin 2/25/10/1/50/2/25/10/0 and steps of 1.
        EXPECT_EQ(back.onionUsed, FALSE);
        EXPECT_EQ(back.framesBefore, 2);
        EXPECT_DOUBLE_EQ(back.startBefore, 25);
        EXPECT_DOUBLE_EQ(back.fadeBefore, 10);
        EXPECT_EQ(back.belowBefore, TRUE);
        EXPECT_DOUBLE_EQ(back.opacityCurrent, 50);
        EXPECT_EQ(back.framesAfter, 2);
        EXPECT_DOUBLE_EQ(back.startAfter, 25);
        EXPECT_DOUBLE_EQ(back.fadeAfter, 10);
        EXPECT_EQ(back.aboveAfter, FALSE);
        EXPECT_EQ(back.stepBefore, 1);
        EXPECT_EQ(back.safeAction, TRUE);
        EXPECT_EQ(back.safeOutside, FALSE);
        // What the version does not hold stays as it was.
        EXPECT_EQ(back.mouseZoomStep, 5);
        EXPECT_DOUBLE_EQ(back.quickZoom, 150);
        EXPECT_EQ(back.autoZoom, FALSE);
        EXPECT_EQ(back.disableLUT, TRUE);
    }
}

// Tries four chunks that fail in different ways: a foreign class, missing bytes at the end, a
// guide count beyond the data and a pan that is no number. After each one the grid and the guides
// must be as they were, so Load has to check the whole chunk before it applies any of it.
TEST_F(PropCtrl, ABadChunkIsAnErrorAndChangesNothing)
{
    auto good = MemoryStream();
    ASSERT_EQ(control->Save(good.get(), FALSE), S_OK);
    const std::vector<BYTE> saved = Bytes(good.get());
    std::vector<BYTE> foreign = saved;
    foreign[0] ^= 0xFF;
    std::vector<BYTE> cut(saved.begin(), saved.end() - 5);
    // Announces 268,435,456 guides with two positions behind them. At 8 bytes each that would be 2
    // GiB, so the count must be refused rather than used to reserve memory.
    const std::vector<BYTE> tooManyGuides = OldChunk(0x30343030, 0x10000000);
    auto* system = static_cast<CAlignmentSystem*>(alignment);
    // Made after the save, so the saved chunk doesn't hold it. The count of 1 after each failed
    // load shows that guides were neither dropped nor added.
    system->CreateGuide(5, VWGUIDE_VERTICAL)->Release();
    const LONG gridShown = viewer->GetDisplayGrid();
    const double stepX = viewer->GetGridStepX();
    // The chunk's header (12 bytes) and nine flags come before the grid step;
    // five more numbers and the frame ratio before the horizontal pan, here no number.
    double storedStep = 0;
    // The pan starts at 21 + 6 * 8 = 69 and ends before byte 77, so the chunk must be long enough
    // for the overwrite below.
    ASSERT_GT(saved.size(), 77u);
    std::memcpy(&storedStep, saved.data() + 21, sizeof storedStep);
    // Proves the offset before it is relied on. If the layout changes, the test stops here instead
    // of spoiling some other field.
    ASSERT_DOUBLE_EQ(storedStep, stepX);
    std::vector<BYTE> notANumber = saved;
    const double nan = std::nan("");
    std::memcpy(notANumber.data() + 21 + 6 * 8, &nan, sizeof nan);
    for (const std::vector<BYTE>* bytes :
         std::initializer_list<const std::vector<BYTE>*>{&foreign, &cut, &tooManyGuides, &notANumber}) {
        auto stream = MemoryStream(*bytes);
        EXPECT_TRUE(FAILED(control->Load(stream.get())));
        EXPECT_EQ(viewer->GetDisplayGrid(), gridShown);
        EXPECT_DOUBLE_EQ(viewer->GetGridStepX(), stepX);
        EXPECT_EQ(system->GetGuideCount(VWGUIDE_VERTICAL), 1);
    }
    EXPECT_EQ(control->Load(nullptr), E_INVALIDARG);
    EXPECT_EQ(control->Save(nullptr, FALSE), E_INVALIDARG);
}

TEST_F(PropCtrl, ABusySystemRefusesTheWholeRecord)
{
    ASSERT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 10), S_OK);
    CVWPropCtrlData data = Read();
    data.showGrid = !data.showGrid;
    data.gridStepX = 44;
    // S_FALSE counts as a success for the FAILED macro, so a caller that must know whether the
    // record was written has to compare the value itself. Load, by contrast, answers the same
    // state with a failure code.
    EXPECT_EQ(control->SetValues(data, 0xFFFFFFFF, 0xFFFFFFFF), S_FALSE);
    EXPECT_NE(viewer->GetGridStepX(), 44);
    auto stream = MemoryStream(OldChunk(0x30343030));
    EXPECT_TRUE(FAILED(control->Load(stream.get())));
    // 16 is the grid step stored by OldChunk, so finding it here would mean that the refused chunk
    // had been applied in part.
    EXPECT_NE(viewer->GetGridStepX(), 16);
    // Takes the same number as the start call. Without it the busy state would outlast this test
    // and reach the ones that follow.
    KQBusyEnd(1);
    // Without the project's fields the record is written while busy too.
    EXPECT_EQ(control->SetValues(data, VWPC1_GRID_STEP_X, 0), S_OK);
}

TEST_F(PropCtrl, PagesAndTheInspector)
{
    CAUUID pages{};
    ASSERT_EQ(control->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 4u);
    EXPECT_EQ(pages.pElems[0], CLSID_KqViewerPPG1);
    EXPECT_EQ(pages.pElems[3], CLSID_KqVwrOnionSkinPPG);
    // The page list is allocated for the caller, who frees it with CoTaskMemFree. It has to go
    // before the next GetPages call overwrites the pointer.
    CoTaskMemFree(pages.pElems);
    // A launched viewer offers two property pages in place of four.
    viewer->Options().launched = TRUE;
    ASSERT_EQ(control->GetPages(&pages), S_OK);
    EXPECT_EQ(pages.cElems, 2u);
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(control->GetPages(nullptr), E_POINTER);
    EXPECT_EQ(control->SetViewerPage1(nullptr), E_INVALIDARG);
    control->SetInspectorId(7);
    // The update with this number makes the control forget its inspector, so the 7 set just before
    // reads back as 0.
    control->Update(15600);
    EXPECT_EQ(control->GetInspectorId(), 0u);
    CLSID id{};
    EXPECT_EQ(control->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_CVWPropCtrl);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(control->GetViewer(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    dispatch->Release();
}

// Works without the fixture: the automation object only needs a viewer, which here is neither
// sized nor created. Both options are switched on in turn, and the second must switch the first
// off.
TEST(ViewerOptions, OnionSkinAndTheComparisonImageExcludeEachOther)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    auto* automation = new CKQViewerAutomation(viewer);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    // A property put through IDispatch passes the new value as an argument named
    // DISPID_PROPERTYPUT, so the parameters need this one-element name list as well as the value.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&on, &named, 1, 1};
    ASSERT_EQ(automation->Invoke(15523, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(viewer->Options().viewGrabbedImage);
    ASSERT_EQ(automation->Invoke(15526, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(viewer->Options().onionUsed);
    EXPECT_FALSE(viewer->Options().viewGrabbedImage);
    // Selecting a comparison image needs a grab buffer.
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(L"x");
    DISPPARAMS text{&name, &named, 1, 1};
    EXPECT_EQ(automation->Invoke(15040, IID_NULL, 0, DISPATCH_PROPERTYPUT, &text, nullptr, nullptr, nullptr), E_POINTER);
    // Frees the string allocated above, which the variant owns.
    VariantClear(&name);
    // The two resets have names of their own; the first keeps its name.
    for (const auto& [text, id] : {std::pair<const wchar_t*, DISPID>{L"ResetGrabImage", 15038},
                                   std::pair<const wchar_t*, DISPID>{L"ResetGrabImagePosition", 15039}}) {
        // GetIDsOfNames takes pointers to writable characters, so the literal is copied into a
        // string first.
        std::wstring copy(text);
        LPOLESTR names[] = {copy.data()};
        DISPID found = 0;
        EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, names, 1, 0, &found), S_OK);
        EXPECT_EQ(found, id);
    }
    automation->Release();
    viewer->Detach();
    viewer->Release();
}
