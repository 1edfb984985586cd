# The application's look: skin file and its application, the program's
# button, small controls and the message box.
target_sources(corvane_app_foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KRVBCTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVBCButtonV2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleSkin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TVKCheckBoxImage3State.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TVKBitmapCursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VetuImageAdv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoMsgBoxUnit.cpp)
