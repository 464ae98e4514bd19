// Programs run by vexrun that publish web-service methods on an object of
// class 105 and run calls through it. The program class derives from 105,
// so its objects are their own targets; its methods add, echo values and
// fail on request, and count their runs in system integer 240. Call blocks
// are built here with an encoder of the tests' own and placed in the data
// area; the program points a value record at each (or copies it to a block
// of its own first), sends 1284 and writes the answer, the record's result,
// the run count and the response's bytes, which are decoded here.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/integration/comm/commwebsvc.h"
#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/exprasm.h"

namespace {
// A value slot as the tests write and read it.
struct SLOT_T {
  std::u16string text;
  bool compound = false;
  std::vector<SLOT_T> items;
};
SLOT_T T(const std::u16string& text) { return SLOT_T{text, false, {}}; }
SLOT_T C(std::vector<SLOT_T> items) { return SLOT_T{u"", true, std::move(items)}; }

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Request blocks: the header, the slots depth first, then the texts.
class Encoder {
 public:
  std::vector<uint8_t> request(const std::u16string& name, const std::vector<SLOT_T>& args) {
    b_.assign(8 + 4 * args.size(), 0);
    texts_.clear();
    texts_.push_back({0, name});
    put32(b_, 4, uint32_t(args.size()));
    for (size_t i = 0; i < args.size(); ++i) put32(b_, 8 + 4 * i, slot(args[i]));
    for (auto& [at, text] : texts_) {
      put32(b_, at, uint32_t(b_.size()));
      for (char16_t c : text) b_.push_back(uint8_t(c)), b_.push_back(uint8_t(c >> 8));
      b_.push_back(0), b_.push_back(0);
    }
    return b_;
  }

 private:
  uint32_t slot(const SLOT_T& s) {
    uint32_t at = uint32_t(b_.size());
    b_.resize(at + 8 + 4 * s.items.size(), 0);
    if (s.compound) {
      put32(b_, at + 4, uint32_t(s.items.size()));
      for (size_t i = 0; i < s.items.size(); ++i) put32(b_, at + 8 + 4 * i, slot(s.items[i]));
    } else if (!s.text.empty()) {
      texts_.push_back({at, s.text});
    }
    return at;
  }
  std::vector<uint8_t> b_;
  std::vector<std::pair<uint32_t, std::u16string>> texts_;
};

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? char(c) : '?';
  return out;
}

std::u16string textAt(const std::vector<uint8_t>& b, uint32_t at) {
  std::u16string s;
  for (size_t p = at; at && p + 1 < b.size(); p += 2) {
    char16_t c = char16_t(b[p] | b[p + 1] << 8);
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

// A slot of a response as text: a simple value as itself, an array or
// struct as its items in brackets.
std::string render(const std::vector<uint8_t>& b, uint32_t at, int depth = 0) {
  uint32_t text = get32(b, at), count = get32(b, at + 4);
  if (!count || depth > 8) return narrow(textAt(b, text));
  if (count > b.size()) return "bad count";
  std::string s = "[";
  for (uint32_t i = 0; i < count; ++i) s += (i ? "," : "") + render(b, get32(b, at + 8 + 4 * i), depth + 1);
  return s + "]";
}

// The values of a typed response, separated by "|".
std::string typedValues(const std::vector<uint8_t>& b) {
  std::string s = get32(b, 0) == 0 ? "" : "bad header";
  uint32_t n = get32(b, 4);
  for (uint32_t i = 0; i < n && i < 64; ++i) s += (i ? "|" : "") + render(b, get32(b, 8 + 4 * i));
  return s;
}

// What the program wrote for one call.
struct ANSWER_T {
  int32_t answer = -1, number = -1, runs = -1;
  std::vector<uint8_t> block;
  std::vector<std::string> after;   // what the program wrote after the dump
};

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char h[4];
  for (uint8_t byte : bytes) {
    std::snprintf(h, sizeof h, " %02x", byte);
    s += h;
  }
  return s;
}

enum : int32_t { WS_OBJECT = 3, TYPES_OBJECT = 4, PROGRAM_CLASS = 127 };

// The program: fixed text around the calls and expressions the tests add.
class WebServiceProgram {
 public:
  // Expression code from the expression assembler's text; "@name" stands
  // for the data offset of `name`.
  void expression(const std::string& name, const std::string& text) { exprs_.push_back({name, text}); }
  void data(const std::string& line) { data_ += line + "\n"; }
  // The description registered last, after the end mark.
  void lastDescription(const std::string& text) { badDescription_ = text; }
  void code(const std::string& line) { code_ += "        " + line + "\n"; }
  // A call of 1284 on `object` with the block; `owned` copies the block
  // to a program block first, which the call then frees.
  void call(const std::string& label, const std::vector<uint8_t>& block, bool owned = false, int schema = 0,
            int32_t object = WS_OBJECT) {
    placeRecord(label, block, owned);
    data(".sendlist c_" + label + " const:1284 sysint:220 const:" + std::to_string(schema) + " sysint:210");
    code("1099 const:" + std::to_string(object) + " const:c_" + label);
    code("GOSUB const:dump none");
  }
  // Message 1300 on the block: the method name in the OEM code page.
  void callName(const std::string& label, const std::vector<uint8_t>& block) {
    placeRecord(label, block, false);
    data(".string n_" + label + " 80");
    data(".sendlist c_" + label + " const:1300 sysint:220 data:n_" + label);
    code("1099 const:" + std::to_string(WS_OBJECT) + " const:c_" + label);
    code("261 data:n_" + label + " none");
  }
  std::string source(const PASM_OUTPUT_T* first) const {
    std::map<std::string, uint32_t> placed;
    if (first) placed = first->data;
    uint32_t trap = first && first->labels.count("trap") ? first->labels.at("trap") : 1;
    std::string s = ".header trapline " + std::to_string(trap) + "\n";
    s += R"(
.string empty 4
.string note 20 "a note"
.structdesc Inner count=INTEGER label=STRING
.structdesc Outer inner=struct:Inner size=INTEGER
.arraydesc gd INTEGER 0 0
.elemref g02 stack:-2 gd const:0 const:2
.elemref g10 stack:-2 gd const:1 const:0
.string n_add 20 "add"
.string d_add 60 "INTEGER a INTEGER b returns INTEGER"
.string d_add2 60 "STRING x"
.string n_ref 20 "Ref"
.string d_ref 60 "STRING s INTEGER byref n returns STRING"
.string n_grid 20 "grid"
.string d_grid 60 "INTEGER[][] m returns INTEGER [] []"
.string n_fail 20 "fail"
.string d_fail 60 "STRING why"
.string n_shout 20 "shout"
.string d_shout 60 "a b"
.string n_none 20 "none"
.string d_none 60 "INTEGER x"
.string n_flag 20 "flag"
.string d_flag 60 "BOOLEAN b returns INTEGER"
.string n_rec 20 "rec"
.string d_rec 60 "Outer o returns Outer"
.string n_wrong 20 "wrong"
.string d_wrong 60 "Outer o returns INTEGER[]"
.string n_cafe 20 "caf\x82"
.string d_cafe 60 "STRING s"
.string n_q 20 "query"
.string d_q 80 "integer a STRING byref b Returns NUMBER"
.string n_d1 20 "d1"
.string d_d1 60 "DATE[][] d"
.string n_d2 20 "d2"
.string d_d2 60 "DATE [] [] d"
.string n_d3 20 "d3"
.string d_d3 60 "INTEGER\xffa STRING [no end"
.string n_bad 20 "bad"
.string d_bad 4000 ")" + badDescription_ + R"("
.string n_xml 20 "xml"
.string d_xml 60 "xmlhandle x returns XMLHANDLE"
.string n_addr 20 "addr"
.string d_addr 60 "ADDRESS p returns ADDRESS"
.bytes xmlout "<out/>" 00
.string prefix 20 "tns:"
.string uri 40 "urn:test"
.string text 2000
.string typetext 2000
.string why 40 "no such account"
.string mark 20 "#"
.string endmark 20 "="
.sendlist cls const:105 const:0 const:0 data:empty
.sendlist create0 data:empty const:127 const:0 const:0 const:0
.sendlist create1 data:empty const:105 const:0 const:0 const:0
.sendlist m_add const:2001 const:127
.sendlist m_ref const:2002 const:127
.sendlist m_grid const:2003 const:127
.sendlist m_fail const:2004 const:127
.sendlist m_shout const:2005 const:127
.sendlist m_none const:2006 const:127
.sendlist m_flag const:2007 const:127
.sendlist m_rec const:2008 const:127
.sendlist m_wrong const:2009 const:127
.sendlist m_xmlin const:1406 const:127
.sendlist m_xmlout const:1407 const:127
.sendlist m_xmlrel const:1408 const:127
.sendlist m_xml const:2015 const:127
.sendlist m_addr const:2016 const:127
.sendlist r_xml const:1296 const:2015 data:n_xml data:d_xml data:note
.sendlist r_addr const:1296 const:2016 data:n_addr data:d_addr data:note
.sendlist fail1419 const:1419 stack:-2/STRING
.sendlist r_add const:1296 const:2001 data:n_add data:d_add data:note
.sendlist r_add2 const:1296 const:2099 data:n_add data:d_add2 data:note
.sendlist r_ref const:1296 const:2002 data:n_ref data:d_ref data:note
.sendlist r_grid const:1296 const:2003 data:n_grid data:d_grid data:note
.sendlist r_fail const:1296 const:2004 data:n_fail data:d_fail data:note
.sendlist r_shout const:1291 const:2005 data:n_shout data:d_shout data:note
.sendlist r_none const:1296 const:2006 data:n_none data:d_none data:note
.sendlist r_flag const:1296 const:2007 data:n_flag data:d_flag data:note
.sendlist r_rec const:1296 const:2008 data:n_rec data:d_rec data:note
.sendlist r_wrong const:1296 const:2009 data:n_wrong data:d_wrong data:note
.sendlist r_cafe const:1296 const:2010 data:n_cafe data:d_cafe data:note
.sendlist r_q const:1296 const:2011 data:n_q data:d_q data:note
.sendlist r_d1 const:1296 const:2012 data:n_d1 data:d_d1 data:note
.sendlist r_d2 const:1296 const:2013 data:n_d2 data:d_d2 data:note
.sendlist r_d3 const:1296 const:2017 data:n_d3 data:d_d3 data:note
.sendlist q_d3count const:1409 const:15 sysint:211
.sendlist q_d3name const:1413 const:15 const:0 data:text
.sendlist q_d3dims const:1412 const:15 const:1 sysint:211
.sendlist r_bad const:1296 const:2014 data:n_bad data:d_bad data:note
.sendlist r_types const:1296 const:2008 data:n_rec data:d_rec data:note
.sendlist q_count const:1298 sysint:211
.sendlist q_target const:1295 sysint:211
.sendlist q_find const:1289 data:n_add sysint:211
.sendlist q_desc const:1287 const:0 data:text
.sendlist q_pc const:1409 const:10 sysint:211
.sendlist q_t2 const:1410 const:10 const:2 sysint:211
.sendlist q_t0 const:1410 const:10 const:0 sysint:211
.sendlist q_tn1 const:1411 const:10 const:1 data:text
.sendlist q_tn2 const:1411 const:10 const:2 data:text
.sendlist q_n1 const:1413 const:10 const:1 data:text
.sendlist q_n2 const:1413 const:10 const:2 data:text
.sendlist q_br1 const:1532 const:10 const:1 sysint:211
.sendlist q_br0 const:1532 const:10 const:0 sysint:211
.sendlist q_dim1 const:1412 const:11 const:0 sysint:211
.sendlist q_dim2 const:1412 const:12 const:0 sysint:211
.sendlist q_typed const:1302 const:4 sysint:211
.sendlist q_msg const:1286 const:2 sysint:211
.sendlist q_types const:1414 data:prefix data:uri data:typetext
.sendlist q_name const:1285 const:1 data:text
.sendlist q_note const:1288 const:0 data:text
.sendlist q_fm const:1290 data:n_add sysint:211
.sendlist q_tnrec const:1411 const:7 const:0 data:text
.sendlist q_tnxml const:1411 const:13 const:0 data:text
.sendlist q_tshout const:1410 const:4 const:0 sysint:211
.sendlist q_remove const:1292 const:2001
.sendlist q_removeall const:1293
.sendlist q_settarget const:1294 const:4
.sendlist q_init const:156
)";
    for (const auto& [name, text] : exprs_) {
      std::string t = text;
      for (size_t at = t.find('@'); at != std::string::npos; at = t.find('@', at)) {
        size_t end = t.find_first_of("; ", at);
        std::string ref = t.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        auto it = placed.find(ref);
        t.replace(at, ref.size() + 1, std::to_string(it == placed.end() ? 1 : it->second));
      }
      std::string error;
      std::vector<int16_t> words = exasmCode(t, &error);
      std::vector<uint8_t> bytes;
      for (int16_t w : words) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(uint16_t(w) >> 8));
      s += ".bytes " + name + hex(bytes) + "\n";
    }
    s += data_;
    s += R"(
        1107 sysint:200 const:cls
        1108 const:e_add const:m_add
        INC sysint:240 const:1000000
e_add: 1104 expr:sum/INTEGER
        1108 const:e_ref const:m_ref
        INC sysint:240 const:1000000
        MOVEINT const:77 stack:-3
e_ref: 1104 stack:-2/STRING
        1108 const:e_grid const:m_grid
        INC sysint:240 const:1000000
        261 data:g02 none
        261 data:g10 none
e_grid: 1104 stack:-2/ARRAY
        1108 const:e_fail const:m_fail
        INC sysint:240 const:1000000
        1099 const:3 const:fail1419
e_fail: 1104 const:0
        1108 const:e_shout const:m_shout
        INC sysint:240 const:1000000
e_shout: 1104 stack:-2/STRING
        1108 const:e_none const:m_none
        INC sysint:240 const:1000000
e_none: 1104 const:0
        1108 const:e_flag const:m_flag
        INC sysint:240 const:1000000
e_flag: 1104 stack:-2/BOOLEAN
        1108 const:e_rec const:m_rec
        INC sysint:240 const:1000000
e_rec: 1104 stack:-2/STRUCT
        1108 const:e_wrong const:m_wrong
        INC sysint:240 const:1000000
e_wrong: 1104 stack:-2/STRUCT
        1108 const:e_xmlin const:m_xmlin
        261 stack:-3/STRING none
e_xmlin: 1104 const:555
        1108 const:e_xmlout const:m_xmlout
        261 stack:-2/INTEGER none
e_xmlout: 1104 expr:xmladdr/ADDRESS
        1108 const:e_xmlrel const:m_xmlrel
        261 stack:-2/INTEGER none
e_xmlrel: 1104 const:0
        1108 const:e_xml const:m_xml
        INC sysint:240 const:1000000
e_xml:  1104 stack:-2/INTEGER
        1108 const:e_addr const:m_addr
        INC sysint:240 const:1000000
e_addr: 1104 stack:-2/ADDRESS
        1089 none const:create0
        1102 none
        1089 none const:create1
        1102 none
        MOVEINT const:0 sysint:240
        1099 const:3 const:r_add
        1099 const:3 const:r_add2
        1099 const:3 const:r_ref
        1099 const:3 const:r_grid
        1099 const:3 const:r_fail
        1099 const:3 const:r_shout
        1099 const:3 const:r_none
        1099 const:3 const:r_flag
        1099 const:3 const:r_rec
        1099 const:3 const:r_wrong
        1099 const:3 const:r_cafe
        1099 const:3 const:r_q
        1099 const:3 const:r_d1
        1099 const:3 const:r_d2
        1099 const:3 const:r_xml
        1099 const:3 const:r_addr
        1099 const:3 const:r_d3
        1099 const:4 const:r_types
        1099 const:3 const:q_count
        261 sysint:211 none
        1099 const:3 const:q_target
        261 sysint:211 none
        1099 const:3 const:q_find
        261 sysint:211 none
        1099 const:3 const:q_desc
        261 data:text none
        1099 const:3 const:q_pc
        261 sysint:211 none
        1099 const:3 const:q_t2
        261 sysint:211 none
        1099 const:3 const:q_t0
        261 sysint:211 none
        1099 const:3 const:q_tn1
        261 data:text none
        1099 const:3 const:q_tn2
        261 data:text none
        1099 const:3 const:q_n1
        261 data:text none
        1099 const:3 const:q_n2
        261 data:text none
        1099 const:3 const:q_br1
        261 sysint:211 none
        1099 const:3 const:q_br0
        261 sysint:211 none
        1099 const:3 const:q_dim1
        261 sysint:211 none
        1099 const:3 const:q_dim2
        261 sysint:211 none
        1099 const:3 const:q_typed
        261 sysint:211 none
        1099 const:3 const:q_msg
        261 sysint:211 none
        1099 const:3 const:q_name
        261 data:text none
        1099 const:3 const:q_note
        261 data:text none
        1099 const:3 const:q_fm
        261 sysint:211 none
        1099 const:3 const:q_tnrec
        261 data:text none
        1099 const:3 const:q_tnxml
        261 data:text none
        1099 const:3 const:q_tshout
        261 sysint:211 none
        1099 const:3 const:q_d3count
        261 sysint:211 none
        1099 const:3 const:q_d3name
        261 data:text none
        1099 const:3 const:q_d3dims
        261 sysint:211 none
        1099 const:4 const:q_types
        261 data:typetext none
)";
    s += code_;
    s += R"(        261 data:endmark none
        1099 const:3 const:r_bad
        END
trap:   261 sysint:5 none
        1099 const:3 const:q_count
        261 sysint:211 none
        1099 const:3 const:q_remove
        1099 const:3 const:q_count
        261 sysint:211 none
        1099 const:3 const:q_settarget
        1099 const:3 const:q_target
        261 sysint:211 none
        1099 const:3 const:q_removeall
        1099 const:3 const:q_count
        261 sysint:211 none
        1099 const:4 const:q_init
        1099 const:4 const:q_count
        261 sysint:211 none
        END
dump:   261 data:mark none
        261 sysint:210 none
        261 expr:recnum/INTEGER none
        261 sysint:240 none
        MOVEINT expr:reclen/INTEGER sysint:221
        261 sysint:221 none
        MOVEINT const:0 sysint:222
dloop:  INC sysint:222 sysint:221
        JUMP const:dend none [122]
        261 expr:recbyte/INTEGER none
        JUMP const:dloop none
dend:   RETURN
)";
    return s;
  }

 private:
  void placeRecord(const std::string& label, const std::vector<uint8_t>& block, bool owned) {
    std::string flag = owned ? "00" : "01";
    std::vector<uint8_t> record(20, 0);
    record[0] = owned ? 0 : 1;
    put32(record, 12, uint32_t(block.size()));
    data(".bytes b_" + label + hex(block));
    data(".bytes v_" + label + hex(record));
    std::string rec = "OPERAND ADDRESS 4 @v_" + label + " 7; OP ADDRESSOF; WORD @v_" + label + "; WORD 7; WORD 4";
    std::string blk = "OPERAND ADDRESS 4 @b_" + label + " 7; OP ADDRESSOF; WORD @b_" + label + "; WORD 7; WORD 4";
    std::string len = std::to_string(block.size());
    expression("a_" + label, rec + "; OUTPUT ADDRESS");
    code("MOVEINT expr:a_" + label + "/ADDRESS sysint:220");
    if (owned) {
      expression("x_" + label, "OPERAND INTEGER 6 220 3; CONST INTEGER 16; CONST INTEGER " + len +
                                   "; OP ALLOC; OP STOREDW; OUTPUT INTEGER");
      expression("y_" + label, "OPERAND INTEGER 6 220 3; CONST INTEGER 16; OP DEREFDW; " + blk + "; CONST INTEGER " +
                                   len + "; OP MEMCOPY; OUTPUT INTEGER");
      code("MOVEINT expr:x_" + label + "/INTEGER sysint:209");
      code("MOVEINT expr:y_" + label + "/INTEGER sysint:209");
    } else {
      expression("x_" + label, "OPERAND INTEGER 6 220 3; CONST INTEGER 16; " + blk + "; OP STOREDW; OUTPUT INTEGER");
      code("MOVEINT expr:x_" + label + "/INTEGER sysint:209");
    }
  }
  std::vector<std::pair<std::string, std::string>> exprs_{
      {"xmladdr", "OPERAND ADDRESS 4 @xmlout 7; OP ADDRESSOF; WORD @xmlout; WORD 7; WORD 4; OUTPUT ADDRESS"},
      {"sum", "OPERAND INTEGER 11 -2 3; OPERAND INTEGER 11 -3 3; ADD INTEGER; OUTPUT INTEGER"},
      {"recnum", "OPERAND INTEGER 6 220 3; CONST INTEGER 8; OP DEREFDW; OUTPUT INTEGER"},
      {"reclen", "OPERAND INTEGER 6 220 3; CONST INTEGER 12; OP DEREFDW; OUTPUT INTEGER"},
      {"recbyte", "OPERAND INTEGER 6 220 3; CONST INTEGER 16; OP DEREFDW; OPERAND INTEGER 6 222 3; CONST INTEGER 1; "
                  "SUB INTEGER; OP DEREFC; CONST INTEGER 255; IAND INTEGER; OUTPUT INTEGER"},
  };
  std::string data_, code_;
  std::string badDescription_ = "INTEGER a WHATEVER b";
};

class WebServicePrograms : public VexrunTest {
 protected:
  // Assembles twice (the first places the data) and runs the program.
  // Without calls the run leaves nothing behind: leak checks (in sanitizer
  // builds) see that the objects' methods go at the end of the run.
  RUN_T runProgram(const WebServiceProgram& p, bool calls = true) {
    ProgBuilder first;
    PASM_OUTPUT_T placed;
    EXPECT_TRUE(pasmAssemble(p.source(nullptr), first, &placed)) << placed.error;
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(p.source(&placed), b, &out)) << out.error;
    EXPECT_EQ(out.data, placed.data);
    pbWriteFile(dir_ + "/prog.exe", b.peFile());
    // The response blocks belong to the server client, which is not part of
    // these runs: the program leaves them.
    return calls ? run("ASAN_OPTIONS=detect_leaks=0") : run();
  }
  // The lines up to the first call, each call's answer, then from the end
  // mark "=" on.
  void parse(const std::string& out) {
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
    size_t i = 0;
    auto mark = [&](size_t k) { return lines[k] == "#" || lines[k] == "="; };
    while (i < lines.size() && !mark(i)) head_.push_back(lines[i++]);
    while (i < lines.size() && lines[i] == "#" && i + 4 < lines.size()) {
      ANSWER_T a;
      a.answer = std::atoi(lines[i + 1].c_str());
      a.number = std::atoi(lines[i + 2].c_str());
      a.runs = std::atoi(lines[i + 3].c_str());
      int n = std::atoi(lines[i + 4].c_str());
      i += 5;
      for (int k = 0; k < n && i < lines.size(); ++k) a.block.push_back(uint8_t(std::atoi(lines[i++].c_str())));
      while (i < lines.size() && !mark(i)) a.after.push_back(lines[i++]);
      answers_.push_back(a);
    }
    tail_.assign(lines.begin() + long(i < lines.size() ? i : lines.size()), lines.end());
  }
  std::vector<std::string> head_, tail_;
  std::vector<ANSWER_T> answers_;
  Encoder e_;
};

std::vector<uint8_t> utf16z(const std::u16string& text) {
  std::vector<uint8_t> b;
  for (char16_t c : text) b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
  b.push_back(0), b.push_back(0);
  return b;
}

// The hash of an upper-case name: the bytes as signed values.
TEST(WebServiceHash, NamesHashAsTheirBytes) {
  const std::pair<const char*, int32_t> cases[] = {
      {"", 0}, {"ADD", 1795}, {"GETCUSTOMERBALANCE", 7441}, {"CAF\x82", 4048}, {"\xff\xff\xff\xff\xff\xff\xff\xff", 10145},
  };
  for (const auto& [name, hash] : cases) EXPECT_EQ(wsHashName(name), hash) << name;
}

// Registration and every query message, then a bad description at the end:
// error 4386 reaches the trap line and the method count is unchanged.
TEST_F(WebServicePrograms, PublishedMethodsAnswerTheirQueries) {
  WebServiceProgram p;
  RUN_T r = runProgram(p, false);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  parse(r.out);
  std::string types =
      "<tns:types xmlns:tns=\"urn:test\"><tns:struct name=\"Inner\"><tns:member name=\"count\" type=\"integer\"/>"
      "<tns:member name=\"label\" type=\"string\"/></tns:struct><tns:struct name=\"Outer\">"
      "<tns:member name=\"inner\" typeRef=\"Inner\"/><tns:member name=\"size\" type=\"integer\"/></tns:struct>"
      "</tns:types>";
  EXPECT_EQ(head_, (std::vector<std::string>{
                       "16",                                    // methods; "add" twice counts once
                       "3",                                     // the target: the object itself
                       "0",                                     // position of "add"
                       "INTEGER a INTEGER b returns INTEGER",   // the first registration's description
                       "2",                                     // "query": two parameters
                       "1", "3",                                // result NUMBER, first INTEGER
                       "STRING", "NUMBER",                      // type names of entry 1 and the result
                       "b", "",                                 // name of parameter 1; the result has none
                       "1", "0",                                // by reference: b yes, a no
                       "2", "2",                                // "DATE[][] d" and "DATE [] [] d"
                       "0",                                     // "shout" is untyped
                       "2003",                                  // message of method 2
                       "Ref", "a note", "2001",                 // name, note, message by name
                       "Outer", "xmlhandle",                    // type names of a struct and an XML handle
                       "-1",                                    // an untyped method has no entries
                       "2", "a", "1",                           // byte 255 separates; "[" runs to the end
                       types,
                   }))
      << r.out;
  // Then: one method removed by its message, the target set, all removed,
  // and 156 emptying the second object.
  EXPECT_EQ(tail_, (std::vector<std::string>{"=", "4386", "16", "15", "4", "0", "0"})) << r.out;
  // The types text the program wrote is well-formed XML inside a root
  // declaring the prefix.
  ASSERT_FALSE(head_.empty());
  std::string file = dir_ + "/types.xml";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "<root xmlns:tns=\"urn:test\">%s</root>\n", head_.back().c_str());
  std::fclose(f);
  EXPECT_EQ(std::system(("xmllint --noout " + file + " 2>/dev/null").c_str()), 0);
}

// At most 254 parameters; the 255th, like an unknown type, registers nothing.
TEST_F(WebServicePrograms, BadDescriptionsRegisterNothing) {
  std::string many;
  for (int i = 0; i < 254; ++i) many += "INTEGER a" + std::to_string(i) + " ";
  struct CASE_T {
    std::string description;
    std::vector<std::string> tail;
  };
  const CASE_T cases[] = {
      {many + "returns INTEGER", {"="}},
      {many + "INTEGER last", {"=", "4386", "16", "15", "4", "0", "0"}},
      {"STRING s XMLHANDLES x", {"=", "4386", "16", "15", "4", "0", "0"}},
      {"struct s", {"=", "4386", "16", "15", "4", "0", "0"}},
  };
  for (const CASE_T& c : cases) {
    WebServiceProgram p;
    p.lastDescription(c.description);
    RUN_T r = runProgram(p, false);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    head_.clear(), tail_.clear(), answers_.clear();
    parse(r.out);
    EXPECT_EQ(tail_, c.tail) << c.description.substr(0, 40);
  }
}

TEST_F(WebServicePrograms, CallsRunTheMethodsAndWriteTheResponses) {
  struct CASE_T {
    std::string label;
    std::vector<uint8_t> block;
    bool owned;
    int schema;
    int32_t number;       // the call's result
    std::string values;   // a typed response's values, "" for another kind
  };
  std::vector<uint8_t> tooShort{1, 2, 3, 4};
  const std::vector<CASE_T> cases = {
      {"add", e_.request(u"add", {T(u"2"), T(u"3")}), false, 0, 0, "5"},
      // Any case of the name; an extra argument is left out; the block is
      // the program's own and the call frees it.
      {"extra", e_.request(u"ADD", {T(u"40"), T(u"2"), T(u"99")}), true, 0, 0, "42"},
      // The by-reference argument follows the result.
      {"ref", e_.request(u"Ref", {T(u"hello"), T(u"5")}), false, 0, 0, "hello|77"},
      {"none", e_.request(u"none", {}), false, 0, 0, ""},
      {"grid", e_.request(u"grid", {C({C({T(u"1"), T(u"2"), T(u"3")}), C({T(u"4"), T(u"5"), T(u"6")})})}), false, 0,
       0, "[[1,2,3],[4,5,6]]"},
      {"rec", e_.request(u"rec", {C({C({T(u"7"), T(u"seven")}), T(u"9")})}), false, 0, 0, "[[7,seven],9]"},
      // Slots beyond a struct's members are ignored.
      {"recmore", e_.request(u"rec", {C({C({T(u"1"), T(u"a"), T(u"x")}), T(u"2"), T(u"3")})}), false, 0, 0,
       "[[1,a],2]"},
      // XML Schema forms: "true" is true; the runtime's own conversion
      // takes "1" but cannot convert "true", and the call fails with that
      // error's text before the method runs.
      {"xsd", e_.request(u"flag", {T(u"true")}), false, 1, 0, "1"},
      {"plain", e_.request(u"flag", {T(u"1")}), false, 0, 0, "1"},
      {"plaintrue", e_.request(u"flag", {T(u"true")}), false, 0, 4502, ""},
      {"fail", e_.request(u"fail", {T(u"no such account")}), false, 0, 4502, ""},
      // A struct answered where an array was declared.
      {"wrong", e_.request(u"wrong", {C({C({T(u"1"), T(u"a")}), T(u"2")})}), false, 0, 4502, ""},
      {"unknown", e_.request(u"nosuch", {}), false, 0, 4375, ""},
      {"surrogate", e_.request(u"\xD800", {}), false, 0, 4375, ""},
      {"noblock", tooShort, false, 0, 4376, ""},
      {"shout", e_.request(u"shout", {T(u"hi")}), false, 0, 0, ""},
  };
  WebServiceProgram p;
  for (const CASE_T& c : cases) p.call(c.label, c.block, c.owned, c.schema);
  p.callName("name", e_.request(u"caf\u00e9", {T(u"x")}));
  p.callName("noname", tooShort);
  RUN_T r = runProgram(p);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  parse(r.out);
  ASSERT_EQ(answers_.size(), cases.size()) << r.out;
  int runs = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const CASE_T& c = cases[i];
    const ANSWER_T& a = answers_[i];
    bool ran = c.number == 0 || c.label == "fail" || c.label == "wrong";
    runs += ran ? 1 : 0;
    EXPECT_EQ(a.answer, c.number) << c.label;
    EXPECT_EQ(a.number, c.number) << c.label;
    EXPECT_EQ(a.runs, runs) << c.label;
    if (c.number == 0 && c.label != "shout") {
      EXPECT_EQ(typedValues(a.block), c.values) << c.label << hex(a.block);
    }
  }
  auto at = [&](const std::string& label) {
    for (size_t i = 0; i < cases.size(); ++i)
      if (cases[i].label == label) return answers_[i];
    return ANSWER_T{};
  };
  // A typed method without result or by-reference parameters: the header only.
  EXPECT_EQ(at("none").block, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  // An untyped method: one slot, then its text at 8; fewer arguments than
  // its description names pass fewer.
  std::vector<uint8_t> untyped{8, 0, 0, 0, 0, 0, 0, 0, 'h', 0, 'i', 0, 0, 0};
  EXPECT_EQ(at("shout").block, untyped);
  EXPECT_EQ(at("fail").block, utf16z(u"no such account"));
  EXPECT_EQ(at("wrong").block, utf16z(u"Value cannot be converted"));
  EXPECT_EQ(at("plaintrue").block, utf16z(u"Value cannot be converted"));
  // A call that fails before the method leaves the request where it was.
  EXPECT_EQ(at("noblock").block, tooShort);
  // The array arrives in storage order: the method wrote m[0][2] and m[1][0].
  EXPECT_EQ(at("none").after, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(at("shout").after, (std::vector<std::string>{"caf\x82", ""}));
}

// Blocks that break a rule of the layout: each answers 4376 and no method
// runs; the record keeps its block.
TEST_F(WebServicePrograms, MalformedBlocksRunNothing) {
  std::vector<uint8_t> add = e_.request(u"add", {T(u"2"), T(u"3")});
  uint32_t secondSlot = get32(add, 12);
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> b = add;
  put32(b, secondSlot, uint32_t(b.size()) + 10);   // a text offset past the end
  blocks.push_back(b);
  b = add;
  b.resize(b.size() - 2);   // the last text loses its NUL
  blocks.push_back(b);
  b = add;
  put32(b, 0, uint32_t(b.size()));   // the name past the end
  blocks.push_back(b);
  b = add;
  put32(b, 4, 1000);   // more argument offsets than the block holds
  blocks.push_back(b);
  b = add;
  put32(b, secondSlot + 4, 1);   // a text and an element count in one slot
  blocks.push_back(b);
  b = e_.request(u"grid", {C({})});
  put32(b, get32(b, 8) + 4, 1000000000);   // an element count of 10^9
  b.resize(64, 0);
  blocks.push_back(b);
  blocks.push_back(e_.request(u"add", {C({T(u"1")}), T(u"2")}));   // an array where a text belongs
  blocks.push_back(e_.request(u"grid", {T(u"1")}));                // a text where an array belongs
  blocks.push_back(e_.request(u"rec", {C({T(u"1"), T(u"2")})}));    // a text where a struct belongs
  // One inner level shared by every item of the outer one: more slots
  // than a block of this size can hold.
  b = e_.request(u"grid", {C({C({T(u"1")})})});
  uint32_t outer = get32(b, 8), inner = get32(b, outer + 8);
  std::vector<uint8_t> shared(b.begin(), b.begin() + outer);
  shared.resize(outer + 8 + 4 * 30, 0);
  put32(shared, outer + 4, 30);
  uint32_t innerAt = uint32_t(shared.size());
  shared.resize(innerAt + 8 + 4 * 30, 0);
  put32(shared, innerAt + 4, 30);
  uint32_t textSlot = uint32_t(shared.size());
  shared.resize(textSlot + 8 + 4, 0);
  put32(shared, textSlot, textSlot + 8);
  shared[textSlot + 8] = '1';
  for (uint32_t i = 0; i < 30; ++i) put32(shared, outer + 8 + 4 * i, innerAt), put32(shared, innerAt + 8 + 4 * i, textSlot);
  (void)inner;
  put32(shared, 0, uint32_t(shared.size()));
  for (char c : std::string("grid")) shared.push_back(uint8_t(c)), shared.push_back(0);
  shared.push_back(0), shared.push_back(0);
  blocks.push_back(shared);
  // A hundred element slots of their own that all name one long text: the
  // texts they claim are many times the block.
  b = e_.request(u"grid", {C({C({T(u"1")})})});
  uint32_t row = get32(b, get32(b, 8) + 8);
  std::vector<uint8_t> many(b.begin(), b.begin() + row);
  many.resize(row + 8 + 4 * 100, 0);
  put32(many, row + 4, 100);
  uint32_t longText = uint32_t(many.size()) + 8 * 100;
  for (uint32_t i = 0; i < 100; ++i) {
    uint32_t element = row + 8 + 4 * 100 + 8 * i;
    put32(many, row + 8 + 4 * i, element);
    many.resize(element + 8, 0);
    put32(many, element, longText);
  }
  for (int i = 0; i < 1000; ++i) many.push_back(i < 999 ? '0' : '1'), many.push_back(0);
  many.push_back(0), many.push_back(0);
  put32(many, 0, uint32_t(many.size()));
  for (char c : std::string("grid")) many.push_back(uint8_t(c)), many.push_back(0);
  many.push_back(0), many.push_back(0);
  blocks.push_back(many);
  WebServiceProgram p;
  for (size_t i = 0; i < blocks.size(); ++i) p.call("m" + std::to_string(i), blocks[i], i == 0);
  RUN_T r = runProgram(p);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  parse(r.out);
  ASSERT_EQ(answers_.size(), blocks.size()) << r.out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(answers_[i].answer, 4376) << i;
    EXPECT_EQ(answers_[i].number, 4376) << i;
    EXPECT_EQ(answers_[i].runs, 0) << i;
    EXPECT_EQ(answers_[i].block, blocks[i]) << i;
  }
}

// XML-handle values go through the target's messages 1406, 1407 and 1408
// with the qualified type name; an ADDRESS argument is a block of its own
// and an ADDRESS result writes the text it points at.
TEST_F(WebServicePrograms, XmlHandlesAndAddresses) {
  WebServiceProgram p;
  p.call("xml", e_.request(u"xml", {T(u"<in/>")}));
  p.call("addr", e_.request(u"addr", {T(u"hello there")}));
  RUN_T r = runProgram(p);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  parse(r.out);
  ASSERT_EQ(answers_.size(), 2u) << r.out;
  ASSERT_GE(head_.size(), 3u);
  // In: the type name; out and the release: the handle, once each (the
  // handle that came in and went out again is given back once).
  EXPECT_EQ(std::vector<std::string>(head_.end() - 3, head_.end()),
            (std::vector<std::string>{"http://www.w3.org/2001/XMLSchema:anyType", "555", "555"}))
      << r.out;
  EXPECT_EQ(answers_[0].number, 0);
  EXPECT_EQ(typedValues(answers_[0].block), "<out/>");
  EXPECT_EQ(answers_[1].number, 0);
  EXPECT_EQ(typedValues(answers_[1].block), "hello there");
}

// A method may remove the published methods while it runs: its call still
// answers with the description it was called under.
TEST_F(WebServicePrograms, MethodsRemovedDuringTheirCall) {
  WebServiceProgram p;
  p.data(".string n_kill 20 \"kill\"");
  p.data(".string d_kill 60 \"STRING s INTEGER byref n returns STRING\"");
  p.data(".sendlist r_kill const:1296 const:2020 data:n_kill data:d_kill data:note");
  p.data(".sendlist m_kill const:2020 const:127");
  p.code("1108 const:e_kill const:m_kill");
  p.code("INC sysint:240 const:1000000");
  p.code("MOVEINT const:8 stack:-3");
  p.code("1099 const:3 const:q_removeall");
  p.code("e_kill: 1104 stack:-2/STRING");
  p.code("1099 const:3 const:r_kill");
  p.call("kill", e_.request(u"kill", {T(u"bye"), T(u"1")}));
  p.call("gone", e_.request(u"kill", {T(u"bye"), T(u"1")}));
  RUN_T r = runProgram(p);
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  parse(r.out);
  ASSERT_EQ(answers_.size(), 2u) << r.out;
  EXPECT_EQ(answers_[0].number, 0);
  EXPECT_EQ(typedValues(answers_[0].block), "bye|8");
  EXPECT_EQ(answers_[1].number, 4375);
  EXPECT_EQ(answers_[1].runs, 1);
}
}  // namespace
