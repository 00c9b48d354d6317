# A Debian package of the desktop app: `cpack -G DEB` in a build directory. Its Depends come
# from dpkg-shlibdeps (the libraries the binary links) and the QML modules named below.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VENDOR Larkwell)
set(CPACK_PACKAGE_CONTACT "Zentrova developers <zentrova@larkwell.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory, disk and swap at a glance in the top bar")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The QML modules the views import are loaded at run time, so no library scan finds them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZENTROVA_HOMEPAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION
    "Zentrova lives as one line of text in the top bar of a Linux desktop: the
memory in use, the free disk space and the swap in use, with a verdict. A
click opens a panel with advice, the heaviest processes, cache flushing,
keep-awake with a battery guard and one remote server watched over SSH or
from a small HTTP agent.")

# What Debian policy asks of every package: the copyright file and a compressed changelog.
set(zentrova_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zentrova)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${zentrova_doc_dir})
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(zentrova_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${zentrova_changelog}
    COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/changelog > ${zentrova_changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(zentrova_changelog ALL DEPENDS ${zentrova_changelog})
install(FILES ${zentrova_changelog} DESTINATION ${zentrova_doc_dir})

set(zentrova_manual ${PROJECT_BINARY_DIR}/zentrova.1.gz)
add_custom_command(
    OUTPUT ${zentrova_manual}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/zentrova.1 > ${zentrova_manual}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/zentrova.1 VERBATIM)
add_custom_target(zentrova_manual ALL DEPENDS ${zentrova_manual})
install(FILES ${zentrova_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(CPack)
