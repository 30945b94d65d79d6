// The Windows window: run_window, the window procedure with its input translation,
// the display requests, the clipboard, icons and dropped files.

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <encoding/utf8.hpp>
#include <tarnwick/window.hpp>

#include "lib.hpp"
#include "native/display.hpp"
#include "native/gl.hpp"
#include "native/keycodes.hpp"
#include "native/windows/libopengl32.hpp"
#include "native/windows/wgl.hpp"

namespace tarnwick {

namespace {

// The same style must be used to create a window and to compute its border. AdjustWindowRectEx
// adds the frame of the style it is given, so a mismatch would leave the client area at the wrong
// size.
constexpr DWORD RESIZABLE_STYLE = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
// Leaves out WS_THICKFRAME and WS_MAXIMIZEBOX, so the user can neither drag the border nor
// maximize.
constexpr DWORD FIXED_STYLE = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD POPUP_STYLE = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
constexpr DWORD EX_STYLE = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;

// ---- Text ----------------------------------------------------------------------------

std::wstring to_utf16(std::string_view text) {
    // MultiByteToWideChar fails when given a length of 0, so empty text is answered before the
    // call.
    if (text.empty()) return {};
    // This first call only counts the UTF-16 units and the second one writes them. Because the
    // length is explicit, no terminator is counted, and a caller that needs one inside the data
    // has to append it, as WindowsClipboard::set does.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

using encoding::append_utf8;

// UTF-16 to UTF-8, every unpaired surrogate becoming U+FFFD.
std::string from_utf16(const wchar_t* units, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = static_cast<std::uint16_t>(units[i]);
        // The i + 1 < count test keeps a high surrogate in the last position from reading past the
        // end; it then falls through to the replacement below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            std::uint32_t lo = static_cast<std::uint16_t>(units[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600. The extra ++i then skips the low half, which would otherwise be
                // emitted again as U+FFFD.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

// ---- Clipboard -------------------------------------------------------------------------

// CF_UNICODETEXT. The clipboard is opened for the window (opened for no window,
// SetClipboardData fails after EmptyClipboard).
class WindowsClipboard final : public Clipboard {
public:
    explicit WindowsClipboard(HWND owner) : owner_(owner) {}

    std::optional<std::string> get() override {
        // Once this succeeds, every return must go through CloseClipboard, since no other program
        // can open the clipboard while this one holds it.
        if (!OpenClipboard(owner_)) {
            std::fputs("Failed to open clipboard\n", stderr);
            return std::nullopt;
        }
        // Null also when the clipboard simply holds no text, so that case returns nullopt without
        // a message.
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        if (data == nullptr) {
            CloseClipboard();
            return std::nullopt;
        }
        auto* units = static_cast<const wchar_t*>(GlobalLock(data));
        if (units == nullptr) {
            CloseClipboard();
            return std::nullopt;
        }
        // GlobalSize counts bytes and may exceed the text, so it serves only as an upper bound:
        // the scan stops at the terminator, or at the end of the block if there is none.
        std::size_t max = GlobalSize(data) / 2;
        std::size_t len = 0;
        while (len < max && units[len] != 0) ++len;
        // The block belongs to the clipboard and may change once it is unlocked and closed, so the
        // units are copied first and converted afterwards.
        std::vector<wchar_t> copy(units, units + len);
        GlobalUnlock(data);
        CloseClipboard();
        return from_utf16(copy.data(), copy.size());
    }

    bool set(std::string_view text) override {
        // Conversion and allocation come before EmptyClipboard, so running out of memory leaves
        // the earlier clipboard content in place.
        std::wstring units = to_utf16(text);
        units.push_back(L'\0');
        if (!OpenClipboard(owner_)) {
            std::fputs("Failed to open clipboard\n", stderr);
            return false;
        }
        // SetClipboardData requires movable memory. The size is in bytes with the terminator
        // included: "hi" is three units, hence 6 bytes, and empty text still takes 2.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * 2);
        if (block == nullptr) {
            std::fputs("Failed to set clipboard: memory not allocated\n", stderr);
            CloseClipboard();
            return false;
        }
        void* dest = GlobalLock(block);
        std::memcpy(dest, units.data(), units.size() * 2);
        GlobalUnlock(block);
        // Emptying also makes owner_ the clipboard owner, which SetClipboardData depends on.
        EmptyClipboard();
        // On success the system owns the block and it must not be freed or written here again;
        // only a refused block is still ours.
        bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        if (!ok) GlobalFree(block);  // the clipboard did not take it
        CloseClipboard();
        return ok;
    }

private:
    HWND owner_;
};

// ---- The window record ---------------------------------------------------------------

struct WindowRecord {
    // Null until start() has returned. wnd_proc treats a record without a handler as fatal, so the
    // record is attached to the window only after this is set.
    std::unique_ptr<WindowEvents> event_handler;
    // Has to stay at this address while a GL context exists, because WglTarget and WglContextOwner
    // refer to it rather than copy it.
    Opengl32Module opengl;
    // Used by WM_SETCURSOR only while user_cursor is true; otherwise the arrow of the window class
    // applies.
    HCURSOR cursor = nullptr;
    // Hidden window whose DC carries the throwaway context used to look up the WGL extensions.
    HWND helper_window = nullptr;
    HDC helper_dc = nullptr;
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    int modal_timer_id = 0;  // its address identifies the modal timer
    // window_scale is what the display data reports as dpi_scale. mouse_scale multiplies the mouse
    // coordinates and raw motion from Windows before the event handler sees them.
    float content_scale = 1.0f, window_scale = 1.0f, mouse_scale = 1.0f;
    float mouse_x = 0.0f, mouse_y = 0.0f;
    // cursor_shown mirrors the last ShowCursor call, and minimized the last WM_SIZE, so that only
    // real changes are acted on. update_requested starts true so that the first pass of a blocking
    // loop draws a frame.
    bool fullscreen = false, high_dpi = false, window_resizable = true, cursor_grabbed = false, minimized = false,
         cursor_shown = true, user_cursor = false, update_requested = true;

    // An address inside the record is nonzero and unique in the process, so it cannot be mistaken
    // for another timer's id in WM_TIMER.
    UINT_PTR modal_timer() const { return reinterpret_cast<UINT_PTR>(&modal_timer_id); }
};

// Confines the cursor to the client area as it is now. The clip is a fixed screen rectangle that
// does not follow the window, so wnd_proc calls this again on WM_MOVE and WM_SIZE while the cursor
// is grabbed.
void clip_cursor_to_client(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT tl{client.left, client.top};
    POINT br{client.right, client.bottom};
    // GetClientRect answers in client coordinates with the origin at 0,0, but ClipCursor expects
    // screen coordinates, so both corners are converted.
    ClientToScreen(hwnd, &tl);
    ClientToScreen(hwnd, &br);
    RECT clip;
    SetRect(&clip, tl.x, tl.y, br.x, br.y);
    ClipCursor(&clip);
}

// Stores the outer window's position together with the client area's size. If a query fails, it
// stores position 0,0 or size 1 by 1 instead and returns false, so resize_after_measure sends no
// event.
bool update_window_size(WindowRecord& r) {
    RECT window{};
    if (!GetWindowRect(r.hwnd, &window)) {
        DisplayLock d = native_display();
        d->window_x = 0;
        d->window_y = 0;
        return false;
    }
    RECT client{};
    if (!GetClientRect(r.hwnd, &client)) {
        DisplayLock d = native_display();
        d->screen_width = 1;
        d->screen_height = 1;
        return false;
    }
    return store_window_measurement(window.left, window.top, client.right - client.left, client.bottom - client.top);
}

// The effective DPI of the monitor nearest to the screen point (1, 1) over 96.
float monitor_dpi_scale() {
    HMONITOR monitor = MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONEAREST);
    UINT dpi_x = 96, dpi_y = 96;
    // The result depends on the process's DPI awareness: without it Windows reports 96 and the
    // scale is 1. This is why run_window calls SetProcessDPIAware first.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) {
        fatal("GetDpiForMonitor failed");
    }
    // For example, a monitor set to 150% reports 144, which gives 1.5.
    return static_cast<float>(dpi_x) / 96.0f;
}

// With high DPI, both scales follow the monitor and mouse coordinates pass through unchanged,
// being device pixels already. Without it, window_scale keeps its earlier value, 1 at the call in
// run_window, so mouse_scale also comes out as 1.
float update_dpi_scale(WindowRecord& r, bool high_dpi) {
    r.high_dpi = high_dpi;
    if (high_dpi) {
        r.content_scale = monitor_dpi_scale();
        r.window_scale = r.content_scale;
        r.mouse_scale = 1.0f;
    } else {
        r.content_scale = 1.0f;
        r.mouse_scale = 1.0f / r.window_scale;
    }
    return r.window_scale;
}

// Called after each pass of the main loop and after each modal timer frame, so size changes reach
// the handler from here and not from WM_SIZE.
void resize_after_measure(WindowRecord& r) {
    if (update_window_size(r)) {
        auto [w, h] = screen_size();
        r.event_handler->resize_event(w, h);
    }
}

KeyMods key_mods() {
    // The top bit of GetKeyState means the key is down; the lowest bit is the toggle state and
    // must be ignored. The state is that of the message being handled, not of the keyboard at this
    // instant, so it matches the key event it is sent with.
    auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    return KeyMods{down(VK_SHIFT), down(VK_CONTROL), down(VK_MENU), down(VK_LWIN) || down(VK_RWIN)};
}

void record_dropped_files(HDROP drop) {
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    {
        DisplayLock d = native_display();
        for (UINT i = 0; i < count; ++i) {
            wchar_t buffer[260];
            UINT len = DragQueryFileW(drop, i, buffer, 260);
            if (len == 0) continue;
            std::filesystem::path path(std::wstring(buffer, len));
            // A path that cannot be read, such as a folder, is skipped before either list is
            // touched. Bytes and paths are pushed together, so the same index refers to the same
            // file in both.
            auto bytes = read_whole_file(path);
            if (!bytes) continue;
            d->dropped_file_bytes.push_back(std::move(*bytes));
            d->dropped_file_paths.push_back(path);
        }
    }
    // Frees the memory Windows allocated for the drop, so the handle must not be queried after
    // this.
    DragFinish(drop);
}

// Turns window messages into WindowEvents calls. The app window and the helper window share this
// procedure through their class; the record pointer in GWLP_USERDATA tells them apart. A case that
// breaks goes on to DefWindowProcW for the standard behaviour, while one that returns suppresses
// it.
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* r = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // True for the helper window, and for the app window both before run_window attaches the
    // record and after WindowOwner clears it. Messages sent during creation and destruction
    // therefore never reach the handler.
    if (r == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
    if (!r->event_handler) fatal("window procedure: no event handler");
    WindowEvents& h = *r->event_handler;
    switch (msg) {
        case WM_MOVE:
            if (r->cursor_grabbed) clip_cursor_to_client(hwnd);
            break;
        case WM_SIZE: {
            if (r->cursor_grabbed) clip_cursor_to_client(hwnd);
            bool minimized = wparam == SIZE_MINIMIZED;
            // WM_SIZE arrives for every size change, so the events are sent only when the
            // minimized state flips.
            if (minimized != r->minimized) {
                r->minimized = minimized;
                if (minimized) {
                    h.window_minimized_event();
                } else {
                    h.window_restored_event();
                }
            }
            break;
        }
        case WM_CLOSE:
            // Returning 0 keeps DefWindowProcW from destroying the window. If the handshake
            // agrees, PostQuitMessage makes the main loop end, and WindowOwner destroys the window
            // on the way out.
            if (quit_handshake(h)) PostQuitMessage(0);
            return 0;
        // Claims the background is already erased; otherwise the class's black brush would be
        // painted between frames and flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SETCURSOR:
            // Only the client area gets the chosen cursor, so borders keep their resize arrows.
            if (LOWORD(lparam) == HTCLIENT && r->user_cursor) {
                SetCursor(r->cursor);
                return 1;
            }
            break;
        case WM_INPUT: {
            // RAWINPUT has to be aligned to 8 bytes for 64-bit handles, which a plain byte array
            // would not guarantee.
            alignas(8) std::uint8_t buffer[sizeof(RAWINPUT) + 16];
            UINT size = sizeof(buffer);
            if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, buffer, &size,
                                sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1)) {
                fatal("failed to retrieve raw input data");
            }
            auto* raw = reinterpret_cast<RAWINPUT*>(buffer);
            if (raw->header.dwType == RIM_TYPEMOUSE) {
                float dx = static_cast<float>(raw->data.mouse.lLastX) * r->mouse_scale;
                float dy = static_cast<float>(raw->data.mouse.lLastY) * r->mouse_scale;
                if (raw->data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) {
                    auto [sw, sh] = screen_size();
                    dx = dx / 65535.0f * sw;
                    dy = dy / 65535.0f * sh;
                }
                h.raw_mouse_motion(dx, dy);
            }
            break;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            // Bits 16 to 23 hold the scancode and bit 24 marks an extended key, so the mask keeps
            // nine bits. Left Ctrl gives 0x01D and right Ctrl 0x11D, which lets the two map to
            // different key codes.
            auto sc = static_cast<std::uint32_t>((lparam >> 16) & 0x1FF);
            // Bit 30 is set when the key was already down, which marks an auto-repeat. The break
            // matters for WM_SYSKEYDOWN: DefWindowProcW turns Alt+F4 into a close request.
            h.key_down_event(scancode_to_keycode(sc), key_mods(), (lparam & (1 << 30)) != 0);
            break;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            auto sc = static_cast<std::uint32_t>((lparam >> 16) & 0x1FF);
            h.key_up_event(scancode_to_keycode(sc), key_mods());
            break;
        }
        case WM_CHAR: {
            auto c = static_cast<std::uint32_t>(wparam & 0xFFFFFFFF);
            if (c != 0 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF) {
                h.char_event(c, key_mods(), (lparam & (1 << 30)) != 0);
            }
            break;
        }
        case WM_SYSCOMMAND: {
            // Windows uses the low four bits of the command internally, so they are masked off
            // before comparing.
            WPARAM command = wparam & 0xFFF0;
            // Swallowing this stops a tap of Alt or F10 from entering the window menu, whose modal
            // loop would hold up the main loop.
            if (command == SC_KEYMENU) return 0;
            // While fullscreen, the screen saver and monitor power-off are refused.
            if ((command == SC_SCREENSAVE || command == SC_MONITORPOWER) && r->fullscreen) return 0;
            break;
        }
        case WM_TIMER:
            // During a move, a resize or an open menu, DefWindowProcW runs its own message loop
            // and DispatchMessageW does not return to run_window. This timer repeats the work of
            // one main loop pass, so the picture keeps updating meanwhile.
            if (wparam == r->modal_timer()) {
                h.update();
                h.draw();
                SwapBuffers(r->dc);
                resize_after_measure(*r);
            }
            break;
        case WM_MOUSEMOVE:
            // The coordinates are signed 16-bit values and can be negative, so 0xFFFB must become
            // -5 and not 65531. The scaled position is kept because the button cases below report
            // it instead of decoding their own.
            r->mouse_x = static_cast<float>(static_cast<short>(LOWORD(lparam))) * r->mouse_scale;
            r->mouse_y = static_cast<float>(static_cast<short>(HIWORD(lparam))) * r->mouse_scale;
            h.mouse_motion_event(r->mouse_x, r->mouse_y);
            break;
        case WM_LBUTTONDOWN: h.mouse_button_down_event(MouseButton::Left, r->mouse_x, r->mouse_y); break;
        case WM_LBUTTONUP: h.mouse_button_up_event(MouseButton::Left, r->mouse_x, r->mouse_y); break;
        case WM_MBUTTONDOWN: h.mouse_button_down_event(MouseButton::Middle, r->mouse_x, r->mouse_y); break;
        case WM_MBUTTONUP: h.mouse_button_up_event(MouseButton::Middle, r->mouse_x, r->mouse_y); break;
        case WM_RBUTTONDOWN: h.mouse_button_down_event(MouseButton::Right, r->mouse_x, r->mouse_y); break;
        case WM_RBUTTONUP: h.mouse_button_up_event(MouseButton::Right, r->mouse_x, r->mouse_y); break;
        case WM_MOUSEWHEEL:
            // The delta is signed and passed on in Windows units, where one notch is 120 and
            // turning toward the user is negative.
            h.mouse_wheel_event(0.0f, static_cast<float>(static_cast<short>(HIWORD(wparam))));
            break;
        case WM_MOUSEHWHEEL:
            h.mouse_wheel_event(static_cast<float>(static_cast<short>(HIWORD(wparam))), 0.0f);
            break;
        case WM_ENTERSIZEMOVE:
        // Asks for a frame about every 10 ms until the matching exit message kills the timer.
        case WM_ENTERMENULOOP: SetTimer(hwnd, r->modal_timer(), 10, nullptr); break;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP: KillTimer(hwnd, r->modal_timer()); break;
        case WM_DROPFILES: record_dropped_files(reinterpret_cast<HDROP>(wparam)); break;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// ---- Window creation and icons ---------------------------------------------------------

std::optional<HICON> create_icon_from_rgba(int width, int height, const std::uint8_t* rgba) {
    BITMAPV5HEADER bi{};
    bi.bV5Size = sizeof(BITMAPV5HEADER);
    bi.bV5Width = width;
    // A negative height makes the bitmap top-down, matching the row order of the source; a
    // positive one would turn the icon upside down.
    bi.bV5Height = -height;
    bi.bV5Planes = 1;
    bi.bV5BitCount = 32;
    bi.bV5Compression = BI_BITFIELDS;
    bi.bV5RedMask = 0x00FF0000;
    bi.bV5GreenMask = 0x0000FF00;
    bi.bV5BlueMask = 0x000000FF;
    bi.bV5AlphaMask = 0xFF000000;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return std::nullopt;
    if (bits == nullptr) fatal("assertion failed: !bits.is_null()");
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    if (mask == nullptr) {
        DeleteObject(color);
        return std::nullopt;
    }
    auto* dst = static_cast<std::uint8_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        // The masks above put blue in the lowest byte, so red and blue trade places: the RGBA
        // bytes 10, 20, 30, 255 are written as 30, 20, 10, 255.
        dst[i * 4 + 0] = rgba[i * 4 + 2];
        dst[i * 4 + 1] = rgba[i * 4 + 1];
        dst[i * 4 + 2] = rgba[i * 4 + 0];
        dst[i * 4 + 3] = rgba[i * 4 + 3];
    }
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(color);
    DeleteObject(mask);
    if (icon == nullptr) return std::nullopt;
    return icon;
}

void set_window_icon(HWND hwnd, const WindowIcon& icon) {
    // Compares pixel areas: a system icon of 64 by 64 reaches 4096 and takes the big image, while
    // 48 by 48 is 2304 and takes the 32-pixel one. Below, a small icon of 16 by 16 is exactly 256
    // and keeps the 16-pixel image, while 20 by 20 is 400 and takes the 32-pixel one.
    bool big64 = GetSystemMetrics(SM_CXICON) * GetSystemMetrics(SM_CYICON) >= 4096;
    bool small32 = GetSystemMetrics(SM_CXSMICON) * GetSystemMetrics(SM_CYSMICON) > 256;
    auto big = big64 ? create_icon_from_rgba(64, 64, icon.big.data()) : create_icon_from_rgba(32, 32, icon.medium.data());
    auto small = small32 ? create_icon_from_rgba(32, 32, icon.medium.data())
                         : create_icon_from_rgba(16, 16, icon.small.data());
    if (big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(*big));
    if (small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(*small));
}

// Registers the window class and opens the visible window, returning it with its DC. The width and
// height are for the client area and are replaced by the primary screen's size when fullscreen.
// Failures to create the window, get its DC or register raw input are fatal.
std::pair<HWND, HDC> create_window(const std::string& title, bool fullscreen, bool resizable, int width, int height) {
    WNDCLASSW wc{};
    // CS_OWNDC gives the window one private DC for its lifetime, so the pixel format and GL
    // context set on it stay valid and it can be kept in the record.
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = wnd_proc;
    wc.cbWndExtra = 8;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"TARNWICKAPP";
    RegisterClassW(&wc);

    DWORD style;
    if (fullscreen) {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        style = POPUP_STYLE;
    } else {
        style = resizable ? RESIZABLE_STYLE : FIXED_STYLE;
    }
    RECT rect{0, 0, width, height};
    // Grows the client rectangle by the frame. Its left and top usually turn negative, which is
    // why the size is taken as right - left and bottom - top.
    AdjustWindowRectEx(&rect, style, FALSE, EX_STYLE);
    std::wstring wtitle = to_utf16(title);
    HWND hwnd = CreateWindowExW(EX_STYLE, L"TARNWICKAPP", wtitle.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) fatal("assertion failed: !hwnd.is_null()");
    RAWINPUTDEVICE rid{};
    // Page 1, usage 2 is the HID code for a mouse. Without this registration no WM_INPUT arrives,
    // and raw_mouse_motion would never be called.
    rid.usUsagePage = 1;
    rid.usUsage = 2;
    if (RegisterRawInputDevices(&rid, 1, sizeof(rid)) != 1) fatal("Win32: failed to register for raw mouse input!");
    ShowWindow(hwnd, SW_SHOW);
    HDC dc = GetDC(hwnd);
    if (dc == nullptr) fatal("assertion failed: !dc.is_null()");
    DragAcceptFiles(hwnd, TRUE);
    return {hwnd, dc};
}

// ---- Requests -----------------------------------------------------------------------------

LPCWSTR system_cursor(CursorIcon icon) {
    switch (icon) {
        case CursorIcon::Default: return IDC_ARROW;
        case CursorIcon::Help: return IDC_HELP;
        case CursorIcon::Pointer: return IDC_HAND;
        case CursorIcon::Wait: return IDC_WAIT;
        case CursorIcon::Crosshair: return IDC_CROSS;
        case CursorIcon::Text: return IDC_IBEAM;
        case CursorIcon::Move: return IDC_SIZEALL;
        case CursorIcon::NotAllowed: return IDC_NO;
        case CursorIcon::EWResize: return IDC_SIZEWE;
        case CursorIcon::NSResize: return IDC_SIZENS;
        case CursorIcon::NESWResize: return IDC_SIZENESW;
        case CursorIcon::NWSEResize: return IDC_SIZENWSE;
    }
    // Reached only by a value outside the enumerators above.
    return IDC_ARROW;
}

// Carries out one queued request on the thread that runs the window. Calls such as SetWindowPos
// enter wnd_proc before they return, so the handler may be called from inside this function.
void process_request(WindowRecord& r, const DisplayRequest& req) {
    switch (req.kind) {
        case DisplayRequest::Kind::ScheduleUpdate: r.update_requested = true; break;
        case DisplayRequest::Kind::SetCursorGrab:
            r.cursor_grabbed = req.flag;
            if (req.flag) {
                clip_cursor_to_client(r.hwnd);
            } else {
                ClipCursor(nullptr);
            }
            break;
        case DisplayRequest::Kind::ShowMouse:
            // ShowCursor keeps a counter, so hiding twice would need showing twice. Calling it
            // only on a change keeps the counter in step with the flag.
            if (req.flag != r.cursor_shown) {
                r.cursor_shown = req.flag;
                ShowCursor(req.flag);
            }
            break;
        case DisplayRequest::Kind::SetMouseCursor:
            r.cursor = LoadCursorW(nullptr, system_cursor(req.icon));
            // Shows the cursor at once; WM_SETCURSOR then restores it whenever the mouse moves.
            // The default icon clears user_cursor and so hands the choice back to the window
            // class.
            SetCursor(r.cursor);
            r.user_cursor = req.icon != CursorIcon::Default;
            break;
        case DisplayRequest::Kind::SetWindowSize: {
            RECT client{};
            if (!GetClientRect(r.hwnd, &client)) client = RECT{};
            // Only the differences matter. With a client area of 800 by 600 and a request for 1024
            // by 768, this is {0, -168, 1024, 600}, which is 1024 wide and 768 high before the
            // frame is added.
            RECT rect{client.left, client.bottom - req.b, client.left + req.a, client.bottom};
            DWORD style = r.fullscreen ? POPUP_STYLE : (r.window_resizable ? RESIZABLE_STYLE : FIXED_STYLE);
            auto ex = static_cast<DWORD>(GetWindowLongA(r.hwnd, GWL_EXSTYLE));
            // If the frame cannot be computed, the requested size is used as the outer size.
            int w = req.a, h = req.b;
            if (AdjustWindowRectEx(&rect, style, FALSE, ex)) {
                w = rect.right - rect.left;
                h = rect.bottom - rect.top;
            }
            SetWindowPos(r.hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE);
            break;
        }
        case DisplayRequest::Kind::SetWindowPosition: {
            RECT client{};
            if (GetClientRect(r.hwnd, &client)) SetWindowPos(r.hwnd, nullptr, req.a, req.b, 0, 0, SWP_NOSIZE);
            break;
        }
        case DisplayRequest::Kind::SetFullscreen: {
            r.fullscreen = req.flag;
            SetWindowLongPtrA(r.hwnd, GWL_STYLE,
                              static_cast<LONG_PTR>(req.flag ? POPUP_STYLE
                                                             : (r.window_resizable ? RESIZABLE_STYLE : FIXED_STYLE)));
            int w, h;
            if (req.flag) {
                w = GetSystemMetrics(SM_CXSCREEN);
                h = GetSystemMetrics(SM_CYSCREEN);
            } else {
                // The display data is released at the end of this block, before SetWindowPos sends
                // messages that run the event handler.
                DisplayLock d = native_display();
                w = d->screen_width;
                h = d->screen_height;
            }
            // SWP_FRAMECHANGED is needed for the new style to take effect, because Windows caches
            // the frame.
            SetWindowPos(r.hwnd, nullptr, 0, 0, w, h, SWP_FRAMECHANGED);
            ShowWindow(r.hwnd, SW_SHOW);
            break;
        }
        case DisplayRequest::Kind::Unsupported: std::fputs("Not implemented for windows\n", stderr); break;
        case DisplayRequest::Kind::SetImeEnabled:
        case DisplayRequest::Kind::SetImeCursorArea: break;
    }
}

// ---- Owners --------------------------------------------------------------------------------

// The window: detached from its record and destroyed when it goes.
class WindowOwner {
public:
    explicit WindowOwner(HWND hwnd) : hwnd_(hwnd) {}
    WindowOwner(const WindowOwner&) = delete;
    WindowOwner& operator=(const WindowOwner&) = delete;
    ~WindowOwner() {
        // DestroyWindow sends messages to wnd_proc before it returns. Clearing the pointer first
        // sends them to DefWindowProcW, so none reaches the handler during teardown.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }

private:
    HWND hwnd_;
};

// A WGL context: made no longer current and deleted through opengl32.dll's functions
// (the module must outlive it).
class WglContextOwner {
public:
    WglContextOwner(const Opengl32Module& opengl, HGLRC context) : opengl_(opengl), context_(context) {}
    WglContextOwner(const WglContextOwner&) = delete;
    WglContextOwner& operator=(const WglContextOwner&) = delete;
    ~WglContextOwner() {
        // The context is released from the thread before it is deleted, while the window and its
        // DC still exist.
        opengl_.wglMakeCurrent(nullptr, nullptr);
        opengl_.wglDeleteContext(context_);
    }

private:
    const Opengl32Module& opengl_;
    HGLRC context_;
};

// Closes the request queue when the window goes: later requests are fatal.
class QueueClose {
public:
    explicit QueueClose(std::shared_ptr<RequestQueue> queue) : queue_(std::move(queue)) {}
    QueueClose(const QueueClose&) = delete;
    QueueClose& operator=(const QueueClose&) = delete;
    ~QueueClose() { queue_->close(); }

private:
    std::shared_ptr<RequestQueue> queue_;
};

}  // namespace

// Sets up the window, the display data and the GL context, then runs the message loop until
// quitting. The order is strict: create_window registers the class the helper window needs, the
// display data must be set before anything is measured into it, and the GL context must be current
// before start() runs, so the handler can use GL as it is built.
void run_window(const WindowConf& conf, std::function<std::unique_ptr<WindowEvents>()> start) {
    // Released in reverse order on every way out: the GL context, the window, the
    // request queue, then the record (opengl32.dll, then the event handler).
    auto record = std::make_unique<WindowRecord>();
    auto queue = std::make_shared<RequestQueue>();
    QueueClose queue_close(queue);

    // Must come before the monitor is queried and before any window exists, since Windows fixes
    // the awareness by then.
    if (conf.high_dpi) SetProcessDPIAware();
    // A high-DPI window's client area is the configured size in CSS pixels: the
    // configured size times the monitor's scale in device pixels.
    const float create_scale = conf.high_dpi ? monitor_dpi_scale() : 1.0f;
    auto [hwnd, dc] = create_window(conf.window_title, conf.fullscreen, conf.window_resizable,
                                    scaled_window_extent(conf.window_width, create_scale),
                                    scaled_window_extent(conf.window_height, create_scale));
    WindowOwner window(hwnd);
    if (conf.icon) set_window_icon(hwnd, *conf.icon);
    auto opengl = load_opengl32();
    if (!opengl) fatal("Failed to load opengl32.dll.");

    create_helper_window(record->helper_window, record->helper_dc);
    // Moved into its final place before the target and the context owner take its address.
    record->opengl = std::move(*opengl);
    record->hwnd = hwnd;
    record->dc = dc;
    record->window_resizable = conf.window_resizable;
    update_dpi_scale(*record, conf.high_dpi);

    NativeDisplayData data;
    data.request_sender = queue;
    data.clipboard = std::make_unique<WindowsClipboard>(hwnd);
    // The configured size stands in only until update_window_size measures the real client area
    // just below.
    data.screen_width = conf.window_width;
    data.screen_height = conf.window_height;
    data.dpi_scale = record->window_scale;
    data.blocking_event_loop = conf.blocking_event_loop;
    set_native_display(std::move(data));

    update_window_size(*record);
    WglTarget target{&record->opengl, record->helper_dc, record->dc};
    WglExtensions ext = load_wgl_extensions(target);
    WglContextOwner context(record->opengl,
                            create_gl_context(ext, target, conf.sample_count, conf.swap_interval.value_or(1)));
    load_gl_functions(record->opengl);

    record->event_handler.reset();
    record->event_handler = start();
    if (!record->event_handler) fatal("the start callback returned no event handler");
    // From here on, messages reach the handler. Attaching the record any earlier would make the
    // first message fatal in wnd_proc.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record.get()));

    bool polling = !conf.blocking_event_loop;
    for (;;) {
        // quit_ordered leaves at once, without asking the handler. quit_requested, checked at the
        // end of the pass, posts WM_CLOSE and so goes through quit_handshake.
        if (native_display()->quit_ordered) break;
        for (const DisplayRequest& r : queue->take_all()) process_request(*record, r);

        bool quit = false;
        MSG msg{};
        // With a frame due, the queue is drained without waiting. Otherwise GetMessageW sleeps
        // until one message arrives, so an idle blocking loop uses no processor time. A
        // ScheduleUpdate sent while that message is handled is taken at the top of the next pass,
        // which then draws.
        if (record->update_requested || polling) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // The quit is only noted, so this pass still finishes its frame and
                    // measurement before the loop ends.
                    quit = true;
                } else {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
        } else {
            GetMessageW(&msg, nullptr, 0, 0);
            if (msg.message == WM_QUIT) {
                quit = true;
            } else {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (record->update_requested || polling) {
            record->update_requested = false;
            record->event_handler->update();
            record->event_handler->draw();
            SwapBuffers(record->dc);
        }
        resize_after_measure(*record);
        if (native_display()->quit_requested) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        if (quit) break;
    }
}

}  // namespace tarnwick
