// What the library makes when it is loaded, in this order; the destructors
// run in the reverse order when it is unloaded.
#include "corbel/module_objects.h"

#include <platform/sync.h>
#include <platform/window_messages.h>

#include <algorithm>

namespace {

// The module object comes first: it prepares the heap, the dictionary and the
// environment that everything after it may use.
CKQSDKApp theApp;

// Builds the media subtype GUID of a four-character code: the characters go into Data1, the first
// in the lowest byte, and the rest is the fixed tail such GUIDs share. "QBRF" is 0x51 0x42 0x52
// 0x46, so Data1 becomes 0x46524251.
GUID FourCCSubtype(const char* fourCC)
{
    GUID g = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    // The step through unsigned char keeps a character above 0x7F from sign-extending into the
    // higher bytes.
    for (int i = 0; i < 4; ++i)
        g.Data1 |= static_cast<DWORD>(static_cast<unsigned char>(fourCC[i])) << (8 * i);
    return g;
}

double CounterFrequency()
{
    LARGE_INTEGER f{};
    return QueryPerformanceFrequency(&f) ? static_cast<double>(f.QuadPart) : 0.0;
}

LONGLONG CounterNow()
{
    LARGE_INTEGER c{};
    return QueryPerformanceCounter(&c) ? c.QuadPart : 0;
}

const wchar_t* const kCompositeOperationNames[KQ_COMPOSITE_OPERATION_COUNT] = {
    L"COMPOP_OVER",         L"COMPOP_IN",          L"COMPOP_OUT",          L"COMPOP_ATOP",
    L"COMPOP_XOR",          L"COMPOP_ADD",         L"COMPOP_ADDNOCLIP",    L"COMPOP_EXCLUSION",
    L"COMPOP_DARKADD",      L"COMPOP_NEGATIVESUM", L"COMPOP_DIFF",         L"COMPOP_SUBSTRACT",
    L"COMPOP_MULT",         L"COMPOP_DIV",         L"COMPOP_LINEARINTERP", L"COMPOP_SMOOTHINTERP",
    L"COMPOP_STEEPINTERP",  L"COMPOP_OVERLAY",     L"COMPOP_HARDLIGHT",    L"COMPOP_SOFTLIGHT",
    L"COMPOP_COLORDODGE",   L"COMPOP_COLORBURN",   L"COMPOP_DODGEDINVBURN", L"COMPOP_DARKDODGE",
    L"COMPOP_BRIGHTBURN",   L"COMPOP_LIGHTER",     L"COMPOP_DARKER",       L"COMPOP_NONADD",
    L"COMPOP_INVNONADD",    L"COMPOP_LIGHTNESS",   L"COMPOP_COL",          L"COMPOP_LUMA",
    L"COMPOP_CHROMA",       L"COMPOP_BURNINVDODGED"};

} // namespace

// Against static objects in other files no order of construction is fixed, so a constructor there
// cannot count on theApp being ready.
CKQSDKApp& CKQSDKApp::Get() { return theApp; }

// The numbers exist only at run time, so they cannot serve as case labels. Whoever registers the
// same text gets the same number, which makes the text the contract between modules.
UINT WM_KQCTLNOTIFY = RegisterWindowMessageW(L"KQCTLNOTIFY");
UINT WM_KQCTLNOTIFYCOMP = RegisterWindowMessageW(L"KQCTLNOTIFYCOMP");
UINT WM_KQCTLSCRUB = RegisterWindowMessageW(L"KQCTLSCRUB");
UINT WM_KQCTLTOOLTIP = RegisterWindowMessageW(L"KQCTLTOOLTIP");
UINT WM_KQVIEW_WINDOWCOMMAND = RegisterWindowMessageW(L"KQView_WindowCommand");

// The suffixes run 1 to 9, then A to N: index 0 holds KQANIM_1, index 9 KQANIM_A and index 22
// KQANIM_N.
UINT WM_KQANIM[KQ_ANIMATION_MESSAGE_COUNT] = {
    RegisterWindowMessageW(L"KQANIM_1"), RegisterWindowMessageW(L"KQANIM_2"), RegisterWindowMessageW(L"KQANIM_3"),
    RegisterWindowMessageW(L"KQANIM_4"), RegisterWindowMessageW(L"KQANIM_5"), RegisterWindowMessageW(L"KQANIM_6"),
    RegisterWindowMessageW(L"KQANIM_7"), RegisterWindowMessageW(L"KQANIM_8"), RegisterWindowMessageW(L"KQANIM_9"),
    RegisterWindowMessageW(L"KQANIM_A"), RegisterWindowMessageW(L"KQANIM_B"), RegisterWindowMessageW(L"KQANIM_C"),
    RegisterWindowMessageW(L"KQANIM_D"), RegisterWindowMessageW(L"KQANIM_E"), RegisterWindowMessageW(L"KQANIM_F"),
    RegisterWindowMessageW(L"KQANIM_G"), RegisterWindowMessageW(L"KQANIM_H"), RegisterWindowMessageW(L"KQANIM_I"),
    RegisterWindowMessageW(L"KQANIM_J"), RegisterWindowMessageW(L"KQANIM_K"), RegisterWindowMessageW(L"KQANIM_L"),
    RegisterWindowMessageW(L"KQANIM_M"), RegisterWindowMessageW(L"KQANIM_N")};

UINT CF_KQ_IUNKNOWN = RegisterClipboardFormatW(L"KQ_IUNKNOWN");
// Registering a name again returns the same format, and registered formats lie between 0xC000 and
// 0xFFFF, so the cut to 16 bits loses nothing.
WORD CF_KQ_IUNKNOWN16 = static_cast<WORD>(RegisterClipboardFormatW(L"KQ_IUNKNOWN"));
UINT CF_KQ_DROPRECEIVER = RegisterClipboardFormatW(L"KQClipboardFormatName_DropReceiver");

// Copied at load from the constant table.
const wchar_t* g_apszCompositeOperations[KQ_COMPOSITE_OPERATION_COUNT] = {};
namespace {
// Initialising this bool is what runs the copy: the comma expression copies, then yields true.
// Until then the public table holds null pointers.
const bool kCompositeNamesCopied =
    (std::copy(std::begin(kCompositeOperationNames), std::end(kCompositeOperationNames), g_apszCompositeOperations),
     true);
} // namespace

const wchar_t* const g_apszAlphaOperations[KQ_ALPHA_OPERATION_COUNT] = {L"ALPHA_CLEAR", L"ALPHA_FILL", L"ALPHA_OR",
                                                                        L"ALPHA_CALC"};

GUID MEDIASUBTYPE_QBRF = FourCCSubtype("QBRF");

double g_dKQTimerFrequency = CounterFrequency();
// Elapsed seconds are the current counter minus this origin, divided by the frequency: 25,000,000
// ticks at 10,000,000 per second are 2.5 s.
LONGLONG g_llKQTimerOrigin = CounterNow();
