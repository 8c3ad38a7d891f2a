// A simulated filter graph: IFilterGraph whose EnumFilters walks a list of
// filters in the order given. The graph holds its filters without references
// (the test owns them); Next hands out a reference for each filter, as
// IEnumFilters does. Each filter is told that it joined the graph, as the
// Filter Graph Manager tells it, so that its QueryFilterInfo names the graph
// with a reference that whoever asked must release.
#pragma once

#include <strmif.h>

#include <vector>

#include "sim/SimComObject.h"

namespace sim {

class SimFilterEnum : public SimComObject<IEnumFilters> {
public:
    void Assign(std::vector<IBaseFilter*> filters, HRESULT endResult)
    {
        m_filters = std::move(filters);
        m_endResult = endResult;
        m_next = 0;
    }

    STDMETHODIMP Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override
    {
        if (fetched != nullptr) *fetched = 0;
        if (count != 1 || filters == nullptr) return E_INVALIDARG;
        if (m_next >= m_filters.size()) return m_endResult;
        *filters = m_filters[m_next++];
        (*filters)->AddRef();
        if (fetched != nullptr) *fetched = 1;
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        m_next += count;
        return m_next <= m_filters.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFilters**) override { return E_NOTIMPL; }

private:
    std::vector<IBaseFilter*> m_filters;
    HRESULT m_endResult = S_FALSE;
    size_t m_next = 0;
};

class SimGraph : public SimComObject<IFilterGraph> {
public:
    SimGraph() = default;
    explicit SimGraph(std::vector<IBaseFilter*> filters) { SetFilters(std::move(filters)); }

    void SetFilters(std::vector<IBaseFilter*> filters)
    {
        m_filters = std::move(filters);
        for (IBaseFilter* filter : m_filters) Join(filter);
    }
    // EnumFilters fails with this result.
    void FailEnumFilters(HRESULT hr = E_FAIL) { m_enumResult = hr; }
    // What Next answers once the filters are used up (S_FALSE, or a failure).
    void SetEndOfGraphResult(HRESULT hr) { m_endResult = hr; }
    SimFilterEnum& Enumerator() { return m_enum; }
    int EnumFiltersCalls() const { return m_enumCalls; }

    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (filter == nullptr) return E_POINTER;
        m_filters.push_back(filter);
        return filter->JoinFilterGraph(this, name);
    }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters** out) override
    {
        ++m_enumCalls;
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (FAILED(m_enumResult)) return m_enumResult;
        m_enum.Assign(m_filters, m_endResult);
        *out = &m_enum;
        m_enum.AddRef();
        return S_OK;
    }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

private:
    void Join(IBaseFilter* filter)
    {
        if (filter != nullptr) filter->JoinFilterGraph(this, nullptr);
    }

    std::vector<IBaseFilter*> m_filters;
    HRESULT m_enumResult = S_OK;
    HRESULT m_endResult = S_FALSE;
    SimFilterEnum m_enum;
    int m_enumCalls = 0;
};

}  // namespace sim
