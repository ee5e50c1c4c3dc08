#pragma once

class Navigator;

// Development builds only: with TORVANE_DEV_QUIZ set, the quiz opens by itself once the main shell shows, so that
// the player can be reached before the block setup and history screens exist (the screenshots use it).
//   "new:<tutor|timed>:<count>[:<seconds per question>]"  a new block of the first questions of the bank step1
//   "resume:<block id>"                                    that block of step1, with its answers and its clock
// The block's id goes to the log as "[DEV] quiz block <id>". Release builds do nothing.
void watchForDevQuiz(Navigator &navigator);
