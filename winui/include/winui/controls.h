// Standard controls over raw Win32 child windows: label, button, edit, combo box, check box,
// group box, spin edit (edit + up-down), bevel and a stretching picture control.
//
// A control needs only its parent window. Its events arrive through the parent: whichever
// window procedure owns the parent passes WM_COMMAND and WM_CTLCOLOR* to RouteToControl,
// which finds the control behind the child window and lets it answer (a group box does this
// for the controls inside it).
// All of this runs on the GUI thread. Children are destroyed with their parent window; the
// control objects must live as long as their windows (the forms own both).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/unique_handle.h"

namespace lnt::winui {

// A 24-bit picture as a bottom-up DIB: rows of blue, green, red bytes, each padded to 4 bytes,
// the bottom row first.
struct Picture24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;

    static size_t StrideFor(int w) { return (static_cast<size_t>(w) * 3 + 3) & ~size_t{3}; }
    void Resize(int w, int h) {
        width = w;
        height = h;
        bits.assign(StrideFor(w) * static_cast<size_t>(h), 0);
    }
    uint8_t* TopRow(int y) { return bits.data() + StrideFor(width) * static_cast<size_t>(height - 1 - y); }
    const uint8_t* TopRow(int y) const {
        return bits.data() + StrideFor(width) * static_cast<size_t>(height - 1 - y);
    }
};

// Lets the control behind `msg`'s child window answer it. Returns true with *result set when
// the message was taken.
bool RouteToControl(HWND parent, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

// RouteToControl for a form that binds no button to Enter or Escape: those keys reach it as
// IDOK/IDCANCEL commands without a sending control, and are swallowed here.
bool RouteFormControls(HWND form, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

// Registers the window classes of this layer and initialises the common controls (idempotent).
void InitControls();

class Control {
public:
    Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    HWND Handle() const { return hwnd_; }
    void SetEnabled(bool on);
    bool Enabled() const;
    void SetVisible(bool on);
    bool Visible() const;
    std::wstring Text() const;
    void SetText(const std::wstring& text);
    void SetFont(HFONT font);
    void SetFocus();
    // Position relative to the parent's client area.
    RECT Bounds() const;

protected:
    // Creates the child window, tab-ordered after the parent's earlier children.
    void CreateChild(HWND parent, const wchar_t* cls, DWORD style, DWORD ex_style, const std::wstring& text,
                     int x, int y, int w, int h);

    friend bool RouteToControl(HWND, UINT, WPARAM, LPARAM, LRESULT*);
    virtual void OnCommand(WORD /*code*/) {}
    virtual HBRUSH OnCtlColor(HDC /*dc*/) { return nullptr; }

    HWND hwnd_ = nullptr;
};

class Label : public Control {
public:
    enum class Align { Left, Centre };
    // A label sizes itself to its text unless it is given a size (w, h > 0).
    void Create(HWND parent, const std::wstring& text, int x, int y, HFONT font, int w = 0, int h = 0,
                Align align = Align::Left);
    // Opaque colours; without them the label takes its parent's look.
    void SetColours(COLORREF text, COLORREF back);

private:
    HBRUSH OnCtlColor(HDC dc) override;
    bool custom_colours_ = false;
    COLORREF text_ = 0, back_ = 0;
    UniqueGdiObject brush_;
};

class Button : public Control {
public:
    // A plain push button: never the default button, so Enter does not press it.
    void Create(HWND parent, const std::wstring& text, int x, int y, int w, int h, HFONT font);
    std::function<void()> OnClick;

private:
    void OnCommand(WORD code) override;
};

class CheckBox : public Control {
public:
    void Create(HWND parent, const std::wstring& text, int x, int y, int w, int h, HFONT font);
    bool Checked() const;
    void SetChecked(bool on);
    std::function<void()> OnClick;

private:
    void OnCommand(WORD code) override;
};

class Edit : public Control {
public:
    void Create(HWND parent, int x, int y, int w, int h, HFONT font, bool password = false);

protected:
    void OnCommand(WORD code) override;
    virtual void OnKillFocus() {}
};

// A drop-down list without free text.
class ComboBox : public Control {
public:
    void Create(HWND parent, int x, int y, int w, HFONT font, int drop_height = 200);
    void AddItem(const std::wstring& text);
    int Count() const;
    int ItemIndex() const;  // -1: nothing selected
    void SetItemIndex(int index);
    std::wstring Item(int index) const;
    // Selects the entry equal to `text` ignoring letter case, or nothing when there is none.
    void SelectText(const std::wstring& text);
    // Fires on every pick by the user, also of the entry that was already selected.
    std::function<void()> OnChange;

private:
    void OnCommand(WORD code) override;
};

class GroupBox : public Control {
public:
    // The group box is the parent of the controls inside it; it hands their events on.
    void Create(HWND parent, const std::wstring& text, int x, int y, int w, int h, HFONT font);
};

// An edit with an up-down control at its right; the pair together takes the given rectangle.
class SpinEdit : public Edit {
public:
    void Create(HWND parent, int x, int y, int w, int h, HFONT font, int min, int max);
    int Value() const;          // the text read by SpinValueFromText
    void SetValue(long long v); // clamped into [min, max]
    HWND UpDown() const { return updown_; }

private:
    void OnKillFocus() override;
    HWND updown_ = nullptr;
    int min_ = 0, max_ = 0;
};

// A control that paints itself (bevel, image).
class PaintControl : public Control {
public:
    virtual void Paint(HDC dc, const RECT& client) = 0;

protected:
    void CreatePainted(HWND parent, int x, int y, int w, int h);
};

class Bevel : public PaintControl {
public:
    enum class Shape { Box, BottomLine };
    void Create(HWND parent, int x, int y, int w, int h, Shape shape);
    void Paint(HDC dc, const RECT& client) override;

private:
    Shape shape_ = Shape::Box;
};

// Shows a 24-bit picture, either stretched to the control (a reduced picture is averaged, so
// it keeps its detail instead of losing rows) or at its own size.
class Image : public PaintControl {
public:
    void Create(HWND parent, int x, int y, int w, int h, bool stretch);
    // Copies the picture (bottom-up rows of StrideFor(width) bytes); an auto-sized
    // (non-stretching) image takes the picture's size. A picture of the same size reuses the
    // memory of the last one.
    void SetPicture(int width, int height, const uint8_t* bits);
    void SetPicture(const Picture24& picture) { SetPicture(picture.width, picture.height, picture.bits.data()); }
    const Picture24& Picture() const { return picture_; }
    void Paint(HDC dc, const RECT& client) override;

private:
    Picture24 picture_;
    Picture24 reduced_;  // the last reduced copy painted, kept to avoid an allocation per frame
    bool stretch_ = false;
};

// Loads a 24-bit bitmap resource of `module` into a picture; false when there is none.
bool LoadBitmapResource(HMODULE module, const wchar_t* name, Picture24* out);

}  // namespace lnt::winui
