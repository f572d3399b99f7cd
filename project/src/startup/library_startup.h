// The steps of the library's start-up that its tests look at.
#pragma once

#include <platform/hresult.h>

#include <string>

namespace Quaymark {

// The folder of the running program with its trailing separator; empty when
// the program's path cannot be had.
std::wstring GetExecutableFolder();
// Tests stand a folder of their own in for the program's folder; empty restores it.
void SetExecutableFolderOverride(const std::wstring& folder);
// Starts the component-framework host on the plug-in folder beside the program,
// leaving out the GPU plug-in when no GPU image interface is set. False, with
// the start-up's "Out of memory" words, when a plug-in library could not be
// mapped for want of memory; a host that failed otherwise is named and the
// start goes on without its components.
bool StartPlugInHost();
// Whether a failed result is the want of memory: the media core's E_OUTOFMEMORY,
// or the system's ERROR_NOT_ENOUGH_MEMORY that a module the loader found no room
// for gives.
bool LacksMemory(HRESULT hr);
// The start-up's words for a media core that could not be started with `hr`:
// "Out of memory: ..." for the want of memory, else the registry that did not
// give its classes.
std::string MediaCoreStartFailure(HRESULT hr);
// The words for a registry in which the media core found no installation of
// this program (`hr` the want of memory it may be instead): the registry, what
// it lacks and how the build is registered.
std::string InstallationMissingFailure(HRESULT hr);
// How the start-up names the registry: its path, and that TOVALINE_REGISTRY is
// set but empty where it is (which names the user's own registry).
std::string RegistryNamed();
// The folder of the output-preset file (with its trailing separator) and its name.
bool GetOutputPresetLocation(std::wstring& folder, std::wstring& fileName);

} // namespace Quaymark
