// The tuner's simulated BDA control node: IBDA_FrequencyFilter, and
// IBDA_DiseqCommand recording every call the plug-in makes on it.
#pragma once

#include <bdaiface.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/SimComObject.h"

namespace sim {

struct DiseqCall {
    enum Kind { Enable, Repeats, Send, Other } kind;
    ULONG value = 0;                 // Enable: the flag; Repeats: the count; Send: the request id
    std::vector<uint8_t> bytes;      // Send: the command bytes
};

class SimControlNode : public SimComObject<IBDA_FrequencyFilter, IBDA_DiseqCommand> {
public:
    // Off: calls are answered but not recorded, for runs of very many
    // requests in which keeping the record would cost more than the
    // plug-in's own work.
    void RecordCalls(bool record) { m_recording = record; }

    std::vector<DiseqCall> DiseqCalls() const
    {
        std::lock_guard lock(m_callsMutex);
        return m_calls;
    }

    // IBDA_FrequencyFilter
    STDMETHODIMP put_Autotune(ULONG) override { return S_OK; }
    STDMETHODIMP get_Autotune(ULONG* value) override { return Zero(value); }
    STDMETHODIMP put_Frequency(ULONG) override { return S_OK; }
    STDMETHODIMP get_Frequency(ULONG* value) override { return Zero(value); }
    STDMETHODIMP put_Polarity(Polarisation) override { return S_OK; }
    STDMETHODIMP get_Polarity(Polarisation* value) override
    {
        if (value == nullptr) return E_POINTER;
        *value = BDA_POLARISATION_NOT_SET;
        return S_OK;
    }
    STDMETHODIMP put_Range(ULONG) override { return S_OK; }
    STDMETHODIMP get_Range(ULONG* value) override { return Zero(value); }
    STDMETHODIMP put_Bandwidth(ULONG) override { return S_OK; }
    STDMETHODIMP get_Bandwidth(ULONG* value) override { return Zero(value); }
    STDMETHODIMP put_FrequencyMultiplier(ULONG) override { return S_OK; }
    STDMETHODIMP get_FrequencyMultiplier(ULONG* value) override { return Zero(value); }

    // IBDA_DiseqCommand
    STDMETHODIMP put_EnableDiseqCommands(BOOLEAN enable) override { return Record({DiseqCall::Enable, enable, {}}); }
    STDMETHODIMP put_DiseqLNBSource(ULONG) override { return Record({DiseqCall::Other, 0, {}}); }
    STDMETHODIMP put_DiseqUseToneBurst(BOOLEAN) override { return Record({DiseqCall::Other, 0, {}}); }
    STDMETHODIMP put_DiseqRepeats(ULONG repeats) override { return Record({DiseqCall::Repeats, repeats, {}}); }
    STDMETHODIMP put_DiseqSendCommand(ULONG requestId, ULONG length, BYTE* command) override
    {
        if (!m_recording.load(std::memory_order_relaxed)) return S_OK;
        return Record({DiseqCall::Send, requestId, std::vector<uint8_t>(command, command + length)});
    }
    STDMETHODIMP get_DiseqResponse(ULONG, ULONG*, BYTE*) override
    {
        Record({DiseqCall::Other, 0, {}});
        return E_NOTIMPL;
    }

private:
    static HRESULT Zero(ULONG* value)
    {
        if (value == nullptr) return E_POINTER;
        *value = 0;
        return S_OK;
    }
    HRESULT Record(DiseqCall call)
    {
        if (!m_recording.load(std::memory_order_relaxed)) return S_OK;
        std::lock_guard lock(m_callsMutex);
        m_calls.push_back(std::move(call));
        return S_OK;
    }

    std::atomic<bool> m_recording{true};
    mutable std::mutex m_callsMutex;
    std::vector<DiseqCall> m_calls;
};

}  // namespace sim
