// The menu class of the modules' user interfaces: an MFC-style menu that
// destroys the menu it holds when it goes.
#pragma once

#include <platform/menu.h>

class CKqMenu : public CMenu {
public:
    CKqMenu() = default;
    ~CKqMenu() override { DestroyMenu(); }
};
