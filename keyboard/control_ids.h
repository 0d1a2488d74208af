/*
 * Numeric ids of the keyboard dialog's controls, used in its control table, in control lookups and
 * as the cases of its command handler. Labels and frames take their own ids from 3001 in that
 * table, and Cancel (2) is handled like Close. Some ids feed arithmetic, so their order matters:
 * the three panorama radios must stay consecutive, because their id minus kOnePoint plus one is
 * the point count, and kThreshold4Combo through kThreshold6Combo must stay consecutive as well.
 */
#pragma once
// Control ids of the keyboard dialog (layout 101).

namespace keyboard::id {

inline constexpr int kCancel = 2;
inline constexpr int kOutputCombo = 1001;
inline constexpr int kInputCombo = 1002;
inline constexpr int kInstrumentCombo = 1024;
inline constexpr int kMaxVoicesCombo = 1025;
inline constexpr int kTranspositionCombo = 1026;
inline constexpr int kAllThresholdsCombo = 1027;
inline constexpr int kThreshold2Combo = 1028;
inline constexpr int kThreshold3Combo = 1029;
inline constexpr int kAutoRePress = 1030;
inline constexpr int kOnePoint = 1031;
inline constexpr int kTwoPoints = 1032;
inline constexpr int kThreePoints = 1033;
inline constexpr int kDontSort = 1034;
inline constexpr int kLeftNotes = 1035;
inline constexpr int kMiddleNotes = 1036;
inline constexpr int kRightNotes = 1037;
inline constexpr int kIncreaseSort = 1038;
inline constexpr int kDecreaseSort = 1039;
inline constexpr int kAverageMode = 1040;
inline constexpr int kMaximumMode = 1041;
// Threshold indices 4..6 are derived as id minus kThreshold4Combo plus 4, so 1043 gives 5.
inline constexpr int kThreshold4Combo = 1042;
inline constexpr int kThreshold5Combo = 1043;
inline constexpr int kThreshold6Combo = 1044;
inline constexpr int kAverText = 1046;
inline constexpr int kMaxText = 1047;
inline constexpr int kWeightsEdit = 1048;
inline constexpr int kZeroText = 1049;
inline constexpr int kTotalText = 1050;
inline constexpr int kZeroNoteEdit = 1054;
inline constexpr int kVoicesEdit = 1055;
inline constexpr int kMaxIntervalEdit = 1056;
inline constexpr int kAccordNumberEdit = 1057;
inline constexpr int kChainIndexEdit = 1058;
inline constexpr int kGenerateAccord = 1059;
inline constexpr int kMaxAccordNumber = 1060;
inline constexpr int kEditMode = 1061;
inline constexpr int kAccordNotes = 1062;
inline constexpr int kAccordNumberUpDown = 1063;
inline constexpr int kVoicesUpDown = 1064;
inline constexpr int kZeroNoteUpDown = 1065;
inline constexpr int kMaxIntervalUpDown = 1066;
inline constexpr int kSwapSpeakers = 1067;
inline constexpr int kHelp = 1068;
inline constexpr int kClose = 1069;
inline constexpr int kWebSite = 1070;
inline constexpr int kChainIndexUpDown = 1071;
inline constexpr int kChainMode = 1073;

}  // namespace keyboard::id
