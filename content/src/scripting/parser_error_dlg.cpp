/*
 * Shows a script parse error in a modal dialog, with the source file open for editing at the
 * failing line. ShowParserErrorDialog copies the error's data into the dialog's fields and runs
 * it; the first show event then loads the file, so the fields must be set before exec. Loading
 * records in m_unicode whether the file was UTF-16, and saving writes the edited text back in the
 * same encoding. Details works on the parser's own text, not on the edited copy.
 */
#include "parser_error_dlg.h"

#include <corbel/message_box.h>
#include <corbel/running_mode.h>

#include <platform/file.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <unistd.h>

namespace dovrik {

namespace {

// The ampersand in text marks the shortcut key that moves the focus to buddy, so the field has to
// exist before its label is made.
QLabel* BoldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setBuddy(buddy);
    return label;
}

QString FromWide(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

} // namespace

CParserErrorDlg::CParserErrorDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Parser Error"));
    setSizeGripEnabled(true);
    m_messageBox = new QLineEdit(this);
    m_lineBox = new QLineEdit(this);
    m_fileBox = new QLineEdit(this);
    for (QLineEdit* box : {m_messageBox, m_lineBox, m_fileBox})
        box->setReadOnly(true);
    m_location = new QPlainTextEdit(this);
    // Without wrapping, one file line takes one display line, which lets OnInitDialog use line
    // numbers as scroll positions.
    m_location->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_location->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* grid = new QGridLayout(this);
    grid->addWidget(BoldLabel(QStringLiteral("&Error Message:"), m_messageBox, this), 0, 0);
    grid->addWidget(m_messageBox, 0, 1);
    grid->addWidget(BoldLabel(QStringLiteral("&Line Number:"), m_lineBox, this), 1, 0);
    grid->addWidget(m_lineBox, 1, 1);
    grid->addWidget(BoldLabel(QStringLiteral("&File:"), m_fileBox, this), 2, 0);
    grid->addWidget(m_fileBox, 2, 1);
    grid->addWidget(BoldLabel(QStringLiteral("Error Lo&cation:"), m_location, this), 3, 0, 1, 2);
    grid->addWidget(m_location, 4, 0, 1, 2);
    grid->setRowStretch(4, 1);

    auto* buttons = new QHBoxLayout;
    auto* details = new QPushButton(QStringLiteral("Details..."), this);
    auto* save = new QPushButton(QStringLiteral("&Save"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    save->setDefault(true);
    buttons->addStretch();
    for (QPushButton* button : {details, save, close})
        buttons->addWidget(button);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 0, 1, 2);
    connect(details, &QPushButton::clicked, this, [this] { OnDetails(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    // Closing drops unsaved edits without asking.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 520);
}

void CParserErrorDlg::showEvent(QShowEvent* event)
{
    // A dialog can be shown more than once. Loading again would replace what the user has typed.
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CParserErrorDlg::OnInitDialog()
{
    // Set before the early returns below, so a file that fails to open or read isn't tried again
    // at the next show.
    m_initialised = true;
    m_messageBox->setText(FromWide(m_message));
    m_lineBox->setText(QString::number(m_lineNumber));
    // The path is shown as given: file names here are case-sensitive.
    m_fileBox->setText(FromWide(m_filePath));

    QFile file(FromWide(platform::PosixPathOf(m_filePath)));
    if (!file.open(QIODevice::ReadOnly)) {
        m_location->setPlainText(QStringLiteral("Couldn't open file"));
        return;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_location->setPlainText(QStringLiteral("Couldn't read file"));
        return;
    }
    QString text;
    // The bytes FF FE at the start mark little-endian UTF-16; anything else is read as UTF-8.
    // OnSave depends on this choice.
    m_unicode = bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (m_unicode) {
        // Skips the two mark bytes and counts 16-bit units: FF FE 41 00 has 4 bytes, so (4 - 2) /
        // 2 = 1 unit, the letter A.
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    } else {
        text = QString::fromUtf8(bytes);
    }
    m_location->setPlainText(text);
    m_location->setFocus();

    QTextBlock block = m_location->document()->findBlockByNumber(std::max<LONG>(m_lineNumber - 1, 0));
    if (block.isValid()) {
        QTextCursor cursor(block);
        // Keeping the anchor at the start of the block selects the whole line.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        m_location->setTextCursor(cursor);
    }
    // The error line sits some lines below the top where the file allows.
    m_location->verticalScrollBar()->setValue(std::max<LONG>(m_lineNumber - 9, 0));
    // Corrects the scroll position if the guess above left the cursor out of view, as in a very
    // low window.
    m_location->ensureCursorVisible();
}

void CParserErrorDlg::OnSave()
{
    // Written beside the file and renamed over it, so that a failed write
    // leaves the user's file as it was.
    const std::wstring finalPath = platform::PosixPathOf(m_filePath);
    platform::WholeFileWriter out(finalPath);
    if (!out.Good()) {
        Warn(L"Couldn't open file for write. Possibly the file is READ ONLY");
        return;
    }
    const QString text = m_location->toPlainText();
    QByteArray bytes;
    if (m_unicode) {
        // The text was loaded without its mark, so the mark is written again; otherwise the next
        // load would take the file for UTF-8.
        bytes.append('\xFF');
        bytes.append('\xFE');
        // Each unit goes out low byte first: U+0416 becomes 16 04. Characters outside the 16-bit
        // range are two units in QString and pass through as such.
        for (QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    } else {
        bytes = text.toUtf8();
    }
    // Commit runs only after a complete Write; a failure of either one brings up the warning.
    if (!out.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) || !out.Commit())
        Warn(L"Write Erorr");
}

// Shows at most 100 characters of the parsed text from the error on. With a length of 250 and an
// offset of 200, min(100, 50) gives 50. A missing text or an offset outside it shows an empty
// message.
void CParserErrorDlg::OnDetails()
{
    std::wstring extract;
    if (m_text && m_offset >= 0 && m_offset < m_textLength) {
        LONG count = std::min<LONG>(100, m_textLength - m_offset);
        extract.assign(m_text + m_offset, static_cast<size_t>(count));
    }
    Inform(extract);
}

void ShowParserErrorDialog(const tagParserErrorInfo& info)
{
    // Widgets need a QApplication, and a run without UI has nobody to close a modal dialog, so the
    // error is then passed over silently here.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || KQIsAppRunningWithoutUI())
        return;
    CParserErrorDlg dialog;
    dialog.m_filePath = info.fileName ? info.fileName : L"Unknown";
    // The parser counts lines from 0, the dialog from 1.
    dialog.m_lineNumber = info.line + 1;
    dialog.m_message = info.message ? info.message : L"";
    dialog.m_offset = info.offset;
    dialog.m_textLength = info.textLength;
    // Only the pointer is kept. That suffices because exec returns after the dialog has closed, so
    // the caller's text has to last no longer than this call.
    dialog.m_text = info.text;
    dialog.exec();
}

void CParserErrorDlg::Warn(const std::wstring& text)
{
    KQMessageBox(text.c_str(), MB_OK | KQGetWarningMessageBoxIcon());
}

void CParserErrorDlg::Inform(const std::wstring& text)
{
    KQMessageBox(text.c_str(), MB_OK);
}

} // namespace dovrik
