#include "groups/extracted_values.h"

#include <quaymark/frame_composition.h>

namespace Quaymark {

bool ParseExtractedKeyNumber(const std::wstring& text, int filmType, tagEDGECODE& out)
{
    if (text.size() != 14 || text.find_first_of(L"+-") != std::wstring::npos)
        return false;
    const std::wstring spelled = text.substr(0, 8) + L"-" + text.substr(8, 4) + L"+" + text.substr(12, 2);
    HJ::EdgeCode code;
    if (FAILED(code.InitFromString(spelled.c_str(), static_cast<EDGECODE_FILM_TYPE>(filmType), EC_FORMAT_FEET_4)))
        return false;
    out = code.GetRecord();
    return true;
}

bool ParseExtractedTimecode(const std::wstring& text, const boost::shared_ptr<QZOutputPreset>& preset,
                            tagKQTIME& out)
{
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

} // namespace Quaymark
