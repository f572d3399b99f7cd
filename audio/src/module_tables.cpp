#include "module_tables.h"

#include <corbel/variant.h>
#include <platform/window_messages.h>

#include <cmath>
#include <iterator>

namespace sonvar {

namespace {

constexpr const wchar_t* kAnimNames[kAnimMessageCount] = {
    L"KQANIM_1", L"KQANIM_2", L"KQANIM_3", L"KQANIM_4", L"KQANIM_5", L"KQANIM_6", L"KQANIM_7", L"KQANIM_8",
    L"KQANIM_9", L"KQANIM_A", L"KQANIM_B", L"KQANIM_C", L"KQANIM_D", L"KQANIM_E", L"KQANIM_F", L"KQANIM_G",
    L"KQANIM_H", L"KQANIM_I", L"KQANIM_J", L"KQANIM_K", L"KQANIM_L", L"KQANIM_M", L"KQANIM_N",
};

SonvarMessages RegisterMessages()
{
    SonvarMessages messages{};
    messages.ctlNotify = RegisterWindowMessageW(L"KQCTLNOTIFY");
    messages.ctlNotifyComp = RegisterWindowMessageW(L"KQCTLNOTIFYCOMP");
    messages.ctlScrub = RegisterWindowMessageW(L"KQCTLSCRUB");
    messages.ctlToolTip = RegisterWindowMessageW(L"KQCTLTOOLTIP");
    for (int i = 0; i < kAnimMessageCount; ++i)
        messages.anim[i] = RegisterWindowMessageW(kAnimNames[i]);
    messages.effectStackFormat = RegisterClipboardFormatW(L"CF_KQATEFFSTK");
    return messages;
}

constexpr DWORD kPersistable = 1;

CKQUserPreferenceMapEntry g_vuPreferences[kVuPreferenceRows + 1] = {
    {L"VU Scale", 1072, CKQVariant(-54.0), kPersistable},
    {L"VU HeadRoom", 1064, CKQVariant(8.0), kPersistable},
    {L"VU Alignment", 1074, CKQVariant(0.0), kPersistable},
    {L"VU Graduations", 1075, CKQVariant(4.0), kPersistable},
    {L"VU Peak Hold", 1069, CKQVariant(LONG{1}, VT_BOOL), kPersistable},
    {L"VU Max Hold", 1070, CKQVariant(LONG{1}, VT_BOOL), kPersistable},
    {L"VU PPM Mode", 1071, CKQVariant(LONG{1}, VT_BOOL), kPersistable},
    {L"VU Peak Level", 1073, CKQVariant(-12.0), kPersistable},
    {L"Scale Display to Peak Level", 1076, CKQVariant(LONG{0}, VT_BOOL), kPersistable},
    {L"Monitor VU Scale", 5078, CKQVariant(-54.0), kPersistable},
    {L"Monitor VU HeadRoom", 5065, CKQVariant(8.0), kPersistable},
    {L"Monitor VU Alignment", 5079, CKQVariant(0.0), kPersistable},
    {L"Monitor VU Graduations", 5080, CKQVariant(4.0), kPersistable},
    {L"Monitor VU Peak Hold", 5081, CKQVariant(LONG{1}, VT_BOOL), kPersistable},
    {L"Monitor VU Max Hold", 5083, CKQVariant(LONG{1}, VT_BOOL), kPersistable},
    {L"Monitor VU PPM Mode", 5084, CKQVariant(LONG{1}, VT_BOOL), kPersistable},
    {L"Monitor VU Peak Level", 5077, CKQVariant(-12.0), kPersistable},
    {},
};

} // namespace

const SonvarMessages& ModuleMessages()
{
    static const SonvarMessages messages = RegisterMessages();
    return messages;
}

// The numbers are taken while the module loads, not on first use.
[[maybe_unused]] const SonvarMessages& g_loadedMessages = ModuleMessages();

const wchar_t* AnimMessageName(int index)
{
    return index >= 0 && index < kAnimMessageCount ? kAnimNames[index] : nullptr;
}

CKQUserPreferenceMapEntry* VuPreferenceMap()
{
    return g_vuPreferences;
}

CKQROString& AudioFilesFolder()
{
    static CKQROString folder;
    return folder;
}

float HalfPi()
{
    static const float value = static_cast<float>(2.0 * std::atan(1.0));
    return value;
}

} // namespace sonvar
