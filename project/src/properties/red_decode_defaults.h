// The cache of the R3D kit's decode defaults and of the level names of each setting.
#pragma once

#include <r3dkit/r3d_kit.h>

#include <list>
#include <map>
#include <string>

namespace Quaymark {

using RedNameMap = std::map<unsigned int, std::wstring>;

class CRedDecodeDefaults {
public:
    CRedDecodeDefaults();
    ~CRedDecodeDefaults();
    CRedDecodeDefaults(const CRedDecodeDefaults&) = delete;
    CRedDecodeDefaults& operator=(const CRedDecodeDefaults&) = delete;

    void Release() {}
    // Asks the kit once; later calls change nothing. Always true.
    bool Fill();
    bool IsFilled() const { return m_major != -1 && m_minor != -1; }

    bool GetSDKVersion(int& major, int& minor);
    bool GetDefaultIso(unsigned long& iso);
    bool GetDefaultChroma(unsigned int& level);
    bool GetDefaultDebayer(unsigned int& level);
    bool GetDefaultOLPF(unsigned int& level);
    // The decode resolution is the library's own choice, "Half Good".
    bool GetDefaultResolution(unsigned int& level);
    bool GetDefaultIsoList(std::list<unsigned int>& values);
    // The caller's map becomes a copy of the table; true when it is not empty.
    bool GetDefaultChromaMap(RedNameMap& names);
    bool GetDefaultDebayerMap(RedNameMap& names);
    bool GetDefaultOLPFMap(RedNameMap& names);
    bool GetDefaultResolutionMap(RedNameMap& names);

private:
    // One 32-bit field of the kit's default settings, after a fill.
    std::uint32_t SettingWord(std::size_t word);

    int m_major = -1;
    int m_minor = -1;
    r3dkit::ImageProcessingSettings m_settings;
    std::list<unsigned int> m_isoList;
    RedNameMap m_chromaNames;
    RedNameMap m_debayerNames;
    RedNameMap m_olpfNames;
    RedNameMap m_resolutionNames;
};

} // namespace Quaymark
