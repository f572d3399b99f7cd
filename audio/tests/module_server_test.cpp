// The module's server as a registration program and COM clients use it: what
// registration writes and removes, which factory answers which class, when
// the module may be unloaded, and the names and tables set up at load.
#include "eq_op.h"
#include "level_ops.h"
#include "module_tables.h"
#include "operator_factory.h"
#include "served_classes.h"

#include <corbel/hal_records.h>
#include <corbel/kq_audio.h>
#include <pendra/module.h>
#include <platform/registry.h>
#include <platform/window_messages.h>
#include <sonvar/audio_classes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

// The module's four exported entry points, called here directly as a registration program or COM
// would call them.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);
STDAPI DllCanUnloadNow();

namespace {

using platform::ComPtr;
using sonvar_test::ServedClasses;

// {6D740240-8FAA-11CE-BE4C-00AA004A8A41}: an effect of another module
const GUID kForeignEffect = {0x6D740240, 0x8FAA, 0x11CE, {0xBE, 0x4C, 0x00, 0xAA, 0x00, 0x4A, 0x8A, 0x41}};

std::wstring GuidText(const GUID& id)
{
    // A GUID in braces takes 38 characters and the terminator, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

// Gives the data a readable form for the snapshot: a DWORD in decimal, a string as it is, anything
// else as hex, so that the bytes 01 and AB become "01AB". A DWORD of an odd size also goes to hex.
std::wstring ValueText(DWORD type, const std::vector<BYTE>& data, DWORD size)
{
    if (type == REG_DWORD && size == 4) {
        DWORD value = 0;
        std::memcpy(&value, data.data(), 4);
        return std::to_wstring(value);
    }
    // The string is read up to its terminator. The caller's buffer is zero-filled, so one stored
    // without a terminator still ends, as long as it does not fill the buffer.
    if (type == REG_SZ)
        return std::wstring(reinterpret_cast<const wchar_t*>(data.data()));
    std::wstring hex;
    for (DWORD i = 0; i < size; ++i) {
        wchar_t byte[3];
        std::swprintf(byte, 3, L"%02X", data[i]);
        hex += byte;
    }
    return hex;
}

// Every key as "path" and every value as "path::name=data", below `key`.
void Collect(HKEY key, const std::wstring& path, std::set<std::wstring>& entries)
{
    // The key itself is an entry, so an empty key also shows up in a comparison.
    entries.insert(path);
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        // The call overwrites both sizes with the lengths it found, so they are set anew on each
        // pass; otherwise a short name would leave too little room for a longer one after it.
        DWORD nameSize = 512;
        std::vector<BYTE> data(4096);
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            break;
        // A key's default value has an empty name and so appears as "path::=data".
        entries.insert(path + L"::" + name + L"=" + ValueText(type, data, dataSize));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameSize = 512;
        if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        // A key that cannot be opened is passed over with all that lies below it, and its name is
        // not recorded either, since the recursive call is what adds it.
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS)
            continue;
        Collect(child, path + L"\\" + name, entries);
        RegCloseKey(child);
    }
}

// A snapshot by value of three registry roots. Two of them, taken before and after a step, show
// what the step did.
std::set<std::wstring> RegistryEntries()
{
    std::set<std::wstring> entries;
    Collect(HKEY_CLASSES_ROOT, L"HKCR", entries);
    Collect(HKEY_LOCAL_MACHINE, L"HKLM", entries);
    Collect(HKEY_CURRENT_USER, L"HKCU", entries);
    return entries;
}

// What is in `a` but not in `b`. The data is part of an entry, so a changed value counts as one
// entry gone and one added.
std::set<std::wstring> Minus(const std::set<std::wstring>& a, const std::set<std::wstring>& b)
{
    std::set<std::wstring> out;
    for (const auto& entry : a)
        if (!b.count(entry))
            out.insert(entry);
    return out;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    // The length is compared first: with a longer `end` the unsigned subtraction would wrap
    // around.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Matching only the end of an entry lets a test name a key or value without spelling out the path
// that leads to it.
int CountEnding(const std::set<std::wstring>& entries, const std::wstring& end)
{
    int count = 0;
    for (const auto& entry : entries)
        count += EndsWith(entry, end) ? 1 : 0;
    return count;
}

// Reads the default value of the class's key, for which the value name is null. The text "(none)"
// stands for a missing key and for a key without a default value.
std::wstring RegisteredName(const GUID& clsid)
{
    wchar_t value[260] = {};
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str(), nullptr, RRF_RT_ANY, nullptr, value,
                     &bytes) != ERROR_SUCCESS)
        return L"(none)";
    return value;
}

// The order matters: the test of the preference map compares row i with name i. The first nine
// names are the mixer's, the other eight the monitor's.
const wchar_t* const kVuNames[] = {
    L"VU Scale",
    L"VU HeadRoom",
    L"VU Alignment",
    L"VU Graduations",
    L"VU Peak Hold",
    L"VU Max Hold",
    L"VU PPM Mode",
    L"VU Peak Level",
    L"Scale Display to Peak Level",
    L"Monitor VU Scale",
    L"Monitor VU HeadRoom",
    L"Monitor VU Alignment",
    L"Monitor VU Graduations",
    L"Monitor VU Peak Hold",
    L"Monitor VU Max Hold",
    L"Monitor VU PPM Mode",
    L"Monitor VU Peak Level",
};

class ModuleServer : public ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_server");
        StartObjects();
    }
};

TEST_F(ModuleServer, RegistrationWritesTheModulesEntriesAndRemovalTakesExactlyThemAway)
{
    // Done before the first snapshot, so that this entry belongs to what the removal must leave
    // alone.
    Serve(kForeignEffect, L"other-module.so");
    const auto before = RegistryEntries();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Only what registration added is examined, so entries that the fixture put there cannot
    // satisfy a check.
    const auto added = Minus(RegistryEntries(), before);

    // The audio HAL key with its class, active flag and warning flag.
    EXPECT_EQ(CountEnding(added, L"\\QB Audio Hal::Clsid=" + GuidText(CLSID_KQHwAudioControl)), 1);
    EXPECT_EQ(CountEnding(added, L"\\QB Audio Hal::Active=1"), 1);
    EXPECT_EQ(CountEnding(added, L"\\QB Audio Hal::Hw Warning Displayed=0"), 1);
    EXPECT_EQ(RegisteredName(CLSID_KQHwAudioControl), L"QB Audio Hal");

    const std::pair<const GUID*, const wchar_t*> names[] = {
        {&CLSID_AudioAnimUpdate, L"KQ.Audio AnimUpdate"},
        {&CLSID_KQAudioData, L"KQ.Audio Data"},
        {&CLSID_AudioOutputView, L"Audio Output Monitor"},
        {&CLSID_SurroundView, L"Surround Panner"},
        {&CLSID_AudioCache, L"Audio Cache"},
        {&CLSID_TLAudioNucleusOper, L"KQ.Audio Nucleus Operator"},
        {&CLSID_AudioClip, L"KQ.Audio Clip"},
        {&CLSID_AudioTrack, L"KQ.Audio Track"},
        {&CLSID_AudioTimeline, L"KQ.Audio Timeline"},
        {&CLSID_AudioReader, L"Audio Source Operator"},
        {&CLSID_ATGainOp, L"Gain"},
    };
    for (const auto& [clsid, name] : names)
        EXPECT_EQ(RegisteredName(*clsid), name) << GuidText(*clsid);
    // For these classes the server key is checked and no display name.
    for (const GUID* unnamed : {&CLSID_KQVuUserPrefPPG, &CLSID_ATEqOpPropPage, &CLSID_MonViewCtrl, &CLSID_MixerVFrame})
        EXPECT_EQ(CountEnding(added, L"CLSID\\" + GuidText(*unnamed) + L"\\InprocServer32"), 1) << GuidText(*unnamed);

    // Four views, with the output monitor's and input monitor's sizes as given.
    for (const GUID* view : {&CLSID_AudioOutputView, &CLSID_SurroundView, &CLSID_MonViewCtrl, &CLSID_MixerVFrame})
        EXPECT_EQ(CountEnding(added, L"Desktop Views\\" + GuidText(*view)), 1) << GuidText(*view);
    EXPECT_EQ(CountEnding(added, L"Desktop Views\\" + GuidText(CLSID_SurroundView) + L"::in_iIDRSCBigIcon=193"), 1);
    EXPECT_EQ(CountEnding(added, L"Desktop Views\\" + GuidText(CLSID_MonViewCtrl) + L"::in_iMaxInstance=10"), 1);

    // The 17 level-meter defaults and the master mute. (The cache storage's
    // default belongs to the running program, which a test program is not.)
    for (const wchar_t* name : kVuNames)
        EXPECT_EQ(CountEnding(added, std::wstring(L"\\") + name), 1) << name;
    EXPECT_EQ(CountEnding(added, L"\\Audio Master Mute"), 1);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    const auto after = RegistryEntries();
    // Nothing that was there before may be gone or altered, since an altered value would be
    // missing in its old form.
    EXPECT_TRUE(Minus(before, after).empty()) << "another module's entries survive";
    EXPECT_EQ(RegisteredName(kForeignEffect), L"(none)") << "the foreign class key has no name of its own";
    EXPECT_EQ(CountEnding(after, L"CLSID\\" + GuidText(kForeignEffect) + L"\\InprocServer32::=other-module.so"), 1);
    // Only the two preference defaults that stay registered remain as values;
    // emptied keys may stay.
    const auto isKept = [](const std::wstring& entry) {
        return entry.find(L"Audio Master Mute") != std::wstring::npos ||
               entry.find(L"KQ Project Audio Cache Storage") != std::wstring::npos;
    };
    int keptValues = 0;
    for (const auto& left : Minus(after, before)) {
        // An entry without "::" is a key. It may stay behind, but then every value in the keys
        // below it must be one of those kept.
        if (left.find(L"::") == std::wstring::npos) {
            for (const auto& entry : after) {
                // The backslash is part of the comparison, so the key "A\B" does not take "A\BC"
                // for its child. Values directly on this key follow "::" instead and are checked
                // as leftovers of their own.
                if (entry.compare(0, left.size() + 1, left + L"\\") == 0 && entry.find(L"::") != std::wstring::npos) {
                    EXPECT_TRUE(isKept(entry)) << "left behind: " << platform::ToUtf8(entry);
                }
            }
            continue;
        }
        EXPECT_TRUE(isKept(left)) << "left behind: " << platform::ToUtf8(left);
        keptValues += isKept(left) ? 1 : 0;
    }
    // At least one kept value must really be there, or the loop above could pass with nothing left
    // to look at.
    EXPECT_GE(keptValues, 1);
}

TEST_F(ModuleServer, TheAudioDataFactoryIsStaticAndLocksTheModuleWhileHeld)
{
    // The starting point: no object or lock may be left from elsewhere, or the later answers would
    // prove nothing.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(DllGetClassObject(CLSID_KQAudioData, IID_IClassFactory, nullptr), E_POINTER);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQAudioData, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    // The pointer starts at its own address, which is not null, so finding null afterwards shows
    // that the failed call cleared it.
    void* none = &none;
    EXPECT_EQ(factory->QueryInterface(IID_IKQAudio, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    ComPtr<IClassFactory> second;
    ASSERT_EQ(DllGetClassObject(CLSID_KQAudioData, IID_IUnknown, second.put_void()), S_OK);
    EXPECT_EQ(second.get(), factory.get()) << "one factory object for the module";

    ComPtr<IKQAudio> block;
    // Any non-null outer object must be refused; the factory itself is at hand and serves as one.
    IUnknown* outer = factory.get();
    EXPECT_EQ(factory->CreateInstance(outer, IID_IKQAudio, block.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(block);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQAudio, block.put_void()), S_OK);
    EXPECT_EQ(block->GetFormatTag(), 3u);
    factory = nullptr;
    second = nullptr;
    // Both factory references are gone, so the block alone holds the module.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a block lives";
    block = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ASSERT_EQ(DllGetClassObject(CLSID_KQAudioData, IID_IClassFactory, factory.put_void()), S_OK);
    factory->LockServer(TRUE);
    // The lock must outlast the reference through which it was taken. A factory fetched later can
    // undo it, because the lock counts for the module and not for one holder.
    factory = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a lock is held";
    ASSERT_EQ(DllGetClassObject(CLSID_KQAudioData, IID_IClassFactory, factory.put_void()), S_OK);
    factory->LockServer(FALSE);
    factory = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleServer, ClassesAreDispatchedInTheModulesOrder)
{
    // Table classes: a new factory per call; an interface it lacks leaves nothing alive.
    ComPtr<IClassFactory> gain;
    ASSERT_EQ(DllGetClassObject(CLSID_ATGainOp, IID_IClassFactory, gain.put_void()), S_OK);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(DllGetClassObject(CLSID_ATGainOp, IID_IClassFactory, again.put_void()), S_OK);
    // Both factories are still held here, so different addresses really mean two objects; had the
    // first been released, its address could have been used again.
    EXPECT_NE(gain.get(), again.get());
    gain = nullptr;
    again = nullptr;
    void* none = &none;
    EXPECT_EQ(DllGetClassObject(CLSID_ATEqOpPropPage, IID_IKQAudio, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // A factory made for a request that then fails must not stay alive, and the unload answer
    // would give it away.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // The clip, the cache, the views and the level meter page are made here too.
    for (const GUID* clsid : {&CLSID_AudioClip, &CLSID_AudioCache, &CLSID_MixerVFrame, &CLSID_KQVuUserPrefPPG,
                              &CLSID_AudioOutputView, &CLSID_SurroundView, &CLSID_MonViewCtrl}) {
        // Declared inside the loop, so each factory is released before the next is asked for and
        // none is left at the unload check that follows.
        ComPtr<IClassFactory> made;
        EXPECT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, made.put_void()), S_OK) << GuidText(*clsid);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A class the module does not serve.
    const GUID stranger = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    for (const GUID* clsid : {&stranger}) {
        // Set again because the earlier failed call left it null, and a null here could not show
        // that this call cleared it.
        none = &none;
        EXPECT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE) << GuidText(*clsid);
        EXPECT_EQ(none, nullptr);
    }

    // The audio control's static factory answers; without the process's sync
    // manager the control's start-up fails and leaves no object behind.
    ComPtr<IClassFactory> control;
    ASSERT_EQ(DllGetClassObject(CLSID_KQHwAudioControl, IID_IClassFactory, control.put_void()), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(control->CreateInstance(control.get(), IID_IUnknown, object.put_void()), CLASS_E_NOAGGREGATION);
    const HRESULT made = control->CreateInstance(nullptr, IID_IUnknown, object.put_void());
    EXPECT_TRUE(FAILED(made));
    // The failure must come from the control's start-up. This code would mean that the class was
    // not found at all.
    EXPECT_NE(made, CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object.get(), nullptr);
    control = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ModuleTables, TheClassTableHoldsEveryServedClassWithItsProgId)
{
    std::size_t count = 0;
    const sonvar::ServedClass* classes = sonvar::ServedClasses(&count);
    // An assertion that stops the test, because the checks below read the table up to index 15.
    ASSERT_EQ(count, 16u);
    EXPECT_EQ(*classes[0].clsid, CLSID_AudioCache);
    EXPECT_STREQ(classes[0].progId, L"KQ.Audio Cache Operator");
    EXPECT_EQ(*classes[14].clsid, CLSID_MonViewCtrl);
    EXPECT_STREQ(classes[14].progId, L"KQ.Audio Monitor View ") << "with its trailing blank";
    EXPECT_EQ(*classes[15].clsid, CLSID_MixerVFrame);
    std::set<std::wstring> ids;
    for (std::size_t i = 0; i < count; ++i) {
        ids.insert(GuidText(*classes[i].clsid));
        // With start position 0, rfind() can match only at the beginning, so this asks whether the
        // program id starts with "KQ.Audio".
        EXPECT_EQ(std::wstring(classes[i].progId).rfind(L"KQ.Audio", 0), 0u) << platform::ToUtf8(classes[i].progId);
        EXPECT_TRUE(classes[i].updateRegistry);
    }
    // A set drops duplicates, so equal sizes mean that no class id appears twice.
    EXPECT_EQ(ids.size(), count);
}

TEST(ModuleTables, MessagesAndTheEffectFormatAreTheProcessWideNumbers)
{
    const sonvar::SonvarMessages& messages = sonvar::ModuleMessages();
    // Windows gives the same number to everyone who registers the same name, so registering it
    // again here yields the number the module must have got at load.
    EXPECT_EQ(messages.ctlNotify, RegisterWindowMessageW(L"KQCTLNOTIFY"));
    EXPECT_EQ(messages.ctlNotify, PendraCtlNotifyMessage()) << "the control framework's number";
    EXPECT_EQ(messages.ctlNotifyComp, RegisterWindowMessageW(L"KQCTLNOTIFYCOMP"));
    EXPECT_EQ(messages.ctlScrub, RegisterWindowMessageW(L"KQCTLSCRUB"));
    EXPECT_EQ(messages.ctlToolTip, RegisterWindowMessageW(L"KQCTLTOOLTIP"));
    std::set<UINT> numbers;
    for (int i = 0; i < sonvar::kAnimMessageCount; ++i) {
        EXPECT_EQ(messages.anim[i], RegisterWindowMessageW(sonvar::AnimMessageName(i)));
        // Registered messages start at 0xC000. The bound also catches a 0, which is what a failed
        // registration returns.
        EXPECT_GE(messages.anim[i], 0xC000u);
        numbers.insert(messages.anim[i]);
    }
    // All 23 numbers differ, so no two names have fallen together.
    EXPECT_EQ(numbers.size(), 23u);
    EXPECT_STREQ(sonvar::AnimMessageName(0), L"KQANIM_1");
    // The last character counts from 1 to 9 and then goes on with letters: index 9 is A, index 20
    // is the eleventh letter after A, which is L, and index 22 is N.
    EXPECT_STREQ(sonvar::AnimMessageName(9), L"KQANIM_A");
    EXPECT_STREQ(sonvar::AnimMessageName(20), L"KQANIM_L");
    EXPECT_STREQ(sonvar::AnimMessageName(22), L"KQANIM_N");
    // An index past the last name gives null, so a caller must check before using the text.
    EXPECT_EQ(sonvar::AnimMessageName(23), nullptr);
    EXPECT_EQ(messages.effectStackFormat, RegisterClipboardFormatW(L"CF_KQATEFFSTK"));
    EXPECT_NE(messages.effectStackFormat, 0u);
}

TEST(ModuleTables, TheLevelMeterMapHasSeventeenRowsAndAnEnd)
{
    CKQUserPreferenceMapEntry* map = sonvar::VuPreferenceMap();
    std::size_t rows = 0;
    // The map has no stored length here: the walk relies on the end entry, without which it would
    // run past the array.
    while (!map[rows].IsEndOfMap())
        ++rows;
    // Stops the test on a wrong count, because the loop below uses the same index for the 17
    // names.
    ASSERT_EQ(rows, sonvar::kVuPreferenceRows);
    std::set<UINT> mixer;
    std::set<UINT> monitor;
    // Rows 0 to 8 go to the mixer's set and rows 9 to 16 to the monitor's. The sets compare the
    // numbers without regard to their order within a half.
    for (std::size_t i = 0; i < rows; ++i) {
        EXPECT_STREQ(map[i].GetUserPreferenceName(), kVuNames[i]);
        EXPECT_EQ(map[i].GetFlags(), 1u);
        (i < 9 ? mixer : monitor).insert(map[i].GetNumber());
    }
    EXPECT_EQ(mixer, (std::set<UINT>{1064, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1076}));
    EXPECT_EQ(monitor, (std::set<UINT>{5065, 5077, 5078, 5079, 5080, 5081, 5083, 5084}));
    // Rows are picked by their place in the name list: 0 is the scale, 4 the peak hold, 8 the
    // display switch and 16 the monitor's peak level.
    EXPECT_EQ(map[0].GetDefaultValue().vt, VT_R8);
    EXPECT_DOUBLE_EQ(map[0].GetDefaultValue().dblVal, -54.0);
    EXPECT_EQ(map[4].GetDefaultValue().vt, VT_BOOL);
    EXPECT_NE(map[4].GetDefaultValue().boolVal, 0);
    EXPECT_EQ(map[8].GetDefaultValue().boolVal, 0) << "the scale does not follow the peak level";
    EXPECT_DOUBLE_EQ(map[16].GetDefaultValue().dblVal, -12.0);

    // atan(1) is a quarter of pi, so twice that is about 1.5708. The product is formed in double
    // and narrowed once, which lets the two floats be compared exactly.
    EXPECT_EQ(sonvar::HalfPi(), static_cast<float>(2.0 * std::atan(1.0)));
    EXPECT_EQ(sonvar::AudioFilesFolder().GetLength(), 0);
}

} // namespace
