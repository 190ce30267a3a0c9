# The Debian package: velmora-speech, built by cpack from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-speech)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora developers <speech@velmora.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "on-device speech helpers of the Velmora assistant")
# cpack puts the summary first and indents each line of the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two programs that the Velmora desktop assistant starts to turn speech into\n\
text on the device, with PocketSphinx and its US English model: velmora-hear\n\
transcribes a stream of raw audio on standard input into utterances, and\n\
velmora-listen takes one push-to-talk dictation from the default microphone\n\
through PulseAudio or PipeWire. Both report only JSON event lines on standard\n\
output.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Libraries from dpkg-shlibdeps; the model is data, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us")
# The neural models the lookup gives English and the other languages, each packaged on its own
# (scripts/package-models).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "velmora-model-tiny.en-q8-0, velmora-model-base")
# What the manual pages' examples run: sox for recordings, parec for the microphone.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sox, pulseaudio-utils")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The documentation every Debian package carries.
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > changelog.gz
  DEPENDS packaging/changelog)
add_custom_target(changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora-speech)
