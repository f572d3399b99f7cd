#include <corbel/module_objects.h>
#include <corbel/page_dialog.h>

#include <QResizeEvent>

#include <mutex>
#include <utility>

namespace {

std::mutex g_factoryLock;
KQPageControlFactory g_factory;

KQPageControlFactory Factory()
{
    std::lock_guard hold(g_factoryLock);
    return g_factory;
}

bool IsDialog(QWidget* widget)
{
    return widget && widget->property(CKQPPGDialog::kDialogClassProperty).toBool();
}

QWidget* FirstChildWidget(QWidget* parent)
{
    for (QObject* child : parent->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            return widget;
    return nullptr;
}

} // namespace

void KQSetPageControlFactory(KQPageControlFactory factory)
{
    std::lock_guard hold(g_factoryLock);
    g_factory = std::move(factory);
}

CKQPPGDialog::CKQPPGDialog(UINT dialogId, CKQBasePropertyPage* page, QWidget* parent)
    : QWidget(parent), m_uDialogId(dialogId), m_pPage(page)
{
    setProperty(kDialogClassProperty, true);
}

CKQPPGDialog::~CKQPPGDialog()
{
    // A parent that deletes the dialog takes its window: the page is told.
    m_bDeleting = true;
    if (!m_bDestroyed && m_pPage) {
        m_bDestroyed = true;
        m_pPage->WindowProc(reinterpret_cast<HWND>(static_cast<QWidget*>(this)), WM_DESTROY, 0, 0);
    }
}

BOOL CKQPPGDialog::Create(UINT dialogId, QWidget* parent)
{
    m_uDialogId = dialogId;
    if (parent != parentWidget())
        setParent(parent);
    if (CKQPPGControlMap* map = m_pPage ? m_pPage->GetControlMap() : nullptr) {
        if (KQPageControlFactory factory = Factory()) {
            map->ForEachRow([&](const CKQPPGControlMapEntry& row) {
                if (row.m_lControlId == -1 || KQGetDlgItem(this, row.m_lControlId))
                    return;
                if (QWidget* control = factory(this, row))
                    KQSetDlgItemId(control, row.m_lControlId);
            });
        }
    }
    OnInitDialog();
    return TRUE;
}

BOOL CKQPPGDialog::OnInitDialog()
{
    auto route = [this](UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); };
    KQRouteControlSignals(this, route);
    BOOL result = FALSE;
    if (m_pPage) {
        m_pPage->SetHDialog(reinterpret_cast<HWND>(static_cast<QWidget*>(this)));
        result = m_pPage->OnInitDialog();
    }
    // Controls the page made in its OnInitDialog report too.
    KQRouteControlSignals(this, route);
    return result;
}

BOOL CKQPPGDialog::DestroyWindow()
{
    if (m_bDestroyed)
        return FALSE;
    m_bDestroyed = true;
    hide();
    if (m_pPage)
        m_pPage->WindowProc(reinterpret_cast<HWND>(static_cast<QWidget*>(this)), WM_DESTROY, 0, 0);
    return TRUE;
}

LRESULT CKQPPGDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bDestroyed || !m_pPage || message == WM_INITDIALOG)
        return 0;
    return m_pPage->WindowProc(reinterpret_cast<HWND>(static_cast<QWidget*>(this)), message, wParam, lParam);
}

void CKQPPGDialog::OnSize(UINT, int cx, int cy)
{
    QWidget* child = FirstChildWidget(this);
    if (!IsDialog(child))
        return;
    child->setGeometry(0, 0, cx, cy);
    child->update();
    QWidget* inner = FirstChildWidget(child);
    if (inner && !IsDialog(inner)) {
        inner->setGeometry(0, 0, cx, cy);
        inner->update();
    }
}

void CKQPPGDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(0, event->size().width(), event->size().height());
    if (!m_bDestroyed && m_pPage)
        WindowProc(WM_SIZE, 0,
                   static_cast<LPARAM>((static_cast<ULONG>(event->size().height()) << 16) |
                                       static_cast<ULONG>(event->size().width() & 0xFFFF)));
}
