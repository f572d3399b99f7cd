#include "still/dpx_settings.h"

#include "still/still_files.h"

#include <bit>
#include <cstring>

namespace harlen::dpx {
namespace {

using still::Load32;
using still::LoadFloat;
using still::Store32;
using still::StoreFloat;

double LoadDouble(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return std::bit_cast<double>(v);
}

void StoreDouble(std::uint8_t* p, double d)
{
    std::uint64_t v = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

void DpxSettings::ClampToBounds(bool dpx)
{
    auto depth = [dpx](std::uint32_t bits) {
        const bool known = bits == 8 || bits == 10 || (dpx && (bits == 12 || bits == 16 || bits == 32));
        return known ? bits : 10u;
    };
    exportBitDepth = depth(exportBitDepth);
    exportAlphaBitDepth = depth(exportAlphaBitDepth);
    if (exportPacking > 2)
        exportPacking = 1;
    if (transferSetting > 4)
        transferSetting = 0;
    if (importSourceName.size() > 32)
        importSourceName.resize(32);
    if (exportSourceName.size() > 32)
        exportSourceName.resize(32);
    if (post3DLutPath.size() > 260)
        post3DLutPath.resize(260);
}

std::vector<std::uint8_t> DpxSettings::ToRecord() const
{
    std::vector<std::uint8_t> r(kSettingsBytes, 0);
    std::uint8_t* b = r.data();
    Store32(b, kSettingsIdentifier, false);
    b[4] = importAlternateByteSwap, b[5] = importAlternateLinePadding, b[6] = importTimecode;
    for (int i = 0; i < 5; ++i)
        StoreFloat(b + 8 + 4 * i, importLevels[i], false);
    still::PutTextField(b + 28, importSourceName, 32);
    b[61] = exportBigEndian, b[62] = exportAlternateByteSwap, b[63] = exportAlternateLinePadding;
    b[64] = exportBgr, b[65] = exportPlanar, b[66] = exportPlanarAlpha;
    Store32(b + 68, exportBitDepth, false);
    Store32(b + 72, exportAlphaBitDepth, false);
    Store32(b + 76, exportPacking, false);
    for (int i = 0; i < 5; ++i)
        StoreFloat(b + 80 + 4 * i, exportLevels[i], false);
    b[100] = writeTimecode, b[101] = userTimecode;
    Store32(b + 104, transferSetting, false);
    StoreDouble(b + 112, startTimecode.seconds);
    StoreDouble(b + 120, startTimecode.ticksPerSecond);
    Store32(b + 128, static_cast<std::uint32_t>(startTimecode.format), false);
    still::PutTextField(b + 136, exportSourceName, 32);
    b[169] = applyPost3DLut;
    still::PutTextField(b + 170, post3DLutPath, 260);
    return r;
}

bool DpxSettings::FromBlock(const std::uint8_t* b, std::size_t size, std::size_t* consumed)
{
    if (size >= 4 && Load32(b, false) == kSettingsIdentifier) {
        if (size < kSettingsBytes)
            return false;
        importAlternateByteSwap = b[4], importAlternateLinePadding = b[5], importTimecode = b[6];
        for (int i = 0; i < 5; ++i)
            importLevels[i] = LoadFloat(b + 8 + 4 * i, false);
        importSourceName = still::TextField(b + 28, 32);
        exportBigEndian = b[61], exportAlternateByteSwap = b[62], exportAlternateLinePadding = b[63];
        exportBgr = b[64], exportPlanar = b[65], exportPlanarAlpha = b[66];
        exportBitDepth = Load32(b + 68, false);
        exportAlphaBitDepth = Load32(b + 72, false);
        exportPacking = Load32(b + 76, false);
        for (int i = 0; i < 5; ++i)
            exportLevels[i] = LoadFloat(b + 80 + 4 * i, false);
        writeTimecode = b[100], userTimecode = b[101];
        transferSetting = Load32(b + 104, false);
        startTimecode.seconds = LoadDouble(b + 112);
        startTimecode.ticksPerSecond = LoadDouble(b + 120);
        startTimecode.format = static_cast<tagKQTIMEFORMAT>(Load32(b + 128, false));
        exportSourceName = still::TextField(b + 136, 32);
        applyPost3DLut = b[169];
        post3DLutPath = still::TextField(b + 170, 260);
        *consumed = kSettingsBytes;
        return true;
    }
    if (size < kOldSettingsBytes)
        return false;
    importAlternateByteSwap = b[0], importAlternateLinePadding = b[1], importTimecode = b[2];
    for (int i = 0; i < 5; ++i)
        importLevels[i] = LoadFloat(b + 4 + 4 * i, false);
    importSourceName = still::TextField(b + 24, 32);
    exportBigEndian = b[64], exportAlternateByteSwap = b[65], exportAlternateLinePadding = b[66];
    exportBgr = b[67], exportPlanar = b[68], exportPlanarAlpha = b[69];
    exportBitDepth = Load32(b + 72, false);
    exportAlphaBitDepth = Load32(b + 76, false);
    exportPacking = Load32(b + 80, false);
    for (int i = 0; i < 5; ++i)
        exportLevels[i] = LoadFloat(b + 84 + 4 * i, false);
    writeTimecode = b[104], userTimecode = b[105];
    transferSetting = Load32(b + 108, false);
    startTimecode.seconds = LoadDouble(b + 112);
    exportSourceName = still::TextField(b + 136, 32);
    *consumed = kOldSettingsBytes;
    return true;
}

} // namespace harlen::dpx
