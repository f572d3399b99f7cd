// What one transcode run from the collection keeps while it settles, before
// anything runs, what becomes of every output file, and the progress object each
// transcode waits in.
#pragma once

#include "collection/overwrite_msg_box.h"

#include <quaymark/task.h>
#include <quaymark/transcode_item.h>

#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>

class AbstractItem;
class QWidget;

// One collected transcode of a run, in collection order.
struct PendingTranscode {
    AbstractItem* m_pItem = nullptr; // not owned
    boost::shared_ptr<Quaymark::QZTranscode> m_spTranscode;
    bool m_bSkip = false;
    bool m_bAutoRename = false;
    QModelIndex m_Index;
};

// The state shared by every step of a run's first pass.
struct TranscodeRunState {
    OverwriteMsgBox prompt;
    // The last "All" answer of the run; null until one was given.
    QAbstractButton* allAnswer = nullptr;
    // How often an output path key is claimed: 1 for a new file, 2 when the file
    // existed before the run, plus 1 for every further transcode of the run.
    QMap<QString, int> useCount;
    QMap<QString, bool> writable;
    // Every file the run's transcodes write, side files too, by key: a new
    // name is one none of them has.
    QSet<QString> claimedFiles;
    QList<PendingTranscode> pending;
};

// The key under which two spellings of one output path meet: native separators,
// absolute, native again.
QString OutputPathKey(const std::wstring& outputPath);

// The progress object of one transcode, with the parent of its dialog and the
// title suffix "(n of m)". The run asks whether the user canceled through
// CTaskProgress::IsCancelled after the transcode returned.
using TranscodeProgressFactory =
    std::function<std::unique_ptr<Quaymark::CTaskProgress>(QWidget* parent, const QString& titleSuffix)>;
// Installs the factory the run uses; an empty one goes back to the default, a
// ScanProgress whose dialog is titled "Transcoding - (n of m)".
void SetTranscodeProgressFactory(TranscodeProgressFactory factory);
std::unique_ptr<Quaymark::CTaskProgress> MakeTranscodeProgress(QWidget* parent, const QString& titleSuffix);
