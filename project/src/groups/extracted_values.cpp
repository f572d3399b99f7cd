/*
 * Turns a text cut from a clip's name into a property and a typed value. ExtractedProperty chooses
 * by keyword id; key numbers and timecodes first get the separators put in for their library
 * parsers, and the other known keywords keep the plain text.
 */
#include "groups/extracted_values.h"

#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/property_set.h>

#include <kestral/time_value.h>
#include <tessel/edgecode.h>

namespace Quaymark {
namespace {

bool ParseExtractedKeyNumber(const std::wstring& text, int filmType, tagEDGECODE& out)
{
    // Signs are refused because they are put in below: KZ123456789012 becomes KZ123456-7890+12,
    // and a text already holding some would be cut at the wrong places.
    if (text.size() != 14 || text.find_first_of(L"+-") != std::wstring::npos)
        return false;
    const std::wstring spelled = text.substr(0, 8) + L"-" + text.substr(8, 4) + L"+" + text.substr(12, 2);
    HJ::EdgeCode code;
    if (FAILED(code.InitFromString(spelled.c_str(), static_cast<EDGECODE_FILM_TYPE>(filmType), EC_FORMAT_FEET_4)))
        return false;
    out = code.GetRecord();
    return true;
}

bool ParseExtractedTimecode(const std::wstring& text, const boost::shared_ptr<QZOutputPreset>& preset, tagKQTIME& out)
{
    // Checked before the cutting, since substr throws when it starts past the end. Of 0102030499
    // the parser gets 01:02:03:04 and the 99 is dropped.
    if (text.size() < 8)
        return false;
    const std::wstring spelled =
        text.substr(0, 2) + L":" + text.substr(2, 2) + L":" + text.substr(4, 2) + L":" + text.substr(6, 2);
    CKQTime time;
    if (FAILED(time.ParseSMPTE(spelled.c_str(), GetTimeFormatFromOutputPreset(preset), 1.0)))
        return false;
    out = time;
    return true;
}

} // namespace

bool ExtractedProperty(int id, const std::wstring& text, int filmType, const boost::shared_ptr<QZOutputPreset>& preset,
                       bool validateFilmTime, const std::wstring*& property, QZVariant& value, std::wstring& errorText)
{
    // Set before the switch, so a refused value leaves property null and value the raw text. An
    // unknown id also returns true with property null, so a true result alone does not mean that a
    // property was chosen.
    property = nullptr;
    value = QZVariant(text);
    switch (id) {
    case 1: {
        tagEDGECODE code{};
        tagEDGECODE valid{};
        if (!ParseExtractedKeyNumber(text, filmType, code)) {
            errorText += L"Extracted KN Start must be in format AAAAAAAA0000FF";
            return false;
        }
        if (validateFilmTime)
            ValidateFilmTime(code, valid);
        else
            valid = code;
        property = &QZPropertyDictionary::wsKNStart;
        value = QZVariant(valid);
        return true;
    }
    case 2: {
        tagKQTIME time{};
        if (!ParseExtractedTimecode(text, preset, time)) {
            errorText += L"Extracted TC Start must be in format HHMMSSFF";
            return false;
        }
        property = &QZPropertyDictionary::wsTCStart;
        value = QZVariant(time);
        return true;
    }
    case 3: property = &QZPropertyDictionary::wsProject; return true;
    case 4: property = &QZPropertyDictionary::wsScene; return true;
    case 5: property = &QZPropertyDictionary::wsTapeName; return true;
    case 6: property = &QZPropertyDictionary::wsComment; return true;
    default: return true;
    }
}

} // namespace Quaymark
