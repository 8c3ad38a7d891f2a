// Raw DiSEqC messages to satellite equipment, through the tuner's BDA
// DiSEqC interface. Nothing is read back; the driver's answers are not
// looked at, so an accepted request is not proof that it reached the dish.
#include <cstring>

#include "core/KelvoraBdaExt.h"
#include "diag/DbgTrace.h"
#include "diag/DetailLog.h"
#include "diseqc/DiseqcPacking.h"

namespace {

constexpr int32_t kDiseqTypeEnabled = 5;

// Request identifiers are shared by every instance of the process and never
// reset; the counter wraps at 2^32.
volatile LONG g_ulDiseqRequestId = 0;

ULONG TakeDiseqRequestId()
{
    return static_cast<ULONG>(InterlockedExchangeAdd(&g_ulDiseqRequestId, 1));
}

// The message as the driver got it, written once the request's lock is free.
void DiseqcDetail(const BYTE* bytes, int32_t length, bool sent, ULONG requestId, const BdaExtDiseqCommand* command,
                  HRESULT result)
{
    char hex[2 * kMaxDiseqCommandLength + 1];
    diag::HexBytes(bytes, static_cast<size_t>(length), hex, sizeof(hex));
    if (sent)
        DetailLine("diseqc sent request=%lu length=%d bytes=%s enable=%d repeats=%lu result=0x%08lX",
                   static_cast<unsigned long>(requestId), static_cast<int>(length), hex,
                   command->m_DiseqType == kDiseqTypeEnabled ? 1 : 0, static_cast<unsigned long>(command->m_Repeat),
                   DetailResult(result));
    else
        DetailLine("diseqc not-sent length=%d bytes=%s reason=no-interface", static_cast<int>(length), hex);
}

}  // namespace

bool CKelvoraBdaExt::DoDiseqCommand(BdaExtDiseqCommand* command)
{
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand +");
    if (command == nullptr) {
        DbgTrace("CKelvoraBdaExt::DoDiseqCommand Error: NULL pointer detected!");
        return false;
    }
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand m_Repeat = %d", static_cast<int>(command->m_Repeat));
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand m_Delay = %d", static_cast<int>(command->m_Delay));
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand m_ulRange = %d", static_cast<int>(command->m_ulRange));
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand m_DiseqType = %d", command->m_DiseqType);
    const int32_t length = command->RawCommandLength;
    DbgTrace("CKelvoraBdaExt::DoDiseqCommand RawCommandLength = %d", length);

    if (length <= 0) return false;
    if (length > kMaxDiseqCommandLength) {
        DbgTrace("CKelvoraBdaExt::DoDiseqCommand Error: command is too long");
        return false;
    }
    if (!m_pFrequencyFilter) return false;

    BYTE bytes[8] = {};
    std::memcpy(bytes, command->RawCommand, static_cast<size_t>(length));
    command->m_ulRange = PackDiseqCommand(bytes, static_cast<size_t>(length));

    // One request at a time per tuner: the interface is asked for once, and
    // the enable state and repeat count of one request are not mixed with
    // another's command.
    AcquireSRWLockExclusive(&m_diseqLock);
    if (!m_pDiseqCommand) m_pFrequencyFilter.As(&m_pDiseqCommand);
    const ULONG requestId = TakeDiseqRequestId();
    const bool sent = static_cast<bool>(m_pDiseqCommand);
    HRESULT sendResult = S_OK;
    if (sent) {
        m_pDiseqCommand->put_EnableDiseqCommands(command->m_DiseqType == kDiseqTypeEnabled ? TRUE : FALSE);
        m_pDiseqCommand->put_DiseqRepeats(command->m_Repeat);
        DbgTrace("CKelvoraBdaExt::DoDiseqCommand Send DiSEqC commnad by IBDA_DiseqcCommand interface");
        sendResult = m_pDiseqCommand->put_DiseqSendCommand(requestId, static_cast<ULONG>(length), bytes);
    }
    ReleaseSRWLockExclusive(&m_diseqLock);
    if (DetailOn()) DiseqcDetail(bytes, length, sent, requestId, command, sendResult);

    DbgTrace("CKelvoraBdaExt::DoDiseqCommand -");
    return true;
}
