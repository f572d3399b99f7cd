// Running the selected transcodes: a first pass that settles every output file
// before anything is written, then the transcodes one after another, each waiting
// in its own progress object on the GUI thread.
#include "collection/transcode_run.h"
#include "collection/group_collection_model.h"

#include "common/app_utils.h"
#include "common/library_notes.h"
#include "common/prompt.h"
#include "scan/scan_progress.h"

#include <quaymark/failure_report.h>
#include <quaymark/library_settings.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <list>
#include <string>
#include <system_error>

namespace {

TranscodeProgressFactory& ProgressFactory()
{
    static TranscodeProgressFactory factory;
    return factory;
}

// The wait of the run going on, which every transcode of it waits in; null
// outside a run.
ScanProgress*& RunWait()
{
    static ScanProgress* wait = nullptr;
    return wait;
}

// One transcode's progress in the run's wait: the run's one dialog, titled
// with the transcode's place in the run.
class RunStep : public Quaymark::CTaskProgress {
public:
    explicit RunStep(ScanProgress& wait) : m_wait(wait) {}
    int Wait(const std::wstring& title, int mode) override { return m_wait.Wait(title, mode); }
    void Begin(int kind, int minimum, int maximum) override { m_wait.Begin(kind, minimum, maximum); }
    void SetText(const std::wstring& text) override { m_wait.SetText(text); }
    void SetPosition(int position) override { m_wait.SetPosition(position); }
    void Finish() override { m_wait.Finish(); }
    bool IsCancelled() override { return m_wait.IsCancelled(); }
    ScanProgress& Waited() const { return m_wait; }

private:
    ScanProgress& m_wait;
};

// Whether a file of the name is there, by the name's bytes.
bool Exists(const QString& file)
{
    std::error_code ignored;
    return std::filesystem::exists(AppUtils::NameBytes(file), ignored);
}

// Every file a run of the transcode writes were its output at the key, each as
// a key: the output, then its side audio files.
QStringList FilesWrittenAt(const Quaymark::QZTranscode& transcode, const QString& key)
{
    QStringList files{key};
    const auto* item = dynamic_cast<const Quaymark::CAbstractTranscodeItem*>(&transcode);
    std::list<std::wstring> paths;
    if (!item || FAILED(item->GetFilesWrittenFor(AppUtils::ToLibraryText(key), paths)))
        return files;
    for (const std::wstring& path : paths)
        if (const QString file = OutputPathKey(path); !files.contains(file))
            files << file;
    return files;
}

// The file a run of the transcode would replace, its output or one of its side
// files; empty when there is none.
QString ExistingOutput(const Quaymark::QZTranscode& transcode, const QString& key)
{
    for (const QString& file : FilesWrittenAt(transcode, key))
        if (Exists(file))
            return file;
    return QString();
}

} // namespace

void SetTranscodeProgressFactory(TranscodeProgressFactory factory)
{
    ProgressFactory() = std::move(factory);
}

std::unique_ptr<Quaymark::CTaskProgress> MakeTranscodeProgress(QWidget* parent, const QString& titleSuffix)
{
    if (ProgressFactory())
        return ProgressFactory()(parent, titleSuffix);
    if (ScanProgress* wait = RunWait()) {
        wait->SetTitleSuffix(titleSuffix);
        return std::make_unique<RunStep>(*wait);
    }
    return std::make_unique<ScanProgress>(parent, titleSuffix);
}

QString OutputPathKey(const std::wstring& outputPath)
{
    // The library keeps paths in its own separator form.
    const QString native = QDir::toNativeSeparators(FromLibraryPath(outputPath));
    return QDir::toNativeSeparators(QFileInfo(native).absoluteFilePath());
}

int AbstractItem::Transcode(QWidget*, int, int)
{
    return Quaymark::TranscodeFailed;
}

int TranscodeItem::Transcode(QWidget* parent, int position, int total)
{
    if (!m_spTranscode)
        return Quaymark::TranscodeFailed;
    if (m_spTranscode->GetStatus() == Quaymark::TranscodeSucceeded)
        return m_spTranscode->GetStatus();
    const QString suffix = QStringLiteral("(%1 of %2)").arg(position).arg(total);
    if (ScanProgress* wait = RunWait()) {
        std::wstring name;
        m_spTranscode->GetClipName(name);
        wait->SetWorkName(QString::fromStdWString(name));
    }
    std::unique_ptr<Quaymark::CTaskProgress> progress = MakeTranscodeProgress(parent, suffix);
    int result = m_spTranscode->Transcode(true, progress.get());
    // A run refused before its wait (its output taken by another run, its folder
    // gone) gives its reason to the progress alone: it is told with the run's notes.
    auto* waited = dynamic_cast<ScanProgress*>(progress.get());
    if (auto* step = dynamic_cast<RunStep*>(progress.get()))
        waited = &step->Waited();
    if (waited && result != Quaymark::TranscodeSucceeded && result != Quaymark::TranscodeCancelled)
        if (const QString reason = waited->TextSinceTheWait(); !reason.isEmpty())
            KeepLibraryNote(reason.toStdString().c_str());
    // A cancel pressed as the transcode finished still stops the transcodes after it.
    if (total > 1 && result == Quaymark::TranscodeSucceeded && progress->IsCancelled())
        result = Quaymark::TranscodeCancelled;
    return result;
}

bool GroupCollectionModel::TranscodeSelection(QWidget* parent, QItemSelectionModel* selection, bool* failed)
{
    if (failed)
        *failed = false;
    if (!selection)
        return false;
    TranscodeRunState run;
    // The write question opens over the window the run was started from.
    if (parent)
        run.prompt.setParent(parent->window(), run.prompt.windowFlags());
    bool canceled = false;
    for (int row = 0; row < rowCount() && !canceled; ++row)
        canceled = !CollectTranscodes(index(row, 0), selection, run);

    const int total = static_cast<int>(selection->selectedRows(0).size());
    int succeeded = 0;
    QList<QPersistentModelIndex> runRows;
    int position = 1;
    // What the runs report (pictures at another rate than the preset's, sound
    // that ends before them, a failed step) is told in the window once they have
    // ended, in the words the console program prints.
    const Quaymark::FailureReportHandler previous = Quaymark::SetFailureReportHandler(KeepLibraryNote);
    // One wait for the whole run, shown from its first transcode to its end, so
    // that the run is seen and its Cancel ends it; a test's progress waits alone.
    std::unique_ptr<ScanProgress> runWait;
    if (!ProgressFactory() && !run.pending.isEmpty()) {
        runWait = std::make_unique<ScanProgress>(parent, QString());
        runWait->KeepShownBetweenWaits();
    }
    RunWait() = runWait.get();
    for (PendingTranscode& pending : run.pending) {
        if (canceled)
            break;
        if (!pending.m_bSkip) {
            bool runIt = true;
            if (pending.m_bAutoRename) {
                std::wstring path;
                pending.m_spTranscode->GetOutputPath(path);
                const QString native = OutputPathKey(path);
                QString unique;
                // A new name is free for every file the transcode writes, its side
                // files too: of the files on disk and of those the run's other
                // transcodes claim. When none is free, the transcode is skipped
                // rather than overwrite what the question was about, and said so.
                const Quaymark::QZTranscode& transcode = *pending.m_spTranscode;
                const auto claimed = [&run, &transcode](const QString& candidate) {
                    const QStringList files = FilesWrittenAt(transcode, QDir::toNativeSeparators(candidate));
                    return std::any_of(files.cbegin(), files.cend(), [&run](const QString& file) {
                        return run.claimedFiles.contains(file) || Exists(file);
                    });
                };
                if (AppUtils::MakeUniqueFileName(native, unique, 999, claimed)) {
                    unique = QDir::toNativeSeparators(unique);
                    pending.m_spTranscode->SetOutputPath(AppUtils::ToLibraryText(unique));
                    run.useCount[unique] = 1;
                    for (const QString& file : FilesWrittenAt(transcode, unique))
                        run.claimedFiles.insert(file);
                } else {
                    runIt = false;
                    Prompts().Message(QMessageBox::Warning, parent, tr("Auto-Rename"),
                                      tr("No free name was found for %1; this transcode is skipped.").arg(native));
                }
            }
            if (runIt) {
                const int result = pending.m_pItem->Transcode(parent, position, total);
                if (result == Quaymark::TranscodeSucceeded)
                    ++succeeded;
                else if (result == Quaymark::TranscodeCancelled)
                    canceled = true;
                else if (failed)
                    *failed = true;
                runRows << QPersistentModelIndex(pending.m_Index);
            }
        }
        ++position;
    }
    RunWait() = nullptr;
    runWait.reset();
    Quaymark::SetFailureReportHandler(previous);
    // Status, values and permissions of the rows that ran have changed.
    for (const QPersistentModelIndex& row : runRows)
        if (row.isValid())
            Q_EMIT dataChanged(row.sibling(row.row(), 0), row.sibling(row.row(), columnCount() - 1));
    // The notes stay until the user has read them, beside the rows' new status:
    // a run left alone may end long before anyone looks.
    if (const QString notes = TakeLibraryNotes(); !notes.isEmpty())
        Prompts().Notes(QMessageBox::Warning, parent, tr("Transcode"), notes);
    return succeeded == total;
}

bool GroupCollectionModel::CollectTranscodes(const QModelIndex& groupIndex, QItemSelectionModel* selection,
                                             TranscodeRunState& run)
{
    AbstractItem* group = ItemOf(groupIndex);
    if (!group || (group->GetType() != GROUP_ITEM && group->GetType() != STEREO_GROUP_ITEM))
        return true;
    // A "Yes to All" to the write question holds for the rest of this group only.
    QMessageBox::StandardButton lastWriteAnswer = QMessageBox::NoButton;
    OverwriteMsgBox& prompt = run.prompt;
    bool canceled = false;
    for (int row = 0; row < rowCount(groupIndex) && !canceled; ++row) {
        const QModelIndex childIndex = index(row, 0, groupIndex);
        AbstractItem* child = ItemOf(childIndex);
        if (!child)
            continue;
        if (child->GetType() != TRANSCODE_ITEM) {
            if (child->GetChildCount() > 0)
                canceled = !CollectTranscodes(childIndex, selection, run);
            continue;
        }
        if (!selection->isSelected(childIndex))
            continue;
        const QZTranscodePtr transcode = child->GetTranscodePtr();
        assert(transcode && "l_spTranscode");
        if (!transcode || transcode->GetStatus() == Quaymark::TranscodeSucceeded)
            continue;
        PendingTranscode pending;
        pending.m_pItem = child;
        pending.m_spTranscode = transcode;
        pending.m_Index = childIndex;

        std::wstring path;
        transcode->GetOutputPath(path);
        const QString key = OutputPathKey(path);
        // The first claim of a path in this run: an existing file may be
        // overwritten; a later claim would overwrite this run's own output.
        bool claimedInRun = false;
        const QString existing = ExistingOutput(*transcode, key);
        for (const QString& file : FilesWrittenAt(*transcode, key))
            run.claimedFiles.insert(file);
        if (run.useCount.contains(key)) {
            ++run.useCount[key];
            claimedInRun = true;
        } else {
            run.useCount[key] = existing.isEmpty() ? 1 : 2;
            // A folder gone since the row was made is offered to be made again, as
            // the Folder cell offers it.
            if (!path.empty() && !QFileInfo::exists(QFileInfo(key).absolutePath()))
                AppUtils::EnsureFolderExists(nullptr, QFileInfo(key).absolutePath());
            bool canWrite = true;
            // An empty path or a write test that could not be made is no place to write.
            const bool tested = Quaymark::CanWriteToFile(path, canWrite);
            run.writable[key] = !path.empty() && tested && canWrite;
        }

        if (run.writable.value(key) && run.useCount.value(key) > 1) {
            QAbstractButton* answer = run.allAnswer;
            if (answer == prompt.m_pOverwriteAllButton && claimedInRun)
                answer = nullptr;
            if (!answer) {
                prompt.OfferOverwrite(!claimedInRun);
                prompt.setText(tr("Do you want to overwrite output file %1?").arg(existing.isEmpty() ? key : existing));
                Prompts().Exec(&prompt);
                answer = prompt.clickedButton();
                if (answer == prompt.m_pOverwriteAllButton || answer == prompt.m_pAutoRenameAllButton ||
                    answer == prompt.m_pSkipAllButton)
                    run.allAnswer = answer;
            }
            if (answer == prompt.m_pSkipButton || answer == prompt.m_pSkipAllButton)
                pending.m_bSkip = true;
            else if (answer == prompt.m_pAutoRenameButton || answer == prompt.m_pAutoRenameAllButton)
                pending.m_bAutoRename = true;
            else if (answer != prompt.m_pOverwriteButton && answer != prompt.m_pOverwriteAllButton)
                canceled = true; // Cancel, Escape or the close button
        }
        if (!run.writable.value(key)) {
            // A missing folder is named as the console names it, not as a matter of permissions.
            const bool noFolder = !path.empty() && !QFileInfo::exists(QFileInfo(key).absolutePath());
            const QString why = noFolder ? tr("The folder of %1 does not exist.").arg(QDir::toNativeSeparators(key))
                                         : tr("Can not write %1,").arg(QDir::toNativeSeparators(key));
            if (lastWriteAnswer != QMessageBox::YesToAll)
                lastWriteAnswer = Prompts().Question(
                    nullptr, noFolder ? tr("Transcode") : tr("Write Permissions?"),
                    tr("%1 Do you want to skip this transcode?").arg(why),
                    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Cancel, QMessageBox::NoButton);
            if (lastWriteAnswer == QMessageBox::Cancel)
                canceled = true;
            else
                pending.m_bSkip = true;
        }
        if (!canceled)
            run.pending.append(pending);
    }
    return !canceled;
}
