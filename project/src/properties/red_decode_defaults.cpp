/*
 * Reads the default R3D decode settings, the ISO list and the kit version once, and keeps them
 * with the display names of the levels. The free functions at the end are the way in for other
 * code: each goes through OnRedCache, which makes and fills the single process-wide object when
 * there is none and then runs one getter on it. The getters call Fill themselves, so they also
 * work on an object that has not been filled yet. After FreeRedDefaultsCache, the next call starts
 * again with a new object.
 */
#include "properties/red_decode_defaults.h"

#include <quaymark/red_defaults.h>
#include <r3dkit/r3d_clip.h>

#include <memory>

namespace Quaymark {
namespace {

// An index into the resolution names that Fill sets up: 0 is "Full Premium", 1 "Half Premium", so
// 2 is "Half Good".
constexpr unsigned int kDefaultResolution = 2;

// Numbers the names from 0 in the order given, so "Low", "Medium", "High" become 0, 1 and 2.
// Inserting or reordering a name shifts the levels after it. A table that already has names is
// left alone.
void PutNames(RedNameMap& table, std::initializer_list<const wchar_t*> names)
{
    if (!table.empty())
        return;
    unsigned int level = 0;
    for (const wchar_t* name : names)
        table[level++] = name;
}

bool CopyNames(const RedNameMap& table, RedNameMap& names)
{
    // A caller may pass the cache's own table, which then needs no copy.
    if (&names != &table)
        names = table;
    // False means there are no names; a property set then leaves the caller's text as it was.
    return !names.empty();
}

// A static inside the function is made at first use, so it works even during another file's static
// initialisation. The reference lets callers put in or drop the object, not just read it.
std::unique_ptr<CRedDecodeDefaults>& RedCache()
{
    static std::unique_ptr<CRedDecodeDefaults> cache;
    return cache;
}

// Runs one operation on the process-wide cache, made first when there is none.
template <class Operation> bool OnRedCache(Operation operation)
{
    EnsureRedDefaultsCache();
    CRedDecodeDefaults* cache = RedCache().get();
    return cache && operation(*cache);
}

} // namespace

CRedDecodeDefaults::CRedDecodeDefaults() = default;
CRedDecodeDefaults::~CRedDecodeDefaults() = default;

bool CRedDecodeDefaults::Fill()
{
    // Every getter comes through here, so this keeps the kit from being asked again each time.
    if (IsFilled())
        return true;
    // Without an installed kit there is no kit version to give: 0.0, never the stand-in's own figures.
    m_major = 0;
    m_minor = 0;
    if (r3dkit::IsInstalled())
        r3dkit::GetVersion(m_major, m_minor);
    {
        // The settings come from a clip on which nothing has been opened; the block ends its life
        // as soon as they are copied.
        const r3dkit::Clip clip;
        clip.GetDefaultImageProcessingSettings(m_settings);
    }
    // The values are appended, so filling a list that already has some would double them.
    if (m_isoList.empty()) {
        std::size_t count = 0;
        const std::uint32_t* values = r3dkit::IsoList(count);
        // A null array leaves the list empty, whatever the count says.
        for (std::size_t i = 0; values && i < count; ++i)
            m_isoList.push_back(values[i]);
    }
    // The position of each name must match the level the settings hold: chroma level 4 reads
    // "Medium", and a level past 6 finds no name and shows as empty text.
    PutNames(m_chromaNames, {L"Off", L"Minimum", L"Milder", L"Mild", L"Medium", L"Strong", L"Maximum"});
    PutNames(m_debayerNames, {L"Low", L"Medium", L"High"});
    PutNames(m_olpfNames, {L"Off", L"Low", L"Medium", L"High"});
    PutNames(m_resolutionNames, {L"Full Premium", L"Half Premium", L"Half Good", L"Quarter Good", L"Eight Good"});
    return true;
}

// `word` is not checked against the size of the array, so pass only the index constants of
// ImageProcessingSettings.
std::uint32_t CRedDecodeDefaults::SettingWord(std::size_t word)
{
    Fill();
    return m_settings.words[word];
}

bool CRedDecodeDefaults::GetSDKVersion(int& major, int& minor)
{
    Fill();
    major = m_major;
    minor = m_minor;
    return true;
}

bool CRedDecodeDefaults::GetDefaultIso(unsigned long& iso)
{
    iso = SettingWord(r3dkit::ImageProcessingSettings::kIsoWord);
    return true;
}

bool CRedDecodeDefaults::GetDefaultChroma(unsigned int& level)
{
    level = SettingWord(r3dkit::ImageProcessingSettings::kChromaWord);
    return true;
}

bool CRedDecodeDefaults::GetDefaultDebayer(unsigned int& level)
{
    level = SettingWord(r3dkit::ImageProcessingSettings::kDebayerWord);
    return true;
}

bool CRedDecodeDefaults::GetDefaultOLPF(unsigned int& level)
{
    level = SettingWord(r3dkit::ImageProcessingSettings::kOlpfWord);
    return true;
}

bool CRedDecodeDefaults::GetDefaultResolution(unsigned int& level)
{
    Fill();
    // Fixed here, not read from the clip settings as the other levels are.
    level = kDefaultResolution;
    return true;
}

bool CRedDecodeDefaults::GetDefaultIsoList(std::list<unsigned int>& values)
{
    Fill();
    if (&values != &m_isoList)
        values = m_isoList;
    return true;
}

bool CRedDecodeDefaults::GetDefaultChromaMap(RedNameMap& names)
{
    Fill();
    return CopyNames(m_chromaNames, names);
}

bool CRedDecodeDefaults::GetDefaultDebayerMap(RedNameMap& names)
{
    Fill();
    return CopyNames(m_debayerNames, names);
}

bool CRedDecodeDefaults::GetDefaultOLPFMap(RedNameMap& names)
{
    Fill();
    return CopyNames(m_olpfNames, names);
}

bool CRedDecodeDefaults::GetDefaultResolutionMap(RedNameMap& names)
{
    Fill();
    return CopyNames(m_resolutionNames, names);
}

bool EnsureRedDefaultsCache()
{
    std::unique_ptr<CRedDecodeDefaults>& cache = RedCache();
    if (cache)
        return true;
    cache = std::make_unique<CRedDecodeDefaults>();
    // The answer of Fill is not passed on; this function returns true whenever it returns.
    cache->Fill();
    return true;
}

void FreeRedDefaultsCache()
{
    std::unique_ptr<CRedDecodeDefaults>& cache = RedCache();
    // Release needs the live object, so it comes before the reset; with no cache, nothing happens.
    if (cache)
        cache->Release();
    cache.reset();
}

// The property set picks this and the other name-map functions by address, so their signatures
// must stay alike.
bool RedGetDefaultResolutionMap(RedNameMap& names)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultResolutionMap(names); });
}

bool RedGetDefaultResolution(unsigned int& level)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultResolution(level); });
}

bool RedGetDefaultIso(unsigned long& iso)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultIso(iso); });
}

bool RedGetDefaultIsoList(std::list<unsigned int>& values)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultIsoList(values); });
}

// The dictionary passes this, the debayer and the OLPF getter to one helper as function pointers,
// so all three must keep this signature.
bool RedGetDefaultChroma(unsigned int& level)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultChroma(level); });
}

bool RedGetDefaultChromaMap(RedNameMap& names)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultChromaMap(names); });
}

bool RedGetDefaultDebayer(unsigned int& level)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultDebayer(level); });
}

bool RedGetDefaultDebayerMap(RedNameMap& names)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultDebayerMap(names); });
}

bool RedGetDefaultOLPF(unsigned int& level)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultOLPF(level); });
}

bool RedGetDefaultOLPFMap(RedNameMap& names)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetDefaultOLPFMap(names); });
}

// Gives 0 and 0, still with true, when no kit is installed.
bool GetRedSDKVersion(int& major, int& minor)
{
    return OnRedCache([&](CRedDecodeDefaults& c) { return c.GetSDKVersion(major, minor); });
}

} // namespace Quaymark
