#include "string_ids.h"

#include <tamsk/module.h>

#include <platform/resource.h>

#include <iterator>

namespace {

constexpr platform::StringResource kStrings[] = {
    {IDS_SAVE_PRESET, L"Save Preset"},
    {IDS_LOAD_PRESET, L"Load Preset"},
    {IDS_FILE_DOES_NOT_EXIST, L"The file '%s' does not exist"},
    {IDS_SAVE_SEQUENCE, L"Save Sequence"},
    {IDS_LOAD_SEQUENCE, L"Load Sequence"},
    {IDS_SAVE_CLASS_PRESET, L"Save %s Preset"},
    {IDS_LOAD_CLASS_PRESET, L"Load %s Preset"},
    {IDS_FILENAMES_INCORRECT, L"You have typed one or more filenames incorrectly.\nPlease Try Again."},
};

} // namespace

namespace tamsk_detail {

void RegisterTamskStrings()
{
    platform::RegisterStringTable(g_hTamskInstance, kStrings, std::size(kStrings));
}

void UnregisterTamskStrings()
{
    platform::UnregisterStringTable(g_hTamskInstance);
}

std::wstring TamskString(UINT id)
{
    wchar_t text[512] = {};
    LoadStringW(g_hTamskInstance, id, text, 512);
    return text;
}

std::wstring TamskFormat(UINT id, const std::wstring& argument)
{
    std::wstring text = TamskString(id);
    if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, argument);
    return text;
}

} // namespace tamsk_detail
