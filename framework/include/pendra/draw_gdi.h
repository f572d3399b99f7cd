// Draws an image onto a painting surface at a position through a 24-bit
// bottom-up bitmap that is kept and reused from one draw to the next; only the
// part inside the surface's clip box is converted and copied.
#pragma once

#include <kestral/maths_status.h>
#include <oskel/operations.h>
#include <platform/gdi_text.h>

#include <memory>

class QPainter;

// Codes left in the thread's last error when a call answers VEMT_STATUS_FAILED.
constexpr DWORD KQDRAWGDI_ERR_NO_DIB = 0x10001;
constexpr DWORD KQDRAWGDI_ERR_NO_DC = 0x10002;
constexpr DWORD KQDRAWGDI_ERR_NO_IMAGE = 0x1000B;
constexpr DWORD KQDRAWGDI_ERR_NO_PIXELS = 0x1000C;
constexpr DWORD KQDRAWGDI_ERR_FORMAT = 0x10034;

class KQDrawGDI {
public:
    KQDrawGDI();
    virtual ~KQDrawGDI();
    // A copy starts without a bitmap of its own.
    KQDrawGDI(const KQDrawGDI& other);
    KQDrawGDI& operator=(const KQDrawGDI& other);

    // Borrowed: the caller keeps the image and the surface alive while drawing.
    void SetInputImg(IKQImage* image) { m_pInputImg = image; }
    IKQImage* GetInputImg() const { return m_pInputImg; }
    void SetDC(QPainter* dc) { m_hDC = dc; }
    QPainter* GetDC() const { return m_hDC; }
    void SetPos(const qbILVector2l& pos) { m_pos = pos; }
    qbILVector2l GetPos() const { return m_pos; }

    vemtStatus Verify();
    // Without an image or a surface fails as Verify does.
    vemtStatus Execute();

    // (0, 0, width, height) of the bitmap kept for the next draw; empty when none.
    RECT GetDIBRect() const { return m_rcDIB; }

private:
    void Init();
    void Trash();
    vemtStatus AllocDIB(ULONG width, ULONG height);
    vemtStatus ImgToDIB(ULONG bitsPerPixel);
    static const wchar_t* GetClassNameW() { return m_szClassName; }

    static const wchar_t m_szClassName[];

    IKQImage* m_pInputImg = nullptr;
    qbILVector2l m_pos{0, 0};
    std::unique_ptr<BYTE[]> m_hDIB;
    BYTE* m_pDIBBits = nullptr;
    BITMAPINFO m_bmi{};
    QPainter* m_hDC = nullptr;
    RECT m_rcDIB{0, 0, 0, 0};
};
