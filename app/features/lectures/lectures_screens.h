#pragma once

class Navigator;

// The lecture player's route, "LecturePlayerScreen" ({item, sourceName, subjectName, chapterName}).
void registerLecturesScreens(Navigator &navigator);
