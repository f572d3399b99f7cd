/*
 * Stores an integer id on a widget as a dynamic Qt property and finds a dialog's widgets by it.
 */
#include <tamsk/control_ids.h>

#include <QVariant>
#include <QWidget>

namespace tamsk {

namespace {
constexpr char kControlIdProperty[] = "tamskControlId";
}

void SetControlId(QWidget* control, int id)
{
    if (control)
        control->setProperty(kControlIdProperty, id);
}

int ControlId(const QWidget* control)
{
    if (!control)
        return -1;
    bool ok = false;
    const int id = control->property(kControlIdProperty).toInt(&ok);
    return ok ? id : -1;
}

QWidget* FindControl(const QWidget& dialog, int id)
{
    // The search also descends into nested widgets; an id of -1 matches the first one without an
    // id.
    const auto children = dialog.findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (ControlId(child) == id)
            return child;
    }
    return nullptr;
}

} // namespace tamsk
