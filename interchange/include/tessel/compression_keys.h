// The compression-type keys of the shared interchange definitions: texts that
// name a media coding as maker::coding[::variant]. Each module that includes
// this header holds them as constants, in wide and narrow form.
#pragma once

#include <array>
#include <string_view>

namespace HJ {

inline constexpr std::wstring_view kCompressionDVCPRO25 = L"Vorn::DVCPRO::25";
inline constexpr std::wstring_view kCompressionDV = L"Vorn::DV";
inline constexpr std::wstring_view kCompressionDVCPRO50 = L"Vorn::DVCPRO::50";
inline constexpr std::wstring_view kCompressionMPEG2 = L"Vorn::MPEG2";
inline constexpr std::wstring_view kCompressionUncompressed = L"Vorn::Uncompressed";
inline constexpr std::wstring_view kCompressionJFIFSorvanti = L"Vorn::JFIF::Sorvanti";
inline constexpr std::wstring_view kCompressionJPEGTRUX = L"Vorn::JPEG::TRUX";
inline constexpr std::wstring_view kCompressionJPEGTIFF = L"Vorn::JPEG::TIFF";
inline constexpr std::wstring_view kCompressionWAVEUncompressed = L"Vorn::WAVE::Uncompressed";
inline constexpr std::wstring_view kCompressionAIFCUncompressed = L"Vorn::AIFC::Uncompressed";
inline constexpr std::wstring_view kCompressionUnknown = L"Vorn::UnknownCompressionType";
inline constexpr std::wstring_view kCompressionGraphic = L"Vorn::Graphic";

// All twelve in their fixed order.
inline constexpr std::array<std::wstring_view, 12> kCompressionTypeKeys = {
    kCompressionDVCPRO25,         kCompressionDV,
    kCompressionDVCPRO50,         kCompressionMPEG2,
    kCompressionUncompressed,     kCompressionJFIFSorvanti,
    kCompressionJPEGTRUX,         kCompressionJPEGTIFF,
    kCompressionWAVEUncompressed, kCompressionAIFCUncompressed,
    kCompressionUnknown,          kCompressionGraphic,
};

// The same keys as narrow text, for the modules that hold them so.
inline constexpr std::array<std::string_view, 12> kCompressionTypeKeysNarrow = {
    "Vorn::DVCPRO::25",
    "Vorn::DV",
    "Vorn::DVCPRO::50",
    "Vorn::MPEG2",
    "Vorn::Uncompressed",
    "Vorn::JFIF::Sorvanti",
    "Vorn::JPEG::TRUX",
    "Vorn::JPEG::TIFF",
    "Vorn::WAVE::Uncompressed",
    "Vorn::AIFC::Uncompressed",
    "Vorn::UnknownCompressionType",
    "Vorn::Graphic",
};

} // namespace HJ
