// File helpers shared by the project file and the batch-transcode file.
#pragma once

#include <tovalinelib/xsd.h>

#include <platform/held_copy.h>

#include <list>
#include <string>

namespace Quaymark {

// A name beside path for writing a file that replaces path only once complete:
// "<path>.saving-<host>.<process>", this machine's and process's.
std::wstring TemporaryPathBeside(const std::wstring& path);
// Removes the temporary files beside the paths (of one folder) that saves of
// them in processes that have ended left behind.
void RemoveTemporariesOfEndedSaves(const std::list<std::wstring>& paths);
// Moves the copy over target through the descriptor it was written through; on failure error
// says why, and the copy goes with its holder. With `keepEarlier`, the file replaced stays
// under the copy's name for HeldCopy::PutBackEarlier.
bool ReplaceWithCopy(platform::HeldCopy& copy, const std::wstring& target, std::wstring& error,
                     bool keepEarlier = false);
// The folder of path with its separator; empty for a bare name.
std::wstring FolderOfPath(const std::wstring& path);
// path with its extension (if any) replaced by extension, which includes its dot.
std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& extension);
// The comment line and then every global definition of map, in name order.
bool AppendGlobalDefinitions(const boost::shared_ptr<Tovaline::QZDomElement>& schemaRoot,
                             const Tovaline::QZXSDElementMap& map);

} // namespace Quaymark
