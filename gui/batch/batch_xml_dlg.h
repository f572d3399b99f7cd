// The dialog "Create XML Batch": the name, folder and schema choice of one
// batch-transcode file, checked thoroughly before it accepts, so that the caller
// can write the file without asking anything more.
#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QString>

class QCheckBox;
class QCompleter;
class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;
class QToolButton;

class BatchXMLDlg : public QDialog {
    Q_OBJECT

public:
    explicit BatchXMLDlg(QWidget* parent = nullptr);
    ~BatchXMLDlg() override;

    // The file the checks passed: the folder, the name and ".xml"; always true.
    bool GetOutputFile(QFileInfo& file) const;
    bool IsXSDChecked() const;
    // Names the row the batch file is for above the fields: one dialog is shown
    // for each selected row in turn.
    void SetRowText(const QString& text);

    // The longest absolute path of a batch file, extension included.
    static constexpr int k_MaxPathLength = 254;

private Q_SLOTS:
    void on_scriptOutputFolderToolButton_clicked();
    void on_BatchXMLButtonBox_accepted();

private:
    QString OutputFilePath() const;
    bool CheckNotEmpty(QLineEdit* edit, const QString& fieldName);
    bool CheckAbsolutePath(QLineEdit* edit, const QString& fieldName);
    bool CheckFilePath(const QFileInfo& file, QWidget* focus, const QString& nameField, const QString& folderField,
                       int maximum);
    void RestoreSettings();
    void SaveSettings();

    QCompleter* m_Completer;
    QFileSystemModel* m_DirModel;
    QRegularExpressionValidator* m_NameValidator;
    QRegularExpressionValidator* m_FolderValidator;
    QString m_LastOutputPath;

public:
    // The form's widgets, named as the form names them, and the row's name above them.
    QLabel* batchRowLabel;
    QLineEdit* scriptNameLineEdit;
    QLineEdit* scriptOutputFolderLineEdit;
    QToolButton* scriptOutputFolderToolButton;
    QCheckBox* XSDCheckBox;
    QDialogButtonBox* BatchXMLButtonBox;
};
