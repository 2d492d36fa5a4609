# The built-in drum samples are synthesised while the project is configured (juce_add_binary_data
# needs the files to exist then) by a small generator compiled from source, so no audio files
# live in the repository. The generator is rebuilt and rerun only when its source changes.
set(vesk_drum_generator_source ${CMAKE_CURRENT_LIST_DIR}/generate_drum_samples.cpp)
set(vesk_drum_dir ${PROJECT_BINARY_DIR}/drum_samples)
set(vesk_drum_stamp ${vesk_drum_dir}/generator.sha256)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vesk_drum_generator_source})

file(SHA256 ${vesk_drum_generator_source} vesk_drum_generator_hash)
set(vesk_drum_previous_hash "")
if(EXISTS ${vesk_drum_stamp})
    file(READ ${vesk_drum_stamp} vesk_drum_previous_hash)
endif()

if(NOT vesk_drum_previous_hash STREQUAL vesk_drum_generator_hash)
    set(vesk_drum_generator ${PROJECT_BINARY_DIR}/generate_drum_samples)
    message(STATUS "Synthesising the drum samples")
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -O2 ${vesk_drum_generator_source} -o ${vesk_drum_generator}
        RESULT_VARIABLE vesk_drum_result)
    if(NOT vesk_drum_result EQUAL 0)
        message(FATAL_ERROR "Could not build the drum sample generator")
    endif()
    file(REMOVE_RECURSE ${vesk_drum_dir})
    file(MAKE_DIRECTORY ${vesk_drum_dir})
    execute_process(COMMAND ${vesk_drum_generator} ${vesk_drum_dir} RESULT_VARIABLE vesk_drum_result)
    if(NOT vesk_drum_result EQUAL 0)
        message(FATAL_ERROR "The drum sample generator failed")
    endif()
    file(WRITE ${vesk_drum_stamp} ${vesk_drum_generator_hash})
endif()

# Part order and counts: the resource table lists the files in exactly this order.
set(vesk_drum_files)
foreach(part kick:64 snare:64 hihat:55 openhat:13 808:25 clap:64 perc:64 crash:30 rim:7)
    string(REPLACE ":" ";" part_fields ${part})
    list(GET part_fields 0 prefix)
    list(GET part_fields 1 count)
    foreach(number RANGE 1 ${count})
        if(number LESS 10)
            set(number "0${number}")
        endif()
        list(APPEND vesk_drum_files ${vesk_drum_dir}/${prefix}${number}.wav)
    endforeach()
endforeach()

juce_add_binary_data(VeskDrumSamples NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${vesk_drum_files})
set_target_properties(VeskDrumSamples PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Vesk PUBLIC VeskDrumSamples)
