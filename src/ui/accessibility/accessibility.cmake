# Interfaces of our painted widgets for assistive technology.
target_sources(lumedra_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/accessible_alert_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_bar_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_chart_category.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_chart_legend_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_circular_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_dropdown_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_dropdown_selector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_menu_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_modal_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_part.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_radio_option_row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_round_icon_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_shown_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/announce_focus_child.cpp)
