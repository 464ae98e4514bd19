// Reading a ".wso" file: its five keys in any letter case, and empty values
// for whatever is missing or is no file to read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "endpoints/soapwell/WsoSettings.h"

namespace {
namespace fs = std::filesystem;

class WsoFile : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vxwsoXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The target of a file in the temporary directory, in Windows form.
  WsoRequestTarget target(const std::string& name) {
    std::string path = (dir / name).string();
    for (char& c : path)
      if (c == '/') c = '\\';
    WsoRequestTarget t;
    t.WsoPath = path;
    return t;
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

void expectEmpty(const WsoSettings& s) {
  EXPECT_EQ(s.Application, u"");
  EXPECT_EQ(s.Object, u"");
  EXPECT_EQ(s.ServicePageGenerator, u"");
  EXPECT_EQ(s.TestPageGenerator, u"");
  EXPECT_EQ(s.WSDLGenerator, u"");
}

TEST_F(WsoFile, FiveKeysInAnyCase) {
  write("Orders.wso",
        "; the orders service\r\n[Other]\r\nApplication=Wrong\r\n"
        "[webservice]\r\napplication = Shop\r\nOBJECT=OrdersService\r\n"
        "servicepagegenerator=Lib\\Service.xsl\r\nTestPageGenerator=\\srv\\Test.xsl\r\n"
        "wsdlGenerator=C:\\x\\Wsdl.xsl\r\nUnknown=ignored\r\n");
  WsoSettings s = ReadWsoFile(target("Orders.wso"));
  EXPECT_EQ(s.Application, u"Shop");
  EXPECT_EQ(s.Object, u"OrdersService");
  EXPECT_EQ(s.ServicePageGenerator, u"Lib\\Service.xsl");
  EXPECT_EQ(s.TestPageGenerator, u"\\srv\\Test.xsl");
  EXPECT_EQ(s.WSDLGenerator, u"C:\\x\\Wsdl.xsl");
  // The file's own name in another case is found as well.
  EXPECT_EQ(ReadWsoFile(target("ORDERS.WSO")).Object, u"OrdersService");
}

TEST_F(WsoFile, MissingPartsAreEmpty) {
  write("NoSection.wso", "[Other]\nApplication=Shop\nObject=O\n");
  write("Partial.wso", "[WebService]\nObject=O\n");
  write("Empty.wso", "");
  expectEmpty(ReadWsoFile(target("Missing.wso")));
  expectEmpty(ReadWsoFile(target("NoSection.wso")));
  expectEmpty(ReadWsoFile(target("Empty.wso")));
  WsoSettings partial = ReadWsoFile(target("Partial.wso"));
  EXPECT_EQ(partial.Object, u"O");
  EXPECT_EQ(partial.Application, u"");
  WsoRequestTarget none;
  expectEmpty(ReadWsoFile(none));
}

TEST_F(WsoFile, DamagedOrNoFile) {
  // Binary bytes, a section line without its "]", NULs and an overlong value.
  write("Binary.wso", std::string("\x00\xff\x01[WebService\n\x00=\x00\n", 16));
  write("Long.wso", "[WebService]\nApplication=" + std::string(5000, 'a') + "\nObject=\xe9t\xe9\n");
  expectEmpty(ReadWsoFile(target("Binary.wso")));
  WsoSettings longer = ReadWsoFile(target("Long.wso"));
  EXPECT_EQ(longer.Application, std::u16string(1023, u'a'));
  EXPECT_EQ(longer.Object, u"\u00e9t\u00e9");  // the ANSI code page
  // A directory and a FIFO are no files: nothing waits for a writer.
  fs::create_directory(dir / "Dir.wso");
  ASSERT_EQ(mkfifo((dir / "Fifo.wso").c_str(), 0600), 0);
  expectEmpty(ReadWsoFile(target("Dir.wso")));
  expectEmpty(ReadWsoFile(target("Fifo.wso")));
}

}  // namespace
