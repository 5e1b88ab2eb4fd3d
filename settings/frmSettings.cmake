# The settings dialog. Its model list is portable (tested natively); the dialog is Windows code.
add_library(lnt_camera_models STATIC ${CMAKE_CURRENT_LIST_DIR}/src/camera_models.cpp)
target_include_directories(lnt_camera_models PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

if(WIN32)
  add_library(lnt_settings_dialog STATIC ${CMAKE_CURRENT_LIST_DIR}/src/frmSettings.cpp)
  target_include_directories(lnt_settings_dialog PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(lnt_settings_dialog PUBLIC lnt_winui lnt_settings_store lnt_camera_models)
endif()
