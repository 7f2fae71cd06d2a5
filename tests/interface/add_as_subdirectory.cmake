# Runs as a test: a parent project adds this one with add_subdirectory and gets the library
# alone, even when it asks for the rest: no tests, examples, benchmarks or fuzz targets, no
# sanitizer flags, no static copy; and a host of the parent's builds and runs against it.
file(REMOVE_RECURSE ${WORK_DIR})
set(parent ${WORK_DIR}/parent)
set(build ${WORK_DIR}/build)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

# The install check's host, copied so that no source of the parent's lies in this project.
file(COPY ${HOST_DIR}/main.cpp DESTINATION ${parent})
file(WRITE ${parent}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(zq_parent LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
enable_testing()
add_subdirectory(\"${SOURCE_DIR}\" zq_base)
add_executable(parent_host main.cpp)
target_link_libraries(parent_host PRIVATE zq_base::zq_base)
")

# The options a top-level build would take; fuzz targets would even stop a build by g++.
run(${CMAKE_COMMAND} -S ${parent} -B ${build} -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_C_COMPILER=${CC} -DZQ_BUILD_TESTS=ON -DZQ_BUILD_EXAMPLES=ON
    -DZQ_BUILD_BENCHMARKS=ON -DZQ_BUILD_FUZZERS=ON -DZQ_SANITIZE=address)
foreach(part tests examples bench fuzz)
  if(EXISTS ${build}/zq_base/${part})
    message(FATAL_ERROR "the parent's build added ${part}/")
  endif()
endforeach()

run(${CMAKE_COMMAND} --build ${build})
run(${build}/parent_host ${WORK_DIR})

# Every command of the build compiles the library or the parent's host, without sanitizers.
run(ninja -C ${build} -t commands)
foreach(unwanted -fsanitize ${SOURCE_DIR}/tests/ ${SOURCE_DIR}/examples/ ${SOURCE_DIR}/bench/
        ${SOURCE_DIR}/fuzz/ libzq_base_internal)
  string(FIND "${run_output}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the parent's build has \"${unwanted}\" in a command")
  endif()
endforeach()
if(NOT EXISTS ${build}/zq_base/libzq_base.so)
  message(FATAL_ERROR "the parent's build made no libzq_base.so")
endif()
