// The BDA declarations of the Windows SDK's bdaiface.h and bdatypes.h that
// the sample host uses, as the SDK declares them (see windows.h beside it).
#pragma once

#include <windows.h>
#include <strmif.h>

enum Polarisation {
    BDA_POLARISATION_NOT_SET = -1,
    BDA_POLARISATION_NOT_DEFINED = 0,
    BDA_POLARISATION_LINEAR_H = 1,
    BDA_POLARISATION_LINEAR_V = 2,
    BDA_POLARISATION_CIRCULAR_L = 3,
    BDA_POLARISATION_CIRCULAR_R = 4,
    BDA_POLARISATION_MAX = 5
};

struct BDANODE_DESCRIPTOR {
    ULONG ulBdaNodeType;
    GUID guidFunction;
    GUID guidName;
};

struct BDA_TEMPLATE_CONNECTION {
    ULONG FromNodeType;
    ULONG FromNodePinType;
    ULONG ToNodeType;
    ULONG ToNodePinType;
};

struct __declspec(uuid("79B56888-7FEA-4690-B45D-38FD3C7849BE")) __declspec(novtable) IBDA_Topology : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetNodeTypes(ULONG* pulcNodeTypes, ULONG ulcNodeTypesMax,
                                                   ULONG rgulNodeTypes[]) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNodeDescriptors(ULONG* ulcNodeDescriptors, ULONG ulcNodeDescriptorsMax,
                                                         BDANODE_DESCRIPTOR rgNodeDescriptors[]) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNodeInterfaces(ULONG ulNodeType, ULONG* pulcInterfaces,
                                                        ULONG ulcInterfacesMax, GUID rgguidInterfaces[]) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPinTypes(ULONG* pulcPinTypes, ULONG ulcPinTypesMax, ULONG rgulPinTypes[]) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateConnections(ULONG* pulcConnections, ULONG ulcConnectionsMax,
                                                             BDA_TEMPLATE_CONNECTION rgConnections[]) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePin(ULONG ulPinType, ULONG* pulPinId) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeletePin(ULONG ulPinId) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(ULONG ulPinId, AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMedium(ULONG ulPinId, REGPINMEDIUM* pMedium) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTopology(ULONG ulInputPinId, ULONG ulOutputPinId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetControlNode(ULONG ulInputPinId, ULONG ulOutputPinId, ULONG ulNodeType,
                                                     IUnknown** ppControlNode) = 0;
};

struct __declspec(uuid("71985F47-1CA1-11D3-9CC8-00C04F7971E0")) __declspec(novtable) IBDA_FrequencyFilter
    : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Autotune(ULONG ulTransponder) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Autotune(ULONG* pulTransponder) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Frequency(ULONG ulFrequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Frequency(ULONG* pulFrequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Polarity(Polarisation Polarity) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Polarity(Polarisation* pPolarity) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Range(ULONG ulRange) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Range(ULONG* pulRange) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bandwidth(ULONG ulBandwidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bandwidth(ULONG* pulBandwidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FrequencyMultiplier(ULONG ulMultiplier) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FrequencyMultiplier(ULONG* pulMultiplier) = 0;
};

struct __declspec(uuid("F84E2AB0-3C6B-45E3-A0FC-8669D4B81F11")) __declspec(novtable) IBDA_DiseqCommand
    : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_EnableDiseqCommands(BOOLEAN bEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DiseqLNBSource(ULONG ulLNBSource) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DiseqUseToneBurst(BOOLEAN bUseToneBurst) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DiseqRepeats(ULONG ulRepeats) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DiseqSendCommand(ULONG ulRequestId, ULONG ulcbCommandLen,
                                                           BYTE* pbCommand) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DiseqResponse(ULONG ulRequestId, ULONG* pulcbResponseLen,
                                                        BYTE pbResponse[]) = 0;
};
