# Tests of the horizontal stacked bar chart: formatting, layout, widget, painting.
lumedra_add_test(NAME ui_chart_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chart_test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chart_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/label_format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bar_chart_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stacked_bar_chart_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bar_chart_painting_test.cpp
  LIBS lumedra_ui Qt6::Test)
