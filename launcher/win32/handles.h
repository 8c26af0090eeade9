// Small owners for the Win32 handles the backend holds, so that nothing is freed by hand and nothing
// leaks on an early return or an exception.
#pragma once

#include <windows.h>

#include <utility>

namespace korvane::win32 {

// Owns a handle and releases it with Close when it goes. Invalid is the value that means "none".
template <class Handle, auto Close, Handle Invalid = Handle{}> class Unique {
public:
    Unique() = default;
    explicit Unique(Handle handle) : handle_(handle) {}
    Unique(Unique&& other) noexcept : handle_(std::exchange(other.handle_, Invalid)) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, Invalid));
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Invalid; }
    void reset(Handle handle = Invalid) {
        if (handle_ != Invalid) Close(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = Invalid;
};

inline void closeHandle(HANDLE handle) {
    ::CloseHandle(handle);
}
inline void deleteObject(HGDIOBJ object) {
    ::DeleteObject(object);
}

using UniqueHandle = Unique<HANDLE, closeHandle>;
using UniqueFont = Unique<HFONT, deleteObject>;
using UniqueBrush = Unique<HBRUSH, deleteObject>;

// Selects an object into a DC for a scope and puts the previous one back.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() { ::SelectObject(dc_, previous_); }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace korvane::win32
