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

// Whether the transcode applies a LUT of the project that must travel with the
// batch file (a default LUT is known to every installation).
bool NeedsLUTFile(Quaymark::QZProject* project, Quaymark::QZTranscode& transcode)
{
    std::wstring name;
    if (transcode.GetLUTName(name) != 2 || name.empty())
        return false;
    Quaymark::QZLUT lut;
    return AppUtils::FindLUTByName(project, QString::fromStdWString(name), lut) && !lut.IsDefault();
}

// Whether the library wrote the LUT file into the batch file ("LUT_Filename").
bool HasLUTFileElement(const ElementPtr& root)
{
    std::wstring ignored;
    for (const wchar_t* groupTag : {L"Group", L"StereoGroup"}) {
        const ElementPtr group = root->FirstChildElement(groupTag, ignored);
        if (!group || group->IsNull())
            continue;
        const ElementPtr transcode = group->FirstChildElement(L"Transcode", ignored);
        if (!transcode || transcode->IsNull())
            return false;
        const ElementPtr lut = transcode->FirstChildElement(L"LUT_Filename", ignored);
        return lut && !lut->IsNull();
    }
    return false;
}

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
    bool written = project->SaveBatchTranscode(root, lutFile.toStdWString(), GetGroupPtr(), m_spTranscode, error);
    // A batch file that names no LUT would run without the LUT the user chose.
    if (written && NeedsLUTFile(project, *m_spTranscode) && !HasLUTFileElement(root)) {
        written = false;
        error = QObject::tr("The LUT could not be written to %1.").arg(QDir::toNativeSeparators(lutFile)).toStdWString();
    }
    if (written)
        written = document->Save(batchFile.absoluteFilePath().toStdWString(), 3, error);
    if (!written)
        ShowCreationError(parent, xmlPrefix, error);
    if (!writeSchema)
        return written;

    const boost::shared_ptr<Tovaline::QZDomDocument> schema = Tovaline::QZDomDocument::CreateDocument();
    const ElementPtr schemaRoot = schema->CreateXSDSchema();
    std::wstring schemaError;
    bool schemaWritten = schemaRoot && schemaRoot->AppendXSDComment(AppUtils::SchemaGeneratedText().toStdWString());
    schemaWritten = schemaWritten && project->SaveBatchXSD(schemaRoot, schemaError) &&
                    schema->Save(folder.filePath(QString::fromStdWString(Tovaline::XMLKeywords::k_BatchXSDFilename))
                                     .toStdWString(),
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
        if (Prompts().Exec(&dialog) != QDialog::Accepted)
            continue;
        QFileInfo batchFile;
        dialog.GetOutputFile(batchFile);
        if (item->CreateBatchTranscode(parent, batchFile, dialog.IsXSDChecked())) {
            ++written;
            Q_EMIT dataChanged(row, row);
        }
    }
    return asked == written;
}
