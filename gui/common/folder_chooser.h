// The dialog in which the user chooses a folder: the path on a line to type or
// complete, the folders inside it below, entered by a double click or Return,
// and Choose and Cancel. It lists folders by their names' bytes (FolderModel),
// so that a folder whose name is not UTF-8 text is shown escaped and chosen
// with its bytes.
#pragma once

#include "common/folder_model.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;
class QToolButton;
class QTreeView;

class FolderChooser : public QDialog {
    Q_OBJECT
public:
    FolderChooser(QWidget* parent, const QString& caption, const QString& folder);

    // Shows the folder's contents, the folder on the line.
    void SetFolder(const QString& folder);
    // The folder the line names: the one selected below, the one shown, or one typed.
    QString ChosenFolder() const;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Enter(const QModelIndex& index);
    void GoUp();
    void SetLine(const QString& path);
    void OnSelectionChanged();

    FolderModel m_Folders;
    QString m_Current; // the folder shown below
    QString m_Line;    // the path the line shows escaped, its bytes kept
    QLineEdit* m_pLine = nullptr;
    QToolButton* m_pUp = nullptr;
    QTreeView* m_pView = nullptr;
    QDialogButtonBox* m_pButtons = nullptr;
};
