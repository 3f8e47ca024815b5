# The Windows executable's resources: its icon, version information and manifest, from the
# project's version.
enable_language(RC)
set(NDF_VERSION_QUAD
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," NDF_VERSION_COMMAS ${NDF_VERSION_QUAD})
set(NDF_RC_ICON ${CMAKE_SOURCE_DIR}/assets/icons/norvane_diduviz.ico)
set(NDF_RC_MANIFEST ${CMAKE_BINARY_DIR}/norvane-diduviz-free.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/norvane-diduviz-free.manifest
               ${NDF_RC_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/norvane-diduviz-free.rc.in
               ${CMAKE_BINARY_DIR}/norvane-diduviz-free.rc @ONLY)
target_sources(norvane-diduviz-free PRIVATE ${CMAKE_BINARY_DIR}/norvane-diduviz-free.rc)
# windres reports no dependencies: the icon and manifest are named here.
set_source_files_properties(${CMAKE_BINARY_DIR}/norvane-diduviz-free.rc PROPERTIES
                            OBJECT_DEPENDS "${NDF_RC_ICON};${NDF_RC_MANIFEST}")
