// Dragging items between command toolbars and dropping presets and scripts on
// them: the drag data's byte layouts, the effect rule, the drag and drop
// handlers, and two toolbars exchanging items through a drag loop that
// delivers the drop the way the system's loop does.
#include "toolbar_test_support.h"

#include <ctrl/command_toolbar.h>
#include <ctrl/complex_command.h>
#include <ctrl/toolbar_drag_drop.h>

#include <corbel/complex_commands.h>
#include <corbel/session_services.h>
#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/guid.h>
#include <platform/storage.h>

#include <QDir>
#include <QDrag>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

// Each test file keeps its doubles apart from the others of the program.
namespace drag_drop_tests {
namespace {

using platform::ComPtr;
using toolbar_test::FakeComplexRegistry;
using toolbar_test::Hex;

// Checks dragging at two levels: the data formats and the effect rule on plain mime data, and
// whole drags between two toolbars. The toolbars create their complex controls by class name
// through the fake registry, so the tests hold no pointers to them and the controls report into a
// shared log. A replaceable drag loop stands for the system's: it calls enter, over and drop on
// the target and returns the effect to the source, which then decides whether its item goes.
// Effects travel in and out through one variable, which is set again before each call on a target.
constexpr GUID kMap = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCut = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kCopy = {0xA0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kPlay = {0xA0000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}}; // a complex command
// Serves both as the command in dragged script data and as the answer of the fake script button.
constexpr GUID kScript = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};

std::vector<BYTE> BlockBytes(const QByteArray& block)
{
    return std::vector<BYTE>(block.begin(), block.end());
}

// ---- Test controls ------------------------------------------------------------------------

struct Log {
    int dragEnters = 0;
    int dragLeaves = 0;
    int drops = 0;
    // Files are noted when they are tried, so one that fails to load appears here as well.
    std::vector<std::wstring> presetFiles;
    std::vector<std::pair<std::wstring, std::wstring>> scripts; // (file, text)
    std::vector<GUID> scriptCommands;
    // Stays at -1 until a control loads its state, which tells no load from a loaded value.
    LONG loaded = -1;
};
// Global because the controls are created by plain functions that have no access to the fixture.
// SetUp replaces it, so no counts carry over between tests.
Log g_log;

// A complex control that saves one Int32 and, over its middle, receives drags itself.
class DropControl final : public CKQBaseCplxButton {
public:
    explicit DropControl(QWidget* parent) : CKQBaseCplxButton(parent)
    {
        // The inner object forwards its calls to the owner, so the pointer must be set before
        // anyone can ask for the interface.
        m_xDrop.owner = this;
        // The fixed width of 40 gives the central-zone test whole numbers to work with.
        setFixedSize(40, 20);
    }
    // Answers for the drop target itself and leaves other interfaces, as well as a null out
    // pointer, to the base class. The reference is counted on the control, since the inner object
    // has no count of its own.
    HRESULT ExternalQueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(&m_xDrop);
            ExternalAddRef();
            return S_OK;
        }
        return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
    }
    HRESULT OnLoad(IStream* stream) override
    {
        CKQStreamHelper helper(stream);
        // The read result is returned, so a stream that is too short makes the load fail.
        return helper.GetInt32(&g_log.loaded);
    }
    HRESULT OnSave(IStream* stream, BOOL) override
    {
        CKQStreamHelper helper(stream);
        // A recognisable value: finding 4711 in the log after a drop shows that the saved state
        // went through the drag.
        return helper.PutInt32(4711);
    }

private:
    // Sharing the owner's count means that holding this interface keeps the whole control alive,
    // and that querying it reaches the control's other interfaces.
    struct XDrop final : IDropTarget {
        DropControl* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner->ExternalQueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->ExternalRelease(); }
        // Counts the call and accepts it; the effect stays as the caller passed it.
        STDMETHODIMP DragEnter(const QMimeData*, DWORD, POINTL, DWORD*) override { return ++g_log.dragEnters, S_OK; }
        // Offers a copy whatever the keys say, so the child's answer does not depend on the
        // toolbar's effect rule.
        STDMETHODIMP DragOver(DWORD, POINTL, DWORD* effect) override
        {
            *effect = DROPEFFECT_COPY;
            return S_OK;
        }
        STDMETHODIMP DragLeave() override { return ++g_log.dragLeaves, S_OK; }
        STDMETHODIMP Drop(const QMimeData*, DWORD, POINTL, DWORD* effect) override
        {
            ++g_log.drops;
            *effect = DROPEFFECT_COPY;
            return S_OK;
        }
    } m_xDrop;
};

// A preset button that keeps the file it is given; a file named "broken…" does not load.
class PresetButton final : public CKQBaseCplxButton {
public:
    explicit PresetButton(QWidget* parent) : CKQBaseCplxButton(parent)
    {
        m_xPreset.owner = this;
        setFixedSize(30, 20);
    }
    HRESULT ExternalQueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IID_IKQPresetButton) {
            *out = static_cast<IKQPresetButton*>(&m_xPreset);
            ExternalAddRef();
            return S_OK;
        }
        return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
    }
    // Stays empty until a file has loaded; a file that fails leaves the former value.
    std::wstring file;

private:
    struct XPreset final : IKQPresetButton {
        PresetButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner->ExternalQueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->ExternalRelease(); }
        STDMETHODIMP GetPresetFile(wchar_t* buffer, UINT capacity) override
        {
            return KQCopyTextToBuffer(owner->file.c_str(), buffer, capacity);
        }
        STDMETHODIMP SetPresetFile(const wchar_t* path) override
        {
            // Noted before the check for a broken name, so a test can see which file ended the
            // sequence.
            g_log.presetFiles.push_back(path);
            if (std::wstring(path).find(L"broken") != std::wstring::npos)
                return E_FAIL;
            owner->file = path;
            return S_OK;
        }
    } m_xPreset;
};

class ScriptButton final : public CKQBaseCplxButton {
public:
    explicit ScriptButton(QWidget* parent) : CKQBaseCplxButton(parent)
    {
        m_xScript.owner = this;
        setFixedSize(30, 20);
    }
    HRESULT ExternalQueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IID_IKQScriptButton) {
            *out = static_cast<IKQScriptButton*>(&m_xScript);
            ExternalAddRef();
            return S_OK;
        }
        return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
    }

private:
    struct XScript final : IKQScriptButton {
        ScriptButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner->ExternalQueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->ExternalRelease(); }
        // Reports an empty file name, so that the button is described by its script command.
        STDMETHODIMP GetScriptFile(wchar_t* buffer, UINT capacity) override
        {
            return KQCopyTextToBuffer(L"", buffer, capacity);
        }
        STDMETHODIMP GetScriptCommand(GUID* command) override
        {
            *command = kScript;
            return S_OK;
        }
        STDMETHODIMP CreateScript(const wchar_t* file, const wchar_t* text) override
        {
            // A null file is written down as a marker, because a string cannot be built from a
            // null pointer and a test needs to tell it from a name.
            g_log.scripts.push_back({file ? file : L"(none)", text});
            return S_OK;
        }
        STDMETHODIMP SetScriptCommand(const GUID* command) override
        {
            g_log.scriptCommands.push_back(*command);
            return S_OK;
        }
    } m_xScript;
};

// The registration takes a plain function, so there is one such function per control class.
QWidget* MakeDropControl(QWidget* parent)
{
    return new DropControl(parent);
}
QWidget* MakePresetButton(QWidget* parent)
{
    return new PresetButton(parent);
}
QWidget* MakeScriptButton(QWidget* parent)
{
    return new ScriptButton(parent);
}

// ---- The fixture --------------------------------------------------------------------------

class ToolbarDragDrop : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        g_log = Log{};
        registry = new FakeComplexRegistry();
        // The registry is published for the toolbars to find, while the fixture keeps the
        // reference that TearDown releases.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQComplexCmdMgr, FALSE, static_cast<IKQGeneric*>(registry)), S_OK);
        KQRegisterComplexControlClass(L"TestDropCtrl", &MakeDropControl);
        KQRegisterComplexControlClass(L"TestPresetButton", &MakePresetButton);
        KQRegisterComplexControlClass(L"TestScriptButton", &MakeScriptButton);
        // Ties a command to a window class, and the class was tied to a creating function above.
        // Adding the command to a toolbar follows both steps to the control.
        registry->Define(kMap, kPlay, L"TestDropCtrl");
        registry->Define(KQCMDMAP_ComplexToolbar, KQCMD_PresetButton, L"TestPresetButton");
        registry->Define(KQCMDMAP_ComplexToolbar, KQCMD_ScriptButton, L"TestScriptButton");
        server->Define(kMap, kCut).texts[KQCMDTEXT_NAME] = L"Cut";
        server->Define(kMap, kCopy).texts[KQCMDTEXT_NAME] = L"Copy";
        InstallServer();
        // Made last, when the registry and the server can already be found. The toolbars are 300
        // wide and start at 0 and 400, so no screen point belongs to both.
        a = MakeToolbar(0);
        b = MakeToolbar(400);
    }
    void TearDown() override
    {
        // The loop is static and may capture the fixture, so it is cleared before the fixture
        // goes.
        CKQCommandToolbar::SetDragLoop(nullptr);
        // A failed assertion in SetUp can leave the toolbars null.
        for (CKQCommandToolbar* t : {a, b})
            if (t)
                t->InternalRelease();
        registry->Release();
        ToolbarTest::TearDown();
    }
    CKQCommandToolbar* MakeToolbar(int x)
    {
        auto* made = new CKQCommandToolbar();
        // Only the left edge varies; the toolbar is 300 wide and 40 high.
        RECT rect{x, 0, x + 300, 40};
        HWND window = nullptr;
        EXPECT_EQ(made->OnCreate(nullptr, KQ_WS_VISIBLE, 0, rect, &window), S_OK);
        made->move(x, 0);
        return made;
    }
    // Reads the commands in the order of the controls. Each window's control id leads to its item,
    // and a control without an item yields GUID_NULL.
    static std::vector<GUID> Commands(CKQCommandToolbar* toolbar)
    {
        std::vector<GUID> out;
        // Lays the controls out first, so that the order read is the current one.
        toolbar->PosControls();
        for (int i = 0; i < toolbar->GetControlCount(); ++i) {
            HWND window = nullptr;
            toolbar->OnGetControlAt(i, &window);
            const auto* item = toolbar->GetItem(static_cast<UINT>(KQCtlGetDlgCtrlID(window)));
            out.push_back(item ? item->m_command : GUID_NULL);
        }
        return out;
    }
    // The client centre of the toolbar's control at `index`.
    static QPoint CentreOf(CKQCommandToolbar* toolbar, int index)
    {
        toolbar->PosControls();
        HWND window = nullptr;
        toolbar->OnGetControlAt(index, &window);
        // A child's geometry is given in its parent's coordinates, which here are the toolbar's
        // client coordinates.
        return KQCtlWidgetFromWindow(window)->geometry().center();
    }
    static POINTL Screen(CKQCommandToolbar* toolbar, QPoint client)
    {
        const QPoint global = toolbar->mapToGlobal(client);
        return {global.x(), global.y()};
    }
    // Every drag ends as a drop on `target` at the client point with the keys,
    // through enter, over and drop as the system's loop makes them.
    void DropOn(CKQCommandToolbar* target, QPoint at, DWORD keys)
    {
        // The point and the keys are captured by value, because the loop runs later, when a drag
        // starts. The toolbar the drag came from is not needed.
        CKQCommandToolbar::SetDragLoop([this, target, at, keys](CKQCommandToolbar*, QDrag* drag, DWORD allowed) {
            QMimeData* data = drag->mimeData();
            const POINTL point = Screen(target, at);
            DWORD effect = allowed;
            target->OnDragEnter(data, keys, point, &effect);
            // The target has overwritten the variable with its answer, so the allowed effects are
            // restored; otherwise a narrowed answer would limit the next call.
            effect = allowed;
            target->OnDragOver(keys, point, &effect);
            effect = allowed;
            // Kept in the fixture, since the loop can return only the effect and the source never
            // sees the target's result.
            dropResult = target->OnDrop(data, keys, point, &effect);
            // Counts the drags that got as far as the loop, which separates a refused drag from
            // one that ended without effect.
            ++loops;
            return effect; // as the target left it, whatever it answered
        });
    }
    // A drag from `toolbar`'s control at `index` with the keys.
    HRESULT DragFrom(CKQCommandToolbar* toolbar, int index, UINT keys, DWORD* effect)
    {
        const QPoint at = CentreOf(toolbar, index);
        // The start point is given in client coordinates, while the target's calls use screen
        // coordinates.
        return toolbar->DoDrag({at.x(), at.y()}, keys, effect);
    }
    // The text of the next message box, answered with `button`.
    void CatchBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        // Has to be called before the action that opens the box, because a modal box blocks until
        // it is answered.
        tovaline_test::WhenModalShown<QMessageBox>([text, button](QMessageBox& box) {
            *text = box.text();
            // If the box lacks the wanted button it is closed anyway, so the test fails instead of
            // hanging.
            if (QAbstractButton* pressed = box.button(button))
                pressed->click();
            else
                box.reject();
        });
    }
    static std::unique_ptr<QMimeData> FilesData(const std::vector<QString>& files)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.push_back(QUrl::fromLocalFile(file));
        data->setUrls(urls);
        return data;
    }

    FakeComplexRegistry* registry = nullptr;
    CKQCommandToolbar* a = nullptr;
    CKQCommandToolbar* b = nullptr;
    HRESULT dropResult = S_OK;
    int loops = 0;
};

// ---- Byte layouts -------------------------------------------------------------------------

TEST(ToolbarDragFormats, BlocksHaveTheirByteLayouts)
{
    // The first three parts of a GUID are stored little-endian and the last eight bytes as they
    // stand: 0xA0000001 becomes 01 00 00 A0. Map and command together take 32 bytes.
    EXPECT_EQ(BlockBytes(KQPackCommandPair(kMap, kCut)), Hex("11111111 22223333 0102030405060708"
                                                             "010000A0 00000000 0000000000000001"));
    // The header begins with the offset of the names, 0x14 = 20, which is also its own length, and
    // ends with a 1 for wide text. The path follows in UTF-16, closed by its own zero and a second
    // one for the list.
    EXPECT_EQ(BlockBytes(KQPackFileList({L"/t/a.Preset"})),
              Hex("14000000 0000000000000000 00000000 01000000"
                  "2F0074002F0061002E005000720065007300650074000000 0000"));
    QMimeData data;
    ASSERT_EQ(SetPreferredDropEffect(&data, DROPEFFECT_COPY), S_OK);
    EXPECT_EQ(BlockBytes(data.data(kKQPreferredDropEffectFormat)), Hex("01000000"));
    ASSERT_EQ(SetScriptCommandData(&data, &kScript), S_OK);
    // The map is not part of this format; the block is the 16 bytes of the command alone.
    EXPECT_EQ(BlockBytes(data.data(kKQScriptCommandFormat)), Hex("010000C0 00000000 0000000000000009"));
    GUID read{};
    EXPECT_EQ(GetScriptCommandData(&data, &read), S_OK);
    EXPECT_EQ(read, kScript);
}

TEST(ToolbarDragFormats, FileListsReadBackAndDamagedHeadersAreRefused)
{
    std::vector<std::wstring> files;
    ASSERT_TRUE(KQUnpackFileList(KQPackFileList({L"/a/one.Preset", L"/b/two.Preset"}), &files));
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/a/one.Preset", L"/b/two.Preset"}));
    QByteArray list = KQPackFileList({L"/x"});
    // The header needs 20 bytes, so 19 cannot hold it.
    EXPECT_FALSE(KQUnpackFileList(list.left(19), &files)); // shorter than its header
    QByteArray farOffset = list;
    // Changes the lowest byte of the offset from 20 to 255, while the whole block is only 28 bytes
    // long.
    farOffset[0] = static_cast<char>(0xFF); // an offset past the block
    EXPECT_FALSE(KQUnpackFileList(farOffset, &files));
    // Four bytes are the two closing zeros in UTF-16. The name is still accepted and ends where
    // the block does.
    QByteArray unterminated = list.left(list.size() - 4); // the last name runs to the end
    ASSERT_TRUE(KQUnpackFileList(unterminated, &files));
    EXPECT_EQ(files, std::vector<std::wstring>{L"/x"});
}

TEST(ToolbarDragFormats, EffectRuleMovesWithShiftAndCopiesWithCtrl)
{
    struct Case {
        BOOL toolbarData;
        DWORD keys;
        DWORD allowed;
        DWORD expected;
    };
    // A key picks an effect, but only one that is allowed: Shift falls back to copy when moving is
    // not offered. Without a key, foreign data copies, while toolbar data copies only if copying
    // is the sole choice. A move without Shift does not happen.
    const Case cases[] = {
        {TRUE, MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {TRUE, MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY},
        {TRUE, 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_NONE},
        {TRUE, 0, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {FALSE, 0, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY},
        {TRUE, MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {FALSE, MK_SHIFT, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {FALSE, 0, DROPEFFECT_MOVE, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        // The same variable brings in the allowed effects and takes out the chosen one.
        DWORD effect = c.allowed;
        EXPECT_EQ(ComputeDropEffect(c.toolbarData, c.keys, &effect), S_OK);
        EXPECT_EQ(effect, c.expected) << c.toolbarData << " " << c.keys << " " << c.allowed;
    }
    EXPECT_EQ(ComputeDropEffect(TRUE, 0, nullptr), E_POINTER);
}

TEST(ToolbarDragFormats, PresetFilesAreAllOrNothing)
{
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile("/p/a.preset"), QUrl::fromLocalFile("/p/b.txt")});
    std::vector<std::wstring> files;
    // One file of another type spoils the whole drop, and the list stays empty instead of holding
    // the one that fits.
    EXPECT_EQ(GetPresetFilesFromDrop(&mixed, files), E_FAIL);
    EXPECT_TRUE(files.empty());
    QMimeData two;
    // The second name is in capitals: the extension is compared without regard to case.
    two.setUrls({QUrl::fromLocalFile("/p/a.preset"), QUrl::fromLocalFile("/p/B.PRESET")});
    EXPECT_EQ(GetPresetFilesFromDrop(&two, files), S_OK);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(HasPresetFiles(&two, TRUE));
    // With FALSE just one file is acceptable, so the same two files are refused.
    EXPECT_FALSE(HasPresetFiles(&two, FALSE));
    CString one;
    EXPECT_EQ(GetSinglePresetFileFromDrop(&two, one), E_FAIL);
    // The wide list is read where no URLs are offered.
    QMimeData wide;
    wide.setData(kKQFileDropFormat, KQPackFileList({L"/p/c.Preset"}));
    EXPECT_EQ(GetSinglePresetFileFromDrop(&wide, one), S_OK);
    EXPECT_EQ(one, L"/p/c.Preset");
}

TEST(ToolbarDragFormats, ScriptCommandsComeOnlyFromTheScriptMap)
{
    QMimeData data;
    data.setData(kKQToolbarButtonFormat, KQPackCommandPair(KQCMDMAP_ScriptCommands, kScript));
    GUID command{};
    EXPECT_EQ(GetScriptCommandFromButtonData(&data, &command), S_OK);
    EXPECT_EQ(command, kScript);
    // The command is unchanged and only the map differs, so the refusal depends on the map.
    data.setData(kKQToolbarButtonFormat, KQPackCommandPair(kMap, kScript));
    EXPECT_EQ(GetScriptCommandFromButtonData(&data, &command), E_FAIL);
    // One byte short of the 32 that a map and a command need.
    data.setData(kKQToolbarButtonFormat, QByteArray(31, '\0')); // short
    EXPECT_EQ(GetScriptCommandFromButtonData(&data, &command), E_FAIL);
}

TEST(ToolbarDragFormats, SupportedCommandsRefuseTheListedOnes)
{
    EXPECT_FALSE(CKQCommandToolbar::IsSupportedCommand(GUID_NULL, kCut));
    EXPECT_FALSE(CKQCommandToolbar::IsSupportedCommand(KQCMDMAP_ScriptCommands, kCut));
    // Refused for the command itself, since the same map is accepted with another command below.
    const GUID refused = {0x9FDC9BAF, 0x8C7E, 0x11D2, {0x8D, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A}};
    EXPECT_FALSE(CKQCommandToolbar::IsSupportedCommand(kMap, refused));
    EXPECT_TRUE(CKQCommandToolbar::IsSupportedCommand(kMap, kCut));
    // An empty map is refused, but an empty command in a real map is not.
    EXPECT_TRUE(CKQCommandToolbar::IsSupportedCommand(kMap, GUID_NULL));
}

// ---- Two toolbars -------------------------------------------------------------------------

TEST_F(ToolbarDragDrop, ShiftMovesCtrlCopiesAndNoKeyDoesNotDrag)
{
    ASSERT_EQ(a->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(a->OnAddCommand(kMap, kCopy, nullptr, -1, nullptr), S_OK);
    // Adding the items may have set the flag, so it is cleared to let the later check see the drag
    // alone.
    a->m_bDirty = FALSE;
    // x = 290 lies to the right of the items in a toolbar 300 wide, so the drop appends at the
    // end.
    DropOn(b, QPoint(290, 20), MK_SHIFT);
    DWORD effect = 0;
    EXPECT_EQ(DragFrom(a, 0, MK_SHIFT, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(Commands(a), std::vector<GUID>{kCopy});
    EXPECT_EQ(Commands(b), std::vector<GUID>{kCut});
    EXPECT_TRUE(a->m_bDirty);

    DropOn(b, QPoint(290, 20), MK_CONTROL);
    // After the move, index 0 of the first toolbar is Copy. It stays there and also arrives behind
    // Cut in the second.
    EXPECT_EQ(DragFrom(a, 0, MK_CONTROL, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(Commands(a), std::vector<GUID>{kCopy});
    EXPECT_EQ(Commands(b), (std::vector<GUID>{kCut, kCopy}));

    // Without a key a button is not dragged at all; a toolbar that is not customisable drags nothing.
    EXPECT_EQ(DragFrom(a, 0, 0, &effect), E_FAIL);
    a->OnSetUserCustomizable(FALSE);
    EXPECT_EQ(DragFrom(a, 0, MK_CONTROL, &effect), E_FAIL);
    // Two loops for four attempts: both refused drags ended before any loop was started.
    EXPECT_EQ(loops, 2);
}

TEST_F(ToolbarDragDrop, ToolbarDataWithBothEffectsAndNoKeyIsNotDropped)
{
    QMimeData data;
    data.setData(kKQToolbarButtonFormat, KQPackCommandPair(kMap, kCut));
    const POINTL point = Screen(b, QPoint(100, 20));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // Entering succeeds although the effect is none. The data is recognised, and a key pressed
    // later could still allow the drop.
    ASSERT_EQ(b->OnDragEnter(&data, 0, point, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(b->GetDragDataKind(), 1);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // The drop applies the effect rule again, so a system that drops in spite of the answer none
    // still inserts nothing.
    EXPECT_EQ(b->OnDrop(&data, 0, point, &effect), E_FAIL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_TRUE(Commands(b).empty());
    EXPECT_EQ(b->GetDropHandler(), nullptr); // let go after the drop
}

TEST_F(ToolbarDragDrop, RefusedCommandsFindNoHandler)
{
    QMimeData data;
    // The empty map makes the command unsupported, so no handler claims the data.
    data.setData(kKQToolbarButtonFormat, KQPackCommandPair(GUID_NULL, kCut));
    const POINTL point = Screen(b, QPoint(100, 20));
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(b->OnDragEnter(&data, MK_CONTROL, point, &effect), S_OK);
    EXPECT_EQ(b->GetDropHandler(), nullptr);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // Without a handler the calls still succeed; the refusal is expressed through the effect
    // alone.
    EXPECT_EQ(b->OnDragOver(MK_CONTROL, point, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(b->OnDragLeave(), S_OK);
}

TEST_F(ToolbarDragDrop, AFailedDropDuringAMoveLeavesTheItemWhereItWas)
{
    ASSERT_EQ(a->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    // The name goes after the first toolbar has made its button, so only the new button on the
    // target fails.
    server->Define(kMap, kCut).texts.erase(KQCMDTEXT_NAME); // the target cannot make its button
    DropOn(b, QPoint(290, 20), MK_SHIFT);
    DWORD effect = 0;
    // The loop ran, but the target left the effect at none, so the source keeps its item and
    // answers S_FALSE.
    EXPECT_EQ(DragFrom(a, 0, MK_SHIFT, &effect), S_FALSE);
    EXPECT_TRUE(FAILED(dropResult));
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(Commands(a), std::vector<GUID>{kCut});
    EXPECT_TRUE(Commands(b).empty());
}

TEST_F(ToolbarDragDrop, TheCentralZoneOfAChildTargetGetsTheDrag)
{
    ASSERT_EQ(b->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    b->PosControls();
    HWND window = nullptr;
    ASSERT_EQ(b->OnGetControlAt(0, &window), S_OK);
    const QRect box = KQCtlWidgetFromWindow(window)->geometry();
    // The zone: a quarter off the left, then a quarter of the rest off the right.
    const int zoneLeft = box.left() + box.width() / 4;
    // For the 40-pixel control the left edge is at 40 / 4 = 10. Of the remaining 30, 30 / 4 = 7 go
    // off the right, so the zone ends before 10 + 30 - 7 = 33 and covers the offsets 10 to 32.
    const int zoneRight = zoneLeft + (box.width() - box.width() / 4) - (box.width() - box.width() / 4) / 4;
    ASSERT_GT(zoneRight, zoneLeft + 1);
    QMimeData data;
    data.setData(kKQToolbarButtonFormat, KQPackCommandPair(kMap, kCut));
    DWORD effect = DROPEFFECT_COPY;
    // Enters at the corner of the control, outside the zone, so the toolbar has its handler before
    // any child takes part.
    ASSERT_EQ(b->OnDragEnter(&data, MK_CONTROL, Screen(b, box.topLeft()), &effect), S_OK);

    const QPoint edge(zoneLeft - 1, box.center().y());
    const QPoint middle(zoneLeft, box.center().y());
    ComPtr<IDropTarget> child;
    EXPECT_EQ(b->GetChildDropTarget(Screen(b, edge), child.put()), S_FALSE);
    // The right border itself no longer belongs to the zone, while the pixel before it does.
    EXPECT_EQ(b->GetChildDropTarget(Screen(b, QPoint(zoneRight, box.center().y())), child.put()), S_FALSE);
    EXPECT_EQ(b->GetChildDropTarget(Screen(b, QPoint(zoneRight - 1, box.center().y())), child.put()), S_OK);
    child.reset();
    EXPECT_EQ(b->GetChildDropTarget(Screen(b, middle), child.put()), S_OK);
    child.reset();

    effect = DROPEFFECT_COPY;
    // Moving into the zone passes the drag on, and the child gets an enter call although the
    // toolbar is only being dragged over.
    EXPECT_EQ(b->OnDragOver(MK_CONTROL, Screen(b, middle), &effect), S_OK);
    EXPECT_EQ(g_log.dragEnters, 1);
    EXPECT_NE(b->GetChildTarget(), nullptr);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(b->OnDragOver(MK_CONTROL, Screen(b, edge), &effect), S_OK); // back to an insertion
    EXPECT_EQ(g_log.dragLeaves, 1);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    effect = DROPEFFECT_COPY;
    // Goes back into the zone, so that the drop below finds the child as the current target.
    EXPECT_EQ(b->OnDragOver(MK_CONTROL, Screen(b, middle), &effect), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(b->OnDrop(&data, MK_CONTROL, Screen(b, middle), &effect), S_OK);
    EXPECT_EQ(g_log.drops, 1);
    EXPECT_EQ(Commands(b), std::vector<GUID>{kPlay}); // the child took it; the toolbar inserted nothing
    GUID receiver{};
    // The toolbar leaves its class id in the data as the receiver, also when a child has taken the
    // drop.
    EXPECT_EQ(KQGetDropReceiverClipboardData(&data, &receiver), S_OK);
    EXPECT_EQ(receiver, CLSID_KQCommandToolbar);
}

TEST_F(ToolbarDragDrop, AComplexControlCarriesItsStateOnceAndEscapeReleasesIt)
{
    ASSERT_EQ(a->OnAddCommand(kMap, kPlay, nullptr, -1, nullptr), S_OK);
    // The table of drag states does not belong to the fixture, so the test compares with the count
    // it finds.
    const size_t before = KQDragStateCount();
    // Escape: the loop ends without effect and the source lets the state go.
    CKQCommandToolbar::SetDragLoop([&](CKQCommandToolbar*, QDrag* drag, DWORD) {
        // The state is saved and entered in the table before the loop starts, so that a target can
        // fetch it during the drop.
        EXPECT_EQ(KQDragStateCount(), before + 1);
        EXPECT_EQ(drag->mimeData()->data(kKQComplexCommandFormat).size(), KQCOMPLEXCOMMAND_FORMAT_SIZE);
        return DROPEFFECT_NONE;
    });
    DWORD effect = 0;
    EXPECT_EQ(DragFrom(a, 0, MK_CONTROL, &effect), S_FALSE);
    // Nobody fetched the state, so the source has removed its entry.
    EXPECT_EQ(KQDragStateCount(), before);
    // A drop loads the state as a copy and takes it out of the table.
    DropOn(b, QPoint(290, 20), MK_CONTROL);
    EXPECT_EQ(DragFrom(a, 0, MK_CONTROL, &effect), S_OK);
    // The value comes from OnSave of the dragged control and was read by OnLoad of the new one.
    EXPECT_EQ(g_log.loaded, 4711);
    EXPECT_EQ(KQDragStateCount(), before);
    EXPECT_EQ(Commands(b), std::vector<GUID>{kPlay});
}

TEST_F(ToolbarDragDrop, AComplexBlockOfAnotherProcessIsRefused)
{
    auto stream = ComPtr<IStream>();
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    const ULONG token = KQPutDragState(stream.get());
    QByteArray block = KQPackCommandPair(kMap, kPlay);
    // Makes room behind the 32 bytes of map and command for the token and the process id.
    block.resize(KQCOMPLEXCOMMAND_FORMAT_SIZE);
    // Differs from this process's id, which makes the block look as if it came from elsewhere.
    const ULONG other = static_cast<ULONG>(::getpid()) + 1;
    for (int i = 0; i < 4; ++i) {
        // Token and process id follow each other at offsets 32 and 36, both with the lowest byte
        // first.
        block[32 + i] = static_cast<char>(token >> (8 * i));
        block[36 + i] = static_cast<char>(other >> (8 * i));
    }
    QMimeData data;
    data.setData(kKQComplexCommandFormat, block);
    CKQComplexCommandDropHandler handler;
    EXPECT_EQ(handler.CanAccept(&data, &CKQCommandToolbar::IsSupportedCommand), S_FALSE);
    KQToolbarItemList items;
    // Creating the items fails even when the handler's earlier answer is passed over, so the
    // process check does not rest on CanAccept alone.
    EXPECT_TRUE(FAILED(handler.CreateItems(&data, 0, 1001, b->GetSafeHwnd(), &items)));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(KQTakeDragState(token, other), nullptr); // never handed to another process's token
    // The refused attempt left the entry in the table, so the right process id still finds it.
    IStream* own = KQTakeDragState(token, static_cast<ULONG>(::getpid()));
    ASSERT_EQ(own, stream.get());
    // Taking the state hands over a reference, which the caller has to release.
    own->Release();
    EXPECT_EQ(KQTakeDragState(token, static_cast<ULONG>(::getpid())), nullptr); // once only
}

TEST_F(ToolbarDragDrop, PresetFilesBecomeButtonsInOrderUntilABrokenOne)
{
    ASSERT_EQ(b->OnAddCommand(kMap, kCut, nullptr, -1, nullptr), S_OK);
    ASSERT_EQ(b->OnAddCommand(kMap, kCopy, nullptr, -1, nullptr), S_OK);
    const auto data = FilesData({"/p/one.Preset", "/p/two.Preset", "/p/three.Preset"});
    const QPoint at = CentreOf(b, 1) - QPoint(8, 0); // the left edge of the second item
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(b->OnDragEnter(data.get(), 0, Screen(b, at), &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY); // foreign data copies without a key
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(b->OnDrop(data.get(), 0, Screen(b, at), &effect), S_OK);
    // The three buttons stand together between Cut and Copy and keep the order of the files, so
    // the insertion point moves on with each one.
    EXPECT_EQ(Commands(b),
              (std::vector<GUID>{kCut, KQCMD_PresetButton, KQCMD_PresetButton, KQCMD_PresetButton, kCopy}));
    EXPECT_EQ(g_log.presetFiles, (std::vector<std::wstring>{L"/p/one.Preset", L"/p/two.Preset", L"/p/three.Preset"}));

    g_log.presetFiles.clear();
    const auto broken = FilesData({"/p/four.Preset", "/p/broken.Preset", "/p/five.Preset"});
    QString box;
    // Set up ahead of the drop, which opens the box while it is still running.
    CatchBox(&box);
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(b->OnDragEnter(broken.get(), 0, Screen(b, QPoint(290, 20)), &effect), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(b->OnDrop(broken.get(), 0, Screen(b, QPoint(290, 20)), &effect), E_FAIL);
    EXPECT_EQ(box.toStdString(), "Could not create Preset Button from file '/p/broken.Preset'. Either the file could "
                                 "not be found, or it is invalid.");
    // The third file is never tried, because the sequence ends at the broken one.
    EXPECT_EQ(g_log.presetFiles, (std::vector<std::wstring>{L"/p/four.Preset", L"/p/broken.Preset"}));
    // Five buttons from before and one for the file ahead of the broken one make six.
    EXPECT_EQ(Commands(b).size(), 6u); // the first file's button is kept
    // The effect remains a copy despite the error, since one button was in fact created.
    EXPECT_EQ(effect, DROPEFFECT_COPY);
}

TEST_F(ToolbarDragDrop, APresetButtonMovedByTheShellLeavesItsToolbar)
{
    const auto data = FilesData({"/nowhere/gone.Preset"});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(a->OnDragEnter(data.get(), 0, Screen(a, QPoint(10, 10)), &effect), S_OK);
    effect = DROPEFFECT_COPY;
    // The file need not exist here, as the fake button accepts a path unless it contains the word
    // broken.
    ASSERT_EQ(a->OnDrop(data.get(), 0, Screen(a, QPoint(10, 10)), &effect), S_OK);
    ASSERT_EQ(Commands(a), std::vector<GUID>{KQCMD_PresetButton});
    // The shell moved the file: it reports the move and the file is gone.
    CKQCommandToolbar::SetDragLoop([](CKQCommandToolbar*, QDrag* drag, DWORD) {
        std::vector<std::wstring> files = KQDroppedFiles(drag->mimeData());
        EXPECT_EQ(files, std::vector<std::wstring>{L"/nowhere/gone.Preset"});
        // The loop itself returns no effect, so the source can learn of the move only from this
        // entry in the drag data.
        SetPerformedDropEffect(drag->mimeData(), DROPEFFECT_MOVE);
        return DROPEFFECT_NONE;
    });
    EXPECT_EQ(DragFrom(a, 0, MK_CONTROL, &effect), S_OK);
    // The entry outweighs the loop's answer: the drag counts as a move, and the button whose file
    // is gone is removed.
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_TRUE(Commands(a).empty());
}

TEST_F(ToolbarDragDrop, ForeignScriptTextNeedsTheUsersConsent)
{
    QMimeData text;
    text.setText("print('hi')");
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(b->OnDragEnter(&text, 0, Screen(b, QPoint(10, 10)), &effect), S_OK);
    // A handler is chosen without a question; the user is asked only when the text is dropped.
    ASSERT_NE(b->GetDropHandler(), nullptr);
    QString box;
    CatchBox(&box, QMessageBox::No);
    effect = DROPEFFECT_COPY;
    EXPECT_TRUE(FAILED(b->OnDrop(&text, 0, Screen(b, QPoint(10, 10)), &effect)));
    // Declining works like a failed drop: no effect, no script and no button.
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_FALSE(box.isEmpty());
    EXPECT_TRUE(g_log.scripts.empty());
    EXPECT_TRUE(Commands(b).empty());

    CatchBox(&box, QMessageBox::Yes);
    effect = DROPEFFECT_COPY;
    // A drop lets go of its handler, so a second one has to begin with a new enter.
    ASSERT_EQ(b->OnDragEnter(&text, 0, Screen(b, QPoint(10, 10)), &effect), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(b->OnDrop(&text, 0, Screen(b, QPoint(10, 10)), &effect), S_OK);
    ASSERT_EQ(g_log.scripts.size(), 1u);
    // The text came without a file, so the button receives a null file, which the log shows as its
    // marker.
    EXPECT_EQ(g_log.scripts[0], (std::pair<std::wstring, std::wstring>{L"(none)", L"print('hi')"}));
    EXPECT_EQ(Commands(b), std::vector<GUID>{KQCMD_ScriptButton});

    // Text dragged from a toolbar of this process goes through without asking.
    box.clear();
    // The same data is marked as a toolbar's own, so the mark is the only difference from the
    // drops above.
    KQMarkToolbarDragSource(&text);
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(b->OnDragEnter(&text, 0, Screen(b, QPoint(10, 10)), &effect), S_OK);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(b->OnDrop(&text, 0, Screen(b, QPoint(10, 10)), &effect), S_OK);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(g_log.scripts.size(), 2u);
}

TEST_F(ToolbarDragDrop, ADraggedScriptCommandButtonBecomesAScriptButton)
{
    QMimeData data;
    data.setData(kKQToolbarButtonFormat, KQPackCommandPair(KQCMDMAP_ScriptCommands, kScript));
    CKQSimpleCommandDropHandler simple;
    // The script map is not supported as a plain command, so the simple handler steps aside and
    // leaves the data to the script handler.
    EXPECT_EQ(simple.CanAccept(&data, &CKQCommandToolbar::IsSupportedCommand), S_FALSE);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(b->OnDragEnter(&data, MK_CONTROL, Screen(b, QPoint(10, 10)), &effect), S_OK);
    ASSERT_NE(dynamic_cast<CKQScriptDropHandler*>(b->GetDropHandler()), nullptr);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(b->OnDrop(&data, MK_CONTROL, Screen(b, QPoint(10, 10)), &effect), S_OK);
    // The new button is given the existing command, and no script is created from text.
    EXPECT_EQ(g_log.scriptCommands, std::vector<GUID>{kScript});
    EXPECT_EQ(Commands(b), std::vector<GUID>{KQCMD_ScriptButton});
}

TEST_F(ToolbarDragDrop, HandlersAnswerMissingArguments)
{
    QMimeData data;
    CKQDropHandler* handler = nullptr;
    // Empty data is an ordinary failure that leaves the handler null, while a missing filter
    // function is an error in the call.
    EXPECT_EQ(SelectDropHandler(&data, &CKQCommandToolbar::IsSupportedCommand, &handler), E_FAIL);
    EXPECT_EQ(handler, nullptr);
    EXPECT_EQ(SelectDropHandler(&data, nullptr, &handler), E_POINTER);
    CKQSimpleCommandDropHandler simple;
    KQToolbarItemList items;
    // The missing window is reported before the data is examined, although the data is empty as
    // well.
    EXPECT_EQ(simple.CreateItems(&data, 0, 1001, nullptr, &items), E_HANDLE);
    EXPECT_EQ(PutDragData(nullptr, 0, 0, &data), E_POINTER);
    // Starts as TRUE so that the clearing can be seen.
    BOOL notify = TRUE;
    DWORD effect = DROPEFFECT_COPY;
    // With no performed effect recorded in the data, the loop's own effect stands and the source
    // has nothing to be notified of.
    EXPECT_EQ(FinishDrag(&data, &effect, &notify), S_OK);
    EXPECT_FALSE(notify);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    CKQCommandToolbarComplexItem* item = nullptr;
    // The window is checked first and the path second, and each has its own error code.
    EXPECT_EQ(CreatePresetItem(nullptr, 1, L"x.Preset", &item), E_HANDLE);
    EXPECT_EQ(CreatePresetItem(b->GetSafeHwnd(), 1, nullptr, &item), E_POINTER);
}

} // namespace
} // namespace drag_drop_tests
