/*
 * Pins down the binary layout of the messages: the size that belongs to each id, the header bytes
 * that InitMessage writes, and how the field readers treat text without an end. Both ends of a
 * pipe rely on these numbers, so a changed offset or size breaks peers built with the old one. The
 * tests work on plain buffers and need no connection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"

namespace {
// Every id from 0 to 600: the sizes of the table, every other id invalid.
TEST(MessageTable, SizesEveryIdAndRefusesTheRest) {
  const std::vector<std::pair<DWORD, DWORD>> table = {
      {2, 624},   {3, 1644},  {4, 1644},  {5, 112},   {10, 272},  {11, 272},  {12, 948},
      {13, 788},  {14, 948},  {15, 628},  {16, 436},  {17, 272},  {18, 272},  {19, 276},
      {20, 112},  {21, 784},  {22, 280},  {23, 112},  {24, 112},  {25, 784},  {26, 788},
      {500, 116}, {501, 116}, {502, 624}, {503, 624}, {504, 628}, {505, 624}, {506, 628},
      {507, 1132}, {508, 1644}, {509, 1656}, {510, 624}, {511, 112}, {512, 624}};
  for (DWORD id = 0; id <= 600; ++id) {
    // Zero stands for an id that is not in the table, which works because no record there has size
    // 0. Ids 6 to 9 are such a gap.
    DWORD expected = 0;
    for (auto& [i, size] : table)
      if (i == id) expected = size;
    if (expected) {
      EXPECT_EQ(CMessageTransporter::MessageSize(id), expected) << id;
      continue;
    }
    try {
      CMessageTransporter::MessageSize(id);
      ADD_FAILURE() << "id " << id << " was sized";
    } catch (const CHalyardServerInternalError& e) {
      EXPECT_EQ(e.GetEventId(), 0xC0000137u);
      EXPECT_TRUE(e.GetText() == u"invalid message ID") << id;
      // The location is "file:line".
      std::u16string where = e.GetText2();
      ASSERT_NE(where.find(u".cpp:"), std::u16string::npos);
      EXPECT_GT(std::stoi(std::string(where.begin() + where.find(u':') + 1, where.end())), 0);
    }
  }
  EXPECT_THROW(CMessageTransporter::MessageSize(0xFFFFFFFFu), CHalyardServerInternalError);
  // The buffer is as long as the largest record, id 509, so it can take any message in the table.
  EXPECT_EQ(MESSAGE_BUFFER_SIZE, 1656u);
}

TEST(MessageHeader, InitMessageWritesTheGoldenBytes) {
  // Filled with 0xEE so that a byte InitMessage fails to write shows up in the comparison.
  std::vector<BYTE> record(624, 0xEE);
  CMessageTransporter::InitMessage(record.data(), MSG_COMPLETE, true, u"Ab");
  std::vector<BYTE> golden(624, 0);
  golden[0] = 1;                           // reply expected
  golden[2] = BYTE(CMessageTransporter::SENDER_KIND);
  // The name starts at offset 4 in two-byte units, low byte first, so its characters fall on 4 and
  // 6.
  golden[4] = 'A';
  golden[6] = 'b';
  golden[104] = 2;                         // MSG_COMPLETE
  EXPECT_EQ(record, golden);
  EXPECT_EQ(CMessageTransporter::SENDER_KIND, SENDER_SERVER);  // the build these tests link

  // Only the record's own size is cleared.
  std::vector<BYTE> small(200, 0xEE);
  CMessageTransporter::InitMessage(small.data(), MSG_ATTACH_SESSION, false);
  // This record is 112 bytes long: 111 is its last byte, 112 the first that must stay untouched.
  EXPECT_EQ(small[111], 0);
  EXPECT_EQ(small[112], 0xEE);
  EXPECT_THROW(CMessageTransporter::InitMessage(small.data(), 6, false), CHalyardServerInternalError);
}

TEST(MessageHeader, ObjectNameIsCutToFortyNineCharacters) {
  MESSAGE_HEADER header;
  std::u16string name(60, u'x');
  // Index 48 holds the last character that survives the cut, so the 'y' proves that exactly 49 are
  // kept.
  name[48] = u'y';
  CMessageTransporter::InitMessage(&header, MSG_CALL, true, name);
  EXPECT_TRUE(recordObjectName(reinterpret_cast<BYTE*>(&header)) == name.substr(0, 49));
  EXPECT_EQ(header.objectName[49], 0);
}

// A peer's text field without a NUL is read up to its width, never beyond.
TEST(MessageFields, TextFieldsStopAtTheirWidth) {
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  std::memset(buffer, 'z', sizeof buffer);  // no NUL anywhere
  // The field is 50 units wide. A sender fills at most 49 and a NUL, but the reader accepts all 50
  // from a peer that leaves the NUL out.
  EXPECT_EQ(recordObjectName(buffer).size(), 49u + 1u);
  EXPECT_EQ(recordCompleteText(buffer).size(), 255u);
  // 1132 plus 256 two-byte units ends at 1644, the size of the largest records but one.
  EXPECT_EQ(recordTextField(buffer, 1132, 256).size(), 256u);
  EXPECT_FALSE(recordCompleteOk(buffer));
  BYTE ok[] = {1, 0};
  std::memcpy(buffer + 112, ok, 2);
  EXPECT_TRUE(recordCompleteOk(buffer));
  ok[0] = 2;  // readers test for the value 1
  std::memcpy(buffer + 112, ok, 2);
  EXPECT_FALSE(recordCompleteOk(buffer));
}
}  // namespace
