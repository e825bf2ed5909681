# cmake -DINPUT=<file> -DOUTPUT=<file.gz> -P gzip.cmake
#
# Compresses as Debian packages do: best compression, no name or time stamp
# in the header (-n), so the same input always gives the same bytes.
execute_process(COMMAND gzip -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip ${INPUT} failed: ${result}")
endif()
