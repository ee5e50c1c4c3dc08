# features/lectures: lectures: the repository and its service, and the browser's and the player's places until the
# feature is built (the player already records the opened lecture)
torvane_sources(
  lectures_screens.h lectures_screens.cpp
  models/lecture_item.h
  presentation/lecture_controller.h presentation/lecture_controller.cpp
  presentation/lecture_player_controller.h presentation/lecture_player_controller.cpp
  data/lecture_repository.h
  data/lecture_repository_impl.h
  services/lecture_service.h)
torvane_qml(
  screens/LecturesTree.qml
  screens/LecturePlayerScreen.qml)
