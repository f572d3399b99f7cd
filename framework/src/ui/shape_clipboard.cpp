#include <pendra/shape_clipboard.h>

#include <rask/path.h>
#include <rask/rask.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <new>

const char* const CKQShapeClipboard::s_MimeType = "application/x-ckqshapeclipboard";
std::uint16_t CKQShapeClipboard::s_ClipFormat = 0;

namespace {

std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void WriteU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

QClipboard* Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

CKQShapeClipboard::CKQShapeClipboard()
{
    if (s_ClipFormat == 0)
        s_ClipFormat = 1;
}

CKQShapeClipboard::CKQShapeClipboard(const CKQShapeClipboard&) : CKQShapeClipboard()
{
}

CKQShapeClipboard& CKQShapeClipboard::operator=(const CKQShapeClipboard&)
{
    return *this;
}

CKQShapeClipboard::~CKQShapeClipboard() = default;

std::vector<std::uint8_t> CKQShapeClipboard::Encode(const RaskShape2f& shape)
{
    const std::size_t n = shape.GetBufferSize();
    std::vector<std::uint8_t> bytes(4 + n);
    WriteU32(bytes.data(), static_cast<std::uint32_t>(n));
    shape.WriteToBuffer(bytes.data() + 4);
    return bytes;
}

RaskShape2f* CKQShapeClipboard::Decode(const void* data, std::size_t size)
{
    if (!data || size < 4)
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint32_t n = ReadU32(bytes);
    // The length field is trusted only as far as the data and the cap reach.
    if (n > kMaxShapeBytes || n > size - 4)
        return nullptr;
    const std::size_t field = RaskShape2f_GetBufferBodyLengthSize();
    if (n < field || field != 4)
        return nullptr;
    const std::uint32_t body = ReadU32(bytes + 4);
    if (body > n - field)
        return nullptr;
    RaskShape2f* shape = nullptr;
    if (!RaskShape2f_CreateFromBufferBody(bytes + 4 + field, body, &shape))
        return nullptr;
    return shape;
}

HRESULT CKQShapeClipboard::Copy(const RaskShape2f* shape)
{
    if (!shape)
        return E_FAIL;
    QClipboard* clipboard = Clipboard();
    if (!clipboard)
        return E_FAIL;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = Encode(*shape);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    auto* data = new (std::nothrow) QMimeData;
    if (!data)
        return E_OUTOFMEMORY;
    data->setData(QString::fromLatin1(s_MimeType),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    clipboard->setMimeData(data);
    return S_OK;
}

BOOL CKQShapeClipboard::IsClipboardDataAvailable()
{
    QClipboard* clipboard = Clipboard();
    if (!clipboard)
        return FALSE;
    const QMimeData* data = clipboard->mimeData();
    return data && data->hasFormat(QString::fromLatin1(s_MimeType)) ? TRUE : FALSE;
}

RaskShape2f* CKQShapeClipboard::Paste()
{
    if (!IsClipboardDataAvailable())
        return nullptr;
    const QByteArray bytes = Clipboard()->mimeData()->data(QString::fromLatin1(s_MimeType));
    return Decode(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
