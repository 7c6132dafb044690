# Writes the source that holds what `duskcfg --version` prints: the version and the commit the
# tree was built from. Run at every build (cmake -P), it rewrites OUTPUT only when that text
# changes, so a new commit recompiles this one file and relinks duskcfg, nothing else.
#
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file.cpp> -DVERSION=<x.y.z> -P build_version.cmake
#
# A tree that is no git checkout of its own (a tarball, even one unpacked inside some other
# repository) says its commit is unknown rather than name another project's.

set(commit "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  RESULT_VARIABLE failed OUTPUT_VARIABLE top
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                      RESULT_VARIABLE failed OUTPUT_VARIABLE head
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed)
        set(commit "commit ${head}")
        # Read only: a build must not take the index lock from a git command under way.
        execute_process(COMMAND ${GIT_PROGRAM} --no-optional-locks -C ${SOURCE_DIR}
                                status --porcelain --untracked-files=no
                        RESULT_VARIABLE failed OUTPUT_VARIABLE changes ERROR_QUIET)
        if(NOT failed AND NOT changes STREQUAL "")
          string(APPEND commit ", with uncommitted changes")
        endif()
      endif()
    endif()
  endif()
endif()
if(commit STREQUAL "")
  set(commit "commit unknown")
endif()

set(text "// Written by cmake/build_version.cmake at each build.
extern const char kVersionLine[];
const char kVersionLine[] = \"duskcfg ${VERSION} (${commit})\";
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
