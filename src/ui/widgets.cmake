# Small generic widgets: a progress indicator, window overlays (alert, bottom
# panel, drop-down list) and toolbar controls.
target_sources(lumedra_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/alert_banner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alert_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bottom_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/circular_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dropdown_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dropdown_selector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flat_text_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/focus_visibility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/full_screen_toggle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idle_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/radio_option_row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/round_icon_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_overlay.cpp)
