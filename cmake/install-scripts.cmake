# Run by `cmake --install` (and cpack): writes the two scripts that name the
# installed product tree, from their templates in packaging/, which name
# /usr/lib/vornex:
#   bin/kelsplit                  the wrapper that every shell runs
#   <etc>/profile.d/vornex.sh     sets VORNEXDIR in login shells
# The tree and the place of the login script follow the prefix known at
# install time, so that the package (prefix /usr) gets /usr/lib/vornex and
# /etc/profile.d, and a private prefix keeps both inside itself.
# Set before: KELSPLIT_PACKAGING_DIR, KELSPLIT_PRODUCT_DIR.

function(kelsplit_install_script template destination)
    file(READ "${KELSPLIT_PACKAGING_DIR}/${template}" text)
    string(REPLACE "/usr/lib/vornex" "${CMAKE_INSTALL_PREFIX}/${KELSPLIT_PRODUCT_DIR}" text
        "${text}")
    set(file "$ENV{DESTDIR}${destination}")
    message(STATUS "Installing: ${file}")
    file(WRITE "${file}" "${text}")
    file(CHMOD "${file}" PERMISSIONS ${ARGN})
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${file}" PARENT_SCOPE)
endfunction()

kelsplit_install_script(kelsplit-wrapper.sh "${CMAKE_INSTALL_PREFIX}/bin/kelsplit"
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(kelsplit_profile_dir "/etc/profile.d")
else()
    set(kelsplit_profile_dir "${CMAKE_INSTALL_PREFIX}/etc/profile.d")
endif()
kelsplit_install_script(vornex.sh "${kelsplit_profile_dir}/vornex.sh"
    OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
