// The titled popup menu and the menu resources it is built from.
#include "wickel/pellom_menu.h"

#include "wickel/module.h"

#include <corbel/kq_menu.h>
#include <platform/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPoint>
#include <QStyle>
#include <QWidget>
#include <QWidgetAction>

#include <string>
#include <utility>
#include <vector>

namespace {

QFont TitleFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

int CheckWidth()
{
    return QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth) : 13;
}

// A title row: the text on a grey band, the same in every state.
class CTitleRow final : public QWidget {
public:
    explicit CTitleRow(QString text, QSize size) : m_text(std::move(text)) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(139, 138, 138));
        painter.setPen(QColor(50, 50, 50));
        painter.setFont(TitleFont());
        painter.drawText(rect().adjusted(CheckWidth(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_text);
    }

private:
    QString m_text;
};

constexpr wchar_t kTitlePrefix[] = L"TITLE:";
constexpr std::size_t kTitlePrefixLength = 6;

// The menu resource `id` of the module, then of the library; null when neither has it.
HMENU LoadMenuFrom(HINSTANCE module, UINT id)
{
    HMENU menu = module ? LoadMenuW(module, MAKEINTRESOURCEW(id)) : nullptr;
    return menu ? menu : LoadMenuW(KQCtlGetModuleInstance(), MAKEINTRESOURCEW(id));
}

} // namespace

CPellomMenu::CPellomMenu(UINT menuId, HINSTANCE module) : m_menu(std::make_unique<QMenu>())
{
    const HMENU resource = LoadMenuFrom(module, menuId);
    // The popup is the resource's first submenu; without one the menu stays empty.
    const HMENU popup = resource ? GetSubMenu(resource, 0) : nullptr;
    if (!popup || ::GetMenuItemCount(popup) <= 0) {
        if (resource)
            DestroyMenu(resource);
        return;
    }
    std::vector<std::wstring> texts;
    for (int position = 0, n = ::GetMenuItemCount(popup); position < n; ++position)
        texts.push_back(platform::MenuItemText(popup, static_cast<UINT>(position), MF_BYPOSITION));
    KQFillQMenu(popup, *m_menu);
    DestroyMenu(resource);
    const QList<QAction*> actions = m_menu->actions();
    for (int position = 0; position < actions.size(); ++position) {
        const std::wstring& text = texts[static_cast<std::size_t>(position)];
        if (text.compare(0, kTitlePrefixLength, kTitlePrefix) != 0)
            continue;
        m_titles.emplace_back(text.substr(kTitlePrefixLength));
        const CString& title = m_titles.back();
        // The title takes the ordinary item's place: its id becomes its position.
        auto* row = new QWidgetAction(m_menu.get());
        const SIZE size = MeasureTitle(title);
        row->setDefaultWidget(new CTitleRow(QString::fromStdWString(title), QSize(size.cx, size.cy)));
        row->setText(QString::fromStdWString(title));
        row->setData(static_cast<uint>(position));
        row->setEnabled(false);
        m_menu->insertAction(actions[position], row);
        m_menu->removeAction(actions[position]);
        delete actions[position];
    }
    m_bLoaded = TRUE;
}

CPellomMenu::~CPellomMenu() = default;

SIZE CPellomMenu::MeasureTitle(const CString& title) const
{
    const QFontMetrics metrics(TitleFont());
    return SIZE{CheckWidth() + metrics.horizontalAdvance(QString::fromStdWString(title)) + 8, 18};
}

int CPellomMenu::GetMenuItemCount() const
{
    return static_cast<int>(m_menu->actions().size());
}

QAction* CPellomMenu::ActionAt(int position) const
{
    const QList<QAction*> actions = m_menu->actions();
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

int CPellomMenu::GetMenuItemID(int position) const
{
    QAction* action = ActionAt(position);
    return action ? static_cast<int>(action->data().toUInt()) : -1;
}

UINT CPellomMenu::TrackPopupMenu(const QPoint& at)
{
    if (m_menu->actions().isEmpty())
        return 0;
    UINT chosen = 0;
    QEventLoop loop;
    const auto picked = QObject::connect(m_menu.get(), &QMenu::triggered, m_menu.get(), [&](QAction* action) {
        if (action && action->isEnabled())
            chosen = action->data().toUInt();
        m_menu->hide();
    });
    const auto hidden = QObject::connect(m_menu.get(), &QMenu::aboutToHide, &loop, &QEventLoop::quit,
                                         Qt::QueuedConnection);
    m_menu->popup(at);
    if (m_menu->isVisible())
        loop.exec();
    QObject::disconnect(picked);
    QObject::disconnect(hidden);
    return chosen;
}
