// The tuner's simulated filter: IBaseFilter and IBDA_Topology, whose control
// node is a SimControlNode. GetControlNode can be made to fail.
#pragma once

#include <bdaiface.h>

#include "sim/SimControlNode.h"
#include "sim/SimFilter.h"

namespace sim {

// Only GetControlNode does any work here; the other topology methods answer E_NOTIMPL. The test
// sets the answer beforehand and reads the recorded requests afterwards. There is no lock, so
// neither may overlap with a call from another thread.
class SimTunerFilter : public SimFilterImpl<IBDA_Topology> {
public:
    explicit SimTunerFilter(std::wstring name = L"Kelvora BDA DVB-S Tuner") : SimFilterImpl(std::move(name)) {}

    SimControlNode& ControlNode() { return m_node; }

    // GetControlNode answers this failure; with returnNode it still hands out
    // the node, as a careless driver might.
    void FailGetControlNode(HRESULT hr = E_FAIL, bool returnNode = false)
    {
        // S_OK brings back the normal answer. With E_FAIL and returnNode set, the caller gets
        // E_FAIL together with a node whose reference it has to release.
        m_controlNodeResult = hr;
        m_returnNodeOnFailure = returnNode;
    }

    // GetControlNode answers success but hands out no node.
    void AnswerWithoutNode() { m_answerWithoutNode = true; }

    struct ControlNodeRequest {
        ULONG inputPin, outputPin, nodeType;
    };
    // This is the live list, not a copy: later requests show up in it and may invalidate
    // iterators.
    const std::vector<ControlNodeRequest>& ControlNodeRequests() const { return m_requests; }

    // IBDA_Topology
    STDMETHODIMP GetNodeTypes(ULONG*, ULONG, ULONG[]) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeDescriptors(ULONG*, ULONG, BDANODE_DESCRIPTOR[]) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeInterfaces(ULONG, ULONG*, ULONG, GUID[]) override { return E_NOTIMPL; }
    STDMETHODIMP GetPinTypes(ULONG*, ULONG, ULONG[]) override { return E_NOTIMPL; }
    STDMETHODIMP GetTemplateConnections(ULONG*, ULONG, BDA_TEMPLATE_CONNECTION[]) override { return E_NOTIMPL; }
    STDMETHODIMP CreatePin(ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP DeletePin(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaType(ULONG, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMedium(ULONG, REGPINMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTopology(ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetControlNode(ULONG inputPin, ULONG outputPin, ULONG nodeType, IUnknown** node) override
    {
        // Recorded before any check, so a request with a null node pointer is listed too.
        m_requests.push_back({inputPin, outputPin, nodeType});
        if (node == nullptr) return E_POINTER;
        *node = nullptr;
        // Takes precedence over FailGetControlNode: with both set, the answer is S_OK and a null
        // node.
        if (m_answerWithoutNode) return S_OK;
        // The node handed out carries a reference of its own, as COM asks of out parameters, on
        // failure as well as on success.
        if (SUCCEEDED(m_controlNodeResult) || m_returnNodeOnFailure) {
            *node = m_node.Unknown();
            (*node)->AddRef();
        }
        return m_controlNodeResult;
    }

private:
    // A member, so it is destroyed with the filter whatever references are still out; the filter
    // must outlive their users.
    SimControlNode m_node;
    HRESULT m_controlNodeResult = S_OK;
    bool m_returnNodeOnFailure = false;
    bool m_answerWithoutNode = false;
    std::vector<ControlNodeRequest> m_requests;
};

}  // namespace sim
