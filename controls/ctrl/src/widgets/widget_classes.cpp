#include "ctrl/widget_classes.h"

#include "ctrl/complex_command.h"
#include "ctrl/number_matrix.h"
#include "ctrl/scrubber.h"
#include "ctrl/smpte_ctrl.h"

#include <wickel/windows.h>

#include <map>

namespace {

struct NoCase {
    bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
};

std::map<QString, KqCtrlWidgetCreateFn, NoCase>& Classes()
{
    static std::map<QString, KqCtrlWidgetCreateFn, NoCase> classes = {
        {QStringLiteral("KQNumberMatrix"),
         [](QWidget* parent, int id, const QString&) -> QWidget* { return new CKqNumberMatrix(parent, id); }},
        {QStringLiteral("KQScrubberCtrl"),
         [](QWidget* parent, int id, const QString&) -> QWidget* { return new CScrubberCtrl(parent, id); }},
        {QStringLiteral("KQSMPTECtrl"),
         [](QWidget* parent, int id, const QString& text) -> QWidget* { return new CKqSMPTECtrl(parent, id, text); }},
    };
    return classes;
}

QString NameOf(LPCWSTR windowClass)
{
    return windowClass ? QString::fromWCharArray(windowClass) : QString();
}

} // namespace

void KqCtrlRegisterWidgetClass(LPCWSTR windowClass, KqCtrlWidgetCreateFn create)
{
    const QString name = NameOf(windowClass);
    if (name.isEmpty())
        return;
    if (create)
        Classes()[name] = create;
    else
        Classes().erase(name);
}

BOOL KqCtrlIsWidgetClass(LPCWSTR windowClass)
{
    return Classes().count(NameOf(windowClass)) ? TRUE : FALSE;
}

HWND KqCtrlCreateWindow(LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, QWidget* parent)
{
    const QString name = NameOf(windowClass);
    if (name.isEmpty())
        return nullptr;
    HWND window = nullptr;
    const auto found = Classes().find(name);
    if (found != Classes().end()) {
        QWidget* widget = found->second(parent, id, text ? QString::fromWCharArray(text) : QString());
        if (!widget)
            return nullptr;
        window = KQCtlWindowFromWidget(widget);
        KQCtlSetClassName(window, found->first.toStdWString().c_str());
        KQCtlSetDlgCtrlID(window, id);
    } else {
        // The complex command controls keep their own table (they must answer their face).
        IKQComplexCommandControl* control = nullptr;
        window = KQCreateComplexControl(windowClass, parent, static_cast<UINT>(id), &control);
        if (!window)
            return nullptr;
        control->Release();
    }
    KQCtlSetWindowStyle(window, style | (parent ? KQ_WS_CHILD : KQ_WS_POPUP));
    if (style & KQ_WS_VISIBLE)
        KQCtlWidgetFromWindow(window)->show();
    return window;
}
