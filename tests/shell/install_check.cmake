# Installs the build into a fresh prefix and fails unless the program and its remote-field
# catalogue lie side by side there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The install failed: ${result}")
endif()
foreach(file qmxsync fielddefs.xml)
  if(NOT EXISTS "${PREFIX}/${BINDIR}/${file}")
    message(FATAL_ERROR "The install has no ${BINDIR}/${file}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
