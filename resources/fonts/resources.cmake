# The interface and logo faces are shipped inside the binary, because the faces the design names
# are not installed on Linux and JUCE 7 has no glyph fallback there. The files come from Debian's
# font packages (all SIL Open Font License 1.1, which allows embedding) and are copied into the
# build tree when the project is configured, so the repository holds none of them.
set(VESK_FONT_FILES
    /usr/share/fonts/truetype/manrope/Manrope-Regular.ttf
    /usr/share/fonts/truetype/manrope/Manrope-Bold.ttf
    /usr/share/fonts/opentype/bebas-neue/BebasNeue-Bold.otf)

set(VESK_FONT_COPIES)
foreach(font ${VESK_FONT_FILES})
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "${font} is missing: run scripts/install-deps.sh (fonts-manrope, fonts-bebas-neue)")
    endif()
    get_filename_component(name ${font} NAME)
    configure_file(${font} ${PROJECT_BINARY_DIR}/vesk_fonts/${name} COPYONLY)
    list(APPEND VESK_FONT_COPIES ${PROJECT_BINARY_DIR}/vesk_fonts/${name})
endforeach()

juce_add_binary_data(VeskFonts
    HEADER_NAME VeskFonts.h
    NAMESPACE VeskFonts
    SOURCES ${VESK_FONT_COPIES})
set_target_properties(VeskFonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Vesk PRIVATE VeskFonts)
