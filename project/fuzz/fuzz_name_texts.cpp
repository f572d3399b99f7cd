// Feeds arbitrary text to the project library's readers of names and values:
// timecode text, image-sequence names, clip names from paths, side-file paths,
// keyword tables, version texts and property values read from text.
#include <quaymark/library_settings.h>
#include <quaymark/name_helpers.h>
#include <quaymark/name_tables.h>
#include <quaymark/source_file_info.h>
#include <quaymark/variant.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i)
        text += static_cast<wchar_t>(data[i]);

    tagKQTIME time{};
    Quaymark::GetKQTimeFromString(time, static_cast<tagKQTIMEFORMAT>(size % 34), text);

    Quaymark::tagSequenceName sequence;
    Quaymark::ParseSequenceFileName(text.c_str(), sequence, size % 2 ? Quaymark::kSequenceNoSecondaryNumber : 0);

    Quaymark::CSourceFileInfo record;
    record.SetNameFromPath(text.c_str());
    record.SetTapeName(text.c_str());
    record.m_nStartKinds = static_cast<std::uint32_t>(size % 8);
    (void)record.GetStartDescription();

    (void)Quaymark::GetRSXFilePath(text);
    (void)Quaymark::GetRMDFilePath(text);
    (void)Quaymark::FilmTypeFromString(text);
    (void)Quaymark::StereoModeFromString(text);
    (void)Quaymark::IsSameMajorVersion(text, L"1.0");

    const Quaymark::QZVariant value(text);
    (void)value.toInt();
    (void)value.toBool();
    std::vector<wchar_t> buffer(size % 300 + 1);
    // The capacity counts two units a character, whatever the size of wchar_t.
    unsigned int units = static_cast<unsigned int>(buffer.size() * 2);
    value.toTChar(buffer.data(), &units);

    std::vector<wchar_t> editable(text.begin(), text.end());
    editable.push_back(0);
    Quaymark::RemoveCharacter(editable.data(), size ? text[0] : L'a');
    Quaymark::ReplaceCharacter(editable.data(), L'\t', L' ');
    return 0;
}
