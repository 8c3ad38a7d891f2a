# Windows-free sources, relative to src/. Shared by the plug-in build and the
# native build of tests/native.
set(KELVORA_PURE_SOURCES
  core/OfflineInfo.cpp
  diseqc/DiseqcPacking.cpp
  diag/LogText.cpp
)
