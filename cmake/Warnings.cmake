add_library(kr_warnings INTERFACE)
target_compile_options(kr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(KR_WERROR)
  target_compile_options(kr_warnings INTERFACE -Werror)
endif()
