/*
 * Builds a modal dialog from an optional icon, a read-only text area and an OK button, sizes it
 * from the notes' measured text and blocks until it is closed. The size is first derived from the
 * longest line and the line count, then capped by the screen, and FitToScreen has the last word
 * before the box is run. The dialog lives on the stack and owns its widgets, so nothing outlives
 * the call.
 */
#include "common/notes_box.h"

#include "common/screen_fit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Warning shares the default branch with whatever has no case of its own. NoIcon would land there
// too, so ShowNotes tests for it before it calls this.
QStyle::StandardPixmap PixmapOf(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical:
        return QStyle::SP_MessageBoxCritical;
    case QMessageBox::Question:
        return QStyle::SP_MessageBoxQuestion;
    case QMessageBox::Information:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxWarning;
    }
}

} // namespace

void ShowNotes(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& notes)
{
    QDialog box(parent);
    box.setObjectName(QStringLiteral("notesBox"));
    box.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    // The stretch of 1 gives extra height to the notes, while the button row keeps its own.
    layout->addLayout(row, 1);
    if (icon != QMessageBox::NoIcon) {
        auto* picture = new QLabel(&box);
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        picture->setPixmap(box.style()->standardIcon(PixmapOf(icon), nullptr, &box).pixmap(side, side));
        picture->setAlignment(Qt::AlignTop);
        row->addWidget(picture);
    }
    auto* text = new QPlainTextEdit(&box);
    text->setObjectName(QStringLiteral("notesText"));
    text->setReadOnly(true);
    // The keys move through the notes (Ctrl+End to the last) and select them for copying.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setPlainText(notes);
    row->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->setObjectName(QStringLiteral("notesButtons"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    // As wide as the longest note and as tall as all of them, within most of the
    // screen; the text area scrolls for the rest.
    const QFontMetrics metrics(text->font());
    int widest = 0;
    // Empty notes still split into one empty line, so the count used for the height below is at
    // least 1.
    const QStringList lines = notes.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Three quarters of the free screen area: 1920 by 1080 gives 1440 by 810. The fixed size
    // serves only when there is no screen to ask.
    const QSize most = screen ? screen->availableGeometry().size() * 3 / 4 : QSize(800, 600);
    const int margins = 2 * text->frameWidth() + 4 * metrics.averageCharWidth() +
                        text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
    // The least width stops at half of the cap, 720 of 1440, so that one very long note cannot
    // force a wide box; the user can still shrink it to four lines' height.
    text->setMinimumSize(std::min(widest + margins, most.width() / 2), 4 * metrics.lineSpacing());
    // Ten lines at a spacing of 16 ask for 10 * 16 + 120 = 280 pixels of height. The size hint can
    // raise the result above the cap, which FitToScreen then bounds to the screen.
    box.resize(box.sizeHint().expandedTo(QSize(std::min(widest + margins + 80, most.width()),
                                               std::min(static_cast<int>(lines.size()) * metrics.lineSpacing() + 120,
                                                        most.height()))));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    // The box is not visible yet, so this call changes at most its size and leaves the centring to
    // Qt's show event.
    FitToScreen(box);
    box.exec();
}
