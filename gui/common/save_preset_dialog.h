// The name question of the preset editors: one to 32 ASCII letters or digits.
#pragma once

#include <QString>
#include <QWidget>

class SavePresetDialog {
public:
    SavePresetDialog(const QString& proposedName, QWidget* parent, Qt::WindowFlags flags = {});
    // 1 when the user accepted a name.
    int Run();
    QString GetName() const { return m_Name; }

private:
    QString m_Name;
    QWidget* m_pParent;
    Qt::WindowFlags m_Flags;
};
