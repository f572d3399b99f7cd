// The thumbnail's refresh: the picture is fetched again when the control
// paints next.
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <oskel/oskel.h>

void CKqPropertyFrame::UpdateThumbnail(QWidget* control)
{
    tamsk_frame::SafeRelease(m_pThumbnail);
    if (control)
        control->update();
}
