// A recording host: implements IBdaExtHost, keeps a copy of every record it
// is handed, and may be called on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BdaExt.h"

namespace sim {

class SimHost : public IBdaExtHost {
public:
    struct SectionFilterCall {
        bool start;                 // StartSectionFilter, else StopSectionFilter
        uint16_t pid = 0;
        uint16_t programNumber = 0;
        int32_t handle = 0;         // the handle returned or stopped
    };

    virtual ~SimHost() = default;

    // The handle the next StartSectionFilter returns; each call adds 1 to it.
    void SetNextFilterHandle(int32_t handle);

    std::vector<std::string> Commands() const;
    std::vector<SectionFilterCall> SectionFilterCalls() const;
    std::vector<MmiMenuRecord> Menus() const;
    std::vector<MmiEnquiryRecord> Enquiries() const;
    std::vector<CiStatusRecord> Statuses() const;
    void* LastModuleHandle() const;

    void SendCommand(const char* commandName, void* hModule) override;
    int32_t StartSectionFilter(uint16_t pmtPid, uint16_t programNumber) override;
    void StopSectionFilter(int32_t handle) override;
    void ShowMmiMenu(const MmiMenuRecord* menu) override;
    void ShowMmiEnquiry(const MmiEnquiryRecord* enquiry) override;
    void OnCiStatus(const CiStatusRecord* status) override;

private:
    mutable std::mutex m_mutex;
    int32_t m_nextHandle = 0;
    void* m_lastModule = nullptr;
    std::vector<std::string> m_commands;
    std::vector<SectionFilterCall> m_filterCalls;
    std::vector<MmiMenuRecord> m_menus;
    std::vector<MmiEnquiryRecord> m_enquiries;
    std::vector<CiStatusRecord> m_statuses;
};

}  // namespace sim
