add_library (kelpo_warnings INTERFACE)
target_compile_options (kelpo_warnings INTERFACE -Wall -Wextra)
