# Writes OUTPUT, the source behind src/shell/build_info.h, from VERSION and the commit of
# SOURCE_DIR. Run at every build; the file is rewritten only when its text changes, so an
# unchanged commit rebuilds nothing.
set(commit unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12 --exclude=*
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND described)
    set(commit ${described})
  endif()
endif()
set(text "// Written by the build (cmake/build_info.cmake); do not edit.
#include \"shell/build_info.h\"

namespace velq {

const char* buildVersion() { return \"${VERSION}\"; }
const char* buildCommit() { return \"${commit}\"; }

} // namespace velq
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
