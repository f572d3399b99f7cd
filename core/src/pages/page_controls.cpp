#include <corbel/module_objects.h>
#include <corbel/page_controls.h>
#include <corbel/page_dialog.h>

#include <QThread>
#include <QVariant>

#include <cassert>
#include <memory>
#include <utility>

namespace {

constexpr const char* kRoutedProperty = "KQCTLROUTED";

} // namespace

void KQSetDlgItemId(QWidget* control, int id)
{
    if (control)
        control->setProperty(kKQCtlIdProperty, id);
}

QWidget* KQGetDlgItem(QWidget* dialog, int id)
{
    if (!dialog || id == -1)
        return nullptr;
    // Controls live on the dialog's thread; nothing else may touch them.
    assert(QThread::currentThread() == dialog->thread());
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        const QVariant value = child->property(kKQCtlIdProperty);
        if (value.isValid() && value.toInt() == id)
            return child;
    }
    return nullptr;
}

IUnknown* KQGetControlIface(QWidget* control)
{
    if (!control)
        return nullptr;
    assert(QThread::currentThread() == control->thread());
    return reinterpret_cast<IUnknown*>(control->property(kKQCtlIfaceProperty).value<quintptr>());
}

void KQSetControlIface(QWidget* control, IUnknown* unknown)
{
    if (control)
        control->setProperty(kKQCtlIfaceProperty, QVariant::fromValue(reinterpret_cast<quintptr>(unknown)));
}

CKQControlWidget::CKQControlWidget(int id, QWidget* parent) : QWidget(parent)
{
    KQSetDlgItemId(this, id);
}

void KQRouteControlSignals(QWidget* dialog, std::function<LRESULT(UINT, WPARAM, LPARAM)> route)
{
    if (!dialog)
        return;
    auto shared = std::make_shared<std::function<LRESULT(UINT, WPARAM, LPARAM)>>(std::move(route));
    const auto controls = dialog->findChildren<CKQControlWidget*>();
    for (CKQControlWidget* control : controls) {
        const QVariant id = control->property(kKQCtlIdProperty);
        if (!id.isValid() || control->property(kRoutedProperty).toBool())
            continue;
        control->setProperty(kRoutedProperty, true);
        const WPARAM item = static_cast<WPARAM>(id.toInt());
        QObject::connect(control, &CKQControlWidget::controlNotify, dialog,
                         [shared, item](int code) { (*shared)(WM_KQCTLNOTIFY, item, static_cast<LPARAM>(code)); });
        QObject::connect(control, &CKQControlWidget::controlNotifyComp, dialog,
                         [shared, item](int component, int code) {
                             const LPARAM packed = static_cast<LPARAM>((static_cast<ULONG>(component & 0xFFFF) << 16) |
                                                                       static_cast<ULONG>(code & 0xFFFF));
                             (*shared)(WM_KQCTLNOTIFYCOMP, item, packed);
                         });
        QObject::connect(control, &CKQControlWidget::controlTooltip, dialog, [shared, item](tagKQCTLTOOLTIPINFO* info) {
            (*shared)(WM_KQCTLTOOLTIP, item, reinterpret_cast<LPARAM>(info));
        });
    }
}
