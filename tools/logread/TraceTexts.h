// The plug-in's trace texts as they stand in its log, written out here once
// for the reader: the operation names that lead a line, the messages behind
// them, and the lines that stand alone. printf conversions stand for the
// values (%d decimal, %x and %X hex, with or without a width, %p a pointer,
// %s any text).
#pragma once

#include <string_view>

namespace logread::texts {

// Lines of the log's set-up: the empty line, then this one.
inline constexpr std::string_view kStartLogging = "Start logging...";

// Operations, written in front of their messages.
inline constexpr std::string_view kFindFilterFriendlyName = "CDeviceFinder::FindFilterFriendlyName";
inline constexpr std::string_view kFindFilterWithFriendlyName = "CDeviceFinder::FindFilterWithFriendlyName";
inline constexpr std::string_view kFindCaptureFilter = "CKelvoraBdaExt::FindCaptureFilterByTunerFilter";
inline constexpr std::string_view kConstructor = "CKelvoraBdaExt::CKelvoraBdaExt";
inline constexpr std::string_view kDestructor = "CKelvoraBdaExt::~CKelvoraBdaExt";
inline constexpr std::string_view kDoDiseqCommand = "CKelvoraBdaExt::DoDiseqCommand";
inline constexpr std::string_view kEnableCi = "CKelvoraBdaExt::CI_EnableCI";
inline constexpr std::string_view kRemoteBase = "KelvHWRC::KelvHWRC";
inline constexpr std::string_view kStartPolling = "KelvHWRC::StartPolling";
inline constexpr std::string_view kStopPolling = "KelvHWRC::StopPolling";
inline constexpr std::string_view kSelectAp = "Z889HWRC::SelectAP";
inline constexpr std::string_view kUnSelectAp = "Z889HWRC::UnSelectAP";
inline constexpr std::string_view kGetRemoteData = "Z889HWRC::GetRemoteData";

// Entry and normal exit of an operation.
inline constexpr std::string_view kEnter = " +";
inline constexpr std::string_view kLeave = " -";

// Messages behind an operation's name.
inline constexpr std::string_view kQueryFilterInfoError = " Error: QueryFilterInfo";
inline constexpr std::string_view kFilterName = " Filter name = %s";
inline constexpr std::string_view kFoundFilter = " Found filter!!!";
inline constexpr std::string_view kFindTunerFilter = " Find Tuner filter";
inline constexpr std::string_view kPpCaptureFilter = " ppCaptureFilter = %p";
inline constexpr std::string_view kCaptureFilterName = " Capture Filter name = %s";
inline constexpr std::string_view kFoundCapture = " bFoundCapture = %d";
inline constexpr std::string_view kFoundCorresponding = " m_bFoundCorrespondingCaptureFilter = %s, m_pCapturefilter = %p";
inline constexpr std::string_view kSameTuner = " m_bSameTunerCaptureFilter = %d";
inline constexpr std::string_view kZ889 = " Z889 supports HW remote control";
inline constexpr std::string_view kRepeat = " m_Repeat = %d";
inline constexpr std::string_view kDelay = " m_Delay = %d";
inline constexpr std::string_view kRange = " m_ulRange = %d";
inline constexpr std::string_view kDiseqType = " m_DiseqType = %d";
inline constexpr std::string_view kLength = " RawCommandLength = %d";
inline constexpr std::string_view kTooLong = " Error: command is too long";
inline constexpr std::string_view kSend = " Send DiSEqC commnad by IBDA_DiseqcCommand interface";
inline constexpr std::string_view kEnable = " +, enable = %d";
inline constexpr std::string_view kIsEnabled = " m_bIsCiEnabled = %d";
inline constexpr std::string_view kLaunchName = " m_strLaunchCIAPIFilterDisplayName = %s";
inline constexpr std::string_view kLaunchFilter = " m_pLaunchCIAPIfilter = %p";
inline constexpr std::string_view kPropertySetError = " Error: Query PrepertySet failed";
inline constexpr std::string_view kNoRestore = " Not need to restore previous AP.";
inline constexpr std::string_view kGetApNotImplemented = " Error: Get AP Type is not implemented";
inline constexpr std::string_view kGetApFailed = " Error: Get AP Type failed";
inline constexpr std::string_view kSetApNotImplemented = " Error: Set AP Type is not implemented";
inline constexpr std::string_view kSetApFailed = " Error: Set AP Type failed";
inline constexpr std::string_view kRemoteCodeError = " Error: Can't get remote code";
inline constexpr std::string_view kKeyReleased = " Key Released";
inline constexpr std::string_view kSendKeyRelease = " SendKey keyRelease";
inline constexpr std::string_view kSendKeyRepeat = " SendKey repeat";
// The host ends the instance from inside a command sent on the poll thread.
inline constexpr std::string_view kStopOnPollThread = " called on the poll thread: it stops once the host's call returns";

// Lines that stand alone.
inline constexpr std::string_view kReading = "[0x%04x, 0x%02x], RepeatCnt = %d";
inline constexpr std::string_view kMatchCapture = "Match Capture Filter DisplayName = %s";
inline constexpr std::string_view kMatchTuner = "Match Tuner Filter DisplayName = %s";
inline constexpr std::string_view kAlreadyInitialized = "m_pCIAPI is already initialized, skip CI_EnableCI(true)!";
inline constexpr std::string_view kPciFound = "Kelvora PCI/PCIe device found";
inline constexpr std::string_view kUsbFound = "Kelvora USB device found";
inline constexpr std::string_view kAddDevice = "AddDevice entry";
inline constexpr std::string_view kClearEntry = "Clear entry";
inline constexpr std::string_view kSelectDevice = "CKSDeviceList::SelectDevice: %d ";
inline constexpr std::string_view kNullPointer = "Error: NULL pointer detected!";
inline constexpr std::string_view kNoCallback = "Error: pCallback should not be null!";
inline constexpr std::string_view kCoCreateError = "Error: CoCreateInstance() error!";
inline constexpr std::string_view kClassEnumError = "Error: CreateClassEnumerator() error!";
// A device's full moniker display name is traced as it is; those of the
// kernel-streaming devices begin so.
inline constexpr std::string_view kDisplayNameStart = "@device:";

// The detail log's lines, which the host's INI file switches on beside the
// fixed traces, begin so.
inline constexpr std::string_view kDetailPrefix = "[detail] ";

// Problems are told by the start of their message, behind an operation's
// name (any name, "Class::Method" or an export's) or alone.
inline constexpr std::string_view kErrorStart = "Error: ";
inline constexpr std::string_view kWarningStart = "Warning: ";

}  // namespace logread::texts
