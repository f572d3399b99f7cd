#include "pages/page_internal.h"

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

HRESULT KQPageSetSite(IPropertyPageSite*& held, IPropertyPageSite* site)
{
    if (site && !held) {
        held = site;
        held->AddRef();
        return S_OK;
    }
    if (!site && held) {
        held->Release();
        held = nullptr;
        return S_OK;
    }
    return E_UNEXPECTED;
}

HRESULT KQPageMove(QWidget* window, const RECT* rect, LONG& width, LONG& height)
{
    if (!window)
        return E_UNEXPECTED;
    if (!rect)
        return E_POINTER;
    window->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    window->update();
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return S_OK;
}

LPOLESTR KQPageTaskText(const wchar_t* text, size_t capacity)
{
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(capacity * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    size_t i = 0;
    for (; text && text[i] && i + 1 < capacity; ++i)
        out[i] = text[i];
    out[i] = L'\0';
    return out;
}

VARIANT KQPageVariant(VARTYPE type, double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    if (type == VT_BOOL)
        v.boolVal = value != 0.0 ? 1 : 0;
    else if (type == VT_I4)
        v.lVal = static_cast<LONG>(value);
    else
        v.dblVal = value;
    return v;
}

HRESULT KQPageQueryAll(ULONG count, IUnknown** objects, REFIID riid, void*** out)
{
    *out = nullptr;
    auto** held = static_cast<IUnknown**>(CoTaskMemAlloc(count * sizeof(IUnknown*)));
    if (!held)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) {
        held[i] = nullptr;
        if (!objects[i] || FAILED(objects[i]->QueryInterface(riid, reinterpret_cast<void**>(&held[i]))) || !held[i]) {
            for (ULONG j = 0; j < i; ++j)
                held[j]->Release();
            CoTaskMemFree(held);
            return E_FAIL;
        }
    }
    *out = reinterpret_cast<void**>(held);
    return S_OK;
}
