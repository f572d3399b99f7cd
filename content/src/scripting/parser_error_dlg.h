// The dialog that shows a parse error: the message, the line and the file,
// the file itself with the error line selected for editing and saving, and
// an extract of the parsed text on request.
#pragma once

#include <corbel/simple_parser.h>

#include <platform/wintypes.h>

#include <QDialog>

#include <string>

class QLineEdit;
class QPlainTextEdit;

namespace dovrik {

class CParserErrorDlg : public QDialog {
public:
    explicit CParserErrorDlg(QWidget* parent = nullptr);

    // Filled by the caller before the dialog runs.
    std::wstring m_filePath;
    LONG m_lineNumber = 0; // 1-based
    std::wstring m_message;
    LONG m_offset = 0;
    LONG m_textLength = 0;
    const wchar_t* m_text = nullptr; // the parsed text, not owned

    // Loads the file and selects the error line; run by the dialog's first show.
    void OnInitDialog();
    void OnSave();
    void OnDetails();

    QPlainTextEdit* Location() const { return m_location; }
    bool IsUnicode() const { return m_unicode; }

protected:
    void showEvent(QShowEvent* event) override;
    // The warning and information boxes; tests look at their texts.
    virtual void Warn(const std::wstring& text);
    virtual void Inform(const std::wstring& text);

private:
    QLineEdit* m_messageBox = nullptr;
    QLineEdit* m_lineBox = nullptr;
    QLineEdit* m_fileBox = nullptr;
    QPlainTextEdit* m_location = nullptr;
    bool m_unicode = false;
    bool m_initialised = false;
};

// Shows the dialog modally for an error that the parser's site left to it;
// nothing is shown in a process without a user interface.
void ShowParserErrorDialog(const tagParserErrorInfo& info);

} // namespace dovrik
