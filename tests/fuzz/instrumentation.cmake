# The fuzz build's instrumentation choices, kept here rather than in the code: what the
# coverage instrumentation leaves out (coverage_ignore.txt says what and why), and, in the
# files that hold the loops it names, no inlining of functions not declared inline, so that
# such a loop stays a function of its own instead of being instrumented as part of its
# caller.
add_compile_options(-fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/coverage_ignore.txt)
set(DISKLENS_FUZZ_OWN_LOOPS
  media/cells.cpp media/track_codec.cpp flux/pll.cpp flux/flux.cpp report/track_analysis.cpp
  formats/capacity.cpp formats/dmk.cpp formats/hfe.cpp formats/imd.cpp formats/mfi.cpp formats/kryoflux.cpp
  formats/scp_checksum.cpp formats/scp_read.cpp formats/scp_write.cpp formats/sector_tracks.cpp)
list(TRANSFORM DISKLENS_FUZZ_OWN_LOOPS PREPEND ${CMAKE_SOURCE_DIR}/src/platform/)
set_source_files_properties(${DISKLENS_FUZZ_OWN_LOOPS} PROPERTIES COMPILE_OPTIONS -fno-inline-functions)
