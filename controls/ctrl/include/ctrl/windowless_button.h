// CWLKQButton, a two-state image button without a window of its own: a
// rectangle inside its owner's window. The owner hit-tests presses itself,
// forwards the mouse to the button and repaints it whenever a handler
// answers TRUE. A press is tracked like a real button's: the pressed state
// follows the pointer while the button is held and a release inside
// completes a click, which flips the state.
#pragma once

#include <wickel/image_list.h>

#include <platform/gdi.h>
#include <platform/gdi_text.h>

#include <memory>
#include <vector>

class QPainter;

class CWLKQButton {
public:
    // The state images, by index.
    enum { ImageNormal = 0, ImagePressed = 1, ImageHover = 2, ImagePressedHover = 3, ImageDisabled = 4 };
    static constexpr UINT FlagPressed = 0x1;
    static constexpr UINT FlagHover = 0x2;

    CWLKQButton() = default;
    // A copy has its own image list, made again from the same resources.
    CWLKQButton(const CWLKQButton& other);
    CWLKQButton& operator=(const CWLKQButton& other);
    ~CWLKQButton() = default;

    void SetWindowPos(int x, int y, int cx, int cy);
    const RECT& GetRect() const { return m_rect; }
    void Enable(BOOL enable) { m_bEnabled = enable; }
    BOOL IsEnabled() const { return m_bEnabled; }
    int GetState() const { return static_cast<int>(m_flags & FlagPressed); }
    // 1 presses; any other value releases.
    void SetState(int state);
    int GetHover() const { return static_cast<int>(m_flags & FlagHover); }
    // Bit 0 of `hover` sets the hover bit and 0 clears it; TRUE when it changed.
    BOOL SetHover(int hover);
    BOOL HitTest(POINT point) const;

    // FALSE, the old list kept, when the new one cannot be made.
    BOOL SetImageList(int count, const int* ids, const RECT* repeat, HINSTANCE module);
    BOOL GetImageSize(int index, SIZE* size) const;
    BOOL GetImageRect(int index, RECT* rect) const;
    // Type 0 a bitmap, 1 an icon: the previous one of that type; 0 for other types.
    void* OnSetImage(int type, void* handle);

    BOOL OnLButtonDown(POINT point);
    BOOL OnMouseMove(POINT point);
    BOOL OnLButtonUp(POINT point, BOOL* clicked);
    // The image of the current state; nothing before an image list is set.
    void DrawButton(QPainter& painter);
    // The image DrawButton draws now.
    int ImageIndex() const;

private:
    HBITMAP m_hBitmap = nullptr;
    HICON m_hIcon = nullptr;
    RECT m_rect{};
    UINT m_flags = 0;
    UINT m_savedFlags = 0;
    BOOL m_bTracking = FALSE;
    BOOL m_bEnabled = TRUE;
    std::unique_ptr<CKqImageList> m_pImages;
    // What the list was made from, so that a copy can make its own.
    std::vector<int> m_imageIds;
    RECT m_imageRepeat{};
    bool m_hasRepeat = false;
    HINSTANCE m_imageModule = nullptr;
};
