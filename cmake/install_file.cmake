# Runs at install time (cmake/install.cmake): copies ORN_SRC_FILE to ORN_DEST
# under DESTDIR with mode ORN_MODE (0755, 0644, or keep: 0644 unless a file is
# there already, which is the device's own). A prefix other than /usr is
# written into the paths the shipped scripts name.
set(dest "$ENV{DESTDIR}${ORN_DEST}")
if(ORN_MODE STREQUAL "keep")
  if(EXISTS "${dest}")
    message(STATUS "Kept: ${dest}")
    return()
  endif()
  set(ORN_MODE 0644)
endif()
if(ORN_MODE STREQUAL "0755")
  set(perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  set(perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

file(READ "${ORN_SRC_FILE}" text)
set(prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
if(NOT prefix STREQUAL "/usr")
  string(REPLACE "/usr/libexec/orn/" "${prefix}/libexec/orn/" text "${text}")
  string(REPLACE "/usr/sbin/ornmng" "${prefix}/sbin/ornmng" text "${text}")
  # the wrapper's search path: the prefix's programs first, then the system's
  string(REPLACE "PATH=\"$PATH:/usr/sbin" "PATH=\"$PATH:${prefix}/sbin:${prefix}/bin:/usr/sbin"
         text "${text}")
endif()

message(STATUS "Installing: ${dest}")
get_filename_component(dir "${dest}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dest}.new" "${text}")
file(CHMOD "${dest}.new" PERMISSIONS ${perms})
file(RENAME "${dest}.new" "${dest}")
