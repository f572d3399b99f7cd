// The choice of the file extensions a folder scan looks for, among those the
// registered parsers read.
#pragma once

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QListWidget;

// The extensions the registered parsers read, in the library's order.
QStringList LibraryFileTypes();

class FileTypesDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the library's extensions with those of selected chosen; the list is not changed.
    FileTypesDlg(QStringList* selected, QWidget* parent);

    // Replaces the list by the chosen extensions, in the list widget's selection order.
    // (The scan dialog's side calls this reading of the choice GetFileTypes.)
    void GetSelectedTypes(QStringList* types) const;

private Q_SLOTS:
    void on_fileTypesListWidget_itemSelectionChanged();

private:
    void FillTypes(const QStringList& selected);

    QListWidget* m_pList = nullptr;
    QDialogButtonBox* m_pButtonBox = nullptr;
};
