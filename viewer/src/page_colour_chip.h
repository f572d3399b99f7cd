// The viewer pages' colour chip, a control of the control library. The
// library's control faces share names with the property pages' lighter ones,
// so only this unit speaks them.
#pragma once

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <functional>
#include <memory>

class QWidget;

// A colour chip on the dialog with that item id; null when none can be made.
QWidget* VWCreateColourChip(QWidget* dialog, int id);
// Shows red + green x 256 + blue x 65536 in the chip, opaque.
void VWSetChipColour(QWidget* chip, COLORREF colour);
// The chip's colour as red + green x 256 + blue x 65536; E_FAIL for a widget that is no chip.
HRESULT VWGetChipColour(QWidget* chip, COLORREF* colour);
// The notifications ("KQCTLNOTIFY": control id and code) that the library's
// controls send to the dialog go to `notify` while `alive` holds; the
// dialog's other messages go where they went before.
void VWRouteControlNotifications(QWidget* dialog, std::shared_ptr<bool> alive,
                                 std::function<void(LONG id, LONG code)> notify);
