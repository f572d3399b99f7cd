#include <corbel/control_resizing.h>
#include <corbel/page_controls.h>

#include <QWidget>

void KQCSOnSize(tagKQCSTRUCT* state, HWND dialog, int width, int height)
{
    if (!state)
        return;
    const int dx = width - state->iWidth;
    const int dy = height - state->iHeight;
    if (dx == 0 && dy == 0)
        return;
    state->iWidth = width;
    state->iHeight = height;
    if (state->bSkipNext) {
        state->bSkipNext = FALSE;
        return;
    }
    auto* window = static_cast<QWidget*>(dialog);
    if (!window || !state->pControls)
        return;
    for (const tagKQCSCONTROL* row = state->pControls; row->usFlags != 0; ++row) {
        QWidget* control = KQGetDlgItem(window, static_cast<int>(row->uId));
        if (!control)
            continue;
        // The control's rectangle in the dialog's client coordinates.
        const QPoint origin =
            control->parentWidget() ? control->parentWidget()->mapTo(window, control->pos()) : control->pos();
        int left = origin.x();
        int top = origin.y();
        int right = left + control->width();
        int bottom = top + control->height();
        if (row->usFlags & KQCS_RIGHT)
            right += dx;
        if (row->usFlags & KQCS_LEFT)
            left += dx;
        if (row->usFlags & KQCS_TOP)
            top += dy;
        if (row->usFlags & KQCS_BOTTOM)
            bottom += dy;
        const bool moved = left != origin.x() || top != origin.y();
        const bool sized = right - left != control->width() || bottom - top != control->height();
        if (!moved && !sized)
            continue;
        QPoint place(left, top);
        if (control->parentWidget() && control->parentWidget() != window)
            place = control->parentWidget()->mapFrom(window, place);
        control->setGeometry(place.x(), place.y(), right - left, bottom - top);
    }
}
