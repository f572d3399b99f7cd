#include <quaymark/burnin_group.h>

#include <oskel/oskel.h>
#include <pendra/image_dc.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Quaymark {

namespace {

const std::wstring kTextFallbackFace = L"Courier New";
// Faces that stand in for the fallback where it is not installed.
const QStringList kTextFallbackSubstitutes = {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
constexpr int kTextDefaultCharacterHeight = 20;
constexpr int kTextFaceMaxChars = 31;

bool IsInstalledFamily(const QString& face)
{
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.begin(), families.end(),
                       [&](const QString& family) { return family.compare(face, Qt::CaseInsensitive) == 0; });
}

// A bold, antialiased font of the face, whose line height is `height` pixels
// when positive, else whose characters are 20 pixels high.
QFont MakeBurnInFont(const std::wstring& fontName, int height)
{
    std::wstring face = fontName.empty() ? kTextFallbackFace : fontName;
    face = face.substr(0, kTextFaceMaxChars);
    QString qface = QString::fromStdWString(face);
    if (!IsInstalledFamily(qface))
        qface = QString::fromStdWString(kTextFallbackFace);
    QFont font;
    font.setFamilies(QStringList{qface} + kTextFallbackSubstitutes);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (height > 0) {
        // The height names the whole line, so shrink the character size until
        // a line of the font takes that many pixels.
        font.setPixelSize(height);
        const int lineHeight = QFontMetrics(font).height();
        if (lineHeight > 0 && lineHeight != height)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(double(height) * height / lineHeight))));
    } else {
        font.setPixelSize(kTextDefaultCharacterHeight);
    }
    return font;
}

// Puts the previous font back into the measuring context on every way out.
class SelectedFont {
public:
    SelectedFont(CKQImageDC& dc, const QFont& font) : m_dc(dc), m_previous(dc.SelectFont(font)) {}
    ~SelectedFont() { m_dc.SelectFont(m_previous); }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    CKQImageDC& m_dc;
    QFont m_previous;
};

} // namespace

long CBurnInGroup::CreateTextImg(unsigned int /*frameOffset*/, CKQImageDC& measuring,
                                 std::map<QZKeyword::QZKeywordID, std::wstring>& values, int luminance,
                                 IKQImage** image, RECT& rect)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    const QFont font = MakeBurnInFont(m_fontName, m_fontHeight);
    const SelectedFont selected(measuring, font);

    std::wstring text;
    std::wstring line;
    bool lineStart = true;
    int lineCount = 1;
    LONG widest = 0;
    LONG lineHeight = 0;
    for (const QZKeyword& keyword : m_keywords) {
        const std::wstring& value = values[keyword.GetID()];
        if (keyword.GetID() == QZKeyword::KW_SKIP) {
            text += line + value;
            line.clear();
            ++lineCount;
            lineStart = true;
        } else {
            line += lineStart ? value : L" " + m_separator + L" " + value;
            lineStart = false;
        }
        const SIZE extent = measuring.GetTextExtent(line);
        if (extent.cx > widest) {
            widest = extent.cx;
            lineHeight = extent.cy;
        }
    }
    text += line;
    const LONG blockHeight = lineCount * lineHeight;
    if (blockHeight <= 0)
        return E_FAIL;

    const SIZE frame = measuring.GetSize();
    LONG x = static_cast<LONG>(static_cast<long long>(m_percentX) * frame.cx / 100);
    LONG y = static_cast<LONG>(static_cast<long long>(m_percentY) * frame.cy / 100);
    UINT format = DT_NOCLIP | DT_NOPREFIX;
    switch (m_justifyH) {
    case BI_JUSTIFY_CENTER:
        x -= widest / 2;
        format |= DT_CENTER;
        break;
    case BI_JUSTIFY_RIGHT:
        x -= widest;
        format |= DT_RIGHT;
        break;
    default: format |= DT_LEFT; break;
    }
    switch (m_justifyV) {
    case BI_JUSTIFY_MIDDLE:
        y -= blockHeight / 2;
        format |= DT_VCENTER;
        break;
    case BI_JUSTIFY_BOTTOM:
        y -= blockHeight;
        format |= DT_BOTTOM;
        break;
    default: format |= DT_TOP; break;
    }
    // 4:2:2 pictures pair their pixels: an even width at an even column keeps
    // the boxes from sharing chroma with the picture beside them.
    if (widest % 2 != 0)
        ++widest;
    if (x % 2 != 0)
        --x;
    rect = RECT{x, y, x + widest, y + blockHeight};

    IKQImage* created = nullptr;
    const HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, widest, blockHeight, MFIF_RGBA_RAW_32, 0,
                                               reinterpret_cast<void**>(&created));
    if (FAILED(hr) || !created)
        return FAILED(hr) ? hr : E_FAIL;
    HRESULT result = E_FAIL;
    {
        CKQImageDC dc(created);
        // The image of this size was had: a surface of it that could not be is memory that ran out.
        if (!dc.GetSafeHdc()) {
            dc.ResetImage();
            created->Release();
            return E_OUTOFMEMORY;
        }
        // Cleared whatever the width: short lines leave parts of the block
        // outside their boxes, which must not show the allocation's leftovers.
        dc.FillSolidRect(RECT{0, 0, widest, blockHeight}, RGB(0, 0, 0));
        const BYTE grey = static_cast<BYTE>((luminance * 255 / 100) & 0xFF);
        dc.SetTextColor(RGB(grey, grey, grey));
        dc.SetBkColor(RGB(0, 0, 0));
        dc.SetBkMode(OPAQUE);
        dc.SelectFont(font);
        RECT box{0, 0, widest, blockHeight};
        dc.DrawText(text, box, format);
        result = dc.CopyDCToImage(created, 0, 0, 0);
        dc.ResetImage();
    }
    if (FAILED(result)) {
        created->Release();
        return result;
    }
    *image = created;
    return result;
}

HRESULT CBurnInGroup::LoadFace(CKQImageDC& measuring) const
{
    const QFont font = MakeBurnInFont(m_fontName, m_fontHeight);
    const SelectedFont selected(measuring, font);
    std::wstring printable;
    for (wchar_t c = L' '; c < 0x7F; ++c)
        printable += c;
    const SIZE extent = measuring.GetTextExtent(printable);
    if (extent.cx <= 0 || extent.cy <= 0)
        return E_FAIL;
    // Glyphs past a few dozen pixels are drawn from their outlines, not kept: a
    // part of the line is surface enough for those that are.
    CKQImageDC dc(SIZE{std::min<LONG>(extent.cx, 2048), std::min<LONG>(extent.cy, 256)});
    if (!dc.GetSafeHdc())
        return E_OUTOFMEMORY;
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetBkMode(OPAQUE);
    dc.SelectFont(font);
    RECT box{0, 0, dc.GetSize().cx, dc.GetSize().cy};
    dc.DrawText(printable, box, DT_NOPREFIX | DT_LEFT | DT_TOP);
    return S_OK;
}

} // namespace Quaymark
