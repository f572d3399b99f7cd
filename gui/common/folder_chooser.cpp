/*
 * Lets the user pick a folder by walking a one-level list or by typing a path. SetFolder is the
 * centre: the start, a double click, Return and the way up all go through it, and it sets the
 * list's root, m_Current and the line together. A selection changes only the line. ChosenFolder
 * turns the line back into a path, and accept closes the dialog only when that path is a folder.
 */
#include "common/folder_chooser.h"

#include "common/app_utils.h"
#include "common/prompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

FolderChooser::FolderChooser(QWidget* parent, const QString& caption, const QString& folder) : QDialog(parent)
{
    setObjectName(QStringLiteral("FolderChooser"));
    setWindowTitle(caption);
    resize(520, 420);

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(tr("&Directory:"), this);
    m_pLine = new QLineEdit(this);
    m_pLine->setObjectName(QStringLiteral("folderLineEdit"));
    m_pLine->setCompleter(new FolderCompleter(&m_Folders, m_pLine));
    label->setBuddy(m_pLine);
    m_pUp = new QToolButton(this);
    m_pUp->setObjectName(QStringLiteral("goUpToolButton"));
    m_pUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_pUp->setToolTip(tr("Parent Directory"));
    row->addWidget(label);
    row->addWidget(m_pLine, 1);
    row->addWidget(m_pUp);
    layout->addLayout(row);

    m_pView = new QTreeView(this);
    m_pView->setObjectName(QStringLiteral("folderTreeView"));
    m_pView->setModel(&m_Folders);
    m_pView->header()->hide();
    m_pView->setRootIsDecorated(false);
    // The view shows one level at a time and a folder is entered by making it the root, so
    // expanding is off and a double click is free for Enter.
    m_pView->setItemsExpandable(false);
    m_pView->setExpandsOnDoubleClick(false);
    m_pView->setUniformRowHeights(true);
    m_pView->setTextElideMode(Qt::ElideMiddle);
    m_pView->installEventFilter(this);
    layout->addWidget(m_pView, 1);

    m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pButtons->button(QDialogButtonBox::Ok)->setText(tr("&Choose"));
    layout->addWidget(m_pButtons);

    connect(m_pButtons, &QDialogButtonBox::accepted, this, &FolderChooser::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &FolderChooser::reject);
    connect(m_pUp, &QToolButton::clicked, this, &FolderChooser::GoUp);
    connect(m_pView, &QTreeView::doubleClicked, this, &FolderChooser::Enter);
    // The selection model comes with setModel, so this connection has to follow it.
    connect(m_pView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FolderChooser::OnSelectionChanged);

    // Last, because SetFolder uses the view, the button and the line made above. An empty or
    // missing folder falls back to the home folder.
    SetFolder(AppUtils::IsFolder(folder) ? folder : QDir::homePath());
    m_pLine->setFocus();
}

void FolderChooser::SetFolder(const QString& folder)
{
    const QModelIndex index = m_Folders.index(QDir::cleanPath(folder));
    if (!index.isValid())
        return;
    // Entering a folder reads it again: folders made or removed since are shown so.
    if (m_Folders.canFetchMore(index))
        m_Folders.fetchMore(index);
    else
        m_Folders.Refresh(index);
    // Set before the selection is cleared: clearing it can call OnSelectionChanged, which puts
    // m_Current on the line.
    m_Current = m_Folders.filePath(index);
    m_pView->setRootIndex(index);
    m_pView->selectionModel()->clear();
    m_pUp->setEnabled(index.parent().isValid());
    SetLine(m_Current);
}

QString FolderChooser::ChosenFolder() const
{
    // A line left as SetLine wrote it gives back m_Line with its bytes; anything else is taken as
    // typed. With "/" shown, a typed "etc" becomes "//etc" and is cleaned to "/etc".
    const QString typed = QDir::fromNativeSeparators(PathOfText(m_pLine->text(), m_Line));
    if (typed.isEmpty())
        return m_Current;
    // A name typed alone is one inside the folder shown.
    return QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed : m_Current + QLatin1Char('/') + typed);
}

void FolderChooser::accept()
{
    const QString chosen = ChosenFolder();
    if (!AppUtils::IsFolder(chosen)) {
        Prompts().Message(QMessageBox::Warning, this, windowTitle(),
                          tr("%1\nDirectory not found.").arg(AppUtils::EscapedName(chosen)));
        return;
    }
    m_Line = chosen;
    QDialog::accept();
}

bool FolderChooser::eventFilter(QObject* watched, QEvent* event)
{
    // Return on a folder of the list enters it, as a double click does, and does not choose.
    if (watched == m_pView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The current row need not be selected; without a selection Return is passed on instead of
        // entering a folder.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_pView->currentIndex().isValid() &&
            m_pView->selectionModel()->isSelected(m_pView->currentIndex())) {
            Enter(m_pView->currentIndex());
            return true;
        }
        // Swallowed at the root too, where GoUp finds no parent and does nothing.
        if (key == Qt::Key_Backspace) {
            GoUp();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FolderChooser::Enter(const QModelIndex& index)
{
    if (index.isValid())
        SetFolder(m_Folders.filePath(index));
}

void FolderChooser::GoUp()
{
    const QModelIndex parent = m_pView->rootIndex().parent();
    if (parent.isValid())
        SetFolder(m_Folders.filePath(parent));
}

// m_Line and the text change together, since PathOfText finds the kept bytes only while the text
// equals the escaped m_Line.
void FolderChooser::SetLine(const QString& path)
{
    m_Line = path;
    m_pLine->setText(AppUtils::EscapedName(QDir::toNativeSeparators(path)));
}

// With nothing selected the line goes back to the folder shown, so Choose then takes that one.
void FolderChooser::OnSelectionChanged()
{
    const QModelIndexList selected = m_pView->selectionModel()->selectedIndexes();
    SetLine(selected.isEmpty() ? m_Current : m_Folders.filePath(selected.first()));
}
