/*
 * Draws skinned push buttons with captions of one or two lines, and runs a text field placed over
 * a parent window until the user accepts or cancels. The button functions share one ButtonDrawing
 * object, which holds the caption font and the skin image lists; it fills on first use and fills
 * again after KQCtlReleaseButtonDrawing. KqDrawButton takes skin state, colour and line positions
 * from KqLayoutButtonCaption, then paints the skin and the text over it. For the in-place edit,
 * DoModal creates the field and waits in an event loop; the field reports keys, focus loss and
 * presses to CInplaceEdit, whose Close destroys the field and so ends the loop.
 */
#include "ctrl/button_drawing.h"

#include "ctrl/module.h"
#include "toolbars/toolbar_support.h"

#include <wickel/image_list.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <QEventLoop>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace {

// The position is the skin state: LookOf returns these indexes, and index 3, for example, is the
// image with suffix HD. The null entry ends the list for CKqImageList::Create, which gets no
// count.
constexpr LPCWSTR kSuffixes[] = {L"U", L"D", L"HU", L"HD", L"X", L"HXD", nullptr};
constexpr int kStates = 6;

// The skins' state images, drawn once per process: a bevelled face whose
// light and shade swap when the button is down.
void RegisterButtonSkins()
{
    // The initialiser of a local static runs once, so later calls cost nothing and register
    // nothing twice.
    static const bool registered = [] {
        const HINSTANCE module = KqCtrlGetModuleInstance();
        const struct {
            LPCWSTR base;
            int width;
            int height;
        } skins[] = {{L"LARGEPUSH", 94, 32}, {L"TOOLBAR", 80, 28}};
        const QColor faces[kStates] = {QColor(190, 188, 186), QColor(150, 148, 146), QColor(210, 208, 206),
                                       QColor(165, 163, 161), QColor(180, 180, 180), QColor(160, 160, 160)};
        for (const auto& skin : skins)
            for (int state = 0; state < kStates; ++state) {
                QImage image(skin.width, skin.height, QImage::Format_RGB32);
                image.fill(faces[state]);
                QPainter painter(&image);
                // The odd states are the pressed ones, matching the down flag that LookOf gives
                // for 1, 3 and 5.
                const bool down = state == 1 || state == 3 || state == 5;
                painter.setPen(down ? QColor(90, 90, 90) : QColor(240, 240, 240));
                painter.drawLine(0, 0, skin.width - 1, 0);
                painter.drawLine(0, 0, 0, skin.height - 1);
                painter.setPen(down ? QColor(240, 240, 240) : QColor(90, 90, 90));
                painter.drawLine(0, skin.height - 1, skin.width - 1, skin.height - 1);
                painter.drawLine(skin.width - 1, 0, skin.width - 1, skin.height - 1);
                // The painter has to let go of the image before the image is handed on.
                painter.end();
                KQCtlRegisterSkinImage(module, (std::wstring(skin.base) + kSuffixes[state]).c_str(), image);
            }
        return true;
    }();
    (void)registered;
}

// The font may be deleted here only while ownFont is TRUE. Otherwise the handle is the control
// library's shared font.
struct ButtonDrawing {
    HFONT font = nullptr;
    BOOL ownFont = FALSE;
    std::unique_ptr<CKqImageList> largePush;
    std::unique_ptr<CKqImageList> toolbar;
    SIZE largePushSize{};
    SIZE toolbarSize{};

    // At exit the control library's font table may be gone before this
    // table: the font is left to it, which frees what it handed out.
    ~ButtonDrawing() = default;
    // Leaves the object as if it had not been used: the null font and the null toolbar list are
    // what make the next call build them again.
    void Release()
    {
        if (ownFont && font)
            KQCtlDeleteFont(font);
        font = nullptr;
        ownFont = FALSE;
        largePush.reset();
        toolbar.reset();
    }
    void LoadSkins()
    {
        // The toolbar list is made last, so its presence stands for both lists.
        if (toolbar)
            return;
        RegisterButtonSkins();
        const HINSTANCE module = KqCtrlGetModuleInstance();
        // The bevel keeps its pixels; the face between stretches.
        const RECT largeRepeat{3, 3, 94 - 3, 32 - 3};
        const RECT toolbarRepeat{3, 3, 80 - 3, 28 - 3};
        largePush = std::make_unique<CKqImageList>();
        largePush->Create(L"LARGEPUSH", kSuffixes, &largeRepeat, module);
        // The size of state 0 serves for the whole set, since RegisterButtonSkins draws the states
        // of a skin in one size.
        largePush->GetSize(0, &largePushSize);
        toolbar = std::make_unique<CKqImageList>();
        toolbar->Create(L"TOOLBAR", kSuffixes, &toolbarRepeat, module);
        toolbar->GetSize(0, &toolbarSize);
    }
};

ButtonDrawing& Drawing()
{
    static ButtonDrawing drawing;
    return drawing;
}

// The code pages of the locales' languages; everything not listed writes
// with the Western European one.
int CodePageOf(QLocale::Language language, QLocale::Script script)
{
    // Language alone decides except for Serbian and Chinese, which are written in two scripts.
    // Serbian counts as Cyrillic unless the script is Latin, and Chinese as simplified unless it
    // is traditional.
    switch (language) {
    case QLocale::Polish:
    case QLocale::Czech:
    case QLocale::Slovak:
    case QLocale::Hungarian:
    case QLocale::Croatian:
    case QLocale::Slovenian:
    case QLocale::Romanian:
    case QLocale::Bosnian: return 1250;
    case QLocale::Russian:
    case QLocale::Ukrainian:
    case QLocale::Bulgarian:
    case QLocale::Belarusian:
    case QLocale::Macedonian: return 1251;
    case QLocale::Serbian: return script == QLocale::LatinScript ? 1250 : 1251;
    case QLocale::Greek: return 1253;
    case QLocale::Turkish:
    case QLocale::Azerbaijani: return 1254;
    case QLocale::Hebrew: return 1255;
    case QLocale::Arabic:
    case QLocale::Persian:
    case QLocale::Urdu: return 1256;
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian: return 1257;
    case QLocale::Vietnamese: return 1258;
    case QLocale::Thai: return 874;
    case QLocale::Japanese: return 932;
    case QLocale::Korean: return 949;
    case QLocale::Chinese: return script == QLocale::TraditionalChineseScript ? 950 : 936;
    default: return 1252;
    }
}

bool SameText(const std::wstring& a, LPCWSTR b)
{
    return b && QString::fromStdWString(a).compare(QString::fromWCharArray(b), Qt::CaseInsensitive) == 0;
}

struct StyleLook {
    int state;
    COLORREF colour;
    bool down;
};

// Gives the image index, caption colour and pressed flag together, so they can't disagree. A style
// without a case of its own is drawn as the plain raised button.
StyleLook LookOf(KqControlStyle style)
{
    constexpr COLORREF dark = RGB(16, 16, 16);
    constexpr COLORREF grey = RGB(130, 130, 130);
    switch (style) {
    case KQCTLSTYLE_DOWN: return {1, dark, true};
    case KQCTLSTYLE_HOTUP: return {2, dark, false};
    case KQCTLSTYLE_HOTDOWN: return {3, dark, true};
    case KQCTLSTYLE_DISABLED: return {4, grey, false};
    case KQCTLSTYLE_HOTDISABLEDDOWN: return {5, grey, true};
    default: return {0, dark, false};
    }
}

} // namespace

std::wstring KQCtlUserAnsiCodePage()
{
    const QLocale locale = QLocale::system();
    return std::to_wstring(CodePageOf(locale.language(), locale.script()));
}

// A null code page means the one of the user's system locale. An own font is deleted first, so a
// handle obtained earlier from KQCtlGetLargeButtonFont must not be used after this call.
void KQCtlResetLargeButtonFont(LPCWSTR codePage)
{
    ButtonDrawing& drawing = Drawing();
    if (drawing.ownFont && drawing.font)
        KQCtlDeleteFont(drawing.font);
    const std::wstring page = codePage ? std::wstring(codePage) : KQCtlUserAnsiCodePage();
    // Only code page 1252 gets a bold Tahoma made here. For another page, such as 1250, the
    // library's font is borrowed, and ownFont stays FALSE so that nobody deletes it.
    if (SameText(page, L"1252")) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        font.setWeight(QFont::Bold);
        font.setStyleStrategy(QFont::PreferAntialias);
        drawing.font = KQCtlCreateFont(font);
        drawing.ownFont = TRUE;
    } else {
        drawing.font = KQCtlGetFont();
        drawing.ownFont = FALSE;
    }
}

HFONT KQCtlGetLargeButtonFont()
{
    if (!Drawing().font)
        KQCtlResetLargeButtonFont(nullptr);
    return Drawing().font;
}

// Also FALSE before the first font is made; asking doesn't create one.
BOOL KQCtlLargeButtonFontIsOwn()
{
    return Drawing().font && Drawing().ownFont;
}

void KQCtlReleaseButtonDrawing()
{
    Drawing().Release();
}

// Measures without painting. An empty caption returns early with skin state and colour set, which
// is enough to draw the bare button.
KqButtonCaptionLayout KqLayoutButtonCaption(const QFont& font, const QString& caption, KqControlStyle style,
                                            const RECT& rect)
{
    const StyleLook look = LookOf(style);
    KqButtonCaptionLayout layout;
    layout.skinState = look.state;
    layout.colour = look.colour;
    if (caption.isEmpty())
        return layout;
    // The rectangle less the skin's borders, a pixel higher, less 2 more at
    // the sides; a pressed button's caption sinks a pixel.
    QRect text(QPoint(rect.left + 4 + 2, rect.top + 3 - 1), QPoint(rect.right - 4 - 2 - 1, rect.bottom - 3 - 1 - 1));
    if (look.down)
        text.translate(0, 1);
    // For a rectangle of 80 by 28 at the origin, the text runs from x 6 to 73 and y 2 to 23, ends
    // included, so 68 by 22 pixels. Pressed, y is 3 to 24.
    layout.textRect = text;
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    const QRect measured = metrics.boundingRect(text, Qt::AlignHCenter | Qt::TextWordWrap, caption);
    // The caption fits on one line. The first rectangle is then the full text rectangle, and
    // KqDrawButton recognises this case by that equality and centres the caption vertically.
    if (measured.height() <= lineHeight) {
        layout.lines = 1;
        layout.firstLine = caption;
        layout.first = text;
        return layout;
    }
    // The first line ends where word wrapping breaks it.
    QTextLayout lines(caption, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines.setTextOption(option);
    lines.beginLayout();
    QTextLine line = lines.createLine();
    // If no line can be laid out, the whole caption counts as the first line. Otherwise at least
    // one character is taken, so the first line isn't empty even in a very narrow button.
    int firstLength = caption.size();
    if (line.isValid()) {
        line.setLineWidth(text.width());
        firstLength = std::max(1, line.textLength());
    }
    lines.endLayout();
    layout.lines = 1;
    layout.firstLine = caption.left(firstLength).trimmed();
    layout.first = QRect(text.left(), text.top(), text.width(), lineHeight);
    int restStart = firstLength;
    // The spaces at the break belong to neither line; left in, they would push the centred second
    // line sideways.
    while (restStart < caption.size() && caption.at(restStart).isSpace())
        ++restStart;
    if (restStart < caption.size()) {
        layout.lines = 2;
        layout.rest = caption.mid(restStart);
        // The second line moves down by three pixels less than the line height to save room: a
        // height of 14 gives 11. The remainder is not split further here; the painter wraps it if
        // it is still too wide.
        layout.second = text.translated(0, lineHeight - 3);
    }
    return layout;
}

void KqDrawButton(QPainter* painter, LPCWSTR caption, KqButtonType type, KqControlStyle style, RECT* rect, RECT*)
{
    ButtonDrawing& drawing = Drawing();
    // Loaded before the arguments are checked, so even a call that draws nothing prepares the
    // skins.
    drawing.LoadSkins();
    if (!painter || !rect || (type != KQBUTTON_STANDARD && type != KQBUTTON_STANDARD2))
        return;
    const QString text = caption ? QString::fromWCharArray(caption) : QString();
    QFont font;
    if (!KQCtlGetFontOf(KQCtlGetLargeButtonFont(), font))
        font = painter->font();
    const KqButtonCaptionLayout layout = KqLayoutButtonCaption(font, text, style, *rect);
    drawing.toolbar->Draw(*painter, *rect, layout.skinState, 0);
    if (text.isEmpty())
        return;
    // Font, pen and background mode are the caller's; save and restore give them back unchanged.
    painter->save();
    painter->setFont(font);
    painter->setPen(KQToolbarColour(layout.colour));
    painter->setBackgroundMode(Qt::TransparentMode);
    if (layout.lines == 1 && layout.rest.isEmpty() && layout.first == layout.textRect) {
        painter->drawText(layout.first, Qt::AlignCenter | Qt::TextDontClip, layout.firstLine);
    } else {
        // These lines are aligned to the top of their rectangles, because the layout has already
        // placed them. Centring vertically would undo its offsets.
        painter->drawText(layout.first, Qt::AlignHCenter | Qt::TextWordWrap, layout.firstLine);
        if (layout.lines == 2)
            painter->drawText(layout.second, Qt::AlignHCenter | Qt::TextWordWrap, layout.rest);
    }
    painter->restore();
}

SIZE KqGetStandardButtonSize(KqButtonType type)
{
    ButtonDrawing& drawing = Drawing();
    drawing.LoadSkins();
    if (type != KQBUTTON_STANDARD && type != KQBUTTON_STANDARD2)
        return SIZE{0, 0};
    return drawing.toolbarSize;
}

// ---- CInplaceEdit ---------------------------------------------------------

namespace {

// The field of an in-place edit: it hands its keys, focus and presses to its edit.
class InplaceLineEdit : public QLineEdit {
public:
    InplaceLineEdit(CInplaceEdit* owner, QWidget* parent) : QLineEdit(parent), m_owner(owner) {}
    // Cuts the link to the edit. Afterwards the field behaves as a plain QLineEdit and no longer
    // calls an object that may be closing or destroyed.
    void Forget() { m_owner = nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // The closing keys are passed on as character codes and not given to QLineEdit, since the
        // edit is already closing when OnChar returns.
        if (m_owner && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            m_owner->OnChar(key == Qt::Key_Escape ? 27 : 13);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        if (m_owner)
            m_owner->OnKillFocus();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        QLineEdit::mousePressEvent(event);
        if (m_owner)
            m_owner->OnButtonDown(event->position().toPoint());
    }

private:
    CInplaceEdit* m_owner;
};

} // namespace

// Records its arguments; the field itself is made by DoModal. A null text counts as empty, and a
// maxLength of 0 or less means no limit.
CInplaceEdit::CInplaceEdit(HWND parent, const RECT* rect, LPCWSTR text, int maxLength)
    : m_text(text ? text : L""), m_nMaxLength(maxLength), m_hParent(parent)
{
    SetPosition(rect);
}

CInplaceEdit::~CInplaceEdit()
{
    if (m_pEdit) {
        // Must come before the delete: a field that loses focus while being destroyed would
        // otherwise call back into this half-destroyed object.
        static_cast<InplaceLineEdit*>(m_pEdit.data())->Forget();
        delete m_pEdit.data();
    }
}

void CInplaceEdit::SetPosition(const RECT* rect)
{
    if (rect)
        m_rect = *rect;
}

// Blocks until the field is gone and returns TRUE unless Escape cancelled it. FALSE also means
// that the parent handle has no widget, in which case nothing was shown.
BOOL CInplaceEdit::DoModal()
{
    QWidget* parent = KQCtlWidgetFromWindow(m_hParent);
    if (!parent)
        return FALSE;
    // The field is a plain edit: the framework must not turn it into one of its controls.
    KQCtlEnable(FALSE);
    auto* edit = new InplaceLineEdit(this, parent);
    KQCtlEnable(TRUE);
    m_pEdit = edit;
    m_bWindowGone = FALSE;
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(edit), EditId);
    edit->setFont(QFont());
    QFont font;
    if (KQCtlGetFontOf(KQCtlGetFont(), font))
        edit->setFont(font);
    // A RECT excludes its right and bottom edges, while a QRect built from two points includes
    // both, hence the - 1.
    edit->setGeometry(QRect(QPoint(m_rect.left, m_rect.top), QPoint(m_rect.right - 1, m_rect.bottom - 1)));
    edit->setText(QString::fromStdWString(m_text));
    edit->selectAll();
    // Set after the text, so Qt cuts an initial text that is longer than the limit.
    if (m_nMaxLength > 0)
        edit->setMaxLength(m_nMaxLength);
    edit->show();
    edit->setFocus();
    // With the mouse grabbed, presses outside the field reach it too, and OnButtonDown can take
    // them as the end of the edit.
    edit->grabMouse();

    m_bInModalLoop = TRUE;
    m_bCancelled = FALSE;
    QEventLoop loop;
    // Close uses deleteLater, so the loop ends when the field is really destroyed, not when it is
    // hidden.
    QObject::connect(edit, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!m_bWindowGone)
        loop.exec();
    m_bInModalLoop = FALSE;
    // Copied to a local first, because the object may delete itself on the next lines.
    const BOOL accepted = !m_bCancelled;
    if (m_bDeleteWhenClosed)
        delete this;
    return accepted;
}

void CInplaceEdit::Accept()
{
    // The text has to be read before Close gives up the field. Once the window is gone, m_text
    // keeps what it has.
    if (m_pEdit && !m_bWindowGone)
        m_text = m_pEdit->text().toStdWString();
    m_bCancelled = FALSE;
    Close();
}

void CInplaceEdit::Close()
{
    if (!m_pEdit || m_bWindowGone)
        return;
    auto* edit = static_cast<InplaceLineEdit*>(m_pEdit.data());
    // The order matters: hiding the field takes its focus, and a field still linked would report
    // that to OnKillFocus, which accepts. Escape would then end as an acceptance.
    edit->Forget();
    edit->releaseMouse();
    edit->hide();
    // Deferred, because Close is usually reached from one of the field's own event handlers.
    edit->deleteLater();
    // Has to be the last statement, since the call may delete this object.
    PostNcDestroy();
}

void CInplaceEdit::PostNcDestroy()
{
    m_bWindowGone = TRUE;
    // While DoModal is waiting, it still needs the members, so it does the deletion itself after
    // its loop.
    if (m_bDeleteWhenClosed && !m_bInModalLoop)
        delete this;
}

void CInplaceEdit::OnChar(int key)
{
    if (key == 27) {
        m_bCancelled = TRUE;
        Close();
    } else if (key == 13) {
        Accept();
    }
}

void CInplaceEdit::OnKillFocus()
{
    Accept();
}

// Unlike OnKillFocus, this closes without reading the field, so m_text keeps its earlier value.
// Without m_bCloseOnFocusLoss it does nothing.
void CInplaceEdit::OnCancelMode()
{
    if (m_bCloseOnFocusLoss)
        Close();
}

void CInplaceEdit::OnButtonDown(QPoint point)
{
    // The point is in the field's coordinates. A press inside it is ordinary editing; one outside
    // accepts the text.
    if (m_pEdit && !m_pEdit->rect().contains(point))
        Accept();
}
