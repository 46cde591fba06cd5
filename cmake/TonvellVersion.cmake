# The one version number of the programs, the About page and the Debian package: project(... VERSION ...).
# The code reads it from the generated tonvellVersion.h (target tonvell_version); debian/changelog must
# carry the same upstream version, and so must the metainfo's newest release, or the configuration
# fails here (the package build configures too).
configure_file(${CMAKE_CURRENT_LIST_DIR}/tonvellVersion.h.in ${PROJECT_BINARY_DIR}/generated/tonvellVersion.h @ONLY)
add_library(tonvell_version INTERFACE)
target_include_directories(tonvell_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

set(tonvell_changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
if(EXISTS ${tonvell_changelog})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tonvell_changelog})
  file(STRINGS ${tonvell_changelog} tonvell_changelog_top LIMIT_COUNT 1)
  # "tonvell (0.1.0-1) unstable; urgency=medium": the upstream version is what stands before the last '-'.
  if(NOT tonvell_changelog_top MATCHES "^tonvell \\(([0-9]+:)?([^)]+)\\)")
    message(FATAL_ERROR "debian/changelog: no version in its first line: ${tonvell_changelog_top}")
  endif()
  string(REGEX REPLACE "-[^-]*$" "" tonvell_changelog_upstream "${CMAKE_MATCH_2}")
  if(NOT tonvell_changelog_upstream STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog is at version ${tonvell_changelog_upstream}, the project at "
                        "${PROJECT_VERSION} (CMakeLists.txt): give both the same version")
  endif()
endif()

# The newest release the AppStream metainfo names (software centres show it) is this version too.
set(tonvell_metainfo ${PROJECT_SOURCE_DIR}/shell/org.example.tonvell.metainfo.xml)
if(EXISTS ${tonvell_metainfo})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tonvell_metainfo})
  file(STRINGS ${tonvell_metainfo} tonvell_metainfo_release REGEX "<release " LIMIT_COUNT 1)
  string(REPLACE "." "\\." tonvell_version_pattern "${PROJECT_VERSION}")
  if(NOT tonvell_metainfo_release MATCHES "version=\"${tonvell_version_pattern}\"")
    message(FATAL_ERROR "${tonvell_metainfo}: its newest release is not ${PROJECT_VERSION}: "
                        "${tonvell_metainfo_release}")
  endif()
endif()
