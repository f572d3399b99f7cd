/*
 * Drives the colour-picking tool against a fake screen, fake undo objects and a fake target, and
 * checks the colours written and the undo calls made. The fixture installs the fakes before each
 * test and takes them out afterwards. DoPicking reads the colour to start from and grabs the
 * mouse; mouse events sent to the grabbing widget then change the target, until a release or a
 * lost grab ends the pick. The undo fakes add lines to one shared list, so a test can compare the
 * order of calls as a whole.
 */
#include <pendra/color_pick_tool.h>

#include <corbel/anim_undo.h>
#include <corbel/undo.h>
#include <kestral/time_value.h>

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shared by all the undo fakes, because the tool creates those through the factory and a test has
// no pointer to them.
std::vector<std::string> g_undo;

// Four fixed decimals make values comparable as text: 128 / 255 reads 0.5020.
std::string Num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// Starts with one reference for its creator and deletes itself at 0, so objects of this kind must
// come from new. QueryInterface refuses everything, which leaves the tool with the interface it
// was handed.
template <class I> struct Counted : I {
    ULONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // Returns at once after the delete, since refs is gone along with the object.
        if (--refs == 0) {
            delete this;
            return 0;
        }
        return refs;
    }
    virtual ~Counted() = default;
};

// Records what the tool asks of the undo system.
struct DispatchUndo : Counted<IKqDispatchUndo> {
    // A line reads like "record 10013 0.1000 n1 u1". A missing object adds words to it, so the
    // expected lines also prove that an object was passed.
    STDMETHODIMP RecordValue(ULONG count, IDispatch** objects, DISPID dispid, VARIANT* value, LONG user) override
    {
        g_undo.push_back("record " + std::to_string(dispid) + " " + Num(value->dblVal) + " n" + std::to_string(count) +
                         (objects && objects[0] ? "" : " no object") + " u" + std::to_string(user));
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventName(const wchar_t*) override { return S_OK; }
    STDMETHODIMP HasCurrentEvent(LONG) override { return S_OK; }
    STDMETHODIMP SetEventText(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(ULONG) override { return S_OK; }
    // Leaves a line although the picks here expect none, so a tool that set the time would fail
    // the comparison.
    STDMETHODIMP SetEventTime(double seconds) override
    {
        g_undo.push_back("time " + Num(seconds));
        return S_OK;
    }
    STDMETHODIMP SetEventIndex(LONG) override { return S_OK; }
    STDMETHODIMP CloseEvent(ULONG kind) override
    {
        g_undo.push_back("close " + std::to_string(kind));
        return S_OK;
    }
    STDMETHODIMP FlushEvents() override { return S_OK; }
    STDMETHODIMP OpenGroup(LONG) override { return S_OK; }
    STDMETHODIMP CloseGroup() override { return S_OK; }
};

// Complex events are noted as brackets, so their nesting can be read straight from the list.
struct AnimUndo : Counted<IKqAnimUndo> {
    STDMETHODIMP Reserved3() override { return S_OK; }
    STDMETHODIMP OpenComplexEvent() override
    {
        g_undo.push_back("(");
        return S_OK;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        g_undo.push_back(")");
        return S_OK;
    }
    STDMETHODIMP SetKey(IUnknown*, double, LONG*, double*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveKey(IUnknown*, double, LONG*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAnimation(IUnknown*, double, LONG*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return E_NOTIMPL; }
};

// An object with a colour as three double properties taking one extra argument.
struct ColourObject : Counted<IDispatch> {
    double rgb[3] = {0.1, 0.2, 0.3};
    // The property to treat as missing. 0 refuses nothing more, as ids outside 10013 to 10015 are
    // turned down anyway.
    DISPID refuse = 0;
    // The extra argument of the last read; -1 until there has been one.
    double readAt = -1;
    int writes = 0;
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (id == refuse || id < 10013 || id > 10015)
            return DISP_E_MEMBERNOTFOUND;
        double& slot = rgb[id - 10013];
        if (flags == DISPATCH_PROPERTYGET) {
            EXPECT_EQ(params->cArgs, 1u);
            readAt = params->rgvarg[0].dblVal;
            result->vt = VT_R8;
            result->dblVal = slot;
            return S_OK;
        }
        // Automation passes arguments in reverse, so the new value is rgvarg[0] and the extra
        // argument is rgvarg[1]. The value is the one named argument, as a property put requires.
        // The extra argument must be 0 on a write, even in the test that reads at 2.5.
        EXPECT_EQ(params->cArgs, 2u);
        EXPECT_EQ(params->cNamedArgs, 1u);
        EXPECT_EQ(params->rgvarg[1].dblVal, 0.0);
        slot = params->rgvarg[0].dblVal;
        ++writes;
        return S_OK;
    }
};

class ColourPick : public testing::Test {
protected:
    void SetUp() override
    {
        g_undo.clear();
        // Each object is handed over with its single reference and no pointer is kept here, so the
        // tool's release deletes it. A class asked for with the wrong interface is refused.
        CKQColorPickTool::SetUndoFactory([](REFCLSID clsid, REFIID iid, void** out) -> HRESULT {
            if (clsid == CLSID_KqAnimUndo && iid == IID_IKqAnimUndo)
                *out = static_cast<IKqAnimUndo*>(new AnimUndo);
            else if (clsid == CLSID_KqDispatchUndo && iid == IID_IKqDispatchUndo)
                *out = static_cast<IKqDispatchUndo*>(new DispatchUndo);
            else
                return REGDB_E_CLASSNOTREG;
            return S_OK;
        });
        // A screen in two parts: orange left of x = 100, and dark blue from there on, whose 51 /
        // 255 gives 0.2.
        CKQColorPickTool::SetPixelReader([](const QPoint& at, QRgb* pixel) {
            *pixel = at.x() < 100 ? qRgb(255, 128, 0) : qRgb(0, 0, 51);
            return true;
        });
    }
    void TearDown() override
    {
        // Gives back the test's own reference, which deletes the object if no other is left.
        object->Release();
        CKQColorPickTool::SetPixelReader({});
        CKQColorPickTool::SetUndoFactory({});
        QApplication::processEvents();
        // processEvents can leave deferred deletions waiting when no event loop runs, so they are
        // sent here. The check that follows then also covers a tool that goes away late.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(CKQColorPickTool::s_bInstantiated);
    }
    static void Send(QEvent::Type type, int x, int y)
    {
        // Mouse events go to the widget that holds the grab, so a test that sends one without a
        // pick running fails here.
        QWidget* tool = QWidget::mouseGrabber();
        ASSERT_NE(tool, nullptr);
        // The local position stays at 0, and the global one carries x and y, so the colour found
        // depends on the screen position. On a release the left button no longer counts as held.
        QMouseEvent event(type, QPointF(0, 0), QPointF(x, y), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tool, &event);
    }
    ColourObject* object = new ColourObject;
};

TEST_F(ColourPick, PixelsUnderThePointerGoLiveIntoTheColourAndOneUndoEventRecordsTheChange)
{
    ASSERT_TRUE(CKQColorPickTool::DoPicking(nullptr, CKQTime(2.5), object));
    EXPECT_EQ(object->readAt, 2.5);
    EXPECT_TRUE(CKQColorPickTool::s_bInstantiated);
    // One pick at a time: a second is refused while the first is running.
    EXPECT_FALSE(CKQColorPickTool::DoPicking(nullptr, CKQTime(0.0), object));

    Send(QEvent::MouseMove, 150, 10);
    // 51 / 255 need not equal the literal 0.2 to the last bit, hence the tolerance.
    EXPECT_NEAR(object->rgb[2], 0.2, 1e-12);
    Send(QEvent::MouseMove, 20, 10);
    EXPECT_EQ(object->rgb[0], 1.0);
    EXPECT_EQ(object->rgb[1], 128 / 255.0);
    EXPECT_EQ(object->rgb[2], 0.0);
    Send(QEvent::MouseButtonRelease, 20, 10);
    EXPECT_FALSE(CKQColorPickTool::s_bInstantiated);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // The colour before the pick held open, then the last one picked completed.
    const std::vector<std::string> expected = {"(",
                                               "(",
                                               "record 10013 0.1000 n1 u1",
                                               "close 4",
                                               ")",
                                               "(",
                                               "record 10014 0.2000 n1 u1",
                                               "close 4",
                                               ")",
                                               "(",
                                               "record 10015 0.3000 n1 u1",
                                               "close 4",
                                               ")",
                                               ")",
                                               "(",
                                               "(",
                                               "record 10013 1.0000 n1 u1",
                                               "close 5",
                                               ")",
                                               "(",
                                               "record 10014 0.5020 n1 u1",
                                               "close 5",
                                               ")",
                                               "(",
                                               "record 10015 0.0000 n1 u1",
                                               "close 5",
                                               ")",
                                               ")"};
    // The old colour is closed with 4 and the last one picked with 5. The blue passed over on the
    // way, 0.2000 in 10015, leaves no line, so moving the pointer records nothing.
    EXPECT_EQ(g_undo, expected);
}

// Refusing 10013 makes reading the first channel fail, which must stop the pick before any undo
// call.
TEST_F(ColourPick, ALostCaptureEndsThePickAndABadObjectStartsNone)
{
    object->refuse = 10013;
    EXPECT_FALSE(CKQColorPickTool::DoPicking(nullptr, CKQTime(0.0), object));
    EXPECT_FALSE(CKQColorPickTool::s_bInstantiated);
    EXPECT_TRUE(g_undo.empty());

    object->refuse = 0;
    ASSERT_TRUE(CKQColorPickTool::DoPicking(nullptr, CKQTime(0.0), object));
    QWidget* tool = QWidget::mouseGrabber();
    QWidget other;
    // Takes the grab away from the tool, which still believes that it is picking.
    other.grabMouse();
    // Drops the lines from the start of the pick, so what follows is the ending alone.
    g_undo.clear();
    // Whatever moves next finds the capture gone: the pick ends without a sync port too.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(20, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tool, &move);
    other.releaseMouse();
    // The pointer is over orange, yet the move that finds the grab lost must not write a colour.
    EXPECT_EQ(object->writes, 0);
    EXPECT_FALSE(CKQColorPickTool::s_bInstantiated);
    // An outer pair of brackets round three channels of four lines each: 2 + 3 * 4 = 14. Entry 3
    // is the first channel's close, after two brackets and a record.
    ASSERT_EQ(g_undo.size(), 14u);
    EXPECT_EQ(g_undo[3], "close 5");

    // Without a way to read the screen there is no pick.
    CKQColorPickTool::SetPixelReader({});
    // An empty reader function counts as having none.
    EXPECT_FALSE(CKQColorPickTool::IsPickingAvailable());
    EXPECT_FALSE(CKQColorPickTool::DoPicking(nullptr, CKQTime(0.0), object));
}

} // namespace
