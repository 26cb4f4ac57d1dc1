# Tests of the generic widgets, each driven inside a real top-level window.
lumedra_add_test(NAME ui_widgets_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/widget_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alert_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bottom_panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dropdown_selector_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/toolbar_controls_test.cpp
  LIBS lumedra_ui Qt6::Test)
