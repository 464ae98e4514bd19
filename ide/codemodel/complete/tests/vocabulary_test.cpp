// The completion vocabulary tables pinned row by row against lists written
// out here, apart from the data files the build makes the tables from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "complete/Vocabulary.h"

namespace {

using namespace codemere::vocabulary;

// The expected command rows in table order, which is not sorted throughout, so a new command goes
// in at the place it has in the table. The row count and the first and last names are pinned again
// in the edges array below, so adding a row means changing both.
const std::vector<std::string> kCommands = {
    "Abort", "Abort_Transaction", "Activate_View", "Add", "Append_Output", "Attach", "Begin", "Begin_Row",
    "Begin_Transaction", "Break", "Broadcast", "Broadcast_Focus", "Call_Driver", "Case", "Cd_End_Object",
    "Cd_Popup_Object", "Class", "Clear", "Close", "Close_Input", "Close_Output", "Constrain", "Constrained_Clear",
    "Constrained_Find", "Constraint_Set", "Constraint_Validate", "Copy_db", "Copy_Records", "CopyFile",
    "Create_Field", "Create_Index", "Declare_Datafile", "Decrement", "Deferred_View", "Define", "Delegate",
    "Delete", "Delete_db", "Delete_Field", "Delete_Index", "MXBeginHeader", "MXCreate_Menu", "MXEndHeader",
    "MXFont", "MXFontSize", "MXHeaderFrame", "MXHeaderLineCheck", "MXHeaderMargin", "MXHeaderPos", "MXHeaderWrap",
    "MXLineCheck", "MXTopMargin", "MXBottomMargin", "MXLeftMargin", "MXRightMargin", "MXWrite", "MXWriteBMP",
    "MXWriteEllip", "MXWriteLine", "MXWriteLn", "MXWriteLnPos", "MXWritePos", "MXWriteRect", "MXWriteXYLine",
    "Direct_Input", "Direct_Output", "Diskfree", "Else", "End", "End_Class", "End_Pull_Down", "End_Enum_List",
    "End_Function", "End_Menu", "End_Object", "End_Procedure", "End_Row", "End_Struct", "End_Transaction",
    "Enum_List", "Entry_Item", "EraseFile", "Error", "External_Function", "Field_Map", "File_Exist", "Fill_Field",
    "Find", "For", "For_All", "Forward", "Function", "Function_Return", "Get", "Get_Argument_Size", "Get_Attribute",
    "Get_Channel_Position", "Get_Channel_Size", "Get_Current_Directory", "Get_Current_Input_Channel",
    "Get_Current_Output_Channel", "Get_Date_Attribute", "Get_Directory", "Get_DskInfo", "Get_Environment",
    "Get_FieldNumber", "Get_Field_Value", "Get_File_Mod_Time", "Get_FileNumber", "Get_File_Path", "Get_Icon_Count",
    "Get_Transaction_Retry", "Get_Windows_Directory", "Global_Variable", "If", "Import_Class_Protocol", "Increment",
    "Load_Def", "Load_Driver", "Lock", "Login", "Logout", "Loop", "Make_Directory", "Make_File", "Make_Temp_File",
    "Move", "Object", "On_Item", "On_Key", "Open", "Output", "Output_Aux_File", "Playwave", "Print", "Procedure",
    "Procedure_Return", "Property", "Read", "Read_Block", "Read_Hex", "Readln", "Register_Function",
    "Register_Object", "Register_Procedure", "Relate", "Remove_Directory", "RenameFile", "Repeat", "Report_Breaks",
    "Reread", "RunProgram", "Save", "Saverecord", "Send", "Set", "Set_Argument_Size", "Set_Attribute",
    "Set_Channel_Position", "Set_Directory", "Set_Date_Attribute", "Set_Field_Value", "Set_File_Mod_Time",
    "Set_Relate", "Set_Transaction_Retry", "Show", "Showln", "Sleep", "Sort", "Start_UI", "Struct",
    "Structure_Abort", "Structure_Copy", "Structure_End", "Structure_Start", "Subtract", "SysDate", "Unload_Driver",
    "Unlock", "Until", "Use", "Valid_Drive", "VConstrain", "VFind", "While", "Write", "Write_Hex", "Writeln",
    "ZeroFile", "ZeroString"};

// Order counts here as well: modifiers and editing keys, then function keys, letters, space,
// digits and signs. The digits run from 0 to 9, and the list ends with Key_Slash, its 71st row.
const std::vector<std::string> kKeys = {
    "Key_Alt", "Key_Shift", "Key_Ctrl", "Key_Enter", "Key_Tab", "Key_Back_Space", "Key_Escape", "Key_Up_Arrow",
    "Key_Down_Arrow", "Key_Left_Arrow", "Key_Right_Arrow", "Key_Home", "Key_End", "Key_PgUp", "Key_PgDn",
    "Key_Insert", "Key_Delete", "Key_F1", "Key_F2", "Key_F3", "Key_F4", "Key_F5", "Key_F6", "Key_F7", "Key_F8",
    "Key_F9", "Key_F10", "Key_F11", "Key_F12", "Key_A", "Key_B", "Key_C", "Key_D", "Key_E", "Key_F", "Key_G",
    "Key_H", "Key_I", "Key_J", "Key_K", "Key_L", "Key_M", "Key_N", "Key_O", "Key_P", "Key_Q", "Key_R", "Key_S",
    "Key_T", "Key_U", "Key_V", "Key_W", "Key_X", "Key_Y", "Key_Z", "Key_Space", "Key_0", "Key_1", "Key_2", "Key_3",
    "Key_4", "Key_5", "Key_6", "Key_7", "Key_8", "Key_9", "Key_Plus", "Key_Minus", "Key_Equal", "Key_Back_Slash",
    "Key_Slash"};

// Holds the names of writable and read-only attributes together, in table order. The read-only
// ones are repeated in kReadOnly, so a name that changes its place, spelling or mark needs both
// lists looked at.
const std::vector<std::string> kAttributes = {
    "MX_RUNTIME_PROGRESS_FREQUENCY", "MX_LOCK_DELAY", "MX_LOCK_TIMEOUT", "MX_OPEN_PATH", "MX_DATE_FORMAT",
    "MX_DATE_SEPARATOR", "MX_DECIMAL_SEPARATOR", "MX_THOUSANDS_SEPARATOR", "MX_ALL_FILES_TOUCHED",
    "MX_HIGH_DATA_INTEGRITY", "MX_TRAN_COUNT", "MX_TRANSACTION_ABORT", "MX_REREAD_REQUIRED", "MX_FILELIST_NAME",
    "MX_REPORT_UNSUPPORTED_ATTRIBUTES", "MX_STRICT_ATTRIBUTES", "MX_NUMBER_DRIVERS", "MX_DRIVER_NAME",
    "MX_DRIVER_NUMBER_SERVERS", "MX_DRIVER_SERVER_NAME", "MX_API_DISABLED", "MX_API_DISABLED_ERROR",
    "MX_TRANABORT_ONERROR", "MX_OPEN_FILE_COUNT", "MX_DATE_4_STATE", "MX_EPOCH_VALUE", "MX_SYSDATE_4_STATE",
    "MX_NUMBER_FILES_SUPPORTED", "MX_FILE_STATUS", "MX_FILE_MODE", "MX_FILE_MAX_RECORDS", "MX_FILE_RECORDS_USED",
    "MX_FILE_TYPE", "MX_FILE_MULTIUSER", "MX_FILE_REUSE_DELETED", "MX_FILE_NUMBER", "MX_FILE_COMPRESSION",
    "MX_FILE_LAST_INDEX_NUMBER", "MX_FILE_NUMBER_FIELDS", "MX_FILE_LOGICAL_NAME", "MX_FILE_ROOT_NAME",
    "MX_FILE_CHANGED", "MX_FILE_ALIAS", "MX_FILE_TOUCHED", "MX_FILE_TRANSACTION", "MX_FILE_OPENED",
    "MX_FILE_DISPLAY_NAME", "MX_FILE_PHYSICAL_NAME", "MX_FILE_NEXT_OPENED", "MX_FILE_NEXT_USED",
    "MX_FILE_NEXT_EMPTY", "MX_FILE_RECORD_LENGTH", "MX_FILE_RESTRUCTURE", "MX_FILE_OPEN_MODE",
    "MX_FILE_INTEGRITY_CHECK", "MX_FILE_OWNER", "MX_FILE_IS_SYSTEM_FILE", "MX_FILE_LOCK_TYPE", "MX_FILE_COMMITTED",
    "MX_FILE_DRIVER", "MX_FILE_RECORD_LENGTH_USED", "MX_FILE_HANDLE_TYPE", "MX_FILE_RECORD_IDENTITY",
    "MX_FILE_LOGIN", "MX_FILE_REVISION", "MX_FILE_SYSTEM_FILE", "MX_FILE_SYSTEM_FIELD", "MX_FILE_RECORD_REREAD",
    "MX_FILE_RECNUM_TABLE", "MX_FILE_PRIMARY_INDEX", "MX_FIELD_NUMBER", "MX_FIELD_TYPE", "MX_FIELD_LENGTH",
    "MX_FIELD_PRECISION", "MX_FIELD_RELATED_FILE", "MX_FIELD_RELATED_FIELD", "MX_FIELD_NAME", "MX_FIELD_INDEX",
    "MX_FIELD_OFFSET", "MX_FIELD_OLD_NUMBER", "MX_FIELD_OVERLAP", "MX_FIELD_NATIVE_LENGTH",
    "MX_INDEX_NUMBER_SEGMENTS", "MX_INDEX_NUMBER_BUFFERS", "MX_INDEX_TYPE", "MX_INDEX_LEVELS",
    "MX_INDEX_KEY_LENGTH", "MX_INDEX_SEGMENT_DIRECTION", "MX_INDEX_SEGMENT_CASE", "MX_INDEX_SEGMENT_FIELD",
    "MX_DRIVER_CONFORMANCE"};

// A subset of kAttributes in the same relative order, since the test collects the marked rows
// while it walks the table once. MX_FILE_NEXT_EMPTY is absent although the two rows before it,
// MX_FILE_NEXT_OPENED and MX_FILE_NEXT_USED, are here.
const std::vector<std::string> kReadOnly = {
    "MX_ALL_FILES_TOUCHED", "MX_NUMBER_DRIVERS", "MX_DRIVER_NAME", "MX_DRIVER_NUMBER_SERVERS",
    "MX_DRIVER_SERVER_NAME", "MX_FILE_RECORDS_USED", "MX_FILE_TYPE", "MX_FILE_NUMBER", "MX_FILE_LAST_INDEX_NUMBER",
    "MX_FILE_NUMBER_FIELDS", "MX_FILE_CHANGED", "MX_FILE_TOUCHED", "MX_FILE_OPENED", "MX_FILE_NEXT_OPENED",
    "MX_FILE_NEXT_USED", "MX_FILE_RESTRUCTURE", "MX_FILE_OPEN_MODE", "MX_FILE_COMMITTED", "MX_FILE_DRIVER",
    "MX_FILE_RECORD_LENGTH_USED", "MX_FILE_HANDLE_TYPE", "MX_FIELD_NUMBER", "MX_FIELD_OVERLAP",
    "MX_FIELD_NATIVE_LENGTH", "MX_INDEX_LEVELS", "MX_INDEX_KEY_LENGTH"};

// Copies the rows into std::string so that the comparisons below look at the text; comparing const
// char* values would compare addresses.
std::vector<std::string> Rows(std::span<const char* const> table) { return {table.begin(), table.end()}; }

// Compares sizes first, because the loop indexes have up to want's size and would run past a
// shorter table. The ASSERT leaves only this helper, so the calling test goes on to its next table
// and one run can report mismatches in several. The table name and row number show where a
// mismatch lies.
void ExpectSame(const std::vector<std::string>& have, const std::vector<std::string>& want, const char* table) {
  ASSERT_EQ(have.size(), want.size()) << table;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(have[i], want[i]) << table << " row " << i;
}

// Gives the index of the first row equal to word, or rows.size() when there is none, so callers
// must rule that value out before they use the result as an index.
size_t At(const std::vector<std::string>& rows, const std::string& word) {
  return size_t(std::find(rows.begin(), rows.end(), word) - rows.begin());
}

TEST(VocabularyTables, CommandsKeysAndAttributesHoldTheirRowsInOrder) {
  ExpectSame(Rows(CommandNames()), kCommands, "commands");
  ExpectSame(Rows(KeyNames()), kKeys, "keys");
  std::vector<std::string> names, readOnly;
  // One pass fills both lists: each name goes to names, and a marked one also to readOnly, so the
  // two keep the table's order and can be compared by position.
  for (const AttributeConstant& row : AttributeConstants()) {
    names.push_back(row.name);
    if (row.readOnly) readOnly.push_back(row.name);
  }
  ExpectSame(names, kAttributes, "attributes");
  ExpectSame(readOnly, kReadOnly, "read-only attributes");

  // A second pin that does not depend on the long lists: a row removed from both a table and its
  // list would still pass ExpectSame but fail the count written here.
  struct Edge {
    std::vector<std::string> rows;
    size_t count;
    const char *first, *last;
  };
  const Edge edges[] = {
      {Rows(CommandNames()), 190, "Abort", "ZeroString"},
      {Rows(KeyNames()), 71, "Key_Alt", "Key_Slash"},
      {names, 91, "MX_RUNTIME_PROGRESS_FREQUENCY", "MX_DRIVER_CONFORMANCE"},
      {readOnly, 26, "MX_ALL_FILES_TOUCHED", "MX_INDEX_KEY_LENGTH"},
      {BuiltInSourceExtensions(), 11, ".pkg", ".src"},
  };
  for (const Edge& e : edges) {
    // A wrong count must stop the test here, since front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(e.rows.size(), e.count) << e.first;
    EXPECT_EQ(e.rows.front(), e.first);
    EXPECT_EQ(e.rows.back(), e.last);
  }
}

TEST(VocabularyTables, TheCommandTableKeepsItsOwnOrderWhereItIsNotAlphabetical) {
  const std::vector<std::string> commands = Rows(CommandNames());
  // The MX commands stand as one block between Delete_Index and Direct_Input.
  const size_t block = At(commands, "Delete_Index") + 1;
  // Delete_Index is row 39, so the block fills rows 40 to 63 and Direct_Input is row 64. The
  // ASSERT also guards the loop: without Delete_Index, block would be one more than the table's
  // size, no position could equal block + 24, and commands[i] would not be reached.
  ASSERT_EQ(At(commands, "Direct_Input"), block + 24);
  for (size_t i = block; i < block + 24; ++i) EXPECT_EQ(commands[i].substr(0, 2), "MX") << commands[i];
  // The loop shows that the 24 rows of the block begin with MX; a total of 24 in the whole table
  // then proves that no such row stands outside it.
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("MX", 0) == 0; }),
            24);
  // In each pair the first name would sort after the second (T after B, P after E, Di after Da),
  // so sorting the table would break this test.
  const std::pair<const char*, const char*> before[] = {
      {"MXTopMargin", "MXBottomMargin"},
      {"End_Pull_Down", "End_Enum_List"},
      {"Set_Directory", "Set_Date_Attribute"},
  };
  for (const auto& [a, b] : before) {
    // Checking b is enough: if a is missing, At(a) + 1 is size + 1, which cannot equal a valid
    // position of b.
    ASSERT_LT(At(commands, b), commands.size()) << b;
    EXPECT_EQ(At(commands, a) + 1, At(commands, b)) << a << " before " << b;
  }
}

TEST(VocabularyTables, ReadOnlyMarksSitOnTheirRowsOnly) {
  struct Case {
    const char* name;
    bool readOnly;
  };
  // The three MX_FILE_NEXT_ rows stand together in the table with different marks, so a mark that
  // slips by one row can show up here.
  const Case cases[] = {
      {"MX_FILE_NEXT_EMPTY", false}, {"MX_FILE_NEXT_OPENED", true}, {"MX_FILE_NEXT_USED", true},
      {"MX_FILE_NUMBER", true},      {"MX_FILE_MODE", false},       {"MX_LOCK_DELAY", false},
  };
  for (const Case& c : cases) {
    auto rows = AttributeConstants();
    // The name is turned into a std::string so that == compares characters and not pointers. The
    // ASSERT below keeps an end iterator from being dereferenced.
    auto found = std::find_if(rows.begin(), rows.end(), [&](const AttributeConstant& r) { return r.name == std::string(c.name); });
    ASSERT_NE(found, rows.end()) << c.name;
    EXPECT_EQ(found->readOnly, c.readOnly) << c.name;
  }
}

TEST(VocabularyTables, FixedValueListsInTheirOrder) {
  struct Case {
    std::span<const char* const> table;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {FillFieldValues(), {"MX_LOW", "MX_HIGH"}},
      {AuxFileKinds(), {"MX_AUX_FILE_DEF", "MX_AUX_FILE_FD"}},
      {MetaTagNames(), {"Category", "ClassLibrary", "ClassType", "CLSID", "ColumnBased", "ComponentType",
                        "CompositeClass", "DataAware", "DataBindable", "DDClass", "DDOHost", "Description",
                        "DesignerClass", "DesignTime", "EnumList", "FoldedProperty", "HelpTopic", "IgnoreError",
                        "InitialValue", "ItemParameter", "MethodType", "NoDoc", "Obsolete", "OverrideProperty",
                        "PropertyType", "Published", "Visibility"}},
      {ClassTypes(), {"Normal", "Abstract", "Mixin"}},
      {ClassLibraries(), {"Windows", "Halyard", "Common"}},
      {Visibilities(), {"Private", "Public"}},
      {MethodTypes(), {"Method", "Event", "Property"}},
      {ComponentTypes(), {"WinAppClass", "HalyardClass", "VWClass", "RVClass", "DGClass", "SLClass", "BPClass",
                          "WSOClass", "WBOClass"}},
      {DesignerClasses(), {"cDTContainer3D", "cDTGroup", "cDTRadioGroup", "cDTView", "cDTModalPanel",
                           "cDTToolPanel", "cDTPanel", "cDTForm", "cDTEdit", "cDTListBox", "cDTSpinForm",
                           "cDTComboForm", "cDTCheckBox", "cDTRadio", "cDTButton", "cDTTabDialog", "cDTTabPage",
                           "cDTTextBox", "cDTLineControl", "cDTTrackbar", "cDTProgressBar", "cDTTreeView", "cDTGrid",
                           "cDTComControl", "cDTComDocument", "cDTAnimation"}},
      {BooleanValues(), {"True", "False"}},
  };
  // The first expected value serves as the table's name in messages, for example "Normal" for
  // ClassTypes(), so an expected list must not be empty. The extensions are checked apart because
  // they come as a vector of strings, not as a span.
  for (const Case& c : cases) ExpectSame(Rows(c.table), c.want, c.want.front().c_str());
  ExpectSame(BuiltInSourceExtensions(), {".pkg", ".vw", ".dg", ".sl", ".dd", ".bp", ".wo", ".rv", ".inc", ".mn", ".src"},
             "extensions");
}

TEST(VocabularyTables, EveryExtensionListIsANewListOfItsOwn) {
  // The first result is lengthened and its first row overwritten; a second and a third call must
  // still agree on 11 rows that start with .pkg. The last check keeps .fd out of the list.
  std::vector<std::string> first = BuiltInSourceExtensions();
  first.push_back(".xyz");
  first[0] = ".changed";
  const std::vector<std::string> second = BuiltInSourceExtensions();
  ASSERT_EQ(second.size(), 11u);
  EXPECT_EQ(second[0], ".pkg");
  EXPECT_EQ(BuiltInSourceExtensions(), second);
  EXPECT_EQ(std::count(second.begin(), second.end(), ".fd"), 0);
}

}  // namespace
