# Checks that every C++ source is laid out as .clang-format says, naming each file that is not.
#   cmake -DSOURCE_DIR=... -P format_check.cmake
# Without clang-format it says so and the test counts as skipped.
find_program(CLANG_FORMAT clang-format)
if(NOT CLANG_FORMAT)
    message("clang-format not found: the layout of the sources is not checked "
            "(apt-get install clang-format)")
    return()
endif()

set(folders app bench browser capture cli convert files image rules save tests tools)
set(sources)
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    list(APPEND sources ${found})
endforeach()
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
