// Move-only owners for Win32 handles. Each handle kind names its empty values and how it is
// closed; copying an owner does not compile, and resetting one never clobbers GetLastError.
#pragma once

#ifndef _WIN32
#error "unique_handle.h is Windows-only"
#endif

#include <windows.h>
#include <utility>

namespace lnt {

// Traits supplies the Handle type, empty(), valid() and close(). The owner holds one handle and
// closes it through close() only when valid() accepts it.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle h) noexcept : h_(h) {}
    // Destruction goes through reset(), so an empty or invalid handle never reaches close().
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    // Takes other's handle and leaves other empty, so exactly one owner is left to close it.
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        // The incoming handle is stored before the one held so far is closed.
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const noexcept { return h_; }
    // For kernel handles, both null and INVALID_HANDLE_VALUE test false, so a failed CreateFile
    // result reads as empty.
    explicit operator bool() const noexcept { return Traits::valid(h_); }

    // Gives up ownership without closing; the caller becomes responsible for closing the returned
    // handle.
    Handle release() noexcept { return std::exchange(h_, Traits::empty()); }

    // Saving and restoring GetLastError around close lets a caller reset after a failing API and
    // still read that API's error.
    void reset(Handle h = Traits::empty()) noexcept {
        Handle old = std::exchange(h_, h);
        if (Traits::valid(old)) {
            DWORD saved = GetLastError();
            Traits::close(old);
            SetLastError(saved);
        }
    }

    // For out-parameters of APIs that create a handle: the old one is closed first.
    Handle* put() noexcept {
        // Closes whatever is held first, so the API writes into an empty slot and the earlier
        // handle does not leak.
        reset();
        return &h_;
    }

private:
    Handle h_ = Traits::empty();
};

// empty() is null, yet valid() also rejects INVALID_HANDLE_VALUE, so either failure value can be
// held without ever being closed.
struct KernelHandleTraits {  // CreateFile returns INVALID_HANDLE_VALUE, most others NULL
    using Handle = HANDLE;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) noexcept { CloseHandle(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { RegCloseKey(h); }
};

struct WindowTraits {
    using Handle = HWND;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    // DestroyWindow only works on the thread that created the window, so the owner must be reset
    // or destroyed on that thread.
    static void close(Handle h) noexcept { DestroyWindow(h); }
};

struct IconTraits {
    using Handle = HICON;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DestroyIcon(h); }
};

struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DeleteObject(h); }
};

struct MenuTraits {
    using Handle = HMENU;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { DestroyMenu(h); }
};

struct ModuleTraits {
    using Handle = HMODULE;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { FreeLibrary(h); }
};

struct LocalMemTraits {  // memory the system hands out with LocalAlloc (CryptProtectData, FormatMessage)
    using Handle = HLOCAL;
    static Handle empty() noexcept { return nullptr; }
    static bool valid(Handle h) noexcept { return h != nullptr; }
    static void close(Handle h) noexcept { LocalFree(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueRegKey = UniqueHandle<RegKeyTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueGdiObject = UniqueHandle<GdiObjectTraits>;
using UniqueMenu = UniqueHandle<MenuTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueLocalMem = UniqueHandle<LocalMemTraits>;

// A critical section that lives exactly as long as its owner; not copyable, not movable.
class CriticalSection {
public:
    // The section is initialized in the constructor and deleted in the destructor, so it can be
    // locked for exactly the owner's lifetime.
    CriticalSection() noexcept { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() noexcept { EnterCriticalSection(&cs_); }
    void unlock() noexcept { LeaveCriticalSection(&cs_); }
    // Exposes the raw section for APIs that take a CRITICAL_SECTION pointer; the pointer is only
    // good while this object lives.
    CRITICAL_SECTION* native() noexcept { return &cs_; }

private:
    CRITICAL_SECTION cs_;
};

class CritSecLock {
public:
    // Enters in the constructor and leaves in the destructor, so every return path out of the
    // scope unlocks. The referenced section must outlive this lock.
    explicit CritSecLock(CriticalSection& cs) noexcept : cs_(cs) { cs_.lock(); }
    ~CritSecLock() { cs_.unlock(); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

private:
    // Held by reference; the lock never owns or copies the section.
    CriticalSection& cs_;
};

}  // namespace lnt
