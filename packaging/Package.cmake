# The Debian package of "make package": both programs, the viewer packs, the desktop entry with its
# icon and MIME types, and the manual pages, as the install rules put them. Included from the top
# folder, where CPack reads these settings.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pyratile)
set(CPACK_PACKAGE_VENDOR "Pyratile")
set(CPACK_PACKAGE_CONTACT "Pyratile <pyratile@pyratile.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cuts one huge image into a zoomable tile pyramid for web viewers")
set(CPACK_PACKAGE_DESCRIPTION "Pyratile turns a gigapixel panorama or scan into PanoJS, Zoomify, Deep Zoom \
or IIIF tiles with the pages that show them: a desktop program, pyratile, and its command-line twin, \
pyratile-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pyratile.org/")
# The runtime libraries it links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils")
set(CPACK_STRIP_FILES ON)

include(CPack)
