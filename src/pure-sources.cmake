# Windows-free sources, relative to src/. Shared by the plug-in build and the
# native build of tests/native.
set(KELVORA_PURE_SOURCES
  ci/MmiRecords.cpp
  ci/PmtSection.cpp
  ci/SectionTally.cpp
  core/OfflineInfo.cpp
  devices/DevicePath.cpp
  devices/TextFit.cpp
  diseqc/DiseqcPacking.cpp
  diag/DetailText.cpp
  diag/LogText.cpp
  remote/RemoteKeys.cpp
)
