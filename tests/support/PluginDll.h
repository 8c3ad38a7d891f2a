// The shipped DLL, loaded as a host loads it: LoadLibrary and GetProcAddress
// by the undecorated export names.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "BdaExt.h"
#include "support/GuardedBuffer.h"

namespace testsupport {

class PluginDll {
public:
    PluginDll();
    PluginDll(const PluginDll&) = delete;
    PluginDll& operator=(const PluginDll&) = delete;
    ~PluginDll();

    HMODULE Module() const { return m_module; }
    PFN_BdaExt_CreateInstanceParams Create = nullptr;
    PFN_BdaExt_DestroyInstance Destroy = nullptr;
    PFN_BdaExt_GetOfflineInfo GetOfflineInfo = nullptr;

private:
    void* Export(const char* name) const;

    HMODULE m_module = nullptr;
};

// The full path of the DLL beside the running test program.
std::wstring PluginDllPath();

// A creation record with its INI path inline, in a buffer that ends right
// behind the path's NUL, at an inaccessible page.
class CreateParams {
public:
    CreateParams(IBdaExtHost* host, IFilterGraph* graph, IBaseFilter* tuner, const std::wstring& iniPath = L"");
    const BdaExtCreateParams* Get() const { return m_buffer->As<const BdaExtCreateParams>(); }

private:
    std::unique_ptr<GuardedBuffer> m_buffer;
};

}  // namespace testsupport
