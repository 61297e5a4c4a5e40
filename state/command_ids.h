// Command numbers of the main window (WM_COMMAND ids of the menus, popups and
// accelerators) and the names of the menu, accelerator and bitmap resources.
// Plain defines: the resource script includes this file too.
#pragma once

// File
#define CmdOpenStudy 4096
// Numbers do not follow menu order, and a gap inside a group belongs to a command elsewhere: 4097,
// for example, is CmdStudyInformation. Search the whole list before giving a new command a number.
#define CmdCloseActiveStudy 4098
#define CmdCloseAllStudies 4278 // also the bar's "Close All"
#define CmdOpenStackedStudies 4288
#define CmdPrintFormat 4309
#define CmdPrintAllDisplayed 4055
#define CmdPrint 4308
#define CmdPrintDicomCamera 4312
#define CmdSystemInformation 4117
#define CmdExit 4116

// Format
#define CmdFormat1Up 4104
// The number does not rise with the images per page: 2 up is 4128, while 1, 4, 6, 12 and 20 up run
// from 4104 to 4108. Map each format by name, not by subtracting a base.
#define CmdFormat2Up 4128
#define CmdFormat4Up 4105
#define CmdFormat6Up 4106
#define CmdFormat12Up 4107
#define CmdFormat20Up 4108

// Zoom
#define CmdZoomImage 4118
#define CmdCopyZoom 4138
#define CmdCopyZoomStack 4314

// Window
#define CmdWindowImage 4119
#define CmdCopyWindow 4110
#define CmdCopyWindowStack 4313
#define CmdReverseWindow 4109
#define CmdPresetWindows 4111
#define CmdWindowBlack 4193
#define CmdWindowWhite 4053

// ROI
#define CmdRoiRectangle1 4068
#define CmdRoiRectangle2 4069
#define CmdRoiEllipse1 4070
#define CmdRoiEllipse2 4071
#define CmdRoiArbitrary 4072
#define CmdAutoCirclePhantomImage 4353
#define CmdAutoCirclePhantomStudy 4354
#define CmdCopyRois 4165
#define CmdCopyRoisWindowBlack 4347
// No fixed distance links a recall command to its drawing command: the first rectangle pair is 140
// apart (4208 and 4068), the second 149 (4218 and 4069).
#define CmdRecallRectangle1 4208
#define CmdRecallRectangle2 4218
#define CmdRecallEllipse1 4219
#define CmdRecallEllipse2 4318

// Display
#define CmdNextPage 4099
#define CmdPreviousPage 4100
#define CmdClearRefresh 4168
#define CmdClearRefreshStack 4325
#define CmdBlankScreen 4137
#define CmdFlipTopBottom 4339
#define CmdFlipSideToSide 4340
#define CmdRotateClockwise 4337
#define CmdRotateCounterClockwise 4338
#define CmdMovieInterpolate 4196
#define CmdMoviePixelReplicate 4195
#define CmdMovieFirstTwoInterpolate 4056
#define CmdMovieFirstTwoReplicate 4058
#define CmdBySlice 4186
#define CmdByEcho 4187
#define CmdAddArrow 4144
#define CmdDeleteArrow 4145
#define CmdDeleteAllArrows 4146
#define CmdEditArrowLabel 4306
#define CmdCopyArrows 4060
#define CmdGridCreate 4141
#define CmdGridDelete 4189
#define CmdGridCreateAll 4345
#define CmdGridDeleteAll 4190
#define CmdGridShowAll 4191
#define CmdGridHideAll 4192
// These eight are consecutive and each step halves the levels, so 256 >> (id - 4326) gives the
// count: 4330 gives 256 >> 4 = 16. Keep the run unbroken and in this order.
#define CmdGrayLevels256 4326
#define CmdGrayLevels128 4327
#define CmdGrayLevels64 4328
#define CmdGrayLevels32 4329
#define CmdGrayLevels16 4330
#define CmdGrayLevels8 4331
#define CmdGrayLevels4 4332
#define CmdGrayLevels2 4333
#define CmdGraphicsSetup 4319
#define CmdInterpolation 4284

// Operations
#define CmdSelectAll 4008
#define CmdSelectNone 4009
#define CmdSelectAllStudies 4355
#define CmdSelectNoneStudies 4356
// SetFilmCaption rewrites this item's text with the current film settings, so the item has to be
// found by number and not by caption.
#define CmdFilm 4166
#define CmdFilmSetup 4176
#define CmdFilmPositionalComparison 4357
#define CmdSaveSettings 4188
#define CmdImageEnhancement 4253
#define CmdBrightBalance 4307
#define CmdLowPassFilter 4273
#define CmdMip 4122
#define CmdConvertTrackerFile 4321
#define CmdShowBed 4073

// Measurements
#define CmdCenteringCursor 4066
#define CmdDistance 4065
#define CmdCursor1 4062
#define CmdCursor2 4063
#define CmdRectangleCursor 4064
#define CmdCopyCursors 4358
#define CmdDeleteCursors 4298
#define CmdTwoLineAngle 4061
#define CmdIntensityProfile 4143
#define CmdSnrAcrPhantoms 4303
#define CmdSnrCubicPhantom 4305
#define CmdSnrAnatomy 4304
#define CmdJoinStudies 4348
#define CmdSpineMeasurements 4324

// Create
#define CmdSaveToDatabase 4127
#define CmdSaveStudyLocally 4200
#define CmdSaveImageBitmap 4121
#define CmdReformat1 4351
#define CmdReformat2 4352
#define CmdReverseSliceOrder 4046
#define CmdCompositeStudy 4274
#define CmdSaveStackedStudies 4287

// Items of the menu bar itself
#define CmdInfo 4134
// SetScrollCaptions rewrites the texts of this item and the next two whenever the layout is shown
// anew; their numbers are the only stable way to reach them.
#define CmdTileStack 4291
#define CmdScrollMode 4292
#define CmdCrossReference 4067
#define CmdAutoEnhance 4302
#define CmdLockIndicator 4135
#define CmdPrevStudyItem 4341
// The low 16 bits stay 4320 and the high bits carry the position: position 3 gives 200928, where
// id & 0xFFFF is 4320 and id >> 16 is 3. Compare only the low word when testing for this command.
#define CmdStudyMenu 4320 // the study menu's items add (position << 16)
#define CmdNextStudyItem 4342
#define CmdClose 4059
#define CmdHelp 4275
#define CmdScout 4335
#define CmdModeIndicator 4169

// Popup menus only
#define CmdRemoveFromMip 4301 // image popup
#define CmdEnhanceStudy 4300  // enhancement-preview popup

// Commands without a menu item: keys, dialogs, the server thread, other programs
#define CmdExitAlias 2
// These four small numbers lie close to the scouting popup's 100 and 101, so an addition below 106
// has to be checked against that group.
#define CmdInterleave 106
#define CmdLabelingOn 107
#define CmdLabelingOff 108
#define CmdApplyMipFilter 109
#define CmdExposeFilm 4010
#define CmdKplKey1 4037
#define CmdKplKey2 4038
#define CmdKplKey3 4039
#define CmdKplKey4 4040
#define CmdKplKey5 4041
#define CmdKplKey6 4042
// Key 7 breaks the run of keys 1 to 6 because 4043 is CmdKplAutoSwap. A key's index therefore
// cannot be had by subtracting 4037: that would make this one the eighth.
#define CmdKplKey7 4044
#define CmdKplCtrlUp 4047
#define CmdKplCtrlDown 4048
#define CmdProfileNext 4051     // table "PRO", Ctrl+Right
#define CmdProfilePrevious 4052 // table "PRO", Ctrl+Left
#define CmdStudyInformation 4097
#define CmdClearAndRepaint 4101
#define CmdBrightPixelCleanup 4112
#define CmdDumpStudyPixels 4115
#define CmdActivateScouting 4120
#define CmdPreviousStudy 4123
#define CmdPlayStudyMovie 4124
#define CmdCopyStudyForCine 4125
#define CmdOpenStudyPath 4133
#define CmdMipFilterDialog 4147
#define CmdPrintWindow 4148
#define CmdPrintSetup 4149
#define CmdUnsharpDialog 4151
#define CmdExitMode 4167
#define CmdShutdownSystem 4194
#define CmdCopyFilterToStudy 4197
#define CmdRemoveFilter 4198
#define CmdFilterPanel 4199
#define CmdQuickMip 4201
#define CmdNormalizeImages 4221
#define CmdRerenderImage 4223
// The destination is id - 4224, so 4227 is destination 3. Both ends belong to the range.
#define CmdDicomStoreFirst 4224 // destinations 0..9
#define CmdDicomStoreLast 4233
#define CmdVesselTrace 4240
#define CmdMousePaging 4242
// The set is id - 4243. The range ends right below CmdImageEnhancement (4253), so it cannot grow
// in place.
#define CmdEnhanceSetFirst 4243 // parameter sets 0..9
#define CmdEnhanceSetLast 4252
// The script is id - 4263. CmdLowPassFilter (4273) follows directly, so an eleventh script would
// need a new range.
#define CmdFilmScriptFirst 4263 // scripts 0..9
#define CmdFilmScriptLast 4272
#define CmdCopyToClipboard 4279
#define CmdScoutThumbOn 4280
#define CmdInterpolationOn 4281
#define CmdInterpolationOff 4282
#define CmdInterpolationKey 4283
#define CmdTileStackKey 4285
#define CmdScrollModeKey 4286
#define CmdStackModeCheck 4289
#define CmdPatientName 4290
#define CmdImageClick 4295
#define CmdCornerClick 4297
#define CmdShowReceivedStudy 4322
#define CmdOpenKpl 4323
#define CmdRegionClick 4336
#define CmdStartupAnimation 4343
#define CmdStackExamCompare 4346
#define CmdProjections 4359
// This range has no upper end here. The highest other number in the list is 4359; a new command
// must stay below 9472, or it would be taken for an exam menu item.
#define CmdExamMenuFirst 9472 // and up

// Scouting screen popup ("ScoutPopMenu"): the numbers of the matching controls
#define CmdScoutAddStack 2
#define CmdScoutAddSlice 3
#define CmdScoutDeleteStack 5
#define CmdScoutDeleteSlice 6
#define CmdScoutNextStack 11
#define CmdScoutPriorStack 12
#define CmdScoutOneSlicePerStack 100
#define CmdScoutThreeSlicesPerStack 101

// Interventional screen popup ("INTERVENTIONALPOPMENU")
#define CmdKplCenter 4015
#define CmdKplInOut 4016
#define CmdKplRestoreOrigPlane 4023
#define CmdKplVAxisRotation 4024
#define CmdKplHAxisRotation 4025
#define CmdKplVRot90 4026
#define CmdKplHRot90 4027
#define CmdKplSwapRed 4028
#define CmdKplSwapGreen 4029
#define CmdKplSwapPeAxis 4030
#define CmdKplHvAxes 4031
#define CmdKplSwapBlue 4032
#define CmdKplSwapPurple 4033
#define CmdKplRestoreGreen 4034
#define CmdKplAutoSwap 4043
#define CmdKplAutoSwapSetup 4045
#define CmdKplWindow 1093
#define CmdKplInterp 1188
#define CmdKplZoom 1189
#define CmdKplLine 1219
#define CmdKplExamButton0 1214
#define CmdKplReset 1206
#define CmdKplPause 1208
// The value 2 also stands for CmdExitAlias and CmdScoutAddStack, and equals Windows' IDCANCEL. The
// number alone does not tell them apart; a handler must know which screen or popup sent it.
#define CmdKplExit 2

// Resource names
#define ResMenuMain "QMV"
#define ResMenuImagePopup "PopMenu"
#define ResMenuPreviewPopup "ENHANCEPREVIEWPOPMENU"
#define ResMenuScoutPopup "ScoutPopMenu"
#define ResMenuInterventionalPopup "INTERVENTIONALPOPMENU"
// The menu bears the same name. Windows looks resources up by type and name together, so the two
// do not clash.
#define ResAccelMain "QMV"
#define ResAccelProfile "PRO"
#define ResAccelKpl "KPL"
// The menu code lists these six bitmap names in a table indexed by bitmap id; a bitmap added here
// also needs its entry there.
#define ResBitmapUnlocked "BitmapUnlocked"
#define ResBitmapLocked "BitmapLocked"
#define ResBitmapLocked1 "BITMAPLOCKED1"
#define ResBitmapScout "BITMAPSCOUT"
#define ResBitmapCancelScout "BITMAPCANCELSCOUT"
#define ResBitmapFrameSelection "BITMAPFRAMESELECTION"
