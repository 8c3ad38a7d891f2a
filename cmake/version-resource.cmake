# kelvora_version_resource(target description): a program's version
# resource, with the version of the VERSION file, and the same version for
# its code as <TARGET>_VERSION ("1.4.0").
function(kelvora_version_resource target description)
  set(VERSION_RESOURCE_NAME ${target})
  set(VERSION_RESOURCE_DESCRIPTION ${description})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  string(TOUPPER ${target} upper)
  target_compile_definitions(${target} PRIVATE ${upper}_VERSION="${PROJECT_VERSION}")
endfunction()
