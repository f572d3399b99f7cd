#include "ctrl/windowless_button.h"

#include <QPainter>

CWLKQButton::CWLKQButton(const CWLKQButton& other)
{
    *this = other;
}

CWLKQButton& CWLKQButton::operator=(const CWLKQButton& other)
{
    if (this == &other)
        return *this;
    m_hBitmap = other.m_hBitmap;
    m_hIcon = other.m_hIcon;
    m_rect = other.m_rect;
    m_flags = other.m_flags;
    m_savedFlags = other.m_savedFlags;
    m_bTracking = other.m_bTracking;
    m_bEnabled = other.m_bEnabled;
    m_pImages.reset();
    m_imageIds.clear();
    if (other.m_pImages)
        SetImageList(static_cast<int>(other.m_imageIds.size()), other.m_imageIds.data(),
                     other.m_hasRepeat ? &other.m_imageRepeat : nullptr, other.m_imageModule);
    return *this;
}

void CWLKQButton::SetWindowPos(int x, int y, int cx, int cy)
{
    m_rect = RECT{x, y, x + cx, y + cy};
}

void CWLKQButton::SetState(int state)
{
    if (state == 1)
        m_flags |= FlagPressed;
    else
        m_flags &= ~FlagPressed;
}

BOOL CWLKQButton::SetHover(int hover)
{
    if ((hover & 1) && !(m_flags & FlagHover)) {
        m_flags |= FlagHover;
        return TRUE;
    }
    if (hover == 0 && (m_flags & FlagHover)) {
        m_flags &= ~FlagHover;
        return TRUE;
    }
    return FALSE;
}

BOOL CWLKQButton::HitTest(POINT point) const
{
    return point.x >= m_rect.left && point.x < m_rect.right && point.y >= m_rect.top && point.y < m_rect.bottom;
}

BOOL CWLKQButton::SetImageList(int count, const int* ids, const RECT* repeat, HINSTANCE module)
{
    auto images = std::make_unique<CKqImageList>();
    if (count <= 0 || !ids || !images->Create(count, ids, repeat, module))
        return FALSE;
    m_pImages = std::move(images);
    m_imageIds.assign(ids, ids + count);
    m_hasRepeat = repeat != nullptr;
    m_imageRepeat = repeat ? *repeat : RECT{};
    m_imageModule = module;
    return TRUE;
}

BOOL CWLKQButton::GetImageSize(int index, SIZE* size) const
{
    if (!m_pImages || !size)
        return FALSE;
    m_pImages->GetSize(index, size);
    return TRUE;
}

BOOL CWLKQButton::GetImageRect(int index, RECT* rect) const
{
    if (!m_pImages || !rect)
        return FALSE;
    m_pImages->GetSize(index, rect);
    return TRUE;
}

void* CWLKQButton::OnSetImage(int type, void* handle)
{
    if (type == 0) {
        void* previous = m_hBitmap;
        m_hBitmap = static_cast<HBITMAP>(handle);
        m_hIcon = nullptr;
        return previous;
    }
    if (type == 1) {
        void* previous = m_hIcon;
        m_hIcon = static_cast<HICON>(handle);
        m_hBitmap = nullptr;
        return previous;
    }
    return nullptr;
}

BOOL CWLKQButton::OnLButtonDown(POINT)
{
    m_savedFlags = m_flags;
    m_bTracking = TRUE;
    m_flags ^= FlagPressed;
    m_flags &= ~FlagHover;
    return TRUE;
}

BOOL CWLKQButton::OnMouseMove(POINT point)
{
    if (!m_bTracking)
        return FALSE;
    const UINT before = m_flags;
    const UINT saved = m_savedFlags & FlagPressed;
    m_flags = (m_flags & ~FlagPressed) | (HitTest(point) ? saved ^ FlagPressed : saved);
    return m_flags != before;
}

BOOL CWLKQButton::OnLButtonUp(POINT point, BOOL* clicked)
{
    if (clicked)
        *clicked = FALSE;
    if (m_bTracking) {
        if (HitTest(point)) {
            m_flags = (m_flags & ~FlagPressed) | ((m_savedFlags & FlagPressed) ^ FlagPressed);
            if (clicked)
                *clicked = TRUE;
        } else {
            m_flags = m_savedFlags;
        }
        m_bTracking = FALSE;
    }
    return m_flags != m_savedFlags;
}

int CWLKQButton::ImageIndex() const
{
    if (!m_bEnabled)
        return ImageDisabled;
    return ((m_flags & FlagPressed) ? ImagePressed : 0) + ((m_flags & FlagHover) ? ImageHover : 0);
}

void CWLKQButton::DrawButton(QPainter& painter)
{
    if (m_pImages)
        m_pImages->Draw(painter, m_rect, ImageIndex(), KQIL_FILL);
}
