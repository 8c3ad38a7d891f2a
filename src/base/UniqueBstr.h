// Owns one BSTR and frees it exactly once.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

class UniqueBstr {
public:
    UniqueBstr() = default;
    explicit UniqueBstr(BSTR bstr) : m_bstr(bstr) {}
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.m_bstr, nullptr));
        return *this;
    }
    ~UniqueBstr() { Reset(); }

    BSTR Get() const { return m_bstr; }

    // Frees the string held unless it is the very one given.
    void Reset(BSTR bstr = nullptr)
    {
        if (m_bstr == bstr) return;
        if (m_bstr != nullptr) ::SysFreeString(m_bstr);
        m_bstr = bstr;
    }

private:
    BSTR m_bstr = nullptr;
};
