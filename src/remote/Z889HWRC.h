// The remote-control receiver of the Z889 USB tuner: switches the
// receiver's AP type to 3 while the instance is attached, reads the last
// infrared code at every poll, and sends the host the command of each key.
#pragma once

#include <cstdint>

#include "remote/KelvHWRC.h"
#include "remote/RemoteKeys.h"

class CKelvoraBdaExt;

class Z889HWRC final : public KelvHWRC {
public:
    // Built on the owner's launch filter; the owner outlives the object.
    explicit Z889HWRC(CKelvoraBdaExt* owner);
    ~Z889HWRC() = default;

    HRESULT GetRemoteData() override;
    HRESULT SelectAP() override;
    HRESULT UnSelectAP() override;

private:
    friend class Z889HWRCProbe;  // tests look at the fields

    void SendKey(uint32_t address, uint32_t command);

    CKelvoraBdaExt* m_pOwner;     // not owned
    // The AP type SelectAP read, written back by UnSelectAP. Until a type
    // has been read it is 3, the one value that is never written back.
    uint8_t m_PrevApType = 3;
    RemoteKeyState m_keys;
};
