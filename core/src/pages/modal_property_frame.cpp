// The modal property frame: a Qt dialog around a property frame.
#include <corbel/property_frame.h>
#include <corbel/running_mode.h>

#include <platform/inproc.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <mutex>
#include <string>
#include <utility>

namespace {

// Guards g_creator, which is read and replaced only under this lock.
std::mutex g_creatorLock;
KQPropertyFrameCreator g_creator;

HRESULT CreateFrame(IKqPropertyFrame** frame)
{
    KQPropertyFrameCreator creator;
    {
        // The creator is copied under the lock and called after it is released, so it may itself
        // call KQSetPropertyFrameCreator without a deadlock.
        std::lock_guard<std::mutex> hold(g_creatorLock);
        creator = g_creator;
    }
    if (creator)
        return creator(frame);
    return CoCreateInstance(CLSID_KqPropertyInspector, nullptr, CLSCTX_INPROC_SERVER, IID_IKqPropertyFrame,
                            reinterpret_cast<void**>(frame));
}

QString Title(LPCOLESTR caption)
{
    // A caption of "Lamp" gives "Lamp Properties"; a null caption counts as empty.
    std::wstring title = caption ? caption : L"";
    title += L" Properties";
    return QString::fromWCharArray(title.c_str(), static_cast<qsizetype>(title.size()));
}

} // namespace

void KQSetPropertyFrameCreator(KQPropertyFrameCreator creator)
{
    std::lock_guard<std::mutex> hold(g_creatorLock);
    g_creator = std::move(creator);
}

// Blocks until the dialog closes and returns S_OK whether the user accepted or cancelled.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD,
                               void*)
{
    if (objectCount == 0 || !objects)
        return E_INVALIDARG;
    if (pageCount && !pages)
        return E_POINTER;
    // With no user to answer, the call succeeds before any frame is created, since a modal dialog
    // would wait forever.
    if (!KQUserCanAnswerDialogs())
        return S_OK;

    IKqPropertyFrame* frame = nullptr;
    HRESULT hr = CreateFrame(&frame);
    if (FAILED(hr))
        return hr;
    // A creator may report success and still leave no frame.
    if (!frame)
        return E_FAIL;
    hr = frame->SetObjects(objectCount, objects, pageCount, pages, nullptr);
    if (FAILED(hr)) {
        frame->Release();
        return hr;
    }

    auto* ownerWidget = static_cast<QWidget*>(owner);
    QDialog dialog(ownerWidget);
    dialog.setWindowTitle(Title(caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* host = new QWidget(&dialog);
    layout->addWidget(host);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, &dialog);
    layout->addWidget(buttons);

    hr = frame->Activate(static_cast<HWND>(host), 0, 0, locale, FALSE);
    if (FAILED(hr)) {
        frame->Release();
        return hr;
    }
    // The host is fixed to the frame's size only when both dimensions are positive; otherwise the
    // layout sizes it.
    SIZE size{};
    if (SUCCEEDED(frame->GetSize(&size)) && size.cx > 0 && size.cy > 0)
        host->setFixedSize(size.cx, size.cy);
    QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
    frame->SetApplyButton(static_cast<HWND>(apply));

    // A page that refuses its values keeps the dialog open, as it would on Apply.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, frame] {
        if (SUCCEEDED(frame->Apply()))
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(apply, &QPushButton::clicked, &dialog, [frame] { frame->Apply(); });

    // The position is relative to the owner when there is one, and in screen coordinates
    // otherwise.
    const QPoint at = ownerWidget ? ownerWidget->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y)))
                                  : QPoint(static_cast<int>(x), static_cast<int>(y));
    dialog.move(at);
    dialog.exec();

    // The frame lets go of the button, then of the host, and is released while the dialog still
    // exists. The dialog and its children are destroyed only when the function returns.
    frame->SetApplyButton(nullptr);
    frame->Deactivate();
    frame->Release();
    return S_OK;
}
