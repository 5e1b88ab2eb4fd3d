// A popup menu: items with captions ("-" makes a separator) and click handlers, optionally
// right-to-left, opened at a screen point. Thread: GUI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/unique_handle.h"

namespace lnt::winui {

class PopupMenu {
public:
    struct Item {
        std::wstring Name;
        std::wstring Caption;
        std::function<void()> OnClick;
        bool IsSeparator() const { return Caption == L"-"; }
    };

    PopupMenu() = default;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    void Add(std::wstring name, std::wstring caption, std::function<void()> onClick = {});
    std::size_t Count() const { return items_.size(); }
    const Item& operator[](std::size_t i) const { return items_.at(i); }

    // Right-to-left reading order and alignment of the items.
    void SetRightToLeft(bool rtl);
    bool RightToLeft() const { return rtl_; }
    // Whether a right click on the owner opens the menu by itself (kept for the owner to read).
    bool AutoPopup = true;

    // Opens the menu at (x, y) in screen coordinates and returns when it closes; the chosen
    // item's OnClick runs after the menu is gone.
    void Popup(int x, int y);
    // What choosing the item does.
    void Click(std::size_t index);

    // The menu as the system sees it (built on first use, rebuilt after a change).
    HMENU Handle();

private:
    std::vector<Item> items_;
    bool rtl_ = false;
    UniqueMenu menu_;
};

}  // namespace lnt::winui
