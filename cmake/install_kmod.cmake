# Runs at install time (cmake/install.cmake): the module ORN_KO, when built,
# under /lib/modules/<its kernel version> (KVER in the environment overrides
# what modinfo reads from it), and its load-at-boot entry ORN_MODULES_D.
if(NOT EXISTS "${ORN_KO}")
  return()
endif()
set(kver "$ENV{KVER}")
if(kver STREQUAL "")
  execute_process(COMMAND modinfo -F vermagic "${ORN_KO}"
                  OUTPUT_VARIABLE vermagic ERROR_QUIET)
  string(REGEX MATCH "^[^ \n]+" kver "${vermagic}")
endif()
if(kver STREQUAL "")
  message(FATAL_ERROR "install: cannot tell the kernel version of ${ORN_KO} (set KVER=)")
endif()
set(perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# file(INSTALL) puts DESTDIR in front of an absolute destination itself
file(INSTALL "${ORN_KO}" DESTINATION "/lib/modules/${kver}" PERMISSIONS ${perms})
file(INSTALL "${ORN_MODULES_D}" DESTINATION /etc/modules.d PERMISSIONS ${perms})
