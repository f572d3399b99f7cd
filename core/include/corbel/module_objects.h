// Objects of corbel made when the library is loaded: the module object,
// registered window messages and clipboard formats, and constant tables read
// by the graph and display code.
#pragma once

#include <corbel/sdk_app.h>
#include <platform/guid.h>

// Notifications of the control library to a control's parent.
extern UINT WM_KQCTLNOTIFY;
extern UINT WM_KQCTLNOTIFYCOMP;
extern UINT WM_KQCTLSCRUB;
extern UINT WM_KQCTLTOOLTIP;
// Commands sent to a view's parent window.
extern UINT WM_KQVIEW_WINDOWCOMMAND;
// "KQANIM_1" to "KQANIM_9", then "KQANIM_A" to "KQANIM_N".
constexpr int KQ_ANIMATION_MESSAGE_COUNT = 23;
extern UINT WM_KQANIM[KQ_ANIMATION_MESSAGE_COUNT];

// An object passed by interface pointer through the clipboard, and the
// format that names a drop receiver.
extern UINT CF_KQ_IUNKNOWN;
extern WORD CF_KQ_IUNKNOWN16;
extern UINT CF_KQ_DROPRECEIVER;

// Names of the compositing and alpha operations, in their order.
constexpr int KQ_COMPOSITE_OPERATION_COUNT = 34;
extern const wchar_t* g_apszCompositeOperations[KQ_COMPOSITE_OPERATION_COUNT];
constexpr int KQ_ALPHA_OPERATION_COUNT = 4;
extern const wchar_t* const g_apszAlphaOperations[KQ_ALPHA_OPERATION_COUNT];

// The media subtype of the four-character code "QBRF".
extern GUID MEDIASUBTYPE_QBRF;

// The performance counter's frequency and its value when the library loaded
// (0 when the counter could not be read).
extern double g_dKQTimerFrequency;
extern LONGLONG g_llKQTimerOrigin;
