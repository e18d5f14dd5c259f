# Generates one binding:  cmake -DCODEGEN=... -DXML=... -DOUTPUT=path/without/suffix [-DOPTIONS=...] -P generate.cmake
#
# Clients follow properties that are annotated "const" through PropertiesChanged, which gdbus-codegen stops
# announcing for them. So it sees a value that it does not know, and the introspection data gets "const" back.

set(disguise "const-but-announced")

file(READ ${XML} document)
string(REPLACE "value=\"const\"" "value=\"${disguise}\"" document "${document}")
file(WRITE ${OUTPUT}.xml "${document}")

cmake_path(GET OUTPUT PARENT_PATH directory)
cmake_path(GET OUTPUT FILENAME name)
execute_process(
  COMMAND ${CODEGEN} --interface-prefix com.vantrell. --c-namespace OVKDBus ${OPTIONS}
          --output-directory ${directory} --generate-c-code ${name} ${OUTPUT}.xml
  COMMAND_ERROR_IS_FATAL ANY)

file(READ ${OUTPUT}.c code)
string(REPLACE "\"${disguise}\"" "\"const\"" code "${code}")
file(WRITE ${OUTPUT}.c "${code}")
