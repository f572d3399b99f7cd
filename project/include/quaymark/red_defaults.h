// The defaults of the R3D decode settings a user may change per clip (ISO, chroma
// denoise, debayer detail, OLPF compensation, decode resolution), the ISO values
// the decoder offers, and the display names of each setting's levels. Each getter
// creates and fills the process-wide cache on first use; false only when no cache
// exists (or, for the name tables, when the table is empty).
#pragma once

#include <list>
#include <map>
#include <string>

namespace Quaymark {

bool RedGetDefaultResolutionMap(std::map<unsigned int, std::wstring>& names);
bool RedGetDefaultResolution(unsigned int& level);
bool RedGetDefaultIso(unsigned long& iso);
bool RedGetDefaultIsoList(std::list<unsigned int>& values);
bool RedGetDefaultChroma(unsigned int& level);
bool RedGetDefaultChromaMap(std::map<unsigned int, std::wstring>& names);
bool RedGetDefaultDebayer(unsigned int& level);
bool RedGetDefaultDebayerMap(std::map<unsigned int, std::wstring>& names);
bool RedGetDefaultOLPF(unsigned int& level);
bool RedGetDefaultOLPFMap(std::map<unsigned int, std::wstring>& names);
bool GetRedSDKVersion(int& major, int& minor);

// Creates and fills the process-wide cache when there is none; always true.
bool EnsureRedDefaultsCache();
// Releases and forgets the cache; a later getter builds a new one.
void FreeRedDefaultsCache();

} // namespace Quaymark
