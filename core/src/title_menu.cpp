/*
 * Puts grey, unselectable title rows into a Qt menu that the CKQMenu object owns. Inserting a
 * title wraps a self-painted widget in a widget action and places that action among the menu's
 * existing ones. The row's size and its painting share the same check-mark width and font, so they
 * have to change together.
 */
#include "corbel/title_menu.h"

#include <QFontMetrics>
#include <QList>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <QWidgetAction>

#include <string>
#include <vector>

namespace {

// The size is in pixels, so the text does not scale with the screen's DPI, just as the fixed row
// height does not.
QFont titleFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// One title row: a grey band with the title in dark bold text, indented by
// the check-mark column.
class TitleRow : public QWidget {
public:
    TitleRow(const std::wstring& title, int checkWidth)
        : m_text(QString::fromStdWString(title)), m_checkWidth(checkWidth)
    {
        setFont(titleFont());
        setEnabled(false);
    }

    QSize sizeHint() const override
    {
        // With a check column of 13 and a text 60 wide, the row asks for 73 plus the padding,
        // which ends up to the right of the text.
        const int textWidth = QFontMetrics(font()).horizontalAdvance(m_text);
        return QSize(m_checkWidth + textWidth + CKQMenu::kTitlePadding, CKQMenu::kTitleHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x8B, 0x8A, 0x8A));
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(QColor(0x32, 0x32, 0x32));
        painter.setFont(font());
        QRect text = rect();
        text.setLeft(text.left() + m_checkWidth);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
    int m_checkWidth;
};

} // namespace

struct CKQMenu::Impl {
    QMenu menu;
    // The menu's own copies of its titles, kept for its lifetime.
    std::vector<std::wstring> titles;
};

CKQMenu::CKQMenu() : m_impl(std::make_unique<Impl>()) {}

CKQMenu::~CKQMenu() = default;

// The menu belongs to this object: callers must not delete the pointer or use it after the CKQMenu
// is gone.
QMenu* CKQMenu::GetMenu() const { return &m_impl->menu; }

BOOL CKQMenu::InsertTitle(UINT position, const wchar_t* title)
{
    if (!title)
        return FALSE;
    m_impl->titles.emplace_back(title);
    QMenu& menu = m_impl->menu;
    const int checkWidth = menu.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &menu);
    auto* action = new QWidgetAction(&menu);
    // The action takes ownership of the row, and the menu owns the action as its parent, so
    // neither is deleted by hand.
    action->setDefaultWidget(new TitleRow(m_impl->titles.back(), checkWidth));
    action->setText(QString::fromStdWString(m_impl->titles.back()));
    action->setEnabled(false);
    const QList<QAction*> actions = menu.actions();
    // A position at or past the end gives a null "before", which makes insertAction append: with
    // three actions, 1 inserts before the second and 3 appends.
    QAction* before = position < static_cast<UINT>(actions.size()) ? actions.at(static_cast<int>(position)) : nullptr;
    menu.insertAction(before, action);
    return TRUE;
}
