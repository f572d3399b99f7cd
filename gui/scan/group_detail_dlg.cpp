/*
 * Shows a scan report as a sortable table of file path and film or tape information, and can save
 * it as comma-separated text. SetScanReport fills the item model and only then attaches it to the
 * view. Clicking a header sorts that model in place, so the order on screen is also the order
 * CsvContent walks. The Save button leads to SaveToFile, which builds the text, asks for a path,
 * writes the file and closes the dialog on success; after a cancelled prompt or a failed write the
 * dialog stays open.
 */
#include "scan/group_detail_dlg.h"

#include "common/app_constants.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/wait_cursor.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <platform/file.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// One field as RFC 4180 writes it.
QString CsvField(const QString& text)
{
    // A comma, a double quote or a line break inside a field would be read as structure, so just
    // these force quoting. For example, a,b becomes "a,b", while plain text passes unchanged.
    static const QString s_special = QStringLiteral(",\"\r\n");
    bool quoted = false;
    for (const QChar c : text)
        if (s_special.contains(c)) {
            quoted = true;
            break;
        }
    if (!quoted)
        return text;
    QString escaped = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too. For example, 5" reel becomes "5"" reel".
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

GroupDetailDlg::GroupDetailDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    WaitCursor l_WaitCursor;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GroupDetailDlgClass"));
    resize(400, 300);
    setWindowIcon(AppConstants::Icon("device.png"));
    setWindowTitle(QCoreApplication::translate("GroupDetailDlgClass", "Group Details"));
    auto* vboxLayout = new QVBoxLayout(this);
    vboxLayout->setSpacing(15);
    vboxLayout->setContentsMargins(15, 15, 15, 15);
    detailGroupBox = new QGroupBox(this);
    detailGroupBox->setObjectName(QStringLiteral("detailGroupBox"));
    auto* hboxLayout = new QHBoxLayout(detailGroupBox);
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(9, 9, 9, 9);
    detailTableView = new QTableView(detailGroupBox);
    detailTableView->setObjectName(QStringLiteral("detailTableView"));
    detailTableView->setAlternatingRowColors(true);
    detailTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    detailTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    detailTableView->setSortingEnabled(true);
    hboxLayout->addWidget(detailTableView);
    vboxLayout->addWidget(detailGroupBox);
    // Save carries the accept role and Close the reject role, which is why the box's accepted and
    // rejected signals are enough to tell them apart.
    detailButtonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, Qt::Horizontal, this);
    detailButtonBox->setObjectName(QStringLiteral("detailButtonBox"));
    detailButtonBox->setCenterButtons(false);
    vboxLayout->addWidget(detailButtonBox);

    detailTableView->horizontalHeader()->setStretchLastSection(true);
    // Eliding in the middle keeps both the start of a long path and the file name at its end
    // visible.
    detailTableView->setTextElideMode(Qt::ElideMiddle);
    // Save writes first and closes only after the file is written.
    bool connected = static_cast<bool>(connect(detailButtonBox, &QDialogButtonBox::accepted, this,
                                               &GroupDetailDlg::SaveToFile));
    connected = connect(detailButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject) && connected;
    Q_ASSERT_X(connected, "GroupDetailDlg::GroupDetailDlg", "l_bConnected");
    Q_UNUSED(connected);
}

void GroupDetailDlg::SetScanReport(const std::list<Quaymark::CFileInfo>& report)
{
    WaitCursor l_WaitCursor;
    // The labels are appended and the rows written from 0 up, so this expects a freshly made
    // dialog, filled once.
    m_HeaderLabels << tr("File path") << tr("Film Info - Tape Info ");
    setWindowTitle(tr("Scan Details"));
    m_Model.setHorizontalHeaderLabels(m_HeaderLabels);
    int row = 0;
    for (const Quaymark::CFileInfo& entry : report) {
        // setItem enlarges the model as needed and takes ownership of the item, so nothing here
        // has to delete it.
        m_Model.setItem(row, 0, new QStandardItem(QString::fromStdWString(entry.GetFileName())));
        m_Model.setItem(row, 1, new QStandardItem(QString::fromStdWString(entry.GetInfo())));
        ++row;
    }
    detailTableView->setModel(&m_Model);
    // The rows in the order the header's arrow shows: the view sorted only the
    // empty table it had before, and the saved file takes the rows as they lie.
    const QHeaderView* header = detailTableView->horizontalHeader();
    detailTableView->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

QByteArray GroupDetailDlg::CsvContent() const
{
    // The result is UTF-8 with a line end after every row, including the last. Column headings are
    // not part of it, and a model without rows gives empty content.
    QByteArray content;
    for (int row = 0; row < m_Model.rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < m_Model.columnCount(); ++column) {
            const QStandardItem* item = m_Model.item(row, column);
            // A cell that was never set has no item; it is written as an empty field so that each
            // row keeps the same number of commas.
            fields << CsvField(item ? item->text() : QString());
        }
        content += fields.join(QLatin1Char(',')).toUtf8();
        content += "\r\n";
    }
    return content;
}

void GroupDetailDlg::SaveToFile()
{
    const QByteArray content = CsvContent();
    QString proposed;
    // If no unused name is found, the prompt opens without a suggested one instead of offering a
    // file that exists.
    if (!AppUtils::MakeUniqueFileName(QDir::homePath() + QDir::separator() + tr("Details.csv"), proposed, 999))
        proposed.clear();
    const QString path = Prompts().SaveFileName(this, tr("Save To File"), QDir::toNativeSeparators(proposed),
                                                tr("Comma separated values (*.csv)"));
    // An empty path means the prompt was cancelled, so nothing is written and no message appears.
    if (path.isEmpty())
        return;
    // The old file stays whole unless the new one is written completely, in a file the
    // save makes itself: a link or a pipe under the name is replaced, never followed.
    if (!platform::WriteWholeFile(AppUtils::ToLibraryText(path),
                                  std::string_view(content.constData(), static_cast<std::size_t>(content.size())))) {
        // errno is copied before anything else runs, because later calls such as tr() may
        // overwrite it.
        const int failure = errno;
        // A partial file another user replaced or took away before its commit is told as such:
        // the system's words for it ("File exists") would not say what happened.
        const bool swapped = failure == EEXIST || (failure == ENOENT && GetLastError() == ERROR_FILE_NOT_FOUND);
        // Only EEXIST, or ENOENT together with ERROR_FILE_NOT_FOUND, gets the special wording.
        // ENOENT with another last error keeps the system's text, which comes in the local 8-bit
        // encoding and is converted from it.
        const QString cause =
            swapped ? tr("the partial file the save made beside it was replaced or taken away under its name")
                    : QString::fromLocal8Bit(std::strerror(failure));
        Prompts().Message(QMessageBox::Warning, nullptr, tr("Save Error"),
                          tr("Error saving file.\n") + path + QStringLiteral(": ") + cause, QMessageBox::Close);
        // Returning without accept() keeps the report open, so the user can try another name or
        // folder.
        return;
    }
    accept();
}
