# TAVRIN_SANITIZE=ON compiles and links everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding ends the process. `./run test` builds the link and wire
# code this way in a folder of its own (build-asan) and runs their tests there.
option(TAVRIN_SANITIZE "Build with -fsanitize=address,undefined" OFF)
if(TAVRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# TAVRIN_THREAD_SANITIZE=ON builds with ThreadSanitizer instead: `./run test` builds the node, its
# engine and the programs its end-to-end tests run this way (build-tsan) and runs those tests
# there with nodes of several event loops.
option(TAVRIN_THREAD_SANITIZE "Build with -fsanitize=thread" OFF)
if(TAVRIN_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
