# features/dental: dental: the repository and its service and the area's place until the feature is built
torvane_sources(
  presentation/dental_controller.h
  data/dental_repository.h
  data/dental_repository_impl.h
  services/dental_service.h)
torvane_qml(
  screens/DentalHomeScreen.qml)
