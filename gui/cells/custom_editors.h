// Small widgets that edit one value: a path with completion and a browse button,
// a film key number in three fields, and a one-line input dialog.
#pragma once

#include "common/abstract_custom_editor.h"

#include <QDialog>
#include <QFileSystemModel>
#include <QString>

class QCompleter;
class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QIntValidator;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;
class QToolButton;
class QVBoxLayout;

// Edits a folder (no extensions) or a file path; extensions are written without
// dot and separated by "; ".
class CustomFileOrFolderEditor : public AbstractCustomEditor {
    Q_OBJECT

public:
    // The completer's model: the popup lists full native paths.
    class DirModel : public QFileSystemModel {
    public:
        explicit DirModel(QObject* parent) : QFileSystemModel(parent) {}
        QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    };

    CustomFileOrFolderEditor(QWidget* parent, const QString& extensions, const QString& description);
    ~CustomFileOrFolderEditor() override;

    QVariant GetValue() const override;
    void SetValue(const QVariant& value) override;

    bool IsFolderEditor() const { return m_Extensions.isEmpty(); }
    // The file dialog's filter: "Image (*.dpx *.cin)" for "dpx; cin" and "Image".
    QString FileFilter() const;
    QLineEdit* PathLineEdit() const { return m_pPathLineEdit; }
    QToolButton* BrowseButton() const { return m_pBrowseButton; }
    QCompleter* Completer() const { return m_pCompleter; }
    DirModel* Model() const { return m_pDirModel; }

private Q_SLOTS:
    void on_BrowsePathToolButton_clicked();

private:
    QString m_Extensions;
    QString m_Description;
    QCompleter* m_pCompleter;
    DirModel* m_pDirModel;
    QGridLayout* m_pGridLayout;
    QLineEdit* m_pPathLineEdit;
    QToolButton* m_pBrowseButton;
};

// Edits a key number as prefix (eight letters or digits), foot (0 to 9999) and
// offset (0 to 99); Tab and Backtab walk the fields and commit at the ends.
class CustomKeyNumberEditor : public AbstractCustomEditor {
    Q_OBJECT

public:
    explicit CustomKeyNumberEditor(QWidget* parent);
    ~CustomKeyNumberEditor() override;

    // (prefix, foot, offset); a short prefix is completed with '0' in the field too.
    QVariant GetValue() const override;
    void SetValue(const QVariant& value) override;
    QSize sizeHint() const override;

    QLineEdit* PrefixLineEdit() const { return m_pPrefixLineEdit; }
    QLineEdit* FootLineEdit() const { return m_pFootLineEdit; }
    QLineEdit* OffsetLineEdit() const { return m_pOffsetLineEdit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EndEdit();

    QRegularExpressionValidator* m_pPrefixValidator;
    QIntValidator* m_pFootValidator;
    QIntValidator* m_pOffsetValidator;
    QLineEdit* m_pPrefixLineEdit;
    QLineEdit* m_pFootLineEdit;
    QLineEdit* m_pOffsetLineEdit;
};

// Asks for one line of text that must match a pattern; every change is copied
// into the caller's string, and OK is enabled only while the text is complete.
class CustomInputDlg : public QDialog {
    Q_OBJECT

public:
    CustomInputDlg(QWidget* parent, const QString& title, const QString& labelText, const QString& pattern,
                   QString& value);

    QLineEdit* LineEdit() const { return m_pLineEdit; }
    QDialogButtonBox* ButtonBox() const { return m_pButtonBox; }

private Q_SLOTS:
    void on_lineEdit_textChanged(const QString& text);

private:
    QString& m_Value;
    QRegularExpressionValidator* m_pValidator;
    QLineEdit* m_pLineEdit;
    QDialogButtonBox* m_pButtonBox;
};
