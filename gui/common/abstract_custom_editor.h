// The base of the custom cell editors: a widget that hands its value to the item
// delegate that opened it and can end the edit from inside its own child widgets.
#pragma once

#include <QVariant>
#include <QWidget>

class AbstractCustomEditor : public QWidget {
    Q_OBJECT

public:
    explicit AbstractCustomEditor(QWidget* parent);
    ~AbstractCustomEditor() override;

    virtual QVariant GetValue() const = 0;
    virtual void SetValue(const QVariant& value) = 0;

protected Q_SLOTS:
    // Ends the edit as a plain line edit would: Enter commits, Escape abandons.
    void closeEditor(bool accept);
};
