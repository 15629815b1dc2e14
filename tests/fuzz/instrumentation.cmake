# The fuzz build's instrumentation choices, kept here rather than in the code: what the
# coverage instrumentation leaves out (coverage_ignore.txt says what and why).
add_compile_options(-fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/coverage_ignore.txt)
