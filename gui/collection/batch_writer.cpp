// Batch-transcode files: one file per transcode, asked for in the batch-file
// dialog, filled by the project library, with the transcode's LUT and, when asked,
// the schema beside it.
#include "batch/batch_xml_dlg.h"
#include "collection/group_collection_model.h"

#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <cassert>

namespace {

using ElementPtr = boost::shared_ptr<Tovaline::QZDomElement>;

void ShowCreationError(QWidget* parent, const QString& prefix, const std::wstring& error)
{
    Prompts().Message(QMessageBox::Critical, parent, QObject::tr("Create Batch Transcode"),
                      prefix + QString::fromStdWString(error));
}

} // namespace

bool AbstractItem::CreateBatchTranscode(QWidget*, const QFileInfo&, bool)
{
    return false;
}

bool TranscodeItem::CreateBatchTranscode(QWidget* parent, const QFileInfo& batchFile, bool writeSchema)
{
    if (batchFile.isRelative() || !m_spTranscode)
        return false;
    WaitCursor wait;
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    assert(project && "l_Project");
    if (!project)
        return false;

    const boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
    const ElementPtr root = document->CreateElement(Tovaline::XMLKeywords::k_BatchRootTag);
    root->SetAttribute(L"xmlns:xsi", L"http://www.w3.org/2001/XMLSchema-instance");
    root->SetAttribute(L"xsi:noNamespaceSchemaLocation", Tovaline::XMLKeywords::k_BatchXSDFilename);
    document->AppendChild(root);

    const QDir folder(batchFile.absolutePath());
    const QString lutFile = QFileInfo(folder.filePath(batchFile.completeBaseName() + QStringLiteral(".LUT")))
                                .absoluteFilePath();
    const QString xmlPrefix = QObject::tr("XML creation failed: ");
    std::wstring error;
    // The library refuses a batch file whose LUT it could not write beside it.
    bool written =
        project->SaveBatchTranscode(root, AppUtils::ToLibraryText(lutFile), GetGroupPtr(), m_spTranscode, error);
    if (written)
        written = document->Save(AppUtils::ToLibraryText(batchFile.absoluteFilePath()), 3, error);
    if (!written)
        ShowCreationError(parent, xmlPrefix, error);
    if (!writeSchema)
        return written;

    const boost::shared_ptr<Tovaline::QZDomDocument> schema = Tovaline::QZDomDocument::CreateDocument();
    const ElementPtr schemaRoot = schema->CreateXSDSchema();
    std::wstring schemaError;
    bool schemaWritten = schemaRoot && schemaRoot->AppendXSDComment(AppUtils::SchemaGeneratedText().toStdWString());
    schemaWritten = schemaWritten && project->SaveBatchXSD(schemaRoot, schemaError) &&
                    schema->Save(AppUtils::ToLibraryText(folder.filePath(
                                     QString::fromStdWString(Tovaline::XMLKeywords::k_BatchXSDFilename))),
                                 3, schemaError);
    if (!schemaWritten)
        ShowCreationError(parent, QObject::tr("XSD creation failed: "), schemaError);
    // The command succeeds only when every file it was asked for was written.
    return written && schemaWritten;
}

bool GroupCollectionModel::CreateBatchTranscodes(QWidget* parent, const QModelIndexList& indexes)
{
    int asked = 0;
    int written = 0;
    for (const QModelIndex& row : indexes) {
        AbstractItem* item = row.isValid() ? ItemOf(row) : nullptr;
        if (!item || item->GetType() != TRANSCODE_ITEM)
            continue;
        const QZTranscodePtr transcode = item->GetTranscodePtr();
        if (!transcode || transcode->GetStatus() == Quaymark::TranscodeSucceeded)
            continue;
        ++asked;
        BatchXMLDlg dialog(parent);
        // Each row's dialog says which row it is for: its clip and its output file.
        const QString clip = data(row.siblingAtColumn(GetColumnIndex(CLIP_NAME)), Qt::DisplayRole).toString();
        std::wstring output;
        transcode->GetOutputPath(output);
        dialog.SetRowText(tr("The batch file of clip \"%1\", transcoded to %2")
                              .arg(clip, QDir::toNativeSeparators(QString::fromStdWString(output))));
        // Cancel ends the command, as in any dialog: the rows after it are not asked about.
        if (Prompts().Exec(&dialog) != QDialog::Accepted)
            break;
        QFileInfo batchFile;
        dialog.GetOutputFile(batchFile);
        if (item->CreateBatchTranscode(parent, batchFile, dialog.IsXSDChecked())) {
            ++written;
            Q_EMIT dataChanged(row, row);
        }
    }
    return asked == written;
}
