# Checks that every C++ source is laid out as .clang-format says, naming each file that is not.
#   cmake -DSOURCE_DIR=... -P format_check.cmake
# Without clang-format it says so and the test counts as skipped.
cmake_minimum_required(VERSION 3.25)
find_program(CLANG_FORMAT clang-format)
if(NOT CLANG_FORMAT)
    message("clang-format not found: the layout of the sources is not checked "
            "(apt-get install clang-format)")
    return()
endif()

# Every source of the tree, but none of a build folder (one with a CMakeCache.txt) inside it.
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
file(GLOB_RECURSE caches RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*/CMakeCache.txt")
foreach(cache IN LISTS caches)
    get_filename_component(build_folder "${cache}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${build_folder}/")
endforeach()
list(FILTER sources EXCLUDE REGEX "(^|/)(\\.git|CMakeFiles)/")
list(TRANSFORM sources PREPEND "${SOURCE_DIR}/")
list(LENGTH sources count)
if(count LESS 50)
    message(FATAL_ERROR "only ${count} sources found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources}
    RESULT_VARIABLE result ERROR_VARIABLE problems)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${problems}\nNot laid out as .clang-format says; "
            "clang-format -i FILE... lays them out.")
endif()
message("${count} sources laid out as .clang-format says")
