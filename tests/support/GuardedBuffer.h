// A buffer that ends right at an inaccessible page, as a host's record may:
// any read or write behind its last byte faults.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testsupport {

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : m_size(size)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_pageSize = info.dwPageSize;
        m_dataPages = (size + m_pageSize - 1) / m_pageSize;
        if (m_dataPages == 0) m_dataPages = 1;
        m_base = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, (m_dataPages + 1) * m_pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(m_base + m_dataPages * m_pageSize, m_pageSize, PAGE_NOACCESS, &old);
        std::memset(m_base, 0, m_dataPages * m_pageSize);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { VirtualFree(m_base, 0, MEM_RELEASE); }

    uint8_t* Data() { return m_base + m_dataPages * m_pageSize - m_size; }
    size_t Size() const { return m_size; }
    template <class T>
    T* As() { return reinterpret_cast<T*>(Data()); }

private:
    size_t m_size;
    size_t m_pageSize = 0;
    size_t m_dataPages = 0;
    uint8_t* m_base = nullptr;
};

}  // namespace testsupport
