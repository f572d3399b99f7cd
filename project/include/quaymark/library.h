// Start and stop of the project library, and the library's other free functions
// for the programs. A program calls Initialize once before any other library call
// and Terminate once at its end, whether or not Initialize succeeded.
#pragma once

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

namespace Quaymark {

class QZTranscode;

// Brings up the media core beneath the library and the output presets; false
// when the registry cannot serve (nothing is started then), the core cannot be
// started or the preset manager cannot be initialised.
bool Initialize();
// Why the last Initialize returned false, one line (UTF-8, no line end) for each
// step that failed, in order: the registry or the plug-in folder named with the
// cause in the system's words ("Registry /home/u/registry.db: cannot be read:
// Input/output error"). Empty after a start that succeeded. Each program shows
// these lines where it says that the library did not start.
std::list<std::string> GetStartupFailure();
// Whether the last Initialize failed because memory ran out; its line then
// begins with "Out of memory", and the program ends as one that runs out of
// memory later does.
bool StartupLackedMemory();
// Saves the output presets and takes everything down again; always true.
bool Terminate();

// Cancels a queued or running preview, given the handle its preview call returned.
void CancelPreviewTask(void* task);
// Whether a preview with that handle is still queued or running (false for 0).
bool IsPreviewTaskPending(void* task);
// Returns once no queued or running task has that handle, so that its callback
// can no longer be reached; cancel the preview first, or this waits for its end.
void WaitForPreviewTask(void* task);
// Writes the items as an ALE log (UTF-8, CR LF line ends). False, leaving no file,
// for an empty list, an item without output preset or items of different video
// formats; false also when the file cannot be written. `why`, when given, takes the
// cause of a failure in words (the system's for a file that cannot be written).
bool ExportALE(const std::wstring& fileName, const std::list<boost::shared_ptr<QZTranscode>>& items,
               std::wstring* why = nullptr);
// Appends, upper case, sorted and each once, the extensions that the registered
// picture and sound parsers read; true when out then holds at least one element.
bool GetFileExtensions(std::list<std::wstring>& out);

} // namespace Quaymark
