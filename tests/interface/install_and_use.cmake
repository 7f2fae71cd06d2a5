# Runs as a test: install the built library, then build and run an outside host against it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Unspecified)
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run(${WORK_DIR}/host/install_host ${WORK_DIR})

# The same host through pkg-config alone.
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
list(JOIN pc_dirs ":" pc_path)
set(ENV{PKG_CONFIG_PATH} ${pc_path})
execute_process(COMMAND pkg-config --cflags --libs zq_base
  RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know zq_base")
endif()
# The engine comes through the library's own entry, not through the host.
execute_process(COMMAND pkg-config --print-requires zq_base OUTPUT_VARIABLE requires)
if(NOT requires MATCHES "sqlite3")
  message(FATAL_ERROR "zq_base.pc does not require sqlite3: ${requires}")
endif()
# The paths as a host's compiler and linker should see them: the prefix, normalised.
string(FIND "${flags}" "-I${prefix}/include -L${prefix}/lib" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "zq_base.pc does not give the normalised paths under ${prefix}: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
file(GLOB lib_dirs ${prefix}/lib ${prefix}/lib/*-linux-gnu)
list(GET lib_dirs 0 lib_dir)
run(${CXX} -std=c++20 ${HOST_DIR}/main.cpp ${flags} -Wl,-rpath,${lib_dir} -o ${WORK_DIR}/pc_host)
run(${WORK_DIR}/pc_host ${WORK_DIR})
