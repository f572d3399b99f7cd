// The cross-hatch laid over a disabled property frame: a child widget that
// paints only hatch lines, in the host's background colour, over what lies
// beneath it. The owner creates, places and removes it.
#pragma once

#include <QBrush>
#include <QWidget>

class QPainter;

class CKQDisabledOverlayWnd : public QWidget {
public:
    CKQDisabledOverlayWnd();
    ~CKQDisabledOverlayWnd() override;
    CKQDisabledOverlayWnd(const CKQDisabledOverlayWnd&) = delete;
    CKQDisabledOverlayWnd& operator=(const CKQDisabledOverlayWnd&) = delete;

    // Hatches `clip` (the invalid part of the widget). The brush is made at
    // the first paint and kept: a later change of the colour is not seen.
    virtual void OnPaint(QPainter& painter, const QRect& clip);
    bool HasBrush() const { return m_brush.style() != Qt::NoBrush; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_brush;
};
