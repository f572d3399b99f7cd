// The project's video settings as the video quality caches compare them: a
// lock-protected snapshot read from the project content on first use and
// again only after it was marked dirty.
#pragma once

#include <corbel/content.h>
#include <corbel/pixel_formats.h>

#include <mutex>

class CContentProperties {
public:
    CContentProperties();
    explicit CContentProperties(IUnknown* content);
    CContentProperties(const CContentProperties& other);
    CContentProperties& operator=(const CContentProperties& other);
    ~CContentProperties();

    // The content to read from: the object itself, or what its content
    // provider gives; null reads the process's current content.
    void SetContent(IUnknown* content);
    void MarkDirty();

    void GetSize(double& x, double& y);
    void GetCodecInfo(unsigned long& compressionType, double& ratio, unsigned long& codecValue);
    double GetFrameRate();
    KQVideoFieldDominance GetFieldDominance();
    GUID GetImageFormat();
    unsigned long GetQualityMatchingMode();
    void GetWorkingResolution(long& width, long& height);
    KQRenderingPrecision GetRenderingPrecision();
    unsigned long GetStorageBitDepth();

private:
    void Resolve(IUnknown* content);
    void Update();
    void CopyValues(const CContentProperties& other);

    double m_worldX = 0;
    double m_worldY = 0;
    unsigned long m_compressionType = 0;
    double m_compressionRatio = 0;
    unsigned long m_codecValue = 0;
    double m_frameRate = 0;
    KQVideoFieldDominance m_fieldDominance = static_cast<KQVideoFieldDominance>(3);
    GUID m_imageFormat{};
    unsigned long m_qualityMatchingMode = 0;
    long m_workingWidth = 0;
    long m_workingHeight = 0;
    unsigned long m_storageBitDepth = 8;
    KQRenderingPrecision m_renderingPrecision = KQRP_8Bit;
    bool m_dirty = true;
    std::mutex m_lock;
    IKQContent* m_content = nullptr;
};
