# Installs the build into a temporary prefix and builds a small C host
# against it, with pkg-config and with find_package; then runs the installed
# vcfview.  Arguments: BUILD_DIR, WORK_DIR, SOURCE_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
file(GLOB_RECURSE pc_files "${prefix}/*/vcfilter.pc")
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one vcfilter.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)

# pkg-config
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC NAMES cc gcc clang REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(${PKG_CONFIG} --cflags --libs vcfilter)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} -std=c99 -Wall -Wextra -Werror "${SOURCE_DIR}/host.c" ${flags} -o "${WORK_DIR}/host-pkgconfig")
run("${WORK_DIR}/host-pkgconfig")
message(STATUS "pkg-config host: ${last_output}")

# find_package
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/consumer" -B "${WORK_DIR}/consumer" "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_C_FLAGS=-Wall\ -Wextra\ -Werror)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/host")
message(STATUS "find_package host: ${last_output}")

# The installed viewer finds the installed module.
run("${prefix}/bin/vcfview" --version)
message(STATUS "installed vcfview: ${last_output}")
run("${prefix}/bin/vcfview" --list "${SOURCE_DIR}/../../examples/contacts.vcf")
if(NOT last_output MATCHES "^1\tDr. John Quincy Public Esq.\n")
  message(FATAL_ERROR "installed vcfview: ${last_output}")
endif()
message(STATUS "installed into ${prefix}: pkg-config, find_package and vcfview work")
