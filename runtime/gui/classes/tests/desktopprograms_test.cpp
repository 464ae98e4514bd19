// Programs run by vexrun that write and read the data area of the
// companion's shared block through the desktop object (the staging block
// while no companion runs).
#include <string>

#include "platform/com/ole/ole.h"
#include "runtime/integration/tests/vexrun_fixture.h"

namespace {
class DesktopPrograms : public VexrunTest {
 protected:
  std::string run(const std::string& source, std::string* err) {
    program(source);
    return output(err);
  }
};

// A shorter text goes with its zero, a longer one is cut to the length
// without one, and a place past the 4000-byte area takes nothing.
TEST_F(DesktopPrograms, TheDataAreaTakesTextsAtAnOffsetAndLength) {
  std::string err;
  std::string out = run(R"(
.string zs 20 "zzzzzz"
.string ab 20 "ab"
.string long 20 "abcdefgh"
.string q 20 "qq"
.string got 40
.sendlist fill1 const:857 data:zs const:30 const:6
.sendlist cut const:857 data:long const:30 const:3
.sendlist read1 const:858 const:30 const:6 data:got
.sendlist fill2 const:857 data:zs const:40 const:6
.sendlist short const:857 data:ab const:40 const:5
.sendlist read2 const:858 const:40 const:6 data:got
.sendlist fill3 const:857 data:zs const:3995 const:5
.sendlist outside const:857 data:q const:3990 const:20
.sendlist read3 const:858 const:3995 const:5 data:got
.sendlist read4 const:858 const:3998 const:5 data:got
        1099 const:2 const:fill1
        1099 const:2 const:cut
        1099 const:2 const:read1
        261 data:got none
        1099 const:2 const:fill2
        1099 const:2 const:short
        1099 const:2 const:read2
        261 data:got none
        1099 const:2 const:fill3
        1099 const:2 const:outside
        1099 const:2 const:read3
        261 data:got none
        1099 const:2 const:read4
        261 data:got none
        END
)", &err);
  EXPECT_EQ(out, "abczzz\r\nab\r\nzzzzz\r\n\r\n") << err;
}

// A program reads an element of a compound file as base64 text, the long
// one whole and without padding, a missing one as an empty text.
TEST_F(DesktopPrograms, ReadsACompoundFileElementAsText) {
  std::string file = dir_ + "/doc.stg";
  std::u16string wide(file.begin(), file.end());
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
  auto put = [&](const char16_t* name, const std::string& bytes) {
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
    ULONG written = 0;
    stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    stream->Release();
  };
  put(u"Small", "hello");
  put(u"Big", std::string(1800, '\0'));  // 2400 base64 characters, all 'A'
  root->Commit(0);
  root->Release();
  std::string err;
  std::string out = run(R"(
.string file 20 "doc.stg"
.string small 20 "Small"
.string big 20 "Big"
.string none 20 "Missing"
.string got 3000
.sendlist r1 const:1604 data:file data:small data:got
.sendlist r2 const:1604 data:file data:big data:got
.sendlist r3 const:1604 data:file data:none data:got
        1099 const:2 const:r1
        261 data:got none
        1099 const:2 const:r2
        261 data:got none
        1099 const:2 const:r3
        261 data:got none
        END
)", &err);
  EXPECT_EQ(out, "aGVsbG8\r\n" + std::string(2400, 'A') + "\r\n\r\n") << err;
}
}  // namespace
