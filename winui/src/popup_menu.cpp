#include "winui/popup_menu.h"

#include "winui/application.h"

namespace lnt::winui {

void PopupMenu::Add(std::wstring name, std::wstring caption, std::function<void()> onClick) {
    items_.push_back(Item{std::move(name), std::move(caption), std::move(onClick)});
    menu_.reset();
}

void PopupMenu::SetRightToLeft(bool rtl) {
    rtl_ = rtl;
    menu_.reset();
}

HMENU PopupMenu::Handle() {
    if (menu_) return menu_.get();
    menu_.reset(CreatePopupMenu());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        MENUITEMINFOW mi{};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_FTYPE | MIIM_ID;
        mi.wID = static_cast<UINT>(i + 1);  // 0 means "nothing chosen"
        mi.fType = rtl_ ? (MFT_RIGHTORDER | MFT_RIGHTJUSTIFY) : 0;
        if (items_[i].IsSeparator()) {
            mi.fType |= MFT_SEPARATOR;
        } else {
            mi.fMask |= MIIM_STRING;
            mi.dwTypeData = const_cast<wchar_t*>(items_[i].Caption.c_str());
        }
        InsertMenuItemW(menu_.get(), static_cast<UINT>(i), TRUE, &mi);
    }
    return menu_.get();
}

void PopupMenu::Popup(int x, int y) {
    HWND owner = App().UtilityWindow();
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
    flags |= rtl_ ? (TPM_RIGHTALIGN | TPM_LAYOUTRTL) : TPM_LEFTALIGN;
    // A menu opened for a notification icon closes on a click elsewhere only when its owner is
    // the foreground window, and needs a message afterwards to finish closing.
    SetForegroundWindow(owner);
    UINT chosen = static_cast<UINT>(TrackPopupMenu(Handle(), flags, x, y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (chosen > 0) Click(chosen - 1);
}

void PopupMenu::Click(std::size_t index) {
    if (index >= items_.size()) return;
    auto handler = items_[index].OnClick;
    if (handler) handler();
}

}  // namespace lnt::winui
