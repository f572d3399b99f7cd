// Shared fixture of the control library's tests: an application on Qt's
// offscreen platform, a dialog widget with a handle whose procedure records
// the messages it receives, and controls made on it by class name.
#pragma once

#include <tovaline_testing/offscreen_app.h>

#include <wickel/control_base.h>
#include <wickel/module.h>
#include <wickel/notify.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wickel_test {

struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class ControlTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        m_dialog = std::make_unique<QWidget>();
        m_dialog->resize(200, 100);
        m_dialogWindow = KQCtlWindowFromWidget(m_dialog.get());
        KQCtlSetWindowProc(m_dialogWindow, [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            m_messages.push_back({window, message, wParam, lParam});
            if (m_handler)
                return m_handler(message, wParam, lParam);
            return message == KQCtlNotifyMessage() ? m_answer : 0;
        });
    }
    void TearDown() override
    {
        KQCtlDispatchPosted();
        m_dialog.reset();
        OffscreenApplicationTest::TearDown();
    }

    // A control of the library's window class `name` on the dialog.
    HWND Make(LPCWSTR text, int id = 7, LPCWSTR name = L"KqEmptyWnd")
    {
        HWND window = KQCtlCreateWindow(name, text, 0, id, m_dialog.get());
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->resize(60, 20);
        return window;
    }
    static CKqBase* Control(HWND window) { return CKqBase::FromHandle(window); }

    // The notification codes the dialog received as "KQCTLNOTIFY".
    std::vector<LPARAM> NotifyCodes() const
    {
        std::vector<LPARAM> codes;
        for (const Message& m : m_messages)
            if (m.message == KQCtlNotifyMessage())
                codes.push_back(m.lParam);
        return codes;
    }

    std::unique_ptr<QWidget> m_dialog;
    HWND m_dialogWindow = nullptr;
    std::vector<Message> m_messages;
    // The answer to "KQCTLNOTIFY"; every other message is answered 0.
    LRESULT m_answer = 1;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> m_handler;
};

// While it lives, the control class has no maker (as a class listed in a
// table whose control is not part of the library); then `restore` again.
class ClassWithoutMaker {
public:
    ClassWithoutMaker(LPCWSTR controlClass, KQCtlCreateFn restore) : m_class(controlClass), m_restore(restore)
    {
        KQCtlCreateByClassName(L"KqEmptyWnd", TRUE)->Release(); // the library's own classes are in place
        KQCtlRegisterControlClass(controlClass, nullptr);
    }
    ~ClassWithoutMaker() { KQCtlRegisterControlClass(m_class, m_restore); }
    ClassWithoutMaker(const ClassWithoutMaker&) = delete;
    ClassWithoutMaker& operator=(const ClassWithoutMaker&) = delete;

private:
    LPCWSTR m_class;
    KQCtlCreateFn m_restore;
};

// A variant of one type.
inline VARIANT Var(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

inline VARIANT VarI4(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Owns a BSTR variant.
struct TextVar {
    explicit TextVar(const wchar_t* text)
    {
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
    }
    ~TextVar() { VariantClear(&v); }
    VARIANT v;
};

} // namespace wickel_test
