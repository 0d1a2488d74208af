/*
 * Gives each control of the generator's dialogs a fixed integer id, which is used both to find the
 * control in a dialog and as the command id that onCommand switches on. Voice-row ids and
 * group-button ids are laid out in runs, so code reaches them as a base plus an offset. The run
 * lengths (15 rows, 5 groups of 3) are also written into onCommand and the voice-row table, so
 * changing a run means changing those too.
 */
#pragma once
// Control ids shared by the three dialog layouts of accordgen.

namespace ctl {

// Dialog templates.
inline constexpr int kLayoutMain = 101;
// Template numbers. controlTable instead takes a layout index from 0 to 2.
inline constexpr int kLayoutResults = 102;
inline constexpr int kLayoutAutoConvert = 103;

// onDialogMessage and onCommand treat this id exactly like kClose.
inline constexpr int kCancel = 2;  // Esc or the window's close box

// Voice rows: row i uses note slider 1021 + i, pan slider 1041 + i, check box 1061 + i.
inline constexpr int kVoiceNoteSlider0 = 1021;
inline constexpr int kVoicePanSlider0 = 1041;
inline constexpr int kVoiceCheck0 = 1061;
// Must match the 15 entries of kVoiceRowIdTable. The main dialog binds all 15 rows and the others
// bind 6.
inline constexpr int kVoiceRowIds = 15;

inline constexpr int kDeviceCombo = 1101;
inline constexpr int kInstrumentCombo = 1102;
inline constexpr int kLeftText = 1103;
inline constexpr int kMidText = 1104;
inline constexpr int kRightText = 1105;
inline constexpr int kDissonanceText = 1106;
inline constexpr int kGenerateAccord = 1107;
inline constexpr int kHelp = 1114;
inline constexpr int kClose = 1115;
inline constexpr int kWebSite = 1116;
inline constexpr int kDichoticOutput = 1119;
inline constexpr int kSwapOutput = 1120;
inline constexpr int kVolumeSlider = 1121;
inline constexpr int kVolumeLabel = 1122;
inline constexpr int kTranspositionSlider = 1123;
inline constexpr int kTranspositionLabel = 1124;
// Voice groups 1..5: "+1", "0", "-1" at 1125 + 3 * group.
inline constexpr int kGroupFirstButton = 1125;
inline constexpr int kVoicesSwitch = 1140;
inline constexpr int kPanCycle = 1141;
inline constexpr int kAllZero = 1142;
inline constexpr int kSaveAccord = 1144;
inline constexpr int kLoadAccords = 1145;
inline constexpr int kDurationSlider = 1146;
inline constexpr int kTempoSlider = 1147;
inline constexpr int kAccordSlider = 1148;
inline constexpr int kTempoLabel = 1149;
inline constexpr int kDurationLabel = 1150;
inline constexpr int kAccordLabel = 1151;
inline constexpr int kPlaySeq = 1152;
inline constexpr int kRewind = 1153;
inline constexpr int kLoopSequence = 1154;
inline constexpr int kComment = 1155;
inline constexpr int kWithUnisonsAccord = 1156;
inline constexpr int kSaveSequence = 1157;
inline constexpr int kAppendAccord = 1158;
inline constexpr int kSeqSpeedSlider = 1159;
inline constexpr int kSeqSpeedLabel = 1160;
inline constexpr int kDontChangeInstrument = 1161;
inline constexpr int kTextEditing = 1162;
inline constexpr int kLeftEar = 1163;
inline constexpr int kMiddleEar = 1164;
inline constexpr int kRightEar = 1165;
inline constexpr int kUniqueText = 1166;
inline constexpr int kOneOctave = 1167;
inline constexpr int kSortSimilar = 1168;
inline constexpr int kAddInversePan = 1169;
inline constexpr int kSortMode = 1170;
inline constexpr int kDelIdentic22 = 1171;
inline constexpr int kDelIdentic33 = 1172;
inline constexpr int kBigDuration = 1173;
inline constexpr int kSaveWithManipulators = 1174;
inline constexpr int kEditSequence = 1175;
inline constexpr int kNotesShow = 1176;
inline constexpr int kShowSortedNotes = 1178;
inline constexpr int kMuteSound = 1179;
inline constexpr int kChordmillMode = 1180;
// Enabled only while kChordmillMode is checked.
inline constexpr int kAutoConvert = 1181;
inline constexpr int kMirrorAccords = 1182;
inline constexpr int kWithUnisonsConverter = 1183;
inline constexpr int kNoSound = 1184;
inline constexpr int kStereoSlider = 1185;
inline constexpr int kStereoLabel = 1186;
inline constexpr int kShiftSlider = 1187;
inline constexpr int kShiftLabel = 1188;
// The buddy edit of kVoiceCountSpin. onCommand rebuilds the sequence on its kEditChange.
inline constexpr int kVoiceCountEdit = 1189;
inline constexpr int kVoiceCountSpin = 1190;
inline constexpr int kMakeSeq = 1191;
inline constexpr int kPressSeq = 1192;
inline constexpr int kSortSeqDiss = 1193;

}  // namespace ctl
