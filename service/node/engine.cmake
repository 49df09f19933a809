find_package(OpenSSL REQUIRED)
# The notices to a service manager (sd_notify) and the journal's priority prefixes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# The node's parts (engine, attach manager, links, the local server and its handlers, the log),
# the daemon that owns them, and the tavrind executable.
add_library(tavrin_node_engine STATIC
  attach/attach_manager.cpp
  attach/builtin_tps.cpp
  attach/tp_launcher.cpp
  attach/tp_log_files.cpp
  attach/tp_run_records.cpp
  daemon/heap_settings.cpp
  daemon/event_loops.cpp
  daemon/node.cpp
  daemon/service_manager.cpp
  daemon/tp_checks.cpp
  daemon/working_folders.cpp
  display/display_source.cpp
  display/section_builder.cpp
  engine/conversation_end.cpp
  engine/loop_bridge.cpp
  engine/node_engine.cpp
  engine/partner_route.cpp
  links/hpr_transport.cpp
  links/link_auth.cpp
  links/link_connection.cpp
  links/link_items.cpp
  links/link_listener.cpp
  links/conversation_router.cpp
  links/link_manager.cpp
  links/link_tls.cpp
  links/link_transport.cpp
  links/refusal_notices.cpp
  links/remote_peer.cpp
  links/session_limits.cpp
  links/session_pool.cpp
  links/transport_set.cpp
  log/node_log.cpp
  log/startup_report.cpp
  server/call_handler.cpp
  server/call_trace.cpp
  server/records_ahead.cpp
  server/client_session.cpp
  server/component_services.cpp
  server/display_verbs.cpp
  server/control_handler.cpp
  fields/ebcdic_fields.cpp
  server/fault_injector.cpp
  server/local_server.cpp
  server/management_verbs.cpp
  server/node_services.cpp
  server/result_codes.cpp
  server/service_handler.cpp
  server/tracer.cpp
  server/verb_handler.cpp
  server/verb_trace.cpp
  x25/x25_adapter.cpp
  x25/x25_event_listeners.cpp)
target_include_directories(tavrin_node_engine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# asio decides between aligned_alloc and operator new by whether the C++ library's configuration
# was read before its own; one choice for every file keeps a handler's memory freed as it was got.
target_compile_definitions(tavrin_node_engine PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(tavrin_node_engine PUBLIC tavrin_network_config tavrin_node_store tavrin_wire
  tavrin_hpr
  tavrin_cpic_rules
  tavrin_interface tavrin_codepage tavrin_spawn OpenSSL::SSL OpenSSL::Crypto Threads::Threads
  PkgConfig::LIBSYSTEMD)

add_executable(tavrind main.cpp)
target_link_libraries(tavrind PRIVATE tavrin_node_engine tavrin_version)

# The node's parts in one process: two conversation ends wired to each other, the CPI-C calls
# handed to the call handler over an engine with no daemon around it, and the translation of
# items to and from the link.
add_executable(node_engine_tests engine/tests/conversation_end_test.cpp
  engine/tests/ahead_and_behind_test.cpp engine/tests/pacing_test.cpp
  engine/tests/loop_bridge_test.cpp
  server/tests/cpic_call_rules_test.cpp server/tests/cpic_mirror_test.cpp
  server/tests/stream_readers_test.cpp
  links/tests/link_items_test.cpp links/tests/refusal_notices_test.cpp)
target_link_libraries(node_engine_tests PRIVATE tavrin_node_engine tavrin_test_harness GTest::gtest_main)
gtest_discover_tests(node_engine_tests TEST_PREFIX "node_engine.")

add_executable(node_server_tests tests/local_server_test.cpp)
target_link_libraries(node_server_tests PRIVATE tavrin_node_engine GTest::gtest_main)
gtest_discover_tests(node_server_tests TEST_PREFIX "node_server.")

# DISPLAY's sections laid out from a node's state, and the verb's layout and code rules.
add_executable(node_display_tests display/tests/section_builder_test.cpp
  server/tests/display_verbs_test.cpp)
target_link_libraries(node_display_tests PRIVATE tavrin_node_engine GTest::gtest_main)
target_include_directories(node_display_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
gtest_discover_tests(node_display_tests TEST_PREFIX "node_display.")

# The X.25 event wait: what each waiting program is given, and kept for it between its waits.
add_executable(node_x25_tests x25/tests/x25_event_listeners_test.cpp)
target_link_libraries(node_x25_tests PRIVATE tavrin_node_engine GTest::gtest_main)
gtest_discover_tests(node_x25_tests TEST_PREFIX "node_x25.")

# The attach manager's TP logs: names that lead nowhere outside the state folder, rotation.
add_executable(node_attach_tests attach/tests/tp_log_files_test.cpp)
target_link_libraries(node_attach_tests PRIVATE tavrin_node_engine GTest::gtest_main)
gtest_discover_tests(node_attach_tests TEST_PREFIX "node_attach.")
