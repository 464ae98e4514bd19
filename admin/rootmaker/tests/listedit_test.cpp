// The list editing of the ".wso" script mapping and of the web-service
// extension entry, the metabase path rule and the two entries' texts.
#include <gtest/gtest.h>

#include "admin/rootmaker/MetabaseOps.h"

namespace {
// Puts a NUL behind each entry and one more behind the last: {a} becomes a, NUL, NUL, and no
// entries become a single NUL. With terminated false only that closing NUL is left out; the
// entries keep theirs.
MULTISZ_T list(const std::vector<std::u16string>& entries, bool terminated = true) {
  MULTISZ_T out;
  for (const std::u16string& e : entries) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(0);
  }
  if (terminated) out.push_back(0);
  return out;
}
// Shows each NUL as a bar so that a failed comparison prints readable text: the list of ".a,1"
// reads ".a,1||". No entry used here contains a bar, so equal texts mean equal lists.
std::u16string show(const MULTISZ_T& l) {
  std::u16string s;
  for (char16_t c : l) s.push_back(c ? c : u'|');
  return s;
}
}  // namespace

// Entries starting with ".wso," in lower case are taken out wherever they stand, then the new one
// is appended. The last two rows mark the boundary: the second entry starts at index 5, so with 9
// characters 4 remain and it stays, while with 10 its own NUL makes 5 and it goes.
TEST(ListEdit, ScriptMapsKeepOneWsoEntryAtTheirEnd) {
  const std::u16string NEW = u".wso,C:\\VMX\\Bin\\Soapwell.dll,1";
  const struct {
    const char* what;
    MULTISZ_T before;
    MULTISZ_T after;
  } cases[] = {
      {"older entry between two", list({u".asp,a.dll,1", u".wso,old.dll,1", u".htr,c.dll,1"}),
       list({u".asp,a.dll,1", u".htr,c.dll,1", NEW})},
      {"no maps anywhere", MULTISZ_T(), list({NEW})},
      {"an empty list", list({}), list({NEW})},
      {"already mapped", list({u".asp,a.dll,1", NEW}), list({u".asp,a.dll,1", NEW})},
      {"two older entries first", list({u".wso,1", u".wso,2", u".x,y"}), list({u".x,y", NEW})},
      {"upper-case extension stays", list({u".WSO,old.dll,1"}), list({u".WSO,old.dll,1", NEW})},
      {"entries after an empty one are dropped", list({u".a,1", u"", u".b,2"}), list({u".a,1", NEW})},
      {"an empty first entry empties the list", list({u"", u".b,2"}), list({NEW})},
      {"a last entry without its NUL", list({u".a,1", u".b,2"}, false), list({u".a,1", u".b,2", NEW})},
      // Entries are examined only while five characters remain from their
      // start, and only in a list of more than four.
      {"a list of four characters", MULTISZ_T{u'.', u'w', u's', u'o'}, list({u".wso", NEW})},
      {"four characters left", MULTISZ_T{u'.', u'a', u',', u'1', 0, u'.', u'w', u's', u'o'},
       list({u".a,1", u".wso", NEW})},
      {"five characters left", list({u".a,1", u".wso"}, false), list({u".a,1", NEW})},
  };
  for (const auto& c : cases) {
    // The edit changes the list in place, so it works on a copy of the constant row.
    MULTISZ_T l = c.before;
    waEditScriptMaps(l, NEW);
    EXPECT_EQ(show(l), show(c.after)) << c.what;
  }
  // Done twice, one entry, at the end.
  MULTISZ_T l = list({u".wso,old.dll,1", u".asp,a.dll,1"});
  // The second call takes out the entry that the first one appended, then appends it again.
  waEditScriptMaps(l, NEW);
  waEditScriptMaps(l, NEW);
  EXPECT_EQ(show(l), show(list({u".asp,a.dll,1", NEW})));
}

// Entries are matched by their fourth field, VMX120, and not by path or leading flag, which is why
// OLD goes although it names another directory. Enabling removes and then appends; disabling only
// removes. In the last row the field starts at index 6 of 13 characters, so 7 remain, and the
// entry is kept and gets its two NULs.
TEST(ListEdit, RestrictionListHoldsTheEntryOnlyWhileEnabled) {
  const std::u16string ENTRY = u"1,C:\\VMX\\Bin\\Soapwell.dll,1,VMX120,Visual Morvex 12.0 Web Services";
  const std::u16string ASP = u"1,C:\\W\\asp.dll,0,ASP,Active Server Pages";
  const std::u16string OLD = u"0,D:\\Old\\Bin\\Soapwell.dll,1,VMX120,old";
  const struct {
    const char* what;
    MULTISZ_T before;
    bool enable;
    MULTISZ_T after;
  } cases[] = {
      {"enable on nothing", MULTISZ_T(), true, list({ENTRY})},
      {"enable again", list({ASP, ENTRY}), true, list({ASP, ENTRY})},
      {"enable replaces an older entry", list({OLD, ASP}), true, list({ASP, ENTRY})},
      {"disable keeps the others", list({ASP, ENTRY, u"1,x.dll,1,OTHER,o"}), false,
       list({ASP, u"1,x.dll,1,OTHER,o"})},
      {"disable on nothing", MULTISZ_T(), false, list({})},
      {"a group id only starting alike", list({u"1,a,1,VMX1200,x"}), false, list({u"1,a,1,VMX1200,x"})},
      {"an entry without four fields", list({u"1,a,1", ENTRY}), false, list({u"1,a,1"})},
      // An entry whose fourth field ends the list too closely stops the
      // scan: its own removal, and those after it, are not looked at.
      {"too close to the end", MULTISZ_T{u'1', u',', u'a', u',', u'1', u',', u'V', u'M', u'X', u'1', u'2', u'0', u','},
       false, list({u"1,a,1,VMX120,"})},
  };
  for (const auto& c : cases) {
    MULTISZ_T l = c.before;
    waEditRestrictionList(l, ENTRY, c.enable);
    EXPECT_EQ(show(l), show(c.after)) << c.what;
  }
}

// The product directory is put in front of "Bin" as it stands, with no separator added, so it must
// bring its own trailing backslash. An empty one leaves a relative path.
TEST(ListEdit, PathsAndEntryTexts) {
  EXPECT_EQ(waMetabasePath("/LM/x"), "/LM/x");
  EXPECT_EQ(waMetabasePath("w3svc/1/root/app"), "/LM/w3svc/1/root/app");
  EXPECT_EQ(waMetabasePath(""), "/LM/");
  EXPECT_EQ(waScriptMapping(""), ".wso,Bin\\Soapwell.dll,1");
  EXPECT_EQ(waScriptMapping("C:\\PROGRA~1\\VMX\\"), ".wso,C:\\PROGRA~1\\VMX\\Bin\\Soapwell.dll,1");
  EXPECT_EQ(waExtensionEntry(""), "1,Bin\\Soapwell.dll,1,VMX120,Visual Morvex 12.0 Web Services");
}
