/*
 * Keeps the two tables of panel setup items, system and engineering, and moves their values
 * between received records, the shared setup buffers, outgoing messages and setup files. Codecs
 * are attached to the fixed rows by registration, and until then a row refuses its records. A
 * decoded record goes to the row's decoder and, if the row has an encoder, sets its bit in the
 * table's pending bitmap. A later encode pass calls the encoders of the pending rows and clears
 * each bit once its encoder succeeds. Work on flags and buffers is done under SetupStoreLock, and
 * the buffers must exist before records are accepted.
 */
#include "setup/setup_items.h"

#include <cstring>

#include "common/flog.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_backup.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_lock.h"
#include "setup/setup_master.h"

// Both flag areas start with the row bitmap and hold the rows' element slots after it. They are
// accessed as 64-bit words, hence the alignment of 8.
uint8_t PnlStupSysFlag_Tally[kPnlStupSysFlagSize] __attribute__((aligned(8)));
uint8_t PnlStupEngFlag_Tally[kPnlStupEngFlagSize] __attribute__((aligned(8)));
// Send budget handed to every encoder in the encode pass. The single-value sender takes one from
// it per message and stops at zero, so it sends nothing flagged until the count has been raised
// above its starting value.
uint64_t global_wkCnt = 0;

namespace {

constexpr char kTag[] = "stup";

// Fixed part of a row: code, flag offset, flag size, buffer offset,
// buffer size, whether the item is sent back, name.
struct RowLayout {
  uint16_t code;
  // Counted in bytes from the start of the flag area, bitmap included, so the first slot of a
  // table cannot start at 0. Offset and size are both 0 for a row that has no slot.
  uint32_t flag_offset;
  uint32_t flag_size;
  uint32_t buf_offset;
  uint32_t buf_size;
  // Registration compares this with the codec it is given: a row marked true must bring an encoder
  // and a row marked false must not.
  bool encoder;
  const char* name;
};

// The position in the array is the row number used by the bitmap, by kSysStoredOnWrite and by
// callers that flag a row, so inserting a row in the middle renumbers all that follow. Codes have
// gaps (0x8012 is followed by 0x801C), so a row number cannot be computed from a code.
constexpr RowLayout kSysLayout[kPnlStupSysRows] = {
    {0x8000, 8, 8, 0, 1, false, "Reset"},  // 0
    {0x8001, 16, 8, 1, 1, true, "Resume"},  // 1
    {0x8002, 24, 8, 2, 1, true, "StartupSetup"},  // 2
    {0x8003, 32, 8, 3, 1, true, "StartupInitStatus"},  // 3
    {0x8004, 40, 8, 4, 1, true, "StoreSetup"},  // 4
    {0x8005, 48, 8, 5, 1, true, "StoreInitStatus"},  // 5
    {0x8006, 56, 8, 6, 3, true, "VideoFormat"},  // 6
    {0x8007, 64, 8, 9, 1, true, "Simul"},  // 7
    {0x8008, 72, 32, 10, 64, true, "SysConfig"},  // 8
    {0x8009, 104, 8, 74, 1, true, "NetworkMaster"},  // 9
    {0x800A, 112, 8, 75, 1, true, "TallyMaster"},  // 10
    {0x800B, 120, 8, 76, 1, true, "GpiMaster"},  // 11
    {0x800C, 128, 8, 77, 1, true, "SysConfigExec"},  // 12
    {0x800D, 136, 8, 78, 1, true, "MenuSysSetupDef"},  // 13
    {0x800E, 144, 8, 79, 1, false, "SystemReset"},  // 14
    {0x800F, 152, 8, 80, 1, true, "SystemTallyType"},  // 15
    {0x8010, 160, 8, 81, 256, true, "BinaryStatus"},  // 16
    {0x8011, 168, 8, 337, 1, true, "PnuType"},  // 17
    {0x8012, 176, 8, 338, 1, true, "RefInputFormat"},  // 18
    {0x801C, 184, 8, 340, 8, false, "Selfdiag"},  // 19
};

// Row numbers here are also the entries of kEngDefaultOrder, so moving a row means changing that
// list too. Rows are not strictly in code order: 0x907D is row 124 and 0x907C is row 125. Rows
// with all sizes 0, such as GpiInputAssign, get null for both slot and buffer, and their codecs
// have to work without them.
constexpr RowLayout kEngLayout[kPnlStupEngRows] = {
    {0x9000, 48, 1200, 0, 9000, true, "XptAssign"},  // 0
    {0x9001, 1248, 8, 9000, 15, true, "XptShiftMode"},  // 1
    {0x9002, 1256, 48, 9015, 166, true, "XptTableAssign"},  // 2
    {0x9003, 1304, 80, 9182, 512, true, "AuxDelegAssign"},  // 3
    {0x9004, 1384, 8, 9694, 2, true, "AuxShiftMode"},  // 4
    {0x9005, 1392, 8, 9696, 1, true, "XptNameMode"},  // 5
    {0x9006, 1400, 8, 9697, 1, true, "XptNameDispMode"},  // 6
    {0x9007, 1408, 8, 9698, 1, true, "AtCutSwap"},  // 7
    {0x9008, 1416, 8, 9699, 1, true, "TransPvwMode"},  // 8
    {0x9009, 1424, 48, 9700, 96, true, "LocalTransLink"},  // 9
    {0x900A, 0, 0, 0, 0, true, "GpiInputAssign"},  // 10
    {0x900B, 0, 0, 0, 0, true, "GpiOutputAssign"},  // 11
    {0x900C, 0, 0, 0, 0, true, "GpiPulseWidth"},  // 12
    {0x900D, 0, 0, 0, 0, true, "GpiInputAction"},  // 13
    {0x900E, 0, 0, 0, 0, true, "GpiOutputAction"},  // 14
    {0x900F, 1472, 8, 9796, 1, true, "MainSplitFader"},  // 15
    {0x9010, 1480, 8, 9797, 16, true, "MeAssign"},  // 16
    {0x9011, 1488, 8, 9813, 6, true, "MeEnable"},  // 17
    {0x9012, 1496, 32, 9820, 32, true, "DSK_Button_Assign"},  // 18
    {0x9013, 1528, 8, 9852, 1, true, "TB_Normal_Sens"},  // 19
    {0x9014, 1536, 8, 9853, 1, true, "TB_Fine_Sens"},  // 20
    {0x9015, 1544, 8, 9854, 1, true, "JS_Normal_Sens"},  // 21
    {0x9016, 1552, 8, 9855, 1, true, "JS_Fine_Sens"},  // 22
    {0x9017, 1560, 8, 9859, 1, true, "W_Click_Sens"},  // 23
    {0x9018, 1568, 8, 9857, 1, true, "LCD_Bright"},  // 24
    {0x9019, 1576, 8, 9858, 1, true, "LED_Bright"},  // 25
    {0x901A, 1584, 8, 9856, 1, true, "SW_Bright"},  // 26
    {0x901B, 1592, 8, 9860, 1, true, "Alarm"},  // 27
    {0x901C, 1600, 32, 9861, 4, true, "DSK_Fader_Assign"},  // 28
    {0x901D, 1632, 8, 9865, 1, true, "Recall_Mode"},  // 29
    {0x901E, 1640, 8, 9866, 1, true, "Edit_Enable_AutoOff"},  // 30
    {0x901F, 1648, 8, 9867, 1, true, "KF_Auto_Insert"},  // 31
    {0x9020, 1656, 8, 9868, 32, true, "Auto_Save"},  // 32
    {0x9021, 1664, 8, 9900, 128, true, "Default_KF_Duration"},  // 33
    {0x9022, 1672, 8, 10028, 1, true, "Run_Button_Mode"},  // 34
    {0x9023, 1680, 8, 10029, 2, true, "NextTransAll"},  // 35
    {0x9024, 1688, 8, 10031, 1, true, "AtTake"},  // 36
    {0x9025, 1696, 8, 10032, 1, true, "KeyBusXpt"},  // 37
    {0x9026, 1704, 8, 10033, 1, true, "FlexPadAutoSelect"},  // 38
    {0x9027, 1712, 8, 10034, 1, true, "ButtonTallyMode"},  // 39
    {0x9028, 1720, 8, 10035, 1, true, "TransRateDisplayMode"},  // 40
    {0x9029, 1728, 8, 10036, 1, true, "Tb_JsRefModuleMode"},  // 41
    {0x902A, 1736, 8, 10037, 1, true, "Util_Mode"},  // 42
    {0x902B, 1744, 8, 10038, 15, true, "ShiftAllBusMode"},  // 43
    {0x902C, 1752, 8, 10053, 1, true, "P_Bus_Tri_TimeLine"},  // 44
    {0x902D, 1760, 8, 10054, 1, true, "DMEChannelAssign"},  // 45
    {0x902E, 1768, 8, 10055, 1, true, "FlexPadWipeDmeDisplay"},  // 46
    {0x902F, 1776, 8, 10056, 1, true, "FlexPadSsEffectDisplay"},  // 47
    {0x9030, 1784, 8, 10057, 256, true, "TenKeyRgnAssign"},  // 48
    {0x9031, 1792, 24, 10313, 84, true, "SioDevAssign"},  // 49
    {0x9032, 1816, 24, 10397, 84, true, "SioSameFileList"},  // 50
    {0x9033, 1840, 24, 10481, 84, true, "SioEditorDsblEnbl"},  // 51
    {0x9034, 1864, 8, 10565, 32, true, "Rewind_1st_KF"},  // 52
    {0x9035, 1872, 8, 10600, 144, true, "User_Prefs_Button_assin"},  // 53
    {0x9036, 1880, 56, 10744, 1728, true, "Utilty_Button_assin"},  // 54
    {0x9037, 1936, 56, 12472, 1536, true, "Uitility_Button_Label"},  // 55
    {0x9038, 1992, 8, 14008, 6, true, "Fader_Spot_Button_Assin"},  // 56
    {0x9039, 2000, 8, 14014, 6, true, "Dir_Spot_Button_Assin"},  // 57
    {0x903A, 2008, 80, 14020, 512, true, "Router_Ctrl_Assin"},  // 58
    {0x903B, 2088, 8, 14532, 2, true, "Router_Dest_Shift_Mode"},  // 59
    {0x903C, 2096, 80, 14534, 256, true, "Router_Src_Tbl_Assin"},  // 60
    {0x903D, 2176, 200, 14790, 1280, true, "Router_Ctrl_Src_Assin"},  // 61
    {0x903E, 2376, 8, 16070, 5, true, "Router_Xpt_Shift_Mode"},  // 62
    {0x903F, 2384, 8, 16075, 5, true, "Router_ExpXpt_Shift_assin"},  // 63
    {0x9040, 2392, 16, 16080, 512, true, "Router_Level_Button_assin"},  // 64
    {0x9041, 2408, 8, 16592, 1, true, "Macro_Action_Mode"},  // 65
    {0x9042, 2416, 8, 16593, 6, true, "SimpleTrans_Undo_Assin"},  // 66
    {0x9043, 2424, 40, 16599, 133, true, "RegionSelectAll"},  // 67
    {0x9044, 2464, 8, 16732, 1, true, "FTB_AtTake"},  // 68
    {0x9045, 2472, 8, 16733, 1, true, "XptHold"},  // 69
    {0x9046, 2480, 72, 16734, 129, true, "RouterSSDestDisable"},  // 70
    {0x9047, 2552, 8, 16863, 1, true, "Dual_ME_Xpt_Swap"},  // 71
    {0x9048, 2560, 8, 16864, 1, true, "Next_Trans_Link"},  // 72
    {0x9049, 2568, 8, 16865, 6, true, "FlexPadMacroEditMode"},  // 73
    {0x904A, 2576, 8, 16871, 1, false, "DefaultXptAssign"},  // 74
    {0x904B, 2584, 8, 16872, 2, false, "CopyXptTable"},  // 75
    {0x904C, 2592, 8, 16874, 1, true, "RlnkNameLink"},  // 76
    {0x904D, 0, 0, 0, 0, true, "EditorPortAssign"},  // 77
    {0x904E, 2600, 8, 16875, 1, true, "SysMngrEnbl"},  // 78
    {0x904F, 2608, 8, 16876, 1, true, "DiagStatus"},  // 79
    {0x9050, 2616, 8, 16878, 2, true, "SidFlgBtnAsn"},  // 80
    {0x9051, 2624, 32, 16880, 60, true, "FlexPadModeAssign"},  // 81
    {0x9052, 2656, 8, 16940, 4, true, "KF_Fader_BtnAssign"},  // 82
    {0x9053, 2664, 8, 16944, 4, true, "DSK_FreeAssign"},  // 83
    {0x9054, 2672, 8, 16948, 18, true, "McroButtonAssign"},  // 84
    {0x9055, 2680, 8, 16966, 12, true, "EdtPvwButtonAssign"},  // 85
    {0x9056, 2688, 8, 16978, 16, true, "MeAssignMainSub"},  // 86
    {0x9057, 2696, 8, 16994, 1, true, "Utl2InhibitMode"},  // 87
    {0x9058, 2704, 64, 16996, 64, true, "CompactKeyAssign"},  // 88
    {0x9059, 2768, 96, 17060, 288, true, "MeOperation"},  // 89
    {0x905A, 2864, 16, 17348, 64, true, "DevCntlBtnAssign"},  // 90
    {0x905B, 2880, 8, 17412, 1, true, "DevCntlWidNarwAssign"},  // 91
    {0x905C, 2888, 8, 17413, 4, true, "KeyOnButtonAssign"},  // 92
    {0x905D, 0, 0, 0, 0, true, "GpiInputFCAction"},  // 93
    {0x905E, 2896, 8, 17417, 1, true, "KeySrcBusSelMode"},  // 94
    {0x905F, 2904, 16, 17418, 38, true, "TopMenuBtnAssign"},  // 95
    {0x9060, 2920, 48, 17456, 2560, true, "KeyBusUtilButton_Asgn"},  // 96
    {0x9061, 2968, 48, 20016, 1280, true, "KeyBusUtilButton_Label"},  // 97
    {0x9062, 3016, 8, 21296, 1, true, "AttachSettingMode"},  // 98
    {0x9063, 3024, 8, 21297, 1, true, "XptShiftBtnMode"},  // 99
    {0x9064, 3032, 96, 21298, 276, true, "TransTypeBtnAssign"},  // 100
    {0x9065, 3128, 8, 21574, 1, true, "AFV_BankAssign"},  // 101
    {0x9066, 3136, 80, 21576, 600, true, "AFV_XptAssign"},  // 102
    {0x9067, 3216, 8, 22176, 3, true, "ExtensionPortAssign"},  // 103
    {0x9068, 3224, 8, 22179, 8, true, "MFFP_ModeButtonAssign"},  // 104
    {0x9069, 3232, 24, 22187, 48, true, "MFFP_EditButtonAssign"},  // 105
    {0x906A, 3256, 256, 22235, 384, true, "CompactKey_TransButtonAssign"},  // 106
    {0x906B, 3512, 8, 22619, 1, true, "LocalTrans_TakeButtonTlyModeAssign"},  // 107
    {0x906C, 3520, 8, 22620, 8, true, "DMEChannelInhibit"},  // 108
    {0x906D, 3528, 32, 22628, 120, true, "KeyerButtonAssign"},  // 109
    {0x906E, 3560, 8, 22748, 6, true, "MEDefaultInhibit"},  // 110
    {0x906F, 3568, 8, 22754, 1, true, "MacroRecallOverride"},  // 111
    {0x9070, 3576, 8, 22755, 1, true, "Macro2ndRecallMode"},  // 112
    {0x9071, 3584, 8, 22756, 1, true, "AuxBusXptOverrideMode"},  // 113
    {0x9072, 3592, 8, 22757, 2, true, "JogDial_Sens"},  // 114
    {0x9073, 3600, 8, 22759, 1, true, "MacroAttachedButtonIndicator"},  // 115
    {0x9074, 3608, 96, 22760, 132, true, "TransBtnAssign2"},  // 116
    {0x9075, 3704, 96, 22892, 96, true, "TransBtnAssign3"},  // 117
    {0x9076, 3800, 8, 22988, 1, true, "TbJsWipePosKeySelMode"},  // 118
    {0x9077, 3808, 16, 22989, 8, true, "KeyDelegBtnAssign"},  // 119
    {0x9078, 3824, 8, 22997, 6, true, "TbJsRgnBtnAssign"},  // 120
    {0x9079, 3832, 8, 23003, 12, true, "KeyRowMode"},  // 121
    {0x907A, 3840, 192, 23016, 840, true, "KeyDeleg_AUX_Assign"},  // 122
    {0x907B, 4032, 8, 23856, 4, true, "DskFaderModuleInhibit"},  // 123
    {0x907D, 0, 0, 0, 0, true, "SerialPortConfig"},  // 124
    {0x907C, 0, 0, 0, 0, true, "TallyGpiOutputConfig"},  // 125
    {0x907E, 4048, 8, 23872, 3, true, "UserColorSetting"},  // 126
    {0x907F, 4056, 8, 23875, 1, true, "TouchBeep"},  // 127
    {0x9080, 4064, 8, 23876, 1, true, "SleepMode"},  // 128
    {0x9081, 4072, 8, 23877, 1, true, "SleepTime"},  // 129
    {0x9082, 4080, 8, 23878, 1, true, "ShiftAllHoldMode"},  // 130
    {0x9083, 4088, 24, 23879, 72, true, "UtilTrnsRateModAssign"},  // 131
    {0x9084, 4112, 288, 23952, 14400, true, "TransBtnAssign"},  // 132
    {0x9085, 4400, 16, 38352, 704, true, "TrkbalMdlAssign"},  // 133
    {0x9086, 4416, 192, 39056, 5376, true, "FlxPadMdlAssign"},  // 134
    {0x9087, 4608, 256, 44432, 10240, true, "KeyerMdlAssign"},  // 135
    {0x9088, 4864, 32, 54672, 544, true, "UtilSbMdlAssign"},  // 136
    {0x9089, 4896, 24, 55216, 450, true, "TenKeyMdlAssign"},  // 137
    {0x908A, 4920, 8, 55666, 1, true, "NonSyncFaderIndicator"},  // 138
    {0x908B, 4928, 8, 55667, 1, true, "BkgrBtnDoubleClick"},  // 139
    {0x908C, 4936, 1, 55668, 1, true, "PanelGlow"},  // 140
    {0x908D, 4944, 8, 55669, 14, true, "XptFlexHomePage"},  // 141
    {0x908E, 4952, 8, 55683, 14, true, "XptIndicator"},  // 142
    {0x908F, 4960, 8, 55697, 14, true, "BusBtnClr"},  // 143
    {0x9090, 4968, 192, 55712, 864, true, "KeyDelegAUX"},  // 144
    {0x9091, 5160, 112, 56576, 2730, true, "XptFlexBtnAsn_PageLabel"},  // 145
    {0x9092, 5272, 1680, 59306, 6300, true, "XptFlexBtnAsn_BtnAssign"},  // 146
    {0x9093, 6952, 112, 65606, 1092, true, "XptDsply_Label"},  // 147
    {0x9094, 7064, 112, 66698, 84, true, "XptDsply_Split"},  // 148
    {0x9095, 7176, 672, 66782, 168, true, "XptDsply_Item"},  // 149
    {0x9096, 7848, 128, 66952, 4320, true, "UtilFuncBtnAssign"},  // 150
    {0x9097, 7976, 128, 71272, 10032, true, "UtilBtnLabel"},  // 151
    {0x9098, 8104, 96, 81304, 5760, true, "KeyBusUtil_Asgn2"},  // 152
    {0x9099, 8200, 96, 87064, 2880, true, "KeyBusUtil_Label2"},  // 153
    {0x90A0, 8296, 8, 89944, 24, true, "ColorRGBSet"},  // 154
    {0x90A1, 8304, 8, 89968, 5, true, "RTR_SrcTblAssign"},  // 155
    {0x90A2, 8312, 1680, 89973, 3150, true, "XptFlexBtnAsn_PageJump"},  // 156
    {0x90A3, 9992, 8, 93123, 4, true, "FaderTransTimingMode"},  // 157
    {0x90A4, 10000, 8, 93128, 8, true, "FaderTransTimingLimit"},  // 158
    {0x90A5, 10008, 96, 93136, 96, true, "UtilModeButtonAssign"},  // 159
    {0x90A6, 10104, 672, 93232, 168, true, "XptDsply_Gray"},  // 160
    {0x90A7, 10776, 8, 93400, 13, true, "RegisterGroupSetting"},  // 161
    {0x90A8, 10784, 8, 93413, 4, true, "KeyControlModuleInhibit"},  // 162
    {0x90A9, 10792, 8, 93417, 1, true, "KeyControlModuleStatus"},  // 163
    {0x90AA, 10800, 8, 93418, 1, true, "VurozOde_RegAsgnMode"},  // 164
    {0x90AB, 10808, 8, 93420, 2, true, "VurozOde_RegAsgnNo"},  // 165
    {0x90AC, 10816, 8, 93422, 1, true, "MacroAttachEnable_Mode"},  // 166
};

// Table sanity: every buffer stretch inside its buffer, every slot inside
// its flag area after the bitmap, no two stretches or slots overlapping.
template <size_t N>
constexpr bool layout_ok(const RowLayout (&t)[N], size_t buf_size, size_t flag_size, size_t bitmap) {
  // Runs at compile time through the static_asserts below, so a wrong offset stops the build
  // instead of letting one item overwrite another. The pairwise comparison also refuses duplicate
  // codes.
  for (size_t i = 0; i < N; ++i) {
    const RowLayout& a = t[i];
    if (a.buf_offset + a.buf_size > buf_size) return false;
    // A slot smaller than one word still counts as 8 bytes, because it is accessed as a uint64_t.
    // PanelGlow has size 1 at 4936, so it occupies 4936 to 4943 and the next slot may start at
    // 4944.
    size_t fa = a.flag_size ? (a.flag_size < 8 ? 8 : a.flag_size) : 0;
    // The offset must be a multiple of 8 because slot_of casts it to a uint64_t pointer, and it
    // must lie past the bitmap or element flags would appear as pending rows.
    if (fa && (a.flag_offset < bitmap || a.flag_offset % 8 || a.flag_offset + fa > flag_size)) return false;
    // A row that stores data needs a slot as well; the reverse is allowed.
    if (a.buf_size && !fa) return false;
    for (size_t j = i + 1; j < N; ++j) {
      const RowLayout& b = t[j];
      if (a.code == b.code) return false;
      // Stretches are half open, so touching ones pass: XptAssign ends at 9000 and XptShiftMode
      // starts at 9000. Gaps pass too, such as the byte at 9181 after XptTableAssign.
      if (a.buf_size && b.buf_size && a.buf_offset < b.buf_offset + b.buf_size && b.buf_offset < a.buf_offset + a.buf_size)
        return false;
      size_t fb = b.flag_size ? (b.flag_size < 8 ? 8 : b.flag_size) : 0;
      if (fa && fb && a.flag_offset < b.flag_offset + fb && b.flag_offset < a.flag_offset + fa) return false;
    }
  }
  return true;
}
static_assert(layout_ok(kSysLayout, setup_layout::kSysPayload, kPnlStupSysFlagSize, kPnlStupSysBitmap));
static_assert(layout_ok(kEngLayout, setup_layout::kEngPayload, kPnlStupEngFlagSize, kPnlStupEngBitmap));
// Only the low 32 bits of each bitmap word are used. One word therefore serves the system rows and
// six words, 48 bytes, the engineering rows, which is where the first engineering slot starts.
static_assert(kPnlStupSysRows <= 32 && kPnlStupEngRows <= 6 * 32, "row bits fit the bitmaps");

// The key-preview status word: engineering bytes 23,864..23,871, no row.
constexpr size_t kKeyPreviewOff = 23864;
// The word lies between DskFaderModuleInhibit, which ends at 23,860, and UserColorSetting, which
// starts at 23,872. As it has no row, layout_ok does not see it, and a new row placed over these
// bytes would pass the overlap check.
constexpr size_t kKeyPreviewSize = 8;
static_assert(kKeyPreviewOff + kKeyPreviewSize <= setup_layout::kEngPayload);

// Factory default order of the engineering setup (row numbers; -1 the
// key-preview word).
constexpr int kDefaultKeyPreview = -1;
constexpr int kEngDefaultOrder[] = {
    1, 2, 5, 6, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 127, 128, 129, 29, 30, 31, 32, 33, 34, 35, 36, 37, 45, 7, 8, 9, 38, 39, 40, 42, 43, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 44, 15, 16, 17, 28, 46, 47, 49, 50, 51, 52, 68, 69, 71, 72, 73, 76, 78, 79, 80, 81, 82, 85, 87, 89, 91, 94, 95, 107, 98, 99, 101, 102, 86, 104, 105, 106, 108, 110, 111, 112, 113, 114, 115, 118, 119, 121, 123, 130, kDefaultKeyPreview, 131, 132, 133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 149, 160, 138, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 161, 162, 163, 164, 165, 166
};
// Catches an entry dropped or added by accident while editing the list. It does not catch a
// repeated or wrong row number.
static_assert(sizeof kEngDefaultOrder / sizeof kEngDefaultOrder[0] == 133);

// Bundles what the shared passes need, so that the same code serves both tables. The buffer is
// held as the address of the global pointer, so a buffer that is set or replaced later is picked
// up at the next use.
struct Table {
  const RowLayout* layout;
  int rows;
  PnlStupItem_t* items;
  PnlStupDefault* defaults;
  uint8_t* flags;
  uint8_t** buffer;  // the global buffer pointer of the table
  const char* name;
};

PnlStupItem_t g_sys[kPnlStupSysRows];
PnlStupItem_t g_eng[kPnlStupEngRows];
PnlStupDefault g_sys_dflt[kPnlStupSysRows];
PnlStupDefault g_eng_dflt[kPnlStupEngRows];
// Remembers which rows have already been logged as having no codec, so a repeated record does not
// fill the log. The second dimension is the larger row count; system rows use only the start of
// theirs.
bool g_logged_pending[2][kPnlStupEngRows];

// Index 0 is the system table and index 1 the engineering table; PnlStup_FindRow and the public
// functions that take a table number rely on this order.
Table g_tables[2] = {
    {kSysLayout, kPnlStupSysRows, g_sys, g_sys_dflt, PnlStupSysFlag_Tally, &SetupMasterSysBuf, "sys"},
    {kEngLayout, kPnlStupEngRows, g_eng, g_eng_dflt, PnlStupEngFlag_Tally, &SetupMasterEngBuf, "eng"},
};

// A row whose family has not registered: refuses every record.
int pnlStup_decPending(int, int, const uint8_t*, uint64_t*, uint8_t*) { return 0; }

// Puts every row back to its unregistered state: layout values copied, the pending decoder in
// place, no encoder and no default. Flags and buffers are left as they are.
void build_rows(Table& t) {
  for (int r = 0; r < t.rows; ++r) {
    const RowLayout& l = t.layout[r];
    t.items[r] = PnlStupItem_t{l.code, l.flag_offset, l.flag_size, l.buf_offset, l.buf_size, pnlStup_decPending, nullptr};
    t.defaults[r] = nullptr;
  }
}

// Fills the tables during static initialisation, after g_tables because it is defined later in the
// same source. The order against static constructors in other sources is not fixed, so a
// registration made from one of those could be wiped here; register after startup of the statics.
struct TablesInit {
  TablesInit() {
    for (Table& t : g_tables) build_rows(t);
  }
} g_tables_init;

// Row 140 is found in word 4 (140 / 32) at bit 12 (140 % 32). Each word is 64 bits wide but serves
// 32 rows, so row_bit must be used with the same divisor.
uint64_t* bitmap_word(const Table& t, int row) { return reinterpret_cast<uint64_t*>(t.flags) + row / 32; }
uint64_t row_bit(int row) { return uint64_t{1} << (row % 32); }

// Null means that the row has no slot, which codecs see as a null slot argument.
uint64_t* slot_of(const Table& t, int row) {
  const PnlStupItem_t& it = t.items[row];
  return it.flag_size ? reinterpret_cast<uint64_t*>(t.flags + it.flag_offset) : nullptr;
}
// Null either because the row stores nothing here or because the global buffer has not been set.
// The result is worked out anew on each call and should not be kept across a change of the buffer.
uint8_t* buf_of(const Table& t, int row) {
  const PnlStupItem_t& it = t.items[row];
  uint8_t* base = *t.buffer;
  return (it.buf_size && base) ? base + it.buf_offset : nullptr;
}

// Searches the constant layout rather than the live items, so it needs no lock.
int find_row(const Table& t, uint16_t code) {
  for (int r = 0; r < t.rows; ++r)
    if (t.layout[r].code == code) return r;
  return -1;
}

// Table pass of the encoder (step 2 of the encode pass).
int table_pass(Table& t) {
  // A table without a buffer counts as done, so its pending bits stay set and the encode pass can
  // still go on to the other table.
  if (!*t.buffer) return 1;
  // Rows are served in ascending order. When an encoder returns 0, for instance because the budget
  // is spent, the pass ends with that row's bit still set; rows before it are already cleared, so
  // the next pass takes it up again. A flagged row without an encoder just loses its bit.
  for (int r = 0; r < t.rows; ++r) {
    uint64_t* w = bitmap_word(t, r);
    if (!(*w & row_bit(r))) continue;
    PnlStupItem_t& it = t.items[r];
    if (it.encoder &&
        it.encoder(&global_wkCnt, PNLSTUP_SEND, static_cast<uint16_t>(it.code), slot_of(t, r), buf_of(t, r), nullptr) == 0)
      return 0;
    *w &= ~row_bit(r);
  }
  return 1;
}

// Offers PNLSTUP_INIT to each decoder with no data and length 0. Results are ignored, so a row
// that refuses, including one not yet registered, does not keep later rows from their turn. The
// buffer argument is null while the global buffer is unset.
void init_pass(Table& t) {
  for (int r = 0; r < t.rows; ++r) {
    PnlStupItem_t& it = t.items[r];
    if (it.decoder) it.decoder(PNLSTUP_INIT, 0, nullptr, slot_of(t, r), buf_of(t, r));
  }
}

// System rows that keep a setting of the panel and have no write-state of
// their own: NetworkMaster, TallyMaster, GpiMaster, BinaryStatus.
constexpr int kSysStoredOnWrite[] = {9, 10, 11, 16};

}  // namespace

// ---- registration ------------------------------------------------------------------------
int PnlStup_RegisterGroup(const char* group, const PnlStupItemOps* ops, int count) {
  // Each entry is checked on its own: a refused one is logged and skipped while the rest are still
  // registered. A return value below count therefore tells the caller that something was refused.
  // A null ops gives 0.
  int done = 0;
  for (int i = 0; ops && i < count; ++i) {
    const PnlStupItemOps& o = ops[i];
    int tbl = 0;
    int r = PnlStup_FindRow(o.code, &tbl);
    const char* why = nullptr;
    if (r < 0) {
      why = "no such item";
    } else {
      Table& t = g_tables[tbl];
      const RowLayout& l = t.layout[r];
      // Elements take one bit each, 32 to a 64-bit word, rounded up: 32 elements need 8 bytes and
      // 33 need 16. An entry with 0 elements skips both this check and the buffer check.
      size_t need_slot = o.elements ? (o.elements + 31) / 32 * 8 : 0;
      // The pending decoder doubles as the mark of a free row, compared by address. The first
      // registration stands, and a second one for the same code is refused until the tables are
      // reset.
      if (t.items[r].decoder != pnlStup_decPending) why = "registered twice";
      else if (!o.decoder) why = "no decoder";
      else if ((o.encoder != nullptr) != l.encoder) why = "encoder not as table";
      else if (o.elements && o.element_size && static_cast<uint64_t>(o.elements) * o.element_size > l.buf_size)
        why = "buffer too small";
      else if (need_slot > (l.flag_size < 8 && l.flag_size ? 8 : l.flag_size)) why = "slot too small";
      if (!why) {
        // Written only after all checks have passed, so a refused entry leaves the row unchanged.
        t.items[r].decoder = o.decoder;
        t.items[r].encoder = o.encoder;
        t.defaults[r] = o.dflt;
        ++done;
        continue;
      }
    }
    flog2(kTag, ERR_PFX "item %04x (%s): %s\n", o.code, group ? group : "", why);
  }
  return done;
}

bool PnlStup_IsRegistered(int table, int row) {
  if (table < 0 || table > 1 || row < 0 || row >= g_tables[table].rows) return false;
  return g_tables[table].items[row].decoder != pnlStup_decPending;
}

// Codes 0x8000 to 0x8FFF belong to the system table and everything else is looked up in the
// engineering table, so 0xA000 gives table 1 and row -1. The table number is stored even when no
// row is found; check the result before using it.
int PnlStup_FindRow(uint16_t code, int* table) {
  int t = (code & 0xF000) == 0x8000 ? 0 : 1;
  if (table) *table = t;
  return find_row(g_tables[t], code);
}

const char* PnlStup_RowName(int table, int row) {
  if (table < 0 || table > 1 || row < 0 || row >= g_tables[table].rows) return "";
  return g_tables[table].layout[row].name;
}

// Drops the registrations and the log marks only. Pending bits, element flags and buffer contents
// survive and must be cleared separately if a fresh state is wanted.
void PnlStup_ResetOpsForTest() {
  for (Table& t : g_tables) build_rows(t);
  memset(g_logged_pending, 0, sizeof g_logged_pending);
}

// ---- decode and encode -------------------------------------------------------------------
int pnlStupCmd_decode(int length, const uint8_t* data) {
  if (!data || length < 2) {
    flog2(kTag, WARN_PFX "pnlStupCmd_decode: short record (%d)\n", length);
    return 0;
  }
  uint16_t code = MenuNet_GetU16(data);
  int mode = PNLSTUP_WRITE;
  // The top bit tells a write from a read request: 0x1018 is a read of item 0x9018, while 0x9018
  // itself is a write. The bit is then set so that both find the same row.
  if (!(code & 0x8000)) {
    mode = PNLSTUP_READ;
    code |= 0x8000;
  }
  int tbl = 0;
  int r = PnlStup_FindRow(code, &tbl);
  if (r < 0) {
    flog2(kTag, WARN_PFX "item %04x: no such item\n", code);
    return 0;
  }
  SetupStoreLock lock;
  Table& t = g_tables[tbl];
  PnlStupItem_t& it = t.items[r];
  // Until the buffer exists, records are dropped without a log line.
  if (!*t.buffer) return 0;
  if (it.decoder == pnlStup_decPending) {
    if (!g_logged_pending[tbl][r]) {
      g_logged_pending[tbl][r] = true;
      flog2(kTag, WARN_PFX "item %04x %s: no codec\n", code, t.layout[r].name);
    }
    return 0;
  }
  // The decoder gets the length without the two code bytes, so a bare read request arrives with
  // length 0. It runs with the store lock held.
  if (it.decoder && it.decoder(mode, length - 2, data + 2, slot_of(t, r), buf_of(t, r)) == 0) {
    flog2(kTag, WARN_PFX "item %04x %s: refused (%d bytes)\n", code, mode == PNLSTUP_WRITE ? "write" : "read",
          length - 2);
    return 0;
  }
  // Done after writes as well as reads, so an accepted write also gets its encoder called in the
  // next pass. What is really sent depends on the element flags the decoder has set in the slot.
  if (it.encoder) *bitmap_word(t, r) |= row_bit(r);
  // Only the few system rows listed in kSysStoredOnWrite request a store here. Reads change
  // nothing worth storing, and engineering writes do not request one at this point.
  if (tbl == 0 && mode == PNLSTUP_WRITE && PnlStup_SysRowStoredOnWrite(r)) Backup_SetupDataState_SetStore();
  return 1;
}

// System rows go first, and engineering rows are reached only when the whole system pass has
// finished. A result of 0 means work is left over; calling again resumes with the row that
// stopped.
int pnlStupCmd_encode() {
  SetupStoreLock lock;
  if (table_pass(g_tables[0]) == 0) return 0;
  return table_pass(g_tables[1]);
}

// Sets the row bit without touching the slot. An encoder that looks at element flags may then find
// nothing to send and finish, clearing the bit; use PnlStup_MarkElement to flag an element as
// well.
void pnlStupCmd_setSysTallyFlag(int row) {
  if (row < 0 || row >= kPnlStupSysRows) return;
  SetupStoreLock lock;
  *bitmap_word(g_tables[0], row) |= row_bit(row);
}

void pnlStupCmd_setEngTallyFlag(int row) {
  if (row < 0 || row >= kPnlStupEngRows) return;
  SetupStoreLock lock;
  *bitmap_word(g_tables[1], row) |= row_bit(row);
}

// Sets the element flag and the row bit under one lock, so an encode pass cannot see one without
// the other. Element 33 goes to word 1, bit 1. Rows without a slot are ignored.
void PnlStup_MarkElement(int table, int row, int element) {
  if (table < 0 || table > 1 || row < 0 || row >= g_tables[table].rows || element < 0) return;
  Table& t = g_tables[table];
  SetupStoreLock lock;
  uint64_t* slot = slot_of(t, row);
  // Rounds up to whole words, so the one-byte PanelGlow slot still has one word and takes elements
  // 0 to 31. The limit is the size of the slot, not the number of elements the codec registered.
  uint64_t words = (t.items[row].flag_size + 7) / 8;
  if (!slot || static_cast<uint64_t>(element / 32) >= words) return;
  slot[element / 32] |= uint64_t{1} << (element % 32);
  *bitmap_word(t, row) |= row_bit(row);
}

bool PnlStup_IsFlagged(int table, int row) {
  if (table < 0 || table > 1 || row < 0 || row >= g_tables[table].rows) return false;
  SetupStoreLock lock;
  return (*bitmap_word(g_tables[table], row) & row_bit(row)) != 0;
}

bool PnlStup_SysRowStoredOnWrite(int row) {
  for (int r : kSysStoredOnWrite)
    if (r == row) return true;
  return false;
}

// ---- senders ----------------------------------------------------------------------------
int pnlStup_sendGenMsg(uint16_t code, const uint8_t* data, int data_len) {
  // With no sender linked the result is 0, the same as a failed send, so callers keep their flags
  // for a later try.
  auto send = SetupLinks_Get().pnlMain_send_genMsg;
  // The limit of 64 matches the local message buffer; with the code the longest message is 66
  // bytes, which fits the one-byte length passed on.
  if (!send || data_len < 0 || data_len > 64) return 0;
  uint8_t msg[2 + 64];
  memcpy(msg, &code, 2);  // host order: the general-message sender converts
  if (data_len) memcpy(msg + 2, data, static_cast<size_t>(data_len));
  return send(10, (2 + data_len) & 0xFF, msg);
}

int pnlcmd_setup_sub_send_genmsg(int length, uint16_t code, uint8_t value, uint64_t* slot, uint64_t* budget) {
  if (!slot || !budget) return 0;
  // Nothing flagged counts as success and costs no budget; this is tested before the budget so
  // that an idle item does not stop the pass when the budget is spent.
  if (slot[0] == 0) return 1;
  if (*budget == 0) return 0;
  (void)length;  // {code, value}: always 3 bytes
  // Budget and flag change only after the send has succeeded, so a failed message stays flagged
  // and is tried again. Only bit 0 is cleared, which suits an item with a single element.
  if (!pnlStup_sendGenMsg(code, &value, 1)) return 0;
  --*budget;
  slot[0] &= ~uint64_t{1};
  return 1;
}

// Unlike the single-value sender, this one returns 0 when the flag is clear and changes neither
// budget nor flag, so the caller has to do both. The index is sent as one byte, so values above
// 255 would be cut.
int pnlcmd_setup_sub_send_genmsg_wide(int index, int length, uint16_t code, uint8_t value, uint64_t flag) {
  if (flag == 0) return 0;
  (void)length;  // {code, index, value}: always 4 bytes
  const uint8_t d[2] = {static_cast<uint8_t>(index), value};
  return pnlStup_sendGenMsg(code, d, 2);
}

void DbgPanelSetupCmdSendPrint(int, const uint8_t*) {}

// ---- setup file records --------------------------------------------------------------------
int pnlStup_encFileBufSet(int n, uint16_t code, const uint8_t* data, PnlStupFileBuf* file) {
  if (!file || !file->data || n < 2 || n > 28 || (n > 2 && !data)) return 0;
  // A record is its 4-byte head plus n, padded to one of two sizes: 4 + 12 fills 16 and 4 + 28
  // fills 32. PnlStupFile_NextRecord works out its step by the same rule, so the two must change
  // together.
  const size_t rec = n <= 12 ? 16 : 32;
  // The first comparison must come before the subtraction, which is unsigned and would wrap to a
  // huge free space if length exceeded size.
  if (file->length > file->size || file->size - file->length < rec) return 0;
  uint8_t scratch[28];
  const size_t dlen = static_cast<size_t>(n - 2);
  // The top bit is forced on, so a record read back from the file is taken by pnlStupCmd_decode as
  // a write.
  uint16_t c = code | 0x8000;
  memcpy(scratch, &c, 2);
  if (dlen) memcpy(scratch + 2, data, dlen);
  // The conversion works on the scratch copy, so the caller's data keeps its own byte order.
  EndianConvert_MENU(10, scratch + 2, dlen, scratch);
  uint8_t* p = file->data + file->length;
  memset(p, 0, rec);
  MenuNet_SetU16(p, static_cast<uint16_t>(n + 2));
  p[2] = 0x00;
  p[3] = 0x0A;
  MenuNet_SetU16(p + 4, c);
  memcpy(p + 6, scratch + 2, dlen);
  file->length += rec;
  return 1;
}

// Encoders are called with no budget and no slot, so in PNLSTUP_FILE mode they must not depend on
// either, and pending answers are left alone. Rows without a buffer are skipped. On failure the
// records already added stay in the file buffer and its length still counts them.
int pnlStupCmd_encodeEngFile(PnlStupFileBuf* file) {
  Table& t = g_tables[1];
  SetupStoreLock lock;
  if (!file || !*t.buffer) return 0;
  for (int r = 0; r < t.rows; ++r) {
    PnlStupItem_t& it = t.items[r];
    if (!it.encoder || !it.buf_size) continue;
    if (it.encoder(nullptr, PNLSTUP_FILE, static_cast<uint16_t>(it.code), nullptr, buf_of(t, r), file) == 0) return 0;
  }
  return 1;
}

// Returns 1 with a record, 0 at the end and -1 for a malformed one; the position moves only on 1.
// The length and pointer handed out start at the code, the form that pnlStupCmd_decode takes.
int pnlStupFile_NextRecord(const uint8_t* file, size_t size, size_t* pos, int* length, const uint8_t** record) {
  if (!file || !pos || *pos >= size) return 0;
  const size_t at = *pos;
  if (size - at < 6) return -1;
  // A length field of 7 gives n = 5 and a step of 16. A zero field gives n = -2 and ends in -1, so
  // size must cover the records only, not unused zero space after them.
  const int n = MenuNet_GetU16(file + at) - 2;
  const size_t step = n <= 12 ? 16 : 32;
  if (n < 2 || n > 28 || step > size - at) return -1;
  if (length) *length = n;
  if (record) *record = file + at + 4;
  *pos = at + step;
  return 1;
}

// ---- defaults and init passes ---------------------------------------------------------------
void pnlStupCmd_initEngBuf() {
  Table& t = g_tables[1];
  SetupStoreLock lock;
  // Clears the bitmap together with the slots, so answers still pending for engineering items are
  // dropped. This happens even when no buffer is set.
  memset(PnlStupEngFlag_Tally, 0, sizeof PnlStupEngFlag_Tally);
  uint8_t* eng = SetupMasterEngBuf;
  if (!eng) return;
  // Rows missing from the order list, such as XptAssign, and listed rows with no default
  // registered keep these zeros.
  memset(eng, 0, setup_layout::kEngPayload);
  for (int r : kEngDefaultOrder) {
    if (r == kDefaultKeyPreview) {
      memset(eng + kKeyPreviewOff, 0, kKeyPreviewSize);
      continue;
    }
    if (t.defaults[r]) t.defaults[r](buf_of(t, r));
  }
}

// Lets the registered decoders prepare their rows; unlike pnlStupCmd_initEngBuf it does not itself
// clear flags or buffer.
void Setup_InitSysBuffer() {
  SetupStoreLock lock;
  init_pass(g_tables[0]);
}

void Setup_InitEngBuffer() {
  SetupStoreLock lock;
  init_pass(g_tables[1]);
}

// Points at the live rows, so registrations made later show through it. The array has static
// lifetime and must not be freed.
const PnlStupItem_t* Get_p_PnlStupSysTbl() { return g_sys; }
const PnlStupItem_t* Get_p_PnlStupEngTbl() { return g_eng; }
