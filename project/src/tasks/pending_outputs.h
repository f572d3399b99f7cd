// An output is written as a file no name shows (or, where the file system makes
// none, under a hidden partial name beside its final name), its side files under
// hidden partial names, and each takes its final name only when the whole run has
// succeeded; until then an earlier output stays as it was. Each final name is
// held by one writer: a lock file beside it, locked from the reservation to the
// rename and removed by its holder, keeps a second run (another item of the same
// program or another process) off the same output.
#pragma once

#include <platform/hresult.h>

#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace Quaymark {

// Another run holds the output.
constexpr HRESULT E_OUTPUT_BUSY = static_cast<HRESULT>(0x800700AAL); // ERROR_BUSY
// The output's folder refuses new files: a matter of write permissions.
constexpr HRESULT E_OUTPUT_FOLDER = static_cast<HRESULT>(0x80070005L); // E_ACCESSDENIED

// A folder on the path to an output's, as its name shows it (a link as the link).
struct OutputPathStep {
    std::string path;
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

class CPendingOutputs {
public:
    CPendingOutputs() = default;
    CPendingOutputs(const CPendingOutputs&) = delete;
    CPendingOutputs& operator=(const CPendingOutputs&) = delete;
    // An undecided run counts as failed.
    ~CPendingOutputs();

    // Takes the lock of a final path and removes the partial files that runs
    // which died left for it. E_OUTPUT_BUSY while another run holds it,
    // E_OUTPUT_FOLDER when its folder refuses us, E_INVALIDARG for a path that
    // names no file or names a folder, pipe or device, and the system's error
    // otherwise (a folder that is missing, storage that fails); `error` then
    // says so in the user's words. A missing last folder is made when
    // `makeFolder` is set, and goes again with a failed run.
    HRESULT Reserve(const std::wstring& finalPath, bool makeFolder, std::wstring& error);
    // The path under which a final path is written, reserving it first when
    // it is not yet.
    HRESULT PathToWrite(const std::wstring& finalPath, std::wstring& out);
    // Whether the folder of a reserved output takes the output, tried through the folder as
    // it was at the reservation and never by opening a name in it: with a new file no name
    // shows, or, where the file system makes none, with the output's own partial file. An
    // earlier output of the user's that the user may not write keeps it from them as ever.
    // False with errno set to why.
    bool TakesOutput(const std::wstring& finalPath);
    // The run succeeded: each written file takes its final name, the picture
    // output (reserved first) last, so that it appears only beside its side files.
    // Fails, and discards, when a file handed out to be written is gone or another
    // run took an output whose lock file was removed. `stopped`, when given, is
    // asked once the files are flushed, just before the first rename: a stop
    // then discards the run, E_ABORT; once a file has its name the rest follow.
    // A file whose folder cannot be opened for its flush keeps its final name:
    // the commit then fails once every file has its name, having reported why.
    HRESULT Commit(const std::function<bool()>& stopped = nullptr);
    // Whether the last commit failed with its files under their final names.
    bool LeftInPlace() const { return m_leftInPlace; }
    // Whether the last commit failed having reported why (a lock file lost, a file or a
    // folder on its path moved or replaced).
    bool FailureReported() const { return m_failureReported; }
    // The run failed: the partial files go and the folder is as it was.
    void Discard();

private:
    struct Entry {
        std::wstring finalPath;
        std::wstring partialPath;
        std::string partialNative;
        // The names within the folder, and the folder as it was at the reservation.
        std::string finalName;
        std::string partialName;
        int folder = -1;
        // The partial file, made when it is first handed out to be written.
        int file = -1;
        // Made with no name (O_TMPFILE): it takes one only at the commit.
        bool nameless = false;
        std::string lockPath;
        // The final path as the user is shown it.
        std::wstring shown;
        int lock = -1;
        // Handed out to be written: it must be there at the commit.
        bool written = false;
        // Each folder on the path to the output's as at the reservation: the path must still
        // lead so at the commit.
        std::vector<OutputPathStep> steps;
        // The folder is held for the companion files made in it (platform::HoldOutputFolder).
        bool folderHeld = false;
    };
    // A further file a writer made beside its output (platform::MakeCompanionFile), which
    // takes its final name with the output's and goes with it.
    struct Companion {
        std::string partialName;
        std::string finalName;
        std::wstring finalPath;
        // The folder of the output it goes beside, which the entry holds.
        const Entry* beside = nullptr;
        int file = -1;
        std::string partialNative;
    };
    HRESULT Lock(Entry& entry, std::wstring& error);
    // Makes the entry's partial file, once; a failure is reported.
    HRESULT MakePartial(Entry& entry);
    // Holds the output by its lock file still, taking it again when that file
    // lost its name; a failure is reported.
    HRESULT Keep(Entry& entry);
    // Takes the files the writers of this run's outputs made beside them: files this process
    // made under a partial name of an output's folder, named after that output.
    void WriterCompanions();
    // Lets go of the companions, removing each that still stands under its partial name.
    void ReleaseCompanions();
    void Release(Entry& entry);

    std::list<Entry> m_entries;
    std::list<Companion> m_companions;
    // Folders this run made, the deepest first.
    std::list<std::string> m_madeFolders;
    bool m_leftInPlace = false;
    bool m_failureReported = false;
};

} // namespace Quaymark
