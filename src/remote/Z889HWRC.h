// The remote-control receiver of the Z889 USB tuner: switches the
// receiver's AP type to 3 while the instance is attached, reads the last
// infrared code at every poll, and sends the host the command of each key.
#pragma once

#include <cstdint>

#include "remote/KelvHWRC.h"
#include "remote/RemoteKeys.h"

class IBdaExtHost;

class Z889HWRC final : public KelvHWRC {
public:
    // Built on the filter chosen at attach. Keys go to `host` (none when it
    // is null) with `module`, the plug-in's module handle; the host object
    // stays valid while the receiver polls.
    Z889HWRC(IUnknown* filter, IBdaExtHost* host, void* module);
    ~Z889HWRC() = default;

    HRESULT GetRemoteData() override;
    HRESULT SelectAP() override;
    HRESULT UnSelectAP() override;

private:
    friend class Z889HWRCProbe;  // tests look at the fields

    void SendKey(uint32_t address, uint32_t command);

    IBdaExtHost* const m_pHost;   // not owned
    void* const m_hModule;        // passed with every command
    // The AP type SelectAP read, written back by UnSelectAP. Until a type
    // has been read it is 3, the one value that is never written back.
    uint8_t m_PrevApType = 3;
    RemoteKeyState m_keys;
};
