/*
 * Shows a dialog with a picture in a graphics scene, a rich text label and a Close button, and can
 * roll lines of text upwards over the picture. The roll is switched on and off from the keyboard,
 * by pressing the bold, italic and underline shortcuts equally often. StartRoll makes one item for
 * each line and a start and end point for it, a looping animation drives MoveLines between these
 * points, and StopRoll takes it all down. The roll measures its path from the scene rectangle, so
 * SetPixmap and SetLines belong before it starts.
 */
#include "shell/animated_message.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSpacerItem>
#include <QTime>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <cstdlib>

namespace {

// Presses of the three shortcuts, shared by every About box for the program's life.
int g_BoldPresses = 0;
int g_ItalicPresses = 0;
int g_UnderlinePresses = 0;

const char* const kDefaultText =
    "<html><body><h3>Tovaline Alpha</h3><p>Version ?</p><p>Date ?</p><p>This program uses Qt version ?</p>"
    "<p>Tovaline is a product of Vorn.</p>"
    "<p><a href=\"https://vorn.example/\">vorn.example</a> for more information.</p></body></html>";

} // namespace

GreenTextItem::GreenTextItem(const QString& text) : m_Text(text)
{
    m_Font.setWeight(QFont::Bold);
    m_Font.setPointSize(16);
    m_pFontMetrics = std::make_unique<QFontMetrics>(m_Font);
    Q_ASSERT_X(m_pFontMetrics, "GreenTextItem", "m_pFontMetrics");
    // Each channel falls between 128 and 159, which gives an opaque mid grey with a slight tint,
    // chosen once for the life of the item.
    m_Colour = QColor(128 + std::rand() % 32, 128 + std::rand() % 32, 128 + std::rand() % 32, 255);
}

// The item's origin is the middle of its top edge, so placing it at the scene's centre x centres
// the line. A text 101 wide spans -50.5 to 50.5, and the rectangle reaches 52.5, two units further
// than the text drawn by paint.
QRectF GreenTextItem::boundingRect() const
{
    const int w = m_pFontMetrics->horizontalAdvance(m_Text);
    const int h = m_pFontMetrics->height();
    return QRectF(-w / 2.0, 0, w + 2, h + 2);
}

QPainterPath GreenTextItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void GreenTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const int w = m_pFontMetrics->horizontalAdvance(m_Text);
    painter->setFont(m_Font);
    painter->setPen(m_Colour);
    painter->drawText(QRectF(-w / 2.0, 0, w, m_pFontMetrics->height()), m_Text, QTextOption());
}

CustomMessage::CustomMessage(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_pScene(new QGraphicsScene(this))
{
    // Creates the view and the label, so it has to run before the lines below that use
    // m_pGraphicsView.
    SetupForm();
    std::srand(static_cast<unsigned>(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    m_pGraphicsView->setRenderHint(QPainter::Antialiasing);
    m_pGraphicsView->setBackgroundBrush(QApplication::palette().brush(backgroundRole()).color());
    m_pGraphicsView->setFrameShape(QFrame::NoFrame);
    m_pGraphicsView->setScene(m_pScene);
}

CustomMessage::~CustomMessage()
{
    // The animation's handler uses the item and point lists, which are destroyed before the
    // dialog's child objects; ending the roll here removes the animation while they still exist.
    StopRoll();
}

void CustomMessage::SetupForm()
{
    setObjectName(QStringLiteral("CustomMessageClass"));
    resize(312, 404);
    setWindowTitle(QStringLiteral("CustomMessage"));
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);
    m_pGraphicsView = new QGraphicsView(this);
    m_pGraphicsView->setObjectName(QStringLiteral("graphicsView"));
    m_pGraphicsView->setMinimumSize(200, 200);
    // Without focus the view cannot take key presses that keyPressEvent has to count.
    m_pGraphicsView->setFocusPolicy(Qt::NoFocus);
    verticalLayout->addWidget(m_pGraphicsView);

    auto* hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    hboxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_pTextLabel = new QLabel(this);
    m_pTextLabel->setObjectName(QStringLiteral("textLabel"));
    m_pTextLabel->setTextFormat(Qt::RichText);
    m_pTextLabel->setOpenExternalLinks(true);
    m_pTextLabel->setText(QString::fromLatin1(kDefaultText));
    hboxLayout->addWidget(m_pTextLabel);
    hboxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(hboxLayout);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttonBox);
    const bool connected = connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Q_ASSERT_X(connected, "CustomMessage", "l_bConnected");
    Q_UNUSED(connected);
}

void CustomMessage::SetPixmap(const QString& resourcePath)
{
    const QPixmap pixmap(resourcePath);
    if (m_pPixmapItem) {
        // removeItem hands the item back to the caller, hence the delete that follows.
        m_pScene->removeItem(m_pPixmapItem);
        delete m_pPixmapItem;
        m_pPixmapItem = nullptr;
    }
    const qreal w = pixmap.width();
    const qreal h = pixmap.height();
    // The scene is twice the picture's size and centred on the origin: a 100 by 80 picture gives a
    // rectangle from (-100, -80), 200 by 160, with the picture offset by (-50, -40).
    m_pScene->setSceneRect(-w, -h, 2 * w, 2 * h);
    m_pGraphicsView->setMinimumSize(qRound(2 * w), qRound(2 * h));
    m_pPixmapItem = m_pScene->addPixmap(pixmap);
    m_pPixmapItem->setOffset(-w / 2, -h / 2);
}

void CustomMessage::SetText(const QString& richText)
{
    m_pTextLabel->setText(richText);
}

void CustomMessage::SetLines(const QStringList& lines)
{
    // A roll already running keeps its items; the new lines are read at the next StartRoll.
    m_Lines = lines;
}

void CustomMessage::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Bold))
        ++g_BoldPresses;
    else if (event->matches(QKeySequence::Italic))
        ++g_ItalicPresses;
    else if (event->matches(QKeySequence::Underline))
        ++g_UnderlinePresses;
    else
        return; // no other key reaches the dialog's own handling: Escape does not close it
    // The counts are not reset, and the order of the keys is free: one press of each gives 1, 1, 1
    // and toggles, the next bold gives 2, 1, 1 and does nothing, and 2, 2, 2 toggles again.
    if (g_BoldPresses != 0 && g_BoldPresses == g_ItalicPresses && g_ItalicPresses == g_UnderlinePresses)
        ToggleRoll();
}

void CustomMessage::ToggleRoll()
{
    // The items themselves tell whether a roll is on, so with no lines each toggle goes to
    // StartRoll.
    if (!m_TextItems.isEmpty())
        StopRoll();
    else
        StartRoll();
}

void CustomMessage::StopRoll()
{
    // Stopped first, so that no step of the animation reaches items being deleted.
    if (m_pTimeLine)
        m_pTimeLine->stop();
    for (GreenTextItem* item : m_TextItems) {
        m_pScene->removeItem(item);
        delete item;
    }
    m_TextItems.clear();
    m_StartPoints.clear();
    m_EndPoints.clear();
    delete m_pTimeLine;
    // StartRoll deletes whatever this pointer holds, so it must not keep the old address.
    m_pTimeLine = nullptr;
}

void CustomMessage::StartRoll()
{
    // A roll without lines moves nothing; its animation is replaced at the next start.
    delete m_pTimeLine;
    m_pTimeLine = new QVariantAnimation(this);
    Q_ASSERT_X(m_pTimeLine, "CustomMessage", "m_pTimeLine");
    const QRectF scene = m_pScene->sceneRect();
    const int n = static_cast<int>(m_Lines.size());
    for (int i = 0; i < n; ++i) {
        auto* item = new GreenTextItem(m_Lines[i]);
        m_pScene->addItem(item);
        const qreal h = item->mapRectToScene(item->boundingRect()).height();
        const QPointF end(scene.x() + scene.width() / 2, scene.y() - (n - i) * h);
        const QPointF start(scene.x() + scene.width() / 2, scene.y() + scene.height() + i * h);
        item->setPos(end);
        // The picture keeps the default Z value of 0, so the lines pass in front of it.
        item->setZValue(i + 1);
        m_TextItems << item;
        m_StartPoints << start;
        m_EndPoints << end;
    }
    m_pTimeLine->setStartValue(0.0);
    m_pTimeLine->setEndValue(1.0);
    m_pTimeLine->setEasingCurve(QEasingCurve::Linear);
    // A loop count of -1 repeats until StopRoll; one pass takes a second for each line, so 3000 ms
    // for three.
    m_pTimeLine->setLoopCount(-1);
    m_pTimeLine->setDuration(n * 1000);
    connect(m_pTimeLine, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { MoveLines(value.toDouble()); });
    m_pTimeLine->start();
    // The animation reports its first value only once it moves on from it.
    MoveLines(0.0);
}

void CustomMessage::MoveLines(double progress)
{
    // The three lists are filled together and share their indexes. Halfway, a line going from 80
    // to -140 stands at -30.
    for (int i = 0; i < m_TextItems.size(); ++i)
        m_TextItems[i]->setPos(m_StartPoints[i] + (m_EndPoints[i] - m_StartPoints[i]) * progress);
}
