// The dialog behind the About box: a picture, a rich-text label and a Close
// button. Pressing the bold, italic and underline shortcuts equally often rolls
// the caller's lines of text upward through the picture's view in a loop;
// doing so again stops the roll.
#pragma once

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsItem>
#include <QList>
#include <QPointF>
#include <QStringList>

#include <memory>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QVariantAnimation;

// One line of the roll: bold 16-point text in a light colour drawn at random,
// centred horizontally on the item's position, its top at the position.
class GreenTextItem : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit GreenTextItem(const QString& text);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    const QColor& Colour() const { return m_Colour; }

private:
    QString m_Text;
    QFont m_Font;
    std::unique_ptr<QFontMetrics> m_pFontMetrics;
    QColor m_Colour;
};

class CustomMessage : public QDialog {
    Q_OBJECT

public:
    explicit CustomMessage(QWidget* parent = nullptr);
    ~CustomMessage() override;

    void SetPixmap(const QString& resourcePath);
    void SetText(const QString& richText);
    void SetLines(const QStringList& lines);
    const QStringList& Lines() const { return m_Lines; }

    // Whether the lines are rolling.
    bool IsRolling() const { return !m_TextItems.isEmpty(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetupForm();
    void ToggleRoll();
    void StartRoll();
    void StopRoll();
    void MoveLines(double progress);

    QStringList m_Lines;
    QVariantAnimation* m_pTimeLine = nullptr;
    QGraphicsScene* m_pScene = nullptr;
    QGraphicsPixmapItem* m_pPixmapItem = nullptr;
    QList<GreenTextItem*> m_TextItems;
    // Where each line enters (progress 0) and leaves (progress 1) the view.
    QList<QPointF> m_StartPoints;
    QList<QPointF> m_EndPoints;
    QGraphicsView* m_pGraphicsView = nullptr;
    QLabel* m_pTextLabel = nullptr;
};
