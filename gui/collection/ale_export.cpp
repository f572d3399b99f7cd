// ALE export of the selected transcodes: one file per video format, named after
// the chosen file, each written by the project library.
#include "collection/group_collection_model.h"

#include "common/app_utils.h"
#include "common/prompt.h"

#include <quaymark/library.h>
#include <quaymark/library_settings.h>
#include <quaymark/output_preset.h>
#include <quaymark/property_set.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <functional>
#include <list>
#include <map>
#include <string>

namespace {

struct ALEEntry {
    std::wstring fileName;
    std::list<QZTranscodePtr> transcodes;
    bool autoRename = false;
};

} // namespace

bool GroupCollectionModel::ExportSelectionToALE(const QString& fileName, QItemSelectionModel* selection,
                                                QString* outcome, QStringList* written)
{
    auto finish = [outcome](bool result, const char* word) {
        if (outcome)
            *outcome = QString::fromLatin1(word);
        return result;
    };
    if (!selection)
        return finish(false, "failed");
    const QFileInfo file(fileName);
    const QString folder = file.absolutePath();
    bool writable = true;
    if (!Quaymark::CanWriteToFile(AppUtils::ToLibraryText(fileName), writable) || !writable) {
        Prompts().Message(QMessageBox::Question, nullptr, tr("Write Permissions?"),
                          tr("Can not write %1, please check the write permissions.")
                              .arg(QDir::toNativeSeparators(file.absoluteFilePath())));
        return finish(false, "failed");
    }

    QMessageBox question;
    question.setWindowTitle(tr("Overwrite Output?"));
    question.setIcon(QMessageBox::Question);
    QPushButton* overwrite = question.addButton(tr("Overwrite"), QMessageBox::ActionRole);
    QPushButton* overwriteAll = question.addButton(tr("Overwrite All"), QMessageBox::ActionRole);
    QPushButton* rename = question.addButton(tr("Auto-Rename"), QMessageBox::ActionRole);
    QPushButton* renameAll = question.addButton(tr("Auto-Rename All"), QMessageBox::ActionRole);
    QPushButton* cancel = question.addButton(tr("Cancel"), QMessageBox::ActionRole);
    question.setEscapeButton(cancel);
    QAbstractButton* remembered = overwrite;

    const QString base = folder + QDir::separator() + file.baseName();
    boost::shared_ptr<Quaymark::QZOutputPresetMgr> presets;
    Quaymark::GetOutputPresetMgr(presets);
    std::map<int, ALEEntry> entries;
    bool broken = false;
    bool canceled = false;
    // Every selected transcode row below a group, the eyes of a stereo group included.
    std::function<void(const QModelIndex&)> gather = [&](const QModelIndex& parentIndex) {
        for (int row = 0; row < rowCount(parentIndex) && !broken && !canceled; ++row) {
            const QModelIndex child = index(row, 0, parentIndex);
            AbstractItem* item = ItemOf(child);
            if (!item)
                continue;
            if (item->GetType() != TRANSCODE_ITEM) {
                if (item->GetType() == GROUP_ITEM)
                    gather(child);
                continue;
            }
            if (!selection->isSelected(child))
                continue;
            const QZTranscodePtr transcode = item->GetTranscodePtr();
            if (!transcode) {
                broken = true;
                return;
            }
            boost::shared_ptr<Quaymark::QZOutputPreset> preset;
            transcode->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsOutputPreset, preset);
            const int code = preset ? preset->GetVideoFormat() : -1;
            auto found = entries.find(code);
            if (found != entries.end()) {
                found->second.transcodes.push_back(transcode);
                continue;
            }
            QString formatName = QString::number(code);
            if (presets) {
                const Quaymark::VideoFormatTable& formats = presets->GetVideoFormats();
                const auto format = formats.find(code);
                if (format != formats.end())
                    formatName = QString::fromWCharArray(format->second.name);
            }
            formatName.replace(QLatin1Char(' '), QLatin1Char('_'));
            const QString name =
                QDir::toNativeSeparators(base + QLatin1Char('_') + formatName + QStringLiteral(".ALE"));
            if (remembered != overwriteAll && remembered != renameAll && QFileInfo::exists(name)) {
                question.setText(tr("The file %1 already exists, Do you want to overwrite it or rename it?").arg(name));
                Prompts().Exec(&question);
                remembered = question.clickedButton();
                // Escape and the close button count as Cancel.
                if (remembered != overwrite && remembered != overwriteAll && remembered != rename &&
                    remembered != renameAll) {
                    canceled = true;
                    return;
                }
            }
            ALEEntry& entry = entries[code];
            entry.fileName = AppUtils::ToLibraryText(name);
            entry.transcodes.push_back(transcode);
            entry.autoRename = remembered == rename || remembered == renameAll;
        }
    };
    for (int row = 0; row < rowCount() && !broken && !canceled; ++row) {
        const QModelIndex top = index(row, 0);
        AbstractItem* item = ItemOf(top);
        if (item && (item->GetType() == GROUP_ITEM || item->GetType() == STEREO_GROUP_ITEM))
            gather(top);
    }
    if (broken)
        return finish(false, "failed");
    if (canceled)
        return finish(false, "canceled");

    bool result = true;
    for (auto& [code, entry] : entries) {
        QString target = QString::fromStdWString(entry.fileName);
        if (entry.autoRename) {
            QString unique;
            // An existing file that cannot be renamed is not overwritten.
            if (!AppUtils::MakeUniqueFileName(target, unique, 999)) {
                Prompts().Message(QMessageBox::Warning, nullptr, tr("Export ALE"),
                                  tr("No free name was found for %1.").arg(target));
                result = false;
                continue;
            }
            target = QDir::toNativeSeparators(unique);
        }
        if (std::wstring why; !Quaymark::ExportALE(AppUtils::ToLibraryText(target), entry.transcodes, &why)) {
            Prompts().Message(QMessageBox::Warning, nullptr, tr("Export ALE"),
                              tr("The ALE file %1 could not be written: %2.").arg(target, QString::fromStdWString(why)));
            result = false;
        } else if (written) {
            written->append(target);
        }
    }
    return finish(result, result ? "done" : "failed");
}
