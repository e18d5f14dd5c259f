# The Debian packages that scripts/make-package makes with cpack: "orvik" for the board, and "orvik-dev" for
# building programs of one's own against libovdbus and libovad. What is installed without a component is the board's.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_VENDOR Vantrell)
set(CPACK_PACKAGE_CONTACT "Vantrell <orvik@vantrell.com>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL board dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
execute_process(COMMAND dpkg-architecture --host-type ${CMAKE_LIBRARY_ARCHITECTURE} --query DEB_HOST_ARCH
                OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(CPACK_DEBIAN_BOARD_PACKAGE_NAME orvik)
set(CPACK_DEBIAN_BOARD_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_BOARD_DESCRIPTION "networked amplifier and speaker software
The player service, which owns the audio output, and the sources that hand
it music over D-Bus: ZOREV, Spotify Connect, AirPlay, Roon, UPnP, Bluetooth
and the physical inputs. With the action service, the board tools, the media
center's launcher, the bus policy and a systemd unit for each daemon.")
# Besides what its binaries link, which scripts/make-package adds: what its programs run, load or talk to by name.
set(CPACK_ORVIK_NAMED_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav"
    "gstreamer1.0-alsa, default-dbus-system-bus | dbus-system-bus, avahi-daemon, bluez, rygel"
    "samba-common-bin, smbclient, etherwake, nmap")
list(JOIN CPACK_ORVIK_NAMED_DEPENDS ", " CPACK_ORVIK_NAMED_DEPENDS)
get_property(units GLOBAL PROPERTY orvik_units)
list(JOIN units " " units)
# The programs find their libraries through the linker's cache.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
list(APPEND CPACK_DEBIAN_BOARD_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
foreach(script postinst prerm postrm)
  configure_file(debian/${script}.in debian/${script} @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_BOARD_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/${script})
endforeach()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME orvik-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "orvik (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "headers and pkg-config files of Orvik's libraries
For programs that join the Orvik player service as a source through libovdbus,
or decode compressed audio with libovad.")

# Each package's copyright and changelog.
add_custom_command(OUTPUT changelog.gz COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog >changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
configure_file(debian/changelog.in debian/changelog @ONLY)
add_custom_target(package-changelog ALL DEPENDS changelog.gz)
add_dependencies(device package-changelog)
foreach(component board dev)
  string(TOUPPER ${component} component_upper)
  set(name ${CPACK_DEBIAN_${component_upper}_PACKAGE_NAME})
  install(FILES debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
endforeach()
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvik)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/package_depends.cmake)
include(CPack)
