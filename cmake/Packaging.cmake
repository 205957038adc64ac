# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh does it all).
# Install rules are in packaging/CMakeLists.txt.
set(CPACK_PACKAGE_NAME brevik)
set(CPACK_PACKAGE_VENDOR "The Brevik developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service and factory tool for network video recorders and IP cameras")
set(CPACK_PACKAGE_DESCRIPTION "Brevik finds the network video recorders and IP cameras on the local
network, upgrades their firmware in batches with live progress for each device,
builds and burns logo packages and writes OEM IDs at the factory. The package
holds the desktop program brevik, its command-line companion brevikctl for
scripts, and the device simulator devsim for demonstrations and tests.")
set(CPACK_PACKAGE_CONTACT "${BREVIK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# cpack installs what the build made; without this it would first build every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Debian revision 1 of the upstream version: the package is not native, so its changelog is
# changelog.Debian.gz (packaging/changelog.in).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BREVIK_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # brevik_<version>-<revision>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BREVIK_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# mksquashfs builds the squashfs logo images at run time, so shlibdeps cannot see it. The
# Chinese user interface wants a CJK font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "squashfs-tools")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
