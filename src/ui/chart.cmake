# The horizontal stacked bar chart: model, pure layout, painting and widget.
target_sources(lumedra_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_model.h
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bar_label_placement.h
  ${CMAKE_CURRENT_LIST_DIR}/bar_label_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_hit_test.h
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_hit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_painter.h
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_reading.h
  ${CMAKE_CURRENT_LIST_DIR}/bar_chart_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_text.h
  ${CMAKE_CURRENT_LIST_DIR}/chart_tooltip.h
  ${CMAKE_CURRENT_LIST_DIR}/chart_tooltip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyph_text_painter.h
  ${CMAKE_CURRENT_LIST_DIR}/glyph_text_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/label_format.h
  ${CMAKE_CURRENT_LIST_DIR}/label_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_contrast.h
  ${CMAKE_CURRENT_LIST_DIR}/text_contrast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_widths.h
  ${CMAKE_CURRENT_LIST_DIR}/text_widths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stacked_bar_chart.h
  ${CMAKE_CURRENT_LIST_DIR}/stacked_bar_chart.cpp)
