# What a firmware tree takes, in two components that are the two packages:
#   ornapd: the agent, ornapctl, the LAN hotplug script and the agent's service
#   ornmng: the management daemon, kivorn and its platform hooks, its service
# and the kernel module (component kmod) when build/kmod holds one.
#   DESTDIR=root cmake --install build [--prefix /usr] [--component C]
# The programs go under the prefix (default /usr); the services, hotplug and
# UCI files under /etc whatever it is. The simulator, its interposer, the
# peers and the tests are never installed.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Where the programs go on the device" FORCE)
endif()
set(ORN_FILES ${CMAKE_SOURCE_DIR}/files)
set(ORN_INSTALL_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_file.cmake)

# The shipped scripts name the /usr paths; install_file.cmake writes the
# prefix given at install time into them.
function(orn_install_file component src dest mode)
  install(CODE "set(ORN_SRC_FILE \"${ORN_FILES}/${src}\")
set(ORN_DEST \"${dest}\")
set(ORN_MODE ${mode})
include(\"${ORN_INSTALL_SCRIPT}\")"
          COMPONENT ${component})
endfunction()

install(CODE "if(NOT IS_ABSOLUTE \"\${CMAKE_INSTALL_PREFIX}\")
  message(FATAL_ERROR \"install: the prefix must be an absolute path, not '\${CMAKE_INSTALL_PREFIX}'\")
endif()" COMPONENT ornapd)
install(CODE "if(NOT IS_ABSOLUTE \"\${CMAKE_INSTALL_PREFIX}\")
  message(FATAL_ERROR \"install: the prefix must be an absolute path, not '\${CMAKE_INSTALL_PREFIX}'\")
endif()" COMPONENT ornmng)

if(TARGET ornapd)
  install(TARGETS ornapd DESTINATION sbin COMPONENT ornapd)
  orn_install_file(ornapd usr/sbin/orn-lan "\${CMAKE_INSTALL_PREFIX}/sbin/orn-lan" 0755)
  orn_install_file(ornapd usr/libexec/orn/ornapd-run
                   "\${CMAKE_INSTALL_PREFIX}/libexec/orn/ornapd-run" 0755)
  orn_install_file(ornapd etc/init.d/ornapd /etc/init.d/ornapd 0755)
  orn_install_file(ornapd etc/hotplug.d/iface/40-orn /etc/hotplug.d/iface/40-orn 0644)
  # an existing configuration is the device's own: kept
  orn_install_file(ornapd etc/config/orn /etc/config/orn keep)
endif()
if(TARGET ornapctl)
  install(TARGETS ornapctl DESTINATION bin COMPONENT ornapd)
endif()

if(TARGET ornmng)
  install(TARGETS ornmng DESTINATION sbin COMPONENT ornmng)
  orn_install_file(ornmng etc/init.d/ornmng /etc/init.d/ornmng 0755)
endif()
if(TARGET kivorn)
  install(TARGETS kivorn DESTINATION bin COMPONENT ornmng)
  # the hooks kivorn runs for reboot, factory reset, upgrade and the LED
  foreach(hook sysreboot sysreset upgrade ledon ledoff ledflash)
    orn_install_file(ornmng usr/libexec/kivorn/${hook}
                     "\${CMAKE_INSTALL_PREFIX}/libexec/kivorn/${hook}" 0755)
  endforeach()
endif()

# The module is built outside CMake (scripts/build-kmod) into build/kmod; it
# goes under the kernel version it was built for (KVER overrides).
install(CODE "set(ORN_KO \"${CMAKE_BINARY_DIR}/kmod/orn_sdwan.ko\")
set(ORN_MODULES_D \"${ORN_FILES}/etc/modules.d/50-orn-sdwan\")
include(\"${CMAKE_SOURCE_DIR}/cmake/install_kmod.cmake\")" COMPONENT kmod)
