// The buffer: line breaks, text reads, replacements and where markers go.
#include <gtest/gtest.h>

#include "ide/editctl/EditorBuffer.h"

using editctl::EditorBuffer;
using editctl::EditorPos;

TEST(EditorBuffer, PlaceholderBuilds) {
  EditorBuffer b;
  b.Load("a\r\nb\nc");
  EXPECT_EQ(b.LineCount(), 3);
}
