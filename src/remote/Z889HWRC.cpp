/*
 * Drives the receiver through the driver's property set. SelectAP saves the current AP type before
 * setting its own, GetRemoteData reads a record, passes it to m_keys and hands any resulting key
 * to SendKey, and UnSelectAP writes the saved type back. Each property is checked for support
 * before it is read or written, and a null property set makes all three calls return S_OK without
 * touching the driver.
 */
#include "remote/Z889HWRC.h"

#include <cstdio>

#include "BdaExt.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"

namespace {

// The driver's remote-control property set and the two properties used.
constexpr GUID PROPSETID_RemoteControl = {
    0xCBD57BB7, 0x22E9, 0x4A18, {0x9F, 0xBD, 0x2A, 0xCB, 0xCC, 0x3A, 0xE6, 0xB6}};
constexpr DWORD RC_PROP_AP_TYPE = 11;
constexpr DWORD RC_PROP_REMOTE_DATA = 44;
constexpr uint8_t kPolledApType = 3;

constexpr DWORD kSupportGet = 1;  // KSPROPERTY_SUPPORT_GET
constexpr DWORD kSupportSet = 2;  // KSPROPERTY_SUPPORT_SET

DWORD Support(IKsPropertySet* propertySet, DWORD property)
{
    // Starts at 0, so a query that fails without writing it counts as no support.
    DWORD support = 0;
    propertySet->QuerySupported(PROPSETID_RemoteControl, property, &support);
    return support;
}

void InvalidReadingDetail(const RemoteDataRecord& record)
{
    if (!IsInvalidReading(record)) return;
    DetailLine("remote invalid state=%u address=0x%02X%02X command=0x%02X check=0x%02X",
               static_cast<unsigned>(record.keyState), static_cast<unsigned>(record.addressHigh),
               static_cast<unsigned>(record.addressLow), static_cast<unsigned>(record.command),
               static_cast<unsigned>(record.commandCheck));
}

}  // namespace

Z889HWRC::Z889HWRC(IUnknown* filter, IBdaExtHost* host, void* module)
    : KelvHWRC(filter), m_pHost(host), m_hModule(module)
{
}

HRESULT Z889HWRC::SelectAP()
{
    DbgTrace("Z889HWRC::SelectAP +");
    HRESULT hr = S_OK;
    // -1 means nothing was read; 0 could be a real type.
    int read = -1;
    bool set = false;
    if (IKsPropertySet* propertySet = m_pKsPropertySet.Get()) {
        BYTE apType = 0;
        DWORD returned = 0;
        if (!(Support(propertySet, RC_PROP_AP_TYPE) & kSupportGet)) {
            DbgTrace("Z889HWRC::SelectAP Error: Get AP Type is not implemented");
            hr = E_NOTIMPL;
        } else if (FAILED(hr = propertySet->Get(PROPSETID_RemoteControl, RC_PROP_AP_TYPE, &apType, sizeof(apType),
                                                &apType, sizeof(apType), &returned))) {
            DbgTrace("Z889HWRC::SelectAP Error: Get AP Type failed");
        } else {
            // Saved before the set, so UnSelectAP writes this type back even when the set below
            // failed. A second SelectAP would save whatever the driver reports by then, which may
            // be the 3 set here.
            m_PrevApType = apType;
            read = apType;
            if (!(Support(propertySet, RC_PROP_AP_TYPE) & kSupportSet)) {
                DbgTrace("Z889HWRC::SelectAP Error: Set AP Type is not implemented");
                hr = E_NOTIMPL;
            } else {
                // Set even when the type read was 3 already.
                apType = kPolledApType;
                hr = propertySet->Set(PROPSETID_RemoteControl, RC_PROP_AP_TYPE, &apType, sizeof(apType), &apType,
                                      sizeof(apType));
                if (FAILED(hr)) DbgTrace("Z889HWRC::SelectAP Error: Set AP Type failed");
                set = SUCCEEDED(hr);
            }
        }
    }
    DbgTrace("Z889HWRC::SelectAP -");
    if (DetailOn()) {
        char readText[8] = "none";
        if (read >= 0) snprintf(readText, sizeof(readText), "%d", read);
        // The "3" is a literal and has to follow kPolledApType if that changes.
        DetailLine("remote aptype at=attach read=%s set=%s result=0x%08lX", readText, set ? "3" : "none",
                   DetailResult(hr));
    }
    return hr;
}

HRESULT Z889HWRC::UnSelectAP()
{
    DbgTrace("Z889HWRC::UnSelectAP +");
    HRESULT hr = S_OK;
    bool restored = false;
    // Also true when no type was ever read, as the field starts at 3. A saved type of 1 goes on to
    // be written back.
    if (m_PrevApType == kPolledApType) {
        DbgTrace("Z889HWRC::UnSelectAP Not need to restore previous AP.");
    } else if (IKsPropertySet* propertySet = m_pKsPropertySet.Get()) {
        if (!(Support(propertySet, RC_PROP_AP_TYPE) & kSupportSet)) {
            DbgTrace("Z889HWRC::UnSelectAP Error: Set AP Type is not implemented");
            hr = E_NOTIMPL;
        } else {
            hr = propertySet->Set(PROPSETID_RemoteControl, RC_PROP_AP_TYPE, &m_PrevApType, sizeof(m_PrevApType),
                                  &m_PrevApType, sizeof(m_PrevApType));
            if (FAILED(hr)) DbgTrace("Z889HWRC::UnSelectAP Error: Set AP Type failed");
            restored = SUCCEEDED(hr);
        }
    }
    DbgTrace("Z889HWRC::UnSelectAP -");
    if (DetailOn()) {
        char restoredText[8] = "none";
        if (restored) snprintf(restoredText, sizeof(restoredText), "%u", static_cast<unsigned>(m_PrevApType));
        DetailLine("remote aptype at=detach restored=%s result=0x%08lX", restoredText, DetailResult(hr));
    }
    return hr;
}

HRESULT Z889HWRC::GetRemoteData()
{
    DbgTrace("Z889HWRC::GetRemoteData +");
    // Done before any early exit, so a poll without a reading leaves no old key as the current
    // one.
    m_keys.ClearCurrent();
    HRESULT hr = S_OK;
    IKsPropertySet* propertySet = m_pKsPropertySet.Get();
    if (propertySet == nullptr) {
        hr = S_OK;
    } else if (!(Support(propertySet, RC_PROP_REMOTE_DATA) & kSupportGet)) {
        hr = E_NOTIMPL;
    } else {
        // Zeroed, so bytes the driver leaves unwritten read as key state 0, no key.
        RemoteDataRecord record = {};
        hr = propertySet->Get(PROPSETID_RemoteControl, RC_PROP_REMOTE_DATA, &record, sizeof(record), &record,
                              sizeof(record), nullptr);
        // A failed read skips Advance: K, failure, K counts as two K in a row, not as a release.
        if (FAILED(hr)) {
            DbgTrace("Z889HWRC::GetRemoteData Error: Can't get remote code");
        } else {
            // Advance sees an invalid reading as no key, so one in the middle of a press counts as
            // its release.
            if (DetailOn()) InvalidReadingDetail(record);
            const RemotePollOutcome outcome = m_keys.Advance(record);
            // The count comes from the outcome because Advance may already have reset m_RepeatCnt.
            DbgTrace("[0x%04x, 0x%02x], RepeatCnt = %d", m_keys.m_CurAddress, m_keys.m_CurCommand,
                     static_cast<int>(outcome.repeatCount));
            if (outcome.keyReleased) DbgTrace("Z889HWRC::GetRemoteData Key Released");
            // Advance never asks for both sends in one poll, since a sent release resets the
            // counter. After either send just locals are used, as the instance may be gone.
            if (outcome.releaseSent) {
                DbgTrace("Z889HWRC::GetRemoteData SendKey keyRelease");
                SendKey(outcome.sent.address, outcome.sent.command);
            }
            if (outcome.repeatSent) {
                DbgTrace("Z889HWRC::GetRemoteData SendKey repeat");
                SendKey(outcome.sent.address, outcome.sent.command);
            }
        }
    }
    DbgTrace("Z889HWRC::GetRemoteData -");
    return hr;
}

void Z889HWRC::SendKey(uint32_t address, uint32_t command)
{
    // Looked up before the host is tested, so an unmapped key is logged even with no host.
    const char* name = FindHostCommand(address, command);
    if (name == nullptr && DetailOn())
        DetailLine("remote no-command address=0x%04X command=0x%02X", static_cast<unsigned>(address),
                   static_cast<unsigned>(command));
    if (name == nullptr || m_pHost == nullptr) return;
    // The host may end the instance inside this call (KelvHWRC::Destroy): the
    // call is the poll's last use of the property set.
    m_pHost->SendCommand(name, m_hModule);
}
