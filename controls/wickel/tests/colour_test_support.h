// What the colour controls' tests share: controls made at a size, mouse and
// key events sent to a control's widget, a recording pointer seam and a fake
// tablet binding.
#pragma once

#include "wickel_test_support.h"

#include <wickel/colour_faces.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <functional>
#include <vector>

namespace colour_test {

using namespace wickel_test;

// Records where the hidden cursor was put and whether it was hidden.
struct PointerLog {
    std::vector<POINT> positions;
    std::vector<BOOL> shows;
};

class ColourTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_previousPointer = KQCtlSetColourPointer(
            {[this](POINT p) { m_pointer.positions.push_back(p); }, [this](BOOL s) { m_pointer.shows.push_back(s); }});
    }
    void TearDown() override
    {
        ControlTest::TearDown();
        KQCtlSetColourPointer(m_previousPointer);
        KQCtlModuleTablet().Load(nullptr);
    }
    // A control of window class `name` sized (w, h) with its size handled.
    HWND MakeSized(LPCWSTR name, LPCWSTR text, int w, int h, int id = 7)
    {
        m_dialog->resize(std::max(200, w + 20), std::max(100, h + 20));
        HWND window = KQCtlCreateWindow(name, text, 0, id, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window)) {
            widget->resize(w, h);
            Control(window)->OnSize(w, h);
        }
        return window;
    }
    template <typename Face>
    static Face* FaceOf(HWND window, REFIID iid)
    {
        return static_cast<Face*>(KQCtlQueryControl(window, iid));
    }
    static void Mouse(QWidget* widget, QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = {},
                      Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(p), widget->mapToGlobal(QPointF(p)), changed, held, keys);
        QApplication::sendEvent(widget, &event);
    }
    static void Key(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers keys = {})
    {
        QKeyEvent event(type, key, keys);
        QApplication::sendEvent(widget, &event);
    }
    // The notification codes with their components ("KQCTLNOTIFYCOMP" is sent when "KQCTLNOTIFY" answers 0).
    std::vector<std::pair<LPARAM, LPARAM>> CompNotifications() const
    {
        std::vector<std::pair<LPARAM, LPARAM>> out;
        for (const Message& m : m_messages)
            if (m.message == KQCtlNotifyCompMessage())
                out.emplace_back(KQCtlNotifyCompCode(m.lParam), KQCtlNotifyCompValue(m.lParam));
        return out;
    }

    PointerLog m_pointer;
    KQCOLOURPOINTER m_previousPointer;
};

// A fake tablet that opens one context and hands out the packet set here.
struct FakeTablet {
    static inline KQTABLETPACKET packet{};
    static inline int enables = 0;
    static inline int closes = 0;
    static inline LONG extentY = 1000;
    static HCTX Context() { return reinterpret_cast<HCTX>(0x7A11); }
    static UINT Info(UINT, UINT, void* out)
    {
        if (out) {
            static_cast<LOGCONTEXTW*>(out)->lcBtnDnMask = 1;
            static_cast<LOGCONTEXTW*>(out)->lcOutExtY = extentY;
        }
        return 1;
    }
    static HCTX Open(HWND, LOGCONTEXTW*, BOOL) { return Context(); }
    static BOOL QueueSize(HCTX, int) { return TRUE; }
    static BOOL Enable(HCTX, BOOL on)
    {
        enables += on ? 1 : -1;
        return TRUE;
    }
    static BOOL Overlap(HCTX, BOOL) { return TRUE; }
    static BOOL Close(HCTX)
    {
        ++closes;
        return TRUE;
    }
    static BOOL Queue(HCTX, UINT*, UINT*) { return TRUE; }
    static int Data(HCTX, UINT, UINT, int, void*, int*) { return 0; }
    static int Packets(HCTX, int, void*) { return 0; }
    static BOOL Packet(HCTX, UINT, void* out)
    {
        *static_cast<KQTABLETPACKET*>(out) = packet;
        return TRUE;
    }
    static BOOL Set(HCTX, LOGCONTEXTW*) { return TRUE; }
    static const KQWINTABENTRIES* Loader()
    {
        static const KQWINTABENTRIES entries{&Info,  &Open, &QueueSize, &Enable,  &Overlap, &Close,
                                             &Queue, &Data, &Data,      &Packets, &Packet,  &Set};
        return &entries;
    }
};

} // namespace colour_test
