# Tests of the generic widgets, each driven inside a real top-level window.
lumedra_add_test(NAME ui_widgets_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/widget_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chart_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alert_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bottom_panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chart_actions_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chart_keyboard_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dropdown_selector_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/focus_ring_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/toolbar_controls_test.cpp
  LIBS lumedra_ui Qt6::Test)
# Our widgets as assistive technology finds them. Qt's offscreen platform
# sends no accessibility events, so this runs as a screen reader meets it: on
# Linux in a private X server on an AT-SPI bus, on Windows with a UI
# Automation client's request.
if(WIN32)
  set(screen_reader_presence ${CMAKE_CURRENT_LIST_DIR}/screen_reader_presence_windows.cpp)
else()
  set(screen_reader_presence ${CMAKE_CURRENT_LIST_DIR}/screen_reader_presence_linux.cpp)
endif()
add_executable(ui_accessibility_test
  ${CMAKE_CURRENT_LIST_DIR}/widget_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessibility_events.cpp
  ${screen_reader_presence}
  ${CMAKE_CURRENT_LIST_DIR}/chart_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_widgets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_chart_test.cpp)
target_link_libraries(ui_accessibility_test PRIVATE lumedra_ui Qt6::Test)
target_include_directories(ui_accessibility_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
lumedra_target_defaults(ui_accessibility_test)
if(WIN32)
  add_test(NAME ui_accessibility_test COMMAND ui_accessibility_test ${LUMEDRA_QTEST_LOG})
else()
  add_test(NAME ui_accessibility_test
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_with_accessibility_bus.sh $<TARGET_FILE:ui_accessibility_test>)
endif()
set_tests_properties(ui_accessibility_test PROPERTIES
  ENVIRONMENT "${LUMEDRA_TEST_ENVIRONMENT}" TIMEOUT 300)
