// Owns one kernel handle and closes it exactly once.
#pragma once

#include <windows.h>

#include <utility>

// Moving hands the handle over and leaves the source null, so two objects never close the same
// one.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const { return m_handle; }
    // Only null counts as empty, which fits CreateEventW, whose failure is null;
    // INVALID_HANDLE_VALUE tests true.
    explicit operator bool() const { return m_handle != nullptr; }

    // Gives the handle up without closing it.
    HANDLE Release() { return std::exchange(m_handle, nullptr); }

    // The handle given must not be the one already held, since the old one is closed before the
    // new is stored.
    void Reset(HANDLE handle = nullptr)
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};
