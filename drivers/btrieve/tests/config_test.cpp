// The configuration block's defaults and the configuration file TARNGATE.INT:
// one case per line rule and keyword family, the setting functions, where
// the file is found, and the lines that stop the reading.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "btrfixture.h"

namespace {
// A setting that was not made is a null pointer, from which a std::string must not be built; here
// it becomes a text that a failed check can print.
std::string text(const char* s) { return s ? s : "(null)"; }

// Joins the names in list order with a comma behind each, so one comparison checks order, count
// and duplicates. No owners give an empty text.
std::string ownerList(const BTR_CONFIG_T* c) {
  std::string list;
  for (const BTR_OWNER_T* o = c->owners; o; o = o->next) list += std::string(o->name) + ",";
  return list;
}

// Builds a table file of the given length in which only the first byte is chosen, so a case can
// spoil either the length or that byte alone. Length 0 skips the write to bytes[0].
std::string acsFile(uint8_t first, size_t length) {
  std::string bytes(length, '\x41');
  if (length) bytes[0] = static_cast<char>(first);
  return bytes;
}
}  // namespace

TEST_F(BtrTest, DefaultsWithoutConfigurationFile) {
  BTR_CONFIG_T* c = config();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(c->firstConnection, nullptr);
  EXPECT_EQ(c->transactionsEnabled, 1);
  EXPECT_EQ(c->explicitLocking, 1);
  EXPECT_EQ(c->lockReadonly, 0);
  // A negative time-out or delay means that the database attribute is asked instead; 0 and above
  // are settings in their own right.
  EXPECT_EQ(c->lockTimeout, -1);
  EXPECT_EQ(c->lockDelay, -1);
  EXPECT_EQ(c->lastIndexMethod, BTR_LAST_INDEX_REAL);
  // With flags of 0 or 1, a sum of 5 means that all five are on.
  EXPECT_EQ(c->useCache + c->useCacheExpiration + c->convertLongFilenames + c->useIntFile + c->reportCacheErrors, 5);
  EXPECT_EQ(c->runtimeServerSupport, 0);
  EXPECT_EQ(c->characterSet, BTR_CHARSET_OEM);
  for (char* folder : {c->cachePath, c->uriCachePath, c->ddfPath, c->btrPath, c->intPath}) EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(c->beginOperation, BOP_BEGIN_EXCLUSIVE);
  EXPECT_EQ(c->lockBias, 400);
  EXPECT_EQ(c->transactionType, BTR_TXN_EXCLUSIVE);
  EXPECT_EQ(c->transactionDepth, 0);
  EXPECT_EQ(c->pageSize, 4096);
  EXPECT_EQ(c->renameRetryCount, 10);
  EXPECT_STREQ(c->defaultExtension, "BTR");
  EXPECT_EQ(c->nameBlankReplacement, '_');
  EXPECT_EQ(c->comp3SignPos, 15);
  EXPECT_EQ(c->comp3SignNeg, 13);
  // Two keywords, DETECT_INVALID_COMP3_SIGN_POS and DETECT_INCOMPATIBLE_SIGN_POS, end up in this
  // one field, which is why the later line decides in the cases below.
  EXPECT_EQ(c->signCheck, 1);
  EXPECT_EQ(c->recnumMethod, BTR_RECNUM_AUTO_CONFIG);
  EXPECT_EQ(c->zerofileMethod, BTR_ZEROFILE_FALLBACK);
  EXPECT_STREQ(c->recidName, "RECID");
  EXPECT_EQ(c->logPath, nullptr);
  EXPECT_EQ(c->autoMarkSysfile, 1);
  EXPECT_EQ(c->allowUnlockedUpdates, 0);
  EXPECT_EQ(c->padString, 0);
  EXPECT_EQ(c->owners, nullptr);
  EXPECT_EQ(c->autoLogout, 1);
  EXPECT_EQ(c->logHandle, -1);
  EXPECT_STREQ(c->ddfOwners[0], "Kv2:mQ8r");
  // Eight characters are also the most that DDF_OWNER accepts; a ninth gets the line refused.
  for (char* owner : c->ddfOwners) EXPECT_EQ(std::strlen(owner), 8u);
  EXPECT_STRNE(c->ddfOwners[1], c->ddfOwners[2]);
  EXPECT_EQ(c->longMax, 16384);
  EXPECT_EQ(c->textType, BTR_TEXT_LONGVAR);
  EXPECT_EQ(c->databaseMode, 0);
  EXPECT_EQ(c->connectionSerial, 1);
}

TEST_F(BtrTest, ConfigurationLines) {
  // One configuration file and what reading it must leave behind: the state of the block, the
  // pending error and its text. Error 0 with an empty text means that no line was complained
  // about.
  struct CASE_T {
    const char* name;
    const char* file;
    std::function<void(BTR_CONFIG_T*)> check;
    uint16_t error;
    const char* errorText;
  };
  // An unknown keyword or value word posts its error, and the lines behind it still count; an
  // OWNER that is too long ends the reading. The error text is the refused word in upper case, but
  // for owners and addresses it is the keyword, so that no password or owner name gets into a
  // message.
  const CASE_T cases[] = {
      {"value words are upper-cased", "TRANSACTION_TYPE concurrent\r\n",
       [](BTR_CONFIG_T* c) {
         EXPECT_EQ(c->beginOperation, BOP_BEGIN_CONCURRENT);
         // The lock bias is the same for exclusive and concurrent transactions; only the begin
         // operation differs. With NONE both become 0.
         EXPECT_EQ(c->lockBias, 400);
         EXPECT_EQ(mxbtrTransactionTypeGet(), BTR_TXN_CONCURRENT);
       },
       0, ""},
      {"no transactions", "transaction_type NONE\n",
       [](BTR_CONFIG_T* c) {
         EXPECT_EQ(c->beginOperation, 0);
         EXPECT_EQ(c->lockBias, 0);
         EXPECT_EQ(mxbtrTransactionTypeGet(), BTR_TXN_NONE);
       },
       0, ""},
      {"a folder gets its backslash", "BTR_PATH C:\\data\r\nDDF_PATH D:\\dict\\\r\n",
       [](BTR_CONFIG_T* c) {
         // The backslash is added only where it is missing: the first folder gets one, the second
         // keeps the one it has.
         EXPECT_EQ(text(c->btrPath), "C:\\data\\");
         EXPECT_EQ(text(c->ddfPath), "D:\\dict\\");
       },
       0, ""},
      {"an empty value keeps the setting", "BTR_PATH C:\\data\nBTR_PATH\nBTR_PATH   \nRECID_NAME \n",
       [](BTR_CONFIG_T* c) {
         // A keyword with nothing behind it and one followed by blanks alone are treated alike: an
         // earlier line's value stays, and so does a default such as RECID.
         EXPECT_EQ(text(c->btrPath), "C:\\data\\");
         EXPECT_EQ(text(c->recidName), "RECID");
       },
       0, ""},
      {"an address in the file is refused and reading goes on", "URI btrv://ann@srv/db?pwd=x\nLOCK_DELAY 5\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(c->lockDelay, 5); }, BTRERR_CONFIG_KEYWORD, "URI"},
      {"unknown keyword", "colour blue\nLOCK_DELAY 6\n", [](BTR_CONFIG_T* c) { EXPECT_EQ(c->lockDelay, 6); },
       BTRERR_CONFIG_KEYWORD, "COLOUR"},
      {"table keyword", "FIELD_TYPE_BTR ZSTRING\n", [](BTR_CONFIG_T*) {}, BTRERR_CONFIG_KEYWORD, "FIELD_TYPE_BTR"},
      {"lock time-out -1 goes back to the database attribute", "LOCK_TIMEOUT 3000\nLOCK_TIMEOUT -1\n",
       [](BTR_CONFIG_T* c) {
         // The second line really takes the 3000 back. The attribute is set only after the file
         // was read and still counts, so it is looked up when the time-out is asked for.
         EXPECT_EQ(c->lockTimeout, -1);
         Set_Attribute(0, 0, 0, MX_LOCK_TIMEOUT, 4321);
         EXPECT_EQ(mxbtrLockTimeout(), 4321);
       },
       0, ""},
      {"lock delay of the file wins over the attribute", "LOCK_DELAY 250\n",
       [](BTR_CONFIG_T*) {
         Set_Attribute(0, 0, 0, MX_LOCK_DELAY, 99);
         EXPECT_EQ(mxbtrLockDelay(), 250);
       },
       0, ""},
      {"a comment cuts the value", "RECID_NAME ID   ; the key\n", [](BTR_CONFIG_T* c) { EXPECT_EQ(text(c->recidName), "ID"); },
       0, ""},
      {"a caret cuts the value", "RECID_NAME AB^CD\n", [](BTR_CONFIG_T* c) { EXPECT_EQ(text(c->recidName), "AB"); }, 0,
       ""},
      {"comment lines and blank lines", "; LOCK_DELAY 1\n   ;LOCK_DELAY 2\n\n\t\nLOCK_DELAY 3\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(c->lockDelay, 3); }, 0, ""},
      {"the last sign-check line wins", "DETECT_INVALID_COMP3_SIGN_POS 0\nDETECT_INCOMPATIBLE_SIGN_POS 1\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(c->signCheck, 1); }, 0, ""},
      {"the last sign-check line wins, reversed", "DETECT_INCOMPATIBLE_SIGN_POS 1\nDETECT_INVALID_COMP3_SIGN_POS 0\n",
       [](BTR_CONFIG_T*) { EXPECT_EQ(mxbtrSignCheckGet(), 0); }, 0, ""},
      {"numbers take their leading integer and bytes their low 8 bits",
       "COMP3_SIGN_POS 12abc\nCOMP3_SIGN_NEG 267\nRENAME_RETRY_COUNT x\n",
       [](BTR_CONFIG_T* c) {
         // Reading stops at the first character that is no digit, so 12abc gives 12 and x gives 0.
         // A byte setting keeps the low 8 bits: 267 is 256 + 11 and leaves 11.
         EXPECT_EQ(c->comp3SignPos, 12);
         EXPECT_EQ(c->comp3SignNeg, 11);
         EXPECT_EQ(c->renameRetryCount, 0);
       },
       0, ""},
      {"runtime server support switches two settings off", "RUNTIME_SERVER_SUPPORT 1\n",
       [](BTR_CONFIG_T* c) {
         EXPECT_EQ(c->runtimeServerSupport, 1);
         // Both settings are on by default and are not named in the file; the one keyword turns
         // them off.
         EXPECT_EQ(c->useCacheExpiration, 0);
         EXPECT_EQ(c->convertLongFilenames, 0);
       },
       0, ""},
      {"byte settings", "AUTO_LOGOUT 0\nDATABASE_MODE 1\nPAD_STRING 1\nUSE_CACHE 0\nEXPLICIT_LOCKING 0\nLOCK_READONLY 1\n",
       [](BTR_CONFIG_T* c) {
         // Each value in this file is the opposite of its default, so a line that was skipped
         // would show.
         EXPECT_EQ(c->autoLogout, 0);
         EXPECT_EQ(c->databaseMode, 1);
         EXPECT_EQ(c->padString, 1);
         EXPECT_EQ(c->useCache, 0);
         EXPECT_EQ(mxbtrExplicitLockingGet(), 0);
         EXPECT_EQ(c->lockReadonly, 1);
       },
       0, ""},
      {"words in quotes", "CHARACTER_SET 'char'\nRECNUM_METHOD \"double_check\"\nTEXT_TYPE note\n"
                          "ZEROFILE_METHOD create\nLAST_INDEX_NUMBER_METHOD Maximum\nRECID_NAME \"MY ID\"\n",
       [](BTR_CONFIG_T* c) {
         // The quotes go before the word is looked up, and case does not matter there. In a name
         // the quotes go too, but the blank inside them stays.
         EXPECT_EQ(c->characterSet, BTR_CHARSET_CHAR);
         EXPECT_EQ(c->recnumMethod, BTR_RECNUM_DOUBLE_CHECK);
         EXPECT_EQ(c->textType, BTR_TEXT_NOTE);
         EXPECT_EQ(c->zerofileMethod, BTR_ZEROFILE_CREATE);
         EXPECT_EQ(c->lastIndexMethod, BTR_LAST_INDEX_MAXIMUM);
         EXPECT_EQ(text(c->recidName), "MY ID");
       },
       0, ""},
      {"transaction word unknown", "TRANSACTION_TYPE sometimes\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(c->beginOperation, BOP_BEGIN_EXCLUSIVE); }, BTRERR_TRANSACTION_TYPE,
       "SOMETIMES"},
      {"record-number word unknown", "RECNUM_METHOD guess\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(c->recnumMethod, BTR_RECNUM_AUTO_CONFIG); }, BTRERR_RECNUM_METHOD, "GUESS"},
      {"zero-file word unknown", "ZEROFILE_METHOD x\n", [](BTR_CONFIG_T*) {}, BTRERR_ZEROFILE_METHOD, "X"},
      {"last-index word unknown", "LAST_INDEX_NUMBER_METHOD x\n", [](BTR_CONFIG_T*) {}, BTRERR_LAST_INDEX_METHOD, "X"},
      {"character-set word unknown", "CHARACTER_SET ansi\n", [](BTR_CONFIG_T*) {}, BTRERR_CHARACTER_SET, "ANSI"},
      {"text-type word unknown", "TEXT_TYPE blob\nLOCK_DELAY 4\n", [](BTR_CONFIG_T* c) { EXPECT_EQ(c->lockDelay, 4); },
       BTRERR_TEXT_TYPE, "BLOB"},
      {"the first bad line's error stays", "COLOUR red\nTEXT_TYPE blob\n", [](BTR_CONFIG_T*) {},
       BTRERR_CONFIG_KEYWORD, "COLOUR"},
      {"owner names in order, each once", "OWNER alpha\nOWNER \"beta\"\nOWNER alpha\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(ownerList(c), "alpha,beta,"); }, 0, ""},
      {"a long owner name stops the reading and is not shown", "OWNER s3cretname\nLOCK_DELAY 5\n",
       [](BTR_CONFIG_T* c) {
         EXPECT_EQ(c->owners, nullptr);
         // The delay is still at its default, which shows that the line behind the long owner was
         // not read.
         EXPECT_EQ(c->lockDelay, -1);
       },
       BTRERR_OWNER_TOO_LONG, "OWNER"},
      {"dictionary owner", "DDF_OWNER Zz9:aaaa\nDDF_OWNER\n",
       [](BTR_CONFIG_T* c) { EXPECT_EQ(text(c->ddfOwners[0]), "Zz9:aaaa"); }, 0, ""},
      {"a long dictionary owner is refused, not shown, and reading goes on", "DDF_OWNER Zz9:aaaab\nLOCK_DELAY 5\n",
       [](BTR_CONFIG_T* c) {
         // Nine characters are one too many, so the built-in owner stays. Unlike with OWNER, the
         // next line is still read.
         EXPECT_EQ(text(c->ddfOwners[0]), "Kv2:mQ8r");
         EXPECT_EQ(c->lockDelay, 5);
       },
       BTRERR_OWNER_TOO_LONG, "DDF_OWNER"},
      {"log path and folders keep their quotes off", "LOGFILE_PATH \"C:\\log\\tarn.log\"\nCACHE_PATH 'C:\\cache'\n",
       [](BTR_CONFIG_T* c) {
         // The log path names a file and gets no backslash. The cache folder gets one, which has
         // to be added after the quotes are off, or it would stand behind the closing quote.
         EXPECT_EQ(text(c->logPath), "C:\\log\\tarn.log");
         EXPECT_EQ(text(c->cachePath), "C:\\cache\\");
       },
       0, ""},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // The file has to be there before config() is called, because it is read while the block is
    // being built.
    writeConfig(c.file);
    BTR_CONFIG_T* block = config();
    ASSERT_NE(block, nullptr);
    // The error is compared before the case's own check runs, so nothing the check calls can
    // change it.
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(pendingText(), c.errorText);
    c.check(block);
    clearErrors();
    // Each case starts afresh: the block is dropped so that the next config() reads the next file,
    // and the attributes set by a check, such as 4321, are reset. The open path is set again after
    // that, since the configuration file is searched along it.
    btrDeinitialize();
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir_.c_str());
  }
}

TEST_F(BtrTest, RereadOptionAllowsUnlockedUpdatesUnlessTheFileSaysZero) {
  setenv("MXREREADOPT", "", 1);
  EXPECT_EQ(config()->allowUnlockedUpdates, 1);
  // The variable and the file are looked at when a block is built, so the old block has to go
  // before a change to either can be seen.
  btrDeinitialize();
  writeConfig("ALLOW_UNLOCKED_UPDATES 0\n");
  // The variable only changes the default; a line in the file has the last word.
  EXPECT_EQ(config()->allowUnlockedUpdates, 0);
  btrDeinitialize();
  unsetenv("MXREREADOPT");
  writeConfig("");
  EXPECT_EQ(config()->allowUnlockedUpdates, 0);
}

TEST_F(BtrTest, ConfigurationFileIsFoundAlongTheOpenPathInAnyCase) {
  std::filesystem::create_directories(path("second"));
  writeFile("second/tarngate.int", "LOCK_DELAY 11\n");
  // The first folder of the path offers no configuration file, so the search must go on behind the
  // semicolon. The file's name is in lower case on purpose, to be found on a file system that
  // tells cases apart.
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, (path("empty") + ";" + path("second")).c_str());
  EXPECT_EQ(config()->lockDelay, 11);
  btrDeinitialize();
  // Not along the path: the bare name in the current folder.
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, path("empty").c_str());
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(path("second"));
  EXPECT_EQ(config()->lockDelay, 11);
  // The current folder belongs to the whole process, so it is put back before anything else runs.
  // The next block, built from the old folder, finds no file and has the default delay again.
  std::filesystem::current_path(here);
  btrDeinitialize();
  EXPECT_EQ(config()->lockDelay, -1);
}

TEST_F(BtrTest, SettingFunctions) {
  BTR_CONFIG_T* c = config();
  // A refused value is both returned and posted as an error, and the type in force stays.
  EXPECT_EQ(mxbtrTransactionTypeSet(7), BTRERR_TRANSACTION_TYPE);
  EXPECT_EQ(pendingText(), "Value = 7");
  EXPECT_EQ(c->transactionType, BTR_TXN_EXCLUSIVE);
  clearErrors();
  // Setting the depth by hand stands in for an open transaction, during which the type must not
  // change. It goes back to 0 below, or the valid change to concurrent would be refused as well.
  c->transactionDepth = 1;
  EXPECT_EQ(mxbtrTransactionTypeSet(BTR_TXN_NONE), BTRERR_TRANSACTION_TYPE_BUSY);
  EXPECT_EQ(c->beginOperation, BOP_BEGIN_EXCLUSIVE);
  c->transactionDepth = 0;
  clearErrors();
  EXPECT_EQ(mxbtrTransactionTypeSet(BTR_TXN_CONCURRENT), 0);
  EXPECT_EQ(mxbtrTransactionTypeGet(), BTR_TXN_CONCURRENT);
  // The setting is one byte wide, so only the low 8 bits of 0x102 remain, which is 2.
  EXPECT_EQ(mxbtrExplicitLockingSet(0x102), 0);
  EXPECT_EQ(mxbtrExplicitLockingGet(), 2);
  // Any negative value works like -1 and hands the question to the attribute, while a delay of 0
  // further down is kept as 0.
  EXPECT_EQ(mxbtrLockTimeoutSet(-5), 0);
  Set_Attribute(0, 0, 0, MX_LOCK_TIMEOUT, 1234);
  EXPECT_EQ(mxbtrLockTimeout(), 1234);
  EXPECT_EQ(mxbtrLockDelaySet(0), 0);
  EXPECT_EQ(mxbtrLockDelay(), 0);
}

TEST_F(BtrTest, KeywordTableNumbers) {
  // The numbers run without a gap from 1000 to 1044, which makes 45; 999 and 1045 lie just outside
  // and have no name. A keyword put in the middle would shift the ones behind it and break the
  // pairs pinned here.
  EXPECT_EQ(BTR_KEYWORD_COUNT, 45);
  const std::pair<int32_t, const char*> pins[] = {
      {1000, "DDF_NAME"},         {1007, "URI"},           {1009, "TRANSACTION_TYPE"}, {1017, "LOCK_TIMEOUT"},
      {1028, "BTR_PATH"},         {1035, "ALLOW_UNLOCKED_UPDATES"}, {1036, "LOGFILE_PATH"}, {1042, "DDF_OWNER"},
      {1044, "DATABASE_MODE"},
  };
  for (const auto& [id, name] : pins) {
    EXPECT_STREQ(mxbtrKeywordName(id), name);
    EXPECT_EQ(mxbtrKeywordId(name), id);
  }
  EXPECT_EQ(mxbtrKeywordName(999), nullptr);
  EXPECT_EQ(mxbtrKeywordName(1045), nullptr);
  // This lookup is exact about case and answers 0 for no match. Lower-case keywords work in a file
  // only because the reader turns them into upper case first.
  EXPECT_EQ(mxbtrKeywordId("lock_timeout"), 0);
}

TEST_F(BtrTest, CollatingSequenceFiles) {
  struct CASE_T {
    const char* name;
    const char* file;   // written to acs.alt when the bytes are given
    std::string bytes;
    uint16_t error;
  };
  // A table is accepted with exactly the size and first byte of the first case, 265 and 0xAC. The
  // failing cases change one of the two, or name a file that does not exist.
  const CASE_T cases[] = {
      {"a table", "ACS acs.alt\nACS_UPPER acs.alt\n", acsFile(0xAC, 265), 0},
      {"missing", "ACS none.alt\nLOCK_DELAY 5\n", "", BTRERR_ACS_NOT_FOUND},
      {"missing upper", "ACS_UPPER none.alt\n", "", BTRERR_ACS_UPPER_NOT_FOUND},
      {"too short", "ACS acs.alt\nLOCK_DELAY 5\n", acsFile(0xAC, 200), BTRERR_ACS_INVALID},
      {"wrong first byte", "ACS acs.alt\n", acsFile(0xAD, 265), BTRERR_ACS_INVALID},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // A table left by the case before must not be found by the next one.
    std::filesystem::remove(path("acs.alt"));
    if (!c.bytes.empty()) writeFile("acs.alt", c.bytes);
    writeConfig(c.file);
    BTR_CONFIG_T* block = config();
    EXPECT_EQ(pending(), c.error);
    if (c.error == 0) {
      ASSERT_NE(block->acs, nullptr);
      ASSERT_NE(block->acsUpper, nullptr);
      // All 265 bytes are compared, the first one included, so the block must hold the file just
      // as it was read.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(block->acs), 265), c.bytes);
    } else {
      EXPECT_EQ(block->acs, nullptr);
      EXPECT_EQ(block->lockDelay, -1);  // the reading stopped there
    }
    clearErrors();
    // Without this the next config() would not build a new block from the next case's file.
    btrDeinitialize();
  }
}
