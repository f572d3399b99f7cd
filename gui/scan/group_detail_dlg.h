// The report of a scan, one row per scanned file with the film and tape
// information found for it, and its export to a comma-separated file.
#pragma once

#include <quaymark/library_interfaces.h>

#include <QDialog>
#include <QStandardItemModel>
#include <QStringList>

#include <list>

class QDialogButtonBox;
class QGroupBox;
class QTableView;

class GroupDetailDlg : public QDialog {
    Q_OBJECT
public:
    explicit GroupDetailDlg(QWidget* parent);

    void SetScanReport(const std::list<Quaymark::CFileInfo>& report);

    // The rows in their displayed order as CSV: fields quoted where they hold a
    // comma, a quote or a line break, lines ending in CR LF, UTF-8.
    QByteArray CsvContent() const;

public Q_SLOTS:
    // Asks for a file and writes the table there; the dialog closes only once the
    // file is written, so a failed write loses nothing.
    void SaveToFile();

private:
    QGroupBox* detailGroupBox = nullptr;
    QTableView* detailTableView = nullptr;
    QDialogButtonBox* detailButtonBox = nullptr;
    QStandardItemModel m_Model;
    QStringList m_HeaderLabels;
};
