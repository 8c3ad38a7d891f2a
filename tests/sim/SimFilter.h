// A simulated DirectShow filter: a name that QueryFilterInfo reports (or a
// failure), and the graph it has joined. Further interfaces come from the
// template arguments.
#pragma once

#include <strmif.h>

#include <string>

#include "sim/SimComObject.h"

namespace sim {

template <class... Extra>
class SimFilterImpl : public SimComObject<IBaseFilter, Extra...> {
public:
    explicit SimFilterImpl(std::wstring name = L"") : m_name(std::move(name)) {}

    void SetName(std::wstring name) { m_name = std::move(name); }
    void FailQueryFilterInfo(HRESULT hr = E_FAIL) { m_queryInfoResult = hr; }
    // The graph that QueryFilterInfo names, with a reference for the caller,
    // as DirectShow does. Defaults to the graph the filter joined.
    void ReportGraph(IFilterGraph* graph) { m_reportedGraph = graph; }
    int QueryFilterInfoCalls() const { return m_queryInfoCalls; }

    // IPersist
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        if (clsid == nullptr) return E_POINTER;
        *clsid = CLSID_NULL;
        return S_OK;
    }
    // IMediaFilter
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override
    {
        if (state == nullptr) return E_POINTER;
        *state = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override
    {
        if (clock == nullptr) return E_POINTER;
        *clock = nullptr;
        return S_OK;
    }
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override
    {
        ++m_queryInfoCalls;
        if (info == nullptr) return E_POINTER;
        if (FAILED(m_queryInfoResult)) return m_queryInfoResult;
        memset(info, 0, sizeof(*info));
        wcsncpy(info->achName, m_name.c_str(), MAX_FILTER_NAME - 1);
        info->pGraph = m_reportedGraph != nullptr ? m_reportedGraph : m_joinedGraph;
        if (info->pGraph != nullptr) info->pGraph->AddRef();
        return S_OK;
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        m_joinedGraph = graph;  // a filter holds its graph without a reference
        if (graph != nullptr && name != nullptr && m_name.empty()) m_name = name;
        return S_OK;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

protected:
    void* FindExtraInterface(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IMediaFilter))
            return static_cast<IBaseFilter*>(this);
        return nullptr;
    }

private:
    std::wstring m_name;
    HRESULT m_queryInfoResult = S_OK;
    IFilterGraph* m_reportedGraph = nullptr;
    IFilterGraph* m_joinedGraph = nullptr;
    int m_queryInfoCalls = 0;
};

using SimFilter = SimFilterImpl<>;

}  // namespace sim
